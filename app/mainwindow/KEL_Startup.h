#pragma once
// The start of the program: the command line into "Params", the engines'
// registration, the product and user configuration, the single-instance
// check, the task manager, and then either one saved command run without a
// window (command mode, "-exec id" or "-execute name") or the main window
// built over the ready context and the event loop (window mode).
//
// Reports: while Run goes, a report made on the GUI thread becomes a message
// box of its level until the window takes the reports over; in command mode
// every report goes to the message log. While a configuration loads, its
// reader's reports are logged: the one box that says what failed is the
// start-up's own. GUI thread only.

#include <QObject>

#include <cstddef>
#include <memory>
#include <string>

#include "app/navigator/KEL_QuorixGuiHooks.h"

class QApplication;
class QWidget;
class KEL_AppContext;
class KEL_QuorixGui;
class KEL_SingleInstance;

// Command mode: the application icon on a dialog shown without the window,
// centred on the primary screen.
void KEL_DecorateCommandDialog(QWidget* dialog);

class KEL_Startup : public QObject {
  Q_OBJECT

 public:
  // The longest value one option collects from the command line.
  static constexpr size_t kMaxOptionText = 1023;

  // `context` is borrowed and outlives the start-up object.
  explicit KEL_Startup(KEL_AppContext& context, QObject* parent = nullptr);
  ~KEL_Startup() override;
  KEL_Startup(const KEL_Startup&) = delete;
  KEL_Startup& operator=(const KEL_Startup&) = delete;

  // The whole program; the exit code: in window mode 0 after the event loop
  // or once another instance was asked to come forward, 1 for a failed
  // start; in command mode the saved command's (0 its task completed, 1
  // nothing started, 2 its task failed).
  int Run(QApplication* application, int argc, char** argv);

  // Reads "-option value..." into "Params". 0 when parsing stopped early (a
  // value before the first option); what was read stays.
  int ParseCommandLine(int argc, char** argv);
  // Engines, product configuration, single-instance check (window mode),
  // user configuration (reset to the defaults when damaged), the log's size
  // and the task manager. 0 after telling the user (or silently when another
  // instance took over).
  int LoadConfiguration();
  // 1 once the start handed over to a running instance.
  int IsHandedOver() const { return m_handedOver; }
  // Window mode: a later start brings `window` forward; its restart over a
  // restored configuration stops the listening.
  void ServeWindow(KEL_QuorixGui* window);

  // Calls out for the tests: the message console of command mode, and
  // what the main window is given once it is made.
  KEL_QuorixGuiHooks* GetHooks() { return &m_hooks; }

 private:
  static void ReportCallback(void* context, int level, const char* unit, int line,
                             const char* text);
  static void LogCallback(void* context, int level, const char* unit, int line, const char* text);
  static void ShutdownCallback(void* context, int level, const char* unit, int line,
                               const char* text);
  // Command mode while the tasks stop: logged, and warnings and errors (a
  // stop's save that failed) on stderr too, where the caller sees them.
  static void StopCallback(void* context, int level, const char* unit, int line, const char* text);
  // One configuration's load with its reader's reports logged.
  template <class Load>
  int LoadQuietly(Load load);
  // Single instance: 1 when a running instance answered and was asked to
  // come to the front (this one must stop); 0 when this one now serves.
  int ActivatePreviousInstance();
  int RunWindowMode(QApplication* application);
  int RunCommandMode(QApplication* application, int byId, const std::string& value);
  // The end of a start that made no window: tasks stopped, later reports
  // to standard error.
  void EndWithoutWindow();

  KEL_AppContext& m_context;
  KEL_QuorixGuiHooks m_hooks;
  std::unique_ptr<KEL_SingleInstance> m_instance;
  int m_handedOver = 0;
  // Command mode: every report goes to the log.
  int m_logOnly = 0;
};
