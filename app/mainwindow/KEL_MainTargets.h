#pragma once
// What the commands of the main window's table act on: the window's parts.
// The window fills it once its parts exist (again when the launcher is put
// in anew) and hands it to its command table (KEL_MainActions::Wire); the
// parts outlive the table's use of them. GUI thread only.

class KEL_CommandEditors;
class KEL_ConfigTools;
class KEL_DirViewController;
class KEL_ExpManager;
class KEL_Launcher;
class KEL_LocationController;
class KEL_NewItems;
class KEL_QuorConfigUser;
class KEL_SelectionModel;
class KEL_WindowCommands;
class KEL_WindowLayout;
class QWidget;
struct KEL_QuorixGuiHooks;

struct KEL_MainTargets {
  // The window: Exit closes it.
  QWidget& window;
  KEL_WindowCommands& commands;
  KEL_Launcher& launcher;
  KEL_LocationController& location;
  KEL_SelectionModel& selection;
  KEL_NewItems& newItems;
  KEL_DirViewController& viewController;
  KEL_ConfigTools& configTools;
  KEL_CommandEditors& editors;
  KEL_WindowLayout& layout;
  // Calls out to other parts of the program (tests put in their own).
  KEL_QuorixGuiHooks& hooks;
  // The directory reader: the shown location.
  KEL_ExpManager& expManager;
  // The bookmarks, the history and the user's keys.
  KEL_QuorConfigUser& configUser;
};
