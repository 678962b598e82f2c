// The change display queue over a change report: back-pressure at 64
// records, the type, owner and rule filters with the report's filter marks,
// and changes trimmed before the display reached them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/monitor/KEL_MonDisplay.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/monitor/MonTestUtil.h"
#include "tests/support/TestEnv.h"

namespace test_mon_display {

using montest::WaitUntil;

// `n` changes f0 .. f<n-1> in /d, kinds cycling 0 to 4; every third has no
// owner.
void Fill(KEL_MonReport& report, int n) {
  const tagKEL_DATE date{2026, 12, 14, 1};
  const tagKEL_TIME time{10, 0, 0};
  for (int i = 0; i < n; ++i) {
    const std::string name = "f" + std::to_string(i) + (i % 2 ? ".txt" : ".bin");
    ASSERT_EQ(report.AddChange("/d", name.c_str(), i % 3 ? "alice" : nullptr, i % 5, i, date,
                               time, nullptr),
              1);
  }
}

// Takes every record in the output queue (names in order) and gives them
// back.
std::vector<std::string> Drain(KEL_MonDisplay& display) {
  std::vector<std::string> names;
  tagKEL_MONITOR_CHANGE* record = nullptr;
  while (display.GetOutputQueue()->GetData(&record, 0)) {
    names.emplace_back(record->name);
    EXPECT_EQ(display.ReleaseChange(record), 1);
  }
  return names;
}

// The report's filter marks, read under its lock as the display sets them.
std::vector<int> Marks(KEL_MonReport& report) {
  std::vector<int> marks;
  report.GetReady()->Wait(KEL_INFINITE);
  for (auto* c = report.GetChangeList()->first; c; c = c->newer) marks.push_back(c->filterMark);
  report.GetReady()->Set();
  return marks;
}

TEST(MonDisplay, AViewThatTakesNothingHolds64AndEachReleaseLetsOneThrough) {
  KEL_MonReport report;
  Fill(report, 100);
  KEL_MonDisplay display(nullptr, nullptr, nullptr);
  ASSERT_EQ(display.StartProcess(&report, 0, 0xFFFFFFFFu), 1);
  ASSERT_TRUE(WaitUntil([&] { return display.GetSubmittedChanges() == 64; }));
  KEL_Sleep(300);  // a few 100 ms rounds that find no free record
  EXPECT_EQ(display.GetSubmittedChanges(), 64u);
  EXPECT_EQ(display.GetOutputQueue()->GetCount(), 64u);
  EXPECT_EQ(display.GetLastStopId(), 64u);

  tagKEL_MONITOR_CHANGE* record = nullptr;
  ASSERT_EQ(display.GetOutputQueue()->GetData(&record, 0), 1);
  EXPECT_STREQ(record->name, "f0.bin");
  EXPECT_EQ(record->owner, nullptr);
  EXPECT_EQ(record->newer, nullptr);
  EXPECT_EQ(display.ReleaseChange(record), 1);
  ASSERT_TRUE(WaitUntil([&] { return display.GetSubmittedChanges() == 65; }));
  KEL_Sleep(300);
  EXPECT_EQ(display.GetSubmittedChanges(), 65u);
  EXPECT_EQ(display.GetLastStopId(), 65u);

  // A view that keeps up gets the rest in order.
  std::vector<std::string> names;
  ASSERT_TRUE(WaitUntil([&] {
    for (const std::string& n : Drain(display)) names.push_back(n);
    return display.GetSubmittedChanges() == 100 && display.GetOutputQueue()->GetCount() == 0;
  }));
  ASSERT_EQ(names.size(), 99u);
  EXPECT_EQ(names.front(), "f1.txt");
  EXPECT_EQ(names.back(), "f99.txt");
  EXPECT_EQ(display.StopProcess(1), 1);
  EXPECT_EQ(display.GetProcessStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(display.GetSubmittedChanges(), 0u);
}

TEST(MonDisplay, FiltersPassAndMarkExactlyTheirChanges) {
  struct Case {
    const char* what;
    uint32_t type;
    std::function<void(KEL_MonDisplay&)> set;
    std::function<bool(int)> passes;  // by change index
  } cases[] = {
      {"deleted only", KEL_MONDISP_FILTER_TYPE,
       [](KEL_MonDisplay& d) { d.GetClsTypeFilter()[1] = 1; }, [](int i) { return i % 5 == 1; }},
      {"no owner", KEL_MONDISP_FILTER_USER,
       [](KEL_MonDisplay& d) { d.GetClsUserFilter()->push_back("Unknown"); },
       [](int i) { return i % 3 == 0; }},
      {"extension rule", KEL_MONDISP_FILTER_RULES,
       [](KEL_MonDisplay& d) {
         KEL_SearchRuleFactory factory(nullptr);
         KEL_SearchRule* rule = nullptr;
         ASSERT_EQ(d.GetClsFilter()->AddRule(&factory, "EXTENSION", &rule), 1);
         static_cast<KEL_SearchRuleExt*>(rule)->SetExtData("TXT");
       },
       [](int i) { return i % 2 == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KEL_MonReport report;
    Fill(report, 30);
    KEL_MonDisplay display(nullptr, nullptr, nullptr);
    c.set(display);
    ASSERT_EQ(display.StartProcess(&report, 1, c.type), 1);
    ASSERT_TRUE(WaitUntil([&] { return display.GetLastStopId() == 30; }));
    std::vector<std::string> expected;
    std::vector<int> marks;
    for (int i = 0; i < 30; ++i) {
      marks.push_back(c.passes(i) ? 1 : 0);
      if (c.passes(i)) expected.push_back("f" + std::to_string(i) + (i % 2 ? ".txt" : ".bin"));
    }
    EXPECT_EQ(Drain(display), expected);
    EXPECT_EQ(display.GetSubmittedChanges(), expected.size());
    EXPECT_EQ(Marks(report), marks);
    EXPECT_EQ(display.StopProcess(1), 1);
  }
}

TEST(MonDisplay, AnEmptyRuleFilterIsRefused) {
  KEL_MonReport report;
  Fill(report, 3);
  KEL_MonDisplay display(nullptr, nullptr, nullptr);
  EXPECT_EQ(display.StartProcess(&report, 1, KEL_MONDISP_FILTER_RULES), 0);
  EXPECT_NE(display.GetProcessStatus(), KEL_STATE_RUNNING);
  // Unfiltered, or by type, the same display starts.
  EXPECT_EQ(display.StartProcess(&report, 1, KEL_MONDISP_FILTER_TYPE), 1);
  EXPECT_EQ(display.StartProcess(&report, 0, KEL_MONDISP_FILTER_RULES), 1);
  EXPECT_EQ(display.StopProcess(1), 1);
}

TEST(MonDisplay, ChangesTrimmedBeforeTheDisplayReachedThemAreSkipped) {
  KEL_MonReport report;
  Fill(report, 10);
  ASSERT_EQ(report.DeleteChanges(4), 1);
  KEL_MonDisplay display(nullptr, nullptr, nullptr);
  ASSERT_EQ(display.StartProcess(&report, 0, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return display.GetSubmittedChanges() == 6; }));
  std::vector<std::string> names = Drain(display);
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names.front(), "f4.bin");
  // Trimmed while it follows.
  montest::AddAndTrim(report, 5, "late", 8);
  ASSERT_TRUE(WaitUntil([&] { return display.GetLastStopId() == 15; }));
  // f4 .. f9, then the three "late" changes the trim left (ids 12 to 14).
  EXPECT_EQ(display.GetSubmittedChanges(), 9u);
  EXPECT_EQ(display.StopProcess(1), 1);
}

}  // namespace
