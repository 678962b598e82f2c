/*
 * Checks how the counters record is stored and loaded, how a process status maps to a display
 * level, and what the process manager base does by default. The engine tests run on the shared
 * test engine, whose totals of 7 files and 2048 bytes appear in the expected values. Small
 * subclasses replace one value or open up one call, so that a single input varies at a time. The
 * fixture owns the user configuration, and each engine is a local of the test body, so the
 * configuration outlives the engines that point to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/KEL_ProgressObj.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_QuorCounters.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/text/KEL_Text.h"
#include "tests/core/tasks/TaskTestEngine.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(QuorCounters, StoredFormKeepsEveryStoredCounterAndOnlyThose) {
  tagKEL_QUOR_COUNTERS in;
  // Each counter gets its own value, so two fields swapped in storing or loading would be noticed.
  in.TotalFiles = 1;
  // This is 4294967298; a field cut to 32 bits would come back as 2.
  in.TotalSpace = 0x100000000ull + 2;  // needs the 64-bit width
  in.ProcessedFiles = 3;
  in.ProcessedSpace = 4;
  in.MatchingFiles = 5;
  in.MatchingSpace = 6;
  in.ErrorFiles = 7;
  in.SyncFiles = 8;
  in.SyncSpace = 9;
  in.DupSets = 10;
  in.DupFiles = 11;
  in.WastedSpace = 12;
  in.FreedSpace = 13;
  in.SelectedFiles = 14;
  in.SelectedSpace = 15;
  in.UnknownFiles = 16;
  in.TotalClasses = 17;
  in.ActionCount = 18;

  KEL_ConfigObj object("Counters");
  // Serializing must clear the object first, or this field would add to the count and shift the
  // order checked below.
  object.AddField("Stale", "left over");
  ASSERT_EQ(KEL_QuorSerializeCounters(&in, &object), 1);
  // These are 17 names for the 18 counters set above: MatchingSpace is the one left out of the
  // stored form.
  const std::vector<std::string> order = {
      "TotalFiles",   "DupFiles",    "DupSets",       "SelectedFiles", "SyncFiles",
      "TotalClasses", "ErrorFiles",  "MatchingFiles", "UnknownFiles",  "ActionCount",
      "TotalSpace",   "WastedSpace", "FreedSpace",    "SelectedSpace", "SyncSpace",
      "ProcessedFiles", "ProcessedSpace"};
  ASSERT_EQ(object.GetFieldCount(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    KEL_Field* field = nullptr;
    ASSERT_EQ(object.GetFieldByIndex(i, &field), 1);
    EXPECT_STREQ(field->GetName(), order[i].c_str()) << i;
  }

  tagKEL_QUOR_COUNTERS out;
  // A nonzero start value makes the zeroing visible, as no stored field could overwrite it.
  out.MatchingSpace = 99;
  ASSERT_EQ(KEL_QuorDeserializeCounters(&out, &object), 1);
  EXPECT_EQ(out.TotalSpace, in.TotalSpace);
  EXPECT_EQ(out.ProcessedSpace, 4u);
  EXPECT_EQ(out.ActionCount, 18u);
  EXPECT_EQ(out.DupSets, 10u);
  EXPECT_EQ(out.SelectedSpace, 15u);
  EXPECT_EQ(out.MatchingSpace, 0u);  // not stored, and the record is zeroed first

  KEL_ConfigObj partial("Counters");
  // The record still holds the previous load's values, such as 1 for TotalFiles. Fields absent
  // here must read as 0 and not keep those, and their absence is no error.
  partial.AddField("DupFiles", uint32_t{4});
  ASSERT_EQ(KEL_QuorDeserializeCounters(&out, &partial), 1);
  EXPECT_EQ(out.DupFiles, 4u);
  EXPECT_EQ(out.TotalFiles, 0u);
  EXPECT_EQ(out.TotalSpace, 0u);
}

// Answers with the status it was given and constants for the rest, so the status alone varies
// between the cases.
class FixedProgress : public KEL_ProgressObj {
 public:
  explicit FixedProgress(uint32_t status) : m_status(status) {}
  uint32_t GetProgress() override { return 0; }
  uint32_t GetProcessStatus() override { return m_status; }
  std::string GetStatusString() override { return ""; }

 private:
  uint32_t m_status;
};

TEST(ProgressObj, DisplayLevelFollowsTheStatus) {
  // Status 1 gives level 1, 10 gives 3, and 11 and 17 share 4. The others, failure code 0 among
  // them, fall to level 5.
  const std::pair<uint32_t, uint32_t> cases[] = {{1, 1},  {10, 3}, {11, 4}, {17, 4},
                                                 {22, 5}, {0, 5},  {24, 5}, {12, 5}};
  for (auto [status, level] : cases) {
    FixedProgress progress(status);
    EXPECT_EQ(progress.GetRepStatus(), level) << status;
  }
  FixedProgress progress(1);
  EXPECT_STREQ(progress.GetOperationName(), "Operation");
  EXPECT_EQ(progress.IsStageProgressReported(), 0);
}

// GoogleTest builds a new fixture for each test, so no configuration state passes from one test to
// the next.
class ProcessManagerDefaults : public ::testing::Test {
 protected:
  KEL_QuorConfigUser user{nullptr};
};

TEST_F(ProcessManagerDefaults, NewEngineIsPendingWithTwoStatusRows) {
  qrxtest::TaskTestEngine engine(&user);
  EXPECT_EQ(engine.GetProcessStatus(), 10u);
  EXPECT_EQ(engine.GetStatusString(), "Please Wait, Operation Is Pending ...");
  EXPECT_EQ(engine.GetStatusCount(), 2u);
  char name[256], value[256];
  ASSERT_EQ(engine.GetStatusInfo(0, name, value), 1);
  EXPECT_STREQ(name, "Total Files");
  EXPECT_STREQ(value, "0");
  ASSERT_EQ(engine.GetStatusInfo(1, name, value), 1);
  EXPECT_STREQ(name, "Total Space");
  EXPECT_EQ(engine.GetStatusInfo(2, name, value), 0);
  // The same row reads "0" through GetStatusInfo but "7" here: the first call gives the row's
  // initial text, the second the engine's current total. Both refuse index 2, one past the last
  // row.
  ASSERT_EQ(engine.GetStatusValue(0, value, sizeof(value)), 1);
  EXPECT_STREQ(value, "7");
  EXPECT_EQ(engine.GetStatusValue(2, value, sizeof(value)), 0);

  // Both delay pointers may be null when only the mode is wanted.
  EXPECT_EQ(engine.GetPerformanceMode(nullptr, nullptr), 0xFFFFFFFFu);
  // Starting from 5 shows that the call really writes the zeros.
  uint32_t fileDelay = 5, blockDelay = 5;
  engine.GetPerformanceMode(&fileDelay, &blockDelay);
  EXPECT_EQ(fileDelay, 0u);
  EXPECT_EQ(blockDelay, 0u);
  qrxtest::ReportCapture reports;
  // Mode 3 is accepted and 4 is refused, and the refusal is reported with the rejected number in
  // its text.
  EXPECT_EQ(engine.SetPerformanceMode(3, 10, 10), 1);
  EXPECT_EQ(engine.SetPerformanceMode(4, 0, 0), 0);
  EXPECT_TRUE(reports.Has("KEL_QuorProcessManager::SetPerformanceMode: invalid performance mode - 4", 5));

  tagKEL_QUOR_COUNTERS counters;
  // UpdateCounters resets the whole record before filling in the totals, so this 3 must not
  // survive.
  counters.DupSets = 3;
  ASSERT_EQ(engine.UpdateCounters(&counters), 1);
  EXPECT_EQ(counters.TotalFiles, 7u);
  EXPECT_EQ(counters.TotalSpace, 2048u);
  EXPECT_EQ(counters.DupSets, 0u);
}

// Overrides just the file count; the size stays at the test engine's 2048, which the expected text
// relies on.
class CountedEngine : public qrxtest::TaskTestEngine {
 public:
  CountedEngine(KEL_QuorConfigUser* user, uint32_t files) : TaskTestEngine(user), m_files(files) {}
  uint32_t GetTotalFiles() override { return m_files; }

 private:
  uint32_t m_files;
};

TEST_F(ProcessManagerDefaults, ProgressStringUsesSingularOnlyForOneFile) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "Total: 0 Files, "}, {1, "Total: 1 File, "}, {2, "Total: 2 Files, "}};
  for (auto [files, prefix] : cases) {
    CountedEngine engine(&user, files);
    char text[256];
    ASSERT_EQ(engine.BuildProgressString(text, sizeof(text)), 1);
    std::string expected = std::string(prefix) + KEL_FormatSizeString(2048);
    EXPECT_EQ(std::string(text), expected);
    // Seven characters and the terminator fit, so each case is cut to "Total: " and the call still
    // returns 1.
    char tiny[8];
    ASSERT_EQ(engine.BuildProgressString(tiny, sizeof(tiny)), 1);
    EXPECT_EQ(std::string(tiny), expected.substr(0, 7));
  }
}

class FinalStatusEngine : public qrxtest::TaskTestEngine {
 public:
  using TaskTestEngine::TaskTestEngine;
  // Forwards to SetFinalStatus so that a test can set the end state directly, without running an
  // operation.
  void Final(int canceled, uint32_t success) { SetFinalStatus(canceled, success); }
};

TEST_F(ProcessManagerDefaults, FinalCodePrecedence) {
  struct Case {
    int canceled;
    int abort;
    uint32_t runStatus;
    bool logErrors;
    uint32_t success;
    uint32_t code;
    std::string text;
  };
  // Several conditions hold at once in the upper rows, to show which wins: cancel, then abort,
  // then a run status of 0, then logged errors. Only when none applies does the caller's success
  // code pass through, as 23 does in the last row.
  const Case cases[] = {
      {1, 1, 1, true, 1, 17, "Operation Canceled"},
      {0, 1, 1, true, 1, 24, ", Operation Aborted"},
      {0, 0, 0, true, 1, 0, "Operation Failed"},
      {0, 0, 1, true, 1, 22, "Operation Completed With Errors"},
      {0, 0, 1, false, 1, 1, "Operation Successfully Completed"},
      {0, 0, 1, false, 23, 23, "Operation Completed"},
  };
  for (const Case& c : cases) {
    // A new engine for each row keeps the abort flag and logged errors of one case out of the
    // next.
    FinalStatusEngine engine(&user);
    engine.SetProcessStatus(c.runStatus);
    engine.SetAbort(c.abort);
    engine.SetAbortError(105);
    if (c.logErrors) engine.AddLogError("a");
    engine.Final(c.canceled, c.success);
    EXPECT_EQ(engine.GetProcessStatus(), c.code) << c.text;
    std::string text = engine.GetStatusString();
    // Only the ending is compared, as the aborted text has a part before its comma. The size check
    // must come first: with a shorter text the unsigned subtraction would wrap and compare would
    // throw.
    EXPECT_TRUE(text.size() >= c.text.size() &&
                text.compare(text.size() - c.text.size(), c.text.size(), c.text) == 0)
        << text;
  }
}

}  // namespace
