// The keyboard of the main window: its keys go to the dispatcher of the
// command table (KEL_MainActions); the item moves the key commands use are
// the view controller's.
#include <QKeyEvent>

#include "app/mainwindow/KEL_QuorixGui.h"

void KEL_QuorixGui::keyPressEvent(QKeyEvent* event) {
  m_actions->HandleKeyPress(event);
  // Nothing else sees the key, bound or not.
  event->accept();
}
