/*
 * Checks that one rule list gives the same answers when eight threads evaluate it together as when
 * one thread does. The test pins the clock, builds 24 files that differ in name, size, mode and
 * age, and records a single-threaded answer for each. The workers then repeat those evaluations,
 * and their answers are compared after the join.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/time/KEL_Clock.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(RuleListThreads, EightWorkersEvaluateOneListAtOnce) {
  KEL_SetTestClockLocal(2024, 3, 1, 12, 0, 0);
  qrxtest::TempDir dir;
  std::vector<KEL_FileTask> tasks(24);
  for (size_t i = 0; i < tasks.size(); ++i) {
    const std::string name = (i % 3 == 0 ? "report-" : "other-") + std::to_string(i) +
                             (i % 2 ? ".txt" : ".dat");
    const std::string path = dir.WriteFile(name, std::string(i * 100, 'x'));
    if (i % 4 == 0) chmod(path.c_str(), 0444);
    struct timespec times[2] = {{KEL_Now() - static_cast<int64_t>(i) * 86400, 0},
                                {KEL_Now() - static_cast<int64_t>(i) * 86400, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    ASSERT_TRUE(ruletest::FillTask(&tasks[i], path));
  }
  KEL_SearchRuleFactory factory;
  auto list = ruletest::ListFromXml(
      "<rules logic='or'>"
      "  <rules><name op='BW'>report</name><size op='GT'>Bytes(500)</size></rules>"
      "  <rules><extension>txt</extension><mtime op='LT'>Weeks(2)</mtime>"
      "         <attr op='NE'>READONLY</attr><user op='NE'>nobody-at-all</user></rules>"
      "  <mdate op='LT'>2024-02-01</mdate>"
      "</rules>"
      "<nlength op='GT'>3</nlength>",
      &factory);
  ASSERT_NE(list, nullptr);

  std::vector<int> expected;
  for (const auto& t : tasks) expected.push_back(list->Evaluate(&t, nullptr));
  // Both outcomes must occur, or a list that answers the same for every file would pass unnoticed.
  ASSERT_NE(std::count(expected.begin(), expected.end(), 1), 0);
  ASSERT_NE(std::count(expected.begin(), expected.end(), 0), 0);

  std::vector<std::vector<int>> seen(8);
  std::vector<std::thread> workers;
  // Each worker appends to its own seen[w], sized beforehand, so the test itself needs no lock; w
  // is copied because the loop changes it.
  for (size_t w = 0; w < seen.size(); ++w)
    workers.emplace_back([&, w] {
      for (int round = 0; round < 20; ++round)
        for (const auto& t : tasks) seen[w].push_back(list->Evaluate(&t, nullptr));
    });
  for (auto& t : workers) t.join();
  // Answers repeat every 24 entries: s[50] is task 2 in the third round.
  for (const auto& s : seen)
    for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], expected[i % tasks.size()]) << i;
  KEL_ClearTestClock();
}

}  // namespace
