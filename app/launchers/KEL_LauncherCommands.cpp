// Running saved user commands: the lookup and the checks before a run, the
// inputs by the command's inputs mode, the launch of the command's engine
// under the command's name, the command-line start of one command with its
// exit code, and a selection dropped on a command.
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gui/engines/KEL_EngineEntry.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "core/base/KEL_ProcessState.h"
#include "core/classify/KEL_ClsManager.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_SavedCommandLoader.h"
#include "core/tasks/KEL_Task.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "platform/report/KEL_Report.h"

namespace {

void InformationBox(QWidget* parent, const QString& text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message", text);
}

// The exit code of a command-mode run from what the launch gave and the
// task it left behind, read after the tasks stopped: a monitor's status is
// then the one its stop and its last save gave.
int ExitCodeOf(int started, const KEL_TaskRef& task) {
  if (!started) return 1;
  // A launch that handed its task on (a preview replaced by its processing
  // and that one deleted) left nothing to read: it did start.
  if (!task) return 0;
  switch (task->GetStatus()) {
    case KEL_STATE_COMPLETED:
    case KEL_STATE_COMPLETED_FINDINGS:
      return 0;
    default:
      return 2;
  }
}

}  // namespace

// ---- one saved command --------------------------------------------------------------

int KEL_Launcher::ExecuteUserCommand(const char* name, uint32_t execMode, const KEL_PathList* dirs,
                                      const KEL_PathList* files) {
  const std::string commandName = name ? name : "";
  m_commandTask.reset();
  KEL_CommandList* store = m_context.GetConfigUser()->GetCommandList();
  KEL_SavedCommandLoader loader(m_context.GetConfigUser());
  KEL_SavedCommandLoader::Policy policy;
  policy.refuseRunning = 1;
  policy.commandMode = m_context.IsCommandMode() ? 1 : 0;
  std::string shownFolder;
  if (!policy.commandMode) {
    KEL_ExpLocation* location = m_host.ShownLocation();
    if (location && !location->IsComputerRoot()) {
      shownFolder = location->GetPath();
      policy.shownFolder = shownFolder.c_str();
    }
  }
  KEL_Command& command = loader.GetCommand();
  switch (loader.Load(nullptr, commandName.c_str(), dirs && files ? 1 : 0, policy)) {
    case KEL_SavedCommandLoader::kLoaded:
      break;
    case KEL_SavedCommandLoader::kNoSuchCommand:
      KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Warning, "Message",
                             QString("Invalid command name - %1").arg(QString::fromUtf8(commandName.c_str())));
      return 0;
    case KEL_SavedCommandLoader::kRunning:
      InformationBox(m_host.DialogParent(), QString("%1 - command is already running.").arg(QString::fromUtf8(commandName.c_str())));
      return 0;
    case KEL_SavedCommandLoader::kNeedsInputs:
      InformationBox(m_host.DialogParent(), QString("This command is configured to process user-supplied inputs.\n"
                                   "Select one or more directories or files in the file navigator\n"
                                   "and drag-and-drop the selection into the command item."));
      return 0;
    case KEL_SavedCommandLoader::kNeedsUser:
      InformationBox(m_host.DialogParent(), QString("This command is configured to process the current directory.\n"
                                   "Open the Quorix GUI application, navigate to a directory you\n"
                                   "wish to process and click on the command in the commands view."));
      return 0;
    case KEL_SavedCommandLoader::kAtRoot:
      InformationBox(m_host.DialogParent(), QString::fromUtf8(commandName.c_str()) +
                               ": Unable to process the computer root location.\n\n"
                               "This command is configured to process the current directory.\n"
                               "Navigate to a directory you wish to process and try again.");
      return 0;
    case KEL_SavedCommandLoader::kBadInputsMode:
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid inputs mode %ld in command %s",
                 static_cast<long>(command.GetInputsMode()), commandName.c_str());
      return 0;
    case KEL_SavedCommandLoader::kUnknownType:
      KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported command type - %ld", static_cast<long>(command.GetType()));
      return 0;
    default:
      // The store, the inputs and the settings' loader report their own.
      return 0;
  }
  command.SetExecMode(execMode);
  const uint32_t lastTaskId = loader.GetLastTaskId();
  if (!loader.TakesGivenInputs()) {
    dirs = &loader.GetDirs();
    files = &loader.GetFiles();
  }
  const int started = RunLoadedCommand(&command, loader.GetOperation(), dirs, files);
  if (started) {
    // The task manager stores the id of the newest task under the command's
    // name in its header; the run holds that task to read how it ended. The
    // task thread takes a submission on its own time and a live window may
    // close before it did: without the task, a failed run would read as a
    // success.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        std::lock_guard<std::recursive_mutex> lock(store->GetLock());
        KEL_CommandInfo* info = nullptr;
        KEL_TaskRef task;
        if (store->GetCommandInfo(commandName.c_str(), &info) && info &&
            info->GetTaskId() != lastTaskId && m_context.GetTaskManager()->GetTask(info->GetTaskId(), &task)) {
          m_commandTask = task;
          break;
        }
      }
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return started;
}

int KEL_Launcher::RunLoadedCommand(KEL_Command* command, KEL_CommandOperation* operation,
                                    const KEL_PathList* dirs, const KEL_PathList* files) {
  const uint32_t type = command->GetType();
  // The entry serving the type runs it, with settings its engine's factory
  // made (an engine of this program that is not registered left them
  // unread).
  const KEL_EngineEntry* entry = EntryServing(type, operation);
  if (entry && entry->runSaved) {
    return entry->runSaved(*this, KEL_SavedRun{command, operation, dirs, files});
  }
  // No engine of this program reads the settings of this type.
  KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported command type - %ld", static_cast<long>(type));
  return 0;
}

const KEL_EngineEntry* KEL_Launcher::EntryServing(uint32_t type, const KEL_CommandOperation* operation) {
  const KEL_EngineEntry* entry = KEL_GetEngineEntryOfCommand(type);
  if (!entry || !operation || KEL_GetCommandOperationFactory(type) != entry->engine->operationFactory)
    return nullptr;
  return entry;
}

// ---- the command-line start ------------------------------------------------------------

int KEL_Launcher::ExecuteCommand() {
  if (m_context.GetCommandName().empty()) return 0;
  const int started = ExecuteUserCommand(m_context.GetCommandName().c_str(), 0, nullptr, nullptr);
  m_commandStarted = started;
  return started;
}

int KEL_Launcher::GetCommandExitCode() const { return ExitCodeOf(m_commandStarted, m_commandTask); }

// ---- a selection dropped on a command ---------------------------------------------------

int KEL_Launcher::ExecuteDroppedCommand() {
  if (m_dropCommand.empty()) return 0;
  {
    KEL_CommandList* store = m_context.GetConfigUser()->GetCommandList();
    std::lock_guard<std::recursive_mutex> lock(store->GetLock());
    KEL_CommandInfo* info = nullptr;
    if (!store->GetCommandInfo(m_dropCommand.c_str(), &info) || !info ||
        info->GetInputsMode() != KEL_CMD_INPUTS_USER_PARAMS) {
      return 0;
    }
  }
  // A pending copy or cut ends: the drop is the user's next action. The
  // view's selection stays, it is what was dropped.
  m_host.EndPendingClipboard();
  if (!m_host.TakeSelection(1, 0)) return 0;
  const std::string name = m_dropCommand;
  const KEL_PathList dirs = *m_host.SelectedDirs();
  const KEL_PathList files = *m_host.SelectedFiles();
  const int started = ExecuteUserCommand(name.c_str(), 0, &dirs, &files);
  m_dropCommand.clear();
  return started;
}
