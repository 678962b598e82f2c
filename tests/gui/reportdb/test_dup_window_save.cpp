// Saving from the duplicate results window: each file format with and
// without compression writes what the reporter writes for the window's
// filter state and categories (the filtered set count and largest wasted
// space included), and the report goes once into the report database of
// the test server, after which it is refused as already stored.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <chrono>
#include <string>
#include <thread>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupReporter.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "gui/categories/KEL_CategoryTable.h"
#include "gui/duplicates/KEL_DupCategoryWorkers.h"
#include "gui/duplicates/KEL_QuorixDupDlg.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/reports/KEL_ReportSaveDlg.h"
#include "tests/gui/duplicates/DupDlgFixture.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "tests/support/gui/ResultsWindow.h"

namespace {

// Has to be called before SaveReport, which then opens the dialog this answers. The lambda runs
// after this function has returned, so it captures name, format and compress by value.
void AnswerSaveDialog(const std::string& name, int format, bool compress) {
  qrxtest::AnswerNextModal([=](QDialog* dialog) {
    auto* save = dynamic_cast<KEL_DupReportDlg*>(dialog);
    ASSERT_NE(save, nullptr);
    save->GetTitleEdit()->setText("");
    save->GetFileNameEdit()->setText(QString::fromStdString(name));
    // The index picks the target: 0 HTML, 1 text, 2 CSV, 3 qzr and 4 the report database, for
    // which the name stays empty.
    save->GetFormatBox()->setCurrentIndex(format);
    save->GetCompressBox()->setChecked(compress);
    save->Accept();
  });
}

// Closes a save's progress dialog once its job ended; tells how it ended.
class SaveProgressCloser {
 public:
  // SaveReport does not return while its progress dialog is open, so a timer firing every 20 ms
  // inside that dialog's event loop has to close it. The timer is a member, so no tick can reach a
  // destroyed closer.
  SaveProgressCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = dynamic_cast<KEL_ProgressDlg*>(QApplication::activeModalWidget());
      if (!dialog) return;
      const uint32_t state = dialog->GetProgressObj()->GetProcessStatus();
      // In states 10 and 11 the dialog is left open for a later tick; any other state is taken as
      // the end and recorded before the dialog is closed.
      if (state == 11 || state == 10) return;
      lastState = static_cast<int>(state);
      ++closed;
      dialog->reject();
    });
    timer_.start(20);
  }
  int closed = 0;
  // Stays -1 if no progress dialog was ever closed, so a check for 1 also fails when the save
  // never started a job.
  int lastState = -1;

 private:
  QTimer timer_;
};

// The window under test with the report it shows. dlg is built from tree's context and report, so
// tree must be declared before it; it is then also destroyed after it.
struct Window : qrxtest::ResultsWindowFixture<Window> {
  Window() : dlg(nullptr, tree.context(), tree.report(), 0) {
    EXPECT_EQ(dlg.UpdateDialog(), 1);
    Classified();
  }
  // Filters the list to the set of 500-byte files by its size category.
  void FilterSmall() {
    dlg.GetPanel()->GetModeCombo()->setCurrentIndex(KEL_DUPCAT_SIZE);
    Classified();
    QTreeWidget* list = dlg.GetPanel()->GetCategoryList();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(2) == "2") list->topLevelItem(i)->setSelected(true);
    ASSERT_EQ(dlg.GetPanel()->ClsSetFilters(), 1);
  }
  // What the reporter writes itself with the window's state.
  std::string Direct(uint32_t format, const std::string& path, int compressed) {
    // Everything is set before StartExport, because the export runs on its own and is waited for
    // afterwards. Filter and category values are read from the window at the time of the call, so
    // the filter must not change between a save and its direct counterpart.
    KEL_DupReporter reporter;
    reporter.SetCompress(compressed);
    reporter.SetFilterActive(dlg.IsFilterActive());
    reporter.SetFilteredSets(dlg.GetFilteredSets());
    reporter.SetMaxFilteredSpace(dlg.GetFilteredLargest());
    reporter.SetMaxSet(10000);
    reporter.SetCategories(dlg.GetClassifier()->GetCategoryTable());
    reporter.SetCatSpace(dlg.GetClassifier()->GetTotalSpace());
    EXPECT_EQ(reporter.StartExport(tree.report(), format, path.c_str()), 1);
    qrxtest::WaitForEnd(&reporter);
    EXPECT_EQ(reporter.GetProcessStatus(), 1u);
    return qrxtest::ReadFile(path);
  }

  duptest::DupReportTree tree;
  KEL_QuorixDupDlg dlg;
  qrxtest::TempDir out;
};

}  // namespace

TEST(DupWindowSave, EachFormatWritesWhatTheReporterWritesForTheFilteredWindow) {
  Window w;
  w.FilterSmall();
  // A failed ASSERT in FilterSmall leaves only that helper, so the test checks here that the
  // filter took hold before it saves anything.
  ASSERT_EQ(w.dlg.IsFilterActive(), 1);
  ASSERT_EQ(w.dlg.GetFilteredSets(), 1u);
  struct Case {
    int format;
    const char* name;
    bool compress;
    const char* written;
  } cases[] = {{0, "r.html", false, "r.html"},
               {1, "r.txt", false, "r.txt"},
               {2, "r.csv", false, "r.csv"},
               {1, "z.txt", true, "z.txt.gz"},
               {3, "r.qzr", false, "r.qzr"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so that the prompt and close counts below start at zero.
    qrxtest::PromptScript prompts;
    SaveProgressCloser closer;
    AnswerSaveDialog(w.out / c.name, c.format, c.compress);
    w.dlg.SaveReport();
    EXPECT_EQ(closer.closed, 1);
    EXPECT_EQ(closer.lastState, 1);
    EXPECT_EQ(prompts.count(), 0u);
    // The dialog was accepted with an empty title, yet the report carries this one.
    EXPECT_STREQ(w.tree.report()->GetReportTitle(), "Duplicate Files Report");
    const std::string saved = qrxtest::ReadFile(w.out / c.written);
    // Two empty results would compare equal below, so an empty file ends the test here.
    ASSERT_FALSE(saved.empty());
    // The dialog was given z.txt and the file is z.txt.gz, while Direct passes the full name,
    // direct-z.txt.gz, and reads back that same path. The prefix keeps it from overwriting the
    // saved file.
    const std::string direct = w.Direct(static_cast<uint32_t>(c.format), w.out / ("direct-" + std::string(c.written)),
                                        c.compress ? 1 : 0);
    if (c.format == 3 || c.compress)
      EXPECT_EQ(saved.size(), direct.size());
    else
      EXPECT_EQ(saved, direct);
  }
  // The filtered text lists the filtered set only.
  const std::string text = qrxtest::ReadFile(w.out / "r.txt");
  // r.txt is still the one from the second case, as the compressed text went to z.txt.gz. The file
  // two/y belongs to the filtered set and three/b to another.
  EXPECT_NE(text.find(w.tree.Path("two/y")), std::string::npos);
  EXPECT_EQ(text.find(w.tree.Path("three/b")), std::string::npos);
}

TEST(DupWindowSave, StoredOnceInTheTestDatabaseThenRefused) {
  qrxtest::TestDb db;
  QRX_NEED_TEST_DB(db);
  // A copy of the report left from an earlier run would make the first save end in the refusal
  // expected only of the second.
  ASSERT_TRUE(qrxtest::EmptyTestDb(db));
  Window w;
  KEL_QuorConfigUser* user = w.tree.user();
  user->SetOdbcDataSource(db.dsn.c_str());
  user->SetOdbcUser(db.user.c_str());
  user->SetOdbcPassword(db.password.c_str());
  user->SetEnableOdbc(1);
  {
    qrxtest::PromptScript prompts;
    SaveProgressCloser closer;
    AnswerSaveDialog("", 4, false);
    w.dlg.SaveReport();
    EXPECT_EQ(closer.lastState, 1);
    EXPECT_EQ(prompts.count(), 0u);
  }
  KEL_DupReport* report = w.tree.report();
  // Looks the report up over a connection of its own, by type, date, time and host name, so the
  // result does not rest on what the window says about its save.
  KEL_SqlManager check;
  ASSERT_EQ(check.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  EXPECT_EQ(check.IsReportExists(KEL_DUP_REPORT_TYPE, KEL_SqlReportDate(report->GetDate()).c_str(),
                                 report->GetTime(), report->GetHostName()),
            1);
  {
    qrxtest::PromptScript prompts;
    // The same unchanged report is saved again. No SaveProgressCloser is set up this time, since
    // the refusal is expected before a progress dialog opens.
    AnswerSaveDialog("", 4, false);
    w.dlg.SaveReport();
    // Must stop the test on failure, because the next line reads the first request.
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "This report is already in the database.");
  }
}
