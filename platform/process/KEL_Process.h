#pragma once
// Holds one started child process (KEL_VirtualProcess) for its lifetime.
// The constructor starts the child; when it cannot, it reports "Cannot
// create process - %s" (level 2) with the command line or the program and
// the object stays invalid (m_valid 0, no process). Releasing the wrapper
// never stops the child (see KEL_VirtualProcess); callers that own the
// child's run call Terminate first.
//
// Also the process's privileges for copying owners and ACLs.
//
// Threads: one thread uses a wrapper at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"
#include "platform/process/KEL_VirtualProcess.h"

class KEL_Process : public KEL_Object {
 public:
  // The user's own command line, run by /bin/sh as typed.
  explicit KEL_Process(const char* commandLine, const char* directory = nullptr);
  // A program and its arguments, without a shell.
  explicit KEL_Process(const std::vector<std::string>& argv, const char* directory = nullptr);
  ~KEL_Process() override;
  KEL_Process(const KEL_Process&) = delete;
  KEL_Process& operator=(const KEL_Process&) = delete;

  KEL_VirtualProcess* GetProcess() const { return m_process.get(); }
  // As KEL_VirtualProcess; 0 without a process.
  int Wait(uint32_t operation, uint32_t ms);
  int WaitWithStop(KEL_Event* stop, uint32_t ms);
  int Terminate(uint32_t graceMs = KEL_PROCESS_STOP_GRACE_MS);
  int GetExitCode(int* code);

 private:
  std::unique_ptr<KEL_VirtualProcess> m_process;
};

// Splits a command line that the user typed into the words of an argument
// vector, once: blanks (space, TAB) separate words; text between single
// quotes or between double quotes is taken as it stands, blanks and the
// other quote included, and joins the text around it into one word (a"b c"
// is the word ab c); nothing else has a meaning: no backslash escapes, no
// variables, no globbing, no command substitution. 1 and the words; 0 for
// an unclosed quote or a line without words (*words emptied).
int KEL_SplitCommandLine(const char* line, std::vector<std::string>* words);

// The argument vector that runs the user's own command as typed with `args`
// appended as arguments of their own: /bin/sh -c '<command> "$@"' sh
// <args...>. The shell parses only the command; each argument reaches it as
// one word whatever bytes it holds (quotes, ";", "$(...)", line breaks).
// Empty for a command without a word (none, blanks only): the shell would
// otherwise run the first argument as the command, so a caller's process
// built from it does not start.
std::vector<std::string> KEL_ShellCommandArgv(const char* command,
                                              const std::vector<std::string>& args);

// Copy-metadata bits that need privileges beyond the file owner's.
inline constexpr uint32_t KEL_PRIVILEGED_META_BITS = 0x2 | 0x8 | 0x20;

// Linux has no privileges to switch on: ownership can be given away only by
// a process that already may (root or CAP_CHOWN), ACLs by the file's owner.
// So this only answers whether the metadata in `flags` can be copied: 1
// when `flags` asks for no owner copy (0x2) or the process may change
// owners, else 0. Nothing is reported; `reserved` must be 0.
int KEL_ElevateProcessPermissions(uint32_t flags, uint32_t reserved);
// Nothing to give back on Linux; 1.
int KEL_ResetProcessPermissions();
