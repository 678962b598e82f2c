// The navigator's one-level listing (declared in KEL_ParseDir.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dir/KEL_DirReader.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

namespace {

// Two separate atomics, not one pair: KEL_SetListDirHook and KEL_ListDirLevel rely on the order in
// which they store and load them.
std::atomic<KEL_ListDirHook> g_hook{nullptr};
std::atomic<void*> g_hookContext{nullptr};

int FailCode(uint32_t* error, uint32_t code) {
  KEL_SetLastError(code);
  if (error) *error = code;
  return 0;
}

// Reports the code mapped from the errno, never the raw errno; returning 0 lets a caller fail in
// one statement.
int FailErrno(uint32_t* error, int err) {
  uint32_t code = KEL_SetLastErrorFromErrno(err);
  if (error) *error = code;
  return 0;
}

// The kernel clears STATX_BTIME in the mask when the file system keeps no birth time; a birth time
// of 0 counts as absent too.
int64_t BirthOrModified(const struct statx& sx) {
  if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec != 0) return sx.stx_btime.tv_sec;
  return sx.stx_mtime.tv_sec;
}

// Fills `out` from the entry's own status (and its target's for a link to a
// folder). 0 with *err on failure.
int StatListEntry(int dirFd, const char* name, tagKEL_LIST_ENTRY* out, int* err) {
  // Armed faults are asked before the real read, and their value goes out as the errno, so it
  // takes the same paths as a failed statx.
  if (int injected = KEL_FaultHit(KEL_FAULT_STAT)) {
    *err = injected;
    return 0;
  }
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  struct statx sx {};
  if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &sx) != 0) {
    *err = errno;
    return 0;
  }
  const int isLink = S_ISLNK(sx.stx_mode) ? 1 : 0;
  out->isLink = isLink;
  if (isLink) {
    struct statx target {};
    // Without AT_SYMLINK_NOFOLLOW this reads the target. A dangling link, or one to anything but a
    // folder, leaves sx as the link's own status, so it becomes a file row.
    if (statx(dirFd, name, AT_NO_AUTOMOUNT, mask, &target) == 0 && S_ISDIR(target.stx_mode)) {
      sx = target;  // a folder row with the folder's times
    }
  }
  const uint32_t mode = sx.stx_mode;
  out->mode = mode;
  if (S_ISDIR(mode)) {
    out->type = KEL_ENTRY_DIRECTORY;
    out->size = 0;
  } else {
    out->type = KEL_ENTRY_FILE;
    out->isSpecial = (S_ISREG(mode) || S_ISLNK(mode)) ? 0 : 1;
    out->size = out->isSpecial ? 0 : sx.stx_size;
  }
  // isLink is passed separately because mode may be the target's by now and no longer show a link.
  out->attributes = KEL_MakeFileAttributes(name, mode, sx.stx_size, sx.stx_blocks, isLink,
                                           sx.stx_attributes, sx.stx_attributes_mask);
  out->createdEpoch = BirthOrModified(sx);
  out->modifiedEpoch = sx.stx_mtime.tv_sec;
  out->accessedEpoch = sx.stx_atime.tv_sec;
  KEL_EpochToFileTime(out->createdEpoch, &out->times.created);
  KEL_EpochToFileTime(out->modifiedEpoch, &out->times.modified);
  KEL_EpochToFileTime(out->accessedEpoch, &out->times.accessed);
  return 1;
}

// What a listing alone tells of an entry (its name and d_type), for a
// folder that can be read but not entered.
void NameOnlyEntry(const char* name, unsigned char kind, tagKEL_LIST_ENTRY* out) {
  out->nameOnly = 1;
  out->isLink = kind == DT_LNK ? 1 : 0;
  // A kind the file system left as DT_UNKNOWN ends up as an ordinary file row.
  out->type = kind == DT_DIR ? KEL_ENTRY_DIRECTORY : KEL_ENTRY_FILE;
  out->isSpecial = (kind == DT_FIFO || kind == DT_SOCK || kind == DT_CHR || kind == DT_BLK) ? 1 : 0;
  out->size = 0;
  // The owner write bit is there for the attribute call alone; the mask on the next line strips it
  // from the reported mode.
  const uint32_t mode = (kind == DT_DIR ? S_IFDIR : kind == DT_LNK ? S_IFLNK : S_IFREG) | S_IWUSR;
  out->mode = mode & S_IFMT;
  out->attributes = KEL_MakeFileAttributes(name, mode, 0, 0, out->isLink, 0, 0);
}

}  // namespace

void KEL_SetListDirHook(KEL_ListDirHook hook, void* context) {
  // The context goes in before the hook, and a listing loads the hook first, so one that sees a
  // newly installed hook finds its context already stored.
  g_hookContext.store(context);
  g_hook.store(hook);
}

int KEL_CanListDirectory(const char* path, int* err) {
  int local = 0;
  int* out = err ? err : &local;
  *out = 0;
  if (!path || !path[0]) {
    *out = ENOENT;
    return 0;
  }
  kel_dir::DirReader reader;
  return reader.Open(AT_FDCWD, path, out);
}

int KEL_ListDirLevel(const char* path, uint32_t flags, uint32_t* error,
                     KEL_ListDirCallback callback, void* context) {
  if (error) *error = 0;
  if (!path || !path[0]) return FailErrno(error, ENOENT);
  const bool showDotFiles = (flags & KEL_PARSE_SYSTEM) != 0;

  kel_dir::DirReader reader;
  int err = 0;
  if (!reader.Open(AT_FDCWD, path, &err)) return FailErrno(error, err);
  // The hook is loaded once, so the pointer tested is the one called even if it is removed
  // meanwhile. The folder is already open here.
  if (KEL_ListDirHook hook = g_hook.load()) hook(g_hookContext.load(), path);

  // Names first, in one buffer; offsets sorted by the names' bytes.
  std::string names;
  // Offsets rather than pointers, since `names` may move each time it grows.
  std::vector<uint32_t> offsets;
  // Each name's kind as the listing gave it, at the name's offset.
  std::string kinds;
  auto collect = [&](const char* name, unsigned char kind) -> int {
    if (name[0] == '.' && !showDotFiles) return 1;
    offsets.push_back(static_cast<uint32_t>(names.size()));
    names.append(name);
    names.push_back('\0');
    // Grown in step with `names`, so both share offsets: "b" then "ab" start at 0 and 2, and their
    // kinds sit at kinds[0] and kinds[2].
    kinds.resize(names.size());
    kinds[offsets.back()] = static_cast<char>(kind);
    return 1;
  };
  if (!reader.ReadAll(collect, &err)) return FailErrno(error, err);
  // Taken only once the listing is complete; `names` must not change from here on, as the sort and
  // every entry's name point into it.
  const char* base = names.data();
  std::sort(offsets.begin(), offsets.end(), [base](uint32_t a, uint32_t b) {
    return std::strcmp(base + a, base + b) < 0;
  });

  for (uint32_t offset : offsets) {
    tagKEL_LIST_ENTRY entry{};
    entry.dirPath = path;
    entry.name = base + offset;
    int statErr = 0;
    if (!StatListEntry(reader.fd(), entry.name, &entry, &statErr)) {
      if (statErr == ENOENT) continue;  // gone since its name was read
      // Any other failure ends the listing, though rows before it have already reached the
      // callback.
      if (statErr != EACCES) return FailErrno(error, statErr);
      // Readable but not enterable: the names are still shown.
      entry = tagKEL_LIST_ENTRY{};
      entry.dirPath = path;
      entry.name = base + offset;
      NameOnlyEntry(entry.name, static_cast<unsigned char>(kinds[offset]), &entry);
    }
    // Without a callback each status is still read, so its errors still come back.
    if (!callback) continue;
    uint32_t code = 0;
    if (!callback(&entry, &code, context)) return FailCode(error, code ? code : 116);
  }
  KEL_SetLastError(0);
  return 1;
}
