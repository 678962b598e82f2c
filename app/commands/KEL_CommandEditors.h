#pragma once
// The changes to the user's saved commands that go through a dialog: the
// add wizard, the editor pages of the command types (each engine's entry
// gives its own, gui/engines/KEL_CommandPage.h), renaming, deleting, the
// desktop entry that starts a command, the command's keyboard shortcut and
// the command manager dialog. Every change goes to the store of the user
// configuration; afterwards the Commands side panels refill and
// CommandListUpdated is emitted.
//
// GUI thread only. The context and the host are borrowed and outlive it.
#include <QObject>

#include <cstdint>
#include <vector>

#include "gui/engines/KEL_CommandPage.h"

class KEL_AppContext;
class KEL_Command;
class KEL_CommandEditorHost;

class KEL_CommandEditors : public QObject, public KEL_CommandPageHost {
  Q_OBJECT

 public:
  KEL_CommandEditors(KEL_AppContext& context, KEL_CommandEditorHost& host);
  ~KEL_CommandEditors() override = default;
  KEL_CommandEditors(const KEL_CommandEditors&) = delete;
  KEL_CommandEditors& operator=(const KEL_CommandEditors&) = delete;

  // KEL_CommandPageHost: the program's context the editors work in, the
  // host's parent of their dialogs, and the inputs page.
  KEL_AppContext& GetContext() override { return m_context; }
  QWidget* EditorParent() override;
  // The inputs page over `command` (directories only when `filesAllowed`
  // is 0): 1 when accepted and written into the command.
  int EditCommandInputs(KEL_Command* command, int filesAllowed) override;

  // Asks for a new command name (KEL_COMMAND_NAME_SIZE bytes into `name`);
  // 0 when cancelled.
  int EnterCommandName(const char* title, char* name);

  // Each returns 1 when done, 0 when cancelled or refused (store failures
  // are reported by the store). Rename and delete change nothing else when
  // the store refuses.
  int EditCommand(const char* name);
  int RenameCommand(const char* name);
  int DeleteCommand(const char* name, int confirm, int refreshViews);
  int CreateCommandShortcut(const char* name, int overwrite);
  int SetCommandKeyboardShortcut(const char* name);
  // Refills the Commands side panels and emits CommandListUpdated. 1.
  int RefreshCommandViews();
  // Starts the saved command `name` as the user's Run does: the host's
  // runner's result.
  int RunCommand(const char* name);

  // The add wizard: the name (the type's page's prompt), then the page over
  // a new command of `type`, then the store. 1 when added; 0 when
  // cancelled, refused, or no page edits that type.
  int AddCommand(uint32_t type);

 public slots:
  // The command manager dialog; the side panels are refreshed after it.
  void ManageCommands();

 signals:
  // The saved commands changed (after every change made here).
  void CommandListUpdated();

 private:
  KEL_AppContext& m_context;
  KEL_CommandEditorHost& m_host;
};

// One row of the lists that add a command (the command manager's Add menu and
// the Commands panel's Add New menu): its text (with its mnemonic), its icon
// and the command type the wizard adds. A row without text is a separator.
struct KEL_AddCommandRow {
  const char* text;
  const char* icon;
  uint32_t type;
};
// The rows, in menu order: the add rows of the engines' pages, by place.
std::vector<KEL_AddCommandRow> KEL_AddCommandRows();
// One row of the command manager's view-mode list: text, icon and the
// command type it shows.
struct KEL_CommandViewRow {
  const char* text;
  const char* icon;
  uint32_t type;
};
// The engines' view-mode rows, by place.
std::vector<KEL_CommandViewRow> KEL_CommandViewRows();

// The editor pages of the program's own command types, which their engines'
// entries give: the inputs page (not for sync), then the type's options; 1
// when the command's data holds the edited operation.
int KEL_EditSearchCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing);
int KEL_EditOrganizeCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing);
int KEL_EditSyncCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing);
int KEL_EditClassifyCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing);
int KEL_EditAnalyzeCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing);
int KEL_EditDuplicatesCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing);
int KEL_EditMonitorCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing);
int KEL_EditCopyCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing);
int KEL_EditDeleteCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing);
