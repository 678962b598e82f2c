#include "platform/watch/KEL_FileSystemMonitor.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <unordered_set>
#include <vector>

#include "platform/dir/KEL_FileInfo.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"

namespace {

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kRootGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
// Large enough that a burst rarely overflows the kernel queue between reads.
constexpr size_t kReadBuffer = 64 * 1024;
constexpr int kPollMs = 100;
// At a stop, the reads of what the kernel still holds (each up to
// kReadBuffer bytes: more than a default-sized kernel queue in all).
constexpr int kFinalReads = 64;

uint32_t MaskFor(uint32_t filter, int subtree) {
  uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
  // In subtree mode folder creations and moves are needed to keep the watches
  // whole even when nobody asked for name changes.
  if ((filter & (KEL_FSMON_FNAME | KEL_FSMON_DNAME)) || subtree) mask |= kNameEvents;
  if (filter & (KEL_FSMON_ATTR | KEL_FSMON_SECURITY | KEL_FSMON_ATIME)) mask |= IN_ATTRIB;
  if (filter & (KEL_FSMON_SIZE | KEL_FSMON_MTIME)) mask |= IN_MODIFY;
  if (filter & KEL_FSMON_MTIME) mask |= IN_CLOSE_WRITE;
  return mask;
}

std::string Join(const std::string& rel, const char* name) {
  if (rel.empty()) return name;
  return rel + "/" + name;
}

int IsAtOrBelow(const std::string& path, const std::string& top) {
  if (path.compare(0, top.size(), top) != 0) return 0;
  return path.size() == top.size() || path[top.size()] == '/';
}

// Closes the instance however DoMonitor ends.
struct FdGuard {
  int* fd;
  ~FdGuard() {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
};

std::atomic<KEL_Event*> g_readGate{nullptr};

int64_t NowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

}  // namespace

void KEL_FsMonSetReadGate(KEL_Event* gate) { g_readGate.store(gate); }

KEL_FileSystemMonitor::KEL_FileSystemMonitor(const char* path, uint32_t filter, int watchSubtree,
                                             KEL_Event* pause)
    : m_path(path ? path : ""), m_filter(filter), m_subtree(watchSubtree ? 1 : 0), m_pause(pause) {
  char normalized[KEL_FSMON_PATH_SIZE];
  if (KEL_NormalizePath(m_path.c_str(), normalized, sizeof normalized, 1))
    m_normalized = normalized;
  else
    m_normalized = m_path;
}

KEL_FileSystemMonitor::~KEL_FileSystemMonitor() {
  Stop();
  // Collects a thread that ended by itself.
  Unlock("KEL_FileSystemMonitor::~KEL_FileSystemMonitor");
}

int KEL_FileSystemMonitor::Start(KEL_FsMonCallback callback, void* context) {
  if (GetState() != KEL_FSMON_IDLE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FileSystemMonitor::Start: already running.\n");
    return 0;
  }
  m_callback = callback;
  m_context = context;
  m_state.store(KEL_FSMON_RUNNING, std::memory_order_release);
  if (!Lock()) {
    m_state.store(KEL_FSMON_FAILED, std::memory_order_release);
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FileSystemMonitor::Start: cannot start process thread.");
    return 0;
  }
  return 1;
}

int KEL_FileSystemMonitor::Stop() {
  if (GetState() != KEL_FSMON_RUNNING) return 0;
  Unlock("KEL_FileSystemMonitor::Stop");
  m_state.store(KEL_FSMON_IDLE, std::memory_order_release);
  return 1;
}

uint32_t KEL_FileSystemMonitor::ThreadFunc() {
  const int ok = DoMonitor();
  // A Stop that raced with the end keeps its own state 10.
  uint32_t expected = KEL_FSMON_RUNNING;
  const uint32_t ended = ok ? uint32_t{KEL_FSMON_ENDED} : uint32_t{KEL_FSMON_FAILED};
  m_state.compare_exchange_strong(expected, ended);
  return ok ? 1 : 0;
}

std::string KEL_FileSystemMonitor::FullPath(const std::string& rel) const {
  if (rel.empty()) return m_normalized;
  if (m_normalized == "/") return "/" + rel;
  return m_normalized + "/" + rel;
}

int KEL_FileSystemMonitor::Wants(uint32_t mask, int isDir) const {
  if (mask & kNameEvents) return (m_filter & (isDir ? KEL_FSMON_DNAME : KEL_FSMON_FNAME)) != 0;
  if ((mask & IN_ATTRIB) &&
      (m_filter & (KEL_FSMON_ATTR | KEL_FSMON_SECURITY | KEL_FSMON_ATIME)))
    return 1;
  if ((mask & IN_MODIFY) && (m_filter & (KEL_FSMON_SIZE | KEL_FSMON_MTIME))) return 1;
  if ((mask & IN_CLOSE_WRITE) && (m_filter & KEL_FSMON_MTIME)) return 1;
  return 0;
}

int KEL_FileSystemMonitor::AddWatch(const std::string& rel, int* wd) {
  const std::string full = FullPath(rel);
  int err = KEL_FaultHit(KEL_FAULT_WATCH);
  int got = -1;
  if (!err) {
    got = inotify_add_watch(m_fd, full.c_str(), MaskFor(m_filter, m_subtree));
    if (got < 0) err = errno;
  }
  if (got >= 0) {
    // The same folder seen again (a rescan, a second path) keeps what it
    // knows of its entries.
    m_dirs[got].rel = rel;
    *wd = got;
    return 1;
  }
  if (err == ENOSPC) {
    KEL_REPORT(KEL_LEVEL_ERROR,
               "KEL_FileSystemMonitor::DoMonitor: out of directory watches, raise "
               "fs.inotify.max_user_watches - %s",
               full.c_str());
    m_fatal = 1;
    return 0;
  }
  if (rel.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot open directory - %s", full.c_str());
    m_fatal = 1;
    return 0;
  }
  // A subfolder that vanished or turned into something else meanwhile is
  // simply not watched; one we may not read is worth a word.
  if (err != ENOENT && err != ENOTDIR)
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_FileSystemMonitor::DoMonitor: cannot watch %s - %s",
               full.c_str(), std::strerror(err));
  return 0;
}

int KEL_FileSystemMonitor::WalkFolder(const std::string& rel, unsigned long depth, int report,
                                      int wd) {
  auto visitor = KEL_DirVisitorOf([&](const tagKEL_DIR_ENTRY& entry, unsigned long level,
                                      uint32_t*) {
    return OnWalkEntry(&entry, level, rel, report, wd);
  });
  uint32_t error = 0;
  return KEL_ParseDirEx(FullPath(rel).c_str(), "*", 0, depth, &error, visitor);
}

int KEL_FileSystemMonitor::OnWalkEntry(const tagKEL_DIR_ENTRY* entry, unsigned long depth,
                                       const std::string& walkRel, int report, int wd) {
  const auto known = m_dirs.find(wd);
  if (entry->type != KEL_ENTRY_DIRECTORY && !report) {
    // A file of the first walk: only its name is kept (most entries of a
    // large tree take this way).
    if (known != m_dirs.end()) known->second.names.emplace(entry->name, 0);
    return 1;
  }
  const std::string rel = Join(walkRel, entry->name);
  const int isDir = IsWalkedDir(entry, rel);
  if (known != m_dirs.end()) known->second.names[entry->name] = isDir;
  if (report && Wants(IN_CREATE, isDir)) {
    if (!Deliver(0, rel, m_batchDate, m_batchTime, isDir)) {
      m_fatal = 1;
      return 0;
    }
  }
  if (isDir && m_subtree && !WatchTree(rel, depth + 1, report)) return 0;
  return m_walkCut ? 0 : 1;
}

int KEL_FileSystemMonitor::IsWalkedDir(const tagKEL_DIR_ENTRY* entry, const std::string& rel) const {
  if (entry->type != KEL_ENTRY_DIRECTORY) return 0;
  if (!entry->isLink) return 1;
  // The walk marks a mount point like a link: only a real link is left out.
  struct stat info {};
  return lstat(FullPath(rel).c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int KEL_FileSystemMonitor::WatchTree(const std::string& rel, unsigned long depth, int report) {
  // A stop during a walk of a large tree ends it at the next folder (no
  // failure: the walk just goes no further).
  if (m_walkCut || GetStopEvent()->Wait(0) == 1) {
    m_walkCut = 1;
    return 1;
  }
  int wd = -1;
  if (!AddWatch(rel, &wd)) return m_fatal ? 0 : 1;
  if (!m_subtree) return 1;
  // Every entry, not only folders: each folder's names are its last known
  // listing, what a rescan after a lost queue compares with. The walk reads
  // no file status for that.
  // A folder that cannot be listed (gone again, too deep) keeps its own
  // watch and nothing below it.
  WalkFolder(rel, depth, report, wd);
  return m_fatal ? 0 : 1;
}

void KEL_FileSystemMonitor::DropTree(const std::string& rel) {
  for (auto it = m_dirs.begin(); it != m_dirs.end();) {
    if (it->first != m_rootWd && IsAtOrBelow(it->second.rel, rel)) {
      inotify_rm_watch(m_fd, it->first);
      it = m_dirs.erase(it);
    } else {
      ++it;
    }
  }
}

int KEL_FileSystemMonitor::RenameTree(const std::string& from, const std::string& to) {
  int found = 0;
  for (auto& [wd, dir] : m_dirs) {
    if (wd == m_rootWd || !IsAtOrBelow(dir.rel, from)) continue;
    if (dir.rel.size() == from.size()) found = 1;
    dir.rel = to + dir.rel.substr(from.size());
  }
  return found;
}

int KEL_FileSystemMonitor::Deliver(int kind, const std::string& rel, const tagKEL_DATE& date,
                                   const tagKEL_TIME& time, int isDir) {
  const std::string full = FullPath(rel);
  if (full.size() >= KEL_FSMON_PATH_SIZE) {
    KEL_REPORT(KEL_LEVEL_WARNING,
               "KEL_FileSystemMonitor::ProcessChanges: path too long, change skipped - %.200s...",
               full.c_str());
    return 1;
  }
  tagKEL_FSMON_CHANGE change;
  change.kind = kind;
  change.isDir = isDir ? 1 : 0;
  std::memcpy(change.path, full.c_str(), full.size() + 1);
  change.date = date;
  change.time = time;
  if (!m_callback) return 1;
  return m_callback(&change, m_context) ? 1 : 0;
}

int KEL_FileSystemMonitor::FlushPendingMove() {
  if (!m_move.active) return 1;
  m_move.active = 0;
  if (m_move.isDir) DropTree(m_move.rel);
  if (!Wants(IN_MOVED_FROM, m_move.isDir)) return 1;
  return Deliver(1, m_move.rel, m_move.date, m_move.time, m_move.isDir);
}

int KEL_FileSystemMonitor::ReportOverflow() {
  KEL_REPORT(KEL_LEVEL_WARNING,
             "KEL_FileSystemMonitor::ProcessChanges: change queue overflowed, changes under %s "
             "were lost",
             m_normalized.c_str());
  KEL_GetCurrentDate(&m_batchDate);
  KEL_GetCurrentTime(&m_batchTime);
  // The loss itself is a record: what follows is a rescan's best account.
  if (!Deliver(5, "", m_batchDate, m_batchTime)) return 0;
  std::vector<int> watched;
  watched.reserve(m_dirs.size());
  for (const auto& [wd, dir] : m_dirs) watched.push_back(wd);
  for (int wd : watched) {
    if (!RescanFolder(wd)) return 0;
  }
  m_lastReadSec = NowSeconds();
  return m_fatal ? 0 : 1;
}

int KEL_FileSystemMonitor::RescanFolder(int wd) {
  auto it = m_dirs.find(wd);
  if (it == m_dirs.end()) return 1;
  const std::string rel = it->second.rel;
  std::vector<std::pair<std::string, int>> entries;
  auto visitor = KEL_DirVisitorOf([&](const tagKEL_DIR_ENTRY& entry, unsigned long, uint32_t*) {
    entries.emplace_back(entry.name, IsWalkedDir(&entry, Join(rel, entry.name)));
    return 1;
  });
  uint32_t error = 0;
  const int listed = KEL_ParseDirEx(FullPath(rel).c_str(), "*", 0, 0, &error, visitor);
  // A folder that is gone is reported by its parent's rescan.
  if (!listed && entries.empty()) return 1;
  std::unordered_map<std::string, int> gone = it->second.names;
  std::vector<std::pair<std::string, int>> added;
  for (const auto& [name, isDir] : entries) {
    const auto known = gone.find(name);
    if (known == gone.end()) {
      added.emplace_back(name, isDir);
      continue;
    }
    gone.erase(known);
    if (isDir || !Wants(IN_MODIFY, 0)) continue;
    struct stat info {};
    const std::string child = Join(rel, name.c_str());
    // Written since the last read before the loss (the same second counts:
    // a change reported twice is better than one lost).
    if (lstat(FullPath(child).c_str(), &info) == 0 &&
        (info.st_mtime >= m_lastReadSec || info.st_ctime >= m_lastReadSec) &&
        !Deliver(2, child, m_batchDate, m_batchTime)) {
      return 0;
    }
  }
  for (const auto& [name, wasDir] : gone) {
    const std::string child = Join(rel, name.c_str());
    if (wasDir) DropTree(child);
    it = m_dirs.find(wd);
    if (it != m_dirs.end()) it->second.names.erase(name);
    if (Wants(IN_DELETE, wasDir) && !Deliver(1, child, m_batchDate, m_batchTime, wasDir)) return 0;
  }
  for (const auto& [name, isDir] : added) {
    const std::string child = Join(rel, name.c_str());
    it = m_dirs.find(wd);
    if (it != m_dirs.end()) it->second.names[name] = isDir;
    if (Wants(IN_CREATE, isDir) && !Deliver(0, child, m_batchDate, m_batchTime, isDir)) return 0;
    if (isDir && m_subtree && !WatchTree(child, 0, 1)) return 0;
  }
  return 1;
}

int KEL_FileSystemMonitor::WaitWhilePaused() {
  KEL_Event* gate = g_readGate.load();
  while (gate && gate->Wait(kPollMs) != 1) {
    if (GetStopEvent()->Wait(0) == 1) return 0;
  }
  if (!m_pause) return GetStopEvent()->Wait(0) == 1 ? 0 : 1;
  while (m_pause->Wait(kPollMs) != 1) {
    if (GetStopEvent()->Wait(0) == 1) return 0;
  }
  return GetStopEvent()->Wait(0) == 1 ? 0 : 1;
}

int KEL_FileSystemMonitor::ProcessChanges(const char* buffer, size_t bytes) {
  if (bytes == 0) return 1;
  KEL_GetCurrentDate(&m_batchDate);
  KEL_GetCurrentTime(&m_batchTime);
  // One change of a file gives several events (a touch: attributes and the
  // end of a write; an append: the write and its end): within one read an
  // entry is reported modified once, until a name change of it comes.
  std::unordered_set<std::string> modified;
  size_t offset = 0;
  while (offset + sizeof(inotify_event) <= bytes) {
    inotify_event event;
    std::memcpy(&event, buffer + offset, sizeof event);
    const char* name = buffer + offset + sizeof event;
    offset += sizeof event + event.len;
    if (offset > bytes) break;

    if (event.mask & IN_Q_OVERFLOW) {
      if (!FlushPendingMove()) return 0;
      if (!ReportOverflow()) return 0;
      continue;
    }
    if (event.wd == m_rootWd && (event.mask & kRootGone)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FileSystemMonitor::DoMonitor: watched directory is gone - %s",
                 m_normalized.c_str());
      return 0;
    }
    if (event.mask & IN_IGNORED) {
      m_dirs.erase(event.wd);
      continue;
    }
    const auto dir = m_dirs.find(event.wd);
    // Events of dropped watches, and a subfolder's events about itself
    // (its parent reports them with a name).
    if (dir == m_dirs.end() || event.len == 0 || name[0] == '\0') continue;

    const std::string entryName(name, strnlen(name, event.len));
    const std::string rel = Join(dir->second.rel, entryName.c_str());
    const int isDir = (event.mask & IN_ISDIR) != 0;
    // The folder's listing follows every name change (before any walk
    // below can add watches and move the map's entries).
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
      dir->second.names[entryName] = isDir;
    } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
      dir->second.names.erase(entryName);
    }
    if (event.mask & kNameEvents) modified.erase(rel);
    const int pairs = (event.mask & IN_MOVED_TO) && m_move.active && m_move.cookie == event.cookie;
    if (m_move.active && !pairs && !FlushPendingMove()) return 0;

    const unsigned long depth = 0;
    if (event.mask & IN_CREATE) {
      if (Wants(IN_CREATE, isDir) && !Deliver(0, rel, m_batchDate, m_batchTime, isDir)) return 0;
      if (isDir && m_subtree && !WatchTree(rel, depth, 1)) return 0;
    } else if (event.mask & IN_DELETE) {
      if (Wants(IN_DELETE, isDir) && !Deliver(1, rel, m_batchDate, m_batchTime, isDir)) return 0;
    } else if (event.mask & IN_MOVED_FROM) {
      m_move.active = 1;
      m_move.cookie = event.cookie;
      m_move.isDir = isDir;
      m_move.rel = rel;
      m_move.date = m_batchDate;
      m_move.time = m_batchTime;
    } else if (event.mask & IN_MOVED_TO) {
      if (pairs) {
        m_move.active = 0;
        // A folder renamed before its watch was in place (made under a
        // temporary name and renamed at once) is new here.
        const int watched = isDir ? RenameTree(m_move.rel, rel) : 1;
        if (Wants(IN_MOVED_TO, isDir)) {
          if (!Deliver(3, m_move.rel, m_move.date, m_move.time, isDir)) return 0;
          if (!Deliver(4, rel, m_move.date, m_move.time, isDir)) return 0;
        }
        if (!watched && m_subtree && !WatchTree(rel, depth, 1)) return 0;
      } else {
        // What the folder brought with it, and what is written into it
        // before its watch is in place, is reported as created.
        if (Wants(IN_MOVED_TO, isDir) && !Deliver(0, rel, m_batchDate, m_batchTime, isDir)) return 0;
        if (isDir && m_subtree && !WatchTree(rel, depth, 1)) return 0;
      }
    } else if (Wants(event.mask, isDir) && modified.insert(rel).second) {
      if (!Deliver(2, rel, m_batchDate, m_batchTime, isDir)) return 0;
    }
  }
  return 1;
}

int KEL_FileSystemMonitor::DoMonitor() {
  m_fatal = 0;
  m_walkCut = 0;
  m_watching.store(0, std::memory_order_release);
  m_move = PendingMove{};
  m_dirs.clear();
  m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd < 0) {
    if (errno == EMFILE)
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_FileSystemMonitor::DoMonitor: out of watch instances, raise "
                 "fs.inotify.max_user_instances - %s",
                 m_normalized.c_str());
    else
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FileSystemMonitor::DoMonitor: cannot watch - %s (%s)",
                 m_normalized.c_str(), std::strerror(errno));
    return 0;
  }
  FdGuard guard{&m_fd};
  KEL_GetCurrentDate(&m_batchDate);
  KEL_GetCurrentTime(&m_batchTime);
  if (!AddWatch("", &m_rootWd)) return 0;
  {
    // Folders are watched (subtree mode); every folder's names are kept.
    WalkFolder("", 0, 0, m_rootWd);
    if (m_fatal) return 0;
    if (m_walkCut) return 1;
  }
  m_watching.store(1, std::memory_order_release);
  m_lastReadSec = NowSeconds();

  // inotify records are aligned for their header.
  std::vector<inotify_event> storage(kReadBuffer / sizeof(inotify_event) + 1);
  char* buffer = reinterpret_cast<char*>(storage.data());
  while (GetStopEvent()->Wait(0) != 1) {
    if (!WaitWhilePaused()) break;
    if (const int injected = KEL_FaultHit(KEL_FAULT_WATCH)) {
      if (injected == EOVERFLOW) {
        if (!ReportOverflow()) return 0;
        continue;
      }
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FileSystemMonitor::DoMonitor: cannot read changes - %s (%s)",
                 m_normalized.c_str(), std::strerror(injected));
      return 0;
    }
    pollfd pfd{m_fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, kPollMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FileSystemMonitor::DoMonitor: cannot wait for changes - %s",
                 std::strerror(errno));
      return 0;
    }
    if (ready == 0) {
      // No move in followed a move out within a quiet poll: it left the tree.
      if (!FlushPendingMove()) return 0;
      continue;
    }
    // Paused while waiting: the changes stay queued until the run goes on.
    if (!WaitWhilePaused()) break;
    const int64_t readAt = NowSeconds();
    const ssize_t got = read(m_fd, buffer, kReadBuffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FileSystemMonitor::DoMonitor: cannot read changes - %s (%s)",
                 m_normalized.c_str(), std::strerror(errno));
      return 0;
    }
    if (!ProcessChanges(buffer, static_cast<size_t>(got))) return 0;
    // A read with room to spare emptied the kernel's queue: whatever a
    // later loss hides happened after it.
    if (static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= kReadBuffer) {
      m_lastReadSec = readAt;
    }
  }
  return ReadRemaining(buffer);
}

int KEL_FileSystemMonitor::ReadRemaining(char* buffer) {
  // The test gate holds every read, the last one too.
  if (KEL_Event* gate = g_readGate.load(); gate && gate->Wait(0) != 1) return 1;
  // Bounded: changes that keep coming while it reads wait for no one.
  for (int i = 0; i < kFinalReads; ++i) {
    const ssize_t got = read(m_fd, buffer, kReadBuffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!ProcessChanges(buffer, static_cast<size_t>(got))) return 0;
  }
  // A move out that no move in followed within what was read left the tree.
  return FlushPendingMove();
}
