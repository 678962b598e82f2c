// The file-system signature launchers with their changes step and the
// engine's entry.
#include "app/engines/signatures/KEL_SigLaunch.h"

#include <QDialog>
#include <QLineEdit>

#include <cstdint>
#include <memory>

#include "core/base/KEL_ProcessState.h"
#include "core/signatures/KEL_SigDescriptorList.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/signatures/KEL_SigOutput.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/signatures/KEL_QuorixSigDlg.h"
#include "gui/signatures/KEL_SigChangeListDlg.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kDefaultSignatureName = "File System Signature";

}  // namespace

// Proposes a name, lets the user change it, then submits the signing task and follows it. Leaving
// the dialog or clearing the name ends the step before any task exists.
void KEL_SigLaunch::CreateFileSystemSignature() {
  // Nothing selected: the shown folder, as every engine takes it.
  if (!m_launch.TakeInputs(1, 1)) return;
  // The selected folders name the signature while they fit; when none does
  // (or only files are selected) the general name stays.
  char proposed[KEL_ENTRY_DATA_SIZE] = {};
  // With only files selected this is skipped and the zero-filled buffer stays empty, which makes
  // the entry below offer the general name.
  if (!m_launch.InputDirs()->empty()) m_launch.SelectedFoldersText(proposed, sizeof proposed);
  KEL_EntryDlg entry(m_launch.DialogParent(), "Enter Signature Name", 0);
  entry.AddEntry("Signature Name", *proposed ? proposed : kDefaultSignatureName);
  entry.SetGeometry();
  entry.GetEdit(0)->setFocus(Qt::OtherFocusReason);
  m_launch.RunWindowHook(&entry);
  if (entry.exec() != QDialog::Accepted) return;
  char name[KEL_ENTRY_DATA_SIZE] = {};
  if (!entry.GetData(0, name)) return;
  // The user can clear the proposed name, so it is checked again after the dialog. The step ends
  // here and has to be started anew.
  if (!*name) {
    KEL_GuiPrompt::Message(m_launch.DialogParent(), KEL_GuiPrompt::Critical, "QuorSig Error",
                           "Signature name is empty");
    return;
  }
  KEL_TaskManager* manager = m_launch.GetContext().GetTaskManager();
  const KEL_TaskRef task = m_launch.SubmitTask(
      m_launch.InputDirs(), m_launch.InputFiles(),
      [&](KEL_List<uint32_t>* dirList, KEL_List<uint32_t>* fileList, uint32_t startMode, KEL_TaskRef* submitted) {
        return KEL_DoSign(manager, name, dirList, fileList, kDefaultSignatureName, submitted, startMode, nullptr);
      },
      KEL_START_QUEUE);
  if (!task) return;
  m_launch.ShowTaskProgress(task);
  m_launch.SummariseRun(task);
}

// Lists the saved signatures, submits a verification of the chosen one and, if it has already
// ended with findings, goes straight on to the changes.
void KEL_SigLaunch::ViewFileSystemSignatures() {
  KEL_AppContext& context = m_launch.GetContext();
  // A negative id stands for no choice. Both results are declared outside the block because they
  // are needed after the dialog and the listing's manager are gone.
  int32_t id = -1;
  int accepted = 0;
  {
    // The listing's manager lives only while the dialog is open.
    auto listing = std::make_unique<KEL_SigManager>(context.GetConfig(), context.GetConfigUser());
    if (!listing->LoadSigList()) return;
    if (listing->GetSigList()->GetSignatureCount() == 0) {
      KEL_GuiPrompt::Message(m_launch.DialogParent(), KEL_GuiPrompt::Information, "Message",
                             "There are no previously saved file system signatures.\n"
                             "Select menu 'Command - Create File System Signature' to create one.");
      return;
    }
    // The dialog borrows the manager. Being declared after it, the dialog is destroyed first and
    // does not outlive what it points to.
    KEL_QuorixSigDlg dialog(m_launch.DialogParent(), context, listing.get());
    dialog.UpdateDialog();
    m_launch.RunWindowHook(&dialog);
    accepted = dialog.exec() == QDialog::Accepted;
    id = dialog.GetSignatureId();
  }
  // The sign test also guards the cast below: -1 would turn into 4294967295 as an unsigned id.
  if (!accepted || id < 0) return;
  unsigned long startMode = KEL_START_QUEUE;
  // The start mode is passed by address, so the check can replace the queued start with another
  // one; a result of 0 stops the launch.
  if (!m_launch.CheckTaskLimit(&startMode)) return;
  KEL_TaskRef task;
  if (!KEL_DoSigVerify(context.GetTaskManager(), static_cast<uint32_t>(id), "File System Verify", &task,
                       static_cast<uint32_t>(startMode), nullptr))
    return;
  m_launch.ShowTaskProgress(task);
  auto* engine = dynamic_cast<KEL_SigManager*>(task->GetProcessManager());
  // The progress step can return while the verification is still running; its changes are then
  // left to showTask. The null test on the engine has to come before its status is read. A run
  // that ends as plain completed opens no window here.
  if (task->GetStatus() != KEL_STATE_RUNNING && task->GetShowResults() && engine &&
      engine->GetProcessStatus() == KEL_STATE_COMPLETED_FINDINGS)
    ViewSigChanges(m_launch.DialogParent(), task);
}

// Returns 1 only if the change window was opened. Results that load but hold no changes give 0,
// and the task's state is cleared all the same.
int KEL_SigLaunch::ViewSigChanges(QWidget* parent, const KEL_TaskRef& task) {
  // A null task or a failed load returns before ClearState, so the task's state is left as it was.
  if (!task || !m_launch.LoadTaskResults(parent, task.get())) return 0;
  auto* engine = dynamic_cast<KEL_SigManager*>(task->GetProcessManager());
  int shown = 0;
  if (engine && engine->GetOutput() && engine->GetOutput()->GetChangeCount() > 0) {
    KEL_SigDescriptorFile* descriptor = nullptr;
    // Both tests are needed, since the window is built on the descriptor: the lookup must succeed
    // and must also deliver a pointer.
    if (engine->GetSigList()->GetSignature(engine->GetSignatureId(), &descriptor) && descriptor) {
      // The task shows as visible while its window is up.
      task->SetVisible(1);
      {
        // The window borrows the engine and the descriptor. The block destroys it before
        // ClearState runs on the task that owns the results being shown.
        KEL_SigChangeListDlg window(parent, m_launch.GetContext().GetConfigUser(), engine, descriptor);
        window.UpdateDialog();
        m_launch.RunResultsWindow(&window);
      }
      task->SetVisible(0);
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

// --- the engine's entry --------------------------------------------------------------------

namespace {

// Members not named here keep their defaults, so these two commands have a menu place but no tool
// button, context item or key command.
const KEL_EngineCommand kSignaturesCommands[] = {
    {
        .menuText = "Create File System Si&gnature ...",
        .menuPlace = 500,
        .start = [](KEL_EngineLaunch& launch) { KEL_SigLaunch(launch).CreateFileSystemSignature(); },
    },
    {
        .menuText = "&View File System Signatures ...",
        .menuPlace = 501,
        .start = [](KEL_EngineLaunch& launch) { KEL_SigLaunch(launch).ViewFileSystemSignatures(); },
    },
};

}  // namespace

extern const KEL_EngineEntry KEL_SignaturesEntry = {
    .name = "signatures",
    .engine = &KEL_SigEngineDescriptor,
    // A new signature has only its progress. A verification that found
    // nothing changed has only its status to show; one that found changes
    // shows them once its results are ready.
    .showTask = [](KEL_EngineLaunch& launch, QWidget* parent, const KEL_TaskRef& task) {
      if (task->GetTaskType() != KEL_TASK_VERIFY) {
        launch.ShowTaskProgress(task);
        return 1;
      }
      KEL_QuorProcessManager* engine = task->GetProcessManager();
      // A missing engine is read as failed, so its status alone opens neither the progress nor the
      // changes.
      const uint32_t engineStatus = engine ? engine->GetProcessStatus() : KEL_STATE_FAILED;
      if (KEL_TaskActive(*task) || engineStatus == KEL_STATE_COMPLETED) launch.ShowTaskProgress(task);
      // Ended and ready is tested along with the status, because ViewSigChanges loads the results
      // and then clears the task's state.
      if (KEL_TaskReadyEnded(*task) && engineStatus == KEL_STATE_COMPLETED_FINDINGS)
        KEL_SigLaunch(launch).ViewSigChanges(parent, task);
      return 1;
    },
    .commands = kSignaturesCommands,
};
