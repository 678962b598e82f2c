// The organiser: the operations dialog, a preview scan
// whose proposed actions the user reviews in the live preview window, the
// processing that replaces the scan, and the offer to keep the set-up as a
// saved command. Saved commands may also run in one task without preview.
#include <QMessageBox>

#include <string>

#include "gui/engines/KEL_EngineEntry.h"
#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_Launcher.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/tasks/KEL_Operation.h"
#include "core/tasks/KEL_Task.h"
#include "gui/dialogs/KEL_CommandNameEntry.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/organizer/KEL_HsmOperationsDlg.h"
#include "gui/organizer/KEL_HsmPreviewDlg.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kScanName = "Organize Files";

// The lists the task manager copies into the engine.
int ToOrganizeTaskList(const KEL_PathList* paths, KEL_List<uint32_t>* list, uint32_t kind) {
  if (!paths) return 1;
  for (const std::string& path : *paths) {
    if (!list->AddItem(kind, path.c_str())) return 0;
  }
  return 1;
}

// A run that moves or deletes files goes ahead only after the user agreed.
int ConfirmChanges(QWidget* parent, const KEL_HsmOperationList* list) {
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

  int Prepare(const KEL_HsmOperationList* list, const KEL_PathList* dirs,
              const KEL_PathList* files, uint32_t mode) {
    if (!operation.GetList()->SetContent(list) ||
        !ToOrganizeTaskList(dirs, &dirList, KEL_INPUT_DIRECTORY) ||
        !ToOrganizeTaskList(files, &fileList, KEL_INPUT_FILE)) {
      return 0;
    }
    operation.GetList()->SetProcessMode(mode);
    return 1;
  }

  KEL_HsmCommandOperation operation;
  KEL_List<uint32_t> dirList;
  KEL_List<uint32_t> fileList;
};

}  // namespace

void KEL_Launcher::OrganizeFiles() {
  // Nothing selected: the shown folder, as every engine takes it.
  if (!m_host.TakeSelection(1, 1)) return;
  const KEL_PathList dirs = *m_host.SelectedDirs();
  const KEL_PathList files = *m_host.SelectedFiles();
  OrganizeFilesAt(&dirs, &files);
}

int KEL_Launcher::OrganizeFilesAt(const KEL_PathList* dirs, const KEL_PathList* files) {
  KEL_HsmOperationList list(m_context.GetConfigUser());
  list.SetProcessMode(KEL_HSM_MODE_PREVIEW);
  {
    KEL_HsmOperationsDlg dialog(m_host.DialogParent(), m_context, &list, kScanName, 0, 0);
    if (m_context.IsCommandMode()) m_host.DecorateCommandDialog(&dialog);
    if (dialog.exec() != QDialog::Accepted || list.GetCount() == 0) return 0;
  }
  for (size_t i = 0; i < list.GetCount(); ++i) {
    KEL_HsmOperation* operation = list.GetOperation(i);
    if (!operation->Init(m_context.GetConfig(), m_context.GetParams())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to init HSM operation - %s", operation->GetName());
      return 0;
    }
  }
  // The set-up as it was launched, before the preview can change anything.
  KEL_Command command(m_context.GetConfigUser());
  command.SetType(KEL_TASK_ORGANIZE);
  if (!command.SetInputs(dirs ? *dirs : KEL_PathList{}, files ? *files : KEL_PathList{})) return 0;
  if (!list.Serialize(command.GetData())) return 0;

  int processed = 0;
  if (!DoOrganizeScan(&list, dirs, files, kScanName, &processed)) return 0;
  // A cancelled preview ran nothing: there is nothing to keep.
  if (!processed) return 0;

  if (KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Information, "Message",
                             "Would you like to save the file organizing operation as a user "
                             "defined command?",
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return 0;
  }
  char name[KEL_COMMAND_NAME_SIZE] = {};
  if (!KEL_EnterCommandName(m_host.DialogParent(), "Enter Command Name",
                            m_context.GetConfigUser()->GetCommandList(), name)) {
    return 0;
  }
  command.SetName(name);
  if (!m_context.GetConfigUser()->GetCommandList()->AddCommand(&command, nullptr)) return 0;
  m_host.CommandsChanged();
  return 1;
}

int KEL_Launcher::DoOrganizeScan(KEL_HsmOperationList* list, const KEL_PathList* dirs,
                                  const KEL_PathList* files, const char* name, int* processed) {
  if (processed) *processed = 0;
  if (!list) return 0;
  OrganizeRun run(m_context.GetConfigUser());
  if (!run.Prepare(list, dirs, files, KEL_HSM_MODE_PREVIEW)) return 0;
  // A scan only reads: it does not pass the task-limit question.
  KEL_TaskRef task;
  if (!KEL_DoOrganizeScan(m_context.GetTaskManager(), &run.operation, &run.dirList, &run.fileList, name,
                          &task, 0, nullptr)) {
    return 0;
  }
  m_host.SelectionLaunched();
  const int started = ViewOrganizePreview(m_host.DialogParent(), task);
  if (processed) *processed = started;
  return 1;
}

int KEL_Launcher::DoOrganize(KEL_HsmOperationList* list, const KEL_PathList* dirs,
                              const KEL_PathList* files, const char* name) {
  if (!list) return 0;
  if (!ConfirmChanges(m_host.DialogParent(), list)) return 0;
  OrganizeRun run(m_context.GetConfigUser());
  if (!run.Prepare(list, dirs, files, KEL_HSM_MODE_DIRECT)) return 0;
  KEL_TaskRef task;
  if (!KEL_DoOrganize(m_context.GetTaskManager(), &run.operation, &run.dirList, &run.fileList, name, &task, 0,
                      nullptr)) {
    return 0;
  }
  m_host.SelectionLaunched();
  LaunchShowProgress(task);
  m_host.ReReadLocation();
  return 1;
}

int KEL_Launcher::ViewOrganizePreview(QWidget* parent, const KEL_TaskRef& task) {
  auto* scan = task ? dynamic_cast<KEL_HsmPreviewScan*>(task->GetProcessManager()) : nullptr;
  if (!scan) return 0;
  task->SetVisible(1);
  // A scan still going is shown live; an ended one needs its results.
  if (!task->IsActive() && !LaunchLoadResults(task)) {
    task->SetVisible(0);
    return 0;
  }
  // The processing works on a copy of the scan's list, so the records'
  // operation ids resolve alike; the window's Options edit that copy.
  KEL_HsmCommandOperation operation(m_context.GetConfigUser());
  if (!operation.GetList()->SetContent(scan->GetOperations())) {
    task->SetVisible(0);
    return 0;
  }
  int accepted = 0;
  {
    KEL_HsmPreviewDlg dialog(parent, m_context, m_context.GetTaskManager(), task.get(), scan->GetReport());
    dialog.SetOperationList(operation.GetList());
    if (m_context.IsCommandMode()) m_host.DecorateCommandDialog(&dialog);
    dialog.UpdateDialog();
    accepted = dialog.exec() == QDialog::Accepted;
  }
  if (!task->IsActive()) task->SaveState(m_context.GetConfigUser()->GetTasksDirectory());
  task->SetVisible(0);
  if (!accepted || !ConfirmChanges(parent, operation.GetList())) {
    m_host.RunCanceled(task);
    return 0;
  }
  KEL_TaskRef processing;
  if (!KEL_DoOrganizeProc(m_context.GetTaskManager(), &operation, task.get(), &processing, 0, nullptr)) {
    return 0;
  }
  LaunchShowProgress(processing);
  m_host.ReReadLocation();
  return 1;
}

// --- the engine's entry --------------------------------------------------------------------

namespace {

// The key command (KEL_KeyCommand's table) of the organiser.
constexpr uint32_t kKeyOrganize = 9;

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
    .start = [](KEL_EngineLaunch& launch) { KEL_Launcher::Of(launch).OrganizeFiles(); },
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

extern const KEL_EngineEntry KEL_OrganizeEntry = {
    .name = "organizer",
    .engine = &KEL_HsmEngineDescriptor,
    // Mode 0 previews first, as the organiser's own launch does; mode 1 runs
    // at once.
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_HsmOperationList* list = KEL_SettingsOf<KEL_HsmCommandOperation>(run)->GetList();
      KEL_AppContext& context = KEL_Launcher::Of(launch).GetContext();
      for (size_t i = 0; i < list->GetCount(); ++i) {
        KEL_HsmOperation* step = list->GetOperation(i);
        if (!step || !step->Init(context.GetConfig(), context.GetParams())) {
          KEL_REPORT(KEL_LEVEL_ERROR, "Unable to init HSM operation - %s", step ? step->GetName() : "");
          return 0;
        }
      }
      const char* name = run.command->GetName();
      switch (list->GetProcessMode()) {
        case KEL_HSM_MODE_PREVIEW:
          return KEL_Launcher::Of(launch).DoOrganizeScan(list, run.dirs, run.files, name);
        case KEL_HSM_MODE_DIRECT:
          return KEL_Launcher::Of(launch).DoOrganize(list, run.dirs, run.files, name);
        default:
          KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported HSM process mode - %ld",
                     static_cast<long>(list->GetProcessMode()));
          return 0;
      }
    },
    .taskView = KEL_VIEW_ORGANIZE_PREVIEW,
    .viewTask = [](KEL_EngineLaunch& launch, QWidget* parent, const KEL_TaskRef& task) {
      return KEL_Launcher::Of(launch).ViewOrganizePreview(parent, task);
    },
    .commands = kOrganizeCommands,
    .pages = kOrganizePages,
};
