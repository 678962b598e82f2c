// The task limit with its queue question and the loading of a task's
// results, over real tasks of a running task manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "gui/appoptions/KEL_QuorixOptionsDlg.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "gui/tasks/KEL_TaskSteps.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::AnswerNextModal;
using qrxtest::PromptScript;
using qrxtest::TaskManagerRig;
using qrxtest::TaskTestEngine;

// A refusal's text is this line with one of the two hints below appended, so the tests compare the
// whole text as kLimitText + hint.
const char kLimitText[] = "You have reached the maximum number of simultaneously active tasks.\n";
const char kRaiseHint[] = "Open the 'Options Dialog' and increase the number of allowed tasks.";
const char kCloseHint[] = "Close one of the currently active tasks and try again.";

// What the user does with the queue question, when it comes.
enum class Reply { None, Submit, StartNow, Cancel, Escape, CloseWithoutButton };

// One row of the limit table. The fields up to reply set the scene and the rest is what must come
// out. A null hint means no prompt may appear at all, and paused may not exceed running because
// the paused tasks are picked from the running ones.
struct LimitCase {
  const char* name;
  int running;       // tasks started at once and left running
  int paused;        // of those, paused by the user
  int blockedStart;  // 1: one more task whose start is still going on (pending)
  uint32_t maxTasks;
  unsigned long modeIn;
  Reply reply;
  int result;
  unsigned long modeOut;
  const char* hint;  // the refusal's hint, none when not refused
  bool asked;        // the queue question came
};

// GoogleTest finds this overload by its name and prints a failing row by it. Without it the row
// would be dumped as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

// A mode no caller uses, so a mode left alone shows.
constexpr unsigned long kUntouched = 7;

// The rows fix an order of decisions. The limit comes first, even for start mode 1: two tasks, one
// of them paused, at a limit of 2 give 0. Below the limit the question comes only with a task
// running and a mode other than 1. Submit then turns mode 7 into 0 and Start Now turns 0 into 1,
// while a box closed with no button goes on with 7 as it was. A pending task neither uses up a
// limit of 1 nor brings the question.
const LimitCase kLimitCases[] = {
    {"AtLimitRefusedWithRaiseHint", 1, 0, 0, 1, 0, Reply::None, 0, 0, kRaiseHint, false},
    {"PausedTasksCountAsRunning", 2, 1, 0, 2, 1, Reply::None, 0, 1, kRaiseHint, false},
    {"BelowLimitSubmitQueues", 1, 0, 0, 50, kUntouched, Reply::Submit, 1, 0, nullptr, true},
    {"BelowLimitStartNow", 1, 0, 0, 50, 0, Reply::StartNow, 1, 1, nullptr, true},
    {"BelowLimitCancel", 1, 0, 0, 50, 0, Reply::Cancel, 0, 0, nullptr, true},
    {"BelowLimitEscapeCancels", 1, 0, 0, 50, 0, Reply::Escape, 0, 0, nullptr, true},
    {"BoxClosedWithoutButtonKeepsMode", 1, 0, 0, 50, kUntouched, Reply::CloseWithoutButton, 1,
     kUntouched, nullptr, true},
    {"StartModeOneNeverAsked", 2, 0, 0, 50, 1, Reply::None, 1, 1, nullptr, false},
    {"NoTaskRunningNeverAsked", 0, 0, 0, 1, kUntouched, Reply::None, 1, kUntouched, nullptr, false},
    {"OnlyPendingTasksNeverAsked", 0, 0, 1, 1, 0, Reply::None, 1, 0, nullptr, false},
};

// The rig supplies the running task manager and WithParamInterface the table row, so a row gets a
// fixture of its own and no tasks carry over from the row before.
class TaskLimitTest : public TaskManagerRig, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(TaskLimitTest, RefusesAsksOrGoesOn) {
  const LimitCase& c = GetParam();
  std::vector<KEL_TaskRef> tasks;
  for (int i = 0; i < c.running; ++i) tasks.push_back(Start(NewEngine()));
  // The first tasks are the ones paused. They stay part of the count asserted below, which is
  // c.running and not c.running less c.paused.
  for (int i = 0; i < c.paused; ++i) Handled(&KEL_TaskManager::PauseTask, tasks[i]);
  TaskTestEngine* blocked = nullptr;
  if (c.blockedStart) {
    blocked = NewEngine();
    // The block has to be in place before StartTask. Set later, the start could already be over
    // and the task no longer pending.
    blocked->BlockStart();
    KEL_TaskRef task;
    ASSERT_EQ(manager->StartTask(KEL_TASK_HASH, blocked, nullptr, KEL_START_QUEUE,
                                 new qrxtest::TaskTestCtrl(&controllers), &task),
              1);
    // StartTask has returned by now, but the engine's start may not have been entered yet. Waiting
    // for inStart makes the pending state certain before it is checked.
    ASSERT_TRUE(qrxtest::WaitFor([&] { return blocked->inStart.load(); }));
    EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_PENDING));
    tasks.push_back(task);
  }
  // The blocked task is left out of this number: in the row OnlyPendingTasksNeverAsked one task
  // exists and the count is 0. A wrong count here would make the verdict below meaningless, hence
  // the assertion.
  ASSERT_EQ(manager->GetRunningTaskCount(), static_cast<uint32_t>(c.running));

  PromptScript prompts;
  bool asked = false;
  if (c.reply != Reply::None) {
    // The answer is arranged before the call, since CheckTaskLimit does not return until its modal
    // question has been answered.
    AnswerNextModal([&](QDialog* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      // A failed assertion leaves only this lambda, not the test, and asked then stays false.
      ASSERT_NE(box, nullptr);
      asked = true;
      auto button = [&](const char* text) { return qrxtest::FindButton(box, text); };
      switch (c.reply) {
        case Reply::Submit:  // the focused default button
          QTest::keyClick(qrxtest::Focused(box), Qt::Key_Return);
          break;
        case Reply::StartNow: QTest::mouseClick(button("Start Now"), Qt::LeftButton); break;
        case Reply::Cancel: QTest::mouseClick(button("Cancel"), Qt::LeftButton); break;
        case Reply::Escape: QTest::keyClick(qrxtest::Focused(box), Qt::Key_Escape); break;
        // done() ends the dialog without a click, so the box has no clicked button to report. That
        // is a different end from Escape, which counts as Cancel.
        case Reply::CloseWithoutButton: box->done(0); break;
        case Reply::None: break;
      }
    });
  }
  unsigned long mode = c.modeIn;
  EXPECT_EQ(KEL_TaskSteps::CheckTaskLimit(nullptr, manager.get(), c.maxTasks, &mode), c.result);
  EXPECT_EQ(mode, c.modeOut);
  EXPECT_EQ(asked, c.asked);
  // A refusal shows exactly one information prompt. The other rows must leave the prompt list
  // empty, since the queue question is a message box of its own and does not pass through these
  // prompts.
  if (c.hint) {
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Information);
    EXPECT_EQ(prompts.requests()[0].title, "Message");
    EXPECT_EQ(prompts.requests()[0].text, QString(kLimitText) + c.hint);
  } else {
    EXPECT_EQ(prompts.count(), 0u);
  }
  // The engine waits inside its start until it is released, so the test lets it go once the
  // verdict has been checked.
  if (blocked) blocked->ReleaseStart();
}

INSTANTIATE_TEST_SUITE_P(Table, TaskLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& row) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // wants the names unique, which binds the name column of the table.
                           return std::string(row.param.name);
                         });

// This overload takes the number of running tasks directly, so the largest limit can be tested
// without starting that many tasks. At the largest limit raising it is no way out and the hint
// says to close a task. One below it, there is still room to raise and the usual hint returns.
TEST(TaskLimit, LargestAllowedLimitSuggestsClosingATask) {
  PromptScript prompts;
  unsigned long mode = 0;
  EXPECT_EQ(KEL_TaskSteps::CheckTaskLimit(nullptr, KEL_MAX_TASK_COUNT_LIMIT,
                                          KEL_MAX_TASK_COUNT_LIMIT, &mode),
            0);
  EXPECT_EQ(KEL_TaskSteps::CheckTaskLimit(nullptr, KEL_MAX_TASK_COUNT_LIMIT - 1,
                                          KEL_MAX_TASK_COUNT_LIMIT - 1, &mode),
            0);
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_EQ(prompts.requests()[0].text, QString(kLimitText) + kCloseHint);
  EXPECT_EQ(prompts.requests()[1].text, QString(kLimitText) + kRaiseHint);

  // The options dialog offers exactly that largest limit.
  KEL_QuorConfigUser user(nullptr);
  // This ties the hint to the spin box. If the two limits drifted apart, the user could be sent to
  // raise a number the dialog will not raise, or told to close a task while there was still room.
  KEL_QuorixOptionsTabA page(nullptr, KEL_ContextView(nullptr, &user));
  EXPECT_EQ(page.GetMaxTaskCount()->maximum(), static_cast<int>(KEL_MAX_TASK_COUNT_LIMIT));
}

TEST(TaskLimit, QueueQuestionLook) {
  // Building the box apart from running it lets its texts, roles and size be read without a modal
  // loop. The caller owns the result, here through the unique_ptr.
  std::unique_ptr<QMessageBox> box(KEL_TaskSteps::BuildQueueQuestion(nullptr));
  EXPECT_EQ(box->windowTitle(), "Message");
  EXPECT_EQ(box->text(),
            "One or more of previously started tasks are still running.\n"
            "Do you want to submit a new task to the task queue?");
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  const QList<QAbstractButton*> buttons = box->buttons();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_EQ(box->buttonRole(qrxtest::FindButton(box.get(), "Submit")), QMessageBox::YesRole);
  EXPECT_EQ(box->buttonRole(qrxtest::FindButton(box.get(), "Start Now")), QMessageBox::AcceptRole);
  EXPECT_EQ(box->buttonRole(qrxtest::FindButton(box.get(), "Cancel")), QMessageBox::RejectRole);
  // Escape is bound to Cancel explicitly, which is what the row BelowLimitEscapeCancels relies on.
  EXPECT_EQ(box->escapeButton(), qrxtest::FindButton(box.get(), "Cancel"));
  EXPECT_TRUE(box->isModal());
  box->show();
  // The size is read after show(), because a message box works out its layout when it is shown.
  EXPECT_GE(box->width(), 300);
  EXPECT_GE(box->height(), 140);
}

// Over its parent the box shows at its least size or more, placed with
// its centre on the parent's for the size it shows at (nothing resizes it
// once shown), its texts whole at a larger font too.
TEST(TaskLimit, QueueQuestionShowsOverItsParentAtItsOwnSize) {
  QWidget parent;
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  // A tenth of the screen is left free on every side. On an available area of 1000 by 800 the
  // parent gets 800 by 640, starting 100 to the right and 80 down.
  parent.setGeometry(screen.adjusted(screen.width() / 10, screen.height() / 10, -screen.width() / 10,
                                     -screen.height() / 10));
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    // The font is set before the box is built, so the box is laid out with it. Being declared
    // first, it is also destroyed after the box at the end of the pass.
    qrxtest::ScaledFont font(scale);
    std::unique_ptr<QMessageBox> box(KEL_TaskSteps::BuildQueueQuestion(&parent));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    QApplication::processEvents();
    EXPECT_GE(box->width(), 300);
    EXPECT_GE(box->height(), 140);
    const QPoint offset = box->geometry().center() - parent.geometry().center();
    // The allowance covers whole-pixel rounding of the two centres: one pixel off on both axes
    // gives 2 and passes, while 2 and 1 give 3 and fail.
    EXPECT_LE(offset.manhattanLength(), 2) << "placed for another size: off by " << offset.x() << ", "
                                           << offset.y();
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(box->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(qrxtest::ClippedTexts(box.get()), std::vector<std::string>{}) << "the larger font grows it";
    box->hide();
  }
}

// The test engine with a file count a test sets, whose LoadState records
// whether the "Loading Results ..." box was up and whether the task was
// ready by then.
class ResultsEngine : public TaskTestEngine {
 public:
  ResultsEngine(KEL_QuorConfigUser* user, std::atomic<int>* alive) : TaskTestEngine(user, alive) {}
  std::atomic<uint32_t> total{7};
  int loadResult = 1;
  int loads = 0;
  bool boxUp = false;
  QString boxText;
  // Borrowed from the task, not owned. While it is null, readyAtLoad comes out false.
  KEL_Event* ready = nullptr;
  bool readyAtLoad = false;
  std::string loadedPath;

  uint32_t GetTotalFiles() override { return total; }
  int LoadState(const char* path) override {
    ++loads;
    loadedPath = path;
    // A timeout of 0 only looks at the event and does not wait, so a load that comes too early is
    // recorded and not hidden by a delay.
    readyAtLoad = ready && ready->Wait(0) == KEL_WAIT_SIGNALLED;
    boxUp = false;
    // Walking the widgets is allowed on the GUI thread only, so this engine counts on LoadState
    // being called there.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* wait = qobject_cast<KEL_WaitDlg*>(top); wait && wait->isVisible()) {
        boxUp = true;
        boxText = wait->GetStatusLabel()->text();
      }
    }
    return loadResult;
  }
};

class ResultsTest : public TaskManagerRig {
 protected:
  // A task that ran to its end.
  KEL_TaskRef Ended(uint32_t files) {
    engine = new ResultsEngine(&user, &engines);
    // The file count is set before the start, so the task never sees the default of 7 when a test
    // asked for another number.
    engine->total = files;
    KEL_TaskRef task = Start(engine);
    engine->ready = task->GetReady();
    engine->Finish();
    // Two conditions are awaited because the completed state and the ready event are separate, and
    // a load begun before the event is set would wait and show the box. They are EXPECT checks
    // since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(qrxtest::WaitFor([&] { return task->GetStatus() == KEL_STATE_COMPLETED; }));
    EXPECT_EQ(task->GetReady()->Wait(3000), KEL_WAIT_SIGNALLED);
    return task;
  }
  std::string TasksDir() { return user.GetTasksDirectory(); }
  ResultsEngine* engine = nullptr;
};

TEST_F(ResultsTest, ReadyTaskLoadsWithoutBoxUnlessItHasManyFiles) {
  // The limit itself still loads without a box and one file more brings it, so the comparison is a
  // strict "greater than". The last row makes the engine's load fail and wants its 0 handed back
  // unchanged.
  struct Case {
    uint32_t files;
    int loadResult;
    bool box;
  } cases[] = {{7, 1, false}, {KEL_RESULTS_WAIT_FILES, 1, false},
               {KEL_RESULTS_WAIT_FILES + 1, 1, true}, {7, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    // Every pass gets a new task and a new engine, which is why loads must be 1 each time and does
    // not add up.
    KEL_TaskRef task = Ended(c.files);
    engine->loadResult = c.loadResult;
    EXPECT_EQ(KEL_TaskSteps::LoadTaskResults(nullptr, task.get(), TasksDir().c_str()),
              c.loadResult);
    EXPECT_EQ(engine->loads, 1);
    EXPECT_EQ(engine->loadedPath, task->BuildTaskFileName(TasksDir().c_str()));
    EXPECT_TRUE(engine->readyAtLoad);
    EXPECT_EQ(engine->boxUp, c.box);
    if (c.box) {
      EXPECT_EQ(engine->boxText, "Loading Results ...");
    }
  }
  // The box is gone afterwards.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // A closed box may still be listed among the top-level widgets, so what is checked is that
    // none is visible.
    auto* wait = qobject_cast<KEL_WaitDlg*>(top);
    EXPECT_TRUE(!wait || !wait->isVisible());
  }
}

TEST_F(ResultsTest, HeldBackReadyEventShowsTheBoxWhileTimersRun) {
  KEL_TaskRef task = Ended(7);
  task->GetReady()->Reset();  // as while a command of the task is in flight
  bool fired = false;
  bool boxUpMeanwhile = false;
  QString textMeanwhile;
  // The timer can fire only if LoadTaskResults keeps handling events while it waits. The event is
  // set from inside this timer, so a wait that blocked the GUI thread would never see it come.
  QTimer::singleShot(400, [&] {
    fired = true;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* wait = qobject_cast<KEL_WaitDlg*>(top); wait && wait->isVisible()) {
        boxUpMeanwhile = true;
        textMeanwhile = wait->GetStatusLabel()->text();
      }
    }
    EXPECT_EQ(engine->loads, 0);  // nothing loaded before the task is ready
    task->GetReady()->Set();
  });
  EXPECT_EQ(KEL_TaskSteps::LoadTaskResults(nullptr, task.get(), TasksDir().c_str()), 1);
  EXPECT_TRUE(fired);
  EXPECT_TRUE(boxUpMeanwhile);
  EXPECT_EQ(textMeanwhile, "Loading Results ...");
  EXPECT_EQ(engine->loads, 1);
  EXPECT_TRUE(engine->readyAtLoad);
  // Seven files alone would bring no box, as the test above shows. Here it came up for the wait
  // and has to stay up through the load.
  EXPECT_TRUE(engine->boxUp);
}

// A null task gives 0, the same value as a failed load, so a caller cannot tell the two apart by
// the result.
TEST(TaskResults, NoTaskLoadsNothing) {
  EXPECT_EQ(KEL_TaskSteps::LoadTaskResults(nullptr, nullptr, "/nonexistent"), 0);
}

}  // namespace
