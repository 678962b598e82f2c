#pragma once
// The classification results of the stored reports, merged per plug-in, as
// the hosts window offers them for picking a category: each input's oldest
// report is loaded (groups and classes only) and merged into the report of
// its plug-in; reports without a plug-in name stay apart.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/reportdb/KEL_SqlReportType.h"

class KEL_ClsReport;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SqlReportListEx;

class KEL_ClsSqlSummary : public KEL_SqlInputSummary {
 public:
  using Reports = std::vector<std::unique_ptr<KEL_ClsReport>>;

  KEL_ClsSqlSummary(KEL_QuorConfig* config, KEL_QuorConfigUser* user);
  ~KEL_ClsSqlSummary() override;
  KEL_ClsSqlSummary(const KEL_ClsSqlSummary&) = delete;
  KEL_ClsSqlSummary& operator=(const KEL_ClsSqlSummary&) = delete;

  int AddReport(KEL_SqlManager* manager, const KEL_SqlReportInfo* info) override;
  const Reports& GetReports() const { return m_reports; }

  // The merged reports of a list's summary; none for a list of another
  // type or one not analysed.
  static const Reports& Of(const KEL_SqlReportListEx* list);

 private:
  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  Reports m_reports;
  // Lookup by the exact plug-in name; empty names are never entered.
  std::unordered_map<std::string, KEL_ClsReport*> m_byPlugin;
};
