// The process dialog over the file processor, as the result window runs
// it: status rows, pause, continue, stop and the end texts, driven by the
// dialog's own 200 ms poll.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>

#include <memory>

#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/foundation/KEL_QuorixProcessDlg.h"
#include "tests/gui/clsproc/ClsProcFixture.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using namespace clsproc;
using qrxtest::FindButton;
using qrxtest::PromptScript;
using qrxtest::WaitUntil;

// Fixture for one run of the processor and the dialog that polls it. Start builds both from the
// same operation, report tree and selection; the tests then click the dialog's buttons and compare
// its texts with the processor's own counters and status.
class ClsProcDialogTest : public ::testing::Test {
 protected:
  // The order matters: the status list is initialised from the processor, so that one is
  // initialised first, and the processor is already running when the dialog starts. The larger
  // delays leave a test time to click in mid-run; 0 serves where the run only has to end.
  void Start(uint32_t mode, uint32_t fileDelay) {
    SetUpOperation(&op, mode, tree.dir() / "out", 1);
    op.GetProcessOptions()->SetFileDelay(fileDelay);
    SelectGroups(&select, {tree.Group("Docs"), tree.Group("All")});
    proc = std::make_unique<KEL_ClsPreviewProc>(nullptr, &user);
    ASSERT_EQ(proc->Init(&op, tree.report(), &select), 1);
    dialog = std::make_unique<KEL_QuorixProcessDlg>(nullptr, &user, proc.get(), nullptr);
    ASSERT_EQ(dialog->GetStatusList()->Init(proc.get()), 1);
    ASSERT_EQ(proc->StartProcess(), 1);
    ASSERT_EQ(dialog->StartProcess(), 1);
    dialog->show();
  }
  // The dialog was given a bare pointer to the processor, so it has to go first.
  void TearDown() override {
    dialog.reset();
    proc.reset();
  }
  QAbstractButton* Button(const char* text) { return FindButton(dialog.get(), text); }
  // Close is enabled only after the run has ended; it is still disabled while paused, so a pause
  // does not count as an end.
  bool Ended() { return Button("Close")->isEnabled(); }
  QString Banner() { return dialog->findChild<KEL_QuorStatusLabel*>()->text(); }
  QString Row(int row, int column) {
    return dialog->GetStatusList()->topLevelItem(row)->text(column);
  }

  ClsReportTree tree;
  KEL_QuorConfigUser user{nullptr};
  KEL_ClsOperation op{nullptr};
  tagKEL_CLS_SELECT select;
  std::unique_ptr<KEL_ClsPreviewProc> proc;
  std::unique_ptr<KEL_QuorixProcessDlg> dialog;
};

TEST_F(ClsProcDialogTest, RowsPauseContinueAndTheSuccessfulEnd) {
  Start(2, 120);
  ASSERT_EQ(dialog->GetStatusList()->topLevelItemCount(), 4);
  EXPECT_EQ(Row(0, 0), "Total Files");
  EXPECT_EQ(Row(1, 0), "Total Space");
  EXPECT_EQ(Row(2, 0), "Performance");
  EXPECT_EQ(Row(3, 0), "Process Time");
  ASSERT_TRUE(WaitUntil([&] { return Row(0, 1) != "0"; }));

  QTest::mouseClick(Button("Pause"), Qt::LeftButton);
  EXPECT_EQ(proc->GetStatusString(), "Paused, Press 'Continue' To Resume ...");
  // Two polls of 200 ms pass before the count is sampled, so a file in hand at the click can still
  // be counted. The 500 ms after it cover two more polls, in which a processor that kept feeding
  // would move the count.
  QTest::qWait(400);
  const uint32_t held = proc->GetTotalFiles();
  QTest::qWait(500);
  EXPECT_EQ(proc->GetTotalFiles(), held) << "paused feeding";
  EXPECT_EQ(Row(0, 1), QString::number(held));
  EXPECT_FALSE(Ended());

  QTest::mouseClick(Button("Continue"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, 30000));
  EXPECT_EQ(proc->GetProcessStatus(), 1u);
  EXPECT_EQ(Banner(), "Operation Successfully Completed");
  EXPECT_EQ(Row(0, 1), QString::number(Files().size()));
  EXPECT_TRUE(Row(2, 1).endsWith(" Files/Sec")) << Row(2, 1).toStdString();
  EXPECT_FALSE(Button("Errors")->isEnabled());
  qrxtest::SaveToGallery(dialog.get(), "cls_preview_proc_done");
}

TEST_F(ClsProcDialogTest, StopConfirmedEndsCanceledAndKeepsTheRestListed) {
  PromptScript prompts;
  Start(3, 300);
  ASSERT_TRUE(WaitUntil([&] { return proc->GetProcessedFiles() >= 1; }));
  // The answer has to be in place before the click that brings up the question.
  prompts.Answer(QMessageBox::Yes);
  QTest::mouseClick(Button("Stop"), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, 30000));
  EXPECT_EQ(prompts.count(), 1u);
  EXPECT_EQ(proc->GetProcessStatus(), 17u);
  EXPECT_EQ(Banner(), "Operation Canceled");
  EXPECT_EQ(tree.Listed().size(), Files().size() - proc->GetRemovedFiles());
  // Guards the check above: had all files been removed, the cancel would have come too late to
  // prove that the rest stays listed.
  EXPECT_LT(proc->GetRemovedFiles(), Files().size());
}

TEST_F(ClsProcDialogTest, AFailedFileEndsWithErrorsAndTheErrorsButton) {
  // The destination folder of one class is taken by a file: that class's
  // files fail (fatal: the run aborts) with the code's text.
  WriteAt(tree.dir() / "out/All", "not a folder");
  // Start sets the run going at once, so the blocking file has to exist by now.
  Start(2, 0);
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, 30000));
  EXPECT_EQ(proc->GetProcessStatus(), 24u);
  EXPECT_TRUE(Banner().endsWith(", Operation Aborted")) << Banner().toStdString();
  EXPECT_TRUE(Button("Errors")->isEnabled());
}

}  // namespace
