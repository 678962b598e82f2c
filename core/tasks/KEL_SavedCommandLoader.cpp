/*
 * Resolves a command name into the loaded command, its engine operation and the inputs for the
 * run. Load looks the name up under the lists lock, then checks the inputs, the type and the
 * settings in that order, and the first refusal ends it. The members fill up step by step, so a
 * refusal can leave some of them already set.
 */
#include "core/tasks/KEL_SavedCommandLoader.h"

#include <sys/stat.h>

#include <mutex>

#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/commands/KEL_CommandTypeTable.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_Task.h"

namespace {

bool FileExists(const char* path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts, while a directory does not.
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

KEL_SavedCommandLoader::KEL_SavedCommandLoader(KEL_QuorConfigUser* user)
    : m_user(user), m_command(user), m_lastTaskId(KEL_NO_TASK_ID) {}

KEL_SavedCommandLoader::Result KEL_SavedCommandLoader::Load(KEL_ConfigObj* params, const char* name,
                                                            int hasInputs, const Policy& policy) {
  if (!name) name = "";
  KEL_CommandList* store = KEL_CommandList::Of(m_user);
  {
    std::lock_guard<std::recursive_mutex> lock(m_user->GetListsLock());
    KEL_CommandInfo* info = nullptr;
    // A saved command wins over a command file whose path equals its name.
    if (store && store->GetCommandInfo(name, &info) && info) {
      // Tested before the read, so a refused command leaves m_command as it was.
      if (policy.refuseRunning && info->IsRunning()) return kRunning;
      if (!store->LoadCommand(info, &m_command)) return kStoreFailed;
      m_lastTaskId = info->GetTaskId();
    } else if (policy.commandFiles && FileExists(name)) {
      if (!m_command.Load(params, name)) return kFileUnreadable;
    } else {
      return kNoSuchCommand;
    }
  }
  const Result inputs = TakeInputs(hasInputs, policy);
  if (inputs != kLoaded) return inputs;
  const uint32_t type = m_command.GetType();
  if (policy.runnerRequired ? !KEL_GetCommandRunner(type) : !KEL_IsCommandTypeKnown(type)) return kUnknownType;
  // Settings that cannot be read stop every run that could change files
  // (the loader reports it); read-only runs go on with defaults.
  if (!m_command.LoadOperation(&m_operation)) return kSettingsUnreadable;
  return kLoaded;
}

KEL_SavedCommandLoader::Result KEL_SavedCommandLoader::TakeInputs(int hasInputs, const Policy& policy) {
  const uint32_t mode = m_command.GetInputsMode();
  if (mode == KEL_CMD_INPUTS_SAVED_LIST) {
    return m_command.GetInputs(&m_dirs, &m_files) ? kLoaded : kInputsUnreadable;
  }
  // Decided before the switch, so under this policy a mode outside the three known ones is
  // accepted too, and kBadInputsMode cannot come back.
  if (policy.givenForCurrentDir) {
    if (!hasInputs) return kNeedsInputs;
    m_given = 1;
    return kLoaded;
  }
  switch (mode) {
    case KEL_CMD_INPUTS_USER_PARAMS:
      if (policy.commandMode || !hasInputs) return kNeedsInputs;
      m_given = 1;
      return kLoaded;
    case KEL_CMD_INPUTS_CURRENT_DIR:
      if (policy.commandMode) return kNeedsUser;
      if (!policy.shownFolder) return kAtRoot;
      // The folder becomes the single directory entry, and m_files gets nothing.
      m_dirs.assign(1, policy.shownFolder);
      return kLoaded;
    default:
      return kBadInputsMode;
  }
}
