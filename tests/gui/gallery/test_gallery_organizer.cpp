// Gallery pictures of the organiser command list, the command editor for a
// copy and an execute command, and the preview window while a scan runs
// and after it ended.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "core/tasks/KEL_Task.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/organizer/KEL_HsmOperationDlg.h"
#include "gui/organizer/KEL_HsmOperationsDlg.h"
#include "gui/organizer/KEL_HsmPreviewDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::SaveToGallery;

// Gives each test a fresh list of four organiser commands and pictures the dialogs that list, edit
// and preview them. SetUp adds the commands through Add, and their positions 0 to 3 matter,
// because Fill and the editor test fetch them by index. Fill turns made-up files into report
// actions tied to those commands. The preview test then shows one report twice, first with the
// task running and then with task and report both completed.
class OrganizerGallery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keep this order: Fill pairs file names with commands by index, and the execute editor is
    // opened on index 3.
    Add("Tidy Pictures", "JPG PNG GIF", KEL_HSM_MOVE_TO, "/home/user/Pictures/Sorted");
    Add("Archive Old Logs", "LOG", KEL_HSM_COMPRESSED_MOVE, "/srv/archive/logs");
    Add("Remove Temporary Files", "TMP BAK", KEL_HSM_DELETE, "");
    Add("Index Documents", "PDF DOC", KEL_HSM_EXECUTE, "/usr/local/bin/indexer --quiet");
    // A second rule on the first command: "Conditions" counts it.
    KEL_SearchRule* size = nullptr;
    list_.GetOperation(0)->GetRules()->AddRule(&factory_, KEL_RULE_TYPE_SIZE, &size,
                                               KEL_RULE_POSITION_END);
  }
  KEL_HsmOperation* Add(const char* name, const char* exts, uint32_t type, const char* value) {
    KEL_HsmOperation* op = nullptr;
    // These checks are EXPECT because an ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(list_.AddOperation(name, &op), 1);
    KEL_SearchRule* rule = nullptr;
    EXPECT_EQ(op->GetRules()->AddRule(&factory_, "EXTENSION", &rule), 1);
    // The factory hands back the base type, so the extension list is set only if the rule really
    // is an extension rule.
    if (auto* ext = dynamic_cast<KEL_SearchRuleExt*>(rule)) ext->SetExtData(exts);
    op->GetAction()->SetType(type);
    op->GetAction()->SetValue(value);
    return op;
  }
  void Fill(KEL_HsmReport* report, int count) {
    const char* dirs[] = {"/home/user/Downloads", "/home/user/Desktop/old stuff", "/var/log/app"};
    const char* names[] = {"holiday-001.jpg", "notes.bak", "server.log", "report 2026.pdf",
                           "scan.tmp", "beach.png"};
    // Matches each name to the command for its extension: names[1], notes.bak, goes to command 2,
    // which deletes TMP and BAK. Each index must be below the four commands made in SetUp.
    const size_t ops[] = {0, 2, 1, 3, 2, 0};
    for (int i = 0; i < count; ++i) {
      KEL_FileTask task(KEL_FileTaskKind::kScan);
      task.SetDirName(dirs[i % 3]);
      // The running number keeps names unique, so i = 7 gives 7-notes.bak on the Desktop with 8000
      // bytes, tied to command 2.
      task.SetFileName((std::to_string(i) + "-" + names[i % 6]).c_str());
      task.SetSize(1000u * static_cast<uint64_t>(i + 1));
      task.SetScanRoot("/home/user");
      ASSERT_EQ(report->AddAction(&task, list_.GetOperation(ops[i % 6])), 1);
      report->AddTotalFile(1000u * static_cast<uint64_t>(i + 1));
      // The processed count and size grow with the totals, so they end equal: 240 files make
      // 28,920,000 bytes.
      report->AddProcessFile(1000u * static_cast<uint64_t>(i + 1));
    }
  }

  // Members are built in this order, and the ones below need the user settings that come from the
  // context.
  KEL_AppContext context_;
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
  KEL_SearchRuleFactory factory_{&user_, 1};
  KEL_HsmOperationList list_{&user_};
};

TEST_F(OrganizerGallery, CommandListAndEditors) {
  {
    KEL_HsmOperationsDlg dlg(nullptr, context_, &list_, "Organize Files", 0, 0);
    EXPECT_TRUE(SaveToGallery(&dlg, "organizer_command_list"));
  }
  {
    KEL_HsmOperationsDlg dlg(nullptr, context_, &list_, "Weekly Clean-up", 1, 1);
    EXPECT_TRUE(SaveToGallery(&dlg, "organizer_command_list_saved_command"));
  }
  // Added after both list pictures, so those show just the four commands from SetUp.
  KEL_HsmOperation* copy = Add("Copy Music", "MP3 FLAC", KEL_HSM_COPY_TO, "/media/backup/music");
  {
    KEL_HsmOperationDlg dlg(nullptr, context_, copy);
    dlg.FillDialog();
    EXPECT_TRUE(SaveToGallery(&dlg, "organizer_command_editor_copy"));
  }
  {
    KEL_HsmOperationDlg dlg(nullptr, context_, list_.GetOperation(3));
    dlg.FillDialog();
    EXPECT_TRUE(SaveToGallery(&dlg, "organizer_command_editor_execute"));
  }
}

TEST_F(OrganizerGallery, PreviewWhileScanningAndAfter) {
  KEL_HsmReport report(nullptr, &user_);
  Fill(&report, 240);
  KEL_Task task(nullptr);
  task.SetTaskType(KEL_TASK_ORGANIZE_SCAN);
  task.SetCommandName("Organize Files");
  task.SetStatus(KEL_STATE_RUNNING);
  {
    KEL_HsmPreviewDlg dlg(nullptr, context_, nullptr, &task, &report);
    dlg.UpdateDialog();
    // The tick is called by hand, so the picture doesn't depend on a real timer firing.
    dlg.OnTimer();
    EXPECT_TRUE(SaveToGallery(&dlg, "organizer_preview_scanning"));
  }
  task.SetStatus(KEL_STATE_COMPLETED);
  // Task and report each hold a state of their own, so both are moved to completed before the new
  // window is built.
  report.SetProcessStatus(KEL_STATE_COMPLETED);
  {
    KEL_HsmPreviewDlg dlg(nullptr, context_, nullptr, &task, &report);
    dlg.UpdateDialog();
    dlg.OnTimer();
    dlg.OnTimer();
    // The delete command has 80 of the 240 actions, those where i % 6 is 1 or 4, and the picture
    // is taken after this call has dealt with them.
    dlg.UnselectAllDeleteActions();
    EXPECT_TRUE(SaveToGallery(&dlg, "organizer_preview_done"));
  }
}

}  // namespace
