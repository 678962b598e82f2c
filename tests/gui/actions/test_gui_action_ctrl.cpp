/*
 * Runs KEL_GuiActionCtrl and the dialogs it opens against real child processes, a real event loop
 * and a mail server on this machine. A call such as ExecuteCustomCommand or ExecuteAction blocks
 * in a modal dialog, so a test first arms WhileModal or a PromptScript and then makes the call;
 * the armed step acts from inside that dialog's event loop. FakeManager takes the place of the
 * manager and keeps what it was handed. Results are read from return values, scripted prompts,
 * captured reports and files in a TempDir. The mail tests share a fixture that sets up the
 * certificates, the account and the message lines before a server is started.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_StringList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/actions/KEL_ExecDlg.h"
#include "gui/actions/KEL_GuiActionCtrl.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "tests/gui/foundation/FakeProgress.h"
#include "tests/support/LocalMail.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::LocalServer;
using qrxtest::PromptScript;
using qrxtest::TempDir;

// Records the arguments of ExecuteUserCommand for a test to compare; the other operations do
// nothing and return 0.
class FakeManager : public KEL_QuorixManager {
 public:
  int DoAnalyze(const KEL_PathList*, const KEL_PathList*, KEL_SizeOperation*, const char*) override { return 0; }
  int DoClassify(const KEL_PathList*, const KEL_PathList*, KEL_ClsOperation*) override { return 0; }
  int DoCopy(const KEL_PathList*, const KEL_PathList*, KEL_CopyOperation*) override { return 0; }
  int DoDelete(const KEL_PathList*, const KEL_PathList*, KEL_DelOperation*) override { return 0; }
  int HandBack(const KEL_HandBack&) override { return 0; }
  int ExecuteUserCommand(const char* name, uint32_t inputsMode, const KEL_PathList* dirs,
                         const KEL_PathList* files) override {
    ++calls;
    lastName = name;
    lastMode = inputsMode;
    // Keeps the pointers, not the contents: a test compares addresses to see that its own lists
    // arrive, and the pointers are valid only as long as those lists live.
    lastDirs = dirs;
    lastFiles = files;
    // Differs from the 0 and 1 the controller returns elsewhere in these tests, so a 7 at the
    // caller can only be this result handed on.
    return 7;
  }
  int calls = 0;
  std::string lastName;
  uint32_t lastMode = 0;
  const KEL_PathList* lastDirs = nullptr;
  const KEL_PathList* lastFiles = nullptr;
};

// Runs `step` every 50 ms while a modal dialog is open, until it returns true.
void WhileModal(std::function<bool(QWidget*)> step) {
  auto* timer = new QTimer;
  timer->setInterval(50);
  // The lambda holds its own copy of `step`, but what `step` captured by reference belongs to the
  // caller, so it must have returned true before those locals go out of scope. The timer is
  // removed with deleteLater because it is still emitting its own signal here.
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && step(modal)) timer->deleteLater();
  });
  timer->start();
}

// Searches the existing top-level widgets, not just the visible ones, so a wait dialog that was
// hidden but not yet destroyed still counts as alive.
bool WaitDialogAlive() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (dynamic_cast<KEL_WaitDlg*>(widget)) return true;
  }
  return false;
}

TEST(GuiActionCtrl, UserCommandAlwaysGetsTheCallersInputs) {
  FakeManager manager;
  KEL_GuiActionCtrl ctrl(nullptr, &manager, 0);
  const KEL_PathList dirs = {"/srv/a"}, files = {"/srv/b.txt"};
  // The manager must see inputs mode 1 for both start modes, 0 and 2; the start mode itself is not
  // what it receives.
  for (uint32_t startMode : {0u, 2u}) {
    EXPECT_EQ(ctrl.ExecuteUserCommand("Backup", &dirs, &files, startMode), 7);
    EXPECT_EQ(manager.lastName, "Backup");
    EXPECT_EQ(manager.lastMode, 1u);
    EXPECT_EQ(manager.lastDirs, &dirs);
    EXPECT_EQ(manager.lastFiles, &files);
  }
  EXPECT_EQ(manager.calls, 2);
}

TEST(GuiActionCtrl, CustomCommandCompletesFailsToStartOrIsCancelled) {
  FakeManager manager;
  KEL_GuiActionCtrl ctrl(nullptr, &manager, 1);
  EXPECT_EQ(ctrl.ExecuteCustomCommand("true"), 1);

  // A line without a word starts nothing, also with arguments: the shell
  // would otherwise run the first argument as the command.
  TempDir dir;
  for (const char* line : {"", " \t "}) {
    SCOPED_TRACE(line);
    PromptScript prompts;
    // Queued before the call, because the warning is raised and answered inside it.
    prompts.Answer(QMessageBox::Ok);
    QTimer guard;  // a dialog that opened would otherwise wait forever
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ADD_FAILURE() << "no dialog may open";
        modal->close();
      }
    });
    guard.start(50);
    // If the shell took "touch" as the command, a file "ran" would appear in the folder, which the
    // listing below would show.
    EXPECT_EQ(ctrl.ExecuteCustomCommandArgs(line, {"touch", dir / "ran"}), 0);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].title, "Error");
    EXPECT_EQ(prompts.requests()[0].text, QString("Error Executing Command - '%1'").arg(line));
    EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
    EXPECT_TRUE(qrxtest::ListDir(dir.path()).empty());
  }

  // Cancel leaves the child running; it is still reaped once it ends.
  const std::string pidFile = dir / "pid";
  // The shell writes its own process id and then becomes `sleep` through exec, keeping that id.
  // The id in the file is thus the one of the process that has to outlive Cancel, and killing it
  // leaves no `sleep` behind.
  const std::string line = "echo $$ > '" + pidFile + "'; exec sleep 60";
  bool sawDialog = false;
  WhileModal([&](QWidget* modal) {
    auto* dlg = dynamic_cast<KEL_ExecDlg*>(modal);
    // Cancel waits until the id has been written; pressed earlier, the test could find an empty
    // file and have no process to check.
    if (!dlg || qrxtest::ReadFile(pidFile).empty()) return false;
    sawDialog = true;
    EXPECT_EQ(dlg->windowTitle(), "Executing Action Command ...");
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
    qrxtest::SaveToGallery(dlg, "exec_dlg");
    qrxtest::FindButton(dlg, "Cancel")->click();
    return true;
  });
  EXPECT_EQ(ctrl.ExecuteCustomCommand(line.c_str()), 0);
  EXPECT_TRUE(sawDialog);
  const pid_t pid = static_cast<pid_t>(std::atol(qrxtest::ReadFile(pidFile).c_str()));
  // A missing or empty file gives 0 from atol, and kill(0, SIGKILL) would hit the test's own
  // process group, so the test must stop here in that case.
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and only asks whether the process exists. A zombie still exists for it,
  // which is why the end of the child is read from /proc further down.
  EXPECT_EQ(kill(pid, 0), 0) << "the child keeps running after Cancel";
  kill(pid, SIGKILL);
  // Once it has ended, the next process started reaps it: no zombie stays.
  auto ended = [&] {
    const std::string stat = qrxtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in parentheses and may contain a ')' itself, so the last one counts.
    // In "42 (sleep) Z 1" it is at index 9, and the state letter follows at 9 + 2 = 11.
    const size_t close = stat.rfind(')');
    // An empty text means the process is already gone, "Z" that it has ended but was not reaped
    // yet; either will do here.
    return stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0);
  };
  ASSERT_TRUE(qrxtest::WaitUntil(ended));
  EXPECT_EQ(ctrl.ExecuteCustomCommand("true"), 1);
  // kill fails only once the zombie has been collected too, so this tells a reaped child from one
  // that has merely ended.
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return kill(pid, 0) != 0; })) << "the ended child is reaped";
}

TEST(GuiActionCtrl, SecondExecuteCommandIsRefused) {
  qrxtest::ReportCapture reports;
  KEL_ExecDlg dlg(nullptr, 0);
  // ExecuteCommand returns once the command is started, not when it ends; the 0.3 seconds keep it
  // running while the second call is refused.
  ASSERT_EQ(dlg.ExecuteCommand("sleep 0.3"), 1);
  EXPECT_EQ(dlg.ExecuteCommand("true"), 0);
  EXPECT_TRUE(reports.Has("KEL_ExecDlg::ExecuteCommand: already running.", 5));
  // Without close-when-done the dialog stays open after the end.
  WhileModal([&](QWidget* modal) {
    // The title becomes "Ready" when the command has ended. Until then the step returns false and
    // is tried again at the next tick, so the dialog is never rejected during the run.
    if (modal != &dlg || dlg.windowTitle() != "Ready") return false;
    dlg.reject();
    return true;
  });
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  EXPECT_EQ(dlg.windowTitle(), "Ready");
}

TEST(ExecDlg, TypedLineRunsThroughTheShell) {
  TempDir dir;
  const std::string out = dir / "count";
  // Needs quoting, a pipe, a redirection and && to work. "a b" and c are two arguments, so printf
  // writes two lines and wc counts 2; splitting at blanks alone would give 3. The final test makes
  // the line fail if the output file is empty.
  const std::string line = "printf '%s\\n' \"a b\" c | wc -l > '" + out + "' && test -s '" + out + "'";
  KEL_GuiActionCtrl ctrl(nullptr, nullptr, 0);
  EXPECT_EQ(ctrl.ExecuteCustomCommand(line.c_str()), 1);
  EXPECT_EQ(qrxtest::ReadFile(out), "2\n");
}

TEST(ExecDlg, FileNamesReachTheCommandAsOneArgumentEach) {
  TempDir dir;
  const std::vector<std::string> files = {"a;touch x", "$(touch y)", "`touch z`",
                                          "it's \"quoted\" & more", "two\nlines", "-n"};
  // Run inside the folder: any injected "touch" would leave a file there.
  const std::string line = "cd '" + dir.path() + "' && printf '[%s]\\n' >args";
  KEL_GuiActionCtrl ctrl(nullptr, nullptr, 0);
  // The names are added after ">args", which the shell accepts, as a redirection may stand between
  // the words of a command. printf repeats its format for each argument, so six names give six
  // bracketed entries, and a name that was split or expanded would change them.
  EXPECT_EQ(ctrl.ExecuteCustomCommandArgs(line.c_str(), files), 1);
  std::string expected;
  for (const std::string& name : files) expected += "[" + name + "]\n";
  EXPECT_EQ(qrxtest::ReadFile(dir / "args"), expected);
  EXPECT_EQ(qrxtest::ListDir(dir.path()), std::vector<std::string>{"args"}) << "nothing else was made";
}

TEST(GuiActionCtrl, ActionProgressStaysOpenUntilClosed) {
  qrxtest::FakeProgress progress;
  progress.Set(KEL_STATE_COMPLETED, 100, 0, "Export Completed");
  KEL_GuiActionCtrl ctrl(nullptr, nullptr, 0);
  int ticks = 0;
  WhileModal([&](QWidget* modal) {
    auto* dlg = dynamic_cast<KEL_ProgressDlg*>(modal);
    // Ticks 1 to 5 leave the dialog alone and the sixth accepts it, so it has to stay open for
    // about 300 ms although the progress was complete from the start.
    if (!dlg) return false;
    // The run has ended; the dialog does not close itself.
    if (++ticks < 6) return false;
    dlg->accept();
    return true;
  });
  EXPECT_EQ(ctrl.ExecuteAction(&progress), 1);
  EXPECT_GE(ticks, 6);
}

// Common ground of the mail tests: certificates, a folder for received mails, a configured account
// and two message lines.
class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qrxtest::MakeTestCertificates(certs.path(), "IP:127.0.0.1"));
    // The mail server's test CA, trusted through the default store.
    setenv("SSL_CERT_FILE", (certs / "ca.pem").c_str(), 1);
    // The port is known only after a server has started, so both tests set it themselves
    // afterwards.
    qrxtest::UseLocalMail(&user, 0);
    // The quotes here and the tags in the next line would show any escaping or conversion on the
    // way to the server.
    lines.AddString("Run \"Nightly\" finished");
    lines.AddString("<b>7 files</b>");
  }
  // The variable holds for the whole process, so it must not stay set for tests that run later.
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  TempDir certs;
  TempDir mails;
  KEL_QuorConfigUser user{nullptr};
  KEL_StringList lines;
};

TEST_F(Notifications, TextAndHtmlReachTheServerIntact) {
  LocalServer server("smtp_server.py", qrxtest::LocalMailArgs(mails.path(), certs.path()));
  ASSERT_TRUE(server.ok()) << server.errors();
  user.SetEmailServerPort(server.port());
  PromptScript prompts;
  KEL_GuiActionCtrl ctrl(nullptr, nullptr, 1);
  EXPECT_EQ(ctrl.SendTextNotification(&user, "admin@example.org", "Text report", &lines), 1);
  EXPECT_EQ(ctrl.SendHtmlNotification(&user, "admin@example.org", "Html report", &lines), 1);
  EXPECT_EQ(prompts.count(), 0u);
  EXPECT_FALSE(WaitDialogAlive());
  const char* types[] = {"text/plain", "text/html"};
  const char* subjects[] = {"Text report", "Html report"};
  // The files are numbered by arrival: 1 is the text mail and 2 the HTML mail, in the order of the
  // two calls above and of both arrays.
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const std::string info = qrxtest::ReadFile(mails / (std::to_string(n) + ".json"));
    EXPECT_NE(std::string::npos, info.find("\"to\": [\"admin@example.org\"]")) << info;
    EXPECT_NE(std::string::npos, info.find("\"login\": \"notify\"")) << info;
    EXPECT_NE(std::string::npos, info.find("\"tls\": true")) << info;
    EXPECT_NE(std::string::npos, info.find(types[n - 1])) << info;
    EXPECT_NE(std::string::npos, info.find(subjects[n - 1])) << info;
    // The same bytes are expected for both mails: each line ends in CRLF, the last one too, and
    // the HTML body keeps "<b>" as markup.
    EXPECT_EQ("Run \"Nightly\" finished\r\n<b>7 files</b>\r\n",
              qrxtest::ReadFile(mails / (std::to_string(n) + ".part0")));
  }
}

TEST_F(Notifications, StoppedServerWarnsAfterTheWaitDialogIsGone) {
  uint16_t port = 0;
  {
    // The server lives only to the end of this block. That leaves a port that was just in use and
    // on which nothing answers any more.
    LocalServer server("smtp_server.py", {"--outdir", mails.path()});
    ASSERT_TRUE(server.ok()) << server.errors();
    port = server.port();
  }
  user.SetEmailServerPort(port);
  PromptScript prompts;
  // Starts as true so that the check below also fails if the callback never ran.
  bool waitDialogAtWarning = true;
  // The state has to be taken while the warning is being raised; once the call has returned it
  // would no longer tell which came first.
  prompts.OnRequest([&](const KEL_GuiPrompt::Request&) { waitDialogAtWarning = WaitDialogAlive(); });
  prompts.Answer(QMessageBox::Ok);
  KEL_GuiActionCtrl ctrl(nullptr, nullptr, 0);
  EXPECT_EQ(ctrl.SendTextNotification(&user, "admin@example.org", "Lost", &lines), 0);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_FALSE(waitDialogAtWarning);
  EXPECT_EQ(prompts.requests()[0].title, "Message");
  EXPECT_EQ(prompts.requests()[0].text,
            "Unable to send e-mail notification to - admin@example.org\nPlease, open the options "
            "dialog and verify e-mail account settings.");
  EXPECT_EQ(prompts.requests()[0].text.indexOf("s3cret"), -1);
}

}  // namespace
