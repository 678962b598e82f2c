/*
 * Builds the main window from parts with one job each, connects them, and passes what reaches the
 * window (timer ticks, close requests, size changes, reports) to the part concerned. The
 * constructor makes the parts and WireParts makes them known to one another. AdoptContext has to
 * run before InitInterface, which builds the view with the view mode read there. InitInterface
 * makes the widgets, raises m_initialised and m_interfaceBuilt, opens the computer root and starts
 * the timer behind TimerTick. Closing is decided in closeEvent; the destructor stops the tasks and
 * saves the user's settings.
 */
#include "app/mainwindow/KEL_QuorixGui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPainter>
#include <QShowEvent>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindowStateChangeEvent>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_ConfigTools.h"
#include "app/mainwindow/KEL_Startup.h"
#include "app/mainwindow/KEL_UpdateCheck.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowLayout.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/mainwindow/KEL_WindowTray.h"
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
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_GuiPromptLevel.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/tasks/KEL_TaskSteps.h"
#include "platform/path/KEL_Path.h"

namespace {

// Milliseconds between two runs of TimerTick, so changes it polls for, such as task states, can
// show up to about half a second late.
constexpr int kTimerMs = 500;

}  // namespace

// --- construction and shut-down ----------------------------------------------

KEL_QuorixGui::KEL_QuorixGui(KEL_AppContext& context, QWidget* parent)
    : QMainWindow(parent),
      m_actions(new KEL_MainActions(this)),
      m_context(context),
      m_expManager(std::make_unique<KEL_ExpManager>(m_context.GetConfig(), m_context.GetConfigUser(), 1,
                                                   std::make_shared<KEL_PlainIconSource>())),
      m_viewHost(std::make_unique<KEL_WindowViewHost>(*this, *m_expManager, *m_actions, m_hooks, m_widgets)),
      m_selection(std::make_unique<KEL_SelectionModel>(m_context, *m_expManager, m_viewHost->SelectionHost())),
      m_dirView(std::make_unique<KEL_DirViewController>(*m_viewHost, m_context, *m_expManager, *m_selection)),
      m_location(std::make_unique<KEL_LocationController>(*m_viewHost, m_context, *m_expManager, *m_dirView)),
      m_newItems(std::make_unique<KEL_NewItems>(*this, m_context, *m_expManager, *m_dirView, *m_selection,
                                                *m_location)),
      m_hosts(std::make_unique<KEL_WindowHosts>(*this, m_context)) {
  // The editors' signal is passed on as the window's own signal of the same name, so listeners
  // connect to the window and need not know the editors.
  connect(m_hosts->GetCommandEditors(), &KEL_CommandEditors::CommandListUpdated, this,
          &KEL_QuorixGui::CommandListUpdated);
  // The parts from here on are made in the body because their order counts: the status bar takes
  // the update check out of m_commands, so m_commands must exist first.
  m_commands = std::make_unique<KEL_WindowCommands>(*this, m_context, m_interfaceBuilt, m_hooks, m_widgets);
  m_statusBar = std::make_unique<KEL_WindowStatusBar>(*this, m_context, *m_commands->GetUpdateCheck());
  m_tray = std::make_unique<KEL_WindowTray>(*this, m_context, m_hooks);
  m_layout = std::make_unique<KEL_WindowLayout>(*this, m_context, m_widgets, *m_expManager, *m_viewHost);
  // Needs every part above: WireParts dereferences m_commands and m_layout among others to fill
  // the command table's references.
  WireParts();
  connect(m_commands->GetUpdateCheck(), &KEL_UpdateCheck::UpdateFound, m_statusBar.get(),
          &KEL_WindowStatusBar::ShowUpdateLink);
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
// The other parts hold plain pointers or references to the launcher, so a new one must be followed
// by a full WireParts; otherwise they would go on using the one that was replaced.
void KEL_QuorixGui::SetLauncher(std::unique_ptr<KEL_Launcher> launcher) {
  m_hosts->SetLauncher(std::move(launcher));
  WireParts();
}
KEL_CommandEditors* KEL_QuorixGui::GetCommandEditors() { return m_hosts->GetCommandEditors(); }
KEL_ConfigTools* KEL_QuorixGui::GetConfigTools() { return m_hosts->GetConfigTools(); }

// Gives each part borrowed pointers to the others, which the constructors could not take because
// some parts did not exist yet. Runs once at construction and again for each new launcher, so
// everything in it must bear being repeated. The launcher is dereferenced for the command table,
// so m_hosts must already have one when this starts.
void KEL_QuorixGui::WireParts() {
  KEL_Launcher* launcher = m_hosts->GetLauncher();
  m_viewHost->Wire({.selection = m_selection.get(),
                    .viewController = m_dirView.get(),
                    .location = m_location.get(),
                    .newItems = m_newItems.get(),
                    .commands = m_commands.get(),
                    .statusBar = m_statusBar.get(),
                    .launcher = launcher,
                    .editors = m_hosts->GetCommandEditors(),
                    .listenToCommandList = [this](QObject* receiver, std::function<void()> listener) {
                      // The receiver is the connection's context object: Qt drops the connection
                      // when the receiver is destroyed, so a listener that captures it is not
                      // called afterwards.
                      connect(this, &KEL_QuorixGui::CommandListUpdated, receiver, std::move(listener));
                    }});
  // Hooks, widgets and the built flag go in by address, not by value: at the first call
  // InitInterface has not run, and the hosts must see what it fills in later.
  m_hosts->Wire({.selection = m_selection.get(),
                 .reader = m_expManager.get(),
                 .viewController = m_dirView.get(),
                 .location = m_location.get(),
                 .statusBar = m_statusBar.get(),
                 .hooks = &m_hooks,
                 .widgets = &m_widgets,
                 .interfaceBuilt = &m_interfaceBuilt,
                 .stopSavingSettings = [this] { StopSavingSettings(); },
                 .announceRestart = [this] { emit RestartingProgram(); }});
  m_commands->Wire({.actions = m_actions,
                    .reader = m_expManager.get(),
                    .viewController = m_dirView.get(),
                    .location = m_location.get(),
                    .statusBar = m_statusBar.get(),
                    .tray = m_tray.get(),
                    .launcher = launcher});
  // KEL_MainTargets consists of references, which cannot be pointed elsewhere, so a changed
  // launcher means handing over a whole new set.
  m_actions->SetTargets({.window = *this,
                         .commands = *m_commands,
                         .launcher = *launcher,
                         .location = *m_location,
                         .selection = *m_selection,
                         .newItems = *m_newItems,
                         .viewController = *m_dirView,
                         .configTools = *m_hosts->GetConfigTools(),
                         .editors = *m_hosts->GetCommandEditors(),
                         .layout = *m_layout,
                         .hooks = m_hooks,
                         .expManager = *m_expManager,
                         .configUser = *m_context.GetConfigUser()});
}

KEL_QuorixGui::~KEL_QuorixGui() {
  // The reader stops in its own destructor, before the configurations go.
  if (m_timerId != -1) {
    // -1 stands for no timer, as after a failed start, and then there is nothing to kill.
    killTimer(m_timerId);
    m_timerId = -1;
  }
  // Tasks left paused by a Yes in closeEvent, and queued ones it did not ask about, are told to
  // stop here, while the parts are still alive.
  m_context.GetTaskManager()->StopAll();
  // Without a finished interface the settings are left as they are: there would be no panel types
  // or layout of this run to store.
  if (m_interfaceBuilt) {
    // Each panel is tested by itself because a panel need not exist; InitInterface makes only the
    // left and right ones directly. The types stored here are those the panels are built with at
    // the next start.
    if (m_widgets.leftPanel) m_context.GetConfigUser()->SetLMultiView(m_widgets.leftPanel->GetViewType());
    if (m_widgets.rightPanel) m_context.GetConfigUser()->SetRMultiView(m_widgets.rightPanel->GetViewType());
    if (m_widgets.thirdPanel) m_context.GetConfigUser()->SetSMultiView(m_widgets.thirdPanel->GetViewType());
    m_context.GetConfigUser()->SetLayoutId(m_layout->GetLayoutId());
    // The geometry is taken before SaveConfig, while the splitters and the window still exist.
    m_layout->SaveGeometry();
    // Nobody is left to tell about a failed save.
    m_context.GetConfigUser()->SaveConfig();
  }
  // Reports made while the members go away (the reader's and the task
  // manager's threads end in their destructors) must not reach the log.
  KEL_SetErrorCallback(&KEL_QuorixGui::ShutdownCallback, nullptr);
  // The view's children outlive this body: a header resized while Qt takes
  // them down must not call back into members already gone.
  if (m_widgets.tree) m_widgets.tree->header()->disconnect(this);
}

// --- reports -------------------------------------------------------------------

void KEL_QuorixGui::ReportCallback(void* context, int level, const char* /*unit*/, int /*line*/,
                                   const char* text) {
  // The callback is a static function, so the window travels as the context pointer given to
  // KEL_SetErrorCallback. A null text becomes an empty one before it goes further.
  static_cast<KEL_QuorixGui*>(context)->HandleReport(level, text ? text : "");
}

void KEL_QuorixGui::ShutdownCallback(void* /*context*/, int level, const char* /*unit*/,
                                     int /*line*/, const char* text) {
  // Writes to stderr only, touching neither the window nor the log, and ignores its context, which
  // is null. Reports below warning level are dropped.
  if (level >= KEL_LEVEL_WARNING) std::fprintf(stderr, "%s\n", text ? text : "");
}

int KEL_QuorixGui::HandleReport(int level, const char* text) {
  // Reports can come from any thread, which is why the thread is compared first and m_initialised
  // is read atomically. Without an application object there is no GUI thread to speak of, and the
  // report goes to the log.
  const bool guiThread = QCoreApplication::instance() &&
                         QThread::currentThread() == QCoreApplication::instance()->thread();
  // A box can only be shown on the GUI thread, and a debug note is no
  // reason to stop the user.
  if (!m_initialised.load() && guiThread && level >= KEL_LEVEL_INFO) {
    // Only until InitInterface raises m_initialised: an error while the window is being built is
    // shown in a box, while the same error a moment later goes to the log. The text is passed as
    // an argument of "%s", so a percent sign in it is not taken as a format.
    KEL_LevelMessage(this, level, "%s", text);
  } else {
    m_context.GetLog()->AddReport(static_cast<uint32_t>(level), text);
  }
  return 1;
}

// --- the loaded context and later starts -------------------------------------------

int KEL_QuorixGui::RestoreWindow() {
  // With a tray icon the window may be hidden in the tray, so the tray part brings it back itself.
  if (m_tray->GetTrayIcon()) {
    m_tray->SysTrayShowWindow();
    raise();
    return 1;
  }
  // showNormal would drop the maximised state, so a maximised window is shown again as such.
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
  // Both reads come before Init, which takes the view mode ReadViewMode has just set. A failing
  // Init makes the whole call return 0.
  m_commands->ReadAdvancedFlags();
  m_commands->ReadViewMode();
  if (!m_expManager->Init(m_commands->GetViewMode())) return 0;
  return 1;
}

int KEL_QuorixGui::InitInterface() {
  setMinimumSize(640, 400);
  resize(1024, 640);
  m_actions->CreateMenus(menuBar());
  CreateToolBar();
  CreateNavigationBar();
  m_statusBar->Create(*m_actions);

  // The central area is two splitters: the main one stacks the view above a second one, which
  // holds the left and right panels side by side.
  auto* mainSplitter = new QSplitter(Qt::Vertical, this);
  m_widgets.view = new KEL_QuorixView(mainSplitter, m_viewHost.get());
  m_widgets.view->setMinimumHeight(200);
  m_widgets.view->setMinimumWidth(400);
  mainSplitter->addWidget(m_widgets.view);
  m_widgets.tree = m_widgets.view->GetTreeWidget();
  m_widgets.list = m_widgets.view->GetListWidget();
  m_widgets.tree->setRootIsDecorated(false);
  m_widgets.tree->setUniformRowHeights(true);
  m_widgets.tree->setSortingEnabled(false);
  m_widgets.tree->setItemsExpandable(false);
  m_widgets.tree->setAllColumnsShowFocus(true);
  // The directory view controller gets the view before anything below asks it to set up columns or
  // fit them.
  m_dirView->AttachView(m_widgets.view);
  KEL_SelectionModel* selection = m_selection.get();
  connect(m_widgets.tree, &QAbstractItemView::clicked, selection,
          &KEL_SelectionModel::TreeItemSelected);
  connect(m_widgets.list, &QAbstractItemView::clicked, selection,
          &KEL_SelectionModel::ListItemSelected);
  connect(m_widgets.tree, &QAbstractItemView::activated, selection,
          &KEL_SelectionModel::OpenActivatedRow);
  connect(m_widgets.list, &QAbstractItemView::activated, selection,
          &KEL_SelectionModel::OpenActivatedRow);
  // A wider or narrower view gives its room to the names again.
  auto refit = [this] {
    // Resizes during the build are passed over, since the flag goes up only near the end of
    // InitInterface. Those during a read are skipped too, as the rows are still changing.
    if (m_interfaceBuilt && !m_dirView->IsReading()) m_dirView->FitViewToContents();
  };
  connect(m_widgets.tree, &KEL_QuorixTreeWidget::ViewportResized, this, refit);
  connect(m_widgets.list, &KEL_QuorixListWidget::ViewportResized, this, refit);
  setCentralWidget(mainSplitter);

  auto* panelSplitter = new QSplitter(Qt::Horizontal, mainSplitter);
  mainSplitter->addWidget(panelSplitter);
  // The panel type comes from the user's configuration, where the destructor stores the type shown
  // last.
  m_widgets.leftPanel = new KEL_MultiView(panelSplitter, m_viewHost.get(), m_context.GetConfigUser()->GetLMultiView(),
                                  m_expManager.get(), m_context);
  panelSplitter->addWidget(m_widgets.leftPanel);
  m_widgets.rightPanel = new KEL_MultiView(panelSplitter, m_viewHost.get(), m_context.GetConfigUser()->GetRMultiView(),
                                   m_expManager.get(), m_context);
  panelSplitter->addWidget(m_widgets.rightPanel);

  // The view starts at the computer root: the disk list.
  m_dirView->SetupDiskListColumns();
  m_widgets.view->SetViewMode(1, m_commands->GetViewMode());
  mainSplitter->setChildrenCollapsible(false);
  panelSplitter->setChildrenCollapsible(false);
  // The layout part must know both splitters before ApplyLayout can rearrange them.
  m_layout->SetSplitters(mainSplitter, panelSplitter);
  // Layout 0 is what was just built; its sizes are not applied at start.
  if (m_context.GetConfigUser()->GetLayoutId() != 0) m_layout->ApplyLayout(m_context.GetConfigUser()->GetLayoutId());

  // From here on reports go to the log instead of a box, so the "Started ..." line below does not
  // stop the user, although it is of info level and on the GUI thread.
  m_initialised = 1;
  // Raised before the first location is opened, so that refits, navigator updates and font changes
  // count from then on.
  m_interfaceBuilt = 1;
  m_location->UnlockView();
  m_location->RefreshHistoryViews();
  m_location->UpdateHistoryButtons();
  m_location->OpenLocation(KEL_EXP_COMPUTER_ROOT, 1, 1);
  m_commands->GetUpdateCheck()->Start();

  m_timerId = startTimer(kTimerMs);
  // startTimer returns 0 on failure, but this class marks "no timer" with -1, so the value is
  // translated. The interface stays built even though 0 is returned, and the destructor will still
  // save the settings.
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
  m_widgets.toolBar = addToolBar("Toolbar");
  // QMainWindow's saveState and restoreState tell toolbars apart by object name, so the name
  // should stay the same between versions.
  m_widgets.toolBar->setObjectName("Toolbar");
  m_widgets.toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  m_widgets.toolBar->setFloatable(false);
  m_widgets.toolBar->setMovable(false);
  m_widgets.toolBar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
  m_widgets.toolBar->setIconSize(QSize(32, 32));
  m_actions->CreateToolBar(m_widgets.toolBar);
  // A switched-off toolbar is still made and only hidden, so m_widgets.toolBar is valid either way
  // and can be shown later.
  m_widgets.toolBar->setVisible(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_SHOW_MAIN_TOOLBAR) != 0);
  return 1;
}

int KEL_QuorixGui::CreateNavigationBar() {
  // The break puts the navigation bar on a row of its own below the toolbar.
  addToolBarBreak(Qt::TopToolBarArea);
  m_widgets.navigationBar = addToolBar("Navigation Bar");
  m_widgets.navigationBar->setObjectName("Navigation Bar");
  m_widgets.navigationBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  m_widgets.navigationBar->setFloatable(false);
  m_widgets.navigationBar->setMovable(false);
  m_widgets.navigationBar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
  m_widgets.navigationBar->setIconSize(QSize(32, 32));
  const QColor colour = m_widgets.navigationBar->palette().color(QPalette::Window);
  char side[16];
  // Writes the window colour as #RRGGBB: red 239, green 240, blue 241 gives "#EFF0F1". That is 7
  // characters and the end mark, well within the 16 bytes.
  std::snprintf(side, sizeof side, "#%.2X%.2X%.2X", colour.red(), colour.green(), colour.blue());
  // arg replaces every "%1" at once, so the bottom, left and right borders take the window's own
  // colour and do not stand out; only the white top line does.
  m_widgets.navigationBar->setStyleSheet(QString("QToolBar { border-top: 1px solid #FFFFFF; "
                                         "border-bottom: 1px solid %1; border-left: 1px solid "
                                         "%1; border-right: 1px solid %1; }")
                                     .arg(side));
  auto* navigator = new KEL_QuorixNavigator(m_widgets.navigationBar, *m_viewHost);
  m_location->AttachNavigator(navigator);
  // Expanding lets the navigator take all the width the bar has to give.
  navigator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_widgets.navigationBar->addWidget(navigator);
  m_widgets.navigationBar->setVisible(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_SHOW_NAVIGATION_BAR) != 0);
  return 1;
}

// --- timer -----------------------------------------------------------------------

void KEL_QuorixGui::timerEvent(QTimerEvent* event) {
  // Qt delivers every timer of this object here; those not started by InitInterface belong to the
  // base class.
  if (event->timerId() != m_timerId) {
    QMainWindow::timerEvent(event);
    return;
  }
  TimerTick();
}

void KEL_QuorixGui::TimerTick() {
  // 1. New errors open the console once; errors that come while it is
  // open count as seen.
  m_commands->ShowNewErrors();
  // 2. The start-up update check.
  m_commands->GetUpdateCheck()->Poll();
  // 3. Side panels.
  for (KEL_MultiView* panel : {m_widgets.leftPanel, m_widgets.rightPanel, m_widgets.thirdPanel}) {
    // A layout without one of the panels leaves its pointer null.
    if (panel) panel->PollUpdates();
  }
  // 4. Periodic jobs.
  m_statusBar->ShowJobs();
  // 5. Tasks, only when the task manager changed something.
  uint32_t state = 3;
  char status[256] = {};
  // State and status text are used only when RefreshTasks reports a change; otherwise the tray
  // keeps what it shows.
  if (m_statusBar->RefreshTasks(&state, status, sizeof status)) {
    m_tray->UpdateTrayStatus(state, status);
    m_statusBar->AnnounceEndedTasks();
  }
  // 6. First start.
  if (m_context.GetConfigUser()->IsFirstStart()) {
    // Cleared before the dialog is even queued: ticks go on while a modal dialog is open, and each
    // would otherwise queue another one. The single shot also lets this tick return before the
    // dialog starts its own event loop.
    m_context.GetConfigUser()->SetFirstStart(0);
    QTimer::singleShot(100, this, [this] { m_commands->ShowFirstStartDialog(); });
  }
}

// --- closing --------------------------------------------------------------------

void KEL_QuorixGui::Exit() { close(); }

void KEL_QuorixGui::closeEvent(QCloseEvent* event) {
  // After a stop signal nobody may be there to answer, so running tasks do not hold up the close.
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
  // One task gives "There is 1 active task, do you want to cancel?", three give "There are 3
  // active tasks, do you want to cancel?".
  std::snprintf(text, sizeof text, "There %s %u active task%s, do you want to cancel?",
                active == 1 ? "is" : "are", active, active == 1 ? "" : "s");
  // The runs hold still while the user decides, as the task list's Stop
  // has them; Yes leaves them paused for the shut-down to end, No lets
  // them go on.
  KEL_TaskManager* manager = m_context.GetTaskManager();
  // Yes means cancel the tasks and close, not cancel the closing. Any other answer counts as No
  // and keeps the window open.
  const bool end = KEL_TaskSteps::AskWithRunsHeld(manager, manager->GetTaskList()->GetTasks(), [&] {
    return KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning", QString::fromUtf8(text),
                                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  });
  if (end) {
    event->accept();
  } else {
    event->ignore();
  }
}

void KEL_QuorixGui::RequestExitBySignal() {
  // Set first, so that whichever close comes next passes closeEvent without the question, even one
  // that is asked for while the dialogs are ending.
  m_exitBySignal = 1;
  // Every modal window open ends as if the user pressed Escape; the window
  // closes once their loops have returned.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
      dialog->reject();
    }
  }
  // reject only marks a dialog as done; its exec returns after this call has unwound. The queued
  // call therefore runs from the event loop, not on top of the dialogs' callers.
  QMetaObject::invokeMethod(this, &KEL_QuorixGui::FinishSignalExit, Qt::QueuedConnection);
}

void KEL_QuorixGui::FinishSignalExit() {
  // The queued call may still be delivered inside a nested event loop, so the absence of a modal
  // window is checked again before closing.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    // A modal window opened meanwhile (the first-start dialog after the
    // console, say): end it too, then come back.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    // Queues itself instead of looping, because the modal window can only finish once control is
    // back in the event loop. Each round ends one window, until none is left.
    QMetaObject::invokeMethod(this, &KEL_QuorixGui::FinishSignalExit, Qt::QueuedConnection);
    return;
  }
  close();
  // Ends the event loop explicitly, so the program does not depend on the closed window having
  // been the last one visible.
  QCoreApplication::exit(0);
}

// --- window events ----------------------------------------------------------------

void KEL_QuorixGui::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::FontChange && m_interfaceBuilt) {
    // The columns follow a new font once the views have it.
    QTimer::singleShot(0, this, [this] {
      // The read state is checked when the shot fires, not when the font changed, because a read
      // may have begun in between.
      if (!m_dirView->IsReading()) m_dirView->FitViewToContents();
    });
  }
  if (event->type() == QEvent::WindowStateChange) {
    // The event carries only the state before the change; the new one is already in the window, so
    // the tray part can compare the two.
    m_tray->WindowStateChanged(static_cast<QWindowStateChangeEvent*>(event)->oldState().toInt());
  }
}

void KEL_QuorixGui::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The navigator is made during InitInterface, so until the flag is up there may be no links to
  // update. The layout part exists since the constructor and needs no such test.
  if (m_interfaceBuilt) m_location->UpdateNavigatorLinks();
  m_layout->RefitOnNewFrame();
}

void KEL_QuorixGui::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A spontaneous show comes from the window system, for instance on return from the minimised
  // state; only a show made by the program fits the window into the work area.
  if (!event->spontaneous()) m_layout->FitIntoWorkArea();
}

void KEL_QuorixGui::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // A move is passed on like a resize, since either one changes the window's frame.
  m_layout->RefitOnNewFrame();
}
