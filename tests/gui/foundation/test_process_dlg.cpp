// The process dialog over the task tests' engine, run directly (as a result
// window runs its own processor).
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/foundation/KEL_QuorixProcessDlg.h"
#include "tests/core/tasks/TaskTestEngine.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::FindButton;
using qrxtest::PromptScript;
using qrxtest::WaitUntil;

// The test engine with counts, progress and status rows a test sets.
class DlgEngine : public qrxtest::TaskTestEngine {
 public:
  explicit DlgEngine(KEL_QuorConfigUser* user) : TaskTestEngine(user) {}
  // The settings are atomic because a test changes them while the engine's run is going on in
  // another thread.
  std::atomic<uint32_t> total{7};
  std::atomic<uint32_t> progress{0};
  std::atomic<int> reportsProgress{0};
  std::atomic<uint32_t> rows{2};
  // Non-zero makes GetStatusValue refuse row 0. Other rows still get their value from the base
  // class.
  std::atomic<int> refuseValues{0};
  uint32_t GetTotalFiles() override { return total; }
  uint32_t GetProgress() override { return progress; }
  int IsProgressReported() override { return reportsProgress; }
  uint32_t GetStatusCount() override { return rows; }
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override {
    if (refuseValues && row == 0) return 0;
    return TaskTestEngine::GetStatusValue(row, buffer, length);
  }
};

// The enabled state of the five buttons as one value, so that a single comparison covers them all
// and a button wrongly left enabled can't go unnoticed.
struct Buttons {
  bool cont, pause, stop, errors, close;
  bool operator==(const Buttons&) const = default;
};
// GoogleTest prints a failed comparison with this operator. Without it the message would show the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Buttons& b) {
  return out << "Continue " << b.cont << " Pause " << b.pause << " Stop " << b.stop << " Errors "
             << b.errors << " Close " << b.close;
}

// The dialog works on a plain pointer to the engine, and the engine on one to the user
// configuration. The members are declared in that order of need, so they are destroyed in the
// reverse: dialog, engine, user.
class ProcessDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { engine = std::make_unique<DlgEngine>(&user); }
  void TearDown() override {
    // The dialog goes first because it was given a plain pointer to the engine.
    dialog.reset();
    engine.reset();
  }
  // Makes the dialog without starting anything, so no run changes what a test then looks at. A
  // failed ASSERT in here or in Run() leaves the helper, not the test that called it.
  void Build(const char* title = nullptr) {
    dialog = std::make_unique<KEL_QuorixProcessDlg>(nullptr, &user, engine.get(), title);
    ASSERT_EQ(dialog->GetStatusList()->Init(engine.get()), 1);
  }
  // Starts engine and dialog, shows the dialog.
  void Run(const char* title = nullptr) {
    ASSERT_EQ(engine->StartProcess(), 1);
    Build(title);
    ASSERT_EQ(dialog->StartProcess(), 1);
    dialog->show();
  }
  // The order must match the fields of Buttons: Continue, Pause, Stop, Errors, Close. The values
  // are all bool, so a swap would compile.
  Buttons State() {
    return {Button("Continue")->isEnabled(), Button("Pause")->isEnabled(),
            Button("Stop")->isEnabled(), Button("Errors")->isEnabled(),
            Button("Close")->isEnabled()};
  }
  QAbstractButton* Button(const char* text) { return FindButton(dialog.get(), text); }
  // An enabled Close button is the sign that the dialog itself has noticed the end. That happens
  // at a poll, some time after the engine finished, so tests wait for this with WaitUntil.
  bool Ended() { return Button("Close")->isEnabled(); }
  QString Banner() { return dialog->findChild<KEL_QuorStatusLabel*>()->text(); }

  KEL_QuorConfigUser user{nullptr};
  std::unique_ptr<DlgEngine> engine;
  std::unique_ptr<KEL_QuorixProcessDlg> dialog;
};

// Follows one dialog through its states. The five flags are Continue, Pause, Stop, Errors and
// Close: built but not started it offers Stop alone, while running Pause and Stop.
TEST_F(ProcessDlgTest, ButtonStatesOfBuiltRunningPausedAndEnded) {
  Build();
  EXPECT_EQ(State(), (Buttons{false, false, true, false, false}));
  EXPECT_EQ(dialog->minimumSize(), QSize(460, 260));
  EXPECT_EQ(Banner(), "Operation In Progress, Please Wait ...");
  dialog.reset();

  Run();
  EXPECT_EQ(State(), (Buttons{false, true, true, false, false}));
  EXPECT_EQ(dialog->focusWidget(), Button("Pause"));
  // The dialog learns of the error at its next poll, hence the wait. From then on Errors stays
  // enabled through pause, continue and end, which is why the fourth flag is true in the states
  // below.
  engine->AddLogError("/srv/a");
  ASSERT_TRUE(WaitUntil([&] { return Button("Errors")->isEnabled(); }));
  EXPECT_EQ(Banner(), "Running test");

  // The click is handled before mouseClick returns, so the state can be checked without waiting.
  QTest::mouseClick(Button("Pause"), Qt::LeftButton);
  EXPECT_EQ(State(), (Buttons{true, false, true, true, false}));
  EXPECT_EQ(dialog->focusWidget(), Button("Continue"));
  EXPECT_EQ(engine->pauses, 1);
  EXPECT_EQ(dialog->windowTitle(), "Paused ...");

  QTest::mouseClick(Button("Continue"), Qt::LeftButton);
  EXPECT_EQ(State(), (Buttons{false, true, true, true, false}));
  EXPECT_EQ(engine->continues, 1);
  EXPECT_EQ(dialog->windowTitle(), "Processing ...");

  // Ends the engine's run but tells the dialog nothing. The dialog finds out by polling and then
  // stops the engine once, with canceled 0. The error logged above turns the result into completed
  // with errors.
  engine->Finish();
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }));
  EXPECT_EQ(State(), (Buttons{false, false, false, true, true}));
  EXPECT_EQ(dialog->focusWidget(), Button("Close"));
  EXPECT_EQ(engine->stops, 1);
  EXPECT_EQ(engine->lastCanceled, 0);
  EXPECT_EQ(engine->GetProcessStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED_ERRORS));
  EXPECT_EQ(dialog->windowTitle(), "Operation Completed");
  EXPECT_EQ(Banner(), "Operation Completed With Errors");
  QTest::mouseClick(Button("Close"), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(ProcessDlgTest, EscapeAndStopAskAndNoResumesOnlyARunTheQuestionPaused) {
  PromptScript prompts;
  qrxtest::ReportCapture reports;
  Run();

  // The answer is queued before the key press, because the question opens and is answered inside
  // keyClick.
  prompts.Answer(QMessageBox::No);
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  ASSERT_EQ(prompts.count(), 1u);
  const KEL_GuiPrompt::Request& question = prompts.requests()[0];
  EXPECT_EQ(question.kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(question.title, "Warning");
  EXPECT_EQ(question.text, "Operation in progress, do you want to cancel?");
  EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(question.defaultButton, QMessageBox::NoButton);
  EXPECT_EQ(engine->pauses, 1) << "the question pauses the run";
  EXPECT_EQ(engine->continues, 1) << "No resumes it";
  EXPECT_EQ(State(), (Buttons{false, true, true, false, false}));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(reports.Has("Quorix: Operation Paused", 3));
  EXPECT_TRUE(reports.Has("Quorix: Resume Command ...", 3));

  // A run the user paused stays paused after No.
  QTest::mouseClick(Button("Pause"), Qt::LeftButton);
  prompts.Answer(QMessageBox::No);
  QTest::mouseClick(Button("Stop"), Qt::LeftButton);
  EXPECT_EQ(prompts.count(), 2u);
  // Two pauses in all: one by the first question, one by the click on Pause. The second question
  // found the run paused, so it neither paused it again nor resumed it on No, and continues stays
  // at 1.
  EXPECT_EQ(engine->pauses, 2);
  EXPECT_EQ(engine->continues, 1);
  EXPECT_EQ(State(), (Buttons{true, false, true, false, false}));

  // Return never closes the dialog.
  QTest::keyClick(dialog.get(), Qt::Key_Return);
  QTest::keyClick(dialog.get(), Qt::Key_Enter);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(prompts.count(), 2u);

  // Yes cancels: the manager stops once, with canceled 1.
  prompts.Answer(QMessageBox::Yes);
  // Cancelling takes effect within the key press: the checks below need no wait, unlike those
  // after a run that ends by itself.
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_EQ(prompts.count(), 3u);
  EXPECT_EQ(engine->stops, 1);
  EXPECT_EQ(engine->lastCanceled, 1);
  EXPECT_EQ(engine->GetProcessStatus(), static_cast<uint32_t>(KEL_STATE_CANCELED));
  EXPECT_EQ(dialog->windowTitle(), "Operation Canceled");
  EXPECT_TRUE(reports.Has("Operation Canceled", 4));
  EXPECT_EQ(State(), (Buttons{false, false, false, false, true}));

  // After the end the poll does not end it again, and Escape asks nothing:
  // it closes the dialog.
  QTest::qWait(450);
  EXPECT_EQ(engine->stops, 1);
  EXPECT_TRUE(dialog->isVisible());
  QTest::keyClick(qrxtest::Focused(dialog.get()), Qt::Key_Escape);
  EXPECT_EQ(prompts.count(), 3u);
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ProcessDlgTest, TheWindowCloseButtonActsAsEscapeThenAsClose) {
  PromptScript prompts;
  Run();
  prompts.Answer(QMessageBox::No);
  // QWidget::close returns false when the close event is ignored.
  EXPECT_FALSE(dialog->close()) << "the close is refused while the run goes on";
  EXPECT_EQ(prompts.count(), 1u);
  EXPECT_TRUE(dialog->isVisible());
  engine->Finish();
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }));
  EXPECT_TRUE(dialog->close());
  // QDialog normally turns a window close into a rejection. Here it must give the same result as
  // the Close button.
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(prompts.count(), 1u);
  EXPECT_EQ(engine->stops, 1);
}

TEST_F(ProcessDlgTest, YesAfterTheRunEndedByItselfDoesNothingMore) {
  // While the question is open the run ends: either the poll behind the
  // question has already ended the dialog, or its next tick will. The Yes
  // that follows changes nothing in both cases.
  for (bool pollRanBehindTheQuestion : {true, false}) {
    SCOPED_TRACE(pollRanBehindTheQuestion ? "poll ran" : "poll not yet");
    PromptScript prompts;
    // A fresh engine for each turn, so that stops counts from 0 again. No dialog is alive here
    // that could still point to the old one.
    engine = std::make_unique<DlgEngine>(&user);
    Run();
    // Called while the question is open, before its answer is given, so the run ends between the
    // click on Stop and the Yes.
    prompts.OnRequest([&](const KEL_GuiPrompt::Request&) {
      engine->Finish();
      // WaitUntil lets the dialog's poll run until Close is enabled. The other branch merely
      // yields the thread and handles no Qt events, so the poll can't tick before the Yes arrives.
      if (pollRanBehindTheQuestion) {
        ASSERT_TRUE(WaitUntil([&] { return Ended(); }));
      } else {
        while (!engine->ranToEnd) std::this_thread::yield();
      }
    });
    prompts.Answer(QMessageBox::Yes);
    QTest::mouseClick(Button("Stop"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Ended(); }));
    EXPECT_EQ(prompts.count(), 1u);
    EXPECT_EQ(engine->stops, 1);
    // The late Yes must not turn a completed run into a canceled one: canceled stays 0 and the
    // status stays completed.
    EXPECT_EQ(engine->lastCanceled, 0);
    EXPECT_EQ(engine->GetProcessStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
    EXPECT_EQ(dialog->windowTitle(), "Operation Completed");
    EXPECT_EQ(State(), (Buttons{false, false, false, false, true}));
    // Must come before the next turn replaces the engine the dialog points to.
    dialog.reset();
  }
}

TEST_F(ProcessDlgTest, AutomaticCloseFollowsTheCounts) {
  // The first case closes, and each of the others changes one value of it. So the flag, a total
  // above 0, no logged error and no cancel are all needed for the dialog to close by itself.
  const struct {
    const char* name;
    int closeFlag;
    uint32_t total;
    bool withError;
    bool cancel;
    bool closes;
  } cases[] = {
      {"processed, no errors", 1, 7, false, false, true},
      {"flag off", 0, 7, false, false, false},
      {"a file with errors", 1, 7, true, false, false},
      {"no file processed", 1, 0, false, false, false},
      {"canceled", 1, 7, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PromptScript prompts;
    engine = std::make_unique<DlgEngine>(&user);
    engine->total = c.total;
    Run();
    // Set while the run is still going, as are the error and the cancel below, so that all are in
    // place when the dialog reaches the end.
    dialog->SetCloseWhenSuccessful(c.closeFlag);
    if (c.withError) engine->AddLogError("/srv/b");
    if (c.cancel) {
      prompts.Answer(QMessageBox::Yes);
      QTest::mouseClick(Button("Stop"), Qt::LeftButton);
    } else {
      engine->Finish();
    }
    ASSERT_TRUE(WaitUntil([&] { return Ended(); }));
    if (c.closes) {
      // Needs a second wait, since the dialog may enable Close first and accept itself later.
      ASSERT_TRUE(WaitUntil([&] { return dialog->result() == QDialog::Accepted; }));
      EXPECT_FALSE(dialog->isVisible());
    } else {
      // That something does not happen can only be shown by giving it time to happen.
      QTest::qWait(800);
      EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_EQ(engine->stops, 1);
    dialog.reset();
  }
}

// Without a title of its own the dialog shows "Paused ...", "Processing ..." and so on. A title
// passed in must outlast pause, continue and cancel, and its bytes are read as UTF-8.
TEST_F(ProcessDlgTest, ACallerTitleNeverChanges) {
  PromptScript prompts;
  Run("Copy \xc3\xa9l\xc3\xa8ves");
  const QString title = QString::fromUtf8("Copy \xc3\xa9l\xc3\xa8ves");
  EXPECT_EQ(dialog->windowTitle(), title);
  QTest::mouseClick(Button("Pause"), Qt::LeftButton);
  EXPECT_EQ(dialog->windowTitle(), title);
  QTest::mouseClick(Button("Continue"), Qt::LeftButton);
  prompts.Answer(QMessageBox::Yes);
  QTest::mouseClick(Button("Stop"), Qt::LeftButton);
  EXPECT_EQ(dialog->windowTitle(), title);
}

TEST_F(ProcessDlgTest, FailedRunEndsWithTheWordOfItsStatus) {
  qrxtest::ReportCapture reports;
  Run();
  // Marks the run as failed before Finish lets it end. In the other order the run could end as
  // completed first.
  engine->FailRun();
  engine->Finish();
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }));
  EXPECT_EQ(dialog->windowTitle(), "Operation Failed");
  EXPECT_TRUE(reports.Has("Operation Failed", 4));
  EXPECT_TRUE(dialog->findChild<KEL_QuorStatusLabel*>()->styleSheet().contains("#d04010"));
}

TEST_F(ProcessDlgTest, StatusKindAndWordTableAndAnUnknownStatusIsReported) {
  // The word alone does not tell an unknown status: 10 and 11 also read "Invalid Status" but
  // return 1. For 12 and 99 the return value is 0, and both outputs are still filled, with kind 5
  // and that word.
  const struct {
    uint32_t status;
    unsigned long kind;
    const char* word;
    int known;
  } table[] = {
      {0, 5, "Failed", 1},           {1, 1, "Completed", 1},  {10, 3, "Invalid Status", 1},
      {11, 4, "Invalid Status", 1},  {17, 5, "Canceled", 1},  {22, 4, "Completed", 1},
      {23, 4, "Completed", 1},       {24, 5, "Failed", 1},    {12, 5, "Invalid Status", 0},
      {99, 5, "Invalid Status", 0},
  };
  for (const auto& row : table) {
    // Start values that no row expects, so an output that LookUpStatus leaves unset fails the
    // test.
    unsigned long kind = 77;
    const char* word = nullptr;
    EXPECT_EQ(KEL_QuorixProcessDlg::LookUpStatus(row.status, &kind, &word), row.known);
    EXPECT_EQ(kind, row.kind) << row.status;
    EXPECT_STREQ(word, row.word) << row.status;
  }
  // Built but not started, so no run can replace the status 99 before UpdateStatus reads it.
  Build();
  engine->SetProcessStatus(99);
  qrxtest::ReportCapture reports;
  EXPECT_EQ(dialog->UpdateStatus(), 1);
  EXPECT_TRUE(reports.Has("KEL_QuorixProcessDlg::UpdateStatus: Invalid process status - 99", 5));
  EXPECT_TRUE(dialog->findChild<KEL_QuorStatusLabel*>()->styleSheet().contains("#d04010"));
}

// The first dialog is built while the engine reports no progress and never gets a bar, even after
// the answer changes. The second is built after the change and has one.
TEST_F(ProcessDlgTest, TheBarIsDecidedOnceFromTheManager) {
  Build();
  EXPECT_EQ(dialog->findChild<KEL_ProgressBar*>(), nullptr);
  engine->reportsProgress = 1;  // later changes do not add a bar
  EXPECT_EQ(dialog->UpdateStatus(), 1);
  EXPECT_EQ(dialog->findChild<KEL_ProgressBar*>(), nullptr);
  dialog.reset();

  Run();
  auto* bar = dialog->findChild<KEL_ProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_GE(bar->height(), 16);
  EXPECT_EQ(dialog->minimumSize(), QSize(460, 260));
  engine->progress = 42;
  ASSERT_TRUE(WaitUntil([&] { return bar->value() == 42; }));
}

// Uses the list by itself, without a dialog or a running engine, so values change only when the
// test calls Init or Update.
TEST_F(ProcessDlgTest, StatusListRowsKeepTheirIndexAndStopAtARefusedRow) {
  KEL_QuorStatusList list(nullptr, 220);
  EXPECT_EQ(list.columnCount(), 2);
  EXPECT_EQ(list.headerItem()->text(0), "Status");
  EXPECT_EQ(list.headerItem()->text(1), "Value");
  EXPECT_EQ(list.columnWidth(0), 220);
  ASSERT_EQ(list.Init(engine.get()), 1);
  ASSERT_EQ(list.topLevelItemCount(), 2);
  EXPECT_EQ(list.topLevelItem(0)->text(0), "Total Files");
  // Init makes the rows with "0" although the engine's total is already 7. The real value comes
  // with Update.
  EXPECT_EQ(list.topLevelItem(0)->text(1), "0");
  // Each row carries its engine index as item data, here 1 for the second row.
  EXPECT_EQ(list.topLevelItem(1)->data(0, Qt::UserRole).toULongLong(), 1u);
  ASSERT_EQ(list.Update(engine.get()), 1);
  EXPECT_EQ(list.topLevelItem(0)->text(1), "7");
  EXPECT_FALSE(list.topLevelItem(1)->text(1).isEmpty());

  // The new total of 9 would show if the refusal of row 0 were ignored. Update returns 0 and the
  // cell stays at 7.
  engine->total = 9;
  engine->refuseValues = 1;
  EXPECT_EQ(list.Update(engine.get()), 0);
  EXPECT_EQ(list.topLevelItem(0)->text(1), "7") << "the refused row and later ones keep theirs";

  // The engine now claims rows 0 to 2, and Init fails at row 2. It ends with two rows, not four,
  // so the rows of the first Init were replaced.
  engine->rows = 3;  // the base knows only two rows
  EXPECT_EQ(list.Init(engine.get()), 0);
  EXPECT_EQ(list.topLevelItemCount(), 2) << "the rows made before the refused one stay";
}

}  // namespace
