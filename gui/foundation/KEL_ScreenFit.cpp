#include "gui/foundation/KEL_ScreenFit.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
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

void KEL_FitColumns(QTreeView* view, int giving, int fill, std::initializer_list<int> kept) {
  if (!view || !view->model()) return;
  QHeaderView* header = view->header();
  auto* items = static_cast<QAbstractItemView*>(view);
  auto need = [&](int column) {
    return std::max(items->sizeHintForColumn(column), header->sectionSizeHint(column));
  };
  // What the others take: their contents' width, or a kept one's own.
  int others = 0;
  for (int column = 0; column < header->count(); ++column) {
    if (column == giving || header->isSectionHidden(column)) continue;
    int width = view->columnWidth(column);
    if (std::find(kept.begin(), kept.end(), column) == kept.end()) {
      width = need(column);
      view->setColumnWidth(column, width);
    }
    others += width;
  }
  const int rest = view->viewport()->width() - others;
  const int least = view->fontMetrics().averageCharWidth() * 12;
  view->setColumnWidth(giving, std::max(least, fill ? rest : std::min(need(giving), rest)));
}
