// The set list model of the duplicate results window over a real duplicate
// report: the row texts, icons and bars, the filtered rebuild and its scale,
// rows that keep their texts until refreshed, and the model contract.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QSignalSpy>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/duplicates/KEL_DupAction.h"
#include "gui/categories/KEL_CategoryPanel.h"
#include "gui/duplicates/KEL_DupSetModel.h"
#include "platform/text/KEL_Text.h"
#include "tests/gui/duplicates/DupDlgFixture.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using duptest::DupReportTree;
using M = KEL_DupSetModel;

// Asks through the display role, as a view does, so the tests see the text that would be painted.
QString Text(const M& model, int row, int column) {
  return model.data(model.index(row, column), Qt::DisplayRole).toString();
}
// The bar's text has a role of its own, because the display text of this column is empty.
QString BarText(const M& model, int row) {
  return model.data(model.index(row, M::kWastedColumn), KEL_ShareBarDelegate::kBarTextRole).toString();
}
// The filled part of the bar, as a fraction: 1.0 is a full bar and 0.0 an empty one.
double Share(const M& model, int row) {
  return model.data(model.index(row, M::kWastedColumn), KEL_ShareBarDelegate::kShareRole).toDouble();
}
// Copies of one QIcon have the same cache key, so different keys tell two icons apart without
// comparing pixels.
qint64 IconKey(const M& model, int row, int column) {
  return model.data(model.index(row, column), Qt::DecorationRole).value<QIcon>().cacheKey();
}
// Finds the row by the set's address and gives -1 if the set is not shown, as can happen with the
// filter on.
int RowOf(const M& model, const KEL_DupSet* set) {
  for (int row = 0; row < model.RowCount(); ++row)
    if (model.data(model.index(row, 0), M::kSetRole).value<void*>() == set) return row;
  return -1;
}
// Expected sizes go through the shared formatter, so these tests do not depend on how a size is
// written.
QString Size(uint64_t bytes) { return QString::fromStdString(KEL_FormatSizeString(bytes)); }

TEST(DupSetModel, RowsCarryEachSetsTextsIconsAndBar) {
  DupReportTree tree;
  KEL_DupSet* three = tree.SetOf("three/a");
  KEL_DupSet* two = tree.SetOf("two/x");
  // "three": oldest file kept, the others deleted; "two": no original, links.
  three->SelectNewestDuplicates();
  three->SetActionType(KEL_DUP_ACTION_DELETE);
  tree.DropOriginal(two);
  two->SetActionType(KEL_DUP_ACTION_LINK);

  M model;
  // Attached before the first Rebuild so that it sees the rows being replaced. In this mode a
  // breach of the model rules ends the run at once.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  // With the filter off the bars are scaled to the largest set, even though the scale passed here
  // is 0.
  model.Rebuild(tree.report(), 0, 0);
  ASSERT_EQ(model.RowCount(), 2);
  EXPECT_EQ(model.columnCount(), 7);
  const QStringList headers{"", "Original File", "", "Action", "Duplicates", "File Size", "Wasted Space"};
  for (int column = 0; column < 7; ++column)
    EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), headers[column]);

  // Stored order: largest wasted space first, and that set scales the bars.
  EXPECT_EQ(RowOf(model, three), 0);
  EXPECT_EQ(RowOf(model, two), 1);
  // One copy is kept, so three files of 3000 bytes waste 2 * 3000 = 6000, and two of 500 waste
  // 500. The second share is 500 / 6000, about 0.083.
  struct Expect {
    int row;
    std::string original;
    QString action, count, size, wasted;
    double share;
  } expected[] = {
      {0, tree.Path("three/a"), "Delete", "3", Size(3000), Size(6000), 1.0},
      // Without an original the row shows the first file and a bare "Link".
      {1, tree.Path("two/x"), "Link", "2", Size(500), Size(500), 500.0 / 6000},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.row);
    EXPECT_EQ(Text(model, e.row, M::kOriginalColumn), QString::fromStdString(e.original));
    EXPECT_EQ(Text(model, e.row, M::kActionColumn), e.action);
    EXPECT_EQ(Text(model, e.row, M::kCountColumn), e.count);
    EXPECT_EQ(Text(model, e.row, M::kSizeColumn), e.size);
    EXPECT_EQ(BarText(model, e.row), e.wasted);
    EXPECT_DOUBLE_EQ(Share(model, e.row), e.share);
    EXPECT_TRUE(Text(model, e.row, M::kWastedColumn).isEmpty()) << "the bar draws the text";
  }
  // The set icon tells a set with a selected file from one without; the
  // action icons differ by action; icons are shared, not made per row.
  EXPECT_NE(IconKey(model, 0, M::kSelColumn), IconKey(model, 1, M::kSelColumn));
  EXPECT_NE(IconKey(model, 0, M::kActionIconColumn), IconKey(model, 1, M::kActionIconColumn));
  EXPECT_FALSE(model.data(model.index(0, M::kSelColumn), Qt::DecorationRole).value<QIcon>().isNull());
  EXPECT_EQ(model.GetSet(0), three);
  // There are two rows, 0 and 1, so row 2 is just past the end and gives null.
  EXPECT_EQ(model.GetSet(2), nullptr);
}

TEST(DupSetModel, ActionTextsAndIconsForEveryCode) {
  DupReportTree tree;
  KEL_DupSet* three = tree.SetOf("three/a");
  three->SetActionValue("/srv/keep");
  const QString original = QString::fromStdString(tree.Path("three/a"));
  // The value set above appears in the two move texts alone, and Link names the original instead.
  // Code 9 stands for an unknown action and must read like no action.
  const std::pair<uint32_t, QString> cases[] = {
      {KEL_DUP_NO_ACTION, "None"},
      {KEL_DUP_ACTION_LINK, "Link To: " + original},
      {KEL_DUP_ACTION_DELETE, "Delete"},
      {KEL_DUP_ACTION_MOVE_TO, "Move To: /srv/keep"},
      // Compress codes come only with a stored report; shown all the same.
      {KEL_DUP_ACTION_COMPRESS, "Compress"},
      {KEL_DUP_ACTION_COMPRESS_MOVE, "Compress and Move To: /srv/keep"},
      {9, "None"},
  };
  M model;
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    three->SetActionType(code);
    // Rows keep the texts of their last build, so the new action would not show without this.
    model.Rebuild(tree.report(), 0, 0);
    const int row = RowOf(model, three);
    EXPECT_EQ(Text(model, row, M::kActionColumn), text);
    const QIcon shown = model.data(model.index(row, M::kActionIconColumn), Qt::DecorationRole).value<QIcon>();
    // Compared as images, because an icon created here has a different cache key even when it is
    // loaded from the same path.
    EXPECT_EQ(shown.pixmap(16).toImage(), QIcon(M::ActionIconPath(code)).pixmap(16).toImage());
  }
  EXPECT_EQ(M::ActionIconPath(9), ":/images/ask_16px.png");
}

TEST(DupSetModel, FilteredRebuildShowsMarkedSetsScaledToTheirLargest) {
  DupReportTree tree;
  KEL_DupSet* three = tree.SetOf("three/a");
  KEL_DupSet* two = tree.SetOf("two/x");
  three->SetFiltered(0);
  two->SetFiltered(1);
  M model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

  // With the filter on the one marked set counts, with it off both do, though the third argument
  // is 1 in both calls.
  EXPECT_EQ(M::RowsToCome(tree.report(), 1, 1), 1u);
  EXPECT_EQ(M::RowsToCome(tree.report(), 0, 1), 2u);
  // 500 is the largest waste among the marked sets, so the one row shown gets 500 / 500, a full
  // bar, where it would be 500 / 6000 unfiltered.
  model.Rebuild(tree.report(), 1, 500);
  ASSERT_EQ(model.RowCount(), 1);
  EXPECT_EQ(model.GetSet(0), two);
  EXPECT_DOUBLE_EQ(Share(model, 0), 1.0);

  // A scale of 0 (nothing wasted) draws empty bars, never a division by 0.
  model.Rebuild(tree.report(), 1, 0);
  EXPECT_DOUBLE_EQ(Share(model, 0), 0.0);
  EXPECT_EQ(BarText(model, 0), Size(500));

  // Filter off: every set again, scaled to the largest.
  model.Rebuild(tree.report(), 0, 0);
  EXPECT_EQ(model.RowCount(), 2);
  EXPECT_DOUBLE_EQ(Share(model, RowOf(model, two)), 500.0 / 6000);

  // A null report is allowed and empties the model.
  model.Rebuild(nullptr, 0, 0);
  EXPECT_EQ(model.RowCount(), 0);
}

TEST(DupSetModel, RowsKeepTheirTextsUntilRefreshed) {
  DupReportTree tree;
  KEL_DupSet* two = tree.SetOf("two/x");
  // Starts with no selected file and no action, so that both the set icon and the action text have
  // something to change to.
  two->UnselectAll();
  two->SetActionType(KEL_DUP_NO_ACTION);
  M model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.Rebuild(tree.report(), 0, 0);
  const int row = RowOf(model, two);
  const qint64 plainIcon = IconKey(model, row, M::kSelColumn);
  const double share = Share(model, row);

  // A command changes the set: what the view paints stays as rebuilt.
  two->SelectNewestDuplicates();
  two->SetActionType(KEL_DUP_ACTION_DELETE);
  EXPECT_EQ(Text(model, row, M::kActionColumn), "None");
  EXPECT_EQ(IconKey(model, row, M::kSelColumn), plainIcon);

  // Created after the rebuild, so it counts nothing but the signals of the refresh.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  EXPECT_EQ(model.RefreshRow(row), 1);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(Text(model, row, M::kActionColumn), "Delete");
  EXPECT_NE(IconKey(model, row, M::kSelColumn), plainIcon);
  // Neither the wasted space nor the scale has changed, so the refresh must leave the bar as it
  // was.
  EXPECT_DOUBLE_EQ(Share(model, row), share);
  // A row past the end or below 0 is refused with 0.
  EXPECT_EQ(model.RefreshRow(5), 0);
  EXPECT_EQ(model.RefreshRow(-1), 0);
}

TEST(DupSetModel, RebuildReportsProgressEveryHundredRows) {
  // The report is given the address of this object, so it is declared first and destroyed last.
  KEL_QuorConfigUser user(nullptr);
  KEL_DupReport report(nullptr, &user);
  for (int i = 0; i < 250; ++i) {
    KEL_DupSet* set = nullptr;
    ASSERT_EQ(report.AddSet(&set), 1);
    // The values fall from 1000 to 751, so the sets are added with the largest waste first.
    set->SetWastedSpace(static_cast<uint64_t>(1000 - i));
    // Marks the odd numbers, 125 of the 250 sets. The largest of them is number 1 with 1000 - 1 =
    // 999, the scale passed to the filtered rebuild below.
    set->SetFiltered(i % 2);
    KEL_DupFile* file = nullptr;
    set->AddFile(KEL_DUP_NO_ID, &file);
    file->SetName(("f" + std::to_string(i)).c_str());
  }
  M model;
  std::vector<std::pair<size_t, size_t>> calls;
  model.Rebuild(&report, 0, 0, [&](size_t done, size_t total) { calls.emplace_back(done, total); });
  EXPECT_EQ(model.RowCount(), 250);
  // Progress comes after each full hundred rows, and there is no closing call at 250.
  EXPECT_EQ(calls, (std::vector<std::pair<size_t, size_t>>{{100, 250}, {200, 250}}));
  calls.clear();
  model.Rebuild(&report, 1, 999, [&](size_t done, size_t total) { calls.emplace_back(done, total); });
  EXPECT_EQ(model.RowCount(), 125);
  // The total and the count refer to the rows shown, 125 here, and not to the 250 sets looked
  // through.
  EXPECT_EQ(calls, (std::vector<std::pair<size_t, size_t>>{{100, 125}}));
  EXPECT_DOUBLE_EQ(Share(model, 0), 999.0 / 999);
}

}  // namespace
