#include "gui/foundation/KEL_FlatList.h"

#include <QTreeWidget>

QTreeWidget* KEL_NewFlatList(QWidget* parent, const QStringList& headers) {
  auto* list = new QTreeWidget(parent);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSortingEnabled(false);
  list->setItemsExpandable(false);
  list->setAllColumnsShowFocus(true);
  list->setColumnCount(static_cast<int>(headers.size()));
  list->setHeaderLabels(headers);
  return list;
}
