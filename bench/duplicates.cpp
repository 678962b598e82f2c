// Duplicate finder benchmark: builds one tree made for duplicate finding and
// runs the engine (1 and 8 workers) and the reference finders jdupes,
// rmlint and fdupes over it in the same run, so the figures share one
// page-cache state. Checks that every tool reports the same duplicate
// groups and prints times, ratios and the bytes the engine read against the
// bytes on disk and the bytes the size and quick-check collisions require.
//
//   bench_duplicates [--files N] [--rounds R] [--tree DIR] [--keep]
//                    [--no-big] [--engine-only] [--sig SHA256|SHA1|MD5]
//
// The tree (seeded, the same every time): N files in 1,024 folders (some
// hidden files and a hidden folder among them), sizes drawn from a range
// narrow enough that most sizes repeat; per 100 files 60 of unique content,
// 10 that share a size and their first 4 KiB with a family and differ at
// the end, 24 in duplicate groups of 2 to 4, 4 in duplicate pairs whose
// first KiB is zero, 2 that start with a zero KiB and differ later; an
// empty file per 1,000; and (unless --no-big) two identical files of
// 1.1 GiB and one of 1.2 GiB with no partner.
// Links among them: a second name (hard link, in another folder) for the
// first file of every other duplicate group and for every fifth block's
// first unique file; symbolic links to files (absolute and relative), a
// dangling one per 1,000 files and a link to a folder per 5,000.
// The peers are set to one definition: hidden files in, empty files out,
// symbolic links not followed (to files or folders), and a file with two
// names is one file, never its own duplicate. Without -H jdupes and fdupes
// never pair two names of one file, but jdupes lists both names when the
// file has a partner of other content-equal files (fdupes one); rmlint
// needs -L (by default it lists every name and pairs them); the engine
// keeps the first name it meets of each (device, inode). Which names a
// tool lists depends on the order it walks in, so groups are compared as
// sets of distinct (device, inode), each name mapped through lstat; a group
// of one file under two names, or holding a link, would differ. The links add names, not files:
// the file count and the required bytes are those of the regular files.
// The peers are installed with apt-get when missing.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupManager.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sync/KEL_Wait.h"

extern char** environ;

namespace {

using Group = std::vector<std::string>;
using Groups = std::vector<Group>;

struct Options {
  qrxbench::RunOptions run;
  bool big = true;
  bool peers = true;  // --engine-only leaves them out (for profiling)
  std::string sig = "SHA256";
};

bool ParseOptions(int argc, char** argv, Options* options) {
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--no-big")) {
      options->big = false;
    } else if (!std::strcmp(argv[i], "--engine-only")) {
      options->peers = false;
    } else if (!std::strcmp(argv[i], "--sig") && i + 1 < argc) {
      options->sig = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  options->run.rounds = 2;
  return qrxbench::ParseRunOptions(static_cast<int>(rest.size()), rest.data(), &options->run);
}

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

void Fill(std::string* data, size_t from, uint64_t seed) {
  for (size_t i = from; i < data->size(); i += 8) {
    const uint64_t word = Mix(seed + i);
    std::memcpy(data->data() + i, &word, std::min<size_t>(8, data->size() - i));
  }
}

uint32_t QuickSum(const std::string& data) {
  uint32_t sum = 0;
  const size_t n = std::min<size_t>(data.size(), 1024);
  for (size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(data[i]);
  return sum;
}

// What the generator knows of each file, for the bytes a finder must read.
struct Made {
  uint64_t size;
  uint32_t sum;
};

struct Tree {
  std::vector<Made> files;
  uint64_t bytes = 0;
  uint64_t hardLinks = 0, symLinks = 0;
};

bool WriteWhole(const std::string& path, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && done == data.size();
}

// A big file of `size` bytes from one seed, written in 1 MiB pieces.
bool WriteBig(const std::string& path, uint64_t size, uint64_t seed) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string piece(1 << 20, '\0');
  bool ok = true;
  for (uint64_t at = 0; ok && at < size; at += piece.size()) {
    Fill(&piece, 0, seed + at);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
    ok = ::write(fd, piece.data(), n) == static_cast<ssize_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

// The second names and symbolic links that go with file `i` (at `path`,
// named `name` in its folder).
bool AddLinks(const std::vector<std::string>& folders, uint64_t i, const std::string& path,
              const std::string& name, Tree* tree) {
  const uint64_t block = i / 100, slot = i % 100;
  const std::string& other = folders[(i + 1) % folders.size()];
  const std::string& folder = folders[i % folders.size()];
  auto hard = [&](const std::string& to) {
    ++tree->hardLinks;
    return ::link(path.c_str(), to.c_str()) == 0;
  };
  auto sym = [&](const std::string& target, const std::string& at) {
    ++tree->symLinks;
    return ::symlink(target.c_str(), at.c_str()) == 0;
  };
  bool ok = true;
  if (slot == 70 && block % 2 == 0) ok = hard(other + "/h" + std::to_string(i));
  if (slot == 0 && block % 5 == 0) ok = ok && hard(other + "/u" + std::to_string(i));
  if (slot == 1) ok = ok && sym(path, other + "/l" + std::to_string(i));
  if (slot == 72) ok = ok && sym(name.substr(1), folder + "/r" + std::to_string(i));
  if (i % 1000 == 500) ok = ok && sym("nowhere" + std::to_string(i), folder + "/x" + std::to_string(i));
  if (i % 5000 == 2500) ok = ok && sym("../s0", folder + "/dl" + std::to_string(i));
  return ok;
}

bool BuildTree(const std::string& root, uint64_t count, bool big, Tree* tree) {
  if (::mkdir(root.c_str(), 0755) != 0) return false;
  std::vector<std::string> folders;
  for (int a = 0; a < 32; ++a) {
    const std::string top = root + (a == 7 ? "/.hidden" : "/d" + std::to_string(a));
    if (::mkdir(top.c_str(), 0755) != 0) return false;
    for (int b = 0; b < 32; ++b) {
      folders.push_back(top + "/s" + std::to_string(b));
      if (::mkdir(folders.back().c_str(), 0755) != 0) return false;
    }
  }
  auto sizeOf = [](uint64_t seed) { return 1 + Mix(seed) % 40000; };
  std::string data;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t block = i / 100, slot = i % 100;
    if (i % 1000 == 999) {
      data.clear();
    } else if (slot < 60) {  // unique content
      data.assign(sizeOf(i * 7 + 1), '\0');
      Fill(&data, 0, i * 1000003);
    } else if (slot < 70) {  // same size and first 4 KiB as its family
      const uint64_t family = block / 10;
      data.assign(4096 + 4096 + family % 977, '\0');
      Fill(&data, 0, family * 99991 + 5);
      data[data.size() - 1] = static_cast<char>(i);
      data[data.size() - 2] = static_cast<char>(i >> 8);
      data[data.size() - 3] = static_cast<char>(i >> 16);
    } else if (slot < 94) {  // duplicate groups of 2, 3, 4, 2, 3, 4, 2, 4
      static const int kStarts[] = {0, 2, 5, 9, 11, 14, 18, 20};
      int g = 0;
      while (g < 7 && kStarts[g + 1] <= static_cast<int>(slot - 70)) ++g;
      const uint64_t key = block * 8 + static_cast<uint64_t>(g);
      data.assign(sizeOf(key * 13 + 3), '\0');
      Fill(&data, 0, key * 7777777 + 11);
    } else if (slot < 98) {  // pairs whose first KiB is zero
      const uint64_t key = block * 2 + (slot - 94) / 2;
      data.assign(2048 + key % 20000, '\0');
      Fill(&data, 1024, key * 31337 + 17);
    } else {  // a zero KiB, then different
      data.assign(3000 + block % 50, '\0');
      Fill(&data, 1024, i * 271 + 19);
    }
    const std::string& folder = folders[i % folders.size()];
    const std::string name = (i % 50 == 3 ? "/.f" : "/f") + std::to_string(i);
    if (!WriteWhole(folder + name, data)) {
      std::fprintf(stderr, "cannot write %s%s\n", folder.c_str(), name.c_str());
      return false;
    }
    tree->files.push_back({data.size(), QuickSum(data)});
    tree->bytes += data.size();
    if (!AddLinks(folders, i, folder + name, name, tree)) {
      std::fprintf(stderr, "cannot link %s%s\n", folder.c_str(), name.c_str());
      return false;
    }
  }
  if (big) {
    const uint64_t gib = 1ull << 30;
    struct BigFile {
      const char* name;
      uint64_t size;
      uint64_t seed;
    } bigs[] = {{"/d1/big-a", gib + gib / 10, 42}, {"/d2/big-b", gib + gib / 10, 42},
                {"/d3/big-c", gib + gib / 5, 43}};
    for (const BigFile& b : bigs) {
      if (!WriteBig(root + b.name, b.size, b.seed)) return false;
      std::string head(1024, '\0');
      Fill(&head, 0, b.seed);  // the first piece starts like this
      tree->files.push_back({b.size, QuickSum(head)});
      tree->bytes += b.size;
    }
  }
  return true;
}

// Bytes a size-then-quick-check-then-digest finder must read: nothing of a
// file of unique size; the first KiB of a larger file with a size partner;
// the whole file when its quick-check value has a partner too (small files
// once for both).
uint64_t RequiredBytes(const Tree& tree) {
  std::map<uint64_t, uint32_t> sizes;
  std::map<std::pair<uint64_t, uint32_t>, uint32_t> sums;
  for (const Made& m : tree.files) {
    if (!m.size) continue;
    ++sizes[m.size];
    ++sums[{m.size, m.sum}];
  }
  uint64_t bytes = 0;
  for (const Made& m : tree.files) {
    if (!m.size || sizes[m.size] < 2) continue;
    if (m.size <= 1024) {
      bytes += m.size;
      continue;
    }
    bytes += 1024;
    if (sums[{m.size, m.sum}] >= 2) bytes += m.size;
  }
  return bytes;
}

uint64_t ReadChars() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// Each name as its (device, inode), the name itself when it cannot be
// seen; sorted, and a file named twice counted once.
void Normalise(Groups* groups) {
  for (Group& g : *groups) {
    for (std::string& name : g) {
      struct stat st {};
      if (::lstat(name.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) name = "link " + name;  // never a duplicate
        else name = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
      }
    }
    std::sort(g.begin(), g.end());
    g.erase(std::unique(g.begin(), g.end()), g.end());
  }
  std::sort(groups->begin(), groups->end());
}

struct EngineRun {
  bool ok = false;
  double seconds = 0;
  uint64_t bytesRead = 0;
  Groups groups;
};

EngineRun RunEngine(const std::string& tree, uint32_t workers, uint32_t scanMode,
                    const std::string& sig) {
  EngineRun run;
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorConfigUser user(&product);
  user.InitDefaultAdvancedOptions();
  KEL_DupOperation op(&user);
  op.SetScanningMode(scanMode);
  KEL_ConfigObj params("Params");
  params.AddField("workers", std::to_string(workers).c_str());
  params.AddField("signature_type", sig.c_str());
  params.AddField("max_dup_set", "100000000");
  KEL_List<uint32_t> dirs;
  dirs.AddItem(KEL_INPUT_DIRECTORY, tree.c_str());
  const qrxbench::HeldMemory held = qrxbench::ReadHeldMemory();
  auto engine = std::make_unique<KEL_DupManager>(&product, &user);
  if (!engine->Init(&params, &op, &dirs, nullptr)) return run;
  const uint64_t before = ReadChars();
  qrxbench::Stopwatch watch;
  if (!engine->StartProcess()) return run;
  while (engine->GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(2);
  engine->StopProcess(0);
  run.seconds = watch.Seconds();
  run.bytesRead = ReadChars() - before;
  run.ok = engine->GetProcessStatus() == KEL_STATE_COMPLETED;
  KEL_DupReport* report = engine->GetDupReport();
  qrxbench::PrintHeldMemoryOnce("duplicates memory", held, engine->GetTotalFiles());
  for (const auto& set : report->GetSetList()) {
    Group g;
    for (const auto& f : set->GetFileList()) {
      g.push_back(std::string(report->GetPathHash()->GetPath(f->GetPathId())) + "/" +
                  f->GetName());
    }
    run.groups.push_back(std::move(g));
  }
  Normalise(&run.groups);
  return run;
}

// Runs argv with its standard output into `out` (no shell). True when it
// exited with 0.
bool Capture(const std::vector<std::string>& argv, std::string* out, double* seconds) {
  int pipes[2];
  if (::pipe2(pipes, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  qrxbench::Stopwatch watch;
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipes[1]);
  if (spawned != 0) {
    ::close(pipes[0]);
    return false;
  }
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(pipes[0], buffer, sizeof buffer)) > 0;) out->append(buffer, n);
  ::close(pipes[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  *seconds = watch.Seconds();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Groups of lines separated by blank lines (the fdupes output form).
Groups ParseGroups(const std::string& text) {
  Groups groups;
  Group current;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.empty()) {
      if (current.size() > 1) groups.push_back(current);
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  if (current.size() > 1) groups.push_back(current);
  Normalise(&groups);
  return groups;
}

bool HaveTool(const char* name) {
  std::string out;
  double seconds = 0;
  return Capture({"sh", "-c", std::string("command -v ") + name}, &out, &seconds) && !out.empty();
}

void InstallPeers() {
  std::vector<std::string> missing;
  for (const char* tool : {"jdupes", "rmlint", "fdupes"}) {
    if (!HaveTool(tool)) missing.emplace_back(tool);
  }
  if (missing.empty()) return;
  std::vector<std::string> argv = {"apt-get", "install", "-y", "--no-install-recommends"};
  argv.insert(argv.end(), missing.begin(), missing.end());
  std::string out;
  double seconds = 0;
  std::printf("installing the reference finders ...\n");
  if (!Capture(argv, &out, &seconds)) std::fprintf(stderr, "apt-get install failed\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  if (options.peers) InstallPeers();
  std::string base;
  std::string tree = options.run.tree;
  Tree made;
  if (tree.empty()) {
    base = qrxbench::MakeTempFolder("qrx-dups-");
    if (base.empty()) return 1;
    tree = base + "/tree";
    qrxbench::Stopwatch watch;
    if (!BuildTree(tree, options.run.shape.files, options.big, &made)) {
      qrxbench::RemoveTree(base);
      return 1;
    }
    std::printf("built %s files (%s bytes), %s second names, %s symbolic links in %.1f s under %s\n",
                qrxbench::Thousands(made.files.size()).c_str(),
                qrxbench::Thousands(made.bytes).c_str(),
                qrxbench::Thousands(made.hardLinks).c_str(),
                qrxbench::Thousands(made.symLinks).c_str(), watch.Seconds(), tree.c_str());
  } else {
    std::printf("using the tree at %s (required bytes unknown)\n", tree.c_str());
  }
  const uint64_t required = made.files.empty() ? 0 : RequiredBytes(made);

  struct Peer {
    const char* name;
    std::vector<std::string> argv;
  };
  // One definition for all: hidden files in, empty files out, no links
  // followed, one name of a hard-linked file.
  const std::vector<Peer> peers = {
      {"jdupes -r -q", {"jdupes", "-r", "-q", tree}},
      {"rmlint --hidden -L -T df -o fdupes",
       {"rmlint", "--hidden", "-L", "-T", "df", "-o", "fdupes:stdout", tree}},
      {"fdupes -r -q -n", {"fdupes", "-r", "-q", "-n", tree}},
  };

  const int rounds = options.run.rounds;
  qrxbench::TimedRow e1{"engine, 1 worker (" + options.sig + ")", {}, {}};
  qrxbench::TimedRow e8{"engine, 8 workers (" + options.sig + ")", {}, {}};
  qrxbench::TimedRow e8p{"engine, 8 workers, parallel scan", {}, {}};
  std::vector<qrxbench::TimedRow> peerRows;
  for (const Peer& p : peers) peerRows.push_back(qrxbench::TimedRow{p.name, {}, {}});
  Groups reference;
  uint64_t read1 = 0, read8 = 0, readParallel = 0;
  bool same = true;
  for (int round = 0; round < rounds; ++round) {
    EngineRun one = RunEngine(tree, 1, 0, options.sig);
    EngineRun eight = RunEngine(tree, 8, 0, options.sig);
    EngineRun parallel = RunEngine(tree, 8, 1, options.sig);
    if (!one.ok || !eight.ok || !parallel.ok) {
      std::fprintf(stderr, "the engine run failed\n");
      return 1;
    }
    e1.seconds.push_back(one.seconds);
    e8.seconds.push_back(eight.seconds);
    e8p.seconds.push_back(parallel.seconds);
    readParallel = parallel.bytesRead;
    if (parallel.groups != one.groups) same = false;
    e8p.note = qrxbench::Thousands(parallel.groups.size()) + " groups, " +
               (parallel.groups == one.groups ? "same as 1 worker" : "DIFFERENT from 1 worker");
    read1 = one.bytesRead;
    read8 = eight.bytesRead;
    reference = one.groups;
    if (eight.groups != reference) same = false;
    e1.note = qrxbench::Thousands(one.groups.size()) + " groups";
    e8.note = qrxbench::Thousands(eight.groups.size()) + " groups, " +
              (eight.groups == reference ? "same as 1 worker" : "DIFFERENT from 1 worker");
    for (size_t p = 0; options.peers && p < peers.size(); ++p) {
      std::string out;
      double seconds = 0;
      if (!Capture(peers[p].argv, &out, &seconds)) {
        peerRows[p].note = "did not run";
        continue;
      }
      peerRows[p].seconds.push_back(seconds);
      const Groups groups = ParseGroups(out);
      const bool equal = groups == reference;
      if (!equal) same = false;
      peerRows[p].note = qrxbench::Thousands(groups.size()) + " groups, " +
                         (equal ? "same groups" : "DIFFERENT groups");
    }
  }
  std::printf("\n");
  const uint64_t files = made.files.empty() ? 0 : made.files.size();
  qrxbench::PrintRow(e1, files, 34, 8);
  qrxbench::PrintRow(e8, files, 34, 8);
  qrxbench::PrintRow(e8p, files, 34, 8);
  for (const auto& row : peerRows) qrxbench::PrintRow(row, files, 34, 8);
  std::printf("\nall tools report the same groups: %s\n", same ? "yes" : "NO");
  const double jdupes = peerRows[0].Best();
  if (jdupes > 0) {
    std::printf("engine 8 workers / jdupes: %.2fx (parallel scan %.2fx)   engine 1 worker / "
                "jdupes: %.2fx   rmlint / jdupes: %.2fx   fdupes / jdupes: %.2fx\n",
                e8.Best() / jdupes, e8p.Best() / jdupes, e1.Best() / jdupes,
                peerRows[1].Best() / jdupes,
                peerRows[2].Best() / jdupes);
  }
  std::printf("bytes on disk %s; read by the engine: 1 worker %s, 8 workers %s, parallel scan %s",
              qrxbench::Thousands(made.bytes).c_str(), qrxbench::Thousands(read1).c_str(),
              qrxbench::Thousands(read8).c_str(), qrxbench::Thousands(readParallel).c_str());
  if (required) {
    std::printf("; required by the collisions %s (engine %.3fx, %.3fx of the bytes on disk)",
                qrxbench::Thousands(required).c_str(),
                static_cast<double>(read8) / static_cast<double>(required),
                made.bytes ? static_cast<double>(read8) / static_cast<double>(made.bytes) : 0.0);
  }
  std::printf("\n");
  if (!base.empty() && !options.run.keep) qrxbench::RemoveTree(base);
  return same ? 0 : 3;
}
