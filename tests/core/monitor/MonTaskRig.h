#pragma once
// A test's own task manager for change-monitor runs: the engines
// registered, a tasks folder below the test's folder, room for ten tasks,
// periodic jobs off; and folders of the test's own below its folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "core/engines/KEL_BuiltinEngines.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "tests/support/TestEnv.h"

namespace montest {

class MonTaskRig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    user.SetTasksDirectory((dir.path() + "/tasks").c_str());
    user.SetMaxTaskCount(10);
    manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
    ASSERT_EQ(manager->Init(1), 1);
  }
  void TearDown() override { manager.reset(); }

  // A folder of its own below the test's folder.
  std::string Folder(const std::string& name) {
    const std::string path = dir / name;
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    return path;
  }

  qrxtest::TempDir dir;
  KEL_QuorUserData user{nullptr};
  std::unique_ptr<KEL_TaskManager> manager;
};

}  // namespace montest
