// Copy, move and delete of the selection or of a result window's files.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gui/engines/KEL_EngineEntry.h"
#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "core/commands/KEL_Command.h"
#include "core/delete/KEL_DelManager.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/tasks/KEL_Operation.h"
#include "gui/delete/KEL_DelOptionsDlg.h"
#include "gui/dialogs/KEL_CommandNameEntry.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

// Size in bytes of the destination buffers in CopyOrMoveTo and SubmitCopy. The calls that fill
// them take the limit through sizeof, so the size can be changed here alone.
constexpr size_t kPathSize = 4096;

// The lists the checks read: views of the caller's paths, which outlive
// them.
void ToCheckList(const KEL_PathList* paths, KEL_CopyPathList* list) {
  // A null list adds nothing, so the checks then see an empty list.
  if (!paths) return;
  for (const std::string& path : *paths) list->AddItem(path.c_str());
}

// The lists the task manager copies into the engine.
int ToTaskList(const KEL_PathList* paths, KEL_List<uint32_t>* list, uint32_t kind) {
  // A null list counts as success, since a launch may bring only folders or only files. The result
  // 0 is kept for an item that could not be added.
  if (!paths) return 1;
  for (const std::string& path : *paths) {
    // The items added before a failure stay in the list. StartOnPaths gives up on 0, so a partial
    // list never reaches the starter.
    if (!list->AddItem(kind, path.c_str())) return 0;
  }
  return 1;
}

}  // namespace

// ---- the task path shared by these launchers ---------------------------------

int KEL_Launcher::LaunchCheckTaskLimit(uint32_t* startMode) {
  // CheckTaskLimit works on an unsigned long, which may be wider than the caller's uint32_t, so
  // the value passes through a local instead of a cast pointer. A null startMode begins at 0 and
  // the resulting mode is dropped.
  unsigned long mode = startMode ? *startMode : 0;
  if (!CheckTaskLimit(&mode)) return 0;
  // Written back only when the launch may go on; after a refusal the caller's mode is unchanged.
  if (startMode) *startMode = static_cast<uint32_t>(mode);
  return 1;
}

void KEL_Launcher::LaunchShowProgress(const KEL_TaskRef& task) { ShowTaskProgress(task); }

// The common end of SubmitCopy and SubmitDelete, with KEL_DoCopy or KEL_DoDelete passed in as the
// starter. It puts the caller's operation into the command, builds both input lists, starts the
// task and shows its progress. The task pointer must not be null, as it is read after the start. A
// result of 0 means that no task was started and the selection was not reported as launched.
template <class Command, class Operation, class Start>
int KEL_Launcher::StartOnPaths(Command* command, Operation* operation, const KEL_PathList* dirs,
                               const KEL_PathList* files, const char* title, uint32_t mode, Start start,
                               KEL_TaskRef* task) {
  KEL_List<uint32_t> taskDirs;
  KEL_List<uint32_t> taskFiles;
  // The conditions run from left to right and stop at the first failure, so the lists are built
  // only once the command has taken the operation.
  if (!command->GetOperation()->SetContent(operation) ||
      !ToTaskList(dirs, &taskDirs, KEL_INPUT_DIRECTORY) ||
      !ToTaskList(files, &taskFiles, KEL_INPUT_FILE)) {
    return 0;
  }
  if (!start(m_context.GetTaskManager(), command, &taskDirs, &taskFiles, title, task, mode, nullptr)) {
    return 0;
  }
  // Reported only after the starter succeeded, so a failed launch leaves the user's selection for
  // another try.
  m_host.SelectionLaunched();
  LaunchShowProgress(*task);
  return 1;
}

// ---- copy and move -----------------------------------------------------------------

void KEL_Launcher::StartCopyTo() { StartCopyOrMoveTo(0); }

void KEL_Launcher::StartMoveTo() { StartCopyOrMoveTo(1); }

void KEL_Launcher::StartCopyOrMoveTo(int move) {
  if (m_host.ShownLocation()->IsComputerRoot()) return;
  // The second argument is 0 here, and 1 in the launchers that take the shown folder when nothing
  // is selected.
  if (!m_host.TakeSelection(1, 0)) return;
  // The preset serves one launch: it is taken into a local and cleared before the dialog opens.
  // The local also keeps the text alive for the pointer passed on below.
  const std::string preset = m_presetDestination;
  m_presetDestination.clear();
  // An empty preset is passed as null, which is how the callee is told that there is none.
  CopyOrMoveTo(preset.empty() ? nullptr : preset.c_str(), move);
}

int KEL_Launcher::CopyTo(const char* preset) { return CopyOrMoveTo(preset, 0); }

int KEL_Launcher::MoveTo(const char* preset) { return CopyOrMoveTo(preset, 1); }

// Asks for the options and the destination, then hands both to SubmitCopy. The result tells
// whether the dialog was accepted, not whether a task started: only a cancelled dialog gives 0.
int KEL_Launcher::CopyOrMoveTo(const char* preset, int move) {
  KEL_CopyOperation operation(m_context.GetConfigUser());
  KEL_ProcessOptions* options = operation.GetProcessOptions();
  options->SetShowProgress(1);
  // The two advanced options can add bits to the operation's own value but never remove one.
  // Starting from 0 with both set gives 1 | 4 = 5; starting from 4 with only the attributes option
  // also gives 5. This must come before FillDialog, which is given these options.
  uint32_t meta = options->GetCopyMetaData();
  if (m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_COPY_ATTRIBUTES)) meta |= 1;
  if (m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_COPY_TIMESTAMPS)) meta |= 4;
  options->SetCopyMetaData(meta);
  const char* title = move ? "Move" : "Copy";
  KEL_QuorixCopyDlg dialog(m_host.DialogParent(), m_context, &operation,
                           static_cast<unsigned long>(m_host.SelectedDirs()->size()),
                           static_cast<unsigned long>(m_host.SelectedFiles()->size()), preset, title, title, 15);
  dialog.FillDialog(options);
  if (dialog.exec() != QDialog::Accepted) return 0;
  char destination[kPathSize] = {};
  dialog.GetData(options, destination, sizeof destination);
  char normalised[kPathSize] = {};
  // A path that cannot be normalised becomes an empty string, so no half-written text goes on to
  // the validation in SubmitCopy.
  if (!KEL_NormalizePath(destination, normalised, sizeof normalised, 0)) normalised[0] = '\0';
  // Must be set before SubmitCopy, which reads it for the wording of its question, the command
  // type and the closing summary.
  if (move) options->SetDoMove(1);
  // Copied rows stay selected where they are; moved ones go, and the row
  // after them is left current.
  m_host.KeepRowAfterSelection(move ? 1 : 2);
  // SubmitCopy reads the folder again itself, so the row choice has to be made before the call and
  // taken back here if nothing was launched.
  if (!SubmitCopy(&operation, m_host.SelectedDirs(), m_host.SelectedFiles(), normalised, title, 0))
    m_host.KeepRowAfterSelection(0);
  // The dialog was answered: whatever became of the launch, it is over.
  return 1;
}

// Launches with the destination already in the operation and shows no options dialog. The checks
// and questions of SubmitCopy still apply, and the task gets no title.
int KEL_Launcher::DoCopy(const KEL_PathList* dirs, const KEL_PathList* files,
                          KEL_CopyOperation* operation) {
  if (!operation) return 0;
  // A copy of the text, because SubmitCopy stores a new destination in this same operation.
  const std::string destination = operation->GetDestDirectory();
  return SubmitCopy(operation, dirs, files, destination.c_str(), nullptr, 0);
}

// The way into a copy or move task for the dialog, for DoCopy and for saved commands. Everything
// that can refuse the launch without changing the operation comes first, then the destination is
// stored and the task started. It returns 1 only for a started task; either path list may be null.
int KEL_Launcher::SubmitCopy(KEL_CopyOperation* operation, const KEL_PathList* dirs,
                              const KEL_PathList* files, const char* destination,
                              const char* title, int startMode) {
  if (!operation) return 0;
  const char* verb = operation->GetProcessOptions()->GetDoMove() ? "moved" : "copied";
  KEL_CopyPathList checkDirs;
  KEL_CopyPathList checkFiles;
  ToCheckList(dirs, &checkDirs);
  ToCheckList(files, &checkFiles);
  // The validation sees the destination as the caller gave it; the form kept in the operation is
  // made further down, after the last question.
  if (!ValidateCopyParams(m_host.DialogParent(), &checkDirs, &checkFiles, destination)) return 0;
  // Only the folders are put to this question, not the single files.
  if (!ConfirmDiskLocations(m_host.DialogParent(), &checkDirs, verb)) return 0;
  uint32_t mode = static_cast<uint32_t>(startMode);
  if (!LaunchCheckTaskLimit(&mode)) return 0;
  char stored[kPathSize] = {};
  // From here on the caller's operation is changed. It has to hold the final destination before
  // StartOnPaths puts it into the command.
  if (!KEL_NormalizePath(destination, stored, sizeof stored, 1) ||
      !operation->SetDestDirectory(stored)) {
    return 0;
  }
  // Type 7 is a move and 6 a copy, the same numbers as in kCopyPages, so the two places must stay
  // in step.
  KEL_CopyCommandOperation command(m_context.GetConfigUser(), operation->GetProcessOptions()->GetDoMove() ? 7 : 6);
  KEL_TaskRef task;
  if (!StartOnPaths(&command, operation, dirs, files, title, mode, KEL_DoCopy, &task)) return 0;
  // The folder is read again first: the box saying where the files went
  // never stands over rows of files that are gone.
  m_host.ReReadLocation();
  // A plain copy ends without this summary.
  if (operation->GetProcessOptions()->GetDoMove()) m_host.SummariseRun(task);
  return 1;
}

// ---- delete --------------------------------------------------------------------------

void KEL_Launcher::StartDelete() {
  if (m_host.ShownLocation()->IsComputerRoot()) return;
  if (!m_host.TakeSelection(1, 0)) return;
  KEL_DelOperation operation(m_context.GetConfigUser());
  operation.InitDefaultOptions();
  // The row after the deleted ones is current once the folder is read
  // again, so the next move starts there.
  m_host.KeepRowAfterSelection(1);
  // SubmitDelete returns 0 for a cancelled question as well as for a failed start; in both cases
  // the row choice made above is withdrawn.
  if (!SubmitDelete(&operation, m_host.SelectedDirs(), m_host.SelectedFiles(), nullptr, 1, 0))
    m_host.KeepRowAfterSelection(0);
}

// Asks for confirmation like StartDelete but leaves the current row alone. A null operation is
// turned away by SubmitDelete.
int KEL_Launcher::DoDelete(const KEL_PathList* dirs, const KEL_PathList* files,
                            KEL_DelOperation* operation) {
  return SubmitDelete(operation, dirs, files, nullptr, 1, 0);
}

// Shared by the selection, DoDelete and saved commands. It asks its questions, starts the task and
// reads the folder again, returning 1 only if the task was started. Either list may be null.
int KEL_Launcher::SubmitDelete(KEL_DelOperation* operation, const KEL_PathList* dirs,
                                const KEL_PathList* files, const char* title, int confirm,
                                int startMode) {
  if (!operation) return 0;
  // The dialog needs both the caller's wish and the user's option. Skipping it does not skip the
  // disk-location question below.
  if (confirm && m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_CONFIRM_DELETE)) {
    const size_t dirCount = dirs ? dirs->size() : 0;
    const size_t fileCount = files ? files->size() : 0;
    // One item goes: the question names it.
    std::string name;
    if (dirCount + fileCount == 1) {
      // With a total of one, exactly one list has an entry, so front() is read from a list that is
      // neither null nor empty.
      std::string path = dirCount ? dirs->front() : files->front();
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      // For "/data/docs/" the loop leaves "/data/docs" and the name is "docs". A path without a
      // slash is kept whole, because npos + 1 wraps to 0. For "/" the loop stops at one character
      // and the name is empty, as it is for several items.
      name = path.substr(path.find_last_of('/') + 1);
    }
    KEL_QuorExpDeleteDlg dialog(m_host.DialogParent(), m_context, operation,
                                static_cast<unsigned long>(dirCount),
                                static_cast<unsigned long>(fileCount), "Delete", 7, name.c_str());
    dialog.FillDialog();
    if (dialog.exec() != QDialog::Accepted) return 0;
  }
  KEL_CopyPathList checkDirs;
  ToCheckList(dirs, &checkDirs);
  if (!ConfirmDiskLocations(m_host.DialogParent(), &checkDirs, "deleted")) return 0;
  uint32_t mode = static_cast<uint32_t>(startMode);
  if (!LaunchCheckTaskLimit(&mode)) return 0;
  KEL_DelCommandOperation command(m_context.GetConfigUser());
  KEL_TaskRef task;
  if (!StartOnPaths(&command, operation, dirs, files, title, mode, KEL_DoDelete, &task)) return 0;
  m_host.ReReadLocation();
  return 1;
}

// --- the engines' entries ------------------------------------------------------------------

namespace {

// Copy and move share their page: the type says which one a new command is.
const KEL_CommandPage kCopyPages[] = {
    {
        .type = 6,
        .namePrompt = "Enter Copy Command Name",
        .edit = KEL_EditCopyCommand,
        .addText = "File &Copy Command ...",
        .addIcon = ":/images/file_copy_16px.png",
        .addPlace = 300,
        .viewText = "View Copy Commands",
        .viewIcon = ":/images/file_copy_16px.png",
        .viewPlace = 8,
    },
    {
        .type = 7,
        .namePrompt = "Enter Move Command Name",
        .edit = KEL_EditCopyCommand,
        .addText = "File Mo&ve Command ...",
        .addIcon = ":/images/file_move_16px.png",
        .addPlace = 301,
        .viewText = "View Move Commands",
        .viewIcon = ":/images/file_move_16px.png",
        .viewPlace = 9,
    },
};

// Continues the numbering of kCopyPages: type 8 follows 6 and 7, and the places 302 and 10 follow
// its last ones.
const KEL_CommandPage kDeletePages[] = {{
    .type = 8,
    .namePrompt = "Enter Delete Command Name",
    .edit = KEL_EditDeleteCommand,
    .addText = "File &Delete Command ...",
    .addIcon = ":/images/file_delete_16px.png",
    .addPlace = 302,
    .viewText = "View Delete Commands",
    .viewIcon = ":/images/file_delete_16px.png",
    .viewPlace = 10,
}};

}  // namespace

// Copy or move as the saved settings say, whatever the header's type.
extern const KEL_EngineEntry KEL_CopyEntry = {
    .name = "copy",
    .engine = &KEL_CopyEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      // This points into the run's own settings, so the destination SubmitCopy stores is written
      // there. The text is copied first for that reason.
      KEL_CopyOperation* copy = KEL_SettingsOf<KEL_CopyCommandOperation>(run)->GetOperation();
      const std::string destination = copy->GetDestDirectory();
      return KEL_Launcher::Of(launch).SubmitCopy(copy, run.dirs, run.files, destination.c_str(), run.command->GetName(), 0);
    },
    .pages = kCopyPages,
};

extern const KEL_EngineEntry KEL_DeleteEntry = {
    .name = "delete",
    .engine = &KEL_DelEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      // A follow-up action never stops at the confirmation.
      const int confirm = (run.command->GetExecMode() & 1) ? 0 : 1;
      // The saved command's name becomes the task's title, where the interactive delete passes
      // none.
      return KEL_Launcher::Of(launch).SubmitDelete(KEL_SettingsOf<KEL_DelCommandOperation>(run)->GetOperation(), run.dirs,
                                   run.files, run.command->GetName(), confirm, 0);
    },
    .pages = kDeletePages,
};
