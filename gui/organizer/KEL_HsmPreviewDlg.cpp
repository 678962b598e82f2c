#include "gui/organizer/KEL_HsmPreviewDlg.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTimerEvent>

#include <cstdio>
#include <string>

#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmExporter.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/tasks/KEL_ProcessState.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_PreviewExport.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "gui/options/KEL_ProcessOptionsDlg.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "platform/text/KEL_Text.h"

namespace {

constexpr uint32_t kRowsPerTick = 100;
constexpr uint32_t kAnyType = ~0u;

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

void KEL_HsmPreviewView::contextMenuEvent(QContextMenuEvent* event) {
  if (m_owner) m_owner->ContextMenuEvent(event);
}

KEL_HsmPreviewDlg::KEL_HsmPreviewDlg(QWidget* parent, KEL_QuorConfig* config,
                                     KEL_QuorConfigUser* user, KEL_ConfigObj* configObj,
                                     KEL_TaskManager* manager, KEL_Task* task,
                                     KEL_HsmReport* report, int commandMode)
    : QDialog(parent),
      m_task(task),
      m_manager(manager),
      m_report(report),
      m_config(config),
      m_user(user),
      m_configObj(configObj),
      m_commandMode(commandMode) {
  setModal(true);
  setSizeGripEnabled(true);
  Qt::WindowFlags hints = windowFlags() | Qt::WindowMaximizeButtonHint;
  if (commandMode) hints |= Qt::WindowMinimizeButtonHint;
  setWindowFlags(hints);
  setWindowTitle(BuildTitle(task, report));

  m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  m_layout->addWidget(m_status);

  m_model = new KEL_HsmPreviewModel(this, report);
  m_view = new KEL_HsmPreviewView(this, this);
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
  m_view->setColumnWidth(1, 24);
  m_view->setColumnWidth(2, 180);
  m_view->setColumnWidth(3, 180);
  connect(m_view, &QTreeView::doubleClicked, this, &KEL_HsmPreviewDlg::ActionDoubleClicked);
  connect(m_model, &KEL_HsmPreviewModel::SelectionChanged, this,
          [this] { UpdateHsmStatus(1); });
  m_layout->addWidget(m_view, 1);

  m_line = new QFrame(this);
  m_line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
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
  m_selectMenu->addAction("&Select All Actions", this, &KEL_HsmPreviewDlg::SelectAllActions);
  m_selectMenu->addAction("&Unselect All Actions", this, &KEL_HsmPreviewDlg::UnselectAllActions);
  m_selectMenu->addSeparator();
  m_selectMenu->addAction("Select All &Delete Actions", this,
                          &KEL_HsmPreviewDlg::SelectAllDeleteActions);
  m_selectMenu->addAction("U&nselect All Delete Actions", this,
                          &KEL_HsmPreviewDlg::UnselectAllDeleteActions);
  m_select->setMenu(m_selectMenu);

  m_options = new KEL_ToolButton(this, "Options", 74);
  m_options->SetSmallIcon(":/images/quor_options_16px.png");
  connect(m_options, &QToolButton::clicked, this, &KEL_HsmPreviewDlg::AdvancedOptions);

  m_statusText = new QLabel("Status", this);
  m_statusText->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_statusText->setAlignment(Qt::AlignCenter);
  m_statusText->setMinimumHeight(24);
  m_statusText->setAutoFillBackground(true);
  m_statusText->setBackgroundRole(QPalette::Base);

  m_organize = new KEL_ToolButton(this, "Organize", 78);
  m_organize->SetSmallIcon(":/images/quor_play_16px.png");
  connect(m_organize, &QToolButton::clicked, this, &KEL_HsmPreviewDlg::Organize);
  m_stop = new KEL_ToolButton(this, "Stop", 60);
  m_stop->SetSmallIcon(":/images/quor_stop.png");
  connect(m_stop, &QToolButton::clicked, this, &KEL_HsmPreviewDlg::StopProcess);
  m_close = new KEL_ToolButton(this, commandMode ? "Close" : "Hide", 60);
  connect(m_close, &QToolButton::clicked, this, &KEL_HsmPreviewDlg::CloseDialog);

  m_buttons->addWidget(m_save);
  m_buttons->addWidget(m_select);
  m_buttons->addWidget(m_options);
  m_buttons->addWidget(m_statusText, 1);
  m_buttons->addWidget(m_organize);
  m_buttons->addWidget(m_stop);
  m_buttons->addWidget(m_close);
  m_layout->addLayout(m_buttons);
  for (KEL_ToolButton* b : {m_save, m_select, m_options, m_organize, m_stop}) b->setEnabled(false);

  setMinimumSize(620, 329);
  resize(sizeHint().expandedTo(QSize(620, 329)));
}

KEL_HsmPreviewDlg::~KEL_HsmPreviewDlg() { StopTimer(); }

QString KEL_HsmPreviewDlg::BuildTitle(const KEL_Task* task, const KEL_HsmReport* report) {
  if (task) {
    // The command name, or the type's description when it has none.
    const std::string name = task->GetCommandName();
    if (!name.empty()) return QString::fromUtf8(name.c_str());
  }
  if (report && *report->GetReportTitle()) return QString::fromUtf8(report->GetReportTitle());
  return "Scanning ...";
}

int KEL_HsmPreviewDlg::IsTaskActive() const {
  return m_task && IsActiveState(m_task->GetStatus()) ? 1 : 0;
}

int KEL_HsmPreviewDlg::CanOrganize() const {
  return m_report && m_report->GetSelectedFiles() > 0 &&
                 m_report->GetProcessStatus() != KEL_STATE_ABORTED
             ? 1
             : 0;
}

void KEL_HsmPreviewDlg::StopTimer() {
  if (m_timerId > 0) killTimer(m_timerId);
  m_timerId = -1;
}

int KEL_HsmPreviewDlg::UpdateDialog() {
  if (m_task) m_task->SetVisible(1);
  const int active = IsTaskActive();
  m_wasActive = active;
  m_organize->setEnabled(!active && CanOrganize());
  m_stop->setEnabled(active != 0);
  UpdateStatus();
  if (m_timerId < 0) m_timerId = startTimer(200);
  return 1;
}

void KEL_HsmPreviewDlg::OnTimer() {
  if (m_wasActive && !IsTaskActive()) {
    m_wasActive = 0;
    DoStopProcess(1);
  }
  UpdateStatus();
  if (m_report && m_model->GetShownCount() < m_report->GetActionCount())
    UpdateHsmView(kRowsPerTick);
}

void KEL_HsmPreviewDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timerId && m_timerId > 0) {
    OnTimer();
    return;
  }
  QDialog::timerEvent(event);
}

int KEL_HsmPreviewDlg::UpdateHsmView(uint32_t maximum) {
  if (m_report) m_model->AppendRows(maximum);
  return 1;
}

int KEL_HsmPreviewDlg::UpdateStatus() {
  const int active = IsTaskActive();
  KEL_QuorProcessManager* scan = m_task ? m_task->GetProcessManager() : nullptr;
  if (scan && scan->GetProcessStatus() != KEL_STATE_COMPLETED) {
    m_status->SetStatusString(KindOfState(m_task->GetStatus()), scan->GetStatusString().c_str());
  } else {
    UpdateHsmStatus(1);
  }
  if (m_report) {
    const uint32_t total = m_report->GetTotalFiles();
    m_statusText->setText(QString("%1 File%2, %3")
                              .arg(total)
                              .arg(QString::fromLatin1(total == 1 ? "" : "s"))
                              .arg(FormatSize(m_report->GetTotalSpace())));
  }
  const bool files = !active && m_report && m_report->GetProcessFiles() > 0;
  m_save->setEnabled(files);
  m_select->setEnabled(files);
  m_options->setEnabled(files);
  m_organize->setEnabled(!active && CanOrganize());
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
  if (setOrganize) m_organize->setEnabled(!IsTaskActive() && CanOrganize());
  return 1;
}

int KEL_HsmPreviewDlg::DoStopProcess(int) {
  const uint32_t state = m_task ? m_task->GetStatus() : KEL_STATE_COMPLETED;
  if (state == KEL_STATE_RUNNING || state == KEL_STATE_PAUSED) {
    if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning",
                               "Scanning in progress, do you want to cancel?",
                               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return 0;
  }
  if (IsActiveState(state) && m_manager) m_manager->StopTask(m_task->GetTaskId());
  m_stop->setEnabled(false);
  m_organize->setEnabled(CanOrganize() != 0);
  UpdateStatus();
  return 1;
}

void KEL_HsmPreviewDlg::StopProcess() { DoStopProcess(1); }

void KEL_HsmPreviewDlg::Organize() {
  if (m_report && m_report->GetSelectedFiles() > 0) {
    StopTimer();
    accept();
    return;
  }
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                         "No files selected for organizing.");
}

void KEL_HsmPreviewDlg::CloseDialog() {
  if (m_commandMode && IsTaskActive()) {
    showMinimized();
    return;
  }
  StopTimer();
  reject();
}

void KEL_HsmPreviewDlg::closeEvent(QCloseEvent* event) {
  if (m_commandMode && !DoStopProcess(1)) {
    event->ignore();
    return;
  }
  StopTimer();
  QDialog::closeEvent(event);
}

void KEL_HsmPreviewDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    StopTimer();
    reject();
    return;
  }
  // No default button: Return must not organise by accident.
  event->ignore();
}

void KEL_HsmPreviewDlg::ActionDoubleClicked(const QModelIndex&) { ActionProperties(); }

void KEL_HsmPreviewDlg::ActionProperties() {
  const QModelIndex current = m_view->currentIndex();
  if (!current.isValid() || !m_view->selectionModel()->isRowSelected(current.row(), QModelIndex()))
    return;
  const tagKEL_HSM_PREVIEW_LIST* record = m_model->GetRecord(current.row());
  if (!record || !record->name) return;
  std::string path;
  if (!m_report->BuildFullName(record->dirId, record->name, &path)) return;
  KEL_FilePropDlg dialog(this, m_user);
  if (!dialog.Init(path.c_str(), 0)) return;
  dialog.exec();
}

void KEL_HsmPreviewDlg::SetHighlighted(uint32_t selected) {
  for (const QModelIndex& index : m_view->selectionModel()->selectedRows(0)) {
    tagKEL_HSM_PREVIEW_LIST* record = m_model->GetRecord(index.row());
    if (record) m_report->SetSelected(record, selected);
  }
  m_model->RefreshChecks();
  UpdateHsmStatus(1);
}

void KEL_HsmPreviewDlg::SetAll(uint32_t selected, uint32_t type) {
  if (!m_report) return;
  // The whole report, shown or not: what "Organize" runs is what the user
  // chose.
  const uint32_t count = m_report->GetActionCount();
  tagKEL_HSM_PREVIEW_LIST* record = m_report->GetFirstAction();
  for (uint32_t i = 0; i < count && record; ++i, record = KEL_HsmReport::GetNextAction(record)) {
    if (type != kAnyType &&
        (!record->operation || record->operation->GetAction()->GetType() != type))
      continue;
    m_report->SetSelected(record, selected);
  }
  m_model->RefreshChecks();
  UpdateHsmStatus(1);
}

void KEL_HsmPreviewDlg::SelectActions() { SetHighlighted(1); }
void KEL_HsmPreviewDlg::UnselectActions() { SetHighlighted(0); }
void KEL_HsmPreviewDlg::SelectAllActions() { SetAll(1, kAnyType); }
void KEL_HsmPreviewDlg::UnselectAllActions() { SetAll(0, kAnyType); }
void KEL_HsmPreviewDlg::SelectAllDeleteActions() { SetAll(1, KEL_HSM_DELETE); }
void KEL_HsmPreviewDlg::UnselectAllDeleteActions() { SetAll(0, KEL_HSM_DELETE); }

int KEL_HsmPreviewDlg::ContextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex current = m_view->currentIndex();
  if (!current.isValid() || !m_view->selectionModel()->isRowSelected(current.row(), QModelIndex()))
    return 0;
  QMenu menu(this);
  menu.addAction("&Select Actions", this, &KEL_HsmPreviewDlg::SelectActions);
  menu.addAction("&Unselect Actions", this, &KEL_HsmPreviewDlg::UnselectActions);
  menu.exec(event ? event->globalPos() : QCursor::pos());
  return 1;
}

void KEL_HsmPreviewDlg::AdvancedOptions() {
  if (!m_task || !m_operations || m_operations->GetCount() == 0) return;
  KEL_ProcessOptions* options = m_operations->GetOperation(0)->GetOptions();
  KEL_ProcessOptionsDlg dialog(this, m_config, m_user, nullptr, "Advanced Options",
                               KEL_PO_TAB_PERF);
  dialog.FillDialog(options);
  if (dialog.exec() == QDialog::Accepted) dialog.GetData(options);
}

void KEL_HsmPreviewDlg::ExportHtmlReport() { KEL_ExportPreviewAs(this, KEL_HSM_EXPORT_HTML); }
void KEL_HsmPreviewDlg::ExportTextReport() { KEL_ExportPreviewAs(this, KEL_HSM_EXPORT_TEXT); }
void KEL_HsmPreviewDlg::ExportCsvReport() { KEL_ExportPreviewAs(this, KEL_HSM_EXPORT_CSV); }

int KEL_HsmPreviewDlg::ExportReport(uint32_t type, const char* caption, const char* filter) {
  return KEL_RunPreviewExport<KEL_HsmExporter>(this, m_report, type, caption, filter);
}
