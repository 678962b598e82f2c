#pragma once
// A child process started by the platform layer, and the two ways to start
// one:
//  - KEL_CreateProcess runs a command line that the user typed, as typed:
//    "/bin/sh -c <line>" with the line as one argument. Only for lines the
//    user wrote himself; running them is the job.
//  - KEL_CreateProcessArgv runs a program with an argument vector and no
//    shell: every argument (a file name with blanks, quotes or "$(...)")
//    reaches the program as exactly the bytes given.
// The child gets its own process group (so a stop reaches everything it
// started), stdin from /dev/null, the caller's stdout/stderr and
// environment, default signal dispositions and an empty signal mask.
//
// Ownership: the object refers to the child; deleting it never stops the
// child. A child that still runs then is reaped later by the platform layer
// (at the next start or release of any process), so no zombie piles up.
//
// Threads: one thread uses an object at a time; starting and releasing
// processes is safe from any thread.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"

class KEL_Event;

// The wait operation of Wait: wait for the child to end.
inline constexpr uint32_t KEL_PROCESS_WAIT_END = 40;
// Grace between SIGTERM and SIGKILL when a child is stopped.
inline constexpr uint32_t KEL_PROCESS_STOP_GRACE_MS = 2000;

class KEL_VirtualProcess : public KEL_Object {
 public:
  explicit KEL_VirtualProcess(pid_t pid);
  ~KEL_VirtualProcess() override;
  KEL_VirtualProcess(const KEL_VirtualProcess&) = delete;
  KEL_VirtualProcess& operator=(const KEL_VirtualProcess&) = delete;

  // Waits up to `ms` (KEL_INFINITE: no limit, 0: only tests) for the child
  // to end. 1 (KEL_WAIT_SIGNALLED) when it has ended, 15 (KEL_WAIT_TIMEOUT)
  // while it runs, 0 for another operation than KEL_PROCESS_WAIT_END.
  virtual int Wait(uint32_t operation, uint32_t ms);
  // Waits in steps of at most 100 ms, looking at `stop` (may be none)
  // before each step, for at most `ms`. 1 when the child ended; 0 when
  // `stop` was signalled or the time ran out (the child still runs).
  int WaitWithStop(KEL_Event* stop, uint32_t ms);
  // Stops the child's whole process group: SIGTERM, then SIGKILL after
  // `graceMs` when the child has not ended, then reaps it. 1 when the child
  // has ended (also when it had ended before).
  int Terminate(uint32_t graceMs = KEL_PROCESS_STOP_GRACE_MS);
  // 1 and the exit code (128 + signal number for a child killed by a
  // signal) once the child has ended; 0 while it runs.
  int GetExitCode(int* code);
  // The signal that ended the child, 0 when it exited (or still runs).
  int GetEndSignal();
  uint32_t GetProcessId() const { return static_cast<uint32_t>(m_pid); }

 private:
  // Reaps without blocking; 1 when the child has ended. Needs m_mutex.
  int PollLocked();

  std::mutex m_mutex;  // guards m_ended and m_status
  pid_t m_pid;
  bool m_ended = false;
  int m_status = 0;
};

// Starts "/bin/sh -c `commandLine`" in `directory` (none: the current one).
// `flags` and `show` are accepted for the callers' form and mean nothing
// here. None for an empty line or when the child cannot be started (errno
// and the last error say why); nothing is reported here.
KEL_VirtualProcess* KEL_CreateProcess(const char* commandLine, const char* directory, uint32_t flags,
                                      uint32_t show);
// Starts argv[0] (looked up in PATH when it holds no "/") with `argv`. None
// for an empty vector or when it cannot be started (a missing program, a
// missing directory); nothing is reported here.
KEL_VirtualProcess* KEL_CreateProcessArgv(const std::vector<std::string>& argv, const char* directory);
