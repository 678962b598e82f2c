// The duplicate set dialog over sets of a real duplicate report: check boxes
// from the mouse and the keyboard, the original, the ordering commands, the
// set's action and its destination, the row commands and the origin check.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/duplicates/KEL_DupAction.h"
#include "gui/duplicates/KEL_DupSetDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/properties/KEL_OpenWithDlg.h"
#include "gui/reports/KEL_ReportOrigin.h"
#include "platform/sys/KEL_System.h"
#include "tests/gui/duplicates/DupDlgFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using duptest::DupReportTree;
using qrxtest::PromptScript;

// The rows' check states as "x" (checked), "." (unchecked), "L" (no box).
std::string Boxes(QTreeWidget* list) {
  // Gives one character per row in list order, so "Lxx" means a locked first row and two checked
  // ones. The checkable flag is tested first, so a row without a box prints L whatever check state
  // it still holds.
  std::string out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    if (!(item->flags() & Qt::ItemIsUserCheckable)) out += "L";
    else out += item->checkState(0) == Qt::Checked ? "x" : ".";
  }
  return out;
}

// Reads one column from top to bottom, so comparing the result checks the texts and the row order
// together.
std::vector<std::string> Column(QTreeWidget* list, int column) {
  std::vector<std::string> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    out.push_back(list->topLevelItem(i)->text(column).toStdString());
  return out;
}

// Separators become "-", which lets an expected list pin the grouping of the entries as well as
// their texts.
std::vector<std::string> MenuTexts(QMenu* menu) {
  std::vector<std::string> out;
  for (QAction* action : menu->actions()) out.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  return out;
}

// Builds the menu anew on each call, so the entries match the state the dialog has at that moment.
// The menu belongs to the caller and is freed on return. The text must match an entry exactly,
// dots included, and the first match is run.
void Trigger(KEL_DupSetDlg* dialog, const char* text) {
  std::unique_ptr<QMenu> menu(dialog->BuildContextMenu());
  for (QAction* action : menu->actions()) {
    if (action->text() == text) {
      action->trigger();
      return;
    }
  }
  // This failure does not stop the test. The checks after the call still run, on a dialog where no
  // command was carried out.
  ADD_FAILURE() << "no menu entry " << text;
}

// The item carries its file as a void pointer under UserRole of column 0. The pointer is borrowed,
// and the row must exist, because topLevelItem gives null beyond the last row and the result is
// used unchecked.
const KEL_DupFile* RowFileOf(KEL_DupSetDlg& dialog, int row) {
  QTreeWidgetItem* item = dialog.GetFileList()->topLevelItem(row);
  return static_cast<const KEL_DupFile*>(item->data(0, Qt::UserRole).value<void*>());
}

// Makes row `row` current and selected, as a click on it does.
void Current(KEL_DupSetDlg* dialog, int row) {
  QTreeWidget* list = dialog->GetFileList();
  // Column 1 holds the path while the check box sits in column 0. Nothing is clicked here, so the
  // check states stay as they are.
  list->setCurrentItem(list->topLevelItem(row), 1);
}

// GoogleTest makes a new fixture object for each test, so changes to a set, the host name or the
// date end with the test that made them. Several tests also create "dest" below tree.dir() and
// assert that mkdir succeeds, which needs a directory without one.
class DupSetDialog : public ::testing::Test {
 protected:
  DupReportTree tree;
};

TEST_F(DupSetDialog, OpensWithTheSetsFilesTheOriginalLockedAndTheSummary) {
  KEL_DupSet* set = tree.SetOf("three/a");
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(tree.report()->IsLocal());
  ASSERT_TRUE(tree.report()->IsCurrent());
  // The run keeps the oldest as the original.
  ASSERT_EQ(set->GetOriginalFile(), tree.File("three/a"));
  // By age the files run a, c, b. The path column is expected in this same order, so the sort has
  // to come before the dialog is filled.
  set->SortFiles(KEL_DUP_SORT_OLDEST);
  // The original a has no box, so selecting everything shows as one locked row and two checks.
  set->SelectAll();
  set->SetActionType(KEL_DUP_ACTION_DELETE);
  KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
  // The list, the combo and the status text are read after FillDialog has run; it reports success
  // with 1.
  EXPECT_EQ(dialog.FillDialog(), 1);
  EXPECT_EQ(dialog.windowTitle(), "Duplicate Files Set");
  QTreeWidget* list = dialog.GetFileList();
  EXPECT_EQ(Boxes(list), "Lxx");
  EXPECT_EQ(Column(list, 1),
            (std::vector<std::string>{tree.Path("three/a"), tree.Path("three/c"), tree.Path("three/b")}));
  EXPECT_FALSE(Column(list, 2)[0].empty());
  EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
  EXPECT_EQ(dialog.GetActionCombo()->currentText(), "Delete All Duplicate Files");
  EXPECT_EQ(list->headerItem()->text(1), "Duplicate Files");
  // 3 files, two of them wasted.
  const QLabel* status = dialog.findChild<QLabel*>();
  // findChild returns the first label it meets among the dialog's children. The check depends on
  // that being the status line, so another label placed before it would break this test.
  ASSERT_NE(status, nullptr);
  // The count and the closing words are pinned, but not the size between them.
  EXPECT_TRUE(status->text().startsWith("3 Duplicate Files, ")) << status->text().toStdString();
  EXPECT_TRUE(status->text().endsWith(" Wasted Space"));
}

// One user's step: a click on the row's column 0 or the Space key on it.
struct Step {
  const char* how;  // "click", "space", "click-text" (column 1)
  int row;
  const char* selected;  // the set's selected files afterwards
  const char* boxes;     // the rows' boxes afterwards
  int refusals;          // refusal boxes so far
};

TEST_F(DupSetDialog, MouseAndKeyboardGiveTheSameFlagsAndTheLastFileIsRefused) {
  KEL_DupSet* set = tree.SetOf("three/a");
  // Without an original all three rows have a box, and the rule that one file must stay unselected
  // comes into play. With an original that file is already kept, so the rule would have nothing to
  // refuse.
  tree.DropOriginal(set);  // a, c, b; no original
  KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
  dialog.FillDialog();
  QTreeWidget* list = dialog.GetFileList();
  ASSERT_EQ(Boxes(list), "...");
  list->setFocus();
  // The Space steps send their key to the widget that has the focus. If the list did not hold it,
  // the key would go elsewhere and the steps would test nothing.
  QWidget* focused = qrxtest::Focused(&dialog);
  ASSERT_EQ(focused, list);

  // Records the message boxes so that a refusal does not block the test. One script serves the
  // whole table, which is why the expected refusals are running totals.
  PromptScript script;
  // The steps build on one another, with rows 0, 1 and 2 being a, c and b. After two steps a and c
  // are selected, so b is refused by click and by key. Space on row 0 then frees a, leaving "c",
  // and the same click on row 2 now succeeds with "c b". A click on the path text neither toggles
  // nor asks, so the total stays at 2.
  const Step steps[] = {
      {"click", 0, "a", "x..", 0},
      {"space", 1, "a c", "xx.", 0},
      // The third file would leave none unselected: refused, box put back.
      {"click", 2, "a c", "xx.", 1},
      {"space", 2, "a c", "xx.", 2},
      {"click-text", 2, "a c", "xx.", 2},
      {"space", 0, "c", ".x.", 2},
      {"click", 2, "c b", ".xx", 2},
      {"click", 1, "b", "..x", 2},
      {"space", 0, "a b", "x.x", 2},
      {"space", 1, "a b", "x.x", 3},
  };
  for (const Step& step : steps) {
    QTreeWidgetItem* item = list->topLevelItem(step.row);
    // The rectangle is in viewport coordinates, which is why the clicks below go to the viewport
    // and not to the tree widget, whose own area includes the header.
    const QRect cell = list->visualItemRect(item);
    if (std::string(step.how) == "space") {
      // Space acts on the current cell, so column 0 with the box has to be the current one.
      list->setCurrentItem(item, 0);
      QTest::keyClick(qrxtest::Focused(&dialog), Qt::Key_Space);
    } else if (std::string(step.how) == "click") {
      // Aims at the middle of column 0. The section position is taken from the header, so it stays
      // right when columns are resized or scrolled.
      const int x = list->header()->sectionViewportPosition(0) + list->columnWidth(0) / 2;
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, cell.center().y()));
    } else {
      const int x = list->header()->sectionViewportPosition(1) + 20;
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, cell.center().y()));
    }
    // The set and the boxes are compared separately: a refused toggle that left its box checked
    // would pass the first check and fail the second.
    EXPECT_EQ(tree.Selected(set), step.selected) << step.how << " " << step.row;
    EXPECT_EQ(Boxes(list), step.boxes) << step.how << " " << step.row;
    EXPECT_EQ(static_cast<int>(script.count()), step.refusals) << step.how << " " << step.row;
  }
  for (const auto& request : script.requests()) {
    EXPECT_EQ(request.kind, KEL_GuiPrompt::Information);
    EXPECT_EQ(request.title, "Message");
    EXPECT_EQ(request.text.toStdString(), KEL_DupSetDlg::kLastFileText);
  }
}

TEST_F(DupSetDialog, AClickBesideTheBoxInColumnZeroTogglesOnce) {
  KEL_DupSet* set = tree.SetOf("three/a");
  tree.DropOriginal(set);
  KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
  dialog.FillDialog();
  QTreeWidget* list = dialog.GetFileList();
  qrxtest::Focused(&dialog);
  const int left = list->header()->sectionViewportPosition(0);
  // Every spot across column 0 toggles the row exactly once.
  for (int x = left + 1; x < left + list->columnWidth(0) - 1; x += 3) {
    const QRect cell = list->visualItemRect(list->topLevelItem(0));
    // Row 0 is the one clicked, so the selection swings between "" and "a". If one click toggled
    // twice, once through the box and once through the click, the text would equal the earlier one
    // and the check below would fail.
    const std::string before = tree.Selected(set);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, cell.center().y()));
    EXPECT_NE(tree.Selected(set), before) << "x " << x - left;
    // Ties the visible box to the set's flag, so the two cannot drift apart while the selection
    // still changes.
    EXPECT_EQ(Boxes(list)[0] == 'x', tree.Selected(set) == "a") << "x " << x - left;
  }
}

TEST_F(DupSetDialog, MenuSelectionCommandsAndTheOriginal) {
  KEL_DupSet* set = tree.SetOf("three/a");
  tree.DropOriginal(set);  // a, c, b
  KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
  dialog.FillDialog();
  QTreeWidget* list = dialog.GetFileList();
  PromptScript script;

  // The menu and the row commands work on the current row, so it has to be chosen before each
  // Trigger that concerns one file.
  Current(&dialog, 0);
  Trigger(&dialog, "Select File");
  Current(&dialog, 1);
  Trigger(&dialog, "Select File");
  EXPECT_EQ(tree.Selected(set), "a c");
  // The last one: a critical box, nothing changes.
  Current(&dialog, 2);
  Trigger(&dialog, "Select File");
  EXPECT_EQ(tree.Selected(set), "a c");
  ASSERT_EQ(script.count(), 1u);
  // The menu command refuses with a critical box, while the mouse and the keyboard give an
  // information box with the same text.
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Critical);
  EXPECT_EQ(script.requests()[0].text.toStdString(), KEL_DupSetDlg::kLastFileText);

  // Set as original on a selected file: it is unselected and locked; there
  // was no original to take its flag.
  Current(&dialog, 1);  // c
  Trigger(&dialog, "Set as Original File");
  EXPECT_EQ(set->GetOriginalFile(), tree.File("three/c"));
  EXPECT_EQ(tree.Selected(set), "a");
  // The rows keep their order: c is locked where it stands, on row 1, and is not moved to the top.
  EXPECT_EQ(Boxes(list), "xL.");
  // Now the rule never refuses: b may be selected too.
  Current(&dialog, 2);
  Trigger(&dialog, "Select File");
  EXPECT_EQ(tree.Selected(set), "a b");
  // Still the single refusal from before, so selecting b raised no box although a and b are now
  // both selected.
  EXPECT_EQ(script.count(), 1u);
  // The original's menu has no selection entries; another row's has.
  Current(&dialog, 1);
  std::unique_ptr<QMenu> originalMenu(dialog.BuildContextMenu());
  EXPECT_EQ(MenuTexts(originalMenu.get()),
            (std::vector<std::string>{"Open With ...", "Open File Location ...", "-",
                                      "Select Newest Files as Duplicates",
                                      "Select Oldest Files as Duplicates", "-", "Select All Files",
                                      "Unselect All Files", "-", "Properties ..."}));
  Current(&dialog, 0);
  std::unique_ptr<QMenu> menu(dialog.BuildContextMenu());
  // Separators count as actions here. The original's menu has 10 of them, so this one must have
  // 15.
  EXPECT_EQ(menu->actions().size(), originalMenu->actions().size() + 5);

  // Set as original on a selected file when there is one: the old original
  // takes over the new one's flag.
  Trigger(&dialog, "Set as Original File");  // a, selected
  EXPECT_EQ(set->GetOriginalFile(), tree.File("three/a"));
  // Before the command a and b were selected and c was the original. Now a is locked and loses its
  // flag, c inherits it, and b is untouched, which gives "c b".
  EXPECT_EQ(tree.Selected(set), "c b");
  EXPECT_EQ(Boxes(list), "Lxx");
  Current(&dialog, 1);
  Trigger(&dialog, "Unselect File");
  EXPECT_EQ(tree.Selected(set), "b");

  Trigger(&dialog, "Unselect All Files");
  EXPECT_EQ(tree.Selected(set), "");
  Trigger(&dialog, "Select All Files");
  // Selecting all passes over the original, so a does not appear.
  EXPECT_EQ(tree.Selected(set), "c b");
  EXPECT_EQ(Boxes(list), "Lxx");
  // No current row, or a current row not selected: the row commands do
  // nothing.
  list->clearSelection();
  // In Qt clearSelection leaves the current row in place, so this is the case of a current row
  // that is not selected. The method is called directly, without going through a menu.
  dialog.UnselectFile();
  EXPECT_EQ(tree.Selected(set), "c b");
}

TEST_F(DupSetDialog, NewestAndOldestByModificationTime) {
  KEL_DupSet* set = tree.SetOf("three/a");
  tree.DropOriginal(set);
  KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
  dialog.FillDialog();
  QTreeWidget* list = dialog.GetFileList();
  // Newest as duplicates: the oldest (a, 2001) stays, listed first.
  Trigger(&dialog, "Select Newest Files as Duplicates");
  EXPECT_EQ(set->GetOriginalFile(), tree.File("three/a"));
  // The order is checked in the set and then in the list, because the command must sort the files
  // and also refill the rows.
  EXPECT_EQ(tree.Names(set), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(Column(list, 1),
            (std::vector<std::string>{tree.Path("three/a"), tree.Path("three/c"), tree.Path("three/b")}));
  EXPECT_EQ(Boxes(list), "Lxx");
  // Oldest as duplicates: the newest (b, 2003) stays, listed first.
  Trigger(&dialog, "Select Oldest Files as Duplicates");
  EXPECT_EQ(set->GetOriginalFile(), tree.File("three/b"));
  EXPECT_EQ(tree.Names(set), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(Boxes(list), "Lxx");
  // Selected lists names in the set's file order. That order is now b, c, a, so the text reads "c
  // a", where the same two files read "a c" earlier.
  EXPECT_EQ(tree.Selected(set), "c a");
}

TEST_F(DupSetDialog, ActionChoicesEnableStatesAndUpdateDupSet) {
  KEL_DupSet* set = tree.SetOf("two/x");
  const std::string existing = tree.dir() / "dest";
  ASSERT_EQ(::mkdir(existing.c_str(), 0700), 0);
  // Each case is one pass through a new dialog. For example, dest/../dest/ is accepted and stored
  // as the plain path of dest, without the detour or the final slash. A missing or empty
  // destination makes UpdateDupSet return 0 and leaves the set with no action and no value.
  const struct {
    int index;             // combo entry
    std::string edit;      // the destination typed
    bool enabled;          // edit and "..." enabled
    int result;            // UpdateDupSet
    uint32_t type;         // the set's action afterwards
    std::string value;     // the set's value afterwards
  } cases[] = {
      {0, "", false, 1, KEL_DUP_NO_ACTION, ""},
      {1, existing, false, 1, KEL_DUP_ACTION_LINK, ""},
      {3, "/somewhere", false, 1, KEL_DUP_ACTION_DELETE, ""},
      {2, existing + "/../dest/", true, 1, KEL_DUP_ACTION_MOVE_TO, existing},
      {2, existing + "/missing", true, 0, KEL_DUP_NO_ACTION, ""},
      {2, "", true, 0, KEL_DUP_NO_ACTION, ""},
  };
  for (const auto& c : cases) {
    // Starts each case from an old action and value, so anything left behind shows up. The cases
    // that expect an empty value prove that UpdateDupSet clears it.
    set->SetActionType(KEL_DUP_ACTION_LINK);
    set->SetActionValue("/old/value");
    KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
    dialog.FillDialog();
    QComboBox* combo = dialog.GetActionCombo();
    ASSERT_EQ(combo->count(), 4);
    combo->setCurrentIndex(c.index);
    // The choice reaches the set at once.
    EXPECT_EQ(set->GetActionType(), static_cast<uint32_t>(combo->currentData().toInt())) << c.index;
    EXPECT_EQ(dialog.GetActionValue()->isEnabled(), c.enabled) << c.index;
    EXPECT_EQ(dialog.GetBrowseButton()->isEnabled(), c.enabled) << c.index;
    // setText works on a disabled edit too. That is how the Link and Delete cases show that a text
    // left in the edit is ignored: "/somewhere" must not reach the set.
    dialog.GetActionValue()->setText(QString::fromStdString(c.edit));
    EXPECT_EQ(dialog.UpdateDupSet(), c.result) << c.index << " " << c.edit;
    EXPECT_EQ(set->GetActionType(), c.type) << c.index << " " << c.edit;
    EXPECT_EQ(std::string(set->GetActionValue()), c.value) << c.index << " " << c.edit;
  }
  // The combo's order and codes.
  KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
  dialog.FillDialog();
  std::vector<std::string> texts;
  std::vector<int> codes;
  for (int i = 0; i < dialog.GetActionCombo()->count(); ++i) {
    texts.push_back(dialog.GetActionCombo()->itemText(i).toStdString());
    codes.push_back(dialog.GetActionCombo()->itemData(i).toInt());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Select an Action to Perform", "Replace Duplicates With Links",
                                             "Move Duplicates To Directory", "Delete All Duplicate Files"}));
  // Position and code differ: position 2 holds code 3 and position 3 holds code 2. Use the item
  // data for the action, not the index.
  EXPECT_EQ(codes, (std::vector<int>{-1, 1, 3, 2}));
}

TEST_F(DupSetDialog, CloseChecksTheDestinationAndEscapeLeavesNoAction) {
  KEL_DupSet* set = tree.SetOf("two/x");
  const std::string existing = tree.dir() / "dest";
  ASSERT_EQ(::mkdir(existing.c_str(), 0700), 0);
  set->SetActionType(KEL_DUP_ACTION_MOVE_TO);
  set->SetActionValue("");
  {
    KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
    dialog.FillDialog();
    qrxtest::Focused(&dialog);
    PromptScript script;
    // Empty, then missing: a message each and the dialog stays open.
    auto* close = qobject_cast<QPushButton*>(qrxtest::FindButton(&dialog, "Close"));
    // The cast gives null if the button is missing or of another type, and the test stops before
    // clicking it.
    ASSERT_NE(close, nullptr);
    close->click();
    dialog.GetActionValue()->setText(QString::fromStdString(existing + "/missing"));
    close->click();
    EXPECT_TRUE(dialog.isVisible());
    // QDialog's result is 0 before the dialog has finished, and 0 is also the value of Rejected.
    // The visibility check above is therefore what shows that it stayed open.
    EXPECT_EQ(dialog.result(), 0);
    ASSERT_EQ(script.count(), 2u);
    EXPECT_EQ(script.requests()[0].text, "Enter a destination directory to move duplicates to.");
    EXPECT_EQ(script.requests()[1].text,
              "The specified destination directory does not exist.\n"
              "Enter an existing destination directory to move duplicates to.");
    // The window's close box asks the same.
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(script.count(), 3u);
    // An existing one closes and is in the set already.
    dialog.GetActionValue()->setText(QString::fromStdString(existing + "/"));
    close->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Stored without the final slash, and before the test has called UpdateDupSet.
    EXPECT_EQ(std::string(set->GetActionValue()), existing);
  }
  {
    // Escape with a missing destination: the caller's UpdateDupSet leaves
    // the set without action.
    KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
    dialog.FillDialog();
    dialog.GetActionValue()->setText("/no/such/folder");
    // Must be set up before exec, which runs its own event loop and does not return until the
    // dialog is closed.
    qrxtest::AnswerNextModal([](QDialog* open) { QTest::keyClick(qrxtest::Focused(open), Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // The set still held the valid destination from the first block. Escape closes without the
    // check that Close makes, so this call finds the missing folder and removes both action and
    // value.
    EXPECT_EQ(dialog.UpdateDupSet(), 0);
    EXPECT_EQ(set->GetActionType(), KEL_DUP_NO_ACTION);
    EXPECT_STREQ(set->GetActionValue(), "");
  }
}

TEST_F(DupSetDialog, BrowseStartsInTheDocumentsFolderAndWritesTheSetAtOnce) {
  KEL_DupSet* set = tree.SetOf("two/x");
  set->SetActionType(KEL_DUP_ACTION_MOVE_TO);
  const std::string dest = tree.dir() / "dest";
  ASSERT_EQ(::mkdir(dest.c_str(), 0700), 0);
  KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
  dialog.FillDialog();
  PromptScript script;
  // The detour in the path shows that the chosen folder is normalised before it reaches the set
  // and the edit.
  script.ChoosePath(dest + "/./");
  dialog.GetBrowseButton()->click();
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Folder);
  EXPECT_EQ(script.requests()[0].title, "Select a Directory to Move Duplicate Files To");
  EXPECT_EQ(script.requests()[0].directory.toStdString(), KEL_GetUserDirString());
  // Neither Close nor UpdateDupSet has run yet, so the value can only come from the browse command
  // itself.
  EXPECT_EQ(std::string(set->GetActionValue()), dest);
  EXPECT_EQ(dialog.GetActionValue()->text().toStdString(), dest);
  // A cancelled chooser changes nothing.
  dialog.GetBrowseButton()->click();
  EXPECT_EQ(std::string(set->GetActionValue()), dest);

  // Without a documents folder: a report and no chooser.
  const std::string home = std::getenv("HOME");
  ::setenv("HOME", ("/" + std::string(5000, 'h')).c_str(), 1);
  // HOME now holds a path of 5001 characters, longer than Linux's PATH_MAX of 4096, and the lookup
  // of the user directory fails. The capture must exist before the click. HOME is put back
  // straight after it, because the environment is shared by the whole process.
  qrxtest::ReportCapture reports;
  dialog.GetBrowseButton()->click();
  ::setenv("HOME", home.c_str(), 1);
  // The first chooser and the cancelled one make 2, so the last click opened none.
  EXPECT_EQ(script.count(), 2u);
  EXPECT_TRUE(reports.Has("Cannot get user directory", 5));
}

TEST_F(DupSetDialog, TheOriginVariantAsksHostThenDateEveryTime) {
  KEL_DupSet* set = tree.SetOf("two/x");
  set->SetActionType(KEL_DUP_ACTION_MOVE_TO);
  // Changing both the host and the date makes both questions due, so their order can be checked.
  tree.report()->SetHostName("elsewhere");
  tree.report()->SetDate("01-Jan-2000");
  const std::string dest = tree.dir() / "dest";
  ASSERT_EQ(::mkdir(dest.c_str(), 0700), 0);
  KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
  dialog.FillDialog();
  const struct {
    std::vector<QMessageBox::StandardButton> answers;
    size_t questions;  // boxes asked
    bool browsed;
  } cases[] = {
      {{QMessageBox::No}, 1, false},
      {{QMessageBox::Yes, QMessageBox::No}, 2, false},
      {{QMessageBox::Yes, QMessageBox::Yes}, 2, true},
      // No memory of the earlier Yes: asked again.
      {{QMessageBox::Yes, QMessageBox::Yes}, 2, true},
  };
  for (const auto& c : cases) {
    // A new script per case starts the count at 0, while the dialog stays the same for all four.
    // That is what lets the last case show that an earlier Yes is not remembered.
    PromptScript script;
    for (auto answer : c.answers) script.Answer(answer);
    script.ChoosePath(dest);
    dialog.GetBrowseButton()->click();
    // Two times Yes gives two questions and the chooser, so 3. A No to the host question ends it
    // at 1, without asking for the date, even though a path stands ready.
    ASSERT_EQ(script.count(), c.questions + (c.browsed ? 1 : 0));
    EXPECT_EQ(script.requests()[0].text.toStdString(), KEL_ReportOriginHostText("elsewhere"));
    if (c.questions > 1) {
      EXPECT_EQ(script.requests()[1].text.toStdString(), KEL_ReportOriginDateText("01-Jan-2000"));
    }
    if (c.browsed) {
      EXPECT_EQ(script.requests().back().kind, KEL_GuiPrompt::Folder);
    }
  }
}

TEST_F(DupSetDialog, RowCommandsOpenTheFullPath) {
  KEL_DupSet* set = tree.SetOf("three/a");
  KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
  dialog.FillDialog();
  std::vector<std::string> opened;
  // The opener is shared state and the lambda refers to local variables, so the previous one must
  // be restored before the test ends. The checks in between are EXPECTs, which do not return
  // early; an ASSERT here could skip the restoring.
  KEL_DesktopOpener previous = KEL_SetDesktopOpener([&](const std::string& path) {
    opened.push_back(path);
    return 1;
  });
  const int row = 1;
  const std::string path = tree.FullName(RowFileOf(dialog, row));
  Current(&dialog, row);
  Trigger(&dialog, "Open File Location ...");
  // The opener gets the folder, which is the full path cut before its last slash, and not the file
  // itself.
  EXPECT_EQ(opened, (std::vector<std::string>{path.substr(0, path.rfind('/'))}));

  std::string seen;
  // The handler is registered before the command, since the dialog runs modally inside it.
  // Rejecting the dialog is what lets Trigger return.
  qrxtest::AnswerNextModal([&](QDialog* open) {
    if (dynamic_cast<KEL_OpenWithDlg*>(open)) seen = "open with";
    open->reject();
  });
  Trigger(&dialog, "Open With ...");
  EXPECT_EQ(seen, "open with");

  qrxtest::AnswerNextModal([&](QDialog* open) {
    auto* properties = dynamic_cast<KEL_FilePropDlg*>(open);
    // A dialog of another type clears the text, so "open with" from the previous step cannot be
    // mistaken for a result.
    seen = properties ? properties->GetPath() : "";
    open->reject();
  });
  Trigger(&dialog, "Properties ...");
  EXPECT_EQ(seen, path);
  KEL_SetDesktopOpener(previous);
}

}  // namespace
