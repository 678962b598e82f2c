/*
 * Spawns a tool with its standard output on a pipe and hands that output, split at line feeds, to
 * a callback on a reader thread. Stop reaps the child before it joins the reader, whose loop ends
 * at the pipe's end of file. Both members then return to -1, so Start can run again.
 */
#include "bench/support/ToolStream.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace qrxbench {

bool ToolStream::Start(const std::vector<std::string>& argv, LineFn onLine) {
  int fds[2];
  if (argv.empty() || m_pid > 0 || pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends are close-on-exec, but the duplicate on standard output is not, so only that
  // one reaches the tool.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, the reader would never see end of file.
  close(fds[1]);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(rc));
    close(fds[0]);
    m_pid = -1;
    return false;
  }
  m_out = fds[0];
  m_reader = std::thread([fd = m_out, onLine = std::move(onLine)] {
    std::string line;
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
          line.push_back(buffer[i]);
          continue;
        }
        onLine(line);
        line.clear();
      }
    }
  });
  return true;
}

void ToolStream::Stop() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    pid_t done = 0;
    // A result of 0 means still running; 10 ms sleeps give about 100 polls before SIGKILL.
    while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end) {
      usleep(10000);
    }
    if (done == 0) {
      kill(m_pid, SIGKILL);
      while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    m_pid = -1;
  }
  // Joining before the close keeps the reader off a closed or reused descriptor.
  if (m_reader.joinable()) m_reader.join();
  if (m_out >= 0) close(m_out);
  m_out = -1;
}

}  // namespace qrxbench
