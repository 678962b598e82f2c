// The report database browser against a MariaDB server of the test's own
// that goes away or freezes (other tests never see it): a backup with the
// server stopped touches nothing in the chosen folder and says why; a
// server that stops answering during the login or a read never holds the
// window, and Cancel ends the wait at once.
// The engine headers first: one of them uses a name Qt defines.
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/search/KEL_SearchReport.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/reportdb/KEL_SqlReportsDlg.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// A server killed as a crash would and not started again: nothing answers.
void KillServer(qrxtest::PrivateTestDb* server) {
  const int pid = server->GetPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// A server of the test's own and the browser on it, connected with the
// user configuration's settings as the program connects it.
class ReportsDlgOutage : public ::testing::Test {
 protected:
  void Open(const char* name) {
    // The program's configurations, of the standard product.
    *context.GetConfig() = KEL_QuorConfig(KEL_QUOR_PRODUCT_STANDARD);
    user.SetProductType(KEL_QUOR_PRODUCT_STANDARD);
    ASSERT_TRUE(server.Start(name));
    const qrxtest::TestDb& db = server.GetDb();
    user.SetOdbcDataSource(db.dsn.c_str());
    user.SetOdbcUser(db.user.c_str());
    user.SetOdbcPassword(db.password.c_str());
    ASSERT_EQ(sql.Connect(user.GetOdbcDataSource(), user.GetOdbcUser(), user.GetOdbcPassword()), 1);
    browser_ = std::make_unique<KEL_SqlReportsDlg>(nullptr, nullptr, context, &sql, 0);
    ASSERT_EQ(browser_->FillDialog(), 1);
  }

  qrxtest::PrivateTestDb server;
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_SqlManager sql;
  std::unique_ptr<KEL_SqlReportsDlg> browser_;
};

TEST_F(ReportsDlgOutage, BackupWithTheServerStoppedKeepsTheOldFilesAndSaysWhy) {
  Open("gui-backup");
  ASSERT_FALSE(HasFatalFailure());
  const qrxtest::TestDb& db = server.GetDb();
  KEL_SqlReportsDlg& browser = *browser_;

  qrxtest::TempDir dir;
  dir.WriteFile("quorix_report_0001.qzr", "an older backup");
  dir.WriteFile("quorix_report_0002.qzr", "another one");
  KillServer(&server);
  {
    qrxtest::PromptScript script;
    script.ChoosePath(dir.path());
    script.Answer(QMessageBox::Yes);  // would delete the old files, if asked
    browser.BackupDatabase();
    ASSERT_EQ(script.count(), 2u);
    EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Folder);
    const KEL_GuiPrompt::Request& told = script.requests()[1];
    EXPECT_EQ(told.kind, KEL_GuiPrompt::Critical);
    EXPECT_TRUE(told.text.startsWith("Unable to connect to the specified ODBC data source.\n\n["))
        << told.text.toStdString();
    EXPECT_FALSE(told.text.contains(QString::fromStdString(db.password)));
  }
  EXPECT_EQ(qrxtest::ListDir(dir.path()),
            (std::vector<std::string>{"quorix_report_0001.qzr", "quorix_report_0002.qzr"}));
  EXPECT_EQ(qrxtest::ReadFile(dir / "quorix_report_0001.qzr"), "an older backup");
  EXPECT_EQ(qrxtest::ReadFile(dir / "quorix_report_0002.qzr"), "another one");
}

// The connection as the browser found it: connected (the freeze comes
// during a read) or cut (the freeze comes during the login).
TEST_F(ReportsDlgOutage, AFrozenServerNeverHoldsTheWindowAndCancelEndsTheWait) {
  using Clock = std::chrono::steady_clock;
  Open("gui-freeze");
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlReportsDlg& browser = *browser_;
  browser.show();

  for (const char* when : {"read", "login"}) {
    if (std::string(when) == "login") sql.Disconnect();
    ASSERT_EQ(kill(server.GetPid(), SIGSTOP), 0);
    // The window's own timer: the longest time between its ticks is how
    // long the window did not answer.
    QTimer tick;
    tick.setInterval(20);
    Clock::time_point last = Clock::now();
    double longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const Clock::time_point now = Clock::now();
      longest = std::max(longest, std::chrono::duration<double>(now - last).count());
      last = now;
    });
    // The wait box: a while behind it, then Cancel (Escape) as a user
    // would.
    bool asked = false;
    Clock::time_point seen, cancelled;
    QTimer clicker;
    clicker.setInterval(20);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!box || cancelled != Clock::time_point()) return;
      if (!asked) {
        asked = true;
        seen = Clock::now();
      }
      if (Clock::now() - seen < std::chrono::milliseconds(1500)) return;
      cancelled = Clock::now();
      QTest::keyClick(qrxtest::Focused(box), Qt::Key_Escape);
    });
    clicker.start();
    tick.start();
    last = Clock::now();
    const int filled = browser.FillDialog();
    const Clock::time_point ended = Clock::now();
    tick.stop();
    clicker.stop();
    kill(server.GetPid(), SIGCONT);
    EXPECT_EQ(filled, 0) << when;
    EXPECT_TRUE(asked) << when;
    const double afterCancel = std::chrono::duration<double>(ended - cancelled).count();
    RecordProperty(std::string("seconds_from_cancel_to_end_") + when, std::to_string(afterCancel));
    EXPECT_LT(afterCancel, 2.0) << when << ": the wait ended " << afterCancel << " s after Cancel";
    EXPECT_LT(longest, 1.0) << when << ": the window did not answer for " << longest << " s";
    // The server back: the browser connects again by itself.
    EXPECT_EQ(browser.FillDialog(), 1) << when;
  }
}

}  // namespace
