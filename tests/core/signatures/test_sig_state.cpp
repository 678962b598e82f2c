// The task state of a verification: its change list saved and loaded back,
// and the state of a verification that found nothing (an empty state file)
// loading as no changes without an error.

#include <gtest/gtest.h>

#include <string>

#include "tests/core/signatures/SigRunRig.h"

namespace {

using sigtest::SigRunRig;

class SigState : public SigRunRig {};

TEST_F(SigState, ChangesAndNoChangesLoadBackFromTheTaskState) {
  const std::string root = dir / "t";
  dir.WriteFile("t/a", "alpha");
  dir.WriteFile("t/b", "bravo");
  int32_t id = -1;
  ASSERT_EQ(Sign({root}, &id), KEL_STATE_COMPLETED);

  // Nothing changed: the task state file stays empty and loads as no change.
  ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED);
  const std::string empty = dir.WriteFile("empty-state.qzn", "");
  ASSERT_EQ(verifier->SaveState(empty.c_str()), 1);
  EXPECT_EQ(qrxtest::ReadFile(empty), "");
  qrxtest::ReportCapture reports;
  EXPECT_EQ(verifier->LoadState(empty.c_str()), 1);
  EXPECT_EQ(verifier->GetOutput()->GetChangeCount(), 0u);
  EXPECT_EQ(reports.count(), 0u);

  // One change: saved and loaded back as it was.
  dir.WriteFile("t/a", "ALPHA");
  ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED_FINDINGS);
  const std::string state = dir / "state.qzn";
  ASSERT_EQ(verifier->SaveState(state.c_str()), 1);
  EXPECT_EQ(verifier->GetOutput()->GetChangeCount(), 0u) << "saving hands the list to the file";
  ASSERT_EQ(verifier->LoadState(state.c_str()), 1);
  EXPECT_EQ(Changes(), std::vector<std::string>{"0 " + root + "/a"});

  // A damaged state still says so.
  const std::string damaged = dir.WriteFile("damaged.qzn", "3\n");
  EXPECT_EQ(verifier->LoadState(damaged.c_str()), 0);
  EXPECT_TRUE(reports.Has("Error loading task state from - " + damaged, 5));
}

}  // namespace
