// The process dialog over tasks: a free-standing task whose status a test
// sets (the table, the buttons, the automatic close) and real tasks of a
// running task manager (pause, continue, stop, hide, speed).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_ProcessLogDlg.h"
#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/tasks/KEL_ProcessDlg.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/support/gui/GuiTest.h"

namespace test_process_dlg {

using qrxtest::FindButton;
using qrxtest::PromptScript;
using qrxtest::TaskManagerRig;
using qrxtest::TaskTestEngine;
using qrxtest::WaitUntil;

// The test engine with counts, progress, an aborted state and speed modes
// that a test sets; it records the modes it was given.
class DlgEngine : public TaskTestEngine {
 public:
  DlgEngine(KEL_QuorConfigUser* user, std::atomic<int>* alive) : TaskTestEngine(user, alive) {}
  // Not zero by default, because a run without files never closes the dialog by itself; the "no
  // files" row sets it to 0.
  std::atomic<uint32_t> total{7};
  std::atomic<uint32_t> progress{0};
  // Set it before Open(): the title bar test looks for the progress bar straight after the dialog
  // is built.
  std::atomic<int> reportsProgress{0};
  // 0xFFFFFFFF stands for "no mode set by the test" and hands the query to the base engine; values
  // 0 to 3 match the indexes of the speed combo.
  std::atomic<uint32_t> mode{0xFFFFFFFFu};
  // The two differ so that swapped file and block values show up in the expected presets "5" and
  // "6".
  uint32_t fileDelay = 5, blockDelay = 6;
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> modesSet;

  uint32_t GetTotalFiles() override { return total; }
  uint32_t GetProgress() override { return progress; }
  int IsProgressReported() override { return reportsProgress; }
  uint32_t GetPerformanceMode(uint32_t* file, uint32_t* block) override {
    if (mode == 0xFFFFFFFFu) return KEL_QuorProcessManager::GetPerformanceMode(file, block);
    // Either pointer may be null when the caller wants only the mode.
    if (file) *file = fileDelay;
    if (block) *block = blockDelay;
    return mode;
  }
  int SetPerformanceMode(uint32_t m, uint32_t file, uint32_t block) override {
    // Records the call and changes the mode, but leaves fileDelay and blockDelay alone: after a
    // call with 3, 10, 20 the engine still reports delays 5 and 6.
    modesSet.emplace_back(m, file, block);
    mode = m;
    return 1;
  }
  // Ends as an engine does that hit an error ending its run.
  void Abort(const char* why) {
    // Changes the engine only. The task keeps its own status, so a test must also set that one
    // before the dialog sees an end.
    SetProcessStatus(KEL_STATE_ABORTED);
    SetStatusString(why);
  }
};

// A snapshot of which controls are enabled, plus the caption of the last button. The defaulted
// comparison covers all six fields, so one check fails on any difference.
struct Buttons {
  bool cont, pause, stop, speed, errors;
  QString last;
  bool operator==(const Buttons&) const = default;
};
// Lets the test framework print both snapshots in words when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Buttons& b) {
  return out << "Continue " << b.cont << " Pause " << b.pause << " Stop " << b.stop << " Speed "
             << b.speed << " Errors " << b.errors << " " << b.last.toStdString();
}

// Holds one dialog at a time over the rig's task manager. A test makes an engine, wraps it in a
// loose task or starts it through the rig, then calls Open() and StartAndShow() in that order. The
// helpers read through `dialog`, so they need an open one.
class TaskProcessDlgTest : public TaskManagerRig {
 protected:
  void TearDown() override {
    // The dialog was given the raw manager pointer, so it goes before the rig takes its parts
    // down.
    dialog.reset();
    TaskManagerRig::TearDown();
  }
  // Returns a raw pointer that nobody owns yet; pass it on to LooseTask() or Start().
  DlgEngine* MakeEngine() { return new DlgEngine(&user, &engines); }
  // A task outside the task manager, in `status`, owning `engine`.
  KEL_TaskRef LooseTask(DlgEngine* e, uint32_t status, uint32_t type = KEL_TASK_ANALYZE) {
    auto task = std::make_shared<KEL_Task>(nullptr);
    task->SetProcessManager(e);
    task->SetTaskType(type);
    task->SetTaskId(77);
    task->SetStatus(status);
    return task;
  }
  // A failed ASSERT here leaves only this helper: the failure is recorded, but the calling test
  // goes on. The task is moved into the dialog, so the checks below reach it through GetTask().
  void Open(KEL_TaskRef task, int commandMode = 0, QWidget* parent = nullptr) {
    // The new dialog is built before the previous one is destroyed, so a test that opens twice
    // without a reset briefly has both.
    dialog = std::make_unique<KEL_ProcessDlg>(parent, manager.get(), std::move(task), commandMode);
    ASSERT_TRUE(dialog->IsValid());
    ASSERT_EQ(dialog->GetStatusList()->Init(dialog->GetTask()->GetProcessManager()), 1);
  }
  void StartAndShow() {
    ASSERT_EQ(dialog->Start(), 1);
    dialog->show();
  }
  QAbstractButton* Button(const char* text) { return FindButton(dialog.get(), text); }
  // The last button reads "Hide" while the task can still go on and "Close" once it has ended.
  // Tests therefore wait for a "Close" button as the sign that the dialog has noticed the end.
  QAbstractButton* LastButton() {
    QAbstractButton* b = Button("Hide");
    return b ? b : Button("Close");
  }
  QComboBox* Speed() { return dialog->findChild<QComboBox*>(); }
  Buttons State() {
    // The values follow the field order of Buttons. Each lookup is dereferenced directly, so the
    // dialog must have all of these controls.
    return {Button("Continue")->isEnabled(), Button("Pause")->isEnabled(),
            Button("Stop")->isEnabled(),     Speed()->isEnabled(),
            Button("Errors")->isEnabled(),   KEL_PlainButtonText(LastButton()->text())};
  }
  KEL_QuorStatusLabel* Label() { return dialog->findChild<KEL_QuorStatusLabel*>(); }
  // Compared with the label's style sheet as a whole string, so the dialog must build its own with
  // the same 13 and 1.
  QString Style(unsigned long kind) { return KEL_QuorStatusLabel::BuildStyleSheet(kind, 13, 1); }
  uint32_t Status() { return dialog->GetTask()->GetStatus(); }

  std::unique_ptr<KEL_ProcessDlg> dialog;
};

// Needs no dialog or fixture, since the lookup is static. An unknown status such as 2 returns 0
// but still yields a text and kind 3, so a caller can show the result without checking the return
// value.
TEST(TaskProcessDlgStatus, TableOfTextsAndKinds) {
  struct Row {
    uint32_t status;
    const char* text;
    unsigned long kind;
    int known;
  } rows[] = {
      {0, "Operation Failed", 5, 1},
      {1, "Operation Successfully Completed", 1, 1},
      {10, "Pending, Press 'Continue' To Resume ...", 3, 1},
      {11, "Operation In Progress, Please Wait ...", 4, 1},
      {12, "Paused, Press 'Continue' To Resume ...", 4, 1},
      {17, "Operation Canceled", 4, 1},
      {22, "Operation Completed With Errors", 4, 1},
      {23, "Operation Completed", 1, 1},
      {24, "Operation Failed", 5, 1},
      {2, "Invalid Operation Status", 3, 0},
      {99, "Invalid Operation Status", 3, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.status);
    // Starts with values that no row expects, so the lookup has to write both outputs, for unknown
    // statuses too.
    unsigned long kind = 0;
    const char* text = nullptr;
    EXPECT_EQ(KEL_ProcessDlg::LookUpStatus(r.status, &kind, &text), r.known);
    EXPECT_STREQ(text, r.text);
    EXPECT_EQ(kind, r.kind);
    // The task list and status bar colour a task the same way.
    KEL_Task task(nullptr);
    task.SetStatus(r.status);
    EXPECT_EQ(task.GetRepStatus(), r.kind);
  }
}

// Speed needs both an active task and an engine with modes: status 11 disables it with mode
// 0xFFFFFFFF and enables it with mode 1, while pending status 10 disables it even with mode 0.
// Errors depends on the log instead, and is enabled for running 11 as well as ended 22.
TEST_F(TaskProcessDlgTest, ShownStateAndButtonsFollowTheTaskStatus) {
  struct Row {
    uint32_t status;
    uint32_t mode;
    int logError;
    const char* text;
    unsigned long kind;
    Buttons buttons;
  } rows[] = {
      {10, 0, 0, "Pending, Press 'Continue' To Resume ...", 3,
       {true, false, false, false, false, "Hide"}},
      {11, 0xFFFFFFFFu, 0, "Operation In Progress, Please Wait ...", 4,
       {false, true, true, false, false, "Hide"}},
      {11, 1, 1, "Operation In Progress, Please Wait ...", 4,
       {false, true, true, true, true, "Hide"}},
      {12, 2, 0, "Paused, Press 'Continue' To Resume ...", 4,
       {true, false, true, true, false, "Hide"}},
      {1, 0, 0, "Operation Successfully Completed", 1, {false, false, false, false, false, "Close"}},
      {17, 0, 0, "Operation Canceled", 4, {false, false, false, false, false, "Close"}},
      {22, 0, 1, "Operation Completed With Errors", 4, {false, false, false, false, true, "Close"}},
      {23, 0, 0, "Operation Completed", 1, {false, false, false, false, false, "Close"}},
      {0, 0, 0, "Operation Failed", 5, {false, false, false, false, false, "Close"}},
      {5, 0, 0, "Invalid Operation Status", 3, {false, false, false, false, false, "Close"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.status);
    DlgEngine* e = MakeEngine();
    e->mode = r.mode;
    // Logged before the dialog opens, so the Errors button is already right at the first look.
    if (r.logError) e->AddLogError("/srv/unreadable");
    Open(LooseTask(e, r.status));
    StartAndShow();
    EXPECT_EQ(Label()->text(), r.text);
    EXPECT_EQ(Label()->styleSheet(), Style(r.kind));
    EXPECT_EQ(State(), r.buttons);
    // The row without a mode has no combo index to compare. The others are checked even where the
    // combo is disabled.
    if (r.mode <= 3) {
      EXPECT_EQ(Speed()->currentIndex(), static_cast<int>(r.mode));
    }
    dialog.reset();
  }
}

TEST_F(TaskProcessDlgTest, AbortedEngineShowsItsOwnText) {
  DlgEngine* e = MakeEngine();
  KEL_TaskRef task = LooseTask(e, KEL_STATE_RUNNING);
  Open(task);
  StartAndShow();
  // The engine gets its text before the task gets its status; the other way round, the dialog
  // could notice the end while the text is still missing.
  e->Abort("Disk full - /srv/out");
  task->SetStatus(KEL_STATE_ABORTED);
  ASSERT_TRUE(WaitUntil([&] { return Button("Close") != nullptr; }));
  // The engine's own message replaces the table's "Operation Failed", while the colour stays that
  // of kind 5.
  EXPECT_EQ(Label()->text(), "Disk full - /srv/out");
  EXPECT_EQ(Label()->styleSheet(), Style(5));
}

TEST_F(TaskProcessDlgTest, TitleBarAndSize) {
  DlgEngine* e = MakeEngine();
  Open(LooseTask(e, KEL_STATE_RUNNING));
  // Without a command name the title falls back to the description of the task type; the second
  // half of the test sets a name, and that wins.
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(KEL_Task::GetTaskTypeDescription(KEL_TASK_ANALYZE)));
  EXPECT_EQ(dialog->findChild<KEL_ProgressBar*>(), nullptr);
  EXPECT_GE(dialog->width(), 480);
  EXPECT_GE(dialog->height(), 260);
  EXPECT_TRUE(dialog->isModal());

  e = MakeEngine();
  e->reportsProgress = 1;
  KEL_TaskRef task = LooseTask(e, KEL_STATE_RUNNING);
  task->SetCommandName("Nightly Größen");
  Open(task);
  EXPECT_EQ(dialog->windowTitle(), "Nightly Größen");
  auto* bar = dialog->findChild<KEL_ProgressBar*>();
  ASSERT_NE(bar, nullptr);
  StartAndShow();
  // Changed only after the dialog is shown, so the bar can reach 42 only by the dialog reading the
  // engine again.
  e->progress = 42;
  ASSERT_TRUE(WaitUntil([&] { return bar->value() == 42; }));
}

// The automatic close: only after a clean end that the dialog followed,
// with files and without logged errors.
TEST_F(TaskProcessDlgTest, AutoCloseOnlyAfterACleanEndWithFiles) {
  struct Row {
    const char* name;
    uint32_t startStatus;
    uint32_t endStatus;
    uint32_t files;
    int logError;
    int autoClose;
    bool closes;
    int commandMode = 0;
  } rows[] = {
      {"clean", 11, 1, 7, 0, 1, true},
      {"findings", 11, 23, 7, 0, 1, true},
      {"from pending", 10, 1, 7, 0, 1, true},
      {"from paused", 12, 1, 7, 0, 1, true},
      {"option off", 11, 1, 7, 0, 0, false},
      {"no files", 11, 1, 0, 0, 1, false},
      {"errors", 11, 22, 7, 1, 1, false},
      {"canceled", 11, 17, 7, 0, 1, false},
      {"aborted", 11, 24, 7, 0, 1, false},
      {"failed", 11, 0, 7, 0, 1, false},
      {"ended before opening", 1, 1, 7, 0, 1, false},
      // Nobody is there to close it: the program would wait for ever.
      {"ended before opening, command mode", 1, 1, 7, 0, 1, true, 1},
      {"failed before opening, command mode", 0, 0, 7, 0, 1, false, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DlgEngine* e = MakeEngine();
    e->total = r.files;
    // The dialog opens on startStatus and the end comes later through SetStatus(). In the "before
    // opening" rows both are equal, so the dialog never sees a change.
    KEL_TaskRef task = LooseTask(e, r.startStatus);
    Open(task, r.commandMode);
    dialog->SetAutoClose(r.autoClose);
    // -1 means that the dialog has not finished; it differs from both Rejected (0) and Accepted
    // (1).
    int result = -1;
    QObject::connect(dialog.get(), &QDialog::finished, [&](int code) { result = code; });
    StartAndShow();
    // Comes before the end status, so the error is in the log by the time the dialog decides
    // whether to close.
    if (r.logError) e->AddLogError("/srv/unreadable");
    task->SetStatus(r.endStatus);
    // Waiting for "Close" first proves that the dialog has handled the end. Without it, the rows
    // that stay open could pass merely because nothing had happened yet. The button can still be
    // found after an automatic close, since the fixture keeps the dialog object.
    ASSERT_TRUE(WaitUntil([&] { return Button("Close") != nullptr; }));
    if (r.closes) {
      ASSERT_TRUE(WaitUntil([&] { return result != -1; }));
      EXPECT_EQ(result, QDialog::Accepted);
    } else {
      QTest::qWait(800);  // well past the half second of an armed close
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_EQ(result, -1);
    }
    dialog.reset();
  }
}

TEST_F(TaskProcessDlgTest, RealRunPausesContinuesAndClosesItself) {
  DlgEngine* e = MakeEngine();
  KEL_TaskRef task = Start(e);
  Open(task);
  dialog->SetAutoClose(1);
  StartAndShow();
  EXPECT_EQ(State(), (Buttons{false, true, true, false, false, "Hide"}));

  // The click only asks for the pause, so the test waits for the buttons to change before it reads
  // the status and the counter.
  QTest::mouseClick(Button("Pause"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Button("Continue")->isEnabled(); }));
  EXPECT_EQ(Status(), static_cast<uint32_t>(KEL_STATE_PAUSED));
  EXPECT_EQ(e->pauses, 1);
  EXPECT_EQ(State(), (Buttons{true, false, true, false, false, "Hide"}));
  EXPECT_EQ(Label()->text(), "Paused, Press 'Continue' To Resume ...");

  QTest::mouseClick(Button("Continue"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Button("Pause")->isEnabled(); }));
  EXPECT_EQ(Status(), static_cast<uint32_t>(KEL_STATE_RUNNING));
  EXPECT_EQ(e->continues, 1);

  int result = -1;
  // Scheduled before exec(), which blocks: the timer fires inside its event loop, the engine
  // finishes, and the automatic close then makes exec() return Accepted.
  QTimer::singleShot(50, [&] { e->Finish(); });
  result = dialog->exec();
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(Status(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
}

TEST_F(TaskProcessDlgTest, StopAsksAndNoResumesEvenAPausedTask) {
  for (bool pausedFirst : {false, true}) {
    SCOPED_TRACE(pausedFirst);
    DlgEngine* e = MakeEngine();
    KEL_TaskRef task = Start(e);
    Open(task);
    StartAndShow();
    if (pausedFirst) {
      QTest::mouseClick(Button("Pause"), Qt::LeftButton);
      ASSERT_TRUE(WaitUntil([&] { return Button("Continue")->isEnabled(); }));
    }
    PromptScript prompts;
    // Queued before the click, because the question is asked and answered before mouseClick()
    // returns. That is why the count can be checked right after it.
    prompts.Answer(QMessageBox::No);
    QTest::mouseClick(Button("Stop"), Qt::LeftButton);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
    EXPECT_EQ(prompts.requests()[0].title, "Warning");
    EXPECT_EQ(prompts.requests()[0].text, "Operation in progress, do you want to cancel?");
    EXPECT_EQ(prompts.requests()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // One continue is expected in both passes, so answering No also resumes the task that the test
    // had paused itself.
    ASSERT_TRUE(WaitUntil([&] { return e->continues.load() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return Button("Pause")->isEnabled(); }));
    EXPECT_EQ(Status(), static_cast<uint32_t>(KEL_STATE_RUNNING));
    EXPECT_EQ(e->stops, 0);
    dialog.reset();
    // No left the task running, so it is stopped through the manager before the next pass starts
    // another one.
    Handled(&KEL_TaskManager::StopTask, task);
  }
}

TEST_F(TaskProcessDlgTest, StopYesCancelsAndTheDialogStaysOpen) {
  DlgEngine* e = MakeEngine();
  KEL_TaskRef task = Start(e);
  Open(task);
  dialog->SetAutoClose(1);
  StartAndShow();
  PromptScript prompts;
  prompts.Answer(QMessageBox::Yes);
  QTest::mouseClick(Button("Stop"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Button("Close") != nullptr; }));
  EXPECT_EQ(Status(), static_cast<uint32_t>(KEL_STATE_CANCELED));
  EXPECT_EQ(Label()->text(), "Operation Canceled");
  EXPECT_EQ(e->lastCanceled, 1);
  // Automatic close is on, yet a canceled task must leave the dialog up; the wait gives a wrong
  // close time to happen.
  QTest::qWait(800);
  EXPECT_TRUE(dialog->isVisible());
  QTest::keyClick(qrxtest::Focused(dialog.get()), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(TaskProcessDlgTest, HideLeavesTheTaskRunningAndMinimisesInCommandMode) {
  // In normal mode the dialog is a child of this widget but is owned by the fixture. It must be
  // reset before the widget goes out of scope, or it would be deleted twice.
  QWidget parent;
  for (int commandMode : {0, 1}) {
    SCOPED_TRACE(commandMode);
    DlgEngine* e = MakeEngine();
    KEL_TaskRef task = Start(e);
    Open(task, commandMode, &parent);
    // Command mode drops the parent that was passed in; normal mode keeps it.
    EXPECT_EQ(dialog->parentWidget(), commandMode ? nullptr : &parent);
    StartAndShow();
    QWidget* focused = qrxtest::Focused(dialog.get());
    EXPECT_EQ(focused, Button("Hide"));
    QTest::keyClick(focused, Qt::Key_Return);  // Return presses the focused Hide
    if (commandMode) {
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_TRUE(dialog->windowState() & Qt::WindowMinimized);
      // In command mode Escape does not close the dialog either while the task runs.
      QTest::keyClick(dialog.get(), Qt::Key_Escape);
      EXPECT_TRUE(dialog->isVisible());
      // After the end Close closes in either mode.
      e->Finish();
      ASSERT_TRUE(WaitUntil([&] { return Button("Close") != nullptr; }));
      QTest::mouseClick(Button("Close"), Qt::LeftButton);
    }
    EXPECT_FALSE(dialog->isVisible());
    // Hide in normal mode and Close in command mode both end with Rejected; Accepted is what the
    // automatic close gives.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    if (!commandMode) {
      EXPECT_EQ(Status(), static_cast<uint32_t>(KEL_STATE_RUNNING));
      dialog.reset();
      Handled(&KEL_TaskManager::StopTask, task);
    }
    dialog.reset();
  }
}

TEST_F(TaskProcessDlgTest, ErrorsOpensTheProcessLog) {
  DlgEngine* e = MakeEngine();
  e->AddLogError("/srv/unreadable");
  Open(LooseTask(e, KEL_STATE_COMPLETED_ERRORS));
  StartAndShow();
  bool shown = false;
  // Registered before the click, as the log dialog is modal and the click returns only once it is
  // closed. If no dialog opens, `shown` stays false.
  qrxtest::AnswerNextModal([&](QDialog* log) {
    shown = qobject_cast<KEL_ProcessLogDlg*>(log) != nullptr;
    log->reject();
  });
  QTest::mouseClick(Button("Errors"), Qt::LeftButton);
  EXPECT_TRUE(shown);
}

// Answers every delay dialog that opens, in order, while it lives.
class DelayAnswers {
 public:
  struct Answer {
    // A null pointer cancels and the block value is then ignored; an empty string is different and
    // means OK with the field left blank.
    const char* file;  // none: Cancel
    const char* block;
  };
  explicit DelayAnswers(std::vector<Answer> answers) : m_answers(answers.begin(), answers.end()) {
    // The delay dialog blocks the code that opened it, so the answers come from a timer that keeps
    // firing in the dialog's own event loop.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(10);
  }
  std::vector<std::pair<QString, QString>> presets;  // what each dialog showed first
  std::vector<QString> titles;
  // Zero after a run proves that each scripted answer was used, so the question was asked at least
  // that often.
  size_t Left() const { return m_answers.size(); }

 private:
  void Poll() {
    auto* entry = qobject_cast<KEL_EntryDlg*>(QApplication::activeModalWidget());
    // Each round of the question is a new dialog, often at the same address.
    if (!entry || entry->property("answered").toBool() || m_answers.empty()) return;
    // Set before the click, so a later tick that still finds this dialog active does not spend a
    // second answer on it.
    entry->setProperty("answered", true);
    titles.push_back(entry->windowTitle());
    // Read before the fields are overwritten below, to catch what the dialog itself filled in.
    presets.emplace_back(entry->GetEdit(0)->text(), entry->GetEdit(1)->text());
    Answer a = m_answers.front();
    m_answers.pop_front();
    if (!a.file) {
      QTest::mouseClick(entry->GetCancelButton(), Qt::LeftButton);
      return;
    }
    entry->GetEdit(0)->setText(a.file);
    entry->GetEdit(1)->setText(a.block);
    QTest::mouseClick(entry->GetOkButton(), Qt::LeftButton);
  }
  std::deque<Answer> m_answers;
  QTimer m_timer;
};

// The file delay is checked before the block delay, with one message a round. For "both missing",
// the first round reports the file, the second ("1", "") reports the block and the third sets 3,
// 1, 2. In "not delays", seven bad rounds give seven messages, and the eighth sets 60000 and 0,
// the two ends of the range.
TEST_F(TaskProcessDlgTest, SpeedModesAndManualDelays) {
  const QString kBadFile =
      "The file delay must be a whole number of milliseconds from 0 to 60000.";
  const QString kBadBlock =
      "The block delay must be a whole number of milliseconds from 0 to 60000.";
  using Set = std::tuple<uint32_t, uint32_t, uint32_t>;
  struct Row {
    const char* name;
    std::vector<DelayAnswers::Answer> answers;
    std::vector<QString> messages;
    std::vector<Set> sets;
  } rows[] = {
      {"both given", {{"10", "20"}}, {}, {Set{3, 10, 20}}},
      {"file missing", {{"", "20"}, {"11", "20"}}, {"The file delay value is missing."},
       {Set{3, 11, 20}}},
      {"block missing", {{"10", ""}, {"10", "12"}}, {"The block delay value is missing."},
       {Set{3, 10, 12}}},
      {"both missing", {{"", ""}, {"1", ""}, {"1", "2"}},
       {"The file delay value is missing.", "The block delay value is missing."}, {Set{3, 1, 2}}},
      {"cancel", {{nullptr, nullptr}}, {}, {}},
      // Only whole numbers of ms up to a minute: anything else asks again
      // (a "-1" once became the endless wait, "abc" a silent 0).
      {"not delays",
       {{"-1", "20"}, {"abc", "20"}, {"60001", "20"}, {" 5", "20"}, {"99999999999", "20"},
        {"10", "-1"}, {"10", "2.5"}, {"60000", "0"}},
       {kBadFile, kBadFile, kBadFile, kBadFile, kBadFile, kBadBlock, kBadBlock},
       {Set{3, 60000, 0}}},
      {"bad then cancel", {{"-1", "3"}, {nullptr, nullptr}}, {kBadFile}, {}},
      {"missing then cancel", {{"", "3"}, {nullptr, nullptr}}, {"The file delay value is missing."},
       {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DlgEngine* e = MakeEngine();
    // Starts at 1, so a cancelled question (back to 1) can be told from an accepted one (3).
    e->mode = 1;
    Open(LooseTask(e, KEL_STATE_RUNNING));
    StartAndShow();
    ASSERT_TRUE(Speed()->isEnabled());
    ASSERT_EQ(Speed()->currentIndex(), 1);
    PromptScript prompts;
    // Both helpers must exist before the index changes, because that call runs the whole series of
    // questions before it returns.
    DelayAnswers answers(r.answers);
    Speed()->setCurrentIndex(KEL_ProcessDlg::kManualMode);
    EXPECT_EQ(answers.Left(), 0u);
    ASSERT_FALSE(answers.presets.empty());
    EXPECT_EQ(answers.titles[0], "Enter File Delay and Block Delay");
    EXPECT_EQ(answers.presets[0], (std::pair<QString, QString>("5", "6")));
    std::vector<QString> messages;
    for (const auto& request : prompts.requests()) {
      EXPECT_EQ(request.title, "Message");
      messages.push_back(request.text);
    }
    EXPECT_EQ(messages, r.messages);
    // Exactly one call for an accepted entry and none for a cancelled one: rejected rounds must
    // not reach the engine.
    EXPECT_EQ(e->modesSet, r.sets);
    // A cancelled dialog leaves the engine's mode, and the combo shows it.
    EXPECT_EQ(Speed()->currentIndex(), r.sets.empty() ? 1 : 3);
    dialog.reset();
  }

  // The other modes go straight to the engine with its current delays.
  DlgEngine* e = MakeEngine();
  // Differs from the index chosen below, since a combo box signals nothing when it is set to the
  // index it already has.
  e->mode = 0;
  Open(LooseTask(e, KEL_STATE_PAUSED));
  StartAndShow();
  Speed()->setCurrentIndex(2);
  // Mode 2 arrives with the engine's delays 5 and 6. Nothing here would answer a delay dialog, so
  // none may open.
  EXPECT_EQ(e->modesSet, (std::vector<Set>{Set{2, 5, 6}}));
}

}  // namespace
