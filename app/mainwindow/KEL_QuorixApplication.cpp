#include "app/mainwindow/KEL_QuorixApplication.h"

#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/foundation/KEL_AppContext.h"

namespace {

// How often the end of a signalled run looks again for windows still open.
constexpr int kSignalQuitStepMs = 20;

int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // Async-signal-safe; a full pipe already holds a pending request.
  [[maybe_unused]] ssize_t written = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

KEL_QuorixApplication::KEL_QuorixApplication(int& argc, char** argv)
    : QApplication(argc, argv), m_context(std::make_unique<KEL_AppContext>()) {}

KEL_QuorixApplication::~KEL_QuorixApplication() {
  if (g_signalPipe[0] >= 0) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }
}

int KEL_QuorixApplication::WatchStopSignals() {
  if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
  m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &KEL_QuorixApplication::StopSignalled);
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return 1;
}

void KEL_QuorixApplication::StopSignalled() {
  char bytes[16];
  while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
  }
  if (m_window) {
    m_window->RequestExitBySignal();
    return;
  }
  // A saved command run without the window: every task stops as its Stop
  // button stops it, whatever window it has open (a progress window only
  // hides on Escape while its task runs), then every modal window open
  // ends as if the user pressed Escape, then the run ends. How the run
  // ended is read once its stop (and a monitor's last save) is done.
  StopEveryTask();
  for (QWidget* widget : topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
  }
  QMetaObject::invokeMethod(this, &KEL_QuorixApplication::FinishSignalQuit, Qt::QueuedConnection);
}

void KEL_QuorixApplication::StopEveryTask() {
  KEL_TaskManager* manager = m_context->GetTaskManager();
  for (const KEL_TaskRef& task : manager->GetTaskList()->GetTasks()) {
    // One stop each: the task manager handles it on its own time.
    if (task->IsActive() && m_stopped.insert(task->GetTaskId()).second) {
      manager->StopTask(task->GetTaskId());
    }
  }
}

void KEL_QuorixApplication::FinishSignalQuit() {
  // A task the run started after the signal (a step of its launch) stops
  // too.
  StopEveryTask();
  if (QWidget* modal = activeModalWidget()) {
    // A modal window opened meanwhile (a results window, the console after
    // the run), or one that waits for its stopped task to end: end it too,
    // then come back a little later.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    QTimer::singleShot(kSignalQuitStepMs, this, &KEL_QuorixApplication::FinishSignalQuit);
    return;
  }
  exit(0);
}
