#pragma once
// Watches one directory (optionally its whole subtree) on a thread of its own
// and hands every change to a callback as a change record.
//
// Backend: one inotify instance per watcher. In subtree mode every
// subdirectory gets its own watch from the start (walked with the common
// directory walk: its depth limit, no symbolic links or mount points, no
// pseudo file systems); a folder created or moved into the tree is watched at
// once with its subfolders, and the entries of a newly created folder are
// reported as created (they may have appeared before its watch did; one made
// just as the watch is added can be reported twice). Watches of
// removed folders go when the kernel drops them; a folder renamed inside the
// tree keeps its watches and their paths follow it.
//
// Kinds: 0 created, 1 deleted, 2 modified, 3 renamed (old name), 4 renamed to
// (new name), 5 changes may have been lost (path: the watched directory). A
// rename inside the tree (also between subfolders) gives 3 then 4 with one
// date and time; a move into the tree gives 0 and a move out 1. A folder
// that arrives by a move is watched with its subfolders and what is inside
// it reported as created, as for a folder created in place; so is a folder
// renamed inside the tree before its watch could be added.
//
// Filter bits (KEL_FSMON_*) and what answers them on Linux:
//   FNAME     create, delete and move events of files;
//   DNAME     the same for folders;
//   ATTR, SECURITY   attribute changes (mode, owner, explicit time changes);
//   SIZE      content writes; MTIME content writes and the close after one;
//   ATIME     attribute changes: Linux has no event for a changed access time
//             alone, and the read event fires on every read, which would
//             record a modification for every file any program reads;
//   CTIME     no Linux event: ignored.
//
// The reported path is the normalised directory, "/", the path below it;
// names are the bytes the kernel gives. A path that does not fit the
// record's 4096 bytes is skipped with a warning.
//
// A lost change queue (the kernel's overflow) reports a warning naming the
// directory, hands on kind 5 with the time, and rescans every watched
// folder against its last known listing (the names each folder held, kept
// from the first walk and every event since): names that appeared are
// reported created (a new folder is watched and its contents reported
// created), names gone deleted, and files written since the last read
// before the loss modified. Watching goes on. Subfolders on other file
// systems (mount points) inside the tree are watched like any folder. The watched directory deleted, moved away
// or unmounted ends the watcher in state 0, as does running out of watches
// (the report names fs.inotify.max_user_watches).
//
// Threads: the owner calls Start and Stop (and destroys the object); the
// callback runs on the watcher thread. GetState and IsWatching may be read
// from any thread. The pause event belongs to the caller: while it is
// reset, the watcher reads nothing and calls nothing; the changes wait in
// the kernel queue and are delivered once it is set again. A stop, paused
// or not, first hands on what the kernel's queue still holds (read without
// waiting), so every change made before the stop reaches the callback; a
// stop during the first walk of the tree ends the walk at the next folder.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/sync/KEL_ThreadObj.h"
#include "platform/time/KEL_Clock.h"

class KEL_Event;
struct tagKEL_DIR_ENTRY;

enum : uint32_t {
  KEL_FSMON_FNAME = 0x001,
  KEL_FSMON_DNAME = 0x002,
  KEL_FSMON_ATTR = 0x004,
  KEL_FSMON_SIZE = 0x008,
  KEL_FSMON_MTIME = 0x010,
  KEL_FSMON_ATIME = 0x020,
  KEL_FSMON_CTIME = 0x040,
  KEL_FSMON_SECURITY = 0x100,
};

// Watcher states.
enum : uint32_t {
  KEL_FSMON_FAILED = 0,
  KEL_FSMON_ENDED = 1,
  KEL_FSMON_IDLE = 10,
  KEL_FSMON_RUNNING = 11,
};

inline constexpr size_t KEL_FSMON_PATH_SIZE = 4096;

// One change; lives on the watcher's stack for the duration of the callback.
struct tagKEL_FSMON_CHANGE {
  int kind;
  int isDir;  // 1 when the changed entry is a folder
  char path[KEL_FSMON_PATH_SIZE];
  tagKEL_DATE date;
  tagKEL_TIME time;
};

// Returns 1 to go on, 0 to end the watcher (state 0).
using KEL_FsMonCallback = int (*)(const tagKEL_FSMON_CHANGE* change, void* context);

// Test hook: while `gate` (may be none) is reset, every watcher reads
// nothing from the kernel, so a test can make the kernel's queue overflow.
// Set by a test before it starts watchers; the event must outlive them.
void KEL_FsMonSetReadGate(KEL_Event* gate);

class KEL_FileSystemMonitor : public KEL_ThreadObj {
 public:
  // `pause` is borrowed (may be null) and must outlive the watcher.
  KEL_FileSystemMonitor(const char* path, uint32_t filter, int watchSubtree, KEL_Event* pause);
  ~KEL_FileSystemMonitor() override;

  // Only in state 10: stores the callback and starts the thread (state 11).
  // 0 with a report when running already or when no thread starts (state 0).
  int Start(KEL_FsMonCallback callback, void* context);
  // In state 11: stops the thread and waits for it (state 10), 1. Otherwise 0.
  int Stop();

  uint32_t GetState() const { return m_state.load(std::memory_order_acquire); }
  // 1 once the first walk put every watch of the tree in place.
  int IsWatching() const { return m_watching.load(std::memory_order_acquire); }
  const char* GetPath() const { return m_path.c_str(); }
  const char* GetNormalizedPath() const { return m_normalized.c_str(); }

  uint32_t ThreadFunc() override;

 private:
  struct PendingMove {
    int active = 0;
    uint32_t cookie = 0;
    int isDir = 0;
    std::string rel;  // path below the watched directory
    tagKEL_DATE date{};
    tagKEL_TIME time{};
  };

  struct WatchedDir {
    std::string rel;  // path below the watched directory
    std::unordered_map<std::string, int> names;  // last known entries: name -> is a folder
  };

  // Lists the folder `rel` at `depth` (every entry, no file status read),
  // each entry to OnWalkEntry with `report` and the folder's watch `wd`.
  int WalkFolder(const std::string& rel, unsigned long depth, int report, int wd);
  // One entry of the folder `walkRel`, whose watch `wd` keeps its known
  // names; with `report`, a new entry is handed on as created.
  int OnWalkEntry(const tagKEL_DIR_ENTRY* entry, unsigned long depth, const std::string& walkRel,
                  int report, int wd);
  // The overflow: hands on kind 5, then rescans. 0 ends the watcher.
  int ReportOverflow();
  int RescanFolder(int wd);
  // 1 for a folder entry of a walk: a real folder or a mount point, never a
  // link to a folder.
  int IsWalkedDir(const tagKEL_DIR_ENTRY* entry, const std::string& rel) const;
  int DoMonitor();
  // Decodes `bytes` bytes of inotify records. 0 ends the watcher.
  int ProcessChanges(const char* buffer, size_t bytes);
  // Watches `rel` (and its subfolders in subtree mode). With `report`, the
  // entries found below it are handed on as created. 0 only on a failure
  // that ends the watcher.
  int WatchTree(const std::string& rel, unsigned long depth, int report);
  int AddWatch(const std::string& rel, int* wd);
  // Forgets (and removes) the watches of `rel` and everything below it.
  void DropTree(const std::string& rel);
  // Rewrites the paths of watches at or below `from` to lie below `to`; 1
  // when `from` itself was watched.
  int RenameTree(const std::string& from, const std::string& to);
  int Deliver(int kind, const std::string& rel, const tagKEL_DATE& date, const tagKEL_TIME& time,
              int isDir = 0);
  // A move out of the tree that no move in followed: reported as deleted.
  int FlushPendingMove();
  // Waits while paused. 0 when the stop event came meanwhile.
  int WaitWhilePaused();
  // At a stop: hands on what the kernel's queue holds, without waiting and
  // whatever the pause. 0 ends the watcher in state 0.
  int ReadRemaining(char* buffer);
  int Wants(uint32_t mask, int isDir) const;
  std::string FullPath(const std::string& rel) const;

  std::string m_path;
  std::string m_normalized;
  uint32_t m_filter;
  int m_subtree;
  KEL_Event* m_pause;
  KEL_FsMonCallback m_callback = nullptr;
  void* m_context = nullptr;
  std::atomic<uint32_t> m_state{KEL_FSMON_IDLE};
  std::atomic<int> m_watching{0};

  // Watcher thread only.
  int m_fd = -1;
  int m_rootWd = -1;
  uint32_t m_mask = 0;
  std::unordered_map<int, WatchedDir> m_dirs;  // watch -> folder
  int64_t m_lastReadSec = 0;  // wall-clock second of the last read that emptied the queue
  PendingMove m_move;
  int m_fatal = 0;  // a failure inside a walk that ends the watcher
  int m_walkCut = 0;  // a stop ended the walk
  tagKEL_DATE m_batchDate{};
  tagKEL_TIME m_batchTime{};
};
