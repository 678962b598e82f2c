// The hash, disk cleanup and file-system signature launchers, with their
// results steps (also opened from the task list).
//
// They follow the common launch path: inputs, a chooser instead of an
// options dialog, the task limit, the task manager's starter, the selection
// cleared, the process dialog, then the results. Each task is held by
// reference from its submission to its last step.
#include <QDialog>
#include <QLineEdit>

#include <cstdint>
#include <memory>
#include <string>

#include "gui/engines/KEL_EngineEntry.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/launchers/KEL_LaunchSteps.h"
#include "core/commands/KEL_Command.h"
#include "core/cleanup/KEL_ClupManager.h"
#include "core/hash/KEL_HashManager.h"
#include "core/hash/KEL_HashOperation.h"
#include "core/signatures/KEL_SigDescriptorList.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/signatures/KEL_SigOutput.h"
#include "core/base/KEL_ProcessState.h"
#include "core/tasks/KEL_Task.h"
#include "gui/cleanup/KEL_CleanUpDlg.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/hash/KEL_QuorixHashDlg.h"
#include "gui/hash/KEL_SigTypeDlg.h"
#include "gui/signatures/KEL_QuorixSigDlg.h"
#include "gui/signatures/KEL_SigChangeListDlg.h"
#include "platform/report/KEL_Report.h"

using kel_launch::EngineOf;
using kel_launch::FillInputs;
using kel_launch::VisibleScope;

namespace {

// Used twice: as the proposed name when no folder text is available, and as the name of the
// signing task whatever the user typed.
constexpr const char* kDefaultSignatureName = "File System Signature";

}  // namespace

// A null task is ignored, and the task list opens only if the task has started commands of its
// own.
void KEL_Launcher::ShowStartedTasks(const KEL_TaskRef& task) {
  if (task && task->GetStartedCommands()) ViewTasks();
}

// --- hashing -------------------------------------------------------------------------

void KEL_Launcher::StartQuorHash() {
  KEL_HashOperation operation(m_context.GetConfigUser());
  // Nothing selected: the shown folder, as every engine takes it.
  if (!m_host.TakeSelection(1, 1)) return;
  // The signature type is the one setting asked for here; the rest of the operation keeps the
  // values it was built with.
  KEL_SigTypeDlg chooser(m_host.DialogParent(), m_context.GetConfigUser());
  // The hook is optional and must get the window before exec(), which does not return until the
  // dialog is closed.
  if (m_windowHook) m_windowHook(&chooser);
  if (chooser.exec() != QDialog::Accepted) return;
  operation.SetSignatureType(static_cast<uint32_t>(chooser.GetSignatureType()));
  // Copies of the lists, so DoHash keeps its inputs even when the host drops the selection during
  // the launch.
  const KEL_PathList dirs = *m_host.SelectedDirs(), files = *m_host.SelectedFiles();
  DoHash(&operation, &dirs, &files, "Hash Signatures");
}

// Used by the chooser above and by saved commands. It starts the task, shows its progress, then
// the results, then the commands the task started. The operation must not be null. The result is 1
// once the task has started, even if no results window could be shown.
int KEL_Launcher::DoHash(KEL_HashOperation* operation, const KEL_PathList* dirs,
                          const KEL_PathList* files, const char* name) {
  unsigned long startMode = KEL_START_QUEUE;
  // Asked before anything is built. The call may change the start mode, so the value passed to the
  // starter must be the one left here.
  if (!CheckTaskLimit(&startMode)) return 0;
  KEL_HashCommandOperation settings(m_context.GetConfigUser());
  *settings.GetOperation() = *operation;
  KEL_List<uint32_t> dirList, fileList;
  FillInputs(dirs, KEL_INPUT_DIRECTORY, &dirList);
  FillInputs(files, KEL_INPUT_FILE, &fileList);
  KEL_TaskRef task;
  if (!KEL_DoHash(m_context.GetTaskManager(), &settings, &dirList, &fileList, name, &task,
                  static_cast<uint32_t>(startMode), nullptr))
    return 0;
  m_host.SelectionLaunched();
  ShowTaskProgress(task);
  // Results open only when the task asks for them and was not aborted. The result of the view is
  // ignored, because the launch itself has succeeded by then.
  if (task->GetShowResults() && task->GetStatus() != KEL_STATE_ABORTED)
    ViewHashResults(TaskWindowParent(), task);
  ShowStartedTasks(task);
  return 1;
}

// Reached right after a run and from the task list, so it loads the results itself instead of
// relying on the caller. On 0 the state has not been cleared and the task can be opened again.
int KEL_Launcher::ViewHashResults(QWidget* parent, const KEL_TaskRef& task) {
  if (!task || !LoadTaskResults(parent, task.get())) return 0;
  auto* engine = EngineOf<KEL_HashManager>(task.get());
  if (!engine) return 0;
  {
    // The window works on the task's engine, so its block closes before the task's state is
    // cleared.
    KEL_QuorixHashDlg window(parent, m_context, engine);
    window.UpdateDialog();
    RunResultsWindow(&window);
  }
  // The digests are shown once; the task list then offers only its status.
  task->ClearState();
  return 1;
}

// --- disk cleanup ------------------------------------------------------------------------

void KEL_Launcher::QuorCleanUp() {
  // The first of two tasks: this one scans, and RunCleanUp starts the second after the user has
  // chosen. Neither asks about the task limit; both are started in queue mode.
  KEL_TaskRef task;
  if (!KEL_DoCleanUpScan(m_context.GetTaskManager(), "Disk Cleanup Scan", &task, KEL_START_QUEUE, nullptr)) return;
  m_host.SelectionLaunched();
  ShowTaskProgress(task);
  // Any other status, such as an aborted scan, ends here without a dialog.
  if (task->GetStatus() == KEL_STATE_COMPLETED) RunCleanUp(TaskWindowParent(), task);
}

// Shows a finished scan and, if the user accepts, starts the cleanup from it. A result of 0 means
// the scan could not be shown; declining the dialog, or a cleanup that does not start, still gives
// 1.
int KEL_Launcher::RunCleanUp(QWidget* parent, const KEL_TaskRef& task) {
  if (!task) return 0;
  int accepted = 0;
  {
    // Declared before the load, so it covers loading, dialog and saving, and ends on the early
    // returns too. It is over before the cleanup task starts.
    VisibleScope visible(task.get());
    if (!LoadTaskResults(parent, task.get())) return 0;
    auto* engine = EngineOf<KEL_ClupManager>(task.get());
    if (!engine) return 0;
    {
      // The scan has ended: the dialog writes its choices into the engine
      // with no engine thread running.
      KEL_CleanUpDlg window(parent, m_context.IsCommandMode() ? m_context.GetCommandName().c_str() : nullptr,
                            m_context, engine);
      window.UpdateDialog();
      if (m_context.IsCommandMode()) m_host.DecorateCommandDialog(&window);
      if (m_windowHook) m_windowHook(&window);
      accepted = window.exec() == QDialog::Accepted;
    }
    // Saved after the dialog has closed, whether accepted or cancelled, so the choices now in the
    // engine are part of the stored task.
    task->SaveState(m_context.GetConfigUser()->GetTasksDirectory());
  }
  if (!accepted) return 1;
  KEL_TaskRef process;
  // The starter is given the scan task itself, so the reference passed in by the caller must hold
  // until this returns.
  if (KEL_DoCleanUpProc(m_context.GetTaskManager(), "Disk Cleanup Process", task.get(), &process, KEL_START_QUEUE,
                                  nullptr))
    ShowTaskProgress(process);
  return 1;
}

// --- file-system signatures ----------------------------------------------------------------

void KEL_Launcher::CreateFileSystemSignature() {
  // Nothing selected: the shown folder, as every engine takes it.
  if (!m_host.TakeSelection(1, 1)) return;
  // The selected folders name the signature while they fit; when none does
  // (or only files are selected) the general name stays.
  char proposed[KEL_ENTRY_DATA_SIZE] = {};
  // With only files selected the buffer stays all zero, and the test for an empty string below
  // picks the general name.
  if (!m_host.SelectedDirs()->empty()) m_host.SelectedFoldersText(proposed, sizeof proposed);
  KEL_EntryDlg entry(m_host.DialogParent(), "Enter Signature Name", 0);
  entry.AddEntry("Signature Name", *proposed ? proposed : kDefaultSignatureName);
  entry.SetGeometry();
  entry.GetEdit(0)->setFocus(Qt::OtherFocusReason);
  if (m_windowHook) m_windowHook(&entry);
  if (entry.exec() != QDialog::Accepted) return;
  char name[KEL_ENTRY_DATA_SIZE] = {};
  if (!entry.GetData(0, name)) return;
  // An accepted but empty name ends the command with a message; the entry dialog is not shown
  // again.
  if (!*name) {
    KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Critical, "QuorSig Error",
                           "Signature name is empty");
    return;
  }
  unsigned long startMode = KEL_START_QUEUE;
  if (!CheckTaskLimit(&startMode)) return;
  KEL_List<uint32_t> dirList, fileList;
  // The selection is read directly here, without a copy, so both lists must be filled before
  // SelectionLaunched is called.
  FillInputs(m_host.SelectedDirs(), KEL_INPUT_DIRECTORY, &dirList);
  FillInputs(m_host.SelectedFiles(), KEL_INPUT_FILE, &fileList);
  KEL_TaskRef task;
  if (!KEL_DoSign(m_context.GetTaskManager(), name, &dirList, &fileList, kDefaultSignatureName, &task,
                            static_cast<uint32_t>(startMode), nullptr))
    return;
  m_host.SelectionLaunched();
  ShowTaskProgress(task);
  m_host.SummariseRun(task);
}

// Lets the user pick a saved signature and starts a verification against it. The changes are shown
// only if the verification completes with findings.
void KEL_Launcher::ViewFileSystemSignatures() {
  // Both values are declared outside the block because they are needed after the dialog and its
  // manager are gone.
  int32_t id = -1;
  int accepted = 0;
  {
    // The listing's manager lives only while the dialog is open.
    auto listing = std::make_unique<KEL_SigManager>(m_context.GetConfig(), m_context.GetConfigUser());
    // A list that fails to load ends the command without a message; a list that loads but is empty
    // gets the hint below.
    if (!listing->LoadSigList()) return;
    if (listing->GetSigList()->GetSignatureCount() == 0) {
      KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Information, "Message",
                             "There are no previously saved file system signatures.\n"
                             "Select menu 'Command - Create File System Signature' to create one.");
      return;
    }
    // The dialog borrows the manager. Being declared later, it is destroyed first.
    KEL_QuorixSigDlg dialog(m_host.DialogParent(), m_context, listing.get());
    dialog.UpdateDialog();
    if (m_windowHook) m_windowHook(&dialog);
    accepted = dialog.exec() == QDialog::Accepted;
    id = dialog.GetSignatureId();
  }
  // Id 0 is accepted, while -1 stops here even after OK. The value is therefore not negative when
  // it is cast to unsigned for the starter.
  if (!accepted || id < 0) return;
  unsigned long startMode = KEL_START_QUEUE;
  if (!CheckTaskLimit(&startMode)) return;
  KEL_TaskRef task;
  if (!KEL_DoSigVerify(m_context.GetTaskManager(), static_cast<uint32_t>(id), "File System Verify", &task,
                                 static_cast<uint32_t>(startMode), nullptr))
    return;
  ShowTaskProgress(task);
  auto* engine = EngineOf<KEL_SigManager>(task.get());
  // The progress window may close while the task still runs, so the status is tested first. The
  // engine pointer is tested before it is used, and a verification without findings opens no list.
  if (task->GetStatus() != KEL_STATE_RUNNING && task->GetShowResults() && engine &&
      engine->GetProcessStatus() == KEL_STATE_COMPLETED_FINDINGS)
    ViewSigChanges(m_host.DialogParent(), task);
}

// Returns 1 only if the change list was really shown. Once the results are loaded, the state is
// cleared on every path, also when there are no changes or the signature is not found.
int KEL_Launcher::ViewSigChanges(QWidget* parent, const KEL_TaskRef& task) {
  if (!task || !LoadTaskResults(parent, task.get())) return 0;
  auto* engine = EngineOf<KEL_SigManager>(task.get());
  int shown = 0;
  if (engine && engine->GetOutput() && engine->GetOutput()->GetChangeCount() > 0) {
    KEL_SigDescriptorFile* descriptor = nullptr;
    // Both the result and the pointer are tested. The descriptor comes from the engine's own list,
    // so the window using it is closed before ClearState runs.
    if (engine->GetSigList()->GetSignature(engine->GetSignatureId(), &descriptor) && descriptor) {
      VisibleScope visible(task.get());
      KEL_SigChangeListDlg window(parent, m_context.GetConfigUser(), engine, descriptor);
      window.UpdateDialog();
      RunResultsWindow(&window);
      shown = 1;
    } else {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to access signature - %ld",
                 static_cast<long>(engine->GetSignatureId()));
    }
  }
  // A verification is shown once from its saved state.
  task->ClearState();
  return shown;
}

// --- the engines' entries ------------------------------------------------------------------

namespace {

// The key command (KEL_KeyCommand's table) of the disk cleanup.
constexpr uint32_t kKeyCleanup = 25;

// Menu place 302 lies between the organiser's 301 and the cleanup's 303. The context entry is
// hidden for items flagged as root.
const KEL_EngineCommand kHashCommands[] = {{
    .menuText = "&Hash Signatures ...",
    .menuIcon = ":/images/quorsig_16px.png",
    .menuPlace = 302,
    .contextText = "Hash Signatures ...",
    .contextIcon = ":/images/quorsig_16px.png",
    .contextPlace = 204,
    .contextShown = [](const KEL_ItemFacts& s) { return !s.root; },
    .start = [](KEL_EngineLaunch& launch) { KEL_Launcher::Of(launch).StartQuorHash(); },
}};

// There is no context entry, as the scan takes no selected files or folders.
const KEL_EngineCommand kCleanUpCommands[] = {{
    .menuText = "Disk Clean&up ...",
    .menuIcon = ":/images/quor_cleanup.png",
    .menuPlace = 303,
    .toolText = "Cleanup",
    .toolIcon = ":/images/quor_cleanup.png",
    .toolTip = "Disk Cleanup",
    .toolPlace = 7,
    .keyCommand = kKeyCleanup,
    .start = [](KEL_EngineLaunch& launch) { KEL_Launcher::Of(launch).QuorCleanUp(); },
}};

// The text of the first command is quoted by the message in ViewFileSystemSignatures, so renaming
// it means changing that message too.
const KEL_EngineCommand kSignaturesCommands[] = {
    {
        .menuText = "Create File System Si&gnature ...",
        .menuPlace = 500,
        .start = [](KEL_EngineLaunch& launch) { KEL_Launcher::Of(launch).CreateFileSystemSignature(); },
    },
    {
        .menuText = "&View File System Signatures ...",
        .menuPlace = 501,
        .start = [](KEL_EngineLaunch& launch) { KEL_Launcher::Of(launch).ViewFileSystemSignatures(); },
    },
};

}  // namespace

// A saved run goes straight to DoHash: the signature type is already in its settings, so the
// chooser is not needed.
extern const KEL_EngineEntry KEL_HashEntry = {
    .name = "hash",
    .engine = &KEL_HashEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      return KEL_Launcher::Of(launch).DoHash(KEL_SettingsOf<KEL_HashCommandOperation>(run)->GetOperation(), run.dirs, run.files,
                             run.command->GetName());
    },
    .taskView = KEL_VIEW_HASH,
    .viewTask = [](KEL_EngineLaunch& launch, QWidget* parent, const KEL_TaskRef& task) {
      return KEL_Launcher::Of(launch).ViewHashResults(parent, task);
    },
    .commands = kHashCommands,
};

// No saved run is set here. Opening a scan from the task list goes through RunCleanUp, so it can
// lead on to the cleanup itself.
extern const KEL_EngineEntry KEL_CleanUpEntry = {
    .name = "cleanup",
    .engine = &KEL_ClupEngineDescriptor,
    .taskView = KEL_VIEW_CLEANUP,
    .viewTask = [](KEL_EngineLaunch& launch, QWidget* parent, const KEL_TaskRef& task) {
      return KEL_Launcher::Of(launch).RunCleanUp(parent, task);
    },
    .commands = kCleanUpCommands,
};

// Opening a task from the list shows only its changes; a new verification starts from the second
// command.
extern const KEL_EngineEntry KEL_SignaturesEntry = {
    .name = "signatures",
    .engine = &KEL_SigEngineDescriptor,
    .taskView = KEL_VIEW_SIG_CHANGES,
    .viewTask = [](KEL_EngineLaunch& launch, QWidget* parent, const KEL_TaskRef& task) {
      return KEL_Launcher::Of(launch).ViewSigChanges(parent, task);
    },
    .commands = kSignaturesCommands,
};
