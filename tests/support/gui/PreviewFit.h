#pragma once
// How a preview window (or any window over a list of long paths) opens, at
// the default font and at one and a half times it: inside the screen and
// not below its minimum size, every column but the path columns as wide as
// its header and rows need, the path columns sharing the rest (each at
// least a dozen characters) with long paths elided in the middle, and a
// window that grows with the font where the screen has room.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "gui/foundation/KEL_LivePreviewDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace qrxtest {

// `open` makes the window at the font in force and points `*view` at its
// list; the window is shown here. With `mainPath` (one of `pathColumns`)
// that column takes the room instead of sharing it: every other path
// column is as wide as its texts need but at most a third of the room,
// never less, and the main one has the rest.
inline void ExpectWindowFitsItsColumns(const std::function<std::unique_ptr<QWidget>(QTreeView** view)>& open,
                                       const std::vector<int>& pathColumns, int mainPath = -1) {
  const QFont original = QApplication::font();
  int previousWidth = 0;
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    QFont font = original;
    font.setPointSizeF(original.pointSizeF() * scale);
    QApplication::setFont(font);
    QTreeView* view = nullptr;
    std::unique_ptr<QWidget> dlg = open(&view);
    ASSERT_NE(view, nullptr);
    dlg->show();
    ASSERT_TRUE(WaitUntil([&] { return dlg->isVisible(); }));
    EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle) << "a long path keeps its start and its name";
    const QRect screen = dlg->screen()->availableGeometry();
    EXPECT_LE(dlg->width(), screen.width());
    EXPECT_LE(dlg->height(), screen.height());
    EXPECT_GE(dlg->width(), dlg->minimumWidth());
    EXPECT_GE(dlg->height(), dlg->minimumHeight());
    QHeaderView* header = view->header();
    auto* items = static_cast<QAbstractItemView*>(view);
    int total = 0;
    int others = 0;
    for (int column = 0; column < header->count(); ++column) {
      if (std::find(pathColumns.begin(), pathColumns.end(), column) == pathColumns.end()) others += view->columnWidth(column);
    }
    // The path columns share what the others leave (the last one may take
    // a little more).
    const int room = view->viewport()->width() - others;
    const int share = room / static_cast<int>(pathColumns.size());
    auto need = [&](int column) {
      return std::max(items->sizeHintForColumn(column), header->sectionSizeHint(column));
    };
    for (int column = 0; column < header->count(); ++column) {
      SCOPED_TRACE(column);
      const bool path = std::find(pathColumns.begin(), pathColumns.end(), column) != pathColumns.end();
      const int width = view->columnWidth(column);
      if (path && mainPath >= 0) {
        EXPECT_GE(width, view->fontMetrics().averageCharWidth() * 12);
        if (column == mainPath) {
          EXPECT_GE(width, room / 2) << "the main path takes the room";
        } else {
          EXPECT_GE(width, std::min(need(column), room / 3) - 1) << "its text or a third of the room";
          EXPECT_LE(width, std::max(need(column), room / 3) + 1) << "no more than its text needs";
        }
      } else if (path) {
        EXPECT_GE(width, view->fontMetrics().averageCharWidth() * 12);
        EXPECT_GE(width, share - 1) << "the paths share the room";
      } else {
        EXPECT_GE(width, std::max(items->sizeHintForColumn(column), header->sectionSizeHint(column)))
            << "header or rows cut";
      }
      total += width;
    }
    EXPECT_LE(total, view->viewport()->width() + 1) << "the columns fit the list: nothing scrolls sideways";
    // More than the old fixed 600 pixels wherever the screen allows it, and
    // never narrower at a larger font.
    EXPECT_GE(dlg->width(), std::min(700, screen.width() * 9 / 10));
    EXPECT_GE(dlg->width(), previousWidth);
    previousWidth = dlg->width();
  }
  QApplication::setFont(original);
}

inline void ExpectPreviewFitsItsColumns(const std::function<std::unique_ptr<KEL_LivePreviewDlg>()>& open,
                                        const std::vector<int>& pathColumns) {
  ExpectWindowFitsItsColumns(
      [&](QTreeView** view) -> std::unique_ptr<QWidget> {
        std::unique_ptr<KEL_LivePreviewDlg> dlg = open();
        dlg->UpdateDialog();
        dlg->OnTimer();
        *view = dlg->GetView();
        return dlg;
      },
      pathColumns);
}

}  // namespace qrxtest
