// The disk-space window's save into the report database on the real
// server: a first store runs, a second of the same report is refused.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportList.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "gui/diskspace/KEL_QuorixSizeDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/reports/KEL_SaveReportDlgs.h"
#include "tests/gui/diskspace/SizeWindowFixture.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

TEST(SizeWindowSave, TheReportDatabaseStoresAReportOnce) {
  qrxtest::TestDb db;
  QRX_NEED_TEST_DB(db);
  ASSERT_TRUE(qrxtest::EmptyTestDb(db));
  sizewin::Window w;
  sizewin::AddUsualTree(&w.report);
  // The report's own totals are set by hand from the tree, so the two agree before the window is
  // filled.
  w.report.SetTotalFiles(w.report.GetSizeTree()->GetTotalFiles());
  w.report.SetTotalSpace(w.report.GetSizeTree()->GetTotalSpace());
  // Date, time and host are set once and stay the same for both saves, so the second save offers
  // the very report already stored.
  w.report.SetDate(KEL_ReportToday().c_str());
  w.report.SetTime("10:11:12");
  w.report.SetHostName("size-host");
  w.user.SetEnableOdbc(1);
  w.user.SetOdbcDataSource(db.dsn.c_str());
  w.user.SetOdbcUser(db.user.c_str());
  w.user.SetOdbcPassword(db.password.c_str());
  KEL_QuorixSizeDlg& d = w.Make();
  d.UpdateDialog();
  w.Classified();

  // Runs one save through the window and returns the texts of the message boxes it raised; stores
  // tells whether a progress dialog is expected.
  const auto save = [&](bool stores) {
    qrxtest::PromptScript script;
    QString progressTitle;
    // Set up before the click, because the modal dialog holds up click() until it is answered.
    qrxtest::AnswerNextModal([&, stores](QDialog* dialog) {
      auto* dlg = dynamic_cast<KEL_SizeReportDlg*>(dialog);
      ASSERT_NE(dlg, nullptr);
      dlg->GetFormatBox()->setCurrentIndex(4);
      if (stores) {
        // The answer for the progress dialog has to be waiting before Accept() starts the store.
        qrxtest::AnswerNextModal([&](QDialog* progress) {
          // Either title ends the wait, so a failed store shows up in the title check below
          // instead of using up the 30 seconds.
          qrxtest::WaitUntil(
              [&] { return progress->windowTitle() == "Ready" || progress->windowTitle() == "Error"; }, 30000);
          progressTitle = progress->windowTitle();
          progress->reject();
        });
      }
      dlg->Accept();
    });
    d.GetButton("Save")->click();
    if (stores) {
      EXPECT_EQ(progressTitle, "Ready");
    }
    std::vector<std::string> texts;
    for (const auto& r : script.requests()) texts.push_back(r.text.toStdString());
    return texts;
  };
  // An empty list means the store raised no message box.
  EXPECT_TRUE(save(true).empty());
  KEL_SqlManager sql;
  ASSERT_EQ(sql.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  KEL_SqlReportList list;
  ASSERT_EQ(list.Load(&sql, KEL_SIZE_REPORT_TYPE, KEL_SQL_ANY, 1), 1);
  EXPECT_EQ(list.GetCount(), 1u);
  // Comparing the whole list also proves that the refusal shows exactly one box.
  EXPECT_EQ(save(false), std::vector<std::string>{"This report is already in the database."});
}

}  // namespace
