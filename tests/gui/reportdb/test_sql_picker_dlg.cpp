// The input and label pickers of the hosts and owners charts: every way of
// changing a tick writes the record's flag at once, the close check, and
// the ticks living in the report list between runs.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <vector>

#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportListEx.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/reportdb/KEL_SqlPickerDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;

// A report list with inputs /a (two reports), /b and /c, and labels
// "daily" (two), "weekly" and one empty label.
struct Fixture {
  KEL_SqlReportListEx list{nullptr, nullptr, 201};
  // The list is handed bare pointers, so the report infos are owned here and live as long as the
  // fixture.
  std::vector<std::unique_ptr<KEL_SqlReportInfo>> infos;

  // Feeds four reports into both record lists. Each list ends with three records, because the
  // second "/a" and the second "daily" raise a record's report count to 2 instead of adding a
  // record.
  Fixture() {
    const char* rows[][2] = {{"/a", "daily"}, {"/a", "weekly"}, {"/b", "daily"}, {"/c", ""}};
    for (const auto& row : rows) {
      auto info = std::make_unique<KEL_SqlReportInfo>();
      info->SetInputSignature(row[0]);
      info->SetInputDescription(row[0]);
      info->SetLabel(row[1]);
      list.AddInput(info.get());
      list.AddLabel(info.get());
      infos.push_back(std::move(info));
    }
  }
  // Reads the flags from the records, not from the view, in list order. Compared with Ticks(), it
  // shows whether a change reached both sides.
  std::vector<int> InputFlags() const {
    std::vector<int> flags;
    for (const auto& input : list.GetInputList()) flags.push_back(input->selected);
    return flags;
  }
  std::vector<int> LabelFlags() const {
    std::vector<int> flags;
    for (const auto& label : list.GetLabelList()) flags.push_back(label->selected);
    return flags;
  }
};

// The view's side of the comparison: one entry per row, 1 only for a fully checked box. Matching
// it against the flag vectors relies on row i standing for record i.
std::vector<int> Ticks(QTreeWidget* view) {
  std::vector<int> ticks;
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    ticks.push_back(view->topLevelItem(i)->checkState(0) == Qt::Checked ? 1 : 0);
  return ticks;
}

// Gives a point in viewport coordinates, since the simulated clicks go to the viewport: x comes
// from the header section, y from the row's visible rectangle. The row must exist.
QPoint CellCentre(QTreeWidget* view, int row, int column) {
  return QPoint(view->header()->sectionViewportPosition(column) +
                    view->header()->sectionSize(column) / 2,
                view->visualItemRect(view->topLevelItem(row)).center().y());
}

TEST(SqlPickerDlg, RowsShowTheListsRecords) {
  Fixture f;
  KEL_SqlInputsDlg inputs(nullptr, &f.list);
  ASSERT_EQ(inputs.FillDialog(), 1);
  QTreeWidget* view = inputs.GetListView();
  EXPECT_EQ(inputs.windowTitle(), "Select Disks and Directories to Analyze");
  EXPECT_EQ(view->headerItem()->text(2), "Disks and Directories");
  ASSERT_EQ(view->topLevelItemCount(), 3);
  EXPECT_EQ(view->topLevelItem(0)->text(2), "/a");
  EXPECT_EQ(view->topLevelItem(0)->text(3), "2");
  // Each row keeps the index of its record in the user data of column 0; the third row holds 2.
  EXPECT_EQ(view->topLevelItem(2)->data(0, Qt::UserRole).value<quint64>(), 2u);
  // The fixture never sets a flag, so this also pins that new records start selected.
  EXPECT_EQ(Ticks(view), (std::vector<int>{1, 1, 1}));

  KEL_SqlLabelsDlg labels(nullptr, &f.list);
  labels.FillDialog();
  EXPECT_EQ(labels.windowTitle(), "Select Report Labels to Analyze");
  EXPECT_EQ(labels.GetListView()->headerItem()->text(2), "Report Labels");
  // The empty label is a record of its own.
  ASSERT_EQ(labels.GetListView()->topLevelItemCount(), 3);
  EXPECT_EQ(labels.GetListView()->topLevelItem(0)->text(3), "2");
}

// Input flags through the test: 1,1,1 at the start, 0,1,1 after the box click, 0,1,0 after Space
// on the last row, 0,0,0 after the direct InputClicked call and 0,1,0 after the real double click.
TEST(SqlPickerDlg, MouseAndKeyboardWriteThroughAtOnce) {
  Fixture f;
  KEL_SqlInputsDlg dialog(nullptr, &f.list);
  dialog.FillDialog();
  // The clicks below are aimed at the laid out rows and columns, and the key press needs a list
  // that can take the focus.
  dialog.show();
  QTreeWidget* view = dialog.GetListView();
  QWidget* viewport = view->viewport();

  // A click in a text column only selects the row.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(view, 1, 2));
  EXPECT_TRUE(view->topLevelItem(1)->isSelected());
  EXPECT_EQ(f.InputFlags(), (std::vector<int>{1, 1, 1}));

  // A click on the check box toggles record and box together.
  const QRect box = view->visualItemRect(view->topLevelItem(0));
  // Ten pixels into column 0 hits the check box itself; the middle of the column need not.
  QTest::mouseClick(viewport, Qt::LeftButton, {},
                    QPoint(view->header()->sectionViewportPosition(0) + 10, box.center().y()));
  EXPECT_EQ(f.InputFlags(), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(Ticks(view), f.InputFlags());

  // Space on the current row.
  view->setCurrentItem(view->topLevelItem(2));
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(f.InputFlags(), (std::vector<int>{0, 1, 0}));

  // A double click in a text column toggles the selected current row.
  view->setCurrentItem(view->topLevelItem(1));
  dialog.InputClicked(view->topLevelItem(1), 2);
  EXPECT_EQ(f.InputFlags(), (std::vector<int>{0, 0, 0}));
  int doubleClicks = 0;
  QObject::connect(view, &QTreeWidget::itemDoubleClicked, [&] { ++doubleClicks; });
  QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(view, 1, 2));
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, CellCentre(view, 1, 2));
  // One signal means one toggle. Two would flip the row on and off again and leave its flag at 0.
  EXPECT_EQ(doubleClicks, 1);
  EXPECT_EQ(view->currentItem(), view->topLevelItem(1));
  EXPECT_EQ(f.InputFlags(), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(Ticks(view), f.InputFlags());
}

TEST(SqlPickerDlg, ButtonsAndMenuSetManyRecords) {
  Fixture f;
  KEL_SqlLabelsDlg dialog(nullptr, &f.list);
  dialog.FillDialog();
  QTreeWidget* view = dialog.GetListView();

  qrxtest::FindButton(&dialog, "Unselect All")->click();
  EXPECT_EQ(f.LabelFlags(), (std::vector<int>{0, 0, 0}));
  // Highlighting a row is separate from ticking it: both rows are still unticked here, and the
  // highlight is what the first two menu entries act on.
  view->topLevelItem(0)->setSelected(true);
  view->topLevelItem(2)->setSelected(true);
  std::unique_ptr<QMenu> menu(dialog.BuildContextMenu());
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_EQ(actions[0]->text(), "Select Label");
  EXPECT_EQ(actions[1]->text(), "Unselect Label");
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3]->text(), "Select All Labels");
  EXPECT_EQ(actions[4]->text(), "Unselect All Labels");
  // Triggering the action directly runs its handler without opening the menu, which would wait for
  // input.
  actions[0]->trigger();
  EXPECT_EQ(f.LabelFlags(), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(Ticks(view), f.LabelFlags());
  // The first and third rows are still highlighted after the previous action, so the same two
  // records are cleared.
  actions[1]->trigger();
  EXPECT_EQ(f.LabelFlags(), (std::vector<int>{0, 0, 0}));
  qrxtest::FindButton(&dialog, "Select All")->click();
  EXPECT_EQ(f.LabelFlags(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(Ticks(view), f.LabelFlags());
}

TEST(SqlPickerDlg, CloseCheckNeedsOneSelectedRecordEscapeSkipsIt) {
  Fixture f;
  // One script serves all three blocks, so its count carries over: 1 after Return, 2 after the
  // close box, and still 2 at the end.
  PromptScript prompts;
  {
    KEL_SqlInputsDlg dialog(nullptr, &f.list);
    dialog.FillDialog();
    QWidget* focus = qrxtest::Focused(&dialog);
    // Close must hold the focus from the start, or the Return below would not reach it.
    EXPECT_EQ(focus, dialog.GetCloseButton());
    dialog.UnselectAllInputs();

    // Return presses Close: the check refuses.
    QTest::keyClick(focus, Qt::Key_Return);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text.toStdString(),
              "At least one disk or directory should be selected.");
    EXPECT_TRUE(dialog.isVisible());
    // The window's close box goes through the same check.
    EXPECT_FALSE(dialog.close());
    // The refusal shows its message again, and close() returns false because the window stayed
    // open.
    EXPECT_EQ(prompts.count(), 2u);
    EXPECT_TRUE(dialog.isVisible());
    // Escape leaves without the check; the records stay unticked.
    QTest::keyClick(qrxtest::Focused(&dialog), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(prompts.count(), 2u);
    // Rejecting the dialog undoes nothing: flags are written when a tick changes, not when the
    // dialog is accepted. This can leave a list with no record selected.
    EXPECT_EQ(f.InputFlags(), (std::vector<int>{0, 0, 0}));
  }
  {
    // Reopened, the picker shows the ticks left in the list.
    f.list.GetInputList()[1]->selected = 1;
    KEL_SqlInputsDlg dialog(nullptr, &f.list);
    dialog.FillDialog();
    // The ticks come from the list's flags; a new dialog does not reset them to selected.
    EXPECT_EQ(Ticks(dialog.GetListView()), (std::vector<int>{0, 1, 0}));
    QTest::keyClick(qrxtest::Focused(&dialog), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(prompts.count(), 2u);
  }
  {
    // An empty list closes without a message.
    KEL_SqlReportListEx empty(nullptr, nullptr, 201);
    KEL_SqlLabelsDlg dialog(nullptr, &empty);
    dialog.FillDialog();
    EXPECT_EQ(dialog.GetListView()->topLevelItemCount(), 0);
    qrxtest::Focused(&dialog);
    // With no records nothing can be ticked, so the check has to let an empty list pass; demanding
    // a selection would leave Escape as the way out.
    EXPECT_TRUE(dialog.close());
    EXPECT_EQ(prompts.count(), 2u);
  }
}

TEST(SqlPickerDlg, WalkStopsAtARowWhoseRecordIsGone) {
  Fixture f;
  KEL_SqlInputsDlg dialog(nullptr, &f.list);
  dialog.FillDialog();
  QTreeWidget* view = dialog.GetListView();
  // Points the second row at index 99, while the list has only indexes 0 to 2.
  view->topLevelItem(1)->setData(0, Qt::UserRole, QVariant::fromValue<quint64>(99));
  dialog.UnselectAllInputs();
  // Row 0 is cleared, row 1 finds no record and ends the walk, so row 2 keeps its 1. Skipping the
  // bad row instead would give 0,1,0.
  EXPECT_EQ(f.InputFlags(), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(Ticks(view), (std::vector<int>{0, 1, 1}));
}

TEST(SqlPickerDlg, Gallery) {
  Fixture f;
  // Cleared before FillDialog, so the saved picture shows both a ticked and an unticked box.
  f.list.GetInputList()[1]->selected = 0;
  KEL_SqlInputsDlg inputs(nullptr, &f.list);
  inputs.FillDialog();
  EXPECT_TRUE(qrxtest::SaveToGallery(&inputs, "sql_inputs_picker"));
  KEL_SqlLabelsDlg labels(nullptr, &f.list);
  labels.FillDialog();
  EXPECT_TRUE(qrxtest::SaveToGallery(&labels, "sql_labels_picker"));
}

}  // namespace
