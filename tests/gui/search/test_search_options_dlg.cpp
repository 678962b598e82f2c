// The file-search options dialog: pages by mask, OK that writes first and
// then judges the pattern, the rules and the actions, the edits' limits,
// the enabled states and a full round trip through the operation's stored
// form.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/rules/KEL_SearchRule.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/dialogs/KEL_CommandSelectDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/search/KEL_SearchOptionsDlg.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::AnswerNextModal;
using qrxtest::Focused;
using qrxtest::PromptScript;

// Messages returns prompt texts unchanged, so the comparison covers the line break as well as the
// words.
const char kNoPattern[] =
    "Enter all or part of the file name to search for\nor add one or more advanced search rules.";

// Flattens the operation into its stored text, so one string comparison covers whatever Serialize
// writes. The return value is checked with EXPECT because a gtest ASSERT cannot be used in a
// function that returns a value.
std::string Form(const KEL_SearchOperation& op) {
  KEL_ConfigObj object("Operation");
  EXPECT_EQ(op.Serialize(&object), 1);
  std::string out;
  object.SerializeToBuffer(&out);
  return out;
}

// Takes the captions in the order of GetPages, so a comparison with a list checks the order as
// well as the presence of the pages.
std::vector<std::string> Captions(const KEL_OptionsDlg& dialog) {
  std::vector<std::string> out;
  for (const KEL_OptionsPage& page : dialog.GetPages()) out.push_back(page.caption.toStdString());
  return out;
}

// Finds a page by its dynamic type, so callers depend neither on its position nor on its caption.
// The result is null when the mask left that page out. Most callers dereference it at once, so the
// mask they pass must include the page they ask for.
template <class Page>
Page* PageOf(const KEL_OptionsDlg& dialog) {
  for (const KEL_OptionsPage& page : dialog.GetPages())
    if (auto* typed = dynamic_cast<Page*>(page.widget)) return typed;
  return nullptr;
}

// Return on the focused OK button: true when the dialog was accepted.
bool PressOk(KEL_OptionsDlg* dialog) {
  // The focus has to be set first, because the key goes to whatever widget Focused reports. The
  // dialog is never run with exec: its result starts as Rejected, so a refused OK makes this
  // return false.
  dialog->GetOkButton()->setFocus();
  QTest::keyClick(Focused(dialog), Qt::Key_Return);
  return dialog->result() == QDialog::Accepted;
}

// Returns the prompt texts in the order they were asked, checking the title of each on the way. An
// empty vector means that no prompt came up, so comparing the result also checks the number of
// prompts.
std::vector<std::string> Messages(const PromptScript& script) {
  std::vector<std::string> out;
  for (const KEL_GuiPrompt::Request& request : script.requests()) {
    EXPECT_EQ(request.title, "Message");
    out.push_back(request.text.toStdString());
  }
  return out;
}

// The order of the members matters: user_ refers to an object obtained from context_, and factory_
// and op_ are built from user_. Members are destroyed in reverse order, so the context goes last.
class SearchOptions : public ::testing::Test {
 protected:
  void AddRule(uint32_t type) {
    // A failed ASSERT leaves this helper but not the test that called it, which then runs on
    // without the rule.
    ASSERT_EQ(op_.GetSearchRules()->AddRule(&factory_, type, nullptr, KEL_RULE_POSITION_END), 1);
  }
  KEL_AppContext context_;
  KEL_QuorUserData& user_ = *context_.GetConfigUser();
  KEL_SearchRuleFactory factory_{&user_, 1};
  KEL_SearchOperation op_{&user_};
};

TEST_F(SearchOptions, PagesByMaskInTheirFixedOrderWithTitleAndOkBySaveMode) {
  // The last row names Actions before Advanced and still expects Advanced first, because the order
  // comes from the dialog and not from the mask. A mask of 0 gives a dialog without pages.
  const struct {
    unsigned long mask;
    std::vector<std::string> pages;
  } cases[] = {
      {KEL_SEARCH_TAB_ALL, {"Search", "Performance", "Exclude", "Advanced", "Actions"}},
      {0, {}},
      {KEL_SEARCH_TAB_EXCLUDE, {"Exclude"}},
      {KEL_SEARCH_TAB_ALL & ~KEL_SEARCH_TAB_SEARCH, {"Performance", "Exclude", "Advanced", "Actions"}},
      {KEL_SEARCH_TAB_ACTIONS | KEL_SEARCH_TAB_ADVANCED, {"Advanced", "Actions"}},
  };
  for (const auto& c : cases) {
    KEL_SearchOptionsDlg dialog(nullptr, context_, &op_, c.mask, 0);
    EXPECT_EQ(Captions(dialog), c.pages) << c.mask;
    // The page list and the tab widget are separate views of the same pages, so their numbers are
    // compared too.
    EXPECT_EQ(dialog.GetTabs()->count(), static_cast<int>(c.pages.size()));
  }
  // The save mode changes the title, the caption of OK and its minimum width together. The page
  // mask stays the same, so the differences come from the mode alone.
  const struct {
    int saveMode;
    const char* title;
    const char* ok;
    int width;
  } modes[] = {{1, "File Search", "Save", 60}, {0, "File Search - Advanced Options", "Search", 70}};
  for (const auto& m : modes) {
    KEL_SearchOptionsDlg dialog(nullptr, context_, &op_, KEL_SEARCH_TAB_ALL, m.saveMode);
    EXPECT_EQ(dialog.windowTitle(), m.title);
    EXPECT_EQ(KEL_PlainButtonText(dialog.GetOkButton()->text()), m.ok);
    EXPECT_EQ(dialog.GetOkButton()->minimumWidth(), m.width);
    EXPECT_FALSE(dialog.GetOkButton()->icon().isNull());
    EXPECT_EQ(Focused(&dialog), dialog.GetOkButton());
  }
}

TEST_F(SearchOptions, OkJudgesThePatternAndTheRulesAfterWritingThem) {
  // Spelled as UTF-8 bytes, independent of the encoding of the source. A hex escape runs on as
  // long as hex digits follow, and the t and the asterisk end it here.
  const char kAccented[] = "\xC3\xA9t\xC3\xA9*.txt";  // "été*.txt"
  const struct {
    const char* stored;  // the operation's pattern before the dialog
    const char* typed;   // what the edit holds at OK
    int rules;           // 0 none, 1 an extension rule, 2 an empty nested list
    bool accepted;
    // The pattern expected in the operation after OK, in refused rows as well. An empty edit is
    // written as "*". Letters are stored in upper case but the accented one keeps its bytes: C3 A9
    // stays C3 A9, where a capital would be C3 89. "*.*" is accepted as a pattern of its own,
    // while a bare "*" counts as no pattern.
    const char* kept;
  } cases[] = {
      {"", "", 0, false, "*"},
      {"*", "*", 0, false, "*"},
      {"OLD", "", 1, true, "*"},
      {"", "report*.txt", 0, true, "REPORT*.TXT"},
      {"", kAccented, 0, true, "\xC3\xA9T\xC3\xA9*.TXT"},
      {"", "*.*", 0, true, "*.*"},
      {"", "", 2, true, "*"},
  };
  for (const auto& c : cases) {
    // OK writes into the operation even when it refuses, so each row gets a fresh one and no row
    // sees the pattern or rules of the row before.
    KEL_SearchOperation op(&user_);
    op.SetFileNamePattern(c.stored);
    if (c.rules == 1) {
      ASSERT_EQ(op.GetSearchRules()->AddRule(&factory_, KEL_RULE_TYPE_EXTENSION, nullptr,
                                             KEL_RULE_POSITION_END), 1);
    }
    KEL_SearchRuleList* nested = nullptr;
    // The nested list is added and left empty. Its presence alone is enough for OK to accept a
    // search without a pattern.
    if (c.rules == 2) {
      ASSERT_EQ(op.GetSearchRules()->AddRuleList(&nested), 1);
    }
    KEL_SearchOptionsDlg dialog(nullptr, context_, &op, KEL_SEARCH_TAB_ALL, 0);
    dialog.FillDialog(&op);
    QLineEdit* edit = PageOf<KEL_SearchOptionsTabS>(dialog)->GetPatternEdit();
    // "*" is shown as an empty edit.
    if (std::string(c.stored) == "*") {
      EXPECT_TRUE(edit->text().isEmpty());
    }
    edit->setText(QString::fromUtf8(c.typed));
    // Has to exist before the key press to receive the prompt. Being local to the loop body, it
    // starts each row with no requests.
    PromptScript script;
    EXPECT_EQ(PressOk(&dialog), c.accepted) << c.typed;
    EXPECT_EQ(Messages(script),
              c.accepted ? std::vector<std::string>{} : std::vector<std::string>{kNoPattern});
    EXPECT_STREQ(op.GetFileNamePattern(), c.kept) << c.typed;
  }
}

TEST_F(SearchOptions, WithoutTheSearchPageOkJudgesTheStoredPatternAndRules) {
  // A bare "*" without rules is refused even though this dialog shows no page on which the pattern
  // could be changed.
  op_.SetFileNamePattern("*");
  op_.SetMaxResult(5);
  {
    KEL_SearchOptionsDlg dialog(nullptr, context_, &op_, KEL_SEARCH_TAB_ALL & ~KEL_SEARCH_TAB_SEARCH, 0);
    dialog.FillDialog(&op_);
    // 9 differs from the stored 5, so the value read after the refusal shows whether the page was
    // written.
    PageOf<KEL_SearchOptionsTabG>(dialog)->GetMaxResultBox()->setValue(9);
    PromptScript script;
    EXPECT_FALSE(PressOk(&dialog));
    EXPECT_EQ(Messages(script), std::vector<std::string>{kNoPattern});
    // Written before the check, and Cancel does not restore it.
    dialog.reject();
    EXPECT_EQ(op_.GetMaxResult(), 9u);
    EXPECT_STREQ(op_.GetFileNamePattern(), "*");
  }
  // One rule is all that changes: the pattern is still "*", and the same mask now leads to an
  // accepted OK.
  AddRule(KEL_RULE_TYPE_SIZE);
  KEL_SearchOptionsDlg dialog(nullptr, context_, &op_, KEL_SEARCH_TAB_ALL & ~KEL_SEARCH_TAB_SEARCH, 0);
  dialog.FillDialog(&op_);
  EXPECT_TRUE(PressOk(&dialog));
  EXPECT_STREQ(op_.GetFileNamePattern(), "*");
  // Accepting without the search page must leave the rules it would have shown as they are.
  EXPECT_EQ(op_.GetRuleCount(), 1u);
}

TEST_F(SearchOptions, ActionsRefusalsInOrderAlsoWhileActionsAreOff) {
  // The first three rows each fill in or switch off one more action, which fixes the order of the
  // checks: custom command, user command, e-mail address. Rows one and two have actions disabled
  // and are refused all the same. Row four has a custom command text but its box is off, so
  // nothing counts as selected. Row six also selects nothing and passes, because that last check
  // applies while actions are enabled.
  const struct {
    bool enable, custom;
    const char* customText;
    bool user;
    const char* userText;
    bool email;
    const char* address;
    const char* message;  // none: accepted
  } cases[] = {
      {false, true, "", true, "", true, "", "Custom command is missing."},
      {false, false, "", true, "", true, "", "User-defined command is missing."},
      {true, false, "", false, "", true, "", "Notification E-Mail address is missing."},
      {true, false, "/bin/true", false, "", false, "", "At least one action should be selected."},
      {true, true, "/bin/true", false, "", false, "", nullptr},
      {false, false, "", false, "", false, "", nullptr},
      {true, false, "", true, "Nightly", true, "ops@example.org", nullptr},
  };
  for (const auto& c : cases) {
    KEL_SearchOperation op(&user_);
    // A real pattern gets past the check for pattern and rules, so a refusal can come only from
    // the actions.
    op.SetFileNamePattern("*.LOG");
    op.SetEnableActions(c.enable);
    op.SetExecuteCustomCommand(c.custom);
    op.SetCustomCommandName(c.customText);
    op.SetExecuteUserCommand(c.user);
    op.SetUserCommandName(c.userText);
    op.SetSendNotification(c.email);
    op.SetEmailAddress(c.address);
    KEL_SearchOptionsDlg dialog(nullptr, context_, &op, KEL_SEARCH_TAB_ALL, 1);
    dialog.FillDialog(&op);
    PromptScript script;
    EXPECT_EQ(PressOk(&dialog), c.message == nullptr) << (c.message ? c.message : "accepted");
    EXPECT_EQ(Messages(script),
              c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  }
}

TEST_F(SearchOptions, SpinBoxesClampAndAnUnknownReportTypeShowsTheFirst) {
  op_.SetFileNamePattern("A");
  // The three values lie outside what the controls can show: 0 is below the minimum of 1, 20000000
  // is above the maximum of 10000000, and 7 is past the four report types with indexes 0 to 3.
  op_.SetMaxResult(0);
  op_.SetActionResultCount(20000000);
  op_.SetReportType(7);
  KEL_SearchOptionsDlg dialog(nullptr, context_, &op_, KEL_SEARCH_TAB_ALL, 0);
  dialog.FillDialog(&op_);
  EXPECT_EQ(PageOf<KEL_SearchOptionsTabG>(dialog)->GetMaxResultBox()->value(), 1);
  EXPECT_EQ(PageOf<KEL_SearchOptionsTabA>(dialog)->GetCountBox()->value(), 10000000);
  EXPECT_EQ(PageOf<KEL_SearchOptionsTabG>(dialog)->GetReportTypeBox()->currentIndex(), 0);
  EXPECT_EQ(PageOf<KEL_SearchOptionsTabG>(dialog)->GetReportTypeBox()->count(), 4);
  EXPECT_TRUE(PressOk(&dialog));
  // OK writes what the controls hold, so filling and accepting without an edit replaces the stored
  // 0, 20000000 and 7 by 1, 10000000 and 0.
  EXPECT_EQ(op_.GetMaxResult(), 1u);
  EXPECT_EQ(op_.GetActionResultCount(), 10000000u);
  EXPECT_EQ(op_.GetReportType(), 0u);
}

TEST_F(SearchOptions, EnablingFollowsTheChecksAndNeverChangesACheck) {
  // User command and e-mail are checked and custom command is not, while the actions as a whole
  // stay off. That way the first check can tell a box that is checked from an edit that is
  // enabled.
  op_.SetExecuteUserCommand(1);
  op_.SetUserCommandName("Nightly");
  op_.SetSendNotification(1);
  op_.SetEmailAddress("ops@example.org");
  op_.SetReportFile("/srv/reports");
  KEL_SearchOptionsDlg dialog(nullptr, context_, &op_, KEL_SEARCH_TAB_ALL, 0);
  dialog.FillDialog(&op_);
  KEL_SearchOptionsTabA* a = PageOf<KEL_SearchOptionsTabA>(dialog);
  KEL_SearchOptionsTabG* g = PageOf<KEL_SearchOptionsTabG>(dialog);
  dialog.show();
  // The three check boxes share one flag because they follow the enable box together. An edit and
  // the button beside it share one as well.
  struct Expect {
    bool count, checks, userEdit, customEdit, emailEdit;
  };
  auto check = [&](const Expect& e, const char* when) {
    EXPECT_EQ(a->GetCountBox()->isEnabled(), e.count) << when;
    for (QCheckBox* box : {a->GetUserBox(), a->GetCustomBox(), a->GetEmailBox()})
      EXPECT_EQ(box->isEnabled(), e.checks) << when;
    EXPECT_EQ(a->GetUserEdit()->isEnabled(), e.userEdit) << when;
    EXPECT_EQ(a->GetUserButton()->isEnabled(), e.userEdit) << when;
    EXPECT_EQ(a->GetCustomEdit()->isEnabled(), e.customEdit) << when;
    EXPECT_EQ(a->GetCustomButton()->isEnabled(), e.customEdit) << when;
    EXPECT_EQ(a->GetEmailEdit()->isEnabled(), e.emailEdit) << when;
  };
  // The user and e-mail boxes are checked already, yet their edits are disabled: the enable box
  // outranks them.
  check({false, false, false, false, false}, "actions off");
  a->GetEnableBox()->click();
  check({true, true, true, false, true}, "actions on");
  // The clicks toggle in opposite directions: custom goes from off to on, e-mail from on to off.
  a->GetCustomBox()->click();
  a->GetEmailBox()->click();
  check({true, true, true, true, false}, "custom on, e-mail off");
  a->GetEnableBox()->click();
  check({false, false, false, false, false}, "actions off again");
  // The boxes keep the state of the last clicks after the enable box has disabled them.
  EXPECT_TRUE(a->GetUserBox()->isChecked());
  EXPECT_TRUE(a->GetCustomBox()->isChecked());
  EXPECT_FALSE(a->GetEmailBox()->isChecked());

  // A report file is stored, but the report controls follow the save box alone, which is still
  // off.
  for (QWidget* w : std::initializer_list<QWidget*>{g->GetReportTypeBox(), g->GetReportFileEdit(),
                                                    g->GetBrowseButton()})
    EXPECT_FALSE(w->isEnabled());
  g->GetSaveBox()->click();
  for (QWidget* w : std::initializer_list<QWidget*>{g->GetReportTypeBox(), g->GetReportFileEdit(),
                                                    g->GetBrowseButton()})
    EXPECT_TRUE(w->isEnabled());

  // Disabled actions keep their texts and are stored as they stand.
  a->GetCustomEdit()->setText("/bin/true");
  // Called directly, without OK, so nothing is judged here. The custom text was set in code while
  // its edit was disabled, which Qt allows, and it must be stored too.
  dialog.UpdateOperation(&op_);
  EXPECT_EQ(op_.GetEnableActions(), 0);
  EXPECT_EQ(op_.GetExecuteUserCommand(), 1);
  EXPECT_STREQ(op_.GetUserCommandName(), "Nightly");
  EXPECT_EQ(op_.GetExecuteCustomCommand(), 1);
  EXPECT_STREQ(op_.GetCustomCommandName(), "/bin/true");
  EXPECT_EQ(op_.GetSendNotification(), 0);
  EXPECT_EQ(op_.GetSaveReport(), 1);
}

TEST_F(SearchOptions, FilledAcceptedAndWrittenBackEqualsTheExpectedOperation) {
  op_.SetFileNamePattern("notes");
  op_.SetMaxResult(250);
  op_.SetScanningMode(1);
  op_.SetReportTitle("Weekly");
  op_.SetSaveReport(1);
  op_.SetReportType(2);
  op_.SetReportFile("/srv/reports/");  // a folder, as the page stores it
  op_.SetEnableActions(1);
  op_.SetActionResultCount(300);
  op_.SetExecuteCustomCommand(1);
  op_.SetCustomCommandName("/usr/bin/notify");
  op_.GetProcessOptions()->SetPerfMode(2);
  op_.GetExcludeDirs()->AddField("/proc", "");
  AddRule(KEL_RULE_TYPE_EXTENSION);
  // Taken after the rule was added, so the rules are part of the comparison, and before the dialog
  // exists.
  const std::string before = Form(op_);
  KEL_SearchOptionsDlg dialog(nullptr, context_, &op_, KEL_SEARCH_TAB_ALL, 1);
  dialog.FillDialog(&op_);
  // Untouched: OK and the caller's second write change nothing.
  ASSERT_TRUE(PressOk(&dialog));
  dialog.UpdateOperation(&op_);
  EXPECT_EQ(Form(op_), before);

  // Edited: exactly the edits reach the operation.
  KEL_SearchOperation expected(&user_);
  // Copied before the second dialog, so that expected differs from op_ by exactly the four setters
  // below. They mirror the four edits made in the dialog. The pattern is given here in upper case
  // and typed there in lower case, since the page stores it in upper case.
  ASSERT_EQ(expected.SetContent(&op_), 1);
  expected.SetFileNamePattern("MEMO");
  expected.SetMaxResult(40);
  expected.SetEmailAddress("ops@example.org");
  expected.SetSendNotification(1);
  KEL_SearchOptionsDlg edited(nullptr, context_, &op_, KEL_SEARCH_TAB_ALL, 1);
  edited.FillDialog(&op_);
  PageOf<KEL_SearchOptionsTabS>(edited)->GetPatternEdit()->setText("memo");
  PageOf<KEL_SearchOptionsTabG>(edited)->GetMaxResultBox()->setValue(40);
  KEL_SearchOptionsTabA* a = PageOf<KEL_SearchOptionsTabA>(edited);
  a->GetEmailBox()->setChecked(true);
  a->GetEmailEdit()->setText("ops@example.org");
  ASSERT_TRUE(PressOk(&edited));
  // Comparing the whole stored form also catches a field that the dialog changed without being
  // asked to.
  EXPECT_EQ(Form(op_), Form(expected));
}

TEST_F(SearchOptions, EditsRefuseTextBeyondTheirFieldsBytes) {
  KEL_SearchOptionsDlg dialog(nullptr, context_, &op_, KEL_SEARCH_TAB_ALL, 0);
  dialog.FillDialog(&op_);
  QLineEdit* pattern = PageOf<KEL_SearchOptionsTabS>(dialog)->GetPatternEdit();
  dialog.show();
  pattern->setFocus();
  // The character takes two bytes in UTF-8. 127 of them make 254 bytes and one more would make
  // 256, past the limit of 255, so the remaining 73 keys are refused. A limit counted in
  // characters would have let more in.
  for (int i = 0; i < 200; ++i)
    QTest::sendKeyEvent(QTest::Click, Focused(&dialog), Qt::Key_unknown, QString(QChar(0xE9)),
                        Qt::NoModifier);
  EXPECT_EQ(pattern->text().size(), 127);
  EXPECT_EQ(pattern->text().toUtf8().size(), 254);
  // One byte is left: x brings the text to 255 bytes and y is refused.
  QTest::keyClicks(Focused(&dialog), "xy");
  EXPECT_EQ(pattern->text().toUtf8().size(), 255);

  QLineEdit* email = PageOf<KEL_SearchOptionsTabA>(dialog)->GetEmailEdit();
  // Actions are off in a fresh operation, so the edit is disabled and would not take the focus. It
  // is enabled by hand, as only its limit matters here.
  email->setEnabled(true);
  email->setFocus();
  QTest::keyClicks(Focused(&dialog), QString(300, QChar('m')));
  EXPECT_EQ(email->text().size(), 255);
}

TEST_F(SearchOptions, ChoosersFillTheEditsQuotedAndFromTheCommandStore) {
  // The types decide what the picker offers: the entry with type 10 must be missing, those with 6
  // and 0 must be listed.
  const struct {
    const char* name;
    uint32_t type;
  } stored[] = {{"Watch home", 10}, {"Nightly copy", 6}, {"Find logs", 0}};
  uint32_t id = 0;
  for (const auto& s : stored) {
    // The object is handed to the command list and not deleted here.
    auto* info = new KEL_CommandInfo();
    info->SetId(id++);
    info->SetName(s.name);
    info->SetType(s.type);
    ASSERT_EQ(user_.GetCommandList()->AddCommandInfo(info), 1);
  }
  // Both choosers need their buttons enabled, because click() does nothing on a disabled button.
  op_.SetEnableActions(1);
  op_.SetExecuteUserCommand(1);
  op_.SetExecuteCustomCommand(1);
  KEL_SearchOptionsDlg dialog(nullptr, context_, &op_, KEL_SEARCH_TAB_ALL, 0);
  dialog.FillDialog(&op_);
  KEL_SearchOptionsTabA* a = dialog.GetActionsPage();
  ASSERT_NE(a, nullptr);

  std::vector<std::string> listed;
  // Has to be set up before the click, which returns only after the modal dialog has closed. The
  // names are collected in listed for the checks that follow it.
  AnswerNextModal([&listed](QDialog* modal) {
    auto* picker = dynamic_cast<KEL_CommandSelectDlg*>(modal);
    ASSERT_NE(picker, nullptr);
    QTreeWidget* tree = picker->GetTree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      listed.push_back(tree->topLevelItem(i)->text(1).toStdString());
    // Both the current item and the selection are set, so the choice does not depend on which of
    // the two the picker reads.
    tree->setCurrentItem(tree->topLevelItem(0));
    tree->topLevelItem(0)->setSelected(true);
    picker->Accept();
  });
  a->GetUserButton()->click();
  // "Watch home" was stored first and is left out; the other two keep the order of the store.
  EXPECT_EQ(listed, (std::vector<std::string>{"Nightly copy", "Find logs"}));
  EXPECT_EQ(a->GetUserEdit()->text(), "Nightly copy");

  const std::string docs = KEL_GetUserDirString();
  PromptScript script;
  // Answers one chooser. The path contains a space, so the edit must receive it in single quotes.
  // The second click below finds no path left, which counts as cancelled.
  script.ChoosePath("/opt/my tools/notify.sh");
  a->GetCustomButton()->click();
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::OpenFile);
  EXPECT_EQ(script.requests()[0].title, "Select Command To Execute");
  EXPECT_EQ(script.requests()[0].directory.toStdString(), docs);
  EXPECT_EQ(a->GetCustomEdit()->text(), "'/opt/my tools/notify.sh'");
  // A cancelled chooser changes nothing.
  a->GetCustomButton()->click();
  EXPECT_EQ(a->GetCustomEdit()->text(), "'/opt/my tools/notify.sh'");
}

}  // namespace
