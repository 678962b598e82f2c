#include "core/pipeline/KEL_QuorDeleteFile.h"

#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileWiper.h"
#include "core/tasks/KEL_ProcessOptions.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/path/KEL_Path.h"

int KEL_QuorDeleteFile(const char* path, uint32_t attributes, const KEL_ProcessOptions* options,
                       KEL_Event* cancel, uint32_t* error, KEL_ProcessLog* log, uint32_t logType) {
  uint32_t code = 0;
  if (attributes != 0 && !KEL_SetFileAttributes(path, 0, &code)) {
    if (error) *error = code;
    return 0;
  }
  if (options && options->GetDoWipe()) {
    KEL_FileWiper wiper(options, cancel);
    if (!wiper.WipeFile(path, &code)) {
      if (error) *error = code;
      return 0;
    }
    if (wiper.GetNotWiped() && log)
      log->AddError(logType, path, "File Not Wiped - %s", wiper.GetNotWipedReason());
  }
  if (!KEL_DeleteFile(path, &code)) {
    if (error) *error = code;
    return 0;
  }
  if (error) *error = 0;
  return 1;
}
