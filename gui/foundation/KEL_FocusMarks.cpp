#include "gui/foundation/KEL_FocusMarks.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

KEL_FocusMarks::KEL_FocusMarks() {
  // Going away with the object removes the filter.
  if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

bool KEL_FocusMarks::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    // The flag a Tab would set: the style then draws the focus at once.
    if (widget->isWindow()) widget->setAttribute(Qt::WA_KeyboardFocusChange);
  }
  return false;
}
