// Gallery pictures of the command picker.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include <string>

#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/dialogs/KEL_CommandSelectDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::SaveToGallery;

TEST(PickerGallery, CommandPicker) {
  KEL_QuorConfigUser user(nullptr);
  struct Stored {
    const char* name;
    uint32_t type;
  };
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
    ASSERT_EQ(user.GetCommandList()->AddCommandInfo(info), 1);
  }
  KEL_CommandSelectDlg dialog(nullptr, &user);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.GetTree()->setCurrentItem(dialog.GetTree()->topLevelItem(2));
  EXPECT_TRUE(SaveToGallery(&dialog, "command_picker"));
}

}  // namespace
