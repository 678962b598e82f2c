// Saved organize commands: the type-1 settings through the command store,
// and a saved command (native and XML) run by name, always directly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "tests/core/organizer/HsmRunRig.h"
#include "tests/support/SavedCommandRun.h"

using hsmtest::AddOp;

namespace {

class HsmCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    ASSERT_EQ(mkdir((dir.path() + "/data").c_str(), 0700), 0);
    user.SetDataDirectory((dir.path() + "/data").c_str());
    user.SetTasksDirectory((dir.path() + "/tasks").c_str());
    user.SetMaxTaskCount(10);
  }

  // "Tidy": moves the ".txt" files of its saved input folder `in` into
  // `out`; saved with preview on, which a saved command's run ignores.
  std::unique_ptr<KEL_Command> Make(const std::string& in, const std::string& out) {
    auto command = std::make_unique<KEL_Command>(&user);
    command->SetName("Tidy");
    command->SetType(1);
    command->SetInputs(std::vector<std::string>{in}, std::vector<std::string>{});
    KEL_HsmCommandOperation op(&user);
    AddOp(op.GetList(), &user, "texts", "TXT", KEL_HSM_MOVE_TO, out);
    op.GetList()->SetProcessMode(KEL_HSM_MODE_PREVIEW);
    op.GetList()->GetOperation(0)->GetOptions()->SetStreamCount(2);
    command->GetData()->Clear();
    EXPECT_EQ(op.Serialize(command->GetData()), 1);
    return command;
  }

  // Runs `name` through a task manager; the status of its task.
  uint32_t RunByName(const char* name) {
    auto manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
    EXPECT_EQ(manager->Init(1), 1);
    KEL_TaskRef task = qrxtest::RunSavedCommand(manager.get(), name);
    if (!task) return 99;
    EXPECT_EQ(task->GetTaskType(), KEL_TASK_ORGANIZE) << "a direct run";
    EXPECT_TRUE(qrxtest::TaskEnded(task));
    return task->GetStatus();
  }

  qrxtest::TempDir dir;
  KEL_QuorUserData user{nullptr};
};

TEST_F(HsmCommand, SavedCommandsRunDirectlyFromTheStoreAndFromXml) {
  dir.WriteFile("in1/a.txt", "one");
  dir.WriteFile("in1/keep.dat", "stay");
  auto command = Make(dir / "in1", dir / "out1");
  EXPECT_EQ(KEL_IsCommandTypeChangingFiles(1), 1);
  KEL_CommandInfo* info = nullptr;
  ASSERT_EQ(user.GetCommandList()->AddCommand(command.get(), &info), 1);
  EXPECT_EQ(RunByName("Tidy"), KEL_STATE_COMPLETED);
  EXPECT_EQ(qrxtest::ReadFile(dir / "out1/in1/a.txt"), "one");
  EXPECT_EQ(qrxtest::ReadFile(dir / "in1/keep.dat"), "stay");

  // The same command as a command file, with another folder.
  dir.WriteFile("in2/b.txt", "two");
  auto other = Make(dir / "in2", dir / "out2");
  const std::string xml = dir / "tidy.xml";
  ASSERT_EQ(other->ExportXml(xml.c_str(), 0), 1);
  const std::string text = qrxtest::ReadFile(xml);
  EXPECT_NE(text.find("<preview>yes</preview>"), std::string::npos) << text;
  EXPECT_NE(text.find("<do mode='MOVE-TO'>"), std::string::npos) << text;
  KEL_Command loaded(&user);
  ASSERT_EQ(loaded.Load(nullptr, xml.c_str()), 1);
  std::unique_ptr<KEL_CommandOperation> op;
  ASSERT_EQ(loaded.LoadOperation(&op), 1);
  auto* hsm = dynamic_cast<KEL_HsmCommandOperation*>(op.get());
  ASSERT_NE(hsm, nullptr);
  EXPECT_EQ(hsm->GetList()->GetCount(), 1u);
  EXPECT_EQ(hsm->GetList()->GetOperation(0)->GetOptions()->GetStreamCount(), 2u);
  EXPECT_EQ(RunByName(xml.c_str()), KEL_STATE_COMPLETED);
  EXPECT_EQ(qrxtest::ReadFile(dir / "out2/in2/b.txt"), "two");
  struct stat st;
  EXPECT_NE(stat((dir / "in2/b.txt").c_str(), &st), 0) << "moved";
}

}  // namespace
