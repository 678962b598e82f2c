/*
 * Shows a manager's self-description as name and value rows. Init creates the rows and stores the
 * manager's row index in each; Update later asks for new values by that index and leaves the names
 * alone.
 */
#include "gui/foundation/KEL_QuorStatusList.h"

#include <QHeaderView>

#include "core/tasks/KEL_QuorProcessManager.h"

namespace {
// GetStatusInfo is handed no size, so a manager must keep each text within this many bytes,
// terminator included.
constexpr size_t kTextMax = 256;
}

KEL_QuorStatusList::KEL_QuorStatusList(QWidget* parent, unsigned long firstColumnWidth)
    : QTreeWidget(parent) {
  MakeFlat(this);
  setSelectionMode(QAbstractItemView::NoSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setColumnCount(2);
  setHeaderLabels({"Status", "Value"});
  header()->resizeSection(0, static_cast<int>(firstColumnWidth));
}

void KEL_QuorStatusList::MakeFlat(QTreeWidget* list) {
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSortingEnabled(false);
  list->setItemsExpandable(false);
  list->setAllColumnsShowFocus(true);
}

int KEL_QuorStatusList::Init(KEL_QuorProcessManager* manager) {
  const uint32_t count = manager->GetStatusCount();
  clear();
  for (uint32_t row = 0; row < count; ++row) {
    char name[kTextMax] = {};
    char value[kTextMax] = {};
    if (!manager->GetStatusInfo(row, name, value)) return 0;
    // Forces an end on a text that fills its whole buffer, since fromUtf8 reads up to the
    // terminator.
    name[kTextMax - 1] = value[kTextMax - 1] = '\0';
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, QString::fromUtf8(name));
    item->setText(1, QString::fromUtf8(value));
    item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(row));
  }
  return 1;
}

// Walks the rows that exist, not the manager's present count: rows the manager gains later appear
// only after another Init. Before the first Init it asks nothing and returns 1.
int KEL_QuorStatusList::Update(KEL_QuorProcessManager* manager) {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    const auto row = static_cast<uint32_t>(item->data(0, Qt::UserRole).toULongLong());
    char value[kTextMax] = {};
    if (!manager->GetStatusValue(row, value, sizeof(value))) return 0;
    value[kTextMax - 1] = '\0';
    item->setText(1, QString::fromUtf8(value));
  }
  return 1;
}
