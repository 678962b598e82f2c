// The report types the engines register for the report database: every
// type an engine stores is there with its stored report, only
// classification brings an input summary, registering again changes
// nothing, and a clashing or incomplete description is refused whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/engines/KEL_SqlReportTypes.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportType.h"
#include "tests/support/TestEnv.h"

namespace test_report_types {

std::unique_ptr<KEL_SqlStoredReport> MakeNothing(KEL_QuorConfig*, KEL_QuorConfigUser*) {
  return nullptr;
}

TEST(SqlReportTypes, EveryStoredTypeOnceAndClashesRefused) {
  ASSERT_EQ(KEL_RegisterSqlReportTypes(), 1);
  ASSERT_EQ(KEL_RegisterSqlReportTypes(), 1);  // again: nothing changes
  const struct {
    uint32_t type;
    bool summary;
  } types[] = {{KEL_SQL_REPORT_DUPLICATES, false},
               {KEL_SQL_REPORT_DISK_SPACE, false},
               {KEL_SQL_REPORT_CLASSIFICATION, true},
               {KEL_SQL_REPORT_MONITOR, false},
               {KEL_SQL_REPORT_SEARCH, false}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    tagKEL_SQL_REPORT_TYPE found;
    ASSERT_EQ(KEL_GetSqlReportType(t.type, &found), 1);
    EXPECT_TRUE(found.makeStored != nullptr);
    EXPECT_EQ(found.makeSummary != nullptr, t.summary);
    EXPECT_EQ(found.summaryStatus != nullptr, t.summary);
  }
  EXPECT_EQ(KEL_GetSqlReportType(205, nullptr), 0);

  qrxtest::ReportCapture reports;
  const tagKEL_SQL_REPORT_TYPE clash{.type = KEL_SQL_REPORT_DUPLICATES, .makeStored = MakeNothing};
  const tagKEL_SQL_REPORT_TYPE incomplete{.type = 300};
  const struct {
    const tagKEL_SQL_REPORT_TYPE* type;
    const char* report;
  } refused[] = {
      {&clash, "KEL_RegisterSqlReportType: report type 201 is already registered"},
      {&incomplete, "KEL_RegisterSqlReportType: incomplete report type - 300"},
      {nullptr, "KEL_RegisterSqlReportType: incomplete report type - 0"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.report);
    reports.Clear();
    EXPECT_EQ(KEL_RegisterSqlReportType(r.type), 0);
    EXPECT_TRUE(reports.Has(r.report, 5)) << testing::PrintToString(reports.texts());
  }
  // The registered duplicates type stayed; nothing of the refused ones came in.
  tagKEL_SQL_REPORT_TYPE dup;
  ASSERT_EQ(KEL_GetSqlReportType(KEL_SQL_REPORT_DUPLICATES, &dup), 1);
  EXPECT_TRUE(dup.makeStored != MakeNothing);
  EXPECT_EQ(KEL_GetSqlReportType(300, nullptr), 0);
}

}  // namespace test_report_types
