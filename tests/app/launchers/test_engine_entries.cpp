// The engines' entries the launcher reads: every saved command type runs
// through exactly one (whose engine's factory makes that type's settings),
// every task view but the process dialog and every saved report type opens
// from exactly one, and an entry for a type already served is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "app/launchers/KEL_Launcher.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "core/commands/KEL_CommandTypeTable.h"
#include "core/delete/KEL_DelManager.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "tests/app/launchers/LaunchRig.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/support/TestEnv.h"

TEST(EngineEntries, EachCommandTypeTaskViewAndReportTypeHasOneEntry) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  ASSERT_EQ(KEL_RegisterEngineEntries(), 1);
  const size_t count = KEL_GetEngineEntries().size();
  // Registering again changes nothing.
  ASSERT_EQ(KEL_RegisterEngineEntries(), 1);
  EXPECT_EQ(KEL_GetEngineEntries().size(), count);

  for (uint32_t type = 0; type < KEL_SHIPPED_COMMAND_TYPES; ++type) {
    SCOPED_TRACE(type);
    const KEL_EngineEntry* entry = KEL_GetEngineEntryOfCommand(type);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->runSaved, nullptr);
    EXPECT_EQ(entry->engine->operationFactory, KEL_GetCommandOperationFactory(type));
  }
  // A type no engine serves has no entry (an engine added later serves its
  // own types past the shipped ones).
  for (uint32_t type = KEL_SHIPPED_COMMAND_TYPES; type < KEL_ENGINE_COMMAND_TYPES; ++type) {
    if (!KEL_IsCommandTypeKnown(type)) {
      EXPECT_EQ(KEL_GetEngineEntryOfCommand(type), nullptr) << type;
    }
  }
  EXPECT_EQ(KEL_GetEngineEntryOfCommand(KEL_ENGINE_COMMAND_TYPES), nullptr);

  std::map<uint32_t, int> reports;
  for (const KEL_EngineEntry* entry : KEL_GetEngineEntries()) {
    if (entry->openReport) ++reports[entry->reportType];
  }
  const std::map<uint32_t, int> fileTypes = {{KEL_SQL_REPORT_DUPLICATES, 1},
                                             {KEL_SQL_REPORT_DISK_SPACE, 1},
                                             {KEL_SQL_REPORT_CLASSIFICATION, 1},
                                             {KEL_SQL_REPORT_MONITOR, 1},
                                             {KEL_SQL_REPORT_SEARCH, 1}};
  EXPECT_EQ(reports, fileTypes);

  // A second entry for a command type already served stays out.
  qrxtest::ReportCapture capture;
  KEL_EngineEntry twin = *KEL_GetEngineEntryOfCommand(6);
  twin.name = "twin";
  EXPECT_EQ(KEL_RegisterEngineEntry(&twin), 0);
  EXPECT_TRUE(capture.HasSubstring("twin command types are already served by copy"));
  EXPECT_EQ(KEL_GetEngineEntries().size(), count);
}

// Every task type a shipped engine makes finds its engine's entry; the
// types with a window of their own show it through the entry's show step,
// the others (a copy, a move, a delete) have only the process dialog, which
// the launcher shows for an entry without that step.
TEST(EngineEntries, EveryShippedTaskTypeIsShownThroughItsEntry) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  ASSERT_EQ(KEL_RegisterEngineEntries(), 1);
  const struct {
    uint32_t type;
    bool ownStep;
  } cases[] = {
      {KEL_TASK_SEARCH, true},        {KEL_TASK_CLASSIFY, true},      {KEL_TASK_ANALYZE, true},
      {KEL_TASK_DUPLICATES, true},    {KEL_TASK_HASH, true},          {KEL_TASK_MONITOR, true},
      {KEL_TASK_ORGANIZE_SCAN, true}, {KEL_TASK_ORGANIZE, true},      {KEL_TASK_VERIFY, true},
      {KEL_TASK_CLEANUP_SCAN, true},  {KEL_TASK_CLEANUP_PROC, true},  {KEL_TASK_SYNC, true},
      {KEL_TASK_SIGNATURE, true},     {KEL_TASK_ORGANIZE_PROC, true}, {KEL_TASK_COPY, false},
      {KEL_TASK_DELETE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const KEL_EngineEntry* entry = KEL_GetEngineEntryOfTask(c.type);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->showTask != nullptr, c.ownStep);
  }
}

// A results window's hand-back reaches the launch of the engine serving its
// command type (an analysis that saves its report shows only its process
// dialog; a delete that does not ask removes the file at once); a type no
// engine serves, or a hand-back without its settings, starts nothing and is
// reported.
class LauncherHandBack : public launchrig::Rig {};

TEST_F(LauncherHandBack, EachTypeReachesItsEngineOthersAreRefused) {
  const std::string root = MakeTree();
  const KEL_PathList dirs{root}, none;
  KEL_Launcher* launcher = window.GetLauncher();

  KEL_SizeCommandOperation size(window.GetConfigUser());
  size.GetOperation()->InitDefaultOptions();
  size.GetOperation()->SetSaveReport(1);
  size.GetOperation()->SetReportType(1);
  size.GetOperation()->SetReportFile((tree / "sizes.txt").c_str());
  EXPECT_EQ(launcher->HandBack({.commandType = 3, .operation = &size, .dirs = &dirs, .files = &none}), 1);
  ASSERT_TRUE(Newest());
  EXPECT_EQ(Newest()->GetTaskType(), static_cast<uint32_t>(KEL_TASK_ANALYZE));
  EXPECT_TRUE(shown.empty()) << "a saved report shows no results window";
  EXPECT_EQ(progressShown, 1);

  KEL_DelCommandOperation del(window.GetConfigUser());
  del.GetOperation()->InitDefaultOptions();
  const std::string doomed = root + "/other.log";
  const KEL_PathList files{doomed};
  EXPECT_EQ(launcher->HandBack({.commandType = 8,
                                .operation = &del,
                                .dirs = &none,
                                .files = &files,
                                .title = "Delete Results",
                                .confirm = 0,
                                .startMode = 1}),
            1);
  const KEL_TaskRef deleting = Newest();
  ASSERT_TRUE(deleting);
  EXPECT_EQ(deleting->GetTaskType(), static_cast<uint32_t>(KEL_TASK_DELETE));
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !deleting->IsActive(); }));
  struct stat st {};
  EXPECT_NE(lstat(doomed.c_str(), &st), 0) << "the delete ran";

  qrxtest::ReportCapture reports;
  const size_t tasks = Tasks().size();
  EXPECT_EQ(launcher->HandBack({.commandType = 99, .operation = &size, .dirs = &dirs, .files = &none}), 0);
  EXPECT_TRUE(reports.Has("KEL_Launcher::HandBack: unsupported command type - 99", 5));
  EXPECT_EQ(launcher->HandBack({.commandType = 8, .operation = nullptr, .dirs = &none, .files = &files}), 0);
  EXPECT_TRUE(reports.Has("KEL_Launcher::HandBack: unsupported command type - 8", 5));
  EXPECT_EQ(Tasks().size(), tasks);
}

// A task type finds the entry of the engine that makes it, which says how a
// task of it is shown and how a disk tile starts it; a type no engine
// makes, or one out of range, finds none.
TEST(EngineEntries, EachTaskTypeFindsTheEntryOfTheEngineThatMakesIt) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  ASSERT_EQ(KEL_RegisterEngineEntries(), 1);
  const struct {
    uint32_t type;
    const char* entry;
  } cases[] = {
      {KEL_TASK_SEARCH, "search"},          {KEL_TASK_CLASSIFY, "classify"},
      {KEL_TASK_ANALYZE, "disk space"},     {KEL_TASK_DUPLICATES, "duplicates"},
      {KEL_TASK_MONITOR, "monitor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const KEL_EngineEntry* entry = KEL_GetEngineEntryOfTask(c.type);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, c.entry);
    EXPECT_NE(entry->showTask, nullptr);
    EXPECT_NE(entry->startAt, nullptr);
  }
  EXPECT_EQ(KEL_GetEngineEntryOfTask(KEL_ENGINE_TASK_TYPES - 1), nullptr) << "no engine makes it";
  EXPECT_EQ(KEL_GetEngineEntryOfTask(KEL_ENGINE_TASK_TYPES), nullptr);
  EXPECT_EQ(KEL_GetEngineEntryOfTask(~0u), nullptr);
}
