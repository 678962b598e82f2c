#include "core/sync/KEL_SyncManager.h"

#include <memory>

#include "core/sync/KEL_SyncCommandOperation.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"

int64_t KEL_SyncManager::CalcModificationTime(const tagKEL_FILE_DATE* date) {
  if (!date) return 0;
  const tagKEL_DATE_TIME& m = date->modified;
  const tagKEL_DATE day{m.year, m.month, m.day, 0};
  const tagKEL_TIME time{m.hour, m.minute, m.second};
  return KEL_LocalToEpoch(day, time);
}

namespace {

std::unique_ptr<KEL_CommandOperation> MakeSyncOperation(KEL_QuorConfigUser* user,
                                                        uint32_t /*type*/) {
  return std::make_unique<KEL_SyncCommandOperation>(user);
}

// Saved synchronisation commands are read and written here; running them
// needs the synchronisation engine's starter.
int RunSyncCommand(KEL_TaskManager* /*manager*/, KEL_CommandOperation* /*operation*/,
                   uint32_t commandType, const char* /*name*/, const KEL_List<uint32_t>* /*dirs*/,
                   const KEL_List<uint32_t>* /*files*/, uint32_t /*startMode*/) {
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager::ExecuteCommand: Unsupported command type - %ld",
             static_cast<long>(commandType));
  return 0;
}

}  // namespace

const tagKEL_ENGINE_DESCRIPTOR KEL_SyncEngineDescriptor = {
    .name = "synchronisation",
    .taskTypes = 0,
    .commandTypes = KEL_ENGINE_TYPE(9),
    .builder = nullptr,
    .runner = RunSyncCommand,
    .operationFactory = MakeSyncOperation,
    .changesFiles = 1,
};
