/*
 * Shows the changes of a disk monitor, live or from a stored report, with a category panel that
 * can filter them. Two workers read the same report: m_display queues the changes to be listed,
 * and m_classifier counts them by category. A timer on the GUI thread drains the queue, refreshes
 * the categories and carries out requests left by TaskEventCallback, which stops the workers but
 * leaves the widgets alone. The mutex m_workers guards starting, stopping and reading the workers;
 * methods ending in Locked expect it to be held. Where the report's lock is needed too, it is
 * taken inside m_workers.
 */
#include "gui/monitor/KEL_QuorixMonProcDlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSplitter>
#include <QTimerEvent>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_LiveWindowFlags.h"
#include "gui/foundation/KEL_ScreenFit.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/monitor/KEL_MonOperation.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/base/KEL_ProcessState.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/categories/KEL_CategoryRules.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "gui/monitor/KEL_MonChangeModel.h"
#include "gui/monitor/KEL_MonClsModel.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr int kPollMs = 100;
// With a tick every 100 ms the list takes in up to about 1000 changes a second. What comes faster
// waits in the display's queue and is seen as a lower catch-up percentage.
constexpr int kChangesPerTick = 100;
// What the other category columns and the frame take of the window's width.
constexpr int kClsNameMargin = 400;
const char* const kIdleText = "File Categories";

// SetCatchUp uses this style from 1 to 99 percent and the plain one at 0 and 100.
const char* const kAmberBar =
    "QProgressBar { color: #302010; font-weight: bold; border: 1px solid #AE912D; text-align: center;} "
    "QProgressBar::chunk { background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0.0 #F2EBBB, "
    "stop: 0.5 #F2DA55, stop: 1.0 #F2EBBB); width: 1px; }";
const char* const kPlainBar =
    "QProgressBar { color: #101010; font-weight: normal; border: 1px solid #808080; text-align: center;} "
    "QProgressBar::chunk { background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0.0 #fafbfe, "
    "stop: 0.5 #d7d8db, stop: 1.0 #f8f9fc); width: 1px; }";

// A pending task counts as live, so it gets its event callback and its Stop button before it runs.
bool Live(uint32_t status) {
  return status == KEL_STATE_PENDING || status == KEL_STATE_RUNNING || status == KEL_STATE_PAUSED;
}

// The task takes a plain function and a void pointer. UpdateDialog passes this window as that
// pointer, so the cast must name the same class.
int ForwardEvent(uint32_t event, void* window) {
  return static_cast<KEL_QuorixMonProcDlg*>(window)->TaskEventCallback(event);
}

QFrame* Line(QWidget* parent, QFrame::Shape shape, int size) {
  auto* line = new QFrame(parent);
  line->setFrameShape(shape);
  line->setFrameShadow(QFrame::Sunken);
  if (shape == QFrame::HLine)
    line->setFixedHeight(size);
  else
    line->setFixedWidth(size);
  return line;
}

}  // namespace

// Without a task the window shows a stored report, and m_engine and m_operation stay null; they
// are also null when the task's manager is not a KEL_MonManager. The report itself is used without
// a test and must be given. Members are initialized in the order the class declares them, so
// m_engine has to be declared before m_operation, which is computed from it.
KEL_QuorixMonProcDlg::KEL_QuorixMonProcDlg(QWidget* parent, KEL_AppContext& context,
                                           KEL_TaskManager* taskManager, KEL_Task* task, KEL_MonReport* report,
                                           int standalone)
    : QDialog(standalone ? nullptr : parent, KEL_LiveWindowFlags(standalone)),
      m_context(context), m_taskManager(taskManager), m_task(task),
      m_engine(task ? dynamic_cast<KEL_MonManager*>(task->GetProcessManager()) : nullptr),
      m_operation(m_engine ? m_engine->GetMonOperation() : nullptr), m_report(report),
      m_standalone(standalone),
      m_display(context.GetConfig(), context.GetConfigUser(), context.GetParams()),
      m_classifier(context.GetConfig(), context.GetConfigUser(), context.GetParams()) {
  setSizeGripEnabled(true);
  setModal(true);
  if (m_task) {
    // The title is the command's name, else the description of the task type, else a fixed text.
    std::string title = m_task->GetCommandName();
    if (title.empty()) {
      const char* type = KEL_Task::GetTaskTypeDescription(m_task->GetTaskType());
      title = type ? type : "";
    }
    setWindowTitle(title.empty() ? QStringLiteral("Monitoring ...") : QString::fromUtf8(title.c_str()));
  } else {
    setWindowTitle(QString::fromUtf8(m_report->GetReportTitle()));
  }

  // The model keeps pointers to two members of this window. As a child object it is deleted after
  // those members are gone, so its destructor must not use them.
  m_clsModel = new KEL_MonClsModel(this, &m_pixmaps, &m_classifier);
  m_clsModel->SetReport(m_report);
  // Only a live engine's changes name files of this machine as they are now.
  m_clsModel->SetReportCurrent(m_engine ? 1 : 0);
  m_changes = new KEL_MonChangeModel(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addSpacing(2);
  layout->addWidget(Line(this, QFrame::HLine, 4));
  layout->addSpacing(1);
  CreateToolBar(layout);
  layout->addWidget(Line(this, QFrame::HLine, 4));
  layout->addSpacing(3);
  m_splitter = new QSplitter(Qt::Vertical, this);
  m_splitter->setChildrenCollapsible(false);
  m_splitter->setHandleWidth(3);
  layout->addWidget(m_splitter, 1);
  CreateMonView();
  CreateClsPanel();
  CreateClsView();
  // The sizes follow the order of the three Create calls above: change list, category bar,
  // category list.
  m_splitter->setSizes({400, 20, 168});

  auto* status = new QHBoxLayout;
  status->setContentsMargins(0, 0, 0, 0);
  status->setSpacing(0);
  m_statusIcon = new QLabel(this);
  m_statusIcon->setFixedSize(18, 18);
  m_statusIcon->setAlignment(Qt::AlignCenter);
  // Wide enough for large counts and rates at any font.
  auto panel = [this](const char* widest) {
    auto* label = new QLabel(this);
    label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    label->setIndent(6);
    label->setMinimumHeight(18);
    if (widest) label->setMinimumWidth(std::max(140, label->fontMetrics().horizontalAdvance(widest) + 20));
    return label;
  };
  m_changesLabel = panel("Changes: 0000000000");
  m_changesLabel->setText("Changes:");
  m_rateLabel = panel("Rate: 00000.00 Changes/Sec");
  m_rateLabel->setText("Rate:");
  m_droppedLabel = panel(nullptr);
  m_droppedLabel->hide();
  m_statusText = panel(nullptr);
  status->addWidget(m_statusIcon);
  status->addWidget(m_changesLabel);
  status->addWidget(m_rateLabel);
  status->addWidget(m_droppedLabel);
  status->addWidget(m_statusText, 1);
  layout->addLayout(status);
  SetStatus(":/images/quor_ready_16px.png", QString());

  setMinimumSize(680, 400);
  KEL_ResizeResultsWindow(this);
}

KEL_QuorixMonProcDlg::~KEL_QuorixMonProcDlg() {
  // First: the task manager must not call into this window any more; this
  // waits for a call in progress.
  ClearCallback();
  if (m_timerId >= 0) killTimer(m_timerId);
  // Taken only after the callback is cleared. TaskEventCallback locks the same mutex, so waiting
  // for a running call while holding it would never end.
  std::lock_guard<std::mutex> lock(m_workers);
  m_classifier.StopProcess();
  m_display.StopProcess(1);
}

void KEL_QuorixMonProcDlg::CreateToolBar(QBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addSpacing(2);
  auto add = [&](const char* text, const char* icon, void (KEL_QuorixMonProcDlg::*slot)()) {
    auto* button = new KEL_ToolButton(this, text, 60);
    button->SetSmallIcon(icon);
    button->setAutoRaise(true);
    if (slot) connect(button, &QToolButton::clicked, this, slot);
    row->addWidget(button);
    return button;
  };
  auto separator = [&] {
    row->addSpacing(2);
    row->addWidget(Line(this, QFrame::VLine, 6));
    row->addSpacing(2);
  };
  m_continue = add("C&ontinue", ":/images/quor_play_16px.png", &KEL_QuorixMonProcDlg::ContinueMonitor);
  m_pause = add("&Pause", ":/images/quor_pause.png", &KEL_QuorixMonProcDlg::PauseMonitor);
  m_stop = add("S&top", ":/images/quor_stop_16px.png", &KEL_QuorixMonProcDlg::StopMonitor);
  separator();
  m_reset = add("&Reset", ":/images/quor_refresh.png", &KEL_QuorixMonProcDlg::ResetMonitor);
  separator();
  // There is no slot here because InstantPopup makes a click open the menu.
  m_view = add("&View", ":/images/quor_options_16px.png", nullptr);
  auto* menu = new QMenu(m_view);
  m_viewSize = menu->addAction("View File &Size");
  m_viewSize->setCheckable(true);
  m_viewSize->setChecked(m_context.GetConfigUser()->GetMonitorFileSize());
  m_viewOwner = menu->addAction("View File &Owner");
  m_viewOwner->setCheckable(true);
  m_viewOwner->setChecked(m_context.GetConfigUser()->GetMonitorUserName());
  connect(m_viewSize, &QAction::triggered, this, &KEL_QuorixMonProcDlg::ViewFileSize);
  connect(m_viewOwner, &QAction::triggered, this, &KEL_QuorixMonProcDlg::ViewUserName);
  m_view->setMenu(menu);
  m_view->setPopupMode(QToolButton::InstantPopup);
  m_save = add("S&ave", ":/images/quor_floppy_disk_16px.png", &KEL_QuorixMonProcDlg::SaveReport);
  separator();
  // With a task the button says Hide, since closing through it leaves the task running.
  m_close = add(m_task ? "&Hide" : "&Close", ":/images/quor_close_16px.png", &KEL_QuorixMonProcDlg::CloseDialog);
  row->addStretch(1);
  // They stay disabled until UpdateDialog has looked at the task and calls UpdateControlButtons.
  for (KEL_ToolButton* button : {m_continue, m_pause, m_stop, m_reset, m_save}) button->setEnabled(false);
  layout->addLayout(row);
}

void KEL_QuorixMonProcDlg::CreateMonView() {
  m_list = new QTreeView(m_splitter);
  m_list->setModel(m_changes);
  // The columns before the name take their contents' width as rows come
  // (growing only, and no more once the user sized one); the name takes
  // the rest.
  connect(m_changes, &QAbstractItemModel::rowsInserted, this, &KEL_QuorixMonProcDlg::FitColumns,
          Qt::QueuedConnection);
  connect(m_list->header(), &QHeaderView::sectionResized, this, [this](int column) {
    // The name column follows the window; the others only the user or the fit.
    if (!m_fittingColumns && column < m_changes->NameColumn()) m_userSizedColumns = 1;
  });
  KEL_MakeFlat(m_list);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setIconSize(QSize(16, 16));
  m_list->header()->setSectionsMovable(false);
  m_list->setContextMenuPolicy(Qt::DefaultContextMenu);
  // Mouse events arrive at the viewport and key events at the view itself, so the filter is
  // installed on both.
  m_list->installEventFilter(this);
  m_list->viewport()->installEventFilter(this);
  connect(m_list, &QTreeView::doubleClicked, this, &KEL_QuorixMonProcDlg::ChangeDoubleClicked);
  m_splitter->addWidget(m_list);
  InitMonView();
}

void KEL_QuorixMonProcDlg::InitMonView() {
  const int size = m_context.GetConfigUser()->GetMonitorFileSize() ? 1 : 0;
  const int owner = m_context.GetConfigUser()->GetMonitorUserName() ? 1 : 0;
  // This decides which optional columns exist, so NameColumn must be asked after it.
  m_changes->SetColumns(size, owner);
  // The icon column as narrow as its icon, below the style's least section.
  m_list->header()->setMinimumSectionSize(16);
  m_list->setColumnWidth(0, 24);
  // Date and time stay whole at any font.
  const int dateWidth = std::max(80, m_list->fontMetrics().horizontalAdvance("00/September/0000") + 12);
  m_list->setColumnWidth(1, dateWidth);
  for (int c = 2; c < m_changes->NameColumn(); ++c) m_list->setColumnWidth(c, 80);
  m_list->header()->setStretchLastSection(true);
  // Reset last on purpose. The width calls above emit sectionResized while m_fittingColumns is 0,
  // which the handler takes for resizing by the user; left set, the flag would switch FitColumns
  // off.
  m_userSizedColumns = 0;
  m_columnsFitted = 0;
}

// Called through the event loop, so it runs after the model has finished inserting the rows.
void KEL_QuorixMonProcDlg::FitColumns() {
  if (m_userSizedColumns) return;
  // Tells the sectionResized handler that the following width changes come from the fit and not
  // from the user.
  m_fittingColumns = 1;
  for (int c = 0; c < m_changes->NameColumn(); ++c) {
    // The rows in view only: cheap at any length of the list.
    const int wanted = std::max(static_cast<QAbstractItemView*>(m_list)->sizeHintForColumn(c),
                                m_list->header()->sectionSizeHint(c));
    // A column preset to 80 that needs 60 becomes 60 at the first fit. Later a need of 95 widens
    // it, while one of 50 changes nothing.
    if (wanted > m_list->columnWidth(c) || !m_columnsFitted) m_list->setColumnWidth(c, wanted);
  }
  // The first fit may narrow the preset widths; later ones only grow.
  m_columnsFitted = 1;
  m_fittingColumns = 0;
}

void KEL_QuorixMonProcDlg::CreateClsPanel() {
  m_clsBar = new QFrame(m_splitter);
  m_clsBar->setFixedHeight(std::max(24, fontMetrics().height() + 10));
  auto* row = new QHBoxLayout(m_clsBar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  m_combo = new QComboBox(m_clsBar);
  // The position in this box is also the category mode: it is passed to both workers as a number,
  // and ClsBuildFilter compares it with the KEL_MONCLS constants. The entries must keep the order
  // of those constants.
  m_combo->addItem(QIcon(":/images/quor_filter_all_16px.png"), "Categorize By Extension");
  m_combo->addItem(QIcon(":/images/quor_perf_16px.png"), "Categorize By Change Type");
  m_combo->addItem(QIcon(":/images/quor_user_16px.png"), "Categorize By User Name");
  m_combo->addItem(QIcon(":/images/quor_size_16px.png"), "Categorize By File Size");
  m_combo->addItem(QIcon(":/images/quor_plugin_16px.png"), "Categorize By File Type");
  m_combo->setMinimumWidth(200);
  m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_combo->setToolTip("Category mode");
  row->addWidget(m_combo);
  row->addSpacing(10);
  row->addWidget(Line(m_clsBar, QFrame::HLine, 18), 1);
  row->addSpacing(10);
  m_clsLabel = new KEL_QuorStatusLabel(m_clsBar, 11);
  m_clsLabel->setAlignment(Qt::AlignCenter);
  // The width is measured in bold because the label switches to bold while a filter is active.
  QFont bold = m_clsLabel->font();
  bold.setBold(true);
  m_clsLabel->setMinimumWidth(std::max(220, QFontMetrics(bold).horizontalAdvance("File Filter is Active") + 32));
  SetClsIdle();
  row->addWidget(m_clsLabel);
  row->addSpacing(10);
  row->addWidget(Line(m_clsBar, QFrame::HLine, 18), 1);
  row->addSpacing(10);
  m_progress = new QProgressBar(m_clsBar);
  m_progress->setRange(0, 100);
  m_progress->setValue(100);
  m_progress->setTextVisible(true);
  m_progress->setFixedWidth(120);
  m_progress->setStyleSheet(kPlainBar);
  row->addWidget(m_progress);
  row->addSpacing(4);
  m_clear = new KEL_ToolButton(m_clsBar, 24);
  m_clear->SetSmallIcon(":/images/clear_16px.png");
  m_clear->setAutoRaise(true);
  m_clear->setToolTip("Clear File Filter");
  m_clear->setAccessibleName("Clear File Filter");
  m_clear->setEnabled(false);
  row->addWidget(m_clear);
  row->addSpacing(3);
  // Connected after the entries are added. The first addItem changes the current index, and
  // ClsModeChanged would then use controls that do not exist yet.
  connect(m_combo, &QComboBox::currentIndexChanged, this, &KEL_QuorixMonProcDlg::ClsModeChanged);
  connect(m_clear, &QToolButton::clicked, this, &KEL_QuorixMonProcDlg::ClsClearFilters);
  m_splitter->addWidget(m_clsBar);
}

void KEL_QuorixMonProcDlg::CreateClsView() {
  m_clsList = new QTreeView(m_splitter);
  m_clsList->setModel(m_clsModel);
  m_clsList->setHeaderHidden(true);
  m_clsList->header()->setSectionsMovable(false);
  m_clsList->header()->setStretchLastSection(false);
  KEL_MakeFlat(m_clsList);
  m_clsList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_clsList->setIconSize(QSize(16, 16));
  // One width is needed for each of the kColumns columns, as the loop below reads that many. The
  // last is 124, the bar's 120 pixels and a small margin.
  const int widths[] = {22, 280, 116, 108, KEL_MonClsModel::kBarWidth + 4};
  for (int c = 0; c < KEL_MonClsModel::kColumns; ++c) m_clsList->setColumnWidth(c, widths[c]);
  m_clsList->setContextMenuPolicy(Qt::DefaultContextMenu);
  m_clsList->installEventFilter(this);
  m_clsList->viewport()->installEventFilter(this);
  connect(m_clsList, &QTreeView::doubleClicked, this, &KEL_QuorixMonProcDlg::ClsItemClicked);
  m_splitter->addWidget(m_clsList);
}

void KEL_QuorixMonProcDlg::SetStatus(const char* image, const QString& text) {
  // The timer sets the status of a stored report at each tick, so the icon is rebuilt only when
  // the image changes.
  if (m_statusImage != image) {
    m_statusImage = image;
    m_statusIcon->setPixmap(QIcon(QString::fromLatin1(image)).pixmap(16, 16));
  }
  m_statusText->setText(text);
}

void KEL_QuorixMonProcDlg::SetClsIdle() {
  m_clsLabel->SetBoldFont(0);
  m_clsLabel->SetStatusString(KEL_STATUS_NEUTRAL, kIdleText);
}

int KEL_QuorixMonProcDlg::TaskLive() const { return m_task && Live(m_task->GetStatus()) ? 1 : 0; }

void KEL_QuorixMonProcDlg::ClearCallback() {
  // The exchange makes repeated calls harmless: stopping, closing and the destructor all come
  // here, and the callback is removed once.
  if (m_task && m_callbackSet.exchange(0)) m_task->SetEventCallback(nullptr, nullptr);
}

// --- following

int KEL_QuorixMonProcDlg::UpdateDialog() {
  if (m_task) m_task->SetVisible(1);
  // Records that the window is following a live task. The flag stays set until DoStopProcess
  // clears it, which lets the timer notice that the task has ended.
  m_active = TaskLive();
  UpdateControlButtons();
  UpdateStatusBar();
  // The exchange keeps a second UpdateDialog from registering the callback again.
  if (m_active && !m_callbackSet.exchange(1)) m_task->SetEventCallback(&ForwardEvent, this);
  int started = 0;
  {
    std::lock_guard<std::mutex> lock(m_workers);
    // Comes first because it resets m_filterActive, which StartDisplayLocked hands to the display.
    // It also ends a classifier left running by an earlier call.
    StopClsLocked();
    StartDisplayLocked();
    started = StartClsLocked();
  }
  ClsUpdateView();
  if (!started) KEL_REPORT(KEL_LEVEL_ERROR, "The change categories cannot be built");
  // The list follows the monitor even without categories.
  if (m_timerId < 0) m_timerId = startTimer(kPollMs);
  // The result speaks for the categories alone; the timer runs even when it is 0.
  return started;
}

int KEL_QuorixMonProcDlg::TaskEventCallback(unsigned long event) {
  if (event == 0) {
    // The engine is about to empty the change list both workers read.
    std::lock_guard<std::mutex> lock(m_workers);
    // Both workers have to be stopped before this call returns, since the engine goes on to empty
    // the list afterwards.
    m_display.StopProcess(1);
    if (m_classifier.GetProcessStatus() != KEL_STATE_PENDING) m_classifier.StopProcess();
    m_classifier.ClearAll();
    m_clsStarted = 0;
    m_lastUpdateId = 0;
    // Clearing the model and the labels belongs to the GUI thread, so the timer finishes the job
    // when it sees this flag.
    m_stopRequest.store(1);
  } else if (event == 1) {
    m_restartRequest.store(1);
  }
  return 1;
}

void KEL_QuorixMonProcDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timerId) {
    QDialog::timerEvent(event);
    return;
  }
  // Runs once when the task ends by itself: DoStopProcess clears m_active, so the next tick skips
  // it.
  if (m_task && m_active && !Live(m_task->GetStatus())) DoStopProcess(0);
  UpdateStatusBar();
  if (m_engine) {
    const long long session = m_engine->GetSessionId();
    // A new session ID means that the rows listed so far belong to an earlier session, so they are
    // dropped before new ones are appended.
    if (session != m_lastSession) {
      m_lastSession = session;
      m_changes->Clear();
    }
  }
  // Must be called before the mutex is taken below, because it locks the same mutex itself and
  // std::mutex is not recursive.
  UpdateMonView(kChangesPerTick);
  int refresh = 0;
  {
    std::lock_guard<std::mutex> lock(m_workers);
    // At most one request is handled in a tick. If a stop and a restart are both waiting, the stop
    // goes first and the restart keeps its flag until the next tick, so a restart is not undone by
    // an older stop.
    if (m_stopRequest.exchange(0)) {
      StopClsLocked();
    } else if (m_restartRequest.exchange(0)) {
      m_changes->Clear();
      StartDisplayLocked();
      StartClsLocked();
    } else if ((m_active || m_clsStarted) && m_classifier.GetUpdateId() != m_lastUpdateId) {
      // The ID is stored before the categories are copied. An update that arrives during the copy
      // gives a different ID and so another refresh at the next tick.
      m_lastUpdateId = m_classifier.GetUpdateId();
      refresh = 1;
    }
    if (refresh) ClsUpdateViewLocked();
  }
}

int KEL_QuorixMonProcDlg::UpdateMonView(unsigned long count) {
  std::vector<KEL_MonChangeModel::Row> rows;
  uint32_t startId = 0;
  uint32_t changes = 0;
  uint32_t shown = 0;
  {
    std::lock_guard<std::mutex> lock(m_workers);
    std::vector<tagKEL_MONITOR_CHANGE*> records;
    tagKEL_MONITOR_CHANGE* record = nullptr;
    // The size is tested first, so no record is taken from the queue that would not be used. With
    // a count of 100 the rest waits for the next tick.
    while (records.size() < count && m_display.GetOutputQueue()->GetData(&record, 0))
      if (record) records.push_back(record);
    {
      // The engine may still be filling the report, so the paths and IDs are read under its lock.
      // The order is m_workers first and the report's lock inside it, as in ClsUpdateViewLocked;
      // turning it round in one place could deadlock.
      KEL_MonReportLock reportLock(m_report);
      for (tagKEL_MONITOR_CHANGE* change : records)
        rows.push_back(KEL_MonChangeModel::MakeRow(*change, m_report->GetPathHash()->GetPath(change->dirId)));
      startId = m_report->GetStartId();
      changes = m_report->GetChangeCount();
    }
    // The records go back to the display only after their rows have been made. Nothing below may
    // use these pointers.
    for (tagKEL_MONITOR_CHANGE* change : records) m_display.ReleaseChange(change);
    shown = m_display.GetLastStopId();
  }
  const int added = static_cast<int>(rows.size());
  // The rows are moved away here, which is why their number was saved first.
  m_changes->Append(std::move(rows));
  // The window lists the newest changes only (0: all); the engine's report
  // keeps what it keeps, so a save still holds every recorded change. The
  // engine's own maximum applies too while actions are off (with actions
  // on it resets the whole session instead).
  const uint64_t listed = m_operation ? m_operation->GetListChanges() : KEL_MON_DEFAULT_LIST_CHANGES;
  // A list setting of 0 becomes the largest number, so it limits nothing. With 5000 set, an engine
  // maximum of 2000 and actions off, the limit is 2000.
  uint64_t limit = listed ? listed : UINT64_MAX;
  if (m_operation && !m_operation->GetEnableActions())
    limit = std::min<uint64_t>(limit, m_operation->GetMaxChange());
  // With 5100 rows and a limit of 5000, the 100 oldest go. The test also keeps the unsigned
  // subtraction from wrapping.
  if (m_changes->Count() > limit) m_changes->RemoveOldest(m_changes->Count() - static_cast<size_t>(limit));
  ShowDropped();
  // Scrolls to the newest row, but only when rows came in, so on a quiet monitor the user can look
  // at older ones undisturbed.
  if (added && m_changes->Count()) m_list->scrollTo(m_changes->index(static_cast<int>(m_changes->Count()) - 1, 0));
  // How far the display has come through the report's changes.
  int percent = 0;
  // With start ID 1000, 400 changes and 1100 as the last ID shown, this is 100 * 100 / 400 = 25
  // percent. The product is formed in 64 bits, and the result is held at 100.
  if (changes && shown > startId) percent = static_cast<int>(std::min<uint64_t>(100, (uint64_t{shown} - startId) * 100 / changes));
  SetCatchUp(percent);
  return added;
}

void KEL_QuorixMonProcDlg::ShowDropped() {
  const uint64_t dropped = m_changes->Dropped();
  m_droppedLabel->setVisible(dropped != 0);
  if (dropped)
    m_droppedLabel->setText(QString("%1 older changes not shown").arg(static_cast<qulonglong>(dropped)));
}

void KEL_QuorixMonProcDlg::SetCatchUp(int percent) {
  const char* style = percent >= 1 && percent <= 99 ? kAmberBar : kPlainBar;
  // Setting a style sheet makes the widget work out its style again, so it is done only when the
  // style really changes and not at each tick.
  if (m_progress->styleSheet() != QLatin1String(style)) m_progress->setStyleSheet(style);
  m_progress->setValue(percent);
}

int KEL_QuorixMonProcDlg::UpdateStatusBar() {
  uint32_t changes = 0;
  uint32_t recorded = 0;
  double rate = 0;
  {
    // The values are copied under the lock and the labels are written after it, so the engine does
    // not wait for the widgets.
    KEL_MonReportLock lock(m_report);
    changes = m_report->GetChangeCount();
    recorded = m_report->GetStopId();
    rate = m_report->GetChangesPerSec();
  }
  // A live run's rate is what came in over the last seconds; a stored
  // report shows the rate it was saved with.
  if (m_task) {
    m_rate.Add(KEL_GetTickCount64(), recorded);
    rate = m_rate.PerSecond();
  }
  m_changesLabel->setText(QString::asprintf("Changes: %ld", static_cast<long>(changes)));
  m_rateLabel->setText(QString::asprintf("Rate: %.2f Changes/Sec", rate));
  // Without a task there is no state to follow, so the report's title takes the place of the
  // status text.
  if (!m_task) {
    SetStatus(":/images/quor_idle_16px.png", QString::fromUtf8(m_report->GetReportTitle()));
    return 1;
  }
  const uint32_t state = m_task->GetStatus();
  // The counts above are renewed at each call, but the status text only when the state differs
  // from the last one seen.
  if (state == m_lastState) return 1;
  m_lastState = state;
  switch (state) {
    case KEL_STATE_FAILED:
    case KEL_STATE_ABORTED: SetStatus(":/images/quor_error_16px.png", "Operation Failed"); break;
    case KEL_STATE_COMPLETED: SetStatus(":/images/quor_ready_16px.png", "Operation Successfully Completed"); break;
    case KEL_STATE_PENDING:
      SetStatus(":/images/quor_idle_16px.png", "Pending, Press 'Continue' To Resume ...");
      break;
    case KEL_STATE_RUNNING: SetStatus(":/images/quor_ready_16px.png", "Disk Monitor is Active ..."); break;
    case KEL_STATE_PAUSED:
      SetStatus(":/images/quor_warning_16px.png", "Paused, Press 'Continue' To Resume ...");
      break;
    case KEL_STATE_CANCELED: SetStatus(":/images/quor_warning_16px.png", "Operation Canceled"); break;
    case KEL_STATE_COMPLETED_ERRORS:
    case KEL_STATE_COMPLETED_FINDINGS:
      SetStatus(":/images/quor_warning_16px.png", "Operation Completed With Errors");
      break;
    default: SetStatus(":/images/quor_idle_16px.png", "Disk Monitor"); break;
  }
  return 1;
}

int KEL_QuorixMonProcDlg::UpdateControlButtons() {
  const uint32_t state = m_task ? m_task->GetStatus() : 0;
  // Judged by m_active and not by the status alone, so the buttons go off as soon as DoStopProcess
  // has cleared the flag.
  const int live = m_active && m_task;
  m_stop->setEnabled(live);
  m_reset->setEnabled(live);
  m_continue->setEnabled(live && (state == KEL_STATE_PENDING || state == KEL_STATE_PAUSED));
  m_pause->setEnabled(live && state == KEL_STATE_RUNNING);
  uint32_t changes = 0;
  {
    KEL_MonReportLock lock(m_report);
    changes = m_report->GetChangeCount();
  }
  // Saving waits until the window no longer follows a running monitor, and needs at least one
  // recorded change.
  m_save->setEnabled(!m_active && changes > 0);
  return 1;
}

// --- task commands

void KEL_QuorixMonProcDlg::PauseMonitor() {
  if (!m_task || !m_active || m_task->GetStatus() != KEL_STATE_RUNNING) return;
  if (m_taskManager) m_taskManager->PauseTask(m_task->GetTaskId());
  // Set by hand, because a timer tick renews these buttons only when the task has ended.
  m_pause->setEnabled(false);
  m_continue->setEnabled(true);
  UpdateStatusBar();
}

void KEL_QuorixMonProcDlg::ContinueMonitor() {
  if (!m_task || !m_active || m_task->GetStatus() != KEL_STATE_PAUSED) return;
  if (m_taskManager) m_taskManager->ContinueTask(m_task->GetTaskId());
  m_pause->setEnabled(true);
  m_continue->setEnabled(false);
  UpdateStatusBar();
}

void KEL_QuorixMonProcDlg::StopMonitor() { DoStopProcess(0); }

// Returns 0 only when the user was asked and declined. Without a task or a task manager there is
// nothing to stop, and 1 lets a closing window go on.
int KEL_QuorixMonProcDlg::DoStopProcess(int ask) {
  if (!m_task || !m_taskManager) return 1;
  const uint32_t state = m_task->GetStatus();
  if (ask && (state == KEL_STATE_RUNNING || state == KEL_STATE_PAUSED)) {
    if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning", "Monitoring in progress, do you want to stop?",
                               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return 0;
  }
  // The status is read again because the task may have ended while the question was open.
  if (Live(m_task->GetStatus())) m_taskManager->StopTask(m_task->GetTaskId());
  m_active = 0;
  ClearCallback();
  UpdateStatusBar();
  UpdateControlButtons();
  return 1;
}

void KEL_QuorixMonProcDlg::ResetMonitor() {
  {
    // Both workers stop before the engine is reset, as they read the report that the reset works
    // on.
    std::lock_guard<std::mutex> lock(m_workers);
    m_display.StopProcess(1);
    StopClsLocked();
  }
  // The mutex is free during this call. TaskEventCallback locks it too, so holding it here could
  // block an event that the reset leads to.
  if (m_engine) m_engine->Reset();
  m_changes->Clear();
  {
    std::lock_guard<std::mutex> lock(m_workers);
    // The filter is off by now, since StopClsLocked cleared m_filterActive, so the display starts
    // again with the full list.
    StartDisplayLocked();
    StartClsLocked();
  }
  UpdateStatusBar();
}

void KEL_QuorixMonProcDlg::ChangeDoubleClicked(const QModelIndex&) {}

int KEL_QuorixMonProcDlg::ContextMenuEvent(QContextMenuEvent*) { return 1; }

void KEL_QuorixMonProcDlg::ViewFileSize() {
  KEL_QuorConfigUser* user = m_context.GetConfigUser();
  user->SetMonitorFileSize(user->GetMonitorFileSize() ? 0 : 1);
  ViewChanged();
}

void KEL_QuorixMonProcDlg::ViewUserName() {
  KEL_QuorConfigUser* user = m_context.GetConfigUser();
  user->SetMonitorUserName(user->GetMonitorUserName() ? 0 : 1);
  ViewChanged();
}

void KEL_QuorixMonProcDlg::ViewChanged() {
  // The whole report is listed again in the new columns.
  if (m_timerId >= 0) killTimer(m_timerId);
  // The value -1 means that no timer runs; UpdateDialog and the destructor test for it.
  m_timerId = -1;
  int started = 0;
  {
    std::lock_guard<std::mutex> lock(m_workers);
    m_display.StopProcess(0);
    // The old rows go before InitMonView changes the columns, so no row made for the former layout
    // remains.
    m_changes->Clear();
    InitMonView();
    // This also drops an active category filter, and the display is started after it so that it
    // sees the cleared flag.
    StopClsLocked();
    started = StartClsLocked();
    StartDisplayLocked();
  }
  // setChecked does not emit triggered, so showing the stored setting does not call the toggle
  // methods again.
  m_viewSize->setChecked(m_context.GetConfigUser()->GetMonitorFileSize());
  m_viewOwner->setChecked(m_context.GetConfigUser()->GetMonitorUserName());
  if (!started) KEL_REPORT(KEL_LEVEL_ERROR, "The change categories cannot be built");
  m_timerId = startTimer(kPollMs);
}

// --- closing

void KEL_QuorixMonProcDlg::CloseDialog() {
  // A standalone window with a live task is only minimized and goes on following it. In other
  // cases the dialog closes without stopping the task.
  if (m_standalone && TaskLive()) {
    setWindowState(windowState() | Qt::WindowMinimized);
    return;
  }
  ClearCallback();
  accept();
}

void KEL_QuorixMonProcDlg::closeEvent(QCloseEvent* event) {
  // Only a standalone window stops its task when closed, and a No to the question keeps it open.
  // Otherwise the task goes on without the window.
  if (m_standalone && !DoStopProcess(1)) {
    event->ignore();
    return;
  }
  ClearCallback();
  event->accept();
  QDialog::closeEvent(event);
}

void KEL_QuorixMonProcDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // The first Escape stops a running monitor, and a second one closes the window.
    if (m_active)
      StopMonitor();
    else
      reject();
    return;
  }
  // Other keys do not reach QDialog's handler, so Enter does not press a default button there.
  event->ignore();
}

void KEL_QuorixMonProcDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The name column takes what the fixed columns leave: a window 1000 wide gives it 600, and one
  // below 520 would still give it 120.
  m_clsList->setColumnWidth(1, std::max(120, width() - kClsNameMargin));
}

bool KEL_QuorixMonProcDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ContextMenu) {
    if (watched == m_list || watched == m_list->viewport()) {
      ContextMenuEvent(static_cast<QContextMenuEvent*>(event));
      // Returning true ends the event here, so the view does not handle it a second time.
      return true;
    }
    if (watched == m_clsList || watched == m_clsList->viewport()) {
      ContextMenuEventCls(static_cast<QContextMenuEvent*>(event));
      return true;
    }
  }
  // Escape in the category list clears the filter, or the selection if there is no filter. It is
  // consumed in both cases; otherwise it could reach keyPressEvent and stop the monitor.
  if (watched == m_clsList && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    if (m_filterActive)
      ClsClearFilters();
    else
      m_clsList->clearSelection();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// --- the category panel

int KEL_QuorixMonProcDlg::StartDisplayLocked() {
  // The filter flag and the mode are passed at the start, so callers set m_filterActive before
  // they call this.
  return m_display.StartProcess(m_report, m_filterActive, static_cast<uint32_t>(m_combo->currentIndex()));
}

int KEL_QuorixMonProcDlg::StartCls() {
  int started = 0;
  {
    std::lock_guard<std::mutex> lock(m_workers);
    started = StartClsLocked();
  }
  return started;
}

int KEL_QuorixMonProcDlg::StartClsLocked() {
  // Unlike StopClsLocked, this keeps m_filterActive and the filter's label, so the classifier can
  // be restarted while a filter applies.
  if (m_classifier.GetProcessStatus() != KEL_STATE_PENDING) m_classifier.StopProcess();
  m_classifier.ClearAll();
  m_clsModel->Clear();
  m_lastUpdateId = 0;
  if (!m_filterActive) SetClsIdle();
  if (!m_classifier.StartProcess(m_report, static_cast<uint32_t>(m_combo->currentIndex()))) return 0;
  // Lets the timer refresh the categories for a stored report too, where m_active is 0.
  m_clsStarted = 1;
  return 1;
}

void KEL_QuorixMonProcDlg::StopCls() {
  std::lock_guard<std::mutex> lock(m_workers);
  StopClsLocked();
}

void KEL_QuorixMonProcDlg::StopClsLocked() {
  // The worker is stopped before its table is cleared, so it does not add to records that are
  // being removed.
  if (m_classifier.GetProcessStatus() != KEL_STATE_PENDING) m_classifier.StopProcess();
  m_classifier.ClearAll();
  m_clsModel->Clear();
  SetClsIdle();
  m_filterActive = 0;
  m_clsStarted = 0;
  m_lastUpdateId = 0;
  m_clear->setEnabled(false);
}

void KEL_QuorixMonProcDlg::ClsUpdateView() {
  std::lock_guard<std::mutex> lock(m_workers);
  ClsUpdateViewLocked();
}

void KEL_QuorixMonProcDlg::ClsUpdateViewLocked() {
  // The model reset in UpdateCategories drops the selection and the current row, so both are saved
  // by name and put back afterwards. A category that is no longer listed is left out.
  const std::vector<std::string> names = SelectedNames();
  const std::string current = m_clsModel->NameAt(m_clsList->currentIndex());
  m_clsModel->UpdateCategories();
  QItemSelectionModel* selection = m_clsList->selectionModel();
  for (const std::string& name : names) {
    const QModelIndex index = m_clsModel->IndexOfName(name);
    if (index.isValid()) selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  const QModelIndex focus = m_clsModel->IndexOfName(current);
  // NoUpdate moves the keyboard focus without touching the selection restored above.
  if (focus.isValid()) selection->setCurrentIndex(focus, QItemSelectionModel::NoUpdate);
}

std::vector<std::string> KEL_QuorixMonProcDlg::SelectedNames() const {
  std::vector<std::string> names;
  // Column 0 stands for the row, so each fully selected row is returned once.
  for (const QModelIndex& index : m_clsList->selectionModel()->selectedRows(0)) {
    std::string name = m_clsModel->NameAt(index);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

void KEL_QuorixMonProcDlg::ClsModeChanged(int) {
  // Has to come before the lock, because ClsClearFilters takes the same mutex. It also restarts
  // the display without the filter, which StopClsLocked does not do.
  if (m_filterActive) ClsClearFilters();
  std::lock_guard<std::mutex> lock(m_workers);
  StopClsLocked();
  StartClsLocked();
}

void KEL_QuorixMonProcDlg::ClsItemClicked(const QModelIndex& index) {
  if (index.isValid()) ClsSetFilters();
}

// Writes straight into the display's own filter objects, so the display must be stopped first, as
// ClsSetFilters does. Returns 0 when no filter could be built.
int KEL_QuorixMonProcDlg::ClsBuildFilter(const std::vector<std::string>& names) {
  switch (m_combo->currentIndex()) {
    case KEL_MONCLS_EXTENSION:
      return KEL_CatBuildRules(KEL_CatRuleKind::kExtension, names, m_context.GetConfigUser(),
                               m_display.GetClsFilter());
    case KEL_MONCLS_SIZE:
      return KEL_CatBuildRules(KEL_CatRuleKind::kSize, names, m_context.GetConfigUser(),
                               m_display.GetClsFilter());
    case KEL_MONCLS_PLUGIN:
      return KEL_CatBuildRules(KEL_CatRuleKind::kPlugin, names, m_context.GetConfigUser(),
                               m_display.GetClsFilter());
    case KEL_MONCLS_CHANGE_TYPE: {
      int* flags = m_display.GetClsTypeFilter();
      // There is one flag for each change kind from 0 to 4. Clearing them first removes the choice
      // of an earlier filter.
      std::fill(flags, flags + 5, 0);
      for (const std::string& name : names) {
        const int row = m_clsModel->RowOfName(name);
        if (row < 0) continue;
        const uint32_t kind = m_clsModel->GetCategories()[static_cast<size_t>(row)].kind;
        // Both halves of a rename are one category.
        if (kind == 3 || kind == 4) {
          // Choosing a category of kind 3 sets the flags 3 and 4, so the changes of both kinds are
          // listed.
          flags[3] = flags[4] = 1;
        } else if (kind < 5) {
          // The bound above keeps an unexpected kind from writing past the five flags.
          flags[kind] = 1;
        }
      }
      return 1;
    }
    case KEL_MONCLS_USER: {
      std::vector<std::string>* owners = m_display.GetClsUserFilter();
      owners->clear();
      owners->insert(owners->end(), names.begin(), names.end());
      return 1;
    }
    default: return 0;
  }
}

void KEL_QuorixMonProcDlg::ClsSetFilters() {
  const std::vector<std::string> names = SelectedNames();
  std::lock_guard<std::mutex> lock(m_workers);
  // The display reads the filter while it runs, so it is stopped before the filter is rebuilt.
  m_display.StopProcess(1);
  // Cleared before the build, so that a failed build restarts the display without a filter.
  m_filterActive = 0;
  if (!ClsBuildFilter(names)) {
    // Not a silent stall: the list shows the whole report again and says so.
    KEL_REPORT(KEL_LEVEL_ERROR, "The category filter cannot be built; all changes are listed");
    m_display.ClearAll(1);
    m_clear->setEnabled(false);
    SetClsIdle();
    m_clsModel->MarkSelected({});
    m_changes->Clear();
    StartDisplayLocked();
    return;
  }
  // Takes the report's lock inside m_workers, the same order as elsewhere in this window.
  m_clsModel->MarkSelected(names);
  m_filterActive = 1;
  m_clsLabel->SetBoldFont(1);
  m_clsLabel->SetStatusString(KEL_STATUS_INFO, "File Filter is Active");
  m_clear->setEnabled(true);
  // The rows listed under the former filter go before the restarted display delivers new ones.
  m_changes->Clear();
  // Started even when the display refuses (rules without a rule, as with no
  // category selected): then the filter passes nothing and the list stays
  // empty.
  StartDisplayLocked();
}

void KEL_QuorixMonProcDlg::ClsClearFilters() {
  std::lock_guard<std::mutex> lock(m_workers);
  m_display.StopProcess(1);
  m_filterActive = 0;
  m_clear->setEnabled(false);
  SetClsIdle();
  m_clsList->clearSelection();
  // The current row is cleared as well, so the next refresh has no focus to restore.
  m_clsList->setCurrentIndex(QModelIndex());
  m_clsModel->MarkSelected({});
  m_changes->Clear();
  StartDisplayLocked();
}

void KEL_QuorixMonProcDlg::ContextMenuEventCls(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* apply = menu.addAction(QIcon(":/images/quor_filter_all_16px.png"), "&Apply Selected Filters ...");
  // Applying needs classified files; without them there is no category to choose.
  apply->setEnabled(m_classifier.GetTotalFiles() != 0);
  QAction* clear = menu.addAction(QIcon(":/images/clear_16px.png"), "&Clear Selected Filters");
  clear->setEnabled(m_filterActive != 0);
  connect(apply, &QAction::triggered, this, &KEL_QuorixMonProcDlg::ClsSetFilters);
  connect(clear, &QAction::triggered, this, &KEL_QuorixMonProcDlg::ClsClearFilters);
  // The menu is a local object. exec returns after it has closed, so the chosen action's slot runs
  // while the menu still exists.
  menu.exec(event->globalPos());
}
