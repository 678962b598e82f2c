/*
 * Keeps a flat table of untyped record pointers for a view and announces its growth to that view.
 * The typed template built on it walks the report, hands each batch to AddRows and reads the
 * pointers back through GetRow. AddRows alone changes the rows and the consumed count, and the
 * next walk uses that count to see how much is left.
 */
#include "gui/foundation/KEL_LivePreviewModel.h"

#include <algorithm>

KEL_LivePreviewRowsModel::KEL_LivePreviewRowsModel(QObject* parent, int columns,
                                                   const char* const* headers)
    : QAbstractTableModel(parent), m_columns(columns), m_headers(headers) {}

int KEL_LivePreviewRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int KEL_LivePreviewRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_columns;
}

QVariant KEL_LivePreviewRowsModel::headerData(int section, Qt::Orientation orientation,
                                              int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section >= 0 && section < m_columns && m_headers[section])
    return QString(m_headers[section]);
  return QString();
}

Qt::ItemFlags KEL_LivePreviewRowsModel::CellFlags(const QModelIndex& index, bool checkable) {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == 0 && checkable) f |= Qt::ItemIsUserCheckable;
  return f;
}

void* KEL_LivePreviewRowsModel::GetRow(int row) const {
  // The sign is tested before the cast, since -1 as size_t would be a huge number.
  return row >= 0 && static_cast<size_t>(row) < m_rows.size() ? m_rows[static_cast<size_t>(row)]
                                                              : nullptr;
}

void KEL_LivePreviewRowsModel::AddRows(const std::vector<void*>& rows, uint32_t consumed,
                                       const std::function<bool(const void*, const void*)>& less) {
  // Counted before the empty test: records without a row are consumed too, and the next AppendRows
  // would otherwise misjudge how many remain.
  m_shown += consumed;
  if (rows.empty()) return;
  if (less) {
    for (void* row : rows) {
      // The search ends after equal rows, so ties stay in report order: among 3, 5, 5, 8 a new 5
      // goes to position 3. It runs anew for each row because the insert before it moved positions
      // and may have invalidated iterators.
      const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), row,
                                       [&](const void* a, const void* b) { return less(a, b); });
      const int position = static_cast<int>(at - m_rows.begin());
      beginInsertRows(QModelIndex(), position, position);
      m_rows.insert(at, row);
      endInsertRows();
    }
    return;
  }
  const int first = static_cast<int>(m_rows.size());
  // The end position is inclusive: 3 rows added to 10 are announced as 10 to 12.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
  m_rows.insert(m_rows.end(), rows.begin(), rows.end());
  endInsertRows();
}

void KEL_LivePreviewRowsModel::BoxChanged(const QModelIndex& index) {
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit SelectionChanged();
}

void KEL_LivePreviewRowsModel::RefreshChecks() {
  if (m_rows.empty()) return;
  emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, 0),
                   {Qt::CheckStateRole});
}
