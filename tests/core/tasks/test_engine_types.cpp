// An engine that adds a task type and a command type beyond the shipped
// ones describes them in its descriptor: the task and command texts, the
// XML element of its commands and its command traits come from there while
// it is registered, and go with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_Task.h"
#include "tests/support/TestEnv.h"

namespace engine_types_test {

using qrxtest::ReportCapture;
using qrxtest::TempDir;

// Task type 24 and command type 20 must stay unused by the shipped engines: the first test expects
// fallback answers for both before it registers anything.
constexpr uint32_t kTallyTask = 24;
constexpr uint32_t kTallyCommand = 20;

// The tests use this function and RunNothing for their addresses, which they compare with what the
// registry hands back.
KEL_QuorProcessManager* BuildNothing(KEL_TaskManager*, const tagKEL_STARTER_ARGS&) { return nullptr; }

int RunNothing(KEL_TaskManager*, KEL_CommandOperation*, uint32_t, const char*, const KEL_List<uint32_t>*,
               const KEL_List<uint32_t>*, uint32_t) {
  return 0;
}

// Returns a real object, because KEL_CreateCommandOperation is expected to give a non-null result
// while the engine is registered.
std::unique_ptr<KEL_CommandOperation> MakeTallyOperation(KEL_QuorConfigUser*, uint32_t type) {
  return std::make_unique<KEL_GenericCommandOperation>(type);
}

constexpr tagKEL_TASK_TYPE_TEXT kTaskTexts[] = {
    {.type = kTallyTask, .name = "tally", .description = "File Tally"}};
// The three texts differ from each other, so a mixed-up field is noticed. noInputs has the
// opposite sense of the question asked later: 1 here makes IsAcceptingInputs answer 0.
constexpr tagKEL_COMMAND_TYPE_TEXT kCommandTexts[] = {{.type = kTallyCommand,
                                                       .name = "tally",
                                                       .description = "File Tally Command",
                                                       .shortDescription = "File Tally",
                                                       .icon = ":/images/tally_16px.png",
                                                       .noInputs = 1,
                                                       .monitoring = 1}};

// The type sets are bit masks, so the refusal test can add a type to a copy with |=.
const tagKEL_ENGINE_DESCRIPTOR kTallyEngine = {
    .name = "tally",
    .taskTypes = KEL_ENGINE_TYPE(kTallyTask),
    .commandTypes = KEL_ENGINE_TYPE(kTallyCommand),
    .builder = BuildNothing,
    .runner = RunNothing,
    .operationFactory = MakeTallyOperation,
    .taskTypeTexts = kTaskTexts,
    .commandTypeTexts = kCommandTexts,
};

// Everything the shared tables answer for a task type and a command type.
std::vector<std::string> Answers(uint32_t taskType, uint32_t commandType) {
  // The expected lists in the tests rely on this order: two task texts, four command texts, then
  // the flags for inputs, monitoring and being known.
  return {KEL_Task::GetTaskTypeName(taskType),
          KEL_Task::GetTaskTypeDescription(taskType),
          KEL_CommandInfo::GetTypeName(commandType),
          KEL_CommandInfo::GetTypeDescr(commandType),
          KEL_CommandInfo::GetTypeDescrShort(commandType),
          KEL_CommandInfo::GetIconName(commandType),
          std::to_string(KEL_CommandInfo::IsAcceptingInputs(commandType)),
          std::to_string(KEL_CommandInfo::HasMonitoringCommand(commandType)),
          std::to_string(KEL_IsCommandTypeKnown(commandType))};
}

// The shipped types, sampled at both ends, around the gap at task type 7
// and at the types with traits of their own.
const std::vector<std::pair<uint32_t, uint32_t>> kShipped = {{0, 0}, {7, 7}, {10, 9}, {17, 10}};

// Compares the answers before, during and after registration. Those for the shipped types are
// recorded first and compared again while the engine is registered, since adding a type must not
// change them.
TEST(EngineTypes, AnAddedEngineDescribesItsOwnTypesUntilItIsUnregistered) {
  std::vector<std::vector<std::string>> shipped;
  for (const auto& [task, command] : kShipped) shipped.push_back(Answers(task, command));
  // The fallback for an unknown command type still says that it accepts inputs, the first "1"; the
  // other two flags are 0.
  const std::vector<std::string> unknown = {
      "process", "Invalid Task Type", "INV", "Invalid Command Type", "Invalid Command Type",
      ":/images/quor_errors_16px.png", "1", "0", "0"};
  ASSERT_EQ(Answers(kTallyTask, kTallyCommand), unknown);
  EXPECT_EQ(KEL_CommandInfo::GetTypeOfName("tally"), KEL_COMMAND_NONE);
  EXPECT_EQ(KEL_CreateCommandOperation(nullptr, kTallyCommand), nullptr);

  ASSERT_EQ(KEL_RegisterEngine(&kTallyEngine), 1);
  EXPECT_EQ(Answers(kTallyTask, kTallyCommand),
            (std::vector<std::string>{"tally", "File Tally", "tally", "File Tally Command", "File Tally",
                                      ":/images/tally_16px.png", "0", "1", "1"}));
  // Registered as "tally" and looked up as "Tally": the lookup ignores case.
  EXPECT_EQ(KEL_CommandInfo::GetTypeOfName("Tally"), kTallyCommand);
  EXPECT_EQ(KEL_GetEngineBuilder(kTallyTask), BuildNothing);
  EXPECT_EQ(KEL_GetCommandRunner(kTallyCommand), RunNothing);
  EXPECT_EQ(KEL_GetCommandOperationFactory(kTallyCommand), MakeTallyOperation);
  EXPECT_NE(KEL_CreateCommandOperation(nullptr, kTallyCommand), nullptr);
  // A task of the type is named from the descriptor too.
  KEL_Task task(nullptr);
  task.SetTaskType(kTallyTask);
  EXPECT_EQ(task.GetCommandName(), "File Tally");
  for (size_t i = 0; i < kShipped.size(); ++i) {
    EXPECT_EQ(Answers(kShipped[i].first, kShipped[i].second), shipped[i]) << i;
  }

  // This also puts the shared registry back for the next test, which starts by expecting command
  // type 20 to be unsupported.
  ASSERT_EQ(KEL_UnregisterEngine(&kTallyEngine), 1);
  EXPECT_EQ(Answers(kTallyTask, kTallyCommand), unknown);
  EXPECT_EQ(KEL_CommandInfo::GetTypeOfName("tally"), KEL_COMMAND_NONE);
  EXPECT_EQ(KEL_GetEngineBuilder(kTallyTask), nullptr);
  EXPECT_EQ(KEL_CreateCommandOperation(nullptr, kTallyCommand), nullptr);
}

// Takes one command through export and load. The file written while the engine is registered is
// read again after it has gone, so the second load can fail only for want of the type.
TEST(EngineTypes, CommandsOfAnAddedTypeRoundTripAsXmlOnlyWhileItsEngineIsRegistered) {
  TempDir dir;
  const std::string xml = dir / "tally.xml";
  KEL_Command command(nullptr);
  command.SetName("Count");
  command.SetType(kTallyCommand);
  // Gives the data something to lose on the way through the file, for the IsEqual check after the
  // import.
  command.GetData()->AddField("Level", uint32_t{4});
  ReportCapture reports;
  // Without a registered engine there is no element name to write, and the report gives the type
  // as a number.
  EXPECT_EQ(command.ExportXml(xml.c_str(), KEL_COMMAND_XML_CREATE), 0);
  EXPECT_TRUE(reports.Has("Unsupported command type - 20"));

  ASSERT_EQ(KEL_RegisterEngine(&kTallyEngine), 1);
  ASSERT_EQ(command.ExportXml(xml.c_str(), KEL_COMMAND_XML_CREATE), 1);
  KEL_Command imported(nullptr);
  ASSERT_EQ(imported.Load(nullptr, xml.c_str()), 1);
  EXPECT_EQ(imported.GetType(), kTallyCommand);
  EXPECT_STREQ(imported.GetName(), "Count");
  EXPECT_TRUE(command.GetData()->IsEqual(*imported.GetData()));

  ASSERT_EQ(KEL_UnregisterEngine(&kTallyEngine), 1);
  KEL_Command orphan(nullptr);
  reports.Clear();
  // Here the report quotes the name found in the file, since no type number can be looked up for
  // it.
  EXPECT_EQ(orphan.Load(nullptr, xml.c_str()), 0);
  EXPECT_TRUE(reports.Has("Unsupported command type - TALLY")) << testing::PrintToString(reports.texts());
}

// Every case copies the good descriptor and spoils it in one respect, so the expected report can
// be put down to that change.
TEST(EngineTypes, RegistrationRefusesTypesItDoesNotDescribeWell) {
  const tagKEL_TASK_TYPE_TEXT unnamedTask[] = {{.type = kTallyTask, .description = "File Tally"}};
  // Keeps the good text for type 24, so that the entry for the shipped type 5 is the only one at
  // fault.
  const tagKEL_TASK_TYPE_TEXT shippedTask[] = {kTaskTexts[0], {.type = 5, .name = "hash"}};
  const tagKEL_COMMAND_TYPE_TEXT otherCommand[] = {{.type = 21, .name = "tally"}};
  const tagKEL_COMMAND_TYPE_TEXT takenName[] = {{.type = kTallyCommand, .name = "Search"}};
  // The names differ only in case, which must still count as the same name.
  const tagKEL_COMMAND_TYPE_TEXT twice[] = {{.type = kTallyCommand, .name = "tally"},
                                            {.type = 21, .name = "TALLY"}};
  struct Case {
    const char* what;
    tagKEL_ENGINE_DESCRIPTOR engine;
    const char* report;
  } cases[] = {
      {"task type without texts", kTallyEngine, "incomplete engine descriptor - tally"},
      {"command type without texts", kTallyEngine, "incomplete engine descriptor - tally"},
      {"task text without a name", kTallyEngine, "incomplete engine descriptor - tally"},
      {"text of a shipped type", kTallyEngine, "incomplete engine descriptor - tally"},
      {"text of a type it does not serve", kTallyEngine, "incomplete engine descriptor - tally"},
      {"a shipped type's name", kTallyEngine, "command type name Search is already used by type 0"},
      {"one name for two types", kTallyEngine, "command type name TALLY is already used by type 20"},
  };
  cases[0].engine.taskTypeTexts = {};
  cases[1].engine.commandTypeTexts = {};
  cases[2].engine.taskTypeTexts = unnamedTask;
  // Type 5 is also added to the served types; otherwise the case would repeat the next one, a text
  // for a type the engine does not serve.
  cases[3].engine.taskTypes |= KEL_ENGINE_TYPE(5);
  cases[3].engine.taskTypeTexts = shippedTask;
  cases[4].engine.commandTypeTexts = otherCommand;
  cases[5].engine.commandTypeTexts = takenName;
  // Type 21 must be served and described, or the descriptor would be refused as incomplete before
  // its names are compared.
  cases[6].engine.commandTypes |= KEL_ENGINE_TYPE(21);
  cases[6].engine.commandTypeTexts = twice;
  ReportCapture reports;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.Clear();
    EXPECT_EQ(KEL_RegisterEngine(&c.engine), 0);
    EXPECT_TRUE(reports.Has(std::string("KEL_RegisterEngine: ") + c.report, 5))
        << testing::PrintToString(reports.texts());
    // A refused descriptor must leave nothing behind, neither builder, command type nor task text.
    // This also keeps the cases independent of each other.
    EXPECT_EQ(KEL_GetEngineBuilder(kTallyTask), nullptr);
    EXPECT_EQ(KEL_IsCommandTypeKnown(kTallyCommand), 0);
    EXPECT_EQ(KEL_GetTaskTypeText(kTallyTask), nullptr);
  }
}

}  // namespace engine_types_test
