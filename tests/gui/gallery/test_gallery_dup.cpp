// Pictures of the duplicate dialogs: the set dialog with and without an
// original, the action editor compact and expanded, every page of the
// duplicate options and the search confirmation, the results window with
// its sets and filtered, and the action preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "gui/duplicates/KEL_DupActionDlg.h"
#include "gui/duplicates/KEL_DupCategoryWorkers.h"
#include "gui/duplicates/KEL_DupOptionsDlg.h"
#include "gui/duplicates/KEL_DupPreviewDlg.h"
#include "gui/duplicates/KEL_DupSetDlg.h"
#include "gui/categories/KEL_CategoryPanel.h"
#include "gui/duplicates/KEL_QuorixDupDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/gui/duplicates/DupDlgFixture.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::SaveToGallery;

void AddRules(KEL_QuorConfigUser* user, KEL_SearchRuleList* rules) {
  KEL_SearchRuleFactory factory(user, 1);
  for (uint32_t type : {KEL_RULE_TYPE_EXTENSION, KEL_RULE_TYPE_SIZE})
    rules->AddRule(&factory, type, nullptr, KEL_RULE_POSITION_END);
}

TEST(DupGallery, SetDialogWithAndWithoutOriginal) {
  duptest::DupReportTree tree;
  KEL_DupSet* set = tree.SetOf("three/a");
  set->SortFiles(KEL_DUP_SORT_OLDEST);
  set->SelectAll();
  set->SetActionType(KEL_DUP_ACTION_LINK);
  {
    KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
    dialog.FillDialog();
    EXPECT_TRUE(SaveToGallery(&dialog, "dup_set_dlg"));
  }
  tree.DropOriginal(set);
  set->GetFileList()[0]->SetSelected(1);
  set->SetActionType(KEL_DUP_ACTION_MOVE_TO);
  set->SetActionValue(tree.dir().path().c_str());
  KEL_DupSetDlg dialog(nullptr, tree.context(), tree.report(), set);
  dialog.FillDialog();
  EXPECT_TRUE(SaveToGallery(&dialog, "dup_set_dlg_no_original"));
}

TEST(DupGallery, ActionEditorCompactAndExpanded) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DupAction action(&user);
  action.SetActionType(KEL_DUP_ACTION_MOVE_TO);
  action.SetActionValue("/home/user/Duplicates");
  {
    KEL_DupActionDlg editor(nullptr, KEL_ContextView(nullptr, &user), &action);
    editor.FillDialog();
    EXPECT_TRUE(SaveToGallery(&editor, "dup_action_dlg"));
  }
  action.SetOriginalMode(KEL_DUP_ORIGINAL_LOCATION);
  action.SetOriginalLocation("/home/user/Photos");
  AddRules(&user, action.GetSelectRules());
  KEL_DupActionDlg editor(nullptr, KEL_ContextView(nullptr, &user), &action);
  editor.FillDialog();
  EXPECT_TRUE(SaveToGallery(&editor, "dup_action_dlg_expanded"));
}

TEST(DupGallery, OptionsDialogPagesAndConfirmation) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_DupOperation operation(&user);
  operation.InitDefaultOptions();
  operation.SetUseFileFilter(1);
  operation.SetFileFilter("*.jpg");
  operation.GetExcludeDirs()->AddField("/home/user/.cache", "");
  AddRules(&user, operation.GetSearchRules());
  for (uint32_t type : {KEL_DUP_ACTION_LINK, KEL_DUP_ACTION_MOVE_TO, KEL_DUP_ACTION_DELETE}) {
    KEL_DupAction* action = nullptr;
    operation.GetActionList()->AddAction(&action);
    action->SetActionType(type);
    if (type == KEL_DUP_ACTION_MOVE_TO) action->SetActionValue("/home/user/Duplicates");
  }
  KEL_DupOptionsDlg options(nullptr, KEL_ContextView(nullptr, &user), &operation, KEL_DUP_TAB_ALL, 0);
  options.FillDialog(&operation);
  for (int i = 0; i < options.GetTabs()->count(); ++i) {
    options.GetTabs()->setCurrentIndex(i);
    EXPECT_TRUE(SaveToGallery(&options, "dup_options_dlg_" + std::to_string(i)));
  }
  KEL_DupOptionsDlg command(nullptr, KEL_ContextView(nullptr, &user), &operation, KEL_DUP_TAB_ALL, 1);
  command.FillDialog(&operation);
  EXPECT_TRUE(SaveToGallery(&command, "dup_options_dlg_command"));

  KEL_DupOperationDlg confirm(nullptr, context, &operation);
  EXPECT_TRUE(SaveToGallery(&confirm, "dup_operation_dlg"));
}

}  // namespace

TEST(DupGallery, ResultsWindowWithSetsFilteredAndThePreview) {
  duptest::DupReportTree tree;
  KEL_QuorixDupDlg window(nullptr, tree.context(), tree.report(), 0);
  ASSERT_EQ(window.UpdateDialog(), 1);
  window.GetClassifier()->Wait(60000);
  window.GetPanel()->PollClassifier();
  window.DeleteDuplicates(0);
  window.Tick();
  EXPECT_TRUE(SaveToGallery(&window, "dup_window"));
  // At its opening size: no column cut where there is room.
  EXPECT_EQ(qrxtest::CutColumns(&window), std::vector<std::string>{});
  // Filtered to the size category of the smaller set.
  window.GetPanel()->GetModeCombo()->setCurrentIndex(KEL_DUPCAT_SIZE);
  window.GetClassifier()->Wait(60000);
  window.GetPanel()->PollClassifier();
  QTreeWidget* list = window.GetPanel()->GetCategoryList();
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(2) == "2") list->topLevelItem(i)->setSelected(true);
  ASSERT_EQ(window.GetPanel()->ClsSetFilters(), 1);
  window.Tick();
  EXPECT_TRUE(SaveToGallery(&window, "dup_window_filtered"));

  KEL_DupActionProc processor(nullptr, tree.user());
  ASSERT_EQ(processor.Init(tree.report(), nullptr), 1);
  KEL_DupPreviewDlg preview(nullptr, tree.context(), &processor);
  preview.FillDialog();
  preview.GetModel()->SetChecked(1, 0);
  preview.UpdateSelection(1);
  EXPECT_TRUE(SaveToGallery(&preview, "dup_preview_dlg"));
}

// The removal preview at its opening size over deep folders: the paths
// elided in the middle, the box and icon columns whole.
TEST(DupGallery, RemovalPreviewAtItsOpeningSizeWithLongPaths) {
  duptest::DupReportTree tree(qrxtest::LongRelativeFolder());
  KEL_DupSet* two = tree.SetOf("two/x");
  two->SelectNewestDuplicates();
  two->SetActionType(KEL_DUP_ACTION_LINK);
  tree.report()->UpdateSelectedCounters();
  KEL_DupActionProc processor(nullptr, tree.user());
  ASSERT_EQ(processor.Init(tree.report(), nullptr), 1);
  KEL_DupPreviewDlg preview(nullptr, tree.context(), &processor);
  preview.FillDialog();
  preview.show();
  EXPECT_TRUE(SaveToGallery(&preview, "dup_preview_dlg_long_paths"));
  EXPECT_EQ(qrxtest::CutColumns(&preview), std::vector<std::string>{});
}

// Two copies that go in long paths that differ only in a middle folder, at
// the default font and at one and a half times it: the file column takes
// the room, the operation fits its text.
TEST(DupGallery, RemovalPreviewOfPathsThatDifferInAMiddleFolder) {
  for (const double scale : {1.0, 1.5}) {
    qrxtest::ScaledFont font(scale);
    duptest::DeletePreview preview("deepdups", duptest::MiddleFolderFiles(), 1);
    preview.dialog->show();
    EXPECT_TRUE(SaveToGallery(preview.dialog.get(), scale == 1.0 ? "dup_preview_dlg_middle_folder"
                                                                 : "dup_preview_dlg_middle_folder_150"));
    EXPECT_EQ(qrxtest::CutColumns(preview.dialog.get()), std::vector<std::string>{});
  }
}

// Three sets of copies in long folders that differ in their first, a
// middle and their last folder, at the default font and at one and a half
// times it: each row names the folder its copy alone is in.
TEST(DupGallery, RemovalPreviewOfCopiesThatDifferInTheirFirstAMiddleAndTheirLastFolder) {
  for (const double scale : {1.0, 1.5}) {
    qrxtest::ScaledFont font(scale);
    duptest::DeletePreview preview("", duptest::DifferingFolderFiles(), 3);
    // A window 810 x 540 at the default font, grown with the font (a
    // screen larger than the test's own).
    preview.dialog->resize(QSize(810, 540) * scale);
    preview.dialog->show();
    EXPECT_TRUE(SaveToGallery(preview.dialog.get(), scale == 1.0 ? "dup_preview_dlg_differing_folders"
                                                                 : "dup_preview_dlg_differing_folders_150"));
    EXPECT_EQ(qrxtest::CutColumns(preview.dialog.get()), std::vector<std::string>{});
  }
}

// At its opening size, sets whose files lie deep: the short columns stay
// whole and the folder takes the rest.
TEST(DupGallery, ResultsWindowAtItsOpeningSizeWithLongPaths) {
  duptest::DupReportTree tree(qrxtest::LongRelativeFolder());
  KEL_QuorixDupDlg window(nullptr, tree.context(), tree.report(), 0);
  ASSERT_EQ(window.UpdateDialog(), 1);
  window.GetClassifier()->Wait(60000);
  window.GetPanel()->PollClassifier();
  window.Tick();
  EXPECT_TRUE(SaveToGallery(&window, "dup_window_long_paths"));
  EXPECT_EQ(qrxtest::CutColumns(&window), std::vector<std::string>{});
}
