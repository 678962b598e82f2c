#pragma once
// The main window of the program and the owner of the program's state for
// the whole run: the product and user configuration and the message log.
// It shows only what exists so far: a banner, the status bar and the
// message console (File > Exit, Tools > Message Console).
//
// Reports: from construction on, every report of the platform layer and the
// engines (any thread) goes into the message log; before the window is up
// warnings and errors are also printed to standard error. The destructor
// restores the previous error callback first, so no report reaches the log
// while it goes away.
//
// Lifecycle: construct -> Init (InitConfiguration, InitInterface, show,
// event loop) -> destroy (the user configuration is saved when the
// interface was built). GUI thread only, except the report callback.

#include <QMainWindow>

#include <atomic>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_QuorLog.h"
#include "platform/report/KEL_Report.h"

class QApplication;
class KEL_QuorStatusLabel;

class KEL_QuorixGui : public QMainWindow {
  Q_OBJECT

 public:
  explicit KEL_QuorixGui(QWidget* parent);
  ~KEL_QuorixGui() override;
  KEL_QuorixGui(const KEL_QuorixGui&) = delete;
  KEL_QuorixGui& operator=(const KEL_QuorixGui&) = delete;

  // Loads the product configuration (beside the program) and the user
  // configuration (reset to defaults when damaged). 0 after telling the
  // user when either cannot be had.
  int InitConfiguration();
  // Builds menus, banner and status bar. 1.
  int InitInterface();
  // Both, then shows the window and runs the event loop. 0 when start-up
  // failed, 1 after the event loop ended.
  int Init(QApplication* application);

  KEL_QuorConfig* GetConfig() { return &m_config; }
  KEL_QuorConfigUser* GetConfigUser() { return &m_configUser; }
  KEL_QuorLog* GetLog() { return &m_log; }

 public slots:
  void ViewMessageConsole();
  void Exit();

 private:
  static void ReportCallback(void* context, int level, const char* unit, int line,
                             const char* text);

  KEL_QuorConfig m_config;
  KEL_QuorConfigUser m_configUser;
  KEL_QuorLog m_log;
  std::atomic<int> m_initialised{0};  // 1 once the window is up
  int m_interfaceBuilt = 0;
  KEL_QuorStatusLabel* m_banner = nullptr;
  KEL_ErrorCallback m_oldCallback = nullptr;
  void* m_oldContext = nullptr;
};
