// The synchronisation preview window over real preview scans run by the
// task manager on the two-tree fixture, over stand-in tasks for the states
// a scan passes through, over a report a thread keeps filling, and over a
// report of 100,000 records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QIdentityProxyModel>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/sync/KEL_SyncCommandOperation.h"
#include "core/sync/KEL_SyncManager.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/sync/KEL_SyncOptionsDlg.h"
#include "gui/sync/KEL_SyncPreviewDlg.h"
#include "gui/sync/KEL_SyncPropDlg.h"
#include "platform/sys/KEL_System.h"
#include "tests/gui/organizer/OrganizerTestUtil.h"
#include "tests/gui/sync/SyncGuiFixture.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "tests/support/gui/PreviewFit.h"

namespace {

using orgtest::ModalSteps;
using qrxtest::PromptScript;
using qrxtest::WaitUntil;
using synctest::AddAction;
using synctest::CountSelected;
using synctest::Counters;
using synctest::FakeTask;
using synctest::FillMixed;

// One value for the whole button row, so a test compares all six parts in a single EXPECT_EQ.
// StateOf and the test tables fill it by position, so the order save, select, options, sync, stop,
// close must not change without changing them too.
struct Buttons {
  bool save, select, options, sync, stop;
  std::string close;
  bool operator==(const Buttons&) const = default;
};

// Reads the live widgets, so the result is a snapshot: take it again after each UpdateDialog, tick
// or command.
Buttons StateOf(const KEL_SyncPreviewDlg& dlg) {
  return {dlg.GetSaveButton()->isEnabled(),    dlg.GetSelectButton()->isEnabled(),
          dlg.GetOptionsButton()->isEnabled(), dlg.GetSyncButton()->isEnabled(),
          dlg.GetStopButton()->isEnabled(),    dlg.GetCloseButton()->text().toStdString()};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Buttons.
// Without it a failed comparison would print raw bytes. The flags print as 0 or 1.
void PrintTo(const Buttons& b, std::ostream* os) {
  *os << "save " << b.save << " select " << b.select << " options " << b.options << " sync "
      << b.sync << " stop " << b.stop << " close " << b.close;
}

// The expected style sheet of a status label. Tests compare the full string, so 13 and 1 have to
// agree with what the window uses for its own labels, and a change there has to be repeated here.
QString Kind(unsigned long kind) { return KEL_QuorStatusLabel::BuildStyleSheet(kind, 13, 1); }

// QIcon has no equality operator, so icons are compared as rendered pixels at 16 by 16. A variant
// that holds no icon gives a null image, which differs from any loaded picture.
QImage Picture(const QVariant& icon) {
  return icon.value<QIcon>().pixmap(16, 16).toImage();
}

// The expected side of an icon comparison, rendered at the same size as Picture so that equal
// icons give equal pixels.
QImage Image(const char* path) { return KEL_ImageIcon(path).pixmap(16, 16).toImage(); }

// A real mouse click in the centre of a cell. Item views receive their mouse events on the
// viewport, and visualRect is in viewport coordinates, so both the rectangle and the click use it.
void ClickCell(QTreeView* view, int row, int column) {
  // Must come before visualRect: a row outside the view has a rectangle outside the viewport, and
  // the click would miss it.
  view->scrollTo(view->model()->index(row, column));
  const QRect rect = view->visualRect(view->model()->index(row, column));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// The action types that get a row. Other types, such as 5 and 7, are skipped in the list but still
// count among the consumed records, so the row count can be smaller than the shown count.
bool IsRowType(uint32_t type) { return type == 1 || type == 2 || type == 3 || type == 4 || type == 6 || type == 8; }

// 1 when the destination path `a` is listed before `b`: "/" before any
// other byte, so a folder's entries follow it.
bool ListedBefore(const std::string& a, const std::string& b) {
  // The first differing byte decides. For "/d/a/x" and "/d/a.txt" that is "/" against ".": plain
  // byte order would put "." first, but here the folder's entry "/d/a/x" comes first.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    // char may be signed, and then bytes from 0x80 up, as in UTF-8 names, would sort before ASCII.
    // The casts keep them after it.
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  // One path is a prefix of the other, so the shorter goes first: "/d/a" before "/d/a/x". Equal
  // paths give false, which std::stable_sort requires of its comparison.
  return a.size() < b.size();
}

// Every row as the table of types says it looks, for the records of the
// report consumed so far, listed by destination path (actions on one path
// in list order).
void ExpectRowsMatchRecords(KEL_SyncPreviewDlg& dlg, KEL_SyncReport* report) {
  QAbstractItemModel* model = dlg.GetModel();
  // What one row must show. `box` tells whether column 0 has a check box, `arrow` is the resource
  // path of the picture in column 3, and `record` is the report's own record, against which the
  // model's pointer is checked.
  struct Expected {
    tagKEL_SYNC_ACTION* record;
    bool box;
    std::string op, source, arrow, dest;
  };
  std::vector<Expected> rows;
  // Counts records taken from the report, not rows. The walk below therefore advances `i` for
  // types without a row as well, and stops where the model has stopped even if the report holds
  // more.
  const uint32_t shown = dlg.GetModel()->GetShownCount();
  uint32_t i = 0;
  for (auto* a = report->GetFirstAction(); a && i < shown; a = KEL_SyncReport::GetNextAction(a), ++i) {
    if (!IsRowType(a->type)) continue;
    std::string sdir, ddir;
    // A negative id means the action has no folder on that side, and its path stays empty.
    if (a->sourceId >= 0) report->GetPath(static_cast<uint32_t>(a->sourceId), &sdir);
    if (a->destId >= 0) report->GetPath(static_cast<uint32_t>(a->destId), &ddir);
    const std::string name = a->name ? a->name : "";
    Expected e{a, false, "", "", "", ""};
    switch (a->type) {
      case 1:
      case 2:
        // Both copy directions share a text and differ in the arrow. Compression changes only the
        // destination: "a.txt" from "/src" to "/dst" is listed as "/src/a.txt" and
        // "/dst/a.txt.gz". The plain "/" join would double the slash for a root folder, so reports
        // with such a folder need checks of their own.
        e = {a, true, a->gz ? "Compress File" : "Copy File", sdir + "/" + name,
             a->type == 1 ? ":/images/gar_16px.png" : ":/images/gal_16px.png",
             ddir + "/" + name + (a->gz ? ".gz" : "")};
        break;
      // Folder creations name the folder itself, so no file name is appended, and they have no box
      // because the user can't unselect them. Type 3 has the arrow of type 2, and type 4 that of
      // type 1.
      case 3: e = {a, false, "Create Directory", sdir, ":/images/gal_16px.png", ddir}; break;
      case 4: e = {a, false, "Create Directory", sdir, ":/images/gar_16px.png", ddir}; break;
      // Deletions have no source text. A file deletion joins folder and name, while a folder
      // deletion below shows the folder path alone.
      case 6: e = {a, true, "Delete File", "", ":/images/file_delete_16px.png", ddir + "/" + name}; break;
      case 8: e = {a, true, "Delete Directory", "", ":/images/file_delete_16px.png", ddir}; break;
    }
    rows.push_back(e);
  }
  // The sort has to be stable: two actions with the same destination compare as equal, and
  // std::sort could swap them and so report a mismatch in a correct list.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Expected& x, const Expected& y) { return ListedBefore(x.dest, y.dest); });
  int row = 0;
  for (const Expected& e : rows) {
    tagKEL_SYNC_ACTION* a = e.record;
    SCOPED_TRACE("row " + std::to_string(row) + " type " + std::to_string(a->type));
    // An ASSERT, because the remaining checks of the row say nothing once it stands for another
    // record. It leaves only this helper, not the calling test.
    ASSERT_EQ(dlg.GetModel()->GetRecord(row), a);
    // The user role hands out the record's address as an integer. The report owns the record, so
    // it has to outlive the model's rows.
    EXPECT_EQ(model->data(model->index(row, 0), Qt::UserRole).value<quintptr>(),
              reinterpret_cast<quintptr>(a));
    const QVariant check = model->data(model->index(row, 0), Qt::CheckStateRole);
    // A row without a box must return an invalid variant, not Unchecked, since a view draws an
    // empty box for any valid check state.
    EXPECT_EQ(check.isValid(), e.box);
    if (e.box) {
      EXPECT_EQ(check.toInt(), a->selected ? Qt::Checked : Qt::Unchecked);
    }
    EXPECT_EQ(bool(model->flags(model->index(row, 0)) & Qt::ItemIsUserCheckable), e.box);
    // Rows without a box carry a folder picture in the same column instead.
    if (!e.box) {
      EXPECT_EQ(Picture(model->data(model->index(row, 0), Qt::DecorationRole)),
                Image(":/images/quor_folder_16px.png"));
    }
    EXPECT_EQ(model->data(model->index(row, 1)).toString().toStdString(), e.op);
    EXPECT_EQ(model->data(model->index(row, 2)).toString().toStdString(), e.source);
    EXPECT_EQ(Picture(model->data(model->index(row, 3), Qt::DecorationRole)), Image(e.arrow.c_str()));
    EXPECT_EQ(model->data(model->index(row, 4)).toString().toStdString(), e.dest);
    ++row;
  }
  // The loop only proves that the expected rows are there. This catches surplus rows at the end.
  EXPECT_EQ(row, model->rowCount());
}

// Runs each test against a temporary directory, a user configuration and a task manager of its
// own. `user_` is a reference into `context_`, so `context_` must be declared before it. Tests
// that need a genuine report call Scan and then Report; the others use the fixture only for its
// configuration and context.
class SyncPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    // The configuration is completed before the manager is built on it: default options, an
    // existing tasks directory inside the temporary one, and the task limit.
    user_.InitDefaultAdvancedOptions();
    user_.SetTasksDirectory((dir_.path() + "/tasks").c_str());
    ASSERT_EQ(mkdir((dir_.path() + "/tasks").c_str(), 0700), 0);
    user_.SetMaxTaskCount(10);
    manager_ = std::make_unique<KEL_TaskManager>(nullptr, &user_, nullptr);
    ASSERT_EQ(manager_->Init(1), 1);
  }
  // Ends the manager while the scan task, the operation and the configuration still exist; the
  // members themselves are destroyed only after TearDown.
  void TearDown() override { manager_.reset(); }

  // A preview scan of a fresh pair of fixture trees in `mode`, to its end.
  void Scan(uint32_t mode) {
    // The mode is part of the folder name, so a test that scans several modes gets a separate pair
    // of trees for each: mode 3 works below "m3", mode 5 below "m5". The second argument is true
    // from mode 5 up.
    trees_ = qrxtest::MakeSyncTrees(dir_.path() + "/m" + std::to_string(mode), mode >= 5);
    op_ = std::make_unique<KEL_SyncCommandOperation>(&user_);
    KEL_SyncOperation& op = op_->GetOperation();
    op.SetSourceDirectory(trees_.source.c_str());
    op.SetDestDirectory(trees_.dest.c_str());
    op.SetSyncMode(mode);
    op.SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
    ASSERT_EQ(KEL_DoSync(manager_.get(), op_.get(), "Mirror Home", &scan_, KEL_START_NOW, nullptr), 1);
    scan_->SetVisible(1);  // the window is about to show it: its end keeps the report
    // Waits for the completed state alone, so a scan that ends in any other way runs into the time
    // limit and its state is printed.
    ASSERT_TRUE(WaitUntil([&] { return scan_->GetStatus() == KEL_STATE_COMPLETED; }, 30000))
        << scan_->GetStatus();
  }
  // Null when the task's process manager is of another class or absent; Report passes that on as a
  // null report. Scan must have set `scan_` first.
  KEL_SyncManager* Engine() { return dynamic_cast<KEL_SyncManager*>(scan_->GetProcessManager()); }
  KEL_SyncReport* Report() { return Engine() ? Engine()->GetSyncReport() : nullptr; }

  qrxtest::TempDir dir_;
  KEL_AppContext context_;
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
  std::unique_ptr<KEL_TaskManager> manager_;
  std::unique_ptr<KEL_SyncCommandOperation> op_;
  qrxtest::SyncTrees trees_;
  KEL_TaskRef scan_;
};

// Runs the scan once for each of three modes and checks the finished window against the report it
// produced. Mode 0 must give exactly the types 1, 4, 6 and 8, mode 3 copies in both directions,
// and mode 5 alone compressed copies.
TEST_F(SyncPreview, RealScansOfEveryKindListEachTypeAsItsRow) {
  for (uint32_t mode : {0u, 3u, 5u}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Scan(mode);
    KEL_SyncReport* report = Report();
    ASSERT_NE(report, nullptr);
    ASSERT_GT(report->GetActionCount(), 0u);
    KEL_SyncPreviewDlg dlg(nullptr, context_, manager_.get(), scan_.get(), report, 0);
    // Follows every change signal of the model and aborts on the first inconsistency, for instance
    // rows inserted without the matching begin and end calls. Declared after the dialog, so it is
    // gone before the model is.
    QAbstractItemModelTester tester(dlg.GetModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(dlg.windowTitle(), "Mirror Home");
    ASSERT_EQ(dlg.UpdateDialog(), 1);
    EXPECT_EQ(scan_->IsVisible(), 1);
    while (dlg.GetModel()->GetShownCount() < report->GetActionCount()) dlg.OnTimer();
    // The ticks above have drained the report, so this compares the complete list and not just a
    // first part.
    ExpectRowsMatchRecords(dlg, report);
    std::set<uint32_t> types;
    bool compressed = false;
    for (auto* a = report->GetFirstAction(); a; a = KEL_SyncReport::GetNextAction(a)) {
      // Collected from the report rather than the rows, so types that get no row would show up
      // too.
      types.insert(a->type);
      compressed |= a->gz != 0;
    }
    if (mode == 0) {
      EXPECT_EQ(types, (std::set<uint32_t>{1, 4, 6, 8}));
    }
    if (mode == 3) {
      EXPECT_TRUE(types.count(2) && types.count(1)) << "both directions";
    }
    EXPECT_EQ(compressed, mode == 5);
    // A finished scan with selected actions: everything is enabled except Stop.
    EXPECT_EQ(StateOf(dlg), (Buttons{true, true, true, true, false, "Close"}));
    EXPECT_NE(dlg.GetStatusLabel()->text().indexOf("Selected for Synchronization"), -1);
    EXPECT_EQ(dlg.GetStatusLabel()->styleSheet(), Kind(KEL_STATUS_PROGRESS));
    const uint32_t total = report->GetTotalFiles();
    EXPECT_TRUE(dlg.GetStatusText()->text().startsWith(QString("%1 Files, ").arg(total)));
    scan_ = KEL_TaskRef();
  }
}

// The user unselects the deletions (most of them not listed yet) and
// synchronises: the processing run carries out the rest and deletes nothing.
TEST_F(SyncPreview, UnselectedDeletionsAreNotCarriedOutAndOptionsReachTheRun) {
  // Mode 0 yields copies, folder creations and both kinds of deletion, so the run has something to
  // do and something to leave alone.
  Scan(0);
  KEL_SyncReport* report = Report();
  KEL_SyncPreviewDlg dlg(nullptr, context_, manager_.get(), scan_.get(), report, 0);
  PromptScript prompts;
  dlg.UpdateDialog();
  // No tick has run yet. The command therefore has to work on the report's records and can't rely
  // on rows.
  dlg.UnselectAllDeleteActions();
  for (auto* a = report->GetFirstAction(); a; a = KEL_SyncReport::GetNextAction(a)) {
    EXPECT_EQ(a->selected, (a->type == 6 || a->type == 8) ? 0u : 1u) << a->type;
  }
  EXPECT_EQ(Counters(report), CountSelected(report));

  // Options: the performance settings of the engine's own operation, only
  // when accepted.
  KEL_ProcessOptions* perf = Engine()->GetSyncOperation()->GetProcessOptions();
  const uint32_t streams = perf->GetStreamCount();
  // Rejecting comes first so that the starting value is still there to compare with. With 4
  // streams the spin box is set to 7 in both rounds: the first must leave 4, the second must give
  // 7.
  for (bool accept : {false, true}) {
    ModalSteps options;
    // Prepared before the click, because the click opens a modal dialog and returns only when that
    // has ended. The step runs inside it and has to close it.
    options.Then([&](QDialog* d) {
             auto* sync = dynamic_cast<KEL_SyncOptionsDlg*>(d);
             ASSERT_NE(sync, nullptr);
             ASSERT_EQ(sync->GetTabs()->count(), 1) << "the performance page only";
             auto* spin = d->findChild<QSpinBox*>();
             ASSERT_NE(spin, nullptr);
             spin->setValue(static_cast<int>(streams) + 3);
             accept ? d->accept() : d->reject();
           })
        .Start();
    dlg.GetOptionsButton()->click();
    // Zero steps left proves that the dialog did open; otherwise the checks inside the step would
    // have been skipped silently.
    EXPECT_EQ(options.Left(), 0u);
    EXPECT_EQ(perf->GetStreamCount(), accept ? streams + 3 : streams);
  }

  // Sync only accepts the window and stops its timer. The processing run is started by the lines
  // that follow.
  dlg.Sync();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.GetTimerId(), -1);
  // From here the test does by hand what follows an accepted preview: it saves the scan's state to
  // the tasks directory, marks the task as no longer shown, copies the engine's operation, with
  // the options set above, into a new one and starts the run from the scan task.
  ASSERT_EQ(scan_->SaveState(user_.GetTasksDirectory()), 1);
  scan_->SetVisible(0);
  KEL_SyncCommandOperation processing(&user_);
  ASSERT_EQ(processing.GetOperation().SetContent(Engine()->GetSyncOperation()), 1);
  KEL_TaskRef proc;
  ASSERT_EQ(KEL_DoSyncProc(manager_.get(), &processing, scan_.get(), &proc, KEL_START_NOW, nullptr), 1);
  // Waits for any end, not just success, so a failed run reaches the file checks at once instead
  // of using up the time limit.
  ASSERT_TRUE(WaitUntil([&] { auto s = proc->GetStatus(); return s != KEL_STATE_PENDING && s != KEL_STATE_RUNNING; }, 30000));
  struct stat st;
  // lstat returns 0 when the entry exists. Both "donly" paths must have survived, while
  // "missing.txt" can be there only if the selected copy ran.
  EXPECT_EQ(lstat((trees_.dest + "/donly.txt").c_str(), &st), 0) << "an unselected delete ran";
  EXPECT_EQ(lstat((trees_.dest + "/donly_dir/sub/f2.txt").c_str(), &st), 0);
  EXPECT_EQ(lstat((trees_.dest + "/missing.txt").c_str(), &st), 0) << "a selected copy did not run";
}

// Checks how the list grows tick by tick, including rows that have to be inserted between existing
// ones, and how paths are joined for unusual folders.
TEST_F(SyncPreview, TicksConsumeAtMostHundredRecordsListedByDestinationPath) {
  KEL_SyncReport report(nullptr, &user_);
  FillMixed(&report, 250);
  auto task = FakeTask(KEL_STATE_COMPLETED);
  KEL_SyncPreviewDlg dlg(nullptr, context_, nullptr, task.get(), &report, 0);
  QAbstractItemModelTester tester(dlg.GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  dlg.UpdateDialog();
  // 250 records arrive as 100, 100 and 50. The fourth tick finds nothing new and must change
  // nothing.
  for (uint32_t expected : {100u, 200u, 250u, 250u}) {
    dlg.OnTimer();
    EXPECT_EQ(dlg.GetModel()->GetShownCount(), expected);
    // Compared after each tick, since later records can sort before rows already listed.
    ExpectRowsMatchRecords(dlg, &report);
  }
  QAbstractItemModel* model = dlg.GetModel();
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Operation");
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Source");
  EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), "");
  EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), "Destination");
  // Records appended later join at the next tick.
  FillMixed(&report, 30, 250);
  // 30 records fit into a single tick, so the count goes from 250 to 280.
  dlg.OnTimer();
  EXPECT_EQ(dlg.GetModel()->GetShownCount(), 280u);
  ExpectRowsMatchRecords(dlg, &report);

  // The root folder joins without a second "/"; an unknown folder gives the
  // name alone.
  KEL_SyncReport odd(nullptr, &user_);
  AddAction(&odd, 1, "/", "/backup", "etc.tar", 5);
  // Replaces the folder id with one this report has no folder for.
  AddAction(&odd, 6, nullptr, "/backup", "lost", 1)->destId = 4711;
  KEL_SyncPreviewDlg oddDlg(nullptr, context_, nullptr, nullptr, &odd, 0);
  oddDlg.UpdateDialog();
  oddDlg.OnTimer();
  QAbstractItemModel* m = oddDlg.GetModel();
  // Row 0 is the copy: its destination "/backup/etc.tar" starts with "/", which sorts before the
  // "l" of "lost" in row 1.
  EXPECT_EQ(m->data(m->index(0, 2)).toString(), "/etc.tar");
  EXPECT_EQ(m->data(m->index(1, 4)).toString(), "lost");
}

// Each step as a user takes it; after each the report's counters equal its
// selected records and the boxes show the flags.
TEST_F(SyncPreview, SelectionStepsKeepCountersEqualToSelectedRecords) {
  KEL_SyncReport report(nullptr, &user_);
  FillMixed(&report, 250);
  report.SetProcessStatus(KEL_STATE_COMPLETED);
  auto task = FakeTask(KEL_STATE_COMPLETED);
  KEL_SyncPreviewDlg dlg(nullptr, context_, nullptr, task.get(), &report, 0);
  PromptScript prompts;
  dlg.UpdateDialog();
  dlg.OnTimer();
  // 150 records stay unlisted during the steps, so the commands for all actions have to reach
  // beyond the rows.
  ASSERT_EQ(dlg.GetModel()->GetShownCount(), 100u);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QTreeView* view = dlg.GetView();
  QAbstractItemModel* model = dlg.GetModel();
  // Row of the nth listed record of a type, counted from 0, or -1 when there are fewer. `nth` is
  // decreased only on rows of that type, so rowOf(6, 1) gives the second file deletion.
  auto rowOf = [&](uint32_t type, int nth) {
    for (int row = 0; row < model->rowCount(); ++row)
      if (dlg.GetModel()->GetRecord(row)->type == type && nth-- == 0) return row;
    return -1;
  };
  // Reads the record behind a row. The row numbers taken below stay right only while no tick
  // inserts rows, so the steps run without one.
  auto flag = [&](int row) { return dlg.GetModel()->GetRecord(row)->selected; };
  // Replaces the highlighted rows but leaves the current index alone. Highlighting is what
  // SelectActions and UnselectActions work on; it is independent of the check boxes.
  auto highlight = [&](std::vector<int> rows) {
    view->selectionModel()->clearSelection();
    for (int row : rows)
      view->selectionModel()->select(model->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  const int copy = rowOf(1, 0), dirDelete = rowOf(8, 0), create = rowOf(4, 0), fileDelete = rowOf(6, 1);
  ASSERT_GE(copy, 0);
  ASSERT_GE(dirDelete, 0);
  ASSERT_GE(create, 0);
  // A user action and the condition that must hold right after it. Every step is followed by the
  // same comparison of counters and boxes in the loop below.
  struct Step {
    const char* name;
    std::function<void()> act;
    std::function<bool()> check;
  };
  // The steps build on each other, so their order matters. The first click unselects the copy, and
  // the next two must leave it at 0, which shows that only column 0 toggles. Folder creations stay
  // at 1 throughout. The row after the copy may be of a type without a box, so its check asks for
  // the type first.
  const std::vector<Step> steps = {
      {"click box of a copy", [&] { ClickCell(view, copy, 0); }, [&] { return flag(copy) == 0; }},
      {"click its operation column", [&] { ClickCell(view, copy, 1); }, [&] { return flag(copy) == 0; }},
      {"click its destination column", [&] { ClickCell(view, copy, 4); }, [&] { return flag(copy) == 0; }},
      {"click box of a folder deletion", [&] { ClickCell(view, dirDelete, 0); },
       [&] { return flag(dirDelete) == 0; }},
      {"click a folder creation", [&] { ClickCell(view, create, 0); }, [&] { return flag(create) == 1; }},
      {"Space on a file deletion",
       [&] {
         // A key event acts on the current row of the focused view, so both are set before Space
         // is sent.
         view->setFocus();
         view->setCurrentIndex(model->index(fileDelete, 0));
         QTest::keyClick(view, Qt::Key_Space);
       },
       [&] { return flag(fileDelete) == 0; }},
      {"Space again", [&] { QTest::keyClick(view, Qt::Key_Space); }, [&] { return flag(fileDelete) == 1; }},
      {"unselect highlighted", [&] { highlight({copy + 1, create, dirDelete + 1}); dlg.UnselectActions(); },
       [&] { return flag(create) == 1 && (!KEL_IsSyncActionCheckable(dlg.GetModel()->GetRecord(copy + 1)->type) || flag(copy + 1) == 0); }},
      {"select highlighted", [&] { highlight({copy, dirDelete}); dlg.SelectActions(); },
       [&] { return flag(copy) == 1 && flag(dirDelete) == 1; }},
      {"unselect all", [&] { dlg.UnselectAllActions(); }, [&] { return flag(copy) == 0 && flag(create) == 1; }},
      {"select all deletions", [&] { dlg.SelectAllDeleteActions(); },
       [&] { return flag(copy) == 0 && flag(fileDelete) == 1 && flag(dirDelete) == 1; }},
      {"select all", [&] { dlg.SelectAllActions(); }, [&] { return flag(copy) == 1; }},
      {"unselect all deletions", [&] { dlg.UnselectAllDeleteActions(); },
       [&] { return flag(copy) == 1 && flag(fileDelete) == 0 && flag(dirDelete) == 0; }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_TRUE(s.check());
    // The left side is what the report keeps up to date with each change, the right side a fresh
    // count over its records. A command that changes a flag without adjusting the counters fails
    // here.
    EXPECT_EQ(Counters(&report), CountSelected(&report));
    for (int row = 0; row < model->rowCount(); ++row) {
      const QVariant box = model->data(model->index(row, 0), Qt::CheckStateRole);
      if (box.isValid()) {
        ASSERT_EQ(box.toInt(), flag(row) ? Qt::Checked : Qt::Unchecked) << row;
      }
    }
  }
  // The last step reached the 150 records not listed yet: every deletion is
  // off, and later rows show it.
  for (auto* a = report.GetFirstAction(); a; a = KEL_SyncReport::GetNextAction(a))
    if (a->type == 6 || a->type == 8) {
      EXPECT_EQ(a->selected, 0u);
    }
  // Two ticks list the remaining 150 records, 100 and then 50.
  dlg.OnTimer();
  dlg.OnTimer();
  ASSERT_EQ(dlg.GetModel()->GetShownCount(), 250u);
  for (int row = 0; row < model->rowCount(); ++row) {
    const uint32_t type = dlg.GetModel()->GetRecord(row)->type;
    if (type == 6 || type == 8) {
      EXPECT_EQ(model->data(model->index(row, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    }
  }
  // The context menu offers the highlighted-row commands and the properties.
  view->setCurrentIndex(model->index(copy, 1));
  // The menu needs a current row that is also highlighted. After the two ticks `copy` may be the
  // row of another record; here it serves only as a row number.
  highlight({copy});
  view->setCurrentIndex(model->index(copy, 1));
  // The menu lives only while it is shown: read it then.
  std::vector<std::string> entries;
  // Tells "no menu appeared" apart from "the menu was empty".
  bool shown = false;
  // Queued before the event is sent, because ContextMenuEvent returns only after the menu has
  // closed. The timer fires in the menu's own event loop, reads the entries and closes it.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    shown = true;
    for (QAction* a : menu->actions()) {
      if (!a->isSeparator()) entries.push_back(a->text().remove('&').toStdString());
    }
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
  EXPECT_EQ(dlg.ContextMenuEvent(&event), 1);
  ASSERT_TRUE(shown);
  EXPECT_EQ(entries, (std::vector<std::string>{"Select Actions", "Unselect Actions", "Action Properties ..."}));
  // Clearing the selection keeps the current index, so this is the case of a row that is current
  // but not highlighted.
  view->selectionModel()->clearSelection();
  EXPECT_EQ(dlg.ContextMenuEvent(&event), 0) << "no menu without a highlighted current row";
}

// Goes through the states of task and report and checks the buttons, the status text and its style
// for each, then the total label on its own.
TEST_F(SyncPreview, SyncStopAndStatusByState) {
  struct Case {
    const char* name;
    // `state` belongs to the task and `processStatus` to the report, and the window looks at both.
    // In the "aborted" case Sync is off although two files are selected, while in "failed" it
    // stays on.
    uint32_t state, processStatus;
    int files, dirs;       // records added (copies, folder deletions)
    bool unselect;         // "Unselect All Actions" after opening
    Buttons buttons;
    std::string text;
    unsigned long kind;
  };
  // Each file adds 10 bytes, so three give 30. Folders are named only when no file is selected:
  // two files and one folder read "2 Files, 20 Bytes". An empty report counts as success, but a
  // report with everything unselected gives the information style and disables Sync.
  const std::vector<Case> cases = {
      {"scanning", KEL_STATE_RUNNING, 10, 3, 0, false, {false, false, false, false, true, "Hide"},
       "3 Files, 30 Bytes - Selected for Synchronization", KEL_STATUS_PROGRESS},
      {"queued", KEL_STATE_PENDING, 10, 1, 0, false, {false, false, false, false, true, "Hide"},
       "1 File, 10 Bytes - Selected for Synchronization", KEL_STATUS_PROGRESS},
      {"completed", KEL_STATE_COMPLETED, 1, 2, 1, false, {true, true, true, true, false, "Close"},
       "2 Files, 20 Bytes - Selected for Synchronization", KEL_STATUS_PROGRESS},
      {"completed, nothing selected", KEL_STATE_COMPLETED, 1, 2, 1, true,
       {true, true, true, false, false, "Close"}, "No Files Selected for Synchronization", KEL_STATUS_INFO},
      {"only one folder", KEL_STATE_COMPLETED, 1, 0, 1, false, {true, true, true, true, false, "Close"},
       "1 Directory Selected for Synchronization", KEL_STATUS_PROGRESS},
      {"folders", KEL_STATE_COMPLETED, 1, 0, 2, false, {true, true, true, true, false, "Close"},
       "2 Directories Selected for Synchronization", KEL_STATUS_PROGRESS},
      {"failed", KEL_STATE_FAILED, 0, 2, 0, false, {true, true, true, true, false, "Close"},
       "2 Files, 20 Bytes - Selected for Synchronization", KEL_STATUS_PROGRESS},
      {"aborted", KEL_STATE_ABORTED, KEL_STATE_ABORTED, 2, 0, false,
       {true, true, true, false, false, "Close"}, "2 Files, 20 Bytes - Selected for Synchronization",
       KEL_STATUS_INFO},
      {"nothing found", KEL_STATE_COMPLETED, 1, 0, 0, false, {false, false, false, false, false, "Close"},
       "No Files to Synchronize", KEL_STATUS_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL_SyncReport report(nullptr, &user_);
    report.SetProcessStatus(c.processStatus);
    for (int i = 0; i < c.files; ++i) AddAction(&report, 1, "/s", "/d", "f" + std::to_string(i), 10);
    for (int i = 0; i < c.dirs; ++i) AddAction(&report, 8, nullptr, ("/d/x" + std::to_string(i)).c_str(), "", 0);
    auto task = FakeTask(c.state);
    KEL_SyncPreviewDlg dlg(nullptr, context_, nullptr, task.get(), &report, 0);
    // The state straight after construction is the same in all cases, even for a finished task;
    // UpdateDialog is what applies the real one.
    EXPECT_EQ(dlg.GetCloseButton()->text(), "Hide") << "before UpdateDialog";
    EXPECT_FALSE(dlg.GetSyncButton()->isEnabled());
    dlg.UpdateDialog();
    // Comes after UpdateDialog, so the expected buttons and text also prove that the command
    // refreshes them.
    if (c.unselect) dlg.UnselectAllActions();
    EXPECT_EQ(StateOf(dlg), c.buttons);
    EXPECT_EQ(dlg.GetStatusLabel()->text().toStdString(), c.text);
    EXPECT_EQ(dlg.GetStatusLabel()->styleSheet(), Kind(c.kind));
    // A click on a box while the scan runs never enables Sync.
    dlg.OnTimer();
    // The tick above has listed the first record, so row 0 exists. Switching its box off and on
    // makes the window work out its state twice, and neither may enable Sync.
    if (c.state == KEL_STATE_RUNNING) {
      dlg.GetModel()->setData(dlg.GetModel()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
      dlg.GetModel()->setData(dlg.GetModel()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
      EXPECT_FALSE(dlg.GetSyncButton()->isEnabled());
      // Calls the command directly, past the disabled button: it has to refuse by itself.
      dlg.Sync();
      EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
  }
  // The white label counts every file the scan saw.
  {
    KEL_SyncReport report(nullptr, &user_);
    // Only the totals are set and no action is added, so the label can't be derived from the rows.
    // 2048 bytes read as "2.00 KB", and one more file appears at the next tick.
    report.AddTotalFiles();
    report.AddTotalSpace(2048);
    KEL_SyncPreviewDlg dlg(nullptr, context_, nullptr, nullptr, &report, 0);
    dlg.UpdateDialog();
    EXPECT_EQ(dlg.GetStatusText()->text(), "1 File, 2.00 KB");
    report.AddTotalFiles();
    dlg.OnTimer();
    EXPECT_EQ(dlg.GetStatusText()->text(), "2 Files, 2.00 KB");
    EXPECT_FALSE(dlg.GetOptionsButton()->isEnabled()) << "no task: no options";
  }
}

// Stop during the scan: asked in states 11 and 12, Sync stays off until the
// task has ended, then follows the selection.
TEST_F(SyncPreview, StopDuringTheScanKeepsSyncOffUntilTheTaskEnded) {
  KEL_SyncReport report(nullptr, &user_);
  FillMixed(&report, 20);
  auto task = FakeTask(KEL_STATE_RUNNING);
  KEL_SyncPreviewDlg dlg(nullptr, context_, nullptr, task.get(), &report, 0);
  dlg.UpdateDialog();
  PromptScript prompts;
  // Refusing first shows that the question alone stops nothing: Stop is still enabled afterwards
  // and can be used again.
  prompts.Answer(QMessageBox::No);
  dlg.StopProcess();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].title, "Warning");
  EXPECT_EQ(prompts.requests()[0].text, "Scanning in progress, do you want to cancel?");
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(prompts.requests()[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_TRUE(dlg.GetStopButton()->isEnabled());
  prompts.Answer(QMessageBox::Yes);
  dlg.StopProcess();
  EXPECT_FALSE(dlg.GetStopButton()->isEnabled());
  EXPECT_FALSE(dlg.GetSyncButton()->isEnabled()) << "the stop is only queued";
  dlg.OnTimer();
  EXPECT_FALSE(dlg.GetSyncButton()->isEnabled());
  // Plays the task's end. The next tick notices it and enables Sync, because the records found so
  // far are still selected.
  task->SetStatus(KEL_STATE_CANCELED);
  dlg.OnTimer();
  EXPECT_EQ(prompts.count(), 2u) << "the end is handled without a question";
  EXPECT_TRUE(dlg.GetSyncButton()->isEnabled()) << "a stopped preview syncs what it found";
  EXPECT_EQ(dlg.GetCloseButton()->text(), "Close");
  // An engine that aborted the report meanwhile keeps it off.
  report.SetProcessStatus(KEL_STATE_ABORTED);
  dlg.OnTimer();
  EXPECT_FALSE(dlg.GetSyncButton()->isEnabled());

  // A queued task is stopped without a question.
  auto pending = FakeTask(KEL_STATE_PENDING);
  KEL_SyncPreviewDlg queued(nullptr, context_, nullptr, pending.get(), &report, 0);
  queued.UpdateDialog();
  EXPECT_TRUE(queued.GetStopButton()->isEnabled());
  // The prompt count stays at 2 below, which is the proof that no question was asked.
  EXPECT_EQ(queued.DoStopProcess(1), 1);
  EXPECT_EQ(prompts.count(), 2u);
  EXPECT_FALSE(queued.GetStopButton()->isEnabled());
}

// The window opens sized to its columns with room for the paths of both
// sides, at the default font and a larger one.
TEST_F(SyncPreview, OpensSizedToItsColumnsWithPathsElidedInTheMiddle) {
  KEL_SyncReport report(nullptr, &user_);
  // Both sides get the same long folder, so the two path columns compete for width.
  const std::string deep = "/" + qrxtest::LongRelativeFolder();
  AddAction(&report, 1, ("/src" + deep).c_str(), ("/dst" + deep).c_str(), "statement of accounts.pdf", 10);
  AddAction(&report, 8, nullptr, "/dst/old", "", 0);
  FillMixed(&report, 20);
  auto task = FakeTask(KEL_STATE_COMPLETED);
  // The window comes from a function because each measurement needs a freshly opened one. The
  // function refers to `task` and `report`, which therefore have to stay alive during the call.
  // Columns 2 and 4 are Source and Destination.
  qrxtest::ExpectPreviewFitsItsColumns(
      [&] { return std::make_unique<KEL_SyncPreviewDlg>(nullptr, context_, nullptr, task.get(), &report, 0); },
      {2, 4});
}

// First the choice of the title, then each way of leaving the window, once as a child window and
// once standalone.
TEST_F(SyncPreview, TitlesAndWaysOut) {
  KEL_SyncReport report(nullptr, &user_);
  FillMixed(&report, 10);
  auto named = FakeTask(KEL_STATE_RUNNING, "Nightly Mirror");
  KEL_SyncReport untitled(nullptr, &user_);
  untitled.SetReportTitle("");
  // The task's name wins, then the report's title, and a fixed text stands in when both are
  // missing.
  EXPECT_EQ(KEL_SyncPreviewDlg::BuildTitle(named.get(), &report), "Nightly Mirror");
  EXPECT_EQ(KEL_SyncPreviewDlg::BuildTitle(nullptr, &report), "Quorix File Synchronization Preview");
  EXPECT_EQ(KEL_SyncPreviewDlg::BuildTitle(nullptr, &untitled), "Scanning ...");

  // Escape rejects while the scan runs, without stopping it; Return does
  // nothing; closing outside standalone mode asks nothing.
  {
    auto task = FakeTask(KEL_STATE_RUNNING);
    QWidget parent;
    KEL_SyncPreviewDlg dlg(&parent, context_, nullptr, task.get(), &report, 0);
    EXPECT_EQ(dlg.parentWidget(), &parent);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(dlg.isModal());
    EXPECT_GE(dlg.minimumWidth(), 600);
    dlg.UpdateDialog();
    // No answer is queued: in this mode none of the ways out may ask, and the count at the end of
    // the block confirms it.
    PromptScript prompts;
    dlg.show();
    // Sent to the widget that has the focus, as real typing would be, so a focused button that
    // reacts to Return would be noticed.
    QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.GetTimerId(), -1);
    // Leaving the window must not touch the task, which still runs.
    EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_RUNNING));
    // The same window is used again. Leaving it stopped the timer, so UpdateDialog and show come
    // before each further way out.
    dlg.UpdateDialog();
    dlg.show();
    dlg.CloseDialog();
    EXPECT_FALSE(dlg.isVisible()) << "Hide closes outside standalone mode";
    dlg.UpdateDialog();
    dlg.show();
    EXPECT_TRUE(dlg.close());
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(dlg.GetTimerId(), -1);
  }
  // Standalone: no parent, the close button minimises while active; closing asks.
  {
    auto task = FakeTask(KEL_STATE_RUNNING);
    QWidget parent;
    // The last argument selects standalone mode, in which the given parent is not used.
    KEL_SyncPreviewDlg dlg(&parent, context_, nullptr, task.get(), &report, 1);
    EXPECT_EQ(dlg.parentWidget(), nullptr);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(dlg.GetCloseButton()->text(), "Close");
    dlg.UpdateDialog();
    EXPECT_EQ(dlg.GetCloseButton()->text(), "Hide");
    dlg.show();
    PromptScript prompts;
    dlg.CloseDialog();
    // A minimised window still counts as visible in Qt, so both checks are needed to tell
    // minimising from hiding.
    EXPECT_TRUE(dlg.isMinimized());
    EXPECT_TRUE(dlg.isVisible());
    dlg.showNormal();
    prompts.Answer(QMessageBox::No);
    // close() returns false when the window refuses its close event, here because the question was
    // answered with No. The window has to go on working, timer included.
    EXPECT_FALSE(dlg.close());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_GT(dlg.GetTimerId(), 0) << "a refused close keeps the timer";
    prompts.Answer(QMessageBox::Yes);
    EXPECT_TRUE(dlg.close());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // With the task finished the same button really closes the window instead of minimising it.
    task->SetStatus(KEL_STATE_COMPLETED);
    dlg.UpdateDialog();
    dlg.show();
    dlg.CloseDialog();
    EXPECT_FALSE(dlg.isVisible());
  }
}

// Takes the window's menu and double click through to their results: a written CSV file, choosers
// that are cancelled, and the properties dialog.
TEST_F(SyncPreview, ExportAndPropertiesFromTheWindow) {
  Scan(5);
  KEL_SyncReport* report = Report();
  KEL_SyncPreviewDlg dlg(nullptr, context_, manager_.get(), scan_.get(), report, 0);
  PromptScript prompts;
  dlg.UpdateDialog();
  dlg.OnTimer();
  // Save as CSV: chooser from the documents folder, the progress dialog,
  // then the whole file.
  const std::string csv = dir_.path() + "/out.csv";
  // Queued before the menu entry is triggered, since the file chooser is answered from this
  // script.
  prompts.ChoosePath(csv);
  ModalSteps progress;
  // Runs inside the progress dialog and waits there for the export to end. Its reject() closes the
  // dialog, without which the trigger below would not return.
  progress.Then([&](QDialog* d) {
            auto* label = d->findChild<KEL_QuorStatusLabel*>();
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(WaitUntil([&] { return label->text().contains("Completed"); }));
            d->reject();
          })
      .Start();
  // Fixes the order of the menu, because the entries are triggered by position: 2 is CSV, 0 is
  // HTML and 1 is text.
  std::vector<std::string> entries;
  for (QAction* a : dlg.GetSaveMenu()->actions()) entries.push_back(a->text().remove('&').toStdString());
  EXPECT_EQ(entries, (std::vector<std::string>{"HTML Report ...", "Text Report ...", "Excel CSV Report ..."}));
  dlg.GetSaveMenu()->actions().at(2)->trigger();
  EXPECT_EQ(progress.Left(), 0u);
  const auto& asked = prompts.requests().back();
  EXPECT_EQ(asked.kind, KEL_GuiPrompt::SaveFile);
  EXPECT_EQ(asked.title, "Save Excel CSV Report");
  EXPECT_EQ(asked.filter, "Excel CSV Files (*.csv)");
  EXPECT_EQ(asked.directory.toStdString(), KEL_GetUserDirString());
  const std::string text = qrxtest::ReadFile(csv);
  // Searches for one complete line up to its newline, so text between or after the two paths would
  // fail.
  EXPECT_NE(text.find("Copy:," + trees_.source + "/missing.txt,'-->," + trees_.dest + "/missing.txt\n"),
            std::string::npos)
      << text;
  for (auto [action, caption, filter] :
       {std::tuple{0, "Save HTML Report", "HTML Files (*.html)"},
        std::tuple{1, "Save Text Report", "Text Files (*.txt)"}}) {
    // No path is queued this time, so the chooser comes back cancelled. The request is still
    // recorded, and the directory count after the loop shows that no file was made.
    dlg.GetSaveMenu()->actions().at(action)->trigger();  // chooser cancelled: nothing
    EXPECT_EQ(prompts.requests().back().title, caption);
    EXPECT_EQ(prompts.requests().back().filter, filter);
  }
  EXPECT_EQ(qrxtest::ListDir(dir_.path()).size(), 3u) << "tasks, m5, out.csv";

  // A double click on a highlighted row shows the action's properties.
  QAbstractItemModel* model = dlg.GetModel();
  int copyRow = -1;
  for (int row = 0; row < model->rowCount() && copyRow < 0; ++row)
    if (dlg.GetModel()->GetRecord(row)->type == 1) copyRow = row;
  ASSERT_GE(copyRow, 0);
  // Filled while the properties dialog is open and compared after it has closed, when its widgets
  // can no longer be read.
  std::string description;
  int rows = -1;
  ModalSteps props;
  props.Then([&](QDialog* d) {
         auto* p = dynamic_cast<KEL_SyncPropDlg*>(d);
         ASSERT_NE(p, nullptr);
         description = p->GetStatusLabel()->text().toStdString();
         rows = p->GetList()->topLevelItemCount();
         d->accept();
       })
      .Start();
  // Makes the row current and highlights it as well; the call below shows that nothing opens
  // without the highlight.
  dlg.GetView()->setCurrentIndex(model->index(copyRow, 2));
  dlg.ActionDoubleClicked(model->index(copyRow, 2));
  EXPECT_EQ(description, "Update Destination File");
  EXPECT_EQ(rows, 2);
  // Not highlighted: nothing opens.
  dlg.GetView()->selectionModel()->clearSelection();
  // No step is waiting here, so a dialog that opened would keep this call from returning.
  dlg.ActionProperties();
}

// A thread adds records and folders while the window ticks and the user
// toggles boxes and runs the bulk commands: counters stay equal to the
// selected records and the rows to the records.
TEST_F(SyncPreview, RecordsArrivingWhileTheUserSelects) {
  KEL_SyncReport report(nullptr, &user_);
  auto task = FakeTask(KEL_STATE_RUNNING);
  KEL_SyncPreviewDlg dlg(nullptr, context_, nullptr, task.get(), &report, 0);
  dlg.UpdateDialog();
  std::atomic<bool> done{false};
  // The thread touches only the report; the window and its model stay on the test's own thread, as
  // Qt demands of widgets. It adds 10 records to each of 500 folders, with sizes from 0 to 8. No
  // ASSERT may stand between here and join(): it would leave the function and destroy a running
  // thread object, which ends the process.
  std::thread scanner([&] {
    for (uint32_t i = 0; i < 5000; ++i) {
      const std::string sub = "/d" + std::to_string(i / 10);
      AddAction(&report, synctest::MixedType(i), ("/src" + sub).c_str(), ("/dst" + sub).c_str(),
                "n" + std::to_string(i), i % 9);
    }
    done = true;
  });
  while (!done) {
    dlg.OnTimer();
    QAbstractItemModel* model = dlg.GetModel();
    // Toggles up to five rows from the bottom. With fewer rows the loop ends at row 0, and with
    // none it does not run. No tick happens inside it, so the row numbers stay valid.
    for (int row = model->rowCount() - 1; row >= 0 && row >= model->rowCount() - 5; --row) {
      const QModelIndex box = model->index(row, 0);
      if (model->flags(box) & Qt::ItemIsUserCheckable)
        model->setData(box, model->data(box, Qt::CheckStateRole).toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked,
                       Qt::CheckStateRole);
    }
    (void)model->data(model->index(model->rowCount() / 2, 2), Qt::DisplayRole);
  }
  scanner.join();
  // The scanner has ended, but records may still be unlisted. The ticks below then have to show
  // the flags set here.
  dlg.UnselectAllDeleteActions();
  task->SetStatus(KEL_STATE_COMPLETED);
  while (dlg.GetModel()->GetShownCount() < report.GetActionCount()) dlg.OnTimer();
  ExpectRowsMatchRecords(dlg, &report);
  EXPECT_EQ(Counters(&report), CountSelected(&report));
}

// 100,000 records: the model holds one pointer per row and no item objects;
// a repaint after scrolling to the end or after an "All" command asks only
// for the rows in view. (Times are a benchmark's business.)
TEST_F(SyncPreview, HundredThousandRecordsStayCheapToShowAndSelect) {
  // Half the records are file deletions and half are copies, 10 bytes each. Both kinds count as
  // files, hence the 100,000 files and 1,000,000 bytes expected after selecting all.
  KEL_SyncReport report(nullptr, &user_);
  report.SetProcessStatus(KEL_STATE_COMPLETED);
  for (uint32_t i = 0; i < 100000; ++i)
    AddAction(&report, i % 2 ? 1 : 6, "/src/folder", "/dst/folder", "file-" + std::to_string(i), 10);
  auto task = FakeTask(KEL_STATE_COMPLETED);
  KEL_SyncPreviewDlg dlg(nullptr, context_, nullptr, task.get(), &report, 0);
  dlg.UpdateDialog();
  dlg.OnTimer();
  EXPECT_EQ(dlg.GetModel()->rowCount(), 100);
  const int childrenBefore = static_cast<int>(dlg.findChildren<QObject*>().size());
  // Takes all remaining records in one call; at 100 per tick this would need about a thousand
  // ticks.
  dlg.UpdateSyncView(100000);
  EXPECT_EQ(dlg.GetModel()->rowCount(), 100000);
  EXPECT_EQ(static_cast<int>(dlg.findChildren<QObject*>().size()), childrenBefore) << "rows are no objects";

  // Sits between the view and the real model and counts each question the view asks. The counter
  // is mutable because data() is const.
  struct Counting : QIdentityProxyModel {
    mutable int calls = 0;
    QVariant data(const QModelIndex& index, int role) const override {
      ++calls;
      return QIdentityProxyModel::data(index, role);
    }
  } counting;
  counting.setSourceModel(dlg.GetModel());
  dlg.GetView()->setModel(&counting);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QApplication::processEvents();
  dlg.GetView()->scrollToBottom();
  QApplication::processEvents();
  // Reset only after the scrolling has settled, so that the count covers a single repaint.
  counting.calls = 0;
  dlg.GetView()->viewport()->repaint();
  // An upper bound, taking rows to be at least 10 pixels high and adding 2 for those cut off at
  // the edges. A viewport of 400 pixels gives 42 rows, and with 5 columns and up to 20 questions
  // per cell a limit of 4,200 calls. Asking for every row would take at least 500,000.
  const int visibleRows = dlg.GetView()->viewport()->height() / 10 + 2;
  EXPECT_GT(counting.calls, 0);
  EXPECT_LT(counting.calls, visibleRows * 5 * 20) << "only rows in view are asked for";
  // The view works on the proxy, so the index has to come from it. This proves that the end of the
  // list was really in view when the calls were counted.
  EXPECT_TRUE(dlg.GetView()->viewport()->rect().intersects(dlg.GetView()->visualRect(counting.index(99999, 2))));

  dlg.UnselectAllActions();
  EXPECT_EQ(report.GetSelectedFiles(), 0u);
  dlg.SelectAllActions();
  EXPECT_EQ(report.GetSelectedFiles(), 100000u);
  EXPECT_EQ(report.GetSelectedSpace(), 1000000u);
  // Both commands changed all 100,000 records, yet the repaint must stay within the same limit.
  counting.calls = 0;
  dlg.GetView()->viewport()->repaint();
  EXPECT_LT(counting.calls, visibleRows * 5 * 20);
  // Gives the view its own model back, since `counting` was declared after the dialog and is
  // destroyed before it.
  dlg.GetView()->setModel(dlg.GetModel());
}

}  // namespace
