// The hash launcher with its results step and the engine's entry.
//
// It follows the common launch path: inputs, a chooser instead of an options
// dialog, the task limit, the task manager's starter, the selection cleared,
// the process dialog, then the results. The task is held by reference from
// its submission to its last step.
#include "app/engines/hash/KEL_HashLaunch.h"

#include <QDialog>

#include <cstdint>

#include "core/commands/KEL_Command.h"
#include "core/hash/KEL_HashManager.h"
#include "core/hash/KEL_HashOperation.h"
#include "core/base/KEL_ProcessState.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/hash/KEL_QuorixHashDlg.h"
#include "gui/hash/KEL_SigTypeDlg.h"

void KEL_HashLaunch::StartQuorHash() {
  KEL_AppContext& context = m_launch.GetContext();
  KEL_HashOperation operation(context.GetConfigUser());
  // Nothing selected: the shown folder, as every engine takes it.
  if (!m_launch.TakeInputs(1, 1)) return;
  KEL_SigTypeDlg chooser(m_launch.DialogParent(), context.GetConfigUser());
  m_launch.RunWindowHook(&chooser);
  if (chooser.exec() != QDialog::Accepted) return;
  operation.SetSignatureType(static_cast<uint32_t>(chooser.GetSignatureType()));
  const KEL_PathList dirs = *m_launch.InputDirs(), files = *m_launch.InputFiles();
  DoHash(&operation, &dirs, &files, "Hash Signatures");
}

int KEL_HashLaunch::DoHash(KEL_HashOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                           const char* name) {
  KEL_AppContext& context = m_launch.GetContext();
  KEL_HashCommandOperation settings(context.GetConfigUser());
  *settings.GetOperation() = *operation;
  const KEL_TaskRef task = m_launch.SubmitTask(
      dirs, files,
      [&](KEL_List<uint32_t>* dirList, KEL_List<uint32_t>* fileList, uint32_t startMode, KEL_TaskRef* submitted) {
        return KEL_DoHash(context.GetTaskManager(), &settings, dirList, fileList, name, submitted, startMode,
                          nullptr);
      },
      KEL_START_QUEUE);
  if (!task) return 0;
  m_launch.ShowTaskProgress(task);
  if (task->GetShowResults() && task->GetStatus() != KEL_STATE_ABORTED)
    ViewHashResults(m_launch.TaskWindowParent(), task);
  m_launch.ShowStartedTasks(task);
  return 1;
}

int KEL_HashLaunch::ViewHashResults(QWidget* parent, const KEL_TaskRef& task) {
  if (!task || !m_launch.LoadTaskResults(parent, task.get())) return 0;
  auto* engine = dynamic_cast<KEL_HashManager*>(task->GetProcessManager());
  if (!engine) return 0;
  {
    KEL_QuorixHashDlg window(parent, m_launch.GetContext(), engine);
    window.UpdateDialog();
    m_launch.RunResultsWindow(&window);
  }
  // The digests are shown once; the task list then offers only its status.
  task->ClearState();
  return 1;
}

// --- the engine's entry --------------------------------------------------------------------

namespace {

const KEL_EngineCommand kHashCommands[] = {{
    .menuText = "&Hash Signatures ...",
    .menuIcon = ":/images/quorsig_16px.png",
    .menuPlace = 302,
    .contextText = "Hash Signatures ...",
    .contextIcon = ":/images/quorsig_16px.png",
    .contextPlace = 204,
    .contextShown = [](const KEL_ItemFacts& s) { return !s.root; },
    .start = [](KEL_EngineLaunch& launch) { KEL_HashLaunch(launch).StartQuorHash(); },
}};

}  // namespace

extern const KEL_EngineEntry KEL_HashEntry = {
    .name = "hash",
    .engine = &KEL_HashEngineDescriptor,
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      return KEL_HashLaunch(launch).DoHash(KEL_SettingsOf<KEL_HashCommandOperation>(run)->GetOperation(), run.dirs,
                                           run.files, run.command->GetName());
    },
    // The progress while it runs, the digests once its results are ready.
    .showTask = [](KEL_EngineLaunch& launch, QWidget* parent, const KEL_TaskRef& task) {
      if (KEL_TaskActive(*task)) launch.ShowTaskProgress(task);
      if (KEL_TaskReadyEnded(*task)) KEL_HashLaunch(launch).ViewHashResults(parent, task);
      return 1;
    },
    .commands = kHashCommands,
};
