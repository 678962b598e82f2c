#include "core/organizer/KEL_HsmDestDirs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "core/config/libquor.h"
#include "core/fileops/KEL_DestName.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a claim names: the destination's folder by (device, inode), as the
// user's path reaches it, and the file name; so two spellings of one folder
// (a link to it, "a/../a") are one destination. The path itself while the
// folder is not there.
std::string ClaimKey(const std::string& dest) {
  const size_t slash = dest.rfind('/');
  if (slash == std::string::npos) return dest;
  const std::string folder = slash == 0 ? "/" : dest.substr(0, slash);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dest;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + dest.substr(slash);
}

}  // namespace

namespace {

// Destination folders held at once for a run (the action folders aside):
// files come folder by folder, so a few suffice; the first held goes first.
constexpr size_t kMaxHeld = 256;

// How the folder of `dest` is reached from the action folder: `dir` the
// folder, `base` the action folder (no trailing "/"), `below` when `dir` is
// the action folder or lies below it. 0 when `dest` has no folder.
int SplitDest(const char* dest, const char* actionDir, std::string* dir, std::string* base,
              bool* below) {
  std::string_view path(dest ? dest : "");
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return 0;
  *dir = std::string(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  *base = actionDir ? actionDir : "";
  while (base->size() > 1 && base->back() == '/') base->pop_back();
  *below = !base->empty() && (*base)[0] == '/' && dir->compare(0, base->size(), *base) == 0 &&
           (dir->size() == base->size() || (*dir)[base->size()] == '/' || *base == "/");
  return 1;
}

std::string HeldKey(const char* actionDir, const std::string& dir) {
  std::string key = actionDir ? actionDir : "";
  key.push_back('\0');
  return key + dir;
}

}  // namespace

std::string KEL_HsmDestFolderOf(const KEL_HsmOperation* operation, const KEL_FileTask* task) {
  switch (operation->GetAction()->GetType()) {
    case KEL_HSM_COPY_TO:
    case KEL_HSM_MOVE_TO:
    case KEL_HSM_MOVE_AND_LINK:
    case KEL_HSM_COMPRESSED_COPY:
    case KEL_HSM_COMPRESSED_MOVE:
      break;
    default:
      return {};
  }
  const std::string actionDir = operation->GetAction()->GetNormalizedValue();
  std::string dest;
  // As the runner picks a destination (a stand-in name: only the folder
  // counts); GEN-NAME puts every file flat into the action folder.
  if (operation->GetOptions()->GetOverwriteMode() == KEL_OVERWRITE_GEN_NAME)
    dest = (actionDir == "/" ? "" : actionDir) + "/x";
  else if (!KEL_BuildDestFileName(actionDir.c_str(), task->GetScanRoot(), task->GetDirName(), "x",
                                  task->IsDirectScan(), &dest))
    return {};
  const size_t slash = dest.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : dest.substr(0, slash);
}

void KEL_HsmNoteDestLevels(const std::string& actionDir, const std::string& folder,
                           KEL_HsmSeenDests* seen) {
  std::string dir, base;
  bool below = false;
  const std::string dest = folder + "/x";
  if (!SplitDest(dest.c_str(), actionDir.c_str(), &dir, &base, &below) || !below) return;
  auto note = [&](const std::string& path, const struct stat& st) {
    tagKEL_INPUT_ID id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.known = 1;
    seen->emplace(path, id);
  };
  struct stat st;
  if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  note(base, st);
  size_t at = base == "/" ? 1 : base.size();
  while (at < dir.size()) {
    while (at < dir.size() && dir[at] == '/') ++at;
    if (at >= dir.size()) break;
    const size_t next = dir.find('/', at);
    at = next == std::string::npos ? dir.size() : next;
    const std::string level = dir.substr(0, at);
    if (::lstat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    note(level, st);
  }
}

int KEL_HsmDestDirs::SeenOther(const std::string& path, uint64_t device, uint64_t inode) const {
  const auto it = m_seen.find(path);
  return it != m_seen.end() && (it->second.device != device || it->second.inode != inode) ? 1 : 0;
}

int KEL_HsmHeldDest::LeadsTo() const {
  if (!dir.IsOpen()) return 0;
  if (action) return KEL_PinnedLeadsTo(action->dir.Fd(), rel, device, inode);
  if (!path.empty()) return KEL_PinnedPathLeadsTo(path, path, device, inode);
  return 1;  // an action folder, held since the run first wrote below it
}

KEL_HsmHeldDestRef KEL_HsmDestDirs::HoldAction(const std::string& base, int make,
                                               uint32_t* error) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_actions.find(base);
    if (it != m_actions.end()) return it->second;
  }
  if (make && !IsFolder(base) && !KEL_CreateDirectory(base.c_str(), error) && !IsFolder(base))
    return nullptr;
  auto held = std::make_shared<KEL_HsmHeldDest>();
  if (!held->dir.OpenRoot(base.c_str(), error)) return nullptr;
  if (!held->dir.FolderStatus(&held->device, &held->inode)) {
    *error = KEL_PINNED_ERR_NOT_FOLDER;
    return nullptr;
  }
  if (SeenOther(base, held->device, held->inode)) {
    *error = KEL_HSM_DEST_CHANGED;
    return nullptr;
  }
  // Another worker may have opened it meanwhile: one is kept.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_actions.emplace(base, std::move(held)).first->second;
}

int KEL_HsmDestDirs::PinDestFolder(const char* dest, const char* actionDir, int make,
                                   KEL_PinnedDir* out, uint32_t* code) {
  if (code) *code = 1;
  std::string dir, base;
  bool below = false;
  if (!SplitDest(dest, actionDir, &dir, &base, &below)) {
    if (code) *code = KEL_PINNED_ERR_OUTSIDE;
    return 0;
  }
  uint32_t error = 0;
  bool link = false;  // the level that failed is a link
  auto fail = [&](const std::string& step) {
    // A level mounted over or replaced is no folder the run made or found:
    // the file's own failure says so.
    if (m_log && make && error != KEL_HSM_DEST_CHANGED) {
      char text[256];
      KEL_QuorGetErrorDescr(error, text, sizeof text);
      m_log->AddError(KEL_PROCOP_COPY, step.c_str(), "Cannot Create Directory (%s)",
                      link ? "It Is A Link" : text);
    }
    if (code) *code = error;
    return 0;
  };
  if (!below) {
    // A destination outside the action folder is the user's path as named;
    // its folder is only made when it is missing itself.
    for (size_t at = 0; make && at != std::string::npos;) {
      const size_t next = dir.find('/', at + 1);
      const std::string step = dir.substr(0, next);
      at = next;
      if (step.empty() || IsFolder(step)) continue;
      if (!KEL_CreateDirectory(step.c_str(), &error) && !IsFolder(step)) return fail(step);
    }
    return out->OpenRoot(dir.c_str(), &error) ? 1 : fail(dir);
  }
  // The action folder is the user's (links in its path followed, made when
  // missing), held for the run; every level below it is made and opened
  // from it without following a link, so a level swapped for a link leads
  // nowhere.
  const KEL_HsmHeldDestRef action = HoldAction(base, make, &error);
  if (!action) return fail(base);
  const KEL_PinnedDir* parent = &action->dir;
  KEL_PinnedDir reached;
  size_t at = base == "/" ? 1 : base.size();
  while (at < dir.size()) {
    while (at < dir.size() && dir[at] == '/') ++at;
    if (at >= dir.size()) break;
    const size_t next = dir.find('/', at);
    const std::string name = dir.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next == std::string::npos ? dir.size() : next;
    struct stat st;
    if (make && ::fstatat(parent->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int injected = KEL_FaultHit(KEL_FAULT_MKDIR);
      if (injected || (::mkdirat(parent->Fd(), name.c_str(), 0777) != 0 && errno != EEXIST)) {
        error = KEL_MapErrno(injected ? injected : errno);
        return fail(dir.substr(0, at));
      }
    }
    // Opened without crossing a mount: a disk mounted over a level since
    // the run decided on it (or since the preview) is not written into.
    KEL_PinnedDir child;
    if (!child.OpenChildNoMounts(*parent, name.c_str(), &error)) {
      link = error == KEL_PINNED_ERR_NOT_FOLDER &&
             ::fstatat(parent->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISLNK(st.st_mode);
      return fail(dir.substr(0, at));
    }
    // A level the preview saw must still be that folder.
    if (!m_seen.empty()) {
      const std::string level = dir.substr(0, at);
      uint64_t device = 0, inode = 0;
      if (m_seen.count(level) &&
          (!child.FolderStatus(&device, &inode) || SeenOther(level, device, inode))) {
        error = KEL_HSM_DEST_CHANGED;
        return fail(level);
      }
    }
    reached = std::move(child);
    parent = &reached;
  }
  if (parent == &action->dir) {
    // The action folder itself: a descriptor of the caller's own.
    const int fd = ::fcntl(action->dir.Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      error = KEL_MapErrno(errno);
      return fail(base);
    }
    reached = KEL_PinnedDir(fd);
  }
  *out = std::move(reached);
  if (code) *code = 1;
  return 1;
}

KEL_HsmHeldDestRef KEL_HsmDestDirs::OpenHeld(const char* dest, const char* actionDir, int make,
                                             uint32_t* code) {
  std::string dir, base;
  bool below = false;
  if (!SplitDest(dest, actionDir, &dir, &base, &below)) {
    *code = KEL_PINNED_ERR_OUTSIDE;
    return nullptr;
  }
  if (below && dir == base) {
    // Made (and a failure logged) as any destination folder is.
    KEL_PinnedDir made;
    if (make && !PinDestFolder(dest, actionDir, 1, &made, code)) return nullptr;
    return HoldAction(base, 0, code);
  }
  auto held = std::make_shared<KEL_HsmHeldDest>();
  if (!PinDestFolder(dest, actionDir, make, &held->dir, code)) return nullptr;
  if (!held->dir.FolderStatus(&held->device, &held->inode)) {
    *code = KEL_PINNED_ERR_NOT_FOLDER;
    return nullptr;
  }
  if (below) {
    uint32_t ignored = 0;
    held->action = HoldAction(base, 0, &ignored);  // held by the pin above
    held->rel = dir.substr(base.size());
  } else {
    held->path = dir;
  }
  return held;
}

void KEL_HsmDestDirs::Keep(const std::string& key, const KEL_HsmHeldDestRef& held) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto [it, added] = m_held.try_emplace(key, held);
  if (!added) {
    it->second = held;
    return;
  }
  m_heldOrder.push_back(key);
  while (m_heldOrder.size() > kMaxHeld) {
    m_held.erase(m_heldOrder.front());
    m_heldOrder.pop_front();
  }
}

KEL_HsmHeldDestRef KEL_HsmDestDirs::HoldFolder(const char* dest, const char* actionDir,
                                               uint32_t* code) {
  *code = 1;
  std::string dir, base;
  bool below = false;
  if (!SplitDest(dest, actionDir, &dir, &base, &below)) {
    *code = KEL_PINNED_ERR_OUTSIDE;
    return nullptr;
  }
  const std::string key = HeldKey(actionDir, dir);
  KEL_HsmHeldDestRef held;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_held.find(key);
    if (it != m_held.end()) held = it->second;
  }
  if (held && held->LeadsTo()) return held;
  // Not known, or its path leads elsewhere now: opened again, where a
  // level swapped for a link fails.
  held = OpenHeld(dest, actionDir, 0, code);
  if (held && !held->LeadsTo()) {
    held.reset();
    *code = KEL_PINNED_ERR_NOT_FOLDER;
  }
  if (!held) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_held.find(key);
    if (it != m_held.end()) it->second.reset();
    return nullptr;
  }
  Keep(key, held);
  return held;
}

int KEL_HsmDestDirs::ValidateDestPath(const char* dest, const char* actionDir, uint32_t* code) {
  if (code) *code = 1;
  std::string_view path(dest ? dest : "");
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return 1;
  const std::string dir(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_dirs.count(dir)) return 1;
  }
  uint32_t error = 1;
  const KEL_HsmHeldDestRef made = OpenHeld(dest, actionDir, 1, &error);
  if (code) *code = error;
  if (!made) return 0;
  // Kept for the files that go there.
  Keep(HeldKey(actionDir, dir), made);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dirs.insert(dir);
  return 1;
}

int KEL_HsmDestDirs::ClaimDest(const std::string& dest, const char* source) {
  // The folder's status is read before the lock: workers do not wait on
  // each other's lookups.
  std::string key = ClaimKey(dest);
  std::lock_guard<std::mutex> lock(m_mutex);
  auto [it, added] = m_files.emplace(std::move(key), source ? source : "");
  return added || it->second == (source ? source : "") ? 1 : 0;
}

int KEL_HsmDestDirs::ClaimDestIn(const KEL_HsmHeldDest& folder, const char* name,
                                 const char* source) {
  // The key ClaimKey makes of the folder's status.
  std::string key = std::to_string(folder.device) + ":" + std::to_string(folder.inode) + "/" + name;
  std::lock_guard<std::mutex> lock(m_mutex);
  auto [it, added] = m_files.emplace(std::move(key), source ? source : "");
  return added || it->second == (source ? source : "") ? 1 : 0;
}

int KEL_HsmDestDirs::ClaimNumbered(const std::string& dest, const char* source, std::string* out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (long n = 1; n <= 999999; ++n) {
    std::string candidate;
    if (!KEL_NumberedDestName(dest.c_str(), n, &candidate)) return 0;
    const std::string key = ClaimKey(candidate);
    if (m_files.count(key)) continue;
    struct stat st;
    if (lstat(candidate.c_str(), &st) == 0) continue;
    m_files.emplace(key, source ? source : "");
    *out = std::move(candidate);
    return 1;
  }
  return 0;
}

void KEL_HsmDestDirs::NoteNameTaken(uint64_t device, uint64_t inode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_namesTaken.emplace(device, inode);
}

int KEL_HsmDestDirs::WasNameTaken(uint64_t device, uint64_t inode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_namesTaken.count({device, inode}) ? 1 : 0;
}

void KEL_HsmDestDirs::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dirs.clear();
  m_files.clear();
  m_namesTaken.clear();
  m_actions.clear();
  m_held.clear();
  m_heldOrder.clear();
}

size_t KEL_HsmDestDirs::GetCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dirs.size();
}
