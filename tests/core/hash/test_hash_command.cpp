// A saved hash command (type 5) run through the task manager: native, XML
// and damaged settings; the automatic report and the result window flag.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/hash/KEL_HashManager.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/support/SavedCommandRun.h"

namespace {

namespace fs = std::filesystem;

// Runs saved hash commands from start to end against one small source tree. The reports go to a
// folder beside that tree, so a report written by one run never becomes an input of the next.
class HashCommandTest : public qrxtest::TaskManagerRig {
 protected:
  void SetUp() override {
    TaskManagerRig::SetUp();
    user.SetDataDirectory((dir.path() + "/data").c_str());
    ASSERT_EQ(1, KEL_RegisterEngines());
    // Each file holds its own relative path as content. These three files are the three results
    // expected of every run below.
    for (const char* f : {"src/a.txt", "src/b.txt", "src/sub/c.bin"}) dir.WriteFile(f, f);
    fs::create_directories(dir.path() + "/reports");
  }

  // Builds a type 5 command with the source folder as its only input. An intact one holds the
  // serialized operation with its report settings; a damaged one holds a lone signature field.
  std::unique_ptr<KEL_Command> Command(const char* name, int damaged) {
    KEL_HashOperation op(&user);
    op.InitDefaultOptions();
    op.SetSignatureType(1);
    op.SetSaveReport(1);
    op.SetReportType(1);
    op.SetReportFile((dir.path() + "/reports").c_str());
    auto command = std::make_unique<KEL_Command>(&user);
    command->SetName(name);
    command->SetType(5);
    command->SetInputsMode(KEL_CMD_INPUTS_SAVED_LIST);
    command->SetInputs(std::vector<std::string>{dir.path() + "/src"}, std::vector<std::string>{});
    if (damaged) {
      // No "ProcessOptions": the settings cannot be read.
      command->GetData()->AddField("SignatureType", static_cast<uint32_t>(1));
    } else {
      EXPECT_EQ(1, op.Serialize(command->GetData()));
    }
    return command;
  }

  // Runs a saved command; `count` tasks are then in the list.
  KEL_TaskRef RunCommand(const char* nameOrPath, uint32_t count) {
    KEL_TaskRef task = qrxtest::RunSavedCommand(manager.get(), nameOrPath);
    EXPECT_EQ(manager->GetTaskCount(), count);
    return task;
  }

  // Counts the entries of the report folder. If it cannot be opened, the iterator starts at its
  // end and the count is 0.
  size_t Reports() {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir.path() + "/reports", ec);
         it != fs::directory_iterator(); ++it)
      ++n;
    return n;
  }
};

// The three runs share one manager and finished tasks stay listed, hence the growing counts 1, 2
// and 3.
TEST_F(HashCommandTest, SavedCommandsRunNativeXmlAndDamaged) {
  {
    KEL_CommandInfo* info = nullptr;
    // The command built here is destroyed at the end of this statement; the run then finds it by
    // name.
    ASSERT_EQ(1, user.GetCommandList()->AddCommand(Command("Hash", 0).get(), &info));
    KEL_TaskRef task = RunCommand("Hash", 1);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetTaskType(), static_cast<uint32_t>(KEL_TASK_HASH));
    EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
    EXPECT_EQ(task->GetResultCount(), 3u);
    EXPECT_EQ(task->GetShowResults(), 1);
    // The report may appear after the task is already marked completed, so it is waited for, not
    // checked at once.
    EXPECT_TRUE(qrxtest::WaitFor([&] { return Reports() == 1; }));
  }
  {
    const std::string xml = dir.path() + "/hash.xml";
    ASSERT_EQ(1, Command("Hash Xml", 0)->ExportXml(xml.c_str(), KEL_COMMAND_XML_CREATE));
    KEL_TaskRef task = RunCommand(xml.c_str(), 2);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
    EXPECT_EQ(task->GetResultCount(), 3u);
  }
  {
    KEL_CommandInfo* info = nullptr;
    ASSERT_EQ(1, user.GetCommandList()->AddCommand(Command("Damaged", 1).get(), &info));
    KEL_TaskRef task = RunCommand("Damaged", 3);
    ASSERT_TRUE(task);
    // Unreadable settings do not fail the run: it still completes and hashes all three files.
    EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
    EXPECT_EQ(task->GetResultCount(), 3u);
  }
  EXPECT_EQ(KEL_IsCommandTypeChangingFiles(5), 0);
}

}  // namespace
