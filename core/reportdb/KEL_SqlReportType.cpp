/*
 * Keeps a process-wide map from report type number to its description, filled by registration and
 * read by copy, with one mutex held during each access.
 */
#include "core/reportdb/KEL_SqlReportType.h"

#include <map>
#include <mutex>

#include "platform/report/KEL_Report.h"

namespace {

struct SqlReportTypes {
  std::mutex mutex;  // guards `types`
  std::map<uint32_t, tagKEL_SQL_REPORT_TYPE> types;
};

// The local static is built on the first call, so registration works even during static
// initialization of other files.
SqlReportTypes& Registry() {
  static SqlReportTypes registry;
  return registry;
}

// Compares summaryStatus by address, so equal text stored elsewhere counts as a different
// description and is refused.
bool IsSameType(const tagKEL_SQL_REPORT_TYPE& a, const tagKEL_SQL_REPORT_TYPE& b) {
  return a.type == b.type && a.makeStored == b.makeStored && a.makeSummary == b.makeSummary &&
         a.summaryStatus == b.summaryStatus;
}

}  // namespace

int KEL_RegisterSqlReportType(const tagKEL_SQL_REPORT_TYPE* type) {
  if (!type || !type->makeStored) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_RegisterSqlReportType: incomplete report type - %lu",
               static_cast<unsigned long>(type ? type->type : 0));
    return 0;
  }
  SqlReportTypes& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.types.find(type->type);
  if (found != registry.types.end()) {
    if (IsSameType(found->second, *type)) return 1;
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_RegisterSqlReportType: report type %lu is already registered",
               static_cast<unsigned long>(type->type));
    return 0;
  }
  registry.types.emplace(type->type, *type);
  return 1;
}

int KEL_GetSqlReportType(uint32_t type, tagKEL_SQL_REPORT_TYPE* description) {
  SqlReportTypes& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.types.find(type);
  if (found == registry.types.end()) return 0;
  // Copied under the lock, so the caller holds no reference into the map; a null description just
  // asks whether the type is registered.
  if (description) *description = found->second;
  return 1;
}
