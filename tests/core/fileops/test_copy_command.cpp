// Saved copy and move commands: the stored and XML forms of the copy
// operation, and a saved move run by name through the task manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleName.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/SavedCommandRun.h"
#include "tests/support/TestEnv.h"

namespace {

// Builds copy and move commands, stores them in both file forms, loads them back, and runs one as
// a task. Make serializes a configured operation into a command's data, and Loaded turns such data
// back into a typed operation, so a test can compare what went in with what came out or edit it
// and store it again. The tests share the temporary folder and the user data, and rely on SetUp
// having registered the engines.
class CopyCommand : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
  // registered engines.
  void SetUp() override { ASSERT_EQ(KEL_RegisterEngines(), 1); }

  // A command of `type` whose operation copies into `dest` with one rule
  // and non-default options.
  std::unique_ptr<KEL_Command> Make(uint32_t type, const std::string& dest) {
    auto command = std::make_unique<KEL_Command>(&user);
    command->SetName("Backup");
    command->SetType(type);
    command->SetInputs(std::vector<std::string>{dir / "in"}, std::vector<std::string>{});
    KEL_CopyCommandOperation op(&user, type);
    EXPECT_EQ(op.GetOperation()->SetDestDirectory(dest.c_str()), 1);
    KEL_ProcessOptions* o = op.GetOperation()->GetProcessOptions();
    o->SetOverwriteMode(KEL_OVERWRITE_GEN_NAME);
    o->SetStreamCount(3);
    o->SetDoVerify(1);
    o->SetCopyMetaData(KEL_COPY_META_TIME);
    KEL_SearchRuleFactory factory(&user);
    KEL_SearchRule* rule = nullptr;
    EXPECT_EQ(op.GetOperation()->GetSearchRules()->AddRule(&factory, "NAME", &rule), 1);
    // If AddRule fails, `rule` is still null and the cast gives null too, so the test reports the
    // failed EXPECT instead of crashing here.
    if (auto* name = dynamic_cast<KEL_SearchRuleName*>(rule)) name->SetValue("*.txt");
    command->GetData()->Clear();
    EXPECT_EQ(op.Serialize(command->GetData()), 1);
    return command;
  }
  // Hands ownership from the base pointer to the typed one: release() gives the object up without
  // deleting it, so one unique_ptr deletes it. The result is null when the stored operation is of
  // another type.
  std::unique_ptr<KEL_CopyCommandOperation> Loaded(const KEL_Command& command) {
    std::unique_ptr<KEL_CommandOperation> op;
    EXPECT_EQ(command.LoadOperation(&op), 1);
    auto* copy = dynamic_cast<KEL_CopyCommandOperation*>(op.get());
    EXPECT_NE(copy, nullptr);
    op.release();
    return std::unique_ptr<KEL_CopyCommandOperation>(copy);
  }

  // Declared before `user` and so destroyed after it: the folder object outlives the user data.
  qrxtest::TempDir dir;
  KEL_QuorUserData user{nullptr};
};

TEST_F(CopyCommand, CopyAndMoveCommandsRoundTripNativelyAndAsXml) {
  const std::string odd = "/backup/a & b < c 'q' \"d\"";
  // 3000 characters with the slash, below the 4096 that the bounds test expects to be refused.
  const std::string longDest = "/" + std::string(2999, 'L');
  for (uint32_t type : {6u, 7u}) {
    for (const std::string& dest : {odd, longDest}) {
      SCOPED_TRACE("type " + std::to_string(type) + " dest " + dest.substr(0, 20));
      auto command = Make(type, dest);
      // Each of the four type and destination passes uses the same two paths, so saving has to
      // replace what the pass before left.
      const std::string native = dir / "c.qzn", xml = dir / "c.xml";
      ASSERT_EQ(command->Save(native.c_str()), 1);
      ASSERT_EQ(command->ExportXml(xml.c_str(), 0), 1);
      for (const std::string& path : {native, xml}) {
        KEL_Command loaded(&user);
        ASSERT_EQ(loaded.Load(nullptr, path.c_str()), 1) << path;
        EXPECT_EQ(loaded.GetType(), type);
        auto op = Loaded(loaded);
        ASSERT_TRUE(op);
        const KEL_CopyOperation* copy = op->GetOperation();
        EXPECT_EQ(copy->GetDestDirectory(), dest);
        // Make never calls SetDoMove, so the 1 for type 7 and the 0 for type 6 have to follow from
        // the type.
        EXPECT_EQ(copy->GetProcessOptions()->GetDoMove(), type == 7 ? 1u : 0u)
            << "the command type carries the move";
        EXPECT_EQ(copy->GetProcessOptions()->GetOverwriteMode(), KEL_OVERWRITE_GEN_NAME);
        EXPECT_EQ(copy->GetProcessOptions()->GetStreamCount(), 3u);
        EXPECT_EQ(copy->GetProcessOptions()->GetDoVerify(), 1u);
        EXPECT_EQ(copy->GetProcessOptions()->GetCopyMetaData(), KEL_COPY_META_TIME);
        EXPECT_EQ(copy->GetSearchRules()->GetRuleCount(), 1u);
        EXPECT_EQ(op->IsChangingFiles(), 1);
      }
    }
  }
}

TEST_F(CopyCommand, XmlDestinationIsRequiredAndBounded) {
  auto command = Make(6, "/PLACEHOLDER");
  const std::string xml = dir / "c.xml";
  ASSERT_EQ(command->ExportXml(xml.c_str(), 0), 1);
  const std::string text = qrxtest::ReadFile(xml);
  // The offset stays valid for each case below because each edits a new copy of `text`.
  const size_t at = text.find("/PLACEHOLDER");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(text.find("\t<dest>/PLACEHOLDER</dest>"), std::string::npos) << text;
  struct Case {
    std::string dest;
    const char* report;
  } cases[] = {{"/" + std::string(4095, 'x'), "DEST value is too long"},
               {"", "DEST value is missing"}};
  for (const Case& c : cases) {
    std::string changed = text;
    // Swaps only the 12 placeholder characters, so the empty case leaves the element in place with
    // nothing in it.
    changed.replace(at, std::strlen("/PLACEHOLDER"), c.dest);
    const std::string path = dir / "bad.xml";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(changed.data(), 1, changed.size(), f);
    std::fclose(f);
    // Declared ahead of Load so that it is in place when the report is raised.
    qrxtest::ReportCapture reports;
    KEL_Command loaded(&user);
    EXPECT_EQ(loaded.Load(nullptr, path.c_str()), 0);
    EXPECT_TRUE(reports.HasSubstring(c.report)) << testing::PrintToString(reports.texts());
  }
}

TEST_F(CopyCommand, ASavedMoveRunsAsACopyTaskThatMoves) {
  dir.WriteFile("in/a.txt", "alpha");
  dir.WriteFile("in/sub/b.txt", "beta");
  ASSERT_EQ(mkdir((dir.path() + "/data").c_str(), 0700), 0);
  user.SetDataDirectory((dir.path() + "/data").c_str());
  user.SetTasksDirectory((dir.path() + "/tasks").c_str());
  user.SetMaxTaskCount(10);
  auto command = Make(7, dir / "out");
  // The saved operation has no rules here: the input folder goes at the end.
  {
    // Loaded has to come before Clear, because it reads the very data that Clear empties.
    auto op = Loaded(*command);
    op->GetOperation()->GetSearchRules()->ClearAll();
    command->GetData()->Clear();
    ASSERT_EQ(op->Serialize(command->GetData()), 1);
  }
  KEL_CommandInfo* info = nullptr;
  ASSERT_EQ(user.GetCommandList()->AddCommand(command.get(), &info), 1);
  auto manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
  ASSERT_EQ(manager->Init(1), 1);
  // The name is the one Make gave the command, which AddCommand has put in the user's list by now.
  KEL_TaskRef task = qrxtest::RunSavedCommand(manager.get(), "Backup");
  ASSERT_TRUE(task);
  // A move has no task type of its own here: type 7 also runs as a copy task.
  EXPECT_EQ(task->GetTaskType(), KEL_TASK_COPY);
  ASSERT_TRUE(qrxtest::TaskEnded(task));
  EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
  // The input folder keeps its own name below the destination: in/a.txt arrives as out/in/a.txt.
  EXPECT_EQ(qrxtest::ReadFile(dir / "out/in/a.txt"), "alpha");
  EXPECT_EQ(qrxtest::ReadFile(dir / "out/in/sub/b.txt"), "beta");
  struct stat st;
  EXPECT_NE(stat((dir / "in").c_str(), &st), 0) << "moved, not copied";
  // Destroys the manager while `task` is still held; leaving it to the end of the scope would
  // release `task` first.
  manager.reset();
}

}  // namespace
