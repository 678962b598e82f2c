#pragma once
// The start-up's loading for a window a test made: the configuration, the
// task manager and the single-instance listener (kept as long as the
// window), then the window takes the loaded context. 1 when all went well.

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_Startup.h"

namespace qrxtest {

inline int LoadContext(KEL_QuorixGui& window) {
  auto* startup = new KEL_Startup(window.GetContext(), &window);  // a Qt child of the window
  if (!startup->LoadConfiguration()) return 0;
  startup->ServeWindow(&window);
  return window.AdoptContext();
}

}  // namespace qrxtest
