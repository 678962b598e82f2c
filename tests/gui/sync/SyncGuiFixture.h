#pragma once
// Reports for the synchronisation window tests: records of every type over
// a few folders, added as a preview scan adds them (selected, counted).

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncReport.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"

namespace synctest {

// One record as the engine adds it during a preview scan.
inline tagKEL_SYNC_ACTION* AddAction(KEL_SyncReport* report, uint32_t type, const char* source,
                                     const char* dest, const std::string& name, uint64_t size,
                                     int gz = 0) {
  tagKEL_SYNC_ACTION* a = report->NewAction();
  if (!a) return nullptr;
  a->type = type;
  a->selected = 1;
  a->sourceId = source ? static_cast<int32_t>(report->GetPathId(source)) : -1;
  a->destId = dest ? static_cast<int32_t>(report->GetPathId(dest)) : -1;
  a->gz = gz;
  a->size = KEL_IsSyncFileAction(type) ? size : 0;
  if (!name.empty()) report->SetActionName(a, name.data(), name.size());
  report->AddAction(a);
  if (type >= 1 && type <= 8) {
    if (KEL_IsSyncFileAction(type)) {
      report->AddSyncFile(a->size);
      report->AddSelectedFile(a->size);
    } else {
      report->AddSyncDir();
    }
  }
  return a;
}

// The type of record `i` of a mixed report: copies both ways, folder
// creations, deletions of files and folders, and now and then a type that
// has no row (0, 5, 7).
inline uint32_t MixedType(uint32_t i) {
  static const uint32_t kTypes[] = {1, 6, 2, 8, 1, 4, 6, 3, 1, 5, 6, 0, 2, 7, 8, 1};
  return kTypes[i % (sizeof kTypes / sizeof kTypes[0])];
}

inline void FillMixed(KEL_SyncReport* report, uint32_t count, uint32_t first = 0) {
  for (uint32_t i = first; i < first + count; ++i) {
    const std::string sub = "/sub" + std::to_string(i % 7);
    AddAction(report, MixedType(i), ("/src" + sub).c_str(), ("/dst" + sub).c_str(),
              "file-" + std::to_string(i) + ".txt", 10 + i % 5, i % 3 == 0);
  }
}

// A stand-in task in a given state (no engine, no task manager).
inline std::unique_ptr<KEL_Task> FakeTask(uint32_t state, const char* name = nullptr) {
  auto task = std::make_unique<KEL_Task>(nullptr);
  task->SetTaskType(KEL_TASK_SYNC);
  task->SetTaskId(7);
  task->SetStatus(state);
  if (name) task->SetCommandName(name);
  return task;
}

// Selected records and their counters, as the report should count them.
struct Counts {
  uint32_t files = 0, dirs = 0;
  uint64_t space = 0;
  bool operator==(const Counts&) const = default;
};

inline void PrintTo(const Counts& c, std::ostream* os) {
  *os << c.files << " files, " << c.dirs << " dirs, " << c.space << " bytes";
}

inline Counts CountSelected(KEL_SyncReport* report) {
  Counts c;
  for (auto* a = report->GetFirstAction(); a; a = KEL_SyncReport::GetNextAction(a)) {
    if (!a->selected || a->type < 1 || a->type > 8) continue;
    if (KEL_IsSyncFileAction(a->type)) {
      ++c.files;
      c.space += a->size;
    } else {
      ++c.dirs;
    }
  }
  return c;
}

inline Counts Counters(KEL_SyncReport* report) {
  return {report->GetSelectedFiles(), report->GetSelectedDirs(), report->GetSelectedSpace()};
}

}  // namespace synctest
