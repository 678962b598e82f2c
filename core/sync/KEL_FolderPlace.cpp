#include "core/sync/KEL_FolderPlace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/disk/KEL_DiskVolume.h"

namespace {

// Folders walked up at most: deeper chains are cut (no real tree nests so).
constexpr int kMaxLevels = 4096;

// The kernel's path of the open `fd`; empty when it has none (removed).
std::string KernelPath(int fd) {
  char buffer[8192];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0 || buffer[0] != '/') return {};
  std::string path(buffer, static_cast<size_t>(n));
  if (path.size() >= 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0) return {};
  return path;
}

// The mount `fd` lies on: its device, root in the file system and mount
// point, from the mount list. false when it cannot be found.
bool MountOf(int fd, uint64_t* device, std::string* root, std::string* point) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0 ||
      !(sx.stx_mask & STATX_MNT_ID))
    return false;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point ...
    std::istringstream fields(line);
    uint64_t id = 0;
    std::string parent, numbers, rootField, pointField;
    if (!(fields >> id >> parent >> numbers >> rootField >> pointField)) continue;
    if (id != sx.stx_mnt_id) continue;
    const size_t colon = numbers.find(':');
    if (colon == std::string::npos) return false;
    *device = makedev(std::stoul(numbers.substr(0, colon)), std::stoul(numbers.substr(colon + 1)));
    *root = KEL_UnescapeMountField(rootField);
    *point = KEL_UnescapeMountField(pointField);
    return true;
  }
  return false;
}

}  // namespace

bool KEL_PathBelow(const std::string& path, const std::string& dir, std::string* rest) {
  if (dir == "/") {
    if (path.empty() || path[0] != '/') return false;
    *rest = path.substr(1);
    return true;
  }
  if (path.compare(0, dir.size(), dir) != 0) return false;
  if (path.size() == dir.size()) {
    rest->clear();
    return true;
  }
  if (path[dir.size()] != '/') return false;
  *rest = path.substr(dir.size() + 1);
  return true;
}

int KEL_LocateFolder(int fd, KEL_FolderPlace* out) {
  *out = KEL_FolderPlace{};
  int at = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (at < 0) return 0;
  for (int level = 0; level < kMaxLevels; ++level) {
    struct stat st {};
    if (::fstat(at, &st) != 0) {
      const int err = errno;
      ::close(at);
      errno = err;
      return level > 0;
    }
    const std::pair<uint64_t, uint64_t> id{static_cast<uint64_t>(st.st_dev),
                                           static_cast<uint64_t>(st.st_ino)};
    // The root's ".." is the root itself.
    if (!out->chain.empty() && out->chain.back() == id) break;
    out->chain.push_back(id);
    const int up = ::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    if (up < 0) break;
    at = up;
  }
  if (at >= 0) ::close(at);
  out->path = KernelPath(fd);
  uint64_t device = 0;
  std::string root, point, rest;
  if (!out->path.empty() && MountOf(fd, &device, &root, &point) && KEL_PathBelow(out->path, point, &rest)) {
    out->fsDevice = device;
    out->fsPath = root;
    if (!rest.empty()) out->fsPath += (out->fsPath == "/" ? "" : "/") + rest;
    out->fsKnown = 1;
  }
  return out->chain.empty() ? 0 : 1;
}

int KEL_FolderWithin(const KEL_FolderPlace& inner, const KEL_FolderPlace& outer,
                     std::string* rel) {
  if (inner.chain.empty() || outer.chain.empty()) return 0;
  std::string rest;
  for (size_t level = 0; level < inner.chain.size(); ++level) {
    if (inner.chain[level] != outer.chain.front()) continue;
    // The walk up met it `level` folders up: the last `level` names of the
    // kernel's path are the way down from it (whatever name it has).
    if (rel) {
      rel->clear();
      size_t start = inner.path.size();
      for (size_t i = 0; i < level && start != std::string::npos && start > 0; ++i)
        start = inner.path.rfind('/', start - 1);
      if (level > 0 && start < inner.path.size()) *rel = inner.path.substr(start + 1);
    }
    return 1;
  }
  // Another name of a folder of the outer tree (a bind mount of it).
  if (inner.fsKnown && outer.fsKnown && inner.fsDevice == outer.fsDevice &&
      KEL_PathBelow(inner.fsPath, outer.fsPath, &rest)) {
    if (rel) *rel = rest;
    return 1;
  }
  return 0;
}

int KEL_MountBelowReaches(const KEL_FolderPlace& tree, const KEL_FolderPlace& other,
                          std::string* point) {
  if (tree.path.empty() || !other.fsKnown) return 0;
  std::ifstream in("/proc/self/mountinfo");
  std::string line, rest;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point ...
    std::istringstream fields(line);
    std::string id, parent, numbers, rootField, pointField;
    if (!(fields >> id >> parent >> numbers >> rootField >> pointField)) continue;
    const std::string at = KEL_UnescapeMountField(pointField);
    if (!KEL_PathBelow(at, tree.path, &rest) || rest.empty()) continue;
    const size_t colon = numbers.find(':');
    if (colon == std::string::npos) continue;
    char* end = nullptr;
    const unsigned long major = std::strtoul(numbers.c_str(), &end, 10);
    const unsigned long minor = std::strtoul(numbers.c_str() + colon + 1, &end, 10);
    if (makedev(major, minor) != other.fsDevice) continue;
    const std::string root = KEL_UnescapeMountField(rootField);
    if (KEL_PathBelow(root, other.fsPath, &rest) || KEL_PathBelow(other.fsPath, root, &rest)) {
      if (point) *point = at;
      return 1;
    }
  }
  return 0;
}
