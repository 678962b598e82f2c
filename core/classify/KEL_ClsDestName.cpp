/*
 * Chooses names for classified files below a destination folder, creates links and finished files
 * under them, and carries metadata over. When a name is taken, a numbered one is tried, up to
 * KEL_CLS_MAX_UNIQUE. KEL_ClsDestDirs holds the destination root open and reaches the folders
 * below it one level at a time through descriptors, remembering each level's device and inode so
 * that a folder replaced during the run is noticed. HoldRoot must succeed before Open or Hold can.
 * Failures of links, commits and class folders go to the caller's report function with a flag
 * telling whether they are fatal.
 */
#include "core/classify/KEL_ClsDestName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "core/fileops/KEL_WriteThread.h"
#include "core/pipeline/KEL_HeldFolder.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr uint32_t kExists = 128;       // File Already Exists
constexpr uint32_t kNameTooLong = 114;  // File Name is Too Long

// Atomic, as it may be set on one thread while another commits; null means no hook is called.
std::atomic<void (*)(const char*)> g_beforeCommit{nullptr};

}  // namespace

void KEL_ClsSetBeforeCommitHook(void (*hook)(const char* name)) { g_beforeCommit.store(hook); }

// With n = 2, "a.txt" becomes "a_cls(2).txt", or "a.txt_cls(2).lnk" for a link, where the number
// follows the whole name. n = 0 gives the name without a number.
std::string KEL_ClsCandidate(const std::string& folder, const char* fileName, int lnk, uint32_t n) {
  const std::string name = fileName ? fileName : "";
  const std::string base = folder == "/" ? std::string("/") : folder + "/";
  if (lnk) {
    if (n == 0) return base + name + ".lnk";
    return base + name + "_cls(" + std::to_string(n) + ").lnk";
  }
  if (n == 0) return base + name;
  const size_t dot = name.rfind('.');
  const std::string number = "_cls(" + std::to_string(n) + ")";
  // A leading dot does not start an extension: ".profile" with n = 1 becomes ".profile_cls(1)".
  // Only the last dot counts, so "x.tar.gz" becomes "x.tar_cls(1).gz".
  if (dot == std::string::npos || dot == 0) return base + name + number;
  return base + name.substr(0, dot) + number + name.substr(dot);
}

// The answer is only a proposal, since the name can be taken before it is used, and at the limit
// the last candidate is returned untested. lstat makes a link with a missing target count as
// taken.
std::string KEL_ClsFirstFreeName(const std::string& folder, const char* fileName) {
  uint32_t n = 0;
  struct stat st;
  while (n < KEL_CLS_MAX_UNIQUE &&
         ::lstat(KEL_ClsCandidate(folder, fileName, 0, n).c_str(), &st) == 0)
    ++n;
  return KEL_ClsCandidate(folder, fileName, 0, n);
}

std::string KEL_ClsFirstFreeNameAt(int dirFd, const std::string& folder, const char* fileName) {
  const std::string name = fileName ? fileName : "";
  uint32_t n = 0;
  struct stat st;
  while (n < KEL_CLS_MAX_UNIQUE) {
    // Built on "/" so that skipping one character leaves the bare entry name: "/a.txt" becomes
    // "a.txt", looked up in `dirFd`. `folder` only shapes the returned path.
    const std::string candidate = KEL_ClsCandidate("/", name.c_str(), 0, n);
    if (::fstatat(dirFd, candidate.c_str() + 1, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
    ++n;
  }
  return KEL_ClsCandidate(folder, fileName, 0, n);
}

std::string KEL_ClsFolderName(const char* name) {
  std::string out = name ? name : "";
  // An empty name becomes "_", "." becomes "_" and ".." becomes "__", as none of them could name a
  // folder of its own.
  if (out.empty() || out == "." || out == "..") return std::string(out.empty() ? 1 : out.size(), '_');
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  return out;
}

int KEL_ClsBuildClassFolder(const std::string& destination, const std::string& groupPath,
                            const char* className, int escapeFatal,
                            const KEL_ClsMakeFolder& makeFolder, const KEL_ClsFailReport& report,
                            std::string* folder) {
  *folder = (destination == "/" ? std::string() : destination) + groupPath + "/" +
            KEL_ClsFolderName(className);
  // Whatever a name holds, the class folder stays below the destination.
  const std::string normal = KEL_NormalizePathString(*folder, 1);
  // The closing "/" matters: for destination "/out" the prefix is "/out/", so "/out2/x" is refused
  // although it begins with "/out". A path equal to the destination itself is refused too.
  const std::string prefix = destination == "/" ? destination : destination + "/";
  if (normal.size() <= prefix.size() || normal.compare(0, prefix.size(), prefix) != 0) {
    report("Cannot Create Destination Directory", folder->c_str(), 0, escapeFatal);
    return 0;
  }
  uint32_t err = 0;
  // The folder is made from the normalized path, the one that was checked. `folder` receives that
  // path only on success.
  if (!makeFolder(normal.c_str(), &err)) {
    report("Cannot Create Destination Directory", normal.c_str(), err, 1);
    return 0;
  }
  *folder = normal;
  return 1;
}

// Creating the link is itself the test for a free name, so there is no gap between looking and
// making. Numbers run from 0 to KEL_CLS_MAX_UNIQUE inclusive; an "exists" error moves on to the
// next one, and other errors end the search.
int KEL_ClsMakeLink(const std::string& folder, const char* fileName, int kind, const char* target,
                    const KEL_ClsFailReport& report, std::string* made) {
  std::string name;
  for (uint32_t n = 0; n <= KEL_CLS_MAX_UNIQUE; ++n) {
    name = KEL_ClsCandidate(folder, fileName, kind == 1, n);
    uint32_t error = 0;
    const int ok = kind == 1 ? KEL_CreateLink(target, name.c_str(), &error)
                             : KEL_CopyLinkFile(target, name.c_str(), &error);
    if (ok) {
      *made = name;
      return 1;
    }
    if (error == kExists) continue;
    // A name too long for the file system is this file's problem only.
    const int fatal = error != kNameTooLong;
    if (kind == 1) {
      report("Error Creating Link File", name.c_str(), error, fatal);
    } else {
      report("Cannot Copy Link File", target, error, fatal);
    }
    return 0;
  }
  // Reached only when each candidate was taken; `name` still holds the last one tried.
  report("Error Generating Unique File Name", name.c_str(), 100, 1);
  return 0;
}

// Expects `dest` to hold the name chosen for the writer's file; on success it holds the name
// really used. On failure the written file is discarded before the report is made.
int KEL_ClsCommitUnique(KEL_WriteThread* writer, const std::string& folder, const char* fileName,
                        const KEL_ClsFailReport& report, std::string* dest) {
  uint32_t error = 0;
  // Loaded once, so a hook cleared by another thread after the test cannot turn into a call
  // through null.
  if (auto* hook = g_beforeCommit.load()) hook(dest->c_str());
  if (writer->CommitFile(0, &error)) return 1;
  if (error == kExists) {
    // Taken since it was chosen: the written file goes to the next free
    // name, renamed in the folder it was made in and only while its
    // temporary name still holds the file made.
    std::string name;
    // Starts at 1 whatever number `dest` carries: if "a_cls(2).txt" was taken, "a_cls(1).txt" is
    // tried first and 2 comes round again.
    for (uint32_t n = 1; n <= KEL_CLS_MAX_UNIQUE; ++n) {
      name = KEL_ClsCandidate(folder, fileName, 0, n);
      if (writer->CommitFile(0, &error, name.c_str())) {
        *dest = name;
        return 1;
      }
      if (error != kExists) break;
    }
    // Still "exists" after the loop means the numbers ran out; another error falls through to the
    // common exit below.
    if (error == kExists) {
      writer->DiscardFile();
      report("Error Generating Unique File Name", name.c_str(), 100, 1);
      return 0;
    }
  }
  writer->DiscardFile();
  // Reports the name first chosen, not the last one tried; `error` only decides whether the
  // failure is fatal.
  report("Cannot Create File", dest->c_str(), 103, error != kNameTooLong);
  return 0;
}

// The source the writer holds open is preferred, together with the status it recorded; `sourceFd`
// serves only when it holds none. With no bits to copy the answer is 1 and no descriptor is
// needed.
int KEL_ClsCopyMetaData(KEL_WriteThread* writer, int sourceFd, uint32_t bits, uint32_t* lost,
                        uint32_t* error) {
  if (lost) *lost = 0;
  if (error) *error = 0;
  if (bits == 0) return 1;
  const int held = writer->GetSourceFd();
  const int source = held >= 0 ? held : sourceFd;
  // Through the descriptor the temporary file was made with, never its
  // name: an entry swapped in under that name is never the one changed.
  const int fd = writer->GetPendingFd();
  int ok = 0;
  if (fd < 0 || source < 0) {
    if (error) *error = KEL_PINNED_ERR_CHANGED;
  } else if (lost) {
    if (held >= 0)
      KEL_KeepFileMetaDataFdFromStatus(source, writer->GetSourceStatus(), fd, bits, lost, error);
    else
      KEL_KeepFileMetaDataFdFrom(source, fd, bits, lost, error);
    // With `lost` given, the copy may be partial: only lost permissions or attributes make it
    // fail, while other lost bits are left for the caller to read. Without `lost`, the copy's own
    // result decides.
    ok = (*lost & (KEL_META_PERMISSIONS | KEL_META_ATTRIBUTES)) == 0;
  } else {
    ok = held >= 0
             ? KEL_CopyFileMetaDataFdFromStatus(source, writer->GetSourceStatus(), fd, bits, error)
             : KEL_CopyFileMetaDataFdFrom(source, fd, bits, error);
  }
  return ok;
}

// --- the held destination --------------------------------------------------

namespace {

// Gives the part after the root without a leading slash: "/out" and "/out/A/B" give "A/B", the
// root itself gives an empty text. The path must already be known to lie at or below the root.
std::string Below(const std::string& root, const std::string& path) {
  if (root == "/") return path.size() > 1 ? path.substr(1) : std::string();
  return path.size() > root.size() ? path.substr(root.size() + 1) : std::string();
}

}  // namespace

int KEL_ClsDestDirs::HoldRoot(const std::string& root, uint32_t* error) {
  Clear();
  // "/out/" is kept as "/out", because the tests in Open expect no closing slash; "/" stays as it
  // is.
  m_rootPath = root.size() > 1 && root.back() == '/' ? root.substr(0, root.size() - 1) : root;
  return m_root.OpenRoot(m_rootPath.c_str(), error);
}

void KEL_ClsDestDirs::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Forgetting the levels lets the next run accept whatever folders it finds. A held folder that a
  // caller still refers to stays alive until that reference goes.
  m_levels.clear();
  m_held.clear();
  m_heldOrder.clear();
  m_root.Close();
}

// Walks from the root to `path`, making missing levels on the way. For root "/out" and path
// "/out/A/B" the levels recorded are "A" and "A/B". `failed` starts as the root and follows the
// walk, so on an error it names the level that stopped it.
int KEL_ClsDestDirs::Open(const std::string& path, KEL_PinnedDir* out, KEL_NodeId* id,
                          uint32_t* error, std::string* failed) {
  *failed = m_rootPath;
  const std::string& base = m_rootPath;
  // The character after the root must be a slash, so "/out2" does not count as below "/out".
  const bool below = base == "/" ? !path.empty() && path[0] == '/'
                                 : path.compare(0, base.size(), base) == 0 &&
                                       (path.size() == base.size() || path[base.size()] == '/');
  if (!m_root.IsOpen() || !below) {
    *error = KEL_MapErrno(ENOENT);
    return 0;
  }
  const std::string rel = Below(base, path);
  // A duplicate, because the walk closes each descriptor it leaves behind and the root's own must
  // stay open.
  int fd = ::fcntl(m_root.Fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    *error = KEL_MapErrno(errno);
    return 0;
  }
  uint32_t code = 0;
  struct stat st {};
  // Filled for the root as well, so that `id` is right when `path` is the root and the loop makes
  // no step.
  if (::fstat(fd, &st) != 0) code = KEL_MapErrno(errno);
  size_t pos = 0;
  while (!code && pos < rel.size()) {
    while (pos < rel.size() && rel[pos] == '/') ++pos;
    if (pos >= rel.size()) break;
    const size_t next = rel.find('/', pos);
    const std::string step = rel.substr(pos, next == std::string::npos ? next : next - pos);
    const std::string level = rel.substr(0, next);
    *failed = base == "/" ? "/" + level : base + "/" + level;
    if (step == "." || step == "..") {
      code = KEL_PINNED_ERR_OUTSIDE;
      break;
    }
    if (int injected = KEL_FaultHit(KEL_FAULT_MKDIR)) {
      code = KEL_MapErrno(injected);
      break;
    }
    // EEXIST is no error: an earlier file or another thread may have made the folder. Whether the
    // entry really is a folder is settled by the open that follows.
    if (::mkdirat(fd, step.c_str(), 0755) != 0 && errno != EEXIST) {
      code = KEL_MapErrno(errno);
      break;
    }
    // Opened relative to the level above and without following a link, so a link at this level
    // stops the walk instead of leading it elsewhere.
    const int child = ::openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      // Saved at once, since taking the lock and searching the map could change errno.
      const int err = errno;
      std::lock_guard<std::mutex> lock(m_mutex);
      // A link or a file where this run made or found a folder: changed.
      code = m_levels.count(level) ? KEL_PINNED_ERR_CHANGED
             : err == ELOOP || err == ENOTDIR ? KEL_MapErrno(ENOTDIR)
                                              : KEL_MapErrno(err);
      break;
    }
    ::close(fd);
    fd = child;
    if (::fstat(fd, &st) != 0) {
      code = KEL_MapErrno(errno);
      break;
    }
    const KEL_NodeId now{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), 0};
    {
      // The first time a level is reached it is recorded; every later time
      // it must be that folder still.
      std::lock_guard<std::mutex> lock(m_mutex);
      // try_emplace leaves an existing record alone and returns it, so the first identity seen for
      // a level is the one later walks are compared with.
      const auto known = m_levels.try_emplace(level, now);
      if (!known.second &&
          (known.first->second.device != now.device || known.first->second.inode != now.inode))
        code = KEL_PINNED_ERR_CHANGED;
    }
    pos = next == std::string::npos ? rel.size() : next;
  }
  if (code) {
    ::close(fd);
    *error = code;
    return 0;
  }
  *out = KEL_PinnedDir(fd);
  if (id) *id = KEL_NodeId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), 0};
  *error = 0;
  failed->clear();
  return 1;
}

KEL_ClsHeldFolderRef KEL_ClsDestDirs::Hold(const std::string& path, uint32_t* error,
                                           std::string* failed) {
  {
    // The lock is let go before Open, which takes the same mutex; holding it across that call
    // would deadlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto known = m_held.find(path);
    if (known != m_held.end()) {
      *error = 0;
      return known->second;
    }
  }
  auto held = std::make_shared<KEL_ClsHeldFolder>();
  if (!Open(path, &held->dir, &held->id, error, failed)) return nullptr;
  held->rel = Below(m_rootPath, path);
  // As many stay held as a walk may hold (a share of the descriptors the
  // process may open); a folder let go is opened and checked again.
  const size_t limit = std::max<size_t>(16, KEL_HeldFolder::GetLimit());
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto placed = m_held.try_emplace(path, held);
  // Another thread may have opened the same path meanwhile. Its entry is shared and the one opened
  // here is closed with `held`.
  if (!placed.second) return placed.first->second;
  m_heldOrder.push_back(path);
  // The folder added first goes first, however recently it was used. Only the map's reference is
  // dropped, so a caller still using that folder keeps it open.
  if (m_heldOrder.size() > limit) {
    m_held.erase(m_heldOrder.front());
    m_heldOrder.pop_front();
  }
  return held;
}

// Asks whether the relative path, followed from the held root, still leads to the device and inode
// recorded when the folder was opened.
int KEL_ClsDestDirs::Unchanged(const KEL_ClsHeldFolder& folder) const {
  return KEL_PinnedLeadsTo(m_root.Fd(), folder.rel, folder.id.device, folder.id.inode);
}

// Open gives one code for both a link and a plain file at a level, so the entry itself is examined
// to tell them apart. stat would follow the link and hide it.
int KEL_IsLinkLevel(uint32_t error, const std::string& failed) {
  struct stat st {};
  return error == KEL_PINNED_ERR_NOT_FOLDER && !failed.empty() &&
                 ::lstat(failed.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
             ? 1
             : 0;
}
