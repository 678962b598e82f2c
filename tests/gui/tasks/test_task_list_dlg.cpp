// The "Tasks" window over a real task manager and its test engines: rows
// newest first, buttons by status, the task commands with their questions,
// Escape, the speed submenu, the view table by task type, and a task that
// is replaced in the middle of the list while the window is open.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncCommandOperation.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/tasks/KEL_TaskListDlg.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/gui/GuiTest.h"

namespace test_task_list_dlg {

using qrxtest::TaskTestEngine;

// A test engine with the three speeds and manual delays.
class SpeedEngine : public TaskTestEngine {
 public:
  using TaskTestEngine::TaskTestEngine;
  int SetPerformanceMode(uint32_t m, uint32_t f, uint32_t b) override {
    mode = m;
    fileDelay = f;
    blockDelay = b;
    return 1;
  }
  uint32_t GetPerformanceMode(uint32_t* f, uint32_t* b) override {
    if (f) *f = fileDelay;
    if (b) *b = blockDelay;
    return mode;
  }
  std::atomic<uint32_t> mode{1}, fileDelay{25}, blockDelay{5};
};

struct Buttons {
  bool cont, pause, stop;
  bool operator==(const Buttons& o) const { return cont == o.cont && pause == o.pause && stop == o.stop; }
};

class TaskList : public qrxtest::TaskManagerRig {
 protected:
  KEL_TaskRef StartAs(TaskTestEngine* engine, uint32_t type, uint32_t mode = KEL_START_NOW,
                      const char* name = nullptr) {
    return Start(engine, mode, type, name);
  }
  void Ended(const KEL_TaskRef& task, TaskTestEngine* engine) {
    engine->Finish();
    ASSERT_TRUE(qrxtest::WaitFor([&] {
      const uint32_t s = task->GetStatus();
      return s != KEL_STATE_PENDING && s != KEL_STATE_RUNNING && s != KEL_STATE_PAUSED;
    }));
  }
  void Paused(const KEL_TaskRef& task) {
    Handled(&KEL_TaskManager::PauseTask, task);
    ASSERT_EQ(task->GetStatus(), KEL_STATE_PAUSED);
  }
  static Buttons StateOf(KEL_TaskListDlg& dlg) {
    return {dlg.GetContinueButton()->isEnabled(), dlg.GetPauseButton()->isEnabled(),
            dlg.GetStopButton()->isEnabled()};
  }
  static void Select(KEL_TaskListDlg& dlg, std::vector<uint32_t> ids) {
    QTreeWidget* tree = dlg.GetTree();
    tree->clearSelection();
    bool first = true;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = tree->topLevelItem(i);
      for (uint32_t id : ids) {
        if (item->text(1).toUInt() != id) continue;
        if (first) tree->setCurrentItem(item);
        item->setSelected(true);
        first = false;
      }
    }
    dlg.ItemSelected(tree->currentItem(), 0);
  }
  static QTreeWidgetItem* Row(KEL_TaskListDlg& dlg, uint32_t id) {
    for (int i = 0; i < dlg.GetTree()->topLevelItemCount(); ++i) {
      if (dlg.GetTree()->topLevelItem(i)->text(1).toUInt() == id) return dlg.GetTree()->topLevelItem(i);
    }
    return nullptr;
  }
};

// Five states side by side: rows newest first with their six cells, the
// buttons that each status allows, several rows, Escape and Return.
TEST_F(TaskList, RowsNewestFirstAndButtonsByStatus) {
  auto* running = NewEngine();
  KEL_TaskRef a = StartAs(running, KEL_TASK_HASH, KEL_START_NOW, "Hash Signatures");
  auto* paused = NewEngine();
  KEL_TaskRef b = StartAs(paused, KEL_TASK_COPY);
  Paused(b);
  auto* done = NewEngine();
  done->AddLogError("/data/x");
  KEL_TaskRef c = StartAs(done, KEL_TASK_DELETE);
  Ended(c, done);
  auto* failing = NewEngine();
  failing->FailStart();
  KEL_TaskRef d = StartAs(failing, KEL_TASK_ANALYZE);
  ASSERT_TRUE(qrxtest::WaitFor([&] { return d->GetStatus() == KEL_STATE_FAILED; }));
  // Queued: the running tasks keep it waiting.
  KEL_TaskRef e = StartAs(NewEngine(), KEL_TASK_SEARCH, 0);
  ASSERT_EQ(e->GetStatus(), KEL_STATE_PENDING);

  KEL_TaskListDlg dlg(nullptr, manager.get(), 0);
  ASSERT_EQ(dlg.Start(), 1);
  EXPECT_EQ(dlg.windowTitle(), "Tasks");
  EXPECT_EQ(dlg.GetRowIds(), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
  QTreeWidgetItem* header = dlg.GetTree()->headerItem();
  QStringList heads;
  for (int i = 0; i < 6; ++i) heads << header->text(i);
  EXPECT_EQ(heads, QStringList({"", "Id", "Description", "Status", "Errors", "Progress"}));
  EXPECT_EQ(Row(dlg, 1)->text(2), "Hash Signatures") << "a task name before the type's";
  EXPECT_EQ(Row(dlg, 3)->text(2).toStdString(), KEL_Task::GetTaskTypeDescription(KEL_TASK_DELETE));
  EXPECT_EQ(Row(dlg, 3)->text(3).toStdString(), c->GetStatusString());
  EXPECT_EQ(Row(dlg, 3)->text(4), "1");
  EXPECT_TRUE(Row(dlg, 1)->text(5).startsWith("Total: 7 Files")) << Row(dlg, 1)->text(5).toStdString();

  struct Case {
    uint32_t id;
    Buttons buttons;
  };
  for (const Case& k : std::vector<Case>{{1, {false, true, true}},   // running
                                         {2, {true, false, true}},   // paused
                                         {3, {false, false, false}},  // completed
                                         {4, {false, false, false}},  // failed
                                         {5, {true, false, false}}}) {  // pending
    SCOPED_TRACE(k.id);
    Select(dlg, {k.id});
    EXPECT_EQ(StateOf(dlg), k.buttons);
    EXPECT_FALSE(Row(dlg, k.id)->icon(0).pixmap(16, 16).isNull()) << "the status icon draws";
    EXPECT_TRUE(dlg.GetViewButton()->isEnabled() && dlg.GetDeleteButton()->isEnabled());
  }
  Select(dlg, {3, 4});
  EXPECT_EQ(StateOf(dlg), (Buttons{true, true, true})) << "several rows: every task button";
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "task_list_selected"));

  // Refreshes that change nothing keep the rows, the selection and the
  // current row.
  const int rebuilds = dlg.GetRebuildCount();
  for (int i = 0; i < 3; ++i) dlg.Refresh();
  EXPECT_EQ(dlg.GetRebuildCount(), rebuilds);
  EXPECT_TRUE(Row(dlg, 3)->isSelected() && Row(dlg, 4)->isSelected());
  EXPECT_EQ(dlg.GetTree()->currentItem(), Row(dlg, 4)) << "the first selected row from the top";

  // Escape closes the window as every other dialog's, from the list and
  // from a button alike; the tasks go on.
  for (QWidget* focus : {static_cast<QWidget*>(dlg.GetTree()), static_cast<QWidget*>(dlg.GetStopButton())}) {
    dlg.show();
    focus->setFocus();
    QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
  }
  EXPECT_EQ(a->GetStatus(), KEL_STATE_RUNNING);
  dlg.show();
  dlg.GetTree()->clearSelection();
  dlg.GetHideButton()->setFocus();
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "task_list"));
  // Return on the focused Hide closes it.
  QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Return);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);

  // A new task shows at the top; the rows are rebuilt for it.
  KEL_TaskRef f = StartAs(NewEngine(), KEL_TASK_CLASSIFY, 0);
  dlg.Refresh();
  EXPECT_EQ(dlg.GetRowIds(), (std::vector<uint32_t>{6, 5, 4, 3, 2, 1}));
  EXPECT_GT(dlg.GetRebuildCount(), rebuilds);
}

// At its opening size, a task named after a deep folder: the id, status,
// errors and progress stay whole and the description takes the rest.
TEST_F(TaskList, OpeningSizeWithALongDescriptionCutsNoColumn) {
  const std::string name = "Hash Signatures of /srv/share/" + qrxtest::LongRelativeFolder();
  auto* running = NewEngine();
  KEL_TaskRef a = StartAs(running, KEL_TASK_HASH, KEL_START_NOW, name.c_str());
  auto* done = NewEngine();
  done->AddLogError("/data/x");
  KEL_TaskRef b = StartAs(done, KEL_TASK_DELETE);
  Ended(b, done);
  KEL_TaskListDlg dlg(nullptr, manager.get(), 0);
  ASSERT_EQ(dlg.Start(), 1);
  dlg.show();
  EXPECT_EQ(Row(dlg, 1)->text(2).toStdString(), name);
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "task_list_long_names"));
  EXPECT_EQ(qrxtest::CutColumns(&dlg), std::vector<std::string>{});
  // Grown wide enough, the whole description shows.
  dlg.resize(2400, dlg.height());
  QApplication::processEvents();
  EXPECT_EQ(qrxtest::CutColumns(&dlg), std::vector<std::string>{});
  EXPECT_GE(dlg.GetTree()->columnWidth(2),
            dlg.GetTree()->fontMetrics().horizontalAdvance(QString::fromStdString(name)));
}

// Continue, Pause and Stop: silent while nothing runs; a message without a
// selection; only the tasks of a fitting status get the command; the stop
// question counts running and paused tasks only.
TEST_F(TaskList, CommandsAndTheirQuestions) {
  auto* first = NewEngine();
  KEL_TaskRef done = StartAs(first, KEL_TASK_COPY);
  Ended(done, first);
  KEL_TaskListDlg dlg(nullptr, manager.get(), 0);
  dlg.Start();
  {
    qrxtest::PromptScript prompts;
    const uint32_t before = manager->GetCommandCount();
    dlg.GetContinueButton()->click();
    dlg.GetPauseButton()->click();
    dlg.GetStopButton()->click();
    EXPECT_EQ(prompts.count(), 0u) << "nothing runs: no message";
    EXPECT_EQ(manager->GetCommandCount(), before);
  }
  KEL_TaskRef run1 = StartAs(NewEngine(), KEL_TASK_HASH);
  KEL_TaskRef run2 = StartAs(NewEngine(), KEL_TASK_HASH);
  Paused(run2);
  KEL_TaskRef queued = StartAs(NewEngine(), KEL_TASK_HASH, 0);
  dlg.Refresh();
  {
    qrxtest::PromptScript prompts;
    dlg.GetTree()->clearSelection();
    dlg.GetContinueButton()->click();
    dlg.GetPauseButton()->click();
    dlg.GetStopButton()->click();
    dlg.GetDeleteButton()->click();
    ASSERT_EQ(prompts.count(), 4u);
    const char* texts[] = {"Select one or more tasks to continue.", "Select one or more tasks to pause.",
                           "Select one or more tasks to stop.", "Select one or more tasks to delete."};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(prompts.requests()[i].text, texts[i]);
      EXPECT_EQ(prompts.requests()[i].kind, KEL_GuiPrompt::Information);
    }
  }
  // Stop over pending, running and paused: asked for two, No stops none.
  Select(dlg, {queued->GetTaskId(), run1->GetTaskId(), run2->GetTaskId(), done->GetTaskId()});
  {
    qrxtest::PromptScript prompts;
    prompts.Answer(QMessageBox::No);
    dlg.StopTask();
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "Are you sure you want to stop 2 running tasks?");
    EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
    KEL_Sleep(50);
    EXPECT_EQ(run1->GetStatus(), KEL_STATE_RUNNING);
    prompts.Answer(QMessageBox::Yes);
    dlg.StopTask();
    ASSERT_TRUE(qrxtest::WaitFor([&] {
      return run1->GetStatus() == KEL_STATE_CANCELED && run2->GetStatus() == KEL_STATE_CANCELED;
    }));
  }
  // The pending task was not stopped; with the running ones gone it starts.
  EXPECT_NE(queued->GetStatus(), KEL_STATE_CANCELED);
  ASSERT_TRUE(qrxtest::WaitFor([&] { return queued->GetStatus() == KEL_STATE_RUNNING; }));

  // Deleting the one running task asks in the singular, the task paused
  // while it asks; No keeps it and lets it go on.
  dlg.Refresh();
  Select(dlg, {queued->GetTaskId()});
  {
    qrxtest::PromptScript prompts;
    bool held = false;
    prompts.OnRequest([&](const KEL_GuiPrompt::Request&) {
      held = qrxtest::WaitFor([&] { return queued->GetStatus() == KEL_STATE_PAUSED; }, 3000);
    });
    prompts.Answer(QMessageBox::No);
    dlg.GetDeleteButton()->click();
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "There is 1 running task\nDo you want to cancel?");
    EXPECT_TRUE(held) << "the run went on while the user was asked";
    EXPECT_TRUE(qrxtest::WaitFor([&] { return queued->GetStatus() == KEL_STATE_RUNNING; }));
    EXPECT_NE(Row(dlg, queued->GetTaskId()), nullptr);
    prompts.Answer(QMessageBox::Yes);
    dlg.GetDeleteButton()->click();
    EXPECT_EQ(Row(dlg, queued->GetTaskId()), nullptr);
    ASSERT_TRUE(qrxtest::WaitFor([&] { return manager->GetTaskCount() == 3; }));
  }
  // Delete All: nothing running now, so no question.
  {
    qrxtest::PromptScript prompts;
    std::unique_ptr<QMenu> menu(dlg.BuildContextMenu());
    QAction* all = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->text() == "Delete All Tasks") all = action;
    }
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->isEnabled());
    all->trigger();
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_TRUE(dlg.GetRowIds().empty());
    ASSERT_TRUE(qrxtest::WaitFor([&] { return manager->GetTaskCount() == 0; }));
    std::unique_ptr<QMenu> empty(dlg.BuildContextMenu());
    EXPECT_FALSE(empty->actions().last()->isEnabled()) << "no rows: nothing to delete";
    dlg.Refresh();
    EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "task_list_empty"));
  }
}

// Stop holds the runs still while it asks, as the progress window's Stop
// does: a running task is paused during the question; No lets it go on, a
// task the user had paused before stays paused; Yes ends both canceled.
TEST_F(TaskList, StopPausesTheRunsWhileItAsks) {
  auto* running = NewEngine();
  KEL_TaskRef run = StartAs(running, KEL_TASK_DELETE);
  auto* held = NewEngine();
  KEL_TaskRef paused = StartAs(held, KEL_TASK_COPY);
  Paused(paused);
  KEL_TaskListDlg dlg(nullptr, manager.get(), 0);
  dlg.Start();
  dlg.show();
  Select(dlg, {run->GetTaskId(), paused->GetTaskId()});

  struct Case {
    QMessageBox::StandardButton answer;
    uint32_t runAfter, pausedAfter;
  };
  for (const Case& c : {Case{QMessageBox::No, KEL_STATE_RUNNING, KEL_STATE_PAUSED},
                        Case{QMessageBox::Yes, KEL_STATE_CANCELED, KEL_STATE_CANCELED}}) {
    SCOPED_TRACE(c.answer == QMessageBox::Yes ? "Yes" : "No");
    qrxtest::PromptScript prompts;
    prompts.Answer(c.answer);
    bool heldDuringQuestion = false;
    const int pauses = running->pauses.load();
    prompts.OnRequest([&](const KEL_GuiPrompt::Request&) {
      heldDuringQuestion = qrxtest::WaitFor([&] { return run->GetStatus() == KEL_STATE_PAUSED; }, 3000) &&
                           running->pauses.load() == pauses + 1 && paused->GetStatus() == KEL_STATE_PAUSED;
    });
    QTest::mouseClick(dlg.GetStopButton(), Qt::LeftButton);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "Are you sure you want to stop 2 running tasks?");
    EXPECT_TRUE(heldDuringQuestion) << "the run went on while the user was asked";
    ASSERT_TRUE(qrxtest::WaitFor([&] {
      return run->GetStatus() == c.runAfter && paused->GetStatus() == c.pausedAfter;
    })) << run->GetStatus() << " " << paused->GetStatus();
  }
  EXPECT_EQ(running->continues.load(), 1) << "No let the paused run go on once";
  EXPECT_EQ(held->continues.load(), 0) << "the user's own pause is kept";
  EXPECT_EQ(running->lastCanceled.load(), 1);
  EXPECT_EQ(running->GetStatusString(), "Operation Canceled");
  EXPECT_EQ(held->GetStatusString(), "Operation Canceled");
  dlg.Refresh();
  EXPECT_EQ(Row(dlg, run->GetTaskId())->text(3).toStdString(), run->GetStatusString());
  // The header counts the stopped tasks as canceled, never as completed.
  EXPECT_EQ(dlg.GetStatusLabel()->text(), "2 Canceled Tasks");
}

// The speed submenu: only for a selected task that is active and whose
// engine has speeds; a choice goes to every selected engine; the manual
// entry asks again while a value is missing.
TEST_F(TaskList, SpeedSubmenuAndDelayEntry) {
  auto* fast = new SpeedEngine(&user, &engines);
  KEL_TaskRef a = StartAs(fast, KEL_TASK_COPY);
  auto* other = new SpeedEngine(&user, &engines);
  KEL_TaskRef b = StartAs(other, KEL_TASK_COPY);
  KEL_TaskRef plain = StartAs(NewEngine(), KEL_TASK_COPY);
  KEL_TaskListDlg dlg(nullptr, manager.get(), 0);
  dlg.Start();

  auto speedMenu = [&](QMenu* menu) -> QMenu* {
    for (QAction* action : menu->actions()) {
      if (action->menu() && action->text() == "Performance") return action->menu();
    }
    return nullptr;
  };
  Select(dlg, {a->GetTaskId(), b->GetTaskId()});
  std::unique_ptr<QMenu> menu(dlg.BuildContextMenu());
  QMenu* speed = speedMenu(menu.get());
  ASSERT_NE(speed, nullptr);
  EXPECT_TRUE(speed->isEnabled());
  QStringList texts;
  QAction* medium = nullptr;
  QAction* low = nullptr;
  QAction* manual = nullptr;
  for (QAction* action : speed->actions()) {
    texts << (action->isSeparator() ? "-" : action->text() + (action->isChecked() ? "*" : ""));
    if (action->text() == "Low Speed") low = action;
    if (action->text() == "Medium Speed") medium = action;
    if (action->text().startsWith("Manual")) manual = action;
  }
  EXPECT_EQ(texts, QStringList({"Full Speed", "Medium Speed*", "Low Speed", "-", "Manual Control ..."}));
  ASSERT_TRUE(low && medium && manual);
  dlg.SetProcessSpeed(low);
  EXPECT_EQ(fast->mode.load(), 2u);
  EXPECT_EQ(other->mode.load(), 2u) << "every selected engine";
  EXPECT_TRUE(low->isChecked());

  {
    qrxtest::PromptScript prompts;
    // Round 1: the file delay emptied; round 2: a block delay of -1 (once
    // the endless wait); round 3: both given.
    qrxtest::AnswerNextModal([](QDialog* d) {
      auto* entry = qobject_cast<KEL_EntryDlg*>(d);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(d->windowTitle(), "Enter File Delay and Block Delay");
      EXPECT_EQ(entry->GetEdit(0)->text(), "25");
      EXPECT_EQ(entry->GetEdit(1)->text(), "5");
      entry->GetEdit(0)->clear();
      qrxtest::AnswerNextModal([](QDialog* again) {
        auto* e = qobject_cast<KEL_EntryDlg*>(again);
        e->GetEdit(0)->setText("40");
        e->GetEdit(1)->setText("-1");
        qrxtest::AnswerNextModal([](QDialog* third) {
          auto* e3 = qobject_cast<KEL_EntryDlg*>(third);
          e3->GetEdit(1)->setText("7");
          e3->GetOkButton()->click();
        });
        e->GetOkButton()->click();
      });
      entry->GetOkButton()->click();
    });
    dlg.SetProcessSpeed(manual);
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_EQ(prompts.requests()[0].text, "The file delay value is missing.");
    EXPECT_EQ(prompts.requests()[1].text,
              "The block delay must be a whole number of milliseconds from 0 to 60000.");
    EXPECT_EQ(fast->mode.load(), 3u);
    EXPECT_EQ(fast->fileDelay.load(), 40u);
    EXPECT_EQ(other->blockDelay.load(), 7u);
  }
  {
    // A speed without delays asks nothing; a cancelled manual entry leaves
    // every engine as it was.
    dlg.SetProcessSpeed(medium);
    EXPECT_EQ(fast->mode.load(), 1u);
    qrxtest::AnswerNextModal([](QDialog* d) { d->reject(); });
    dlg.SetProcessSpeed(manual);
    EXPECT_EQ(fast->mode.load(), 1u);
    EXPECT_EQ(other->mode.load(), 1u);
  }

  // An engine without speeds: an empty submenu; an ended task: disabled.
  Select(dlg, {plain->GetTaskId()});
  std::unique_ptr<QMenu> plainMenu(dlg.BuildContextMenu());
  EXPECT_TRUE(speedMenu(plainMenu.get())->isEnabled());
  EXPECT_TRUE(speedMenu(plainMenu.get())->actions().isEmpty());
  fast->Finish();
  ASSERT_TRUE(qrxtest::WaitFor([&] { return a->GetStatus() == KEL_STATE_COMPLETED; }));
  Select(dlg, {a->GetTaskId()});
  std::unique_ptr<QMenu> endedMenu(dlg.BuildContextMenu());
  EXPECT_FALSE(speedMenu(endedMenu.get())->isEnabled());
}

// The view table: every task of a type an engine makes goes to the viewer
// the launcher handed in, running or ended, with the list as its parent
// and the viewer's result; a type no engine makes and a list without a
// viewer show nothing. (Which windows each type shows is the launcher's.)
TEST_F(TaskList, ViewTableByTypeAndState) {
  KEL_TaskListDlg dlg(nullptr, manager.get(), 0);
  std::vector<KEL_TaskRef> viewed;
  int answer = 1;
  dlg.SetTaskViewer([&](QWidget* parent, const KEL_TaskRef& task) {
    EXPECT_TRUE(task);
    EXPECT_EQ(parent, &dlg);
    viewed.push_back(task);
    return answer;
  });
  struct Case {
    uint32_t type;
    bool ended;  // ended with results, else running
    int answer;  // the viewer's result
  };
  const std::vector<Case> cases = {
      {KEL_TASK_SEARCH, false, 1},        {KEL_TASK_SEARCH, true, 0},
      {KEL_TASK_CLASSIFY, false, 1},      {KEL_TASK_CLASSIFY, true, 1},
      {KEL_TASK_ANALYZE, false, 1},       {KEL_TASK_ANALYZE, true, 1},
      {KEL_TASK_DUPLICATES, true, 1},     {KEL_TASK_HASH, false, 1},
      {KEL_TASK_HASH, true, 1},           {KEL_TASK_MONITOR, false, 0},
      {KEL_TASK_ORGANIZE_SCAN, false, 1}, {KEL_TASK_ORGANIZE_SCAN, true, 1},
      {KEL_TASK_VERIFY, true, 1},         {KEL_TASK_CLEANUP_SCAN, false, 1},
      {KEL_TASK_CLEANUP_SCAN, true, 1},   {KEL_TASK_ORGANIZE, true, 1},
      {KEL_TASK_COPY, true, 1},           {KEL_TASK_DELETE, false, 1},
      {KEL_TASK_CLEANUP_PROC, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.ended ? " ended" : " running"));
    auto* engine = NewEngine();
    KEL_TaskRef task = StartAs(engine, c.type);
    if (c.ended) Ended(task, engine);
    viewed.clear();
    answer = c.answer;
    EXPECT_EQ(dlg.ViewTaskOf(task), c.answer);
    EXPECT_EQ(viewed, std::vector<KEL_TaskRef>{task});
    engine->Finish();
  }
  // Double-click on a row views its task.
  dlg.Start();
  viewed.clear();
  answer = 1;
  QTreeWidgetItem* top = dlg.GetTree()->topLevelItem(0);
  dlg.GetTree()->setCurrentItem(top);
  emit dlg.GetTree()->itemDoubleClicked(top, 1);
  ASSERT_EQ(viewed.size(), 1u);
  EXPECT_EQ(viewed[0]->GetTaskId(), top->text(1).toUInt());

  // A type beyond the table is reported and shows nothing; a list without
  // a viewer says it is not available.
  qrxtest::ReportCapture reports;
  auto* odd = NewEngine();
  KEL_TaskRef strange = StartAs(odd, 18);
  viewed.clear();
  EXPECT_EQ(dlg.ViewTaskOf(strange), 0);
  EXPECT_TRUE(viewed.empty());
  EXPECT_TRUE(reports.Has("KEL_TaskListDlg::ViewTask: invalid task type - 18", 5));
  KEL_TaskListDlg bare(nullptr, manager.get(), 0);
  EXPECT_EQ(bare.ViewTaskOf(strange), 0);
  auto* search = NewEngine();
  EXPECT_EQ(bare.ViewTaskOf(StartAs(search, KEL_TASK_SEARCH)), 0);
  EXPECT_TRUE(reports.HasSubstring("not available"));
}

// A finished synchronisation preview in the middle of three tasks is viewed
// and its processing phase takes its place while the window is open: the
// rows follow the list by id and never read the task that went away.
TEST_F(TaskList, PreviewReplacedInTheMiddleWhileOpen) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  user.InitDefaultAdvancedOptions();
  KEL_TaskRef first = StartAs(NewEngine(), KEL_TASK_HASH);
  const qrxtest::SyncTrees trees = qrxtest::MakeSyncTrees(dir.path() + "/trees", false);
  KEL_SyncCommandOperation op(&user);
  op.GetOperation().SetSourceDirectory(trees.source.c_str());
  op.GetOperation().SetDestDirectory(trees.dest.c_str());
  op.GetOperation().SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
  KEL_TaskRef scan;
  ASSERT_EQ(KEL_DoSync(manager.get(), &op, "Mirror", &scan, KEL_START_NOW, nullptr), 1);
  scan->SetVisible(1);
  ASSERT_TRUE(qrxtest::WaitFor([&] { return scan->GetStatus() == KEL_STATE_COMPLETED; }, 30000));
  KEL_TaskRef last = StartAs(NewEngine(), KEL_TASK_HASH);

  KEL_TaskListDlg dlg(nullptr, manager.get(), 0);
  dlg.Start();
  ASSERT_EQ(dlg.GetRowIds(), (std::vector<uint32_t>{3, 2, 1}));
  KEL_TaskRef processing;
  dlg.SetTaskViewer([&](QWidget*, const KEL_TaskRef& task) {
    EXPECT_EQ(task, scan);
    auto* engine = dynamic_cast<KEL_SyncManager*>(task->GetProcessManager());
    EXPECT_NE(engine, nullptr);
    if (!engine) return 0;
    EXPECT_EQ(task->SaveState(user.GetTasksDirectory()), 1);
    task->SetVisible(0);
    KEL_SyncCommandOperation proc(&user);
    EXPECT_EQ(proc.GetOperation().SetContent(engine->GetSyncOperation()), 1);
    proc.GetOperation().SetProcessMode(1);
    EXPECT_EQ(KEL_DoSyncProc(manager.get(), &proc, task.get(), &processing, KEL_START_NOW, nullptr), 1);
    // The window's refresh goes on under the view while the list changes.
    EXPECT_TRUE(qrxtest::WaitFor([&] {
      dlg.Refresh();
      return manager->GetTaskCount() == 3 && !manager->GetTaskList()->GetTask(2);
    }, 30000));
    return 1;
  });
  Select(dlg, {2});
  dlg.ViewTask();
  ASSERT_TRUE(processing);
  dlg.Refresh();
  EXPECT_EQ(dlg.GetRowIds(), (std::vector<uint32_t>{processing->GetTaskId(), 3, 1}));
  EXPECT_EQ(Row(dlg, processing->GetTaskId())->text(2), "Mirror") << "the second phase keeps the name";
  ASSERT_TRUE(qrxtest::WaitFor([&] {
    dlg.Refresh();
    const uint32_t s = processing->GetStatus();
    return s != KEL_STATE_PENDING && s != KEL_STATE_RUNNING;
  }, 30000));
  // The task may have ended after the last refresh read it.
  dlg.Refresh();
  EXPECT_EQ(Row(dlg, processing->GetTaskId())->text(3).toStdString(), processing->GetStatusString());
  struct stat st;
  EXPECT_EQ(lstat((trees.dest + "/missing.txt").c_str(), &st), 0) << "the processing phase ran";
}

}  // namespace
