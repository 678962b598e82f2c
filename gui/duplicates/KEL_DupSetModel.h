#pragma once
// The set list of the duplicate results window: one row per shown duplicate
// set with its selection icon, original file, action icon and text, file
// count, file size and a bar of its wasted space.
//
// A rebuild copies every text and number into the row, so painting never
// reads a set that a worker or a command may be changing; only the set's
// address is kept, for the window's commands. A row changes only through
// a rebuild or RefreshRow.
//
// GUI thread only.

#include <QIcon>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "gui/foundation/KEL_FlatRowModel.h"

class KEL_DupReport;
class KEL_DupSet;

class KEL_DupSetModel : public KEL_FlatRowModel {
 public:
  // The set's address (KEL_DupSet*) in column 0.
  static constexpr int kSetRole = Qt::UserRole;
  static constexpr int kColumns = 7;
  enum Column : int {
    kSelColumn = 0,
    kOriginalColumn = 1,
    kActionIconColumn = 2,
    kActionColumn = 3,
    kCountColumn = 4,
    kSizeColumn = 5,
    kWastedColumn = 6,
  };

  struct Row {
    KEL_DupSet* set = nullptr;
    int anySelected = 0;
    uint32_t actionType = 0;
    QString original;
    QString action;
    QString count;
    QString size;
    QString wasted;
    double share = 0.0;  // wasted space over the bar scale, 0 to 1
  };

  // Called every `kProgressStep` rows of a rebuild with rows done and the
  // number of rows to come.
  using Progress = std::function<void(size_t done, size_t total)>;
  static constexpr size_t kProgressStep = 100;

  explicit KEL_DupSetModel(QObject* parent = nullptr);

  // The number of rows a rebuild makes: the filtered set count while the
  // filter is on, else every set.
  static size_t RowsToCome(const KEL_DupReport* report, int filterActive, uint32_t filteredSets);
  // Rebuilds every row from the report. With the filter on only sets with
  // a filter mark are shown and the bars are scaled to the filtered largest
  // wasted space, else to the first (largest) set's. A scale of 0 draws
  // empty bars.
  void Rebuild(KEL_DupReport* report, int filterActive, uint64_t filteredLargest,
               const Progress& progress = {});
  void Clear();
  // Reads row `row`'s set again (after the set dialog changed it), keeping
  // its bar. 0 for a row out of range.
  int RefreshRow(int row);

  const Row* GetRow(int row) const;
  KEL_DupSet* GetSet(int row) const;
  int RowCount() const override { return static_cast<int>(m_rows.size()); }
  double GetScale() const { return m_scale; }
  // Whether the last rebuild showed only the filtered sets.
  int IsFiltered() const { return m_filtered; }

  // The icon and text the list shows for an action code.
  static QString ActionIconPath(uint32_t type);
  static QString SelectionIconPath(int anySelected);

  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  Row MakeRow(KEL_DupSet* set) const;
  const QIcon& ActionIcon(uint32_t type) const;

  KEL_DupReport* m_report = nullptr;
  double m_scale = 0.0;
  int m_filtered = 0;
  std::vector<Row> m_rows;
  // Shared by every row: no icon object per row.
  QIcon m_setIcon, m_setSelIcon, m_askIcon, m_linkIcon, m_deleteIcon, m_moveIcon, m_gzipIcon,
      m_gzipMoveIcon;
};
