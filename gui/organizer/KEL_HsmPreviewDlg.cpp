#include "gui/organizer/KEL_HsmPreviewDlg.h"

#include <QFile>

#include <string>

#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmExporter.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/tasks/KEL_ProcessState.h"
#include "core/tasks/KEL_Task.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_PreviewExport.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "gui/options/KEL_ProcessOptionsDlg.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "platform/text/KEL_Text.h"

namespace {

constexpr uint32_t kAnyType = ~0u;

QString FormatSize(uint64_t size) { return QString::fromUtf8(KEL_FormatSizeString(size).c_str()); }

}  // namespace

// --- model -------------------------------------------------------------------

KEL_HsmPreviewModel::KEL_HsmPreviewModel(QObject* parent, KEL_HsmReport* report)
    : QAbstractTableModel(parent), m_report(report) {}

int KEL_HsmPreviewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int KEL_HsmPreviewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 4;
}

tagKEL_HSM_PREVIEW_LIST* KEL_HsmPreviewModel::GetRecord(int row) const {
  return row >= 0 && static_cast<size_t>(row) < m_rows.size() ? m_rows[static_cast<size_t>(row)]
                                                              : nullptr;
}

QIcon KEL_HsmPreviewModel::IconOf(uint32_t type) const {
  if (m_icons.empty()) {
    for (uint32_t t = 0; t < KEL_HSM_ACTION_TYPES; ++t) {
      KEL_HsmAction action;
      action.SetType(t);
      m_icons.push_back(KEL_ImageIcon(action.GetIconName()));
    }
    m_icons.push_back(KEL_ImageIcon(":/images/quor_action_16px.png"));
  }
  return m_icons[type < KEL_HSM_ACTION_TYPES ? type : KEL_HSM_ACTION_TYPES];
}

QVariant KEL_HsmPreviewModel::data(const QModelIndex& index, int role) const {
  const tagKEL_HSM_PREVIEW_LIST* record = GetRecord(index.row());
  if (!record || index.parent().isValid()) return {};
  if (role == kRecordRole)
    return QVariant::fromValue(static_cast<void*>(const_cast<tagKEL_HSM_PREVIEW_LIST*>(record)));
  const KEL_HsmAction* action = record->operation ? record->operation->GetAction() : nullptr;
  switch (index.column()) {
    case 0:
      if (role == Qt::CheckStateRole)
        return record->selected.load(std::memory_order_relaxed) ? Qt::Checked : Qt::Unchecked;
      break;
    case 1:
      if (role == Qt::DecorationRole) return IconOf(action ? action->GetType() : kAnyType);
      break;
    case 2:
      if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && action) {
        char description[4096];
        if (!action->BuildDescription(description, sizeof description)) return {};
        return QString::fromUtf8(description);
      }
      break;
    case 3:
      if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        std::string path;
        if (!m_report->BuildFullName(record->dirId, record->name, &path)) return {};
        return QFile::decodeName(QByteArray::fromStdString(path));
      }
      break;
    default:
      break;
  }
  return {};
}

bool KEL_HsmPreviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  tagKEL_HSM_PREVIEW_LIST* record = GetRecord(index.row());
  if (!record || index.column() != 0 || role != Qt::CheckStateRole) return false;
  const uint32_t selected =
      static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked ? 1u : 0u;
  m_report->SetSelected(record, selected);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit SelectionChanged();
  return true;
}

Qt::ItemFlags KEL_HsmPreviewModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant KEL_HsmPreviewModel::headerData(int section, Qt::Orientation orientation,
                                         int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == 2) return QString("Operation");
  if (section == 3) return QString("File Name");
  return QString();
}

uint32_t KEL_HsmPreviewModel::AppendRows(uint32_t maximum) {
  // The count first: every record it covers is already linked.
  const uint32_t count = m_report->GetActionCount();
  const uint32_t shown = GetShownCount();
  if (count <= shown || maximum == 0) return 0;
  const uint32_t add = count - shown < maximum ? count - shown : maximum;
  tagKEL_HSM_PREVIEW_LIST* record =
      m_last ? KEL_HsmReport::GetNextAction(m_last) : m_report->GetFirstAction();
  if (!record) return 0;
  std::vector<tagKEL_HSM_PREVIEW_LIST*> added;
  added.reserve(add);
  for (uint32_t i = 0; i < add && record; ++i) {
    added.push_back(record);
    if (i + 1 < add) record = KEL_HsmReport::GetNextAction(record);
  }
  const int first = static_cast<int>(m_rows.size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
  m_rows.insert(m_rows.end(), added.begin(), added.end());
  endInsertRows();
  m_last = added.back();
  return static_cast<uint32_t>(added.size());
}

void KEL_HsmPreviewModel::RefreshChecks() {
  if (m_rows.empty()) return;
  emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, 0),
                   {Qt::CheckStateRole});
}

// --- window ------------------------------------------------------------------

KEL_HsmPreviewDlg::KEL_HsmPreviewDlg(QWidget* parent, KEL_AppContext& context, KEL_TaskManager* manager,
                                     KEL_Task* task, KEL_HsmReport* report)
    : KEL_LivePreviewDlg(parent, manager, task, context.IsCommandMode()),
      m_report(report),
      m_context(context) {
  setWindowTitle(BuildTitle(task, report));
  m_model = new KEL_HsmPreviewModel(this, report);
  BuildFrame(m_model, {"Organize", ":/images/quor_play_16px.png", 78, ":/images/quor_stop.png", 0,
                       0, QSize(620, 329)});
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

int KEL_HsmPreviewDlg::CanRun() const {
  return m_report && m_report->GetSelectedFiles() > 0 &&
                 m_report->GetProcessStatus() != KEL_STATE_ABORTED
             ? 1
             : 0;
}

void KEL_HsmPreviewDlg::ShowMoreRows(uint32_t maximum) {
  if (m_report && m_model->GetShownCount() < m_report->GetActionCount()) UpdateHsmView(maximum);
}

int KEL_HsmPreviewDlg::UpdateHsmView(uint32_t maximum) {
  if (m_report) m_model->AppendRows(maximum);
  return 1;
}

int KEL_HsmPreviewDlg::UpdateStatus() {
  const int active = IsTaskActive();
  if (!ShowScanStatus()) UpdateHsmStatus(1);
  if (m_report) ShowTotals(m_report->GetTotalFiles(), m_report->GetTotalSpace());
  const bool files = !active && m_report && m_report->GetProcessFiles() > 0;
  m_save->setEnabled(files);
  m_select->setEnabled(files);
  m_options->setEnabled(files);
  m_run->setEnabled(!active && CanRun());
  m_close->setText(active ? "Hide" : "Close");
  return 1;
}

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
    StopTimer();
    accept();
    return;
  }
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                         "No files selected for organizing.");
}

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
  if (record) m_report->SetSelected(record, selected);
}

void KEL_HsmPreviewDlg::RefreshChecks() { m_model->RefreshChecks(); }

void KEL_HsmPreviewDlg::SetAll(uint32_t selected, int deletesOnly) {
  if (!m_report) return;
  // The whole report, shown or not: what "Organize" runs is what the user
  // chose.
  const uint32_t count = m_report->GetActionCount();
  tagKEL_HSM_PREVIEW_LIST* record = m_report->GetFirstAction();
  for (uint32_t i = 0; i < count && record; ++i, record = KEL_HsmReport::GetNextAction(record)) {
    if (deletesOnly &&
        (!record->operation || record->operation->GetAction()->GetType() != KEL_HSM_DELETE))
      continue;
    m_report->SetSelected(record, selected);
  }
  m_model->RefreshChecks();
  UpdateHsmStatus(1);
}

void KEL_HsmPreviewDlg::AdvancedOptions() {
  if (!m_task || !m_operations || m_operations->GetCount() == 0) return;
  KEL_ProcessOptions* options = m_operations->GetOperation(0)->GetOptions();
  KEL_ProcessOptionsDlg dialog(this, m_context, nullptr, "Advanced Options", KEL_PO_TAB_PERF);
  dialog.FillDialog(options);
  if (dialog.exec() == QDialog::Accepted) dialog.GetData(options);
}

int KEL_HsmPreviewDlg::ExportReport(uint32_t type, const char* caption, const char* filter) {
  return KEL_RunPreviewExport<KEL_HsmExporter>(this, m_report, type, caption, filter);
}
