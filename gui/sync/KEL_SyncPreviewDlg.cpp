/*
 * Shows the actions of a synchronisation report in a growing list and lets the user decide which
 * of them will run. The overrides supply the live preview base with rows, status text and the
 * answer to whether a run is possible. The state they share is the report's selection counters:
 * row commands and whole-report commands change them through KEL_SetSyncActionSelected, and CanRun
 * and the status text read them. Sync only closes the dialog as accepted; the work itself is left
 * to the caller.
 */
#include "gui/sync/KEL_SyncPreviewDlg.h"

#include <QMenu>

#include <algorithm>
#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncExporter.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncReport.h"
#include "core/tasks/KEL_Task.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_PreviewExport.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "gui/sync/KEL_SyncOptionsRoute.h"
#include "gui/sync/KEL_SyncPropDlg.h"
#include "platform/text/KEL_Text.h"

namespace {

QString FormatSize(uint64_t size) { return QString::fromUtf8(KEL_FormatSizeString(size).c_str()); }

}  // namespace

// A standalone window gets no Qt parent, so it neither stays above the caller's window nor is
// deleted along with it.
KEL_SyncPreviewDlg::KEL_SyncPreviewDlg(QWidget* parent, KEL_AppContext& context, KEL_TaskManager* manager,
                                       KEL_Task* task, KEL_SyncReport* report, int standalone)
    : KEL_LivePreviewDlg(standalone ? nullptr : parent, manager, task, standalone),
      m_report(report),
      m_context(context) {
  setWindowTitle(BuildTitle(task, report));
  m_model = new KEL_SyncPreviewModel(this, report);
  BuildFrame(m_model, {"Sync", ":/images/quor_sync_16px.png", 60, ":/images/quor_stop_16px.png",
                       14, 1, QSize(600, 329)});
  // Ticking a box in the list changes the report's counters inside the model, so the summary and
  // the button have to be brought up to date from this signal.
  connect(m_model, &KEL_SyncPreviewModel::SelectionChanged, this, [this] { UpdateSyncStatus(1); });
}

void KEL_SyncPreviewDlg::SetColumnWidths(QTreeView* view) {
  view->setColumnWidth(0, 24);
  // The longest operation text stays whole at any font.
  view->setColumnWidth(1, std::max(96, view->fontMetrics().horizontalAdvance("Delete Directory") + 12));
  view->setColumnWidth(2, 200);
  view->setColumnWidth(3, 24);
  view->setColumnWidth(4, 180);
}

QString KEL_SyncPreviewDlg::BuildTitle(const KEL_Task* task, const KEL_SyncReport* report) {
  return KEL_LivePreviewDlg::BuildTitle(task, report ? report->GetReportTitle() : nullptr);
}

// Says nothing about a scan still in progress; Sync checks that separately. Without a report the
// answer is 0.
int KEL_SyncPreviewDlg::CanRun() const {
  return m_report && (m_report->GetSelectedFiles() > 0 || m_report->GetSelectedDirs() > 0) &&
                 m_report->GetProcessStatus() != KEL_STATE_ABORTED
             ? 1
             : 0;
}

void KEL_SyncPreviewDlg::ShowMoreRows(uint32_t maximum) {
  if (m_report && m_model->GetShownCount() < m_report->GetActionCount()) UpdateSyncView(maximum);
}

int KEL_SyncPreviewDlg::UpdateSyncView(uint32_t limit) {
  if (m_report) m_model->AppendRows(limit);
  return 1;
}

int KEL_SyncPreviewDlg::UpdateStatus() {
  // When ShowScanStatus reports non-zero, the selection text is not written over it and only the
  // button is judged again. Otherwise UpdateSyncStatus does both, provided there is a report.
  if (ShowScanStatus())
    EnableRun();
  else
    UpdateSyncStatus(1);
  if (m_report) ShowTotals(m_report->GetTotalFiles(), m_report->GetTotalSpace());
  const bool items = !WasActive() && m_report && m_report->GetSyncItems() > 0;
  m_save->setEnabled(items);
  m_select->setEnabled(items);
  // Options also needs a task, because the settings it edits belong to that task's engine.
  m_options->setEnabled(items && m_task);
  m_close->setText(IsTaskActive() ? "Hide" : "Close");
  return 1;
}

int KEL_SyncPreviewDlg::UpdateSyncStatus(int enableSync) {
  if (!m_report) return 1;
  const int canSync = CanRun();
  // The wording stays the same when the selection cannot be run, for instance after an abort; only
  // the kind of the status changes.
  const unsigned long kind = canSync ? KEL_STATUS_PROGRESS : KEL_STATUS_INFO;
  const uint32_t files = m_report->GetSelectedFiles();
  const uint32_t dirs = m_report->GetSelectedDirs();
  // Tested first, so a preview that found nothing says so instead of reporting that nothing is
  // selected. Files come before folders: with 3 files and 2 folders selected, the text mentions
  // only the files.
  if (m_report->GetSyncItems() == 0) {
    m_status->SetStatusString(KEL_STATUS_SUCCESS, "No Files to Synchronize");
  } else if (files > 0) {
    const QString text = QString("%1 File%2, %3 - Selected for Synchronization")
                             .arg(files)
                             .arg(QString::fromLatin1(files > 1 ? "s" : ""))
                             .arg(FormatSize(m_report->GetSelectedSpace()));
    m_status->SetStatusString(kind, text.toUtf8().constData());
  } else if (dirs > 0) {
    // The ending completes the stem: 1 gives "1 Directory", 2 gives "2 Directories".
    const QString text = QString("%1 Director%2 Selected for Synchronization")
                             .arg(dirs)
                             .arg(QString::fromLatin1(dirs > 1 ? "ies" : "y"));
    m_status->SetStatusString(kind, text.toUtf8().constData());
  } else {
    m_status->SetStatusString(kind, "No Files Selected for Synchronization");
  }
  if (enableSync) EnableRun();
  return 1;
}

void KEL_SyncPreviewDlg::Sync() {
  // An unfinished or aborted preview is never handed on.
  if (IsTaskActive() || !CanRun()) return;
  // Stopped before accepting, so that no later tick updates a window that is closing.
  StopTimer();
  accept();
}

void KEL_SyncPreviewDlg::ActionProperties() {
  const int row = HighlightedCurrentRow();
  if (row < 0) return;
  tagKEL_SYNC_ACTION* record = m_model->GetRecord(row);
  if (!record) return;
  KEL_SyncPropDlg dialog(this, m_report, record);
  dialog.exec();
}

void KEL_SyncPreviewDlg::SetRowSelected(int row, uint32_t selected) {
  tagKEL_SYNC_ACTION* record = m_model->GetRecord(row);
  // Rows without a check box, such as folder creations within a highlighted range, are passed
  // over. Only the record and the counters change here; repainting is left to RefreshChecks.
  if (record && KEL_IsSyncActionCheckable(record->type))
    KEL_SetSyncActionSelected(m_report, record, selected);
}

void KEL_SyncPreviewDlg::RefreshChecks() { m_model->RefreshChecks(); }

void KEL_SyncPreviewDlg::SetAll(uint32_t selected, int deletesOnly) {
  if (!m_report) return;
  // The whole report, listed or not: what "Sync" carries out is what the
  // user chose.
  const uint32_t count = m_report->GetActionCount();
  tagKEL_SYNC_ACTION* record = m_report->GetFirstAction();
  for (uint32_t i = 0; i < count && record; ++i, record = KEL_SyncReport::GetNextAction(record)) {
    // With deletesOnly set, copies keep their state: clearing the deletions leaves each ticked
    // copy ticked.
    if (!KEL_IsSyncActionCheckable(record->type) || (deletesOnly && !KEL_SyncPreviewRows::IsDelete(record->type)))
      continue;
    KEL_SetSyncActionSelected(m_report, record, selected);
  }
  // The loop goes past the model, so boxes and summary are refreshed once after it and not for
  // each record.
  m_model->RefreshChecks();
  UpdateSyncStatus(1);
}

void KEL_SyncPreviewDlg::AddRowCommands(QMenu* menu) {
  menu->addSeparator();
  menu->addAction("Action &Properties ...", this, &KEL_SyncPreviewDlg::ActionProperties);
}

void KEL_SyncPreviewDlg::AdvancedOptions() {
  // A dynamic_cast of a null pointer gives null, so a missing manager and one of another type both
  // end the command here.
  auto* engine = m_task ? dynamic_cast<KEL_SyncManager*>(m_task->GetProcessManager()) : nullptr;
  if (!engine) return;
  KEL_RunSyncOptions(this, m_context, engine->GetSyncOperation(), KEL_SYNC_TAB_PERF);
}

int KEL_SyncPreviewDlg::ExportReport(uint32_t type, const char* caption, const char* filter) {
  return KEL_RunPreviewExport<KEL_SyncExporter>(this, m_report, type, caption, filter);
}
