#pragma once
// The two-tree fixture of the synchronisation tests: a source and a
// destination tree that hold, side by side, every case a synchronisation
// decides (missing, newer on either side, equal within 2 seconds, a month
// end apart, destination-only files and folders, source-only folders,
// excluded folders, a file the test rule refuses, links, names that differ
// only in case).
//
//   source/                          dest/
//     missing.txt      T              -
//     src_newer.txt    T+3            src_newer.txt    T
//     dst_newer.txt    T              dst_newer.txt    T+3
//     same.txt         T+2            same.txt         T
//     month.txt        1 Feb 12:00    month.txt        31 Jan 12:00
//     case.txt         T              CASE.TXT         T
//     already.tgz      T              -
//     link.txt -> missing.txt         -
//     dirlink -> sonly_dir            -
//     sonly_dir/a.txt, inner/b.txt,   -
//       inner/c.dat
//     both_dir/x.txt   T              both_dir/x.txt   T
//     both_dir/new.txt T              -
//     excl_src/e.txt                  -
//     -                               donly.txt, donly.skip
//     -                               donly_dir/f1.txt, z.skip, sub/f2.txt
//     -                               excl_dst/g.txt
//
// In the gz form every destination file that has a source counterpart, and
// donly.txt and CASE.TXT, carry ".gz" after their names, and both sides
// hold keep.txt.gz (same time), as a compressing synchronisation leaves
// them. T is 10 January 2026, 12:00 local time.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunToEnd.h"

class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SyncOperation;

namespace qrxtest {

struct SyncTrees {
  std::string source;
  std::string dest;
};

// Local date and time as seconds since the epoch (the process's TZ).
int64_t LocalEpoch(int year, int month, int day, int hour, int minute, int second);
// Writes `content` to `path` (parent folders made) and sets its access and
// modification times to `epoch`.
void WriteFileAt(const std::string& path, const std::string& content, int64_t epoch);
// Sets a path's times (a link's own times, not its target's).
void SetFileTime(const std::string& path, int64_t epoch);
// Makes the fixture below `root` ("source" and "dest").
SyncTrees MakeSyncTrees(const std::string& root, bool gzForm);

// Every entry below `root`, relative path -> what it is: a file's content,
// "->target" for a link, "/" for a folder, "fifo" and "socket" for those
// (never opened). With `decodeGz` a gzip file reads "gz:<its content>".
using SyncTree = std::map<std::string, std::string>;
SyncTree ReadSyncTree(const std::string& root, bool decodeGz = false);

// 1 for the modes that delete what only the destination holds.
bool SyncModeDeletes(uint32_t mode);

// Starts a synchronisation manager's run, waits (bounded) while it runs
// (status 11) and ends it as the task manager does.
template <class Manager>
int RunSyncToEnd(Manager* manager) {
  if (manager->StartProcess() != 1) return 0;
  WaitForEnd(manager, 60000);
  manager->StopProcess(0);
  return 1;
}

// What a synchronisation run ended with.
struct SyncRunResult {
  uint32_t status = 99;
  std::string text;  // the status text, or "Init failed" / "Load failed"
  uint32_t errors = 0;
  uint32_t synced = 0;
  uint32_t actions = 0;
  std::vector<std::string> log;  // "name: description"
};
// Runs `op` to its end in a new manager as the task manager does; `state`
// is saved after a preview scan or loaded before a preview process. A run
// that does not start or a state not saved fails the test.
SyncRunResult RunSyncOperation(KEL_QuorConfig* product, KEL_QuorConfigUser* user,
                               const KEL_SyncOperation& op, const std::string& state = "");

// The run's process log as "name: description" lines.
template <class Manager>
std::vector<std::string> SyncLogLines(Manager* manager) {
  std::vector<std::string> lines;
  for (const auto& entry : manager->GetProcessLog()->CopyOperationList())
    lines.push_back(std::string(entry.GetName()) + ": " + entry.GetDescription());
  return lines;
}

}  // namespace qrxtest
