// The wait, filter-wait, view-limit and report-options dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/base/KEL_ProcessState.h"
#include "gui/foundation/KEL_FilterWaitDlg.h"
#include "gui/foundation/KEL_ProcessStatusObj.h"
#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ReportOptionsDlg.h"
#include "gui/foundation/KEL_ViewLimitDlg.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "platform/sync/KEL_Event.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::FindButton;
using qrxtest::WaitUntil;

// A filter worker whose status and progress its thread (or the test) sets.
class FakeWorker : public KEL_ProcessStatusObj {
 public:
  // Both fields are atomic because a worker thread may write them while the dialog reads them on
  // the GUI thread. The status starts as running, so a dialog on a fresh worker stays open until a
  // test changes it.
  std::atomic<uint32_t> status{KEL_STATE_RUNNING};
  std::atomic<uint32_t> progress{0};
  uint32_t GetProcessStatus() override { return status; }
  uint32_t GetProgress() override { return progress; }
};

// The heights add up from a base of 68: the bar adds 28 (96), the Cancel button 34 (102), and both
// together give 68 + 28 + 34 = 130. A change to one part's height has to show in two of the four
// rows.
TEST(WaitDlg, FourSizesAndCancelSetsTheEventOnce) {
  KEL_Event cancel(1, 0);
  const struct {
    int bar;
    KEL_Event* event;
    int height;
  } sizes[] = {{0, nullptr, 68}, {1, nullptr, 96}, {0, &cancel, 102}, {1, &cancel, 130}};
  for (const auto& s : sizes) {
    KEL_WaitDlg dialog(nullptr, "Please Wait ...", 13, s.bar, s.event);
    EXPECT_EQ(dialog.minimumSize(), QSize(380, s.height));
    EXPECT_EQ(dialog.findChild<KEL_ProgressBar*>() != nullptr, s.bar != 0);
    EXPECT_EQ(FindButton(&dialog, "Cancel") != nullptr, s.event != nullptr);
    EXPECT_EQ(dialog.SetProgress(55), 1) << "also without a bar";
  }

  // The three escaped bytes are the UTF-8 form of the single ellipsis character, so this also
  // checks that the title is decoded as UTF-8 and not byte by byte.
  KEL_WaitDlg dialog(nullptr, "Sending \xe2\x80\xa6", 13, 1, &cancel);
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Sending \xe2\x80\xa6"));
  EXPECT_EQ(dialog.GetStatusLabel()->text(), "Please Wait, Operation In Progress ...");
  // At least the sizes of the fixed box, in reading order, the button
  // centred under the bar.
  dialog.show();
  // The layout places its widgets when the show is handled, so geometry read before this could
  // still be the unplaced default.
  QApplication::processEvents();
  const QRect label = dialog.GetStatusLabel()->geometry();
  const QRect bar = dialog.findChild<KEL_ProgressBar*>()->geometry();
  const QRect cancelBox = FindButton(&dialog, "Cancel")->geometry();
  EXPECT_GE(label.width(), 360);
  EXPECT_GE(label.height(), 48);
  EXPECT_GE(bar.width(), 360);
  EXPECT_GE(bar.height(), 18);
  EXPECT_LT(label.bottom(), bar.top());
  EXPECT_LT(bar.bottom(), cancelBox.top());
  // Both centres are whole pixels, and halving an odd width rounds, so a difference of one pixel
  // still counts as centred.
  EXPECT_LE(std::abs(cancelBox.center().x() - dialog.width() / 2), 1);
  dialog.SetStatusString(KEL_STATUS_INFO, "Sending E-Mail Notification ...");
  EXPECT_EQ(dialog.GetStatusLabel()->text(), "Sending E-Mail Notification ...");
  dialog.SetProgress(40);
  EXPECT_EQ(dialog.findChild<KEL_ProgressBar*>()->value(), 40);
  dialog.show();

  QAbstractButton* button = FindButton(&dialog, "Cancel");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(cancel.GetState(), 1);
  EXPECT_FALSE(button->isEnabled()) << "Cancel works once";
  EXPECT_TRUE(dialog.isVisible()) << "the owner closes it";
  // With the event cleared, a second click that still got through would set it to 1 again. A
  // disabled button ignores the mouse, so the state has to stay 0.
  cancel.Reset();
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(cancel.GetState(), 0);
}

// Completed and failed both end in Accepted. The result says only that the worker is no longer
// running, so an owner that needs to know how it ended has to read the worker's status.
TEST(FilterWaitDlg, AcceptsOnTheFirstTickAfterTheWorkerLeftRunning) {
  for (uint32_t end : {KEL_STATE_COMPLETED, KEL_STATE_FAILED}) {
    FakeWorker worker;
    KEL_FilterWaitDlg dialog(nullptr, &worker);
    EXPECT_EQ(dialog.minimumSize(), QSize(400, 126));
    EXPECT_EQ(dialog.windowTitle(), "Please Wait ...");
    auto* bar = dialog.findChild<KEL_ProgressBar*>();
    std::thread filter([&] {
      for (uint32_t p = 0; p <= 50; p += 10) worker.progress = p;
    });
    // Joining here means the worker's progress is already 50 before the dialog is shown, so the
    // wait below depends only on the dialog's own ticks and not on the speed of the thread.
    filter.join();
    dialog.show();
    ASSERT_TRUE(WaitUntil([&] { return bar->value() == 50; }));
    EXPECT_TRUE(dialog.isVisible());
    // Nothing tells the dialog about this change, because the fake worker sends no signal. The
    // dialog has to find it by asking for the status again on a tick.
    worker.status = end;
    ASSERT_TRUE(WaitUntil([&] { return dialog.result() == QDialog::Accepted; }));
    EXPECT_FALSE(dialog.isVisible());
  }
  // A worker that finished before the first tick.
  FakeWorker done;
  // The status is final before the dialog exists, so it never sees a running worker. exec() still
  // has to return by itself, since nobody clicks anything here.
  done.status = KEL_STATE_COMPLETED;
  KEL_FilterWaitDlg dialog(nullptr, &done);
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

TEST(FilterWaitDlg, CancelRejectsAndALaterTickChangesNothing) {
  FakeWorker worker;
  KEL_FilterWaitDlg dialog(nullptr, &worker);
  dialog.show();
  QTest::mouseClick(FindButton(&dialog, "Cancel"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(worker.status, static_cast<uint32_t>(KEL_STATE_RUNNING)) << "the worker is the owner's";
  worker.status = KEL_STATE_COMPLETED;
  // The wait keeps the event loop running, so a timer that survived the cancel would get its
  // chance to see the completed status and turn the result into Accepted.
  QTest::qWait(300);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);

  FakeWorker other;
  KEL_FilterWaitDlg closed(nullptr, &other);
  closed.show();
  EXPECT_TRUE(closed.close());
  EXPECT_EQ(closed.result(), QDialog::Rejected) << "the window's close button rejects";
}

TEST(ViewLimitDlg, ShowAllGivesEveryBitAndTheSpinBoxFollowsTheMode) {
  KEL_ViewLimitDlg dialog(nullptr, 250000);
  EXPECT_EQ(dialog.windowTitle(), "Warning");
  EXPECT_EQ(dialog.minimumSize(), QSize(400, 128));
  EXPECT_EQ(dialog.findChild<KEL_QuorStatusLabel*>()->text(),
            "There are <b>250000</b> items to display.<br>Select how many items you would like "
            "to see.");
  auto* mode = dialog.findChild<QComboBox*>();
  auto* count = dialog.findChild<QSpinBox*>();
  EXPECT_EQ(count->minimum(), 10);
  EXPECT_EQ(count->maximum(), 100000);
  EXPECT_EQ(count->suffix(), " Items");
  unsigned long value = 0;
  ASSERT_EQ(dialog.GetData(&value), 1);
  EXPECT_EQ(value, 10000ul);

  // Index 1 is the mode that shows everything. It switches the spin box off and makes GetData give
  // a value with every bit set, whatever number the box still holds.
  mode->setCurrentIndex(1);
  EXPECT_FALSE(count->isEnabled());
  ASSERT_EQ(dialog.GetData(&value), 1);
  EXPECT_EQ(value, ~0ul);
  EXPECT_EQ(value, KEL_VIEW_LIMIT_ALL);

  // The box is disabled at this point but still takes a value from code: 5 is raised to the
  // minimum of 10, and that 10 is what GetData gives once the counting mode is back.
  count->setValue(5);  // clamped to the range
  mode->setCurrentIndex(0);
  EXPECT_TRUE(count->isEnabled());
  dialog.GetData(&value);
  EXPECT_EQ(value, 10ul);
  count->setValue(250);
  dialog.reject();  // closed without Show: the owner still reads the choice
  dialog.GetData(&value);
  EXPECT_EQ(value, 250ul);
  dialog.show();
  QTest::mouseClick(FindButton(&dialog, "Show"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ReportOptionsDlg, RangesAndResults) {
  KEL_ReportOptionsDlg dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Advanced Reporting Options");
  EXPECT_EQ(dialog.minimumSize(), QSize(280, 120));
  unsigned long levels = 0, items = 0;
  // Read before any FillDialog, so these are the constructor's values. They equal the upper limit
  // that the last case below is cut down to.
  dialog.GetData(&levels, &items);
  EXPECT_EQ(levels, 1000000ul);
  EXPECT_EQ(items, 1000000ul);
  const struct {
    unsigned long levelsIn, itemsIn, levelsOut, itemsOut;
  } cases[] = {
      {5, 20, 5, 20},
      {0, 0, 1, 0},  // 0 items per level is allowed, 0 levels is not
      {2000000, 3000000, 1000000, 1000000},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(dialog.FillDialog(c.levelsIn, c.itemsIn), 1);
    ASSERT_EQ(dialog.GetData(&levels, &items), 1);
    EXPECT_EQ(levels, c.levelsOut);
    EXPECT_EQ(items, c.itemsOut);
  }
  dialog.show();
  // QWidget::focusWidget() gives the child that last asked for the focus inside this window, so
  // the check holds even if the window system has not made the dialog active.
  EXPECT_EQ(dialog.focusWidget(), FindButton(&dialog, "Cancel"));
  QTest::mouseClick(FindButton(&dialog, "OK"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
