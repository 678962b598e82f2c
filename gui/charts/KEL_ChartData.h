#pragma once
// The numbers of one chart: title, header and footer texts, the named values
// with their share of the total, and the display list (the largest values as
// drawn, the rest folded into one "Other (n)" entry). Knows nothing of
// painting; the chart dialog and the report-database windows fill it and
// draw it.
//
// GUI thread only; no locking.

#include <cstdint>

#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

struct tagKEL_CHART_VALUE {
  uint64_t value = 0;    // bytes or number of files, as the chart's kind says
  double percent = 0;    // share of the chart's total, 0 to 100
  double delta = 0;      // percentage points the pie adds to this slice's angle
  char name[256] = {};
};

class KEL_ChartData : public KEL_Object {
 public:
  KEL_ChartData();
  ~KEL_ChartData() override;
  KEL_ChartData(const KEL_ChartData&) = delete;
  KEL_ChartData& operator=(const KEL_ChartData&) = delete;

  // Frees every value and display record; total := 0. Texts and kind stay.
  int ClearAll();
  int ClearDisplayList();
  // Appends a value (name shortened to 64 characters) and adds it to the total.
  int AddValue(const char* name, uint64_t value, double percent);
  // Sorts the values, computes their percentages and folds everything beyond
  // the first n into one "Other" value. Callers pass UINT32_MAX (no limit).
  int LimitValues(uint32_t n);
  // Rebuilds the display list: at most n non-zero values by name plus one
  // folded entry for the rest.
  int BuildDisplayList(uint32_t n);
  // Largest value first.
  int SortValues();

  char m_title[256] = {};
  char m_header[256] = {};
  char m_footer[256] = {};
  KEL_List<tagKEL_CHART_VALUE*> m_values;
  KEL_List<tagKEL_CHART_VALUE*> m_display;
  uint64_t m_total = 0;
  uint32_t m_kind = 0;  // 0: disk space in bytes, 1: numbers of files
};
