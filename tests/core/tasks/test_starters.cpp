/*
 * Starts tasks through the task manager in the ways a user or a preview can, with small fake
 * engines registered in place of some real ones. A saved command goes from ExecuteCommand to the
 * runner in its engine's descriptor, from there to a start for one task type, and then to that
 * descriptor's builder. The builder notes what it was given in g_built, which the tests compare
 * with what the command or caller supplied. The registry and g_built are global, so the fixture
 * swaps engines in before a test and takes them out afterwards, and flags set in g_built must be
 * reset by hand. Later tests use a second engine that ends by itself, and check the registry's own
 * rules.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/cleanup/KEL_ClupManager.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/hash/KEL_HashManager.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/sync/KEL_SyncCommandOperation.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/tasks/KEL_JobList.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/tasks/KEL_TaskActionCtrl.h"
#include "platform/report/KEL_Report.h"
#include "tests/core/tasks/TaskManagerRig.h"

using qrxtest::ReportCapture;
using qrxtest::TaskTestEngine;

namespace {

// What the test engine's builder was last given.
struct Built {
  // BuildTestEngine holds this while it writes the fields below; tests take it before they read
  // them or set failInit.
  std::mutex mutex;
  uint32_t type = 0;
  std::vector<std::string> dirs, files;
  // 0xFFFFFFFF marks a build whose settings were not synchronisation settings.
  uint32_t syncMode = 0xFFFFFFFFu;  // the process mode of synchronisation settings
  // Goes up for a build that yields an engine and is never reset between tests, so a test compares
  // it with a value read beforehand.
  int count = 0;
  // While set, the builder returns null before it records anything.
  bool failInit = false;
} g_built;

// A null list gives an empty vector, so a start without inputs is recorded as empty rather than
// leaving the names of an earlier build.
std::vector<std::string> Names(const KEL_List<uint32_t>* list) {
  std::vector<std::string> out;
  for (auto* n = list ? list->GetHead() : nullptr; n; n = n->GetNext()) out.push_back(n->GetName());
  return out;
}

// Builder shared by the descriptors below. It overwrites the previous record, so a test has to
// look at g_built before it causes another build.
KEL_QuorProcessManager* BuildTestEngine(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args) {
  std::lock_guard<std::mutex> lock(g_built.mutex);
  if (g_built.failInit) return nullptr;
  g_built.type = args.taskType;
  g_built.dirs = Names(args.dirs);
  g_built.files = Names(args.files);
  // The cast gives null both for missing settings and for settings of another class, so both end
  // up as the marker value.
  const auto* sync = dynamic_cast<const KEL_SyncCommandOperation*>(args.operation);
  g_built.syncMode = sync ? sync->GetOperation().GetProcessMode() : 0xFFFFFFFFu;
  g_built.count++;
  return new TaskTestEngine(manager->GetConfigUser());
}

// Runner for saved hash commands. It passes the lists on untouched, which lets the tests compare
// them with what the builder saw. The command type is ignored because kHashEngine serves a single
// one.
int RunHash(KEL_TaskManager* manager, KEL_CommandOperation* operation, uint32_t, const char* name,
            const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, uint32_t startMode) {
  tagKEL_STARTER_ARGS args;
  args.operation = operation;
  args.dirs = dirs;
  args.files = files;
  return manager->StartEngine(KEL_TASK_HASH, "Hash Command ...", args, name, nullptr, startMode, nullptr);
}

// Runner for both copy and move. Unlike RunHash it goes through KEL_StartCopyEngine, which gets
// the difference between the two as an option instead of a task type.
int RunCopy(KEL_TaskManager* manager, KEL_CommandOperation* operation, uint32_t type, const char* name,
            const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, uint32_t startMode) {
  KEL_ProcessOptions options;
  // Type 6 gives 0 and type 7 gives 1; the flag is what turns the reported text into "Move Command
  // ..." while the task type stays KEL_TASK_COPY.
  options.SetDoMove(type == 7 ? 1 : 0);
  return KEL_StartCopyEngine(manager, operation, &options, dirs, files, name, nullptr, startMode, nullptr);
}

// Its address matters too: ACommandTypeFollowsTheEngineServingIt compares the registered factory
// with this function, so hash and copy must keep using the same one.
std::unique_ptr<KEL_CommandOperation> MakeGeneric(KEL_QuorConfigUser*, uint32_t type) {
  return std::make_unique<KEL_GenericCommandOperation>(type);
}

// Command types and task types are separate sets of bits; hashing happens to be 5 in both.
// changesFiles is left out and is therefore zero, which the registry tests rely on.
const tagKEL_ENGINE_DESCRIPTOR kHashEngine = {
    .name = "test hash",
    .taskTypes = KEL_ENGINE_TYPE(KEL_TASK_HASH),
    .commandTypes = KEL_ENGINE_TYPE(5),
    .builder = BuildTestEngine,
    .runner = RunHash,
    .operationFactory = MakeGeneric,
};
// One engine behind two command types, both of which end up as the same task type.
const tagKEL_ENGINE_DESCRIPTOR kCopyEngine = {
    .name = "test copy",
    .taskTypes = KEL_ENGINE_TYPE(KEL_TASK_COPY),
    .commandTypes = KEL_ENGINE_TYPE(6) | KEL_ENGINE_TYPE(7),
    .builder = BuildTestEngine,
    .runner = RunCopy,
    .operationFactory = MakeGeneric,
    .changesFiles = 1,
};
// With no command types it needs neither runner nor factory, whereas a descriptor that has command
// types but no runner is refused. SetUp leaves it unregistered, so a test that wants cleanup tasks
// has to register it first.
const tagKEL_ENGINE_DESCRIPTOR kCleanupEngine = {
    .name = "test cleanup",
    .taskTypes = KEL_ENGINE_TYPE(KEL_TASK_CLEANUP_SCAN) | KEL_ENGINE_TYPE(KEL_TASK_CLEANUP_PROC),
    .builder = BuildTestEngine,
};
// The second phases of the organiser's and the synchronisation's previews.
const tagKEL_ENGINE_DESCRIPTOR kFollowUpEngine = {
    .name = "test follow-up",
    .taskTypes = KEL_ENGINE_TYPE(KEL_TASK_ORGANIZE_PROC) | KEL_ENGINE_TYPE(KEL_TASK_SYNC),
    .builder = BuildTestEngine,
};

// Fixture with a running task manager, a user configuration and a registry in which the fake hash
// and copy engines serve their types. Tests that need further fakes remove the real engine first,
// because a type that is already served cannot be registered twice.
class StarterTest : public qrxtest::TaskManagerRig {
 protected:
  // The order matters: the real engines go in first so that the types not replaced stay served,
  // and a fake can take over a type after its real engine has been removed.
  void SetUp() override {
    TaskManagerRig::SetUp();
    user.SetDataDirectory((dir.path() + "/data").c_str());
    // Also brings back real engines that an earlier test removed, such as the size engine.
    // Registering an engine that is still there succeeds again.
    ASSERT_EQ(1, KEL_RegisterEngines());
    // The test's own hash and copy engines stand in for the real ones.
    KEL_UnregisterEngine(&KEL_HashEngineDescriptor);
    KEL_UnregisterEngine(&KEL_CopyEngineDescriptor);
    // So does its cleanup engine, and the starters' failures need no engine
    // for the cleanup types.
    KEL_UnregisterEngine(&KEL_ClupEngineDescriptor);
    ASSERT_EQ(1, KEL_RegisterEngine(&kHashEngine));
    ASSERT_EQ(1, KEL_RegisterEngine(&kCopyEngine));
  }
  // The rig goes down first, so the task thread has stopped before the engines disappear. Results
  // are ignored because kCleanupEngine and kFollowUpEngine are registered by some tests only.
  // kLevelEngine is not in this list, so a test that registers it has to remove it itself.
  void TearDown() override {
    TaskManagerRig::TearDown();
    for (auto* engine : {&kHashEngine, &kCopyEngine, &kCleanupEngine, &kFollowUpEngine})
      KEL_UnregisterEngine(engine);
  }
  // Makes a command that carries one saved directory and one saved file. Whether a run uses these
  // or the caller's lists depends on inputsMode.
  std::unique_ptr<KEL_Command> Command(const char* name, uint32_t type, uint32_t inputsMode) {
    auto command = std::make_unique<KEL_Command>(&user);
    command->SetName(name);
    command->SetType(type);
    command->SetInputsMode(inputsMode);
    command->SetInputs(std::vector<std::string>{"/saved/dir one"}, std::vector<std::string>{"/saved/f.txt"});
    return command;
  }
  // The command is freed when this returns, so tests refer to it by name from then on. A failed
  // assertion here ends this helper but not the test that called it.
  void Save(std::unique_ptr<KEL_Command> command) {
    KEL_CommandInfo* info = nullptr;
    ASSERT_EQ(1, user.GetCommandList()->AddCommand(command.get(), &info));
  }
  // Outlives the task thread (stopped in TearDown), which reports too.
  ReportCapture reports;
  // The newest task, once the task thread listed it.
  KEL_TaskRef NewestTask(uint32_t count) {
    // A timeout marks the test as failed but does not stop it, and the result may then be null or
    // an older task. Callers assert the reference before using it.
    EXPECT_TRUE(qrxtest::WaitFor([&] { return manager->GetTaskCount() == count; }));
    auto tasks = manager->GetTaskList()->GetTasks();
    return tasks.empty() ? nullptr : tasks.back();
  }
};

// The first argument of ExecuteCommand may be a saved name or the path of an exported command
// file. Both cases must give the same kind of task with the command's own saved inputs, although
// the caller passes "/given" as directory and file.
TEST_F(StarterTest, SavedCommandRunsByNameAndByFilePathThroughItsStarter) {
  Save(Command("Nightly hash", 5, KEL_CMD_INPUTS_SAVED_LIST));
  const std::string file = dir / "exported.qzn";
  ASSERT_EQ(1, Command("From file", 5, KEL_CMD_INPUTS_SAVED_LIST)->Save(file.c_str()));
  std::vector<std::string> given = {"/given"};
  struct Case {
    std::string name;
    // For the file this is the name stored inside the command, "From file", not the path it was
    // started with.
    std::string taskName;
  } cases[] = {{"Nightly hash", "Nightly hash"}, {file, "From file"}};
  uint32_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.Clear();
    ASSERT_EQ(1, manager->ExecuteCommand(c.name.c_str(), &given, &given, KEL_START_NOW));
    EXPECT_TRUE(reports.Has("Hash Command ...", 3)) << testing::PrintToString(reports.texts());
    // Tasks of earlier cases stay listed, so the first case waits for one task and the second for
    // two.
    KEL_TaskRef task = NewestTask(++count);
    ASSERT_TRUE(task);
    EXPECT_EQ(KEL_TASK_HASH, task->GetTaskType());
    EXPECT_EQ(c.taskName, task->GetCommandName());
    EXPECT_EQ(1, task->IsUserCommand());
    // RunHash passes no controller, so the task has to come with the core one.
    EXPECT_NE(nullptr, dynamic_cast<KEL_TaskActionCtrl*>(task->GetActionCtrl()));
    std::lock_guard<std::mutex> lock(g_built.mutex);
    EXPECT_EQ(std::vector<std::string>{"/saved/dir one"}, g_built.dirs) << "saved list ignores the caller's";
    EXPECT_EQ(std::vector<std::string>{"/saved/f.txt"}, g_built.files);
  }
}

// Both of these input modes take the caller's lists. Missing lists are refused, and for the
// current directory mode a missing file list alone is enough. An unknown name and a command type
// without an engine are refused as well, and a refusal must not reach the builder.
TEST_F(StarterTest, InputsModesAndUnknownNamesAndTypes) {
  Save(Command("Ask", 5, KEL_CMD_INPUTS_USER_PARAMS));
  Save(Command("Here", 5, KEL_CMD_INPUTS_CURRENT_DIR));
  Save(Command("Analyze", 3, KEL_CMD_INPUTS_SAVED_LIST));
  // Type 3 without the engine that serves it.
  ASSERT_EQ(1, KEL_UnregisterEngine(&KEL_SizeEngineDescriptor));
  // The "$(file)" is there on purpose: the name must arrive in the builder exactly as given,
  // without being expanded.
  std::vector<std::string> dirs = {"/given dir"}, files = {"/given $(file)"};
  struct Case {
    const char* name;
    const std::vector<std::string>* dirs;
    const std::vector<std::string>* files;
    // Also serves as the number of builds the case should cause: 1 when started, 0 when refused.
    int result;
    std::string report;
  } cases[] = {
      {"Ask", &dirs, &files, 1, "Hash Command ..."},
      {"Here", &dirs, &files, 1, "Hash Command ..."},
      {"Ask", nullptr, nullptr, 0, "No inputs specified for command - Ask"},
      {"Here", &dirs, nullptr, 0, "No inputs specified for command - Here"},
      {"No such", &dirs, &files, 0, "Invalid command name - No such"},
      {"Analyze", &dirs, &files, 0, "KEL_TaskManager::ExecuteCommand: Unsupported command type - 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    reports.Clear();
    // The count is read in a block of its own so that the mutex is free again before
    // ExecuteCommand; the builder locks the same mutex and would otherwise block.
    int before;
    {
      std::lock_guard<std::mutex> lock(g_built.mutex);
      before = g_built.count;
    }
    EXPECT_EQ(c.result, manager->ExecuteCommand(c.name, c.dirs, c.files, KEL_START_QUEUE));
    EXPECT_TRUE(reports.Has(c.report)) << testing::PrintToString(reports.texts());
    std::lock_guard<std::mutex> lock(g_built.mutex);
    // There is no wait here although the start is queued: the engine has to be built before
    // ExecuteCommand returns. A refused case expects the count unchanged.
    EXPECT_EQ(before + c.result, g_built.count);
    if (c.result) {
      EXPECT_EQ(dirs, g_built.dirs);
      EXPECT_EQ(files, g_built.files);
    }
  }
}

// Runs command types 6 and 7 through the one copy engine. The reported text tells them apart, the
// task type does not.
TEST_F(StarterTest, MoveCommandRunsAsACopyTaskReportedAsMove) {
  Save(Command("Copy it", 6, KEL_CMD_INPUTS_SAVED_LIST));
  Save(Command("Move it", 7, KEL_CMD_INPUTS_SAVED_LIST));
  uint32_t count = 0;
  for (const char* name : {"Copy it", "Move it"}) {
    reports.Clear();
    // The cast names the KEL_List overload. Null lists are fine here because the inputs come from
    // the saved command.
    ASSERT_EQ(1, manager->ExecuteCommand(name, static_cast<const KEL_List<uint32_t>*>(nullptr), nullptr, KEL_START_QUEUE));
    EXPECT_TRUE(reports.Has(name[0] == 'M' ? "Move Command ..." : "Copy Command ...", 3));
    KEL_TaskRef task = NewestTask(++count);
    ASSERT_TRUE(task);
    EXPECT_EQ(KEL_TASK_COPY, task->GetTaskType());
  }
}

// Covers two points of failure: no engine registered for the task type, and a builder that returns
// null. Either way the start returns 0 and the manager must list no task.
TEST_F(StarterTest, FailedStartsLeaveNothingBehind) {
  reports.Clear();
  // Left at its defaults, which is enough because the builder with failInit set returns before it
  // looks at the arguments.
  tagKEL_STARTER_ARGS args;
  EXPECT_EQ(0, KEL_DoCleanUpScan(manager.get(), nullptr, nullptr, KEL_START_NOW, nullptr));
  EXPECT_TRUE(reports.Has("Disk Cleanup Scan Command ...", 3));
  // 16 is the number of KEL_TASK_CLEANUP_SCAN, which no engine serves after SetUp.
  EXPECT_TRUE(reports.Has("KEL_TaskManager: no engine for task type 16", 5));
  {
    std::lock_guard<std::mutex> lock(g_built.mutex);
    g_built.failInit = true;
  }
  EXPECT_EQ(0, manager->StartEngine(KEL_TASK_HASH, "Hash Command ...", args, "x", nullptr, KEL_START_NOW,
                                    nullptr));
  {
    std::lock_guard<std::mutex> lock(g_built.mutex);
    // g_built outlives this test; if the flag stayed set, later tests would get no engine from
    // BuildTestEngine.
    g_built.failInit = false;
  }
  EXPECT_EQ(0u, manager->GetTaskCount());
  EXPECT_EQ(0, engines.load());
}

// A cleanup runs in two phases. The second is started with the scan's task as its predecessor and
// takes that task's place in the list.
TEST_F(StarterTest, SecondPhaseLoadsThePreviousStateAndReplacesItsTask) {
  ASSERT_EQ(1, KEL_RegisterEngine(&kCleanupEngine));
  KEL_TaskRef scan;
  ASSERT_EQ(1, KEL_DoCleanUpScan(manager.get(), nullptr, &scan, KEL_START_NOW, nullptr));
  // KEL_Task::Init leaves this event unsignalled, so the wait makes sure the scan has got past its
  // start before its state is saved.
  ASSERT_TRUE(scan->GetReady()->Wait(3000) == KEL_WAIT_SIGNALLED);
  // Noted now because the scan is looked up by this id after it should have left the list.
  const uint32_t scanId = scan->GetTaskId();
  ASSERT_EQ(1, scan->SaveState(user.GetTasksDirectory()));
  KEL_TaskRef proc;
  ASSERT_EQ(1, KEL_DoCleanUpProc(manager.get(), "Clean", scan.get(), &proc, KEL_START_NOW, nullptr));
  // The manager may drop the scan after the call has returned, hence the polling. Both conditions
  // are needed: the scan's id is gone, and the one task left is its successor.
  ASSERT_TRUE(qrxtest::WaitFor([&] {
    KEL_TaskRef gone;
    return !manager->GetTask(scanId, &gone) && manager->GetTaskCount() == 1;
  }));
  EXPECT_EQ(KEL_TASK_CLEANUP_PROC, proc->GetTaskType());
  EXPECT_EQ("Clean", proc->GetCommandName());
}

// Carrying out a preview starts a new task that replaces the scan's task and takes over its
// command name. The same steps are run for the organiser and for synchronisation, where the
// builder must also see a changed process mode.
TEST_F(StarterTest, PreviewProcessingReplacesTheScanUnderItsCommandName) {
  // kFollowUpEngine serves task types of the organiser and the synchronisation, and registration
  // refuses types that are already taken, so the real engines go first.
  KEL_UnregisterEngine(&KEL_HsmEngineDescriptor);
  KEL_UnregisterEngine(&KEL_SyncEngineDescriptor);
  ASSERT_EQ(1, KEL_RegisterEngine(&kFollowUpEngine));
  KEL_HsmCommandOperation organize(&user);
  KEL_SyncCommandOperation sync(&user);
  // The caller's settings still ask for the scan. The builder must see KEL_SYNC_PREVIEW_PROCESS,
  // yet this object has to keep the scan mode, which the last check confirms.
  sync.GetOperation().SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
  char syncText[64];
  // The expected text names the mode of the second phase, not the one just set.
  std::snprintf(syncText, sizeof syncText, "Sync Command (PM:%d, SM:%lu) ...",
                static_cast<int>(KEL_SYNC_PREVIEW_PROCESS),
                static_cast<unsigned long>(sync.GetOperation().GetSyncMode()));
  struct Case {
    const char* what;
    uint32_t scanType;
    // The organiser has a task type for each phase, but synchronisation uses KEL_TASK_SYNC for
    // both, so there the process mode is what tells the phases apart.
    uint32_t procType;
    std::string report;
    std::function<int(KEL_Task*, KEL_TaskRef*)> start;
    uint32_t syncMode;  // what the builder got as the settings' process mode
  } cases[] = {
      {"organise", KEL_TASK_ORGANIZE_SCAN, KEL_TASK_ORGANIZE_PROC, "Organize Proc Command ...",
       [&](KEL_Task* scan, KEL_TaskRef* out) {
         return KEL_DoOrganizeProc(manager.get(), &organize, scan, out, KEL_START_NOW, nullptr);
       },
       0xFFFFFFFFu},
      {"synchronise", KEL_TASK_SYNC, KEL_TASK_SYNC, syncText,
       [&](KEL_Task* scan, KEL_TaskRef* out) {
         return KEL_DoSyncProc(manager.get(), &sync, scan, out, KEL_START_NOW, nullptr);
       },
       static_cast<uint32_t>(KEL_SYNC_PREVIEW_PROCESS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The scan is handed an engine directly, as kFollowUpEngine does not serve
    // KEL_TASK_ORGANIZE_SCAN. "Sorted" is given here and not to the follow-up, so finding it there
    // shows it was taken over.
    KEL_TaskRef scan = Start(NewEngine(), KEL_START_NOW, c.scanType, "Sorted");
    ASSERT_TRUE(scan);
    const uint32_t scanId = scan->GetTaskId();
    // Taken with the scan already listed. One task comes and one goes, so the count must settle at
    // this value again; it is higher in the second case, where the first follow-up is still
    // listed.
    const uint32_t count = manager->GetTaskCount();
    ASSERT_EQ(1, scan->SaveState(user.GetTasksDirectory()));
    reports.Clear();
    // Nothing to carry out without the scan.
    EXPECT_EQ(0, c.start(nullptr, nullptr));
    KEL_TaskRef proc;
    ASSERT_EQ(1, c.start(scan.get(), &proc));
    EXPECT_TRUE(reports.Has(c.report, 3)) << testing::PrintToString(reports.texts());
    ASSERT_TRUE(qrxtest::WaitFor([&] {
      KEL_TaskRef gone;
      return !manager->GetTask(scanId, &gone) && manager->GetTaskCount() == count;
    }));
    EXPECT_EQ(c.procType, proc->GetTaskType());
    EXPECT_EQ("Sorted", proc->GetCommandName());
    std::lock_guard<std::mutex> lock(g_built.mutex);
    EXPECT_EQ(c.procType, g_built.type);
    EXPECT_EQ(c.syncMode, g_built.syncMode);
    // The follow-up gets no inputs of its own, which Names records as empty lists.
    EXPECT_TRUE(g_built.dirs.empty() && g_built.files.empty());
  }
  // The settings given stay as they were.
  EXPECT_EQ(static_cast<uint32_t>(KEL_SYNC_PREVIEW_SCAN), sync.GetOperation().GetProcessMode());
}

}  // namespace

// ---- one registration step per engine ----------------------------------------

namespace {

// The settings class of the end-to-end engine: its builder accepts nothing
// else.
class LevelOperation : public KEL_GenericCommandOperation {
 public:
  // 0 is the command type that kLevelEngine serves.
  LevelOperation() : KEL_GenericCommandOperation(0) {}
  // Reads the setting from the command's stored data. The local is preset so that the result is
  // defined for a command saved without the field, as "Quick" is.
  uint32_t GetLevel() const {
    uint32_t level = 0;
    GetData()->GetField("Level", &level);
    return level;
  }
};

// Factory named in kLevelEngine. Settings made by anything else would not be a LevelOperation and
// would fail the check in BuildLevelEngine.
std::unique_ptr<KEL_CommandOperation> MakeLevel(KEL_QuorConfigUser*, uint32_t) {
  return std::make_unique<LevelOperation>();
}

std::atomic<uint32_t> g_builtLevel{0};

// Accepts nothing but the settings class its own descriptor makes. A start that succeeds therefore
// shows that the command was loaded through MakeLevel and not as generic settings.
KEL_QuorProcessManager* BuildLevelEngine(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args) {
  auto* operation = dynamic_cast<const LevelOperation*>(args.operation);
  if (!operation || args.taskType != KEL_TASK_SEARCH) {
    KEL_REPORT(KEL_LEVEL_ERROR, "BuildLevelEngine: not my operation");
    return nullptr;
  }
  g_builtLevel = operation->GetLevel();
  auto* engine = new TaskTestEngine(manager->GetConfigUser());
  // The engine finishes by itself once started, so the tests just wait for the task to complete.
  engine->EndAtStart();
  return engine;
}

// Same pattern as RunHash, for the search task type.
int RunLevel(KEL_TaskManager* manager, KEL_CommandOperation* operation, uint32_t, const char* name,
             const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, uint32_t startMode) {
  tagKEL_STARTER_ARGS args;
  args.operation = operation;
  args.dirs = dirs;
  args.files = files;
  return manager->StartEngine(KEL_TASK_SEARCH, "Search Command ...", args, name, nullptr, startMode,
                              nullptr);
}

// This one descriptor is all that connects command type 0 with its settings class, its start and
// its engine; no other step is needed for a saved command to run.
const tagKEL_ENGINE_DESCRIPTOR kLevelEngine = {
    .name = "test search",
    .taskTypes = KEL_ENGINE_TYPE(KEL_TASK_SEARCH),
    .commandTypes = KEL_ENGINE_TYPE(0),
    .builder = BuildLevelEngine,
    .runner = RunLevel,
    .operationFactory = MakeLevel,
};

}  // namespace

// Follows one value the whole way: Level 3 goes into the command's data, MakeLevel's settings give
// it back, and the builder stores it in g_builtLevel. The way back is checked as well, from the
// finished task to the command's record.
TEST_F(StarterTest, AnEngineRegisteredInOneStepRunsASavedCommandEndToEnd) {
  // The level engine stands in for the file search engine.
  KEL_UnregisterEngine(&KEL_SearchEngineDescriptor);
  ASSERT_EQ(1, KEL_RegisterEngine(&kLevelEngine));
  auto command = Command("Find", 0, KEL_CMD_INPUTS_SAVED_LIST);
  // Has to be added before Save, which hands the command to the list.
  command->GetData()->AddField("Level", uint32_t{3});
  Save(std::move(command));
  ASSERT_EQ(1, manager->ExecuteCommand("Find", nullptr, nullptr, KEL_START_QUEUE));
  KEL_TaskRef task = NewestTask(1);
  ASSERT_TRUE(task);
  ASSERT_TRUE(qrxtest::WaitFor([&] { return task->GetStatus() == KEL_STATE_COMPLETED; }));
  EXPECT_EQ(3u, g_builtLevel.load());
  EXPECT_EQ(KEL_TASK_SEARCH, task->GetTaskType());
  // TaskTestEngine reports 7 files, and the same number must turn up in the command's record
  // below.
  EXPECT_EQ(7u, task->GetResultCount());
  KEL_CommandInfo* info = nullptr;
  // The task shows its end before the manager's thread has written it into
  // the command's record: wait for that too.
  auto recorded = [&] {
    std::lock_guard<std::recursive_mutex> lock(user.GetListsLock());
    return user.GetCommandList()->GetCommandInfo("Find", &info) == 1 && !info->IsRunning();
  };
  ASSERT_TRUE(qrxtest::WaitFor(recorded));
  // Locked again and looked up afresh, because info belongs to a list that the manager's thread
  // also writes. The lock is held until the last check on it.
  std::lock_guard<std::recursive_mutex> lock(user.GetListsLock());
  ASSERT_EQ(1, user.GetCommandList()->GetCommandInfo("Find", &info));
  EXPECT_EQ(0, info->IsRunning());
  EXPECT_EQ(7u, info->GetTotalFiles());
  EXPECT_EQ(task->GetTaskId(), info->GetTaskId());
  KEL_UnregisterEngine(&kLevelEngine);
}

// With an engine that ends as it starts, the end of a run can overlap the end of the call that
// started it. Many such runs must leave neither the command nor a job of the same name marked as
// running.
TEST_F(StarterTest, QuickRunsOfASavedCommandLeaveNothingMarkedRunning) {
  // The level engine stands in for the file search engine.
  KEL_UnregisterEngine(&KEL_SearchEngineDescriptor);
  ASSERT_EQ(1, KEL_RegisterEngine(&kLevelEngine));
  // Well above kRuns, so that the task limit plays no part.
  user.SetMaxTaskCount(1000);
  Save(Command("Quick", 0, KEL_CMD_INPUTS_SAVED_LIST));
  KEL_Job* job = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(user.GetListsLock());
    ASSERT_EQ(1, user.GetJobList()->AddJobA(&job));
    // The job is tied to the command by name alone, so runs of the command can mark it as well.
    job->SetCommandName("Quick");
  }
  constexpr uint32_t kRuns = 300;
  for (uint32_t i = 0; i < kRuns; ++i) {
    ASSERT_EQ(1, manager->ExecuteCommand("Quick", nullptr, nullptr, KEL_START_NOW)) << i;
    // In batches that fit the command ring.
    if (i % 64 == 63) {
      // Waits after runs 64, 128, 192 and 256; the remaining 44 are covered by the wait after the
      // loop.
      ASSERT_TRUE(qrxtest::WaitFor([&] { return manager->GetCompletedTaskCount() == i + 1; }, 30000));
    }
  }
  ASSERT_TRUE(qrxtest::WaitFor([&] { return manager->GetCompletedTaskCount() == kRuns; }, 60000))
      << manager->GetCompletedTaskCount();
  KEL_CommandInfo* info = nullptr;
  auto marked = [&] {
    std::lock_guard<std::recursive_mutex> lock(user.GetListsLock());
    EXPECT_EQ(1, user.GetCommandList()->GetCommandInfo("Quick", &info));
    return info->IsRunning() || job->IsRunning();
  };
  // Checked without another wait: once the completed count shows the last run, its marks must
  // already be gone.
  EXPECT_FALSE(marked());
  // A run whose submit cannot be queued takes its marks back.
  manager->StopAll();
  EXPECT_EQ(0, manager->ExecuteCommand("Quick", nullptr, nullptr, KEL_START_NOW));
  EXPECT_FALSE(marked());
  KEL_UnregisterEngine(&kLevelEngine);
}

// The refused descriptors are copies of valid ones with one thing changed, so the report can be
// traced to that change. A refusal must also leave the registry as it was.
TEST_F(StarterTest, RegistrationRefusesIncompleteAndClashingEngines) {
  tagKEL_ENGINE_DESCRIPTOR noRunner = kHashEngine;
  noRunner.name = "no runner";
  // The copy still lists command type 5, and a command type cannot be run without a runner.
  noRunner.runner = nullptr;
  tagKEL_ENGINE_DESCRIPTOR outOfRange = kHashEngine;
  outOfRange.name = "out of range";
  // Type 31 lies outside the command types the registry accepts, although the macro can express
  // it.
  outOfRange.commandTypes = KEL_ENGINE_TYPE(31);
  tagKEL_ENGINE_DESCRIPTOR clash = kCleanupEngine;
  clash.name = "second hash";
  // The two cleanup types are free and hashing is taken. Registration must not keep the free ones
  // when it refuses the clash, which the builder lookup for the cleanup scan checks afterwards.
  clash.taskTypes |= KEL_ENGINE_TYPE(KEL_TASK_HASH);
  struct Case {
    const tagKEL_ENGINE_DESCRIPTOR* engine;
    int result;
    const char* report;
  } cases[] = {
      {&noRunner, 0, "KEL_RegisterEngine: incomplete engine descriptor - no runner"},
      {&outOfRange, 0, "KEL_RegisterEngine: incomplete engine descriptor - out of range"},
      {&clash, 0, "KEL_RegisterEngine: task type 5 is already served by test hash"},
      {&kHashEngine, 1, nullptr},  // the same engine again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine->name);
    reports.Clear();
    EXPECT_EQ(c.result, KEL_RegisterEngine(c.engine));
    if (c.report) {
      EXPECT_TRUE(reports.Has(c.report, 5)) << testing::PrintToString(reports.texts());
    }
  }
  // Nothing of a refused engine was registered.
  EXPECT_EQ(nullptr, KEL_GetEngineBuilder(KEL_TASK_CLEANUP_SCAN));
  // The hash type must still belong to kHashEngine after the refused attempts.
  EXPECT_EQ(BuildTestEngine, KEL_GetEngineBuilder(KEL_TASK_HASH));
  EXPECT_EQ(1, KEL_IsCommandTypeChangingFiles(6));
  EXPECT_EQ(0, KEL_IsCommandTypeChangingFiles(5));
}

TEST_F(StarterTest, ACommandTypeFollowsTheEngineServingIt) {
  // What saved commands ask of their type (the maker of their settings,
  // whether their runs change files) comes and goes with the engine that
  // serves it; a refused engine changes nothing.
  tagKEL_ENGINE_DESCRIPTOR changing = kHashEngine;
  changing.name = "changing hash";
  // Same types and factory as kHashEngine, so this flag is the one answer that differs once it
  // takes over. The descriptor is local, and a later step unregisters it before the test ends.
  changing.changesFiles = 1;
  tagKEL_ENGINE_DESCRIPTOR rival = kHashEngine;
  rival.name = "rival hash";
  // Without task types the clash can come from command type 5 alone. The different factory would
  // show up if the refused engine had replaced anything.
  rival.taskTypes = 0;
  rival.operationFactory = [](KEL_QuorConfigUser*, uint32_t) {
    return std::unique_ptr<KEL_CommandOperation>();
  };
  struct Step {
    const char* what;
    // Must return 1 for the step to count as done. The refused registration is therefore turned
    // round: 1 - 0 gives 1.
    std::function<int()> change;
    uint32_t type;
    KEL_CommandOperationFactory factory;
    int changesFiles;
  } steps[] = {
      {"served by the test hash engine", [] { return 1; }, 5, MakeGeneric, 0},
      {"its engine gone", [] { return KEL_UnregisterEngine(&kHashEngine); }, 5, nullptr, 0},
      {"served by an engine that changes files", [&] { return KEL_RegisterEngine(&changing); }, 5,
       MakeGeneric, 1},
      {"a rival refused", [&] { return 1 - KEL_RegisterEngine(&rival); }, 5, MakeGeneric, 1},
      {"that engine gone", [&] { return KEL_UnregisterEngine(&changing); }, 5, nullptr, 0},
      // A copy changes files whether an engine says so or none serves it.
      {"copy served", [] { return 1; }, 6, MakeGeneric, 1},
      {"copy's engine gone", [] { return KEL_UnregisterEngine(&kCopyEngine); }, 6, nullptr, 1},
      {"copy served again", [] { return KEL_RegisterEngine(&kCopyEngine); }, 7, MakeGeneric, 1},
  };
  // The steps build on each other: each starts from the registry the previous one left behind, so
  // they cannot be reordered on their own.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(1, step.change());
    EXPECT_EQ(step.factory, KEL_GetCommandOperationFactory(step.type));
    EXPECT_EQ(step.changesFiles, KEL_IsCommandTypeChangingFiles(step.type));
  }
}
