#pragma once
// Keeps a write to a pipe whose reader has gone from killing the process:
// while it lives, SIGPIPE is blocked in the calling thread, and one raised
// meanwhile is taken back, so the write fails with EPIPE instead. Inactive
// (costs nothing) when `active` is false.

#include <signal.h>

class KEL_PipeSignalBlock {
 public:
  explicit KEL_PipeSignalBlock(bool active);
  ~KEL_PipeSignalBlock();
  KEL_PipeSignalBlock(const KEL_PipeSignalBlock&) = delete;
  KEL_PipeSignalBlock& operator=(const KEL_PipeSignalBlock&) = delete;

 private:
  bool m_active = false;
  bool m_wasPending = false;
  sigset_t m_old{};
};
