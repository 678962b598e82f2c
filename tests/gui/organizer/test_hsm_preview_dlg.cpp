// The organiser preview window over a real preview scan task run by the
// task manager (a fixture tree of a few hundred matching files), over
// stand-in tasks for the states a scan passes through, and over a report
// of 100,000 records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCloseEvent>
#include <QIdentityProxyModel>
#include <QMenu>
#include <QTest>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/tasks/KEL_Operation.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "gui/options/KEL_ProcessOptionsDlg.h"
#include "gui/organizer/KEL_HsmPreviewDlg.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "platform/sys/KEL_System.h"
#include "tests/gui/organizer/OrganizerTestUtil.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "tests/support/gui/PreviewFit.h"

namespace {

using orgtest::ModalSteps;
using qrxtest::PromptScript;
using qrxtest::WaitUntil;

constexpr int kMoves = 240;
constexpr int kDeletes = 60;
constexpr int kMatching = kMoves + kDeletes;

// Uses EXPECT because ASSERT can only leave functions returning void. The value is the target
// folder for a move or copy and empty for a delete. Operations keep the order in which they are
// added, which GetOperation(index) relies on.
KEL_HsmOperation* AddOp(KEL_HsmOperationList* list, KEL_QuorConfigUser* user, const char* name,
                        const char* exts, uint32_t type, const std::string& value) {
  KEL_HsmOperation* op = nullptr;
  EXPECT_EQ(list->AddOperation(name, &op), 1);
  KEL_SearchRuleFactory factory(user);
  KEL_SearchRule* rule = nullptr;
  EXPECT_EQ(op->GetRules()->AddRule(&factory, "EXTENSION", &rule), 1);
  if (auto* ext = dynamic_cast<KEL_SearchRuleExt*>(rule)) ext->SetExtData(exts);
  op->GetAction()->SetType(type);
  EXPECT_EQ(op->GetAction()->SetValue(value.c_str()), 1);
  return op;
}

// Three padded digits fit indexes up to 239, so 7 gives "f007.mv".
std::string MoveName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "f%03d.mv", i);
  return name;
}

// Two padded digits are enough for 60 files, so 3 gives "d03.del" and the last name is "d59.del".
std::string DeleteName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "d%02d.del", i);
  return name;
}

// Uses lstat, so a symbolic link counts as existing even when its target does not. Any failure of
// the call counts as not existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A stand-in task in a given state (no engine, no task manager).
std::unique_ptr<KEL_Task> FakeTask(uint32_t state, const char* name = nullptr) {
  auto task = std::make_unique<KEL_Task>(nullptr);
  task->SetTaskType(KEL_TASK_ORGANIZE_SCAN);
  task->SetTaskId(7);
  task->SetStatus(state);
  // Without a name the command name stays unset, which the title checks need in order to reach the
  // generic scanning title.
  if (name) task->SetCommandName(name);
  return task;
}

// One snapshot of the five enabled flags and the close button's label, compared as a whole. The
// expected values are brace lists matched by position, so reordering the fields changes what every
// such list means.
struct Buttons {
  bool save, select, options, organize, stop;
  std::string close;
  bool operator==(const Buttons&) const = default;
};

Buttons StateOf(const KEL_HsmPreviewDlg& dlg) {
  return {dlg.GetSaveButton()->isEnabled(),     dlg.GetSelectButton()->isEnabled(),
          dlg.GetOptionsButton()->isEnabled(),  dlg.GetOrganizeButton()->isEnabled(),
          dlg.GetStopButton()->isEnabled(),     dlg.GetCloseButton()->text().toStdString()};
}

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Buttons. A
// failed comparison then names each button instead of dumping bytes.
void PrintTo(const Buttons& b, std::ostream* os) {
  *os << "save " << b.save << " select " << b.select << " options " << b.options << " organize "
      << b.organize << " stop " << b.stop << " close " << b.close;
}

// Follows the report's chain of records, so entry i belongs to the i-th record whether or not the
// view has a row for it yet.
std::vector<uint32_t> Flags(KEL_HsmReport* report) {
  std::vector<uint32_t> out;
  for (auto* r = report->GetFirstAction(); r; r = KEL_HsmReport::GetNextAction(r))
    out.push_back(r->selected.load());
  return out;
}

// Adding works because a flag is 0 or 1. This recount from the records is the independent check on
// the running counter behind GetSelectedFiles.
uint32_t CountSelected(KEL_HsmReport* report) {
  uint32_t n = 0;
  for (uint32_t f : Flags(report)) n += f;
  return n;
}

// The row's check box, clicked as a user clicks it.
void ClickBox(QTreeView* view, int row) {
  // visualRect answers in viewport coordinates, which is why the click goes to the viewport and
  // not to the view. The row must be laid out and scrolled into view first, or the centre lies
  // outside the visible area.
  const QRect rect = view->visualRect(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// A report filled directly: `count` records under one folder, alternately
// of `ops`' first and second operation.
void FillReport(KEL_HsmReport* report, const KEL_HsmOperationList& ops, uint32_t count) {
  // With two operations, even records get the first and odd ones the second, so 10 records give 5
  // of each. A failed ASSERT leaves only this helper, not the calling test.
  for (uint32_t i = 0; i < count; ++i) {
    KEL_FileTask task(KEL_FileTaskKind::kScan);
    task.SetDirName("/data/in");
    task.SetFileName(("file-" + std::to_string(i)).c_str());
    // A fixed size makes the totals easy to predict: 100,000 records of 10 bytes come to 1,000,000
    // bytes of selected space.
    task.SetSize(10);
    task.SetScanRoot("/data");
    ASSERT_EQ(report->AddAction(&task, ops.GetOperation(i % ops.GetCount())), 1);
    report->AddTotalFile(10);
    report->AddProcessFile(10);
  }
}

class HsmPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before every case, so within one process this is called repeatedly and has to
    // return 1 each time.
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    user_.SetTasksDirectory((dir_.path() + "/tasks").c_str());
    ASSERT_EQ(mkdir((dir_.path() + "/tasks").c_str(), 0700), 0);
    user_.SetMaxTaskCount(10);
    for (int i = 0; i < kMoves; ++i) dir_.WriteFile("in/" + MoveName(i), "m" + std::to_string(i));
    for (int i = 0; i < kDeletes; ++i) dir_.WriteFile("in/" + DeleteName(i), "d");
    // These 20 files match neither operation. They are scanned but never recorded, so the scan
    // counts 320 files while the report holds 300 records.
    for (int i = 0; i < 20; ++i) dir_.WriteFile("in/k" + std::to_string(i) + ".keep", "k");
    // The target lies beside "in" and not below it, so the scan of "in" does not walk through it.
    ASSERT_EQ(mkdir((dir_.path() + "/out").c_str(), 0755), 0);
    // The rules are given in upper case while the files end in ".mv" and ".del". The later count
    // of 300 records therefore also shows that letter case does not matter to the match.
    AddOp(op_.GetList(), &user_, "move", "MV", KEL_HSM_MOVE_TO, dir_.path() + "/out");
    AddOp(op_.GetList(), &user_, "delete", "DEL", KEL_HSM_DELETE, "");
    manager_ = std::make_unique<KEL_TaskManager>(nullptr, &user_, nullptr);
    ASSERT_EQ(manager_->Init(1), 1);
  }
  // Left to member destruction, scan_ would be released before manager_. The explicit reset ends
  // the manager while the task reference, the operations and the configuration still exist.
  void TearDown() override { manager_.reset(); }

  // Starts the preview scan, `delayMs` between files.
  void StartScan(uint32_t delayMs) {
    // The delay is set on the first operation only and has to be in place before the scan starts.
    op_.GetList()->GetOperation(0)->GetOptions()->SetFileDelay(delayMs);
    KEL_List<uint32_t> dirs;
    dirs.AddItem(KEL_INPUT_DIRECTORY, (dir_.path() + "/in").c_str());
    ASSERT_EQ(KEL_DoOrganizeScan(manager_.get(), &op_, &dirs, nullptr, "Organize Files", &scan_,
                                 KEL_START_NOW, nullptr),
              1);
    // The window is about to show it: its end must keep the report.
    scan_->SetVisible(1);
  }
  // Gives null when the task has no process manager or one of another type. Polling callers test
  // for that before they touch the report.
  KEL_HsmReport* Report() {
    auto* engine = dynamic_cast<KEL_HsmPreviewScan*>(scan_->GetProcessManager());
    return engine ? engine->GetReport() : nullptr;
  }
  // Polls for exactly this state, so a state the task merely passes through can be missed. It
  // suits states that last: paused, an end state, or running while the scan is slowed by a delay.
  bool WaitState(uint32_t state) {
    return WaitUntil([&] { return scan_->GetStatus() == state; }, 30000);
  }

  qrxtest::TempDir dir_;
  KEL_AppContext context_;
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
  KEL_HsmCommandOperation op_{&user_};
  std::unique_ptr<KEL_TaskManager> manager_;
  KEL_TaskRef scan_;
};

TEST_F(HsmPreview, FollowsARealScanAndOrganizesExactlyTheSelectedFiles) {
  // At 8 ms a file, 320 files nominally take about 2.5 seconds, which leaves time to catch the
  // scan running and pause it.
  StartScan(8);
  // Waiting for 120 records, more than one batch of 100, lets the first tick prove its limit. With
  // fewer than 100 the row count would only show how far the scan had got.
  ASSERT_TRUE(WaitUntil([&] { return scan_->GetStatus() == KEL_STATE_RUNNING && Report() &&
                                     Report()->GetActionCount() >= 120; }, 30000));
  KEL_HsmReport* report = Report();
  KEL_HsmPreviewDlg dlg(nullptr, context_, manager_.get(), scan_.get(), report);
  dlg.SetOperationList(op_.GetList());
  // Watches the model through every later change and aborts the test run if an insertion or an
  // index breaks Qt's model rules. Declared after the dialog, it is destroyed before the model it
  // watches.
  QAbstractItemModelTester tester(dlg.GetModel(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(dlg.windowTitle(), "Organize Files");
  // In place before the dialog is first updated, so that a question raised at any point from here
  // on is counted.
  PromptScript prompts;
  ASSERT_EQ(dlg.UpdateDialog(), 1);
  EXPECT_EQ(scan_->IsVisible(), 1);
  EXPECT_GT(dlg.GetTimerId(), 0);
  // The case ticks by hand: on a slow machine the dialog's own timer would
  // add rows during the waits below.
  dlg.killTimer(dlg.GetTimerId());
  const Buttons active{false, false, false, false, true, "Hide"};
  EXPECT_EQ(StateOf(dlg), active);
  // At least 120 records exist by now, yet no row does: UpdateDialog sets up the buttons and the
  // timer, and rows come in with the ticks.
  EXPECT_EQ(dlg.GetModel()->rowCount(), 0);

  // Running: one tick, 100 rows although more records exist.
  dlg.OnTimer();
  EXPECT_EQ(dlg.GetModel()->rowCount(), 100);
  EXPECT_EQ(StateOf(dlg), active);

  // Paused: the next tick adds the next 100 at most.
  ASSERT_EQ(manager_->PauseTask(scan_->GetTaskId()), 1);
  ASSERT_TRUE(WaitState(KEL_STATE_PAUSED));
  // A file already handed to a worker may still be recorded: wait until
  // the count holds still.
  uint32_t pausedCount = report->GetActionCount();
  // Ends as soon as two readings 200 ms apart agree, and after 50 rounds at the latest. Without a
  // settled count the expected row count below could be out of date by the time of the tick.
  for (int i = 0; i < 50; ++i) {
    QTest::qWait(200);
    const uint32_t now = report->GetActionCount();
    if (now == pausedCount) break;
    pausedCount = now;
  }
  dlg.OnTimer();
  // The window had 100 rows, so the tick can reach 200 at most. If the scan stopped at 130
  // records, 130 rows are expected; if it stopped at 260, 200 are.
  EXPECT_EQ(dlg.GetModel()->rowCount(), static_cast<int>(std::min(200u, pausedCount)));
  EXPECT_EQ(StateOf(dlg), active);
  // The rows so far are the report's first records, in order.
  auto* r = report->GetFirstAction();
  for (int row = 0; row < dlg.GetModel()->rowCount(); ++row, r = KEL_HsmReport::GetNextAction(r))
    ASSERT_EQ(dlg.GetModel()->GetRecord(row), r) << row;

  // Ended: the first tick handles the end without a question.
  ASSERT_EQ(manager_->ContinueTask(scan_->GetTaskId()), 1);
  ASSERT_TRUE(WaitState(KEL_STATE_COMPLETED));
  // 240 moves and 60 deletes. Pausing and continuing must neither lose a file nor record one
  // twice.
  ASSERT_EQ(report->GetActionCount(), static_cast<uint32_t>(kMatching));
  int before = dlg.GetModel()->rowCount();
  dlg.OnTimer();
  EXPECT_EQ(prompts.count(), 0u);
  const Buttons ended{true, true, true, true, false, "Close"};
  EXPECT_EQ(StateOf(dlg), ended);
  // The tick that handles the end still adds its batch. From 130 rows it goes to 230, and from 200
  // to the full 300.
  EXPECT_EQ(dlg.GetModel()->rowCount(), std::min(before + 100, kMatching));
  // The assertion inside demands progress on each pass, so a tick that adds nothing fails the case
  // instead of looping for ever.
  while (dlg.GetModel()->rowCount() < kMatching) {
    before = dlg.GetModel()->rowCount();
    dlg.OnTimer();
    ASSERT_EQ(dlg.GetModel()->rowCount(), std::min(before + 100, kMatching));
  }
  // Ten characters cover "320 Files," exactly. The status text counts every scanned file,
  // including the 20 that match nothing, while the label next to it counts only the 300 selected
  // ones.
  EXPECT_EQ(dlg.GetStatusText()->text().left(10), "320 Files,");
  EXPECT_EQ(dlg.GetStatusLabel()->text().toStdString().substr(0, 10), "300 Files,");
  EXPECT_NE(dlg.GetStatusLabel()->text().indexOf("Selected for Organizing"), -1);

  // Rows: box, icon, action, path joined with one "/".
  QAbstractItemModel* model = dlg.GetModel();
  std::set<std::string> paths;
  for (int row = 0; row < kMatching; ++row) {
    EXPECT_EQ(model->data(model->index(row, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    paths.insert(model->data(model->index(row, 3)).toString().toStdString());
  }
  EXPECT_TRUE(paths.count(dir_.path() + "/in/" + MoveName(7)));
  EXPECT_TRUE(paths.count(dir_.path() + "/in/" + DeleteName(3)));
  // The set drops repeated paths, so a size of 300 proves that each row shows a different file.
  EXPECT_EQ(paths.size(), static_cast<size_t>(kMatching));
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Operation");
  EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), "File Name");

  // A click and Space change flag and counters alike.
  dlg.show();
  QTreeView* view = dlg.GetView();
  view->scrollToTop();
  // Row 0 goes through the mouse and row 1 through the keyboard. Further down the two are swapped,
  // so each row is switched off one way and on again the other way.
  ClickBox(view, 0);
  view->setFocus();
  view->setCurrentIndex(model->index(1, 0));
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(dlg.GetModel()->GetRecord(0)->selected.load(), 0u);
  EXPECT_EQ(dlg.GetModel()->GetRecord(1)->selected.load(), 0u);
  EXPECT_EQ(report->GetSelectedFiles(), static_cast<uint32_t>(kMatching - 2));
  // The counter and the flags are kept separately, so both are checked; a toggle that updated only
  // one of them would pass a single check.
  EXPECT_EQ(CountSelected(report), static_cast<uint32_t>(kMatching - 2));
  EXPECT_EQ(model->data(model->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(dlg.GetStatusLabel()->text().toStdString().substr(0, 10), "298 Files,");
  ClickBox(view, 1);
  view->setCurrentIndex(model->index(0, 0));
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(report->GetSelectedFiles(), static_cast<uint32_t>(kMatching));
  EXPECT_EQ(CountSelected(report), static_cast<uint32_t>(kMatching));

  // Delete-only commands.
  dlg.UnselectAllDeleteActions();
  EXPECT_EQ(report->GetSelectedFiles(), static_cast<uint32_t>(kMoves));
  // The total of 240 alone could hide a mix-up between the two kinds, so each record's flag is
  // compared with its own operation.
  for (auto* rec = report->GetFirstAction(); rec; rec = KEL_HsmReport::GetNextAction(rec))
    EXPECT_EQ(rec->selected.load(), rec->operation->GetAction()->GetType() == KEL_HSM_DELETE ? 0u : 1u);
  dlg.SelectAllDeleteActions();
  EXPECT_EQ(report->GetSelectedFiles(), static_cast<uint32_t>(kMatching));
  dlg.UnselectAllActions();
  dlg.SelectAllDeleteActions();
  EXPECT_EQ(report->GetSelectedFiles(), static_cast<uint32_t>(kDeletes));
  // Each delete file holds the single byte "d", so 60 selected files also make 60 selected bytes.
  EXPECT_EQ(report->GetSelectedSpace(), static_cast<uint64_t>(kDeletes));
  dlg.SelectAllActions();

  // Highlighted rows: unselect rows 0..9 through the context menu's command.
  view->selectionModel()->clearSelection();
  // The range covers all four columns and the Rows flag keeps whole rows highlighted. Highlighting
  // is separate from the check boxes, and only the command below turns it into flags.
  view->selectionModel()->select(
      QItemSelection(model->index(0, 0), model->index(9, 3)),
      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  dlg.UnselectActions();
  dlg.UnselectAllDeleteActions();
  // The order in which the scan finds files is not fixed, so the names of the moves among the
  // first ten rows are read from the records. If 7 of the ten are moves, 233 stay selected.
  std::set<std::string> unselectedMoves;
  for (int row = 0; row < 10; ++row) {
    const auto* rec = dlg.GetModel()->GetRecord(row);
    EXPECT_EQ(rec->selected.load(), 0u);
    if (rec->operation->GetAction()->GetType() == KEL_HSM_MOVE_TO) unselectedMoves.insert(rec->name);
  }
  // With no unselected move, the check below that such files stay in place would test nothing.
  ASSERT_FALSE(unselectedMoves.empty());
  const uint32_t selectedMoves = kMoves - static_cast<uint32_t>(unselectedMoves.size());
  EXPECT_EQ(report->GetSelectedFiles(), selectedMoves);

  // The options: the first command's performance page only.
  ModalSteps options;
  int tabs = 0;
  // The click opens a modal dialog and does not return until that closes, so the step that
  // inspects and rejects it has to be started beforehand. If no dialog appears, tabs stays 0 and
  // the check after the click fails.
  options.Then([&](QDialog* d) {
           auto* o = dynamic_cast<KEL_ProcessOptionsDlg*>(d);
           ASSERT_NE(o, nullptr);
           tabs = o->GetTabs()->count();
           EXPECT_NE(o->findChild<KEL_ProcessOptionsTabP*>(), nullptr);
           d->reject();
         })
      .Start();
  dlg.GetOptionsButton()->click();
  EXPECT_EQ(tabs, 1);

  // A double click shows the file's properties.
  std::string shownPath;
  ModalSteps props;
  props.Then([&](QDialog* d) {
         auto* p = dynamic_cast<KEL_FilePropDlg*>(d);
         ASSERT_NE(p, nullptr);
         shownPath = p->GetPath();
         d->reject();
       })
      .Start();
  view->setCurrentIndex(model->index(12, 2));
  dlg.ActionDoubleClicked(model->index(12, 2));
  std::string expectedPath;
  // The expected path is built from the record's folder id and name, which ties the properties
  // window to the same record as row 12 of the model.
  ASSERT_EQ(report->BuildFullName(dlg.GetModel()->GetRecord(12)->dirId,
                                  dlg.GetModel()->GetRecord(12)->name, &expectedPath),
            1);
  EXPECT_EQ(shownPath, expectedPath);

  // Organize accepts; the caller saves the scan's state and starts the
  // processing, which moves exactly the selected files.
  dlg.Organize();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.GetTimerId(), -1);
  ASSERT_EQ(scan_->SaveState(user_.GetTasksDirectory()), 1);
  // Visibility is dropped only after the state is saved, because it is what makes the ended scan
  // keep its report.
  scan_->SetVisible(0);
  KEL_TaskRef proc;
  ASSERT_EQ(KEL_DoOrganizeProc(manager_.get(), &op_, scan_.get(), &proc, KEL_START_NOW, nullptr), 1);
  ASSERT_TRUE(WaitUntil([&] { return proc->GetStatus() == KEL_STATE_COMPLETED; }, 30000))
      << proc->GetStatus();
  uint32_t moved = 0;
  // The source folder's own name is kept below the target, so "in/f007.mv" becomes
  // "out/in/f007.mv". Since each file holds its own number, the content check also catches two
  // files being swapped.
  for (int i = 0; i < kMoves; ++i) {
    const std::string name = MoveName(i);
    const bool keep = unselectedMoves.count(name) > 0;
    EXPECT_EQ(Exists(dir_.path() + "/in/" + name), keep) << name;
    EXPECT_EQ(Exists(dir_.path() + "/out/in/" + name), !keep) << name;
    if (!keep) {
      EXPECT_EQ(qrxtest::ReadFile(dir_.path() + "/out/in/" + name), "m" + std::to_string(i));
      ++moved;
    }
  }
  EXPECT_EQ(moved, selectedMoves);
  // Every delete was unselected before Organize, so all 60 files must survive even though the
  // operation itself is part of the processing.
  for (int i = 0; i < kDeletes; ++i) EXPECT_TRUE(Exists(dir_.path() + "/in/" + DeleteName(i)));
}

TEST_F(HsmPreview, OpenedAfterTheEndBulkCommandsReachRowsNotShownYet) {
  // Without a delay the scan is over before the dialog exists, so this covers a window that never
  // sees a running state.
  StartScan(0);
  ASSERT_TRUE(WaitState(KEL_STATE_COMPLETED));
  KEL_HsmReport* report = Report();
  ASSERT_EQ(report->GetActionCount(), static_cast<uint32_t>(kMatching));
  KEL_HsmPreviewDlg dlg(nullptr, context_, manager_.get(), scan_.get(), report);
  QAbstractItemModelTester tester(dlg.GetModel(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  PromptScript prompts;
  dlg.UpdateDialog();
  EXPECT_TRUE(dlg.GetOrganizeButton()->isEnabled());
  EXPECT_FALSE(dlg.GetStopButton()->isEnabled());
  dlg.OnTimer();
  ASSERT_EQ(dlg.GetModel()->rowCount(), 100);

  // "Unselect All Actions" with only 100 rows shown reaches every record.
  dlg.UnselectAllActions();
  EXPECT_EQ(CountSelected(report), 0u);
  EXPECT_EQ(report->GetSelectedFiles(), 0u);
  EXPECT_EQ(report->GetSelectedSpace(), 0u);
  EXPECT_FALSE(dlg.GetOrganizeButton()->isEnabled());
  EXPECT_EQ(dlg.GetStatusLabel()->text(), "No Files Selected for Organizing");
  dlg.show();
  // With nothing selected the dialog reports it and stays open instead of accepting, so the caller
  // never starts an empty processing run.
  dlg.Organize();
  EXPECT_TRUE(dlg.isVisible());
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "No files selected for organizing.");
  // Later rows show the record's flag.
  dlg.OnTimer();
  QAbstractItemModel* model = dlg.GetModel();
  // Row 150 did not exist when everything was unselected; the second tick brought in rows 100 to
  // 199. It shows unchecked because the state is read from the record and not from a default.
  EXPECT_EQ(model->data(model->index(150, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);

  // The selection menu's entries, and the Save menu.
  std::vector<std::string> entries;
  // Removing "&" drops the keyboard mnemonics, so the comparison covers only the wording and the
  // order.
  for (QAction* a : dlg.GetSelectMenu()->actions())
    if (!a->isSeparator()) entries.push_back(a->text().remove('&').toStdString());
  EXPECT_EQ(entries, (std::vector<std::string>{"Select All Actions", "Unselect All Actions",
                                                "Select All Delete Actions",
                                                "Unselect All Delete Actions"}));
  dlg.SelectAllActions();
  EXPECT_EQ(report->GetSelectedFiles(), static_cast<uint32_t>(kMatching));

  // Save as CSV: chooser from the documents folder, the progress dialog,
  // then the whole file.
  const std::string csv = dir_.path() + "/out.csv";
  prompts.ChoosePath(csv);
  ModalSteps progress;
  progress.Then([&](QDialog* d) {
            auto* label = d->findChild<KEL_QuorStatusLabel*>();
            ASSERT_NE(label, nullptr);
            // The progress window is closed only once its label reports completion. Rejecting it
            // earlier could cut the export short and make the file check below depend on timing.
            EXPECT_TRUE(WaitUntil([&] { return label->text().contains("Completed"); }));
            d->reject();
          })
      .Start();
  // Picked by position, so inserting an entry or a separator ahead of it moves the index. The text
  // check that follows catches this before the action is triggered.
  QAction* csvAction = dlg.GetSaveMenu()->actions().at(2);
  EXPECT_EQ(csvAction->text().remove('&'), "Excel CSV Report ...");
  csvAction->trigger();
  EXPECT_EQ(progress.Left(), 0u);
  const auto& asked = prompts.requests().back();
  EXPECT_EQ(asked.kind, KEL_GuiPrompt::SaveFile);
  EXPECT_EQ(asked.title, "Save Excel CSV Report");
  EXPECT_EQ(asked.filter, "Excel CSV Files (*.csv)");
  EXPECT_EQ(asked.directory.toStdString(), KEL_GetUserDirString());
  const std::string text = qrxtest::ReadFile(csv);
  EXPECT_NE(text.find(dir_.path() + "/in/" + MoveName(3)), std::string::npos);
  // "d59.del" is the last of the delete names. Together with a move it shows that both kinds of
  // record reach the file.
  EXPECT_NE(text.find(dir_.path() + "/in/" + DeleteName(59)), std::string::npos);
  // Cancelled chooser: nothing.
  EXPECT_EQ(dlg.ExportReport(0, "Save HTML Report", "HTML Files (*.html)"), 0);
}

TEST_F(HsmPreview, StopAsksOnlyForARunningOrPausedScan) {
  // A real running scan: No keeps it, Yes cancels it.
  StartScan(20);
  // At 20 ms a file the scan nominally lasts over 6 seconds, long enough for the first question to
  // be asked while it still runs.
  ASSERT_TRUE(WaitState(KEL_STATE_RUNNING));
  {
    KEL_HsmPreviewDlg dlg(nullptr, context_, manager_.get(), scan_.get(), Report());
    dlg.UpdateDialog();
    PromptScript prompts;
    prompts.Answer(QMessageBox::No);
    dlg.StopProcess();
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "Scanning in progress, do you want to cancel?");
    EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
    EXPECT_EQ(prompts.requests()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(dlg.GetStopButton()->isEnabled());
    // Pausing before the second attempt covers the other state in which the dialog has to ask, and
    // keeps the scan from finishing before the answer.
    ASSERT_EQ(manager_->PauseTask(scan_->GetTaskId()), 1);
    ASSERT_TRUE(WaitState(KEL_STATE_PAUSED));
    prompts.Answer(QMessageBox::Yes);
    dlg.StopProcess();
    EXPECT_EQ(prompts.count(), 2u);
    // The button goes off at once, before the task reports that it is cancelled, so the same stop
    // cannot be requested twice in between.
    EXPECT_FALSE(dlg.GetStopButton()->isEnabled());
    ASSERT_TRUE(WaitState(KEL_STATE_CANCELED));
    dlg.OnTimer();
    EXPECT_EQ(prompts.count(), 2u) << "the end is handled without a question";
    EXPECT_EQ(dlg.GetCloseButton()->text(), "Close");
  }
  // A pending task is stopped without a question.
  {
    auto pending = FakeTask(KEL_STATE_PENDING);
    KEL_HsmReport report(nullptr, &user_);
    // The dialog gets no task manager here, so stopping a pending task has to succeed without one.
    KEL_HsmPreviewDlg dlg(nullptr, context_, nullptr, pending.get(), &report);
    dlg.UpdateDialog();
    EXPECT_TRUE(dlg.GetStopButton()->isEnabled());
    PromptScript prompts;
    EXPECT_EQ(dlg.DoStopProcess(1), 1);
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_FALSE(dlg.GetStopButton()->isEnabled());
  }
}

// The window opens sized to its columns with room for the actions and the
// files' paths, at the default font and a larger one.
TEST_F(HsmPreview, OpensSizedToItsColumnsWithPathsElidedInTheMiddle) {
  KEL_HsmOperationList ops(&user_);
  // The extensions play no part, since FillReport assigns operations to records directly. The long
  // target folder is there to make the action text wide.
  AddOp(&ops, &user_, "copy", "A", KEL_HSM_COPY_TO, "/archive/" + qrxtest::LongRelativeFolder());
  AddOp(&ops, &user_, "delete", "B", KEL_HSM_DELETE, "");
  KEL_HsmReport report(nullptr, &user_);
  FillReport(&report, ops, 20);
  auto task = FakeTask(KEL_STATE_COMPLETED);
  // The helper receives a function and not a dialog, so that it can build a new window for each
  // font it tries. Columns 2 and 3 hold the operation and the path.
  qrxtest::ExpectPreviewFitsItsColumns(
      [&] { return std::make_unique<KEL_HsmPreviewDlg>(nullptr, context_, nullptr, task.get(), &report); },
      {2, 3});
}

TEST_F(HsmPreview, ButtonsTitlesAndWaysOutByTaskState) {
  KEL_HsmOperationList ops(&user_);
  AddOp(&ops, &user_, "copy", "A", KEL_HSM_COPY_TO, "/tmp");
  AddOp(&ops, &user_, "delete", "B", KEL_HSM_DELETE, "");
  KEL_HsmReport report(nullptr, &user_);
  FillReport(&report, ops, 10);
  struct Case {
    uint32_t state;
    Buttons buttons;
  };
  // The first three states are still active and allow only Stop; the last three are ends and allow
  // everything but Stop. A cancelled or failed scan can still be organized from the records it
  // gathered.
  const std::vector<Case> cases = {
      {KEL_STATE_PENDING, {false, false, false, false, true, "Hide"}},
      {KEL_STATE_RUNNING, {false, false, false, false, true, "Hide"}},
      {KEL_STATE_PAUSED, {false, false, false, false, true, "Hide"}},
      {KEL_STATE_COMPLETED, {true, true, true, true, false, "Close"}},
      {KEL_STATE_CANCELED, {true, true, true, true, false, "Close"}},
      {KEL_STATE_FAILED, {true, true, true, true, false, "Close"}},
  };
  for (const Case& c : cases) {
    auto task = FakeTask(c.state);
    KEL_HsmPreviewDlg dlg(nullptr, context_, nullptr, task.get(), &report);
    // The constructor does not look at the task's state, so even an ended task shows "Hide" until
    // the first update.
    EXPECT_EQ(dlg.GetCloseButton()->text(), "Hide") << "before UpdateDialog";
    dlg.UpdateDialog();
    EXPECT_EQ(StateOf(dlg), c.buttons) << c.state;
  }
  // An aborted report never enables "Organize".
  report.SetProcessStatus(KEL_STATE_ABORTED);
  {
    auto task = FakeTask(KEL_STATE_RUNNING);
    KEL_HsmPreviewDlg dlg(nullptr, context_, nullptr, task.get(), &report);
    dlg.UpdateDialog();
    // The dialog is set up while the task runs and the state changes afterwards, so the abort
    // arrives through the tick, as the end of a live scan does.
    task->SetStatus(KEL_STATE_ABORTED);
    dlg.OnTimer();
    EXPECT_FALSE(dlg.GetOrganizeButton()->isEnabled());
    // Selecting every record and handling a stop both refresh the buttons, and neither may bring
    // Organize back.
    dlg.SelectAllActions();
    dlg.DoStopProcess(1);
    EXPECT_FALSE(dlg.GetOrganizeButton()->isEnabled());
  }
  // The same report serves the dialogs below, so the aborted state must not carry over to them.
  report.SetProcessStatus(KEL_STATE_COMPLETED);

  // Titles.
  auto named = FakeTask(KEL_STATE_RUNNING, "My Tidy Command");
  auto unnamed = FakeTask(KEL_STATE_RUNNING);
  KEL_HsmReport untitled(nullptr, &user_);
  // An empty title forces the last fallback. A task's command name comes first, then the generic
  // scanning title; without a task the report's title is used, and "Scanning ..." when that is
  // empty.
  untitled.SetReportTitle("");
  EXPECT_EQ(KEL_HsmPreviewDlg::BuildTitle(named.get(), &report), "My Tidy Command");
  EXPECT_EQ(KEL_HsmPreviewDlg::BuildTitle(unnamed.get(), &report), "Organize Preview Scanning");
  EXPECT_EQ(KEL_HsmPreviewDlg::BuildTitle(nullptr, &report), "Quorix File Organizing Preview");
  EXPECT_EQ(KEL_HsmPreviewDlg::BuildTitle(nullptr, &untitled), "Scanning ...");

  // Escape rejects while the scan runs, without stopping it; Return does
  // nothing; closing outside command mode asks nothing.
  {
    auto task = FakeTask(KEL_STATE_RUNNING);
    KEL_HsmPreviewDlg dlg(nullptr, context_, nullptr, task.get(), &report);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    dlg.UpdateDialog();
    PromptScript prompts;
    dlg.show();
    QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // Leaving the window has to stop its timer as well, since the task goes on running and a
    // hidden dialog would otherwise keep ticking.
    EXPECT_EQ(dlg.GetTimerId(), -1);
    EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_RUNNING));
    // The same dialog object is opened again after being rejected, so an update has to restore
    // what closing took down.
    dlg.UpdateDialog();
    dlg.show();
    EXPECT_TRUE(dlg.close());
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(dlg.GetTimerId(), -1);
  }
  // Command mode: the close button minimises while active; closing asks.
  {
    auto task = FakeTask(KEL_STATE_RUNNING);
    // Set before the dialog is built, because the window flags and the button's label already
    // depend on it at construction. The context belongs to this one case, so the mode does not
    // reach others.
    context_.SetCommandMode(1);
    KEL_HsmPreviewDlg dlg(nullptr, context_, nullptr, task.get(), &report);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(dlg.GetCloseButton()->text(), "Close");
    dlg.UpdateDialog();
    dlg.show();
    PromptScript prompts;
    dlg.CloseDialog();
    EXPECT_TRUE(dlg.isMinimized());
    EXPECT_TRUE(dlg.isVisible());
    dlg.showNormal();
    prompts.Answer(QMessageBox::No);
    // Answering No makes the dialog refuse the close event, which close() reports as false.
    EXPECT_FALSE(dlg.close());
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "Scanning in progress, do you want to cancel?");
    prompts.Answer(QMessageBox::Yes);
    EXPECT_TRUE(dlg.close());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // Once the task ended the close button closes.
    task->SetStatus(KEL_STATE_COMPLETED);
    dlg.UpdateDialog();
    dlg.show();
    dlg.CloseDialog();
    EXPECT_FALSE(dlg.isVisible());
  }
}

// 100,000 records: a tick adds 100 rows, the model holds one pointer per
// row and no item objects, and painting asks only for the rows in view.
// (The times are measured by bench_hsm_preview_window.)
TEST_F(HsmPreview, HundredThousandRecordsStayCheapToShowAndSelect) {
  KEL_HsmOperationList ops(&user_);
  AddOp(&ops, &user_, "copy", "A", KEL_HSM_COPY_TO, "/tmp");
  AddOp(&ops, &user_, "delete", "B", KEL_HSM_DELETE, "");
  KEL_HsmReport report(nullptr, &user_);
  report.SetProcessStatus(KEL_STATE_COMPLETED);
  FillReport(&report, ops, 100000);
  auto task = FakeTask(KEL_STATE_COMPLETED);
  KEL_HsmPreviewDlg dlg(nullptr, context_, nullptr, task.get(), &report);
  dlg.UpdateDialog();
  dlg.OnTimer();
  EXPECT_EQ(dlg.GetModel()->rowCount(), 100);
  // Counts every object below the dialog at 100 rows, as the baseline for the comparison at
  // 100,000.
  const int childrenBefore = static_cast<int>(dlg.findChildren<QObject*>().size());
  // Adds everything in one call instead of the thousand or so ticks the timer would need. The
  // argument is an upper limit, and the count stops at the report's 100,000 records.
  dlg.UpdateHsmView(100000);
  EXPECT_EQ(dlg.GetModel()->rowCount(), 100000);
  EXPECT_EQ(static_cast<int>(dlg.findChildren<QObject*>().size()), childrenBefore)
      << "rows are no objects";

  // Count what the view asks while it scrolls to the end and repaints.
  struct Counting : QIdentityProxyModel {
    // data() is const in Qt's interface, so the counter has to be mutable. Everything else passes
    // through to the real model, so the view behaves as it would without the proxy.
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
  // Reset after the scrolling has been painted, so the count covers a single repaint at the end of
  // the list.
  counting.calls = 0;
  dlg.GetView()->viewport()->repaint();
  // A generous estimate that takes rows as only 10 pixels high. For a viewport of 500 pixels it
  // gives 52 rows, and with 4 columns and 20 requests a cell the limit is 4,160 calls, far below
  // the 100,000 rows.
  const int visibleRows = dlg.GetView()->viewport()->height() / 10 + 2;
  EXPECT_GT(counting.calls, 0);
  EXPECT_LT(counting.calls, visibleRows * 4 * 20) << "only rows in view are asked for";
  // The index has to come from the proxy, because the view accepts only indexes of the model it
  // currently shows.
  EXPECT_TRUE(dlg.GetView()->viewport()->rect().intersects(
      dlg.GetView()->visualRect(counting.index(99999, 2))))
      << "the last row is in view";

  dlg.UnselectAllActions();
  EXPECT_EQ(report.GetSelectedFiles(), 0u);
  dlg.SelectAllActions();
  EXPECT_EQ(report.GetSelectedFiles(), 100000u);
  EXPECT_EQ(report.GetSelectedSpace(), 1000000u);
  counting.calls = 0;
  dlg.GetView()->viewport()->repaint();
  EXPECT_LT(counting.calls, visibleRows * 4 * 20);
  // The proxy is declared after the dialog and is therefore destroyed first, so the view gets its
  // own model back before that happens.
  dlg.GetView()->setModel(dlg.GetModel());
}

}  // namespace
