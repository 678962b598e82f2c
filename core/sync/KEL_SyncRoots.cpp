#include "core/sync/KEL_SyncRoots.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr uint32_t kErrFileNotFound = 113;

}  // namespace

bool KEL_SyncRoots::IsWithin(const std::string& inner, const std::string& outer) {
  if (outer.empty()) return false;
  if (outer == "/") return !inner.empty() && inner[0] == '/';
  return inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || inner[outer.size()] == '/');
}

std::string KEL_SyncRoots::Trim(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void KEL_LogSyncRootError(KEL_ProcessLog* log, uint32_t code, const std::string& path) {
  if (!log) return;
  char text[256];
  KEL_QuorGetErrorDescr(code, text, sizeof text);
  if (code == KEL_ERROR_SYNC_ROOT_DOTDOT)
    log->AddError(KEL_PROCOP_SYNC, path.c_str(), "%s",
                  "Not Synchronized - the path has a \"..\" component");
  else if (code == KEL_ERROR_SYNC_ROOTS_OVERLAP || code == KEL_ERROR_SYNC_STATE_OTHER_PAIR)
    log->AddError(KEL_PROCOP_SYNC, path.c_str(), "%s", text);
  else
    log->AddError(KEL_PROCOP_SCAN, path.c_str(), "Cannot Parse Directory (%s)", text);
}

int KEL_SyncRoots::MakeDest(const std::string& named, int make, uint32_t* code) {
  const size_t slash = named.rfind('/');
  if (named == "/" || slash == std::string::npos) {
    *code = kErrFileNotFound;
    return 0;
  }
  const std::string parent = slash == 0 ? "/" : named.substr(0, slash);
  const std::string name = named.substr(slash + 1);
  char real[PATH_MAX];
  KEL_PinnedDir held;
  uint32_t error = 0;
  // Only the last level: a missing parent is a missing destination.
  if (!::realpath(parent.c_str(), real) || !held.OpenRoot(real, &error)) {
    *code = kErrFileNotFound;
    return 0;
  }
  // Never inside the source (the first run would fill the source itself).
  KEL_FolderPlace place, source;
  if (!KEL_LocateFolder(held.Fd(), &place) || !KEL_LocateFolder(m_dir[0].Fd(), &source)) {
    *code = KEL_MapErrno(errno);
    return 0;
  }
  if (KEL_FolderWithin(place, source, nullptr)) {
    *code = KEL_ERROR_SYNC_ROOTS_OVERLAP;
    return 0;
  }
  const std::string base = Trim(real);
  if (!make) {
    m_real[1] = base == "/" ? "/" + name : base + "/" + name;
    m_destPending = 1;
    return 1;
  }
  // A folder made meanwhile by someone else is taken as found. Never wider
  // than the source root: its mode under the umask, the owner's rights
  // added.
  struct stat from {};
  const mode_t mode =
      ::fstat(m_dir[0].Fd(), &from) == 0 ? (from.st_mode & 0777) | S_IRWXU : S_IRWXU;
  if (::mkdirat(held.Fd(), name.c_str(), mode) != 0 && errno != EEXIST) {
    *code = KEL_MapErrno(errno);
    return 0;
  }
  if (!m_dir[1].OpenChild(held, name.c_str(), &error)) {
    *code = error == KEL_PINNED_ERR_NOT_FOLDER ? kErrFileNotFound : error;
    return 0;
  }
  m_real[1] = base == "/" ? "/" + name : base + "/" + name;
  m_madeDest = 1;
  return 1;
}

int KEL_SyncRoots::Open(const char* source, const char* dest, uint32_t* code, std::string* path,
                        int makeDest) {
  Close();
  const char* given[2] = {source ? source : "", dest ? dest : ""};
  for (int side = 0; side < 2; ++side) {
    if (KEL_HasParentComponent(given[side])) {
      *code = KEL_ERROR_SYNC_ROOT_DOTDOT;
      *path = given[side];
      Close();
      return 0;
    }
  }
  for (int side = 0; side < 2; ++side) {
    int ok = 0;
    m_named[side] = Trim(KEL_NormalizePathString(given[side], 1, &ok));
    *path = m_named[side].empty() ? given[side] : m_named[side];
    char real[PATH_MAX];
    if (ok && side == 1 && makeDest && !m_named[1].empty() &&
        !::realpath(m_named[1].c_str(), real) && errno == ENOENT) {
      // Made only now, with the source held: the new folder must not lie
      // inside it.
      struct stat held {};
      if (!MakeDest(m_named[1], makeDest == KEL_SYNC_DEST_MAKE, code)) {
        if (*code == KEL_ERROR_SYNC_ROOTS_OVERLAP) *path = m_named[0] + " - " + m_named[1];
        Close();
        return 0;
      }
      if (m_destPending) continue;
      if (::fstat(m_dir[1].Fd(), &held) != 0) {
        *code = KEL_MapErrno(errno);
        Close();
        return 0;
      }
      KEL_FileIdentityOf(held, &m_id[1]);
      continue;
    }
    if (!ok || m_named[side].empty() || !::realpath(m_named[side].c_str(), real)) {
      const int err = ok ? errno : ENOENT;
      *code = err == ENOENT || err == ENOTDIR ? kErrFileNotFound : KEL_MapErrno(err);
      Close();
      return 0;
    }
    m_real[side] = Trim(real);
    uint32_t error = 0;
    struct stat st {};
    if (!m_dir[side].OpenRoot(m_real[side].c_str(), &error) ||
        (::fstat(m_dir[side].Fd(), &st) != 0 && (error = KEL_MapErrno(errno), true))) {
      *code = error == KEL_PINNED_ERR_NOT_FOLDER ? kErrFileNotFound : error;
      Close();
      return 0;
    }
    KEL_FileIdentityOf(st, &m_id[side]);
  }
  // One inside the other (or both the same folder), by identity: a link or
  // a bind mount names a folder of the other tree as well as its own path
  // does. Refused even while the inner one is empty: its first run would
  // fill it, and the pair would change meaning from then on.
  // A pending destination lies in a folder outside the source (MakeDest):
  // the processing run checks the folder it makes.
  for (int side = 0; side < 2; ++side) {
    if (side == 1 && m_destPending) break;
    KEL_LocateFolder(m_dir[side].Fd(), &m_place[side]);
  }
  if (m_destPending) {
    *code = 0;
    path->clear();
    return 1;
  }
  // So are roots where a mount below one shows a folder of the other tree
  // (or one holding it): the walk would meet the other side's own files
  // under another name at some depth.
  if (KEL_FolderWithin(m_place[1], m_place[0], nullptr) ||
      KEL_FolderWithin(m_place[0], m_place[1], nullptr) ||
      KEL_MountBelowReaches(m_place[0], m_place[1], nullptr) ||
      KEL_MountBelowReaches(m_place[1], m_place[0], nullptr)) {
    *code = KEL_ERROR_SYNC_ROOTS_OVERLAP;
    *path = m_named[0] + " - " + m_named[1];
    Close();
    return 0;
  }
  *code = 0;
  path->clear();
  return 1;
}

void KEL_SyncRoots::Close() {
  m_madeDest = 0;
  m_destPending = 0;
  for (int side = 0; side < 2; ++side) {
    m_dir[side].Close();
    m_real[side].clear();
    m_id[side] = KEL_FileIdentity{};
    m_place[side] = KEL_FolderPlace{};
  }
  m_changed = 0;
}

int KEL_SyncRoots::Relative(int side, const std::string& path, std::string* rel) const {
  if (side < 0 || side > 1) return 0;
  const std::string trimmed = Trim(path);
  for (const std::string* root : {&m_real[side], &m_named[side]}) {
    if (root->empty() || !IsWithin(trimmed, *root)) continue;
    size_t at = *root == "/" ? 1 : root->size();
    while (at < trimmed.size() && trimmed[at] == '/') ++at;
    *rel = trimmed.substr(at);
    return 1;
  }
  return 0;
}

int KEL_SyncRoots::PinFolder(const std::string& path, int followLinks, int noMounts,
                             KEL_PinnedDir* out, uint32_t* error) const {
  if (m_changed) {
    if (error) *error = KEL_PINNED_ERR_CHANGED;
    return 0;
  }
  // The deeper root first: an empty destination inside the source is its
  // own root.
  int order[2] = {0, 1};
  if (m_real[1].size() > m_real[0].size()) {
    order[0] = 1;
    order[1] = 0;
  }
  for (int side : order) {
    std::string rel;
    if (!m_dir[side].IsOpen() || !Relative(side, path, &rel)) continue;
    const std::string below =
        rel.empty() ? m_real[side] : (m_real[side] == "/" ? "" : m_real[side]) + "/" + rel;
    // A run that enters folder links follows them again on the way down.
    if (followLinks)
      return out->OpenBelowFollowing(m_dir[side], m_real[side].c_str(), below.c_str(), error);
    return noMounts ? out->OpenBelowNoMounts(m_dir[side], m_real[side].c_str(), below.c_str(), error)
                    : out->OpenBelow(m_dir[side], m_real[side].c_str(), below.c_str(), error);
  }
  if (error) *error = KEL_PINNED_ERR_OUTSIDE;
  return 0;
}

std::string KEL_SyncRoots::Through(const KEL_PinnedDir& dir, const char* name) {
  // "." keeps the held folder a folder for calls that refuse a link as the
  // last step of a folder's path.
  return "/proc/self/fd/" + std::to_string(dir.Fd()) + "/./" + (name ? name : "");
}
