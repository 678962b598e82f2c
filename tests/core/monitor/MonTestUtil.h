#pragma once
// Helpers shared by the change-monitor tests.

#include <cstdint>
#include <functional>

#include "core/monitor/KEL_MonReport.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/RunToEnd.h"

namespace montest {

// Polls `done` every 2 ms for at most `ms`; true once it holds.
inline bool WaitUntil(const std::function<bool()>& done, uint32_t ms = 10000) {
  return qrxtest::PollUntil(done, ms);
}

// As the run does while readers follow the report: appends `count`
// changes named `name` (created, size 1) and then drops the `trim` oldest,
// all under the report's lock.
inline void AddAndTrim(KEL_MonReport& report, int count, const char* name, uint32_t trim) {
  const tagKEL_DATE date{2026, 12, 14, 1};
  const tagKEL_TIME time{11, 0, 0};
  KEL_MonReportLock lock(&report);
  for (int i = 0; i < count; ++i) report.AddChange("/d", name, nullptr, 0, 1, date, time, nullptr);
  report.DeleteChanges(trim);
}

}  // namespace montest
