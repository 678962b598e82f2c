// The change-monitor window's store into the report database on the real
// server: the default title, a first store and a refused second one; a
// folder's change read back from it is filed under "Directories".

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QComboBox>

#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportList.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/reports/KEL_SaveReportDlgs.h"
#include "tests/gui/monitor/MonWindowRig.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::MonWindow;
using qrxtest::PromptScript;

// Saves one in-memory change report through the monitor window twice and then checks what the
// database gives back. The connection settings go into the user configuration held by the context,
// because SaveReport is handed no connection of its own. The save lambda answers the dialogs and
// returns the prompt texts, so an empty result means nothing was reported to the user. The test
// then opens its own connection, finds the stored report by its id, loads it into a fresh report
// and shows that in a second window.
TEST(MonSave, TheReportDatabaseStoresAChangeReportOnce) {
  qrxtest::TestDb db;
  QRX_NEED_TEST_DB(db);
  ASSERT_TRUE(qrxtest::EmptyTestDb(db));
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  user.SetEnableOdbc(1);
  user.SetOdbcDataSource(db.dsn.c_str());
  user.SetOdbcUser(db.user.c_str());
  user.SetOdbcPassword(db.password.c_str());
  KEL_MonReport report;
  {
    const tagKEL_DATE date{2026, 12, 15, 2};
    const tagKEL_TIME time{10, 0, 0};
    // The lock covers the AddChange calls and is released at the end of this block, before the
    // window starts to use the report.
    KEL_MonReportLock lock(&report);
    for (int i = 0; i < 5; ++i)
      report.AddChange("/d", ("f" + std::to_string(i) + ".txt").c_str(), "alice", 0, 10, date, time, nullptr);
    // The name has no extension, so the kind bit alone keeps this entry out of the files without
    // one. The five files of 10 bytes and this folder of 0 give the totals set below, 6 changes
    // and 50 bytes.
    report.AddChange("/d", "holiday photos", "alice", 0 | KEL_MON_KIND_FOLDER, 0, date, time, nullptr);
  }
  // As the run keeps them.
  report.SetTotals(6, 50);
  report.SetDate("2026/12/15");
  report.SetTime("10:00:00");
  report.SetHostName("monitor-host");
  MonWindow window(nullptr, context, nullptr, nullptr, &report, 0);
  window.UpdateDialog();

  const auto save = [&](bool stores) {
    PromptScript script;
    QString progressTitle;
    qrxtest::AnswerNextModal([&, stores](QDialog* dialog) {
      auto* dlg = dynamic_cast<KEL_MonReportDlg*>(dialog);
      ASSERT_NE(dlg, nullptr);
      // With the title left empty the report takes the default one, which is checked after the
      // first save.
      dlg->GetTitleEdit()->setText("");
      dlg->GetFormatBox()->setCurrentIndex(4);
      if (stores) {
        // Has to be armed before Accept, because the progress dialog opens while Accept is still
        // running. A refused save opens none, so nothing is armed then.
        qrxtest::AnswerNextModal([&](QDialog* progress) {
          // Waiting for either title lets a failed store end the wait at once and show up as a
          // wrong title, not as a timeout.
          qrxtest::WaitUntil(
              [&] { return progress->windowTitle() == "Ready" || progress->windowTitle() == "Error"; }, 30000);
          progressTitle = progress->windowTitle();
          progress->reject();
        });
      }
      dlg->Accept();
    });
    window.SaveReport();
    if (stores) {
      EXPECT_EQ(progressTitle, "Ready");
    }
    std::vector<std::string> texts;
    for (const auto& r : script.requests()) texts.push_back(r.text.toStdString());
    return texts;
  };
  EXPECT_TRUE(save(true).empty());
  EXPECT_STREQ(report.GetReportTitle(), "Disk Change Monitoring Report");
  KEL_SqlManager sql;
  ASSERT_EQ(sql.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  KEL_SqlReportList list;
  ASSERT_EQ(list.Load(&sql, KEL_MON_REPORT_TYPE, KEL_SQL_ANY, 1), 1);
  ASSERT_EQ(list.GetCount(), 1u);
  // The same report again: one message and no second progress dialog.
  EXPECT_EQ(save(false), std::vector<std::string>{"This report is already in the database."});

  // Read back: the folder's change is a folder's, filed under "Directories"
  // beside the files' extension.
  KEL_MonReport loaded;
  ASSERT_EQ(loaded.Load(&sql, nullptr, list.GetItem(0)->GetReportId()), 1);
  ASSERT_EQ(loaded.GetChangeCount(), 6u);
  EXPECT_EQ(loaded.GetChangeList()->last->isDir, 1u);
  EXPECT_STREQ(loaded.GetChangeList()->last->name, "holiday photos");
  EXPECT_EQ(loaded.GetChangeList()->first->isDir, 0u);
  MonWindow shown(nullptr, context, nullptr, nullptr, &loaded, 0);
  ASSERT_EQ(shown.UpdateDialog(), 1);
  ASSERT_TRUE(shown.Settle(loaded));
  const QModelIndex folders = shown.GetClsModel()->IndexOfName("Directories");
  ASSERT_TRUE(folders.isValid());
  EXPECT_TRUE(shown.GetClsModel()->IndexOfName("TXT Files").isValid());
  EXPECT_FALSE(shown.GetClsModel()->IndexOfName("NOEXT Files").isValid());
  // Six changes fall into two classes, five under the TXT row and one under Directories.
  EXPECT_EQ(shown.GetClsModel()->rowCount(), 2);
}

}  // namespace
