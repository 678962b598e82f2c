#pragma once
// A saved-command type's editor page, as an engine's entry gives it: the
// prompt for a new command's name, the page that edits the command's
// settings, the row that adds such a command (the command manager's Add
// menu, the Commands panel's Add New menu) and the command manager's
// view-mode row. The program's command editors show the pages through
// their KEL_CommandPageHost. GUI thread only.

#include <cstdint>

class QWidget;
class KEL_AppContext;
class KEL_Command;

// What a page works with: the parent of its dialogs, the program's context
// and the inputs page most command types show first.
class KEL_CommandPageHost {
 public:
  virtual ~KEL_CommandPageHost() = default;

  virtual QWidget* EditorParent() = 0;
  virtual KEL_AppContext& GetContext() = 0;
  // The inputs page over `command` (folders only when `filesAllowed` is
  // 0): 1 when accepted and written into the command.
  virtual int EditCommandInputs(KEL_Command* command, int filesAllowed) = 0;
};

// Rows of the Add menus whose places differ in the hundreds stand apart, a
// separator between them; rows stand in the order of their places (equal
// places in registration order), in the Add menus and the view-mode list
// alike.
struct KEL_CommandPage {
  uint32_t type = 0;
  // The prompt for a new command's name ("Enter Search Command Name").
  const char* namePrompt = nullptr;
  // Edits `command` (a new one of the page's type when `existing` is 0) and
  // stores its settings in the command's data: 1 when accepted and stored.
  int (*edit)(KEL_CommandPageHost& host, KEL_Command* command, int existing) = nullptr;
  // The Add menus' row: text with its mnemonic, picture, place.
  const char* addText = nullptr;
  const char* addIcon = nullptr;
  int addPlace = 0;
  // The command manager's view-mode row: text, picture, place.
  const char* viewText = nullptr;
  const char* viewIcon = nullptr;
  int viewPlace = 0;
};
