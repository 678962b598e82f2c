/*
 * Wraps a started child in an object that forwards waiting, stopping and exit code queries to it,
 * and answers 0 to them when the start failed. Beside it stand two helpers that turn command text
 * into argument vectors, one through the shell and one by plain splitting, and a check whether
 * file owners can be changed.
 */
#include "platform/process/KEL_Process.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>
#include <string>

#include "platform/report/KEL_Report.h"

KEL_Process::KEL_Process(const char* commandLine, const char* directory) {
  m_process.reset(KEL_CreateProcess(commandLine, directory, 0, 0));
  m_valid = m_process ? 1 : 0;
  if (!m_process) KEL_REPORT(2, "Cannot create process - %s", commandLine ? commandLine : "");
}

KEL_Process::KEL_Process(const std::vector<std::string>& argv, const char* directory) {
  m_process.reset(KEL_CreateProcessArgv(argv, directory));
  m_valid = m_process ? 1 : 0;
  if (!m_process) KEL_REPORT(2, "Cannot create process - %s", argv.empty() ? "" : argv[0].c_str());
}

KEL_Process::~KEL_Process() = default;

std::vector<std::string> KEL_ShellCommandArgv(const char* command,
                                              const std::vector<std::string>& args) {
  const std::string line = command ? command : "";
  if (line.find_first_not_of(" \t\r\n") == std::string::npos) return {};
  // The trailing "sh" becomes $0, so that `args` start at $1 and "$@" covers all of them. Command
  // ls -l with the argument "a b" runs ls -l "a b"; without the "sh", the first argument would be
  // lost as $0.
  std::vector<std::string> argv = {"/bin/sh", "-c", line + " \"$@\"", "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

int KEL_Process::Wait(uint32_t operation, uint32_t ms) {
  return m_process ? m_process->Wait(operation, ms) : 0;
}

int KEL_Process::WaitWithStop(KEL_Event* stop, uint32_t ms) {
  return m_process ? m_process->WaitWithStop(stop, ms) : 0;
}

int KEL_Process::Terminate(uint32_t graceMs) { return m_process ? m_process->Terminate(graceMs) : 0; }

int KEL_Process::GetExitCode(int* code) { return m_process ? m_process->GetExitCode(code) : 0; }

int KEL_ElevateProcessPermissions(uint32_t flags, uint32_t /*reserved*/) {
  if ((flags & 0x2) == 0) return 1;
  if (geteuid() == 0) return 1;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the capability interface splits the set into two 32-bit words, so the kernel
  // fills an array; the index and shift below pick the word and bit of CAP_CHOWN. Pid 0 in the
  // header means the calling thread.
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return 0;
  return (data[CAP_CHOWN / 32].effective & (1u << (CAP_CHOWN % 32))) != 0 ? 1 : 0;
}

int KEL_ResetProcessPermissions() { return 1; }

int KEL_SplitCommandLine(const char* line, std::vector<std::string>* words) {
  if (!words) return 0;
  words->clear();
  std::string word;
  // Tells "no word yet" from "a word that is still empty", which word.empty() cannot. The line x
  // '' "y z" gives three words: x, an empty one, and y z.
  bool inWord = false;
  char quote = 0;
  for (const char* p = line ? line : ""; *p; ++p) {
    const char c = *p;
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        word.push_back(c);
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;  // "" is an empty word of its own
    } else if (c == ' ' || c == '\t') {
      if (inWord) words->push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word.
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  // Words already collected are dropped as well, so a caller never sees part of a line.
  if (quote) {
    words->clear();
    return 0;
  }
  if (inWord) words->push_back(std::move(word));
  return words->empty() ? 0 : 1;
}
