/*
 * Turns full file names into an open folder descriptor plus a name for the *at calls, starting
 * from root folders held open. Signing fills the roots with AddInputFolder or AddAndOpen;
 * verifying uses AddRecorded and then OpenRecorded. Workers then call ResolveTask or Resolve,
 * which read the roots without a lock, so the list must not change meanwhile. The cache these
 * calls write is the Folder passed in, one per worker.
 */
#include "core/signatures/KEL_SigRoots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

// "/data//" becomes "/data", while "/" keeps its one slash; null gives an empty string.
std::string Trimmed(const char* path) {
  std::string text(path ? path : "");
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

int OpenFolder(const char* path) {
  int fd;
  do {
    // O_PATH needs no read permission on the folder and is enough for fstat and as the base of *at
    // calls. Without O_NOFOLLOW a link as the last name is followed.
    fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

KEL_SigRoots::Folder& KEL_SigRoots::Folder::operator=(Folder&& other) noexcept {
  if (this == &other) return *this;
  Close();
  m_path = std::move(other.m_path);
  m_fd = other.m_fd;
  m_own = other.m_own;
  m_way = other.m_way;
  // The descriptor now has one owner, so it is closed once. The emptied path makes the other cache
  // miss on its next use.
  other.m_fd = -1;
  other.m_own = false;
  other.m_path.clear();
  return *this;
}

void KEL_SigRoots::Folder::Close() {
  // A descriptor borrowed from a root is not closed here, since the root and other workers still
  // use it.
  if (m_own && m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_own = false;
  m_path.clear();
  m_way = kNoRoot;
}

int KEL_SigRoots::AddAndOpen(const char* path) {
  Root root;
  root.path = Trimmed(path);
  if (root.path.empty()) {
    errno = ENOENT;
    return 0;
  }
  for (const Root& known : m_roots) {
    if (known.path == root.path) return 1;
  }
  root.fd = OpenFolder(root.path.c_str());
  if (root.fd < 0) return 0;
  struct stat own {};
  // lstat looks at the name itself and the fstat below at the folder opened, so a root named
  // through a link records the link flag with the target's identity.
  root.link = ::lstat(root.path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  struct stat info {};
  if (::fstat(root.fd, &info) == 0) {
    root.device = static_cast<uint64_t>(info.st_dev);
    root.inode = static_cast<uint64_t>(info.st_ino);
  }
  m_roots.push_back(std::move(root));
  return 1;
}

int KEL_SigRoots::AddInputFolder(const char* dir) {
  int normal = 0;
  const std::string root = KEL_NormalizePathString(dir ? dir : "", 1, &normal);
  if (!normal || !AddAndOpen(root.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "The specified input directory (%s) cannot be opened",
               dir ? dir : "");
    return 0;
  }
  return 1;
}

void KEL_SigRoots::AddRecorded(const std::string& path, uint64_t device, uint64_t inode,
                               bool link) {
  Root root;
  root.path = Trimmed(path.c_str());
  root.device = device;
  root.inode = inode;
  root.link = link;
  // No descriptor yet: until OpenRecorded runs, files below this root resolve to kGone.
  if (!root.path.empty()) m_roots.push_back(std::move(root));
}

void KEL_SigRoots::OpenRecorded(std::vector<std::string>* changed) {
  for (Root& root : m_roots) {
    if (root.fd >= 0) continue;
    root.openError = 0;
    // A root that was a folder when it was signed and is a link now is a
    // link on the way of every file below it. One named through a link
    // then is the user's choice still.
    struct stat own {};
    if (!root.link && ::lstat(root.path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
      // Resolve and ResolveTask turn this value into kLinkOnWay and other errors into kGone.
      root.openError = ELOOP;
      continue;
    }
    root.fd = OpenFolder(root.path.c_str());
    if (root.fd < 0) {
      root.openError = errno;
      continue;
    }
    struct stat info {};
    // A replaced root is reported but stays open and in use. Device 0 means no identity was
    // recorded, so nothing is compared.
    if (changed && root.device && ::fstat(root.fd, &info) == 0 &&
        (static_cast<uint64_t>(info.st_dev) != root.device ||
         static_cast<uint64_t>(info.st_ino) != root.inode)) {
      changed->push_back(root.path);
    }
  }
}

void KEL_SigRoots::Close() {
  for (Root& root : m_roots) {
    if (root.fd >= 0) ::close(root.fd);
    root.fd = -1;
  }
}

// The longest matching root wins: with roots "/data" and "/data/sub", the file "/data/sub/x"
// belongs to the second.
const KEL_SigRoots::Root* KEL_SigRoots::Find(const char* fullName, size_t dirLength) const {
  const Root* best = nullptr;
  for (const Root& root : m_roots) {
    const size_t length = root.path.size();
    // "/" matches every absolute name but is only the fallback. The slash test below would not
    // work for it, as its path already ends in one.
    if (root.path == "/") {
      if (!best) best = &root;
      continue;
    }
    if (length > dirLength || std::memcmp(fullName, root.path.data(), length) != 0) continue;
    // The match must end at a component: "/database/x" begins with "/data", but the next character
    // is "b".
    if (length < dirLength && fullName[length] != '/') continue;
    if (!best || best->path.size() < length) best = &root;
  }
  return best;
}

KEL_SigRoots::Way KEL_SigRoots::Resolve(Folder* folder, const char* fullName, int* dirFd,
                                        const char** name) const {
  *dirFd = AT_FDCWD;
  *name = fullName;
  const char* slash = fullName ? std::strrchr(fullName, '/') : nullptr;
  if (!slash || m_roots.empty()) return kNoRoot;
  const size_t dirLength = static_cast<size_t>(slash - fullName);
  const char* base = slash + 1;
  // Failures are cached as well, so further files of the same folder get the same answer without
  // another open.
  if (folder->m_path.size() != dirLength + 1 || folder->m_path.back() != '/' ||
      std::memcmp(folder->m_path.data(), fullName, dirLength) != 0) {
    folder->Close();
    // Kept with its "/" so that "" (the folder "/") never matches an empty
    // cache.
    folder->m_path.assign(fullName, dirLength);
    folder->m_path += '/';
    const Root* root = Find(fullName, dirLength);
    if (!root) {
      folder->m_way = kNoRoot;
    } else if (root->fd < 0) {
      folder->m_way = root->openError == ELOOP ? kLinkOnWay : kGone;
    } else {
      // Skips the root and its slash. For root "/data", skip is 6: "/data/x" has dirLength 5, so
      // the root's own descriptor serves, while "/data/a/b/x" has 9 and leaves "a/b" to open.
      size_t skip = root->path == "/" ? 1 : root->path.size() + 1;
      if (skip > dirLength) {
        folder->m_fd = root->fd;
        folder->m_way = kOpen;
      } else {
        const std::string relative(fullName + skip, dirLength - skip);
        const int fd = KEL_PinnedOpenNoLinks(root->fd, relative, KEL_Openat2Refused::kFail);
        if (fd >= 0) {
          folder->m_fd = fd;
          folder->m_own = true;
          folder->m_way = kOpen;
        } else {
          // kGone also stands for other failures, such as denied access.
          folder->m_way = errno == ELOOP ? kLinkOnWay : kGone;
        }
      }
    }
  }
  // On kLinkOnWay and kGone the name stays the full path, for which *at calls ignore the
  // descriptor, so callers must check the result first.
  if (folder->m_way == kOpen) {
    *dirFd = folder->m_fd;
    *name = base;
  } else if (folder->m_way != kNoRoot) {
    *dirFd = -1;
  }
  return folder->m_way;
}

KEL_SigRoots::Way KEL_SigRoots::ResolveTask(Folder* folder, const KEL_FileTask* task, int* dirFd,
                                            const char** name) const {
  const KEL_HeldFolderRef& held = task->GetHeldFolder();
  const char* fullName = task->GetFullName();
  // Without a held folder, with one reached through a link, or with no entry name, the way is
  // walked again from the root.
  if (!held || held->ViaLink() || !task->GetFileName()[0])
    return Resolve(folder, fullName, dirFd, name);
  const char* slash = fullName ? std::strrchr(fullName, '/') : nullptr;
  const Root* root =
      slash && !m_roots.empty() ? Find(fullName, static_cast<size_t>(slash - fullName)) : nullptr;
  // A held folder must not hide that its root was refused or could not be opened. A file under no
  // root passes and uses the held folder.
  if (root && root->fd < 0) {
    *dirFd = -1;
    *name = fullName;
    return root->openError == ELOOP ? kLinkOnWay : kGone;
  }
  *dirFd = held->Fd();
  *name = task->GetFileName();
  return kOpen;
}

// Device 2049, inode 131 and path "/data" give "2049:131:d:/data". The path comes last and
// unescaped, so colons in it do no harm.
std::string KEL_SigRoots::Encode(const Root& root) {
  char head[64];
  std::snprintf(head, sizeof head, "%" PRIu64 ":%" PRIu64 ":%c:", root.device, root.inode,
                root.link ? 'l' : 'd');
  return head + root.path;
}

int KEL_SigRoots::Decode(const std::string& text, Root* root) {
  // Digits, ":", digits, ":", the kind, ":", then the path.
  const char* at = text.c_str();
  char* end = nullptr;
  // strtoull alone would also accept leading blanks and a sign. When 0 is returned, root may
  // already be partly filled.
  if (*at < '0' || *at > '9') return 0;
  root->device = std::strtoull(at, &end, 10);
  if (*end != ':' || end[1] < '0' || end[1] > '9') return 0;
  root->inode = std::strtoull(end + 1, &end, 10);
  // The tests run left to right and stop at the first mismatch, so a short text is not read past
  // its end.
  if (end[0] != ':' || (end[1] != 'd' && end[1] != 'l') || end[2] != ':' || end[3] == '\0') {
    return 0;
  }
  root->link = end[1] == 'l';
  root->path = Trimmed(end + 3);
  root->fd = -1;
  return 1;
}
