// Pictures of the disk-space condition editor (new and filled) and of the
// actions preview with some results ticked.
#include <gtest/gtest.h>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeAction.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "gui/diskspace/KEL_SizeActionDlg.h"
#include "gui/diskspace/KEL_SizeActionsPreviewDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::SaveToGallery;

// Pictures the disk-space condition editor over an untouched action and over a filled one, then
// the preview of action results. Each dialog works on data set beforehand, and FillDialog carries
// that data into its fields before the save. The actions and the report are declared ahead of
// their dialogs and outlive them.
TEST(SizeActionGallery, EditorNewAndFilled) {
  KEL_AppContext context;
  KEL_SizeAction fresh;
  {
    KEL_SizeActionDlg editor(nullptr, context, &fresh);
    editor.FillDialog();
    EXPECT_TRUE(SaveToGallery(&editor, "size_action_dlg"));
  }
  KEL_SizeAction action;
  action.SetCondMode(KEL_SIZE_MODE_EACH_UNDER);
  action.SetCondDir("/home/user/Projects");
  action.SetCondValue(20);
  action.SetCondUnits(KEL_SIZE_UNITS_GBYTES);
  action.SetActionType(KEL_SIZE_ACTION_CUSTOM_CMD);
  // The path holds a space, so it is wrapped in single quotes to stay one program name within the
  // command text.
  action.SetActionValue("'/opt/my tools/archive'");
  KEL_SizeActionDlg editor(nullptr, context, &action);
  editor.FillDialog();
  EXPECT_TRUE(SaveToGallery(&editor, "size_action_dlg_command"));
}

TEST(SizeActionGallery, PreviewWithTicks) {
  KEL_QuorConfigUser user(nullptr);
  KEL_SizeReport report(nullptr, &user);
  const struct {
    const char* dir;
    uint32_t type;
    const char* value;
    // The first two rows have status 1 and the last has 0, which gives the preview both ticked and
    // unticked rows.
    uint32_t status;
  } rows[] = {
      {"/home/user/Videos", KEL_SIZE_ACTION_EMAIL_HTML, "admin@example.test", 1},
      {"/home/user/Downloads", KEL_SIZE_ACTION_USER_CMD, "Clean Downloads", 1},
      {"/home/user/Projects", KEL_SIZE_ACTION_REPORT_CSV, "/home/user/Reports", 0},
  };
  for (const auto& row : rows) {
    KEL_SizeAction action;
    action.SetCondValue(1000);
    action.SetActionType(row.type);
    action.SetActionValue(row.value);
    auto* result = new KEL_SizeActionResult;
    result->SetActionData(&action);
    result->SetDirName(row.dir);
    result->SetProcessStatus(row.status);
    // The result is made with new and handed to the report, and the test does not delete it. A
    // refused result stops the test before the preview is built.
    ASSERT_EQ(report.AddActionResult(result), 1);
  }
  KEL_SizeActionsPreviewDlg preview(nullptr, &report);
  preview.FillDialog();
  EXPECT_TRUE(SaveToGallery(&preview, "size_actions_preview"));
}

}  // namespace
