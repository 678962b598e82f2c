#pragma once
// The frame of a results window's flat row model: a fixed number of
// columns over rows with no children, each cell enabled and selectable.
// The derived model holds the rows, says how many there are and fills the
// cells and the header.
//
// GUI thread only.

#include <QAbstractItemModel>

class KEL_FlatRowModel : public QAbstractItemModel {
 public:
  KEL_FlatRowModel(QObject* parent, int columns);

  // How many rows the model holds now.
  virtual int RowCount() const = 0;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  int m_columns;
};
