// Preview scan control: pause holds the walk and the workers, a cancel keeps
// what was found, and the task manager starts the scan as type 12.
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "tests/core/organizer/HsmRunRig.h"
#include "tests/support/BodyEndWatch.h"
#include "tests/support/RunToEnd.h"

using hsmtest::AddOp;

namespace {

class HsmPreview : public hsmtest::HsmRig {
 protected:
  // 600 files below in/, every other one matching the one operation.
  std::string MakeInput() {
    for (int i = 0; i < 600; ++i)
      dir.WriteFile("in/d" + std::to_string(i % 10) + "/f" + std::to_string(i) +
                        (i % 2 ? ".cp" : ".zz"),
                    "x");
    return dir / "in";
  }
};

}  // namespace

TEST_F(HsmPreview, PauseHoldsTheScanAndCancelKeepsTheRecordsFound) {
  const std::string in = MakeInput();
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "out");
  list.GetOperation(0)->GetOptions()->SetStreamCount(4);
  KEL_HsmPreviewScan scan(nullptr, &user);
  ASSERT_EQ(scan.Init(&list, nullptr, {in}, {}), 1);
  ASSERT_EQ(scan.StartProcess(), 1);
  EXPECT_EQ(static_cast<int>(scan.GetProgress()), -1);
  ASSERT_EQ(scan.Pause(), 1);
  // Whatever was in hand at the pause is released once; then nothing moves.
  KEL_Sleep(400);
  const uint32_t held = scan.GetReleasedFiles();
  KEL_Sleep(400);
  EXPECT_EQ(scan.GetReleasedFiles(), held);
  EXPECT_LT(held, 600u);
  EXPECT_EQ(scan.GetProcessStatus(), KEL_STATE_RUNNING);

  ASSERT_EQ(scan.StopProcess(1), 1);
  EXPECT_EQ(scan.GetProcessStatus(), KEL_STATE_CANCELED);
  EXPECT_EQ(scan.GetStatusString(), "Operation Canceled");
  KEL_HsmReport* report = scan.GetReport();
  EXPECT_EQ(report->GetActionCount(), report->GetProcessFiles());
  EXPECT_EQ(report->GetTotalFiles(), scan.GetReleasedFiles());
}

// A stop while paused takes no file the workers had not evaluated at the
// pause: what a worker held back goes back unreported.
TEST_F(HsmPreview, AStopWhilePausedTakesNoMoreFiles) {
  for (int i = 0; i < 3000; ++i)
    dir.WriteFile("many/d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".cp", "x");
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "out");
  list.GetOperation(0)->GetOptions()->SetStreamCount(4);
  int stopped = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    KEL_HsmPreviewScan scan(nullptr, &user);
    ASSERT_EQ(scan.Init(&list, nullptr, {dir / "many"}, {}), 1);
    ASSERT_EQ(scan.StartProcess(), 1);
    KEL_Sleep(static_cast<uint32_t>(round * 5));
    ASSERT_EQ(scan.Pause(), 1);
    KEL_Sleep(300);  // the walk fills the workers' queue meanwhile
    const uint32_t paused = scan.GetReleasedFiles();
    ASSERT_EQ(scan.StopProcess(1), 1);
    if (scan.GetProcessStatus() != KEL_STATE_CANCELED) continue;  // ended before the pause
    EXPECT_EQ(scan.GetReleasedFiles(), paused);
    EXPECT_EQ(scan.GetReport()->GetTotalFiles(), paused);
    EXPECT_EQ(scan.GetReport()->GetActionCount(), paused);
    ++stopped;
  }
  EXPECT_GT(stopped, 0) << "no scan was stopped while paused";
}

TEST_F(HsmPreview, ContinueRunsTheScanToItsEnd) {
  const std::string in = MakeInput();
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "out");
  list.GetOperation(0)->GetOptions()->SetStreamCount(2);
  KEL_HsmPreviewScan scan(nullptr, &user);
  ASSERT_EQ(scan.Init(&list, nullptr, {in}, {}), 1);
  ASSERT_EQ(scan.StartProcess(), 1);
  scan.Pause();
  KEL_Sleep(200);
  scan.Continue();
  qrxtest::WaitForEnd(&scan);
  scan.StopProcess(0);
  EXPECT_EQ(scan.GetProcessStatus(), KEL_STATE_COMPLETED) << scan.GetStatusString();
  EXPECT_EQ(scan.GetReport()->GetTotalFiles(), 600u);
  EXPECT_EQ(scan.GetReport()->GetActionCount(), 300u);
}

// A failed scan's records are gone before its status says failed: nobody
// who sees that status finds them half cleared.
TEST_F(HsmPreview, AFailedScanClearsItsRecordsBeforeItsStatusSaysFailed) {
  const std::string in = MakeInput();
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "out");
  const std::string state = dir / "state";
  ASSERT_EQ(Preview(list, {in}, {}, state), 1);
  qrxtest::ReportCapture reports;
  qrxtest::BodyEndWatch<KEL_HsmPreviewScan> scan(
      [](KEL_HsmPreviewScan& s) { return s.GetReport()->GetActionCount(); }, nullptr, &user);
  ASSERT_EQ(scan.Init(&list, nullptr, {in}, {}), 1);
  ASSERT_EQ(scan.LoadState(state.c_str()), 1);
  ASSERT_EQ(scan.GetReport()->GetActionCount(), 300u);
  // The engine thread starts; the walk's thread cannot.
  KEL_FaultArm(KEL_FAULT_ALLOC, 2, ENOMEM, 0);
  ASSERT_EQ(scan.StartProcess(), 1);
  qrxtest::WaitForEnd(&scan);
  KEL_FaultDisarmAll();
  EXPECT_EQ(scan.StatusAtEnd(), KEL_STATE_RUNNING);
  EXPECT_EQ(scan.ResultsAtEnd(), 0u);
  EXPECT_EQ(scan.GetProcessStatus(), KEL_STATE_FAILED);
  scan.StopProcess(0);
  EXPECT_EQ(scan.GetReport()->GetActionCount(), 0u);
}

TEST_F(HsmPreview, InitRefusesWhatCannotBeScanned) {
  KEL_HsmOperationList list(&user);
  KEL_HsmPreviewScan scan(nullptr, &user);
  qrxtest::ReportCapture reports;
  EXPECT_EQ(scan.Init(&list, nullptr, {dir.path()}, {}), 0);
  EXPECT_TRUE(reports.Has("No file organizing operations defined."));
  AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "out");
  KEL_ConfigObj params("params");
  const std::string missing = dir / "missing";
  params.AddField("exclude_dir", (dir.path() + " " + missing).c_str());
  EXPECT_EQ(scan.Init(&list, &params, {dir.path()}, {}), 0);
  EXPECT_TRUE(reports.Has("The specified exclude directory (" + missing + ") does not exist"));
  KEL_ConfigObj none("params");
  EXPECT_EQ(scan.Init(&list, &none, {missing}, {}), 0);
  EXPECT_TRUE(reports.Has("The specified input directory (" + missing + ") does not exist"));
}
