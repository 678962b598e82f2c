/*
 * Gives a tool button one fixed height, so buttons in a row line up whatever their text. The text
 * constructor delegates to the plain one for sizing, and a null text or image path is treated as
 * empty.
 */
#include "gui/foundation/KEL_ToolButton.h"

#include "gui/icons/KEL_ImageIcon.h"

#include <QIcon>

namespace {
constexpr int kButtonHeight = 24;
}

KEL_ToolButton::KEL_ToolButton(QWidget* parent, unsigned long minimumWidth) : QToolButton(parent) {
  setMinimumWidth(static_cast<int>(minimumWidth));
  setFixedHeight(kButtonHeight);
}

KEL_ToolButton::KEL_ToolButton(QWidget* parent, const char* text, unsigned long minimumWidth)
    : KEL_ToolButton(parent, minimumWidth) {
  setText(QString::fromUtf8(text ? text : ""));
}

int KEL_ToolButton::SetSmallIcon(const char* imagePath) {
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIconSize(QSize(16, 16));
  setIcon(KEL_ImageIcon(QString::fromUtf8(imagePath ? imagePath : "")));
  return 1;
}
