// The category list model of the live change monitor: rows, roles and
// columns per mode over a classified report, the share bar, the selected
// marks by name, and the model tester while the classifier keeps filling
// the table from its own thread.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/classify/libcls.h"
#include "core/monitor/KEL_MonClassifier.h"
#include "core/monitor/KEL_MonReport.h"
#include "gui/monitor/KEL_MonClsModel.h"
#include "tests/core/monitor/MonTestUtil.h"
#include "tests/support/gui/GuiTest.h"

namespace test_mon_cls_model {

using montest::WaitUntil;

const tagKEL_DATE kDate{2026, 12, 14, 1};
const tagKEL_TIME kTime{9, 30, 0};

// Six changes in /d: two created, one modified, one deleted, a rename pair.
void Fill(KEL_MonReport& report) {
  struct Row {
    const char* name;
    const char* owner;
    uint32_t kind;
    uint64_t size;
  } rows[] = {
      {"a.txt", "alice", 0, 1023}, {"B.TXT", nullptr, 2, 1024},
      {"noext", "bob", 1, 0},      {"e.", "bob", 0, 102400},
      {"old.iso", nullptr, 3, 0},  {"big.iso", "alice", 4, 1073741824},
  };
  KEL_MonReportLock lock(&report);
  for (const Row& r : rows) {
    ASSERT_EQ(report.AddChange("/d", r.name, r.owner, r.kind, r.size, kDate, kTime, nullptr), 1);
  }
}

// Runs the classifier until it has caught up with the report, then stops it.
void Classify(KEL_MonClassifier& cls, KEL_MonReport& report, uint32_t mode) {
  ASSERT_EQ(cls.StartProcess(&report, mode), 1);
  ASSERT_TRUE(WaitUntil([&] {
    KEL_MonReportLock lock(&report);
    return cls.GetLastStopId() == report.GetStopId() || cls.GetProcessStatus() != KEL_STATE_RUNNING;
  }));
  ASSERT_EQ(cls.StopProcess(), 1);
}

QImage IconImage(const QVariant& value) {
  return value.value<QIcon>().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage FileImage(const char* path) {
  return QIcon(QString::fromLatin1(path)).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

struct Row {
  std::string name;
  std::string space;
  std::string count;
  const char* icon;
};

std::vector<Row> Rows(const KEL_MonClsModel& model) {
  std::vector<Row> rows;
  for (int r = 0; r < model.rowCount(); ++r) {
    rows.push_back({model.index(r, 1).data().toString().toStdString(),
                    model.index(r, 3).data().toString().toStdString(),
                    model.index(r, 2).data().toString().toStdString(), nullptr});
  }
  return rows;
}

TEST(MonClsModel, RowsColumnsAndIconsPerMode) {
  KEL_MonReport report;
  Fill(report);
  KEL_MonClassifier cls(nullptr, nullptr, nullptr);
  ASSERT_EQ(cls.Init(), 1);
  KEL_MonClsModel model(nullptr, nullptr, &cls);
  model.SetReport(&report);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.rowCount(), 0);

  struct Case {
    uint32_t mode;
    // Largest count first; equal counts by name.
    std::vector<Row> rows;
  } cases[] = {
      {KEL_MONCLS_EXTENSION,
       {{"ISO Files", "1.00 GB", "2", ":/images/quor_filter_all_16px.png"},
        {"NOEXT Files", "100.00 KB", "2", ":/images/quor_filter_all_16px.png"},
        {"TXT Files", "2.00 KB", "2", ":/images/quor_filter_all_16px.png"}}},
      {KEL_MONCLS_CHANGE_TYPE,
       {{"Created Files", "101.00 KB", "2", ":/images/quor_ready_16px.png"},
        {"Renamed Files", "1.00 GB", "2", ":/images/led_orange_16px.png"},
        {"Deleted Files", "0 Bytes", "1", ":/images/quor_error_16px.png"},
        {"Modified Files", "1.00 KB", "1", ":/images/quor_warning_16px.png"}}},
      {KEL_MONCLS_USER,
       {{"Unknown", "1.00 KB", "2", ":/images/quor_user_16px.png"},
        {"alice", "1.00 GB", "2", ":/images/quor_user_16px.png"},
        {"bob", "100.00 KB", "2", ":/images/quor_user_16px.png"}}},
      {KEL_MONCLS_SIZE,
       {{"Zero-Length Files", "0 Bytes", "2", ":/images/quor_size_16px.png"},
        {"Huge Files (More Than 1 GB)", "1.00 GB", "1", ":/images/quor_size_16px.png"},
        {"Medium-Sized Files (100 KB ... 10 MB)", "100.00 KB", "1", ":/images/quor_size_16px.png"},
        {"Small Files (1 KB ... 100 KB)", "1.00 KB", "1", ":/images/quor_size_16px.png"},
        {"Tiny Files (1 Byte ... 1 KB)", "1023 Bytes", "1", ":/images/quor_size_16px.png"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(cls.ClearAll(), 1);
    Classify(cls, report, c.mode);
    ASSERT_EQ(model.UpdateCategories(), 1);
    EXPECT_EQ(model.GetMode(), c.mode);
    EXPECT_EQ(model.GetTotal(), 6u);
    const std::vector<Row> rows = Rows(model);
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE(c.rows[r].name);
      EXPECT_EQ(rows[r].name, c.rows[r].name);
      EXPECT_EQ(rows[r].space, c.rows[r].space);
      EXPECT_EQ(rows[r].count, c.rows[r].count);
      const int row = static_cast<int>(r);
      EXPECT_EQ(IconImage(model.index(row, 0).data(Qt::DecorationRole)), FileImage(c.rows[r].icon));
      // Only the icon column and the bar column have a picture; only the
      // three text columns have a text.
      EXPECT_FALSE(model.index(row, 0).data(Qt::DisplayRole).isValid());
      EXPECT_FALSE(model.index(row, 4).data(Qt::DisplayRole).isValid());
      EXPECT_FALSE(model.index(row, 1).data(Qt::DecorationRole).isValid());
      EXPECT_EQ(model.index(row, 4).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(120, 14));
      EXPECT_EQ(model.RowOfName(c.rows[r].name), row);
      EXPECT_EQ(model.NameAt(model.IndexOfName(c.rows[r].name)), c.rows[r].name);
    }
  }
  // Flat, five columns, nothing beyond the rows.
  EXPECT_EQ(model.columnCount(), 5);
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
  EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
  EXPECT_FALSE(model.index(0, 5).isValid());
  EXPECT_FALSE(model.index(model.rowCount(), 0).isValid());
  EXPECT_FALSE(model.index(0, 0, model.index(0, 0)).isValid());
  EXPECT_FALSE(model.parent(model.index(0, 0)).isValid());
  EXPECT_FALSE(model.IndexOfName("GIF Files").isValid());
  for (const Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
    EXPECT_FALSE(model.headerData(0, o).isValid());
    EXPECT_EQ(model.headerData(1, o).toString(), "Category");
    EXPECT_EQ(model.headerData(2, o).toString(), "Files");
    EXPECT_EQ(model.headerData(3, o).toString(), "Space");
    EXPECT_EQ(model.headerData(4, o).toString(), "Files (%)");
    EXPECT_FALSE(model.headerData(5, o).isValid());
  }
  // A cleared classifier empties the list at the next refresh.
  ASSERT_EQ(cls.ClearAll(), 1);
  ASSERT_EQ(model.UpdateCategories(), 1);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.GetTotal(), 0u);
}

// The bar is a white box of 118 pixels with the share filled from the left;
// no share without changes (and no division by zero).
TEST(MonClsModel, ShareBarAtNoneHalfAndAll) {
  const QColor white(Qt::white);
  struct Case {
    uint32_t count, total;
    bool leftFilled, rightFilled;
  } cases[] = {{0, 0, false, false}, {3, 0, false, false}, {0, 5, false, false},
               {1, 2, true, false},  {5, 5, true, true},   {7, 5, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.total));
    const QImage bar = KEL_MonClsModel::ShareBar(c.count, c.total).toImage();
    ASSERT_EQ(bar.size(), QSize(120, 14));
    // Left and right ends of the inside, away from the centred text.
    EXPECT_EQ(bar.pixelColor(5, 3) != white, c.leftFilled);
    EXPECT_EQ(bar.pixelColor(117, 3) != white, c.rightFilled);
    // Never drawn past the box.
    EXPECT_EQ(bar.pixelColor(119, 6).alpha(), 0);
    EXPECT_EQ(bar.pixelColor(5, 13).alpha(), 0);
  }
}

// The marks the report exporter reads are set by name in the classifier's
// own records; the rows are found by name again after a refresh reorders
// them.
TEST(MonClsModel, SelectedMarksByNameSurviveARefresh) {
  KEL_MonReport report;
  Fill(report);
  KEL_MonClassifier cls(nullptr, nullptr, nullptr);
  ASSERT_EQ(cls.Init(), 1);
  KEL_MonClsModel model(nullptr, nullptr, &cls);
  model.SetReport(&report);
  Classify(cls, report, KEL_MONCLS_CHANGE_TYPE);
  ASSERT_EQ(model.UpdateCategories(), 1);
  EXPECT_EQ(model.MarkSelected({"Deleted Files", "Modified Files", "No Such Files"}), 2);
  auto marks = [&] {
    std::vector<std::string> names;
    KEL_MonReportLock lock(&report);
    for (uint32_t b = 0; b < KEL_NAME_HASH_BUCKETS; ++b) {
      const auto* bucket = cls.GetCatHash()->GetBucket(b);
      for (auto* node = bucket ? bucket->GetHead() : nullptr; node; node = node->GetNext()) {
        if (node->GetItem()->selected) names.emplace_back(node->GetItem()->name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(marks(), (std::vector<std::string>{"Deleted Files", "Modified Files"}));
  EXPECT_EQ(model.RowOfName("Deleted Files"), 2);

  // Three more deletions: the category moves to the top.
  {
    KEL_MonReportLock lock(&report);
    for (const char* name : {"x1", "x2", "x3"}) {
      ASSERT_EQ(report.AddChange("/d", name, nullptr, 1, 0, kDate, kTime, nullptr), 1);
    }
  }
  Classify(cls, report, KEL_MONCLS_CHANGE_TYPE);
  ASSERT_EQ(model.UpdateCategories(), 1);
  EXPECT_EQ(model.RowOfName("Deleted Files"), 0);
  EXPECT_EQ(model.index(0, 2).data().toString(), "4");
  // Marking again replaces the old marks.
  EXPECT_EQ(model.MarkSelected({"Created Files"}), 1);
  EXPECT_EQ(marks(), (std::vector<std::string>{"Created Files"}));
  EXPECT_EQ(model.MarkSelected({}), 0);
  EXPECT_TRUE(marks().empty());
}

// The model tester watches every refresh while a writer keeps adding and
// trimming changes and the classifier keeps counting them on its thread;
// every row is read in full each time. At the end the copies agree with
// the classifier's totals.
TEST(MonClsModel, ModelTesterWhileTheClassifierFills) {
  KEL_MonReport report;
  KEL_MonClassifier cls(nullptr, nullptr, nullptr);
  ASSERT_EQ(cls.Init(), 1);
  KEL_MonClsModel model(nullptr, nullptr, &cls);
  model.SetReport(&report);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(cls.StartProcess(&report, KEL_MONCLS_EXTENSION), 1);

  std::atomic<bool> done{false};
  std::thread writer([&] {
    const char* names[] = {"a.txt", "b.c", "c.h", "d", "e.png", "f.TXT", "g.iso"};
    for (int round = 0; round < 400; ++round) {
      KEL_MonReportLock lock(&report);
      for (int i = 0; i < 10; ++i) {
        const char* name = names[(round + i) % 7];
        report.AddChange("/w", name, nullptr, static_cast<uint32_t>(i % 5), static_cast<uint64_t>(i), kDate,
                         kTime, nullptr);
      }
      if (round % 50 == 49) report.DeleteChanges(100);
    }
    done = true;
  });
  int refreshes = 0;
  while (!done || refreshes < 5) {
    ASSERT_EQ(model.UpdateCategories(), 1);
    ++refreshes;
    uint32_t previous = 0xFFFFFFFFu;
    for (int r = 0; r < model.rowCount(); ++r) {
      for (int c = 0; c < model.columnCount(); ++c) {
        (void)model.index(r, c).data(Qt::DisplayRole);
        (void)model.index(r, c).data(Qt::DecorationRole);
      }
      const uint32_t count = model.GetCategories()[static_cast<size_t>(r)].count;
      EXPECT_LE(count, previous);
      previous = count;
    }
  }
  writer.join();
  ASSERT_TRUE(WaitUntil([&] {
    KEL_MonReportLock lock(&report);
    return cls.GetLastStopId() == report.GetStopId();
  }));
  ASSERT_EQ(cls.StopProcess(), 1);
  ASSERT_EQ(model.UpdateCategories(), 1);
  uint64_t counted = 0;
  for (const KEL_MonClsModel::Category& c : model.GetCategories()) counted += c.count;
  EXPECT_EQ(counted, cls.GetTotalFiles());
  EXPECT_EQ(model.GetTotal(), cls.GetTotalFiles());
  EXPECT_EQ(model.GetCatCount(), 6);  // a.txt and f.TXT share one
}

}  // namespace
