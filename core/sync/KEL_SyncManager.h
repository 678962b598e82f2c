#pragma once
// The synchronisation engine as the task manager and the command store see
// it: the engine descriptor (registered in KEL_RegisterEngines) and the time
// key every synchronisation comparison uses.

#include <cstdint>

#include "core/tasks/KEL_EngineRegistry.h"

struct tagKEL_FILE_DATE;

class KEL_SyncManager {
 public:
  // The modification time of `date` as whole seconds since the epoch (the
  // local date and time converted back), so files a month end apart never
  // compare equal. 0 for none.
  static int64_t CalcModificationTime(const tagKEL_FILE_DATE* date);
};

extern const tagKEL_ENGINE_DESCRIPTOR KEL_SyncEngineDescriptor;
