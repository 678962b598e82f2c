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
#include "gui/reports/KEL_WindowReportSave.h"
#include "gui/monitor/KEL_QuorixMonProcDlg.h"
#include "gui/reports/KEL_ReportSaveDlg.h"
#include "gui/reports/KEL_SaveReportDlgs.h"

namespace {

constexpr const char* kDefaultTitle = "Disk Change Monitoring Report";

}  // namespace

// The lock has its own block, so it is released before the message or the save dialog opens and is
// not held while the user decides. The count serves only to turn away an empty report; changes may
// still arrive before the save itself.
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
  KEL_WindowReportAnswer answer;
  // The answer picks the target: 2 stores into the database, 1 writes a file, and any other value
  // leaves without saving.
  const int where = KEL_AskWindowReportSave<KEL_MonReportDlg>(this, m_context, m_report, kDefaultTitle, &answer);
  if (where == 2)
    DoSaveToDatabase(answer.count);
  else if (where == 1)
    DoSaveReport(answer.plan.path.c_str(), answer.format, answer.count, answer.plan.compressed);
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
    // This is a test for a first entry, not a count: the walk stops at the first bucket with a
    // head, and an empty table leaves 0.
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
  // The reporter belongs to this function and is destroyed on return, so the follow call below
  // gets a borrowed pointer. An export that does not start gives 0 and shows no progress.
  if (!reporter->StartExport(m_report, static_cast<uint32_t>(type), path)) return 0;
  return KEL_FollowPreviewExport(this, reporter.get());
}

// No reporter is set up here, unlike in DoSaveReport: the template gets the reporter's type, and
// the count is not passed on.
int KEL_QuorixMonProcDlg::DoSaveToDatabase(unsigned long /*count*/) {
  return KEL_StoreWindowReport<KEL_MonReporter>(this, m_context.GetConfigUser(), m_report, KEL_MON_REPORT_TYPE, 0,
                                                KEL_MON_DB_SAVE);
}
