/*
 * Builds the file trees the benchmarks run over, starts and times outside tools, and compares the
 * trees they leave. GenerateTree lays out folders, then files, then links, and draws sizes and
 * content from one seeded generator, so the order of the draws decides the result. A failed build
 * gives false and leaves what it made for the caller to remove. RunTool reads a tool's output
 * through a pipe while timing it, and SameTreeContent reduces both trees to sorted maps and
 * compares those.
 */
#include "bench/support/BenchTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/time/KEL_Clock.h"

// POSIX leaves this declaration to the program; RunTool passes the environment on to the tool.
extern char** environ;

namespace qrxbench {

namespace {

// A small, fast, seedable generator (splitmix64) so trees repeat exactly.
uint64_t Next(uint64_t* state) {
  // Each call moves the state on, so adding or dropping a single draw changes everything generated
  // after it for the same seed.
  uint64_t z = (*state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Reads errno, so it must be called straight after the failing call. It gives false so that
// callers can return it directly.
bool Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "cannot make %s at %s: %s\n", what, path.c_str(), std::strerror(errno));
  return false;
}

bool MakeFolder(const std::string& path) {
  // A folder that is already there counts as made, so a tree can be generated into an existing
  // root.
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "cannot make folder %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

// Writes `size` bytes taken from `data` (of `length` bytes) over and over,
// each pass starting at another offset so no two blocks are alike.
bool WriteFileOf(const std::string& path, const char* data, size_t length, uint64_t size,
                 uint64_t* state) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  uint64_t done = 0;
  while (done < size) {
    // The offset stays in the first half of the data, so a pass has at least half of it to write:
    // with 8 MiB, at least 4 MiB unless the file ends sooner. The length must be at least 2, or
    // the division would be by zero.
    const size_t offset = static_cast<size_t>(Next(state) % (length / 2));
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size - done, length - offset));
    ssize_t n = write(fd, data + offset, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      close(fd);
      return false;
    }
    done += static_cast<uint64_t>(n);
  }
  // Some file systems report a write error only on close, so its result counts.
  return close(fd) == 0;
}

bool WriteSmallFile(const std::string& path, const char* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  size_t done = 0;
  while (done < size) {
    // write may take fewer bytes than asked, so the loop goes on from where the last call stopped.
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0;
}

}  // namespace

bool GenerateTree(const std::string& root, const TreeShape& shape, TreeStats* stats) {
  TreeStats local;
  if (!MakeFolder(root)) return false;
  // Holds the root first and then the folders level by level. Files and links find their folder by
  // index in this list, so its order must not change between the loops below.
  std::vector<std::string> folders{root};
  std::vector<std::string> level{root};
  for (uint32_t d = 0; d < shape.depth; ++d) {
    std::vector<std::string> next;
    for (const std::string& parent : level) {
      for (uint32_t i = 0; i < shape.fanOut; ++i) {
        std::string child = parent + "/d" + std::to_string(d) + "_" + std::to_string(i);
        if (!MakeFolder(child)) return false;
        next.push_back(child);
      }
    }
    // The root is not counted: a fan-out of 10 and a depth of 4 give 11,110 counted folders in a
    // list of 11,111.
    local.folders += next.size();
    folders.insert(folders.end(), next.begin(), next.end());
    level.swap(next);
  }
  uint64_t state = shape.seed;
  // One byte longer than the largest small file, so the text is never empty and even a file of
  // full size has two possible offsets.
  std::string content(shape.maxFileSize + 1, '\0');
  for (char& c : content) c = static_cast<char>('a' + Next(&state) % 26);
  // The pool medium and large files are cut from.
  std::string bulk;
  if (shape.mediumEvery || shape.largeFiles) {
    bulk.resize(8u << 20);
    for (size_t i = 0; i + 8 <= bulk.size(); i += 8) {
      const uint64_t v = Next(&state);
      std::memcpy(&bulk[i], &v, 8);
    }
  }
  for (uint64_t i = 0; i < shape.files; ++i) {
    const std::string& folder = folders[i % folders.size()];
    std::string path = folder + "/f" + std::to_string(i) +
                       (shape.extensions.empty() ? std::string(".dat")
                                                 : shape.extensions[i % shape.extensions.size()]);
    // Picks the last file of each group: with mediumEvery at 10, files 9, 19, 29 and so on.
    if (shape.mediumEvery && i % shape.mediumEvery == shape.mediumEvery - 1) {
      const uint64_t size = Next(&state) % (shape.mediumMaxSize + 1);
      if (!WriteFileOf(path, bulk.data(), bulk.size(), size, &state)) return false;
      ++local.files;
      local.bytes += size;
      continue;
    }
    size_t size = shape.maxFileSize ? Next(&state) % (shape.maxFileSize + 1ull) : 0;
    // The window always ends inside the text: with a limit of 4096 the text has 4097 bytes, and a
    // file of 4096 can start at 0 or 1.
    size_t offset = Next(&state) % (content.size() - size + 1);
    if (!WriteSmallFile(path, content.data() + offset, size)) return false;
    ++local.files;
    local.bytes += size;
  }
  for (uint32_t i = 0; i < shape.largeFiles; ++i) {
    const std::string path = folders[i % folders.size()] + "/large" + std::to_string(i) + ".bin";
    if (!WriteFileOf(path, bulk.data(), bulk.size(), shape.largeSize, &state)) return false;
    ++local.files;
    local.bytes += shape.largeSize;
  }
  if (shape.fileLinkEvery || shape.hardLinkEvery) {
    for (uint64_t i = 0; i < shape.files; ++i) {
      const bool soft = shape.fileLinkEvery && i % shape.fileLinkEvery == 0;
      // Hard links take remainder 1 and symbolic links remainder 0, so at 100 each they fall on
      // different files (0 and 100, 1 and 101). The inner modulo turns 1 into 0 when every file is
      // to be linked, as no index leaves 1 when divided by 1.
      const bool hard = shape.hardLinkEvery && i % shape.hardLinkEvery == 1 % shape.hardLinkEvery;
      if (!soft && !hard) continue;
      // Must give the same name as the file loop above; otherwise the hard link fails and the
      // symbolic link points at nothing.
      const std::string name = "f" + std::to_string(i) +
                               (shape.extensions.empty() ? std::string(".dat")
                                                         : shape.extensions[i % shape.extensions.size()]);
      const std::string path = folders[i % folders.size()] + "/" + name;
      if (soft) {
        // The target is the bare file name, which is resolved from the link's own folder, so the
        // tree can be moved.
        if (::symlink(name.c_str(), (path + ".sl").c_str()) != 0) return Fail("symlink", path);
        ++local.symlinks;
      }
      if (hard) {
        if (::link(path.c_str(), (path + ".hl").c_str()) != 0) return Fail("link", path);
        ++local.hardLinks;
      }
    }
  }
  // At most one per folder, starting at the root, so fewer are made when the folders run out.
  for (uint32_t i = 0; i < shape.danglingLinks && i < folders.size(); ++i) {
    const std::string at = folders[i] + "/dangling.sl";
    if (::symlink("no-such-entry", at.c_str()) != 0) return Fail("symlink", at);
    ++local.symlinks;
  }
  // Folder links only below the root, pointing one level up.
  for (uint32_t i = 0; i < shape.folderLinks && i + 1 < folders.size(); ++i) {
    const std::string at = folders[i + 1] + "/up.sl";
    // The link leads back to the parent folder, so a walk that follows links without checking for
    // loops would go round here.
    if (::symlink("..", at.c_str()) != 0) return Fail("symlink", at);
    ++local.symlinks;
  }
  if (stats) *stats = local;
  return true;
}

// This comes to 11,111 folders with the root, about 18 files in each, 2,200 symbolic links and
// 2,000 hard links.
TreeShape SharedBenchShape() {
  TreeShape shape;
  shape.files = 200000;
  shape.fanOut = 10;
  shape.depth = 4;
  shape.maxFileSize = 4096;
  shape.fileLinkEvery = 100;
  shape.hardLinkEvery = 100;
  shape.danglingLinks = 100;
  shape.folderLinks = 100;
  return shape;
}

void RemoveTree(const std::string& root) {
  std::error_code ignored;
  // The overload with an error code does not throw, and remove_all deletes links without following
  // them.
  std::filesystem::remove_all(root, ignored);
}

std::string MakeTempFolder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable copy that ends in
  // a null byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    std::fprintf(stderr, "cannot make a folder like %s: %s\n", pattern.c_str(), std::strerror(errno));
    return {};
  }
  return buffer.data();
}

Stopwatch::Stopwatch() : m_start(KEL_PerfCounter()) {}
void Stopwatch::Restart() { m_start = KEL_PerfCounter(); }
double Stopwatch::Seconds() const {
  return static_cast<double>(KEL_PerfCounter() - m_start) / static_cast<double>(KEL_PerfFrequency());
}

// Runs the tool to its end and gives its time, line count and first line; the whole output is kept
// only when `output` is given. The time includes starting the tool, reading its output and waiting
// for it. `ok` requires a normal exit with status 0.
ToolRun RunTool(const std::vector<std::string>& argv, std::string* output) {
  ToolRun run;
  int pipeFds[2];
  if (argv.empty() || pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made for standard output does not inherit the close-on-exec flag, while both original
  // pipe ends close when the tool starts.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Stopwatch watch;
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without this the parent would itself hold the pipe open, and the read loop would never see its
  // end.
  close(pipeFds[1]);
  if (rc != 0) {
    // posix_spawnp returns the error number instead of setting errno.
    std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(rc));
    close(pipeFds[0]);
    return run;
  }
  char buffer[65536];
  bool inFirst = true;
  for (;;) {
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Output is drained before waiting for the tool, since a tool facing a full pipe would block
    // and never exit.
    if (n <= 0) break;
    if (output) output->append(buffer, static_cast<size_t>(n));
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        // Counts line ends, so a last line without one is not counted: "a", a line end and "b"
        // count as 1.
        ++run.outputLines;
        inFirst = false;
      } else if (inFirst) {
        run.firstLine.push_back(buffer[i]);
      }
    }
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.seconds = watch.Seconds();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::string Thousands(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three, but not at the front:
    // 1234567 becomes 1,234,567.
    if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

namespace {

// Relative path -> "D" for a folder, else size and a hash of the content.
void Walk(const std::string& root, const std::string& rel, std::map<std::string, std::string>* out) {
  DIR* d = opendir((root + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string r = rel + "/" + name;
    struct stat st;
    // lstat does not follow links, so links to a parent folder cannot send the walk round in
    // circles.
    if (lstat((root + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      (*out)[r] = "D";
      Walk(root, r, out);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // Links compare by their target text, never by what they name.
      char target[4096];
      // readlink adds no null byte, so the text is built from the returned length.
      const ssize_t n = ::readlink((root + r).c_str(), target, sizeof target);
      (*out)[r] = "L:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
      continue;
    }
    FILE* f = std::fopen((root + r).c_str(), "rb");
    uint64_t hash = 1469598103934665603ull;
    char buffer[65536];
    size_t n = 0;
    while (f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      for (size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    if (f) std::fclose(f);
    (*out)[r] = std::to_string(st.st_size) + ":" + std::to_string(hash);
  }
  closedir(d);
}

}  // namespace

// Compares paths, kinds, sizes, content hashes and link targets, but not times, owners or
// permissions.
bool SameTreeContent(const std::string& ours, const std::string& peer) {
  std::map<std::string, std::string> a, b;
  Walk(ours, "", &a);
  Walk(peer, "", &b);
  if (a == b) return true;
  std::fprintf(stderr, "  %s holds %zu entries, %s %zu\n", ours.c_str(), a.size(), peer.c_str(),
               b.size());
  // Goes through the entries of `ours` only; an extra entry in `peer` shows just in the counts
  // printed above.
  for (const auto& [rel, kind] : a) {
    auto it = b.find(rel);
    if (it == b.end() || it->second != kind) {
      std::fprintf(stderr, "  first difference: %s\n", rel.c_str());
      break;
    }
  }
  return false;
}


uint64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The number starts after the six characters of the label, and strtoull skips the blanks before
  // it. The result is 0 when the line is not found.
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  return 0;
}

}  // namespace qrxbench
