// The History panel over the navigation history of the real main window:
// rows, a click that goes back, and its drop rules (the computer root
// refuses drops; a folder entry takes them).
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/panels/KEL_MultiViewHistory.h"
#include "app/panels/KEL_PanelDropSink.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/app/panels/PanelTestEnv.h"

namespace {

using qrxtest::TempDir;
using qrxtest::TopTexts;

// Runs the History panel inside a real main window whose left side panel is switched to the
// history view. The fixture builds folders on disk and opens them in turn, so the rows come from
// real navigation. It then clicks rows or hands drag events straight to the panel's handler. Drops
// end in a starter function that only records the move flag and the destination, so no files are
// copied or moved. That starter is static state shared with other tests and has to be cleared
// after each one.
class HistoryPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.WriteFile("one/keep", "");
    dir.WriteFile("two/keep", "");
    // A 70-character folder name makes the full path longer than the 60 characters a row may show,
    // which forces the shortened form.
    longPath = dir / (std::string(70, 'l'));
    dir.WriteFile(std::string(70, 'l') + "/keep", "");
    qrxtest::StartPanelWindow(&window);
    panel = window.GetLeftPanel();
    ASSERT_EQ(panel->SetViewType(KEL_MVIEW_HISTORY), 1);
    history = dynamic_cast<KEL_MultiViewHistory*>(panel->GetHandler());
    ASSERT_NE(history, nullptr);
    // Returning 1 reports a started operation, which the drop tests expect back from Drop. The
    // lambda captures this, so it must not outlive the fixture.
    KEL_PanelDropSink::SetStarter([this](KEL_PanelHost*, int move, const std::string& destination) {
      calls.push_back({move, destination});
      return 1;
    });
  }
  // An empty starter drops the captured fixture pointer before the object is destroyed.
  void TearDown() override { KEL_PanelDropSink::SetStarter({}); }

  // Opens each path in turn (the window refills History panels itself).
  void Visit(const std::vector<std::string>& paths) {
    // A failed ASSERT leaves only this helper, not the calling test, so later checks still run
    // against a partly filled history.
    for (const std::string& path : paths) ASSERT_TRUE(qrxtest::OpenAndWait(&window, path)) << path;
  }
  void Click(QTreeWidgetItem* row) {
    // Emitting the signal by hand does not move the selection as a mouse click would, so the
    // current row and selection are set first.
    panel->setCurrentItem(row);
    row->setSelected(true);
    emit panel->itemClicked(row, 0);
  }

  TempDir dir;
  std::string longPath;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  // Built from context, so it must be declared after it. Members are destroyed in reverse order,
  // which takes the window down before context and prompts.
  KEL_QuorixGui window{context, nullptr};
  KEL_MultiView* panel = nullptr;
  KEL_MultiViewHistory* history = nullptr;
  std::vector<std::pair<int, std::string>> calls;
};

TEST_F(HistoryPanel, RowsAfterNavigationsAndAClickGoesBack) {
  Visit({dir / "one", dir / "two", longPath, "\\"});
  EXPECT_EQ(panel->headerItem()->text(0), "History");
  const QStringList texts = TopTexts(panel);
  // A lower bound, so rows beyond the four visits do not fail the test.
  ASSERT_GE(texts.size(), 4);
  EXPECT_TRUE(texts.contains(QString::fromStdString(dir / "one")));
  EXPECT_TRUE(texts.contains("Computer Home"));
  QTreeWidgetItem* longRow = nullptr;
  for (int i = 0; i < panel->topLevelItemCount(); ++i) {
    // The long row is found by its stored path, because its visible text is cut and would not
    // match.
    if (KEL_MultiViewHistory::RowPath(panel->topLevelItem(i)) == longPath) longRow = panel->topLevelItem(i);
  }
  ASSERT_NE(longRow, nullptr);
  EXPECT_LE(longRow->text(0).size(), 60) << "shown shortened";
  EXPECT_NE(longRow->text(0).toStdString(), longPath);

  Click(longRow);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(std::string(window.GetExpManager()->GetLocation()->GetPath()), longPath)
      << "the full path is used";
  // The expected position is looked up by path, so it holds whatever number of entries the history
  // has.
  EXPECT_EQ(window.GetLocationController()->GetHistoryPosition(), window.GetLocationController()->GetHistoryIndex(longPath.c_str()))
      << "the position moves to the entry, as from the History menu";
}

TEST_F(HistoryPanel, ComputerHomeRefusesDropsAndAFolderEntryTakesThem) {
  Visit({"\\", dir / "one"});
  panel->resize(300, 300);
  QTreeWidgetItem* home = nullptr;
  QTreeWidgetItem* one = nullptr;
  for (int i = 0; i < panel->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = panel->topLevelItem(i);
    if (row->text(0) == "Computer Home") home = row;
    if (KEL_MultiViewHistory::RowPath(row) == dir / "one") one = row;
  }
  ASSERT_NE(home, nullptr);
  ASSERT_NE(one, nullptr);
  QMimeData ours, foreign;
  // The two drags differ in their format: ours carries the panel's own one with an empty payload,
  // foreign carries plain text.
  ours.setData(KEL_MultiViewDropTarget::kMimeFormat, QByteArray());
  foreign.setText("x");
  const QPoint atHome = panel->visualItemRect(home).center();
  const QPoint atOne = panel->visualItemRect(one).center();

  QDragMoveEvent overHome(atHome, Qt::CopyAction | Qt::MoveAction, &ours, Qt::LeftButton,
                          Qt::NoModifier);
  history->DragMove(&overHome);
  EXPECT_FALSE(overHome.isAccepted());
  EXPECT_EQ(history->GetHighlightedRow(), nullptr) << "not painted";
  QDropEvent dropHome(atHome, Qt::CopyAction | Qt::MoveAction, &ours, Qt::LeftButton,
                      Qt::NoModifier);
  history->Drop(&dropHome);
  EXPECT_FALSE(dropHome.isAccepted());

  // Foreign data is tried at the row that accepts our format further down, so the refusal at
  // enter, move and drop comes from the data and not from the row.
  for (QMimeData* data : {&foreign}) {
    QDragEnterEvent enter(atOne, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    history->DragEnter(&enter);
    EXPECT_FALSE(enter.isAccepted());
    QDragMoveEvent move(atOne, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    history->DragMove(&move);
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(atOne, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    history->Drop(&drop);
    EXPECT_FALSE(drop.isAccepted());
  }
  // Neither the drop on the computer root nor the foreign one reached the starter.
  EXPECT_TRUE(calls.empty());

  QDragMoveEvent overOne(atOne, Qt::CopyAction | Qt::MoveAction, &ours, Qt::LeftButton,
                         Qt::NoModifier);
  history->DragMove(&overOne);
  EXPECT_TRUE(overOne.isAccepted());
  EXPECT_EQ(history->GetHighlightedRow(), one);
  QDropEvent drop(atOne, Qt::CopyAction | Qt::MoveAction, &ours, Qt::LeftButton, Qt::NoModifier);
  EXPECT_EQ(history->Drop(&drop), 1);
  // DragMove painted this row as the highlight. An invalid background value means the drop removed
  // the colour instead of leaving one set.
  EXPECT_FALSE(one->data(0, Qt::BackgroundRole).isValid()) << "the row's own look is returned";
  // Offers the same actions as the drop before. Only the Alt key differs, and it turns the
  // recorded move flag from 0 to 1.
  QDropEvent dropAlt(atOne, Qt::CopyAction | Qt::MoveAction, &ours, Qt::LeftButton,
                     Qt::AltModifier);
  EXPECT_EQ(history->Drop(&dropAlt), 1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_pair(0, dir / "one"));
  EXPECT_EQ(calls[1], std::make_pair(1, dir / "one"));
  ASSERT_TRUE(qrxtest::SaveToGallery(panel, "side_panel_history"));
}

}  // namespace
