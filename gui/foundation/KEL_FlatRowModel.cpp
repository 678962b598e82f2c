/*
 * Answers a view's questions about structure for a table whose rows have no children: a valid
 * parent gets no rows, columns or indexes. RowCount is asked afresh on each call, so a derived
 * model must announce its row changes to Qt.
 */
#include "gui/foundation/KEL_FlatRowModel.h"

KEL_FlatRowModel::KEL_FlatRowModel(QObject* parent, int columns) : QAbstractItemModel(parent), m_columns(columns) {}

QModelIndex KEL_FlatRowModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || row >= RowCount() || column < 0 || column >= m_columns) return {};
  // No internal pointer is stored: the row number alone leads to the record.
  return createIndex(row, column);
}

QModelIndex KEL_FlatRowModel::parent(const QModelIndex&) const { return {}; }

int KEL_FlatRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount(); }

int KEL_FlatRowModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns; }

bool KEL_FlatRowModel::hasChildren(const QModelIndex& parent) const { return !parent.isValid() && RowCount() > 0; }

Qt::ItemFlags KEL_FlatRowModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
