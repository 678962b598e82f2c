// A saved classification command (type 2) run through the task manager:
// native and XML forms, the automatic report of mode 0 and none in mode 2.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/classify/KEL_ClsManager.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/support/SavedCommandRun.h"

namespace {

namespace fs = std::filesystem;

// Adds the built-in engines, a plug-in and a small source folder to the task manager rig. Tests
// build a command with Command, start it with RunCommand and count the saved reports with Reports.
class ClsCommandTest : public qrxtest::TaskManagerRig {
 protected:
  void SetUp() override {
    TaskManagerRig::SetUp();
    user.SetDataDirectory((dir.path() + "/data").c_str());
    ASSERT_EQ(1, KEL_RegisterEngines());
    const std::string plugin = dir.WriteFile(
        "p.xml",
        "<plugin name='Cmd Plugin'><version>1.0</version><quorix>5.0.0</quorix>"
        "<class name='Notes'><rules><extension>TXT</extension></rules></class>"
        "<group name='Docs'><class>Notes</class></group>"
        "<group name='Unknown Files'></group></plugin>");
    ASSERT_EQ(1, user.GetModuleList()->ImportModule(nullptr, &user, plugin.c_str()));
    // Two TXT files and one BIN file, each with its own relative path as content. The plug-in has
    // no rule for BIN, so c.bin ends up under Unknown Files.
    for (const char* f : {"src/a.txt", "src/b.txt", "src/c.bin"}) dir.WriteFile(f, f);
  }

  // A type-2 command over the source folder, saving a text report.
  std::unique_ptr<KEL_Command> Command(const char* name, uint32_t mode) {
    KEL_ClsOperation op(&user);
    op.InitDefaultOptions();
    op.SetPluginName("Cmd Plugin");
    op.SetProcessMode(mode);
    op.SetActionValue((dir.path() + "/dest").c_str());
    // Asked for in every mode, so a missing report after mode 2 comes from the mode and not from
    // the settings.
    op.SetSaveReport(1);
    op.SetReportType(1);
    // This is a folder; Reports counts the entries in it.
    op.SetReportFile((dir.path() + "/reports").c_str());
    auto command = std::make_unique<KEL_Command>(&user);
    command->SetName(name);
    command->SetType(2);
    command->SetInputsMode(KEL_CMD_INPUTS_SAVED_LIST);
    command->SetInputs(std::vector<std::string>{dir.path() + "/src"}, std::vector<std::string>{});
    // The operation is local and ends with this function, so it is written into the command's data
    // once all its options are set. The check is an EXPECT because a function that returns a value
    // cannot use ASSERT.
    EXPECT_EQ(1, op.Serialize(command->GetData()));
    return command;
  }

  // Runs a saved command; `count` tasks are then in the list.
  KEL_TaskRef RunCommand(const char* nameOrPath, uint32_t count) {
    KEL_TaskRef task = qrxtest::RunSavedCommand(manager.get(), nameOrPath);
    // Finished tasks stay in the list, so the count grows with each run: 1 after the first
    // command, 2 after the second.
    EXPECT_EQ(manager->GetTaskCount(), count);
    return task;
  }

  size_t Reports() {
    std::error_code ec;
    size_t n = 0;
    // If the folder is missing, the error code is set and the iterator equals the end, so the
    // result is 0.
    for (auto it = fs::directory_iterator(dir.path() + "/reports", ec);
         it != fs::directory_iterator(); ++it) {
      ++n;
    }
    return n;
  }
};

TEST_F(ClsCommandTest, SavedCommandsRunNativeAndXmlAndOnlyModeZeroSavesItsReport) {
  fs::create_directories(dir.path() + "/reports");
  {  // Native, mode 0: classified, results shown, the report saved.
    KEL_CommandInfo* info = nullptr;
    // The command object lives only until the end of this statement; the run below refers to it by
    // its name.
    ASSERT_EQ(1, user.GetCommandList()->AddCommand(Command("Sort", 0).get(), &info));
    KEL_TaskRef task = RunCommand("Sort", 1);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetTaskType(), static_cast<uint32_t>(KEL_TASK_CLASSIFY));
    EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
    EXPECT_EQ(task->GetResultCount(), 3u);
    EXPECT_EQ(task->GetShowResults(), 1);
    // Polled, because the report may appear only after the task has been returned as completed.
    EXPECT_TRUE(qrxtest::WaitFor([&] { return Reports() == 1; }));
  }
  {  // XML, mode 2: copied, no report.
    const std::string xml = dir.path() + "/copy.xml";
    ASSERT_EQ(1, Command("Copy Sorted", 2)->ExportXml(xml.c_str(), KEL_COMMAND_XML_CREATE));
    // The same call takes a path to an exported file instead of the name of a saved command.
    KEL_TaskRef task = RunCommand(xml.c_str(), 2);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
    EXPECT_TRUE(fs::exists(dir.path() + "/dest/Docs/Notes/a.txt"));
    EXPECT_TRUE(fs::exists(dir.path() + "/dest/Unknown Files/Unknown Files (BIN)/c.bin"));
    EXPECT_EQ(task->GetShowResults(), 0);
    // Still only the report of the first run, although this command asked for one too.
    EXPECT_EQ(Reports(), 1u);
  }
}

TEST_F(ClsCommandTest, AFileChangingCommandIsRecognisedByItsMode) {
  KEL_ClsCommandOperation op(&user);
  op.InitDefaultOptions();
  // The default options do not change files; only a mode set afterwards does.
  EXPECT_EQ(op.IsChangingFiles(), 0);
  // Mode 1 counts as changing too, although it only creates links and leaves the sources alone.
  for (uint32_t mode = 1; mode <= 5; ++mode) {
    op.GetOperation()->SetProcessMode(mode);
    EXPECT_EQ(op.IsChangingFiles(), 1) << mode;
  }
  // Asked by type alone, with no mode to look at, the answer for classification is that it changes
  // files.
  EXPECT_EQ(KEL_IsCommandTypeChangingFiles(2), 1);
}

}  // namespace
