#include "gui/foundation/KEL_ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QSize KEL_FitSize(const QSize& wanted, const QRect& available, double share) {
  if (available.isEmpty()) return wanted;
  const int width = static_cast<int>(available.width() * share);
  const int height = static_cast<int>(available.height() * share);
  return {std::max(1, std::min(wanted.width(), width)), std::max(1, std::min(wanted.height(), height))};
}

void KEL_ResizeToScreen(QWidget* window, const QSize& wanted, double share) {
  if (!window) return;
  QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  window->resize(screen ? KEL_FitSize(wanted, screen->availableGeometry(), share) : wanted);
}

namespace {
constexpr int kResultsWidth = 1040;
constexpr int kResultsHeight = 640;
constexpr double kResultsShare = 0.9;
}  // namespace

QSize KEL_ResultsWindowSize(QWidget* window) {
  const QSize wanted(kResultsWidth, kResultsHeight);
  if (!window) return wanted;
  QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QSize fitted = screen ? KEL_FitSize(wanted, screen->availableGeometry(), kResultsShare) : wanted;
  return fitted.expandedTo(window->minimumSize());
}

void KEL_ResizeResultsWindow(QWidget* window) {
  if (window) window->resize(KEL_ResultsWindowSize(window));
}
