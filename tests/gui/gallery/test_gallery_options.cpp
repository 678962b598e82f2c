// Pictures of the search, disk-space and change-monitor options dialogs,
// every page of each, and the confirmation before a disk-space analysis.
#include <gtest/gtest.h>

#include <QTabWidget>

#include <string>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeAction.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/monitor/KEL_MonOperation.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/search/KEL_SearchOperation.h"
#include "gui/diskspace/KEL_SizeOptionsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/monitor/KEL_MonOperationDlg.h"
#include "gui/search/KEL_SearchOptionsDlg.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/support/gui/GuiTest.h"

namespace test_gallery_options {

using qrxtest::SaveToGallery;

// Fills one operation object per test with sample settings and rules, then pictures the dialogs
// that show it. Values are set before a dialog is filled, and SavePages then steps through the
// tabs and saves each page under its index. The second dialog of each test reads the same
// operation, so both show the same settings, and it is saved once, on the page it opens with. The
// operation is declared before its dialogs and outlives them.
void AddRules(KEL_QuorConfigUser* user, KEL_SearchRuleList* rules) {
  KEL_SearchRuleFactory factory(user, 1);
  for (uint32_t type : {KEL_RULE_TYPE_EXTENSION, KEL_RULE_TYPE_SIZE})
    rules->AddRule(&factory, type, nullptr, KEL_RULE_POSITION_END);
}

// Every page of `dialog` as <name>_<index>.
void SavePages(KEL_OptionsDlg* dialog, const std::string& name) {
  // Names follow the tab order from zero, so the first page of search_options_dlg is saved as
  // search_options_dlg_0. Adding or moving a page shifts the names after it. A failed save is
  // reported, but the remaining pages are still tried.
  for (int i = 0; i < dialog->GetTabs()->count(); ++i) {
    dialog->GetTabs()->setCurrentIndex(i);
    EXPECT_TRUE(SaveToGallery(dialog, name + "_" + std::to_string(i)));
  }
}

TEST(OptionsGallery, SearchOptionsEveryPageInBothModes) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_SearchOperation op(&user);
  op.SetFileNamePattern("report*.txt");
  op.SetSaveReport(1);
  op.SetReportFile("/home/user/Reports");
  op.SetEnableActions(1);
  op.SetExecuteCustomCommand(1);
  op.SetCustomCommandName("/usr/local/bin/notify-found");
  op.GetExcludeDirs()->AddField("/home/user/.cache", "");
  AddRules(&user, op.GetSearchRules());
  KEL_SearchOptionsDlg dialog(nullptr, context, &op, KEL_SEARCH_TAB_ALL, 0);
  dialog.FillDialog(&op);
  SavePages(&dialog, "search_options_dlg");
  // The last argument is 1 here and 0 above, which is the only difference in how the two dialogs
  // are built.
  KEL_SearchOptionsDlg command(nullptr, context, &op, KEL_SEARCH_TAB_ALL, 1);
  command.FillDialog(&op);
  EXPECT_TRUE(SaveToGallery(&command, "search_options_dlg_command"));
}

TEST(OptionsGallery, DiskSpaceOptionsEveryPageAndTheConfirmation) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_SizeOperation op(&user);
  // The defaults go in before the setters below, so the sample values are the last ones written.
  op.InitDefaultOptions();
  op.SetSaveReport(1);
  op.SetReportFile("/home/user/Reports");
  op.SetUseFileFilter(1);
  op.SetFileFilter("*.iso");
  AddRules(&user, op.GetSearchRules());
  for (uint32_t type : {KEL_SIZE_ACTION_EMAIL_HTML, KEL_SIZE_ACTION_CUSTOM_CMD}) {
    KEL_SizeAction* action = nullptr;
    // AddAction hands back the new action through the pointer, and its type and value are then set
    // on it.
    op.GetActionList()->AddAction(&action);
    action->SetActionType(type);
    // The value has to suit the type: a program path for the custom command, a mail address for
    // the HTML mail.
    action->SetActionValue(type == KEL_SIZE_ACTION_CUSTOM_CMD ? "/usr/local/bin/clean-up" : "admin@example.org");
  }
  KEL_SizeOptionsDlg dialog(nullptr, context, &op, KEL_SIZE_TAB_ALL, 0, 0);
  dialog.FillDialog(&op);
  SavePages(&dialog, "size_options_dlg");
  KEL_SizeOptionsDlg command(nullptr, context, &op, KEL_SIZE_TAB_ALL, 1, 0);
  command.FillDialog(&op);
  EXPECT_TRUE(SaveToGallery(&command, "size_options_dlg_command"));
  // This dialog gets no FillDialog call, so the picture shows what its constructor sets up from
  // the operation.
  KEL_SizeOperationDlg confirm(nullptr, context, &op);
  EXPECT_TRUE(SaveToGallery(&confirm, "size_operation_dlg"));
}

TEST(OptionsGallery, MonitorSettingsEveryPageStartAndSave) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_MonOperation op(&user);
  // 0x1B sets bits 0, 1, 3 and 4 and leaves bit 2 clear, so the picture has both set and unset
  // flags behind it.
  op.SetFlags(0x1B);
  op.SetEnableActions(1);
  op.SetSendNotification(1);
  op.SetEmailAddress("admin@example.org");
  op.SetSaveReport(1);
  op.SetReportFile("/home/user/Reports");
  AddRules(&user, op.GetSearchRules());
  KEL_MonOperationDlg dialog(nullptr, context, &op, "&Start", ":/images/quor_preview_16px.png",
                             KEL_MON_TAB_ALL);
  dialog.UpdateDialog(&op);
  SavePages(&dialog, "mon_operation_dlg");
  // Only the label, the icon and the saved name differ from the first dialog; the ampersand is
  // Qt's mark for the shortcut letter.
  KEL_MonOperationDlg save(nullptr, context, &op, "&Save", ":/images/quor_floppy_disk_16px.png",
                           KEL_MON_TAB_ALL);
  save.UpdateDialog(&op);
  EXPECT_TRUE(SaveToGallery(&save, "mon_operation_dlg_save"));
}

}  // namespace
