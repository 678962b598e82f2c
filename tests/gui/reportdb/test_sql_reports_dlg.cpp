// The report database browser on the test MariaDB, connected as the GUI
// program connects it (the user configuration's settings): the index, its
// type filter and search, opening each type in its window, and the
// maintenance commands (export, import, backup, restore, delete) with
// their questions, failures and the connection a stopped job cuts.
// The seeded database first: its engine headers use a name Qt defines.
#include "tests/gui/reportdb/SeededReportDb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <thread>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/reportdb/KEL_SqlReporter.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "gui/diskspace/KEL_QuorixSizeDlg.h"
#include "gui/monitor/KEL_QuorixMonProcDlg.h"
#include "gui/reportdb/KEL_SqlChartsDlg.h"
#include "gui/reportdb/KEL_SqlReportsDlg.h"
#include "gui/classify/KEL_ClsResultModel.h"
#include "gui/classify/KEL_QuorixClsDlg.h"
#include "gui/duplicates/KEL_QuorixDupDlg.h"
#include "gui/search/KEL_SearchResultModel.h"
#include "gui/search/KEL_QuorixSearchProcDlg.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/support/gui/GuiTest.h"

namespace test_sql_reports_dlg {

using qrxtest::PromptScript;

// Closes each maintenance progress dialog once its job has ended and keeps
// the status text it ended with.
class ProgressCloser {
 public:
  ProgressCloser() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = dynamic_cast<KEL_ProgressDlg*>(QApplication::activeModalWidget());
      if (!dialog) return;
      const uint32_t state = dialog->GetProgressObj()->GetProcessStatus();
      if (state == 11 || state == 10) return;
      statuses.push_back(dialog->GetProgressObj()->GetStatusString());
      dialog->reject();
    });
    timer_.start();
  }
  std::vector<std::string> statuses;

 private:
  QTimer timer_;
};

class ReportsDlg : public seeddb::SeededDb {
 protected:
  void SetUp() override {
    seeddb::SeededDb::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The browser's connection, made as the program makes it.
    for (KEL_QuorConfigUser* user : std::initializer_list<KEL_QuorConfigUser*>{&user_, context_.GetConfigUser()}) {
      user->SetOdbcDataSource(db_.dsn.c_str());
      user->SetOdbcUser(db_.user.c_str());
      user->SetOdbcPassword(db_.password.c_str());
    }
    ASSERT_EQ(sql_.Connect(user_.GetOdbcDataSource(), user_.GetOdbcUser(), user_.GetOdbcPassword()), 1);
  }
  void TearDown() override {
    dialog_.reset();
    seeddb::SeededDb::TearDown();
  }

  // One real run each of disk space, classification and duplicates, a
  // change-monitor and a search report: five types, newest first
  // duplicates, classification, disk space, search, monitor.
  void SeedFiveTypes() {
    Seed({{202, "alpha", "/a", "daily", "2026/03/01", 0},
          {203, "alpha", "/a", "classify", "2026/04/01", 0},
          {201, "alpha", "/a", "dups", "2026/05/01", 0}});
    ASSERT_FALSE(HasFatalFailure());
    SaveMonitor();
    SaveSearchRun();
  }

  // A bare row of "reports" (no tables), for the index and its search.
  uint32_t InsertRow(uint32_t type, uint32_t status, const char* dt, const char* host,
                     const std::string& title, const char* inputs) {
    KEL_SqlParams p;
    p.AddUInt32(type);
    p.AddUInt32(status);
    p.AddText(dt);
    p.AddText(host);
    p.AddText(title.c_str());
    p.AddText(inputs);
    EXPECT_EQ(m_.ExecuteDirect("INSERT INTO reports (type, status, dt, hname, uname, title, label, files, "
                               "space, idescr, isig) VALUES (?, ?, ?, ?, 'me', ?, '', 7, 700, ?, '')",
                               &p),
              1);
    return static_cast<uint32_t>(Count("SELECT MAX(id) FROM reports"));
  }

  KEL_SqlReportsDlg* Browser() {
    dialog_ = std::make_unique<KEL_SqlReportsDlg>(nullptr, nullptr, context_, &sql_, 0);
    EXPECT_EQ(dialog_->FillDialog(), 1);
    return dialog_.get();
  }

  static std::vector<uint32_t> RowIds(KEL_SqlReportsDlg* d) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < d->GetView()->topLevelItemCount(); ++i)
      ids.push_back(static_cast<uint32_t>(d->GetView()->topLevelItem(i)->data(0, Qt::UserRole).value<quint64>()));
    return ids;
  }
  static QTreeWidgetItem* Row(KEL_SqlReportsDlg* d, uint32_t id) {
    for (int i = 0; i < d->GetView()->topLevelItemCount(); ++i)
      if (d->GetView()->topLevelItem(i)->data(0, Qt::UserRole).value<quint64>() == id)
        return d->GetView()->topLevelItem(i);
    return nullptr;
  }
  // Selects the rows of these ids, the first one current.
  static void Select(KEL_SqlReportsDlg* d, const std::vector<uint32_t>& ids) {
    d->GetView()->clearSelection();
    for (size_t i = 0; i < ids.size(); ++i) {
      QTreeWidgetItem* row = Row(d, ids[i]);
      ASSERT_NE(row, nullptr) << ids[i];
      if (i == 0) d->GetView()->setCurrentItem(row);
      row->setSelected(true);
    }
  }
  uint32_t IdOfType(uint32_t type) {
    for (const seeddb::Stored& s : stored)
      if (s.type == type) return s.id;
    return static_cast<uint32_t>(Count("SELECT MAX(id) FROM reports WHERE type = " + std::to_string(type)));
  }
  std::set<uint32_t> DbIds() {
    const std::vector<uint32_t> ids = Ids();
    return {ids.begin(), ids.end()};
  }

  KEL_SqlManager sql_;
  std::unique_ptr<KEL_SqlReportsDlg> dialog_;
};

TEST_F(ReportsDlg, IndexListsEveryTypeNewestFirstWithTypeFilterAndNoUnfinishedRow) {
  SeedFiveTypes();
  ASSERT_FALSE(HasFatalFailure());
  const uint32_t unfinished = InsertRow(202, 0, "2025-12-01 09:00:00", "delta", "never finished", "/x");
  const uint32_t unknown = InsertRow(999, 1, "2025-11-01 09:00:00", "delta", "Bericht \xc3\xa4", "/y");
  KEL_SqlReportsDlg* d = Browser();

  // Every complete row, newest first: the five runs, then the inserted one;
  // the unfinished row (status 0) is never listed.
  const std::vector<uint32_t> expected = {IdOfType(201), IdOfType(203), IdOfType(202),
                                          IdOfType(208), IdOfType(204), unknown};
  EXPECT_EQ(RowIds(d), expected);
  EXPECT_EQ(Row(d, unfinished), nullptr);
  EXPECT_EQ(d->GetView()->columnCount(), 8);
  EXPECT_EQ(d->GetView()->headerItem()->text(1), "Date");
  EXPECT_EQ(d->GetView()->headerItem()->text(7), "Title");

  // Columns of one row as stored; UTF-8 titles read as UTF-8.
  QTreeWidgetItem* row = Row(d, unknown);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(1), "2025-11-01") << "the dialogs' date form (the C locale's here)";
  EXPECT_EQ(row->text(2).left(5), "09:00");
  EXPECT_EQ(row->text(3), "delta");
  EXPECT_EQ(row->text(4), "/y");
  EXPECT_EQ(row->text(5), "7");
  EXPECT_EQ(row->text(7), QString::fromUtf8("Bericht \xc3\xa4"));
  for (uint32_t id : expected)
    EXPECT_EQ(Row(d, id)->text(5).toStdString(),
              std::to_string(Count("SELECT files FROM reports WHERE id = " + std::to_string(id))));

  // Images per type; any other code the error image.
  const std::map<unsigned long, std::string> icons = {
      {201, ":/images/quordup_16px.png"},  {202, ":/images/quorsize_16px.png"},
      {203, ":/images/quorcls_16px.png"},  {204, ":/images/quor_monitor_16px.png"},
      {208, ":/images/quor_search.png"},   {999, ":/images/quor_error_16px.png"},
      {0, ":/images/quor_error_16px.png"}};
  for (const auto& [type, icon] : icons) EXPECT_EQ(KEL_SqlReportsDlg::GetReportIcon(type), icon) << type;
  for (int i = 0; i < d->GetView()->topLevelItemCount(); ++i)
    EXPECT_FALSE(d->GetView()->topLevelItem(i)->icon(0).isNull());

  // The type filter: its items in order with their codes, and the rows each
  // one leaves.
  QComboBox* types = d->GetTypeBox();
  const std::vector<std::pair<int, std::vector<uint32_t>>> filters = {
      {-1, expected},
      {202, {IdOfType(202)}},
      {203, {IdOfType(203)}},
      {208, {IdOfType(208)}},
      {201, {IdOfType(201)}},
      {204, {IdOfType(204)}}};
  ASSERT_EQ(types->count(), static_cast<int>(filters.size()));
  for (int i = 0; i < types->count(); ++i) {
    EXPECT_EQ(types->itemData(i, Qt::UserRole).toInt(), filters[i].first);
    types->setCurrentIndex(i);
    EXPECT_EQ(RowIds(d), filters[i].second) << types->itemText(i).toStdString();
    EXPECT_TRUE(d->GetView()->selectedItems().isEmpty());
  }
}

TEST_F(ReportsDlg, SearchFindsBytesOfOneFieldIgnoringAsciiCaseOnly) {
  struct Seeded {
    const char* dt;
    const char* host;
    std::string title;
    const char* inputs;
  };
  const std::vector<Seeded> rows = {
      {"2009-01-15 10:00:00", "alpha", "xABCy", "/home/ab"},
      {"2009-03-15 10:00:00", "Beta", "Abc", "/srv/data"},
      {"2010-01-20 10:00:00", "gamma", "\xc3\xa4rger", "/Home/Docs"},
      {"2011-06-01 10:00:00", "alphabet", "\xc3\x84rger", "/mnt"},
  };
  std::vector<uint32_t> id;
  for (const Seeded& r : rows) id.push_back(InsertRow(202, 1, r.dt, r.host, r.title, r.inputs));
  KEL_SqlReportsDlg* d = Browser();

  struct Case {
    int field;
    const char* text;
    std::vector<int> rows;  // indexes into `id`, in view order (newest first)
  };
  const std::vector<Case> cases = {
      {0, "abc", {1, 0}},                 // title, any ASCII case
      {0, "ABC", {1, 0}},
      {0, "\xc3\xa4rger", {2}},          // a non-ASCII letter only in its own case
      {0, "\xc3\x84RGER", {3}},
      {1, "alpha", {3, 0}},               // host
      {1, "BET", {3, 1}},
      {2, "-01-", {2, 0}},                // date in its column form (the C locale's here)
      {2, "2009-", {1, 0}},
      {2, "03-15", {1}},
      {3, "/home", {2, 0}},               // inputs
      {3, "zzz", {}},
      {0, "", {3, 2, 1, 0}},              // no text: every row
  };
  for (const Case& c : cases) {
    d->GetFieldBox()->setCurrentIndex(c.field);
    d->GetSearchEdit()->setText(QString::fromUtf8(c.text));
    d->SearchReports();
    std::vector<uint32_t> want;
    for (int i : c.rows) want.push_back(id[i]);
    EXPECT_EQ(RowIds(d), want) << c.field << " '" << c.text << "'";
  }

  // Return in the edit redraws and leaves the dialog open; a change of
  // either combo empties the text and shows every row of the type.
  d->show();
  d->GetFieldBox()->setCurrentIndex(0);
  d->GetSearchEdit()->setFocus();
  QTest::keyClicks(d->GetSearchEdit(), "xab");
  QTest::keyClick(d->GetSearchEdit(), Qt::Key_Return);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(RowIds(d), std::vector<uint32_t>{id[0]});
  d->GetFieldBox()->setCurrentIndex(1);
  EXPECT_TRUE(d->GetSearchEdit()->text().isEmpty());
  EXPECT_EQ(RowIds(d).size(), 4u);
  d->GetSearchEdit()->setText("gamma");
  d->SearchReports();
  EXPECT_EQ(RowIds(d).size(), 1u);
  d->GetTypeBox()->setCurrentIndex(1);
  EXPECT_TRUE(d->GetSearchEdit()->text().isEmpty());
  EXPECT_EQ(RowIds(d).size(), 4u);
  d->GetTypeBox()->setCurrentIndex(2);
  EXPECT_TRUE(RowIds(d).empty());
  d->ClearSearch();
  EXPECT_EQ(d->GetTypeBox()->currentIndex(), 0);
  EXPECT_EQ(RowIds(d).size(), 4u);
}

TEST_F(ReportsDlg, DialogLayoutMenuAndSelectionMessages) {
  KEL_SqlReportsDlg* d = Browser();
  EXPECT_TRUE(RowIds(d).empty());
  EXPECT_EQ(d->windowTitle(), "Report Database");
  EXPECT_GE(d->minimumWidth(), 680);
  EXPECT_GE(d->minimumHeight(), 316);
  QWidget* focus = qrxtest::Focused(d);
  EXPECT_EQ(focus, d->GetButton("Close"));

  std::unique_ptr<QMenu> menu(d->BuildContextMenu());
  std::vector<std::string> entries;
  for (QAction* a : menu->actions()) {
    entries.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    EXPECT_TRUE(a->isEnabled());
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"Open Report ...", "-", "Import Reports ...",
                                                "Export Reports ...", "-", "Delete"}));

  // On an empty database the actions on selected reports say what they need.
  PromptScript script;
  d->OpenReport();
  d->ExportReports();
  d->DeleteReports();
  ASSERT_EQ(script.count(), 3u);
  EXPECT_EQ(script.requests()[0].text, "Select a report to open");
  EXPECT_EQ(script.requests()[1].text, "Select one or more reports to export.");
  EXPECT_EQ(script.requests()[2].text, "Select one or more reports to delete.");
  for (const auto& r : script.requests()) EXPECT_EQ(r.title, "Message");

  // Escape rejects the dialog.
  QTest::keyClick(qrxtest::Focused(d), Qt::Key_Escape);
  EXPECT_FALSE(d->isVisible());
}

TEST_F(ReportsDlg, OpensEachTypeThroughItsOpenerAndNothingForAnUnknownType) {
  SeedFiveTypes();
  ASSERT_FALSE(HasFatalFailure());
  const uint32_t unknown = InsertRow(999, 1, "2025-11-01 09:00:00", "delta", "odd", "/y");
  KEL_SqlReportsDlg* d = Browser();
  std::vector<std::string> opened;
  d->SetWindowHook([&](QDialog* window) {
    if (auto* cls = dynamic_cast<KEL_QuorixClsDlg*>(window)) {
      opened.push_back("classification");
      EXPECT_GT(cls->GetModel()->rowCount(), 0);
    } else if (auto* search = dynamic_cast<KEL_QuorixSearchProcDlg*>(window)) {
      opened.push_back("search");
      EXPECT_TRUE(qrxtest::WaitUntil([&] { return search->GetModel()->rowCount() == 2; }));
    } else if (dynamic_cast<KEL_QuorixDupDlg*>(window)) {
      opened.push_back("duplicates");
    } else if (dynamic_cast<KEL_QuorixSizeDlg*>(window)) {
      opened.push_back("disk space");
    } else if (dynamic_cast<KEL_QuorixMonProcDlg*>(window)) {
      opened.push_back("monitor");
    } else {
      opened.push_back("other");
    }
    QTimer::singleShot(0, window, &QDialog::reject);
  });

  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {203, "classification"}, {208, "search"}, {201, "duplicates"}, {202, "disk space"}, {204, "monitor"}};
  for (const auto& [type, window] : cases) {
    PromptScript script;
    opened.clear();
    Select(d, {IdOfType(type)});
    d->OpenReport();
    EXPECT_EQ(opened, std::vector<std::string>{window}) << type;
    EXPECT_EQ(script.count(), 0u) << type;
  }

  // A double click opens the current row.
  opened.clear();
  Select(d, {IdOfType(203)});
  d->ItemClicked(Row(d, IdOfType(208)), 1);
  EXPECT_EQ(opened, std::vector<std::string>{"classification"});

  // An unknown type: its line in the log, no window, no box.
  qrxtest::ReportCapture log;
  PromptScript script;
  opened.clear();
  Select(d, {unknown});
  d->OpenReport();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(script.count(), 0u);
  EXPECT_TRUE(log.Has("Unsupported report type - 999", 5));

  // A row whose report left the index opens nothing, silently.
  Select(d, {IdOfType(203)});
  d->GetIndex()->DeleteReport(IdOfType(203));
  d->OpenReport();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(script.count(), 0u);
}

TEST_F(ReportsDlg, LoadAboveFiftyThousandFilesWaitsBehindAProgressDialog) {
  SaveSearch("10:00:05", 50001);
  ASSERT_FALSE(HasFatalFailure());
  SaveSearch("10:00:06", 50000);
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlReportsDlg* d = Browser();
  const std::vector<uint32_t> ids = RowIds(d);  // newest first: 50,000 then 50,001
  ASSERT_EQ(ids.size(), 2u);
  std::vector<int> rows;
  d->SetWindowHook([&](QDialog* window) {
    auto* search = dynamic_cast<KEL_QuorixSearchProcDlg*>(window);
    EXPECT_NE(search, nullptr);
    if (search) rows.push_back(search->GetModel() ? 1 : 0);
    QTimer::singleShot(0, window, &QDialog::reject);
  });

  Select(d, {ids[0]});
  EXPECT_EQ(d->GetIndex()->FindReport(ids[0])->GetTotalFiles(), 50000u);
  d->OpenReport();
  EXPECT_EQ(d->GetLoadProgressShown(), 0);
  EXPECT_EQ(rows.size(), 1u);

  Select(d, {ids[1]});
  EXPECT_EQ(d->GetIndex()->FindReport(ids[1])->GetTotalFiles(), 50001u);
  d->OpenReport();
  EXPECT_EQ(d->GetLoadProgressShown(), 1);  // and it closed by itself
  EXPECT_EQ(rows.size(), 2u);
}

// Loads of both sizes (the wait box up to 50,000 files, the progress
// dialog above) while another session holds the report's tables: the
// window's own timer keeps firing during the wait, and the report opens
// once the tables are free.
TEST_F(ReportsDlg, LoadsKeepTheWindowAnsweringWhileTheServerHoldsTheTables) {
  SaveSearch("10:00:05", 50001);
  ASSERT_FALSE(HasFatalFailure());
  SaveSearch("10:00:06", 50000);
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlReportsDlg* d = Browser();
  d->show();
  const std::vector<uint32_t> ids = RowIds(d);
  ASSERT_EQ(ids.size(), 2u);
  int opened = 0;
  d->SetWindowHook([&](QDialog* window) {
    ++opened;
    QTimer::singleShot(0, window, &QDialog::reject);
  });
  std::string lock;
  {
    uint32_t st = 0;
    ASSERT_EQ(m_.CreateStatement(&st), 1);
    ASSERT_EQ(m_.Execute(st, "SHOW TABLES"), 1);
    std::string table;
    while (m_.Fetch(st) == 1 && m_.GetText(st, 1, &table))
      lock += (lock.empty() ? "LOCK TABLES " : ", ") + table + " WRITE";
    m_.DeleteStatement(st);
  }
  for (uint32_t id : ids) {
    SCOPED_TRACE(id);
    KEL_SqlManager holder;
    ASSERT_EQ(Connect(&holder), 1);
    ASSERT_EQ(holder.ExecuteDirect(lock.c_str()), 1);
    // Freed from a thread of its own: a window that did not answer could
    // not free them.
    std::thread release([&holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      holder.ExecuteDirect("UNLOCK TABLES");
    });
    // Ticks of the window's timer while the load waits behind its box.
    int ticksWhileWaiting = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      QWidget* box = QApplication::activeModalWidget();
      auto* progress = dynamic_cast<KEL_ProgressDlg*>(box);
      if ((progress && progress->GetProgressObj()->GetProcessStatus() == 11) ||
          dynamic_cast<KEL_WaitDlg*>(box))
        ++ticksWhileWaiting;
    });
    tick.start();
    const int before = opened;
    Select(d, {id});
    d->OpenReport();
    tick.stop();
    release.join();
    EXPECT_EQ(opened, before + 1);
    EXPECT_GT(ticksWhileWaiting, 0) << "the window handled nothing while the load waited";
  }
  EXPECT_EQ(d->GetLoadProgressShown(), 1);
}

TEST_F(ReportsDlg, ExportTwoThenImportThemIntoAnEmptiedDatabaseOnce) {
  SeedFiveTypes();
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlReportsDlg* d = Browser();
  const uint32_t cls = IdOfType(203), search = IdOfType(208);
  qrxtest::TempDir out;
  {
    PromptScript script;
    ProgressCloser closer;
    script.ChoosePath(out.path());
    Select(d, {cls, search});
    d->ExportReports();
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].title, "Select a Directory To Export Reports To");
    EXPECT_EQ(closer.statuses, std::vector<std::string>{"Operation Successfully Completed"});
  }
  const std::string a = KEL_SqlReporter::BuildReportFileName(out.path(), cls);
  const std::string b = KEL_SqlReporter::BuildReportFileName(out.path(), search);
  EXPECT_EQ(qrxtest::ListDir(out.path()),
            (std::vector<std::string>{a.substr(a.rfind('/') + 1), b.substr(b.rfind('/') + 1)}));
  EXPECT_TRUE(d->GetView()->selectedItems().isEmpty());  // redrawn

  // Emptied, then both imported through the Add button's chooser; again:
  // nothing stored twice.
  for (uint32_t id : Ids()) ASSERT_EQ(m_.DeleteReport(id), 1);
  for (int round = 0; round < 2; ++round) {
    PromptScript script;
    ProgressCloser closer;
    script.ChoosePath(a + "\n" + b);
    d->GetView()->clearSelection();
    d->GetButton("Add")->click();
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].title, "Import Reports");
    EXPECT_EQ(script.requests()[0].filter, "Report Files (*.qzr)");
    // The second time both are stored already: the import says so.
    EXPECT_EQ(closer.statuses,
              std::vector<std::string>{round == 0
                                           ? "Operation Successfully Completed"
                                           : "Operation Completed: 0 stored, 2 skipped (already "
                                             "stored)"});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 2) << round;
    ASSERT_EQ(d->GetIndex()->GetCount(), 2u);
    std::multiset<uint32_t> types;
    for (size_t i = 0; i < 2; ++i) types.insert(d->GetIndex()->GetItem(i)->GetReportType());
    EXPECT_EQ(types, (std::multiset<uint32_t>{203, 208}));
  }
}

TEST_F(ReportsDlg, BackupIntoAFolderWithOldReportFilesFollowsEachAnswer) {
  SeedFiveTypes();
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlReportsDlg* d = Browser();
  std::set<std::string> backup;  // the files a backup writes
  for (uint32_t id : Ids()) {
    const std::string f = KEL_SqlReporter::BuildReportFileName("/x", id);
    backup.insert(f.substr(f.rfind('/') + 1));
  }
  struct Case {
    QMessageBox::StandardButton answer;
    bool oldKept;
    bool written;
  };
  const std::vector<Case> cases = {{QMessageBox::Cancel, true, false},
                                   {QMessageBox::No, true, true},
                                   {QMessageBox::Yes, false, true}};
  for (const Case& c : cases) {
    qrxtest::TempDir dir;
    dir.WriteFile("quorix_report_9999.qzr", "an old backup");
    dir.WriteFile("OLD.QZR", "an old backup in capitals");
    dir.WriteFile("notes.txt", "kept");
    PromptScript script;
    ProgressCloser closer;
    script.ChoosePath(dir.path());
    script.Answer(c.answer);
    d->BackupDatabase();
    ASSERT_EQ(script.count(), 2u);
    EXPECT_EQ(script.requests()[0].title, "Select a Directory To Backup Database To");
    const auto& ask = script.requests()[1];
    EXPECT_EQ(ask.kind, KEL_GuiPrompt::Warning);
    EXPECT_EQ(ask.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(ask.defaultButton, QMessageBox::No) << "a delete cannot be undone: No is the default";
    std::set<std::string> want = {"notes.txt"};
    if (c.oldKept) want.insert({"quorix_report_9999.qzr", "OLD.QZR"});
    if (c.written) want.insert(backup.begin(), backup.end());
    const std::vector<std::string> have = qrxtest::ListDir(dir.path());
    EXPECT_EQ(std::set<std::string>(have.begin(), have.end()), want) << c.answer;
    EXPECT_EQ(closer.statuses.size(), c.written ? 1u : 0u);
  }
  EXPECT_EQ(d->GetIndex()->GetCount(), 5u);
}

TEST_F(ReportsDlg, RestoreBringsBackEveryReportAndRefusesADamagedBackup) {
  SeedFiveTypes();
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlReportsDlg* d = Browser();
  const std::set<uint32_t> all = DbIds();
  qrxtest::TempDir good;
  {
    PromptScript script;
    ProgressCloser closer;
    script.ChoosePath(good.path());
    d->BackupDatabase();
    ASSERT_EQ(closer.statuses, std::vector<std::string>{"Operation Successfully Completed"});
  }
  ASSERT_EQ(qrxtest::ListDir(good.path()).size(), 5u);

  // A damaged copy of the backup: refused, every report still stored and
  // listed.
  qrxtest::TempDir bad;
  for (const std::string& name : qrxtest::ListDir(good.path()))
    bad.WriteFile(name, qrxtest::ReadFile(good.path() + "/" + name));
  bad.WriteFile(qrxtest::ListDir(good.path()).back(), "not a report");
  {
    PromptScript script;
    ProgressCloser closer;
    script.Answer(QMessageBox::Yes);
    script.ChoosePath(bad.path());
    d->RestoreDatabase();
    ASSERT_EQ(script.count(), 2u);
    EXPECT_EQ(script.requests()[0].text,
              "5 reports currently stored in the database will be deleted.\nAre you sure you want to "
              "restore the database?");
    EXPECT_EQ(script.requests()[0].defaultButton, QMessageBox::No) << "a delete cannot be undone: No is the default";
    EXPECT_EQ(script.requests()[1].title, "Select a Directory To Restore Database From");
    EXPECT_EQ(closer.statuses, std::vector<std::string>{"Operation Failed"});
  }
  EXPECT_EQ(DbIds(), all);
  EXPECT_EQ(d->GetIndex()->GetCount(), 5u);

  // One report left: the question in the singular; the good backup brings
  // every report back.
  for (uint32_t id : Ids()) {
    if (id == *all.begin()) continue;
    ASSERT_EQ(m_.DeleteReport(id), 1);
  }
  ASSERT_EQ(d->FillDialog(), 1);
  {
    PromptScript script;
    ProgressCloser closer;
    script.Answer(QMessageBox::Yes);
    script.ChoosePath(good.path());
    d->RestoreDatabase();
    ASSERT_GE(script.count(), 1u);
    EXPECT_TRUE(script.requests()[0].text.startsWith("1 report currently stored"));
    EXPECT_EQ(closer.statuses, std::vector<std::string>{"Operation Successfully Completed"});
  }
  EXPECT_EQ(d->GetIndex()->GetCount(), 5u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE status = 1"), 5);

  // Answered No, or the folder chooser cancelled: nothing happens.
  {
    PromptScript script;
    script.Answer(QMessageBox::No);
    d->RestoreDatabase();
    EXPECT_EQ(script.count(), 1u);
    script.Answer(QMessageBox::Yes);
    d->RestoreDatabase();
    EXPECT_EQ(script.count(), 3u);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 5);
}

// Escape on a restore's progress asks first; "No" lets it go on, "Yes"
// stops it: the reports restored so far stay whole and listed, and no
// report is left half restored.
TEST_F(ReportsDlg, RestoreClosedHalfWayAsksAndLeavesNoHalfRestoredReport) {
  constexpr int kReports = 10;
  for (int i = 0; i < kReports; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "14:00:%02d", i);
    SaveSearch(time, 20000);
    ASSERT_FALSE(HasFatalFailure());
  }
  KEL_SqlReportsDlg* d = Browser();
  qrxtest::TempDir saved;
  {
    PromptScript script;
    ProgressCloser closer;
    script.ChoosePath(saved.path());
    d->BackupDatabase();
    ASSERT_EQ(closer.statuses, std::vector<std::string>{"Operation Successfully Completed"});
  }
  PromptScript script;
  script.Answer(QMessageBox::Yes);  // the reports stored now will be deleted
  script.ChoosePath(saved.path());
  script.Answer(QMessageBox::No);   // Stop restoring? No
  script.Answer(QMessageBox::Yes);  // Stop restoring? Yes
  bool stillOpenAfterNo = false;
  // Should the restore end before the keys reach it, its dialog is closed
  // here and the test fails on what it finds instead of waiting forever.
  ProgressCloser closer;
  qrxtest::AnswerNextModal([&](QDialog* progress) {
    auto* job = static_cast<KEL_ProgressDlg*>(progress)->GetProgressObj();
    // Well into the third report, or past it on a slow machine.
    auto reportUnderWay = [job] {
      unsigned long number = 0;
      return std::sscanf(job->GetStatusString().c_str(), "Restoring Report %lu ", &number) == 1
                 ? number
                 : 0ul;
    };
    ASSERT_TRUE(qrxtest::WaitUntil([&] {
      const unsigned long report = reportUnderWay();
      return job->GetProcessStatus() != 11 ||
             (report == 3 && job->GetStageProgress() > 0) || (report > 3 && report < static_cast<unsigned long>(kReports));
    }, 60000));
    ASSERT_EQ(job->GetProcessStatus(), 11u);
    QTest::keyClick(qrxtest::Focused(progress), Qt::Key_Escape);
    stillOpenAfterNo = progress->isVisible();
    QTest::keyClick(qrxtest::Focused(progress), Qt::Key_Escape);
  });
  d->RestoreDatabase();
  EXPECT_TRUE(stillOpenAfterNo);
  ASSERT_EQ(script.count(), 4u);
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(script.requests()[i].text, "Stop restoring? Reports restored so far stay.");
    EXPECT_EQ(script.requests()[i].buttons, QMessageBox::Yes | QMessageBox::No);
  }
  const std::vector<uint32_t> ids = ExpectWholeSearchReportsOnly(kReports, 20000);
  EXPECT_EQ(d->GetIndex()->GetCount(), ids.size());
}

TEST_F(ReportsDlg, RestoreAndBackupFoldersWithoutReportsOrUnreadable) {
  KEL_SqlReportsDlg* d = Browser();
  // An empty index asks nothing before the chooser.
  qrxtest::TempDir empty;
  empty.WriteFile("readme.txt", "no reports here");
  {
    PromptScript script;
    script.ChoosePath(empty.path());
    d->RestoreDatabase();
    ASSERT_EQ(script.count(), 2u);
    EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Folder);
    EXPECT_EQ(script.requests()[1].text, "There are no report files in the specified directory.");
  }
  // A folder that cannot be listed, for the restore and for the backup.
  for (int restore = 0; restore < 2; ++restore) {
    qrxtest::ReportCapture log;
    PromptScript script;
    script.ChoosePath(empty.path());
    script.OnRequest([](const KEL_GuiPrompt::Request& r) {
      if (r.kind == KEL_GuiPrompt::Folder) KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
    });
    restore ? d->RestoreDatabase() : d->BackupDatabase();
    KEL_FaultDisarmAll();
    EXPECT_EQ(script.count(), 1u) << restore;
    EXPECT_TRUE(log.Has("Cannot parse the backup directory - " + empty.path(), 5)) << restore;
    EXPECT_EQ(qrxtest::ListDir(empty.path()), std::vector<std::string>{"readme.txt"});
  }
}

TEST_F(ReportsDlg, DeleteAsksInSingularOrPluralAndKeepsAReportTheDatabaseKept) {
  SeedFiveTypes();
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlReportsDlg* d = Browser();
  // One report: asked in the singular; "No" keeps it.
  {
    PromptScript script;
    script.Answer(QMessageBox::No);
    Select(d, {IdOfType(204)});
    d->DeleteReports();
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].text, "Are you sure you want to delete 1 selected report?");
    EXPECT_EQ(script.requests()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(script.requests()[0].defaultButton, QMessageBox::No) << "a delete cannot be undone: No is the default";
    EXPECT_EQ(DbIds().size(), 5u);
    ProgressCloser closer;
    script.Answer(QMessageBox::Yes);
    Select(d, {IdOfType(204)});
    d->DeleteReports();
    EXPECT_EQ(closer.statuses, std::vector<std::string>{"Operation Successfully Completed"});
  }
  EXPECT_EQ(DbIds().count(IdOfType(204)), 0u);
  EXPECT_EQ(Row(d, IdOfType(204)), nullptr);

  // Three, while the database refuses one of them: that one stays stored
  // and listed, and the run ends failed.
  const uint32_t kept = IdOfType(202);
  ASSERT_EQ(m_.ExecuteDirect(("CREATE TRIGGER refuse_delete BEFORE DELETE ON reports FOR EACH ROW "
                              "BEGIN IF OLD.id = " + std::to_string(kept) +
                              " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; "
                              "END IF; END").c_str()),
            1);
  {
    qrxtest::ReportCapture log;
    PromptScript script;
    ProgressCloser closer;
    script.Answer(QMessageBox::Yes);
    d->GetTypeBox()->setCurrentIndex(0);
    Select(d, {IdOfType(201), kept, IdOfType(208)});
    d->DeleteReports();
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].text, "Are you sure you want to delete 3 selected reports?");
    EXPECT_EQ(closer.statuses, std::vector<std::string>{"Operation Failed"});
    EXPECT_TRUE(log.Has("Cannot delete report " + std::to_string(kept), 5));
  }
  ASSERT_EQ(m_.ExecuteDirect("DROP TRIGGER refuse_delete"), 1);
  EXPECT_EQ(DbIds(), (std::set<uint32_t>{IdOfType(203), kept}));
  EXPECT_EQ(RowIds(d), (std::vector<uint32_t>{IdOfType(203), kept}));
}

TEST_F(ReportsDlg, ReconnectsAfterTheConnectionWasCut) {
  SeedFiveTypes();
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlReportsDlg* d = Browser();
  // The server drops the browser's connection.
  int64_t connection = -1;
  {
    uint32_t st = 0;
    ASSERT_EQ(sql_.CreateStatement(&st), 1);
    ASSERT_EQ(sql_.Execute(st, "SELECT CONNECTION_ID()"), 1);
    ASSERT_EQ(sql_.Fetch(st), 1);
    sql_.GetInt64(st, 1, &connection);
    sql_.DeleteStatement(st);
  }
  ASSERT_EQ(m_.ExecuteDirect(("KILL CONNECTION " + std::to_string(connection)).c_str()), 1);
  EXPECT_EQ(d->FillDialog(), 1);
  EXPECT_EQ(RowIds(d).size(), 5u);

  // A backup stopped by closing its progress dialog at once.
  qrxtest::TempDir out;
  {
    qrxtest::ReportCapture log;
    PromptScript script;
    script.ChoosePath(out.path());
    qrxtest::AnswerNextModal([](QDialog* progress) { progress->reject(); });
    d->BackupDatabase();
    for (const std::string& text : log.texts())
      EXPECT_EQ(text.find(db_.password), std::string::npos) << text;
  }
  EXPECT_TRUE(sql_.IsConnected());
  EXPECT_FALSE(sql_.IsCancelled());
  EXPECT_EQ(d->FillDialog(), 1);
  EXPECT_EQ(RowIds(d).size(), 5u);
}

TEST_F(ReportsDlg, ChartsNeedMoreThanOneHostOrOwner) {
  // One host, one owner: every file's owner stored as "root".
  Seed({{202, "alpha", "/a", "daily", "2026/03/01", 0}}, [](const seeddb::Plan&, KEL_UserList* owners) {
    for (const char* name : {"daemon", "bin"}) {
      KEL_UserInfo* owner = nullptr;
      if (owners->GetUserInfo(name, &owner)) owner->SetUserName("root");
    }
  });
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlReportsDlg* d = Browser();
  std::vector<std::string> opened;
  d->SetWindowHook([&](QDialog* window) {
    opened.push_back(dynamic_cast<KEL_SqlUsersDlg*>(window) ? "users" : "hosts");
    QTimer::singleShot(0, window, &QDialog::reject);
  });
  {
    PromptScript script;
    d->GetButton("Hosts")->click();
    d->GetButton("Users")->click();
    ASSERT_EQ(script.count(), 2u);
    EXPECT_EQ(script.requests()[0].text,
              "There are not enough reports in the database to show disk usage\nstatistics per "
              "host. Submit disk space analysis or file classification\nreports from multiple hosts "
              "and try again.");
    EXPECT_EQ(script.requests()[1].text,
              "There are not enough reports in the database to show users' statistics.\nSubmit "
              "reports containing files owned by multiple users and try again.");
  }
  EXPECT_TRUE(opened.empty());

  // Three hosts and three owners: both chart windows open.
  Seed({{202, "beta", "/a", "daily", "2026/03/02", 0}, {202, "gamma", "/b", "daily", "2026/03/03", 0}});
  ASSERT_FALSE(HasFatalFailure());
  PromptScript script;
  d->ViewHosts();
  d->ViewUsers();
  EXPECT_EQ(script.count(), 0u);
  EXPECT_EQ(opened, (std::vector<std::string>{"hosts", "users"}));
}

TEST_F(ReportsDlg, Gallery) {
  SeedFiveTypes();
  ASSERT_FALSE(HasFatalFailure());
  InsertRow(999, 1, "2025-11-01 09:00:00", "delta", "unknown kind", "/y");
  KEL_SqlReportsDlg* d = Browser();
  d->show();
  EXPECT_TRUE(qrxtest::SaveToGallery(d, "sql_reports_browser"));
}

}  // namespace
