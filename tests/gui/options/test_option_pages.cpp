// The shared operation pages, the process options dialog and its pages, and
// the rule-list widget, driven as a user would and read back from the
// records they edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/foundation/KEL_DialogButtons.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "gui/editors/KEL_QuorixSearchRules.h"
#include "gui/options/KEL_OptionsTab.h"
#include "gui/options/KEL_ProcessOptionsDlg.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;

// Drives the exclude, performance, general and error pages, the dialog that joins them and the
// rule-list widget, then compares the edited objects with what was put in. The page tests follow
// one path: set values on an operation or options object, call FillDialog, act on the widgets,
// write back and read the object again. Values outside a control's range therefore come back
// clamped. Rule tests share a fixture with six rules and look at both the tree and the list behind
// it. A test that opens a modal dialog queues its answer first, since the opening call does not
// return until the dialog closes.
std::vector<std::string> DirNames(const KEL_ConfigObj* dirs) {
  std::vector<std::string> names;
  for (size_t i = 0; i < dirs->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (dirs->GetFieldByIndex(i, &field)) names.push_back(field->GetName());
  }
  return names;
}

// Reads top-level rows in display order, so a comparison with the result checks the order as well
// as the texts.
std::vector<std::string> Rows(QTreeWidget* tree, int column) {
  std::vector<std::string> rows;
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    rows.push_back(tree->topLevelItem(i)->text(column).toStdString());
  return rows;
}

// Accepts or rejects the next modal dialog once it is open.
void AnswerNextDialog(bool accept) {
  // The zero timer fires once an event loop runs, which here is the loop of the dialog being
  // opened. Call this before the code that opens the dialog, or there is nobody left to close it.
  QTimer::singleShot(0, [accept] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    if (accept) dialog->accept(); else dialog->reject();
  });
}

TEST(ExcludePage, FillAddRefuseDeleteAndWriteBack) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DelOperation operation(&user);
  // Points at the operation's own object, so the write-backs below are visible through it without
  // fetching it again.
  KEL_ConfigObj* dirs = operation.GetExcludeDirs();
  KEL_OptionsTabE page(nullptr, KEL_ContextView(nullptr, nullptr));

  // An empty object gives an empty list and back.
  page.FillDialog(&operation);
  EXPECT_EQ(page.GetDirList()->topLevelItemCount(), 0);
  page.UpdateOperation(&operation);
  EXPECT_EQ(dirs->GetFieldCount(), 0u);

  // Deliberately unsorted, to show that the page keeps the stored order.
  dirs->AddField("/srv/zeta", "");
  dirs->AddField("/home/user/b", "");
  dirs->AddField("/home/user/a", "");
  page.FillDialog(&operation);
  EXPECT_EQ(Rows(page.GetDirList(), 1),
            (std::vector<std::string>{"/srv/zeta", "/home/user/b", "/home/user/a"}));

  {
    // Answers are used in the order queued. The first is a duplicate and brings up a message, so
    // three choosers and one message make four requests, with the message at index 1. The second
    // path loses its parent step and double slash and is added as /tmp/other.
    PromptScript script;
    script.ChoosePath("/home/user//b/./");  // the same folder once normalised
    script.ChoosePath("/tmp/new/..//other");
    script.ChoosePath("");  // cancelled
    page.AddExcludeDir();
    page.AddExcludeDir();
    page.AddExcludeDir();
    ASSERT_EQ(script.count(), 4u);
    EXPECT_EQ(script.requests()[1].kind, KEL_GuiPrompt::Information);
    EXPECT_EQ(script.requests()[1].title, "Message");
    EXPECT_EQ(script.requests()[1].text, "The specified input directory already exists.");
  }
  EXPECT_EQ(Rows(page.GetDirList(), 1),
            (std::vector<std::string>{"/srv/zeta", "/home/user/b", "/home/user/a", "/tmp/other"}));

  // No selection: nothing goes. Two selected rows go at once, the order stays.
  page.DeleteExcludeDir();
  EXPECT_EQ(page.GetDirList()->topLevelItemCount(), 4);
  // Rows 0 and 2 are /srv/zeta and /home/user/a. Removing by a row number taken before the first
  // removal would hit the wrong second row, and the result below would show it.
  page.GetDirList()->topLevelItem(0)->setSelected(true);
  page.GetDirList()->topLevelItem(2)->setSelected(true);
  page.DeleteExcludeDir();
  page.UpdateOperation(&operation);
  EXPECT_EQ(DirNames(dirs), (std::vector<std::string>{"/home/user/b", "/tmp/other"}));
}

// One round trip through the performance page: the mode and delays put into the options, the
// numbers expected in the boxes, and whether the delay boxes can be edited.
struct PerfCase {
  uint32_t mode, file, block;      // stored
  int shownFile, shownBlock;       // shown after FillDialog
  bool enabled;
};

TEST(PerformancePages, PresetsRangesAndStoredDelays) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DelOperation operation(&user);
  KEL_OptionsTabP page(nullptr, KEL_ContextView(nullptr, nullptr));
  KEL_ProcessOptionsTabP copyPage(nullptr, KEL_ContextView(nullptr, nullptr));
  // The boxes are picked by their order among the page's children: 0 is the stream count, 1 the
  // file delay and 2 the block delay. Adding or reordering spin boxes on either page shifts these
  // indexes.
  const auto spins = page.findChildren<QSpinBox*>();
  const auto copySpins = copyPage.findChildren<QSpinBox*>();
  QComboBox* mode = page.findChild<QComboBox*>();
  QComboBox* copyMode = copyPage.findChild<QComboBox*>();
  ASSERT_EQ(spins.size(), 3);
  ASSERT_EQ(copySpins.size(), 3);
  EXPECT_EQ(spins[0]->maximum(), 32);
  EXPECT_EQ(spins[1]->maximum(), 1000);
  // The copy page has tighter limits than the operation page, 16 streams against 32 and a file
  // delay of 100 against 1000.
  EXPECT_EQ(copySpins[0]->maximum(), 16);
  EXPECT_EQ(copySpins[1]->maximum(), 100);
  EXPECT_FALSE(spins[1]->isEnabled());

  // The stored delays show also in a preset mode, in disabled boxes.
  const PerfCase cases[] = {
      {1, 7, 9, 7, 9, false}, {3, 40, 50, 40, 50, true}, {0, 0, 0, 0, 0, false}};
  for (const PerfCase& c : cases) {
    KEL_ProcessOptions* options = operation.GetProcessOptions();
    options->SetPerfMode(c.mode);
    options->SetFileDelay(c.file);
    options->SetBlockDelay(c.block);
    // Above both limits, so the pages show 32 and 16. It is set again on each pass because the
    // write-back below leaves 32 in the options.
    options->SetStreamCount(40);
    page.FillDialog(&operation);
    copyPage.FillDialog(options);
    EXPECT_EQ(spins[1]->value(), c.shownFile) << c.mode;
    EXPECT_EQ(spins[2]->value(), c.shownBlock) << c.mode;
    EXPECT_EQ(spins[1]->isEnabled(), c.enabled) << c.mode;
    EXPECT_EQ(spins[0]->value(), 32);
    EXPECT_EQ(copySpins[0]->value(), 16);
    EXPECT_EQ(copySpins[1]->value(), std::min<int>(c.shownFile, 100));
    // Only the operation page writes back, so the stream count ends at 32 and not at the copy
    // page's 16.
    page.UpdateOperation(&operation);
    EXPECT_EQ(options->GetPerfMode(), c.mode);
    // Mode 1 with delays 7 and 9 must come back as 7 and 9. Filling the page must not run the
    // preset code, which would replace them with 1 and 1.
    EXPECT_EQ(options->GetFileDelay(), c.file);
    EXPECT_EQ(options->GetBlockDelay(), c.block);
    EXPECT_EQ(options->GetStreamCount(), 32u);
  }

  // Choosing a mode by hand applies each page's own presets.
  const int operationPresets[4][2] = {{0, 0}, {1, 1}, {10, 10}, {0, 0}};
  // Indexed by mode, then file delay and block delay. Mode 2, for example, gives 50 and 10 here
  // but 10 and 10 on the operation page.
  const int copyPresets[4][2] = {{0, 0}, {5, 1}, {50, 10}, {0, 0}};
  // Each index differs from the one before it, which matters because a combo box signals a change
  // only when the index really changes. Index 3 is the one that opens the delay boxes for editing.
  for (int index : {3, 2, 1, 0, 3}) {
    mode->setCurrentIndex(index);
    copyMode->setCurrentIndex(index);
    EXPECT_EQ(spins[1]->value(), operationPresets[index][0]);
    EXPECT_EQ(spins[2]->value(), operationPresets[index][1]);
    EXPECT_EQ(copySpins[1]->value(), copyPresets[index][0]);
    EXPECT_EQ(copySpins[2]->value(), copyPresets[index][1]);
    EXPECT_EQ(spins[1]->isEnabled(), index == 3);
    EXPECT_EQ(copySpins[2]->isEnabled(), index == 3);
  }
}

TEST(ProcessOptionsGeneral, FlagsAndKeptMetadataBits) {
  KEL_ProcessOptionsTabG page(nullptr, KEL_ContextView(nullptr, nullptr));
  KEL_ProcessOptions options;
  options.SetOverwriteMode(KEL_OVERWRITE_IF_NEWER);
  // The 0x300 bits have no row in the list, so they can survive only if the write-back keeps the
  // bits it does not show. The other two are the timestamp bit, 4, and the audit bit, 32.
  options.SetCopyMetaData(0x300 | KEL_COPY_META_TIME | KEL_COPY_META_SACL);
  options.SetShowProgress(1);
  options.SetDoVerify(1);
  page.FillDialog(&options);
  QTreeWidget* flags = page.GetFlagList();
  ASSERT_EQ(flags->topLevelItemCount(), 7);
  // Rows in display order. The bit is kept as user data in column 0 while the text is in column 1.
  // Bits 64 and 128 come from the separate progress and verify settings, the others from the
  // metadata mask.
  const struct {
    const char* text;
    unsigned bit;
    bool checked;
  } rows[] = {{"Show Copy Progress", 64, true},
              {"Copy File Attributes", 1, false},
              {"Copy File Timestamps", 4, true},
              {"Copy Owner and Group", 2, false},
              {"Copy Access Control Lists (ACLs)", 8, false},
              {"Copy Audit Entries (not kept on Linux)", 32, true},
              {"Verify After Copy", 128, true}};
  for (int i = 0; i < 7; ++i) {
    QTreeWidgetItem* item = flags->topLevelItem(i);
    EXPECT_EQ(item->text(1).toStdString(), rows[i].text);
    EXPECT_EQ(item->data(0, Qt::UserRole).toULongLong(), rows[i].bit);
    EXPECT_EQ(item->checkState(0) == Qt::Checked, rows[i].checked) << rows[i].text;
  }
  EXPECT_EQ(page.findChild<QComboBox*>()->currentIndex(), 3);

  // Ok without a change: progress and verify become 64 and 128, the hidden
  // folder-time and permission bits stay.
  page.UpdateOptions(&options);
  // The option went in as 1 but is written back as the row's own bit, so callers should test it
  // for non-zero and not compare it with 1.
  EXPECT_EQ(options.GetShowProgress(), 64u);
  EXPECT_EQ(options.GetDoVerify(), 128u);
  EXPECT_EQ(options.GetCopyMetaData(), 0x300u | 4u | 32u);

  // A double click on a selected row toggles it; one not selected does not.
  flags->setCurrentItem(flags->topLevelItem(1));
  page.FlagClicked(flags->topLevelItem(1), 1);
  flags->topLevelItem(2)->setSelected(false);
  // NoUpdate moves the current row without selecting it. The click on the timestamps row is then
  // ignored and bit 4 stays set.
  flags->setCurrentItem(flags->topLevelItem(2), 0, QItemSelectionModel::NoUpdate);
  page.FlagClicked(flags->topLevelItem(2), 1);
  flags->topLevelItem(6)->setCheckState(0, Qt::Unchecked);
  page.UpdateOptions(&options);
  // Bit 1 is new, bits 4 and 32 are as before, and the hidden 0x300 has survived a second
  // write-back.
  EXPECT_EQ(options.GetCopyMetaData(), 0x300u | 1u | 4u | 32u);
  EXPECT_EQ(options.GetDoVerify(), 0u);
}

TEST(ProcessOptionsErrors, SpinBoxesClamp) {
  KEL_ProcessOptionsTabE page(nullptr, KEL_ContextView(nullptr, nullptr));
  const auto spins = page.findChildren<QSpinBox*>();
  ASSERT_EQ(spins.size(), 3);
  // The defaults of a page that has not been filled yet: a delay of 60 and 1000 pending tasks.
  EXPECT_EQ(spins[1]->value(), 60);
  EXPECT_EQ(spins[2]->value(), 1000);
  // Stored values, then what is left after a fill and a write-back. The ranges work at both ends:
  // 25 retries drop to 10 and a delay of 9000 to 3600, while 500 pending tasks are raised to 1000.
  // Zero is a valid retry count and delay and is kept.
  const struct {
    uint32_t count, delay, pending;
    uint32_t outCount, outDelay, outPending;
  } cases[] = {{25, 60, 500, 10, 60, 1000}, {3, 9000, 200000, 3, 3600, 100000}, {0, 0, 1000, 0, 0, 1000}};
  for (const auto& c : cases) {
    KEL_ProcessOptions options;
    options.SetRetryCount(c.count);
    options.SetRetryTimeOut(c.delay);
    options.SetMaxPendingTask(c.pending);
    page.FillDialog(&options);
    page.UpdateOptions(&options);
    EXPECT_EQ(options.GetRetryCount(), c.outCount);
    EXPECT_EQ(options.GetRetryTimeOut(), c.outDelay);
    EXPECT_EQ(options.GetMaxPendingTask(), c.outPending);
  }
}

// Captions go through KEL_PlainButtonText so that the cases can be written as plain text.
std::vector<std::string> TabTexts(QTabWidget* tabs) {
  std::vector<std::string> texts;
  for (int i = 0; i < tabs->count(); ++i) texts.push_back(KEL_PlainButtonText(tabs->tabText(i)).toStdString());
  return texts;
}

TEST(ProcessOptionsDialog, MasksPickPagesInOrder) {
  KEL_QuorConfigUser user(nullptr);
  KEL_SearchRuleList rules;
  using V = std::vector<std::string>;
  // The mask bits are 1 for General, 2 for Rules, 4 for Performance and 8 for Error Handling. The
  // Rules page also needs a rule list: 0x0A is Rules and Error Handling, but without a list only
  // Error Handling appears.
  const struct {
    unsigned long mask;
    bool withRules;
    V tabs;
  } cases[] = {{0, true, V{}},
               {1, true, V{"General"}},
               {0x02, false, V{}},
               {0x0A, false, V{"Error Handling"}},
               {15, true, V{"General", "Rules", "Performance", "Error Handling"}},
               {15, false, V{"General", "Performance", "Error Handling"}}};
  for (const auto& c : cases) {
    KEL_ProcessOptionsDlg dialog(nullptr, KEL_ContextView(nullptr, &user), c.withRules ? &rules : nullptr,
                                 "Advanced Options", c.mask);
    EXPECT_EQ(TabTexts(dialog.GetTabs()), c.tabs) << c.mask;
    EXPECT_EQ(dialog.windowTitle(), "Advanced Options");
    EXPECT_EQ(dialog.minimumSize(), QSize(440, 232));
    EXPECT_NE(qrxtest::FindButton(&dialog, "OK"), nullptr);
    EXPECT_NE(qrxtest::FindButton(&dialog, "Cancel"), nullptr);
  }
  // Filling and reading a full dialog walks every page.
  KEL_ProcessOptionsDlg dialog(nullptr, KEL_ContextView(nullptr, &user), &rules, "Advanced Options", 15);
  KEL_ProcessOptions options;
  // Each value is changed by a different page: 20 streams become 16, 25 retries become 10 and the
  // progress flag 1 becomes 64. A page left out of the walk would leave its value as it was.
  options.SetStreamCount(20);
  options.SetRetryCount(25);
  options.SetShowProgress(1);
  rules.SetRuleLogic(KEL_RULE_LOGIC_AND);
  dialog.FillDialog(&options);
  dialog.GetData(&options);
  EXPECT_EQ(options.GetStreamCount(), 16u);
  EXPECT_EQ(options.GetRetryCount(), 10u);
  EXPECT_EQ(options.GetShowProgress(), 64u);
  // The logic belongs to the rule list and not to the options, so this checks that the Rules page
  // writes back the choice it was filled with.
  EXPECT_EQ(rules.GetRuleLogic(), KEL_RULE_LOGIC_AND);
}

// Gives each test six rules of different types joined by And. They are appended in the order
// listed, so row 0 is the name rule and row 1 the size rule, which the delete test relies on.
class RuleWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory lives only while SetUp runs, and the rules it made are used after it is gone.
    KEL_SearchRuleFactory factory(&user, 1);
    for (uint32_t type : {KEL_RULE_TYPE_NAME, KEL_RULE_TYPE_SIZE, KEL_RULE_TYPE_MTIME,
                          KEL_RULE_TYPE_ATTR, KEL_RULE_TYPE_USER, KEL_RULE_TYPE_FLENGTH}) {
      ASSERT_EQ(rules.AddRule(&factory, type, nullptr, KEL_RULE_POSITION_END), 1);
    }
    rules.SetRuleLogic(KEL_RULE_LOGIC_AND);
  }
  KEL_QuorConfigUser user{nullptr};
  KEL_SearchRuleList rules;
};

TEST_F(RuleWidget, RowsIconsAndLogic) {
  KEL_QuorixSearchRules widget(nullptr, KEL_ContextView(nullptr, &user), &rules, 0, "Copy Files Matching Criteria", 0);
  QTreeWidget* tree = widget.GetTree();
  EXPECT_EQ(tree->topLevelItemCount(), 0) << "empty until UpdateWidget";
  EXPECT_EQ(tree->headerItem()->text(1), "Copy Files Matching Criteria");
  widget.UpdateWidget();
  EXPECT_EQ(widget.GetLogicBox()->currentText(), "And");
  ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(rules.GetRuleCount()));
  int row = 0;
  for (const auto& rule : rules.GetRuleList()) {
    QTreeWidgetItem* item = tree->topLevelItem(row++);
    std::string description;
    rule->BuildDescription(&description);
    EXPECT_EQ(item->text(1).toStdString(), description);
    // The row carries the rule's id, not its position, so a row still leads to its rule after
    // others have been deleted.
    EXPECT_EQ(item->data(0, Qt::UserRole).toULongLong(), rule->GetRuleId());
    // Both images are brought to one format first, because QImage does not treat images of
    // different formats as equal.
    const QImage shown = item->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage expected =
        QImage(KEL_QuorixSearchRules::GetRuleIcon(rule->GetRuleType())).convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(expected.isNull());
    EXPECT_EQ(shown, expected) << rule->GetRuleType();
  }
  // Covers types the fixture does not hold. Types 11 and 19 share an icon, and 99 gets the same
  // file icon as type 20.
  const struct {
    uint32_t type;
    const char* icon;
  } icons[] = {{0, "quor_filter_all_16px"}, {3, "quor_find_name_16px"}, {7, "quor_size_16px"},
               {9, "quor_time_16px"}, {11, "quor_file_attr_16px"}, {19, "quor_file_attr_16px"},
               {20, "quor_file_16px"}, {12, "quor_find_bin_16px"}, {13, "quor_find_text_16px"},
               {14, "quor_plugin_16px"}, {16, "quor_date_16px"}, {18, "quor_image_16px"},
               {21, "quor_user_16px"}, {23, "quor_find_length_16px"}, {99, "quor_file_16px"}};
  for (const auto& c : icons)
    EXPECT_EQ(std::string(KEL_QuorixSearchRules::GetRuleIcon(c.type)),
              std::string(":/images/") + c.icon + ".png");

  // The choice reaches the list only through UpdateRuleList.
  widget.GetLogicBox()->setCurrentIndex(0);
  EXPECT_EQ(rules.GetRuleLogic(), KEL_RULE_LOGIC_AND);
  widget.UpdateRuleList();
  EXPECT_EQ(rules.GetRuleLogic(), KEL_RULE_LOGIC_OR);
}

TEST_F(RuleWidget, DeleteAndSingleRuleCommands) {
  KEL_QuorixSearchRules widget(nullptr, KEL_ContextView(nullptr, &user), &rules, 0, "Rules", 0);
  widget.UpdateWidget();
  QTreeWidget* tree = widget.GetTree();
  const uint32_t count = rules.GetRuleCount();
  // No answer is queued for these two calls, so a dialog opened without a selection would block
  // the test here.
  widget.DeleteRule();  // nothing selected
  widget.EditRule();
  EXPECT_EQ(rules.GetRuleCount(), count);

  tree->setCurrentItem(tree->topLevelItem(1));
  // Read the id now, because the row is gone after the delete and the id is needed to show that
  // the right rule went.
  const uint32_t sizeId = static_cast<uint32_t>(tree->topLevelItem(1)->data(0, Qt::UserRole).toULongLong());
  AnswerNextDialog(false);  // a single rule opens the rule condition dialog
  widget.RuleClicked(tree->topLevelItem(1), 1);
  EXPECT_EQ(rules.GetRuleCount(), count);
  // The size row is still current, which is why the edit and delete commands are expected to be
  // enabled. The menu is deleted by hand once its actions have been copied.
  QMenu* menu = widget.BuildContextMenu(&widget);
  std::vector<std::pair<std::string, bool>> actions;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) actions.emplace_back(action->text().toStdString(), action->isEnabled());
  delete menu;
  EXPECT_EQ(actions, (std::vector<std::pair<std::string, bool>>{{"Add Rule ...", true},
                                                                 {"Add Nested Rule List...", true},
                                                                 {"Edit Rule ...", true},
                                                                 {"Delete Rule...", true}}));
  EXPECT_TRUE(qrxtest::FindButton(&widget, "Add")->isEnabled());

  qrxtest::FindButton(&widget, "Delete")->click();
  EXPECT_EQ(rules.GetRuleCount(), count - 1);
  KEL_SearchRule* gone = nullptr;
  // A return of 0 means that no rule has this id any more. The count alone would not tell which
  // rule was removed.
  EXPECT_EQ(rules.GetRule(sizeId, &gone), 0);
  EXPECT_EQ(tree->topLevelItemCount(), static_cast<int>(count - 1));
}

TEST_F(RuleWidget, NestedListAcceptedAndCancelled) {
  KEL_QuorixSearchRules widget(nullptr, KEL_ContextView(nullptr, &user), &rules, 0, "Rules", 0);
  widget.UpdateWidget();
  const uint32_t count = rules.GetRuleCount();
  // A cancelled dialog must leave the list as it was, without an empty nested list in it.
  AnswerNextDialog(false);
  widget.AddRuleList();
  EXPECT_EQ(rules.GetRuleCount(), count);

  AnswerNextDialog(true);
  widget.AddRuleList();
  ASSERT_EQ(rules.GetRuleCount(), count + 1);
  const auto& last = rules.GetRuleList().back();
  // Type 0 marks a nested list, and the cast on the next line depends on it.
  EXPECT_EQ(last->GetRuleType(), 0u);
  EXPECT_EQ(static_cast<KEL_SearchRuleList*>(last.get())->GetRuleCount(), 0u);
  QTreeWidget* tree = widget.GetTree();
  ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(count + 1));

  // Editing the nested list opens its dialog: cancelled keeps the list.
  tree->setCurrentItem(tree->topLevelItem(static_cast<int>(count)));
  QMenu* menu = widget.BuildContextMenu(&widget);
  // The index counts separators too, unlike the command list in the delete test, so a change to
  // the menu layout moves it.
  EXPECT_TRUE(menu->actions().at(4)->isEnabled());
  delete menu;
  AnswerNextDialog(false);
  widget.RuleClicked(tree->currentItem(), 1);
  EXPECT_EQ(rules.GetRuleCount(), count + 1);
}

}  // namespace
