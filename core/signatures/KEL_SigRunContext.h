#pragma once
// What the signature pipeline's own threads (the data-file storage and the
// change output) need of the run that owns them: the per-file delay of the
// performance mode and a place to count files that failed. The signing and
// verification engine implements it; exporters pass none.
//
// Threads: GetFileDelay is read by the storage thread each turn;
// AddErrorFiles is called by the one stage thread that sees failed tasks
// (the storage writer when signing, the change output when verifying).

#include <cstdint>

class KEL_SigRunContext {
 public:
  virtual ~KEL_SigRunContext() = default;
  // Milliseconds the data-file reader pauses per record.
  virtual uint32_t GetFileDelay() = 0;
  virtual void AddErrorFiles(uint32_t count) = 0;
};
