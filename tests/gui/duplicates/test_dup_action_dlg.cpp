// The duplicate action editor and the actions page with a scripted user:
// validation, compact and expanded opening, the fields written back, add,
// edit, move and delete on the operation's real action list, and the mode.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "gui/duplicates/KEL_DupActionDlg.h"
#include "gui/editors/KEL_QuorixSearchRules.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace test_dup_action_dlg {

// Types `text` (any characters) into `widget` as one key.
void TypeText(QWidget* widget, const QString& text) {
  // The key code is unknown on purpose, so the receiver has only the event's text to go by. Click
  // sends both the press and the release.
  QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text, Qt::NoModifier);
}

using qrxtest::FindButton;
using qrxtest::PromptScript;

// Returns void because ASSERT_EQ needs a void function. A failure leaves only this helper, and the
// calling test runs on.
void AddRule(KEL_QuorConfigUser* user, KEL_DupAction* action, uint32_t type) {
  KEL_SearchRuleFactory factory(user, 1);
  ASSERT_EQ(action->GetSelectRules()->AddRule(&factory, type, nullptr, KEL_RULE_POSITION_END), 1);
}

// Clicks a dialog's button by its text.
void Click(QWidget* dialog, const char* text) {
  QAbstractButton* button = FindButton(dialog, text);
  // A missing button ends the helper here, before the null pointer is used, and the message names
  // the text that was looked for.
  ASSERT_NE(button, nullptr) << text;
  button->click();
}

// Both fields start out empty and each OK reports only one of them, the location first. Two clicks
// therefore give two messages, and the second comes only once the location is filled.
TEST(DupActionEditor, ValidationMessagesKeepTheEditorOpen) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DupAction action(&user);
  KEL_DupActionDlg editor(nullptr, KEL_ContextView(nullptr, &user), &action);
  editor.FillDialog();
  // The result is not used. The call stands where other tests call show(), and the visibility
  // check below needs the editor on screen.
  qrxtest::Focused(&editor);
  PromptScript script;
  editor.GetOriginalCombo()->setCurrentIndex(KEL_DUP_ORIGINAL_LOCATION);
  // The action combo is searched by the type stored as item data, while the original combo takes
  // its mode constant directly as the position. Reordering the original combo's entries would
  // break the line above, not this one.
  editor.GetActionCombo()->setCurrentIndex(editor.GetActionCombo()->findData(KEL_DUP_ACTION_MOVE_TO));
  Click(&editor, "OK");
  editor.GetLocationEdit()->setText("/keep");
  Click(&editor, "OK");
  EXPECT_TRUE(editor.isVisible());
  ASSERT_EQ(script.count(), 2u);
  EXPECT_EQ(script.requests()[0].text, "The original files location is empty.");
  EXPECT_EQ(script.requests()[1].text, "The destination directory to move duplicates to is empty.");
  for (const auto& request : script.requests()) {
    EXPECT_EQ(request.kind, KEL_GuiPrompt::Information);
    EXPECT_EQ(request.title, "Message");
  }
  // A destination that does not exist passes here.
  editor.GetValueEdit()->setText("/no/such/folder");
  Click(&editor, "OK");
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  // Still two: the accepted OK brought up no third message.
  EXPECT_EQ(script.count(), 2u);
}

TEST(DupActionEditor, CompactWithoutRulesExpandedWithThem) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DupAction plain(&user);
  KEL_DupActionDlg compact(nullptr, KEL_ContextView(nullptr, &user), &plain);
  compact.FillDialog();
  // A child widget reports isVisible() only when its window is shown, so without this call the
  // checks for hidden parts would pass whatever the layout did.
  compact.show();
  EXPECT_FALSE(compact.IsExpanded());
  EXPECT_FALSE(compact.GetRuleWidget()->isVisible());
  EXPECT_FALSE(compact.GetMatchCombo()->isVisible());
  EXPECT_TRUE(compact.GetMoreButton()->isVisible());
  EXPECT_GE(compact.minimumWidth(), 480);
  EXPECT_GE(compact.minimumHeight(), 220);
  // Taken before the expansion, so the test can demand real growth and not just the larger minimum
  // of 320.
  const int compactHeight = compact.height();
  EXPECT_EQ(compact.windowTitle(), "Duplicate Files Removal Action");
  // "More Options ..." expands it.
  compact.GetMoreButton()->click();
  EXPECT_TRUE(compact.GetRuleWidget()->isVisible());
  EXPECT_TRUE(compact.GetMatchCombo()->isVisible());
  EXPECT_FALSE(compact.GetMoreButton()->isVisible());
  EXPECT_GE(compact.height(), 320);
  EXPECT_GT(compact.height(), compactHeight);

  // One rule in the action is enough to open the editor expanded, with no click on the button. The
  // select mode "any" shows as position 1 of the match combo.
  KEL_DupAction ruled(&user);
  AddRule(&user, &ruled, KEL_RULE_TYPE_SIZE);
  ruled.SetSelectMode(KEL_DUP_SELECT_ANY);
  KEL_DupActionDlg expanded(nullptr, KEL_ContextView(nullptr, &user), &ruled);
  expanded.FillDialog();
  expanded.show();
  EXPECT_TRUE(expanded.IsExpanded());
  EXPECT_TRUE(expanded.GetRuleWidget()->isVisible());
  EXPECT_EQ(expanded.GetRuleWidget()->GetTree()->topLevelItemCount(), 1);
  EXPECT_EQ(expanded.GetMatchCombo()->currentIndex(), 1);
  EXPECT_FALSE(expanded.GetMoreButton()->isVisible());
  EXPECT_GE(expanded.minimumHeight(), 320);
}

TEST(DupActionEditor, EnableStatesAndEveryFieldWrittenBack) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DupAction action(&user);
  action.SetOriginalMode(KEL_DUP_ORIGINAL_LOCATION);
  action.SetOriginalLocation("/data/keep");
  action.SetActionType(KEL_DUP_ACTION_MOVE_TO);
  action.SetActionValue("/data/dups");
  KEL_DupActionDlg editor(nullptr, KEL_ContextView(nullptr, &user), &action);
  editor.FillDialog();
  EXPECT_EQ(editor.GetLocationEdit()->text(), "/data/keep");
  EXPECT_EQ(editor.GetValueEdit()->text(), "/data/dups");
  // These are plain combo positions. Only position 2 turns on the location edit and its browse
  // button, and both must always switch together.
  const struct {
    int original;
    bool locationEnabled;
  } originals[] = {{0, false}, {1, false}, {2, true}};
  for (const auto& c : originals) {
    editor.GetOriginalCombo()->setCurrentIndex(c.original);
    EXPECT_EQ(editor.GetLocationEdit()->isEnabled(), c.locationEnabled) << c.original;
    EXPECT_EQ(editor.GetLocationBrowse()->isEnabled(), c.locationEnabled) << c.original;
  }
  // The order matters: the last row leaves the combo at delete, which is the type the action is
  // expected to hold after the write-back below.
  const struct {
    uint32_t type;
    bool valueEnabled;
  } types[] = {{KEL_DUP_ACTION_LINK, false}, {KEL_DUP_ACTION_MOVE_TO, true}, {KEL_DUP_ACTION_DELETE, false}};
  for (const auto& c : types) {
    editor.GetActionCombo()->setCurrentIndex(editor.GetActionCombo()->findData(c.type));
    EXPECT_EQ(editor.GetValueEdit()->isEnabled(), c.valueEnabled) << c.type;
    EXPECT_EQ(editor.GetValueBrowse()->isEnabled(), c.valueEnabled) << c.type;
  }
  // Disabled edits still go back, unchecked.
  editor.GetOriginalCombo()->setCurrentIndex(KEL_DUP_ORIGINAL_NEWEST);
  editor.GetLocationEdit()->setText("relative/keep");
  editor.GetMatchCombo()->setCurrentIndex(1);
  // Called directly instead of through OK, so the relative path meets no validation. "/data/dups"
  // is written back as well, although the delete type has disabled its edit.
  EXPECT_EQ(editor.UpdateAction(), 1);
  EXPECT_EQ(action.GetOriginalMode(), KEL_DUP_ORIGINAL_NEWEST);
  EXPECT_STREQ(action.GetOriginalLocation(), "relative/keep");
  EXPECT_EQ(action.GetActionType(), KEL_DUP_ACTION_DELETE);
  EXPECT_STREQ(action.GetActionValue(), "/data/dups");
  EXPECT_EQ(action.GetSelectMode(), KEL_DUP_SELECT_ANY);
}

TEST(DupActionEditor, EditsHoldTheFieldsBytesAndBrowseNormalises) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DupAction action(&user);
  KEL_DupActionDlg editor(nullptr, KEL_ContextView(nullptr, &user), &action);
  editor.FillDialog();
  QLineEdit* value = editor.GetValueEdit();
  // Only the move type enables the value edit, and a disabled edit would take neither focus nor
  // keys.
  editor.GetActionCombo()->setCurrentIndex(editor.GetActionCombo()->findData(KEL_DUP_ACTION_MOVE_TO));
  // 2047 two-byte letters (4094 bytes) fit; one more letter of two bytes
  // does not, one of one byte does.
  const QString accented(2047, QChar(0xE9));
  // The limit is 4095 bytes of UTF-8, not a number of characters. From 4094, a two-byte letter
  // would make 4096 and is refused, "x" makes 4095 and is taken, and "y" would make 4096 again and
  // is refused.
  value->setText(accented);
  qrxtest::Focused(&editor);
  value->setFocus();
  // Moves the cursor to the end without selecting, so that a typed letter adds to the text and
  // replaces none of it.
  value->end(false);
  TypeText(qrxtest::Focused(&editor), QString(QChar(0xE9)));
  EXPECT_EQ(value->text().toUtf8().size(), 4094);
  QTest::keyClicks(qrxtest::Focused(&editor), "x");
  EXPECT_EQ(value->text().toUtf8().size(), 4095);
  QTest::keyClicks(qrxtest::Focused(&editor), "y");
  EXPECT_EQ(value->text().toUtf8().size(), 4095);
  editor.UpdateAction();
  // The action must hold the longest text the edit allows without cutting a byte.
  EXPECT_EQ(std::string(action.GetActionValue()).size(), 4095u);

  PromptScript script;
  const qrxtest::TempDir dir;
  // The chosen path has a detour and a trailing slash. Both must be gone from the edit, which
  // leaves the plain temporary folder.
  script.ChoosePath(dir.path() + "/a/../");
  editor.GetValueBrowse()->click();
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].title, "Select Destination Directory");
  // The edit still holds the 4095 bytes of letters at this point, and the selection starts in the
  // user's directory.
  EXPECT_EQ(script.requests()[0].directory.toStdString(), KEL_GetUserDirString());
  EXPECT_EQ(value->text().toStdString(), dir.path());
  // The location's browse button is enabled only in this mode, and click() on a disabled button
  // does nothing.
  editor.GetOriginalCombo()->setCurrentIndex(KEL_DUP_ORIGINAL_LOCATION);
  script.ChoosePath(dir.path());
  editor.GetLocationBrowse()->click();
  EXPECT_EQ(script.requests()[1].title, "Select Directory");
  EXPECT_EQ(editor.GetLocationEdit()->text().toStdString(), dir.path());
}

// The page over an operation with actions 0, 1, 2 (link, delete, move).
class DupActionsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    const uint32_t types[] = {KEL_DUP_ACTION_LINK, KEL_DUP_ACTION_DELETE, KEL_DUP_ACTION_MOVE_TO};
    for (uint32_t type : types) {
      KEL_DupAction* action = nullptr;
      // The list hands out the ids 0, 1, 2 in this order and the tests count on them. A fatal
      // failure in SetUp keeps the test body from running.
      ASSERT_EQ(actions()->AddAction(&action), 1);
      action->SetActionType(type);
      if (type == KEL_DUP_ACTION_MOVE_TO) action->SetActionValue("/dups");
    }
    // Comes after the loop, so that the page's rows are built from the complete list.
    page.FillDialog(&operation);
  }
  KEL_DupActionList* actions() { return operation.GetActionList(); }
  // Gives the ids in list order, not sorted, so a move shows up as a changed sequence.
  std::vector<uint32_t> Ids() {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < actions()->GetActionCount(); ++i) ids.push_back(actions()->GetActionAt(i)->GetActionId());
    return ids;
  }
  // The action ids the rows show, in row order.
  std::vector<uint32_t> RowIds() {
    // Read through the action pointer that each row carries, so comparing with Ids() checks the
    // rows' pointers and not just their number.
    std::vector<uint32_t> ids;
    QTreeWidget* list = page.GetActionList();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      ids.push_back(static_cast<KEL_DupAction*>(list->topLevelItem(i)->data(0, Qt::UserRole).value<void*>())
                        ->GetActionId());
    return ids;
  }
  int SelectedRow() {
    QTreeWidget* list = page.GetActionList();
    QTreeWidgetItem* current = list->currentItem();
    // A tree can keep a current item that is not selected, so being current is not enough. The
    // result is -1 unless the current item is also the only selected one.
    if (!current || !current->isSelected() || list->selectedItems().size() != 1) return -1;
    return list->indexOfTopLevelItem(current);
  }
  void Current(int row) {
    page.GetActionList()->setCurrentItem(page.GetActionList()->topLevelItem(row));
  }

  // Members are built in this order and destroyed in reverse. The user must come first because the
  // other two are made with it, and the page goes before the operation it shows.
  KEL_QuorConfigUser user{nullptr};
  KEL_DupOperation operation{&user};
  KEL_DupOptionsTabA page{nullptr, KEL_ContextView(nullptr, &user)};
};

TEST_F(DupActionsPage, RowsShowTheActionsInListOrder) {
  QTreeWidget* list = page.GetActionList();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  for (int i = 0; i < 3; ++i) {
    // Column 1 holds the action's description and column 0 only an icon.
    EXPECT_EQ(list->topLevelItem(i)->text(1).toStdString(), actions()->GetActionAt(i)->BuildDescription());
    EXPECT_FALSE(list->topLevelItem(i)->icon(0).isNull());
  }
  EXPECT_EQ(list->headerItem()->text(1), "Duplicate Files Removal Actions");
}

TEST_F(DupActionsPage, AddAcceptedAddsAndAddCancelledLeavesNothing) {
  // Cancelled by Escape: the new action goes again.
  qrxtest::AnswerNextModal([](QDialog* editor) {
    ASSERT_NE(dynamic_cast<KEL_DupActionDlg*>(editor), nullptr);
    QTest::keyClick(qrxtest::Focused(editor), Qt::Key_Escape);
  });
  // The answer has to be set up before this click, because the editor runs modally and the click
  // returns only after it has closed.
  Click(&page, "Add");
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(page.GetActionList()->topLevelItemCount(), 3);

  qrxtest::AnswerNextModal([](QDialog* open) {
    auto* editor = dynamic_cast<KEL_DupActionDlg*>(open);
    ASSERT_NE(editor, nullptr);
    editor->GetActionCombo()->setCurrentIndex(editor->GetActionCombo()->findData(KEL_DUP_ACTION_DELETE));
    editor->GetOriginalCombo()->setCurrentIndex(KEL_DUP_ORIGINAL_NEWEST);
    Click(editor, "OK");
  });
  Click(&page, "Add");
  // The new id is 4, not 3: the cancelled add had already used up 3, and ids are not handed out
  // again.
  ASSERT_EQ(Ids(), (std::vector<uint32_t>{0, 1, 2, 4}));
  EXPECT_EQ(actions()->GetActionAt(3)->GetActionType(), KEL_DUP_ACTION_DELETE);
  EXPECT_EQ(actions()->GetActionAt(3)->GetOriginalMode(), KEL_DUP_ORIGINAL_NEWEST);
  EXPECT_EQ(RowIds(), Ids());
}

TEST_F(DupActionsPage, EditAcceptedWritesCancelledKeepsFieldsButNotRuleChanges) {
  KEL_DupAction* action = actions()->GetActionAt(1);
  // The rules make the editor open expanded and give the cancelled edit something to delete.
  AddRule(&user, action, KEL_RULE_TYPE_SIZE);
  AddRule(&user, action, KEL_RULE_TYPE_NAME);
  // Cancelled after changing a field and deleting a rule in its widget.
  Current(1);
  qrxtest::AnswerNextModal([](QDialog* open) {
    auto* editor = dynamic_cast<KEL_DupActionDlg*>(open);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->IsExpanded());
    editor->GetOriginalCombo()->setCurrentIndex(KEL_DUP_ORIGINAL_NEWEST);
    QTreeWidget* rules = editor->GetRuleWidget()->GetTree();
    rules->setCurrentItem(rules->topLevelItem(0));
    editor->GetRuleWidget()->DeleteRule();
    Click(editor, "Cancel");
  });
  Click(&page, "Edit");
  // The mode was never set on this action, so it must still be the initial one. Of the two rules
  // one is left, since Cancel does not bring a deleted rule back.
  EXPECT_EQ(action->GetOriginalMode(), KEL_DUP_ORIGINAL_OLDEST);
  EXPECT_EQ(action->GetSelectRules()->GetRuleCount(), 1u) << "the rule widget edits in place";

  // Accepted by a double click on the row: fields and the row change.
  qrxtest::AnswerNextModal([](QDialog* open) {
    auto* editor = dynamic_cast<KEL_DupActionDlg*>(open);
    ASSERT_NE(editor, nullptr);
    editor->GetActionCombo()->setCurrentIndex(editor->GetActionCombo()->findData(KEL_DUP_ACTION_LINK));
    Click(editor, "OK");
  });
  QTreeWidget* list = page.GetActionList();
  // The signal is emitted directly, so the test needs neither a shown page nor the position of the
  // row.
  emit list->itemDoubleClicked(list->topLevelItem(1), 1);
  EXPECT_EQ(action->GetActionType(), KEL_DUP_ACTION_LINK);
  EXPECT_EQ(list->topLevelItem(1)->text(1).toStdString(), action->BuildDescription());
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{0, 1, 2}));

  // No selected row: Edit opens nothing.
  list->clearSelection();
  // No answer is set up for a dialog here; an editor opened by mistake would wait for someone to
  // close it.
  Click(&page, "Edit");
}

TEST_F(DupActionsPage, MoveUpAndDownKeepIdsLinksCountAndSelection) {
  std::vector<KEL_DupAction*> pointers;
  // Taken while list order and id order are still the same, so pointers[id] finds an action by its
  // id however the list changes later.
  for (uint32_t i = 0; i < 3; ++i) pointers.push_back(actions()->GetActionAt(i));
  auto byId = [&](uint32_t id) { return pointers[id]; };
  // Each step starts from the order the one before left. After {1, 2, 0}, moving row 0 down swaps
  // ids 1 and 2 to {2, 1, 0}, and moving row 2 up then gives {2, 0, 1}. A step inserted or removed
  // changes all expectations after it.
  const struct {
    int row;
    bool down;
    std::vector<uint32_t> ids;  // list order afterwards
    int selectedRow;
  } steps[] = {
      {0, false, {0, 1, 2}, 0},  // first moved up: stays
      {2, true, {0, 1, 2}, 2},   // last moved down: stays
      {1, false, {1, 0, 2}, 0},  // middle up
      {1, true, {1, 2, 0}, 2},   // middle down (action 0)
      {0, true, {2, 1, 0}, 1},
      {2, false, {2, 0, 1}, 1},
  };
  for (const auto& step : steps) {
    Current(step.row);
    // The menu is built anew after each selection and belongs to the test, which frees it at the
    // end of the step.
    std::unique_ptr<QMenu> menu(page.BuildContextMenu());
    const char* text = step.down ? "Move Action Down" : "Move Action Up";
    for (QAction* entry : menu->actions())
      if (entry->text() == text) entry->trigger();
    EXPECT_EQ(Ids(), step.ids) << step.row << step.down;
    EXPECT_EQ(RowIds(), step.ids);
    EXPECT_EQ(SelectedRow(), step.selectedRow) << step.row << step.down;
    // The same objects must have changed places; copying fields between actions would give the
    // right ids but fail here.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(actions()->GetActionAt(i), byId(step.ids[i]));
  }
  // Three actions were added, so the next id is still 3: moving uses up none.
  EXPECT_EQ(actions()->GetNextActionId(), 3u);

  // The only action stays selected either way.
  KEL_DupOperation single(&user);
  KEL_DupAction* only = nullptr;
  single.GetActionList()->AddAction(&only);
  page.FillDialog(&single);
  // Both directions run through the same checks by way of member function pointers.
  for (auto move : {&KEL_DupOptionsTabA::MoveActionUp, &KEL_DupOptionsTabA::MoveActionDown}) {
    Current(0);
    (page.*move)();
    EXPECT_EQ(single.GetActionList()->GetActionAt(0), only);
    EXPECT_EQ(SelectedRow(), 0);
  }

  // Without a selected row: a message.
  PromptScript script;
  // Clearing the selection leaves the current item set, so the page has to go by the selection to
  // notice that nothing is chosen.
  page.GetActionList()->clearSelection();
  page.MoveActionUp();
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].text, "Select an action to move");
}

TEST_F(DupActionsPage, DeleteAsksAndHonoursTheAnswer) {
  PromptScript script;
  Current(1);
  script.Answer(QMessageBox::No);
  Click(&page, "Delete");
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{0, 1, 2}));
  script.Answer(QMessageBox::Yes);
  // The row is not chosen again: after No it must still be selected for this second click to
  // delete it.
  Click(&page, "Delete");
  // The remaining actions keep their ids; 2 does not become 1.
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(RowIds(), Ids());
  ASSERT_EQ(script.count(), 2u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(script.requests()[0].title, "Warning");
  EXPECT_EQ(script.requests()[0].text, "Are you sure you want to delete the selected action?");
  // With No as the default, a hasty Enter deletes nothing.
  EXPECT_EQ(script.requests()[0].defaultButton, QMessageBox::No);
}

TEST_F(DupActionsPage, TheModeIsWrittenOnlyByUpdateOperation) {
  EXPECT_EQ(page.GetModeCombo()->currentIndex(), 0);
  page.GetModeCombo()->setCurrentIndex(1);
  // The combo already shows position 1, yet the operation keeps its mode until UpdateOperation.
  EXPECT_EQ(operation.GetActionsMode(), KEL_DUP_ACTIONS_SELECT);
  EXPECT_EQ(page.UpdateOperation(static_cast<void*>(&operation)), 1);
  EXPECT_EQ(operation.GetActionsMode(), KEL_DUP_ACTIONS_EXECUTE);
  // Filling shows the operation's mode again.
  operation.SetActionsMode(KEL_DUP_ACTIONS_SELECT);
  page.FillDialog(&operation);
  // The combo stood at 1 before the refill, so 0 can only come from the operation.
  EXPECT_EQ(page.GetModeCombo()->currentIndex(), 0);
}

TEST(DupActionListMove, EdgesAndUnknownIds) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DupActionList list(&user);
  KEL_DupAction* action = nullptr;
  for (int i = 0; i < 3; ++i) list.AddAction(&action);
  // The second argument is 0 for up and 1 for down. The result is 0 when nothing moves: the first
  // action going up, the last going down, or an id such as 7 that the list does not hold.
  EXPECT_EQ(list.MoveAction(0, 0), 0);
  EXPECT_EQ(list.MoveAction(2, 1), 0);
  EXPECT_EQ(list.MoveAction(7, 1), 0);
  // The one move that succeeds turns {0, 1, 2} into {1, 0, 2}.
  EXPECT_EQ(list.MoveAction(0, 1), 1);
  EXPECT_EQ(list.GetActionAt(0)->GetActionId(), 1u);
  EXPECT_EQ(list.GetActionAt(1)->GetActionId(), 0u);
  EXPECT_EQ(list.GetActionCount(), 3u);
}

}  // namespace
