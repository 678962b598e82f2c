#pragma once
// State codes shared by engine managers, tasks, reporters and thread objects.
// A process status, a task status and a progress object's status all take
// these values.

#include <cstdint>

enum : uint32_t {
  KEL_STATE_FAILED = 0,                // could not start, or the run failed
  KEL_STATE_COMPLETED = 1,             // finished without errors
  KEL_STATE_PENDING = 10,              // constructed or queued, not started
  KEL_STATE_RUNNING = 11,              // started and not finished
  KEL_STATE_PAUSED = 12,               // a task whose engine is held (task status only)
  KEL_STATE_CANCELED = 17,             // stopped by the user
  KEL_STATE_COMPLETED_ERRORS = 22,     // finished, the process log holds errors
  KEL_STATE_COMPLETED_FINDINGS = 23,   // finished, the run found differences
  KEL_STATE_ABORTED = 24,              // ended early by an error that ends the run
};
