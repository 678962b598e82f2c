/*
 * Holds the input folders of a scan open and answers whether later paths still lie in them. Inputs
 * are added first, then Open opens each one, compares it with its recorded identity and counts
 * those found swapped. The lookups work only on inputs that Open left open: Holder picks the input
 * a path falls under, and the pin and LeadsTo methods go on from that input's descriptor instead
 * of trusting the full name.
 */
#include "core/pipeline/KEL_InputPins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "platform/report/KEL_Report.h"

namespace {

// Null becomes an empty string, and "/" stays as it is.
std::string Trim(const char* path) {
  std::string out = path ? path : "";
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The character after the root must be a slash, so "/a/b" holds "/a/b/c" but not "/a/bc". "/"
// needs its own case because it already ends in the slash.
bool Holds(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

std::string KEL_FormatInputId(const tagKEL_INPUT_ID& id) {
  char text[64];
  std::snprintf(text, sizeof text, "%" PRIu64 " %" PRIu64, id.device, id.inode);
  return text;
}

int KEL_ParseInputId(const std::string& text, tagKEL_INPUT_ID* id) {
  uint64_t device = 0, inode = 0;
  // Stays -1 unless the scan reaches the end of the second number. Comparing it with the length
  // refuses trailing text: "12 34x" stops at 5 of 6 characters. On failure the caller's id is left
  // unchanged.
  int end = -1;
  if (std::sscanf(text.c_str(), "%" SCNu64 " %" SCNu64 "%n", &device, &inode, &end) != 2 ||
      static_cast<size_t>(end) != text.size())
    return 0;
  id->device = device;
  id->inode = inode;
  id->known = 1;
  return 1;
}

int KEL_ReadInputId(const char* path, tagKEL_INPUT_ID* id) {
  struct stat st {};
  // stat follows links, so the identity is that of the file or folder the path leads to.
  if (!path || !*path || ::stat(path, &st) != 0) return 0;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  id->known = 1;
  return 1;
}

void KEL_InputPins::Clear() {
  m_inputs.clear();
  m_swapped = 0;
  m_unresolved.clear();
}

// Only records the input; lookups ignore it until Open has opened its folder.
void KEL_InputPins::Add(const char* path, int isFile, const tagKEL_INPUT_ID& id) {
  Input input;
  input.path = Trim(path);
  input.isFile = isFile ? 1 : 0;
  input.id = id;
  m_inputs.push_back(std::move(input));
}

int KEL_InputPins::Open() {
  m_swapped = 0;
  m_unresolved.clear();
  int open = 0;
  for (Input& input : m_inputs) {
    uint32_t error = 0;
    input.dir.Close();
    if (input.path.empty()) continue;
    // Only the first relative path is kept in m_unresolved.
    if (input.path[0] != '/') {
      // Relative to a working folder nobody recorded: it cannot be told
      // where it led, and its files cannot be reached from it.
      if (m_unresolved.empty()) m_unresolved = input.path;
      continue;
    }
    if (input.isFile) {
      // An input file: its own folder; the file's identity decides.
      std::string folder, name;
      if (!KEL_SplitPinnedPath(input.path.c_str(), &folder, &name) ||
          !(input.id.known ? input.dir.OpenRoot(folder.c_str(), &error)
                           : input.dir.OpenPath("/", folder.c_str(), &error)))
        continue;
      KEL_FileIdentity now;
      // A file that can no longer be read under its name counts as swapped, just like one with
      // another identity.
      if (input.id.known &&
          (!input.dir.Stat(name.c_str(), &now, &error) || now.device != input.id.device ||
           now.inode != input.id.inode)) {
        input.dir.Close();
        ++m_swapped;
        continue;
      }
      // From here the path is the folder's, which is what Holder compares with its targets.
      input.path = folder;
    } else if (input.id.known ? !input.dir.OpenRoot(input.path.c_str(), &error)
                              : !input.dir.OpenPath("/", input.path.c_str(), &error)) {
      // Without a recorded identity nothing tells the scanned folder from
      // another put under its name: its path must hold no link at all.
      if (!input.id.known && error == KEL_PINNED_ERR_NOT_FOLDER) ++m_swapped;
      continue;
    }
    KEL_FileIdentity self;
    if (!input.dir.Stat(nullptr, &self, &error)) {
      input.dir.Close();
      continue;
    }
    // Input files are left out because their recorded identity is the file's, while self describes
    // the folder around it.
    if (!input.isFile && input.id.known &&
        (self.device != input.id.device || self.inode != input.id.inode)) {
      // Another folder under the input's name: nothing below it is the scan's.
      input.dir.Close();
      ++m_swapped;
      continue;
    }
    // The identity of the opened folder, which Contains looks for while climbing.
    input.device = self.device;
    input.inode = self.inode;
    open = 1;
  }
  return open;
}

const KEL_InputPins::Input* KEL_InputPins::Holder(const std::string& target) const {
  const Input* best = nullptr;
  for (const Input& input : m_inputs) {
    if (!input.dir.IsOpen() || !Holds(input.path, target)) continue;
    if (input.isFile && target != input.path) continue;
    // Candidates are all prefixes of the same target, so the longest is the innermost: with inputs
    // "/a" and "/a/b", "/a/b/c" goes to "/a/b". On a tie the input added first stays.
    if (!best || input.path.size() > best->path.size()) best = &input;
  }
  return best;
}

int KEL_InputPins::PinFolder(const std::string& folder, KEL_PinnedDir* out, uint32_t* error,
                             int followLinks) const {
  const std::string target = Trim(folder.c_str());
  const Input* best = Holder(target);
  if (!best) {
    out->Close();
    if (error) *error = KEL_PINNED_ERR_OUTSIDE;
    return 0;
  }
  if (followLinks) return out->OpenBelowFollowing(best->dir, best->path.c_str(), target.c_str(), error);
  return out->OpenBelow(best->dir, best->path.c_str(), target.c_str(), error);
}

int KEL_InputPins::LeadsTo(const std::string& folder, uint64_t device, uint64_t inode) const {
  const std::string target = Trim(folder.c_str());
  const Input* best = Holder(target);
  if (!best) return 0;
  // An input file's entry is its own folder's: only that folder itself.
  if (best->isFile) return KEL_PinnedLeadsTo(best->dir.Fd(), "", device, inode);
  // With the input "/a", "/a/b/c" becomes "/b/c", and the input itself becomes an empty string.
  // Under "/" the whole target is kept.
  const std::string rel = best->path == "/" ? target : target.substr(best->path.size());
  return KEL_PinnedLeadsTo(best->dir.Fd(), rel, device, inode);
}

int KEL_InputPins::LeadsTo(const std::string& folder, const KEL_PinnedDir& dir) const {
  uint64_t device = 0, inode = 0;
  if (!dir.FolderStatus(&device, &inode)) return 0;
  return LeadsTo(folder, device, inode);
}

// Climbs from the folder through ".." by descriptor, comparing each level with the open input
// folders, so the answer depends on where the folder is now and not on its name. A folder that is
// itself an input counts as contained.
int KEL_InputPins::Contains(const KEL_PinnedDir& dir) const {
  if (!dir.IsOpen()) return 0;
  // A duplicate, because the loop closes the descriptor of each level it leaves and the caller's
  // must stay open.
  int fd = ::fcntl(dir.Fd(), F_DUPFD_CLOEXEC, 0);
  // At most as many levels as a path can hold.
  for (int level = 0; fd >= 0 && level < 4096; ++level) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) break;
    for (const Input& input : m_inputs) {
      if (!input.isFile && input.dir.IsOpen() && input.device == static_cast<uint64_t>(st.st_dev) &&
          input.inode == static_cast<uint64_t>(st.st_ino)) {
        ::close(fd);
        return 1;
      }
    }
    const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat up {};
    // The root's ".." is the root itself, so equal identities mean there is nothing above. A
    // parent that cannot be opened or read ends the climb as well.
    const bool top = parent < 0 || ::fstat(parent, &up) != 0 ||
                     (up.st_dev == st.st_dev && up.st_ino == st.st_ino);
    ::close(fd);
    fd = parent;
    if (top) break;
  }
  // Closes the descriptor still held after a break or at the level limit; a failed openat leaves
  // -1 and nothing to close.
  if (fd >= 0) ::close(fd);
  return 0;
}

int KEL_InputPins::PinFolderBeneath(const std::string& folder, KEL_PinnedDir* out,
                                    uint32_t* error) const {
  out->Close();
  const std::string target = Trim(folder.c_str());
  const Input* best = Holder(target);
  const std::string rel =
      !best || best->isFile ? "" : (best->path == "/" ? target : target.substr(best->path.size()));
  // The kernel would resolve ".." beneath the input; the walk refuses it.
  bool dots = false;
  // Checks name by name: "/b/../c" yields an empty name, "b" and "..", and stops there. A name
  // that merely contains dots, such as "a..b", passes.
  for (size_t at = 0; at < rel.size() && !dots;) {
    const size_t end = std::min(rel.find('/', at), rel.size());
    const std::string name = rel.substr(at, end - at);
    dots = name == "." || name == "..";
    at = end + 1;
  }
  if (!best || dots) {
    if (error) *error = KEL_PINNED_ERR_OUTSIDE;
    return 0;
  }
  const int fd = KEL_PinnedOpenBeneath(best->dir.Fd(), rel);
  if (fd < 0) {
    // Copied at once, before another call can change errno.
    const int err = errno;
    if (error)
      *error = err == ELOOP || err == ENOTDIR ? KEL_PINNED_ERR_NOT_FOLDER
               : err == EXDEV                 ? KEL_PINNED_ERR_OUTSIDE
                                              : KEL_MapErrno(err);
    return 0;
  }
  *out = KEL_PinnedDir(fd);
  return 1;
}

void KEL_InputPins::ForEachFolder(
    const std::function<void(const std::string& path, const KEL_PinnedDir& dir)>& visit) const {
  // Visits in the order the inputs were added, leaving out input files and folders that Open did
  // not keep open.
  for (const Input& input : m_inputs)
    if (!input.isFile && input.dir.IsOpen()) visit(input.path, input.dir);
}
