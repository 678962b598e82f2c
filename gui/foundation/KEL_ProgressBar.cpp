#include "gui/foundation/KEL_ProgressBar.h"

#include <QStyle>
#include <QStyleFactory>

#include "platform/sys/KEL_System.h"

KEL_ProgressBar::KEL_ProgressBar(QWidget* parent) : QProgressBar(parent) {
  if (!KEL_IsGuiThemed()) {
    m_style = QStyleFactory::create("Fusion");
    if (m_style) setStyle(m_style);
  }
  setTextVisible(false);
}

KEL_ProgressBar::~KEL_ProgressBar() {
  // A widget does not own a style set on it: the bar deletes its own, after
  // giving the widget back the application's.
  if (m_style) {
    setStyle(nullptr);
    delete m_style;
  }
}
