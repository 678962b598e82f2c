#include "app/mainwindow/KEL_QuorixGui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_ConfigTools.h"
#include "app/mainwindow/KEL_Startup.h"
#include "app/mainwindow/KEL_UpdateCheck.h"
#include "app/mainwindow/KEL_WindowHosts.h"
#include "app/mainwindow/KEL_WindowViewHost.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_NewItems.h"
#include "app/navigator/KEL_PlainIconSource.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixNavigator.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "app/panels/KEL_MultiView.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "gui/appoptions/KEL_QuorAboutDlg.h"
#include "gui/appoptions/KEL_QuorixOptionsDlg.h"
#include "gui/appoptions/KEL_QuorixOptionsTabG.h"
#include "gui/dialogs/KEL_JobsDlg.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorLogDlg.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/reportdb/KEL_SqlReportsDlg.h"
#include "platform/path/KEL_Path.h"

namespace {

constexpr int kTimerMs = 500;
constexpr size_t kMessageBuffer = 512;

// The part of the primary screen windows may use (the whole virtual desktop
// may span screens a window should not straddle).
QRect AvailableArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// "%d " per size.
std::string SizesText(const QList<int>& sizes) {
  std::string text;
  for (int size : sizes) text += std::to_string(size) + " ";
  return text;
}

// Reads blank-separated sizes; 0 when one is 0 or no number (the window then
// takes its defaults). *count = sizes read.
int ReadSizes(const char* text, QList<int>* sizes) {
  sizes->clear();
  const char* p = text;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    const std::string token(start, p);
    const long value = std::strtol(token.c_str(), nullptr, 10);
    if (value <= 0 || value > INT_MAX) return 0;
    sizes->append(static_cast<int>(value));
  }
  return 1;
}

void CentreOnScreen(QWidget* widget) {
  const QRect area = AvailableArea();
  const int width = std::min(widget->width(), area.width());
  const int height = std::min(widget->height(), area.height());
  widget->resize(width, height);
  widget->move(area.x() + area.width() / 2 - width / 2, area.y() + area.height() / 2 - height / 2);
}

QLabel* MakeStatusLabel(QStatusBar* bar, int indent, const char* text) {
  auto* label = new QLabel(bar);
  label->setIndent(indent);
  label->setText(text);
  return label;
}

QToolButton* MakeLabelButton(QLabel* label, const char* tip, const char* icon) {
  auto* button = new QToolButton(label);
  button->setGeometry(1, 1, 16, 16);
  // Colours from the palette; the focus framed in the highlight colour.
  button->setStyleSheet(
      "QToolButton { border: 1px solid transparent; background-color: none; } QToolButton:hover { "
      "border: 1px solid palette(mid); border-radius: 2px; background-color: palette(midlight); } "
      "QToolButton:focus { border: 1px solid palette(highlight); border-radius: 2px; }");
  button->setIconSize(QSize(14, 14));
  button->setAutoRaise(true);
  button->setToolTip(tip);
  button->setIcon(KEL_ImageIcon(icon));
  return button;
}

}  // namespace

// --- construction and shut-down ----------------------------------------------

KEL_QuorixGui::KEL_QuorixGui(KEL_AppContext& context, QWidget* parent)
    : QMainWindow(parent),
      m_actions(new KEL_MainActions(this)),
      m_context(context),
      m_expManager(std::make_unique<KEL_ExpManager>(m_context.GetConfig(), m_context.GetConfigUser(), 1,
                                                   std::make_shared<KEL_PlainIconSource>())),
      m_viewHost(std::make_unique<KEL_WindowViewHost>(*this)),
      m_selection(std::make_unique<KEL_SelectionModel>(m_context, *m_expManager, m_viewHost->SelectionHost())),
      m_dirView(std::make_unique<KEL_DirViewController>(*m_viewHost, m_context, *m_expManager, *m_selection)),
      m_location(std::make_unique<KEL_LocationController>(*m_viewHost, m_context, *m_expManager, *m_dirView)),
      m_newItems(std::make_unique<KEL_NewItems>(*this, m_context, *m_expManager, *m_dirView, *m_selection,
                                                *m_location)),
      m_hosts(std::make_unique<KEL_WindowHosts>(*this, m_context)) {
  connect(m_hosts->GetCommandEditors(), &KEL_CommandEditors::CommandListUpdated, this,
          &KEL_QuorixGui::CommandListUpdated);
  m_updateCheck = std::make_unique<KEL_UpdateCheck>(m_context, this);
  connect(m_updateCheck.get(), &KEL_UpdateCheck::UpdateFound, this, &KEL_QuorixGui::ShowUpdateLink);
  setWindowIcon(KEL_ImageIcon(":/images/quorix_16px.png"));
  // Last: from here on every report reaches the window.
  KEL_SetErrorCallback(&KEL_QuorixGui::ReportCallback, this);
}

KEL_QuorConfig* KEL_QuorixGui::GetConfig() { return m_context.GetConfig(); }
KEL_QuorConfigUser* KEL_QuorixGui::GetConfigUser() { return m_context.GetConfigUser(); }
KEL_QuorLog* KEL_QuorixGui::GetLog() { return m_context.GetLog(); }
KEL_ConfigObj* KEL_QuorixGui::GetParams() { return m_context.GetParams(); }
KEL_TaskManager* KEL_QuorixGui::GetTaskManager() { return m_context.GetTaskManager(); }
int KEL_QuorixGui::IsReading() const { return m_dirView->IsReading(); }
KEL_QuorixNavigator* KEL_QuorixGui::GetNavigator() const { return m_location->GetNavigator(); }

KEL_Launcher* KEL_QuorixGui::GetLauncher() { return m_hosts->GetLauncher(); }
const KEL_Launcher* KEL_QuorixGui::GetLauncher() const { return m_hosts->GetLauncher(); }
void KEL_QuorixGui::SetLauncher(std::unique_ptr<KEL_Launcher> launcher) {
  m_hosts->SetLauncher(std::move(launcher));
}
KEL_CommandEditors* KEL_QuorixGui::GetCommandEditors() { return m_hosts->GetCommandEditors(); }
KEL_ConfigTools* KEL_QuorixGui::GetConfigTools() { return m_hosts->GetConfigTools(); }

KEL_QuorixGui::~KEL_QuorixGui() {
  // The reader stops in its own destructor, before the configurations go.
  if (m_timerId != -1) {
    killTimer(m_timerId);
    m_timerId = -1;
  }
  m_context.GetTaskManager()->StopAll();
  if (m_interfaceBuilt) {
    if (m_leftPanel) m_context.GetConfigUser()->SetLMultiView(m_leftPanel->GetViewType());
    if (m_rightPanel) m_context.GetConfigUser()->SetRMultiView(m_rightPanel->GetViewType());
    if (m_thirdPanel) m_context.GetConfigUser()->SetSMultiView(m_thirdPanel->GetViewType());
    m_context.GetConfigUser()->SetLayoutId(m_layoutId);
    SaveGeometry();
    // Nobody is left to tell about a failed save.
    m_context.GetConfigUser()->SaveConfig();
  }
  // Reports made while the members go away (the reader's and the task
  // manager's threads end in their destructors) must not reach the log.
  KEL_SetErrorCallback(&KEL_QuorixGui::ShutdownCallback, nullptr);
  // The view's children outlive this body: a header resized while Qt takes
  // them down must not call back into members already gone.
  if (m_treeWidget) m_treeWidget->header()->disconnect(this);
}

// --- reports -------------------------------------------------------------------

void KEL_QuorixGui::ReportCallback(void* context, int level, const char* /*unit*/, int /*line*/,
                                   const char* text) {
  static_cast<KEL_QuorixGui*>(context)->HandleReport(level, text ? text : "");
}

void KEL_QuorixGui::ShutdownCallback(void* /*context*/, int level, const char* /*unit*/,
                                     int /*line*/, const char* text) {
  if (level >= KEL_LEVEL_WARNING) std::fprintf(stderr, "%s\n", text ? text : "");
}

int KEL_QuorixGui::HandleReport(int level, const char* text) {
  const bool guiThread = QCoreApplication::instance() &&
                         QThread::currentThread() == QCoreApplication::instance()->thread();
  // A box can only be shown on the GUI thread, and a debug note is no
  // reason to stop the user.
  if (!m_initialised.load() && guiThread && level >= KEL_LEVEL_INFO) {
    ShowMessage(level, "%s", text);
  } else {
    m_context.GetLog()->AddReport(static_cast<uint32_t>(level), text);
  }
  return 1;
}

int KEL_QuorixGui::ShowMessage(int level, const char* format, ...) {
  char buffer[kMessageBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  KEL_GuiPrompt::Kind kind = KEL_GuiPrompt::Critical;
  const char* title = "Error";
  if (level == KEL_LEVEL_INFO) {
    kind = KEL_GuiPrompt::Information;
    title = "Message";
  } else if (level == KEL_LEVEL_WARNING) {
    kind = KEL_GuiPrompt::Warning;
    title = "Warning";
  }
  KEL_GuiPrompt::Message(this, kind, title, QString::fromUtf8(buffer));
  return 1;
}

void KEL_QuorixGui::ViewMessageConsole() {
  if (m_hooks.viewConsole) {
    m_hooks.viewConsole();
    return;
  }
  m_consoleOpen = 1;
  KEL_QuorLogDlg dialog(this, "Message Console", m_context.GetLog(), 5);
  dialog.exec();
  m_consoleOpen = 0;
}

// --- the loaded context and later starts -------------------------------------------

int KEL_QuorixGui::RestoreWindow() {
  if (m_trayIcon) {
    SysTrayShowWindow();
    raise();
    return 1;
  }
  if (isMaximized()) {
    showMaximized();
  } else {
    showNormal();
  }
  raise();
  activateWindow();
  return 1;
}

int KEL_QuorixGui::AdoptContext() {
  setWindowTitle(KEL_QUOR_PRODUCT_NAME);
  ReadAdvancedFlags();
  m_viewMode = static_cast<int>(m_context.GetConfigUser()->GetViewMode());
  if (!m_expManager->Init(m_viewMode)) return 0;
  return 1;
}

int KEL_QuorixGui::ReadAdvancedFlags() {
  m_directoryButtons = m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_SHOW_DIRECTORY_BUTTONS);
  m_hideExtensions = m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_HIDE_EXTENSIONS);
  m_renameWithExtensions = m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_RENAME_WITH_EXTENSIONS);
  m_minimiseToTray = m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_MINIMIZE_TO_TRAY);
  m_context.GetLog()->SetMaxDebugMessage(m_context.GetConfigUser()->GetMaxLogMessage());
  return 1;
}

int KEL_QuorixGui::InitInterface() {
  setMinimumSize(640, 400);
  resize(1024, 640);
  m_actions->CreateMenus(menuBar());
  CreateToolBar();
  CreateNavigationBar();
  CreateStatusBar();

  m_mainSplitter = new QSplitter(Qt::Vertical, this);
  m_view = new KEL_QuorixView(m_mainSplitter, m_viewHost.get());
  m_view->setMinimumHeight(200);
  m_view->setMinimumWidth(400);
  m_mainSplitter->addWidget(m_view);
  m_treeWidget = m_view->GetTreeWidget();
  m_listWidget = m_view->GetListWidget();
  m_treeWidget->setRootIsDecorated(false);
  m_treeWidget->setUniformRowHeights(true);
  m_treeWidget->setSortingEnabled(false);
  m_treeWidget->setItemsExpandable(false);
  m_treeWidget->setAllColumnsShowFocus(true);
  m_dirView->AttachView(m_view);
  KEL_SelectionModel* selection = m_selection.get();
  connect(m_treeWidget, &QAbstractItemView::clicked, selection,
          &KEL_SelectionModel::TreeItemSelected);
  connect(m_listWidget, &QAbstractItemView::clicked, selection,
          &KEL_SelectionModel::ListItemSelected);
  connect(m_treeWidget, &QAbstractItemView::activated, selection,
          &KEL_SelectionModel::OpenActivatedRow);
  connect(m_listWidget, &QAbstractItemView::activated, selection,
          &KEL_SelectionModel::OpenActivatedRow);
  // A wider or narrower view gives its room to the names again.
  auto refit = [this] {
    if (m_interfaceBuilt && !m_dirView->IsReading()) m_dirView->FitViewToContents();
  };
  connect(m_treeWidget, &KEL_QuorixTreeWidget::ViewportResized, this, refit);
  connect(m_listWidget, &KEL_QuorixListWidget::ViewportResized, this, refit);
  setCentralWidget(m_mainSplitter);

  m_panelSplitter = new QSplitter(Qt::Horizontal, m_mainSplitter);
  m_mainSplitter->addWidget(m_panelSplitter);
  m_leftPanel = new KEL_MultiView(m_panelSplitter, m_viewHost.get(), m_context.GetConfigUser()->GetLMultiView(),
                                  m_expManager.get(), m_context);
  m_panelSplitter->addWidget(m_leftPanel);
  m_rightPanel = new KEL_MultiView(m_panelSplitter, m_viewHost.get(), m_context.GetConfigUser()->GetRMultiView(),
                                   m_expManager.get(), m_context);
  m_panelSplitter->addWidget(m_rightPanel);

  // The view starts at the computer root: the disk list.
  m_dirView->SetupDiskListColumns();
  m_view->SetViewMode(1, m_viewMode);
  m_mainSplitter->setChildrenCollapsible(false);
  m_panelSplitter->setChildrenCollapsible(false);
  // Layout 0 is what was just built; its sizes are not applied at start.
  if (m_context.GetConfigUser()->GetLayoutId() != 0) ApplyLayout(m_context.GetConfigUser()->GetLayoutId());

  m_initialised = 1;
  m_interfaceBuilt = 1;
  m_location->UnlockView();
  m_location->RefreshHistoryViews();
  m_location->UpdateHistoryButtons();
  m_location->OpenLocation(KEL_EXP_COMPUTER_ROOT, 1, 1);
  m_updateCheck->Start();

  m_timerId = startTimer(kTimerMs);
  if (m_timerId == 0) {
    m_timerId = -1;
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start update timer");
    return 0;
  }
  KEL_REPORT(KEL_LEVEL_INFO, "%s: Started ...", KEL_QUOR_PRODUCT_NAME);
  return 1;
}

// --- toolbar and navigation bar ---------------------------------------------------

int KEL_QuorixGui::CreateToolBar() {
  m_toolBar = addToolBar("Toolbar");
  m_toolBar->setObjectName("Toolbar");
  m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  m_toolBar->setFloatable(false);
  m_toolBar->setMovable(false);
  m_toolBar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
  m_toolBar->setIconSize(QSize(32, 32));
  m_actions->CreateToolBar(m_toolBar);
  m_toolBar->setVisible(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_SHOW_MAIN_TOOLBAR) != 0);
  return 1;
}

int KEL_QuorixGui::CreateNavigationBar() {
  addToolBarBreak(Qt::TopToolBarArea);
  m_navigationBar = addToolBar("Navigation Bar");
  m_navigationBar->setObjectName("Navigation Bar");
  m_navigationBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  m_navigationBar->setFloatable(false);
  m_navigationBar->setMovable(false);
  m_navigationBar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
  m_navigationBar->setIconSize(QSize(32, 32));
  const QColor colour = m_navigationBar->palette().color(QPalette::Window);
  char side[16];
  std::snprintf(side, sizeof side, "#%.2X%.2X%.2X", colour.red(), colour.green(), colour.blue());
  m_navigationBar->setStyleSheet(QString("QToolBar { border-top: 1px solid #FFFFFF; "
                                         "border-bottom: 1px solid %1; border-left: 1px solid "
                                         "%1; border-right: 1px solid %1; }")
                                     .arg(side));
  auto* navigator = new KEL_QuorixNavigator(m_navigationBar, *m_viewHost);
  m_location->AttachNavigator(navigator);
  navigator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_navigationBar->addWidget(navigator);
  m_navigationBar->setVisible(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_SHOW_NAVIGATION_BAR) != 0);
  return 1;
}

void KEL_QuorixGui::ApplyVisibilityOptions() {
  if (m_toolBar) m_toolBar->setVisible(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_SHOW_MAIN_TOOLBAR) != 0);
  if (m_navigationBar) {
    m_navigationBar->setVisible(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_SHOW_NAVIGATION_BAR) != 0);
  }
  if (m_tasksLabel) {
    m_tasksLabel->setVisible(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_TASKS_IN_STATUS_BAR) != 0);
  }
}

// --- status bar and timer -----------------------------------------------------

int KEL_QuorixGui::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  m_statusIcon = new QLabel(bar);
  m_statusIcon->setFixedSize(18, 18);
  m_statusIcon->setAlignment(Qt::AlignCenter);
  bar->addWidget(m_statusIcon, 0);
  m_statusMessage = new QLabel(bar);
  m_statusMessage->setIndent(12);
  connect(m_statusMessage, &QLabel::linkActivated, this, &KEL_QuorixGui::StatusClicked);
  bar->addWidget(m_statusMessage, 1);
  m_jobsLabel = MakeStatusLabel(bar, 22, "No Periodic Jobs  ");
  bar->addWidget(m_jobsLabel, 0);
  m_tasksLabel = MakeStatusLabel(bar, 22, "No Active Tasks  ");
  bar->addWidget(m_tasksLabel, 0);
  m_tasksLabel->setVisible(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_TASKS_IN_STATUS_BAR) != 0);
  m_jobsButton = MakeLabelButton(m_jobsLabel, "Manage Periodic Jobs",
                                 ":/images/pjobs_inactive_14px.png");
  // The two buttons run the commands of the Tools menu's entries.
  connect(m_jobsButton, &QToolButton::clicked, this, [this] { m_actions->Run(KEL_MainActions::kManageJobs); });
  m_tasksButton = MakeLabelButton(m_tasksLabel, "Manage Tasks", ":/images/quor_tasks_idle_14px.png");
  connect(m_tasksButton, &QToolButton::clicked, this, [this] { m_actions->Run(KEL_MainActions::kManageTasks); });
  return 1;
}

int KEL_QuorixGui::ShowStatusMessage(int kind, const char* format, ...) {
  char buffer[kMessageBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (!m_statusIcon || !m_statusMessage) return 1;
  switch (kind) {
    case 1:
      m_statusIcon->setPixmap(QPixmap(":/images/quor_ready_16px.png"));
      break;
    case 3:
      m_statusIcon->clear();
      break;
    case 4:
      m_statusIcon->setPixmap(QPixmap(":/images/quor_warning_16px.png"));
      break;
    case 5:
      m_statusIcon->setPixmap(QPixmap(":/images/quor_error_16px.png"));
      break;
    default:
      break;
  }
  m_statusMessage->setText(QString::fromUtf8(buffer));
  return 1;
}

int KEL_QuorixGui::ShowTaskStatus(uint32_t state, const char* text) {
  const char* shown = text ? text : "";
  int kind = 5;
  if (state == 1) {
    kind = 1;
  } else if (state == 10) {
    kind = 3;
  } else if (state == 11 || state == 23) {
    kind = 4;
  } else if (state == 22) {
    kind = 4;
    shown = "Operation Completed With Errors";
  }
  return ShowStatusMessage(kind, "%s", shown);
}

void KEL_QuorixGui::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timerId) {
    QMainWindow::timerEvent(event);
    return;
  }
  TimerTick();
}

void KEL_QuorixGui::TimerTick() {
  // 1. New errors open the console once; errors that come while it is
  // open count as seen.
  if (m_context.GetLog()->GetErrorCount() > m_seenErrors && !m_consoleOpen) {
    ViewMessageConsole();
    m_seenErrors = m_context.GetLog()->GetErrorCount();
  }
  // 2. The start-up update check.
  m_updateCheck->Poll();
  // 3. Side panels.
  for (KEL_MultiView* panel : {m_leftPanel, m_rightPanel, m_thirdPanel}) {
    if (panel) panel->PollUpdates();
  }
  // 4. Periodic jobs.
  unsigned long jobs = 0;
  char text[256] = {};
  if (m_context.GetConfigUser()->GetJobList()->BuildStatusString(&jobs, text, sizeof text) && m_jobsLabel) {
    m_jobsButton->setIcon(KEL_ImageIcon(jobs ? ":/images/pjobs_active_14px.png"
                                             : ":/images/pjobs_inactive_14px.png"));
    m_jobsLabel->setText(QString::fromUtf8(text) + "  ");
  }
  // 5. Tasks, only when the task manager changed something.
  const uint32_t counter = m_context.GetTaskManager()->GetCommandCount();
  if ((counter != m_seenTaskCounter || m_firstTaskTick) && m_tasksLabel) {
    m_firstTaskTick = 0;
    m_seenTaskCounter = counter;
    uint32_t state = 3;
    char status[256] = {};
    m_context.GetTaskManager()->BuildStatusString(&state, status, sizeof status);
    m_tasksLabel->setText(QString::fromUtf8(status) + "  ");
    const char* icon = ":/images/quor_tasks_idle_14px.png";
    if (state == 1) icon = ":/images/quor_tasks_ready_14px.png";
    if (state == 4) icon = ":/images/quor_tasks_warning_14px.png";
    if (state == 5) icon = ":/images/quor_tasks_error_14px.png";
    m_tasksButton->setIcon(KEL_ImageIcon(icon));
    m_tasksButton->setProperty("qrxIcon", icon);
    UpdateTrayStatus(state, status);
    AnnounceEndedTasks();
  }
  // 6. First start.
  if (m_context.GetConfigUser()->IsFirstStart()) {
    m_context.GetConfigUser()->SetFirstStart(0);
    QTimer::singleShot(100, this, &KEL_QuorixGui::ShowFirstStartDialog);
  }
}

void KEL_QuorixGui::ShowFirstStartDialog() {
  KEL_FirstStartDlg dialog(this, m_context);
  for (const char* option :
       {KEL_ADVOPT_CONFIRM_DELETE, KEL_ADVOPT_FOLLOW_LINKS, KEL_ADVOPT_SHOW_USER_NAMES,
        KEL_ADVOPT_SHOW_HIDDEN_FILES, KEL_ADVOPT_HIDE_EXTENSIONS}) {
    dialog.AddOption(option);
  }
  if (m_hooks.firstStartShown) QTimer::singleShot(0, &dialog, [this] { m_hooks.firstStartShown(); });
  dialog.exec();
  dialog.UpdateConfig();
  if (!m_context.GetConfigUser()->SaveConfig()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot save product configuration file");
  }
}

void KEL_QuorixGui::StatusClicked(QString /*link*/) {}

// --- closing --------------------------------------------------------------------

void KEL_QuorixGui::Exit() { close(); }

void KEL_QuorixGui::closeEvent(QCloseEvent* event) {
  if (m_exitBySignal) {
    event->accept();
    return;
  }
  // Started tasks count, paused ones too; queued ones do not.
  const uint32_t active = m_context.GetTaskManager()->GetRunningTaskCount();
  if (active == 0) {
    event->accept();
    return;
  }
  char text[256];
  std::snprintf(text, sizeof text, "There %s %u active task%s, do you want to cancel?",
                active == 1 ? "is" : "are", active, active == 1 ? "" : "s");
  if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning", QString::fromUtf8(text),
                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
    event->accept();
  } else {
    event->ignore();
  }
}

void KEL_QuorixGui::RequestExitBySignal() {
  m_exitBySignal = 1;
  // Every modal window open ends as if the user pressed Escape; the window
  // closes once their loops have returned.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
      dialog->reject();
    }
  }
  QMetaObject::invokeMethod(this, &KEL_QuorixGui::FinishSignalExit, Qt::QueuedConnection);
}

void KEL_QuorixGui::FinishSignalExit() {
  if (QWidget* modal = QApplication::activeModalWidget()) {
    // A modal window opened meanwhile (the first-start dialog after the
    // console, say): end it too, then come back.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    QMetaObject::invokeMethod(this, &KEL_QuorixGui::FinishSignalExit, Qt::QueuedConnection);
    return;
  }
  close();
  QCoreApplication::exit(0);
}

// --- view modes -------------------------------------------------------------------

void KEL_QuorixGui::SetViewModeTo(int mode) {
  // The rows of the running fill are about to go.
  m_dirView->StopReadingDirectory();
  m_viewMode = mode;
  const int root = m_expManager->GetLocation()->IsComputerRoot();
  if (m_treeWidget) {
    m_treeWidget->header()->setSectionsClickable(mode == KEL_VIEW_DETAILS && !root);
  }
  if (m_view) m_view->SetViewMode(root, mode);
  m_dirView->ShowSortIndicator();
  m_context.GetConfigUser()->SetViewMode(static_cast<uint32_t>(mode));
  m_context.GetConfigUser()->SaveConfig();
  m_actions->CheckViewMode(mode);
  if (m_interfaceBuilt) m_location->RefreshLocation();
}

void KEL_QuorixGui::SetDetailedView() { SetViewModeTo(KEL_VIEW_DETAILS); }
void KEL_QuorixGui::SetListView() { SetViewModeTo(KEL_VIEW_LIST); }
void KEL_QuorixGui::SetIconView() { SetViewModeTo(KEL_VIEW_ICONS); }
void KEL_QuorixGui::SetThumbnailView() { SetViewModeTo(KEL_VIEW_THUMBNAILS); }

// --- dialogs -------------------------------------------------------------------

void KEL_QuorixGui::ManagePeriodicJobs() { OpenJobDialogs(); }

void KEL_QuorixGui::OpenReportDatabase() {
  // The browser borrows this connection for its life and goes first. A
  // failed connect has reported why (the password never shows).
  KEL_SqlManager sql;
  if (!m_context.GetConfigUser()->GetEnableOdbc()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "In order to enable the reports database, open the 'Options' dialog\n"
                           "and specify a valid ODBC data source, user name and password.");
    return;
  }
  if (!sql.Connect(m_context.GetConfigUser()->GetOdbcDataSource(), m_context.GetConfigUser()->GetOdbcUser(),
                   m_context.GetConfigUser()->GetOdbcPassword())) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Critical, "Error",
                           "Unable to connect to the specified ODBC data source.");
    return;
  }
  KEL_SqlReportsDlg dialog(this, GetLauncher(), m_context, &sql, 0);
  if (!dialog.FillDialog()) return;
  GetLauncher()->RunWindowHook(&dialog);
  dialog.exec();
}

void KEL_QuorixGui::OpenJobDialogs() {
  KEL_JobsDlg dialog(this, m_context.GetConfigUser());
  dialog.FillDialog();
  dialog.exec();
}

void KEL_QuorixGui::AdvancedOptions() {
  std::unique_ptr<KEL_QuorConfigUser> clone(m_context.GetConfigUser()->Clone());
  if (!clone) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to copy user configuration");
  } else {
    KEL_QuorixOptionsDlg dialog(this, KEL_ContextView(m_context).WithConfigUser(clone.get()), KEL_QO_TAB_ALL);
    dialog.FillDialog();
    if (dialog.exec() == QDialog::Accepted) {
      dialog.UpdateConfig();
      m_context.GetConfigUser()->SetConfig(clone.get());
      m_context.GetConfigUser()->SaveConfig();
      ReadAdvancedFlags();
    }
  }
  // Whatever the answer: some pages change the configuration they show.
  ApplyVisibilityOptions();
}

void KEL_QuorixGui::About() {
  KEL_QuorAboutDlg dialog(this, m_context);
  dialog.exec();
}

int KEL_QuorixGui::OpenAddress(const char* address) {
  const QString url = QString::fromUtf8(address ? address : "");
  if (!url.isEmpty() && QDesktopServices::openUrl(QUrl(url))) return 1;
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning",
                         url.isEmpty() ? QStringLiteral("No address is set for this page.")
                                       : QStringLiteral("No web browser could open the address:\n%1\n"
                                                        "Open it in a browser of your choice.")
                                             .arg(url));
  return 0;
}

void KEL_QuorixGui::OnlineHelp() { OpenAddress(m_context.GetConfig()->GetOnlineHelpUrl()); }
void KEL_QuorixGui::ReleaseNotes() { OpenAddress(m_context.GetConfig()->GetReleaseNotesUrl()); }
void KEL_QuorixGui::ProductWebPage() { OpenAddress(m_context.GetConfig()->GetProductPageUrl()); }

// --- layouts and geometry -------------------------------------------------------

void KEL_QuorixGui::SwitchLayout() {
  uint32_t next = m_layoutId + 1;
  if (next >= kLayoutCount) next = 0;
  ApplyLayout(next);
}

void KEL_QuorixGui::ApplyLayout(uint32_t layout) {
  if (layout >= kLayoutCount) layout = 0;
  m_layoutId = layout;
  if (!m_mainSplitter || !m_panelSplitter) return;
  if (layout != 4 && m_thirdPanel) {
    // Its type is not kept: the next layout 4 starts from "SMultiView".
    delete m_thirdPanel;
    m_thirdPanel = nullptr;
  }
  if (layout == 4 && !m_thirdPanel) {
    m_thirdPanel = new KEL_MultiView(nullptr, m_viewHost.get(), m_context.GetConfigUser()->GetSMultiView(), m_expManager.get(),
                                     m_context);
  }
  QSplitter* main = m_mainSplitter;
  QSplitter* panels = m_panelSplitter;
  switch (layout) {
    case 0:
      main->setOrientation(Qt::Vertical);
      panels->setOrientation(Qt::Horizontal);
      main->insertWidget(0, m_view);
      main->insertWidget(1, panels);
      panels->insertWidget(0, m_leftPanel);
      panels->insertWidget(1, m_rightPanel);
      main->setSizes({400, 160});
      panels->setSizes({50, 50});
      break;
    case 1:
      main->setOrientation(Qt::Horizontal);
      panels->setOrientation(Qt::Vertical);
      main->insertWidget(0, panels);
      main->insertWidget(1, m_view);
      panels->insertWidget(0, m_leftPanel);
      panels->insertWidget(1, m_rightPanel);
      main->setSizes({80, 620});
      panels->setSizes({50, 50});
      break;
    case 2:
      main->setOrientation(Qt::Horizontal);
      panels->setOrientation(Qt::Vertical);
      main->insertWidget(0, m_view);
      main->insertWidget(1, panels);
      panels->insertWidget(0, m_leftPanel);
      panels->insertWidget(1, m_rightPanel);
      main->setSizes({620, 80});
      panels->setSizes({50, 50});
      break;
    case 3:
      main->setOrientation(Qt::Horizontal);
      panels->setOrientation(Qt::Vertical);
      main->insertWidget(0, m_leftPanel);
      main->insertWidget(1, panels);
      panels->insertWidget(0, m_view);
      panels->insertWidget(1, m_rightPanel);
      main->setSizes({80, 620});
      panels->setSizes({400, 160});
      break;
    default:
      main->setOrientation(Qt::Horizontal);
      panels->setOrientation(Qt::Vertical);
      main->insertWidget(0, m_thirdPanel);
      main->insertWidget(1, m_view);
      main->insertWidget(2, panels);
      panels->insertWidget(0, m_leftPanel);
      panels->insertWidget(1, m_rightPanel);
      main->setSizes({140, 600, 140});
      panels->setSizes({50, 50});
      break;
  }
}

int KEL_QuorixGui::SaveGeometry() {
  if (isMaximized()) {
    m_context.GetConfigUser()->SetGuiGeometry("Maximized");
  } else {
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    char text[256];
    std::snprintf(text, sizeof text, "%d %d %d %d", origin.x(), origin.y(), width(), height());
    m_context.GetConfigUser()->SetGuiGeometry(text);
  }
  if (m_mainSplitter) m_context.GetConfigUser()->SetSplitterSizes(SizesText(m_mainSplitter->sizes()).c_str());
  if (m_panelSplitter) m_context.GetConfigUser()->SetViewSizes(SizesText(m_panelSplitter->sizes()).c_str());
  return 1;
}

int KEL_QuorixGui::RestoreGeometry(int* maximised) {
  *maximised = 0;
  const std::string geometry = m_context.GetConfigUser()->GetGuiGeometry();
  if (geometry.empty()) return 0;
  const QRect area = AvailableArea();
  if (geometry == "Maximized") {
    CentreOnScreen(this);
    *maximised = 1;
  } else {
    unsigned long x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(geometry.c_str(), "%lu %lu %lu %lu", &x, &y, &w, &h) != 4) return 0;
    if (w == 0 || h == 0) return 0;
    // Kept on the primary screen: a size or place from another, larger or
    // since removed screen would leave the window out of reach.
    const int width = static_cast<int>(std::min<unsigned long>(w, area.width()));
    const int height = static_cast<int>(std::min<unsigned long>(h, area.height()));
    long left = static_cast<long>(std::min<unsigned long>(x, INT_MAX));
    long top = static_cast<long>(std::min<unsigned long>(y, INT_MAX));
    left = std::clamp<long>(left, area.left(), area.right() + 1 - width);
    top = std::clamp<long>(top, area.top(), area.bottom() + 1 - height);
    setGeometry(static_cast<int>(left), static_cast<int>(top), width, height);
  }
  const char* splitter = m_context.GetConfigUser()->GetSplitterSizes();
  if (*splitter) {
    QList<int> sizes;
    if (!ReadSizes(splitter, &sizes) || sizes.isEmpty()) return 0;
    if (m_mainSplitter) m_mainSplitter->setSizes(sizes);
  }
  const char* view = m_context.GetConfigUser()->GetViewSizes();
  if (*view) {
    QList<int> sizes;
    if (!ReadSizes(view, &sizes)) return 0;
    if (!sizes.isEmpty() && m_panelSplitter) m_panelSplitter->setSizes(sizes);
  }
  return 1;
}

int KEL_QuorixGui::DefaultGeometry() {
  CentreOnScreen(this);
  return 1;
}

int KEL_QuorixGui::FitIntoWorkArea() {
  if (!isWindow() || isMaximized() || isFullScreen() || isMinimized()) return 0;
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : AvailableArea();
  const QRect inner = geometry();
  const QRect outer = frameGeometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom());
  m_fittedFrame = frame;
  // Never below the least the screen has room for.
  const QSize room(std::max(1, area.width() - frame.left() - frame.right()),
                   std::max(1, area.height() - frame.top() - frame.bottom()));
  if (minimumWidth() > room.width() || minimumHeight() > room.height()) {
    setMinimumSize(minimumSize().boundedTo(room));
  }
  const QSize size = inner.size().boundedTo(room);
  const int outerWidth = size.width() + frame.left() + frame.right();
  const int outerHeight = size.height() + frame.top() + frame.bottom();
  const int left = std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outerWidth));
  const int top = std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outerHeight));
  if (size == inner.size() && left == outer.left() && top == outer.top()) return 0;
  resize(size);
  // A window's position is its frame's.
  move(left, top);
  return 1;
}

void KEL_QuorixGui::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (m_interfaceBuilt) m_location->UpdateNavigatorLinks();
  RefitOnNewFrame();
}

void KEL_QuorixGui::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) FitIntoWorkArea();
}

void KEL_QuorixGui::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  RefitOnNewFrame();
}

void KEL_QuorixGui::RefitOnNewFrame() {
  // The desktop decorates a window after it showed: the frame it adds may
  // push the window out of the work area. A move by the user leaves the
  // frame as it was, and the window where the user put it.
  if (!isVisible() || m_fittedFrame == QMargins(-1, -1, -1, -1)) return;
  const QRect inner = geometry();
  const QRect outer = frameGeometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom());
  if (frame != m_fittedFrame) FitIntoWorkArea();
}
