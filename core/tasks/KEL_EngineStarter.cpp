/*
 * Looks up the engine for a task or command type and starts runs with it. The copy, verify and
 * cleanup starters put their inputs into one argument struct and go through StartEngine, which
 * builds the engine, loads an earlier run's state where one is given and hands the engine to
 * StartTask. DoSign takes its own path through the signature hook. ExecuteCommand loads a command,
 * settles its inputs and leaves the start to the runner of its type. A starter returns 1 once
 * StartTask has taken the engine.
 */
#include "core/tasks/KEL_EngineStarter.h"

// This unit also holds the task manager's starters and ExecuteCommand:
// they are the one user of the registry.

#include <array>
#include <cinttypes>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_Operation.h"
#include "core/tasks/KEL_ProcessOptions.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/path/KEL_Path.h"
#include "platform/process/KEL_Process.h"
#include "platform/report/KEL_Report.h"

#include <sys/stat.h>

namespace {

constexpr uint32_t kTaskTypes = 18;
constexpr uint32_t kCommandTypes = 11;

std::mutex g_registryMutex;  // guards the three tables below
std::array<KEL_EngineBuilder, kTaskTypes> g_builders{};
std::array<KEL_CommandRunner, kCommandTypes> g_runners{};
tagKEL_SIGNATURE_HOOK g_signatureHook{};

}  // namespace

int KEL_SetEngineBuilder(uint32_t taskType, KEL_EngineBuilder builder) {
  if (taskType >= kTaskTypes) return 0;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  g_builders[taskType] = builder;
  return 1;
}

KEL_EngineBuilder KEL_GetEngineBuilder(uint32_t taskType) {
  if (taskType >= kTaskTypes) return nullptr;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  return g_builders[taskType];
}

int KEL_SetCommandRunner(uint32_t commandType, KEL_CommandRunner runner) {
  if (commandType >= kCommandTypes) return 0;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  g_runners[commandType] = runner;
  return 1;
}

KEL_CommandRunner KEL_GetCommandRunner(uint32_t commandType) {
  if (commandType >= kCommandTypes) return nullptr;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  return g_runners[commandType];
}

void KEL_SetSignatureHook(const tagKEL_SIGNATURE_HOOK* hook) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  g_signatureHook = hook ? *hook : tagKEL_SIGNATURE_HOOK{};
}

// Copies the hook out even when it is incomplete, so only a result of 1 allows calls through it.
// DoSign relies on this and tests none of the functions again.
int KEL_GetSignatureHook(tagKEL_SIGNATURE_HOOK* hook) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  if (hook) *hook = g_signatureHook;
  return g_signatureHook.createEngine && g_signatureHook.initEngine && g_signatureHook.loadSigList && g_signatureHook.addSignature &&
                 g_signatureHook.deleteSignature && g_signatureHook.setSignatureId
             ? 1
             : 0;
}

// One privileged bit returns the whole word, the other copy bits included; without one it is 0,
// and StartEngine then asks for no extra rights.
uint32_t KEL_GetPrivilegedCopyFlags(const KEL_ProcessOptions* options) {
  if (!options) return 0;
  uint32_t flags = options->GetCopyMetaData();
  return (flags & KEL_PRIVILEGED_META_BITS) ? flags : 0;
}

// Permissions and ACL together give 0x200 | 0x8 = 0x208; any nonzero argument counts as set.
uint32_t KEL_BuildSyncMetaFlags(int attributes, int permissions, int owner, int acl, int sacl) {
  return (attributes ? 0x1u : 0u) | (permissions ? 0x200u : 0u) | (owner ? 0x2u : 0u) |
         (acl ? 0x8u : 0u) | (sacl ? 0x20u : 0u);
}

// --- the task manager's starters ------------------------------------------

namespace {

// Builds the engine of `type`; none after the builder's own report, or
// after ours when no engine serves the type.
KEL_QuorProcessManager* BuildEngine(KEL_TaskManager* manager, uint32_t type,
                                    const tagKEL_STARTER_ARGS& args) {
  KEL_EngineBuilder builder = KEL_GetEngineBuilder(type);
  if (!builder) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager: no engine for task type %lu",
               static_cast<unsigned long>(type));
    return nullptr;
  }
  return builder(manager, args);
}

// stat follows links, so a link to a regular file counts, while a folder or a device does not.
bool FileExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Appends each path as a node named by it; 0 when memory runs out.
int FillList(const std::vector<std::string>* paths, KEL_List<uint32_t>* list, uint32_t kind) {
  if (!paths) return 1;
  for (const std::string& path : *paths) {
    if (!list->AddItem(kind, path.c_str())) return 0;
  }
  return 1;
}

}  // namespace

// Until StartTask accepts it the engine belongs to the unique_ptr, so an early return after the
// build deletes it.
int KEL_TaskManager::StartEngine(uint32_t type, const char* reportText,
                                 const tagKEL_STARTER_ARGS& args, const char* name,
                                 KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl,
                                 uint32_t metaFlags, KEL_Task* previous) {
  KEL_REPORT(KEL_LEVEL_INFO, "%s", reportText ? reportText : "");
  if (metaFlags != 0) KEL_ElevateProcessPermissions(metaFlags, 0);
  std::unique_ptr<KEL_QuorProcessManager> engine(BuildEngine(this, type, args));
  if (!engine) return 0;
  uint32_t replacedId = KEL_NO_TASK_ID;
  // The new run takes over from an earlier one: its engine is filled from the earlier task's state
  // file, and StartTask gets that task's id as the one replaced. An empty file name or a failed
  // load ends here, before a new task exists.
  if (previous) {
    const char* tasksDir = m_configUser ? m_configUser->GetTasksDirectory() : "";
    std::string stateFile = previous->BuildTaskFileName(tasksDir);
    if (stateFile.empty() || !engine->LoadState(stateFile.c_str())) return 0;
    replacedId = previous->GetTaskId();
  }
  // StartTask gets the bare pointer while the unique_ptr still owns it, so it must not keep or
  // delete the engine when it returns 0.
  if (!StartTask(type, engine.get(), name, startMode, ctrl, out, replacedId)) return 0;
  engine.release();  // the task's now
  return 1;
}

// options serves only the report text and the metadata flags; the builder sees operation, so both
// must describe the same settings.
int KEL_TaskManager::StartCopyEngine(const void* operation, const KEL_ProcessOptions* options,
                                     const KEL_List<uint32_t>* dirs,
                                     const KEL_List<uint32_t>* files, const char* name,
                                     KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  char report[64];
  snprintf(report, sizeof(report), "%s Command ...",
           options && options->GetDoMove() ? "Move" : "Copy");
  tagKEL_STARTER_ARGS args;
  args.operation = operation;
  args.dirs = dirs;
  args.files = files;
  return StartEngine(KEL_TASK_COPY, report, args, name, out, startMode, ctrl,
                     KEL_GetPrivilegedCopyFlags(options));
}

// The signature set must exist before initEngine runs, as its id is one of the arguments passed
// there. StartEngine has no step for that, so the hook's functions are called one by one here.
int KEL_TaskManager::DoSign(const char* signatureName, const KEL_List<uint32_t>* dirs,
                            const KEL_List<uint32_t>* files, const char* name, KEL_TaskRef* out,
                            uint32_t startMode, KEL_ActionCtrl* ctrl) {
  KEL_REPORT(KEL_LEVEL_INFO, "Sign Command ...");
  tagKEL_SIGNATURE_HOOK hook;
  if (!KEL_GetSignatureHook(&hook)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager: no engine for task type %lu",
               static_cast<unsigned long>(KEL_TASK_SIGNATURE));
    return 0;
  }
  std::unique_ptr<KEL_QuorProcessManager> engine(hook.createEngine(this));
  if (!engine) return 0;
  uint32_t id = KEL_NO_SIGNATURE_ID;
  // A failure here returns without deleteSignature, which is kept for a set that addSignature has
  // reported as added. After this point a failed run must reach the deletion at the end.
  if (!hook.loadSigList(engine.get()) ||
      !hook.addSignature(engine.get(), m_configUser, signatureName ? signatureName : "", &id)) {
    return 0;
  }
  tagKEL_STARTER_ARGS args;
  args.dirs = dirs;
  args.files = files;
  args.phase = 0;
  args.signatureId = id;
  if (hook.initEngine(engine.get(), this, args)) {
    hook.setSignatureId(engine.get(), id);
    if (StartTask(KEL_TASK_SIGNATURE, engine.get(), name, startMode, ctrl, out)) {
      engine.release();  // the task's now
      return 1;
    }
  }
  // Leave no set behind for a run that never happens.
  hook.deleteSignature(engine.get(), id);
  return 0;
}

// Verification is built through the builder table, not the hook. It has no input lists; the id
// alone picks the signature set.
int KEL_TaskManager::DoSigVerify(uint32_t id, const char* name, KEL_TaskRef* out,
                                 uint32_t startMode, KEL_ActionCtrl* ctrl) {
  tagKEL_STARTER_ARGS args;
  args.phase = 1;
  args.signatureId = id;
  return StartEngine(KEL_TASK_VERIFY, "Sig Verify Command ...", args, name, out, startMode, ctrl);
}

int KEL_TaskManager::DoCleanUpScan(const char* name, KEL_TaskRef* out, uint32_t startMode,
                                   KEL_ActionCtrl* ctrl) {
  tagKEL_STARTER_ARGS args;
  args.phase = 0;
  return StartEngine(KEL_TASK_CLEANUP_SCAN, "Disk Cleanup Scan Command ...", args, name, out,
                     startMode, ctrl);
}

int KEL_TaskManager::DoCleanUpProc(const char* name, KEL_Task* previous, KEL_TaskRef* out,
                                   uint32_t startMode, KEL_ActionCtrl* ctrl) {
  // StartEngine takes a null previous as a run without an earlier state, so the processing phase,
  // which continues from a saved one, is refused here.
  if (!previous) return 0;
  tagKEL_STARTER_ARGS args;
  args.phase = 1;
  return StartEngine(KEL_TASK_CLEANUP_PROC, "Disk Cleanup Process Command ...", args, name, out,
                     startMode, ctrl, 0, previous);
}

int KEL_TaskManager::ExecuteCommand(const char* name, const std::vector<std::string>* dirs,
                                    const std::vector<std::string>* files, uint32_t startMode) {
  KEL_List<uint32_t> dirList;
  KEL_List<uint32_t> fileList;
  if (!FillList(dirs, &dirList, KEL_INPUT_DIRECTORY) ||
      !FillList(files, &fileList, KEL_INPUT_FILE)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager::ExecuteCommand: out of memory");
    return 0;
  }
  // Null vectors stay null lists, since the other overload can refuse null but accepts an empty
  // list. Both lists end with this call, so an engine must have copied what it keeps by then.
  return ExecuteCommand(name, dirs ? &dirList : nullptr, files ? &fileList : nullptr, startMode);
}

int KEL_TaskManager::ExecuteCommand(const char* name, const KEL_List<uint32_t>* dirs,
                                    const KEL_List<uint32_t>* files, uint32_t startMode) {
  if (!name) name = "";
  if (!m_configUser) return 0;
  KEL_Command command(m_configUser);
  KEL_CommandList* store = m_configUser->GetCommandList();
  {
    // info comes from the store, so the lock covers both the lookup and the load; command is a
    // separate object and the run starts with the lock released. A stored command wins over a file
    // of the same name.
    std::lock_guard<std::recursive_mutex> lock(store->GetLock());
    KEL_CommandInfo* info = nullptr;
    if (store->GetCommandInfo(name, &info)) {
      if (!store->LoadCommand(info, &command)) return 0;
    } else if (FileExists(name)) {
      if (!command.Load(m_params, name)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Error loading command file - %s", name);
        return 0;
      }
    } else {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command name - %s", name);
      return 0;
    }
  }

  KEL_List<uint32_t> savedDirs;
  KEL_List<uint32_t> savedFiles;
  // A saved list replaces the caller's inputs even when they were given. Otherwise both lists are
  // required: folders with a null file list are refused, with an empty one they pass.
  if (command.GetInputsMode() == KEL_CMD_INPUTS_SAVED_LIST) {
    if (!command.GetInputs(&savedDirs, &savedFiles)) return 0;
    dirs = &savedDirs;
    files = &savedFiles;
  } else if (!dirs || !files) {
    KEL_REPORT(KEL_LEVEL_ERROR, "No inputs specified for command - %s", command.GetName());
    return 0;
  }

  const uint32_t type = command.GetType();
  KEL_CommandRunner runner = KEL_GetCommandRunner(type);
  if (!runner) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager::ExecuteCommand: Unsupported command type - %ld",
               static_cast<long>(type));
    return 0;
  }
  std::unique_ptr<KEL_CommandOperation> operation;
  if (!command.LoadOperation(&operation)) return 0;
  // The task gets the command's own name, as name may be a file path here. operation and the saved
  // lists are destroyed when this returns, so nothing started by the runner may keep pointers to
  // them.
  return runner(this, operation.get(), type, command.GetName(), dirs, files, startMode);
}
