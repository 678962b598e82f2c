// The organiser's launchers with their preview step and the engine's entry.
#include "app/engines/organize/KEL_HsmLaunch.h"

#include <QMessageBox>

#include <string>

#include "app/commands/KEL_CommandEditors.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/tasks/KEL_Operation.h"
#include "gui/dialogs/KEL_CommandNameEntry.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/organizer/KEL_HsmOperationsDlg.h"
#include "gui/organizer/KEL_HsmPreviewDlg.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kScanName = "Organize Files";

// The lists the task manager copies into the engine.
int ToOrganizeTaskList(const KEL_PathList* paths, KEL_List<uint32_t>* list, uint32_t kind) {
  // A null list counts as an empty one and succeeds, so a run over folders alone needs no file
  // list.
  if (!paths) return 1;
  for (const std::string& path : *paths) {
    // The first path that cannot be added ends the copy with 0. Paths added before it stay in the
    // list, so the caller has to drop the whole run rather than go on with a partial one.
    if (!list->AddItem(kind, path.c_str())) return 0;
  }
  return 1;
}

// A run that moves or deletes files goes ahead only after the user agreed.
int ConfirmChanges(QWidget* parent, const KEL_HsmOperationList* list) {
  // A list without changing operations returns 1 with no question. When the question is asked, any
  // answer but Ok counts as a refusal.
  if (list->GetChangeOpCount() == 0) return 1;
  return KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message",
                                "Some files may be moved or deleted. Do you want to continue?",
                                QMessageBox::Ok | QMessageBox::Cancel,
                                // Return alone never starts a change that cannot be undone.
                                QMessageBox::Cancel) == QMessageBox::Ok;
}

// What a scan or a processing run hands to the engine: its own copy of the
// operations in the given mode and the input lists.
struct OrganizeRun {
  explicit OrganizeRun(KEL_QuorConfigUser* user) : operation(user) {}

  // Returns 0 at the first step that fails and leaves the run half filled. Both callers then
  // return without submitting it.
  int Prepare(const KEL_HsmOperationList* list, const KEL_PathList* dirs,
              const KEL_PathList* files, uint32_t mode) {
    if (!operation.GetList()->SetContent(list) ||
        !ToOrganizeTaskList(dirs, &dirList, KEL_INPUT_DIRECTORY) ||
        !ToOrganizeTaskList(files, &fileList, KEL_INPUT_FILE)) {
      return 0;
    }
    // Set after SetContent, so the requested mode holds whatever the copied content brought with
    // it. It goes to the copy, and the caller's list keeps its own mode.
    operation.GetList()->SetProcessMode(mode);
    return 1;
  }

  KEL_HsmCommandOperation operation;
  KEL_List<uint32_t> dirList;
  KEL_List<uint32_t> fileList;
};

}  // namespace

void KEL_HsmLaunch::OrganizeFiles() {
  // Nothing selected: the shown folder, as every engine takes it.
  if (!m_launch.TakeInputs(1, 1)) return;
  // Copies rather than the launch's own pointers: the lists are read again after the dialogs, and
  // these stay valid whatever the launch does with its selection meanwhile.
  const KEL_PathList dirs = *m_launch.InputDirs();
  const KEL_PathList files = *m_launch.InputFiles();
  OrganizeFilesAt(&dirs, &files);
}

// Leads from the operations dialog through the preview to the offer to save. The result speaks of
// the saved command alone: when the user accepts the preview but declines to save, this returns 0
// although the processing has started.
int KEL_HsmLaunch::OrganizeFilesAt(const KEL_PathList* dirs, const KEL_PathList* files) {
  KEL_AppContext& context = m_launch.GetContext();
  KEL_HsmOperationList list(context.GetConfigUser());
  // The mode is set on the list that Serialize later writes into the command. When a saved command
  // is run, runSaved in the entry picks the preview or the direct run by its list's mode.
  list.SetProcessMode(KEL_HSM_MODE_PREVIEW);
  {
    // The block destroys the dialog before the scan is submitted, so the operations window is gone
    // when the preview window opens. The list lives outside the block and keeps what the user set
    // up.
    KEL_HsmOperationsDlg dialog(m_launch.DialogParent(), context, &list, kScanName, 0, 0);
    if (context.IsCommandMode()) m_launch.DecorateCommandDialog(&dialog);
    // Accepting with no operation in the list ends here like a cancel, as there would be nothing
    // to scan for.
    if (dialog.exec() != QDialog::Accepted || list.GetCount() == 0) return 0;
  }
  for (size_t i = 0; i < list.GetCount(); ++i) {
    KEL_HsmOperation* operation = list.GetOperation(i);
    // One operation that fails ends the launch before any task exists. With three operations and
    // the second failing, the third is not initialised and no scan is submitted.
    if (!operation->Init(context.GetConfig(), context.GetParams())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to init HSM operation - %s", operation->GetName());
      return 0;
    }
  }
  // The set-up as it was launched, before the preview can change anything.
  KEL_Command command(context.GetConfigUser());
  command.SetType(KEL_TASK_ORGANIZE);
  if (!command.SetInputs(dirs ? *dirs : KEL_PathList{}, files ? *files : KEL_PathList{})) return 0;
  if (!list.Serialize(command.GetData())) return 0;

  int processed = 0;
  // Two answers are needed here. The return value is 1 once the scan was submitted, even if its
  // preview is then cancelled; `processed` becomes 1 only when the processing was started.
  if (!DoOrganizeScan(&list, dirs, files, kScanName, &processed)) return 0;
  // A cancelled preview ran nothing: there is nothing to keep.
  if (!processed) return 0;

  if (KEL_GuiPrompt::Message(m_launch.DialogParent(), KEL_GuiPrompt::Information, "Message",
                             "Would you like to save the file organizing operation as a user "
                             "defined command?",
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return 0;
  }
  char name[KEL_COMMAND_NAME_SIZE] = {};
  if (!KEL_EnterCommandName(m_launch.DialogParent(), "Enter Command Name",
                            context.GetConfigUser()->GetCommandList(), name)) {
    return 0;
  }
  // The name is the last part of the command to be filled in; its type, inputs and operations were
  // stored before the scan.
  command.SetName(name);
  if (!context.GetConfigUser()->GetCommandList()->AddCommand(&command, nullptr)) return 0;
  m_launch.CommandsChanged();
  return 1;
}

// Does not return until the preview window is closed, because ViewOrganizePreview runs it with
// exec. The run on this stack frame therefore lives through the whole preview.
int KEL_HsmLaunch::DoOrganizeScan(KEL_HsmOperationList* list, const KEL_PathList* dirs,
                                   const KEL_PathList* files, const char* name, int* processed) {
  KEL_AppContext& context = m_launch.GetContext();
  // Cleared before the first early return, so the caller reads a defined 0 on failure too.
  if (processed) *processed = 0;
  if (!list) return 0;
  OrganizeRun run(context.GetConfigUser());
  if (!run.Prepare(list, dirs, files, KEL_HSM_MODE_PREVIEW)) return 0;
  // A scan only reads: it does not pass the task-limit question.
  KEL_TaskRef task;
  if (!KEL_DoOrganizeScan(context.GetTaskManager(), &run.operation, &run.dirList, &run.fileList, name,
                          &task, 0, nullptr)) {
    return 0;
  }
  // Reached only after the task manager took the scan. A refused scan returns above and the launch
  // is not told that its selection was used.
  m_launch.SelectionLaunched();
  const int started = ViewOrganizePreview(m_launch.DialogParent(), task);
  if (processed) *processed = started;
  return 1;
}

int KEL_HsmLaunch::DoOrganize(KEL_HsmOperationList* list, const KEL_PathList* dirs,
                               const KEL_PathList* files, const char* name) {
  KEL_AppContext& context = m_launch.GetContext();
  if (!list) return 0;
  // Asked before anything is copied or submitted, so a refusal leaves no task behind. There is no
  // preview on this path, which makes this the user's one chance to stop.
  if (!ConfirmChanges(m_launch.DialogParent(), list)) return 0;
  OrganizeRun run(context.GetConfigUser());
  if (!run.Prepare(list, dirs, files, KEL_HSM_MODE_DIRECT)) return 0;
  KEL_TaskRef task;
  if (!KEL_DoOrganize(context.GetTaskManager(), &run.operation, &run.dirList, &run.fileList, name, &task, 0,
                      nullptr)) {
    return 0;
  }
  m_launch.SelectionLaunched();
  m_launch.ShowTaskProgress(task);
  // The run may have moved or deleted files in the shown folder, so its listing is read again
  // after the progress step.
  m_launch.ReReadLocation();
  return 1;
}

// Serves both a scan just submitted and one reopened from the task list through showTask. It
// follows or loads the scan, lets the user review it, and on agreement submits the processing with
// a copied operation list and the scan task.
int KEL_HsmLaunch::ViewOrganizePreview(QWidget* parent, const KEL_TaskRef& task) {
  KEL_AppContext& context = m_launch.GetContext();
  // A null task, or one whose engine is not a preview scan, returns 0 before the visible flag is
  // touched.
  auto* scan = task ? dynamic_cast<KEL_HsmPreviewScan*>(task->GetProcessManager()) : nullptr;
  if (!scan) return 0;
  // Every way out below has to clear this flag again: the two early returns do so themselves, and
  // the line after SaveState covers the rest.
  task->SetVisible(1);
  // A scan still going is shown live; an ended one needs its results.
  if (!task->IsActive() && !m_launch.LoadTaskResults(m_launch.DialogParent(), task.get())) {
    task->SetVisible(0);
    return 0;
  }
  // The processing works on a copy of the scan's list, so the records'
  // operation ids resolve alike; the window's Options edit that copy.
  KEL_HsmCommandOperation operation(context.GetConfigUser());
  if (!operation.GetList()->SetContent(scan->GetOperations())) {
    task->SetVisible(0);
    return 0;
  }
  // Declared outside the block so that the answer outlives the dialog. The dialog holds raw
  // pointers to the task, its report and the operation copy, and is destroyed before the
  // processing takes over from the scan.
  int accepted = 0;
  {
    KEL_HsmPreviewDlg dialog(parent, context, context.GetTaskManager(), task.get(), scan->GetReport());
    dialog.SetOperationList(operation.GetList());
    if (context.IsCommandMode()) m_launch.DecorateCommandDialog(&dialog);
    dialog.UpdateDialog();
    accepted = dialog.exec() == QDialog::Accepted;
  }
  // The scan may have ended while the window was open, so its state is asked for again. A scan
  // still under way is not saved here.
  if (!task->IsActive()) task->SaveState(context.GetConfigUser()->GetTasksDirectory());
  task->SetVisible(0);
  // The question comes only after an accepted preview, and it counts the changes in the edited
  // copy, so operations altered through the window's Options are taken into account.
  if (!accepted || !ConfirmChanges(parent, operation.GetList())) {
    m_launch.RunCanceled(task);
    return 0;
  }
  KEL_TaskRef processing;
  if (!KEL_DoOrganizeProc(context.GetTaskManager(), &operation, task.get(), &processing, 0, nullptr)) {
    return 0;
  }
  m_launch.ShowTaskProgress(processing);
  m_launch.ReReadLocation();
  return 1;
}

// --- the engine's entry --------------------------------------------------------------------

namespace {

// The key command (KEL_KeyCommand's table) of the organiser.
constexpr uint32_t kKeyOrganize = 9;

// The lambdas capture nothing and get their launch as an argument. The temporary KEL_HsmLaunch
// lives until OrganizeFiles returns, which covers all its dialogs.
const KEL_EngineCommand kOrganizeCommands[] = {{
    .menuText = "&Organize Files ...",
    .menuIcon = ":/images/quor_organize_16px.png",
    .menuPlace = 301,
    .toolText = "Organize",
    .toolIcon = ":/images/quor_organize.png",
    .toolTip = "Organize Files",
    .toolPlace = 3,
    .contextText = "Organize Files ...",
    .contextIcon = ":/images/quor_organize_16px.png",
    .contextPlace = 203,
    .keyCommand = kKeyOrganize,
    .start = [](KEL_EngineLaunch& launch) { KEL_HsmLaunch(launch).OrganizeFiles(); },
}};

const KEL_CommandPage kOrganizePages[] = {{
    .type = 1,
    .namePrompt = "Enter Organize Command Name",
    .edit = KEL_EditOrganizeCommand,
    .addText = "File &Organizing Command ...",
    .addIcon = ":/images/quor_organize_16px.png",
    .addPlace = 102,
    .viewText = "View Organize Commands",
    .viewIcon = ":/images/quor_organize_16px.png",
    .viewPlace = 2,
}};

}  // namespace

// A const object at namespace scope has internal linkage by default; `extern` lets other source
// files refer to this entry.
extern const KEL_EngineEntry KEL_OrganizeEntry = {
    .name = "organizer",
    .engine = &KEL_HsmEngineDescriptor,
    // Mode 0 previews first, as the organiser's own launch does; mode 1 runs
    // at once.
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_HsmOperationList* list = KEL_SettingsOf<KEL_HsmCommandOperation>(run)->GetList();
      KEL_AppContext& context = launch.GetContext();
      for (size_t i = 0; i < list->GetCount(); ++i) {
        KEL_HsmOperation* step = list->GetOperation(i);
        // The saved operations need the same Init as those set up in the dialog. It runs on the
        // saved run's list before either launch method copies that list into its task.
        if (!step || !step->Init(context.GetConfig(), context.GetParams())) {
          KEL_REPORT(KEL_LEVEL_ERROR, "Unable to init HSM operation - %s", step ? step->GetName() : "");
          return 0;
        }
      }
      const char* name = run.command->GetName();
      switch (list->GetProcessMode()) {
        case KEL_HSM_MODE_PREVIEW:
          // `processed` is left out, so the result is 1 for a submitted scan even if the user then
          // closes its preview.
          return KEL_HsmLaunch(launch).DoOrganizeScan(list, run.dirs, run.files, name);
        case KEL_HSM_MODE_DIRECT:
          return KEL_HsmLaunch(launch).DoOrganize(list, run.dirs, run.files, name);
        default:
          KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported HSM process mode - %ld",
                     static_cast<long>(list->GetProcessMode()));
          return 0;
      }
    },
    // A scan shows its preview; the other runs have only their progress.
    .showTask = [](KEL_EngineLaunch& launch, QWidget* parent, const KEL_TaskRef& task) {
      if (task->GetTaskType() == KEL_TASK_ORGANIZE_SCAN) return KEL_HsmLaunch(launch).ViewOrganizePreview(parent, task);
      launch.ShowTaskProgress(task);
      return 1;
    },
    .startAt = [](KEL_EngineLaunch& launch, const KEL_PathList* dirs, const KEL_PathList* files) {
      return KEL_HsmLaunch(launch).OrganizeFilesAt(dirs, files);
    },
    .commands = kOrganizeCommands,
    .pages = kOrganizePages,
};
