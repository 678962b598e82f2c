// Conditions tested on a fixture tree (counts, sizes, injected volume
// figures, the three modes, action counts up the chain) and the pending
// results carried out through an action controller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeActionCtrl.h"
#include "core/diskspace/KEL_SizeAnalyzer.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/sys/KEL_System.h"
#include "tests/core/diskspace/SizeReportFixture.h"
#include "tests/core/diskspace/SizeTestCtrl.h"
#include "tests/support/TestEnv.h"

namespace {

// Fake volume figures for the file system hook. The context pointer leads back to this object, so
// a test can change the fields after the hook is set. The path is ignored: every folder appears to
// lie on the same volume.
struct Volume {
  int ok = 1;
  uint64_t total = 0, free = 0;
  static int Hook(void* context, const char*, uint64_t* total, uint64_t* free) {
    auto* v = static_cast<Volume*>(context);
    *total = v->total;
    *free = v->free;
    return v->ok;
  }
};

class SizeConditions : public ::testing::Test {
 protected:
  void SetUp() override {
    // /d/hundred: exactly 100 files; /d/mib: 1,048,576 bytes; /d/mib1:
    // 1,048,577 bytes; /d/big/deep/er: 2^33 bytes three levels down.
    for (int i = 0; i < 100; ++i)
      ASSERT_EQ(sizefix::AddFile(&report_, {"/d/hundred", "f" + std::to_string(i), 1, ""}), 1);
    ASSERT_EQ(sizefix::AddFile(&report_, {"/d/mib", "a", 1048576, ""}), 1);
    ASSERT_EQ(sizefix::AddFile(&report_, {"/d/mib1", "a", 1048577, ""}), 1);
    ASSERT_EQ(sizefix::AddFile(&report_, {"/d/big/deep/er", "z", 1ull << 33, ""}), 1);
    // Item number 0 marks a folder input. The second one is absent from the report, and the "each
    // input folder" case expects it to be passed over without an error.
    ASSERT_EQ(inputs_.AddItem(0, "/d/hundred"), 1);
    ASSERT_EQ(inputs_.AddItem(0, "/not/analysed"), 1);
    ASSERT_EQ(inputs_.AddItem(1, "/d/mib"), 1);  // a file input is not tested
  }
  // The hook points at a Volume local to a test body, so it must be cleared before another test
  // could call it. TearDown also runs after a failed ASSERT.
  void TearDown() override { KEL_SetFileSystemInfoHook(nullptr, nullptr); }

  // The folders a single condition hits, in order.
  std::vector<std::string> Hits(uint32_t mode, const char* dir, uint32_t type, uint32_t value,
                                uint32_t units, int* ok = nullptr) {
    // A new operation for each call means that exactly one condition is evaluated.
    KEL_SizeOperation op(&user_);
    KEL_SizeAction* action = nullptr;
    EXPECT_EQ(op.GetActionList()->AddAction(&action), 1);
    action->SetCondMode(mode);
    action->SetCondDir(dir);
    action->SetCondType(type);
    action->SetCondValue(value);
    action->SetCondUnits(units);
    action->SetActionType(KEL_SIZE_ACTION_REPORT_CSV);
    // The report is shared by all calls within a test, so earlier hits must go or they would be
    // returned again.
    report_.GetActionsResultList()->ClearAll();
    const int result = KEL_SizeAnalyzer::AnalyzeSizeReport(&inputs_, &op, &report_);
    if (ok) *ok = result;
    std::vector<std::string> hits;
    for (auto* n = report_.GetActionsResultList()->GetHead(); n; n = n->GetNext()) {
      // Status 1 marks a result that is still to be carried out; Result below sets the same value.
      EXPECT_EQ(n->GetItem()->GetProcessStatus(), 1u);
      hits.push_back(n->GetItem()->GetDirName());
    }
    return hits;
  }

  // Order matters here: user_ is built with the address of product_, so product_ must be declared
  // first.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  KEL_SizeReport report_{nullptr, nullptr};
  KEL_List<uint32_t> inputs_;
};

using Paths = std::vector<std::string>;

TEST_F(SizeConditions, ThresholdsModesAndVolumes) {
  struct Case {
    const char* what;
    uint32_t mode;
    const char* dir;
    uint32_t type, value, units;
    uint64_t total, free;  // injected volume
    // Compared in order. Subfolders are expected in the order SetUp added them, which puts /d/big
    // last.
    Paths hits;
  };
  const uint32_t EID = KEL_SIZE_MODE_EACH_INPUT, EDU = KEL_SIZE_MODE_EACH_UNDER,
                 DIR = KEL_SIZE_MODE_DIRECTORY;
  const uint32_t GT = KEL_SIZE_COND_GT, LT = KEL_SIZE_COND_LT, EQ = KEL_SIZE_COND_EQ;
  // 5000 TiB is 5000 x 2^40 bytes; cut to 32 bits that would be 0, and the 2^33 bytes of /d/big
  // would seem to exceed it. For percentages, 99 of 1000 is 9.9 and becomes 9, so both "below 10"
  // and "equal to 9" hit. Free space in MiB is not cut that way: 2 MiB plus one byte is already
  // more than 2. The path with a trailing slash is reported without it.
  const Case cases[] = {
      {"100 files is not more than 100", DIR, "/d/hundred", GT, 100, KEL_SIZE_UNITS_FILES, 0, 0, {}},
      {"exactly 100", DIR, "/d/hundred", EQ, 100, KEL_SIZE_UNITS_FILES, 0, 0, {"/d/hundred"}},
      {"less than 101", DIR, "/d/hundred/", LT, 101, KEL_SIZE_UNITS_FILES, 0, 0, {"/d/hundred"}},
      {"1 MiB is not more", DIR, "/d/mib", GT, 1, KEL_SIZE_UNITS_MBYTES, 0, 0, {}},
      {"1 MiB + 1 is more", DIR, "/d/mib1", GT, 1, KEL_SIZE_UNITS_MBYTES, 0, 0, {"/d/mib1"}},
      {"5000 TiB no overflow", DIR, "/d/big", LT, 5000, KEL_SIZE_UNITS_TBYTES, 0, 0, {"/d/big"}},
      {"5000 TiB not exceeded", DIR, "/d/big", GT, 5000, KEL_SIZE_UNITS_TBYTES, 0, 0, {}},
      {"9.9 % free is below 10", DIR, "/d", LT, 10, KEL_SIZE_UNITS_PSPACE, 1000, 99, {"/d"}},
      {"9.9 % truncates to 9", DIR, "/d", EQ, 9, KEL_SIZE_UNITS_PSPACE, 1000, 99, {"/d"}},
      {"a volume without size", DIR, "/d", LT, 10, KEL_SIZE_UNITS_PSPACE, 0, 0, {}},
      {"free MiB", DIR, "/d", GT, 2, KEL_SIZE_UNITS_MSPACE, 1ull << 40, (2ull << 20) + 1, {"/d"}},
      {"free GiB", DIR, "/d", LT, 1, KEL_SIZE_UNITS_GSPACE, 1ull << 40, 1ull << 29, {"/d"}},
      {"free TiB", DIR, "/d", EQ, 1, KEL_SIZE_UNITS_TSPACE, 1ull << 41, 1ull << 40, {"/d"}},
      {"each input folder", EID, "", GT, 0, KEL_SIZE_UNITS_FILES, 0, 0, {"/d/hundred"}},
      {"direct subfolders only", EDU, "/d", GT, 0, KEL_SIZE_UNITS_FILES, 0, 0,
       {"/d/hundred", "/d/mib", "/d/mib1", "/d/big"}},
      {"a folder not in the tree", DIR, "/elsewhere", GT, 0, KEL_SIZE_UNITS_FILES, 0, 0, {}},
  };
  Volume volume;
  KEL_SetFileSystemInfoHook(Volume::Hook, &volume);
  for (const Case& c : cases) {
    // The hook reads these fields through its pointer, so it need not be set again for each case.
    volume.total = c.total;
    volume.free = c.free;
    qrxtest::ReportCapture capture;
    // Starts at the opposite of the expected value, so an evaluation that never reports its result
    // fails the test.
    int ok = 0;
    EXPECT_EQ(Hits(c.mode, c.dir, c.type, c.value, c.units, &ok), c.hits) << c.what;
    EXPECT_EQ(ok, 1) << c.what;
    // No percentage can be worked out for a total of 0. That counts as no hit, not as a failure,
    // but a message naming the folder is expected.
    if (c.units == KEL_SIZE_UNITS_PSPACE && c.total == 0) {
      EXPECT_TRUE(capture.HasSubstring("/d")) << c.what;
    }
  }

  // An unreadable volume fails the evaluation.
  volume.ok = 0;
  qrxtest::ReportCapture capture;
  int ok = 1;
  // A free-space unit is needed here, since only such a condition asks the hook for the volume.
  EXPECT_EQ(Hits(DIR, "/d", GT, 1, KEL_SIZE_UNITS_GSPACE, &ok), Paths{});
  EXPECT_EQ(ok, 0);
}

TEST_F(SizeConditions, AHitRaisesTheCountOfEveryAncestor) {
  EXPECT_EQ(Hits(KEL_SIZE_MODE_DIRECTORY, "/d/big/deep/er", KEL_SIZE_COND_GT, 0,
                 KEL_SIZE_UNITS_FILES),
            Paths{"/d/big/deep/er"});
  const char* chain[] = {"/d/big/deep/er", "/d/big/deep", "/d/big", "/d", "/"};
  // Goes from the hit folder up to "/"; the single hit must count exactly once at each step.
  for (const char* path : chain) {
    KEL_SizeTree* node = nullptr;
    ASSERT_EQ(report_.GetDirectory(path, &node), 1);
    EXPECT_EQ(node->GetActionCount(), 1u) << path;
  }
  // The top node is checked apart from the chain, because it lies above "/" and holds it as an
  // item.
  EXPECT_EQ(report_.GetSizeTree()->GetActionCount(), 1u);
  KEL_SizeTree* other = nullptr;
  ASSERT_EQ(report_.GetDirectory("/d/mib", &other), 1);
  // A sibling keeps 0, so the count goes up through the parents only.
  EXPECT_EQ(other->GetActionCount(), 0u);
}

// Uses the same tree but adds pending results directly, so the controller is tested without the
// analyzer.
class SizeActionRun : public SizeConditions {
 protected:
  KEL_SizeActionResult* Result(uint32_t type, const char* value, const char* dir) {
    auto* r = new KEL_SizeActionResult;
    r->SetActionType(type);
    r->SetActionValue(value);
    r->SetDirName(dir);
    // The condition does not decide whether the action runs; it supplies the words of the mail
    // subject, "Having More Than - 10 Files".
    r->SetCondType(KEL_SIZE_COND_GT);
    r->SetCondValue(10);
    r->SetCondUnits(KEL_SIZE_UNITS_FILES);
    r->SetProcessStatus(1);
    EXPECT_EQ(report_.AddActionResult(r), 1);
    return r;
  }
};

TEST_F(SizeActionRun, EachResultRunsOnceThroughTheController) {
  KEL_SizeActionCtrl actions(&product_, &user_);
  report_.SetReportTitle("Sizes");
  Result(KEL_SIZE_ACTION_USER_CMD, "Clean Up", "/d/hundred");
  Result(KEL_SIZE_ACTION_CUSTOM_CMD, "/usr/local/bin/tidy --all", "/d/mib");
  Result(KEL_SIZE_ACTION_EMAIL_TEXT, "ann@example.org", "/d/big");
  Result(KEL_SIZE_ACTION_REPORT_CSV, "", "/d/mib1");
  sizefix::RecordingCtrl ctrl;
  // Starts at a value neither run should give, so both the 1 here and the 0 of the second run must
  // really have been written.
  uint32_t users = 99;
  ASSERT_EQ(actions.ExecuteActions(&report_, &ctrl, &users), 1);
  EXPECT_EQ(users, 1u);
  ASSERT_EQ(ctrl.calls.size(), 4u);
  EXPECT_EQ(ctrl.calls[0], "user Clean Up mode 0 dir [/d/hundred]");
  // The folder arrives as a separate argument. A call through ExecuteCustomCommand would have been
  // recorded with "line" instead.
  EXPECT_EQ(ctrl.calls[1], "custom /usr/local/bin/tidy --all [/d/mib]");
  EXPECT_EQ(ctrl.calls[2],
            "mail text ann@example.org [Quorix Notification: /d/big - Having More Than - 10 Files]");
  EXPECT_EQ(ctrl.calls[3], "export 1");
  // The body is the text export of the hit folder, one level deep.
  ASSERT_EQ(ctrl.bodies.size(), 1u);
  // The line breaks on both sides make the search match a whole line, so a longer path that merely
  // begins with /d/big does not count.
  EXPECT_NE(ctrl.bodies[0].find("\n/d/big\n"), std::string::npos) << ctrl.bodies[0];
  EXPECT_EQ(ctrl.bodies[0].find("/d/big/deep\n"), std::string::npos) << ctrl.bodies[0];
  // The export tree stays at the last folder an action set.
  KEL_SizeTree* last = nullptr;
  ASSERT_EQ(report_.GetDirectory("/d/mib1", &last), 1);
  EXPECT_EQ(report_.GetExportTree(), last);
  // An empty report target writes the generated name in the user's folder.
  const std::vector<std::string> names = qrxtest::ListDir(KEL_GetUserDirString());
  // Expects exactly one match, so a report left in the folder by an earlier run would fail the
  // test. The prefix has 16 characters and the ending 4, which leaves 15 for the part between. The
  // length is tested before substr, which would throw on a name shorter than four characters.
  int generated = 0;
  for (const std::string& name : names)
    if (name.rfind("quorix_analysis_", 0) == 0 && name.size() == 16 + 15 + 4 &&
        name.substr(name.size() - 4) == ".csv")
      ++generated;
  EXPECT_EQ(generated, 1) << testing::PrintToString(names);

  // Called again, nothing runs twice.
  ctrl.calls.clear();
  // The results are still in the report's list; what stops them is that they have been carried out
  // once.
  ASSERT_EQ(actions.ExecuteActions(&report_, &ctrl, &users), 1);
  EXPECT_TRUE(ctrl.calls.empty());
  EXPECT_EQ(users, 0u);
}

TEST_F(SizeActionRun, AFailingActionEndsTheRunAndIsNotRepeated) {
  KEL_SizeActionCtrl actions(&product_, &user_);
  // The failing action comes first, so the single recorded call proves that the second was not
  // started.
  Result(KEL_SIZE_ACTION_USER_CMD, "Fails", "/d/hundred");
  Result(KEL_SIZE_ACTION_CUSTOM_CMD, "tidy", "/d/mib");
  sizefix::RecordingCtrl ctrl;
  ctrl.failUser = true;
  EXPECT_EQ(actions.ExecuteActions(&report_, &ctrl, nullptr), 0);
  EXPECT_EQ(ctrl.calls.size(), 1u);
  ctrl.failUser = false;
  ctrl.calls.clear();
  // The command would succeed now, yet only the action that was never reached runs.
  EXPECT_EQ(actions.ExecuteActions(&report_, &ctrl, nullptr), 1);
  EXPECT_EQ(ctrl.calls, std::vector<std::string>{"custom tidy [/d/mib]"});

  // Refusals with their messages.
  qrxtest::ReportCapture capture;
  // Nothing is pending at this point, so the refusal shows that the controller is checked even
  // when there is no work.
  EXPECT_EQ(actions.ExecuteActions(&report_, nullptr, nullptr), 0);
  EXPECT_TRUE(capture.Has("KEL_SizeActionCtrl::ExecuteActions: action controller is not set", 5));
  EXPECT_EQ(actions.SaveReport(&report_, 1, "", nullptr), 0);
  EXPECT_TRUE(capture.Has("KEL_SizeActionCtrl::SaveReport: action controller is not set", 5));
  // KEL_SizeReporter accepts type 3 when it writes to a path, but SaveReport refuses it.
  EXPECT_EQ(actions.SaveReport(&report_, 3, "", &ctrl), 0);
  EXPECT_TRUE(capture.Has("KEL_SizeActionCtrl::SaveReport: invalid report type - 3", 5));
  // The only pending result, for a folder that is not in the tree. failUser is off, so the failure
  // comes from the folder lookup and not from the controller.
  Result(KEL_SIZE_ACTION_USER_CMD, "x", "/gone");
  EXPECT_EQ(actions.ExecuteActions(&report_, &ctrl, nullptr), 0);
  EXPECT_TRUE(capture.Has("Cannot access size tree - /gone", 5));
}

}  // namespace
