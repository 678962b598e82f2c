#pragma once
// The changes to the user's saved commands that go through a dialog: the
// add wizards, the editors of each command type, renaming, deleting, the
// desktop entry that starts a command, the command's keyboard shortcut and
// the command manager dialog. Every change goes to the store of the user
// configuration; afterwards the Commands side panels refill and
// CommandListUpdated is emitted.
//
// GUI thread only. The context and the host are borrowed and outlive it.
#include <QObject>

#include <cstdint>
#include <span>

class KEL_AppContext;
class KEL_Command;
class KEL_CommandEditorHost;

class KEL_CommandEditors : public QObject {
  Q_OBJECT

 public:
  KEL_CommandEditors(KEL_AppContext& context, KEL_CommandEditorHost& host);
  ~KEL_CommandEditors() override = default;
  KEL_CommandEditors(const KEL_CommandEditors&) = delete;
  KEL_CommandEditors& operator=(const KEL_CommandEditors&) = delete;

  // The program's context the editors work in.
  KEL_AppContext& GetContext() { return m_context; }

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

  // The editors: inputs page (not for sync), then the type's options; 1
  // when the command's data holds the edited operation.
  int EditSearchCommand(KEL_Command* command, int existing);
  int EditOrganizeCommand(KEL_Command* command, int existing);
  int EditSyncCommand(KEL_Command* command, int existing);
  int EditClassifyCommand(KEL_Command* command, int existing);
  int EditAnalyzeCommand(KEL_Command* command, int existing);
  int EditDuplicatesCommand(KEL_Command* command, int existing);
  int EditMonitorCommand(KEL_Command* command, int existing);
  int EditCopyCommand(KEL_Command* command, int existing);
  int EditDeleteCommand(KEL_Command* command, int existing);
  // The inputs page over `command` (directories only when `filesAllowed`
  // is 0): 1 when accepted and written into the command.
  int EditCommandInputs(KEL_Command* command, int filesAllowed);
  // The name, then `editor` over a new command of `type`, then the store.
  int AddCommandOfType(const char* title, uint32_t type,
                       int (KEL_CommandEditors::*editor)(KEL_Command*, int));

 public slots:
  void AddSearchCommand();
  void AddOrganizeCommand();
  void AddSyncCommand();
  void AddClassifyCommand();
  void AddAnalyzeCommand();
  void AddDuplicatesCommand();
  void AddMonitorCommand();
  void AddCopyCommand();
  void AddMoveCommand();
  void AddDeleteCommand();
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
// and the wizard that adds it. A row without text is a separator.
struct KEL_AddCommandRow {
  const char* text;
  const char* icon;
  void (KEL_CommandEditors::*add)();
};
// The rows, in menu order.
std::span<const KEL_AddCommandRow> KEL_AddCommandRows();
