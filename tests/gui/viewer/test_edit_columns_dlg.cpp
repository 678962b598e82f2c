/*
 * Drives the column editor dialog over a real user configuration and compares two views of the
 * same data: the rows of its tree and the detailed column list held by the user object. The tests
 * fill that list with the defaults before they build the dialog, which takes its rows from there.
 * Rows and Columns turn both sides into the same Row value, so one comparison covers names, order
 * and ticks.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/config/KEL_InfoFieldList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/viewer/KEL_EditColumnsDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace test_edit_columns_dlg {

struct Row {
  std::string name;
  bool checked;
  bool operator==(const Row&) const = default;
};

// The tick sits in column 0 and the name in column 1. A partly checked box would count as
// unticked.
std::vector<Row> Rows(QTreeWidget* tree) {
  std::vector<Row> rows;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    rows.push_back({tree->topLevelItem(i)->text(1).toStdString(),
                    tree->topLevelItem(i)->checkState(0) == Qt::Checked});
  }
  return rows;
}

// Follows the linked nodes until a null one, so an empty list gives an empty vector. Any non-zero
// enabled value counts as ticked, to match the bool that Rows delivers.
std::vector<Row> Columns(KEL_QuorConfigUser* user) {
  std::vector<Row> rows;
  for (auto* node = user->GetDetailedColumns()->GetHead(); node; node = node->GetNext()) {
    rows.push_back({node->GetItem()->GetName(), node->GetItem()->GetEnabled() != 0});
  }
  return rows;
}

// Qt tracks the current item and the selection separately, and SelectedRow asks for both, so both
// are set. The row must exist, because topLevelItem gives null for an index out of range.
void Select(QTreeWidget* tree, int row) {
  tree->setCurrentItem(tree->topLevelItem(row));
  tree->topLevelItem(row)->setSelected(true);
}

int SelectedRow(QTreeWidget* tree) {
  QTreeWidgetItem* item = tree->currentItem();
  return item && item->isSelected() ? tree->indexOfTopLevelItem(item) : -1;
}

// ASSERT_NE leaves this helper only, not the calling test: a missing button records a fatal
// failure and skips the click, and the test body goes on.
void Click(QWidget* dialog, const char* text) {
  QAbstractButton* button = qrxtest::FindButton(dialog, text);
  ASSERT_NE(button, nullptr) << text;
  button->click();
}

TEST(EditColumnsDlg, DefaultRowsMovesKeepTicksAndTheEndsStayPut) {
  KEL_QuorConfig config;
  KEL_QuorConfigUser user(&config);
  ASSERT_EQ(user.InitDefaultDetailedColumns(), 1);
  qrxtest::PromptScript prompts;
  KEL_EditColumnsDlg dialog(nullptr, &user);
  EXPECT_EQ(dialog.windowTitle(), "Customize Detailed Columns");
  QTreeWidget* tree = dialog.GetTree();
  const std::vector<Row> defaults = {{"Size", true},          {"Attributes", false},
                                     {"Created", true},       {"Last Modified", true},
                                     {"Last Accessed", false}, {"Type", true}};
  EXPECT_EQ(Rows(tree), defaults);

  // Without a selected row nothing moves and the user is told.
  Click(&dialog, "Up");
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "Select a column to move");
  EXPECT_EQ(prompts.requests()[0].title, "Message");

  // Untick Size, tick Attributes, then move Type up twice: the ticks stay
  // and the copy's order follows at once.
  tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
  // Type starts at row 5; the first Up takes it to 4, the second to 3. Select is called once, so
  // the second click works only if the dialog keeps the moved row selected.
  Select(tree, 5);
  Click(&dialog, "Up");
  Click(&dialog, "Up");
  const std::vector<Row> moved = {{"Size", false},         {"Attributes", true},
                                  {"Created", true},       {"Type", true},
                                  {"Last Modified", true}, {"Last Accessed", false}};
  EXPECT_EQ(Rows(tree), moved);
  EXPECT_EQ(Columns(&user), moved) << "moves write the ticks into the list";
  EXPECT_EQ(SelectedRow(tree), 3);

  // The first row does not go up, the last not down; each stays selected.
  struct End {
    int row;
    const char* button;
  };
  for (const End& end : {End{0, "Up"}, End{5, "Down"}}) {
    Select(tree, end.row);
    Click(&dialog, end.button);
    EXPECT_EQ(Rows(tree), moved) << end.button;
    EXPECT_EQ(SelectedRow(tree), end.row) << end.button;
  }
  Select(tree, 0);
  Click(&dialog, "Down");
  EXPECT_EQ(Rows(tree)[1].name, "Size");
  EXPECT_EQ(SelectedRow(tree), 1);
  // Still the single prompt from the first click: a move blocked at either end is silent.
  EXPECT_EQ(prompts.count(), 1u);
}

TEST(EditColumnsDlg, UpdateColumnsWritesTicksAndStopsAtAColumnThatIsGone) {
  KEL_QuorConfig config;
  KEL_QuorConfigUser user(&config);
  ASSERT_EQ(user.InitDefaultDetailedColumns(), 1);
  KEL_EditColumnsDlg dialog(nullptr, &user);
  QTreeWidget* tree = dialog.GetTree();
  tree->topLevelItem(4)->setCheckState(0, Qt::Checked);  // Last Accessed
  ASSERT_EQ(dialog.UpdateColumns(), 1);
  KEL_InfoField* field = nullptr;
  ASSERT_EQ(user.GetDetailedColumns()->GetField("Last Accessed", &field), 1);
  EXPECT_EQ(field->GetEnabled(), 1);

  // A row whose column left the list: 0, and the rows after it untouched.
  ASSERT_EQ(user.GetDetailedColumns()->DeleteField("Created"), 1);
  // The tree still has Created at row 2 and Type at row 5. UpdateColumns gives up at row 2, so the
  // new state of Type does not reach the list and its field stays enabled.
  tree->topLevelItem(5)->setCheckState(0, Qt::Unchecked);  // Type
  EXPECT_EQ(dialog.UpdateColumns(), 0);
  ASSERT_EQ(user.GetDetailedColumns()->GetField("Type", &field), 1);
  EXPECT_EQ(field->GetEnabled(), 1);
}

TEST(EditColumnsDlg, ReturnSavesAndEscapeCancels) {
  KEL_QuorConfig config;
  KEL_QuorConfigUser user(&config);
  ASSERT_EQ(user.InitDefaultDetailedColumns(), 1);
  for (const auto& [key, result] : {std::pair{Qt::Key_Return, int(QDialog::Accepted)},
                                    std::pair{Qt::Key_Escape, int(QDialog::Rejected)}}) {
    // A fresh dialog for each key, so the result of the Return run cannot carry over into the
    // Escape run.
    KEL_EditColumnsDlg dialog(nullptr, &user);
    QWidget* focus = qrxtest::Focused(&dialog);
    EXPECT_EQ(qrxtest::FindButton(&dialog, "Save"), focus);
    QTest::keyClick(focus, key);
    EXPECT_EQ(dialog.result(), result);
  }
}

}  // namespace
