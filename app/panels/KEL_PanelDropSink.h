#pragma once
// Where a side panel hands a location drop to the main window: the preset
// destination of the window's next copy or move, and the start of that copy
// or move on the view's current selection. The starter is replaceable (the
// tests record the call; the program keeps the window's own launch).
// GUI thread only.

#include <functional>
#include <string>

class KEL_PanelHost;

namespace KEL_PanelDropSink {

// Sets (or, with "", forgets) the destination the window's next copy or
// move goes to.
void SetPresetDestination(KEL_PanelHost* host, const std::string& path);
const std::string& GetPresetDestination(KEL_PanelHost* host);

// Copies (move 0) or moves (move 1) the view's current selection to the
// preset destination, which is used once. The starter's result.
int StartCopyOrMove(KEL_PanelHost* host, int move);

using Starter = std::function<int(KEL_PanelHost* host, int move, const std::string& destination)>;
// Replaces the starter; an empty one restores the default.
void SetStarter(Starter starter);

}  // namespace KEL_PanelDropSink
