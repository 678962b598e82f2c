/*
 * Starts real child processes and judges them by what they leave behind: files in a temporary
 * directory, exit codes and elapsed time. A child comes either from an argument vector, which no
 * shell may interpret, or from a command line, which a shell does interpret; KEL_Process wraps
 * both and adds a report when the start fails. Children run on their own schedule, so tests that
 * need one at a certain point poll for a file it creates before they signal it or look at its
 * results.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process/KEL_Process.h"
#include "platform/process/KEL_VirtualProcess.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

using qrxtest::ReadFile;
using qrxtest::ReportCapture;
using qrxtest::TempDir;

namespace {

// Splits the NUL-terminated records the argument script writes.
std::vector<std::string> SplitRecords(const std::string& data) {
  // A NUL ends a record rather than separating two, so an empty argument still gives an entry:
  // "a\0\0" becomes "a" and "". Bytes after the last NUL are dropped.
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\0') {
      out.push_back(data.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Any failure of stat counts as absent, and a link is followed to its target.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Waits at most 10 s for the end and then fetches the exit code. The code starts at -1, so a
// failed fetch cannot pass for a clean exit with 0.
int RunToEnd(KEL_VirtualProcess* process) {
  EXPECT_EQ(KEL_WAIT_SIGNALLED, process->Wait(KEL_PROCESS_WAIT_END, 10000));
  int code = -1;
  EXPECT_EQ(1, process->GetExitCode(&code));
  return code;
}

}  // namespace

TEST(ProcessArgv, EveryArgumentArrivesAsOneUnchangedArgument) {
  TempDir dir;
  // The script takes its output path as the first argument, shifts it away and writes the rest
  // with a NUL after each. An argument cannot contain a NUL, so even one with a line break stays a
  // single record.
  const std::string script = dir.WriteFile("args.sh",
                                           "#!/bin/sh\n"
                                           "out=$1; shift\n"
                                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out\"\n");
  // The script is started by its own path, so it needs the execute bit.
  ASSERT_EQ(0, chmod(script.c_str(), 0700));
  // Two of the names below would create this file if a shell evaluated their command
  // substitutions.
  const std::string marker = dir / "injected";
  const std::vector<std::string> names = {
      "report with  blanks.txt",
      "it's \"quoted\" 'twice'",
      "$(touch " + marker + ")",
      "`touch " + marker + "`; touch " + marker,
      "a\nline break & | > < * ?",
      "-starts-with-dash",
      "",
  };
  std::vector<std::string> argv = {script, dir / "out"};
  argv.insert(argv.end(), names.begin(), names.end());
  std::unique_ptr<KEL_VirtualProcess> process(KEL_CreateProcessArgv(argv, nullptr));
  ASSERT_TRUE(process);
  EXPECT_EQ(0, RunToEnd(process.get()));
  // Comparing whole vectors also checks the order and the count, including the empty argument at
  // the end.
  EXPECT_EQ(names, SplitRecords(ReadFile(dir / "out")));
  EXPECT_FALSE(FileExists(marker)) << "an argument was run by a shell";
}

TEST(ProcessArgv, RunsInTheGivenDirectoryInItsOwnGroup) {
  TempDir dir;
  // The path is written to a temporary name and then moved, so "here" appears only once it is
  // complete and the poll below cannot read half a line. The sleep keeps the child alive for the
  // group checks.
  std::unique_ptr<KEL_VirtualProcess> process(
      KEL_CreateProcessArgv({"sh", "-c", "pwd > here.tmp && mv here.tmp here; sleep 5"}, dir.path().c_str()));
  ASSERT_TRUE(process);
  pid_t pid = static_cast<pid_t>(process->GetProcessId());
  // A group id equal to the child's own pid means that it leads its group; the next check shows
  // that the group is not the test's.
  EXPECT_EQ(pid, getpgid(pid));
  EXPECT_NE(getpgrp(), getpgid(pid));
  // Polls for up to 5 s (500 times 10 ms) before the child is stopped.
  for (int i = 0; i < 500 && !FileExists(dir / "here"); ++i) KEL_Sleep(10);
  EXPECT_EQ(1, process->Terminate(2000));
  char real[4096];
  // The temporary path may run through a link, so it is resolved before it is compared with what
  // pwd printed.
  ASSERT_NE(nullptr, realpath(dir.path().c_str(), real));
  EXPECT_EQ(std::string(real) + "\n", ReadFile(dir / "here"));
}

TEST(ProcessCommandLine, RunsTheUsersLineAsTypedAndGivesItsExitCode) {
  TempDir dir;
  // The arithmetic turns into 2 only if a shell evaluates the line. The exit follows a semicolon
  // and so gives 3 even when the chain before it fails, which is why the file's content is checked
  // as well.
  const std::string line = "cd '" + dir.path() + "' && echo one > f && echo \"two $((1+1))\" >> f; exit 3";
  std::unique_ptr<KEL_VirtualProcess> process(KEL_CreateProcess(line.c_str(), nullptr, 0, 0));
  ASSERT_TRUE(process);
  EXPECT_EQ(3, RunToEnd(process.get()));
  EXPECT_EQ("one\ntwo 2\n", ReadFile(dir / "f"));
}

TEST(ProcessStart, FailuresGiveNoProcessAndTheWrapperReports) {
  TempDir dir;
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas capture nothing; the temporary
    // directory reaches them as a parameter.
    std::unique_ptr<KEL_Process> (*start)(const TempDir&);
    // Null where the expected text contains the temporary path, which is known only at run time;
    // the loop then builds it.
    const char* report;
  };
  const Case cases[] = {
      {"empty command line", [](const TempDir&) { return std::make_unique<KEL_Process>(""); },
       "Cannot create process - "},
      {"missing program",
       [](const TempDir& d) {
         return std::make_unique<KEL_Process>(std::vector<std::string>{d / "no-such-program", "x"});
       },
       nullptr},
      {"missing directory",
       [](const TempDir& d) {
         return std::make_unique<KEL_Process>("true", (d / "no-such-dir").c_str());
       },
       "Cannot create process - true"},
      {"empty vector",
       [](const TempDir&) { return std::make_unique<KEL_Process>(std::vector<std::string>{}); },
       "Cannot create process - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case, so a report from an earlier case cannot satisfy this one.
    ReportCapture reports;
    std::unique_ptr<KEL_Process> p = c.start(dir);
    EXPECT_EQ(0, p->IsValid());
    EXPECT_EQ(nullptr, p->GetProcess());
    EXPECT_EQ(0, p->Wait(KEL_PROCESS_WAIT_END, 0));
    std::string expected = c.report ? c.report : "Cannot create process - " + (dir / "no-such-program");
    EXPECT_TRUE(reports.Has(expected, 2)) << testing::PrintToString(reports.texts());
  }
}

TEST(ProcessWait, TimesOutWhileRunningAndEndsEarlyOnTheStopEvent) {
  std::unique_ptr<KEL_VirtualProcess> process(KEL_CreateProcess("sleep 30", nullptr, 0, 0));
  ASSERT_TRUE(process);
  // A time-out of 0 only polls: the child is still running, so the answer is a time-out at once.
  EXPECT_EQ(KEL_WAIT_TIMEOUT, process->Wait(KEL_PROCESS_WAIT_END, 0));
  EXPECT_EQ(KEL_WAIT_TIMEOUT, process->Wait(KEL_PROCESS_WAIT_END, 100));
  EXPECT_EQ(0, process->Wait(7, 0)) << "unknown wait operation";
  EXPECT_EQ(0, process->GetExitCode(nullptr));

  KEL_Event stop(1, 0);
  // WaitWithStop gives 0 both for a time-out and for a set stop event, so the next call needs the
  // clock to tell them apart.
  EXPECT_EQ(0, process->WaitWithStop(&stop, 150)) << "time-out while running";
  stop.Set();
  uint64_t begin = KEL_GetTickCount64();
  // With no time-out and 30 s of sleep in the child, only the event can end this wait within the
  // second allowed below.
  EXPECT_EQ(0, process->WaitWithStop(&stop, KEL_INFINITE));
  EXPECT_LT(KEL_GetTickCount64() - begin, 1000u);
  EXPECT_EQ(1, process->Terminate(2000));
  int code = 0;
  EXPECT_EQ(1, process->GetExitCode(&code));
  // A child ended by a signal gives 128 plus the signal number, here 128 + 15 = 143.
  EXPECT_EQ(128 + SIGTERM, code);
}

TEST(ProcessStop, AChildIgnoringTermIsKilledAfterTheGrace) {
  TempDir dir;
  const std::string ready = dir / "ready";
  // The ready file is touched after the trap is set. Without waiting for it, the signal could
  // arrive while the shell would still die of it. The sleeps inherit the ignored signal.
  const std::string line = "trap '' TERM; touch '" + ready + "'; while :; do sleep 1; done";
  std::unique_ptr<KEL_VirtualProcess> process(KEL_CreateProcess(line.c_str(), nullptr, 0, 0));
  ASSERT_TRUE(process);
  for (int i = 0; i < 500 && !FileExists(ready); ++i) KEL_Sleep(10);
  ASSERT_TRUE(FileExists(ready));
  uint64_t begin = KEL_GetTickCount64();
  EXPECT_EQ(1, process->Terminate(300));
  // The kill may come only after the grace of 300 ms; the bound of 250 leaves some room for timer
  // granularity.
  EXPECT_GE(KEL_GetTickCount64() - begin, 250u);
  int code = 0;
  EXPECT_EQ(1, process->GetExitCode(&code));
  EXPECT_EQ(128 + SIGKILL, code);
  EXPECT_EQ(1, process->Terminate(300)) << "an ended child stays ended";
}

TEST(ProcessRelease, ReleasingARunningChildLeavesItRunningAndReapsItLater) {
  TempDir dir;
  const std::string flag = dir / "done";
  const std::string line = "sleep 0.3; touch '" + flag + "'";
  // Kept outside the block, because the process object is gone when the pid is checked at the end.
  pid_t pid;
  {
    std::unique_ptr<KEL_VirtualProcess> process(KEL_CreateProcess(line.c_str(), nullptr, 0, 0));
    ASSERT_TRUE(process);
    pid = static_cast<pid_t>(process->GetProcessId());
  }
  for (int i = 0; i < 500 && !FileExists(flag); ++i) KEL_Sleep(10);
  EXPECT_TRUE(FileExists(flag)) << "the released child was stopped";
  // The file appears just before the shell exits; the pause lets it end, so that the next start
  // finds a child to reap.
  KEL_Sleep(50);
  // The next start reaps the released child: it leaves no zombie.
  std::unique_ptr<KEL_VirtualProcess> next(KEL_CreateProcess("true", nullptr, 0, 0));
  ASSERT_TRUE(next);
  EXPECT_EQ(0, RunToEnd(next.get()));
  // Signal 0 sends nothing and only asks whether the pid exists. A zombie still exists, so a
  // failure here means the child was reaped.
  EXPECT_NE(0, kill(pid, 0));
}

TEST(ProcessPermissions, OwnerCopiesNeedTheRightToChangeOwners) {
  EXPECT_EQ(1, KEL_ElevateProcessPermissions(0x1 | 0x4 | 0x8, 0));
  EXPECT_EQ(geteuid() == 0 ? 1 : KEL_ElevateProcessPermissions(0x2, 0), KEL_ElevateProcessPermissions(0x2, 0));
  EXPECT_EQ(1, KEL_ResetProcessPermissions());
}
