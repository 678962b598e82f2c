/*
 * Keeps the preset destination in the host's launcher, or in a local map when the host is null,
 * and starts the copy or move. A starter that has been set gets the preset as an argument, after
 * it has been cleared; without one, KEL_CopyLaunch runs on the host's launcher and finds the
 * preset there.
 */
#include "app/panels/KEL_PanelDropSink.h"

#include <map>

#include "app/engines/copy/KEL_CopyLaunch.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/panels/KEL_PanelHost.h"

namespace {

std::map<const KEL_PanelHost*, std::string>& Presets() {
  static std::map<const KEL_PanelHost*, std::string> presets;
  return presets;
}

KEL_PanelDropSink::Starter& CurrentStarter() {
  static KEL_PanelDropSink::Starter starter;
  return starter;
}

}  // namespace

namespace KEL_PanelDropSink {

void SetPresetDestination(KEL_PanelHost* host, const std::string& path) {
  if (host) {
    host->PanelLauncher()->SetPresetDestination(path.c_str());
    return;
  }
  if (path.empty()) {
    Presets().erase(host);
  } else {
    Presets()[host] = path;
  }
}

const std::string& GetPresetDestination(KEL_PanelHost* host) {
  if (host) return host->PanelLauncher()->GetPresetDestination();
  static const std::string none;
  auto found = Presets().find(host);
  return found == Presets().end() ? none : found->second;
}

int StartCopyOrMove(KEL_PanelHost* host, int move) {
  if (CurrentStarter()) {
    // Copied by value, because with a null host the returned reference points into the map entry
    // that the next line erases.
    const std::string destination = GetPresetDestination(host);
    SetPresetDestination(host, "");
    return CurrentStarter()(host, move, destination);
  }
  // The default launch needs a launcher, so a null host gets 0 and its preset stays in the map.
  if (!host) return 0;
  // The launcher's Copy To / Move To take the preset destination once.
  if (move)
    KEL_CopyLaunch(*host->PanelLauncher()).StartMoveTo();
  else
    KEL_CopyLaunch(*host->PanelLauncher()).StartCopyTo();
  return 1;
}

void SetStarter(Starter starter) { CurrentStarter() = std::move(starter); }

}  // namespace KEL_PanelDropSink
