/*
 * Exercises the action controller that a task gets when it is started without one: custom
 * commands, mail notifications and the wait for an export. Tests start a task through the rig's
 * manager, wait for its ready event and call the controller directly. Calls that block run on a
 * second thread, so the test thread can end the task meanwhile: a result still at -1 proves the
 * call is waiting, then the task is stopped and the thread joined. Outcomes are read from the 1 or
 * 0 returned, the task's status text, the captured reports and the files that commands or the mail
 * server leave behind.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_ProgressObj.h"
#include "core/base/KEL_StringList.h"
#include "core/tasks/KEL_TaskActionCtrl.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/support/LocalMail.h"
#include "tests/support/LocalServer.h"

using qrxtest::LocalServer;
using qrxtest::ReadFile;
using qrxtest::ReportCapture;
using qrxtest::TempDir;
using qrxtest::WaitFor;

namespace {

// Any stat failure counts as absent, so a missing file and an unreachable path look the same.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// An export that stays in state 11 for `runningPolls` status polls, then
// ends with `finalState`; its status text names the poll.
class TestExport : public KEL_ProgressObj {
 public:
  TestExport(int runningPolls, uint32_t finalState) : m_left(runningPolls), m_final(finalState) {}
  uint32_t GetProgress() override { return 0; }
  uint32_t GetProcessStatus() override {
    // Only this poll counts down; GetStatusString reads the same counter unchanged. With 3 polls
    // the states are 11, 11, 11 and then the final one; with 0 the first poll already ends.
    if (m_left.load() > 0) {
      --m_left;
      return KEL_STATE_RUNNING;
    }
    return m_final;
  }
  std::string GetStatusString() override {
    return m_left.load() > 0 ? "Exporting, " + std::to_string(m_left.load()) + " to go"
                             : "Export ended " + std::to_string(m_final);
  }

 private:
  std::atomic<int> m_left;
  uint32_t m_final;
};

// Adds a start without controller and a report capture to the rig, whose manager, user and dir the
// tests use directly.
class TaskActionCtrlTest : public qrxtest::TaskManagerRig {
 protected:
  // A running task whose controller is the core one (none was given).
  KEL_TaskRef StartWithCoreCtrl() {
    KEL_TaskRef task;
    // The null before &task is the controller. ASSERT cannot be used in a function that returns a
    // value, so callers check the returned reference themselves.
    EXPECT_EQ(1, manager->StartTask(KEL_TASK_HASH, NewEngine(), nullptr, KEL_START_NOW, nullptr, &task));
    EXPECT_TRUE(task && task->GetReady()->Wait(3000) == KEL_WAIT_SIGNALLED);
    return task;
  }
  // Outlives the task thread (stopped in TearDown), which reports too.
  ReportCapture reports;
  // A raw pointer: the tests keep their task reference for as long as they use it.
  KEL_ActionCtrl* Ctrl(const KEL_TaskRef& task) { return task->GetActionCtrl(); }
};

TEST_F(TaskActionCtrlTest, ATaskStartedWithoutControllerGetsTheCoreOne) {
  KEL_TaskRef task = StartWithCoreCtrl();
  ASSERT_TRUE(task);
  auto* ctrl = dynamic_cast<KEL_TaskActionCtrl*>(task->GetActionCtrl());
  ASSERT_NE(nullptr, ctrl);
  EXPECT_EQ(task.get(), ctrl->GetTask());
}

TEST_F(TaskActionCtrlTest, CustomCommandRunsAsTypedAndIsWaitedFor) {
  KEL_TaskRef task = StartWithCoreCtrl();
  ASSERT_TRUE(task);
  const std::string out = dir / "out";
  // The arithmetic and the redirection need a shell, which turns $((6*7)) into 42. The sleep
  // exposes an early return, because the file would not be there yet when it is read.
  const std::string line = "sleep 0.3; echo \"$((6*7)) done\" > '" + out + "'";
  EXPECT_EQ(1, Ctrl(task)->ExecuteCustomCommand(line.c_str()));
  EXPECT_EQ("42 done\n", ReadFile(out)) << "returned before the command ended";
  EXPECT_EQ("Executing Custom Command", task->GetStatusString());
}

TEST_F(TaskActionCtrlTest, CustomCommandThatCannotStartFailsWithBothReports) {
  KEL_TaskRef task = StartWithCoreCtrl();
  ASSERT_TRUE(task);
  // A known text, so the last check can show that a command that never started leaves the status
  // alone.
  task->SetStatusString("before");
  reports.Clear();
  EXPECT_EQ(0, Ctrl(task)->ExecuteCustomCommand(""));
  EXPECT_TRUE(reports.Has("Cannot create process - ", 2)) << testing::PrintToString(reports.texts());
  EXPECT_TRUE(reports.Has("Error Executing Custom Command - ", 5));
  EXPECT_EQ("before", task->GetStatusString());
}

TEST_F(TaskActionCtrlTest, CustomCommandEndsWithItsTaskAndWithTheTaskManager) {
  // Each way the command's task goes away; the test holds the task
  // throughout, as a result window would.
  struct Way {
    const char* what;
    // Null marks the case that destroys the manager itself, which the loop does by resetting the
    // fixture's pointer.
    std::function<void(KEL_TaskManager*, const KEL_TaskRef&)> end;
  } ways[] = {
      {"task stopped", [](KEL_TaskManager* m, const KEL_TaskRef& t) { m->StopTask(t->GetTaskId()); }},
      {"task deleted", [](KEL_TaskManager* m, const KEL_TaskRef& t) { m->DeleteTask(t->GetTaskId()); }},
      {"manager stopped", [](KEL_TaskManager* m, const KEL_TaskRef&) { m->StopAll(); }},
      {"manager destroyed", nullptr},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    // The cases share one fixture, so each restores what the one before took away: after StopAll
    // the manager needs Init again, after its destruction a new one is needed.
    if (!manager) {
      manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
      ASSERT_EQ(1, manager->Init(1));
    } else if (manager->GetStatus() != KEL_STATE_RUNNING) {
      ASSERT_EQ(1, manager->Init(1));
    }
    KEL_TaskRef task = StartWithCoreCtrl();
    ASSERT_TRUE(task);
    // One file per case, so a pid left by an earlier case cannot satisfy the wait. The name has
    // spaces, hence the quotes in the line.
    const std::string pidFile = dir / (std::string("pid ") + way.what);
    // The shell writes its own pid and exec then turns it into sleep under that same pid, so the
    // number read is the command's. The rename makes the file appear complete, never empty.
    const std::string line = "echo $$ > '" + pidFile + ".tmp' && mv '" + pidFile + ".tmp' '" +
                             pidFile + "' && exec sleep 30";
    std::atomic<int> result{-1};
    std::thread engine([&] { result = Ctrl(task)->ExecuteCustomCommand(line.c_str()); });
    ASSERT_TRUE(WaitFor([&] { return Exists(pidFile); }, 5000));
    pid_t pid = static_cast<pid_t>(std::stol(ReadFile(pidFile)));
    EXPECT_EQ(-1, result.load()) << "did not wait for the command";
    uint64_t begin = KEL_GetTickCount64();
    if (way.end) {
      way.end(manager.get(), task);
    } else {
      manager.reset();
    }
    // Waits with a limit before the join, so a call that hangs is recorded as a failure first.
    EXPECT_TRUE(WaitFor([&] { return result.load() != -1; }, 3000));
    engine.join();
    // Far below the 30 seconds of the sleep, so the command was ended and not waited out.
    EXPECT_LT(KEL_GetTickCount64() - begin, 3000u);
    // A command that ran and was cut short still counts as carried out.
    EXPECT_EQ(1, result.load());
    // Signal 0 sends nothing and only looks the process up. A zombie would still be found, so this
    // also shows that the command was reaped.
    EXPECT_NE(0, kill(pid, 0)) << "the command outlived its task";
  }
}

TEST_F(TaskActionCtrlTest, NotificationToAServerThatNeverAnswersEndsWithItsTask) {
  KEL_TaskRef task = StartWithCoreCtrl();
  ASSERT_TRUE(task);
  // A listener that accepts connections (the kernel does) but never greets.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // The zeroed port lets the kernel pick a free one; getsockname below tells which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  ASSERT_EQ(0, ::listen(listener, 4));
  socklen_t length = sizeof(address);
  ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
  user.SetEmailServer("127.0.0.1");
  user.SetEmailServerPort(ntohs(address.sin_port));
  user.SetEmailAddress("quorix@example.org");
  KEL_StringList lines;
  lines.AddString("never sent");
  std::atomic<int> result{-1};
  std::thread engine([&] {
    result = Ctrl(task)->SendTextNotification(&user, "admin@example.org", "Silent", &lines);
  });
  // Time for the mail to connect and block on the greeting, so the -1 below shows a real wait.
  KEL_Sleep(200);
  EXPECT_EQ(-1, result.load());
  const uint64_t begin = KEL_GetTickCount64();
  ASSERT_EQ(1, manager->StopTask(task->GetTaskId()));
  EXPECT_TRUE(WaitFor([&] { return result.load() != -1; }, 5000));
  engine.join();
  EXPECT_LT(KEL_GetTickCount64() - begin, 5000u);
  // Unlike a stopped command, a mail that is cut short has not been carried out and gives 0.
  EXPECT_EQ(0, result.load());
  ::close(listener);
}

TEST_F(TaskActionCtrlTest, ExportWaitFollowsTheStatusAndSucceedsOnlyForOne) {
  KEL_TaskRef task = StartWithCoreCtrl();
  ASSERT_TRUE(task);
  // For example {2, 22, 0} reports running twice, then ends with 22, which is not the completed
  // state and so gives 0.
  struct Case {
    int runningPolls;
    uint32_t finalState;
    int result;
  } cases[] = {{3, KEL_STATE_COMPLETED, 1}, {2, 22, 0}, {0, 0, 0}, {1, 23, 0}, {0, 17, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finalState);
    TestExport progress(c.runningPolls, c.finalState);
    uint64_t begin = KEL_GetTickCount64();
    EXPECT_EQ(c.result, Ctrl(task)->ExecuteAction(&progress));
    // Each running poll must cost about 100 ms. The 5 is slack: 3 polls need at least 295 ms, and
    // 0 polls have no lower bound.
    EXPECT_GE(KEL_GetTickCount64() - begin + 5, 100u * c.runningPolls);
    // The controller copies the export's text to the task up to the end, so the final text remains
    // and not the countdown.
    EXPECT_EQ("Export ended " + std::to_string(c.finalState), task->GetStatusString());
  }
  EXPECT_EQ(0, Ctrl(task)->ExecuteAction(nullptr));
}

TEST_F(TaskActionCtrlTest, NotificationsReachARealMailServerWithTheUsersSettings) {
  KEL_TaskRef task = StartWithCoreCtrl();
  ASSERT_TRUE(task);
  TempDir mails;
  LocalServer server("smtp_server.py", qrxtest::LocalMailArgs(mails.path()));
  ASSERT_TRUE(server.ok()) << server.errors();
  qrxtest::UseLocalMail(&user, server.port());
  KEL_StringList lines;
  lines.AddString("Run \"Nightly\" finished");
  lines.AddString("<b>7 files</b>");

  EXPECT_EQ(1, Ctrl(task)->SendTextNotification(&user, "admin@example.org", "Text report", &lines));
  EXPECT_EQ("Sending E-Mail Notification", task->GetStatusString());
  EXPECT_EQ(1, Ctrl(task)->SendHtmlNotification(&user, "admin@example.org", "Html report", &lines));
  // Mail 1 is the text form and mail 2 the HTML one, in the order of the sends, so n - 1 picks the
  // pair.
  const char* types[] = {"text/plain", "text/html"};
  const char* subjects[] = {"Text report", "Html report"};
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const std::string info = ReadFile(mails / (std::to_string(n) + ".json"));
    EXPECT_NE(std::string::npos, info.find("\"from\": \"quorix@example.org\"")) << info;
    EXPECT_NE(std::string::npos, info.find("\"to\": [\"admin@example.org\"]")) << info;
    EXPECT_NE(std::string::npos, info.find("\"login\": \"notify\"")) << info;
    EXPECT_NE(std::string::npos, info.find(types[n - 1])) << info;
    EXPECT_NE(std::string::npos, info.find(subjects[n - 1])) << info;
    // Both kinds carry the same lines, each ended by CR LF. The markup is neither escaped nor
    // wrapped, not even in the HTML mail.
    EXPECT_EQ("Run \"Nightly\" finished\r\n<b>7 files</b>\r\n",
              ReadFile(mails / (std::to_string(n) + ".part0")));
  }

  // Stored mails are numbered in order, so a third one that got through would be 3.json.
  user.SetEmailPassword("wrong");
  EXPECT_EQ(0, Ctrl(task)->SendTextNotification(&user, "admin@example.org", "Refused", &lines));
  EXPECT_FALSE(Exists(mails / "3.json"));
}

TEST_F(TaskActionCtrlTest, AMailToASlowServerEndsWhenItsTaskIsStopped) {
  // The mail runs on the task manager's thread; a server that drips its
  // greeting would hold it for the whole mail time-out.
  KEL_TaskRef task = StartWithCoreCtrl();
  ASSERT_TRUE(task);
  qrxtest::TestListener listener;
  std::atomic<bool> done{false};
  std::thread server([&] {
    qrxtest::TestConn conn = listener.Accept();
    // 1006 bytes at 200 ms each take about 201 seconds. Bytes keep arriving, so a limit that
    // measures silence alone would not end the mail.
    const std::string greeting = "220 " + std::string(1000, 'g') + "\r\n";
    for (size_t i = 0; i < greeting.size() && !done.load(); ++i) {
      if (!conn.Send(greeting.substr(i, 1))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  user.SetEmailServer("127.0.0.1");
  user.SetEmailServerPort(listener.port());
  user.SetEmailAddress("quorix@example.org");
  KEL_StringList lines;
  lines.AddString("report");
  std::atomic<int> result{-1};
  std::thread engine([&] { result = Ctrl(task)->SendTextNotification(&user, "admin@example.org", "s", &lines); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(-1, result.load()) << "the mail ended before the stop";
  uint64_t begin = KEL_GetTickCount64();
  manager->StopAll();
  EXPECT_TRUE(WaitFor([&] { return result.load() != -1; }, 5000));
  engine.join();
  EXPECT_LT(KEL_GetTickCount64() - begin, 5000u);
  EXPECT_EQ(0, result.load());
  // Set only after the result is checked; ending the greeting earlier could end the mail for
  // another reason than the stop.
  done.store(true);
  server.join();
}

}  // namespace

TEST_F(TaskActionCtrlTest, CustomCommandGetsEachArgumentAsOneWordUnparsed) {
  KEL_TaskRef task = StartWithCoreCtrl();
  ASSERT_TRUE(task);
  // The script records its argument count and first argument beside itself. printf '%s' adds no
  // newline, so the files compare exactly.
  const std::string script = dir.WriteFile(
      "record.sh", "#!/bin/sh\nprintf '%s' \"$#\" > \"$(dirname \"$0\")/count\"\n"
                   "printf '%s' \"$1\" > \"$(dirname \"$0\")/arg\"\n");
  ASSERT_EQ(0, ::chmod(script.c_str(), 0755));
  const std::string marker = dir / "x";
  // Holds characters a shell would act on: both quotes, spaces, $(...), a newline and backquotes.
  // Parsed text would create the marker file or change the count from 1.
  const std::string folder = "/data/it's \"quoted\" $(touch " + marker + ")\nnext `touch " +
                             marker + "`";
  EXPECT_EQ(1, Ctrl(task)->ExecuteCustomCommandArgs(script.c_str(), {folder}));
  EXPECT_EQ("1", ReadFile(dir / "count"));
  EXPECT_EQ(folder, ReadFile(dir / "arg"));
  EXPECT_FALSE(::access(marker.c_str(), F_OK) == 0) << "the argument was run";
  reports.Clear();
  EXPECT_EQ(0, Ctrl(task)->ExecuteCustomCommandArgs("", {folder}));
  EXPECT_TRUE(reports.Has("Error Executing Custom Command - ", 5));
}

// A command whose program cannot be started is a failed action; one that
// ran counts as carried out, however it ended, with a warning naming it
// and its status.
TEST_F(TaskActionCtrlTest, CustomCommandThatCannotStartFailsAndOneThatRanIsCarriedOut) {
  KEL_TaskRef task = StartWithCoreCtrl();
  ASSERT_TRUE(task);
  const std::string plain = dir.WriteFile("plain.sh", "#!/bin/sh\nexit 0\n");
  // Without the execute bit the file exists but cannot be started, a different failure from the
  // missing paths.
  ASSERT_EQ(0, chmod(plain.c_str(), 0644));
  const std::string missingDir = dir / "no-such-folder";
  struct Case {
    std::string line;
    // Selects the call with an argument list, where line is the program alone.
    bool withArgs;
    int result;
    // Empty when no custom command report may appear, as for a program that ended with status 0.
    // Otherwise level 5 goes with a failed start and level 4 with a command that ran: "exit 3"
    // gives 1 and a warning with status 3.
    std::string report;
    int level;
  } cases[] = {
      {"no-such-program-q1 x", false, 0, "Error Executing Custom Command - no-such-program-q1 x", 5},
      {missingDir + "/prog", true, 0, "Error Executing Custom Command - " + missingDir + "/prog", 5},
      {plain, false, 0, "Error Executing Custom Command - " + plain, 5},
      {"exit 3", false, 1, "Custom Command Ended With Status 3 - exit 3", 4},
      {"false", true, 1, "Custom Command Ended With Status 1 - false", 4},
      {"kill -9 $$", false, 1, "Custom Command Ended By Signal 9 - kill -9 $$", 4},
      // A program that ran and chose the shell's "not found" status.
      {"/bin/sh -c 'exit 127'", false, 1,
       "Custom Command Ended With Status 127 - /bin/sh -c 'exit 127'", 4},
      // The command word comes after the assignments in front of it.
      {"FOO=1 sh -c 'exit 127'", false, 1,
       "Custom Command Ended With Status 127 - FOO=1 sh -c 'exit 127'", 4},
      {"FOO=1 BAR_2=x no-such-program-q1", false, 0,
       "Error Executing Custom Command - FOO=1 BAR_2=x no-such-program-q1", 5},
      {"true", true, 1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    reports.Clear();
    // The expected reports name the program alone and not these two arguments.
    const int result = c.withArgs
                           ? Ctrl(task)->ExecuteCustomCommandArgs(c.line.c_str(), {"a b", "$(c)"})
                           : Ctrl(task)->ExecuteCustomCommand(c.line.c_str());
    EXPECT_EQ(c.result, result);
    if (c.report.empty()) {
      EXPECT_FALSE(reports.HasSubstring("Custom Command")) << testing::PrintToString(reports.texts());
    } else {
      EXPECT_TRUE(reports.Has(c.report, c.level)) << testing::PrintToString(reports.texts());
    }
    // A failed start is never also a warning of a command that ran.
    if (c.result == 0) {
      EXPECT_FALSE(reports.HasSubstring("Custom Command Ended"));
    }
  }
}
