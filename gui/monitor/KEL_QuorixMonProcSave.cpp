// The change-monitor window's report save: the dialog, then a file export
// on the reporter's thread or a store into the report database, each behind
// the progress dialog.

#include <memory>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/monitor/KEL_MonReporter.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "core/reportdb/KEL_SqlReportType.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_SqlWait.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/monitor/KEL_QuorixMonProcDlg.h"
#include "gui/reports/KEL_ReportSaveDlg.h"
#include "gui/reports/KEL_SaveReportDlgs.h"

namespace {

constexpr const char* kDefaultTitle = "Disk Change Monitoring Report";

// Follows the reporter's run in the progress dialog. 1 when the dialog ran.
int FollowReporter(QWidget* parent, KEL_MonReporter* reporter) {
  KEL_ProgressDlg progress(parent, reporter, 0);
  if (progress.StartProcess() != 1) return 0;
  progress.exec();
  return 1;
}

}  // namespace

void KEL_QuorixMonProcDlg::SaveReport() {
  uint32_t changes = 0;
  {
    KEL_MonReportLock lock(m_report);
    changes = m_report->GetChangeCount();
  }
  if (changes == 0) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "No data to save a report.");
    return;
  }
  char title[512] = "";
  char fileName[4096] = "";
  unsigned long format = 0;
  unsigned long count = 0;
  int compressed = 0;
  {
    KEL_MonReportDlg dialog(this, m_context, m_report);
    if (dialog.exec() != QDialog::Accepted) return;
    dialog.GetData(title, fileName, &format, &count, &compressed);
  }
  const KEL_ReportSavePlan plan = KEL_PlanReportSave(title, kDefaultTitle, fileName, format, compressed);
  m_report->SetReportTitle(plan.title.c_str());
  if (format == 4) {
    DoSaveToDatabase(count);
    return;
  }
  if (plan.path.empty()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message", "The report file name is empty");
    return;
  }
  DoSaveReport(plan.path.c_str(), format, count, plan.compressed);
}

int KEL_QuorixMonProcDlg::DoSaveReport(const char* path, unsigned long type, unsigned long count, int compress) {
  auto reporter = std::make_unique<KEL_MonReporter>();
  reporter->SetCompress(compress);
  reporter->SetMaxChange(static_cast<uint32_t>(count));
  reporter->SetFilteredChanges(m_display.GetSubmittedChanges());
  reporter->SetFilterActive(m_filterActive);
  reporter->SetShowFileSize(m_context.GetConfigUser()->GetMonitorFileSize());
  reporter->SetShowUserName(m_context.GetConfigUser()->GetMonitorUserName());
  // The exporter walks the category table under the report's lock, as the
  // classifier changes it only under that lock.
  int categories = 0;
  {
    KEL_MonReportLock lock(m_report);
    for (uint32_t b = 0; b < KEL_NAME_HASH_BUCKETS && !categories; ++b) {
      auto* bucket = m_classifier.GetCatHash()->GetBucket(b);
      categories = bucket && bucket->GetHead();
    }
  }
  if (categories) {
    reporter->SetCategories(m_classifier.GetCatHash());
    reporter->SetCatSpace(m_classifier.GetTotalSpace());
    reporter->SetCatFiles(m_classifier.GetTotalFiles());
  }
  if (!reporter->StartExport(m_report, static_cast<uint32_t>(type), path)) return 0;
  return FollowReporter(this, reporter.get());
}

int KEL_QuorixMonProcDlg::DoSaveToDatabase(unsigned long /*count*/) {
  // One connection per save, closed when it ends; the password goes to
  // the driver only.
  KEL_SqlManager manager;
  if (!KEL_OpenReportDatabase(this, m_context.GetConfigUser(), &manager, KEL_MON_REPORT_TYPE,
                              m_report->GetDate(), m_report->GetTime(), m_report->GetHostName(),
                              KEL_SqlReportKeyOf(*m_report)))
    return 0;
  auto reporter = std::make_unique<KEL_MonReporter>();
  if (!reporter->StartProcess(&manager, m_report, 0, KEL_MON_DB_SAVE)) return 0;
  return FollowReporter(this, reporter.get());
}
