/*
 * Wraps the setup of a sunken rule so that callers pick only its height.
 */
#include "gui/foundation/KEL_SunkenLine.h"

#include <QFrame>

QFrame* KEL_NewSunkenLine(QWidget* parent, int height) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedHeight(height);
  return line;
}
