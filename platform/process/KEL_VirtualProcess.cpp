/*
 * Starts child processes with posix_spawn and tracks each by its pid until it has been reaped.
 * Both start functions go through Spawn, which hands back an object whose methods learn of the
 * child's end through PollLocked. An object deleted while its child runs passes the pid to a
 * global list, which ReapOrphans clears on later starts and releases. A pid may be signalled only
 * before it is reaped, so polling and killing happen under the same lock.
 */
#include "platform/process/KEL_VirtualProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"

extern char** environ;

namespace {

// Children released while still running; reaped without blocking whenever
// a process is started or released.
std::mutex g_orphanMutex;  // guards g_orphans
std::vector<pid_t> g_orphans;

// Each pid is waited for by itself, not with waitpid(-1), which would also take the exit status of
// children that still have an owner. A removed slot is filled with the last element, so the index
// stays put to test that one next.
void ReapOrphans() {
  std::lock_guard<std::mutex> lock(g_orphanMutex);
  for (size_t i = 0; i < g_orphans.size();) {
    int status = 0;
    pid_t r = waitpid(g_orphans[i], &status, WNOHANG);
    if (r == 0) {
      ++i;
      continue;
    }
    // Ended, or no longer ours (ECHILD): forget it either way.
    g_orphans[i] = g_orphans.back();
    g_orphans.pop_back();
  }
}

void AddOrphan(pid_t pid) {
  std::lock_guard<std::mutex> lock(g_orphanMutex);
  g_orphans.push_back(pid);
}

// RAII for the spawn attribute and file-action objects.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool ok = false;

  explicit SpawnSetup(const char* directory) {
    if (posix_spawnattr_init(&attr) != 0) return;
    if (posix_spawn_file_actions_init(&actions) != 0) {
      posix_spawnattr_destroy(&attr);
      return;
    }
    ok = true;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The settings for group, mask and default signals take effect only with their flags set here.
    // Group 0 means a new group whose id equals the child's pid, which is what lets kill(-pid)
    // reach the child's descendants in that group.
    ok = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                             POSIX_SPAWN_SETSIGDEF) == 0 &&
         posix_spawnattr_setpgroup(&attr, 0) == 0 && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
         posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
         posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         (directory == nullptr || *directory == '\0' ||
          posix_spawn_file_actions_addchdir_np(&actions, directory) == 0);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

KEL_VirtualProcess* Spawn(const std::vector<std::string>& argv, const char* directory, bool searchPath) {
  ReapOrphans();
  if (argv.empty() || argv[0].empty()) {
    errno = EINVAL;
    KEL_SetLastErrorFromErrno(EINVAL);
    return nullptr;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the strings in `argv`, which must stay unchanged until the spawn call
  // returns. The cast is needed only for the signature; posix_spawn does not modify the strings.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnSetup setup(directory);
  if (!setup.ok) {
    KEL_SetLastErrorFromErrno(ENOMEM);
    errno = ENOMEM;
    return nullptr;
  }
  pid_t pid = -1;
  // The posix_spawn functions return the error number instead of setting errno, so it is copied to
  // both places afterwards.
  int err = searchPath ? posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ)
                       : posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (err != 0) {
    KEL_SetLastErrorFromErrno(err);
    errno = err;
    return nullptr;
  }
  auto* process = new (std::nothrow) KEL_VirtualProcess(pid);
  if (process == nullptr) {
    // Nobody could wait for it: stop it rather than leave it unowned.
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    errno = ENOMEM;
    KEL_SetLastErrorFromErrno(ENOMEM);
  }
  return process;
}

}  // namespace

KEL_VirtualProcess::KEL_VirtualProcess(pid_t pid) : m_pid(pid) { m_valid = 1; }

KEL_VirtualProcess::~KEL_VirtualProcess() {
  bool running;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    running = PollLocked() == 0;
  }
  // The lock on m_mutex is already released, so it is never held together with g_orphanMutex. The
  // pid is added before the reaping, which gives a child that ended just now another chance to be
  // collected at once.
  if (running) AddOrphan(m_pid);
  ReapOrphans();
}

// Once m_ended is set, waitpid is never called again: the kernel may give a reaped pid to another
// process. A child reaped elsewhere leaves status 0, so GetExitCode then reports 0.
int KEL_VirtualProcess::PollLocked() {
  if (m_ended) return 1;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(m_pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return 0;
  m_ended = true;
  // ECHILD: someone else reaped it; it has ended all the same.
  m_status = r == m_pid ? status : 0;
  return 1;
}

// Polls with sleeps that grow from 1 to 10 ms, so short-lived children are noticed quickly and
// long waits stay cheap. The child is tested before the clock, so ms 0 still gets one test. With
// ms 5 and exact sleeps, it sleeps 1, 2 and then the remaining 2 ms, tests once more and times
// out.
int KEL_VirtualProcess::Wait(uint32_t operation, uint32_t ms) {
  if (operation != KEL_PROCESS_WAIT_END) return 0;
  uint64_t end = KEL_GetTickCount64() + ms;
  uint32_t step = 1;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (PollLocked()) return KEL_WAIT_SIGNALLED;
    }
    uint64_t now = KEL_GetTickCount64();
    if (ms != KEL_INFINITE && now >= end) return KEL_WAIT_TIMEOUT;
    uint64_t left = ms == KEL_INFINITE ? step : end - now;
    KEL_Sleep(static_cast<uint32_t>(left < step ? left : step));
    if (step < 10) step++;
  }
}

int KEL_VirtualProcess::WaitWithStop(KEL_Event* stop, uint32_t ms) {
  uint64_t end = KEL_GetTickCount64() + ms;
  for (;;) {
    // Checked first, so a signalled `stop` gives 0 even if the child has ended as well.
    if (stop != nullptr && stop->Wait(0) == KEL_WAIT_SIGNALLED) return 0;
    uint32_t step = 100;
    if (ms != KEL_INFINITE) {
      uint64_t now = KEL_GetTickCount64();
      // One last test without waiting. With ms 250 the steps are 100, 100 and 50 ms, and then this
      // line decides.
      if (now >= end) return Wait(KEL_PROCESS_WAIT_END, 0) == KEL_WAIT_SIGNALLED ? 1 : 0;
      if (end - now < step) step = static_cast<uint32_t>(end - now);
    }
    if (Wait(KEL_PROCESS_WAIT_END, step) == KEL_WAIT_SIGNALLED) return 1;
  }
}

int KEL_VirtualProcess::Terminate(uint32_t graceMs) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (PollLocked()) return 1;
    // The child is not reaped yet, so its id (and its group's) is still
    // ours and cannot name another process.
    if (kill(-m_pid, SIGTERM) != 0) kill(m_pid, SIGTERM);
  }
  // Called without the lock, because Wait takes m_mutex itself and a std::mutex cannot be locked
  // twice by one thread.
  if (Wait(KEL_PROCESS_WAIT_END, graceMs) == KEL_WAIT_SIGNALLED) return 1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Polled again under the lock that covers the kill: the child may have ended since the wait,
    // and its id must not be signalled after reaping.
    if (PollLocked()) return 1;
    if (kill(-m_pid, SIGKILL) != 0) kill(m_pid, SIGKILL);
  }
  // SIGKILL is not instantaneous, so the child gets up to 5 seconds to end and be reaped; 0 means
  // it had not ended by then.
  return Wait(KEL_PROCESS_WAIT_END, 5000) == KEL_WAIT_SIGNALLED ? 1 : 0;
}

int KEL_VirtualProcess::GetExitCode(int* code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // While the child runs, *code is left untouched. After the end, a child killed by SIGKILL (9)
  // yields 137, and one that exited with 3 yields 3.
  if (!PollLocked()) return 0;
  if (code != nullptr) {
    if (WIFEXITED(m_status)) {
      *code = WEXITSTATUS(m_status);
    } else if (WIFSIGNALED(m_status)) {
      *code = 128 + WTERMSIG(m_status);
    } else {
      *code = 0;
    }
  }
  return 1;
}

int KEL_VirtualProcess::GetEndSignal() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!PollLocked() || !WIFSIGNALED(m_status)) return 0;
  return WTERMSIG(m_status);
}

KEL_VirtualProcess* KEL_CreateProcess(const char* commandLine, const char* directory, uint32_t /*flags*/,
                                      uint32_t /*show*/) {
  // This path never reaches Spawn, so it reaps the orphans itself. A line of blanks only is not
  // refused here and goes to the shell.
  if (commandLine == nullptr || *commandLine == '\0') {
    errno = EINVAL;
    KEL_SetLastErrorFromErrno(EINVAL);
    ReapOrphans();
    return nullptr;
  }
  return Spawn({"/bin/sh", "-c", commandLine}, directory, false);
}

KEL_VirtualProcess* KEL_CreateProcessArgv(const std::vector<std::string>& argv, const char* directory) {
  return Spawn(argv, directory, true);
}
