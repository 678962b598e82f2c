#include "app/panels/KEL_PanelDropSink.h"

#include <map>

#include "app/launch/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"

namespace {

std::map<const KEL_QuorixGui*, std::string>& Presets() {
  static std::map<const KEL_QuorixGui*, std::string> presets;
  return presets;
}

KEL_PanelDropSink::Starter& CurrentStarter() {
  static KEL_PanelDropSink::Starter starter;
  return starter;
}

}  // namespace

namespace KEL_PanelDropSink {

void SetPresetDestination(KEL_QuorixGui* window, const std::string& path) {
  if (window) {
    window->GetLauncher()->SetPresetDestination(path.c_str());
    return;
  }
  if (path.empty()) {
    Presets().erase(window);
  } else {
    Presets()[window] = path;
  }
}

const std::string& GetPresetDestination(const KEL_QuorixGui* window) {
  if (window) return window->GetLauncher()->GetPresetDestination();
  static const std::string none;
  auto found = Presets().find(window);
  return found == Presets().end() ? none : found->second;
}

int StartCopyOrMove(KEL_QuorixGui* window, int move) {
  if (CurrentStarter()) {
    const std::string destination = GetPresetDestination(window);
    SetPresetDestination(window, "");
    return CurrentStarter()(window, move, destination);
  }
  if (!window) return 0;
  // The window's own Copy To / Move To take the preset destination once.
  if (move)
    window->GetLauncher()->StartMoveTo();
  else
    window->GetLauncher()->StartCopyTo();
  return 1;
}

void SetStarter(Starter starter) { CurrentStarter() = std::move(starter); }

}  // namespace KEL_PanelDropSink
