// The engines' entries the launcher reads: every saved command type runs
// through exactly one (whose engine's factory makes that type's settings),
// every task view but the process dialog and every saved report type opens
// from exactly one, and an entry for a type already served is refused.
#include <gtest/gtest.h>

#include <map>

#include "gui/engines/KEL_EngineEntry.h"
#include "core/commands/KEL_CommandTypeTable.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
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

  std::map<int, int> views;
  std::map<uint32_t, int> reports;
  for (const KEL_EngineEntry* entry : KEL_GetEngineEntries()) {
    if (entry->viewTask) ++views[entry->taskView];
    if (entry->openReport) ++reports[entry->reportType];
  }
  EXPECT_EQ(views.count(KEL_VIEW_PROGRESS), 0u) << "the process dialog is the launcher's own";
  for (int view = KEL_VIEW_PROGRESS + 1; view < KEL_VIEW_COUNT; ++view) EXPECT_EQ(views[view], 1) << view;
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
  EXPECT_EQ(KEL_GetEngineEntryOfTask(18), nullptr) << "no engine makes it";
  EXPECT_EQ(KEL_GetEngineEntryOfTask(KEL_ENGINE_TASK_TYPES), nullptr);
  EXPECT_EQ(KEL_GetEngineEntryOfTask(~0u), nullptr);
}
