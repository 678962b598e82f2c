// The Database page against the test MariaDB server: "Verify ..." and
// "Clear" as the user presses them, with every question answered by script.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <memory>
#include <string>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "gui/appoptions/KEL_QuorixOptionsNet.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;

// Shared by the failed Verify and the failed Clear, so both tests expect the same wording.
constexpr const char* kFailed = "Unable to connect to the specified ODBC data source.";

// Each test starts from an emptied database and a shown page whose box is switched on and whose
// fields hold the working data from db_. The page connects by itself. watch_ is a second
// connection, opened before the page exists, through which the tests store reports and look at
// what the page left behind. Questions are answered by a PromptScript that must be filled before
// the button is clicked, because the click runs through all the boxes before it returns.
class DatabasePage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first: emptying the database, connecting watch_ and Type() all read db_.
    QRX_NEED_TEST_DB(db_);
    ASSERT_TRUE(qrxtest::EmptyTestDb(db_));
    ASSERT_EQ(watch_.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
    page_ = std::make_unique<KEL_QuorixOptionsTabD>(nullptr, KEL_ContextView(&product_, &user_));
    page_->FillDialog();
    page_->show();
    // This click switches the box on, so one further click in a test switches it off again.
    page_->GetEnableBox()->click();
    Type(db_.password);
  }
  // An empty dsn stands for the one in db_, so an empty data source cannot be typed this way; an
  // empty password is typed as it is.
  void Type(const std::string& password, const std::string& dsn = "") {
    page_->GetDataSourceEdit()->setText(QString::fromStdString(dsn.empty() ? db_.dsn : dsn));
    page_->GetUserEdit()->setText(QString::fromStdString(db_.user));
    page_->GetPasswordEdit()->setText(QString::fromStdString(password));
  }
  int64_t Number(const std::string& sql) { return qrxtest::SqlNumber(&watch_, sql); }
  // Connection attempts the server has seen so far (this test's own
  // watching connection stays open throughout).
  int64_t Connections() {
    uint32_t st = 0;
    std::string value;
    // Each call runs only if the one before it worked. The row holds the variable's name in column
    // 1 and its value in column 2.
    if (watch_.CreateStatement(&st) && watch_.Execute(st, "SHOW GLOBAL STATUS LIKE 'Connections'") &&
        watch_.Fetch(st) == 1)
      watch_.GetText(st, 2, &value);
    watch_.DeleteStatement(st);
    // std::stoll throws on an empty string, so a query that gave no value is turned into -1 first.
    return value.empty() ? -1 : std::stoll(value);
  }
  // Callers vary just the time; everything else is fixed, and each report carries one change. A
  // failing ASSERT here leaves this helper but not the calling test.
  void StoreReport(const char* time) {
    KEL_MonReport report;
    report.SetDate("2026/01/05");
    report.SetTime(time);
    report.SetHostName("host-m");
    report.SetUserName("me");
    report.SetReportTitle("watch");
    const tagKEL_DATE date{2026, 1, 5, 0};
    const tagKEL_TIME at{10, 0, 4};
    // The apostrophes in the path and in both values have to survive being stored through SQL.
    ASSERT_EQ(report.AddChange("/data/it's", "O'Hara", "O'Brien", 0, 1, date, at, nullptr), 1);
    // Must follow AddChange, since the total is read from the report's own change count.
    report.SetTotals(report.GetChangeCount(), 1);
    ASSERT_EQ(report.Save(&watch_, nullptr), 1);
  }

  qrxtest::TestDb db_;
  KEL_SqlManager watch_;
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  // Declared last and therefore destroyed first, while the configurations behind its context view
  // still exist.
  std::unique_ptr<KEL_QuorixOptionsTabD> page_;
};

TEST_F(DatabasePage, VerifySucceedsWithTheTestSourceAndFailsWithAWrongPassword) {
  // The wrong password contains a semicolon and a closing brace, which have a meaning in ODBC
  // connection strings; it must still end in the ordinary failure box.
  struct Case {
    std::string password;
    KEL_GuiPrompt::Kind kind;
    const char* title;
    const char* text;
  } cases[] = {
      {db_.password, KEL_GuiPrompt::Information, "Message",
       "Successfully connected to the specified ODBC data source."},
      {"Wr0ng;pass}word", KEL_GuiPrompt::Critical, "Error", kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Type(c.password);
    qrxtest::ReportCapture reports;
    PromptScript script;
    script.Answer(QMessageBox::Ok);
    QElapsedTimer clock;
    clock.start();
    page_->GetVerifyButton()->click();
    // The driver's 15-second login time-out bounds the wait (generously).
    EXPECT_LT(clock.elapsed(), 60000);
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].kind, c.kind);
    EXPECT_EQ(script.requests()[0].title, c.title);
    EXPECT_EQ(script.requests()[0].text.toStdString(), c.text);
    // Neither the reports nor the boxes may show the password. This needs a test account with a
    // non-empty password, because an empty string is found in any text.
    for (const std::string& text : reports.texts()) EXPECT_EQ(text.find(c.password), std::string::npos) << text;
    for (const auto& request : script.requests())
      EXPECT_FALSE(request.text.contains(QString::fromStdString(c.password)));
  }
  // Nothing reached the configuration.
  EXPECT_EQ(std::string(user_.GetOdbcPassword()), "");
}

TEST_F(DatabasePage, VerifyChecksThePageFirstAndTheBoxDisablesEverything) {
  Type("");
  // The counter belongs to the whole server, so the comparison holds as long as no other client
  // connects in between.
  const int64_t before = Connections();
  {
    PromptScript script;
    script.Answer(QMessageBox::Ok);
    page_->GetVerifyButton()->click();
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].title, "Warning");
    EXPECT_EQ(script.requests()[0].text, "ODBC user password is empty.");
  }
  EXPECT_EQ(Connections(), before);
  page_->GetEnableBox()->click();
  for (QWidget* w : std::initializer_list<QWidget*>{page_->GetDataSourceEdit(), page_->GetUserEdit(),
                                                    page_->GetPasswordEdit(), page_->GetVerifyButton(),
                                                    page_->GetClearButton()})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_EQ(page_->Validate(), 1);  // unchecked: empty fields are fine
}

TEST_F(DatabasePage, ClearAnsweredNoOpensNoConnection) {
  StoreReport("10:00:04");
  Type("");  // Clear does not check the page: the questions come first

  // Round 0 answers No to the first question and expects one request; round 1 answers Yes, then
  // No, and expects two.
  for (int yesCount : {0, 1}) {
    SCOPED_TRACE(yesCount);
    const int64_t before = Connections();
    PromptScript script;
    if (yesCount) script.Answer(QMessageBox::Yes);
    script.Answer(QMessageBox::No);
    page_->GetClearButton()->click();
    ASSERT_EQ(script.count(), static_cast<size_t>(yesCount + 1));
    EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Warning);
    EXPECT_EQ(script.requests()[0].title, "Warning");
    EXPECT_EQ(script.requests()[0].text,
              "All reports stored in the database will be deleted.\nAre you sure you want to clear the database?");
    EXPECT_EQ(script.requests()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // With No as the default, pressing Enter without reading does not delete anything.
    for (const auto& request : script.requests()) EXPECT_EQ(request.defaultButton, QMessageBox::No);
    if (yesCount) {
      EXPECT_EQ(script.requests()[1].text,
                "All reports will be permanently deleted and there will be no option\n"
                "to restore them. Are you sure you want to clear the database?");
    }
    EXPECT_EQ(Connections(), before);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM reports"), 1);
  }
}

TEST_F(DatabasePage, ClearAnsweredYesTwiceRemovesTheReports) {
  StoreReport("10:00:04");
  StoreReport("11:00:04");
  ASSERT_EQ(Number("SELECT COUNT(*) FROM reports"), 2);
  std::string title;
  // The closing "Ready" window is a real modal dialog that the script does not answer. It opens
  // while click() is still running, so a timer has to find and close it from inside the nested
  // event loop.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [&title, poll] {
    QWidget* open = QApplication::activeModalWidget();
    // No modal window yet, or a different one: wait for the next tick.
    if (!open || open->windowTitle() != "Ready") return;
    title = "Ready";
    // Stopped before Close is pressed so that no later tick acts again, and deleted later because
    // the timer is still emitting its signal.
    poll->stop();
    poll->deleteLater();
    qrxtest::FindButton(open, "Close")->click();
  });
  poll->start(20);
  PromptScript script;
  script.Answer(QMessageBox::Yes);
  script.Answer(QMessageBox::Yes);
  page_->GetClearButton()->click();
  EXPECT_EQ(script.count(), 2u);
  EXPECT_EQ(title, "Ready");
  // Clearing drops the tables and does not just empty them.
  EXPECT_EQ(watch_.IsTableExists("reports"), 0);
  // The escaped underscore matches a literal one: rp_x would be counted, rpx would not.
  EXPECT_EQ(Number("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
                   "table_name LIKE 'rp\\_%'"),
            0);
}

TEST_F(DatabasePage, ClearWithAnUnreachableSourceSaysSoAfterBothQuestions) {
  // The page accepts the unknown source at first; it fails at the connection attempt, after two
  // Yes answers, which makes the error the third request.
  Type(db_.password, "no_such_source");
  PromptScript script;
  script.Answer(QMessageBox::Yes);
  script.Answer(QMessageBox::Yes);
  script.Answer(QMessageBox::Ok);
  page_->GetClearButton()->click();
  ASSERT_EQ(script.count(), 3u);
  EXPECT_EQ(script.requests()[2].kind, KEL_GuiPrompt::Critical);
  EXPECT_EQ(script.requests()[2].title, "Error");
  EXPECT_EQ(script.requests()[2].text, kFailed);
}

}  // namespace
