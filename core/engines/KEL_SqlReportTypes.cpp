/*
 * Builds the table that tells the report database how to create a stored report of each type, and
 * registers it row by row. A stored report pairs a report with its reporter and turns file saving
 * and loading into the report's own Save and Load. One template serves the types that need only a
 * path; monitor reports have their own class, and classification adds a summary factory.
 */
#include "core/engines/KEL_SqlReportTypes.h"

#include <cstdint>
#include <memory>

#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsReporter.h"
#include "core/classify/KEL_ClsSqlSummary.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeReporter.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupReporter.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/monitor/KEL_MonReporter.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportType.h"
#include "core/search/KEL_SearchReport.h"
#include "core/search/KEL_SearchReporter.h"

namespace {

// The engines whose report files need nothing but their path.
template <class Report, class Reporter>
class FileStored : public KEL_SqlStoredReportOf<Report, Reporter> {
 public:
  using KEL_SqlStoredReportOf<Report, Reporter>::KEL_SqlStoredReportOf;
  // The base class depends on the template parameters, so GetReport is found only through this->;
  // the bare name would not compile.
  int SaveFile(const char* path) override { return this->GetReport()->Save(path, nullptr); }
  int LoadFile(const char* path) override { return this->GetReport()->Load(path); }
};

template <class Report, class Reporter>
std::unique_ptr<KEL_SqlStoredReport> MakeFileStored(KEL_QuorConfig* config,
                                                    KEL_QuorConfigUser* user) {
  return std::make_unique<FileStored<Report, Reporter>>(std::make_unique<Report>(config, user));
}

class MonStored : public KEL_SqlStoredReportOf<KEL_MonReport, KEL_MonReporter> {
 public:
  using KEL_SqlStoredReportOf::KEL_SqlStoredReportOf;
  // Save gets the stored report's own reporter, the same one SetMaxChange sets the limit on;
  // loading passes none.
  int SaveFile(const char* path) override { return GetReport()->Save(path, GetReporter()); }
  int LoadFile(const char* path) override { return GetReport()->Load(path, nullptr); }
  void SetMaxChange(uint32_t count) { GetReporter()->SetMaxChange(count); }
};

// The monitor report is built without configuration or user; the unnamed parameters only keep the
// signature the table's makeStored field takes.
std::unique_ptr<KEL_SqlStoredReport> MakeMon(KEL_QuorConfig*, KEL_QuorConfigUser*) {
  auto stored = std::make_unique<MonStored>(std::make_unique<KEL_MonReport>());
  // A native file keeps every change: no export limit applies.
  stored->SetMaxChange(0xFFFFFFFFu);
  return stored;
}

std::unique_ptr<KEL_SqlInputSummary> MakeClsSummary(KEL_QuorConfig* config,
                                                    KEL_QuorConfigUser* user) {
  return std::make_unique<KEL_ClsSqlSummary>(config, user);
}

}  // namespace

int KEL_RegisterSqlReportTypes() {
  // Static, because the registry receives the address of each row and the table must outlive this
  // call. Fields a row leaves out, such as makeSummary, take their default value.
  static const tagKEL_SQL_REPORT_TYPE kTypes[] = {
      {.type = KEL_SQL_REPORT_CLASSIFICATION,
       .makeStored = MakeFileStored<KEL_ClsReport, KEL_ClsReporter>,
       .makeSummary = MakeClsSummary,
       .summaryStatus = "Loading File Classification Reports ..."},
      {.type = KEL_SQL_REPORT_DISK_SPACE,
       .makeStored = MakeFileStored<KEL_SizeReport, KEL_SizeReporter>},
      {.type = KEL_SQL_REPORT_DUPLICATES,
       .makeStored = MakeFileStored<KEL_DupReport, KEL_DupReporter>},
      {.type = KEL_SQL_REPORT_MONITOR, .makeStored = MakeMon},
      {.type = KEL_SQL_REPORT_SEARCH,
       .makeStored = MakeFileStored<KEL_SearchReport, KEL_SearchReporter>},
  };
  int ok = 1;
  for (const tagKEL_SQL_REPORT_TYPE& type : kTypes) ok = KEL_RegisterSqlReportType(&type) && ok;
  return ok;
}
