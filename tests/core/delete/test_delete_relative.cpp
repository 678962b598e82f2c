// A delete started through the task manager with a relative input folder
// (from a saved command, -exec, or typed) works as with the absolute path,
// whatever the working folder of the process becomes later.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/delete/KEL_DelManager.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/tasks/KEL_Operation.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "platform/containers/KEL_List.h"
#include "tests/core/tasks/TaskManagerRig.h"

namespace {

// Changes the working folder for one scope and puts the former one back.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& to) : m_before(::getcwd(nullptr, 0), &std::free) {
    m_ok = m_before && ::chdir(to.c_str()) == 0;
  }
  ~WorkingFolder() {
    if (m_before) {
      EXPECT_EQ(::chdir(m_before.get()), 0) << std::strerror(errno);
    }
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  bool ok() const { return m_ok; }

 private:
  std::unique_ptr<char, decltype(&std::free)> m_before;
  bool m_ok = false;
};

class DeleteRelative : public qrxtest::TaskManagerRig {
 protected:
  void SetUp() override {
    TaskManagerRig::SetUp();
    ASSERT_EQ(KEL_RegisterEngines(), 1);
  }
};

// The input holds only folders: one empty, one with a file, one with a
// folder below; every spelling of it goes whole, as the absolute path does.
// A spelling with a ".." name is refused (the folder a link before it leads
// to is not the text's): the input stays and the run says so.
TEST_F(DeleteRelative, ARelativeInputOfOnlyFoldersIsDeletedAsTheAbsolutePath) {
  struct Row {
    const char* what;
    std::string input;  // as given; relative ones to base/work
    std::string refused;  // the input as the run logs it when refused
  };
  const std::string base = dir.path() + "/base";
  const Row rows[] = {
      {"relative", "in0", ""},
      {"relative with ./ and a trailing /", "./in1/", ""},
      {"relative, one level down", "sub/in2", ""},
      {"absolute", base + "/work/in3", ""},
      {"relative through ..", "../work/in4", base + "/work/../work/in4"},
      {"absolute through ..", base + "/work/../work/in5", base + "/work/../work/in5"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string in = base + "/work/" + (n == 2 ? "sub/" : "") + "in" + std::to_string(n);
    ++n;
    std::filesystem::create_directories(in + "/empty");
    std::filesystem::create_directories(in + "/deeper/deepest");
    dir.WriteFile(in.substr(dir.path().size() + 1) + "/full/f.txt", "file");

    KEL_TaskRef task;
    {
      WorkingFolder cwd(base + "/work");
      ASSERT_TRUE(cwd.ok());
      KEL_DelCommandOperation command(&user);
      KEL_List<uint32_t> dirs, files;
      dirs.AddItem(KEL_INPUT_DIRECTORY, row.input.c_str());
      ASSERT_EQ(KEL_DoDelete(manager.get(), &command, &dirs, &files, "relative", &task,
                             KEL_START_NOW, nullptr),
                1);
    }
    // The run goes on from another working folder.
    WorkingFolder elsewhere(dir.path());
    ASSERT_TRUE(task);
    ASSERT_TRUE(qrxtest::WaitFor(
        [&] {
          const uint32_t s = task->GetStatus();
          return s != KEL_STATE_PENDING && s != KEL_STATE_RUNNING && s != KEL_STATE_PAUSED;
        },
        30000));
    std::string log;
    if (KEL_QuorProcessManager* engine = task->GetProcessManager()) {
      for (const KEL_ProcessOp& op : engine->GetProcessLog()->CopyOperationList())
        log += std::string(op.GetDescription()) + " | " + op.GetName() + "\n";
    }
    struct stat st {};
    if (!row.refused.empty()) {
      EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED_ERRORS) << log;
      EXPECT_EQ(log, "Not Deleted - the path has a \"..\" component | " + row.refused + "\n");
      EXPECT_EQ(::lstat((in + "/full/f.txt").c_str(), &st), 0) << "the input stays";
      continue;
    }
    EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED) << log;
    EXPECT_EQ(log, "");
    EXPECT_NE(::lstat(in.c_str(), &st), 0) << "the input went, as with its absolute path";
    EXPECT_EQ(::lstat((base + "/work").c_str(), &st), 0) << "only the input";
  }
}

}  // namespace
