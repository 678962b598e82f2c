/*
 * Loads stored classification reports one at a time and folds each into the report already kept
 * under the same plug-in name. AddReport fills the owning vector and the name map together, and Of
 * lets readers reach that vector through a report list.
 */
#include "core/classify/KEL_ClsSqlSummary.h"

#include <new>

#include "core/classify/KEL_ClsReport.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportListEx.h"
#include "platform/report/KEL_Report.h"

KEL_ClsSqlSummary::KEL_ClsSqlSummary(KEL_QuorConfig* config, KEL_QuorConfigUser* user)
    : m_config(config), m_user(user) {}

KEL_ClsSqlSummary::~KEL_ClsSqlSummary() = default;

int KEL_ClsSqlSummary::AddReport(KEL_SqlManager* manager, const KEL_SqlReportInfo* info) {
  auto report = std::unique_ptr<KEL_ClsReport>(new (std::nothrow) KEL_ClsReport(m_config, m_user));
  if (!report) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create CLS report object");
    return 0;
  }
  if (!report->Load(manager, nullptr, info->GetReportId(), 0)) return 0;
  const std::string plugin = report->GetPluginName();
  if (!plugin.empty()) {
    auto found = m_byPlugin.find(plugin);
    if (found != m_byPlugin.end()) return found->second->MergeReport(report.get());
  }
  // The map borrows the report. Moving the unique_ptr into the vector leaves the object where it
  // is, so this pointer holds even when the vector grows.
  if (!plugin.empty()) m_byPlugin.emplace(plugin, report.get());
  m_reports.push_back(std::move(report));
  return 1;
}

const KEL_ClsSqlSummary::Reports& KEL_ClsSqlSummary::Of(const KEL_SqlReportListEx* list) {
  static const Reports kNone;
  const auto* summary =
      list ? dynamic_cast<const KEL_ClsSqlSummary*>(list->GetInputSummary()) : nullptr;
  return summary ? summary->GetReports() : kNone;
}
