// Synchronisation from the main window on the two-tree fixture: with a
// preview that is accepted, closed and later opened again from the task
// list, and without preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>

#include <sys/stat.h>

#include <cstdio>

#include <string>

#include "app/engines/sync/KEL_SyncLaunch.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/navigator/KEL_LocationController.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "gui/sync/KEL_SyncOperationDlg.h"
#include "gui/sync/KEL_SyncPreviewDlg.h"
#include "gui/tasks/KEL_ProcessDlg.h"
#include "gui/tasks/KEL_TaskListDlg.h"
#include "tests/app/launchers/LaunchRig.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace test_sync_launch {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class SyncLaunch : public launchrig::RunRig {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(launchrig::RunRig::SetUp());
    window.GetCommands()->ReadAdvancedFlags();
    ASSERT_EQ(window.InitInterface(), 1);
    trees = qrxtest::MakeSyncTrees(dir.path() + "/trees", false);
    ASSERT_TRUE(window.GetLocationController()->OpenLocation(trees.source.c_str(), 1, 1));
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  }
  // The settings dialog: preset with the shown folder; the destination
  // typed; `preview` presses Preview (and the preview window that follows
  // is accepted or closed), else the main button.
  void Settings(bool preview, bool acceptPreview = true) {
    qrxtest::AnswerNextModal([this, preview, acceptPreview](QDialog* d) {
      auto* dialog = qobject_cast<KEL_SyncOperationDlg*>(d);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->GetSourceEdit()->text().toStdString(), trees.source);
      dialog->GetDestEdit()->setText(QString::fromStdString(trees.dest));
      if (preview) Preview(acceptPreview);
      (preview ? dialog->GetPreviewButton() : dialog->GetMainButton())->click();
    });
  }
  // The preview window, once the scan has ended: accepted or closed.
  void Preview(bool accept) {
    qrxtest::AnswerNextModal([this, accept](QDialog* d) {
      auto* dialog = qobject_cast<KEL_SyncPreviewDlg*>(d);
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(qrxtest::WaitUntil([&] { return Scan() && Scan()->GetStatus() == KEL_STATE_COMPLETED; }, 30000));
      if (accept) {
        dialog->Sync();
      } else {
        d->reject();
      }
    });
  }
  // A finished sync says what it did: one summary box, and the same words
  // on the status bar once the timer saw the task end.
  void ExpectSummary() {
    KEL_TaskRef task = Scan();
    ASSERT_TRUE(task);
    ASSERT_EQ(prompts.count(), 1u);
    const QString text = prompts.requests()[0].text;
    EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Information);
    EXPECT_TRUE(text.startsWith("Synchronization completed: ")) << text.toStdString();
    auto* engine = dynamic_cast<KEL_SyncManager*>(task->GetProcessManager());
    ASSERT_NE(engine, nullptr);
    EXPECT_GT(engine->GetOutputFiles(), 0u);
    EXPECT_TRUE(text.contains(QString(" %1 files synchronized, ").arg(engine->GetOutputFiles())))
        << text.toStdString();
    window.TimerTick();
    EXPECT_EQ(window.GetStatusBar()->GetStatusMessageLabel()->text(), text);
  }
  KEL_TaskRef Scan() {
    for (const KEL_TaskRef& task : window.GetTaskManager()->GetTaskList()->GetTasks()) {
      if (task->GetTaskType() == KEL_TASK_SYNC) return task;
    }
    return nullptr;
  }

  qrxtest::TempDir dir;
  qrxtest::SyncTrees trees;
};

TEST_F(SyncLaunch, PreviewAccepted) {
  Settings(true);
  KEL_SyncLaunch(*window.GetLauncher()).QuorSync();
  EXPECT_TRUE(Exists(trees.dest + "/missing.txt"));
  EXPECT_TRUE(Exists(trees.dest + "/sonly_dir/inner/b.txt"));
  ASSERT_EQ(window.GetTaskManager()->GetTaskCount(), 1u) << "the processing replaced the scan";
  ExpectSummary();
}

TEST_F(SyncLaunch, PreviewClosedThenOpenedAgainFromTheTaskList) {
  Settings(true, false);
  KEL_SyncLaunch(*window.GetLauncher()).QuorSync();
  EXPECT_FALSE(Exists(trees.dest + "/missing.txt")) << "a closed preview changes nothing";
  KEL_TaskRef scan = Scan();
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->GetStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(scan->IsVisible(), 0);

  KEL_TaskListDlg list(&window, window.GetTaskManager(), 0);
  window.GetLauncher()->SetupTaskViews(&list);
  list.Start();
  Preview(true);
  EXPECT_EQ(list.ViewTaskOf(scan), 1);
  EXPECT_TRUE(Exists(trees.dest + "/missing.txt"));
  list.Refresh();
  ASSERT_EQ(list.GetRowIds().size(), 1u);
  EXPECT_NE(list.GetRowIds()[0], scan->GetTaskId()) << "the processing task took the scan's place";
}

// A processing phase the task manager refuses (both sides gone when the
// preview is accepted) leaves the preview as it was: the scan keeps its
// place in preview mode, nothing changed, and a second accept from the task
// list runs.
TEST_F(SyncLaunch, RefusedProcessingKeepsThePreviewForASecondAccept) {
  const std::string away = dir.path() + "/away";
  qrxtest::ReportCapture reports;
  // Both sides go away while the preview is open.
  auto preview = [&](QDialog* d) {
    auto* dialog = qobject_cast<KEL_SyncPreviewDlg*>(d);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return Scan() && Scan()->GetStatus() == KEL_STATE_COMPLETED; }, 30000));
    ASSERT_EQ(rename((dir.path() + "/trees").c_str(), away.c_str()), 0);
    dialog->Sync();
  };
  qrxtest::AnswerNextModal([&](QDialog* d) {
    auto* dialog = qobject_cast<KEL_SyncOperationDlg*>(d);
    ASSERT_NE(dialog, nullptr);
    dialog->GetDestEdit()->setText(QString::fromStdString(trees.dest));
    qrxtest::AnswerNextModal(preview);
    dialog->GetPreviewButton()->click();
  });
  KEL_SyncLaunch(*window.GetLauncher()).QuorSync();
  ASSERT_EQ(rename(away.c_str(), (dir.path() + "/trees").c_str()), 0);
  EXPECT_TRUE(reports.Has("Source and destination directories do not exist", KEL_LEVEL_ERROR));
  EXPECT_FALSE(Exists(trees.dest + "/missing.txt"));
  KEL_TaskRef scan = Scan();
  ASSERT_TRUE(scan);
  ASSERT_EQ(window.GetTaskManager()->GetTaskCount(), 1u);
  auto* engine = dynamic_cast<KEL_SyncManager*>(scan->GetProcessManager());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->GetSyncOperation()->GetProcessMode(), static_cast<uint32_t>(KEL_SYNC_PREVIEW_SCAN));

  KEL_TaskListDlg list(&window, window.GetTaskManager(), 0);
  window.GetLauncher()->SetupTaskViews(&list);
  list.Start();
  Preview(true);
  EXPECT_EQ(list.ViewTaskOf(scan), 1);
  EXPECT_TRUE(Exists(trees.dest + "/missing.txt"));
  ASSERT_EQ(window.GetTaskManager()->GetTaskCount(), 1u);
  EXPECT_NE(Scan()->GetTaskId(), scan->GetTaskId()) << "the processing took the scan's place";
}

TEST_F(SyncLaunch, WithoutPreview) {
  Settings(false);
  KEL_SyncLaunch(*window.GetLauncher()).QuorSync();
  EXPECT_TRUE(Exists(trees.dest + "/missing.txt"));
  KEL_TaskRef task = Scan();
  ASSERT_TRUE(task);
  EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED) << task->GetStatusString();
  ExpectSummary();
}

}  // namespace
