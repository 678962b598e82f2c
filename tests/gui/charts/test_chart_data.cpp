/*
 * Checks how raw values become a sorted list with a total and percentages, and then the shorter
 * list that gets drawn. The calls build on each other: AddValue for each value, then LimitValues,
 * then BuildDisplayList. Fill does the first two with a limit too high to fold anything, and
 * Display reads the drawn list back as name and value pairs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gui/charts/KEL_ChartData.h"

namespace test_chart_data {

using Entry = std::pair<std::string, uint64_t>;

// Keeps the list order, so comparing the result checks the sorting as well as the content.
std::vector<Entry> Display(const KEL_ChartData& chart) {
  std::vector<Entry> out;
  for (auto* node = chart.m_display.GetHead(); node; node = node->GetNext()) {
    out.emplace_back(node->GetItem()->name, node->GetItem()->value);
  }
  return out;
}

void Fill(KEL_ChartData* chart, const std::vector<uint64_t>& values) {
  int i = 0;
  // Names carry the input position (v0, v1, ...), so an expected list shows where each input went.
  // A failed ASSERT leaves only this function, not the calling test.
  for (uint64_t value : values) ASSERT_EQ(chart->AddValue(("v" + std::to_string(i++)).c_str(), value, 0), 1);
  ASSERT_EQ(chart->LimitValues(UINT32_MAX), 1);
}

TEST(ChartData, DisplayListFoldsWhatDoesNotFit) {
  struct Case {
    const char* what;
    std::vector<uint64_t> values;
    uint32_t n;
    std::vector<Entry> expected;
  };
  // A single leftover beyond n keeps its own name, while two or more become one entry with their
  // count and sum. With seven values and n 5, 20 + 10 gives "Other (2)" with 30.
  const Case cases[] = {
      {"six non-zero, n 5: the leftover is drawn by name",
       {10, 60, 50, 40, 30, 20},
       5,
       {{"v1", 60}, {"v2", 50}, {"v3", 40}, {"v4", 30}, {"v5", 20}, {"v0", 10}}},
      {"seven non-zero, n 5: two folded",
       {70, 60, 50, 40, 30, 20, 10},
       5,
       {{"v0", 70}, {"v1", 60}, {"v2", 50}, {"v3", 40}, {"v4", 30}, {"Other (2)", 30}}},
      {"zeros are neither drawn nor counted",
       {0, 70, 0, 60, 50, 40, 30, 20, 10, 0},
       5,
       {{"v1", 70}, {"v3", 60}, {"v4", 50}, {"v5", 40}, {"v6", 30}, {"Other (2)", 30}}},
      {"n 0 with one value", {0, 42}, 0, {{"v1", 42}}},
      {"n 0 with two values", {5, 42}, 0, {{"Other (2)", 47}}},
      {"all zero", {0, 0, 0}, 5, {}},
      {"no values", {}, 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KEL_ChartData chart;
    Fill(&chart, c.values);
    ASSERT_EQ(chart.BuildDisplayList(c.n), 1);
    EXPECT_EQ(Display(chart), c.expected);
  }
}

TEST(ChartData, PercentagesAndTotals) {
  KEL_ChartData chart;
  // The sum is 100, so each value equals its percentage.
  Fill(&chart, {25, 0, 75});
  EXPECT_EQ(chart.m_total, 100u);
  auto* node = chart.m_values.GetHead();
  EXPECT_EQ(node->GetItem()->value, 75u);
  EXPECT_DOUBLE_EQ(node->GetItem()->percent, 75.0);
  EXPECT_DOUBLE_EQ(node->GetNext()->GetItem()->percent, 25.0);
  EXPECT_DOUBLE_EQ(node->GetNext()->GetNext()->GetItem()->percent, 0.0);

  // With n 0 both non-zero values fold into one entry of 75 + 25, hence 100 percent.
  ASSERT_EQ(chart.BuildDisplayList(0), 1);
  ASSERT_EQ(chart.m_display.GetCount(), 1u);
  EXPECT_DOUBLE_EQ(chart.m_display.GetHead()->GetItem()->percent, 100.0);
  EXPECT_EQ(chart.m_display.GetHead()->GetItem()->delta, 0.0);

  // Folding keeps the total: the "Other" value replaces what was removed.
  ASSERT_EQ(chart.LimitValues(1), 1);
  EXPECT_EQ(chart.m_total, 100u);
  // The limit does not count the folded entry: 75 stays, 25 and 0 become "Other", which makes two.
  ASSERT_EQ(chart.m_values.GetCount(), 2u);
  EXPECT_STREQ(chart.m_values.GetTail()->GetItem()->name, "Other");
  EXPECT_EQ(chart.m_values.GetTail()->GetItem()->value, 25u);
  EXPECT_DOUBLE_EQ(chart.m_values.GetTail()->GetItem()->percent, 25.0);

  // ClearAll keeps texts and kind.
  std::snprintf(chart.m_title, sizeof chart.m_title, "T");
  // A non-zero kind is needed to tell a kept value from a reset one.
  chart.m_kind = 1;
  chart.ClearAll();
  EXPECT_EQ(chart.m_values.GetCount(), 0u);
  EXPECT_EQ(chart.m_display.GetCount(), 0u);
  EXPECT_EQ(chart.m_total, 0u);
  EXPECT_STREQ(chart.m_title, "T");
  EXPECT_EQ(chart.m_kind, 1u);
}

TEST(ChartData, LongNamesAreShortenedButNotTheFoldedEntry) {
  KEL_ChartData chart;
  const std::string longName(100, 'x');
  for (int i = 0; i < 80; ++i) ASSERT_EQ(chart.AddValue(longName.c_str(), 100 + i, 0), 1);
  ASSERT_EQ(chart.LimitValues(UINT32_MAX), 1);
  EXPECT_EQ(std::string(chart.m_values.GetHead()->GetItem()->name).size(), 64u);
  // Two of the 80 entries are drawn by name, which leaves 78 to fold.
  ASSERT_EQ(chart.BuildDisplayList(2), 1);
  EXPECT_STREQ(chart.m_display.GetTail()->GetItem()->name, "Other (78)");
}

TEST(ChartData, EqualValuesAllKept) {
  KEL_ChartData chart;
  Fill(&chart, {7, 7, 7, 9});
  ASSERT_EQ(chart.BuildDisplayList(10), 1);
  const auto shown = Display(chart);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], Entry("v3", 9));
  // The order among equal values is left open, so only the values are compared, not the names.
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(shown[i].second, 7u);
}

}  // namespace
