/*
 * Saves a classification or duplicates report to a file or to the report database. KEL_SaveReport
 * refuses an empty report, runs the options dialog, plans title and path, and writes the title
 * into the report. It then hands over to KEL_DoSaveToDatabase or KEL_DoSaveReport, which rest on
 * the StoreReport and ExportReport templates and differ in the reporter class and its settings.
 * Both templates end in RunProgress, which stays modal while the job works on the caller's report,
 * so the report has to live until the call returns.
 */
#include "gui/reports/KEL_ReportSave.h"

#include <QDialog>

#include <memory>

#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsReporter.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupReporter.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "core/reportdb/KEL_SqlReportType.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/foundation/KEL_SqlWait.h"
#include "gui/reports/KEL_ReportSaveDlg.h"

namespace {

// Compared with the format that the options dialogs return; any other value goes to the file
// export.
constexpr unsigned long kDatabaseFormat = 4;

// Follows a started job until the user closes the dialog; it stays open
// at the end so the outcome can be read.
int RunProgress(QWidget* parent, KEL_ProgressObj* job) {
  KEL_ProgressDlg dialog(parent, job, 0);
  // 0 means that the dialog could not start the process. The 1 below tells that the dialog was
  // shown and closed, not that the job succeeded.
  if (!dialog.StartProcess()) return 0;
  dialog.exec();
  return 1;
}

void Info(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message", QString::fromUtf8(text));
}

// The dialog hands back an empty name when the typed one is no usable
// path (it ends in "/", for example): nothing is written anywhere else.
int NameUsable(QWidget* parent, const KEL_ReportSavePlan& plan) {
  if (!plan.path.empty()) return 1;
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Warning, "Message", "The report file name is empty");
  return 0;
}

}  // namespace

namespace {

// Both reports export the same way: a reporter set up by the caller, the
// categories when the window has them, then the job followed to its end.
template <class Reporter, class Source, class Setup>
int ExportReport(const Source& source, const char* path, unsigned long format, int compressed,
                 Setup setup) {
  if (!source.report) return 0;
  auto reporter = std::make_unique<Reporter>();
  reporter->SetCompress(compressed);
  reporter->SetFilterActive(source.filterActive);
  setup(reporter.get());
  // Needs both the pointer and a count other than zero; otherwise neither the categories nor their
  // space are set on the reporter.
  if (source.categories && source.categoryCount) {
    reporter->SetCategories(source.categories);
    reporter->SetCatSpace(source.categorySpace);
  }
  if (!reporter->StartExport(source.report, static_cast<uint32_t>(format), path ? path : ""))
    return 0;
  // The reporter is owned by this function and RunProgress blocks, so the job's object exists for
  // as long as the dialog shows it.
  return RunProgress(source.parent, reporter.get());
}

template <class Reporter, class Source>
int StoreReport(const Source& source, uint32_t type, uint32_t flag) {
  if (!source.report) return 0;
  // Opened for this one save and local to it, so it goes away once the progress dialog is closed.
  KEL_SqlManager manager;
  auto* report = source.report;
  KEL_QuorConfigUser* user = source.context ? source.context->GetConfigUser() : nullptr;
  if (!KEL_OpenReportDatabase(source.parent, user, &manager, type, report->GetDate(),
                              report->GetTime(), report->GetHostName(),
                              KEL_SqlReportKeyOf(*report)))
    return 0;
  // The reporter goes before the manager it borrows.
  auto reporter = std::make_unique<Reporter>();
  if (!reporter->StartProcess(&manager, report, 0xFFFFFFFFu, flag)) return 0;
  return RunProgress(source.parent, reporter.get());
}

}  // namespace

int KEL_DoSaveReport(const KEL_ClsSaveSource& source, const char* path, unsigned long format,
                     unsigned long levels, unsigned long filesPerClass, int compressed) {
  // The lambda captures by reference, which holds because ExportReport calls it before returning.
  return ExportReport<KEL_ClsReporter>(source, path, format, compressed, [&](KEL_ClsReporter* reporter) {
    reporter->SetExportLevels(static_cast<uint32_t>(levels));
    reporter->SetFilesPerClass(static_cast<uint32_t>(filesPerClass));
  });
}

int KEL_DoSaveReport(const KEL_DupSaveSource& source, const char* path, unsigned long format,
                     unsigned long maxSets, int compressed) {
  return ExportReport<KEL_DupReporter>(source, path, format, compressed, [&](KEL_DupReporter* reporter) {
    reporter->SetFilteredSets(source.filteredSets);
    reporter->SetMaxFilteredSpace(source.filteredSpace);
    reporter->SetMaxSet(static_cast<uint32_t>(maxSets));
  });
}

int KEL_DoSaveToDatabase(const KEL_ClsSaveSource& source) {
  return StoreReport<KEL_ClsReporter>(source, KEL_CLS_REPORT_TYPE, KEL_CLS_DB_SAVE);
}

int KEL_DoSaveToDatabase(const KEL_DupSaveSource& source) {
  return StoreReport<KEL_DupReporter>(source, KEL_DUP_REPORT_TYPE, KEL_DUP_DB_SAVE);
}

int KEL_SaveReport(const KEL_ClsSaveSource& source) {
  KEL_ClsReport* report = source.report;
  if (!report || report->GetTotalFiles() == 0) {
    Info(source.parent,
         "No data to save a file classification report.\n"
         "Classify one or more directories and try again.");
    return 0;
  }
  char title[512] = {};
  char name[4096] = {};
  unsigned long format = 0, scope = 0, filesPerClass = 0, levels = 0;
  int compressed = 0;
  {
    // The context is dereferenced here, so it must be set, while StoreReport also takes a null
    // one. The inner block destroys the dialog before any saving starts.
    KEL_ClsReportDlg dialog(source.parent, *source.context, report);
    if (dialog.exec() != QDialog::Accepted) return 0;
    dialog.GetData(title, name, &format, &scope, &compressed, &filesPerClass, &levels);
  }
  const KEL_ReportSavePlan plan =
      KEL_PlanReportSave(title, "Quorix File Classification Report", name, format, compressed);
  // The reporter is given the report itself, so title and group have to be set on it before either
  // way of saving. They are written into the caller's object, not into a copy.
  report->SetReportTitle(plan.title.c_str());
  // Scope 3 sets no group; any other value passes the window's current group.
  report->SetExportGroup(scope != 3 ? source.currentGroup : nullptr);
  // Has to come before the name check: a database save uses no path, so an empty name must not
  // stop it.
  if (format == kDatabaseFormat) return KEL_DoSaveToDatabase(source);
  if (!NameUsable(source.parent, plan)) return 0;
  return KEL_DoSaveReport(source, plan.path.c_str(), format, levels, filesPerClass, plan.compressed);
}

int KEL_SaveReport(const KEL_DupSaveSource& source) {
  KEL_DupReport* report = source.report;
  // Tests the list of sets, not the number of files as the classification form does.
  if (!report || report->GetSetList().empty()) {
    Info(source.parent,
         "No data to save a report.\n"
         "Analyze one or more directories and try again.");
    return 0;
  }
  char title[512] = {};
  char name[4096] = {};
  unsigned long format = 0, maxSets = 0;
  int compressed = 0;
  {
    KEL_DupReportDlg dialog(source.parent, *source.context, report);
    if (dialog.exec() != QDialog::Accepted) return 0;
    dialog.GetData(title, name, &format, &maxSets, &compressed);
  }
  const KEL_ReportSavePlan plan = KEL_PlanReportSave(title, "Duplicate Files Report", name, format, compressed);
  report->SetReportTitle(plan.title.c_str());
  if (format == kDatabaseFormat) return KEL_DoSaveToDatabase(source);
  if (!NameUsable(source.parent, plan)) return 0;
  return KEL_DoSaveReport(source, plan.path.c_str(), format, maxSets, plan.compressed);
}
