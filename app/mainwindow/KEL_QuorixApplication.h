#pragma once
// The program's application object: QApplication, the program's context
// for the whole run (the main window, the launcher and the panels borrow
// it), and the way a stop request from the system (SIGTERM, SIGINT) reaches
// the main window. The signal handler only writes a byte into a pipe; the
// GUI thread reads it and asks the window to close as "Exit" does, without
// the close prompt; while a saved command runs without the window, it
// stops every task as its Stop button does, then ends the run's dialogs
// and the event loop.

#include <QApplication>

#include <cstdint>
#include <memory>
#include <set>

class QSocketNotifier;
class KEL_AppContext;
class KEL_QuorixGui;

class KEL_QuorixApplication : public QApplication {
  Q_OBJECT

 public:
  KEL_QuorixApplication(int& argc, char** argv);
  ~KEL_QuorixApplication() override;

  // The options, configurations, task manager and log of this run; it
  // outlives every window.
  KEL_AppContext& GetContext() { return *m_context; }

  // The window that receives stop requests (borrowed; none before it exists
  // and none in command mode).
  void SetMainWindow(KEL_QuorixGui* window) { m_window = window; }
  // Installs the SIGTERM and SIGINT handlers. 0 when the pipe cannot be had.
  int WatchStopSignals();

 private slots:
  void StopSignalled();
  void FinishSignalQuit();

 private:
  // Queues a stop of every pending, running or paused task of the run, as
  // each task's Stop button does; once per task.
  void StopEveryTask();

  std::unique_ptr<KEL_AppContext> m_context;
  KEL_QuorixGui* m_window = nullptr;
  QSocketNotifier* m_notifier = nullptr;  // a Qt child
  std::set<uint32_t> m_stopped;  // ids of the tasks a signal stopped
};
