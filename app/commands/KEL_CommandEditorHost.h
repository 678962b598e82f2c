#pragma once
// What the saved-command editors need of the window they work for: the
// parent of their dialogs and prompts, the side panels that list the
// commands, and the runner of a saved command. The main window implements
// it; a test may put in its own.

class QWidget;
class KEL_QuorixManager;

class KEL_CommandEditorHost {
 public:
  virtual ~KEL_CommandEditorHost() = default;

  // The parent of the editors' dialogs and message boxes.
  virtual QWidget* EditorParent() = 0;
  // The saved commands changed: the Commands side panels refill.
  virtual void RefreshCommandPanels() = 0;
  // Starts saved commands (the command manager's Run).
  virtual KEL_QuorixManager* CommandRunner() = 0;
};
