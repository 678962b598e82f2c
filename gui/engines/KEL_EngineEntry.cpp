/*
 * Keeps one table of engine entries for the whole program and answers lookups by scanning it in
 * registration order. Registration refuses an entry whose command types overlap those of another,
 * so a command type has at most one server, and the page lookup builds on that. The table holds
 * bare pointers, and the pages handed out point into the entries themselves. The two task tests at
 * the end use no table, only the task's own state.
 */
#include "gui/engines/KEL_EngineEntry.h"

#include <cstring>

#include "platform/report/KEL_Report.h"

namespace {

std::vector<const KEL_EngineEntry*>& EntryTable() {
  // Being local to the function, the table is built on first use, so it exists even for a caller
  // that runs during static initialisation.
  static std::vector<const KEL_EngineEntry*> entries;
  return entries;
}

}  // namespace

int KEL_RegisterEngineEntry(const KEL_EngineEntry* entry) {
  if (!entry || !entry->name || !entry->engine) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_RegisterEngineEntry: incomplete engine entry - %s",
               entry && entry->name ? entry->name : "");
    return 0;
  }
  std::vector<const KEL_EngineEntry*>& entries = EntryTable();
  for (const KEL_EngineEntry* known : entries) {
    // This test must precede the overlap test, since an entry's command types always overlap
    // themselves.
    if (known == entry) return 1;
    // Masks 0110 and 0100 share a bit and are refused, while 0110 and 1000 may stand together.
    // Task types are not compared.
    if (known->engine->commandTypes & entry->engine->commandTypes) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_RegisterEngineEntry: %s command types are already served by %s",
                 entry->name, known->name);
      return 0;
    }
  }
  entries.push_back(entry);
  return 1;
}

const std::vector<const KEL_EngineEntry*>& KEL_GetEngineEntries() { return EntryTable(); }

// Null means either that no entry serves the type or that the serving entry has no page for it.
const KEL_CommandPage* KEL_GetCommandPage(uint32_t commandType) {
  const KEL_EngineEntry* entry = KEL_GetEngineEntryOfCommand(commandType);
  if (!entry) return nullptr;
  for (const KEL_CommandPage& page : entry->pages) {
    if (page.type == commandType) return &page;
  }
  return nullptr;
}

// Pages keep the order within their entry; their menu places are not sorted here.
std::vector<const KEL_CommandPage*> KEL_GetCommandPages() {
  std::vector<const KEL_CommandPage*> pages;
  for (const KEL_EngineEntry* entry : EntryTable()) {
    for (const KEL_CommandPage& page : entry->pages) pages.push_back(&page);
  }
  return pages;
}

const KEL_EngineEntry* KEL_GetEngineEntryOfCommand(uint32_t commandType) {
  if (commandType >= KEL_ENGINE_COMMAND_TYPES) return nullptr;
  for (const KEL_EngineEntry* entry : EntryTable()) {
    if (entry->engine->commandTypes & KEL_ENGINE_TYPE(commandType)) return entry;
  }
  return nullptr;
}

// If two entries named the same task type, the one registered first would be returned.
const KEL_EngineEntry* KEL_GetEngineEntryOfTask(uint32_t taskType) {
  if (taskType >= KEL_ENGINE_TASK_TYPES) return nullptr;
  for (const KEL_EngineEntry* entry : EntryTable()) {
    if (entry->engine->taskTypes & KEL_ENGINE_TYPE(taskType)) return entry;
  }
  return nullptr;
}

bool KEL_TaskActive(const KEL_Task& task) {
  const uint32_t status = task.GetStatus();
  return status == KEL_STATE_PENDING || status == KEL_STATE_RUNNING || status == KEL_STATE_PAUSED;
}

// Not the opposite of KEL_TaskActive: a paused task with results to show passes both tests.
bool KEL_TaskReadyEnded(const KEL_Task& task) {
  return task.GetStatus() != KEL_STATE_RUNNING && task.GetShowResults();
}
