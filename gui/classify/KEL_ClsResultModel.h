#pragma once
// The rows of the classification results window: groups, classes or the
// files of one class, each with its icon, name, file count, space and
// share of the level. A fill copies every text and number into the row, so
// painting never reads a results record that a worker may change or free;
// only the node address is kept, for the window's commands.
//
// GUI thread only.

#include <QIcon>
#include <QString>

#include <cstdint>
#include <vector>

#include "gui/foundation/KEL_FlatRowModel.h"

class KEL_ClsResultModel : public KEL_FlatRowModel {
 public:
  enum Kind : int { kGroup = 1000, kClass = 1001, kFile = 1002 };
  // Roles: the row's kind and the address of its results record (group,
  // class or file-pool node). The share bar reads KEL_ShareBarDelegate's role.
  static constexpr int kNodeRole = Qt::UserRole;
  static constexpr int kKindRole = Qt::UserRole + 2;
  static constexpr int kColumns = 5;

  struct Row {
    int kind = kGroup;
    void* node = nullptr;
    QString name;
    uint32_t files = 0;
    uint64_t space = 0;
    QString spaceText;  // the space as the view shows it
    double share = 0.0;  // 0 to 1
    QIcon icon;
  };

  explicit KEL_ClsResultModel(QObject* parent = nullptr);

  // Replaces every row at once.
  void SetRows(std::vector<Row> rows);
  void Clear() { SetRows({}); }
  const Row* GetRow(int row) const;
  int RowCount() const override { return static_cast<int>(m_rows.size()); }

  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<Row> m_rows;
};
