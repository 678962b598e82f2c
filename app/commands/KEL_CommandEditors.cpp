/*
 * Puts dialogs in front of changes to the user's saved commands and writes the results to the
 * command list of the user configuration. Adding and editing look up the page registered for the
 * command's type and run its edit function on a local KEL_Command, which reaches the store only
 * after a nonzero result. The page functions follow one path: inputs dialog (skipped by sync),
 * saved or starting options, options dialog, then StoreOperation. Renaming and deleting also carry
 * along the desktop entry, which is matched to its command by id. RefreshCommandViews tells the
 * host's panels and the signal's listeners about a change.
 */
#include "app/commands/KEL_CommandEditors.h"

#include <QDialog>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/KEL_CommandEditorHost.h"
#include "app/commands/KEL_CommandManagerDlg.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/monitor/KEL_MonOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/sync/KEL_SyncOperation.h"
#include "gui/appoptions/KEL_QuorixOptionsTabS.h"
#include "gui/dialogs/KEL_CommandInputsDlg.h"
#include "gui/dialogs/KEL_CommandNameEntry.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/classify/KEL_QuorixPluginsDlg.h"
#include "gui/diskspace/KEL_SizeOptionsDlg.h"
#include "gui/duplicates/KEL_DupOptionsDlg.h"
#include "gui/delete/KEL_DelOptionsDlg.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "gui/monitor/KEL_MonOperationDlg.h"
#include "gui/organizer/KEL_HsmOperationsDlg.h"
#include "gui/search/KEL_SearchOptionsDlg.h"
#include "gui/sync/KEL_SyncOperationDlg.h"
#include "platform/process/KEL_DesktopShortcut.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

// Also sizes the buffer in KEL_EditCopyCommand that receives the destination directory, so it
// bounds that path as well as the program's own.
constexpr size_t kExePathSize = 4096;

// Clears the command's data and stores the operation in it.
template <class Operation>
int StoreOperation(KEL_Command* command, const Operation& operation) {
  // Clearing comes first so that nothing of the former operation remains beside the new one. If
  // Serialize then fails, the former data is already gone from this command, and the 0 returned
  // makes the callers drop it instead of saving it.
  command->GetData()->Clear();
  return operation.Serialize(command->GetData()) ? 1 : 0;
}

// The arguments a desktop entry starts the program with: id 12 gives "-exec 12". The command is
// named by its id, so a rename leaves these arguments as they were.
std::string ExecArguments(uint32_t id) { return "-exec " + std::to_string(id); }

// The engines' pages in the order of one of their places.
template <class Place>
std::vector<const KEL_CommandPage*> PagesBy(Place place) {
  // The row functions below are free functions that can run before a KEL_CommandEditors exists, so
  // the entries are registered here as well as in the constructor. KEL_RegisterEngineEntries must
  // therefore tolerate repeated calls.
  KEL_RegisterEngineEntries();
  std::vector<const KEL_CommandPage*> pages;
  for (const KEL_CommandPage* page : KEL_GetCommandPages()) {
    // The pair from `place` says first whether the page is listed in that place, then its position
    // there. Pages that are not listed drop out before the sort looks at positions.
    if (place(*page).first) pages.push_back(page);
  }
  // Pages with equal positions keep the order of KEL_GetCommandPages: positions 20, 10, 10 come
  // out as 10, 10, 20, with the two tens in the order they were found.
  std::stable_sort(pages.begin(), pages.end(), [&](const KEL_CommandPage* a, const KEL_CommandPage* b) {
    return place(*a).second < place(*b).second;
  });
  return pages;
}

}  // namespace

KEL_CommandEditors::KEL_CommandEditors(KEL_AppContext& context, KEL_CommandEditorHost& host)
    : m_context(context), m_host(host) {
  // AddCommand and EditCommand refuse a type for which KEL_GetCommandPage finds no page, so the
  // pages have to be registered before either can be called.
  KEL_RegisterEngineEntries();
}

QWidget* KEL_CommandEditors::EditorParent() { return m_host.EditorParent(); }

// ---- command names ---------------------------------------------------------------------

int KEL_CommandEditors::EnterCommandName(const char* title, char* name) {
  return KEL_EnterCommandName(m_host.EditorParent(), title, m_context.GetConfigUser()->GetCommandList(), name);
}

// ---- add wizard ---------------------------------------------------------------------------

int KEL_CommandEditors::AddCommand(uint32_t type) {
  // The page is checked before the prompt, so the user is not asked to name a command whose type
  // cannot be edited.
  const KEL_CommandPage* page = KEL_GetCommandPage(type);
  if (!page || !page->edit) return 0;
  KEL_Command command(m_context.GetConfigUser());
  char name[KEL_COMMAND_NAME_SIZE] = {};
  if (!EnterCommandName(page->namePrompt, name)) return 0;
  // Name and type are set before the page runs because pages read them: KEL_EditCopyCommand
  // compares the type with 7 to preset moving, and the organize and copy dialogs are given the
  // name.
  command.SetName(name);
  command.SetType(type);
  // The 0 marks a new command, so the page does not try to read an operation from its data.
  // Cancelling here discards only the local command; the list has not been touched yet.
  if (!page->edit(*this, &command, 0)) return 0;
  if (!m_context.GetConfigUser()->GetCommandList()->AddCommand(&command, nullptr)) return 0;
  RefreshCommandViews();
  return 1;
}

std::vector<KEL_AddCommandRow> KEL_AddCommandRows() {
  const std::vector<const KEL_CommandPage*> pages =
      PagesBy([](const KEL_CommandPage& p) { return std::pair(p.addText != nullptr, p.addPlace); });
  std::vector<KEL_AddCommandRow> rows;
  // Places 110 and 180 both divide to 1 and stay together, while 180 and 210 give 1 and 2 and get
  // a separator row between them. The first row has no predecessor, hence the test on i.
  for (size_t i = 0; i < pages.size(); ++i) {
    // Rows a hundred apart stand between separators.
    if (i > 0 && pages[i - 1]->addPlace / 100 != pages[i]->addPlace / 100) rows.push_back({nullptr, nullptr, 0});
    rows.push_back({pages[i]->addText, pages[i]->addIcon, pages[i]->type});
  }
  return rows;
}

std::vector<KEL_CommandViewRow> KEL_CommandViewRows() {
  std::vector<KEL_CommandViewRow> rows;
  // Here the positions only order the rows; no separators are put in, so each row stands for a
  // real command type.
  for (const KEL_CommandPage* page :
       PagesBy([](const KEL_CommandPage& p) { return std::pair(p.viewText != nullptr, p.viewPlace); })) {
    rows.push_back({page->viewText, page->viewIcon, page->type});
  }
  return rows;
}

// ---- editors ----------------------------------------------------------------------------

int KEL_CommandEditors::EditCommandInputs(KEL_Command* command, int filesAllowed) {
  KEL_CommandInputsDlg dialog(m_host.EditorParent(), m_context, command, "Next", ":/images/quor_next_16px.png", 1,
                              filesAllowed);
  dialog.FillDialog();
  // Cancelling returns before UpdateCommand, so the command keeps its inputs. An accepted dialog
  // can still give 0 when UpdateCommand fails, and the page functions then stop before their
  // options dialog.
  if (dialog.exec() != QDialog::Accepted) return 0;
  return dialog.UpdateCommand() ? 1 : 0;
}

// The inputs are written into the command before the options dialog opens, so cancelling that
// second dialog leaves the command half changed. Callers must therefore drop the command on 0, as
// AddCommand and EditCommand do with their local one. The other pages that ask for inputs share
// this rule.
int KEL_EditSearchCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing) {
  KEL_AppContext& context = host.GetContext();
  if (!command || !host.EditCommandInputs(command, 1)) return 0;
  KEL_SearchOperation operation(context.GetConfigUser());
  // A saved search that cannot be read ends the edit, so its data is not replaced by a fresh
  // operation. A new command has nothing to read and skips this.
  if (existing && !operation.Deserialize(command->GetData())) return 0;
  KEL_SearchOptionsDlg dialog(host.EditorParent(), context, &operation, 31, 1);
  dialog.FillDialog(&operation);
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateOperation(&operation);
  return StoreOperation(command, operation);
}

int KEL_EditOrganizeCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing) {
  KEL_AppContext& context = host.GetContext();
  if (!command || !host.EditCommandInputs(command, 1)) return 0;
  KEL_HsmOperationList list(context.GetConfigUser());
  if (existing && !list.Deserialize(command->GetData(), command->GetName())) return 0;
  // The dialog gets the list itself and no update call follows it, so the list must already hold
  // the edits when exec returns.
  KEL_HsmOperationsDlg dialog(host.EditorParent(), context, &list, command->GetName(), 1, 1);
  if (dialog.exec() != QDialog::Accepted) return 0;
  return StoreOperation(command, list);
}

int KEL_EditSyncCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing) {
  KEL_AppContext& context = host.GetContext();
  if (!command) return 0;
  KEL_SyncOperation operation(context.GetConfigUser());
  if (existing && !operation.Deserialize(command->GetData())) return 0;
  KEL_SyncOperationDlg dialog(host.EditorParent(), context, &operation, nullptr, 1);
  // Only a saved operation is filled in; for a new command the dialog keeps the state its
  // constructor gave it. The dialog was handed the operation there, so FillDialog and
  // UpdateOperation take no argument.
  if (existing) dialog.FillDialog();
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateOperation();
  return StoreOperation(command, operation);
}

int KEL_EditClassifyCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing) {
  KEL_AppContext& context = host.GetContext();
  if (!command || !host.EditCommandInputs(command, 1)) return 0;
  KEL_ClsOperation operation(context.GetConfigUser());
  // Damaged data of a read-only kind opens with the defaults.
  if (!existing || !operation.Deserialize(command->GetData())) operation.InitDefaultOptions();
  KEL_QuorixPluginsDlg dialog(host.EditorParent(), context, &operation, "Save", ":/images/quor_floppy_disk_16px.png");
  // For an existing command this shows either the saved options or, when they could not be read,
  // the defaults set above.
  if (existing) dialog.UpdateDialog(&operation);
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.GetData(&operation);
  return StoreOperation(command, operation);
}

int KEL_EditAnalyzeCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing) {
  KEL_AppContext& context = host.GetContext();
  if (!command || !host.EditCommandInputs(command, 1)) return 0;
  KEL_SizeOperation operation(context.GetConfigUser());
  // A new command skips Deserialize and goes straight to the defaults, and a saved one that cannot
  // be read falls back to them. The dialog opens either way, and accepting it replaces the
  // unreadable data.
  if (!existing || !operation.Deserialize(command->GetData())) operation.InitDefaultOptions();
  KEL_SizeOptionsDlg dialog(host.EditorParent(), context, &operation, 31, 1, 0);
  dialog.FillDialog(&operation);
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateOperation(&operation);
  return StoreOperation(command, operation);
}

int KEL_EditDuplicatesCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing) {
  KEL_AppContext& context = host.GetContext();
  if (!command || !host.EditCommandInputs(command, 1)) return 0;
  KEL_DupOperation operation(context.GetConfigUser());
  if (!existing || !operation.Deserialize(command->GetData())) operation.InitDefaultOptions();
  KEL_DupOptionsDlg dialog(host.EditorParent(), context, &operation, 31, 1);
  dialog.FillDialog(&operation);
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateOperation(&operation);
  return StoreOperation(command, operation);
}

int KEL_EditMonitorCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing) {
  KEL_AppContext& context = host.GetContext();
  // A monitor watches folders: its inputs page takes no files.
  if (!command || !host.EditCommandInputs(command, 0)) return 0;
  KEL_MonOperation operation(context.GetConfigUser());
  // Unlike the analyze, duplicates and delete pages, this one refuses a saved operation it cannot
  // read instead of falling back to defaults.
  if (existing && !operation.Deserialize(command->GetData())) return 0;
  KEL_MonOperationDlg dialog(host.EditorParent(), context, &operation, "Save", ":/images/quor_floppy_disk_16px.png", 7);
  dialog.UpdateDialog(&operation);
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateOperation(&operation);
  return StoreOperation(command, operation);
}

int KEL_EditCopyCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing) {
  KEL_AppContext& context = host.GetContext();
  if (!command) return 0;
  KEL_CopyOperation operation(context.GetConfigUser());
  // The pointer is taken once and used again after Deserialize, so loading must fill this same
  // options object and not replace it.
  KEL_ProcessOptions* options = operation.GetProcessOptions();
  if (!existing) {
    options->SetShowProgress(1);
    // Types other than 7 start as a copy. This block is only for new commands; a saved one keeps
    // the choices stored with it.
    options->SetDoMove(command->GetType() == 7 ? 1 : 0);
    // The settings add bits to the mask the options already have, so other bits survive: a mask of
    // 0 becomes 1 | 4 = 5 with both settings on, and 4 with only the second.
    uint32_t meta = options->GetCopyMetaData();
    if (context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_COPY_ATTRIBUTES)) meta |= 1;
    if (context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_COPY_TIMESTAMPS)) meta |= 4;
    options->SetCopyMetaData(meta);
  }
  if (!host.EditCommandInputs(command, 1)) return 0;
  if (existing && !operation.Deserialize(command->GetData())) return 0;
  std::vector<std::string> dirs;
  std::vector<std::string> files;
  // Read back after the inputs page has written them. The dialog receives only the counts, so two
  // directories and three files arrive as 2 and 3.
  command->GetInputs(&dirs, &files);
  KEL_QuorixCopyDlg dialog(host.EditorParent(), context, &operation,
                           static_cast<unsigned long>(dirs.size()),
                           static_cast<unsigned long>(files.size()), operation.GetDestDirectory(),
                           command->GetName(), "Save", 15);
  dialog.FillDialog(options);
  if (dialog.exec() != QDialog::Accepted) return 0;
  char destination[kExePathSize] = {};
  dialog.GetData(options, destination, sizeof destination);
  // GetData fills the options in place but returns the directory separately, so it has to be put
  // into the operation here. If the operation refuses it, the command is not stored.
  if (!operation.SetDestDirectory(destination)) return 0;
  return StoreOperation(command, operation);
}

int KEL_EditDeleteCommand(KEL_CommandPageHost& host, KEL_Command* command, int existing) {
  KEL_AppContext& context = host.GetContext();
  if (!command || !host.EditCommandInputs(command, 1)) return 0;
  KEL_DelOperation operation(context.GetConfigUser());
  if (!existing || !operation.Deserialize(command->GetData())) operation.InitDefaultOptions();
  KEL_DelOptionsDlg dialog(host.EditorParent(), context, &operation, 7, 1, 0);
  dialog.FillDialog(&operation);
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateOperation(&operation);
  return StoreOperation(command, operation);
}

// ---- edit, rename, delete --------------------------------------------------------------

int KEL_CommandEditors::EditCommand(const char* name) {
  if (!name || !*name) return 0;
  KEL_CommandList* commands = m_context.GetConfigUser()->GetCommandList();
  KEL_CommandInfo* info = nullptr;
  if (!commands->GetCommandInfo(name, &info)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access command - %s", name);
    return 0;
  }
  // The data is loaded into a separate KEL_Command, so a cancelled or failed page leaves the
  // stored command as it was. The list's header serves only for the lookup and the type.
  KEL_Command command(m_context.GetConfigUser());
  if (!commands->LoadCommand(info, &command)) return 0;
  const uint32_t type = info->GetType();
  const KEL_CommandPage* page = KEL_GetCommandPage(type);
  if (!page || !page->edit) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_CommandEditors::EditCommand: unsupported command type - %ld",
               static_cast<long>(type));
    return 0;
  }
  // The 1 tells the page to start from the operation in the command's data.
  if (!page->edit(*this, &command, 1)) return 0;
  return commands->SaveCommand(&command);
}

int KEL_CommandEditors::RenameCommand(const char* name) {
  if (!name || !*name) return 0;
  // The caller may pass the header's own name, which the store overwrites.
  const std::string former = name;
  KEL_CommandList* commands = m_context.GetConfigUser()->GetCommandList();
  char newName[KEL_COMMAND_NAME_SIZE] = {};
  if (!KEL_EnterNewCommandName(m_host.EditorParent(), "Rename Command", commands, former.c_str(), newName)) {
    return 0;
  }
  KEL_CommandInfo* info = nullptr;
  const bool known = commands->GetCommandInfo(former.c_str(), &info) != 0;
  // An unknown name gets id 0, but `known` is tested first below, so that 0 is not used to claim a
  // desktop entry.
  const uint32_t id = known ? info->GetId() : 0;
  // Only the command's own entry moves with it; a file of the new name that
  // is not this command's is replaced only when the user says so.
  bool moveEntry = known && KEL_IsCommandDesktopShortcut(former.c_str(), id);
  if (moveEntry && KEL_IsDesktopShortcutExists(newName) &&
      !KEL_IsCommandDesktopShortcut(newName, id)) {
    const QString text = QStringLiteral("A desktop shortcut named '%1' already exists.\n"
                                        "Replace it with the shortcut of this command?")
                             .arg(QString::fromUtf8(newName));
    // Answering No only gives up moving the entry: the command is still renamed, and both desktop
    // entries stay untouched.
    moveEntry = KEL_GuiPrompt::Message(m_host.EditorParent(), KEL_GuiPrompt::Warning, QStringLiteral("Warning"),
                                       text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
                QMessageBox::Yes;
  }
  // A refused rename leaves the header, its file and the desktop entry.
  if (!commands->RenameCommand(former.c_str(), newName)) return 0;
  if (moveEntry) {
    char exe[kExePathSize] = {};
    if (!KEL_GetExeFileName(exe, sizeof exe)) return 0;
    if (!KEL_RenameDesktopShortcut(former.c_str(), newName, exe, ExecArguments(id).c_str(), id)) {
      return 0;
    }
  }
  RefreshCommandViews();
  return 1;
}

int KEL_CommandEditors::DeleteCommand(const char* name, int confirm, int refreshViews) {
  if (!name || !*name) return 0;
  // The name may point into the header that the deletion removes, and the desktop entry is looked
  // up by it afterwards.
  const std::string kept = name;
  // A caller that has already asked, such as the command manager for a whole selection, passes 0
  // and gets no second question.
  if (confirm) {
    const QString text =
        QStringLiteral("Are you sure you want to delete '%1'?").arg(QString::fromUtf8(name));
    if (KEL_GuiPrompt::Message(m_host.EditorParent(), KEL_GuiPrompt::Warning, QStringLiteral("Warning"), text,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
      return 0;
    }
  }
  KEL_CommandInfo* info = nullptr;
  const bool known = m_context.GetConfigUser()->GetCommandList()->GetCommandInfo(kept.c_str(), &info) != 0;
  // The id is read before the deletion because the header is not to be used after it.
  const uint32_t id = known ? info->GetId() : 0;
  if (!m_context.GetConfigUser()->GetCommandList()->DeleteCommand(kept.c_str())) return 0;
  // Only the entry this command wrote goes; a user's file of that name stays.
  if (known && KEL_IsCommandDesktopShortcut(kept.c_str(), id)) {
    KEL_DeleteDesktopShortcut(kept.c_str(), id);
  }
  if (refreshViews) RefreshCommandViews();
  return 1;
}

// ---- shortcuts --------------------------------------------------------------------------

int KEL_CommandEditors::CreateCommandShortcut(const char* name, int overwrite) {
  KEL_CommandInfo* info = nullptr;
  // The name is checked as well as looked up, because it also becomes the name of the desktop
  // entry.
  if (!KEL_CommandList::IsValidName(name) ||
      !m_context.GetConfigUser()->GetCommandList()->GetCommandInfo(name, &info)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command name - %s", name ? name : "");
    return 0;
  }
  // From here on only these copies are used, so the steps after the message box do not depend on
  // the header or on the caller's string.
  const std::string kept = name;
  const uint32_t id = info->GetId();
  if (!overwrite && KEL_IsDesktopShortcutExists(kept.c_str())) {
    if (KEL_GuiPrompt::Message(m_host.EditorParent(), KEL_GuiPrompt::Information, QStringLiteral("Message"),
                               QStringLiteral("A desktop shortcut with the same name already "
                                              "exists.\nOverwrite the existing desktop shortcut?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
      return 0;
    }
  }
  char exe[kExePathSize] = {};
  if (!KEL_GetExeFileName(exe, sizeof exe)) return 0;
  return KEL_CreateDesktopShortcut(kept.c_str(), exe, ExecArguments(id).c_str(), id);
}

int KEL_CommandEditors::SetCommandKeyboardShortcut(const char* name) {
  KEL_CommandList* commands = m_context.GetConfigUser()->GetCommandList();
  KEL_CommandInfo* info = nullptr;
  if (!name || !commands->GetCommandInfo(name, &info)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access command - %s", name ? name : "");
    return 0;
  }
  const std::string kept = name;
  KEL_ShortcutDlg dialog(m_host.EditorParent(), m_context.GetConfigUser(), kept.c_str(), info->GetShortcut());
  if (dialog.exec() != QDialog::Accepted) return 0;
  // A dialog that returns no key counts as an empty one, and the empty string is then stored as
  // the command's shortcut.
  const std::string key = dialog.GetNewKey() ? dialog.GetNewKey() : "";
  // The header takes the key first; a failed load or save below leaves the
  // header and the file disagreeing until the next save.
  info->SetShortcut(key.c_str());
  KEL_Command command(m_context.GetConfigUser());
  if (!commands->LoadCommand(info, &command)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot load command - %s", kept.c_str());
    return 0;
  }
  // The shortcut is kept both in the list's header and in the saved command, so the same key goes
  // into both.
  command.SetShortcut(key.c_str());
  if (!commands->SaveCommand(&command)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot save command - %s", kept.c_str());
    return 0;
  }
  if (!m_context.GetConfigUser()->SaveConfig()) return 0;
  RefreshCommandViews();
  return 1;
}

int KEL_CommandEditors::RefreshCommandViews() {
  // The host's panels refill first, then the signal reaches other listeners; an open command
  // manager is connected to it and refills its rows.
  m_host.RefreshCommandPanels();
  emit CommandListUpdated();
  return 1;
}

int KEL_CommandEditors::RunCommand(const char* name) {
  KEL_QuorixManager* runner = m_host.CommandRunner();
  // Without a runner nothing is started, and the result is the same 0 that callers get for other
  // failures.
  return runner ? runner->ExecuteUserCommand(name, 0, nullptr, nullptr) : 0;
}

void KEL_CommandEditors::ManageCommands() {
  KEL_CommandManagerDlg dialog(m_host.EditorParent(), m_context, this);
  // The dialog's constructor leaves the list empty, so it has to be filled before exec shows it.
  dialog.FillCommandList();
  dialog.exec();
  // The dialog copies, moves and imports directly in the store and deletes with view refreshing
  // turned off, so the side panels catch up here, however the dialog was closed.
  RefreshCommandViews();
}
