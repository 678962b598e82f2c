// The saved-command loader both routes share: which commands load with
// which inputs, and which are refused and why, by the caller's policy (the
// task manager's: command files, the given lists for every mode; the
// program's: a running command refused, the selection or the shown folder,
// nothing of the user in command mode).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_SavedCommandLoader.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "tests/support/TestEnv.h"

namespace {

using Loader = KEL_SavedCommandLoader;
using Paths = std::vector<std::string>;

class SavedCommandLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, mkdir((dir.path() + "/data").c_str(), 0700));
    user.SetDataDirectory((dir.path() + "/data").c_str());
    ASSERT_EQ(1, KEL_RegisterEngines());
  }
  void TearDown() override { ASSERT_EQ(1, KEL_RegisterEngines()); }
  std::unique_ptr<KEL_Command> Command(const char* name, uint32_t type, uint32_t inputsMode) {
    auto command = std::make_unique<KEL_Command>(&user);
    command->SetName(name);
    command->SetType(type);
    command->SetInputsMode(inputsMode);
    command->SetInputs(Paths{"/saved/dir one"}, Paths{"/saved/f.txt"});
    return command;
  }
  KEL_CommandInfo* Save(std::unique_ptr<KEL_Command> command) {
    KEL_CommandInfo* info = nullptr;
    EXPECT_EQ(1, user.GetCommandList()->AddCommand(command.get(), &info));
    return info;
  }

  qrxtest::TempDir dir;
  KEL_QuorUserData user{nullptr};
};

TEST_F(SavedCommandLoader, LoadsByInputsModeAndRefusesByPolicy) {
  Save(Command("Saved", 5, KEL_CMD_INPUTS_SAVED_LIST))->SetTaskId(7);
  Save(Command("Ask", 5, KEL_CMD_INPUTS_USER_PARAMS));
  Save(Command("Here", 5, KEL_CMD_INPUTS_CURRENT_DIR));
  Save(Command("Odd", 5, 7));
  Save(Command("Busy", 5, KEL_CMD_INPUTS_SAVED_LIST))->SetRunning(1);
  Save(Command("Strange", 40, KEL_CMD_INPUTS_SAVED_LIST));
  Save(Command("Sizes", 3, KEL_CMD_INPUTS_SAVED_LIST));
  const std::string file = dir.path() + "/exported.qzn";
  ASSERT_EQ(1, Command("From file", 5, KEL_CMD_INPUTS_SAVED_LIST)->Save(file.c_str()));
  const std::string garbage = dir.path() + "/garbage.qzn";
  {
    FILE* out = std::fopen(garbage.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("not a command\n", out);
    std::fclose(out);
  }

  Loader::Policy core;
  core.commandFiles = 1;
  core.givenForCurrentDir = 1;
  core.runnerRequired = 1;
  Loader::Policy gui;
  gui.refuseRunning = 1;
  gui.shownFolder = "/shown";
  Loader::Policy guiAtRoot = gui;
  guiAtRoot.shownFolder = nullptr;
  Loader::Policy commandMode = gui;
  commandMode.commandMode = 1;
  commandMode.shownFolder = nullptr;
  const std::map<std::string, const Loader::Policy*> policies = {
      {"core", &core}, {"gui", &gui}, {"gui at root", &guiAtRoot}, {"command mode", &commandMode}};

  struct Case {
    std::string name;
    std::string policy;
    int hasInputs;
    Loader::Result result;
    int given;          // the run takes the caller's lists
    Paths dirs;         // else these folders
    uint32_t lastTask;  // the task it started before
  };
  const Paths saved = {"/saved/dir one"};
  const uint32_t none = 0xFFFFFFFFu;
  const std::vector<Case> cases = {
      // A saved list runs on itself whatever is given.
      {"Saved", "core", 1, Loader::kLoaded, 0, saved, 7},
      {"Saved", "gui", 0, Loader::kLoaded, 0, saved, 7},
      {"Saved", "command mode", 0, Loader::kLoaded, 0, saved, 7},
      // The user's inputs: both lists, and a user.
      {"Ask", "core", 1, Loader::kLoaded, 1, {}, none},
      {"Ask", "core", 0, Loader::kNeedsInputs, 0, {}, none},
      {"Ask", "gui", 1, Loader::kLoaded, 1, {}, none},
      {"Ask", "gui", 0, Loader::kNeedsInputs, 0, {}, none},
      {"Ask", "command mode", 1, Loader::kNeedsInputs, 0, {}, none},
      // The current folder: the shown one in the program, the given lists
      // in core.
      {"Here", "core", 1, Loader::kLoaded, 1, {}, none},
      {"Here", "core", 0, Loader::kNeedsInputs, 0, {}, none},
      {"Here", "gui", 0, Loader::kLoaded, 0, {"/shown"}, none},
      {"Here", "gui at root", 1, Loader::kAtRoot, 0, {}, none},
      {"Here", "command mode", 1, Loader::kNeedsUser, 0, {}, none},
      // A mode none of the three: the program refuses it, core takes the
      // given lists as for any mode but the saved list.
      {"Odd", "gui", 1, Loader::kBadInputsMode, 0, {}, none},
      {"Odd", "core", 1, Loader::kLoaded, 1, {}, none},
      // A running command: only the program refuses it.
      {"Busy", "gui", 0, Loader::kRunning, 0, {}, none},
      {"Busy", "core", 0, Loader::kLoaded, 0, saved, none},
      // Names and command files.
      {"No such", "core", 1, Loader::kNoSuchCommand, 0, {}, none},
      {"No such", "gui", 1, Loader::kNoSuchCommand, 0, {}, none},
      {file, "core", 0, Loader::kLoaded, 0, saved, none},
      {file, "gui", 0, Loader::kNoSuchCommand, 0, {}, none},
      {garbage, "core", 0, Loader::kFileUnreadable, 0, {}, none},
      {dir.path() + "/absent.qzn", "core", 0, Loader::kNoSuchCommand, 0, {}, none},
      // Types: one no engine serves; a shipped one whose engine is not
      // registered (core needs its runner, the program knows the type).
      {"Strange", "core", 0, Loader::kUnknownType, 0, {}, none},
      {"Strange", "gui", 0, Loader::kUnknownType, 0, {}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.policy + (c.hasInputs ? " with inputs" : ""));
    Loader loader(&user);
    ASSERT_EQ(loader.Load(nullptr, c.name.c_str(), c.hasInputs, *policies.at(c.policy)), c.result);
    if (c.result != Loader::kLoaded) continue;
    EXPECT_NE(loader.GetOperation(), nullptr);
    EXPECT_EQ(loader.TakesGivenInputs(), c.given);
    if (!c.given) {
      EXPECT_EQ(loader.GetDirs(), c.dirs);
    }
    EXPECT_EQ(loader.GetLastTaskId(), c.lastTask);
  }

  ASSERT_EQ(1, KEL_UnregisterEngine(&KEL_SizeEngineDescriptor));
  Loader coreLoader(&user);
  EXPECT_EQ(coreLoader.Load(nullptr, "Sizes", 0, core), Loader::kUnknownType);
}

}  // namespace
