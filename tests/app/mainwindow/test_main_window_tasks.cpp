// The main window's task steps over its own task manager and user
// configuration: the limit from "MaxTaskCount", the process dialog with the
// automatic close from the advanced options, results from the tasks folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <memory>

#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::TaskTestEngine;

// Drives the launcher's limit check, progress dialog and result loading through a real main window
// whose task manager runs a test engine. SetUp loads the configuration, turns the first start off
// and builds the interface. Run starts a task at once and waits until it is ready, so a test works
// on an active task and ends it itself through the engine pointer it kept.
class WindowTasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qrxtest::LoadContext(window), 1) << "product configuration beside the test program";
    window.GetConfigUser()->SetFirstStart(0);
    ASSERT_EQ(window.InitInterface(), 1);
  }
  // The checks are EXPECT because a gtest ASSERT cannot be used in a function that returns a
  // value; after a failure the returned reference may be empty.
  KEL_TaskRef Run(TaskTestEngine* engine) {
    KEL_TaskRef task;
    EXPECT_EQ(window.GetTaskManager()->StartTask(KEL_TASK_HASH, engine, nullptr, KEL_START_NOW,
                                                 new qrxtest::TaskTestCtrl, &task),
              1);
    EXPECT_TRUE(task && task->GetReady()->Wait(3000) == KEL_WAIT_SIGNALLED);
    return task;
  }
  // Declared before the window, which is built from it; members are destroyed in reverse order, so
  // the window goes first.
  KEL_AppContext context;
  KEL_QuorixGui window{context, nullptr};
};

TEST_F(WindowTasksTest, LimitComesFromTheUserConfiguration) {
  auto* engine = new TaskTestEngine(window.GetConfigUser());
  KEL_TaskRef task = Run(engine);
  qrxtest::PromptScript prompts;
  window.GetConfigUser()->SetMaxTaskCount(1);
  unsigned long mode = 0;
  // One active task against a limit of 1 is refused with a prompt; against the limit of 3 below it
  // passes and the prompt count stays at 1.
  EXPECT_EQ(window.GetLauncher()->CheckTaskLimit(&mode), 0);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_TRUE(prompts.requests()[0].text.startsWith(
      "You have reached the maximum number of simultaneously active tasks."));
  window.GetConfigUser()->SetMaxTaskCount(3);
  mode = 1;
  EXPECT_EQ(window.GetLauncher()->CheckTaskLimit(&mode), 1);
  EXPECT_EQ(prompts.count(), 1u);
  engine->Finish();
}

TEST_F(WindowTasksTest, ProgressClosesItselfWhenTheOptionAsksAndResultsLoad) {
  for (int option : {1, 0}) {
    SCOPED_TRACE(option);
    ASSERT_EQ(window.GetConfigUser()->SetAdvancedOption("Close Successfully Completed Operations",
                                                        option),
              1);
    auto* engine = new TaskTestEngine(window.GetConfigUser());
    KEL_TaskRef task = Run(engine);
    // ShowTaskProgress returns only when its dialog is closed, so the end of the task is queued
    // beforehand and fires from the dialog's own event loop.
    QTimer::singleShot(50, [engine] { engine->Finish(); });
    if (!option) {
      // Without the option the dialog waits for Close once the task ended.
      QTimer timer;
      QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && task->GetStatus() == KEL_STATE_COMPLETED) {
          if (QAbstractButton* close = qrxtest::FindButton(dialog, "Close")) close->click();
        }
      });
      timer.start(20);
      EXPECT_EQ(window.GetLauncher()->ShowTaskProgress(task), 0);
    } else {
      // The result tells how the dialog ended: 1 when it closed itself, 0 after the click on Close
      // above.
      EXPECT_EQ(window.GetLauncher()->ShowTaskProgress(task), 1);
    }
    EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
    EXPECT_EQ(window.GetLauncher()->LoadTaskResults(&window, task.get()), 1);
  }
}

}  // namespace
