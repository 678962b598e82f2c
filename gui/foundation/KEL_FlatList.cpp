#include "gui/foundation/KEL_FlatList.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTreeWidget>

namespace {

// Some styles draw only the check mark of an item view's check box, so an
// unchecked row shows nothing to click. This frames the box in the view's
// own palette (light or dark) after the style has drawn it.
class CheckBoxFrameStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorItemViewItemCheck) return;
    // The frame goes on top of whatever the style drew, whose own edge may
    // be as dark as a dark palette's background.
    const QPalette& pal = option->palette;
    const QColor base = pal.color(QPalette::Base);
    const QColor text = pal.color(QPalette::Text);
    // Two thirds of the way from the background to the text: plainly a
    // frame, yet quieter than the writing beside it.
    QColor edge;
    edge.setRgbF(base.redF() + (text.redF() - base.redF()) * 0.65f,
                 base.greenF() + (text.greenF() - base.greenF()) * 0.65f,
                 base.blueF() + (text.blueF() - base.blueF()) * 0.65f);
    if (!(option->state & State_Enabled)) edge.setAlphaF(0.5f);
    painter->save();
    painter->setPen(QPen(edge, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
  }
};

void MakeFlat(QTreeWidget* list, const QStringList& headers) {
  KEL_MakeFlat(list);
  list->setColumnCount(static_cast<int>(headers.size()));
  list->setHeaderLabels(headers);
}

}  // namespace

void KEL_MakeFlat(QTreeView* view) {
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSortingEnabled(false);
  view->setItemsExpandable(false);
  view->setAllColumnsShowFocus(true);
}

void KEL_ShowCheckBoxFrames(QAbstractItemView* view) {
  auto* style = new CheckBoxFrameStyle;
  style->setParent(view);
  view->setStyle(style);
}

QTreeWidget* KEL_NewFlatList(QWidget* parent, const QStringList& headers) {
  auto* list = new QTreeWidget(parent);
  MakeFlat(list, headers);
  KEL_ShowCheckBoxFrames(list);
  return list;
}

void KEL_SetUpManagerList(QTreeWidget* list, const QStringList& headers,
                          std::initializer_list<int> widths) {
  MakeFlat(list, headers);
  int column = 0;
  for (int width : widths) list->setColumnWidth(column++, width);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->header()->setSectionsMovable(false);
}

QTreeWidgetItem* KEL_HighlightedCurrent(const QTreeWidget* list) {
  QTreeWidgetItem* item = list->currentItem();
  return item && item->isSelected() ? item : nullptr;
}
