#include "app/panels/KEL_PanelDropSink.h"

#include <map>

#include "platform/report/KEL_Report.h"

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
  if (path.empty()) {
    Presets().erase(window);
  } else {
    Presets()[window] = path;
  }
}

const std::string& GetPresetDestination(const KEL_QuorixGui* window) {
  static const std::string none;
  auto found = Presets().find(window);
  return found == Presets().end() ? none : found->second;
}

int StartCopyOrMove(KEL_QuorixGui* window, int move) {
  const std::string destination = GetPresetDestination(window);
  SetPresetDestination(window, "");
  if (CurrentStarter()) return CurrentStarter()(window, move, destination);
  // The window's copy and move launch is not part of the program yet.
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixGui::%s: not available in this version",
             move ? "StartMoveTo" : "StartCopyTo");
  return 0;
}

void SetStarter(Starter starter) { CurrentStarter() = std::move(starter); }

}  // namespace KEL_PanelDropSink
