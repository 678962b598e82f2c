// The search window's save: every file format read back, compressed or
// not, behind the progress dialog; and the report database on the real
// server: export off, a wrong password, a first store and a refused second.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <cstdio>
#include <string>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportList.h"
#include "core/search/KEL_SearchReport.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/reports/KEL_SaveReportDlgs.h"
#include "tests/gui/search/SearchWindowRig.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::FillReport;
using qrxtest::PromptScript;
using qrxtest::SearchWindow;

// Drives the search window's save from the outside. A callback queued ahead of SaveReport() fills
// in the modal save dialog, and where a save is meant to succeed, a second callback queued inside
// the first waits out the progress dialog. The outcome is then read back independently: files as
// text, through gzip where they were packed, one of them also by loading it into a second report,
// and the database over its own connection. Message boxes are collected by a PromptScript, which
// has to exist before SaveReport() runs.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // A pipe that cannot be opened gives an empty string, in which the caller's marker search finds
  // nothing, so the test fails there and not here.
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Answers the save dialog with these choices and then, when
// `progressTitle` is given, follows the progress dialog until it reads
// "Ready" (or "Error") and closes it.
void AnswerSave(int format, const std::string& name, bool compressed, const QString& title,
                QString* progressTitle) {
  // The callback runs after AnswerSave() has returned, so name and title are captured by copy.
  // Only the progressTitle pointer is shared: the QString behind it has to outlive the
  // SaveReport() call.
  qrxtest::AnswerNextModal([=](QDialog* dialog) {
    auto* save = dynamic_cast<KEL_SearchReportDlg*>(dialog);
    // The assertion returns from this callback only, not from the test that queued it.
    ASSERT_NE(save, nullptr);
    save->GetTitleEdit()->setText(title);
    save->GetFormatBox()->setCurrentIndex(format);
    // Typed after the format: the name keeps the extension typed.
    save->GetFileNameEdit()->setText(QString::fromStdString(name));
    save->GetCompressBox()->setChecked(compressed);
    if (progressTitle) {
      // Queued before Accept(), so that the answer is already waiting when the progress dialog
      // opens.
      qrxtest::AnswerNextModal([=](QDialog* progress) {
        // "Error" ends the wait too, so a failed save shows up as a wrong title in the caller's
        // check and not as a long wait.
        qrxtest::WaitUntil([&] { return progress->windowTitle() == "Ready" || progress->windowTitle() == "Error"; },
                           30000);
        if (progressTitle) *progressTitle = progress->windowTitle();
        progress->reject();
      });
    }
    save->Accept();
  });
}

TEST(SearchSave, EveryFileFormatIsWrittenAndReadsBack) {
  qrxtest::TempDir dir;
  KEL_SearchReport report(nullptr, nullptr);
  FillReport(&report, 12);
  // Twelve results less this one leave the 11 counted after the reload at the end, and f3.txt must
  // be absent from each file written.
  report.GetFilePool()->RemoveResult(3);  // a moved file: left out
  KEL_AppContext context;
  SearchWindow window(nullptr, nullptr, context, nullptr, nullptr, &report, "", 0);
  window.UpdateDialog();
  const struct {
    int format;
    bool compressed;
    const char* name;     // as typed
    const char* written;  // what lands
    const char* marker;
  } cases[] = {
      {0, false, "r.html", "r.html", "</html>"},
      {0, true, "z.html", "z.html.gz", "</html>"},
      {1, false, "r.txt", "r.txt", "f11.txt"},
      {2, true, "r.csv.GZ", "r.csv.GZ", "f11.txt"},
      {3, true, "r.qzr", "r.qzr", "f11.txt"},  // never compressed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    QString progress;
    // The name typed after the format change keeps its extension.
    AnswerSave(c.format, dir / c.name, c.compressed, "", &progress);
    window.SaveReport();
    EXPECT_EQ(progress, "Ready");
    const std::string path = dir / c.written;
    // Format 3 is read directly even with the box ticked: true && 3 <= 2 is false, so finding the
    // marker in the raw bytes shows the file was not packed. For r.csv.GZ, 2 <= 2 holds and gzip
    // unpacks it.
    const std::string text = c.compressed && c.format <= 2 ? Shell("gzip -dc '" + path + "'") : qrxtest::ReadFile(path);
    EXPECT_NE(text.find(c.marker), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find("f3.txt"), std::string::npos);
    EXPECT_STREQ(report.GetReportTitle(), "Quorix File Search Report");  // the empty title's default
  }
  KEL_SearchReport loaded(nullptr, nullptr);
  ASSERT_EQ(loaded.Load((dir / "r.qzr").c_str()), 1);
  EXPECT_EQ(loaded.GetResultCount(), 11u);
}

// The report is never filled and no dialog answer is queued: the message has to come in place of
// the save dialog.
TEST(SearchSave, NothingToSaveSaysSo) {
  KEL_SearchReport report(nullptr, nullptr);
  KEL_AppContext context;
  SearchWindow window(nullptr, nullptr, context, nullptr, nullptr, &report, "", 0);
  PromptScript script;
  window.SaveReport();
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].text, "No data to save a report.");
}

TEST(SearchSave, TheReportDatabaseStoresAReportOnce) {
  qrxtest::TestDb db;
  QRX_NEED_TEST_DB(db);
  // The store has to start empty, or the first save could be refused as a duplicate and the count
  // of one below would not hold.
  ASSERT_TRUE(qrxtest::EmptyTestDb(db));
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_SearchReport report(nullptr, nullptr);
  FillReport(&report, 5);
  report.SetReportTitle("Stored search");
  SearchWindow window(nullptr, nullptr, context, nullptr, nullptr, &report, "", 0);
  window.UpdateDialog();

  // Runs one save and returns the texts of the message boxes it raised, so an empty result means
  // no complaint. Only with stores set is a progress dialog awaited; the refused saves end without
  // one.
  const auto save = [&](const QString& title, bool stores = false) {
    PromptScript script;
    QString progress;
    AnswerSave(4, "", false, title, stores ? &progress : nullptr);
    window.SaveReport();
    if (stores) {
      EXPECT_EQ(progress, "Ready");
    }
    std::vector<std::string> texts;
    for (const auto& r : script.requests()) texts.push_back(r.text.toStdString());
    return texts;
  };
  // Database export off.
  user.SetEnableOdbc(0);
  EXPECT_EQ(save("One"), std::vector<std::string>{
                             "In order to enable database export, open the 'Options' dialog\n"
                             "and specify a valid ODBC data source, user name and password."});
  EXPECT_STREQ(report.GetReportTitle(), "One");  // kept though nothing was saved

  user.SetEnableOdbc(1);
  user.SetOdbcDataSource(db.dsn.c_str());
  user.SetOdbcUser(db.user.c_str());
  user.SetOdbcPassword("wrong-password-7f3a");
  const std::vector<std::string> refused = save("Two");
  EXPECT_EQ(refused, std::vector<std::string>{"Unable to connect to the specified ODBC data source."});
  // The comparison above does not stop the test, so the password is looked for even when the
  // message differs from the expected one.
  for (const std::string& text : refused) EXPECT_EQ(text.find("wrong-password"), std::string::npos);

  user.SetOdbcPassword(db.password.c_str());
  EXPECT_TRUE(save("Stored search", true).empty());
  KEL_SqlManager sql;
  ASSERT_EQ(sql.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  KEL_SqlReportList list;
  ASSERT_EQ(list.Load(&sql, KEL_SEARCH_REPORT_TYPE, KEL_SQL_ANY, 1), 1);
  // Exactly one report also shows that the two refused attempts, "One" and "Two", left nothing
  // behind.
  ASSERT_EQ(list.GetCount(), 1u);

  EXPECT_EQ(save("Stored search"), std::vector<std::string>{"This report is already in the database."});
}

}  // namespace
