// The save of a results window: the empty-report boxes, the dialog's
// answers turned into the report's title, export group and an export that
// writes what the reporter writes, and the database store on the test
// MariaDB (export off, a wrong password that shows nowhere, stored once).

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsReporter.h"
#include "core/classify/KEL_ClsResultsClass.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "gui/reports/KEL_ReportSave.h"
#include "gui/reports/KEL_ReportSaveDlg.h"
#include "tests/core/classify/ClsReportFixture.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// Fills the save dialog once it is up and presses Save.
void AnswerReportSaveDialog(const std::string& name, int format, int scope = -1) {
  qrxtest::AnswerNextModal([=](QDialog* dialog) {
    auto* save = dynamic_cast<KEL_ClsReportDlg*>(dialog);
    ASSERT_NE(save, nullptr);
    save->GetTitleEdit()->setText("");
    save->GetFileNameEdit()->setText(QString::fromStdString(name));
    save->GetFormatBox()->setCurrentIndex(format);
    if (scope >= 0) save->GetScopeBox()->setCurrentIndex(scope);
    save->Accept();
  });
}

// Closes the progress dialog of a save once its job has ended, and tells
// how it ended (the dialog stays open at the end by itself).
class ProgressCloser {
 public:
  ProgressCloser() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = dynamic_cast<KEL_ProgressDlg*>(QApplication::activeModalWidget());
      if (!dialog) return;
      const uint32_t state = dialog->GetProgressObj()->GetProcessStatus();
      if (state == 11 || state == 10) return;
      // Seen open after the end: it did not close by itself.
      if (++endedTicks_ < 3) return;
      lastState = static_cast<int>(state);
      ++closed;
      dialog->reject();
    });
    timer_.start();
  }
  int closed = 0;
  int lastState = -1;

 private:
  QTimer timer_;
  int endedTicks_ = 0;
};

// What the reporter itself writes for these options.
std::string DirectExport(KEL_ClsReport* report, uint32_t format, const std::string& path,
                         uint32_t levels, uint32_t files) {
  KEL_ClsReporter reporter;
  reporter.SetExportLevels(levels);
  reporter.SetFilesPerClass(files);
  EXPECT_EQ(reporter.StartExport(report, format, path.c_str()), 1);
  qrxtest::WaitForEnd(&reporter);
  EXPECT_EQ(reporter.GetProcessStatus(), 1u);
  return qrxtest::ReadFile(path);
}

class ReportSave : public ::testing::Test {
 protected:
  void SetUp() override { builder_.Fill(&report_); }
  KEL_ClsSaveSource Source() {
    KEL_ClsSaveSource s;
    s.context = &context_;
    s.report = &report_;
    return s;
  }
  clsfix::Builder builder_;
  KEL_AppContext context_;
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
  KEL_ClsReport report_{nullptr, nullptr};
  qrxtest::TempDir out_;
};

}  // namespace

TEST(ReportSaveEmpty, EmptyReportsShowTheirBoxAndOpenNoDialog) {
  qrxtest::PromptScript prompts;
  KEL_ClsReport cls(nullptr, nullptr);
  KEL_ClsSaveSource c;
  c.report = &cls;
  EXPECT_EQ(KEL_SaveReport(c), 0);
  KEL_DupReport dup(nullptr, nullptr);
  KEL_DupSaveSource d;
  d.report = &dup;
  EXPECT_EQ(KEL_SaveReport(d), 0);
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Information);
  EXPECT_EQ(prompts.requests()[0].title, "Message");
  EXPECT_EQ(prompts.requests()[0].text,
            "No data to save a file classification report.\nClassify one or more directories and try again.");
  EXPECT_EQ(prompts.requests()[1].text, "No data to save a report.\nAnalyze one or more directories and try again.");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ReportSave, EachFileFormatWritesWhatTheReporterWrites) {
  KEL_ClsResultsGroup* group = report_.GetResultsModule()->GetGroupList()->GetHead()->GetItem();
  struct Case {
    int format;
    int scope;
    const char* name;
    const char* written;  // the file the save writes
    bool groupKept;
  } cases[] = {
      {0, 0, "r.html", "r.html", true},   // compact current level
      {1, 1, "r.txt", "r.txt", true},
      {2, 2, "r.csv", "r.csv", true},
      {3, 3, "r.qzr", "r.qzr", false},    // native: whole report, no group
      {0, 3, "full.html", "full.html", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrxtest::PromptScript prompts;
    ProgressCloser closer;
    KEL_ClsSaveSource source = Source();
    source.currentGroup = group;
    AnswerReportSaveDialog(out_ / c.name, c.format, c.scope);
    ASSERT_EQ(KEL_SaveReport(source), 1);
    EXPECT_EQ(closer.closed, 1);
    EXPECT_EQ(closer.lastState, 1);
    EXPECT_EQ(prompts.count(), 0u);
    // An empty title takes the report's default; the group follows the scope.
    EXPECT_STREQ(report_.GetReportTitle(), "Quorix File Classification Report");
    EXPECT_EQ(report_.GetExportGroup(), c.groupKept ? group : nullptr);
    const std::string saved = qrxtest::ReadFile(out_ / c.written);
    ASSERT_FALSE(saved.empty());
    // The scope's counts as the dialog preset them.
    const uint32_t all = KEL_REPORT_COUNT_ALL;
    const uint32_t levels = c.scope == 0 ? 3 : c.scope == 2 ? 1 : all;
    const uint32_t files = c.scope == 0 ? 20 : all;
    if (c.format != 3)
      EXPECT_EQ(saved, DirectExport(&report_, c.format, out_ / ("direct-" + std::string(c.name)), levels, files));
    else
      EXPECT_EQ(saved.size(), DirectExport(&report_, 3, out_ / "direct.qzr", levels, files).size());
  }
}

TEST_F(ReportSave, CompressionAddsGzAndATitleIsKeptEvenWhenTheSaveFails) {
  {
    qrxtest::PromptScript prompts;
    ProgressCloser closer;
    qrxtest::AnswerNextModal([&](QDialog* dialog) {
      auto* save = dynamic_cast<KEL_ClsReportDlg*>(dialog);
      ASSERT_NE(save, nullptr);
      save->GetTitleEdit()->setText("My title");
      save->GetFileNameEdit()->setText(QString::fromStdString(out_ / "c.html"));
      save->AdvancedOptions();
      save->GetCompressBox()->setChecked(true);
      save->Accept();
    });
    ASSERT_EQ(KEL_SaveReport(Source()), 1);
    EXPECT_STREQ(report_.GetReportTitle(), "My title");
    const std::string gz = qrxtest::ReadFile(out_ / "c.html.gz");
    ASSERT_GE(gz.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
    EXPECT_FALSE(qrxtest::ReadFile(out_ / "c.html").size());
  }
  {
    // A folder that does not exist: the export fails in its progress
    // dialog, the title is changed all the same and nothing is written.
    qrxtest::PromptScript prompts;
    ProgressCloser closer;
    qrxtest::AnswerNextModal([&](QDialog* dialog) {
      auto* save = dynamic_cast<KEL_ClsReportDlg*>(dialog);
      ASSERT_NE(save, nullptr);
      save->GetTitleEdit()->setText("Second");
      save->GetFileNameEdit()->setText(QString::fromStdString(out_ / "missing/r.html"));
      save->Accept();
    });
    EXPECT_EQ(KEL_SaveReport(Source()), 1);
    EXPECT_EQ(closer.lastState, 0);
    EXPECT_STREQ(report_.GetReportTitle(), "Second");
    EXPECT_TRUE(qrxtest::ListDir(out_ / "missing").empty());
  }
  {
    // Cancelled: nothing changes.
    qrxtest::PromptScript prompts;
    qrxtest::AnswerNextModal([](QDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(KEL_SaveReport(Source()), 0);
    EXPECT_STREQ(report_.GetReportTitle(), "Second");
  }
}

TEST_F(ReportSave, DatabaseStoreOnTheTestServer) {
  qrxtest::TestDb db;
  QRX_NEED_TEST_DB(db);
  ASSERT_TRUE(qrxtest::EmptyTestDb(db));
  user_.SetOdbcDataSource(db.dsn.c_str());
  user_.SetOdbcUser(db.user.c_str());

  // Database export off.
  {
    qrxtest::PromptScript prompts;
    user_.SetEnableOdbc(0);
    user_.SetOdbcPassword(db.password.c_str());
    EXPECT_EQ(KEL_DoSaveToDatabase(Source()), 0);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Information);
    EXPECT_EQ(prompts.requests()[0].text,
              "In order to enable database export, open the 'Options' dialog\n"
              "and specify a valid ODBC data source, user name and password.");
  }
  // A wrong password: the connection box, and the password in no box or report.
  {
    const std::string wrong = "Wr0ngSecret-" + std::to_string(::getpid());
    qrxtest::PromptScript prompts;
    qrxtest::ReportCapture capture;
    user_.SetEnableOdbc(1);
    user_.SetOdbcPassword(wrong.c_str());
    EXPECT_EQ(KEL_DoSaveToDatabase(Source()), 0);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Critical);
    EXPECT_EQ(prompts.requests()[0].title, "Error");
    EXPECT_EQ(prompts.requests()[0].text, "Unable to connect to the specified ODBC data source.");
    EXPECT_FALSE(prompts.requests()[0].text.contains(QString::fromStdString(wrong)));
    EXPECT_FALSE(capture.HasSubstring(wrong));
  }
  // Stored once through the dialog's database format (empty name), then refused.
  user_.SetOdbcPassword(db.password.c_str());
  {
    qrxtest::PromptScript prompts;
    ProgressCloser closer;
    AnswerReportSaveDialog("", 4);
    ASSERT_EQ(KEL_SaveReport(Source()), 1);
    EXPECT_EQ(closer.lastState, 1);
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(report_.GetExportGroup(), nullptr);
  }
  KEL_SqlManager check;
  ASSERT_EQ(check.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  EXPECT_EQ(check.IsReportExists(KEL_CLS_REPORT_TYPE, KEL_SqlReportDate(report_.GetDate()).c_str(), report_.GetTime(), report_.GetHostName()),
            1);
  {
    qrxtest::PromptScript prompts;
    EXPECT_EQ(KEL_DoSaveToDatabase(Source()), 0);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "This report is already in the database.");
  }
  // Another report of the same second and host (another title) is stored
  // beside it, then refused in its turn.
  report_.SetReportTitle("Another run");
  {
    qrxtest::PromptScript prompts;
    ProgressCloser closer;
    EXPECT_EQ(KEL_DoSaveToDatabase(Source()), 1);
    EXPECT_EQ(prompts.count(), 0u);
  }
  EXPECT_EQ(qrxtest::SqlNumber(&check, "SELECT COUNT(*) FROM reports WHERE status = 1"), 2);
  {
    qrxtest::PromptScript prompts;
    EXPECT_EQ(KEL_DoSaveToDatabase(Source()), 0);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "This report is already in the database.");
  }
}

// A store of 60,000 files whose first look at the database waits on a
// session that holds the report list: the window's own timer fires while
// the wait box is up and again while the store runs behind its progress
// dialog, and the report is stored once the list is free.
TEST_F(ReportSave, AStoreOfSixtyThousandFilesKeepsTheWindowAnswering) {
  qrxtest::TestDb db;
  QRX_NEED_TEST_DB(db);
  ASSERT_TRUE(qrxtest::EmptyTestDb(db));
  user_.SetEnableOdbc(1);
  user_.SetOdbcDataSource(db.dsn.c_str());
  user_.SetOdbcUser(db.user.c_str());
  user_.SetOdbcPassword(db.password.c_str());
  KEL_ClsResultsClass* many = nullptr;
  ASSERT_EQ(report_.GetResultsModule()->AddClass("Many", &many), 1);
  const uint32_t dir = report_.GetPathHash()->GetPathId("/many");
  for (int i = 0; i < 60000; ++i)
    ASSERT_EQ(many->GetFilePool()->AddFile(report_.GetMemPool(), dir,
                                           ("file-" + std::to_string(i)).c_str(), 10, 0, 0, 0,
                                           nullptr),
              1);
  many->SetFileCount(60000);
  many->SetTotalSize(600000);
  report_.SetTotalFiles(report_.GetTotalFiles() + 60000);

  KEL_SqlManager holder;
  ASSERT_EQ(holder.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  ASSERT_EQ(holder.ExecuteDirect("LOCK TABLES reports WRITE"), 1);
  // Freed from a thread of its own: a window that did not answer could not
  // free it.
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    holder.ExecuteDirect("UNLOCK TABLES");
  });
  int waitTicks = 0;
  int storeTicks = 0;
  QTimer tick;
  tick.setInterval(20);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    auto* progress = dynamic_cast<KEL_ProgressDlg*>(box);
    if (progress && progress->GetProgressObj()->GetProcessStatus() == 11) ++storeTicks;
    if (dynamic_cast<KEL_WaitDlg*>(box)) ++waitTicks;
  });
  qrxtest::PromptScript prompts;
  ProgressCloser closer;
  tick.start();
  const int stored = KEL_DoSaveToDatabase(Source());
  tick.stop();
  release.join();
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(closer.lastState, 1);
  EXPECT_EQ(prompts.count(), 0u);
  EXPECT_GT(waitTicks, 0) << "the window handled nothing while the database was busy";
  EXPECT_GT(storeTicks, 0) << "the window handled nothing while the store ran";
  EXPECT_EQ(holder.IsReportExists(KEL_CLS_REPORT_TYPE, KEL_SqlReportDate(report_.GetDate()).c_str(),
                                  report_.GetTime(), report_.GetHostName()),
            1);
}
