// The organiser command list and the command editor, driven as a user
// would: names typed into the entry form, editors filled and answered,
// boxes and choosers answered through the prompt script.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/editors/KEL_QuorixSearchRules.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/options/KEL_ProcessOptionsDlg.h"
#include "gui/organizer/KEL_HsmOperationDlg.h"
#include "gui/organizer/KEL_HsmOperationsDlg.h"
#include "platform/report/KEL_Report.h"
#include "tests/gui/organizer/OrganizerTestUtil.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using orgtest::ModalSteps;
using qrxtest::PromptScript;

// Drives the command list dialog and the command editor over one list_, which the tests also read
// and change directly to compare it with what the windows show. Real dialogs opened by a slot are
// handled by ModalSteps, message boxes and path choosers by PromptScript. Both must be set up
// before the slot is called, because it returns only after its windows have closed. The helpers
// build commands, type names into the entry form and compare the list with the tree.
class HsmCommands : public ::testing::Test {
 protected:
  // A command with `rules` extension rules and `type`/`value` as its action.
  KEL_HsmOperation* Add(const char* name, uint32_t type, const std::string& value,
                        int rules = 1) {
    KEL_HsmOperation* op = nullptr;
    EXPECT_EQ(list_.AddOperation(name, &op), 1);
    // With rules at 0 the command has no matching criteria, a state the editor refuses to accept.
    for (int i = 0; i < rules; ++i) AddRule(op);
    // The type values are also the positions in the editor's action box, which is why tests pass
    // them to setCurrentIndex.
    op->GetAction()->SetType(type);
    op->GetAction()->SetValue(value.c_str());
    return op;
  }
  // Appends an extension rule with nothing filled in; its presence is enough for the editor's
  // check for rules.
  void AddRule(KEL_HsmOperation* op) {
    KEL_SearchRule* rule = nullptr;
    ASSERT_EQ(op->GetRules()->AddRule(&factory_, KEL_RULE_TYPE_EXTENSION, &rule,
                                      KEL_RULE_POSITION_END),
              1);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < list_.GetCount(); ++i) out.push_back(list_.GetOperation(i)->GetName());
    return out;
  }
  // Column 1 holds the name, column 2 the number of conditions and column 3 the action text;
  // column 0 carries the command's id as user data.
  static std::vector<std::string> Rows(QTreeWidget* tree) {
    std::vector<std::string> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      out.push_back(tree->topLevelItem(i)->text(1).toStdString());
    return out;
  }
  // List and tree agree: order, count, ids; each command found by id and
  // name.
  void ExpectConsistent(KEL_HsmOperationsDlg& dlg, const std::vector<std::string>& names) {
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(list_.GetCount(), names.size());
    EXPECT_EQ(Rows(dlg.GetTree()), names);
    // Bounded by both sizes, so a length mismatch, already reported above, does not index past the
    // end of names.
    for (size_t i = 0; i < list_.GetCount() && i < names.size(); ++i) {
      const KEL_HsmOperation* op = list_.GetOperation(i);
      EXPECT_EQ(list_.FindById(op->GetId()), op);
      // Finding by name respects case: with "Alpha" and "alpha" in the list, each must lead to its
      // own command.
      EXPECT_EQ(list_.FindByName(op->GetName()), op);
      // The id passes through uint32_t before it is widened, so a negative 32-bit id such as -1
      // compares as 4294967295 and is not sign-extended to 64 bits.
      EXPECT_EQ(
          dlg.GetTree()->topLevelItem(static_cast<int>(i))->data(0, Qt::UserRole).toULongLong(),
          static_cast<qulonglong>(static_cast<uint32_t>(op->GetId())));
    }
  }
  // Sets both the current item and the selection, since CurrentName() asks for both. The row must
  // exist.
  static void Select(KEL_HsmOperationsDlg& dlg, int row) {
    QTreeWidgetItem* item = dlg.GetTree()->topLevelItem(row);
    dlg.GetTree()->setCurrentItem(item);
    item->setSelected(true);
  }
  // A current row that is not selected also counts as none, so a move that loses the selection is
  // noticed.
  static std::string CurrentName(KEL_HsmOperationsDlg& dlg) {
    QTreeWidgetItem* item = dlg.GetTree()->currentItem();
    return item && item->isSelected() ? item->text(1).toStdString() : std::string("<none>");
  }
  // The entry form answered with `name`.
  static ModalSteps::Step Type(const char* name) {
    // The step keeps the pointer and runs later, so the name must outlive it; the callers pass
    // string literals.
    return [name](QDialog* d) {
      auto* entry = dynamic_cast<KEL_EntryDlg*>(d);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->windowTitle(), "Enter Command Name");
      entry->GetEdit(0)->setText(QString::fromUtf8(name));
      entry->GetOkButton()->click();
    };
  }
  static std::vector<std::string> Texts(const PromptScript& prompts) {
    std::vector<std::string> out;
    for (const auto& r : prompts.requests()) out.push_back(r.text.toStdString());
    return out;
  }

  qrxtest::TempDir dir_;
  KEL_AppContext context_;
  // Refers into context_, and factory_ and list_ take its address, so these members have to stay
  // in this order.
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
  KEL_SearchRuleFactory factory_{&user_, 1};
  KEL_HsmOperationList list_{&user_};
};

TEST_F(HsmCommands, AddRefusesEmptyAndDuplicateNamesAndDropsACancelledCommand) {
  Add("Alpha", KEL_HSM_DELETE, "");
  KEL_HsmOperationsDlg dlg(nullptr, context_, &list_, "Organize Files", 0, 0);
  PromptScript prompts;
  std::string editorTitle;
  // Starts at -1 so that a step that never ran cannot pass for a flag that is off or on.
  int showProgress = -1;
  ModalSteps steps;
  // The form is answered three times: the empty name and the exact duplicate each bring a message
  // and another try, while "alpha" differs from "Alpha" by case and goes on to the editor.
  steps.Then(Type(""))
      .Then(Type("Alpha"))
      .Then(Type("alpha"))
      .Then([&](QDialog* d) {
        auto* editor = dynamic_cast<KEL_HsmOperationDlg*>(d);
        ASSERT_NE(editor, nullptr);
        editorTitle = editor->windowTitle().toStdString();
        // The command is looked up while the editor is open, and its flag copied out, because
        // cancelling the editor removes the command again.
        const KEL_HsmOperation* added = list_.FindByName("alpha");
        ASSERT_NE(added, nullptr) << "the new command exists while its editor is open";
        showProgress = static_cast<int>(added->GetOptions()->GetShowProgress());
        QTest::keyClick(qrxtest::Focused(editor), Qt::Key_Escape);
      })
      .Start();
  dlg.AddCommand();
  EXPECT_EQ(steps.Left(), 0u);
  EXPECT_EQ(Texts(prompts), (std::vector<std::string>{"The command name is missing.",
                                                       "The specified command name already exists."}));
  EXPECT_EQ(editorTitle, "File Organize Dialog - alpha");
  EXPECT_EQ(showProgress, 1);
  ExpectConsistent(dlg, {"Alpha"});

  // The form itself cancelled: nothing changes.
  ModalSteps cancel;
  // One step is enough: cancelling the form must not lead on to an editor.
  cancel.Then([](QDialog* d) { d->reject(); }).Start();
  dlg.AddCommand();
  ExpectConsistent(dlg, {"Alpha"});

  // Accepted with a rule added in the editor: the command stays, listed.
  ModalSteps add;
  add.Then(Type("alpha"))
      .Then([&](QDialog* d) {
        auto* editor = dynamic_cast<KEL_HsmOperationDlg*>(d);
        ASSERT_NE(editor, nullptr);
        // The rule is put straight into the command, bypassing the rule widget. Without it Save
        // would be refused for lack of matching rules.
        AddRule(list_.FindByName("alpha"));
        editor->GetActionBox()->setCurrentIndex(KEL_HSM_COMPRESS);
        editor->GetSaveButton()->click();
      })
      .Start();
  dlg.AddCommand();
  ExpectConsistent(dlg, {"Alpha", "alpha"});
  EXPECT_EQ(list_.FindByName("alpha")->GetAction()->GetType(), KEL_HSM_COMPRESS);
  // Compress takes no value, so the column shows the bare action name without a colon.
  EXPECT_EQ(dlg.GetTree()->topLevelItem(1)->text(3), "Compress");
}

TEST_F(HsmCommands, EditDeleteAndMovesKeepListAndTreeInStep) {
  Add("one", KEL_HSM_COPY_TO, dir_.path());
  Add("two", KEL_HSM_DELETE, "");
  // Starts without rules, so the nested list and the single rule added below make up the expected
  // condition count of 2.
  KEL_HsmOperation* three = Add("three", KEL_HSM_EXECUTE, "/bin/true", 0);
  // A nested list counts as one condition.
  KEL_SearchRuleList* nested = nullptr;
  ASSERT_EQ(three->GetRules()->AddRuleList(&nested), 1);
  AddRule(three);
  KEL_HsmOperationsDlg dlg(nullptr, context_, &list_, "Organize Files", 0, 0);
  ExpectConsistent(dlg, {"one", "two", "three"});
  EXPECT_EQ(dlg.GetTree()->topLevelItem(2)->text(2), "2");
  EXPECT_EQ(dlg.GetTree()->topLevelItem(2)->text(3), "Execute: /bin/true");
  EXPECT_EQ(dlg.GetTree()->topLevelItem(0)->text(3).toStdString(), "Copy To: " + dir_.path());

  // Lives to the end of the test and keeps collecting requests, which is why later checks look at
  // the last one.
  PromptScript prompts;
  // Nothing selected: edit and delete say so; moves do nothing.
  dlg.EditCommand();
  dlg.DeleteCommand();
  // Asks nothing: the two texts expected below come from edit and delete.
  dlg.MoveCommandUp();
  EXPECT_EQ(Texts(prompts), (std::vector<std::string>{"Select a command to edit.",
                                                       "Select a command to delete."}));
  ExpectConsistent(dlg, {"one", "two", "three"});

  // Moves at both ends leave the order and reselect the row.
  Select(dlg, 0);
  dlg.MoveCommandUp();
  ExpectConsistent(dlg, {"one", "two", "three"});
  EXPECT_EQ(CurrentName(dlg), "one");
  // "one" travels from row 0 to row 1 and then to row 2, where a further move down changes
  // nothing. The selection follows the command, not the row number.
  dlg.MoveCommandDown();
  ExpectConsistent(dlg, {"two", "one", "three"});
  EXPECT_EQ(CurrentName(dlg), "one");
  dlg.MoveCommandDown();
  ExpectConsistent(dlg, {"two", "three", "one"});
  dlg.MoveCommandDown();
  ExpectConsistent(dlg, {"two", "three", "one"});
  EXPECT_EQ(CurrentName(dlg), "one");
  Select(dlg, 0);
  dlg.MoveCommandUp();
  ExpectConsistent(dlg, {"two", "three", "one"});
  EXPECT_EQ(CurrentName(dlg), "two");

  // Edit by double click: the editor's new value lands in the command.
  const std::string target = dir_.path() + "/dest";
  // The directory must exist, because the editor refuses a Move To whose destination is missing.
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  ModalSteps edit;
  edit.Then([&](QDialog* d) {
        auto* editor = dynamic_cast<KEL_HsmOperationDlg*>(d);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->windowTitle(), "File Organize Dialog - one");
        EXPECT_EQ(editor->GetValueEdit()->text().toStdString(), dir_.path());
        editor->GetActionBox()->setCurrentIndex(KEL_HSM_MOVE_TO);
        editor->GetValueEdit()->setText(QString::fromStdString(target));
        editor->GetSaveButton()->click();
      })
      .Start();
  Select(dlg, 2);
  // The slot is called directly with the item and a column, in place of a real double click.
  dlg.CommandClicked(dlg.GetTree()->topLevelItem(2), 1);
  EXPECT_EQ(list_.FindByName("one")->GetAction()->GetType(), KEL_HSM_MOVE_TO);
  EXPECT_EQ(std::string(list_.FindByName("one")->GetAction()->GetValue()), target);
  EXPECT_EQ(dlg.GetTree()->topLevelItem(2)->text(3).toStdString(), "Move To: " + target);

  // A cancelled editor keeps the action as it was.
  Select(dlg, 2);
  ModalSteps cancelled;
  cancelled.Then([](QDialog* d) {
        auto* editor = dynamic_cast<KEL_HsmOperationDlg*>(d);
        // The box is really changed before the cancel, so an editor that wrote its choices early
        // would show up as Delete.
        editor->GetActionBox()->setCurrentIndex(KEL_HSM_DELETE);
        editor->reject();
      })
      .Start();
  dlg.EditCommand();
  EXPECT_EQ(list_.FindByName("one")->GetAction()->GetType(), KEL_HSM_MOVE_TO);

  // Delete: No keeps, Yes removes.
  Select(dlg, 1);
  // Each question uses up one answer, so No and Yes are queued separately, just before the call
  // they belong to.
  prompts.Answer(QMessageBox::No);
  dlg.DeleteCommand();
  ExpectConsistent(dlg, {"two", "three", "one"});
  EXPECT_EQ(prompts.requests().back().text.toStdString(),
            "Are you sure you want to delete 'three'?");
  EXPECT_EQ(prompts.requests().back().kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(prompts.requests().back().defaultButton, QMessageBox::No);
  Select(dlg, 1);
  prompts.Answer(QMessageBox::Yes);
  dlg.DeleteCommand();
  ExpectConsistent(dlg, {"two", "one"});

  // A row whose command went away is reported, nothing else happens.
  Select(dlg, 0);
  // Removed from the list without refreshing the dialog, so row 0 still carries the id of a
  // command that is gone.
  ASSERT_EQ(list_.DeleteOperation("two"), 1);
  qrxtest::ReportCapture reports;
  dlg.EditCommand();
  EXPECT_TRUE(reports.HasSubstring("Invalid command id - ")) << testing::PrintToString(reports.texts());

  // The context menu offers the commands.
  std::unique_ptr<QMenu> menu(dlg.BuildContextMenu(&dlg));
  std::vector<std::string> texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts.push_back(KEL_PlainButtonText(a->text()).toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{"Edit Command ...", "Move Command Up",
                                              "Move Command Down", "Delete Command"}));
}

// Both dialogs work on the same list_, so the second block starts with the command and the direct
// mode left by the first.
TEST_F(HsmCommands, AcceptNeedsACommandAndWritesTheModeOnlyWithItsSelector) {
  {
    KEL_HsmOperationsDlg dlg(nullptr, context_, &list_, "Organize Files", 0, 0);
    EXPECT_EQ(dlg.GetModeBox(), nullptr);
    EXPECT_EQ(KEL_PlainButtonText(dlg.GetAcceptButton()->text()), "Preview");
    PromptScript prompts;
    dlg.show();
    dlg.Accept();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "Specify at least one file organizing command.");
    // Set after the dialog was built: accepting must leave this value alone, as there is no
    // selector to read a mode from.
    list_.SetProcessMode(KEL_HSM_MODE_DIRECT);
    Add("one", KEL_HSM_DELETE, "");
    // The command was added behind the dialog's back, so the tree has to be rebuilt from the list.
    dlg.UpdateHsmView();
    dlg.Accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(list_.GetProcessMode(), KEL_HSM_MODE_DIRECT) << "no selector: the mode as it came";
  }
  {
    KEL_HsmOperationsDlg dlg(nullptr, context_, &list_, "My Command", 1, 1);
    ASSERT_NE(dlg.GetModeBox(), nullptr);
    EXPECT_EQ(KEL_PlainButtonText(dlg.GetAcceptButton()->text()), "Save");
    // Position 1 is the direct mode that the list already holds; position 0 is the preview.
    EXPECT_EQ(dlg.GetModeBox()->currentIndex(), 1);
    EXPECT_EQ(dlg.GetModeBox()->itemText(0), "Organize With Preview");
    // Cancel keeps the mode; Escape goes to the focused Cancel at the start.
    EXPECT_EQ(qrxtest::Focused(&dlg), dlg.GetCancelButton());
    // Moved to preview before Escape, so finding the direct mode afterwards proves that cancelling
    // writes nothing.
    dlg.GetModeBox()->setCurrentIndex(0);
    QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(list_.GetProcessMode(), KEL_HSM_MODE_DIRECT);
    dlg.show();
    // Cancel has the focus at the start, so Return has to be aimed at the accept button. The box
    // still stands at preview from before the cancel, and this time that choice is written.
    dlg.GetAcceptButton()->setFocus();
    QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(list_.GetProcessMode(), KEL_HSM_MODE_PREVIEW);
  }
}

// The editor's checks in their order, by action type and value.
TEST_F(HsmCommands, EditorChecksRulesFirstThenTheValueByActionType) {
  const std::string existing = dir_.path();
  struct Case {
    uint32_t type;
    std::string value;
    int rules;
    const char* message;  // none: accepted
  };
  // The first two rows show that missing rules are reported before the value is looked at, even
  // with a valid directory. Execute needs some text but not an existing program. Destinations must
  // be existing directories given by an absolute path: "." is refused although it exists, and so
  // is a regular file. Delete and Compress pass whatever the value is.
  const std::vector<Case> cases = {
      {KEL_HSM_DELETE, "", 0, "Add one or more file matching rules."},
      {KEL_HSM_COPY_TO, existing, 0, "Add one or more file matching rules."},
      {KEL_HSM_DELETE, "", 1, nullptr},
      {KEL_HSM_COMPRESS, "anything at all", 1, nullptr},
      {KEL_HSM_EXECUTE, "", 1, "The action command is empty."},
      {KEL_HSM_EXECUTE, "/no/such/program --flag", 1, nullptr},
      {KEL_HSM_COPY_TO, "", 1, "The destination directory is empty."},
      {KEL_HSM_MOVE_TO, existing + "/missing", 1,
       "The specified destination directory does not exist."},
      {KEL_HSM_MOVE_AND_LINK, ".", 1, "The specified destination directory does not exist."},
      {KEL_HSM_COMPRESSED_COPY, existing + "/file", 1,
       "The specified destination directory does not exist."},
      {KEL_HSM_COMPRESSED_MOVE, existing, 1, nullptr},
      {KEL_HSM_COPY_TO, existing + "/./", 1, nullptr},
  };
  // Has to exist before the loop, so that its row tests a regular file and not just another
  // missing path.
  dir_.WriteFile("file", "x");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    // Each round gets its own command, c0 to c11, numbered like the trace. All start as Copy To
    // with an empty value, so the action read back at the end must have come from the editor.
    KEL_HsmOperation* op = Add(("c" + std::to_string(n++)).c_str(), KEL_HSM_COPY_TO, "", c.rules);
    KEL_HsmOperationDlg editor(nullptr, context_, op);
    ASSERT_EQ(editor.FillDialog(), 1);
    editor.GetActionBox()->setCurrentIndex(static_cast<int>(c.type));
    editor.GetValueEdit()->setText(QString::fromStdString(c.value));
    PromptScript prompts;
    editor.show();
    // Called directly on a shown, non-modal editor, so a refusal can be seen from the window
    // staying open.
    editor.Accept();
    if (c.message) {
      EXPECT_TRUE(editor.isVisible());
      ASSERT_EQ(prompts.count(), 1u);
      EXPECT_EQ(prompts.requests()[0].text.toStdString(), c.message);
      EXPECT_EQ(prompts.requests()[0].title, "Message");
    } else {
      EXPECT_EQ(prompts.count(), 0u);
      EXPECT_EQ(editor.result(), QDialog::Accepted);
      // Carries the accepted action into the command; the checks below read it from there.
      ASSERT_EQ(editor.UpdateOperation(), 1);
      EXPECT_EQ(op->GetAction()->GetType(), c.type);
      // The path ending in "/./" is accepted and stored exactly as typed, without being
      // normalised.
      EXPECT_EQ(std::string(op->GetAction()->GetValue()), c.value) << "the text stays whole";
    }
  }
}

TEST_F(HsmCommands, EditorShowsTheCommandAndKeepsTextWhileDisabled) {
  KEL_HsmOperation* unnamed = nullptr;
  // The list itself takes an empty name; it is the entry form of the list dialog that refuses one.
  // The editor then falls back to a general title and a hint in its label.
  ASSERT_EQ(list_.AddOperation("", &unnamed), 1);
  {
    KEL_HsmOperationDlg editor(nullptr, context_, unnamed);
    editor.FillDialog();
    EXPECT_EQ(editor.windowTitle(), "File Organize Operation");
    EXPECT_EQ(editor.GetStatusLabel()->text(), "Select Action and File Matching Criteria");
    EXPECT_EQ(qrxtest::Focused(&editor), editor.GetSaveButton());
  }
  // The two-byte letters show whether the title and the label decode the name as UTF-8.
  KEL_HsmOperation* op = Add("Tidy \xc3\xa9t\xc3\xa9", KEL_HSM_EXECUTE, "run me", 2);
  KEL_HsmOperationDlg editor(nullptr, context_, op);
  EXPECT_EQ(editor.GetRuleWidget()->GetTree()->topLevelItemCount(), 0) << "empty until filled";
  editor.FillDialog();
  EXPECT_EQ(editor.windowTitle(), QString::fromUtf8("File Organize Dialog - Tidy \xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(editor.GetStatusLabel()->text(), QString::fromUtf8("Tidy \xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(editor.GetRuleWidget()->GetTree()->topLevelItemCount(), 2);
  EXPECT_EQ(editor.GetActionBox()->currentIndex(), KEL_HSM_EXECUTE);
  EXPECT_EQ(editor.GetActionBox()->count(), 8);
  EXPECT_EQ(editor.GetActionBox()->itemText(4), "Move and Link To");
  // The box and its drop-down are as wide as the longest action.
  {
    QComboBox* box = editor.GetActionBox();
    int longest = 0;
    // Measured with the font of the drop-down, where the texts are drawn. The icon's width is
    // added because it takes space beside the text.
    for (int i = 0; i < box->count(); ++i)
      longest = std::max(longest, box->view()->fontMetrics().horizontalAdvance(box->itemText(i)));
    EXPECT_GE(box->view()->minimumWidth(), longest + box->iconSize().width());
    EXPECT_GE(box->view()->minimumWidth(), box->view()->sizeHintForColumn(0)) << "what its rows ask for";
    EXPECT_EQ(box->view()->textElideMode(), Qt::ElideNone) << "no action is cut in its middle";
    EXPECT_EQ(box->sizeAdjustPolicy(), QComboBox::AdjustToContents);
  }
  EXPECT_EQ(editor.GetValueEdit()->text(), "run me");
  // Goes through all eight actions. Delete and Compress disable the value field and its browse
  // button but leave the text, so switching to one of them and back loses nothing.
  for (int type = 0; type < 8; ++type) {
    editor.GetActionBox()->setCurrentIndex(type);
    const bool hasValue = type != KEL_HSM_DELETE && type != KEL_HSM_COMPRESS;
    EXPECT_EQ(editor.GetValueEdit()->isEnabled(), hasValue) << type;
    EXPECT_EQ(editor.GetBrowseButton()->isEnabled(), hasValue) << type;
    EXPECT_TRUE(editor.GetOptionsButton()->isEnabled());
    EXPECT_EQ(editor.GetValueEdit()->text(), "run me");
  }
  // The value holds at most 4095 bytes of UTF-8: a longer text is refused
  // as typed, never cut afterwards.
  editor.GetActionBox()->setCurrentIndex(KEL_HSM_EXECUTE);
  editor.GetValueEdit()->clear();
  editor.GetValueEdit()->setFocus();
  const QString twoByte = QString::fromUtf8("\xc3\xa9");
  // 2047 letters and one two-byte letter make 2049 bytes but 2048 characters. Another 2046 letters
  // reach 4095 bytes with 4094 characters, so a limit counted in characters would wrongly let one
  // more in.
  editor.GetValueEdit()->setText(QString(2047, u'a') + twoByte);  // 2049 bytes
  // Typed key by key, because the limit has to act on input as it arrives; setText leaves the
  // cursor at the end.
  QTest::keyClicks(editor.GetValueEdit(), QString(2046, u'b'));  // to 4095
  EXPECT_EQ(editor.GetValueEdit()->text().toUtf8().size(), 4095);
  QTest::keyClicks(editor.GetValueEdit(), "c");
  EXPECT_EQ(editor.GetValueEdit()->text().toUtf8().size(), 4095);
  PromptScript prompts;
  editor.show();
  editor.Accept();
  ASSERT_EQ(editor.UpdateOperation(), 1);
  // The longest permitted text reaches the command whole.
  EXPECT_EQ(std::string(op->GetAction()->GetValue()).size(), 4095u);
}

TEST_F(HsmCommands, ChoosersAndTheOptionsPagesFollowTheSelector) {
  KEL_HsmOperation* op = Add("c", KEL_HSM_COPY_TO, "");
  KEL_HsmOperationDlg editor(nullptr, context_, op);
  editor.FillDialog();
  PromptScript prompts;
  // Folder chooser from "/", the answer normalised.
  prompts.ChoosePath(dir_.path() + "//sub/../");
  editor.BrowseActionValue();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Folder);
  EXPECT_EQ(prompts.requests()[0].title, "Select Destination Directory");
  EXPECT_EQ(prompts.requests()[0].directory, "/");
  EXPECT_EQ(editor.GetValueEdit()->text().toStdString(), dir_.path());
  // Cancelled: unchanged.
  editor.BrowseActionValue();
  EXPECT_EQ(editor.GetValueEdit()->text().toStdString(), dir_.path());
  // Program chooser; a path with a blank or a quote stays one word.
  editor.GetActionBox()->setCurrentIndex(KEL_HSM_EXECUTE);
  prompts.ChoosePath("/usr//bin/./tool");
  editor.BrowseActionValue();
  EXPECT_EQ(prompts.requests().back().kind, KEL_GuiPrompt::OpenFile);
  EXPECT_EQ(prompts.requests().back().title, "Select Command To Execute");
  EXPECT_EQ(prompts.requests().back().directory, "/");
  EXPECT_EQ(editor.GetValueEdit()->text(), "/usr/bin/tool");
  // The result consists of three quoted pieces: the text up to the apostrophe in single quotes,
  // the apostrophe in double quotes, and the final s in single quotes. A shell joins them into the
  // one word /opt/my tools/it's.
  prompts.ChoosePath("/opt/my tools/it's");
  editor.BrowseActionValue();
  EXPECT_EQ(editor.GetValueEdit()->text(), "'/opt/my tools/it'\"'\"'s'");
  // Delete and compress have nothing to choose.
  editor.GetActionBox()->setCurrentIndex(KEL_HSM_DELETE);
  // The count is taken first, so that a chooser opened by mistake would show as an extra request.
  const size_t asked = prompts.count();
  editor.BrowseActionValue();
  EXPECT_EQ(prompts.count(), asked);

  // The options pages by the selector at the click: 13 for folder types,
  // 12 otherwise; accepted pages write into the command at once.
  struct Page {
    // The page count is the number of bits set in the mask: 13 is 8 + 4 + 1 and gives three tabs,
    // 12 is 8 + 4 and gives two.
    int type;
    int tabs;
  };
  for (const Page page : {Page{KEL_HSM_COPY_TO, 3}, Page{KEL_HSM_COMPRESSED_MOVE, 3},
                          Page{KEL_HSM_EXECUTE, 2}, Page{KEL_HSM_DELETE, 2}}) {
    // Just the box changes here. The command itself stays at Copy To, so the differing page counts
    // show that the box decides.
    editor.GetActionBox()->setCurrentIndex(page.type);
    int tabs = -1;
    ModalSteps steps;
    steps.Then([&](QDialog* d) {
           auto* options = dynamic_cast<KEL_ProcessOptionsDlg*>(d);
           ASSERT_NE(options, nullptr);
           EXPECT_EQ(options->windowTitle(), "Advanced Options");
           tabs = options->GetTabs()->count();
           d->reject();
         })
        .Start();
    editor.EditActionOptions();
    EXPECT_EQ(tabs, page.tabs) << page.type;
  }
  EXPECT_EQ(KEL_HsmOperationDlg::OptionsTabMask(KEL_HSM_MOVE_AND_LINK), 13u);
  EXPECT_EQ(KEL_HsmOperationDlg::OptionsTabMask(KEL_HSM_COMPRESS), 12u);

  // Accepted options stay although the editor is then cancelled.
  op->GetOptions()->SetRetryCount(0);
  ModalSteps accept;
  accept.Then([&](QDialog* d) {
          auto* errors = d->findChild<KEL_ProcessOptionsTabE*>();
          ASSERT_NE(errors, nullptr);
          // Found by type and not by name, so the test relies on the retry count being the spin
          // box this lookup returns.
          auto* retries = errors->findChild<QSpinBox*>();
          ASSERT_NE(retries, nullptr);
          retries->setValue(3);
          d->accept();
        })
      .Start();
  editor.EditActionOptions();
  // The box still stands at Delete from the last round above. Rejecting drops that choice, while
  // the retry count was already written when the options were accepted.
  editor.reject();
  EXPECT_EQ(op->GetOptions()->GetRetryCount(), 3u);
  EXPECT_EQ(op->GetAction()->GetType(), KEL_HSM_COPY_TO) << "the action waits for acceptance";
}

}  // namespace
