// The live preview list model over a report that grows while it is shown:
// the walk in report order within the report's count, records without a
// row, check boxes only where the kind says, and a box changed by the user
// reaching the kind and the window.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <cstdint>
#include <deque>
#include <vector>

#include "gui/foundation/KEL_LivePreviewModel.h"

namespace {

struct FakeRecord {
  int kind = 0;  // 0 no row, 1 a row with a box, 2 a row without one
  uint32_t selected = 0;
  FakeRecord* next = nullptr;
};

// Records are linked before they are counted, as in the engines' reports.
struct FakeReport {
  std::deque<FakeRecord> records;
  uint32_t count = 0;
  int selections = 0;

  void Add(int kind, uint32_t counted = 1) {
    records.push_back({kind, 0, nullptr});
    if (records.size() > 1) records[records.size() - 2].next = &records.back();
    count += counted;
  }
};

class FakeRows {
 public:
  using Record = FakeRecord;
  using Report = FakeReport;
  static constexpr int kColumns = 3;
  static const char* const kHeaders[kColumns];

  explicit FakeRows(FakeReport* report) : m_report(report) {}
  FakeReport* GetReport() const { return m_report; }
  uint32_t GetCount() const { return m_report->count; }
  Record* GetFirst() const { return m_report->records.empty() ? nullptr : &m_report->records.front(); }
  static Record* GetNext(Record* record) { return record->next; }
  static bool HasRow(const Record& record) { return record.kind != 0; }
  static bool IsCheckable(const Record& record) { return record.kind == 1; }
  QVariant Data(const Record& record, int column, int role) const {
    if (column == 0 && role == Qt::CheckStateRole && IsCheckable(record))
      return record.selected ? Qt::Checked : Qt::Unchecked;
    if (column == 1 && role == Qt::DisplayRole) return record.kind;
    return {};
  }
  void SetSelected(Record* record, uint32_t selected) const {
    record->selected = selected;
    ++m_report->selections;
  }

 private:
  FakeReport* m_report;
};

const char* const FakeRows::kHeaders[kColumns] = {nullptr, "Kind", nullptr};

using FakeModel = KEL_LivePreviewModel<FakeRows>;

TEST(LivePreviewModel, WalksOnWithinTheCountAndListsOnlyRecordsWithARow) {
  FakeReport report;
  // Kinds in report order: 1 0 2 1 0 0 1 2 1 1, the last two linked but not
  // counted yet.
  const int kinds[] = {1, 0, 2, 1, 0, 0, 1, 2};
  for (int kind : kinds) report.Add(kind);
  report.Add(1, 0);
  report.Add(1, 0);
  FakeModel model(nullptr, &report);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

  const struct {
    uint32_t maximum;
    uint32_t counted;  // records counted before the step
    uint32_t consumed;
    uint32_t shown;
    int rows;
  } steps[] = {
      {0, 0, 0, 0, 0},  // nothing asked
      {3, 0, 3, 3, 2},  // 1 0 2
      {4, 0, 4, 7, 4},  // 1 0 0 1
      {9, 0, 1, 8, 5},  // only the counted 2
      {5, 0, 0, 8, 5},  // at the count
      {5, 2, 2, 10, 7},  // the last two once counted
  };
  for (const auto& step : steps) {
    report.count += step.counted;
    EXPECT_EQ(model.AppendRows(step.maximum), step.consumed) << step.maximum;
    EXPECT_EQ(model.GetShownCount(), step.shown) << step.maximum;
    EXPECT_EQ(model.rowCount(), step.rows) << step.maximum;
  }
  const int listed[] = {0, 2, 3, 6, 7, 8, 9};
  for (int row = 0; row < model.rowCount(); ++row)
    EXPECT_EQ(model.GetRecord(row), &report.records[static_cast<size_t>(listed[row])]) << row;
  EXPECT_EQ(model.GetRecord(-1), nullptr);
  EXPECT_EQ(model.GetRecord(model.rowCount()), nullptr);
}

TEST(LivePreviewModel, HeadersAndFlagsFollowTheKind) {
  FakeReport report;
  report.Add(1);
  report.Add(2);
  FakeModel model(nullptr, &report);
  model.AppendRows(10);
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
  const QVariant headers[] = {QString(), QString("Kind"), QString(), QString()};
  for (int section = 0; section < 4; ++section)
    EXPECT_EQ(model.headerData(section, Qt::Horizontal, Qt::DisplayRole), headers[section]) << section;
  EXPECT_FALSE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).isValid());
  EXPECT_FALSE(model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());

  const Qt::ItemFlags plain = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  EXPECT_EQ(model.flags(model.index(0, 0)), plain | Qt::ItemIsUserCheckable);
  EXPECT_EQ(model.flags(model.index(0, 1)), plain);
  EXPECT_EQ(model.flags(model.index(1, 0)), plain);
  EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
  EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toInt(), 2);
}

TEST(LivePreviewModel, ABoxReachesTheKindOnlyWhereThereIsOne) {
  FakeReport report;
  report.Add(1);
  report.Add(2);
  FakeModel model(nullptr, &report);
  model.AppendRows(10);
  QSignalSpy selection(&model, &KEL_LivePreviewRowsModel::SelectionChanged);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  const struct {
    int row, column, role;
    bool accepted;
  } cases[] = {
      {0, 0, Qt::CheckStateRole, true},
      {0, 1, Qt::CheckStateRole, false},  // not the box's column
      {0, 0, Qt::DisplayRole, false},     // not the box's role
      {1, 0, Qt::CheckStateRole, false},  // a row without a box
  };
  int accepted = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(model.setData(model.index(c.row, c.column), Qt::Checked, c.role), c.accepted) << c.row << c.column;
    accepted += c.accepted ? 1 : 0;
  }
  EXPECT_EQ(report.selections, accepted);
  EXPECT_EQ(selection.count(), accepted);
  ASSERT_EQ(changed.count(), accepted);
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, 0));
  EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(report.records[1].selected, 0u);

  EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(report.records[0].selected, 0u);

  // A refresh covers column 0 of every row and is no user change.
  changed.clear();
  model.RefreshChecks();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, 0));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, 0));
  EXPECT_EQ(selection.count(), accepted + 1);
}

TEST(LivePreviewModel, NoReportAndAnEmptyModelStayQuiet) {
  FakeModel none(nullptr, nullptr);
  EXPECT_EQ(none.AppendRows(100), 0u);
  EXPECT_EQ(none.rowCount(), 0);
  FakeReport report;
  FakeModel empty(nullptr, &report);
  QSignalSpy changed(&empty, &QAbstractItemModel::dataChanged);
  empty.RefreshChecks();
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(empty.data(empty.index(0, 0), Qt::CheckStateRole).isValid());
}

}  // namespace
