/*
 * Supplies the organiser's side of a shared live preview dialog: the model over the report, the
 * status texts, the button states, and the selection, properties, options and export commands. The
 * report is the shared state: selection changes go into it, and its counters then decide the
 * summary and whether the run button is enabled. UpdateStatus brings the whole frame in line with
 * the scan, while UpdateHsmStatus refreshes only the selection part. Organize processes no files
 * itself; it stops the timer and accepts, and the caller goes on from there.
 */
#include "gui/organizer/KEL_HsmPreviewDlg.h"

#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmExporter.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/tasks/KEL_Task.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_PreviewExport.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "gui/options/KEL_ProcessOptionsDlg.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "platform/text/KEL_Text.h"

namespace {

QString FormatSize(uint64_t size) { return QString::fromUtf8(KEL_FormatSizeString(size).c_str()); }

}  // namespace

KEL_HsmPreviewDlg::KEL_HsmPreviewDlg(QWidget* parent, KEL_AppContext& context, KEL_TaskManager* manager,
                                     KEL_Task* task, KEL_HsmReport* report)
    : KEL_LivePreviewDlg(parent, manager, task, context.IsCommandMode()),
      m_report(report),
      m_context(context) {
  setWindowTitle(BuildTitle(task, report));
  // The model must exist before BuildFrame, which takes it as an argument.
  m_model = new KEL_HsmPreviewModel(this, report);
  BuildFrame(m_model, {"Organize", ":/images/quor_play_16px.png", 78, ":/images/quor_stop.png", 0,
                       0, QSize(620, 329)});
  // The summary and the run button follow a changed selection at once, without waiting for the
  // next UpdateStatus.
  connect(m_model, &KEL_HsmPreviewModel::SelectionChanged, this,
          [this] { UpdateHsmStatus(1); });
}

void KEL_HsmPreviewDlg::SetColumnWidths(QTreeView* view) {
  view->setColumnWidth(0, 24);
  view->setColumnWidth(1, 24);
  view->setColumnWidth(2, 180);
  view->setColumnWidth(3, 180);
}

QString KEL_HsmPreviewDlg::BuildTitle(const KEL_Task* task, const KEL_HsmReport* report) {
  return KEL_LivePreviewDlg::BuildTitle(task, report ? report->GetReportTitle() : nullptr);
}

// An aborted scan cannot be run even with files selected: 3 selected files and an aborted report
// give 0. Whether the task is still active is not asked here; UpdateStatus adds that condition.
int KEL_HsmPreviewDlg::CanRun() const {
  return m_report && m_report->GetSelectedFiles() > 0 &&
                 m_report->GetProcessStatus() != KEL_STATE_ABORTED
             ? 1
             : 0;
}

// Does nothing once the view has caught up. With 250 records and a maximum of 100, three calls
// bring the shown rows to 100, 200 and 250, and a fourth adds none.
void KEL_HsmPreviewDlg::ShowMoreRows(uint32_t maximum) {
  if (m_report && m_model->GetShownCount() < m_report->GetActionCount()) UpdateHsmView(maximum);
}

int KEL_HsmPreviewDlg::UpdateHsmView(uint32_t maximum) {
  if (m_report) m_model->AppendRows(maximum);
  return 1;
}

int KEL_HsmPreviewDlg::UpdateStatus() {
  // Read once, so the buttons and the close text agree even when the scan ends during this call.
  const int active = IsTaskActive();
  // The selection summary appears only when ShowScanStatus gives 0, so it does not overwrite a
  // scan message.
  if (!ShowScanStatus()) UpdateHsmStatus(1);
  if (m_report) ShowTotals(m_report->GetTotalFiles(), m_report->GetTotalSpace());
  const bool files = !active && m_report && m_report->GetProcessFiles() > 0;
  m_save->setEnabled(files);
  m_select->setEnabled(files);
  m_options->setEnabled(files);
  // Must stay after UpdateHsmStatus, which also sets this button through EnableRun; this line has
  // the last word and keeps it disabled while the scan is active.
  m_run->setEnabled(!active && CanRun());
  m_close->setText(active ? "Hide" : "Close");
  return 1;
}

// Tells a report without files to process from one where none is selected. With `setOrganize` 0
// only the text changes and the run button keeps its state. A null report changes nothing.
int KEL_HsmPreviewDlg::UpdateHsmStatus(int setOrganize) {
  if (!m_report) return 1;
  if (m_report->GetProcessFiles() > 0) {
    const uint32_t selected = m_report->GetSelectedFiles();
    if (selected > 0) {
      const QString text = QString("%1 Files, %2 - Selected for Organizing")
                               .arg(selected)
                               .arg(FormatSize(m_report->GetSelectedSpace()));
      m_status->SetStatusString(KEL_STATUS_PROGRESS, text.toUtf8().constData());
    } else {
      m_status->SetStatusString(KEL_STATUS_INFO, "No Files Selected for Organizing");
    }
  } else {
    m_status->SetStatusString(KEL_STATUS_INFO, "No Files to Organize");
  }
  if (setOrganize) EnableRun();
  return 1;
}

void KEL_HsmPreviewDlg::EnableRunAfterStop() { m_run->setEnabled(CanRun() != 0); }

void KEL_HsmPreviewDlg::Organize() {
  if (m_report && m_report->GetSelectedFiles() > 0) {
    // Stopped before accepting, so no further tick updates a dialog that is closing.
    StopTimer();
    accept();
    return;
  }
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                         "No files selected for organizing.");
}

// A record holds only a directory id and a file name, so the report has to build the full path.
// Without a highlighted row, a record, a name or a path, nothing opens and no message appears.
void KEL_HsmPreviewDlg::ActionProperties() {
  const int row = HighlightedCurrentRow();
  if (row < 0) return;
  const tagKEL_HSM_PREVIEW_LIST* record = m_model->GetRecord(row);
  if (!record || !record->name) return;
  std::string path;
  if (!m_report->BuildFullName(record->dirId, record->name, &path)) return;
  KEL_FilePropDlg dialog(this, m_context.GetConfigUser());
  if (!dialog.Init(path.c_str(), 0)) return;
  dialog.exec();
}

void KEL_HsmPreviewDlg::SetRowSelected(int row, uint32_t selected) {
  tagKEL_HSM_PREVIEW_LIST* record = m_model->GetRecord(row);
  // Goes through the report, since writing the record's flag directly would leave the selection
  // counters behind.
  if (record) m_report->SetSelected(record, selected);
}

void KEL_HsmPreviewDlg::RefreshChecks() { m_model->RefreshChecks(); }

void KEL_HsmPreviewDlg::SetAll(uint32_t selected, int deletesOnly) {
  if (!m_report) return;
  // The whole report, shown or not: what "Organize" runs is what the user
  // chose.
  const uint32_t count = m_report->GetActionCount();
  tagKEL_HSM_PREVIEW_LIST* record = m_report->GetFirstAction();
  // The count is read once and bounds the walk, so records beyond it are not visited; a null
  // record ends it early.
  for (uint32_t i = 0; i < count && record; ++i, record = KEL_HsmReport::GetNextAction(record)) {
    // With `deletesOnly` other records keep their present choice: of 5 records with 2 deletions,
    // only those 2 change. A record without an operation is skipped too.
    if (deletesOnly &&
        (!record->operation || record->operation->GetAction()->GetType() != KEL_HSM_DELETE))
      continue;
    m_report->SetSelected(record, selected);
  }
  // The boxes and the summary are refreshed once after the walk, not for each record.
  m_model->RefreshChecks();
  UpdateHsmStatus(1);
}

void KEL_HsmPreviewDlg::AdvancedOptions() {
  if (!m_task || !m_operations || m_operations->GetCount() == 0) return;
  KEL_ProcessOptions* options = m_operations->GetOperation(0)->GetOptions();
  KEL_ProcessOptionsDlg dialog(this, m_context, nullptr, "Advanced Options", KEL_PO_TAB_PERF);
  dialog.FillDialog(options);
  // The options are written back only on acceptance, straight into the first command of the
  // operation list.
  if (dialog.exec() == QDialog::Accepted) dialog.GetData(options);
}

int KEL_HsmPreviewDlg::ExportReport(uint32_t type, const char* caption, const char* filter) {
  return KEL_RunPreviewExport<KEL_HsmExporter>(this, m_report, type, caption, filter);
}
