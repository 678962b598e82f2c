#pragma once
// The report save of a live results window (monitor, search): its report
// dialog with the answers planned by KEL_PlanReportSave, and the store into
// the report database behind the progress dialog. GUI thread only.

#include <QDialog>

#include <cstdint>
#include <memory>

#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_PreviewExport.h"
#include "gui/foundation/KEL_SqlWait.h"
#include "gui/reports/KEL_ReportSaveDlg.h"

class KEL_AppContext;
class KEL_QuorConfigUser;

// What the user chose in the report dialog.
struct KEL_WindowReportAnswer {
  KEL_ReportSavePlan plan;
  unsigned long format = 0;  // 4: the report database
  unsigned long count = 0;
};

// Runs `Dialog(parent, context, report)` and plans its answers; the report
// takes the planned title (also when the save then fails). 0 when the user
// cancelled, or after a warning when the file name is empty; 1 to write the
// file `answer->plan.path`; 2 to store into the report database.
template <class Dialog, class Report>
int KEL_AskWindowReportSave(QWidget* parent, KEL_AppContext& context, Report* report,
                            const char* defaultTitle, KEL_WindowReportAnswer* answer) {
  char title[512] = "";
  char fileName[4096] = "";
  int compressed = 0;
  {
    Dialog dialog(parent, context, report);
    if (dialog.exec() != QDialog::Accepted) return 0;
    dialog.GetData(title, fileName, &answer->format, &answer->count, &compressed);
  }
  answer->plan = KEL_PlanReportSave(title, defaultTitle, fileName, answer->format, compressed);
  report->SetReportTitle(answer->plan.title.c_str());
  if (answer->format == 4) return 2;
  if (answer->plan.path.empty()) {
    // A name the dialog could not normalise names no place to write.
    KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Warning, "Message", "The report file name is empty");
    return 0;
  }
  return 1;
}

// Stores `report` (database report type `type`) through a new `Reporter`'s
// StartProcess(manager, report, `limit`, `job`). One connection per save,
// closed when it ends; the password goes to the driver only. 1 when the
// progress dialog ran.
template <class Reporter, class Report>
int KEL_StoreWindowReport(QWidget* parent, KEL_QuorConfigUser* user, Report* report, uint32_t type,
                          uint32_t limit, uint32_t job) {
  KEL_SqlManager manager;
  if (!KEL_OpenReportDatabase(parent, user, &manager, type, report->GetDate(), report->GetTime(),
                              report->GetHostName(), KEL_SqlReportKeyOf(*report)))
    return 0;
  auto reporter = std::make_unique<Reporter>();
  if (!reporter->StartProcess(&manager, report, limit, job)) return 0;
  return KEL_FollowPreviewExport(parent, reporter.get());
}
