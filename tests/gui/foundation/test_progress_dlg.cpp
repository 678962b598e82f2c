// The progress dialog over a progress object that a test thread drives.
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <thread>

#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "tests/gui/foundation/FakeProgress.h"
#include "tests/support/gui/GuiTest.h"

namespace test_progress_dlg {

using qrxtest::FakeProgress;
using qrxtest::FindButton;
using qrxtest::WaitUntil;

// The dialog's progress bars in child order. The tests rely on index 0 being the overall bar and
// index 1 the stage bar, which follow the second and third arguments of FakeProgress::Set.
QList<KEL_ProgressBar*> Bars(KEL_ProgressDlg* dialog) {
  return dialog->findChildren<KEL_ProgressBar*>();
}

// A job made with 1 has a second, stage bar, which makes the dialog 24 higher: 136 + 24 = 160.
TEST(ProgressDlg, OneBarIs136HighAndTwoAre160) {
  FakeProgress plain(0), staged(1);
  KEL_ProgressDlg one(nullptr, &plain, 0);
  KEL_ProgressDlg two(nullptr, &staged, 0);
  EXPECT_EQ(one.minimumSize(), QSize(400, 136));
  EXPECT_EQ(two.minimumSize(), QSize(400, 160));
  EXPECT_EQ(Bars(&one).size(), 1);
  EXPECT_EQ(Bars(&two).size(), 2);
  EXPECT_EQ(one.windowTitle(), "Export In Progress, Please Wait ...");
  EXPECT_TRUE(one.isModal());
  EXPECT_FALSE(FindButton(&one, "Close")->isEnabled());
  // The text is there although StartProcess has not been called, so the constructor must already
  // have read it from the job.
  EXPECT_EQ(one.findChild<KEL_QuorStatusLabel*>()->text(), "Waiting") << "shown at once";
  EXPECT_EQ(one.GetProgressObj(), &plain);
}

TEST(ProgressDlg, RunningThenReadyAcceptsWhenCloseWhenDone) {
  FakeProgress job(1);
  KEL_ProgressDlg dialog(nullptr, &job, 1);
  ASSERT_EQ(dialog.StartProcess(), 1);
  dialog.show();
  // Not started yet (10) counts as running: the bars follow the job.
  job.Set(KEL_STATE_PENDING, 5, 7, "Pending");
  ASSERT_TRUE(WaitUntil([&] { return Bars(&dialog)[1]->value() == 7; }));
  EXPECT_EQ(Bars(&dialog)[0]->value(), 5);

  std::atomic<bool> go{false};
  std::thread worker([&] {
    while (!go) std::this_thread::yield();
    // Steps of 10 up to 60, with the stage at half of that. The dialog polls and may miss steps in
    // between, so the test checks just the last pair, 60 and 30.
    for (uint32_t p = 10; p <= 60; p += 10) job.Set(KEL_STATE_RUNNING, p, p / 2, "Exporting");
  });
  go = true;
  worker.join();
  ASSERT_TRUE(WaitUntil([&] { return Bars(&dialog)[0]->value() == 60; }));
  EXPECT_EQ(Bars(&dialog)[1]->value(), 30);
  EXPECT_EQ(dialog.findChild<KEL_QuorStatusLabel*>()->text(), "Exporting");
  EXPECT_EQ(dialog.windowTitle(), "Export In Progress, Please Wait ...");
  EXPECT_FALSE(FindButton(&dialog, "Close")->isEnabled());

  // The job reports 99 for both bars, yet both must show 100: on completion the dialog fills them
  // itself instead of copying the job's numbers.
  job.Set(KEL_STATE_COMPLETED, 99, 99, "Export Completed");
  ASSERT_TRUE(WaitUntil([&] { return dialog.result() == QDialog::Accepted; }));
  EXPECT_EQ(dialog.windowTitle(), "Ready");
  EXPECT_EQ(Bars(&dialog)[0]->value(), 100);
  EXPECT_EQ(Bars(&dialog)[1]->value(), 100);
  EXPECT_TRUE(FindButton(&dialog, "Close")->isEnabled());
  EXPECT_EQ(dialog.findChild<KEL_QuorStatusLabel*>()->text(), "Export Completed");
  EXPECT_TRUE(dialog.findChild<KEL_QuorStatusLabel*>()->styleSheet().contains("#9CC66E"))
      << "the job's display kind 1";
}

// Built with closeWhenDone 1, which must apply to success alone: after a failure the dialog stays
// open for the user to read the error.
TEST(ProgressDlg, ErrorStaysOpenWithEmptyBars) {
  FakeProgress job(1);
  KEL_ProgressDlg dialog(nullptr, &job, 1);
  ASSERT_EQ(dialog.StartProcess(), 1);
  dialog.show();
  // Brings the bar to 40 first, so that the 0 after the failure is a real change and not the start
  // value.
  job.Set(KEL_STATE_RUNNING, 40, 40, "Exporting");
  ASSERT_TRUE(WaitUntil([&] { return Bars(&dialog)[0]->value() == 40; }));
  job.Set(KEL_STATE_FAILED, 40, 40, "Cannot write file");
  ASSERT_TRUE(WaitUntil([&] { return dialog.windowTitle() == "Error"; }));
  EXPECT_EQ(Bars(&dialog)[0]->value(), 0);
  EXPECT_EQ(Bars(&dialog)[1]->value(), 0);
  EXPECT_TRUE(FindButton(&dialog, "Close")->isEnabled());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.findChild<KEL_QuorStatusLabel*>()->styleSheet().contains("#d04010"));
  QTest::qWait(450);  // the poll has stopped: a later change shows nothing
  job.Set(KEL_STATE_RUNNING, 70, 70, "again");
  QTest::qWait(450);
  EXPECT_EQ(Bars(&dialog)[0]->value(), 0);
  QTest::mouseClick(FindButton(&dialog, "Close"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Here the job is completed before the dialog even exists, so no change of status ever happens
// while it is watched.
TEST(ProgressDlg, JobFinishedBeforeTheFirstTickShowsReadyAtOnce) {
  for (int closeWhenDone : {0, 1}) {
    FakeProgress job(0);
    job.Set(KEL_STATE_COMPLETED, 100, 0, "Done");
    KEL_ProgressDlg dialog(nullptr, &job, closeWhenDone);
    ASSERT_EQ(dialog.StartProcess(), 1);
    dialog.show();
    ASSERT_TRUE(WaitUntil([&] { return dialog.windowTitle() == "Ready"; }));
    EXPECT_EQ(Bars(&dialog)[0]->value(), 100);
    EXPECT_TRUE(FindButton(&dialog, "Close")->isEnabled());
    EXPECT_EQ(dialog.isVisible(), closeWhenDone == 0);
    // A QDialog that nobody has closed also has the result Rejected, since that is its start value
    // 0. With closeWhenDone 0 this means no accept has happened, not that the dialog was closed.
    EXPECT_EQ(dialog.result(), closeWhenDone ? QDialog::Accepted : QDialog::Rejected);
  }
}

TEST(ProgressDlg, RejectingLeavesTheJobRunning) {
  FakeProgress job(0);
  job.Set(KEL_STATE_RUNNING, 20, 0, "Exporting");
  KEL_ProgressDlg dialog(nullptr, &job, 1);
  ASSERT_EQ(dialog.StartProcess(), 1);
  dialog.show();
  // This job can't be stopped, so Escape closes the dialog at once and asks nothing of the job,
  // whose status and progress stay as they were.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(job.GetProcessStatus(), static_cast<uint32_t>(KEL_STATE_RUNNING));
  EXPECT_EQ(job.GetProgress(), 20u);
}

// A job that can be stopped: Stop, Escape and the window's close button all
// ask it to stop, and none closes the dialog before the job has ended.
TEST(ProgressDlg, StopEscapeAndCloseAskAStoppableJobToStopAndWaitForIt) {
  enum How { kStop, kEscape, kCloseWindow };
  for (How how : {kStop, kEscape, kCloseWindow}) {
    SCOPED_TRACE(how);
    // The second argument makes the job one that can be stopped, which gives the dialog its Stop
    // button.
    FakeProgress job(0, true);
    job.Set(KEL_STATE_RUNNING, 40, 0, "Export In Progress, Please Wait ...");
    KEL_ProgressDlg dialog(nullptr, &job, 0);
    ASSERT_EQ(dialog.StartProcess(), 1);
    dialog.show();
    dialog.activateWindow();
    QAbstractButton* stop = FindButton(&dialog, "Stop");
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(FindButton(&dialog, "Close")->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return Bars(&dialog)[0]->value() == 40; }));
    switch (how) {
      case kStop: QTest::mouseClick(stop, Qt::LeftButton); break;
      case kEscape: QTest::keyClick(qrxtest::Focused(&dialog), Qt::Key_Escape); break;
      case kCloseWindow: dialog.close(); break;
    }
    // The request reaches the job through its stop object. The fake job does not react to it by
    // itself, so the dialog has to wait until the test sets a final status below.
    EXPECT_EQ(job.stop.GetState(), 1) << "the job is asked to stop";
    EXPECT_TRUE(dialog.isVisible()) << "the dialog waits for the job";
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(dialog.findChild<KEL_QuorStatusLabel*>()->text(), "Stopping, Please Wait ...");
    QTest::keyClick(&dialog, Qt::Key_Escape);  // asked once already: nothing more
    QTest::qWait(450);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.findChild<KEL_QuorStatusLabel*>()->text(), "Stopping, Please Wait ...");

    // The test plays the job giving in. A canceled job ends with the failed status, so the title
    // becomes "Error" and the job's text replaces the stopping message.
    job.Set(KEL_STATE_FAILED, 0, 0, "Operation Canceled");
    ASSERT_TRUE(WaitUntil([&] { return dialog.windowTitle() == "Error"; }));
    EXPECT_EQ(dialog.findChild<KEL_QuorStatusLabel*>()->text(), "Operation Canceled");
    EXPECT_TRUE(FindButton(&dialog, "Close")->isEnabled());
    // The focus has moved to Close, and with the job ended the same Escape key now closes the
    // dialog.
    EXPECT_EQ(qrxtest::Focused(&dialog), FindButton(&dialog, "Close"));
    QTest::keyClick(qrxtest::Focused(&dialog), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
}

TEST(ProgressDlg, AJobThatCannotStopHasNoStopButton) {
  FakeProgress job(0);
  KEL_ProgressDlg dialog(nullptr, &job, 0);
  EXPECT_EQ(FindButton(&dialog, "Stop"), nullptr);
}

TEST(ProgressDlg, ExecReturnsAcceptedWhenAThreadFinishesTheJob) {
  FakeProgress job(1);
  KEL_ProgressDlg dialog(nullptr, &job, 1);
  ASSERT_EQ(dialog.StartProcess(), 1);
  std::thread worker([&] {
    // Five steps of 20 ms, at 0, 25, 50, 75 and 100, so the job is normally still running when
    // exec starts its event loop.
    for (uint32_t p = 0; p <= 100; p += 25) {
      job.Set(KEL_STATE_RUNNING, p, p, "Exporting");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    job.Set(KEL_STATE_COMPLETED, 100, 100, "Done");
  });
  // Blocks in its own event loop, where the poll goes on. With closeWhenDone 1 the completed job
  // ends the loop; without it exec would wait for a user.
  const int result = dialog.exec();
  // The worker uses job by reference, so it must be joined before job goes out of scope.
  worker.join();
  EXPECT_EQ(result, QDialog::Accepted);
}

}  // namespace
