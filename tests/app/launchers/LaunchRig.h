#pragma once
// The main window built offscreen as the program builds it, with the
// shipped classification plug-ins, a small fixture tree, runs of the real
// engines and a hook that records every window the launch path opens; the
// steps a test takes on the window's view and task list.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "core/base/KEL_ProcessState.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/tasks/KEL_ProcessDlg.h"
#include "gui/tasks/KEL_TaskListDlg.h"
#include "tests/core/tasks/TaskTestEngine.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "app/navigator/KEL_LocationController.h"

namespace launchrig {

inline constexpr const char* kDefaultPlugin = "Default File Classification Plugin";

// The main window and the user's steps on its file view.
class WindowRig : public ::testing::Test {
 protected:
  WindowRig() {
    // Errors a test provokes on purpose would open the message console on
    // the window's timer, modally, while a run's process dialog waits:
    // counted instead of shown.
    window.GetHooks()->viewConsole = [this] { ++consolesShown; };
  }

  // Opens `path` in the view and waits until it is read.
  bool Open(const std::string& path) {
    if (!window.GetLocationController()->OpenLocation(path.c_str(), 1, 1)) return false;
    return qrxtest::WaitUntil([&] { return !window.IsReading(); });
  }
  // The view's row of the item `name`, -1 for none.
  int RowOf(const std::string& name) {
    KEL_ExpModel* model = window.GetView()->GetFileModel();
    for (int row = 0; row < model->rowCount(); ++row) {
      if (name == model->GetItem(row)->name) return row;
    }
    return -1;
  }
  // Selects exactly the rows of `names`.
  void Select(const std::vector<std::string>& names) {
    QAbstractItemView* view = window.GetTreeWidget();
    view->clearSelection();
    for (const std::string& name : names) {
      const int row = RowOf(name);
      ASSERT_GE(row, 0) << name;
      view->selectionModel()->select(view->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
      view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                              QItemSelectionModel::NoUpdate);
    }
  }

  // Starts a task (`running`) in the window's task manager that runs until
  // `(*blocker)->Finish()`, so a task launched meanwhile has to wait.
  void StartBlocker(qrxtest::TaskTestEngine** blocker, KEL_TaskRef* running) {
    *blocker = new qrxtest::TaskTestEngine(window.GetConfigUser());
    ASSERT_EQ(window.GetTaskManager()->StartTask(KEL_TASK_HASH, *blocker, nullptr, KEL_START_NOW,
                                                 new qrxtest::TaskTestCtrl, running),
              1);
    ASSERT_TRUE((*running)->GetReady()->Wait(3000) == KEL_WAIT_SIGNALLED);
  }

  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window{context, nullptr};
  int consolesShown = 0;
};

// The window over the registered engines, whose process dialogs close
// themselves after a clean end; whatever else a run's end looks like, the
// user closes its process dialog once its task has ended (each one counted).
// A fixture's SetUp calls this one first, then sets its own options and
// builds the interface.
class RunRig : public WindowRig {
 protected:
  explicit RunRig(int closeEveryMs = 100) : m_closeEveryMs(closeEveryMs) {}

  void SetUp() override {
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    ASSERT_EQ(qrxtest::LoadContext(window), 1) << "product configuration beside the test program";
    window.GetConfigUser()->SetFirstStart(0);
    window.GetConfigUser()->SetAdvancedOption("Close Successfully Completed Operations", 1);
    closer.setInterval(m_closeEveryMs);
    QObject::connect(&closer, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<KEL_ProcessDlg*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->GetTask() || dialog->GetTask()->IsActive()) return;
      ++processShown;
      dialog->reject();
    });
    closer.start();
  }

  QTimer closer;
  int processShown = 0;

 private:
  int m_closeEveryMs;
};

class Rig : public WindowRig {
 protected:
  void SetUp() override {
    ASSERT_EQ(qrxtest::LoadContext(window), 1) << "product configuration beside the test program";
    window.GetConfigUser()->SetFirstStart(0);
    ASSERT_EQ(window.InitInterface(), 1);
    // Every window the launch path runs is recorded and then answered:
    // by default options are accepted and results windows closed.
    window.GetLauncher()->SetWindowHook([this](QDialog* dialog) {
      shown.push_back(dialog->metaObject()->className());
      titles.push_back(dialog->windowTitle().toStdString());
      if (answer) {
        answer(dialog);
        return;
      }
      QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
    });
    // The process dialog that follows a task is closed once its task has
    // ended, as a user would; each one closed is counted.
    poll = std::make_unique<QTimer>();
    QObject::connect(poll.get(), &QTimer::timeout, [this] {
      auto* dialog = dynamic_cast<KEL_ProcessDlg*>(QApplication::activeModalWidget());
      if (!dialog || dialog->GetTask()->IsActive()) return;
      ++progressShown;
      dialog->CloseDialog();
    });
    poll->start(20);
  }
  void TearDown() override { poll.reset(); }

  // The usual tree: two copies of one file, a single file and a text file
  // in a subfolder.
  std::string MakeTree() {
    tree.WriteFile("in/one.bin", std::string(3000, 'a'));
    tree.WriteFile("in/sub/one copy.bin", std::string(3000, 'a'));
    tree.WriteFile("in/sub/notes.txt", std::string(70, 'b'));
    tree.WriteFile("in/other.log", "c");
    return tree / "in";
  }

  // Every listed task, oldest first.
  std::vector<KEL_TaskRef> Tasks() { return window.GetTaskManager()->GetTaskList()->GetTasks(); }
  // The one task the launch submitted (the newest).
  KEL_TaskRef Newest() {
    std::vector<KEL_TaskRef> tasks = Tasks();
    return tasks.empty() ? KEL_TaskRef() : tasks.back();
  }
  // Views a task as the task list does: its own window over the list.
  void ViewFromTaskList(const KEL_TaskRef& task) {
    KEL_TaskListDlg list(&window, window.GetTaskManager(), 0);
    window.GetLauncher()->SetupTaskViews(&list);
    list.ViewTaskOf(task);
  }

  qrxtest::TempDir tree;
  std::vector<std::string> shown;
  std::vector<std::string> titles;
  // Answers a window instead of the default (accept) when set.
  std::function<void(QDialog*)> answer;
  std::unique_ptr<QTimer> poll;
  int progressShown = 0;
};

}  // namespace launchrig
