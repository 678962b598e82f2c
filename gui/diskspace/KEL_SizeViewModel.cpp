/*
 * Serves the rows of one folder to a view and paints each row's share as a bar. Texts and colours
 * are formed from the stored numbers when the view asks for a role, so the model keeps no display
 * strings. The share column gives the view no text: the delegate reads the share through a role of
 * its own and draws frame, fill and percentage itself.
 */
#include "gui/diskspace/KEL_SizeViewModel.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <utility>

#include "gui/categories/KEL_CategoryPanel.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

// Takes the share as a fraction: 0.25 is formatted as 25 percent.
QString PercentText(double share) {
  char text[256];
  KEL_FormatPercent(share * 100.0, text, sizeof text);
  return QString::fromUtf8(text);
}

}  // namespace

KEL_SizeViewModel::KEL_SizeViewModel(QObject* parent) : KEL_FlatRowModel(parent, kColumns) {}

void KEL_SizeViewModel::SetRows(std::vector<Row> rows) {
  // The reset brackets the swap because the views' indexes and selection refer to the old rows.
  // Pointers handed out by GetRow end here as well.
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

const KEL_SizeViewModel::Row* KEL_SizeViewModel::GetRow(int row) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  return &m_rows[static_cast<size_t>(row)];
}

QVariant KEL_SizeViewModel::data(const QModelIndex& index, int role) const {
  const Row* row = index.isValid() ? GetRow(index.row()) : nullptr;
  if (!row || index.column() >= kColumns) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      if (column == 1) return QString::fromUtf8(row->name);
      if (column == 2) return QString::number(row->files);
      if (column == 3) {
        char text[256];
        KEL_FormatSize(row->space, text, sizeof text);
        return QString::fromUtf8(text);
      }
      return {};
    case Qt::ToolTipRole:
      if (column == 1) return QString::fromUtf8(row->name);
      if (column == 4) return PercentText(row->share);
      return {};
    case Qt::DecorationRole:
      return column == 0 ? QVariant(row->icon) : QVariant();
    case Qt::BackgroundRole:
      return row->action ? QVariant(QBrush(QColor("#ffffb0"))) : QVariant();
    case Qt::ForegroundRole:
      // Dark text on the light marking, whatever the palette's text colour.
      return row->action ? QVariant(QBrush(Qt::black)) : QVariant();
    case Qt::TextAlignmentRole:
      return column == 2 || column == 3 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case KEL_ShareBarDelegate::kShareRole:
      return column == 4 ? QVariant(row->share) : QVariant();
    case kKindRole:
      return row->kind;
    case kRawNameRole:
      // fromUtf8 replaces bytes that are not valid UTF-8, so a command that looks the item up by
      // name needs these unchanged bytes.
      return QByteArray(row->name);
    default:
      return {};
  }
}

QVariant KEL_SizeViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[kColumns] = {"", "Name", "Files", "Space", "Space (%)"};
  return section >= 0 && section < kColumns ? QString::fromLatin1(kTitles[section]) : QVariant();
}

// --- the share bar

double KEL_SizeBarDelegate::Share(uint64_t part, uint64_t whole) {
  // Guards the division against an empty folder. Converting to double first keeps the fraction: 1
  // of 4 gives 0.25, not 0.
  if (!part || !whole) return 0.0;
  return static_cast<double>(part) / static_cast<double>(whole);
}

int KEL_SizeBarDelegate::FillWidth(double share) {
  // The frame takes two pixels, which leaves 118. A share of 0.5 fills 59, 0.33 gives 38.94 and
  // fills 38, and the clamp holds a share above 1 at 118.
  const int width = static_cast<int>(share * (kWidth - 2));
  return std::clamp(width, 0, kWidth - 2);
}

int KEL_SizeBarDelegate::FillWidth(uint64_t part, uint64_t whole) { return FillWidth(Share(part, whole)); }

void KEL_SizeBarDelegate::DrawBar(QPainter* painter, QPoint origin, double share) {
  painter->save();
  painter->translate(origin);
  painter->setPen(QColor(Qt::darkGray));
  painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
  // An outline drawn with a one-pixel pen covers one pixel more than the size given, so 119 by 13
  // makes a frame of 120 by 14.
  painter->drawRect(0, 0, kWidth - 1, kHeight - 1);
  const int fill = FillWidth(share);
  if (fill > 0) {
    QLinearGradient gradient(0, 0, 0, 12);
    gradient.setColorAt(0, QColor("#C6EAF8"));
    gradient.setColorAt(0.5, QColor("#86AAD8"));
    gradient.setColorAt(1, QColor("#B6DAE8"));
    painter->fillRect(QRect(1, 1, fill, kHeight - 2), gradient);
  }
  const QString text = PercentText(share);
  QFont font = painter->font();
  font.setPixelSize(10);
  painter->setFont(font);
  painter->setPen(Qt::black);
  const int textWidth = painter->fontMetrics().horizontalAdvance(text);
  // The point is the left end of the text's baseline: a text 30 wide starts at 60 - 15 = 45.
  painter->drawText(QPoint(kWidth / 2 - textWidth / 2, 11), text);
  painter->restore();
}

void KEL_SizeBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // The cell's background and selection as the view draws them, then the bar.
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  cell.text.clear();
  cell.icon = QIcon();
  QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
  if (option.rect.width() < 4) return;
  // In a row 20 high the bar starts 3 below the top. In a row lower than the bar it starts at the
  // top, and the clip cuts what hangs over.
  const int top = option.rect.top() + std::max(0, (option.rect.height() - kHeight) / 2);
  painter->save();
  painter->setClipRect(option.rect);
  DrawBar(painter, QPoint(option.rect.left() + 2, top), index.data(KEL_ShareBarDelegate::kShareRole).toDouble());
  painter->restore();
}

QSize KEL_SizeBarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QSize base = QStyledItemDelegate::sizeHint(option, index);
  // The extra 4 in width leaves two pixels on each side of the bar, matching the offset of 2 in
  // paint.
  return QSize(std::max(base.width(), kWidth + 4), std::max(base.height(), kHeight + 2));
}
