// Gallery pictures of the process dialog over a task (running, paused,
// completed, failed), its delay question and the task-limit question.
#include <gtest/gtest.h>

#include <QMessageBox>

#include <memory>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/tasks/KEL_ProcessDlg.h"
#include "gui/tasks/KEL_TaskSteps.h"
#include "tests/core/tasks/TaskTestEngine.h"
#include "tests/support/gui/GuiTest.h"

namespace test_gallery_tasks {

using qrxtest::SaveToGallery;

// Stands in for a real engine so the process dialog can be pictured without any work being done:
// it reports a fixed progress of 37 and performance values of 0, and takes null for either output
// pointer. The test gives each task state its own task, engine and dialog, then pictures the delay
// and task-limit questions.
class GalleryEngine : public qrxtest::TaskTestEngine {
 public:
  explicit GalleryEngine(KEL_QuorConfigUser* user) : TaskTestEngine(user) {}
  int IsProgressReported() override { return 1; }
  uint32_t GetProgress() override { return 37; }
  uint32_t GetPerformanceMode(uint32_t* file, uint32_t* block) override {
    if (file) *file = 0;
    if (block) *block = 0;
    return 0;
  }
};

TEST(TasksGallery, ProcessDialogStatesAndQuestions) {
  KEL_QuorConfigUser user(nullptr);
  KEL_TaskManager manager(nullptr, &user, nullptr);
  const struct {
    uint32_t status;
    const char* name;
  } shots[] = {{KEL_STATE_RUNNING, "task_process_running"},
               {KEL_STATE_PAUSED, "task_process_paused"},
               {KEL_STATE_COMPLETED, "task_process_completed"},
               {KEL_STATE_FAILED, "task_process_failed"}};
  for (const auto& shot : shots) {
    auto task = std::make_shared<KEL_Task>(nullptr);
    auto* engine = new GalleryEngine(&user);
    // Only the failed task gets an error entry, added before the engine is attached and the dialog
    // is built.
    if (shot.status == KEL_STATE_FAILED) engine->AddLogError("/srv/photos/2024/raw/IMG_0412.CR2");
    // The engine is made with new for each state and handed to the task, and the test does not
    // delete it.
    task->SetProcessManager(engine);
    task->SetTaskType(KEL_TASK_ANALYZE);
    task->SetCommandName("Photo Archive Sizes");
    task->SetStatus(shot.status);
    KEL_ProcessDlg dialog(nullptr, &manager, task, 0);
    // The status list is set up with the engine before Start, so its rows exist when the dialog
    // begins to show the task.
    dialog.GetStatusList()->Init(engine);
    dialog.Start();
    EXPECT_TRUE(SaveToGallery(&dialog, shot.name));
  }

  std::unique_ptr<KEL_EntryDlg> delays = KEL_ProcessDlg::BuildDelayDialog(nullptr, "10", "250");
  EXPECT_TRUE(SaveToGallery(delays.get(), "task_delay_dlg"));

  // The unique_ptr frees the message box when the test ends; it is only pictured, so no answer is
  // needed.
  std::unique_ptr<QMessageBox> question(KEL_TaskSteps::BuildQueueQuestion(nullptr));
  EXPECT_TRUE(SaveToGallery(question.get(), "task_limit_question"));
}

}  // namespace
