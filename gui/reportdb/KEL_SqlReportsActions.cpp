// The report database browser's actions: opening a stored report in the
// results window of its type, and the maintenance and chart commands.
// The engine headers come first: one of them has a member named like a Qt
// keyword.
#include "core/base/KEL_ProcessState.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsReporter.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeReporter.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupReporter.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/monitor/KEL_MonReporter.h"
#include "core/reportdb/KEL_SqlAnalyzer.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReporter.h"
#include "core/search/KEL_SearchReport.h"
#include "core/search/KEL_SearchReporter.h"
#include "gui/reportdb/KEL_SqlReportsDlg.h"

#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_GuiPromptFiles.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/foundation/KEL_SqlWait.h"
#include "gui/diskspace/KEL_QuorixSizeDlg.h"
#include "gui/monitor/KEL_QuorixMonProcDlg.h"
#include "gui/reportdb/KEL_SqlChartsDlg.h"
#include "gui/classify/KEL_QuorixClsDlg.h"
#include "gui/duplicates/KEL_QuorixDupDlg.h"
#include "gui/search/KEL_QuorixSearchProcDlg.h"
#include "platform/dir/KEL_Dir.h"
#include "platform/report/KEL_Report.h"

namespace {

// The progress of a restore: closed while the restore runs, it asks first;
// the reports restored so far stay, the one under way is undone.
class RestoreProgressDlg : public KEL_ProgressDlg {
 public:
  using KEL_ProgressDlg::KEL_ProgressDlg;

  // QDialog sends Escape here, so this is where a restore can be kept going: any answer but Yes
  // returns with the dialog still open. A restore that is neither running nor pending closes
  // without a question. The state is read before asking, and nothing here pauses the job while the
  // question is up.
  void reject() override {
    const uint32_t state = GetProgressObj()->GetProcessStatus();
    if ((state == KEL_STATE_RUNNING || state == KEL_STATE_PENDING) &&
        KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Question, "Question",
                               "Stop restoring? Reports restored so far stay.",
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) != QMessageBox::Yes)
      return;
    KEL_ProgressDlg::reject();
  }
};

// "<count> <what>" with "s" after it unless the count is 1.
QString Counted(unsigned long count, const char* what) {
  // Counted(1, "report") gives "1 report", while counts of 0 and 3 give "0 reports" and "3
  // reports".
  return QString::number(count) + " " + QString::fromUtf8(what) + (count == 1 ? "" : "s");
}

}  // namespace

// --- opening ---------------------------------------------------------------

const KEL_SqlReportsDlg::Opener* KEL_SqlReportsDlg::FindOpener(uint32_t type) {
  // Every report type and the handler that loads it and shows its window.
  static const Opener kOpeners[] = {
      {KEL_SQL_REPORT_DUPLICATES, &KEL_SqlReportsDlg::LoadDupReport},
      {KEL_SQL_REPORT_DISK_SPACE, &KEL_SqlReportsDlg::LoadSizeReport},
      {KEL_SQL_REPORT_CLASSIFICATION, &KEL_SqlReportsDlg::LoadClsReport},
      {KEL_SQL_REPORT_MONITOR, &KEL_SqlReportsDlg::LoadMonReport},
      {KEL_SQL_REPORT_SEARCH, &KEL_SqlReportsDlg::LoadSearchReport},
  };
  // The table is static, so the returned pointer stays good after the call. A new report type
  // needs a row above, or OpenReport logs it as unsupported and opens nothing.
  for (const Opener& opener : kOpeners)
    if (opener.type == type) return &opener;
  return nullptr;
}

void KEL_SqlReportsDlg::OpenReport() {
  QTreeWidgetItem* current = m_view->currentItem();
  // With several rows selected, the current one is opened. The current row can be unselected, and
  // then it does not count as a choice.
  if (!current || !current->isSelected()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "Select a report to open");
    return;
  }
  const auto id = static_cast<uint32_t>(current->data(0, Qt::UserRole).value<quint64>());
  KEL_SqlReportInfo* info = m_index.FindReport(id);
  // An id the index does not know ends the command without a message.
  if (!info) return;
  const Opener* opener = FindOpener(info->GetReportType());
  if (!opener) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported report type - %ld",
               static_cast<long>(info->GetReportType()));
    return;
  }
  (this->*opener->load)(info);
}

int KEL_SqlReportsDlg::LoadReport(KEL_SqlReportInfo* info, KEL_ProgressObj* progress) {
  // A report of exactly kPollFilesLimit files takes the plain wait below; one file more brings the
  // progress dialog. Either way the call blocks until the load ends or the user gives up on it.
  if (info->GetTotalFiles() > kPollFilesLimit) {
    KEL_ProgressDlg dialog(this, progress, 1);
    if (!dialog.StartProcess()) return 0;
    ++m_loadProgressShown;
    dialog.exec();
  } else {
    // The window keeps repainting while the load runs, with Cancel once it
    // takes a while.
    KEL_WaitCancellable(
        this, "Loading the report ...",
        [progress] { return progress->GetProcessStatus() != KEL_STATE_RUNNING; },
        [this] { m_sql->Cancel(); });
  }
  // A load stopped early may wait on the server: its call is cut.
  if (progress->GetProcessStatus() == KEL_STATE_RUNNING) m_sql->Cancel();
  // Completed is the only success. A load that failed, was cancelled or is still ending gives 0,
  // and the caller then drops its partly filled report.
  return progress->GetProcessStatus() == KEL_STATE_COMPLETED;
}

int KEL_SqlReportsDlg::ShowWindow(QDialog* window) {
  // Takes ownership, so the window is deleted on return although it has a parent. The callers
  // depend on this: the window holds a raw pointer to a report or analyzer that the caller owns,
  // and must be gone before that is freed.
  std::unique_ptr<QDialog> owned(window);
  if (m_windowHook) m_windowHook(window);
  // Blocks until the window is closed, which is why the hook gets its turn first. The dialog's
  // result is dropped.
  window->exec();
  return 1;
}

int KEL_SqlReportsDlg::LoadClsReport(KEL_SqlReportInfo* info) {
  auto report = std::make_unique<KEL_ClsReport>(m_context.GetConfig(), m_context.GetConfigUser());
  int loaded = 0;
  {
    // The other four load handlers keep this order too. The block ends the loader's life before
    // the window opens, since the loader serves only the load while the window may stay open for
    // long.
    KEL_ClsReporter loader;
    // The chain stops at the first failure: without a connection no load is started, and a load
    // that did not start is not waited for.
    loaded = EnsureConnected() &&
             loader.StartProcess(m_sql, report.get(), info->GetReportId(), KEL_CLS_DB_LOAD) &&
             LoadReport(info, &loader);
    // Runs whether or not the chain succeeded, so the loader is stopped before it is destroyed and
    // before the report it fills can be freed.
    loader.StopAll();
  }
  if (!loaded) return 0;
  // The window gets a raw pointer; the report stays owned by this function and outlives the
  // window, which ShowWindow deletes.
  auto* window = new KEL_QuorixClsDlg(this, m_manager, m_context, report.get(), m_standalone);
  window->UpdateDialog();
  return ShowWindow(window);
}

int KEL_SqlReportsDlg::LoadSearchReport(KEL_SqlReportInfo* info) {
  auto report = std::make_unique<KEL_SearchReport>(m_context.GetConfig(), m_context.GetConfigUser());
  int loaded = 0;
  {
    KEL_SearchReporter loader;
    loaded = EnsureConnected() &&
             loader.StartProcess(m_sql, report.get(), info->GetReportId(), KEL_SEARCH_DB_LOAD) &&
             LoadReport(info, &loader);
    loader.StopAll();
  }
  // Leaves before the window is built, because the command name passed to it below is read from
  // the loaded report.
  if (!loaded) return 0;
  // A stored search has no task: the window shows its results only.
  auto* window = new KEL_QuorixSearchProcDlg(this, m_manager, m_context, nullptr, nullptr, report.get(),
                                             report->GetCommandName(), m_standalone);
  window->UpdateDialog();
  return ShowWindow(window);
}

int KEL_SqlReportsDlg::LoadSizeReport(KEL_SqlReportInfo* info) {
  auto report = std::make_unique<KEL_SizeReport>(m_context.GetConfig(), m_context.GetConfigUser());
  int loaded = 0;
  {
    KEL_SizeReporter loader;
    loaded = EnsureConnected() &&
             loader.StartProcess(m_sql, report.get(), info->GetReportId(), KEL_SIZE_DB_LOAD) &&
             LoadReport(info, &loader);
    loader.StopAll();
  }
  // Returning here frees the report, whatever part of it was loaded; the loader no longer exists
  // at this point.
  if (!loaded) return 0;
  auto* window = new KEL_QuorixSizeDlg(this, m_manager, m_context, report.get(), m_standalone);
  window->UpdateDialog();
  return ShowWindow(window);
}

int KEL_SqlReportsDlg::LoadDupReport(KEL_SqlReportInfo* info) {
  auto report = std::make_unique<KEL_DupReport>(m_context.GetConfig(), m_context.GetConfigUser());
  int loaded = 0;
  {
    KEL_DupReporter loader;
    loaded = EnsureConnected() &&
             loader.StartProcess(m_sql, report.get(), info->GetReportId(), KEL_DUP_DB_LOAD) &&
             LoadReport(info, &loader);
    loader.StopAll();
  }
  if (!loaded) return 0;
  // The duplicate window has no use for the program's callbacks.
  auto* window = new KEL_QuorixDupDlg(this, m_context, report.get(), m_standalone);
  // Comes before ShowWindow, so the window is already updated when the hook sees it and when exec
  // shows it.
  window->UpdateDialog();
  return ShowWindow(window);
}

int KEL_SqlReportsDlg::LoadMonReport(KEL_SqlReportInfo* info) {
  // Built without the configuration and user that the other four report types take.
  auto report = std::make_unique<KEL_MonReport>();
  int loaded = 0;
  {
    KEL_MonReporter loader;
    loaded = EnsureConnected() &&
             loader.StartProcess(m_sql, report.get(), info->GetReportId(), KEL_MON_DB_LOAD) &&
             LoadReport(info, &loader);
    loader.StopAll();
  }
  if (!loaded) return 0;
  // A stored monitor report has no task: the window shows its changes only.
  auto* window = new KEL_QuorixMonProcDlg(this, m_context, nullptr, nullptr, report.get(), m_standalone);
  window->UpdateDialog();
  return ShowWindow(window);
}

// --- maintenance ------------------------------------------------------------

void KEL_SqlReportsDlg::RunProgress(KEL_SqlReporter* reporter, int askToStop) {
  {
    // The dialog lives only in this block, so it is gone before the reporter it watches is
    // stopped. When StartProcess fails, exec is skipped but the cleanup below still runs.
    std::unique_ptr<KEL_ProgressDlg> dialog(askToStop ? new RestoreProgressDlg(this, reporter, 0)
                                                      : new KEL_ProgressDlg(this, reporter, 0));
    if (dialog->StartProcess()) dialog->exec();
  }
  // Closed early, the job is stopped here; a stop cuts the connection (a
  // call waiting on a server that does not answer too), which the next use
  // makes again.
  if (reporter->GetProcessStatus() == KEL_STATE_RUNNING) m_sql->Cancel();
  // The reporter is a local variable of the calling command, so it has to be stopped before this
  // returns. The connection is then made again because each caller refreshes the report list next.
  reporter->StopAll();
  EnsureConnected();
}

bool KEL_SqlReportsDlg::ListReportFiles(const std::string& folder, std::vector<std::string>* files) {
  KEL_Dir dir(folder.c_str(), "*.qzr", KEL_DIR_FILES_ONLY);
  // Failure and an empty folder are kept apart: false means the folder could not be read and
  // leaves *files untouched, while true with an empty vector means it holds no report files.
  if (folder.empty() || !dir.IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot parse the backup directory - %s", folder.c_str());
    return false;
  }
  files->clear();
  for (uint32_t i = 0; i < dir.GetCount(); ++i) files->push_back(dir.GetEntry(i));
  return true;
}

void KEL_SqlReportsDlg::ExportReports() {
  std::vector<uint32_t> ids;
  if (!SelectedIds("Select one or more reports to export.", &ids)) return;
  const QString chosen =
      KEL_GuiPrompt::GetExistingDirectory(this, "Select a Directory To Export Reports To", StartFolder());
  if (chosen.isEmpty()) return;
  const std::string folder = Normalized(chosen, 1);
  // The user's choices come first and the connection after them, so backing out of the folder
  // prompt costs no database work.
  if (!ConnectOrTell()) return;
  KEL_SqlReporter reporter(m_context.GetConfig(), m_context.GetConfigUser(), m_sql);
  if (!reporter.ExportReports(ids, folder.c_str())) return;
  RunProgress(&reporter);
  UpdateReportView();
}

void KEL_SqlReportsDlg::ImportReports() {
  const QStringList chosen =
      KEL_GetOpenFileNames(this, "Import Reports", StartFolder(), "Report Files (*.qzr)");
  if (chosen.isEmpty()) return;
  std::vector<std::string> files;
  for (const QString& path : chosen) {
    const std::string file = Normalized(path, 0);
    // A path that Normalized turns into an empty text is passed on as chosen, in UTF-8, so three
    // chosen files stay three entries.
    files.push_back(file.empty() ? path.toUtf8().toStdString() : file);
  }
  if (!ConnectOrTell()) return;
  KEL_SqlReporter reporter(m_context.GetConfig(), m_context.GetConfigUser(), m_sql);
  if (!reporter.ImportReports(files)) return;
  RunProgress(&reporter);
  // Import, restore and delete change the stored reports and end with FillDialog; export and
  // backup end with UpdateReportView.
  FillDialog();
}

void KEL_SqlReportsDlg::BackupDatabase() {
  const QString chosen =
      KEL_GuiPrompt::GetExistingDirectory(this, "Select a Directory To Backup Database To", StartFolder());
  if (chosen.isEmpty()) return;
  const std::string folder = Normalized(chosen, 1);
  // Nothing in the folder changes unless the database answers.
  if (!ConnectOrTell()) return;
  std::vector<std::string> files;
  if (!ListReportFiles(folder, &files)) return;
  int replaceOld = 0;
  // A folder without report files needs no question and leaves replaceOld at 0.
  if (!files.empty()) {
    const QMessageBox::StandardButton answer = KEL_GuiPrompt::Message(
        this, KEL_GuiPrompt::Warning, "Warning",
        "The directory you have selected already contains one\nor more report files. Would you "
        "like to delete them?",
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
    // Yes goes on with replaceOld 1 and No with 0. Cancel, or closing the question, ends the
    // command before a reporter is made.
    if (answer != QMessageBox::Yes && answer != QMessageBox::No) return;
    // The old files go only once the new set is whole and in place.
    replaceOld = answer == QMessageBox::Yes;
  }
  KEL_SqlReporter reporter(m_context.GetConfig(), m_context.GetConfigUser(), m_sql);
  if (!reporter.BackupDatabase(folder.c_str(), replaceOld)) return;
  RunProgress(&reporter);
  UpdateReportView();
}

void KEL_SqlReportsDlg::RestoreDatabase() {
  // The number comes from the dialog's index. One report gives "1 report currently stored", twelve
  // give "12 reports currently stored", and with none the warning is skipped because there is
  // nothing to lose.
  const size_t count = m_index.GetCount();
  if (count != 0) {
    const QString text = Counted(count, "report") +
                         " currently stored in the database will be deleted.\nAre you sure you "
                         "want to restore the database?";
    if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning", text,
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) != QMessageBox::Yes)
      return;
  }
  const QString chosen = KEL_GuiPrompt::GetExistingDirectory(
      this, "Select a Directory To Restore Database From", StartFolder());
  if (chosen.isEmpty()) return;
  const std::string folder = Normalized(chosen, 1);
  std::vector<std::string> files;
  if (!ListReportFiles(folder, &files)) return;
  // Tested before the restore starts: it deletes the stored reports, as the warning above says,
  // and an empty folder would put nothing back.
  if (files.empty()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "There are no report files in the specified directory.");
    return;
  }
  if (!ConnectOrTell()) return;
  KEL_SqlReporter reporter(m_context.GetConfig(), m_context.GetConfigUser(), m_sql);
  if (!reporter.RestoreDatabase(folder.c_str())) return;
  // The 1 selects RestoreProgressDlg, so closing it early asks first. The list is filled again
  // even after a stop, because the reports restored so far stay.
  RunProgress(&reporter, 1);
  FillDialog();
}

void KEL_SqlReportsDlg::DeleteReports() {
  std::vector<uint32_t> ids;
  if (!SelectedIds("Select one or more reports to delete.", &ids)) return;
  // The ids were collected before the question, so the number shown is the number handed to
  // DeleteReports: one id reads "1 selected report", four read "4 selected reports".
  const QString text =
      "Are you sure you want to delete " + Counted(ids.size(), "selected report") + "?";
  if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning", text,
                             QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
    return;
  if (!ConnectOrTell()) return;
  KEL_SqlReporter reporter(m_context.GetConfig(), m_context.GetConfigUser(), m_sql);
  if (!reporter.DeleteReports(ids)) return;
  RunProgress(&reporter);
  // Read back what the database holds: a report that could not be deleted
  // stays listed.
  FillDialog();
}

// --- charts -------------------------------------------------------------------

void KEL_SqlReportsDlg::ViewHosts() { ShowCharts(0); }

// The argument alone tells the two charts apart: 1 for users, 0 for hosts.
void KEL_SqlReportsDlg::ViewUsers() { ShowCharts(1); }

void KEL_SqlReportsDlg::ShowCharts(int users) {
  if (!ConnectOrTell()) return;
  KEL_SqlAnalyzer analyzer(m_context.GetConfig(), m_context.GetConfigUser(), m_sql);
  // Only starts the chosen analysis; when it is refused, the command ends here without a chart or
  // a message of its own.
  if (!(users ? analyzer.AnalyzeUsers(KEL_SQL_ANY) : analyzer.AnalyzeHosts(KEL_SQL_ANY))) return;
  {
    KEL_ProgressDlg dialog(this, &analyzer, 1);
    if (dialog.StartProcess()) dialog.exec();
  }
  // The dialog can be closed while the analysis still runs, so it is cancelled and stopped here.
  // The status is tested after StopAll, so the result is not judged while the job is still ending.
  if (analyzer.GetProcessStatus() == KEL_STATE_RUNNING) m_sql->Cancel();
  analyzer.StopAll();
  // An analysis closed early or failed has nothing whole to show.
  if (analyzer.GetProcessStatus() != KEL_STATE_COMPLETED) {
    // The cancel above may have cut the connection, so it is made again for the next command.
    EnsureConnected();
    return;
  }
  const uint32_t most = users ? analyzer.GetMaxUserCount() : analyzer.GetMaxHostCount();
  // A chart needs at least two hosts or users to compare: a count of 2 opens it, a count of 1 or 0
  // goes on to the message below.
  if (most > 1) {
    std::unique_ptr<KEL_SqlHostsDlg> chart(
        users ? new KEL_SqlUsersDlg(this, m_context, &analyzer)
              : new KEL_SqlHostsDlg(this, m_context, &analyzer));
    // The release hands the chart to ShowWindow, which deletes it; without it the chart would be
    // deleted twice. When FillDialog fails, the unique_ptr deletes the chart and nothing is shown.
    // Either way it is gone before the local analyzer it points to.
    if (chart->FillDialog()) ShowWindow(chart.release());
    return;
  }
  // Reached only after a completed analysis, so the text asks for more reports and does not speak
  // of an error.
  const QString text =
      users ? QString("There are not enough reports in the database to show users' statistics.\n") +
                  "Submit reports containing files owned by multiple users and try again."
            : QString("There are not enough reports in the database to show disk usage\nstatistics "
                      "per host. ") +
                  "Submit disk space analysis or file classification\nreports from multiple hosts "
                  "and try again.";
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", text);
}
