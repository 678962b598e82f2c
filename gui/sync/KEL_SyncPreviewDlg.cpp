#include "gui/sync/KEL_SyncPreviewDlg.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QColor>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QTimerEvent>

#include <algorithm>
#include <string>

#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncActionPath.h"
#include "core/sync/KEL_SyncExporter.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncReport.h"
#include "core/tasks/KEL_ProcessState.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_PreviewExport.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/sync/KEL_SyncOptionsRoute.h"
#include "gui/sync/KEL_SyncPropDlg.h"
#include "platform/text/KEL_Text.h"

namespace {

constexpr uint32_t kRowsPerTick = 100;

int IsActiveState(uint32_t state) {
  return state == KEL_STATE_PENDING || state == KEL_STATE_RUNNING || state == KEL_STATE_PAUSED;
}

unsigned long KindOfState(uint32_t state) {
  switch (state) {
    case KEL_STATE_FAILED:
    case KEL_STATE_ABORTED:
      return KEL_STATUS_ERROR;
    case KEL_STATE_COMPLETED:
    case KEL_STATE_COMPLETED_FINDINGS:
      return KEL_STATUS_SUCCESS;
    case KEL_STATE_RUNNING:
    case KEL_STATE_PAUSED:
    case KEL_STATE_CANCELED:
    case KEL_STATE_COMPLETED_ERRORS:
      return KEL_STATUS_PROGRESS;
    default:
      return KEL_STATUS_INFO;
  }
}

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

void KEL_SyncPreviewView::contextMenuEvent(QContextMenuEvent* event) {
  if (m_owner) m_owner->ContextMenuEvent(event);
}

KEL_SyncPreviewDlg::KEL_SyncPreviewDlg(QWidget* parent, KEL_QuorConfig* config,
                                       KEL_QuorConfigUser* user, KEL_ConfigObj* configObj,
                                       KEL_TaskManager* manager, KEL_Task* task,
                                       KEL_SyncReport* report, int standalone)
    : QDialog(standalone ? nullptr : parent),
      m_task(task),
      m_manager(manager),
      m_report(report),
      m_config(config),
      m_user(user),
      m_configObj(configObj),
      m_standalone(standalone) {
  setModal(true);
  setSizeGripEnabled(true);
  Qt::WindowFlags hints = windowFlags() | Qt::WindowMaximizeButtonHint;
  if (standalone) hints |= Qt::WindowMinimizeButtonHint;
  setWindowFlags(hints);
  setWindowTitle(BuildTitle(task, report));

  m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  m_layout->addWidget(m_status);

  m_model = new KEL_SyncPreviewModel(this, report);
  m_view = new KEL_SyncPreviewView(this, this);
  m_view->setModel(m_model);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setSortingEnabled(false);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->header()->setSectionsMovable(false);
  m_view->header()->setStretchLastSection(true);
  m_view->setColumnWidth(0, 24);
  // The longest operation text stays whole at any font.
  m_view->setColumnWidth(1, std::max(96, m_view->fontMetrics().horizontalAdvance("Delete Directory") + 12));
  m_view->setColumnWidth(2, 200);
  m_view->setColumnWidth(3, 24);
  m_view->setColumnWidth(4, 180);
  connect(m_view, &QTreeView::doubleClicked, this, &KEL_SyncPreviewDlg::ActionDoubleClicked);
  connect(m_model, &KEL_SyncPreviewModel::SelectionChanged, this, [this] { UpdateSyncStatus(1); });
  m_layout->addWidget(m_view, 1);

  m_line = new QFrame(this);
  m_line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  m_line->setMinimumHeight(14);
  m_layout->addWidget(m_line);

  m_buttons = new QBoxLayout(QBoxLayout::LeftToRight);
  m_save = new KEL_ToolButton(this, "Save", 60);
  m_save->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  m_save->setPopupMode(QToolButton::InstantPopup);
  m_saveMenu = new QMenu(m_save);
  KEL_AddPreviewSaveActions(m_saveMenu, this);
  m_save->setMenu(m_saveMenu);

  m_select = new KEL_ToolButton(this, "Select", 66);
  m_select->SetSmallIcon(":/images/quor_select_16px.png");
  m_select->setPopupMode(QToolButton::InstantPopup);
  m_selectMenu = new QMenu(m_select);
  m_selectMenu->addAction("&Select All Actions", this, &KEL_SyncPreviewDlg::SelectAllActions);
  m_selectMenu->addAction("&Unselect All Actions", this, &KEL_SyncPreviewDlg::UnselectAllActions);
  m_selectMenu->addSeparator();
  m_selectMenu->addAction("Select All &Delete Actions", this,
                          &KEL_SyncPreviewDlg::SelectAllDeleteActions);
  m_selectMenu->addAction("U&nselect All Delete Actions", this,
                          &KEL_SyncPreviewDlg::UnselectAllDeleteActions);
  m_select->setMenu(m_selectMenu);

  m_options = new KEL_ToolButton(this, "Options", 74);
  m_options->SetSmallIcon(":/images/quor_options_16px.png");
  connect(m_options, &QToolButton::clicked, this, &KEL_SyncPreviewDlg::AdvancedOptions);

  m_statusText = new QLabel("Status", this);
  m_statusText->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_statusText->setAlignment(Qt::AlignCenter);
  m_statusText->setMinimumHeight(24);
  m_statusText->setAutoFillBackground(true);
  QPalette palette = m_statusText->palette();
  palette.setColor(QPalette::Window, QColor("#FFFFFF"));
  m_statusText->setPalette(palette);

  m_sync = new KEL_ToolButton(this, "Sync", 60);
  m_sync->SetSmallIcon(":/images/quor_sync_16px.png");
  connect(m_sync, &QToolButton::clicked, this, &KEL_SyncPreviewDlg::Sync);
  m_stop = new KEL_ToolButton(this, "Stop", 60);
  m_stop->SetSmallIcon(":/images/quor_stop_16px.png");
  connect(m_stop, &QToolButton::clicked, this, &KEL_SyncPreviewDlg::StopProcess);
  m_close = new KEL_ToolButton(this, standalone ? "Close" : "Hide", 60);
  connect(m_close, &QToolButton::clicked, this, &KEL_SyncPreviewDlg::CloseDialog);

  m_buttons->addWidget(m_save);
  m_buttons->addWidget(m_select);
  m_buttons->addWidget(m_options);
  m_buttons->addWidget(m_statusText, 1);
  m_buttons->addWidget(m_sync);
  m_buttons->addWidget(m_stop);
  m_buttons->addWidget(m_close);
  m_layout->addLayout(m_buttons);
  for (KEL_ToolButton* b : {m_save, m_select, m_options, m_sync, m_stop}) b->setEnabled(false);

  setMinimumSize(600, 329);
  resize(sizeHint().expandedTo(QSize(600, 329)));
}

KEL_SyncPreviewDlg::~KEL_SyncPreviewDlg() { StopTimer(); }

QString KEL_SyncPreviewDlg::BuildTitle(const KEL_Task* task, const KEL_SyncReport* report) {
  if (task) {
    // The command name, or the type's description when it has none.
    const std::string name = task->GetCommandName();
    if (!name.empty()) return QString::fromUtf8(name.c_str());
  }
  if (report && *report->GetReportTitle()) return QString::fromUtf8(report->GetReportTitle());
  return "Scanning ...";
}

int KEL_SyncPreviewDlg::IsTaskActive() const {
  return m_task && IsActiveState(m_task->GetStatus()) ? 1 : 0;
}

int KEL_SyncPreviewDlg::CanSync() const {
  return m_report && (m_report->GetSelectedFiles() > 0 || m_report->GetSelectedDirs() > 0) &&
                 m_report->GetProcessStatus() != KEL_STATE_ABORTED
             ? 1
             : 0;
}

void KEL_SyncPreviewDlg::EnableSync() { m_sync->setEnabled(!IsTaskActive() && CanSync()); }

void KEL_SyncPreviewDlg::StopTimer() {
  if (m_timerId > 0) killTimer(m_timerId);
  m_timerId = -1;
}

int KEL_SyncPreviewDlg::UpdateDialog() {
  if (m_task) m_task->SetVisible(1);
  m_active = IsTaskActive();
  m_stop->setEnabled(m_active != 0);
  EnableSync();
  UpdateStatus();
  if (m_timerId < 0) m_timerId = startTimer(200);
  return 1;
}

void KEL_SyncPreviewDlg::OnTimer() {
  if (m_active && !IsTaskActive()) {
    m_active = 0;
    DoStopProcess(0);
  }
  UpdateStatus();
  if (m_report && m_model->GetShownCount() < m_report->GetActionCount())
    UpdateSyncView(kRowsPerTick);
}

void KEL_SyncPreviewDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timerId && m_timerId > 0) {
    OnTimer();
    return;
  }
  QDialog::timerEvent(event);
}

int KEL_SyncPreviewDlg::UpdateSyncView(uint32_t limit) {
  if (m_report) m_model->AppendRows(limit);
  return 1;
}

int KEL_SyncPreviewDlg::UpdateStatus() {
  KEL_QuorProcessManager* engine = m_task ? m_task->GetProcessManager() : nullptr;
  if (engine && engine->GetProcessStatus() != KEL_STATE_COMPLETED) {
    m_status->SetStatusString(KindOfState(m_task->GetStatus()), engine->GetStatusString().c_str());
    EnableSync();
  } else {
    UpdateSyncStatus(1);
  }
  if (m_report) {
    const uint32_t total = m_report->GetTotalFiles();
    m_statusText->setText(QString("%1 File%2, %3")
                              .arg(total)
                              .arg(QString::fromLatin1(total == 1 ? "" : "s"))
                              .arg(FormatSize(m_report->GetTotalSpace())));
  }
  const bool items = !m_active && m_report && m_report->GetSyncItems() > 0;
  m_save->setEnabled(items);
  m_select->setEnabled(items);
  m_options->setEnabled(items && m_task);
  m_close->setText(IsTaskActive() ? "Hide" : "Close");
  return 1;
}

int KEL_SyncPreviewDlg::UpdateSyncStatus(int enableSync) {
  if (!m_report) return 1;
  const int canSync = CanSync();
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
  if (enableSync) EnableSync();
  return 1;
}

int KEL_SyncPreviewDlg::DoStopProcess(int) {
  const uint32_t state = m_task ? m_task->GetStatus() : KEL_STATE_COMPLETED;
  if (state == KEL_STATE_RUNNING || state == KEL_STATE_PAUSED) {
    if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning",
                               "Scanning in progress, do you want to cancel?",
                               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return 0;
  }
  if (IsActiveState(state) && m_manager) m_manager->StopTask(m_task->GetTaskId());
  m_stop->setEnabled(false);
  // The stop is only queued: Sync waits for the task to end.
  EnableSync();
  UpdateStatus();
  return 1;
}

void KEL_SyncPreviewDlg::StopProcess() { DoStopProcess(1); }

void KEL_SyncPreviewDlg::Sync() {
  // An unfinished or aborted preview is never handed on.
  if (IsTaskActive() || !CanSync()) return;
  StopTimer();
  accept();
}

void KEL_SyncPreviewDlg::CloseDialog() {
  if (m_standalone && IsTaskActive()) {
    showMinimized();
    return;
  }
  StopTimer();
  reject();
}

void KEL_SyncPreviewDlg::closeEvent(QCloseEvent* event) {
  if (m_standalone && !DoStopProcess(1)) {
    event->ignore();
    return;
  }
  StopTimer();
  QDialog::closeEvent(event);
}

void KEL_SyncPreviewDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    StopTimer();
    reject();
    return;
  }
  // No default button: Return must not synchronise by accident.
  event->ignore();
}

void KEL_SyncPreviewDlg::ActionDoubleClicked(const QModelIndex&) { ActionProperties(); }

void KEL_SyncPreviewDlg::ActionProperties() {
  const QModelIndex current = m_view->currentIndex();
  if (!current.isValid() || !m_view->selectionModel()->isRowSelected(current.row(), QModelIndex()))
    return;
  tagKEL_SYNC_ACTION* record = m_model->GetRecord(current.row());
  if (!record) return;
  KEL_SyncPropDlg dialog(this, m_report, record);
  dialog.exec();
}

void KEL_SyncPreviewDlg::SetHighlighted(uint32_t selected) {
  for (const QModelIndex& index : m_view->selectionModel()->selectedRows(0)) {
    tagKEL_SYNC_ACTION* record = m_model->GetRecord(index.row());
    if (record && KEL_IsSyncActionCheckable(record->type))
      KEL_SetSyncActionSelected(m_report, record, selected);
  }
  m_model->RefreshChecks();
  UpdateSyncStatus(1);
}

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

void KEL_SyncPreviewDlg::SelectActions() { SetHighlighted(1); }
void KEL_SyncPreviewDlg::UnselectActions() { SetHighlighted(0); }
void KEL_SyncPreviewDlg::SelectAllActions() { SetAll(1, 0); }
void KEL_SyncPreviewDlg::UnselectAllActions() { SetAll(0, 0); }
void KEL_SyncPreviewDlg::SelectAllDeleteActions() { SetAll(1, 1); }
void KEL_SyncPreviewDlg::UnselectAllDeleteActions() { SetAll(0, 1); }

int KEL_SyncPreviewDlg::ContextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex current = m_view->currentIndex();
  if (!current.isValid() || !m_view->selectionModel()->isRowSelected(current.row(), QModelIndex()))
    return 0;
  QMenu menu(this);
  menu.addAction("&Select Actions", this, &KEL_SyncPreviewDlg::SelectActions);
  menu.addAction("&Unselect Actions", this, &KEL_SyncPreviewDlg::UnselectActions);
  menu.addSeparator();
  menu.addAction("Action &Properties ...", this, &KEL_SyncPreviewDlg::ActionProperties);
  menu.exec(event ? event->globalPos() : QCursor::pos());
  return 1;
}

void KEL_SyncPreviewDlg::AdvancedOptions() {
  auto* engine = m_task ? dynamic_cast<KEL_SyncManager*>(m_task->GetProcessManager()) : nullptr;
  if (!engine) return;
  KEL_RunSyncOptions(this, m_config, m_user, engine->GetSyncOperation(), KEL_SYNC_TAB_PERF);
}

void KEL_SyncPreviewDlg::ExportHtmlReport() { KEL_ExportPreviewAs(this, KEL_SYNC_EXPORT_HTML); }
void KEL_SyncPreviewDlg::ExportTextReport() { KEL_ExportPreviewAs(this, KEL_SYNC_EXPORT_TEXT); }
void KEL_SyncPreviewDlg::ExportCsvReport() { KEL_ExportPreviewAs(this, KEL_SYNC_EXPORT_CSV); }

int KEL_SyncPreviewDlg::ExportReport(uint32_t type, const char* caption, const char* filter) {
  return KEL_RunPreviewExport<KEL_SyncExporter>(this, m_report, type, caption, filter);
}
