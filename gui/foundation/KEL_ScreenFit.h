#pragma once
// Sizes a window to the screen it opens on, and a list's columns to the
// room its window gives it. GUI thread only.

#include <QRect>
#include <QSize>

#include <initializer_list>
#include <vector>

class QTreeView;
class QWidget;

// `wanted`, shrunk to fit `share` of `available` (a screen's available
// geometry) in each direction; never below 1 x 1.
QSize KEL_FitSize(const QSize& wanted, const QRect& available, double share = 0.8);

// Resizes `window` to `wanted` fitted to the available geometry of the
// screen it is on (the primary screen before it is shown).
void KEL_ResizeToScreen(QWidget* window, const QSize& wanted, double share = 0.8);

// The size a results window opens at: room for its columns and for full
// paths, fitted into nine tenths of the screen it opens on and never below
// the window's minimum size.
QSize KEL_ResultsWindowSize(QWidget* window);
void KEL_ResizeResultsWindow(QWidget* window);

// Sizes the columns of `view` to its viewport: every shown column but
// `giving` and those `kept` takes its contents' width (its header and the
// rows in view); `giving` takes the rest where `fill` is set, else its own
// width where it fits and what is left where it does not; never less than
// twelve average characters. A column `kept` keeps its width.
void KEL_FitColumns(QTreeView* view, int giving, int fill, std::initializer_list<int> kept = {});

// The columns of a preview list (a list of proposed actions whose path
// columns may be long): every column but the paths takes its contents'
// width, its header's and its least width (`leastWidths`, by column), and
// the path columns share what is left of the viewport, never less than
// twelve average characters each. Call it again whenever the viewport's
// width changes.
void KEL_FitPreviewColumns(QTreeView* view, const std::vector<int>& pathColumns,
                           const std::vector<int>& leastWidths);

// The size a preview window opens at: room for its columns (sixty average
// characters for each path column, the least width or header of the others)
// and twenty rows, fitted into nine tenths of the available geometry of the
// screen it opens on, and never below the window's minimum size. `view` is
// the list inside `window`, whose layout holds it.
QSize KEL_PreviewWindowSize(QWidget* window, QTreeView* view, const std::vector<int>& pathColumns,
                            const std::vector<int>& leastWidths);
