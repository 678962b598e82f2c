#include "gui/foundation/KEL_PathElideDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

QString KEL_PathElideDelegate::ElidePath(const QString& path, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(path) <= width) return path;
  const QString ellipsis(QChar(0x2026));
  const QStringList parts = path.split('/');
  // The first folder: "/home" of an absolute path, "docs" of a relative one.
  const int head = path.startsWith('/') ? 2 : 1;
  if (parts.size() > head + 1) {
    const QString start = parts.mid(0, head).join('/') + "/" + ellipsis + "/";
    // Fewest names dropped first: the longest tail that fits.
    for (int first = head + 1; first < parts.size(); ++first) {
      const QString shown = start + parts.mid(first).join('/');
      if (metrics.horizontalAdvance(shown) <= width) return shown;
    }
  }
  return metrics.elidedText(path, Qt::ElideMiddle, width);
}

int KEL_PathElideDelegate::TextWidth(const QWidget* widget, int cellWidth) {
  // The margins the style leaves either side of an item's text.
  const QStyle* style = widget ? widget->style() : QApplication::style();
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  return cellWidth - 2 * margin;
}

void KEL_PathElideDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QStyleOptionViewItem shown = option;
  initStyleOption(&shown, index);
  if (shown.features.testFlag(QStyleOptionViewItem::HasDisplay)) {
    int width = shown.rect.width();
    if (shown.features.testFlag(QStyleOptionViewItem::HasDecoration))
      width -= shown.decorationSize.width() + 4;
    if (shown.features.testFlag(QStyleOptionViewItem::HasCheckIndicator)) width -= shown.rect.height();
    shown.text = ElidePath(shown.text, shown.fontMetrics, TextWidth(shown.widget, width));
  }
  const QStyle* style = shown.widget ? shown.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, shown.widget);
}
