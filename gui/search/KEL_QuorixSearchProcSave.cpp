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
#include "gui/reports/KEL_WindowReportSave.h"
#include "gui/search/KEL_QuorixSearchProcDlg.h"
#include "gui/reports/KEL_SaveReportDlgs.h"

namespace {

constexpr const char* kDefaultTitle = "Quorix File Search Report";

}  // namespace

void KEL_QuorixSearchProcDlg::SaveReport() {
  if (m_report->GetResultCount() == 0) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "No data to save a report.");
    return;
  }
  KEL_WindowReportAnswer answer;
  const int where =
      KEL_AskWindowReportSave<KEL_SearchReportDlg>(this, m_context, m_report, kDefaultTitle, &answer);
  if (where == 2)
    DoSaveToDatabase(answer.count);
  else if (where == 1)
    DoSaveReport(answer.plan.path.c_str(), answer.format, answer.count, answer.plan.compressed);
}

int KEL_QuorixSearchProcDlg::DoSaveReport(const char* fileName, unsigned long format, unsigned long /*count*/,
                                          int compressed) {
  // The reporter's thread must end before it is destroyed: the progress
  // dialog ran modally until it ended or the user closed it, and the
  // destructor stops and joins a thread still running.
  auto reporter = std::make_unique<KEL_SearchReporter>();
  reporter->SetCompress(compressed);
  if (!reporter->StartExport(m_report, static_cast<uint32_t>(format), fileName)) return 0;
  return KEL_FollowPreviewExport(this, reporter.get());
}

int KEL_QuorixSearchProcDlg::DoSaveToDatabase(unsigned long /*count*/) {
  return KEL_StoreWindowReport<KEL_SearchReporter>(this, m_context.GetConfigUser(), m_report,
                                                   KEL_SEARCH_REPORT_TYPE, 0xFFFFFFFFu, KEL_SEARCH_DB_SAVE);
}
