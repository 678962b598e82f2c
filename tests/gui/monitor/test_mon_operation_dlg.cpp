// The change-monitor settings dialog: pages by mask, the nine items and the
// filter bits they give, the General and Actions refusals on OK, the
// enabled states, the OK button by caption and an untouched round trip.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/monitor/KEL_MonOperation.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/monitor/KEL_MonOperationDlg.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::Focused;
using qrxtest::PromptScript;

// Goes with the "&Start" caption. The "&Save" dialogs below pass another icon path or nullptr, and
// the constructor takes both.
const char kStartIcon[] = ":/images/quor_preview_16px.png";
const char kNoKinds[] = "No change types selected for monitoring.";

// Turns an operation into its stored text, so that two states can be compared in whole with one
// string comparison instead of field by field. A failed Serialize is reported but does not stop
// the test, and the text is returned all the same.
std::string Form(const KEL_MonOperation& op) {
  KEL_ConfigObj object("Operation");
  EXPECT_EQ(op.Serialize(&object), 1);
  std::string out;
  object.SerializeToBuffer(&out);
  return out;
}

// Finds a page by its dynamic type and not by its index, because the mask given to the dialog
// decides which pages exist and so where they stand. Returns nullptr when the mask left the page
// out. The callers use the result unchecked, so their mask must include the page they ask for.
template <class Page>
Page* PageOf(const KEL_OptionsDlg& dialog) {
  for (const KEL_OptionsPage& page : dialog.GetPages())
    if (auto* typed = dynamic_cast<Page*>(page.widget)) return typed;
  return nullptr;
}

// Presses OK the way a user would, with Return on the focused button, so the pages' checks run.
// The answer is read from the dialog's result, which stays Accepted after a successful press. A
// test that presses OK again on the same dialog has to reset the result first, or a later refusal
// would look like an acceptance.
bool PressOk(KEL_OptionsDlg* dialog) {
  dialog->GetOkButton()->setFocus();
  QTest::keyClick(Focused(dialog), Qt::Key_Return);
  return dialog->result() == QDialog::Accepted;
}

// Returns the texts of all requests the script has recorded so far, not just those since the last
// call: after two refusals the list holds two entries. Each request must also be an information
// box titled "Message", so this does not suit scripts that record file or folder prompts.
std::vector<std::string> Messages(const PromptScript& script) {
  std::vector<std::string> out;
  for (const KEL_GuiPrompt::Request& request : script.requests()) {
    EXPECT_EQ(request.title, "Message");
    EXPECT_EQ(request.kind, KEL_GuiPrompt::Information);
    out.push_back(request.text.toStdString());
  }
  return out;
}

// The member order matters: op_ keeps a pointer to the user configuration, which comes from
// context_, so context_ must be built first and destroyed last. googletest makes a new fixture for
// each test, so changes to op_ do not reach the next one.
class MonSettings : public ::testing::Test {
 protected:
  KEL_AppContext context_;
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
  KEL_MonOperation op_{&user_};
};

TEST_F(MonSettings, PagesByMaskAndTheOkButtonByCaption) {
  const struct {
    unsigned long mask;
    std::vector<std::string> pages;
  } cases[] = {
      {KEL_MON_TAB_ALL, {"General", "Rules", "Actions"}},
      {KEL_MON_TAB_ACTIONS, {"Actions"}},
      {KEL_MON_TAB_GENERAL | KEL_MON_TAB_ACTIONS, {"General", "Actions"}},
      {0, {}},
  };
  for (const auto& c : cases) {
    KEL_MonOperationDlg dialog(nullptr, context_, &op_, "&Start", kStartIcon, c.mask);
    std::vector<std::string> captions;
    for (const KEL_OptionsPage& page : dialog.GetPages()) captions.push_back(page.caption.toStdString());
    // Compares the order of the pages as well as their captions.
    EXPECT_EQ(captions, c.pages) << c.mask;
    EXPECT_EQ(dialog.windowTitle(), "Disk Monitor");
    if (c.mask == 0) {
      dialog.UpdateDialog(&op_);
      EXPECT_TRUE(PressOk(&dialog));  // nothing to ask
    }
  }
  const struct {
    const char* caption;
    const char* icon;
    int width;
  } buttons[] = {{"&Save", ":/images/quor_floppy_disk_16px.png", 60}, {"&Start", kStartIcon, 62}};
  for (const auto& b : buttons) {
    KEL_MonOperationDlg dialog(nullptr, context_, &op_, b.caption, b.icon, KEL_MON_TAB_ALL);
    EXPECT_EQ(dialog.GetOkButton()->text(), b.caption);
    EXPECT_EQ(dialog.GetOkButton()->minimumWidth(), b.width);
    EXPECT_FALSE(dialog.GetOkButton()->icon().isNull());
    // Nothing has set the focus here, so this shows that OK has it from the start.
    EXPECT_EQ(Focused(&dialog), dialog.GetOkButton());
    EXPECT_GE(dialog.minimumWidth(), 440);
    EXPECT_GE(dialog.minimumHeight(), 242);
  }
}

TEST_F(MonSettings, DefaultOperationShowsNineTickedItemsAndActionsOff) {
  KEL_MonOperationDlg dialog(nullptr, context_, &op_, "&Start", kStartIcon, KEL_MON_TAB_ALL);
  dialog.UpdateDialog(&op_);
  QTreeWidget* list = PageOf<KEL_MonOperationTabG>(dialog)->GetFlagList();
  const std::vector<std::string> texts = {
      "Monitor All Subdirectories",     "Monitor File Name Changes",     "Monitor File Size Changes",
      "Monitor File Write Changes",     "Monitor File Access Changes",   "Monitor File Creation Changes",
      "Monitor File Security Changes",  "Monitor File Attribute Changes", "Monitor Directory Name Changes"};
  // The filter bit of each row, in row order. Row 0 has 0 because subdirectories are a separate
  // setting and not a kind of change. The bits do not rise with the rows: row 7 carries 0x004 and
  // row 8 carries 0x002.
  const unsigned long bits[] = {0, 0x001, 0x008, 0x010, 0x020, 0x040, 0x100, 0x004, 0x002};
  ASSERT_EQ(list->topLevelItemCount(), 9);
  unsigned long sum = 0;
  for (int i = 0; i < 9; ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    EXPECT_EQ(item->text(1).toStdString(), texts[static_cast<size_t>(i)]);
    EXPECT_EQ(item->checkState(0), Qt::Checked) << i;
    EXPECT_EQ(item->data(0, Qt::UserRole).toULongLong(), bits[i]);
    sum += bits[i];
  }
  // The bits are all different, so their sum equals their combination: 383 is 0x17F, the flags
  // value a dialog with every row ticked gives.
  EXPECT_EQ(sum, 383u);

  KEL_MonOperationTabA* a = PageOf<KEL_MonOperationTabA>(dialog);
  EXPECT_FALSE(a->GetEnableBox()->isChecked());
  EXPECT_EQ(a->GetCountBox()->value(), 1000);
  for (QWidget* w : std::initializer_list<QWidget*>{
           a->GetCountBox(), a->GetEmailBox(), a->GetEmailEdit(), a->GetUserBox(), a->GetUserEdit(),
           a->GetUserButton(), a->GetCustomBox(), a->GetCustomEdit(), a->GetCustomButton(),
           a->GetReportBox(), a->GetReportTypeBox(), a->GetReportFileEdit(), a->GetReportButton()})
    EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
  EXPECT_TRUE(a->GetEnableBox()->isEnabled());

  // Enabling: only what a ticked box allows.
  dialog.show();
  // The order of the two clicks matters: the report box is disabled until actions are enabled, and
  // click() does nothing on a disabled button.
  a->GetEnableBox()->click();
  a->GetReportBox()->click();
  for (QWidget* w : std::initializer_list<QWidget*>{a->GetCountBox(), a->GetReportTypeBox(),
                                                    a->GetReportFileEdit(), a->GetReportButton()})
    EXPECT_TRUE(w->isEnabled());
  for (QWidget* w : std::initializer_list<QWidget*>{a->GetEmailEdit(), a->GetUserEdit(), a->GetCustomEdit()})
    EXPECT_FALSE(w->isEnabled());

  // Untouched, OK writes back what it read (MaxChange and the title are
  // not on any page and stay).
  op_.SetMaxChange(77);
  op_.SetReportTitle("Kept");
  KEL_MonOperationDlg again(nullptr, context_, &op_, "&Save", nullptr, KEL_MON_TAB_ALL);
  again.UpdateDialog(&op_);
  // Taken after the two setters and before the write-back, so it holds the values no page shows.
  // The ticks made in the first dialog are not in it, since that dialog is never written back.
  const std::string before = Form(op_);
  ASSERT_TRUE(PressOk(&again));
  EXPECT_EQ(again.UpdateOperation(&op_), 1);
  EXPECT_EQ(Form(op_), before);
}

TEST_F(MonSettings, ItemTicksBecomeFlagsAndRecursive) {
  // Row 0 changes only the recursive value, the other rows only the flags. In the last case rows
  // 0, 2 and 3 stay ticked, which gives 0x008 + 0x010 = 0x018 with recursive 1.
  const struct {
    std::vector<int> unticked;  // item rows to untick
    uint32_t flags;
    int recursive;
  } cases[] = {
      {{}, 383, 1},
      {{0}, 383, 0},
      {{0, 2, 3, 4, 5, 6, 7, 8}, 0x001, 0},
      {{1, 2, 3, 4, 5, 6, 7}, 0x002, 1},
      {{1, 2, 3, 4, 5, 6, 8}, 0x004, 1},
      {{1, 2, 3, 4, 5, 7, 8}, 0x100, 1},
      {{1, 4, 5, 6, 7, 8}, 0x018, 1},  // size and last write
  };
  for (const auto& c : cases) {
    // A new operation for each case, so that every list starts fully ticked and the flags of the
    // case before do not carry over.
    KEL_MonOperation op(&user_);
    KEL_MonOperationDlg dialog(nullptr, context_, &op, "&Start", kStartIcon, KEL_MON_TAB_GENERAL);
    dialog.UpdateDialog(&op);
    QTreeWidget* list = PageOf<KEL_MonOperationTabG>(dialog)->GetFlagList();
    for (int row : c.unticked) list->topLevelItem(row)->setCheckState(0, Qt::Unchecked);
    ASSERT_TRUE(PressOk(&dialog)) << c.flags;
    dialog.UpdateOperation(&op);
    EXPECT_EQ(op.GetFlags(), c.flags);
    EXPECT_EQ(op.GetRecursive(), c.recursive) << c.flags;
  }
}

TEST_F(MonSettings, NoKindTickedIsRefusedOnOkAndKeptOnWriteBack) {
  // Both values differ from what the page will show, with no kind ticked and row 0 ticked. If the
  // write-back stored either one, the checks at the end would see it.
  op_.SetFlags(0x18);
  op_.SetRecursive(0);
  KEL_MonOperationDlg dialog(nullptr, context_, &op_, "&Start", kStartIcon, KEL_MON_TAB_ALL);
  dialog.UpdateDialog(&op_);
  QTreeWidget* list = PageOf<KEL_MonOperationTabG>(dialog)->GetFlagList();
  for (int row = 1; row < 9; ++row) list->topLevelItem(row)->setCheckState(0, Qt::Unchecked);
  // A ticked subdirectories row does not count as a change type, so OK must still refuse.
  list->topLevelItem(0)->setCheckState(0, Qt::Checked);
  // The Actions page would refuse too; the General page speaks first.
  PageOf<KEL_MonOperationTabA>(dialog)->GetCustomBox()->setChecked(true);
  PromptScript script;
  EXPECT_FALSE(PressOk(&dialog));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Messages(script), std::vector<std::string>{kNoKinds});
  // Written back anyway: the same message, and Flags and Recursive stay.
  dialog.UpdateOperation(&op_);
  EXPECT_EQ(Messages(script), (std::vector<std::string>{kNoKinds, kNoKinds}));
  EXPECT_EQ(op_.GetFlags(), 0x18u);
  EXPECT_EQ(op_.GetRecursive(), 0);
}

// The toggle acts on the list's current item, and only while that item is selected; the item
// passed to FlagClicked does not matter. Passing row 5 while row 2 is current unticks row 2, and
// once row 2 is deselected the same call changes nothing.
TEST_F(MonSettings, DoubleClickTogglesOnlyTheSelectedCurrentItem) {
  KEL_MonOperationDlg dialog(nullptr, context_, &op_, "&Start", kStartIcon, KEL_MON_TAB_GENERAL);
  dialog.UpdateDialog(&op_);
  KEL_MonOperationTabG* page = PageOf<KEL_MonOperationTabG>(dialog);
  QTreeWidget* list = page->GetFlagList();
  list->setCurrentItem(list->topLevelItem(2));
  list->topLevelItem(2)->setSelected(true);
  page->FlagClicked(list->topLevelItem(5), 1);
  EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(list->topLevelItem(5)->checkState(0), Qt::Checked);
  page->FlagClicked(list->topLevelItem(2), 1);
  EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);
  list->topLevelItem(2)->setSelected(false);
  page->FlagClicked(list->topLevelItem(2), 1);
  EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);
}

TEST_F(MonSettings, ActionsRefusalsInOrder) {
  // The first row lacks all three texts and the next ones drop one fault at a time, which fixes
  // the order: custom command, user command, e-mail address. These are refused even with actions
  // disabled. Having no action ticked is refused only when actions are enabled, and a report alone
  // counts as an action.
  const struct {
    bool enable, custom;
    const char* customText;
    bool user;
    const char* userText;
    bool email;
    const char* address;
    bool report;
    const char* message;  // none: accepted
  } cases[] = {
      {false, true, "", true, "", true, "", false, "Custom command is missing."},
      {false, false, "", true, "", true, "", false, "User-defined command is missing."},
      {false, false, "", false, "", true, "", false, "Notification e-mail address is missing."},
      {true, false, "", false, "", false, "", false, "At least one action should be selected."},
      {true, false, "", false, "", false, "", true, nullptr},  // empty report folder is fine
      {true, true, "/usr/bin/true", false, "", true, "ops@example.org", false, nullptr},
      {false, false, "", false, "", false, "", false, nullptr},
  };
  for (const auto& c : cases) {
    KEL_MonOperation op(&user_);
    op.SetEnableActions(c.enable);
    op.SetExecuteCustomCommand(c.custom);
    op.SetCustomCommandName(c.customText);
    op.SetExecuteUserCommand(c.user);
    op.SetUserCommandName(c.userText);
    op.SetSendNotification(c.email);
    op.SetEmailAddress(c.address);
    op.SetSaveReport(c.report);
    KEL_MonOperationDlg dialog(nullptr, context_, &op, "&Save", nullptr, KEL_MON_TAB_ALL);
    dialog.UpdateDialog(&op);
    // One script per case, so the exact comparison below also proves that a refusal shows a single
    // message and an acceptance none.
    PromptScript script;
    EXPECT_EQ(PressOk(&dialog), c.message == nullptr) << (c.message ? c.message : "accepted");
    EXPECT_EQ(Messages(script),
              c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  }
}

TEST_F(MonSettings, ChosenReportFolderAndProgramFillTheirEdits) {
  // The browse buttons are disabled unless actions and their own box are on, and a click on a
  // disabled button would open no prompt.
  op_.SetEnableActions(1);
  op_.SetSaveReport(1);
  op_.SetExecuteCustomCommand(1);
  KEL_MonOperationDlg dialog(nullptr, context_, &op_, "&Save", nullptr, KEL_MON_TAB_ACTIONS);
  dialog.UpdateDialog(&op_);
  KEL_MonOperationTabA* a = PageOf<KEL_MonOperationTabA>(dialog);
  PromptScript script;
  // The answers are used in the order they are queued, so the folder must come first, as its
  // button is clicked first.
  script.ChoosePath("/srv/reports/");
  script.ChoosePath("/opt/hooks/on change.sh");
  a->GetReportButton()->click();
  a->GetCustomButton()->click();
  ASSERT_EQ(script.count(), 2u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Folder);
  EXPECT_EQ(script.requests()[1].kind, KEL_GuiPrompt::OpenFile);
  // The edit shows the folder without its final slash; writing back puts the slash on again, as
  // checked below.
  EXPECT_EQ(a->GetReportFileEdit()->text(), "/srv/reports");
  // The path contains a space, and the single quotes keep it one word in a shell command.
  EXPECT_EQ(a->GetCustomEdit()->text(), "'/opt/hooks/on change.sh'");
  ASSERT_TRUE(PressOk(&dialog));
  dialog.UpdateOperation(&op_);
  EXPECT_STREQ(op_.GetReportFile(), "/srv/reports/");  // stored as a folder
  EXPECT_STREQ(op_.GetCustomCommandName(), "'/opt/hooks/on change.sh'");
}

}  // namespace

// The General page sets how many of the newest changes the window lists:
// 100,000 by default, 0 for all, with the memory it takes beside the box;
// the operation keeps the number through its stored form.
TEST_F(MonSettings, TheListedChangesAreSetOnTheGeneralPageWithTheirMemoryCost) {
  KEL_MonOperationDlg dialog(nullptr, context_, &op_, "&Start", kStartIcon, KEL_MON_TAB_ALL);
  dialog.UpdateDialog(&op_);
  KEL_MonOperationTabG* page = PageOf<KEL_MonOperationTabG>(dialog);
  QSpinBox* box = page->GetListCountBox();
  EXPECT_EQ(box->value(), 100000);
  EXPECT_EQ(page->GetListCostLabel()->text(), KEL_MonOperationTabG::ListCostText(100000));
  // The check above takes its expected text from the page's own ListCostText, so this one tests
  // the unit independently.
  EXPECT_NE(page->GetListCostLabel()->text().indexOf("MB"), -1);
  const struct {
    int value;
    const char* cost;  // a part of the text beside the box
  } cases[] = {{0, "memory grows with every change"}, {1000, "KB"}, {5000000, "GB"}};
  for (const auto& c : cases) {
    box->setValue(c.value);
    EXPECT_NE(page->GetListCostLabel()->text().indexOf(c.cost), -1) << page->GetListCostLabel()->text().toStdString();
    ASSERT_TRUE(PressOk(&dialog));
    EXPECT_EQ(dialog.UpdateOperation(&op_), 1);
    EXPECT_EQ(op_.GetListChanges(), static_cast<uint32_t>(c.value));
    // The number must also survive a copy through SetContent, including 0, which stands for all
    // changes.
    KEL_MonOperation copy(&user_);
    ASSERT_EQ(copy.SetContent(&op_), 1);
    EXPECT_EQ(copy.GetListChanges(), static_cast<uint32_t>(c.value));
    // Clears the Accepted result of this round, so that the next PressOk reports its own outcome.
    dialog.setResult(0);
  }
}
