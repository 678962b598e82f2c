// Duplicate deletion benchmark: builds one tree (seeded: unique files and
// groups of 2 to 5 identical files with distinct modification times), and
// per round makes two identical copies of it: the engine finds the
// duplicates of one copy, keeps the oldest file of each set (a DELETE
// action) and deletes the others; `jdupes -r -d -N` does the same deletion
// on the other copy. The tree holds second names (hard links) of some
// files, relative symbolic links to files, dangling ones and links to
// folders. Both results are checked: at least one file of each content
// stays, exactly one where the content had no second name (deleting one
// name of a file with two frees nothing and may leave the other: jdupes
// lists both names in a group and may delete both, the engine lists one),
// every file of unique content stays where it was, every symbolic link
// stays as it was, and nothing is changed or added. Prints the times
// (engine: search, analysis and deletion together, and each part) and the
// ratio to jdupes.
//
//   bench_dup_actions [--files N] [--rounds R] [--workers W] [--keep]
//                     [--engine-only]

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupAnalyzer.h"
#include "core/duplicates/KEL_DupManager.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"

namespace {

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::string Content(uint64_t key) {
  std::string data(static_cast<size_t>(1 + Mix(key) % 60000), '\0');
  for (size_t i = 0; i < data.size(); i += 8) {
    const uint64_t word = Mix(key * 1000003 + i);
    std::memcpy(data.data() + i, &word, std::min<size_t>(8, data.size() - i));
  }
  return data;
}

uint64_t Hash(const std::string& data) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
  return h ^ data.size();
}

bool WriteWhole(const std::string& path, const std::string& data, int64_t mtime) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) return false;
  struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

struct Listing {
  std::map<std::string, uint64_t> files;  // path (relative) -> content hash
  std::map<std::string, ino_t> inodes;    // path -> inode
  std::map<std::string, std::string> links;  // path -> symbolic link's target
};

// Every file and symbolic link below `root`.
void List(const std::string& root, const std::string& at, Listing* out) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir((root + at).c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    }
    ::closedir(d);
  }
  for (const std::string& name : names) {
    const std::string rel = at + "/" + name;
    struct stat st {};
    if (::lstat((root + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      List(root, rel, out);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlink((root + rel).c_str(), target, sizeof target);
      out->links[rel] = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
    } else {
      std::ifstream in(root + rel, std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      out->files[rel] = Hash(data);
      out->inodes[rel] = st.st_ino;
    }
  }
}

// Builds the master tree; *made gets every name's content hash (second
// names too) and every symbolic link.
bool BuildTree(const std::string& root, uint64_t count, Listing* made) {
  if (::mkdir(root.c_str(), 0755) != 0) return false;
  std::vector<std::string> folders;
  for (int a = 0; a < 16; ++a) {
    const std::string top = root + "/d" + std::to_string(a);
    if (::mkdir(top.c_str(), 0755) != 0) return false;
    for (int b = 0; b < 16; ++b) {
      folders.push_back(top + "/s" + std::to_string(b));
      if (::mkdir(folders.back().c_str(), 0755) != 0) return false;
    }
  }
  uint64_t written = 0, key = 0;
  while (written < count) {
    // Per 10 keys: 6 unique files, 4 groups of 2 to 5 copies.
    const uint64_t copies = key % 10 < 6 ? 1 : 2 + Mix(key) % 4;
    const std::string data = Content(key);
    for (uint64_t c = 0; c < copies && written < count; ++c, ++written) {
      const std::string& folder = folders[Mix(written * 31 + 7) % folders.size()];
      const std::string name = "/f" + std::to_string(written);
      // Distinct times: the oldest copy of a group is well defined.
      if (!WriteWhole(folder + name, data, 1500000000 + static_cast<int64_t>(written))) return false;
      const std::string rel = folder.substr(root.size());
      made->files[rel + name] = Hash(data);
      // A second name in another folder: of the first copy of every third
      // group, of every seventh unique file.
      if (c == 0 && ((copies > 1 && key % 3 == 0) || (copies == 1 && key % 7 == 0))) {
        const std::string& other = folders[(Mix(written * 31 + 7) + 1) % folders.size()];
        const std::string second = other + "/h" + std::to_string(written);
        if (::link((folder + name).c_str(), second.c_str()) != 0) return false;
        made->files[second.substr(root.size())] = Hash(data);
      }
      // Relative symbolic links (the copies of the tree keep them working).
      std::string link, target;
      if (c == 0 && key % 10 == 1) {
        link = "/l" + std::to_string(written), target = name.substr(1);
      } else if (c == 1 && key % 5 == 2) {
        link = "/l" + std::to_string(written), target = name.substr(1);
      } else if (written % 1000 == 500) {
        link = "/x" + std::to_string(written), target = "nowhere";
      } else if (written % 5000 == 2500) {
        link = "/dl" + std::to_string(written), target = "../s0";
      }
      if (!link.empty()) {
        if (::symlink(target.c_str(), (folder + link).c_str()) != 0) return false;
        made->links[rel + link] = target;
      }
    }
    ++key;
  }
  return true;
}

// A file of each content left (one, unless the content had a second
// name), nothing changed, unique files and symbolic links in place.
std::string Check(const Listing& made, const std::string& root, uint64_t* removed) {
  std::map<uint64_t, int> names;
  for (const auto& [path, hash] : made.files) ++names[hash];
  Listing after;
  List(root, "", &after);
  std::map<uint64_t, std::set<ino_t>> left;
  for (const auto& [path, hash] : after.files) {
    auto it = made.files.find(path);
    if (it == made.files.end() || it->second != hash) return "changed or added: " + path;
    left[hash].insert(after.inodes.at(path));
  }
  std::map<uint64_t, std::set<std::string>> paths;
  for (const auto& [path, hash] : made.files) paths[hash].insert(path);
  for (const auto& [hash, n] : names) {
    bool second = false;
    for (const std::string& p : paths[hash]) second = second || p.find("/h") != std::string::npos;
    const size_t kept = left[hash].size();
    if (kept < 1 || kept > (second ? 2u : 1u))
      return "a content kept " + std::to_string(kept) + " times";
  }
  std::map<uint64_t, int> files;  // distinct files of a content when made
  for (const auto& [hash, set] : paths) {
    for (const std::string& p : set) files[hash] += p.find("/h") == std::string::npos;
  }
  for (const auto& [path, hash] : made.files) {
    if (files[hash] == 1 && !after.files.count(path)) return "a unique file removed: " + path;
  }
  if (after.links != made.links) return "a symbolic link changed, added or removed";
  *removed = made.files.size() - after.files.size();
  return "";
}

struct EngineTimes {
  bool ok = false;
  double total = 0, search = 0, analyze = 0, remove = 0;
};

EngineTimes RunEngine(const std::string& tree, uint32_t workers) {
  EngineTimes t;
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorConfigUser user(&product);
  user.InitDefaultAdvancedOptions();
  KEL_DupOperation op(&user);
  KEL_DupAction* action = nullptr;
  if (!op.GetActionList()->AddAction(&action)) return t;
  action->SetOriginalMode(KEL_DUP_ORIGINAL_OLDEST);
  action->SetActionType(KEL_DUP_ACTION_DELETE);
  op.SetActionsMode(KEL_DUP_ACTIONS_EXECUTE);
  KEL_ConfigObj params("Params");
  params.AddField("workers", std::to_string(workers).c_str());
  params.AddField("max_dup_set", "100000000");
  KEL_List<uint32_t> dirs;
  dirs.AddItem(KEL_INPUT_DIRECTORY, tree.c_str());
  auto finder = std::make_unique<KEL_DupManager>(&product, &user);
  if (!finder->Init(&params, &op, &dirs, nullptr)) return t;
  qrxbench::Stopwatch all;
  qrxbench::Stopwatch part;
  if (!finder->StartProcess()) return t;
  while (finder->GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(1);
  finder->StopProcess(0);
  t.search = part.Seconds();
  part.Restart();
  KEL_DupAnalyzer analyzer(&product, &user, &params);
  if (!analyzer.AnalyzeDuplicates(finder->GetDupOperation(), finder->GetDupReport())) return t;
  finder->UpdateSelectedCounters();
  t.analyze = part.Seconds();
  part.Restart();
  auto processor = std::make_unique<KEL_DupActionProc>(&product, &user);
  if (!processor->Init(finder->GetDupReport(), &params)) return t;
  processor->GetProcessOptions()->SetStreamCount(workers);
  if (!processor->StartProcess()) return t;
  while (processor->GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(1);
  processor->StopProcess(0);
  t.remove = part.Seconds();
  t.total = all.Seconds();
  t.ok = processor->GetProcessStatus() == KEL_STATE_COMPLETED;
  return t;
}

bool Copy(const std::string& from, const std::string& to) {
  return qrxbench::RunTool({"cp", "-a", from, to}).ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest = {argv[0]};
  uint32_t workers = 1;
  bool peers = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--workers") && i + 1 < argc) {
      workers = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--engine-only")) {
      peers = false;
    } else {
      rest.push_back(argv[i]);
    }
  }
  qrxbench::RunOptions options;
  options.shape.files = 50000;
  if (!qrxbench::ParseRunOptions(static_cast<int>(rest.size()), rest.data(), &options)) return 2;
  const std::string base = qrxbench::MakeTempFolder("qrx-dupdel-");
  if (base.empty()) return 1;
  const std::string master = base + "/master";
  Listing made;
  qrxbench::Stopwatch build;
  if (!BuildTree(master, options.shape.files, &made)) {
    std::fprintf(stderr, "cannot build the tree\n");
    qrxbench::RemoveTree(base);
    return 1;
  }
  std::printf("built %s names (%s files), %s symbolic links in %.1f s under %s\n",
              qrxbench::Thousands(made.files.size()).c_str(),
              qrxbench::Thousands(options.shape.files).c_str(),
              qrxbench::Thousands(made.links.size()).c_str(), build.Seconds(), master.c_str());

  qrxbench::TimedRow engine{"engine: search + delete (" + std::to_string(workers) + " worker" +
                                (workers == 1 ? "" : "s") + ")",
                            {}, {}};
  qrxbench::TimedRow search{"  of which search", {}, {}};
  qrxbench::TimedRow remove{"  of which analysis + deletion", {}, {}};
  qrxbench::TimedRow jdupes{"jdupes -r -d -N", {}, {}};
  bool good = true;
  for (int round = 0; round < options.rounds; ++round) {
    const std::string mine = base + "/engine", theirs = base + "/jdupes";
    qrxbench::RemoveTree(mine);
    qrxbench::RemoveTree(theirs);
    if (!Copy(master, mine) || (peers && !Copy(master, theirs))) {
      std::fprintf(stderr, "cannot copy the tree\n");
      good = false;
      break;
    }
    // Both copies on disk before either run: a deletion must not wait for
    // the write-back of the copy just made (the engine, going first, would
    // wait for the most).
    ::sync();
    const EngineTimes t = RunEngine(mine, workers);
    uint64_t removed = 0;
    const std::string wrong = Check(made, mine, &removed);
    if (!t.ok || !wrong.empty()) {
      std::fprintf(stderr, "engine: %s\n", t.ok ? wrong.c_str() : "the run failed");
      good = false;
    }
    engine.seconds.push_back(t.total);
    search.seconds.push_back(t.search);
    remove.seconds.push_back(t.analyze + t.remove);
    engine.note = qrxbench::Thousands(removed) + " removed" + (wrong.empty() ? ", checked" : "");
    if (!peers) continue;
    const qrxbench::ToolRun run = qrxbench::RunTool({"jdupes", "-r", "-d", "-N", "-q", theirs});
    uint64_t theirRemoved = 0;
    const std::string theirWrong = Check(made, theirs, &theirRemoved);
    if (!run.ok || !theirWrong.empty()) {
      std::fprintf(stderr, "jdupes: %s\n", run.ok ? theirWrong.c_str() : "did not run");
      good = false;
    }
    jdupes.seconds.push_back(run.seconds);
    jdupes.note = qrxbench::Thousands(theirRemoved) + " removed" +
                  (theirWrong.empty() ? ", checked" : "");
  }
  std::printf("\n");
  const uint64_t files = options.shape.files;
  qrxbench::PrintRow(engine, files, 40, 8);
  qrxbench::PrintRow(search, files, 40, 8);
  qrxbench::PrintRow(remove, files, 40, 8);
  if (peers) {
    qrxbench::PrintRow(jdupes, files, 40, 8);
    if (jdupes.Best() > 0)
      std::printf("\nengine / jdupes: %.2fx (both results checked: %s)\n",
                  engine.Best() / jdupes.Best(), good ? "yes" : "NO");
  }
  if (!options.keep) qrxbench::RemoveTree(base);
  return good ? 0 : 3;
}
