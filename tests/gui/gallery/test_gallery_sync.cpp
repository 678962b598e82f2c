// Gallery pictures of the synchronisation preview window while a scan runs
// and after it ended, the properties of one action, the input dialog in
// its run and save modes, and the options dialog.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTabWidget>

#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/sync/KEL_SyncOperation.h"
#include "core/sync/KEL_SyncReport.h"
#include "core/tasks/KEL_Task.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/sync/KEL_SyncOperationDlg.h"
#include "gui/sync/KEL_SyncOptionsDlg.h"
#include "gui/sync/KEL_SyncPreviewDlg.h"
#include "gui/sync/KEL_SyncPropDlg.h"
#include "tests/gui/sync/SyncGuiFixture.h"
#include "tests/support/gui/GuiTest.h"

namespace test_gallery_sync {

using qrxtest::SaveToGallery;

// Fills a synchronisation report with 240 made-up actions and pictures the preview, properties,
// input and options dialogs. One report serves both preview pictures: the first window is closed
// before task and report are set to completed, and a new window then shows the end state. The
// input and options tests need no report and show an operation object instead.
void Fill(KEL_SyncReport* report) {
  const char* names[] = {"holiday-001.jpg", "notes.odt", "server.log", "report 2026.pdf",
                         "budget.ods", "beach.png"};
  // Paired with the names by position. Types 8 and 4 get an empty file name, and type 8 also gets
  // /old added to the destination folder.
  const uint32_t types[] = {1, 1, 6, 2, 8, 4};
  for (int i = 0; i < 240; ++i) {
    const std::string sub = i % 2 ? "/Documents" : "/Pictures/2026";
    const uint32_t type = types[i % 6];
    // For i = 4 the type is 8, so the destination is /media/backup/user/Pictures/2026/old, the
    // name is empty and the size 5000. For i = 9 it is type 2 with 9-report 2026.pdf under
    // Documents, 10000 bytes.
    synctest::AddAction(report, type, ("/home/user" + sub).c_str(),
                        ("/media/backup/user" + sub + (type == 8 ? "/old" : "")).c_str(),
                        type == 8 || type == 4 ? "" : std::to_string(i) + "-" + names[i % 6],
                        1000u * static_cast<uint64_t>(i + 1), i % 5 == 0);
    report->AddTotalFiles();
    report->AddTotalSpace(1000u * static_cast<uint64_t>(i + 1));
  }
}

TEST(SyncGallery, PreviewWhileScanningAndAfter) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_SyncReport report(nullptr, &user);
  Fill(&report);
  KEL_Task task(nullptr);
  task.SetTaskType(KEL_TASK_SYNC);
  task.SetCommandName("Back Up Home");
  task.SetStatus(KEL_STATE_RUNNING);
  {
    KEL_SyncPreviewDlg dlg(nullptr, context, nullptr, &task, &report, 0);
    dlg.UpdateDialog();
    // Called directly, so the window takes in the report without waiting for a real timer.
    dlg.OnTimer();
    EXPECT_TRUE(SaveToGallery(&dlg, "sync_preview_scanning"));
  }
  task.SetStatus(KEL_STATE_COMPLETED);
  report.SetProcessStatus(KEL_STATE_COMPLETED);
  {
    KEL_SyncPreviewDlg dlg(nullptr, context, nullptr, &task, &report, 0);
    dlg.UpdateDialog();
    dlg.OnTimer();
    dlg.OnTimer();
    dlg.UnselectAllDeleteActions();
    EXPECT_TRUE(SaveToGallery(&dlg, "sync_preview_done"));
  }
  {
    // The action comes from the report filled above, so the report has to stay alive while this
    // dialog is open.
    KEL_SyncPropDlg dlg(nullptr, &report, report.GetFirstAction());
    EXPECT_TRUE(SaveToGallery(&dlg, "sync_action_properties"));
  }
}

TEST(SyncGallery, InputDialogInBothModes) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_SyncOperation op(&user);
  op.SetSourceDirectory("/home/user/Documents");
  op.SetDestDirectory("/media/backup/Documents");
  {
    // The source folder comes in as an argument here and FillDialog is not called.
    KEL_SyncOperationDlg dlg(nullptr, context, &op, "/home/user/Documents", 0);
    EXPECT_TRUE(SaveToGallery(&dlg, "sync_input_run_mode"));
  }
  {
    KEL_SyncOperationDlg dlg(nullptr, context, &op, nullptr, 1);
    // No folder is passed in this mode, so the fields are filled from the operation, which has
    // both folders set.
    dlg.FillDialog();
    EXPECT_TRUE(SaveToGallery(&dlg, "sync_input_save_mode"));
  }
}

TEST(SyncGallery, OptionsDialogPages) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  // Run before the operation is built from these user settings, so it starts from the default
  // advanced options.
  user.InitDefaultAdvancedOptions();
  KEL_SyncOperation op(&user);
  op.SetSyncMode(3);
  op.SetSyncOwner(2);
  {
    KEL_SyncOptionsDlg dlg(nullptr, context, &op, KEL_SYNC_TAB_ALL);
    dlg.FillDialog(&op);
    EXPECT_TRUE(SaveToGallery(&dlg, "sync_options_general"));
    // Pages are chosen by position, and index 4 is saved as the metadata page, so a change in the
    // page order needs a new index here.
    dlg.GetTabs()->setCurrentIndex(4);
    EXPECT_TRUE(SaveToGallery(&dlg, "sync_options_metadata"));
  }
  {
    KEL_SyncOptionsDlg dlg(nullptr, context, &op, KEL_SYNC_TAB_PERF);
    dlg.FillDialog(&op);
    EXPECT_TRUE(SaveToGallery(&dlg, "sync_options_preview_performance"));
  }
}

}  // namespace
