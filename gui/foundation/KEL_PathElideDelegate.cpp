#include "gui/foundation/KEL_PathElideDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

#include <algorithm>

QString KEL_PathElideDelegate::ElidePath(const QString& path, const QFontMetrics& metrics, int width,
                                         const QList<int>& keep) {
  if (metrics.horizontalAdvance(path) <= width) return path;
  const QString ellipsis(QChar(0x2026));
  const QStringList parts = path.split('/');
  // The first folder: "/home" of an absolute path, "docs" of a relative one.
  const int head = path.startsWith('/') ? 2 : 1;
  const int last = static_cast<int>(parts.size()) - 1;  // the name
  if (last > head) {
    // The order folders go in: those the row shares with its group, then
    // those that tell it apart; each the one nearest the first folder
    // first, so the folders nearest the name stay longest.
    std::vector<int> order;
    for (int pass = 0; pass < 2; ++pass)
      for (int i = head; i < last; ++i)
        if (keep.contains(i) == (pass == 1)) order.push_back(i);
    std::vector<bool> dropped(static_cast<size_t>(last), false);
    for (const int gone : order) {
      dropped[static_cast<size_t>(gone)] = true;
      // Names dropped side by side show as one ellipsis.
      QStringList shown;
      for (int i = 0; i <= last; ++i) {
        if (i < last && dropped[static_cast<size_t>(i)]) {
          if (i == 0 || !dropped[static_cast<size_t>(i - 1)]) shown.push_back(ellipsis);
        } else {
          shown.push_back(parts[i]);
        }
      }
      const QString text = shown.join('/');
      if (metrics.horizontalAdvance(text) <= width) return text;
    }
  }
  return metrics.elidedText(path, Qt::ElideMiddle, width);
}

std::vector<QList<int>> KEL_PathElideDelegate::DifferingFolders(const QStringList& paths) {
  std::vector<QStringList> split;
  qsizetype folders = -1;  // the fewest folders of a path (the name left out)
  for (const QString& path : paths) {
    split.push_back(path.split('/'));
    const qsizetype count = split.back().size() - 1;
    folders = folders < 0 ? count : std::min(folders, count);
  }
  std::vector<QList<int>> differing(split.size());
  if (split.size() < 2) return differing;
  auto allEqual = [&split](auto at) {
    for (const QStringList& parts : split)
      if (at(parts) != at(split.front())) return false;
    return true;
  };
  // The leading folders all share, then the trailing ones (not counted
  // twice where a path is all shared).
  qsizetype lead = 0;
  while (lead < folders && allEqual([lead](const QStringList& p) { return p[lead]; })) ++lead;
  qsizetype trail = 0;
  while (lead + trail < folders &&
         allEqual([trail](const QStringList& p) { return p[p.size() - 2 - trail]; }))
    ++trail;
  for (size_t row = 0; row < split.size(); ++row)
    for (qsizetype i = lead; i < split[row].size() - 1 - trail; ++i) differing[row].push_back(static_cast<int>(i));
  return differing;
}

int KEL_PathElideDelegate::TextWidth(const QWidget* widget, int cellWidth) {
  // The margins the style leaves either side of an item's text.
  const QStyle* style = widget ? widget->style() : QApplication::style();
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  return cellWidth - 2 * margin;
}

QStyleOptionViewItem KEL_PathElideDelegate::Shown(const QStyleOptionViewItem& option,
                                                  const QModelIndex& index) const {
  QStyleOptionViewItem shown = option;
  initStyleOption(&shown, index);
  if (shown.features.testFlag(QStyleOptionViewItem::HasDisplay)) {
    int width = shown.rect.width();
    if (shown.features.testFlag(QStyleOptionViewItem::HasDecoration))
      width -= shown.decorationSize.width() + 4;
    if (shown.features.testFlag(QStyleOptionViewItem::HasCheckIndicator)) width -= shown.rect.height();
    shown.text = ElidePath(shown.text, shown.fontMetrics, TextWidth(shown.widget, width),
                           index.data(kKeepFoldersRole).value<QList<int>>());
  }
  return shown;
}

QString KEL_PathElideDelegate::ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return Shown(option, index).text;
}

void KEL_PathElideDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const QStyleOptionViewItem shown = Shown(option, index);
  const QStyle* style = shown.widget ? shown.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, shown.widget);
}
