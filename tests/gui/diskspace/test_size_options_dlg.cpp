// The disk-space options dialog and the confirmation before an analysis:
// pages by mask, the General page's enabled states and stored texts, the
// reporting depth that waits for OK, and the confirmation's three endings.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeAction.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "gui/diskspace/KEL_SizeActionDlg.h"
#include "gui/diskspace/KEL_SizeOptionsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::AnswerNextModal;
using qrxtest::Focused;
using qrxtest::PromptScript;

// Every page the confirmation's options dialog shows.
const std::vector<std::string> kAllPages = {"General", "Rules", "Performance", "Exclude", "Actions"};

// Turns the operation into its serialised text. Comparing two such strings reveals a change in any
// setting that is serialised, without a check for each one.
std::string Form(const KEL_SizeOperation& op) {
  KEL_ConfigObj object("Operation");
  EXPECT_EQ(op.Serialize(&object), 1);
  std::string out;
  object.SerializeToBuffer(&out);
  return out;
}

// Keeps the order in which the dialog holds its pages, so a comparison covers the order as well as
// the choice of pages.
std::vector<std::string> Captions(const KEL_OptionsDlg& dialog) {
  std::vector<std::string> out;
  for (const KEL_OptionsPage& page : dialog.GetPages()) out.push_back(page.caption.toStdString());
  return out;
}

// Finds the page by its type because its position depends on the mask. The result is null when the
// mask leaves the page out, and the tests use it unchecked, so they must open the dialog with the
// General page.
KEL_SizeOptionsTabG* General(const KEL_OptionsDlg& dialog) {
  for (const KEL_OptionsPage& page : dialog.GetPages())
    if (auto* g = dynamic_cast<KEL_SizeOptionsTabG*>(page.widget)) return g;
  return nullptr;
}

// Return on `button` once it has the focus: true when the dialog was
// accepted. `opens` runs after the focus settled and before the key (a
// modal answer queued earlier would meet this dialog instead).
bool PressFocused(QDialog* dialog, QWidget* button, const std::function<void()>& opens = {}) {
  button->setFocus();
  // The key goes to the widget that really has the focus and not straight to `button`. A button
  // that can't take the focus therefore shows up as a failing test. For buttons that don't close
  // the dialog the return value means nothing and is ignored.
  QWidget* focused = Focused(dialog);
  if (opens) opens();
  QTest::keyClick(focused, Qt::Key_Return);
  return dialog->result() == QDialog::Accepted;
}

class SizeOptions : public ::testing::Test {
 protected:
  // The three members depend on each other in this order: user_ refers into context_, and op_ is
  // built from user_. C++ initialises members in the order of declaration, so they mustn't be
  // rearranged.
  KEL_AppContext context_;
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
  KEL_SizeOperation op_{&user_};
};

TEST_F(SizeOptions, PagesByMaskTitleAndOkButton) {
  // The page order is fixed and doesn't follow the order in which the bits are written: PERF |
  // RULES still gives Rules before Performance. A mask of 0 gives a dialog without pages.
  const struct {
    unsigned long mask;
    std::vector<std::string> pages;
  } cases[] = {
      {KEL_SIZE_TAB_ALL, kAllPages},
      {0, {}},
      {KEL_SIZE_TAB_EXCLUDE, {"Exclude"}},
      {KEL_SIZE_TAB_ALL & ~KEL_SIZE_TAB_RULES, {"General", "Performance", "Exclude", "Actions"}},
      {KEL_SIZE_TAB_ACTIONS, {"Actions"}},
      {KEL_SIZE_TAB_PERF | KEL_SIZE_TAB_RULES, {"Rules", "Performance"}},
  };
  for (const auto& c : cases) {
    KEL_SizeOptionsDlg dialog(nullptr, context_, &op_, c.mask, 0, 0);
    EXPECT_EQ(Captions(dialog), c.pages) << c.mask;
  }
  const struct {
    int saveMode;
    const char* ok;
    bool icon;
  } modes[] = {{1, "Save", true}, {0, "OK", false}};
  for (const auto& m : modes) {
    KEL_SizeOptionsDlg dialog(nullptr, context_, &op_, KEL_SIZE_TAB_ALL, m.saveMode, 0);
    EXPECT_EQ(dialog.windowTitle(), "Disk Space Analysis - Advanced Options");
    EXPECT_EQ(KEL_PlainButtonText(dialog.GetOkButton()->text()), m.ok);
    EXPECT_EQ(!dialog.GetOkButton()->icon().isNull(), m.icon);
    // The OK button has the focus from the start, so Return confirms the dialog without a click.
    EXPECT_EQ(Focused(&dialog), dialog.GetOkButton());
  }
}

TEST_F(SizeOptions, GeneralPageEnablingFollowsSaveTypeAndFilter) {
  // The folder edit needs two things at once, saving switched on and a type other than 4: {1, 4}
  // leaves it off and {1, 2} turns it on. The type box depends on saving alone, and the filter
  // edit on its own switch, even with saving off.
  const struct {
    int save;
    uint32_t type;
    int filter;
    bool typeOn, fileOn, filterOn;
  } cases[] = {
      {0, 0, 0, false, false, false},
      {0, 4, 1, false, false, true},
      {1, 4, 0, true, false, false},
      {1, 2, 1, true, true, true},
  };
  for (const auto& c : cases) {
    KEL_SizeOperation op(&user_);
    op.SetSaveReport(c.save);
    op.SetReportType(c.type);
    op.SetUseFileFilter(c.filter);
    KEL_SizeOptionsDlg dialog(nullptr, context_, &op, KEL_SIZE_TAB_GENERAL, 0, 0);
    dialog.FillDialog(&op);
    KEL_SizeOptionsTabG* g = General(dialog);
    EXPECT_EQ(g->GetReportTypeBox()->isEnabled(), c.typeOn) << c.save << c.type;
    EXPECT_EQ(g->GetReportFileEdit()->isEnabled(), c.fileOn) << c.save << c.type;
    EXPECT_EQ(g->GetBrowseButton()->isEnabled(), c.fileOn) << c.save << c.type;
    EXPECT_EQ(g->GetFilterEdit()->isEnabled(), c.filterOn);
  }
  // Clicks: "Save" with the database chosen enables only the combo; another
  // type then enables the folder edit and its button.
  op_.SetReportType(4);
  KEL_SizeOptionsDlg dialog(nullptr, context_, &op_, KEL_SIZE_TAB_GENERAL, 0, 0);
  dialog.FillDialog(&op_);
  dialog.show();
  KEL_SizeOptionsTabG* g = General(dialog);
  // click() toggles the box, so this step relies on an operation that starts with saving switched
  // off.
  g->GetSaveBox()->click();
  EXPECT_TRUE(g->GetReportTypeBox()->isEnabled());
  EXPECT_FALSE(g->GetReportFileEdit()->isEnabled());
  g->GetReportTypeBox()->setCurrentIndex(1);
  EXPECT_TRUE(g->GetReportFileEdit()->isEnabled());
  EXPECT_TRUE(g->GetBrowseButton()->isEnabled());
  g->GetFilterBox()->click();
  EXPECT_TRUE(g->GetFilterEdit()->isEnabled());
}

TEST_F(SizeOptions, FilterAndTextsAreStoredAsTypedAndAnEmptyFilterAsStar) {
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {{"", "*"}, {"*", "*"}, {"*.tmp", "*.tmp"}, {"Report*.TXT", "Report*.TXT"}};
  for (const auto& c : cases) {
    // A new operation for each case, so the filter stored by one case can't become the starting
    // text of the next, which is expected to be "*".
    KEL_SizeOperation op(&user_);
    KEL_SizeOptionsDlg dialog(nullptr, context_, &op, KEL_SIZE_TAB_ALL, 1, 0);
    dialog.FillDialog(&op);
    EXPECT_EQ(General(dialog)->GetFilterEdit()->text(), "*");
    General(dialog)->GetFilterEdit()->setText(c.typed);
    // The literal is split on purpose. A hex escape takes all the hex digits that follow, and "b"
    // and "e" are such digits, so in one piece \xBC would swallow the start of "bersicht".
    General(dialog)->GetTitleEdit()->setText("Home \xC3\xBC" "bersicht");
    ASSERT_TRUE(PressFocused(&dialog, dialog.GetOkButton()));
    // The caller has to copy the pages into the operation after the dialog was accepted. Until
    // then the typed texts exist only in the pages.
    dialog.UpdateOperation(&op);
    EXPECT_STREQ(op.GetFileFilter(), c.stored);
    EXPECT_STREQ(op.GetReportTitle(), "Home \xC3\xBC" "bersicht");
  }
  // Untouched, the pages write back what they read.
  op_.SetScanningMode(1);
  op_.SetSaveReport(1);
  op_.SetReportType(3);
  op_.SetReportFile("/srv/reports");
  // These two limits are edited in a separate dialog behind a button, which stays closed here. The
  // page still has to carry them from FillDialog() to UpdateOperation(), or they would be lost on
  // every OK.
  op_.SetExportLevels(4);
  op_.SetExportPerLevel(20);
  op_.GetExcludeDirs()->AddField("/proc", "");
  const std::string before = Form(op_);
  KEL_SizeOptionsDlg dialog(nullptr, context_, &op_, KEL_SIZE_TAB_ALL, 1, 0);
  dialog.FillDialog(&op_);
  ASSERT_TRUE(PressFocused(&dialog, dialog.GetOkButton()));
  dialog.UpdateOperation(&op_);
  EXPECT_EQ(Form(op_), before);
}

TEST_F(SizeOptions, ReportingDepthReachesTheOperationOnlyOnOk) {
  auto setDepth = [](QDialog* modal) {
    // The spin boxes are told apart only by their order among the children: the first is the
    // number of levels, the second the entries per level. Creating them in another order would
    // swap the two values.
    const QList<QSpinBox*> spins = modal->findChildren<QSpinBox*>();
    ASSERT_EQ(spins.size(), 2);
    spins[0]->setValue(3);
    spins[1]->setValue(50);
    modal->accept();
  };
  for (bool confirm : {false, true}) {
    KEL_SizeOperation op(&user_);
    KEL_SizeOptionsDlg dialog(nullptr, context_, &op, KEL_SIZE_TAB_ALL, 0, 0);
    dialog.FillDialog(&op);
    // Queued before the click, because the click opens the modal dialog and doesn't return until
    // that has been closed.
    AnswerNextModal(setDepth);
    General(dialog)->GetReportOptionsButton()->click();
    // Two places hold the depth: the page already has the 3, while the operation still has its old
    // value. Closing the small dialog with OK changes only the page.
    EXPECT_EQ(General(dialog)->GetExportLevels(), 3u);
    EXPECT_EQ(op.GetExportLevels(), KEL_SIZE_NO_EXPORT_LIMIT);
    if (confirm) {
      ASSERT_TRUE(PressFocused(&dialog, dialog.GetOkButton()));
      dialog.UpdateOperation(&op);
    } else {
      // After Cancel UpdateOperation() isn't called, which is how the operation keeps its
      // unlimited values in the checks below.
      EXPECT_FALSE(PressFocused(&dialog, dialog.GetCancelButton()));
    }
    EXPECT_EQ(op.GetExportLevels(), confirm ? 3u : KEL_SIZE_NO_EXPORT_LIMIT);
    EXPECT_EQ(op.GetExportPerLevel(), confirm ? 50u : KEL_SIZE_NO_EXPORT_LIMIT);
  }
}

TEST_F(SizeOptions, FolderChooserStartsInDocumentsAndNormalises) {
  op_.SetSaveReport(1);
  KEL_SizeOptionsDlg dialog(nullptr, context_, &op_, KEL_SIZE_TAB_GENERAL, 0, 0);
  dialog.FillDialog(&op_);
  PromptScript script;
  // One answer for two clicks. The path has a double slash, a "." part and a slash at the end, and
  // all three must be gone from the edit field afterwards. The second click finds no answer left
  // and counts as cancelled.
  script.ChoosePath("/srv//reports/./weekly/");
  General(dialog)->GetBrowseButton()->click();
  General(dialog)->GetBrowseButton()->click();  // cancelled: nothing changes
  ASSERT_EQ(script.count(), 2u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Folder);
  EXPECT_EQ(script.requests()[0].title, "Select Destination Directory");
  EXPECT_EQ(script.requests()[0].directory.toStdString(), KEL_GetUserDirString());
  EXPECT_EQ(General(dialog)->GetReportFileEdit()->text(), "/srv/reports/weekly");
}

// The action editor answered as a user would: a custom command with
// `value` and OK, or Escape when `value` is none.
void AnswerEditor(const char* value) {
  // The lambda runs later, when the editor opens, and keeps only the pointer. The text behind
  // `value` must still exist then, which string literals guarantee.
  AnswerNextModal([value](QDialog* modal) {
    auto* editor = dynamic_cast<KEL_SizeActionDlg*>(modal);
    ASSERT_NE(editor, nullptr);
    if (!value) {
      QTest::keyClick(Focused(editor), Qt::Key_Escape);
      return;
    }
    // The type's number is used as the row index, so the combo box has to list the actions in the
    // order of their type values.
    editor->GetActionCombo()->setCurrentIndex(static_cast<int>(KEL_SIZE_ACTION_CUSTOM_CMD));
    editor->GetValueEdit()->setText(value);
    PressFocused(editor, editor->GetOkButton());
  });
}

// Reads the operation's list and not the dialog's rows, which lets the tests see whether an edit
// has reached the operation.
std::vector<std::string> Values(const KEL_SizeOperation& op) {
  std::vector<std::string> out;
  for (auto* node = op.GetActionList()->GetHead(); node; node = node->GetNext())
    out.push_back(node->GetItem()->GetActionValue());
  return out;
}

TEST_F(SizeOptions, ActionsAreEditedInPlaceAndSurviveCancelWhileTheModeWaitsForOk) {
  KEL_SizeAction* first = nullptr;
  // The list creates the action and gives back a pointer to it, so the setters below change the
  // entry inside op_ directly.
  ASSERT_EQ(op_.GetActionList()->AddAction(&first), 1);
  first->SetActionType(KEL_SIZE_ACTION_CUSTOM_CMD);
  first->SetActionValue("/bin/one");
  KEL_SizeOptionsDlg dialog(nullptr, context_, &op_, KEL_SIZE_TAB_ALL, 0, 0);
  dialog.FillDialog(&op_);
  KEL_SizeOptionsTabA* page = nullptr;
  for (const KEL_OptionsPage& p : dialog.GetPages())
    if (auto* a = dynamic_cast<KEL_SizeOptionsTabA*>(p.widget)) page = a;
  ASSERT_NE(page, nullptr);
  QTreeWidget* rows = page->GetActionList();
  ASSERT_EQ(rows->topLevelItemCount(), 1);
  char description[256] = {};
  first->BuildDescription(description, sizeof(description));
  EXPECT_EQ(rows->topLevelItem(0)->text(1).toStdString(), description);
  EXPECT_EQ(rows->topLevelItem(0)->toolTip(1).toStdString(), description);
  // A widget on a hidden tab can't take the focus. Without this switch PressFocused() would send
  // the key to some other widget than the page's buttons.
  dialog.GetTabs()->setCurrentWidget(page);

  // Add, accepted: a new row at the end.
  PressFocused(&dialog, page->GetAddButton(), [] { AnswerEditor("/bin/two"); });
  // The new action is in the operation although OK hasn't been pressed: this page works on the
  // operation's own list.
  EXPECT_EQ(Values(op_), (std::vector<std::string>{"/bin/one", "/bin/two"}));
  EXPECT_EQ(rows->topLevelItemCount(), 2);
  // Add, cancelled: the new action goes again but its id stays used.
  const uint32_t nextId = op_.GetActionList()->GetNextId();
  PressFocused(&dialog, page->GetAddButton(), [] { AnswerEditor(nullptr); });
  EXPECT_EQ(Values(op_), (std::vector<std::string>{"/bin/one", "/bin/two"}));
  // The cancelled action used up one id, so the next one is nextId + 1. An id isn't handed out a
  // second time even if its action is gone.
  EXPECT_EQ(op_.GetActionList()->GetNextId(), nextId + 1);
  EXPECT_EQ(rows->topLevelItemCount(), 2);

  // Edit and Delete without a selected row do nothing (no editor opens).
  rows->clearSelection();
  // No answer is queued for these clicks. Should an editor open after all, nothing here would
  // close it.
  page->GetEditButton()->click();
  page->GetDeleteButton()->click();
  EXPECT_EQ(Values(op_).size(), 2u);

  // A double click edits its row; the rows are rebuilt, the selection goes.
  rows->setCurrentItem(rows->topLevelItem(0));
  // Queued directly and not through `opens`, because the signal below opens the editor without a
  // PressFocused() call that would have to settle the focus first.
  AnswerEditor("/bin/uno");
  emit rows->itemDoubleClicked(rows->topLevelItem(0), 1);
  EXPECT_EQ(Values(op_), (std::vector<std::string>{"/bin/uno", "/bin/two"}));
  EXPECT_TRUE(rows->selectedItems().isEmpty());
  // Delete removes the selected row at once.
  rows->setCurrentItem(rows->topLevelItem(1));
  PressFocused(&dialog, page->GetDeleteButton());
  EXPECT_EQ(Values(op_), (std::vector<std::string>{"/bin/uno"}));
  EXPECT_EQ(rows->topLevelItemCount(), 1);

  // Cancel keeps the actions; the mode waits for OK.
  page->GetModeBox()->setCurrentIndex(1);
  // The mode was changed to 1 on the page just before, so the 0 found in the operation after this
  // Cancel shows that the mode, unlike the actions, is written only by UpdateOperation().
  EXPECT_FALSE(PressFocused(&dialog, dialog.GetCancelButton()));
  EXPECT_EQ(Values(op_), (std::vector<std::string>{"/bin/uno"}));
  EXPECT_EQ(op_.GetActionList()->GetActionsMode(), 0u);
  KEL_SizeOptionsDlg again(nullptr, context_, &op_, KEL_SIZE_TAB_ACTIONS, 1, 0);
  again.FillDialog(&op_);
  // With the mask for the Actions page alone there is just one page, which is why index 0 is
  // enough here.
  auto* actions = dynamic_cast<KEL_SizeOptionsTabA*>(again.GetPages()[0].widget);
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(actions->GetModeBox()->currentIndex(), 0);
  actions->GetModeBox()->setCurrentIndex(1);
  ASSERT_TRUE(PressFocused(&again, again.GetOkButton()));
  again.UpdateOperation(&op_);
  EXPECT_EQ(op_.GetActionList()->GetActionsMode(), 1u);
}

// The confirmation: Start, options confirmed then Cancel, options cancelled.
TEST_F(SizeOptions, ConfirmationStartsCancelsAndKeepsConfirmedOptions) {
  enum Options { kNone, kConfirmed, kCancelled };
  // The middle case is the important one: the options are confirmed, then the confirmation itself
  // is cancelled. The result is 0, yet the scanning mode stays 1, because confirmed options go
  // into the operation without waiting for Start.
  const struct {
    Options options;
    bool start;
    int result;
    uint32_t scanning;  // the operation's after the dialog
  } cases[] = {
      {kNone, true, 1, 0},
      {kConfirmed, false, 0, 1},
      {kCancelled, true, 1, 0},
  };
  for (const auto& c : cases) {
    KEL_SizeOperation op(&user_);
    op.InitDefaultOptions();
    // Sets the mode to 0 whatever the defaults say, so a 1 after the dialog can come only from the
    // options dialog.
    op.SetScanningMode(0);
    KEL_SizeOperationDlg dialog(nullptr, context_, &op);
    EXPECT_EQ(dialog.windowTitle(), "Analyze Disk Space Utilization");
    EXPECT_EQ(dialog.FillDialog(), 1);
    std::vector<std::string> pages;
    // Queued before exec(), which blocks until the confirmation closes. The answer for the options
    // dialog is queued inside it and only once the button has the focus, otherwise it would meet
    // the confirmation. Capturing by reference works because exec() returns while these variables
    // still exist.
    AnswerNextModal([&](QDialog* confirm) {
      if (c.options != kNone) {
        PressFocused(confirm, dialog.GetOptionsButton(), [&] {
          AnswerNextModal([&](QDialog* modal) {
            auto* options = dynamic_cast<KEL_SizeOptionsDlg*>(modal);
            ASSERT_NE(options, nullptr);
            pages = Captions(*options);
            General(*options)->GetScanningBox()->setCurrentIndex(1);
            // The cast gives the conditional one type, QWidget*, to which the other button
            // converts.
            PressFocused(options, c.options == kConfirmed ? static_cast<QWidget*>(options->GetOkButton())
                                                          : options->GetCancelButton());
          });
        });
      }
      PressFocused(confirm, c.start ? static_cast<QWidget*>(dialog.GetStartButton())
                                    : dialog.GetCancelButton());
    });
    EXPECT_EQ(dialog.exec(), c.result);
    // Called after Cancel too. It must return 1 and must not undo the options confirmed earlier,
    // as the next check shows.
    EXPECT_EQ(dialog.UpdateOperation(), 1);
    EXPECT_EQ(op.GetScanningMode(), c.scanning);
    if (c.options != kNone) {
      EXPECT_EQ(pages, kAllPages);
    }
  }
  // The close box is Cancel.
  KEL_SizeOperationDlg dialog(nullptr, context_, &op_);
  AnswerNextModal([](QDialog* confirm) { confirm->close(); });
  EXPECT_EQ(dialog.exec(), 0);
}

}  // namespace
