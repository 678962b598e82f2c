#pragma once
// A running task manager with every engine registered, over a user
// configuration whose tasks and data folders lie in the test's temporary
// folder, and helpers that run a task to its end and load its results the
// way the program does before it opens a result window. Also a closer for
// the progress dialog of an export.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_ProgressObj.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace hashtest {

class TaskRunRig : public ::testing::Test {
 protected:
  void SetUp() override {
    // A standard product's configuration, as the program has it.
    product.SetProductType(KEL_QUOR_PRODUCT_STANDARD);
    user.SetProductType(KEL_QUOR_PRODUCT_STANDARD);
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    tasksDir = dir / "tasks";
    dataDir = dir / "data";
    ASSERT_EQ(mkdir(tasksDir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dataDir.c_str(), 0700), 0);
    user.SetTasksDirectory(tasksDir.c_str());
    user.SetDataDirectory(dataDir.c_str());
    user.SetMaxTaskCount(10);
    manager = std::make_unique<KEL_TaskManager>(&product, &user, nullptr);
    ASSERT_EQ(manager->Init(1), 1);
  }
  void TearDown() override { manager.reset(); }

  // Waits (bounded) until the task has ended and the task manager is done
  // with it, then loads its saved results into its engine. The status.
  uint32_t Finish(const KEL_TaskRef& task, bool load = true) {
    EXPECT_TRUE(qrxtest::WaitUntil([&] {
      const uint32_t s = task->GetStatus();
      return s != KEL_STATE_PENDING && s != KEL_STATE_RUNNING && s != KEL_STATE_PAUSED &&
             task->GetReady()->Wait(0) == KEL_WAIT_SIGNALLED;
    }, 20000));
    if (load) {
      EXPECT_EQ(task->LoadState(tasksDir.c_str()), 1);
    }
    return task->GetStatus();
  }

  qrxtest::TempDir dir;
  std::string tasksDir;
  std::string dataDir;
  KEL_AppContext context;
  KEL_QuorConfig& product = *context.GetConfig();
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  std::unique_ptr<KEL_TaskManager> manager;
};

// Closes the progress dialog of an export once its job has ended.
class ProgressCloser {
 public:
  ProgressCloser() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = dynamic_cast<KEL_ProgressDlg*>(QApplication::activeModalWidget());
      if (!dialog) return;
      const uint32_t state = dialog->GetProgressObj()->GetProcessStatus();
      if (state == 11 || state == 10) return;
      lastState = static_cast<int>(state);
      ++closed;
      dialog->reject();
    });
    timer_.start();
  }
  int closed = 0;
  int lastState = -1;

 private:
  QTimer timer_;
};

// The output of a command line (the checksum tools).
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace hashtest
