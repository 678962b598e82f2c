#include "core/pipeline/KEL_QuorDeleteFile.h"

#include "core/pipeline/KEL_PinnedFile.h"

int KEL_QuorDeleteFile(const char* path, uint32_t attributes, const KEL_ProcessOptions* options,
                       KEL_Event* cancel, uint32_t* error, KEL_ProcessLog* log, uint32_t logType) {
  // The folder is pinned once: the wipe and the removal act on one entry
  // of one folder, and a last name that is a link is removed as the link.
  return KEL_PinnedDeleteFile(nullptr, path, nullptr, attributes, options, cancel, error, log,
                              logType);
}
