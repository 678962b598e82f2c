// Hazard rows of the duplicate actions' folders kept between actions: a
// worker confirms a kept folder's path once per batch of records it takes,
// and again after a pause. A kept files' folder swapped for a link to the
// outside tree while the run stands paused in the middle of a batch is
// used for none of the actions that follow: they fail, the duplicates stay,
// and nothing outside changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "core/config/libquor.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/tasks/KEL_Operation.h"
#include "tests/core/duplicates/DupTreeFixture.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/RunToEnd.h"

namespace {

using qrxsafety::Hazard;
using qrxsafety::SafetyTree;

// More sets than one batch holds: the pause falls inside the first.
constexpr uint32_t kSets = KEL_DUP_PROC_BATCH + 8;

bool WaitUntil(const std::function<bool()>& done, int ms) {
  for (int i = 0; i < ms && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(DupBatchHazards, AKeptFolderSwappedDuringAPauseMidBatchIsNotUsedAgain) {
  SafetyTree tree;
  std::string why;
  ASSERT_TRUE(tree.Arm(Hazard::kFolderSwapped, &why)) << why;
  // The kept files in in/sub (the folder the hazard swaps), their
  // duplicates in in/d.
  KEL_DupReport report(nullptr, nullptr);
  report.AddInput(tree.Input().c_str(), KEL_INPUT_DIRECTORY);
  ASSERT_EQ(::mkdir((tree.Input() + "/d").c_str(), 0755), 0);
  std::vector<std::string> dups;
  for (uint32_t i = 0; i < kSets; ++i) {
    const std::string content = "kept content " + std::to_string(i);
    const std::string kept = tree.Input() + "/sub/k" + std::to_string(i);
    dups.push_back(tree.Input() + "/d/c" + std::to_string(i));
    std::ofstream(kept, std::ios::binary) << content;
    std::ofstream(dups.back(), std::ios::binary) << content;
    duptree::SetTime(kept, 1500000000);
    duptree::SetTime(dups.back(), 1600000000);
    duptree::Select(duptree::AddSet(&report, {kept, dups.back()}), KEL_DUP_ACTION_DELETE);
  }
  report.UpdateSelectedCounters();

  KEL_DupActionProc proc(nullptr, nullptr);
  ASSERT_EQ(proc.Init(&report, nullptr), 1);
  proc.GetProcessOptions()->SetStreamCount(1);
  ASSERT_EQ(proc.StartProcess(), 1);
  // Paused at once: the worker carries out the action in hand and waits.
  ASSERT_EQ(proc.Pause(), 1);
  ASSERT_TRUE(WaitUntil([&] { return proc.GetCompleted() >= 1; }, 30000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint32_t done = proc.GetTotalFiles();
  ASSERT_LT(proc.GetCompleted(), proc.GetSubmitted()) << "the pause did not fall inside a batch";
  ASSERT_TRUE(tree.Swap());
  ASSERT_EQ(proc.Continue(), 1);
  EXPECT_TRUE(qrxtest::WaitForEnd(&proc));
  proc.StopProcess(0);

  EXPECT_EQ(tree.OutsideUnchanged(), "");
  EXPECT_EQ(proc.GetTotalFiles(), done);
  EXPECT_EQ(proc.GetErrorFiles(), kSets - done);
  EXPECT_NE(proc.GetProcessStatus(), KEL_STATE_COMPLETED);
  uint32_t left = 0;
  for (const std::string& dup : dups) left += ::access(dup.c_str(), F_OK) == 0 ? 1 : 0;
  EXPECT_EQ(left, kSets - done);
}

}  // namespace
