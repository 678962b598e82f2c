/*
 * Builds the preview window's widgets and drives them from one 200 ms timer. A derived window
 * calls BuildFrame with its model and then UpdateDialog, which records whether the task is active
 * and starts the ticks. Each tick compares that record with the task's present state, refreshes
 * the status and asks the derived window for more rows. The Stop button, the closing of a
 * minimisable window and the tick that sees the scan end all meet in DoStopProcess, while Escape
 * and the Close or Hide button do not pass through it.
 */
#include "gui/foundation/KEL_LivePreviewDlg.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QColor>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimerEvent>

#include <algorithm>
#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/report/KEL_PreviewExporter.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_PreviewExport.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ScreenFit.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "platform/text/KEL_Text.h"

namespace {

// Bounds the work of one tick so that a long report does not hold up the event loop. At one tick
// per 200 ms, 10,000 waiting records take 100 ticks, about 20 seconds, to be listed.
constexpr uint32_t kRowsPerTick = 100;

// Pending counts as active: a queued task can still be stopped, and it keeps the run command
// disabled.
int IsActiveState(uint32_t state) {
  return state == KEL_STATE_PENDING || state == KEL_STATE_RUNNING || state == KEL_STATE_PAUSED;
}

// Picks the look of the top label. A scan that completed with errors is shown like one in
// progress, not as a failure; a pending task falls to the default.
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

}  // namespace

void KEL_LivePreviewView::contextMenuEvent(QContextMenuEvent* event) {
  if (m_owner) m_owner->ContextMenuEvent(event);
}

KEL_LivePreviewDlg::KEL_LivePreviewDlg(QWidget* parent, KEL_TaskManager* manager, KEL_Task* task,
                                       int minimisable)
    : QDialog(parent), m_task(task), m_manager(manager), m_minimisable(minimisable) {
  setModal(true);
  setSizeGripEnabled(true);
  // Set before the window is shown, because setWindowFlags hides a visible window.
  Qt::WindowFlags hints = windowFlags() | Qt::WindowMaximizeButtonHint;
  if (minimisable) hints |= Qt::WindowMinimizeButtonHint;
  setWindowFlags(hints);
}

KEL_LivePreviewDlg::~KEL_LivePreviewDlg() { StopTimer(); }

// Kept apart from the constructor because it calls pure virtual methods (SetColumnWidths,
// PathColumns), which can be reached only once the derived object is under construction. Call it
// once, before any method that touches the widgets.
void KEL_LivePreviewDlg::BuildFrame(QAbstractItemModel* model, const KEL_LivePreviewFrame& frame) {
  m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  m_layout->addWidget(m_status);

  m_view = new KEL_LivePreviewView(this, this);
  m_view->setModel(model);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setSortingEnabled(false);
  m_view->setItemsExpandable(false);
  m_view->setAllColumnsShowFocus(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->header()->setSectionsMovable(false);
  m_view->header()->setStretchLastSection(true);
  // A long path keeps its start and its file name.
  m_view->setTextElideMode(Qt::ElideMiddle);
  // The model must already be set: without it the header has no columns to size. The widths set
  // here are then read back as the least widths for every later fit.
  SetColumnWidths(m_view);
  for (int column = 0; column < m_view->header()->count(); ++column) {
    m_leastWidths.push_back(m_view->columnWidth(column));
  }
  connect(m_view, &QTreeView::doubleClicked, this, &KEL_LivePreviewDlg::ActionDoubleClicked);
  m_layout->addWidget(m_view, 1);

  m_line = new QFrame(this);
  m_line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  if (frame.lineHeight > 0) m_line->setMinimumHeight(frame.lineHeight);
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
  m_selectMenu->addAction("&Select All Actions", this, &KEL_LivePreviewDlg::SelectAllActions);
  m_selectMenu->addAction("&Unselect All Actions", this, &KEL_LivePreviewDlg::UnselectAllActions);
  m_selectMenu->addSeparator();
  m_selectMenu->addAction("Select All &Delete Actions", this,
                          &KEL_LivePreviewDlg::SelectAllDeleteActions);
  m_selectMenu->addAction("U&nselect All Delete Actions", this,
                          &KEL_LivePreviewDlg::UnselectAllDeleteActions);
  m_select->setMenu(m_selectMenu);

  m_options = new KEL_ToolButton(this, "Options", 74);
  m_options->SetSmallIcon(":/images/quor_options_16px.png");
  connect(m_options, &QToolButton::clicked, this, &KEL_LivePreviewDlg::AdvancedOptions);

  m_statusText = new QLabel("Status", this);
  m_statusText->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_statusText->setAlignment(Qt::AlignCenter);
  m_statusText->setMinimumHeight(24);
  // The label has to fill its own background, or neither of the two colours chosen below would
  // show.
  m_statusText->setAutoFillBackground(true);
  if (frame.whiteTotals) {
    QPalette palette = m_statusText->palette();
    palette.setColor(QPalette::Window, QColor("#FFFFFF"));
    m_statusText->setPalette(palette);
  } else {
    m_statusText->setBackgroundRole(QPalette::Base);
  }

  m_run = new KEL_ToolButton(this, frame.runText, frame.runWidth);
  m_run->SetSmallIcon(frame.runIcon);
  connect(m_run, &QToolButton::clicked, this, [this] { Run(); });
  m_stop = new KEL_ToolButton(this, "Stop", 60);
  m_stop->SetSmallIcon(frame.stopIcon);
  connect(m_stop, &QToolButton::clicked, this, &KEL_LivePreviewDlg::StopProcess);
  // A window that cannot minimise says "Hide", since leaving it does not stop the scan.
  m_close = new KEL_ToolButton(this, m_minimisable ? "Close" : "Hide", 60);
  connect(m_close, &QToolButton::clicked, this, &KEL_LivePreviewDlg::CloseDialog);

  m_buttons->addWidget(m_save);
  m_buttons->addWidget(m_select);
  m_buttons->addWidget(m_options);
  m_buttons->addWidget(m_statusText, 1);
  m_buttons->addWidget(m_run);
  m_buttons->addWidget(m_stop);
  m_buttons->addWidget(m_close);
  m_layout->addLayout(m_buttons);
  // UpdateDialog sets Stop and the run command to their real state. Save, Select and Options stay
  // disabled until the derived window enables them.
  for (KEL_ToolButton* b : {m_save, m_select, m_options, m_run, m_stop}) b->setEnabled(false);

  setMinimumSize(frame.minimumSize);
  resize(PreviewSize());
  FitPreviewColumns();
}

void KEL_LivePreviewDlg::FitPreviewColumns() { KEL_FitPreviewColumns(m_view, PathColumns(), m_leastWidths); }

QSize KEL_LivePreviewDlg::PreviewSize() {
  return KEL_PreviewWindowSize(this, m_view, PathColumns(), m_leastWidths);
}

void KEL_LivePreviewView::resizeEvent(QResizeEvent* event) {
  // The base class goes first so that the list has its new geometry when the columns are fitted to
  // it.
  QTreeView::resizeEvent(event);
  if (m_owner) m_owner->FitPreviewColumns();
}

QString KEL_LivePreviewDlg::BuildTitle(const KEL_Task* task, const char* reportTitle) {
  if (task) {
    // The command name, or the type's description when it has none.
    const std::string name = task->GetCommandName();
    if (!name.empty()) return QString::fromUtf8(name.c_str());
  }
  if (reportTitle && *reportTitle) return QString::fromUtf8(reportTitle);
  return "Scanning ...";
}

// Without a task the answer is 0, so only CanRun then decides on the run command.
int KEL_LivePreviewDlg::IsTaskActive() const {
  return m_task && IsActiveState(m_task->GetStatus()) ? 1 : 0;
}

void KEL_LivePreviewDlg::EnableRun() { m_run->setEnabled(!IsTaskActive() && CanRun()); }

// May be called repeatedly: the id goes back to -1, which also lets UpdateDialog start a new
// timer.
void KEL_LivePreviewDlg::StopTimer() {
  if (m_timerId > 0) killTimer(m_timerId);
  m_timerId = -1;
}

int KEL_LivePreviewDlg::UpdateDialog() {
  if (m_task) m_task->SetVisible(1);
  // The tick compares later states with this value, so it must be set before the timer starts.
  m_active = IsTaskActive();
  m_stop->setEnabled(m_active != 0);
  m_run->setEnabled(!m_active && CanRun());
  UpdateStatus();
  if (m_timerId < 0) m_timerId = startTimer(200);
  return 1;
}

void KEL_LivePreviewDlg::OnTimer() {
  if (m_active && !IsTaskActive()) {
    // Cleared first, so the end of the scan is handled on one tick only. DoStopProcess then finds
    // a finished task: it neither asks nor stops anything, but disables Stop and updates the run
    // command.
    m_active = 0;
    DoStopProcess(1);
  }
  UpdateStatus();
  // ShowMoreRows returns nothing, so the row counts before and after tell whether any were added.
  const int before = m_view->model()->rowCount();
  ShowMoreRows(kRowsPerTick);
  // New rows may need wider columns (a longer operation or description).
  if (m_view->model()->rowCount() != before) FitPreviewColumns();
}

void KEL_LivePreviewDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timerId && m_timerId > 0) {
    OnTimer();
    return;
  }
  QDialog::timerEvent(event);
}

// The text comes from the process manager, but the look comes from the task's state. A result of 0
// leaves the label untouched, for the caller to fill.
int KEL_LivePreviewDlg::ShowScanStatus() {
  KEL_QuorProcessManager* scan = m_task ? m_task->GetProcessManager() : nullptr;
  if (!scan || scan->GetProcessStatus() == KEL_STATE_COMPLETED) return 0;
  m_status->SetStatusString(KindOfState(m_task->GetStatus()), scan->GetStatusString().c_str());
  return 1;
}

void KEL_LivePreviewDlg::ShowTotals(uint32_t files, uint64_t space) {
  // One file gives "1 File, ..." while 0 or 2 give "0 Files, ..." and "2 Files, ...".
  m_statusText->setText(QString("%1 File%2, %3")
                            .arg(files)
                            .arg(QString::fromLatin1(files == 1 ? "" : "s"))
                            .arg(QString::fromUtf8(KEL_FormatSizeString(space).c_str())));
}

int KEL_LivePreviewDlg::DoStopProcess(int) {
  // A missing task counts as completed, so nothing is asked and StopTask is not called. A pending
  // task is stopped without a question, as only a running or paused one has work to lose.
  const uint32_t state = m_task ? m_task->GetStatus() : KEL_STATE_COMPLETED;
  if (state == KEL_STATE_RUNNING || state == KEL_STATE_PAUSED) {
    if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning",
                               "Scanning in progress, do you want to cancel?",
                               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return 0;
  }
  if (IsActiveState(state) && m_manager) m_manager->StopTask(m_task->GetTaskId());
  m_stop->setEnabled(false);
  // The stop is only queued: by default the run command waits for the task
  // to end.
  EnableRunAfterStop();
  UpdateStatus();
  return 1;
}

void KEL_LivePreviewDlg::StopProcess() { DoStopProcess(1); }

void KEL_LivePreviewDlg::CloseDialog() {
  // Here Close only minimises and the timer goes on, so the list keeps growing in the minimised
  // window.
  if (m_minimisable && IsTaskActive()) {
    showMinimized();
    return;
  }
  StopTimer();
  reject();
}

void KEL_LivePreviewDlg::closeEvent(QCloseEvent* event) {
  // When the user declines, the event is ignored and the window stays open with its timer running.
  // A window that is not minimisable skips the question and leaves its scan alone.
  if (m_minimisable && !DoStopProcess(1)) {
    event->ignore();
    return;
  }
  StopTimer();
  QDialog::closeEvent(event);
}

void KEL_LivePreviewDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape asks nothing and leaves the task as it is, even in a minimisable window with a
    // running scan.
    StopTimer();
    reject();
    return;
  }
  // No default button: Return must not start the run by accident.
  event->ignore();
}

void KEL_LivePreviewDlg::ActionDoubleClicked(const QModelIndex&) { ActionProperties(); }

void KEL_LivePreviewDlg::SetHighlighted(uint32_t selected) {
  // selectedRows(0) yields one index per fully highlighted row, so no record is set twice. The
  // view and the summary are refreshed once, after the whole loop.
  for (const QModelIndex& index : m_view->selectionModel()->selectedRows(0))
    SetRowSelected(index.row(), selected);
  RefreshChecks();
  SelectionChanged();
}

void KEL_LivePreviewDlg::SelectActions() { SetHighlighted(1); }
void KEL_LivePreviewDlg::UnselectActions() { SetHighlighted(0); }
void KEL_LivePreviewDlg::SelectAllActions() { SetAll(1, 0); }
void KEL_LivePreviewDlg::UnselectAllActions() { SetAll(0, 0); }
void KEL_LivePreviewDlg::SelectAllDeleteActions() { SetAll(1, 1); }
void KEL_LivePreviewDlg::UnselectAllDeleteActions() { SetAll(0, 1); }

// The current row can lose its highlight and stay current, for instance after a Ctrl+click on it,
// so both are tested.
int KEL_LivePreviewDlg::HighlightedCurrentRow() const {
  const QModelIndex current = m_view->currentIndex();
  if (!current.isValid() || !m_view->selectionModel()->isRowSelected(current.row(), QModelIndex()))
    return -1;
  return current.row();
}

int KEL_LivePreviewDlg::ContextMenuEvent(QContextMenuEvent* event) {
  // The current row only decides whether the menu opens; Select and Unselect then act on every
  // highlighted row.
  if (HighlightedCurrentRow() < 0) return 0;
  QMenu menu(this);
  menu.addAction("&Select Actions", this, &KEL_LivePreviewDlg::SelectActions);
  menu.addAction("&Unselect Actions", this, &KEL_LivePreviewDlg::UnselectActions);
  AddRowCommands(&menu);
  // Without an event the menu opens at the mouse pointer. exec returns only when the menu has
  // closed, so the local menu outlives its use.
  menu.exec(event ? event->globalPos() : QCursor::pos());
  return 1;
}

void KEL_LivePreviewDlg::ExportHtmlReport() { KEL_ExportPreviewAs(this, KEL_PREVIEW_EXPORT_HTML); }
void KEL_LivePreviewDlg::ExportTextReport() { KEL_ExportPreviewAs(this, KEL_PREVIEW_EXPORT_TEXT); }
void KEL_LivePreviewDlg::ExportCsvReport() { KEL_ExportPreviewAs(this, KEL_PREVIEW_EXPORT_CSV); }
