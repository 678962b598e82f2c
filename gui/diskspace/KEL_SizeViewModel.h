#pragma once
// The rows of the disk-space results window: the subfolders and files of
// one folder of the size tree, each with its icon, name, file count, space
// and share of the folder. A row holds numbers and the name's pool text
// (names live as long as the report: the tree never frees one), so a fill
// of 100,000 rows makes no strings; texts are made when a row is painted.
// A row keeps no item pointer: commands find the item again by name.
//
// GUI thread only.

#include <QIcon>
#include <QStyledItemDelegate>

#include <cstdint>
#include <vector>

#include "gui/foundation/KEL_FlatRowModel.h"

class QPainter;

class KEL_SizeViewModel : public KEL_FlatRowModel {
 public:
  enum Kind : int { kDirectory = 1000, kFile = 1001 };
  // The row's kind (kDirectory, kFile) and its raw name bytes.
  static constexpr int kKindRole = Qt::UserRole + 2;
  static constexpr int kRawNameRole = Qt::UserRole + 3;
  static constexpr int kColumns = 5;

  struct Row {
    const char* name = nullptr;  // the tree's pool text
    uint64_t space = 0;
    double share = 0.0;  // 0 to 1 of the folder's reference total
    uint32_t files = 0;
    int kind = kFile;
    bool action = false;  // a folder with action results below it
    QIcon icon;
  };

  explicit KEL_SizeViewModel(QObject* parent = nullptr);

  // Replaces every row at once.
  void SetRows(std::vector<Row> rows);
  void Clear() { SetRows({}); }
  const Row* GetRow(int row) const;
  int RowCount() const override { return static_cast<int>(m_rows.size()); }
  // Bytes the rows take (without the shared icons).
  size_t MemoryUse() const { return m_rows.capacity() * sizeof(Row); }

  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<Row> m_rows;
};

// The share bar of a row: a 120 x 14 frame, filled from the left by a
// vertical gradient in proportion to the share, with the percentage
// centred on it.
class KEL_SizeBarDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kWidth = 120;
  static constexpr int kHeight = 14;
  // The fill's width for a share of `part` in `whole`: share x 118,
  // truncated; 0 when either is 0.
  static int FillWidth(uint64_t part, uint64_t whole);
  static int FillWidth(double share);
  static double Share(uint64_t part, uint64_t whole);
  // Draws the bar with its top left corner at `origin`.
  static void DrawBar(QPainter* painter, QPoint origin, double share);

  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
