#include "platform/dir/KEL_ParseDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dir/KEL_DirReader.h"
#include "platform/dir/KEL_DirVisitSet.h"
#include "platform/dir/KEL_FileMask.h"
#include "platform/dir/KEL_StatAhead.h"
#include "platform/dir/KEL_StatHelpers.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

namespace {

// Directories seen by the walk this thread is running, for callers that
// bring no set of their own (see the header).
thread_local KEL_DirVisitSet t_visited;

constexpr uint32_t kFileStatusFlags =
    KEL_PARSE_FILE_ATTRIBUTES | KEL_PARSE_FILE_TIMES | KEL_PARSE_FILE_SIZE;

struct Entry {
  size_t nameOffset;
  tagKEL_FILE_INFO info;
  bool mount;
  bool revisit = false;
  // A regular file whose status the stat helpers read: item `ahead` of
  // the folder's reads.
  bool deferred = false;
  size_t ahead = 0;
};

int Fail(uint32_t* error, uint32_t code) {
  KEL_SetLastError(code);
  if (error) *error = code;
  return 0;
}

// Leaves of a file's status only what `flags` ask for. A link entry keeps
// its mark whatever was asked for: callers must never take it for the file
// it names.
void KeepAskedFileStatus(uint32_t flags, tagKEL_FILE_INFO* info) {
  if (!(flags & KEL_PARSE_FILE_ATTRIBUTES)) {
    info->attributes &= info->isLink ? KEL_FILE_ATTRIBUTE_REPARSE_POINT : 0u;
    info->uid = 0;
  }
  if (!(flags & KEL_PARSE_FILE_TIMES)) {
    info->times = tagKEL_FILE_DATE{};
    info->modifiedEpoch = 0;
  }
  if (!(flags & KEL_PARSE_FILE_SIZE)) info->size = 0;
}

int FailErrno(uint32_t* error, int err) {
  uint32_t code = KEL_SetLastErrorFromErrno(err);
  if (error) *error = code;
  return 0;
}

}  // namespace

namespace {

// One directory to walk: `open` relative to `atFd` (no link followed as its
// last step with `noFollow`), reported under `path`, at `depth`, listed for
// `mask` and `flags`. `visitSet`: the caller's set of visited directories, or
// none. With `held`, the directory's descriptor is handed to the caller
// instead of being closed. `ahead`: the stat helpers, or none.
struct WalkTarget {
  int atFd;
  const char* open;
  bool noFollow;
  const char* path;
  const char* mask;
  uint32_t flags;
  unsigned long depth;
  KEL_DirVisitSet* visitSet;
  int* held;
  KEL_StatAhead* ahead;
};

// The entry handed to the visitor for one gathered entry.
tagKEL_DIR_ENTRY MakeDirEntry(const char* path, const char* name, const Entry& entry, bool last) {
  tagKEL_DIR_ENTRY out{};
  out.dirPath = path;
  out.name = name;
  out.type = entry.info.type;
  out.attributes = entry.info.attributes;
  out.size = entry.info.size;
  out.times = entry.info.times;
  out.isLink = entry.info.isLink;
  out.isLast = last ? 1 : 0;
  out.uid = entry.info.uid;
  out.device = entry.info.device;
  out.inode = entry.info.inode;
  out.modifiedEpoch = entry.info.modifiedEpoch;
  out.linkCount = entry.info.linkCount;
  out.isMount = entry.mount ? 1 : 0;
  out.isRevisit = entry.revisit ? (entry.mount ? 1 : 2) : 0;
  out.stamp = entry.info.stamp;
  out.readAhead = nullptr;
  out.readAheadError = 0;
  return out;
}

// The entries of one folder's listing, kept until the folder is closed:
// the subfolders, the files and the other kinds (asked for), handed on in
// that order; their names back to back in `names`.
struct Gathered {
  std::string names;
  std::vector<Entry> dirs;
  std::vector<Entry> files;
  std::vector<Entry> others;  // FIFOs, sockets, devices (asked for)
  // The reads of the deferred files, their names set once the listing is
  // read (the names move until then) from the offsets kept meanwhile.
  std::vector<KEL_StatAhead::Item> ahead;
  std::vector<size_t> aheadNames;
};

// Sorts the names of one folder's listing into a Gathered by the walk's
// flags and mask, reading each entry's status where it is needed.
class EntrySorter {
 public:
  // `flags`: the target's as the walk reads them; `deferFiles`: regular
  // files' statuses are left to the stat helpers.
  EntrySorter(const WalkTarget& target, uint32_t flags, bool deferFiles, int dirFd,
              uint64_t selfDevice, uint64_t selfMount, KEL_DirVisitSet* visited, Gathered* out)
      : m_path(target.path),
        m_mask(target.mask),
        m_flags(flags),
        m_deferFiles(deferFiles),
        m_dirsOnly((m_flags & KEL_PARSE_DIRS_ONLY) != 0),
        m_filesOnly(!m_dirsOnly && (m_flags & KEL_PARSE_FILES_ONLY) != 0),
        m_follow((m_flags & KEL_PARSE_FOLLOW_LINKS) != 0),
        m_fileStatus((m_flags & (KEL_PARSE_FILE_ATTRIBUTES | KEL_PARSE_FILE_TIMES |
                                 KEL_PARSE_FILE_SIZE)) != 0),
        m_matchAll(KEL_IsMatchAllMask(m_mask) != 0),
        m_dirFd(dirFd),
        m_selfDevice(selfDevice),
        m_selfMount(selfMount),
        m_visited(visited),
        m_out(out) {}

  // One name of the listing and the type the listing gave it: 1 to go on
  // (kept or passed over), 0 with *err set (errno) to end the listing.
  int Take(const char* name, unsigned char dtype, int* err);

 private:
  const char* m_path;
  const char* m_mask;
  uint32_t m_flags;
  bool m_deferFiles;
  bool m_dirsOnly;
  bool m_filesOnly;
  bool m_follow;
  bool m_fileStatus;
  bool m_matchAll;
  int m_dirFd;
  uint64_t m_selfDevice;
  uint64_t m_selfMount;
  KEL_DirVisitSet* m_visited;
  Gathered* m_out;
  bool m_lookupProbed = false;
};

int EntrySorter::Take(const char* name, unsigned char dtype, int* err) {
    uint32_t guess = KEL_ENTRY_OTHER;
    bool needStat = false;
    switch (dtype) {
      case DT_REG: guess = KEL_ENTRY_FILE; break;
      case DT_DIR: guess = KEL_ENTRY_DIRECTORY; needStat = true; break;
      case DT_LNK:
      case DT_UNKNOWN: needStat = true; break;
      default:  // FIFOs, sockets, devices
        if (!(m_flags & KEL_PARSE_SPECIAL) || m_dirsOnly) return 1;
        if (!m_matchAll && !KEL_MatchFileMask(name, m_mask)) return 1;
        needStat = true;
        break;
    }
    if (guess == KEL_ENTRY_FILE) {
      if (m_dirsOnly) return 1;
      if (!m_matchAll && !KEL_MatchFileMask(name, m_mask)) return 1;
      needStat = m_fileStatus && !m_deferFiles;
      if (!needStat && !m_lookupProbed) {
        // A folder that may be listed but not searched (read without
        // execute) gives names whose status no one can read: it fails here
        // as it fails when each file's status is read, not file by file
        // later on.
        m_lookupProbed = true;
        struct stat probe {};
        if (fstatat(m_dirFd, name, &probe, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT) {
          *err = errno;
          return 0;
        }
      }
    }
    Entry entry{};
    // A folder's mount comes with its status: no second read to tell a
    // mount point.
    kel_dir::EntryMount mount;
    if (needStat) {
      int statErr = 0;
      bool wantBirth = (m_flags & (KEL_PARSE_FILE_TIMES | KEL_PARSE_DIR_INFO)) != 0;
      if (!kel_dir::StatEntry(m_dirFd, name, name, wantBirth, &entry.info, &statErr,
                              guess == KEL_ENTRY_FILE ? nullptr : &mount)) {
        if (statErr == ENOENT) return 1;  // gone since it was listed
        *err = statErr;
        return 0;
      }
    } else {
      entry.info.type = guess;
      if (m_deferFiles && m_fileStatus && guess == KEL_ENTRY_FILE) {
        entry.deferred = true;
        entry.ahead = m_out->ahead.size();
        m_out->ahead.emplace_back();
        m_out->aheadNames.push_back(m_out->names.size());
      }
    }
    const uint32_t type = entry.info.type;
    if (type == KEL_ENTRY_OTHER) {
      if (!(m_flags & KEL_PARSE_SPECIAL) || m_dirsOnly) return 1;
      if (!m_matchAll && !KEL_MatchFileMask(name, m_mask)) return 1;
      entry.nameOffset = m_out->names.size();
      m_out->names.append(name);
      m_out->names.push_back('\0');
      m_out->others.push_back(entry);
      return 1;
    }
    if (type == KEL_ENTRY_FILE) {
      if (m_dirsOnly) return 1;
      if (guess != KEL_ENTRY_FILE && !m_matchAll && !KEL_MatchFileMask(name, m_mask)) return 1;
      if (m_flags & KEL_PARSE_STATUS_LATER)
        KeepAskedFileStatus(m_flags & ~kFileStatusFlags, &entry.info);
      else
        KeepAskedFileStatus(m_flags, &entry.info);
    } else {
      if (m_filesOnly) return 1;
      if (m_dirsOnly && !m_matchAll && !KEL_MatchFileMask(name, m_mask)) return 1;
      bool mounted = entry.info.device != m_selfDevice;
      if (!mounted && !entry.info.isLink)
        mounted = mount.root || (mount.id && m_selfMount && mount.id != m_selfMount);
      if (mounted) {
        // A mount point: never a pseudo file system, else like a link.
        std::string full = std::string(m_path) + "/" + name;
        struct statfs fs {};
        if (statfs(full.c_str(), &fs) == 0 && kel_dir::IsPseudoFileSystemMagic(fs.f_type)) {
          return 1;
        }
        // A link that leads onto another file system is a link, not a mount.
        entry.mount = !entry.info.isLink;
        if (!entry.mount || !(m_flags & KEL_PARSE_ENTER_MOUNTS)) entry.info.isLink = 1;
      }
      if (!entry.info.isLink || m_follow) {
        if (!m_visited->Visit(entry.info.device, entry.info.inode)) {
          // A mount point entered that leads back to a folder this walk
          // has seen (a bind mount of the tree's own parent): a cycle,
          // passed over but told to the caller.
          if (!entry.mount && (entry.info.isLink || !(m_flags & KEL_PARSE_TELL_REVISITS)))
            return 1;
          entry.revisit = true;
          entry.info.isLink = 1;
        }
      }
      if (!(m_flags & KEL_PARSE_DIR_INFO)) {
        entry.info.attributes = 0;
        entry.info.times = tagKEL_FILE_DATE{};
        entry.info.modifiedEpoch = 0;
      }
    }
    entry.nameOffset = m_out->names.size();
    m_out->names.append(name);
    m_out->names.push_back('\0');
    (type == KEL_ENTRY_DIRECTORY ? m_out->dirs : m_out->files).push_back(entry);
    return 1;
}

// The walk of one directory (see WalkTarget), each entry handed to `visitor`.
int Walk(const WalkTarget& target, uint32_t* error, KEL_DirVisitor& visitor) {
  const char* const path = target.path;
  const unsigned long depth = target.depth;
  KEL_DirVisitSet* const visitSet = target.visitSet;
  int* const held = target.held;
  if (error) *error = 0;
  if (held) *held = -1;
  if (!path || !path[0] || !target.open || !target.open[0]) return FailErrno(error, ENOENT);
  if (depth >= KEL_PARSE_MAX_DEPTH) return Fail(error, 135);
  KEL_DirVisitSet* visited = visitSet ? visitSet : &t_visited;
  if (depth == 0 && !visitSet) t_visited.Clear();

  kel_dir::DirReader reader;
  int err = 0;
  if (!reader.Open(target.atFd, target.open, &err, target.noFollow)) return FailErrno(error, err);

  // The folder's identity and its mount id in one status read. A bind
  // mount of the same file system keeps the device number: the mount id
  // tells it apart.
  struct statx self {};
  if (statx(reader.fd(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
            STATX_BASIC_STATS | STATX_MNT_ID, &self) != 0)
    return FailErrno(error, errno);
  const uint64_t selfDevice = makedev(self.stx_dev_major, self.stx_dev_minor);
  const uint64_t selfMount = (self.stx_mask & STATX_MNT_ID) ? self.stx_mnt_id : 0;
  if (depth == 0) {
    struct statfs fs {};
    if (fstatfs(reader.fd(), &fs) == 0 && kel_dir::IsPseudoFileSystemMagic(fs.f_type)) return 1;
    if (!visitSet) t_visited.Visit(selfDevice, static_cast<uint64_t>(self.stx_ino));
  }

  // The stat helpers serve a walk that keeps the folder open for its caller
  // and reads files' statuses; they step aside while faults are armed, so
  // a test's Nth read stays the Nth.
  uint32_t flags = target.flags;
  const bool deferFiles = target.ahead && held && (flags & kFileStatusFlags) &&
                          !(flags & KEL_PARSE_DIRS_ONLY) && !KEL_FaultAnyArmed();
  // Without them a walk asked to leave files' statuses for later reads none.
  if ((flags & KEL_PARSE_STATUS_LATER) && !deferFiles)
    flags &= ~(kFileStatusFlags | KEL_PARSE_STATUS_LATER);
  const bool later = (flags & KEL_PARSE_STATUS_LATER) != 0;
  Gathered gathered;
  EntrySorter sorter(target, flags, deferFiles, reader.fd(), selfDevice, selfMount, visited,
                     &gathered);
  auto handle = [&](const char* name, unsigned char dtype) -> int {
    return sorter.Take(name, dtype, &err);
  };
  if (!reader.ReadAll(handle, &err)) return FailErrno(error, err);
  if (err != 0) return FailErrno(error, err);
  // Declared after what they read (the names, the items): they go first.
  std::optional<KEL_StatAhead::Folder> aheadReads;
  if (!gathered.ahead.empty()) {
    for (size_t i = 0; i < gathered.ahead.size(); ++i)
      gathered.ahead[i].name = gathered.names.data() + gathered.aheadNames[i];
    // As the walk itself would read them: the birth time with times asked.
    const uint32_t birth =
        later ? KEL_PARSE_FILE_TIMES : (KEL_PARSE_FILE_TIMES | KEL_PARSE_DIR_INFO);
    aheadReads.emplace(target.ahead, reader.fd(), (flags & birth) != 0, gathered.ahead.data(),
                       gathered.ahead.size());
  }
  if (held)
    *held = reader.Release();
  else
    reader.Close();

  auto deliver = [&](const Entry& entry, bool last) -> int {
    tagKEL_DIR_ENTRY out =
        MakeDirEntry(path, gathered.names.data() + entry.nameOffset, entry, last);
    if (later && entry.deferred) {
      const KEL_StatAhead::Item& item = gathered.ahead[entry.ahead];
      out.readAhead = item.err ? nullptr : &item.info;
      out.readAheadError = item.err;
    }
    uint32_t code = 0;
    if (visitor.Visit(out, depth, &code)) return 1;
    Fail(error, code ? code : 116);
    return 0;
  };
  std::vector<Entry>& files = gathered.files;
  const std::vector<Entry>& others = gathered.others;
  for (const Entry& entry : gathered.dirs) {
    if (!deliver(entry, false)) return 0;
  }
  // A deferred file's status, once read: 1 to hand it on, 0 to pass it
  // over (gone, or no longer a file), -1 when the read failed otherwise.
  auto settle = [&](Entry& entry) -> int {
    aheadReads->Wait(entry.ahead);
    KEL_StatAhead::Item& item = gathered.ahead[entry.ahead];
    if (item.err == 0 && item.info.type == KEL_ENTRY_FILE)
      KeepAskedFileStatus(flags & ~static_cast<uint32_t>(KEL_PARSE_STATUS_LATER), &item.info);
    if (later) return 1;  // the caller reads what the read gave
    if (item.err == ENOENT) return 0;
    if (item.err != 0) {
      FailErrno(error, item.err);
      return -1;
    }
    if (item.info.type != KEL_ENTRY_FILE) return 0;
    entry.info = item.info;
    return 1;
  };
  // Each file goes on once the next one is known to go too: the last one
  // handed on says so.
  const Entry* before = nullptr;
  for (Entry& entry : files) {
    if (entry.deferred) {
      const int kept = settle(entry);
      if (kept < 0) return 0;
      if (!kept) continue;
    }
    if (before && !deliver(*before, false)) return 0;
    before = &entry;
  }
  if (before && !deliver(*before, others.empty())) return 0;
  for (size_t i = 0; i < others.size(); ++i) {
    if (!deliver(others[i], i + 1 == others.size())) return 0;
  }
  KEL_SetLastError(0);
  return 1;
}

}  // namespace

int KEL_ParseDirEx(const char* path, const char* mask, uint32_t flags, unsigned long depth,
                   uint32_t* error, KEL_DirVisitor& visitor, KEL_DirVisitSet* visitSet) {
  return Walk({AT_FDCWD, path, false, path, mask, flags, depth, visitSet, nullptr, nullptr}, error,
              visitor);
}

int KEL_ParseDirAt(int atFd, const char* name, const char* path, const char* mask,
                   uint32_t flags, unsigned long depth, uint32_t* error, KEL_DirVisitor& visitor,
                   KEL_DirVisitSet* visited, int* held, KEL_StatAhead* ahead) {
  const bool follow = (flags & KEL_PARSE_FOLLOW_LINKS) != 0;
  return Walk({atFd, name, !follow, path, mask, flags, depth, visited, held, ahead}, error,
              visitor);
}

int KEL_ParseDir(const char* path, const char* mask, uint32_t flags, uint32_t* error,
                 KEL_DirVisitor& visitor) {
  return KEL_ParseDirEx(path, mask, flags, 0, error, visitor, nullptr);
}

int KEL_StatWalkedFile(int dirFd, const char* name, uint32_t flags, tagKEL_FILE_INFO* info,
                       int* err) {
  int statErr = 0;
  if (!kel_dir::StatEntry(dirFd, name, name, (flags & KEL_PARSE_FILE_TIMES) ? 1 : 0, info,
                          &statErr)) {
    if (err) *err = statErr;
    return 0;
  }
  if (info->type == KEL_ENTRY_FILE) KeepAskedFileStatus(flags, info);
  return 1;
}
