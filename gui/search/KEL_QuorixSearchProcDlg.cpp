/*
 * Drives the results window from one timer that starts in UpdateDialog. Each tick compares the
 * task's state with the m_active flag to catch the end of the search, refreshes the banner and
 * counter from the report, and then moves another batch of results into the list model. The
 * constructor first decides whether the report's files can be used directly, which the list icons
 * and the checks before file actions depend on. Stopping, from the button or from closing a
 * standalone window, passes through DoStopProcess, which asks the user and sends the stop to the
 * task manager.
 */
#include "gui/search/KEL_QuorixSearchProcDlg.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QTimerEvent>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_LiveWindowFlags.h"
#include "gui/foundation/KEL_ScreenFit.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/search/KEL_SearchReport.h"
#include "core/base/KEL_ProcessState.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "gui/foundation/KEL_ValueText.h"
#include "gui/search/KEL_SearchResultModel.h"
#include "platform/text/KEL_Text.h"

namespace {

// Bounds the work of one tick so the window stays responsive. With a tick each 100 ms, a report of
// 5000 results needs at least 50 ticks, about five seconds, to be listed in full.
constexpr int kRowsPerTick = 100;
constexpr int kPollMs = 100;
// What the other columns and the frame take of the window's width.
constexpr int kDirectoryMargin = 416;
// Starting widths for icon, name, directory, size and date, in that order. FitColumns replaces
// them once it runs.
constexpr int kColumnWidths[KEL_SearchResultModel::kColumns] = {22, 140, 140, 86, 120};

// A pending task counts as live, so it can be stopped before it starts. A canceled one does not,
// although UpdateStatus still shows it with the progress banner.
bool Live(uint32_t status) {
  return status == KEL_STATE_PENDING || status == KEL_STATE_RUNNING || status == KEL_STATE_PAUSED;
}

KEL_ToolButton* Button(QWidget* parent, const char* text, int width, const char* icon) {
  auto* button = new KEL_ToolButton(parent, text, static_cast<unsigned long>(width));
  if (icon) button->SetSmallIcon(icon);
  return button;
}

}  // namespace

// A standalone window gets no parent, which makes it top-level. The engine is taken from the task,
// so it is null for a saved report. The origin check reads the report through a lambda when it
// needs it, so the report must outlive the window.
KEL_QuorixSearchProcDlg::KEL_QuorixSearchProcDlg(QWidget* parent, KEL_QuorixManager* manager,
                                                 KEL_AppContext& context, KEL_TaskManager* taskManager,
                                                 KEL_Task* task, KEL_SearchReport* report, const char* title,
                                                 int standalone)
    : QDialog(standalone ? nullptr : parent, KEL_LiveWindowFlags(standalone)),
      m_manager(manager), m_context(context), m_taskManager(taskManager),
      m_task(task), m_engine(task ? task->GetProcessManager() : nullptr), m_report(report),
      m_title(title ? title : ""), m_standalone(standalone),
      m_origin([this] { return KEL_ReadReportOrigin(*m_report); }, KEL_ReportOriginCheck::DateLast) {
  setSizeGripEnabled(true);
  setModal(true);
  // A live engine fills the report on this computer today; any other
  // report's files may not be here.
  m_usable = (m_task && m_engine) || m_origin.LocalAndCurrent() ? 1 : 0;
  setWindowTitle(m_title.empty() ? QString("File Search") : QString::fromUtf8(m_title.c_str()));

  auto* layout = new QVBoxLayout(this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setFixedHeight(48);
  layout->addWidget(m_status);
  // Needs m_usable already set, because the model receives the pixmap factory only for a usable
  // report.
  CreateFileView();
  layout->addWidget(m_list, 1);
  layout->addWidget(KEL_NewSunkenLine(this, 10));

  auto* row = new QHBoxLayout;
  m_save = Button(this, "&Save", 60, ":/images/quor_floppy_disk_16px.png");
  m_copy = Button(this, "&Copy", 60, ":/images/file_copy_16px.png");
  m_move = Button(this, "&Move", 60, ":/images/file_move_16px.png");
  m_delete = Button(this, "&Delete", 68, ":/images/file_delete_16px.png");
  m_counter = new QLabel(this);
  m_counter->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_counter->setAlignment(Qt::AlignCenter);
  // A label does not paint its own background by default; without this the white set below would
  // not show.
  m_counter->setAutoFillBackground(true);
  QPalette palette = m_counter->palette();
  palette.setColor(QPalette::Window, QColor("#FFFFFF"));
  // A white panel needs dark text whatever the desktop's colours.
  palette.setColor(QPalette::WindowText, QColor("#000000"));
  m_counter->setPalette(palette);
  m_counter->setFixedHeight(24);
  m_stop = Button(this, "S&top", 60, ":/images/quor_stop_16px.png");
  // Only the first text; UpdateStatus sets it again from the task's state.
  m_close = Button(this, standalone ? "C&lose" : "&Hide", 60, nullptr);
  row->addWidget(m_save);
  row->addWidget(m_copy);
  row->addWidget(m_move);
  row->addWidget(m_delete);
  row->addSpacing(10);
  row->addWidget(m_counter, 1);
  row->addSpacing(10);
  row->addWidget(m_stop);
  row->addWidget(m_close);
  layout->addLayout(row);

  connect(m_save, &QToolButton::clicked, this, &KEL_QuorixSearchProcDlg::SaveReport);
  connect(m_copy, &QToolButton::clicked, this, &KEL_QuorixSearchProcDlg::CopyFiles);
  connect(m_move, &QToolButton::clicked, this, &KEL_QuorixSearchProcDlg::MoveFiles);
  connect(m_delete, &QToolButton::clicked, this, &KEL_QuorixSearchProcDlg::DeleteFiles);
  connect(m_stop, &QToolButton::clicked, this, &KEL_QuorixSearchProcDlg::StopSearch);
  connect(m_close, &QToolButton::clicked, this, &KEL_QuorixSearchProcDlg::CloseDialog);

  setMinimumSize(620, 324);
  KEL_ResizeResultsWindow(this);
}

KEL_QuorixSearchProcDlg::~KEL_QuorixSearchProcDlg() {
  if (m_timerId) killTimer(m_timerId);
}

void KEL_QuorixSearchProcDlg::CreateFileView() {
  std::mutex* lock = nullptr;
  // The engine's threads add results while the model reads them, so the model shares the engine's
  // mutex. A null engine, or one that is not a search engine, fails the cast and leaves the lock
  // null.
  if (auto* engine = dynamic_cast<KEL_SearchEngine*>(m_engine)) lock = engine->GetResultsMutex();
  m_list = new QTreeView(this);
  m_model = new KEL_SearchResultModel(this, m_report, lock, m_usable ? &m_pixmaps : nullptr);
  m_list->setModel(m_model);
  KEL_MakeFlat(m_list);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setContextMenuPolicy(Qt::DefaultContextMenu);
  m_list->header()->setSectionsMovable(false);
  // Keeps the date column at the width FitColumns gives it instead of letting it take the spare
  // space.
  m_list->header()->setStretchLastSection(false);
  for (int c = 0; c < KEL_SearchResultModel::kColumns; ++c) m_list->setColumnWidth(c, kColumnWidths[c]);
  // The date and time stay whole at any font.
  const int dateWidth = m_list->fontMetrics().horizontalAdvance("00/Mmm/0000 00:00:00") + 16;
  if (dateWidth > kColumnWidths[4]) m_list->setColumnWidth(4, dateWidth);
  // A right click reaches the viewport, the menu key the list.
  m_list->installEventFilter(this);
  m_list->viewport()->installEventFilter(this);
  connect(m_list, &QTreeView::doubleClicked, this, &KEL_QuorixSearchProcDlg::FileClicked);
}

// A context menu request is consumed even when no row qualifies and no menu opens. A resize is
// only observed and goes on to the base class, so the viewport still handles it.
bool KEL_QuorixSearchProcDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ContextMenu && (watched == m_list || watched == m_list->viewport())) {
    ContextMenuEvent(static_cast<QContextMenuEvent*>(event));
    return true;
  }
  if (event->type() == QEvent::Resize && watched == m_list->viewport()) FitColumns();
  return QDialog::eventFilter(watched, event);
}

void KEL_QuorixSearchProcDlg::FitColumns() {
  // sizeHintForColumn is public in the base view but protected in QTreeView. The call is virtual,
  // so the tree's own version still answers.
  auto* view = static_cast<QAbstractItemView*>(m_list);
  QHeaderView* header = m_list->header();
  auto need = [&](int column) {
    return std::max(view->sizeHintForColumn(column), header->sectionSizeHint(column));
  };
  // The icon, the size and the date take their contents (the date, before
  // any row, a whole date and time at this font); the name and the folder
  // share the rest, the folder giving way first.
  int fixed = 0;
  for (int column : {0, 3, 4}) {
    int width = need(column);
    if (column == 4 && m_model->rowCount() == 0) width = std::max(width, m_list->fontMetrics().horizontalAdvance("00/Mmm/0000 00:00:00") + 16);
    m_list->setColumnWidth(column, width);
    fixed += width;
  }
  // The floor keeps the name and folder readable in a narrow window: a viewport of 350 with 300
  // fixed gives 160, not 50, and the columns then run wider than the viewport.
  const int rest = std::max(160, m_list->viewport()->width() - fixed);
  const int name = need(1), folder = need(2);
  // When both do not fit, the name shrinks first, but not below a third of the rest. With rest
  // 550, name 500 and folder 200 give the name 350 and the folder its full 200; name 300 and
  // folder 400 give 183 and 367. A name narrower than its share keeps its own width, and the
  // folder takes what remains.
  const int nameWidth = name + folder <= rest ? name : std::min(name, std::max(rest / 3, rest - folder));
  m_list->setColumnWidth(1, nameWidth);
  m_list->setColumnWidth(2, rest - nameWidth);
}

int KEL_QuorixSearchProcDlg::UpdateFileView(unsigned long maximum) {
  // The count before adding decides whether to fit the columns again. A slow search adding 20 rows
  // a tick fits them at 20, 40 and 60 rows, then leaves them alone, so widths the user sets later
  // survive new rows.
  const int before = m_model->rowCount();
  const int added = m_model->AddRows(static_cast<uint32_t>(maximum));
  // The first rows listed size the columns.
  if (before < 50 && m_model->rowCount() > before) FitColumns();
  return added;
}

int KEL_QuorixSearchProcDlg::TaskActive() const { return m_task && Live(m_task->GetStatus()) ? 1 : 0; }

int KEL_QuorixSearchProcDlg::UpdateDialog() {
  if (m_task) m_task->SetVisible(1);
  // Records the state at opening, so a task that had already ended does not look to the timer like
  // one ending now.
  m_active = TaskActive();
  UpdateStatus();
  // A second call keeps the running timer instead of starting another.
  if (!m_timerId) m_timerId = startTimer(kPollMs);
  return 1;
}

void KEL_QuorixSearchProcDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timerId) {
    QDialog::timerEvent(event);
    return;
  }
  // True for one tick only, when a task last known as live has ended. DoStopProcess then neither
  // asks nor sends a stop, since the state is no longer live; it only refreshes the status.
  if (m_active && m_task && !Live(m_task->GetStatus())) {
    m_active = 0;
    DoStopProcess(0);
  }
  UpdateStatus();
  // Goes on after the search has ended, until the model has listed what the report holds.
  if (m_model->Rows().HasMore()) UpdateFileView(kRowsPerTick);
}

// Works out the banner kind from the task's state; without a task it starts as success. A pending
// task falls to the default and shows as information.
int KEL_QuorixSearchProcDlg::UpdateStatus() {
  unsigned long kind = KEL_STATUS_SUCCESS;
  if (m_task) {
    switch (m_task->GetStatus()) {
      case KEL_STATE_FAILED:
      case KEL_STATE_ABORTED: kind = KEL_STATUS_ERROR; break;
      case KEL_STATE_COMPLETED:
      case KEL_STATE_COMPLETED_FINDINGS: kind = KEL_STATUS_SUCCESS; break;
      case KEL_STATE_RUNNING:
      case KEL_STATE_PAUSED:
      case KEL_STATE_CANCELED:
      case KEL_STATE_COMPLETED_ERRORS: kind = KEL_STATUS_PROGRESS; break;
      default: kind = KEL_STATUS_INFO; break;
    }
  }
  // Taken from the report, not from the list, so the counter can run ahead of the rows shown and
  // still includes results whose rows were removed.
  const uint32_t results = m_report->GetResultCount();
  // A search that ended without results reads as a notice, not a success.
  if (kind == KEL_STATUS_SUCCESS && results == 0) kind = 10;
  m_statusKind = kind;
  // Without an engine there is no status text, so a saved report shows its title.
  std::string text = m_engine ? m_engine->GetStatusString() : std::string(m_report->GetReportTitle());
  // A search that ran to its end and found nothing names where it looked; a
  // stopped or failed one keeps its own words.
  if (kind == 10) {
    QStringList places;
    for (auto* node = m_report->GetInputs()->GetHead(); node; node = node->GetNext()) {
      places << QString::fromUtf8(node->GetName() ? node->GetName() : "");
    }
    text = KEL_NothingFoundText(places).toStdString();
  }
  m_status->SetStatusString(kind, text.c_str());

  char space[256] = "";
  KEL_FormatSize(m_report->GetResultSpace(), space, sizeof space);
  m_counter->setText(QString::asprintf("%lu File%s, %s", static_cast<unsigned long>(results),
                                       results == 1 ? "" : "s", space));
  const int live = TaskActive();
  m_stop->setEnabled(live != 0);
  m_close->setText(live ? "&Hide" : "C&lose");
  return 1;
}

// Whether to ask follows from the task's state: running or paused asks, pending is stopped without
// a question, and an ended task only refreshes the status. The result is 0 without a task or when
// the user declines, otherwise 1, even if nothing was left to stop.
int KEL_QuorixSearchProcDlg::DoStopProcess(int /*ask*/) {
  if (!m_task) return 0;
  const uint32_t status = m_task->GetStatus();
  if (status == KEL_STATE_RUNNING || status == KEL_STATE_PAUSED) {
    if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning", "Search in progress, do you want to cancel?",
                               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return 0;
  }
  // The state is read again because the search may have ended while the question was open; no stop
  // is sent then.
  if (Live(m_task->GetStatus()) && m_taskManager) m_taskManager->StopTask(m_task->GetTaskId());
  UpdateStatus();
  m_active = 0;
  return 1;
}

void KEL_QuorixSearchProcDlg::StopSearch() { DoStopProcess(1); }

void KEL_QuorixSearchProcDlg::CloseDialog() {
  if (m_standalone && TaskActive()) {
    // Adding the flag keeps the other state bits, so a maximised window comes back maximised.
    setWindowState(windowState() | Qt::WindowMinimized);
    return;
  }
  accept();
}

void KEL_QuorixSearchProcDlg::closeEvent(QCloseEvent* event) {
  // The task is tested first because DoStopProcess also answers 0 without one, which would keep a
  // saved report's window from closing. A child window closes without a question and leaves its
  // task running.
  if (m_standalone && m_task && !DoStopProcess(1)) {
    event->ignore();
    return;
  }
  event->accept();
  QDialog::closeEvent(event);
}

void KEL_QuorixSearchProcDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  // No other key does anything here (Return does not close the window).
  event->ignore();
}

void KEL_QuorixSearchProcDlg::resizeEvent(QResizeEvent* event) { QDialog::resizeEvent(event); }

// In Qt the current row and the selection are separate: a Ctrl+click can deselect a row that stays
// current. Such a row gives -1, as does an empty list.
int KEL_QuorixSearchProcDlg::SelectedCurrentRow() const {
  const QModelIndex current = m_list->currentIndex();
  if (!current.isValid() || !m_list->selectionModel()->isRowSelected(current.row(), QModelIndex())) return -1;
  return current.row();
}

std::string KEL_QuorixSearchProcDlg::GetFullPath(int row) const {
  // A row outside the list gives an empty path instead of reading past the rows.
  if (row < 0 || static_cast<size_t>(row) >= m_model->Rows().GetRowCount()) return std::string();
  return m_model->Rows().GetFullPath(static_cast<size_t>(row));
}

// A report found usable at construction passes at once, and that finding is not made again.
// Otherwise each action asks the origin check, with this window as its parent, and follows its
// answer.
int KEL_QuorixSearchProcDlg::CheckReportValid() {
  if (m_usable) return 1;
  return m_origin.Check(this);
}
