// The search window's report save: the dialog, then a file export on the
// reporter's thread or a store into the report database, each behind the
// progress dialog.

#include <memory>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "core/reportdb/KEL_SqlReportType.h"
#include "core/search/KEL_SearchReport.h"
#include "core/search/KEL_SearchReporter.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_SqlWait.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/search/KEL_QuorixSearchProcDlg.h"
#include "gui/reports/KEL_SaveReportDlgs.h"

namespace {

constexpr const char* kDefaultTitle = "Quorix File Search Report";

// Follows the reporter's run in the progress dialog, which stays open once
// it ended so the user reads how it went. 1 when the dialog ran.
int FollowReporter(QWidget* parent, KEL_SearchReporter* reporter) {
  KEL_ProgressDlg progress(parent, reporter, 0);
  if (progress.StartProcess() != 1) return 0;
  progress.exec();
  return 1;
}

}  // namespace

void KEL_QuorixSearchProcDlg::SaveReport() {
  if (m_report->GetResultCount() == 0) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "No data to save a report.");
    return;
  }
  char title[512] = "";
  char fileName[4096] = "";
  unsigned long format = 0;
  unsigned long count = 0;
  int compressed = 0;
  {
    KEL_SearchReportDlg dialog(this, m_context, m_report);
    if (dialog.exec() != QDialog::Accepted) return;
    dialog.GetData(title, fileName, &format, &count, &compressed);
  }
  const KEL_ReportSavePlan plan = KEL_PlanReportSave(title, kDefaultTitle, fileName, format, compressed);
  // The title stays the report's also when the save fails.
  m_report->SetReportTitle(plan.title.c_str());
  if (format == 4) {
    DoSaveToDatabase(count);
    return;
  }
  if (plan.path.empty()) {
    // A name the dialog could not normalise names no place to write.
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message", "The report file name is empty");
    return;
  }
  DoSaveReport(plan.path.c_str(), format, count, plan.compressed);
}

int KEL_QuorixSearchProcDlg::DoSaveReport(const char* fileName, unsigned long format, unsigned long /*count*/,
                                          int compressed) {
  // The reporter's thread must end before it is destroyed: the progress
  // dialog ran modally until it ended or the user closed it, and the
  // destructor stops and joins a thread still running.
  auto reporter = std::make_unique<KEL_SearchReporter>();
  reporter->SetCompress(compressed);
  if (!reporter->StartExport(m_report, static_cast<uint32_t>(format), fileName)) return 0;
  return FollowReporter(this, reporter.get());
}

int KEL_QuorixSearchProcDlg::DoSaveToDatabase(unsigned long /*count*/) {
  // One connection per save, closed when it ends; the password goes to
  // the driver only.
  KEL_SqlManager manager;
  if (!KEL_OpenReportDatabase(this, m_context.GetConfigUser(), &manager, KEL_SEARCH_REPORT_TYPE,
                              m_report->GetDate(), m_report->GetTime(), m_report->GetHostName(),
                              KEL_SqlReportKeyOf(*m_report)))
    return 0;
  auto reporter = std::make_unique<KEL_SearchReporter>();
  if (!reporter->StartProcess(&manager, m_report, 0xFFFFFFFFu, KEL_SEARCH_DB_SAVE)) return 0;
  return FollowReporter(this, reporter.get());
}
