#include "gui/sync/KEL_SyncPreviewDlg.h"

#include <QFile>
#include <QMenu>

#include <algorithm>
#include <string>

#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncActionPath.h"
#include "core/sync/KEL_SyncExporter.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncReport.h"
#include "core/tasks/KEL_ProcessState.h"
#include "core/tasks/KEL_Task.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_PreviewExport.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/sync/KEL_SyncOptionsRoute.h"
#include "gui/sync/KEL_SyncPropDlg.h"
#include "platform/text/KEL_Text.h"

namespace {


QString FormatSize(uint64_t size) { return QString::fromUtf8(KEL_FormatSizeString(size).c_str()); }

QString Decode(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

int HasRow(uint32_t type) {
  return KEL_IsSyncActionCheckable(type) || type == KEL_SYNC_CREATE_SOURCE_DIR ||
         type == KEL_SYNC_CREATE_DEST_DIR;
}

int IsDelete(uint32_t type) {
  return type == KEL_SYNC_DELETE_DEST || type == KEL_SYNC_DELETE_DEST_DIR;
}

}  // namespace

int KEL_IsSyncActionCheckable(uint32_t type) {
  return type == KEL_SYNC_UPDATE_DEST || type == KEL_SYNC_UPDATE_SOURCE || IsDelete(type);
}

void KEL_SetSyncActionSelected(KEL_SyncReport* report, tagKEL_SYNC_ACTION* record,
                               uint32_t selected) {
  if (!report || !record) return;
  selected = selected ? 1u : 0u;
  if ((record->selected ? 1u : 0u) == selected) return;
  record->selected = selected;
  if (record->type == KEL_SYNC_DELETE_DEST_DIR) {
    if (selected)
      report->AddSelectedDirs();
    else
      report->DelSelectedDirs();
  } else if (selected) {
    report->AddSelectedFile(record->size);
  } else {
    report->DelSelectedFiles();
    report->DelSelectedSpace(record->size);
  }
}

// --- model -------------------------------------------------------------------

KEL_SyncPreviewModel::KEL_SyncPreviewModel(QObject* parent, KEL_SyncReport* report)
    : QAbstractTableModel(parent),
      m_report(report),
      m_folder(KEL_ImageIcon(":/images/quor_folder_16px.png")),
      m_right(KEL_ImageIcon(":/images/gar_16px.png")),
      m_left(KEL_ImageIcon(":/images/gal_16px.png")),
      m_delete(KEL_ImageIcon(":/images/file_delete_16px.png")) {}

int KEL_SyncPreviewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int KEL_SyncPreviewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 5;
}

tagKEL_SYNC_ACTION* KEL_SyncPreviewModel::GetRecord(int row) const {
  return row >= 0 && static_cast<size_t>(row) < m_rows.size() ? m_rows[static_cast<size_t>(row)]
                                                              : nullptr;
}

QVariant KEL_SyncPreviewModel::data(const QModelIndex& index, int role) const {
  const tagKEL_SYNC_ACTION* record = GetRecord(index.row());
  if (!record || index.parent().isValid()) return {};
  if (role == kRecordRole && index.column() == 0)
    return QVariant::fromValue(reinterpret_cast<quintptr>(record));
  const uint32_t type = record->type;
  const bool file = type == KEL_SYNC_UPDATE_DEST || type == KEL_SYNC_UPDATE_SOURCE;
  const bool text = role == Qt::DisplayRole || role == Qt::ToolTipRole;
  switch (index.column()) {
    case 0:
      if (role == Qt::CheckStateRole && KEL_IsSyncActionCheckable(type))
        return record->selected ? Qt::Checked : Qt::Unchecked;
      if (role == Qt::DecorationRole && !KEL_IsSyncActionCheckable(type)) return m_folder;
      break;
    case 1:
      if (!text) break;
      if (file) return QString(record->gz ? "Compress File" : "Copy File");
      if (type == KEL_SYNC_DELETE_DEST) return QString("Delete File");
      if (type == KEL_SYNC_DELETE_DEST_DIR) return QString("Delete Directory");
      return QString("Create Directory");
    case 2:
      if (!text || IsDelete(type)) break;
      return Decode(file ? KEL_SyncFilePath(m_report, record->sourceId, record->name)
                         : KEL_SyncDirPath(m_report, record->sourceId));
    case 3:
      if (role != Qt::DecorationRole) break;
      if (IsDelete(type)) return m_delete;
      return type == KEL_SYNC_UPDATE_DEST || type == KEL_SYNC_CREATE_DEST_DIR ? m_right : m_left;
    case 4: {
      if (!text) break;
      if (type == KEL_SYNC_DELETE_DEST_DIR || !(file || type == KEL_SYNC_DELETE_DEST))
        return Decode(KEL_SyncDirPath(m_report, record->destId));
      std::string path = KEL_SyncFilePath(m_report, record->destId, record->name);
      if (file && record->gz) path += ".gz";
      return Decode(path);
    }
    default:
      break;
  }
  return {};
}

bool KEL_SyncPreviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  tagKEL_SYNC_ACTION* record = GetRecord(index.row());
  if (!record || index.column() != 0 || role != Qt::CheckStateRole ||
      !KEL_IsSyncActionCheckable(record->type))
    return false;
  const uint32_t selected = static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked ? 1u : 0u;
  KEL_SetSyncActionSelected(m_report, record, selected);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit SelectionChanged();
  return true;
}

Qt::ItemFlags KEL_SyncPreviewModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  const tagKEL_SYNC_ACTION* record = GetRecord(index.row());
  if (index.column() == 0 && record && KEL_IsSyncActionCheckable(record->type))
    f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant KEL_SyncPreviewModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == 1) return QString("Operation");
  if (section == 2) return QString("Source");
  if (section == 4) return QString("Destination");
  return QString();
}

uint32_t KEL_SyncPreviewModel::AppendRows(uint32_t maximum) {
  if (!m_report || maximum == 0) return 0;
  // The count first: every record it covers is already linked.
  const uint32_t count = m_report->GetActionCount();
  if (count <= m_shown) return 0;
  const uint32_t take = count - m_shown < maximum ? count - m_shown : maximum;
  tagKEL_SYNC_ACTION* record =
      m_last ? KEL_SyncReport::GetNextAction(m_last) : m_report->GetFirstAction();
  std::vector<tagKEL_SYNC_ACTION*> added;
  uint32_t consumed = 0;
  while (record && consumed < take) {
    if (HasRow(record->type)) added.push_back(record);
    m_last = record;
    ++consumed;
    if (consumed < take) record = KEL_SyncReport::GetNextAction(record);
  }
  m_shown += consumed;
  if (!added.empty()) {
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
    m_rows.insert(m_rows.end(), added.begin(), added.end());
    endInsertRows();
  }
  return consumed;
}

void KEL_SyncPreviewModel::RefreshChecks() {
  if (m_rows.empty()) return;
  emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, 0),
                   {Qt::CheckStateRole});
}

// --- window ------------------------------------------------------------------

KEL_SyncPreviewDlg::KEL_SyncPreviewDlg(QWidget* parent, KEL_AppContext& context, KEL_TaskManager* manager,
                                       KEL_Task* task, KEL_SyncReport* report, int standalone)
    : KEL_LivePreviewDlg(standalone ? nullptr : parent, manager, task, standalone),
      m_report(report),
      m_context(context) {
  setWindowTitle(BuildTitle(task, report));
  m_model = new KEL_SyncPreviewModel(this, report);
  BuildFrame(m_model, {"Sync", ":/images/quor_sync_16px.png", 60, ":/images/quor_stop_16px.png",
                       14, 1, QSize(600, 329)});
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
  if (ShowScanStatus())
    EnableRun();
  else
    UpdateSyncStatus(1);
  if (m_report) ShowTotals(m_report->GetTotalFiles(), m_report->GetTotalSpace());
  const bool items = !WasActive() && m_report && m_report->GetSyncItems() > 0;
  m_save->setEnabled(items);
  m_select->setEnabled(items);
  m_options->setEnabled(items && m_task);
  m_close->setText(IsTaskActive() ? "Hide" : "Close");
  return 1;
}

int KEL_SyncPreviewDlg::UpdateSyncStatus(int enableSync) {
  if (!m_report) return 1;
  const int canSync = CanRun();
  const unsigned long kind = canSync ? KEL_STATUS_PROGRESS : KEL_STATUS_INFO;
  const uint32_t files = m_report->GetSelectedFiles();
  const uint32_t dirs = m_report->GetSelectedDirs();
  if (m_report->GetSyncItems() == 0) {
    m_status->SetStatusString(KEL_STATUS_SUCCESS, "No Files to Synchronize");
  } else if (files > 0) {
    const QString text = QString("%1 File%2, %3 - Selected for Synchronization")
                             .arg(files)
                             .arg(QString::fromLatin1(files > 1 ? "s" : ""))
                             .arg(FormatSize(m_report->GetSelectedSpace()));
    m_status->SetStatusString(kind, text.toUtf8().constData());
  } else if (dirs > 0) {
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
    if (!KEL_IsSyncActionCheckable(record->type) || (deletesOnly && !IsDelete(record->type)))
      continue;
    KEL_SetSyncActionSelected(m_report, record, selected);
  }
  m_model->RefreshChecks();
  UpdateSyncStatus(1);
}

void KEL_SyncPreviewDlg::AddRowCommands(QMenu* menu) {
  menu->addSeparator();
  menu->addAction("Action &Properties ...", this, &KEL_SyncPreviewDlg::ActionProperties);
}

void KEL_SyncPreviewDlg::AdvancedOptions() {
  auto* engine = m_task ? dynamic_cast<KEL_SyncManager*>(m_task->GetProcessManager()) : nullptr;
  if (!engine) return;
  KEL_RunSyncOptions(this, m_context, engine->GetSyncOperation(), KEL_SYNC_TAB_PERF);
}

int KEL_SyncPreviewDlg::ExportReport(uint32_t type, const char* caption, const char* filter) {
  return KEL_RunPreviewExport<KEL_SyncExporter>(this, m_report, type, caption, filter);
}
