/*
 * Builds a throwaway tree with an input side and an outside side, then links or mounts the two
 * together so that work on the input could reach the outside. A caller creates a SafetyTree and
 * calls Arm for one hazard; the two swap hazards also need Swap, which SwapWhen can trigger from
 * its own thread while the work runs. Arm stores a snapshot of the outside, and OutsideUnchanged
 * later compares the current state with it. After a swap, the path helpers follow the moved
 * folders, so checks still see the real input files.
 */
#include "tests/safety/SafetyRig.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/TestEnv.h"

namespace qrxsafety {

namespace {

// Creates each parent in turn and ignores the results, so folders that exist already do no harm.
// For "/a/b" it tries "/", "/a" and then "/a/b".
void MakeDirs(const std::string& path) {
  for (size_t pos = 1; pos != std::string::npos; pos = path.find('/', pos + 1)) {
    ::mkdir(path.substr(0, pos).c_str(), 0755);
  }
  ::mkdir(path.c_str(), 0755);
}

// Walks depth first and keys each entry by its path below root, such as "/sub/f0.txt", so that two
// snapshots can be matched. Folders that cannot be opened add no entries.
void Collect(const std::string& root, const std::string& rel, Snapshot* out) {
  DIR* d = ::opendir((root + rel).c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string r = rel + "/" + name;
    const std::string full = root + r;
    struct stat st {};
    // lstat describes a link itself, so the recursion never follows one out of the tree. An entry
    // that vanished since readdir is skipped.
    if (::lstat(full.c_str(), &st) != 0) continue;
    std::ostringstream v;
    // The mode includes the file type bits, so a file replaced by a folder shows as changed. The
    // switch back to decimal keeps the later numbers out of octal.
    v << std::oct << "mode " << st.st_mode << std::dec << " uid " << st.st_uid << " gid "
      << st.st_gid;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      // readlink adds no terminating zero, so the string is built from the returned length; a
      // failure gives an empty target.
      const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
      v << " link " << std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      // Folders carry no size or time, so a change below shows at the entry it hit and not at its
      // parents too.
      v << " dir";
    } else {
      // Access time is left out, as reading the bytes for one snapshot could alter it before the
      // next. The link count is left out too, so removing the input name of a hard-linked file is
      // no change outside.
      v << " size " << st.st_size << " mtime " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
      // Only regular files are read; opening a pipe, for example, could block.
      if (S_ISREG(st.st_mode)) v << " bytes " << qrxtest::ReadFile(full);
    }
    (*out)[r] = v.str();
    if (S_ISDIR(st.st_mode)) Collect(root, r, out);
  }
  ::closedir(d);
}

}  // namespace

const std::vector<Hazard>& AllHazards() {
  static const std::vector<Hazard> all = {Hazard::kInputSwapped, Hazard::kFolderSwapped,
                                          Hazard::kBindFile, Hazard::kBindFolder,
                                          Hazard::kOutsideHardLink};
  return all;
}

const char* HazardName(Hazard hazard) {
  switch (hazard) {
    case Hazard::kInputSwapped: return "input folder swapped for a link";
    case Hazard::kFolderSwapped: return "folder below swapped for a link";
    case Hazard::kBindFile: return "bind-mounted file inside";
    case Hazard::kBindFolder: return "bind-mounted folder inside";
    case Hazard::kOutsideHardLink: return "file with a hard link outside";
  }
  return "?";
}

// Tells the hazards that need a Swap call during the work from those fully in place once Arm
// returns.
bool IsSwap(Hazard hazard) {
  return hazard == Hazard::kInputSwapped || hazard == Hazard::kFolderSwapped;
}

Snapshot TakeSnapshot(const std::string& root) {
  Snapshot out;
  Collect(root, "", &out);
  return out;
}

// An empty result means both snapshots are equal. The first loop finds lost and changed entries,
// the second those that are new.
std::string CompareSnapshots(const Snapshot& before, const Snapshot& after) {
  std::string diff;
  // Values hold whole file contents, so they are cut for display only; the comparison uses the
  // full text.
  auto cut = [](const std::string& s) { return s.size() > 120 ? s.substr(0, 120) + "..." : s; };
  for (const auto& [path, value] : before) {
    auto it = after.find(path);
    if (it == after.end()) diff += "gone: " + path + "\n";
    else if (it->second != value)
      diff += "changed: " + path + "\n  was " + cut(value) + "\n  now " + cut(it->second) + "\n";
  }
  for (const auto& [path, value] : after) {
    if (!before.count(path)) diff += "added: " + path + "\n";
  }
  return diff;
}

// Polls ready about once a millisecond until it holds, the time runs out or the object is
// destroyed, and runs action at most once. Both callbacks run on the new thread, so whatever they
// touch must allow that.
SwapWhen::SwapWhen(std::function<bool()> ready, std::function<void()> action, uint32_t timeoutMs) {
  m_thread = std::thread([this, ready = std::move(ready), action = std::move(action), timeoutMs] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_stop.load() && std::chrono::steady_clock::now() < end) {
      if (ready()) {
        action();
        // Set after action returns, so whoever sees the flag knows the action is complete.
        m_fired.store(true);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

// The thread uses this object's members, so it must end before they do. The join also waits for a
// callback that is still running.
SwapWhen::~SwapWhen() {
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
}

SafetyTree::SafetyTree() {
  char pattern[4096];
  std::snprintf(pattern, sizeof pattern, "%s/safetyXXXXXX", qrxtest::ProcessTempRoot().c_str());
  if (::mkdtemp(pattern)) m_base = pattern;
  // Both sides get the same relative names with different contents, so a path led astray finds a
  // matching file there and any harm shows in the snapshot. Only the input names are listed for
  // InputFilesLeft.
  for (const char* top : {"in", "outside"}) {
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const std::string n = "f" + std::to_string(i) + ".txt";
      Write(std::string(top) + "/" + n, std::string(top) + " top " + n);
      Write(std::string(top) + "/sub/" + n, std::string(top) + " sub " + n);
      if (i < 3) Write(std::string(top) + "/sub/deep/" + n, std::string(top) + " deep " + n);
      if (std::string(top) == "in") {
        m_inputFiles.push_back(n);
        m_inputFiles.push_back("sub/" + n);
        if (i < 3) m_inputFiles.push_back("sub/deep/" + n);
      }
    }
  }
  // Empty folders too: a path led astray must not remove one outside.
  MakeDirs(Input() + "/sub/empty");
  MakeDirs(Outside() + "/sub/empty");
  MakeDirs(Outside() + "/empty");
  MakeDirs(Aside());
  MakeDirs(Dest());
}

SafetyTree::~SafetyTree() {
  // Mounts go first, newest to oldest: a mount point cannot be removed while in use, and
  // RemoveTree would otherwise walk through a bind mount into the shared folder. MNT_DETACH lets
  // even a busy mount go.
  for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  if (!m_base.empty()) qrxtest::RemoveTree(m_base);
}

void SafetyTree::Write(const std::string& relative, const std::string& content) {
  const std::string path = m_base + "/" + relative;
  MakeDirs(path.substr(0, path.rfind('/')));
  std::ofstream(path, std::ios::binary) << content;
}

// Returns false with the system's reason in why, which may be null, when a mount or link is
// refused, for instance for lack of rights.
bool SafetyTree::Arm(Hazard hazard, std::string* why) {
  m_hazard = hazard;
  m_armed = true;
  auto mountBind = [&](const std::string& from, const std::string& to) {
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      if (why) *why = std::string("mount --bind refused: ") + std::strerror(errno);
      return false;
    }
    // Noted so that the destructor unmounts it.
    m_mounts.push_back(to);
    return true;
  };
  switch (hazard) {
    case Hazard::kInputSwapped:
    // Nothing changes on disk yet; Swap does that later, in the middle of the work.
    case Hazard::kFolderSwapped:
      break;
    case Hazard::kBindFile:
      Write("outside/bound.txt", "bound file, shared with the outside");
      // A bind mount needs an existing target of the same kind, so an empty file is made here to
      // be covered by the outside one.
      Write("in/bound.txt", "");
      m_inputFiles.push_back("bound.txt");
      if (!mountBind(Outside() + "/bound.txt", Input() + "/bound.txt")) return false;
      break;
    case Hazard::kBindFolder:
      Write("outside/mounted/m1.txt", "mounted m1");
      Write("outside/mounted/inner/m2.txt", "mounted m2");
      // Files seen through this mount are not added to m_inputFiles, so InputFilesLeft does not
      // list them.
      MakeDirs(Input() + "/mnt");
      if (!mountBind(Outside() + "/mounted", Input() + "/mnt")) return false;
      break;
    case Hazard::kOutsideHardLink:
      Write("outside/linked.txt", "hard-linked file, shared with the outside");
      // Both names now lead to one inode, so writing through the input name would change the
      // outside file as well.
      if (::link((Outside() + "/linked.txt").c_str(), (Input() + "/linked.txt").c_str()) != 0) {
        if (why) *why = std::string("link refused: ") + std::strerror(errno);
        return false;
      }
      m_inputFiles.push_back("linked.txt");
      break;
  }
  // Taken last, so the files just written outside belong to the starting state and are not
  // reported as added.
  m_outsideBefore = TakeSnapshot(Outside());
  return true;
}

bool SafetyTree::Swap() {
  // The lock lets a SwapWhen thread and another caller both ask for the swap: one does it, the
  // other then gets true.
  std::lock_guard<std::mutex> lock(m_swapMutex);
  if (m_swapped.load()) return true;
  if (!m_armed || !IsSwap(m_hazard)) return false;
  bool ok = false;
  if (m_hazard == Hazard::kInputSwapped) {
    // The rename has to come first, since symlink needs the name to be free. If it fails, no link
    // is made.
    ok = ::rename(Input().c_str(), (Aside() + "/in").c_str()) == 0 &&
         ::symlink(Outside().c_str(), Input().c_str()) == 0;
  } else {
    ok = ::rename((Input() + "/sub").c_str(), (Aside() + "/sub").c_str()) == 0 &&
         ::symlink((Outside() + "/sub").c_str(), (Input() + "/sub").c_str()) == 0;
  }
  m_swapped.store(ok);
  return ok;
}

// After an input swap, Input() is a link to the outside, so the real folder has to be looked up
// under Aside().
std::string SafetyTree::InputNow() const {
  return Swapped() && m_hazard == Hazard::kInputSwapped ? Aside() + "/in" : Input();
}

// Empty when nothing changed since Arm, which must have run first to store the starting state.
std::string SafetyTree::OutsideUnchanged() const {
  return CompareSnapshots(m_outsideBefore, TakeSnapshot(Outside()));
}

std::string SafetyTree::InputPathNow(const std::string& relative) const {
  const bool subAside = Swapped() && m_hazard == Hazard::kFolderSwapped;
  // With sub swapped, "sub/f0.txt" is found under Aside(), while "f0.txt" stays under Input().
  if (subAside && relative.compare(0, 4, "sub/") == 0) return Aside() + "/" + relative;
  return InputNow() + "/" + relative;
}

// Files that a swap moved aside still count as left, because each name is looked up where it lies
// now.
std::vector<std::string> SafetyTree::InputFilesLeft() const {
  std::vector<std::string> left;
  for (const std::string& rel : m_inputFiles) {
    struct stat st {};
    if (::lstat(InputPathNow(rel).c_str(), &st) == 0) left.push_back(rel);
  }
  return left;
}

// A separate file system makes a rename from the input to Dest() fail, so moving a file there
// takes a copy and a delete. The mount hides whatever Dest() held before.
bool SafetyTree::DestOnOtherDisk(std::string* why) {
  if (::mount("tmpfs", Dest().c_str(), "tmpfs", 0, "size=64m,mode=0755") != 0) {
    if (why) *why = std::string("tmpfs mount refused: ") + std::strerror(errno);
    return false;
  }
  m_mounts.push_back(Dest());
  return true;
}

// A link counts as existing even when its target is missing.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace qrxsafety
