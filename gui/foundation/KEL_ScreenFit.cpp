/*
 * Works out window sizes and column widths from the screen, the fonts and the contents of a list.
 * The window functions start from a wanted size, shrink it to a share of the screen's available
 * area through KEL_FitSize, and the results and preview sizes are then raised to the window's
 * minimum. The column functions measure the ordinary columns first and hand what is left of the
 * viewport to the path or giving columns. They hold no state, so callers repeat them when the room
 * or the contents change.
 */
#include "gui/foundation/KEL_ScreenFit.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

// An empty area leaves the wanted size alone. With a share of 0.9, 1040 x 640 on an available 1024
// x 600 becomes 921 x 540, the fractions being dropped, while on 1920 x 1080 it stays as it is.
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
  // The minimum is applied last, so it wins even where it exceeds the screen's share.
  return fitted.expandedTo(window->minimumSize());
}

void KEL_ResizeResultsWindow(QWidget* window) {
  if (window) window->resize(KEL_ResultsWindowSize(window));
}

void KEL_FitColumns(QTreeView* view, int giving, int fill, std::initializer_list<int> kept) {
  if (!view || !view->model()) return;
  QHeaderView* header = view->header();
  // QTreeView makes sizeHintForColumn protected while the base class has it public, hence the call
  // through the base pointer.
  auto* items = static_cast<QAbstractItemView*>(view);
  auto need = [&](int column) {
    return std::max(items->sizeHintForColumn(column), header->sectionSizeHint(column));
  };
  // What the others take: their contents' width, or a kept one's own.
  int others = 0;
  for (int column = 0; column < header->count(); ++column) {
    if (column == giving || header->isSectionHidden(column)) continue;
    int width = view->columnWidth(column);
    // A kept column is not resized, but its present width still counts against the room left for
    // the giving one.
    if (std::find(kept.begin(), kept.end(), column) == kept.end()) {
      width = need(column);
      view->setColumnWidth(column, width);
    }
    others += width;
  }
  const int rest = view->viewport()->width() - others;
  const int least = view->fontMetrics().averageCharWidth() * 12;
  // With a viewport of 800 and 500 taken, the rest is 300: a giving column that needs 450 gets
  // 300, and one that needs 200 gets 200, or 300 with fill. If only 40 were left, the least width
  // would apply and the columns would run past the viewport.
  view->setColumnWidth(giving, std::max(least, fill ? rest : std::min(need(giving), rest)));
}

namespace {
// Room for a path column in a new preview window, in average characters;
// and the least any path column keeps.
constexpr int kPreviewPathChars = 60;
constexpr int kLeastPathChars = 12;
// Rows a new preview window shows.
constexpr int kPreviewRows = 20;
constexpr double kPreviewShare = 0.9;

bool IsPathColumn(const std::vector<int>& paths, int column) {
  return std::find(paths.begin(), paths.end(), column) != paths.end();
}

// The list of least widths may be shorter than the number of columns; those beyond its end have no
// least width.
int LeastWidth(const std::vector<int>& leastWidths, int column) {
  return column < static_cast<int>(leastWidths.size()) ? leastWidths[column] : 0;
}
}  // namespace

void KEL_FitPreviewColumns(QTreeView* view, const std::vector<int>& pathColumns,
                           const std::vector<int>& leastWidths) {
  if (!view || !view->model()) return;
  QHeaderView* header = view->header();
  auto* items = static_cast<QAbstractItemView*>(view);
  int others = 0;
  for (int column = 0; column < header->count(); ++column) {
    if (IsPathColumn(pathColumns, column) || header->isSectionHidden(column)) continue;
    const int width = std::max({LeastWidth(leastWidths, column), items->sizeHintForColumn(column),
                                header->sectionSizeHint(column)});
    if (view->columnWidth(column) != width) view->setColumnWidth(column, width);
    others += width;
  }
  // Also keeps the division below from dividing by zero.
  if (pathColumns.empty()) return;
  const int least = view->fontMetrics().averageCharWidth() * kLeastPathChars;
  // With a viewport of 1000, 300 taken and two path columns, each gets 350. When the others
  // already overfill the viewport the quotient is zero or negative and the least width takes over.
  const int share =
      std::max(least, (view->viewport()->width() - others) / static_cast<int>(pathColumns.size()));
  for (int column : pathColumns) view->setColumnWidth(column, share);
}

QSize KEL_PreviewWindowSize(QWidget* window, QTreeView* view, const std::vector<int>& pathColumns,
                            const std::vector<int>& leastWidths) {
  if (!window || !view) return {};
  const QFontMetrics metrics = view->fontMetrics();
  QHeaderView* header = view->header();
  int columns = 0;
  for (int column = 0; column < header->count(); ++column) {
    if (header->isSectionHidden(column)) continue;
    if (IsPathColumn(pathColumns, column)) {
      columns += metrics.averageCharWidth() * kPreviewPathChars;
    } else {
      // Row contents are not measured here, so a column with long entries may need more once
      // KEL_FitPreviewColumns runs.
      columns += std::max(LeastWidth(leastWidths, column), header->sectionSizeHint(column));
    }
  }
  // The list's frame, a scroll bar and the window's margins around it.
  const QMargins margins = window->layout() ? window->layout()->contentsMargins() : QMargins();
  const int chrome = 2 * view->frameWidth() + window->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                     margins.left() + margins.right();
  const int rows = (metrics.height() + 6) * kPreviewRows + header->sizeHint().height();
  // Swaps the list's own height hint for the height of twenty rows: a window hint of 500 with a
  // list hint of 192 and 464 for the rows gives 772. This holds only while the window's layout
  // contains the list.
  const QSize wanted(std::max(columns + chrome, window->sizeHint().width()),
                     window->sizeHint().height() - view->sizeHint().height() + rows);
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  const QSize fitted = screen ? KEL_FitSize(wanted, screen->availableGeometry(), kPreviewShare) : wanted;
  return fitted.expandedTo(window->minimumSize());
}
