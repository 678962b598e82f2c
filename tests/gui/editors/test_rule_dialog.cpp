// The rule condition dialog (kinds, clicks against keys, Ok and Cancel) and
// the rule-list widget driven by a scripted user: adding, editing in place,
// editing into another kind at the same position, editors that fail to fill
// their rule, nested lists, and the And / Or choice.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/rules/KEL_SearchRuleName.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "gui/editors/KEL_QuorixRuleEditors.h"
#include "gui/editors/KEL_QuorixSearchRuleDlg.h"
#include "gui/editors/KEL_QuorixSearchRules.h"
#include "tests/gui/editors/EditorTestUtil.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using edtest::RowOfType;
using edtest::WhenModal;
using qrxtest::PromptScript;

// A user's click on the row of `type` in the dialog's kind list.
void ClickKind(QDialog* dialog, int type) {
  auto* rules = dynamic_cast<KEL_QuorixSearchRuleDlg*>(dialog);
  ASSERT_NE(rules, nullptr);
  QTreeWidget* list = rules->GetKindList();
  QTreeWidgetItem* item = RowOfType(list, type);
  ASSERT_NE(item, nullptr);
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// Focuses `target` in its window and types `text` into whatever has focus.
void TypeInto(QWidget* target, const QString& text) {
  qrxtest::Focused(target->window());
  target->setFocus();
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  if (auto* edit = qobject_cast<QLineEdit*>(focused)) edit->selectAll();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(focused)) spin->selectAll();
  QTest::keyClicks(focused, text);
}

// A key to whatever has focus in `window`.
void Key(QWidget* window, Qt::Key key) {
  QWidget* focused = qrxtest::Focused(window);
  QTest::keyClick(focused, key);
}

// An editor that fails to fill its rule.
class FailingEditor : public KEL_QuorixRuleWidget {
 public:
  FailingEditor(QWidget* parent, unsigned long type) : KEL_QuorixRuleWidget(parent, KEL_ContextView(nullptr, nullptr), type) {}
  int UpdateSearchRule(KEL_SearchRule*) override {
    ++calls;
    return 0;
  }
  int UpdateWidget(KEL_SearchRule*) override { return 1; }
  static inline int calls = 0;
};

class RuleDialog : public edtest::EnglishDates {
 protected:
  void TearDown() override {
    KEL_QuorixSearchRuleFact::SetCreateHook({});
    EnglishDates::TearDown();
  }
  KEL_QuorConfigUser user_{nullptr};
  KEL_SearchRuleFactory factory_{&user_, 1};
};

TEST_F(RuleDialog, OpensOnTheCategoryKindAndOnlyClicksRebuildTheEditor) {
  KEL_QuorixSearchRuleDlg dialog(nullptr, KEL_ContextView(nullptr, &user_));
  EXPECT_EQ(dialog.windowTitle(), "Advanced File Search Criteria");
  QTreeWidget* list = dialog.GetKindList();
  ASSERT_EQ(list->topLevelItemCount(), 22);
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
  EXPECT_EQ(list->currentItem()->text(1), "Search Files Categorized As");
  EXPECT_NE(dynamic_cast<KEL_QuorixRuleClass*>(dialog.GetRuleWidget()), nullptr);
  EXPECT_EQ(dialog.layout()->indexOf(dialog.GetRuleWidget()), 2);

  // A size rule: row 3 and its values.
  KEL_SearchRuleSize size;
  size.SetRuleType(7);
  size.SetOperator(KEL_RULE_OP_IN);
  size.SetSize1(10);
  size.SetSize2(20);
  size.SetUnits(2);
  ASSERT_EQ(dialog.FillDialog(&size), 1);
  EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), 2);
  auto* editor = dynamic_cast<KEL_QuorixRuleSize*>(dialog.GetRuleWidget());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetOperatorBox()->currentText(), "In Range");
  EXPECT_EQ(static_cast<KEL_SizeSpinBox*>(editor->GetSecondValueControl())->value(), 20u);
  EXPECT_EQ(editor->GetUnitsBox()->currentText(), "MBytes");
  EXPECT_EQ(dialog.layout()->indexOf(editor), 2);

  // Keys move the selection, not the editor: Ok takes the editor's kind.
  dialog.show();
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), 3);
  EXPECT_EQ(dialog.GetRuleWidget(), editor);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetRuleWidget()->GetRuleType(), 7u);

  // A click on the selected row gives a fresh editor with its defaults.
  KEL_QuorixSearchRuleDlg again(nullptr, KEL_ContextView(nullptr, &user_));
  KEL_SearchRuleName name;
  name.SetRuleType(1);
  name.SetValue("abc");
  ASSERT_EQ(again.FillDialog(&name), 1);
  again.show();
  auto* filled = static_cast<KEL_QuorixRuleName*>(again.GetRuleWidget());
  EXPECT_EQ(filled->GetEdit()->text(), "ABC");
  ClickKind(&again, 1);
  auto* cleared = dynamic_cast<KEL_QuorixRuleName*>(again.GetRuleWidget());
  ASSERT_NE(cleared, nullptr);
  EXPECT_EQ(cleared->GetEdit()->text(), "");

  // A type no row has: 0, nothing changes.
  KEL_SearchRuleName odd;
  odd.SetRuleType(19);
  EXPECT_EQ(again.FillDialog(&odd), 0);
  EXPECT_EQ(again.GetRuleWidget(), cleared);
}

TEST_F(RuleDialog, OkValidatesEscapeRejects) {
  KEL_QuorixSearchRuleDlg dialog(nullptr, KEL_ContextView(nullptr, &user_));
  {
    PromptScript script;
    Key(&dialog, Qt::Key_Return);  // the empty category editor refuses
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].text, "Select a file category");
  }
  Key(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);

  KEL_AttrSelectDlg attrs(nullptr);
  Key(&attrs, Qt::Key_Return);
  EXPECT_EQ(attrs.result(), QDialog::Accepted);
  KEL_AttrSelectDlg cancelled(nullptr);
  Key(&cancelled, Qt::Key_Escape);
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

// A list with an extension rule (id 0) and a size rule (id 1) under the
// rule-list widget of a shown host.
class RuleList : public RuleDialog {
 protected:
  void SetUp() override {
    RuleDialog::SetUp();
    KEL_SearchRule* rule = nullptr;
    ASSERT_EQ(list_.AddRule(&factory_, KEL_RULE_TYPE_EXTENSION, &rule, KEL_RULE_POSITION_END), 1);
    static_cast<KEL_SearchRuleExt*>(rule)->SetExtData("txt");
    ASSERT_EQ(list_.AddRule(&factory_, KEL_RULE_TYPE_SIZE, &rule, KEL_RULE_POSITION_END), 1);
    static_cast<KEL_SearchRuleSize*>(rule)->SetSize1(100);
    widget_ = new KEL_QuorixSearchRules(&host_, KEL_ContextView(nullptr, &user_), &list_, 0, "Rules", 0);
    host_.resize(500, 200);
    widget_->resize(500, 200);
    host_.show();
  }
  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> ids;
    for (const auto& rule : list_.GetRuleList()) ids.push_back(rule->GetRuleId());
    return ids;
  }
  std::vector<uint32_t> Types() const {
    std::vector<uint32_t> types;
    for (const auto& rule : list_.GetRuleList()) types.push_back(rule->GetRuleType());
    return types;
  }
  QStringList Rows() const {
    QStringList rows;
    QTreeWidget* tree = widget_->GetTree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) rows << tree->topLevelItem(i)->text(1);
    return rows;
  }
  void Select(int row) {
    QTreeWidget* tree = widget_->GetTree();
    tree->setCurrentItem(tree->topLevelItem(row));
    tree->topLevelItem(row)->setSelected(true);
  }
  // The user picks the file-name kind, types `text` and presses Return.
  static void NameRule(QDialog* dialog, const QString& text) {
    ClickKind(dialog, 1);
    auto* rules = static_cast<KEL_QuorixSearchRuleDlg*>(dialog);
    QWidget* editor = rules->GetRuleWidget();
    ASSERT_NE(editor, nullptr);
    if (auto* edit = editor->findChild<QLineEdit*>()) TypeInto(edit, text);
    Key(dialog, Qt::Key_Return);
  }

  KEL_SearchRuleList list_;
  QWidget host_;
  KEL_QuorixSearchRules* widget_ = nullptr;
};

TEST_F(RuleList, TreeWaitsForUpdateWidgetAndLogicForUpdateRuleList) {
  EXPECT_EQ(widget_->GetTree()->topLevelItemCount(), 0);
  list_.SetRuleLogic(KEL_RULE_LOGIC_AND);
  widget_->UpdateWidget();
  EXPECT_EQ(widget_->GetTree()->topLevelItemCount(), 2);
  EXPECT_EQ(widget_->GetLogicBox()->currentText(), "And");
  widget_->GetLogicBox()->setCurrentIndex(0);
  EXPECT_EQ(list_.GetRuleLogic(), KEL_RULE_LOGIC_AND);
  widget_->UpdateRuleList();
  EXPECT_EQ(list_.GetRuleLogic(), KEL_RULE_LOGIC_OR);
  // Every command of the menu is offered.
  std::unique_ptr<QMenu> menu(widget_->BuildContextMenu(nullptr));
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) {
      EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
  // Types 19 and 20 have their icons (the attribute and the plain file).
  EXPECT_STREQ(KEL_QuorixSearchRules::GetRuleIcon(19), ":/images/quor_file_attr_16px.png");
  EXPECT_STREQ(KEL_QuorixSearchRules::GetRuleIcon(20), ":/images/quor_file_16px.png");
}

TEST_F(RuleList, AddAndEditThroughTheRuleDialog) {
  widget_->UpdateWidget();
  // Add: the Add button, a name rule typed by the user.
  WhenModal([](QDialog* dialog) { NameRule(dialog, "readme"); });
  QTest::mouseClick(qrxtest::FindButton(widget_, "Add"), Qt::LeftButton);
  ASSERT_EQ(Ids(), (std::vector<uint32_t>{0, 1, 2}));
  auto* added = static_cast<KEL_SearchRuleName*>(list_.GetRuleList()[2].get());
  EXPECT_EQ(added->GetRuleType(), 1u);
  EXPECT_EQ(added->GetValue(), "README");
  ASSERT_EQ(Rows().size(), 3);
  std::string description;
  added->BuildDescription(&description);
  EXPECT_EQ(Rows()[2].toStdString(), description);

  // A cancelled add changes nothing.
  WhenModal([](QDialog* dialog) { Key(dialog, Qt::Key_Escape); });
  widget_->AddRule();
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{0, 1, 2}));

  // Edit keeping the type (a double click on the size rule): same rule.
  KEL_SearchRule* size = list_.GetRuleList()[1].get();
  WhenModal([](QDialog* dialog) {
    auto* rules = dynamic_cast<KEL_QuorixSearchRuleDlg*>(dialog);
    ASSERT_NE(rules, nullptr) << dialog->metaObject()->className();
    auto* editor = dynamic_cast<KEL_QuorixRuleSize*>(rules->GetRuleWidget());
    ASSERT_NE(editor, nullptr) << rules->GetRuleWidget()->GetRuleType();
    EXPECT_EQ(static_cast<KEL_SizeSpinBox*>(editor->GetValueControl())->value(), 100u);
    TypeInto(editor->GetValueControl(), "4200");
    Key(dialog, Qt::Key_Return);
  });
  QTreeWidget* tree = widget_->GetTree();
  const QPoint at = tree->visualItemRect(tree->topLevelItem(1)).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(list_.GetRuleList()[1].get(), size);
  EXPECT_EQ(static_cast<KEL_SearchRuleSize*>(size)->GetSize1(), 4200u);
  EXPECT_TRUE(Rows()[1].contains("4200")) << Rows()[1].toStdString();

  // Edit into another kind: the new rule takes the old one's place.
  Select(0);
  WhenModal([](QDialog* dialog) {
    EXPECT_NE(dynamic_cast<KEL_QuorixRuleExt*>(
                  static_cast<KEL_QuorixSearchRuleDlg*>(dialog)->GetRuleWidget()),
              nullptr);
    NameRule(dialog, "notes");
  });
  widget_->EditRule();
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_EQ(Types(), (std::vector<uint32_t>{1, 7, 1}));
  EXPECT_EQ(static_cast<KEL_SearchRuleName*>(list_.GetRuleList()[0].get())->GetValue(), "NOTES");
  EXPECT_EQ(Rows().size(), 3);

  // Nothing selected: Edit and Delete do nothing.
  tree->clearSelection();
  widget_->EditRule();
  widget_->DeleteRule();
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{3, 1, 2}));
}

TEST_F(RuleList, AFailingEditorLeavesListAndTreeAsTheyWere) {
  KEL_QuorixSearchRuleFact::SetCreateHook([](QWidget* parent, unsigned long type) -> KEL_QuorixRuleWidget* {
    return type == 1 ? new FailingEditor(parent, type) : nullptr;
  });
  widget_->UpdateWidget();
  const QStringList rows = Rows();
  FailingEditor::calls = 0;

  // On add.
  WhenModal([](QDialog* dialog) {
    ClickKind(dialog, 1);
    Key(dialog, Qt::Key_Return);
  });
  widget_->AddRule();
  EXPECT_EQ(FailingEditor::calls, 1);
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(Rows(), rows);

  // On a change of kind: the old rule keeps its place and its values.
  KEL_SearchRule* ext = list_.GetRuleList()[0].get();
  Select(0);
  WhenModal([](QDialog* dialog) {
    ClickKind(dialog, 1);
    Key(dialog, Qt::Key_Return);
  });
  widget_->EditRule();
  EXPECT_EQ(FailingEditor::calls, 2);
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(list_.GetRuleList()[0].get(), ext);
  EXPECT_EQ(static_cast<KEL_SearchRuleExt*>(ext)->GetExtData(), "TXT");
  EXPECT_EQ(Rows(), rows);
}

TEST_F(RuleList, NestedListsAcceptedAndCancelled) {
  widget_->UpdateWidget();
  // Cancelling a new nested list removes it.
  WhenModal([](QDialog* dialog) { Key(dialog, Qt::Key_Escape); });
  widget_->AddRuleList();
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{0, 1}));
  // Accepting an empty one keeps it.
  WhenModal([](QDialog* dialog) { Key(dialog, Qt::Key_Return); });
  widget_->AddRuleList();
  ASSERT_EQ(Types(), (std::vector<uint32_t>{6, 7, 0}));
  auto* nested = static_cast<KEL_SearchRuleList*>(list_.GetRuleList()[2].get());
  EXPECT_EQ(nested->GetRuleCount(), 0u);
  EXPECT_EQ(Rows()[2], "Nested File Matching Rules");

  // A rule added inside a nested dialog that is then cancelled stays: the
  // dialog edits the nested list in place.
  Select(2);
  WhenModal([](QDialog* dialog) {
    auto* inner = dynamic_cast<KEL_NestedRulesDlg*>(dialog);
    ASSERT_NE(inner, nullptr);
    WhenModal([](QDialog* rules) { NameRule(rules, "inner"); });
    inner->GetRuleWidget()->AddRule();
    EXPECT_EQ(inner->GetRuleWidget()->GetTree()->topLevelItemCount(), 1);
    Key(dialog, Qt::Key_Escape);
  });
  widget_->EditRule();
  ASSERT_EQ(nested->GetRuleCount(), 1u);
  EXPECT_EQ(nested->GetRuleList()[0]->GetRuleType(), 1u);
}

}  // namespace
