#pragma once
// The progress interface of long-running helpers that the GUI polls:
// reporters, exporters and report-database threads implement it.
//
// Threads: the object's own worker thread updates what these calls return;
// any thread may call them at any time, so implementations keep the values
// in atomics or behind a lock.

#include <cstdint>
#include <string>

class KEL_Event;

class KEL_ProgressObj {
 public:
  KEL_ProgressObj() = default;
  virtual ~KEL_ProgressObj() = default;
  KEL_ProgressObj(const KEL_ProgressObj&) = delete;
  KEL_ProgressObj& operator=(const KEL_ProgressObj&) = delete;

  // Percent done, 0 to 100.
  virtual uint32_t GetProgress() = 0;
  // A state code (KEL_ProcessState.h).
  virtual uint32_t GetProcessStatus() = 0;
  // One-line status; a copy, since the worker may change it at any time.
  virtual std::string GetStatusString() = 0;
  // Deletes the object.
  virtual void Destroy() { delete this; }
  // Title of the operation.
  virtual const char* GetOperationName() { return "Operation"; }
  // 1 when a second, per-stage progress exists.
  virtual int IsStageProgressReported() { return 0; }
  virtual uint32_t GetStageProgress() { return 0; }
  // The event a progress dialog sets to ask the job to stop (the job then
  // ends failed, "Operation Canceled", and keeps every file it was to
  // replace as it was); none when the job cannot be stopped from there.
  virtual KEL_Event* GetStopRequest() { return nullptr; }
  // Display level from the status: 1 gives 1, 10 gives 3, 11 and 17 give 4,
  // every other code 5.
  virtual uint32_t GetRepStatus();
};
