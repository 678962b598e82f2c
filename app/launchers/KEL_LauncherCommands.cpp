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
#include "core/diskspace/KEL_SizeManager.h"
#include "core/tasks/KEL_EngineRegistry.h"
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

// The entry serving a command type whose settings, when there are any, are
// of the class its engine's factory makes; none otherwise.
const KEL_EngineEntry* EntryServing(uint32_t type, const KEL_CommandOperation* operation) {
  const KEL_EngineEntry* entry = KEL_GetEngineEntryOfCommand(type);
  if (!entry || !operation || KEL_GetCommandOperationFactory(type) != entry->engine->operationFactory)
    return nullptr;
  return entry;
}

}  // namespace

// ---- one saved command --------------------------------------------------------------

int KEL_Launcher::ExecuteUserCommand(const char* name, uint32_t execMode, const KEL_PathList* dirs,
                                      const KEL_PathList* files) {
  const std::string commandName = name ? name : "";
  m_commandTask.reset();
  KEL_CommandList* store = m_context.GetConfigUser()->GetCommandList();
  KEL_Command command(m_context.GetConfigUser());
  uint32_t lastTaskId = KEL_NO_TASK_ID;
  {
    std::lock_guard<std::recursive_mutex> lock(store->GetLock());
    KEL_CommandInfo* info = nullptr;
    if (!store->GetCommandInfo(commandName.c_str(), &info) || !info) {
      KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Warning, "Message",
                             QString("Invalid command name - %1").arg(QString::fromUtf8(commandName.c_str())));
      return 0;
    }
    if (info->IsRunning()) {
      InformationBox(m_host.DialogParent(), QString("%1 - command is already running.").arg(QString::fromUtf8(commandName.c_str())));
      return 0;
    }
    // The store reports its own failure.
    if (!store->LoadCommand(info, &command)) return 0;
    lastTaskId = info->GetTaskId();
  }
  command.SetExecMode(execMode);

  KEL_PathList savedDirs;
  KEL_PathList savedFiles;
  switch (command.GetInputsMode()) {
    case KEL_CMD_INPUTS_SAVED_LIST:
      if (!command.GetInputs(&savedDirs, &savedFiles)) return 0;
      dirs = &savedDirs;
      files = &savedFiles;
      break;
    case KEL_CMD_INPUTS_USER_PARAMS:
      if (m_context.IsCommandMode() || !dirs || !files) {
        InformationBox(m_host.DialogParent(), QString("This command is configured to process user-supplied inputs.\n"
                                     "Select one or more directories or files in the file navigator\n"
                                     "and drag-and-drop the selection into the command item."));
        return 0;
      }
      break;
    case KEL_CMD_INPUTS_CURRENT_DIR: {
      if (m_context.IsCommandMode()) {
        InformationBox(m_host.DialogParent(), QString("This command is configured to process the current directory.\n"
                                     "Open the Quorix GUI application, navigate to a directory you\n"
                                     "wish to process and click on the command in the commands view."));
        return 0;
      }
      KEL_ExpLocation* location = m_host.ShownLocation();
      if (location->IsComputerRoot()) {
        InformationBox(m_host.DialogParent(), QString::fromUtf8(commandName.c_str()) +
                                 ": Unable to process the computer root location.\n\n"
                                 "This command is configured to process the current directory.\n"
                                 "Navigate to a directory you wish to process and try again.");
        return 0;
      }
      savedDirs.assign(1, location->GetPath());
      dirs = &savedDirs;
      files = &savedFiles;
      break;
    }
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid inputs mode %ld in command %s",
                 static_cast<long>(command.GetInputsMode()), commandName.c_str());
      return 0;
  }

  if (!KEL_IsCommandTypeKnown(command.GetType())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported command type - %ld", static_cast<long>(command.GetType()));
    return 0;
  }
  // Settings that cannot be read stop every run that could change files
  // (the loader reports it); read-only runs go on with defaults.
  std::unique_ptr<KEL_CommandOperation> operation;
  if (!command.LoadOperation(&operation)) return 0;
  const int started = RunLoadedCommand(&command, operation.get(), dirs, files);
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

// ---- a results window's selection handed back ------------------------------------------

int KEL_Launcher::HandBack(const KEL_HandBack& back) {
  if (const KEL_EngineEntry* entry = EntryServing(back.commandType, back.operation)) {
    if (entry->handBack) return entry->handBack(*this, back);
    switch (back.commandType) {
      case 2:
        return DoClassify(back.dirs, back.files,
                          static_cast<KEL_ClsCommandOperation*>(back.operation)->GetOperation());
      case 3:
        return DoAnalyze(back.dirs, back.files,
                         static_cast<KEL_SizeCommandOperation*>(back.operation)->GetOperation(), back.title);
      default:
        break;
    }
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_Launcher::HandBack: unsupported command type - %ld",
             static_cast<long>(back.commandType));
  return 0;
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
