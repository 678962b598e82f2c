#pragma once
// The program's context for one run: the command-line options ("Params"),
// the product and user configuration, the task manager, the message log and
// whether the program runs one saved command without its window (command
// mode). The program makes one and hands it by reference to its windows,
// dialogs and launchers; a test makes its own.
//
// Members are built in the order above and go in reverse: the task manager
// (which stops every task) before the configuration it reads.

#include <string>

#include "core/config/KEL_QuorConfig.h"
#include "core/log/KEL_QuorLog.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"

class KEL_AppContext {
 public:
  KEL_AppContext();
  KEL_AppContext(const KEL_AppContext&) = delete;
  KEL_AppContext& operator=(const KEL_AppContext&) = delete;

  KEL_ConfigObj* GetParams() { return &m_params; }
  KEL_QuorConfig* GetConfig() { return &m_config; }
  KEL_QuorUserData* GetConfigUser() { return &m_configUser; }
  KEL_TaskManager* GetTaskManager() { return &m_taskManager; }
  KEL_QuorLog* GetLog() { return &m_log; }

  // 1 while the program runs one saved command without its window.
  int IsCommandMode() const { return m_commandMode; }
  void SetCommandMode(int on) { m_commandMode = on ? 1 : 0; }
  // The saved command command mode runs (empty in window mode).
  const std::string& GetCommandName() const { return m_commandName; }
  void SetCommandName(const std::string& name) { m_commandName = name; }

 private:
  KEL_ConfigObj m_params{"Params"};
  KEL_QuorConfig m_config;
  KEL_QuorUserData m_configUser;
  KEL_TaskManager m_taskManager;
  KEL_QuorLog m_log;
  int m_commandMode = 0;
  std::string m_commandName;
};
