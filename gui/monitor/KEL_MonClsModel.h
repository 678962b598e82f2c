#pragma once
// The category list of the live change-monitor window: one row per category
// of the change classifier, five columns (icon, name, count, space, share
// bar, in the order of the other windows' category lists), largest count
// first.
//
// The rows are copies. The classifier keeps adding to its category table on
// its own thread and a task event may clear it from another; it changes the
// table only under the classified report's lock. UpdateCategories takes that
// lock, copies every category and the classified total, and releases it, so
// the view never reads a record the classifier is writing or has freed. The
// selected marks the report exporter reads are written back by name under
// the same lock (MarkSelected).
//
// GUI thread only.

#include <QAbstractItemModel>
#include <QIcon>
#include <QPixmap>

#include <cstdint>
#include <string>
#include <vector>

class KEL_MonClassifier;
class KEL_MonReport;
class KEL_PixmapFactory;

class KEL_MonClsModel : public QAbstractItemModel {
 public:
  static constexpr int kColumns = 5;
  static constexpr int kTypeIconRows = 100;  // rows that may show a file-type icon
  static constexpr int kBarWidth = 120;
  static constexpr int kBarHeight = 14;
  static constexpr int kBarSpan = 118;  // pixels of a full share

  // A copy of one category record.
  struct Category {
    std::string name;
    std::string firstPath;  // empty: none
    uint32_t kind = 0;      // change kind of the change that made it
    uint32_t count = 0;
    uint64_t space = 0;
  };

  // `icons` and `classifier` are borrowed; either may be none (no rows
  // without a classifier).
  KEL_MonClsModel(QObject* parent, KEL_PixmapFactory* icons, KEL_MonClassifier* classifier);
  ~KEL_MonClsModel() override;

  // The report whose lock guards the classifier's table (none: no lock,
  // for a classifier that is not running).
  void SetReport(KEL_MonReport* report) { m_report = report; }
  KEL_MonReport* GetReport() const { return m_report; }
  // Set while the window follows a live engine: only then are file-type
  // icons drawn (the files of a stored report may be gone or elsewhere).
  void SetReportCurrent(int current) { m_reportCurrent = current; }
  int GetReportCurrent() const { return m_reportCurrent; }

  // Copies the classifier's categories (and the mode and total) under the
  // report's lock, sorted by count, largest first (equal counts by name);
  // announces it as a model reset. 1.
  int UpdateCategories();
  // Drops every row (a cleared classifier). 1.
  int Clear();

  const std::vector<Category>& GetCategories() const { return m_items; }
  int GetCatCount() const { return static_cast<int>(m_items.size()); }
  uint32_t GetMode() const { return m_mode; }
  uint32_t GetTotal() const { return m_total; }
  // The row of the category of that name, -1 when none.
  int RowOfName(const std::string& name) const;
  // Column 0 of that category's row; invalid when it is not listed.
  QModelIndex IndexOfName(const std::string& name) const;
  // The name of a row, empty for an invalid index.
  std::string NameAt(const QModelIndex& index) const;

  // Clears every selected mark in the classifier's table, then sets it on
  // the categories named (under the report's lock). Returns how many were
  // marked.
  int MarkSelected(const std::vector<std::string>& names);

  // The 120x14 share bar of column 4 for `count` of `total`.
  static QPixmap ShareBar(uint32_t count, uint32_t total);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  QIcon RowIcon(int row) const;

  KEL_PixmapFactory* m_icons;
  KEL_MonClassifier* m_classifier;
  KEL_MonReport* m_report = nullptr;
  int m_reportCurrent = 0;
  std::vector<Category> m_items;
  uint32_t m_mode = 0;
  uint32_t m_total = 0;
};
