// Gallery pictures of the command inputs dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "core/commands/KEL_Command.h"
#include "core/config/KEL_QuorConfig.h"
#include "gui/dialogs/KEL_CommandInputsDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::SaveToGallery;

// Fills one command with two folders and a file, then builds a new inputs dialog for each of the
// two inputs modes, and last saves the single input dialog holding one path.
TEST(CommandInputsGallery, InputsDialogInBothModesAndTheInputDialog) {
  KEL_QuorConfig config;
  KEL_Command command(nullptr);
  // The literal is split because a hex escape takes in every hex digit that follows: joined up,
  // the b of "ber" would be read as part of \xBC.
  command.SetName("Photos \xC3\xBC" "ber 5 MB");
  command.GetInputDirs()->AddField("/home/ann/Pictures", "");
  command.GetInputDirs()->AddField("/srv/share/photos", "");
  command.GetInputFiles()->AddField("/home/ann/Desktop/holiday.jpg", "");
  for (uint32_t mode : {0u, 1u}) {
    command.SetInputsMode(mode);
    KEL_CommandInputsDlg dialog(nullptr, KEL_ContextView(&config, nullptr), &command, "&Next",
                                ":/images/quor_next_16px.png", 1, 1);
    ASSERT_EQ(dialog.FillDialog(), 1);
    if (mode == 0) dialog.GetTree()->setCurrentItem(dialog.GetTree()->topLevelItem(1));
    EXPECT_TRUE(SaveToGallery(&dialog, mode == 0 ? "command_inputs" : "command_inputs_external"));
  }
  KEL_CommandInputDlg input(nullptr, 0, 1);
  input.SetData("/home/ann/Music");
  EXPECT_TRUE(SaveToGallery(&input, "command_input"));
}

}  // namespace
