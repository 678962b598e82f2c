#pragma once
// A reference tool that keeps running while a benchmark works (a watcher
// such as inotifywait -m): started with an argument vector (no shell), its
// standard output read line by line on a thread of its own and handed to a
// callback, its standard error passed through. Stop ends it (SIGTERM, then
// SIGKILL after a second) and joins the reader.

#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qrxbench {

class ToolStream {
 public:
  // Called on the reader thread for each line, without its line feed.
  using LineFn = std::function<void(const std::string& line)>;

  ToolStream() = default;
  ~ToolStream() { Stop(); }
  ToolStream(const ToolStream&) = delete;
  ToolStream& operator=(const ToolStream&) = delete;

  // Starts a program found on PATH. False, with a message on stderr, when
  // it cannot start.
  bool Start(const std::vector<std::string>& argv, LineFn onLine);
  void Stop();
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  std::thread m_reader;
};

}  // namespace qrxbench
