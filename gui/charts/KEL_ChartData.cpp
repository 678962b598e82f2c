/*
 * Keeps the values of a chart and derives from them the shorter list that is drawn. AddValue
 * appends records and keeps the running total, LimitValues sorts them and turns values into
 * percentages, and BuildDisplayList copies the leading ones and folds the rest. It takes entries
 * in list order, so the values must be sorted and have their percentages before it runs. Display
 * records are separate copies, so rebuilding that list leaves the values alone.
 */
#include "gui/charts/KEL_ChartData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"

namespace {

constexpr size_t kShortName = 64;

}  // namespace

KEL_ChartData::KEL_ChartData() { m_valid = 1; }

KEL_ChartData::~KEL_ChartData() { ClearAll(); }

int KEL_ChartData::ClearDisplayList() {
  m_display.ClearAll();
  return 1;
}

int KEL_ChartData::ClearAll() {
  m_values.ClearAll();
  ClearDisplayList();
  m_total = 0;
  return 1;
}

int KEL_ChartData::AddValue(const char* name, uint64_t value, double percent) {
  auto* record = new (std::nothrow) tagKEL_CHART_VALUE;
  if (!record) {
    KEL_REPORT(5, "KEL_ChartData::AddValue: cannot alloc chart value");
    return 0;
  }
  KEL_BuildShortName(name ? name : "", kShortName, record->name, sizeof record->name);
  record->value = value;
  record->percent = percent;
  if (!m_values.AddItem(record)) {
    delete record;
    KEL_REPORT(5, "KEL_ChartData::AddValue: Cannot add chart value to the list");
    return 0;
  }
  // Added only once the list holds the record, so a failed call leaves the total unchanged.
  m_total += value;
  return 1;
}

int KEL_ChartData::SortValues() {
  const uint32_t count = m_values.GetCount();
  if (count < 2) return 1;
  std::vector<tagKEL_CHART_VALUE*> records;
  try {
    // Space is reserved while the list is still intact, so running out of memory here loses no
    // record.
    records.reserve(count);
  } catch (const std::bad_alloc&) {
    KEL_REPORT(5, "Cannot alloc %ld bytes of memory",
               static_cast<long>(count * sizeof(tagKEL_CHART_VALUE*)));
    return 0;
  }
  for (auto* node = m_values.GetHead(); node; node = node->GetNext()) records.push_back(node->GetItem());
  m_values.RemoveAll();
  std::stable_sort(records.begin(), records.end(),
                   [](const tagKEL_CHART_VALUE* a, const tagKEL_CHART_VALUE* b) { return a->value > b->value; });
  for (auto* record : records) {
    // Each append reuses a node just freed; should one fail all the same,
    // the record is freed rather than lost.
    if (!m_values.AddItem(record)) delete record;
  }
  return 1;
}

int KEL_ChartData::LimitValues(uint32_t n) {
  if (m_values.GetCount() == 0) return 1;
  if (m_values.GetCount() > 1 && !SortValues()) return 0;
  // Percentages are taken against the full total, before the loop below lowers it.
  for (auto* node = m_values.GetHead(); node; node = node->GetNext()) {
    node->GetItem()->percent = m_total ? static_cast<double>(node->GetItem()->value) / static_cast<double>(m_total) * 100.0 : 0.0;
  }
  uint64_t sum = 0;
  double percentSum = 0;
  bool removed = false;
  while (m_values.GetCount() > n) {
    tagKEL_CHART_VALUE* last = nullptr;
    m_values.TakeTail(&last);
    sum += last->value;
    percentSum += last->percent;
    // AddValue adds the folded sum back. With 50, 30, 20 and n = 1, the total drops to 50, then
    // "Other" with 50 brings it back to 100, at 50 percent.
    m_total -= last->value;
    delete last;
    removed = true;
  }
  if (removed && sum != 0 && !AddValue("Other", sum, percentSum)) return 0;
  return 1;
}

int KEL_ChartData::BuildDisplayList(uint32_t n) {
  ClearDisplayList();
  if (m_values.GetCount() == 0) return 1;
  uint32_t nonZero = 0;
  for (auto* node = m_values.GetHead(); node; node = node->GetNext()) {
    if (node->GetItem()->value != 0) ++nonZero;
  }
  // Folding a single entry would save no row, so it is shown by name instead: 5 non-zero values
  // with n = 4 give five names, while 6 give four names and "Other (2)". The test for zero keeps
  // nonZero - 1 from wrapping.
  if (nonZero > 0 && n == nonZero - 1) ++n;
  auto* node = m_values.GetHead();
  uint32_t copied = 0;
  for (; node && copied < n; node = node->GetNext()) {
    if (node->GetItem()->value == 0) continue;
    auto* copy = new (std::nothrow) tagKEL_CHART_VALUE(*node->GetItem());
    if (!copy) {
      KEL_REPORT(5, "Cannot alloc %ld bytes of memory", static_cast<long>(sizeof(tagKEL_CHART_VALUE)));
      return 0;
    }
    if (!m_display.AddItem(copy)) {
      delete copy;
      KEL_REPORT(5, "Cannot add value to the display list");
      return 0;
    }
    ++copied;
  }
  uint64_t sum = 0;
  double percentSum = 0;
  long k = 0;
  for (; node; node = node->GetNext()) {
    // Zero values are left out of the number in "Other (n)" as well.
    if (node->GetItem()->value == 0) continue;
    sum += node->GetItem()->value;
    percentSum += node->GetItem()->percent;
    ++k;
  }
  if (sum == 0) return 1;
  auto* other = new (std::nothrow) tagKEL_CHART_VALUE;
  if (!other) {
    KEL_REPORT(5, "Cannot alloc %ld bytes of memory", static_cast<long>(sizeof(tagKEL_CHART_VALUE)));
    return 0;
  }
  std::snprintf(other->name, sizeof other->name, "Other (%ld)", k);
  other->value = sum;
  other->percent = percentSum;
  if (!m_display.AddItem(other)) {
    delete other;
    KEL_REPORT(5, "Cannot add value to the display list");
    return 0;
  }
  return 1;
}
