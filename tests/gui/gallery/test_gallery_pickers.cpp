// Gallery pictures of the command picker, the plug-in chooser and every
// page of the classification options dialog.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTreeWidget>

#include <string>

#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/dialogs/KEL_CommandSelectDlg.h"
#include "gui/classify/KEL_QuorixPluginsDlg.h"
#include "gui/classify/KEL_ClsOptionsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::SaveToGallery;

// Pictures three dialogs for choosing something: a stored command, a classification plug-in, and
// the options of a classification. Each test first fills the user data or the operation, then
// builds the dialog on it, selects a row or page where needed, and saves. Setup steps that a
// picture rests on are mostly ASSERT, so a test stops there instead of saving a misleading
// picture.
TEST(PickerGallery, CommandPicker) {
  KEL_QuorUserData user(nullptr);
  struct Stored {
    const char* name;
    uint32_t type;
  };
  // Types 0 to 10 each appear at least once, and 42 lies outside that run, to show how the picker
  // presents a type beyond them.
  const Stored commands[] = {
      {"Find old reports", 0},   {"Organize photos", 1},      {"Classify music", 2},
      {"Analyze home", 3},       {"Duplicates in Pictures", 4}, {"Hash backups", 5},
      {"Copy to archive", 6},    {"Move logs", 7},            {"Delete caches", 8},
      {"Sync laptop", 9},        {"Watch downloads", 10},     {"Fotos \xC3\xBC" "ber 5 MB", 6},
      {"Imported from elsewhere", 42},
  };
  uint32_t id = 0;
  for (const Stored& stored : commands) {
    auto* info = new KEL_CommandInfo();
    info->SetId(id++);
    info->SetName(stored.name);
    info->SetType(stored.type);
    // The list is given the raw pointer and the test does not delete it afterwards.
    ASSERT_EQ(user.GetCommandList()->AddCommandInfo(info), 1);
  }
  KEL_CommandSelectDlg dialog(nullptr, &user);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.GetTree()->setCurrentItem(dialog.GetTree()->topLevelItem(2));
  EXPECT_TRUE(SaveToGallery(&dialog, "command_picker"));
}

TEST(PickerGallery, PluginChooser) {
  KEL_AppContext context;
  KEL_QuorConfig& config = *context.GetConfig();
  // The root is pointed at the source tree's resources before the default plug-ins are set up.
  ASSERT_EQ(config.SetRootDir((std::string(QRX_SOURCE_DIR) + "/resources").c_str()), 1);
  KEL_QuorUserData& user = *context.GetConfigUser();
  ASSERT_EQ(user.GetModuleList()->InitDefaultPlugins(), 1);
  KEL_ClsOperation op(&user);
  op.SetPluginName("Extension-Based Classification Plugin");
  KEL_QuorixPluginsDlg dialog(nullptr, context, &op, "&Classify", ":/images/quor_plugin_16px.png");
  dialog.UpdateDialog(&op);
  EXPECT_TRUE(SaveToGallery(&dialog, "plugin_chooser"));
  KEL_QuorixPluginsDlg save(nullptr, context, &op, "&Save", ":/images/quor_floppy_disk_16px.png");
  EXPECT_TRUE(SaveToGallery(&save, "plugin_chooser_save"));
}

TEST(PickerGallery, ClassificationOptionsPages) {
  KEL_AppContext context;
  KEL_QuorUserData& user = *context.GetConfigUser();
  KEL_ClsOperation op(&user);
  op.SetProcessMode(KEL_CLS_PROCESS_COPY);
  op.SetActionValue("/srv/classified");
  op.GetProcessOptions()->SetCopyMetaData(5);
  op.GetProcessOptions()->SetDoVerify(128);
  op.SetUseFileFilter(1);
  op.SetFileFilter("*.jpg;*.png");
  op.SetSaveReport(1);
  op.SetReportFile("/home/user/Reports");
  op.GetExcludeDirs()->AddField("/home/user/.cache", "");
  KEL_ClsOptionsDlg dialog(nullptr, context, &op, KEL_CLS_TAB_ALL, 0);
  ASSERT_EQ(dialog.FillDialog(&op), 1);
  const char* names[] = {"general", "rules", "performance", "exclude", "actions"};
  // The names above are matched to pages by position, so a page added or removed must stop the
  // test before the loop reads past the array or saves a page under the wrong name.
  ASSERT_EQ(dialog.GetTabs()->count(), 5);
  for (int i = 0; i < 5; ++i) {
    dialog.GetTabs()->setCurrentIndex(i);
    EXPECT_TRUE(SaveToGallery(&dialog, std::string("cls_options_") + names[i]));
  }
  // A client product's configuration over a fresh user configuration.
  KEL_AppContext client;
  // Set before the dialog is built, so the dialog sees a client product from the start.
  client.GetConfig()->SetProductType(KEL_QUOR_PRODUCT_CLIENT);
  KEL_ClsOptionsDlg command(nullptr, client, &op, KEL_CLS_TAB_GENERAL | KEL_CLS_TAB_ACTIONS, 1);
  command.FillDialog(&op);
  // With only two pages asked for, the actions page is at index 1, while in the full dialog above
  // it is at index 4.
  command.GetTabs()->setCurrentIndex(1);
  EXPECT_TRUE(SaveToGallery(&command, "cls_options_command_client_actions"));
}

}  // namespace
