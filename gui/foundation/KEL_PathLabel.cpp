/*
 * Shortens the label's text afresh at each paint to fit the current width, while text() keeps the
 * whole string. The minimum width of one pixel lets a layout shrink the label below its text.
 */
#include "gui/foundation/KEL_PathLabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

KEL_PathLabel::KEL_PathLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // The clipped-text checks of the tests know labels of this name draw
  // their text elided themselves.
  setObjectName("elided:path");
}

QSize KEL_PathLabel::minimumSizeHint() const { return {1, QLabel::minimumSizeHint().height()}; }

void KEL_PathLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  QRect area = contentsRect();
  // A label without a set indent reports a negative one, which would push the text area outside
  // the contents.
  const int margin = std::max(0, indent());
  if (alignment() & Qt::AlignRight)
    area.setRight(area.right() - margin);
  else
    area.setLeft(area.left() + margin);
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
  style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                        foregroundRole());
}
