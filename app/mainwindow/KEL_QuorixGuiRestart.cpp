// The window as the host of the configuration tools: the parent of their
// dialogs and the restart that applies a restored configuration.
//
// The restart saves nothing of the window: the instance listener is closed,
// a new instance started and this process ends at once with 0, skipping
// the window's shut-down so that no window setting is written over the
// restored configuration.
#include <cstdlib>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "platform/process/KEL_VirtualProcess.h"
#include "platform/report/KEL_Report.h"

QWidget* KEL_QuorixGui::ToolsParent() { return this; }

void KEL_QuorixGui::RestartWithRestoredConfig(const std::string& program) {
  // From here on nothing of this window is saved again.
  m_interfaceBuilt = 0;
  if (m_hooks.restartProgram) {
    m_hooks.restartProgram();
    return;
  }
  // The new instance must find no listener, or it would hand itself over
  // to this one and stop.
  emit RestartingProgram();
  KEL_VirtualProcess* process = KEL_CreateProcessArgv({program}, nullptr);
  if (!process) {
    // The restored configuration is saved; it applies at the next start.
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start %s", program.c_str());
    return;
  }
  delete process;  // the child runs on
  std::_Exit(0);
}
