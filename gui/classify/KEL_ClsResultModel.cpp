/*
 * Answers a Qt view from a vector of ready rows: SetRows swaps the whole vector inside a model
 * reset, so indexes and selections of the old rows end there, and data() picks the value for a
 * column and role from the row GetRow finds.
 */
#include "gui/classify/KEL_ClsResultModel.h"

#include <utility>

#include "gui/categories/KEL_CategoryPanel.h"

KEL_ClsResultModel::KEL_ClsResultModel(QObject* parent) : KEL_FlatRowModel(parent, kColumns) {}

void KEL_ClsResultModel::SetRows(std::vector<Row> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

const KEL_ClsResultModel::Row* KEL_ClsResultModel::GetRow(int row) const {
  // Null for a row outside the list, -1 included; the pointer into m_rows holds until the next
  // SetRows.
  if (row < 0 || row >= RowCount()) return nullptr;
  return &m_rows[static_cast<size_t>(row)];
}

QVariant KEL_ClsResultModel::data(const QModelIndex& index, int role) const {
  const Row* row = index.isValid() ? GetRow(index.row()) : nullptr;
  if (!row || index.column() >= kColumns) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      if (column == 1) return row->name;
      // Column 1 has already answered both roles, so a path cut short in its column can be read
      // whole in the tooltip; the other columns have none.
      if (role == Qt::ToolTipRole) return {};
      if (column == 2) return QString::number(row->files);
      if (column == 3) return row->spaceText;
      return {};
    case Qt::DecorationRole:
      return column == 0 ? QVariant(row->icon) : QVariant();
    case Qt::TextAlignmentRole:
      return column == 2 || column == 3 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case KEL_ShareBarDelegate::kShareRole:
      return column == 4 ? QVariant(row->share) : QVariant();
    case kNodeRole:
      return QVariant::fromValue(row->node);
    case kKindRole:
      return row->kind;
    default:
      return {};
  }
}

QVariant KEL_ClsResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[kColumns] = {"", "Name", "Files", "Space", "Space (%)"};
  return section >= 0 && section < kColumns ? QString::fromLatin1(kTitles[section]) : QVariant();
}
