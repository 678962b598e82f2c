// Copy and move engine benchmark: builds a tree of mixed sizes (mostly
// small files, some of a few MB, a few of several hundred MB, with symbolic
// links to files, dangling links, links to a parent folder and hard links)
// and copies it
// with the copy engine (1 and 8 workers, unbuffered whole blocks on and off,
// modes and times copied as `cp -a` does) next to `cp -a` and `rsync -aH` on
// the same tree in the same run, interleaved round by round; then moves a copy of it within one file system with the
// move engine next to `mv`. Each result is checked against the peer's:
// the same entries, the same contents, the same link targets, and the same
// modes and modification times of files; whether names that share a file
// in the source share one in the copy is compared and printed on its own
// line.
//
//   bench_copy [--files N] [--rounds R] [--tree DIR] [--keep] [--eight-only]
//
// --eight-only times only the 8-worker copies (next to both peers) and
// skips the move rows: for short runs on a loaded machine. --engine-only
// runs just the 8-worker copy with unbuffered whole blocks, no peer and no
// comparison: a run to trace or profile (strace -c -f, perf record).
//
// Defaults: 100,000 files, 1 round (the best of the rounds counts). Note:
// `mv` of a folder within one file system is a single rename of the folder;
// so is the engine's move of a whole input folder where nothing decides file
// by file (no rules, its name free at the destination, no mount point in
// it), which then counts the moved files and bytes as a file-by-file move
// would: that walk and the run's start and stop are what the row adds.

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "bench/support/BenchRun.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/fileops/KEL_CopyWorker.h"
#include "platform/time/KEL_Clock.h"

namespace {

struct Entry {
  char kind = 'F';  // F file, D folder, L link
  uint64_t size = 0;
  uint32_t mode = 0;
  int64_t mtimeSec = 0;
  long mtimeNsec = 0;
  std::string target;  // a link's
  uint64_t inode = 0;
  uint64_t links = 1;  // names of a file
};

void Walk(const std::string& root, const std::string& rel, std::map<std::string, Entry>* out) {
  DIR* d = opendir((root + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string r = rel + "/" + name;
    struct stat st;
    if (lstat((root + r).c_str(), &st) != 0) continue;
    Entry entry;
    entry.kind = S_ISDIR(st.st_mode) ? 'D' : S_ISLNK(st.st_mode) ? 'L' : 'F';
    entry.size = entry.kind == 'F' ? static_cast<uint64_t>(st.st_size) : 0;
    entry.mode = st.st_mode & 07777;
    entry.mtimeSec = st.st_mtim.tv_sec;
    entry.mtimeNsec = st.st_mtim.tv_nsec;
    entry.inode = st.st_ino;
    entry.links = entry.kind == 'F' ? st.st_nlink : 1;
    if (entry.kind == 'L') {
      char target[4096];
      const ssize_t n = readlink((root + r).c_str(), target, sizeof target);
      entry.target.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    (*out)[r] = entry;
    if (entry.kind == 'D') Walk(root, r, out);
  }
  closedir(d);
}

bool SameContent(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  static char ba[1 << 20], bb[1 << 20];
  while (same) {
    const size_t na = std::fread(ba, 1, sizeof ba, fa), nb = std::fread(bb, 1, sizeof bb, fb);
    if (na != nb || std::memcmp(ba, bb, na) != 0) same = false;
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

// The names of each file with more than one name in the tree, as groups.
std::set<std::vector<std::string>> HardLinkGroups(const std::map<std::string, Entry>& entries) {
  std::map<uint64_t, std::vector<std::string>> byInode;
  for (const auto& [rel, e] : entries)
    if (e.kind == 'F' && e.links > 1) byInode[e.inode].push_back(rel);
  std::set<std::vector<std::string>> groups;
  for (auto& [inode, names] : byInode)
    if (names.size() > 1) groups.insert(names);
  return groups;
}

// Compares a result with the peer's: entries, file contents, link targets
// and (with `meta`) modes and modification times of files. Prints the
// first difference. `hardLinks` (optional) tells whether the names that
// share a file are the same in both.
bool SameTree(const std::string& ours, const std::string& peer, bool meta,
              bool* hardLinks = nullptr) {
  std::map<std::string, Entry> a, b;
  Walk(ours, "", &a);
  Walk(peer, "", &b);
  if (hardLinks) {
    const auto mine = HardLinkGroups(a), theirs = HardLinkGroups(b);
    *hardLinks = mine == theirs;
    if (!*hardLinks)
      std::fprintf(stderr, "  %s has %zu groups of names sharing a file, %s %zu\n", ours.c_str(),
                   mine.size(), peer.c_str(), theirs.size());
  }
  if (a.size() != b.size()) {
    std::fprintf(stderr, "  %s holds %zu entries, %s %zu\n", ours.c_str(), a.size(), peer.c_str(),
                 b.size());
    return false;
  }
  for (const auto& [rel, x] : a) {
    auto it = b.find(rel);
    if (it == b.end() || it->second.kind != x.kind || it->second.size != x.size) {
      std::fprintf(stderr, "  %s differs in kind or size\n", rel.c_str());
      return false;
    }
    if (x.kind == 'L' && x.target != it->second.target) {
      std::fprintf(stderr, "  %s links to %s, the peer's to %s\n", rel.c_str(), x.target.c_str(),
                   it->second.target.c_str());
      return false;
    }
    if (x.kind != 'F') continue;
    if (meta && (x.mode != it->second.mode || x.mtimeSec != it->second.mtimeSec ||
                 x.mtimeNsec != it->second.mtimeNsec)) {
      std::fprintf(stderr, "  %s differs in mode or time\n", rel.c_str());
      return false;
    }
    if (!SameContent(ours + rel, peer + rel)) {
      std::fprintf(stderr, "  %s differs in content\n", rel.c_str());
      return false;
    }
  }
  return true;
}

struct EngineRun {
  bool ok = false;
  double seconds = 0;
  uint64_t files = 0;
  uint64_t direct = 0;  // blocks written through O_DIRECT
};

EngineRun RunEngine(KEL_QuorConfigUser* user, const std::string& input, const std::string& dest,
                    uint32_t workers, bool unbuffered, bool move) {
  EngineRun run;
  KEL_CopyOperation op(user);
  KEL_ProcessOptions* options = op.GetProcessOptions();
  options->SetStreamCount(workers);
  options->SetDoMove(move ? 1 : 0);
  // What `cp -a` keeps of a file: its modes and times (and owner).
  options->SetCopyMetaData(KEL_COPY_META_TIME | KEL_COPY_META_PERM | KEL_COPY_META_OWNER);
  auto manager = std::make_unique<KEL_CopyManager>(nullptr, user);
  qrxbench::Stopwatch watch;
  if (!manager->Init(&op, nullptr, {input}, {}, dest.c_str())) return run;
  manager->SetUnbufferedIo(unbuffered ? 1 : 0);
  if (!manager->StartProcess()) return run;
  while (manager->GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(2);
  manager->StopProcess(0);
  run.seconds = watch.Seconds();
  run.files = manager->GetTotalFiles();
  for (size_t i = 0; i < manager->GetWorkerCount(); ++i)
    run.direct += manager->GetWorker(i)->GetStats().directBlocks.load();
  run.ok = manager->GetProcessStatus() == KEL_STATE_COMPLETED;
  if (!run.ok)
    std::fprintf(stderr, "engine run ended: %s\n", manager->GetStatusString().c_str());
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  bool eightOnly = false, engineOnly = false;
  qrxbench::RunOptions options;
  options.rounds = 1;
  options.shape.files = 100000;
  options.shape.fanOut = 8;
  options.shape.depth = 3;
  options.shape.maxFileSize = 8192;
  options.shape.mediumEvery = 500;
  options.shape.mediumMaxSize = 4u << 20;
  options.shape.largeFiles = 3;
  options.shape.largeSize = 200ull << 20;
  options.shape.fileLinkEvery = 50;
  options.shape.hardLinkEvery = 100;
  options.shape.danglingLinks = 16;
  options.shape.folderLinks = 8;
  if (!qrxbench::ParseRunOptions(argc, argv, &options,
                                 {{"--eight-only", &eightOnly}, {"--engine-only", &engineOnly}}))
    return 2;
  if (engineOnly) eightOnly = true;
  std::string base;
  if (!qrxbench::PrepareTree(&options, "qrx-copy-", &base)) return 1;
  const std::string tree = options.tree;
  const std::string work = base.empty() ? qrxbench::MakeTempFolder("qrx-copy-work-") : base;
  const std::string name = tree.substr(tree.rfind('/') + 1);
  KEL_QuorConfigUser user(nullptr);

  struct Setup {
    const char* label;
    uint32_t workers;
    bool unbuffered;
  };
  std::vector<Setup> setups = {{"engine copy, 1 worker, unbuffered on", 1, true},
                               {"engine copy, 8 workers, unbuffered on", 8, true},
                               {"engine copy, 1 worker, unbuffered off", 1, false},
                               {"engine copy, 8 workers, unbuffered off", 8, false}};
  if (eightOnly) setups = {setups[1], setups[3]};
  if (engineOnly) setups = {setups[0]};
  if (engineOnly) setups[0] = {"engine copy, 8 workers, unbuffered on", 8, true};
  qrxbench::TimedRow cp{"cp -a", {}, {}};
  qrxbench::TimedRow rsync{"rsync -aH", {}, {}};
  std::vector<qrxbench::TimedRow> copies;
  for (const Setup& s : setups) copies.push_back(qrxbench::TimedRow{s.label, {}, {}});
  qrxbench::TimedRow mv{"mv (one rename of the folder)", {}, {}};
  qrxbench::TimedRow move{"engine move, 8 workers (one rename)", {}, {}};
  uint64_t files = 0;
  bool allSame = true;
  std::map<std::string, bool> hardLinksKept;  // per row, against cp -a

  if (engineOnly) {
    for (int round = 0; round < options.rounds; ++round) {
      const std::string dest = work + "/engine0";
      const EngineRun r = RunEngine(&user, tree, dest, 8, true, false);
      std::printf("%s: %.2f s, %" PRIu64 " files\n", setups[0].label, r.seconds, r.files);
      qrxbench::RemoveTree(dest);
      if (!r.ok) return 1;
    }
    if (base.empty()) qrxbench::RemoveTree(work);
    if (!base.empty() && !options.keep) qrxbench::RemoveTree(base);
    return 0;
  }
  // Warm the page cache once so every timed row starts alike.
  {
    const std::string warm = work + "/warm";
    qrxbench::RunTool({"cp", "-a", tree, warm});
    qrxbench::RemoveTree(warm);
  }
  for (int round = 0; round < options.rounds; ++round) {
    const std::string peer = work + "/cp";
    qrxbench::ToolRun c = qrxbench::RunTool({"cp", "-a", tree, peer});
    if (!c.ok) {
      std::fprintf(stderr, "cp -a failed\n");
      return 1;
    }
    cp.seconds.push_back(c.seconds);
    const std::string rsyncPeer = work + "/rsync";
    // -H: rsync keeps hard links only when asked (cp -a always does).
    qrxbench::ToolRun rs = qrxbench::RunTool({"rsync", "-aH", tree + "/", rsyncPeer});
    if (rs.ok) {
      rsync.seconds.push_back(rs.seconds);
      if (round == 0 && !SameTree(rsyncPeer, peer, true, &hardLinksKept[rsync.name])) {
        std::fprintf(stderr, "rsync -aH: result differs from cp -a\n");
        allSame = false;
      }
    } else {
      std::fprintf(stderr, "rsync -aH failed (not installed?); its row stays empty\n");
    }
    qrxbench::RemoveTree(rsyncPeer);
    for (size_t i = 0; i < copies.size(); ++i) {
      const std::string dest = work + "/engine" + std::to_string(i);
      const EngineRun r = RunEngine(&user, tree, dest, setups[i].workers, setups[i].unbuffered,
                                    false);
      if (!r.ok) return 1;
      files = r.files;
      copies[i].seconds.push_back(r.seconds);
      std::fprintf(stderr, "%s: %.2f s (cp -a %.2f s, rsync -aH %.2f s)\n", setups[i].label,
                   r.seconds, c.seconds, rs.seconds);
      char note[64];
      std::snprintf(note, sizeof note, "%" PRIu64 " direct blocks", r.direct);
      copies[i].note = note;
      if (round == 0 && !SameTree(dest + "/" + name, peer, true, &hardLinksKept[setups[i].label])) {
        std::fprintf(stderr, "%s: result differs from cp -a\n", setups[i].label);
        allSame = false;
      }
      qrxbench::RemoveTree(dest);
    }
    if (eightOnly) {
      qrxbench::RemoveTree(peer);
      continue;
    }
    // Moves within one file system, each of its own fresh copy.
    const std::string stageMv = work + "/stage-mv", stageEngine = work + "/stage-engine";
    qrxbench::RunTool({"cp", "-a", tree, stageMv});
    qrxbench::RunTool({"cp", "-a", tree, stageEngine});
    qrxbench::ToolRun m = qrxbench::RunTool({"mv", stageMv, work + "/moved-mv"});
    if (!m.ok) return 1;
    mv.seconds.push_back(m.seconds);
    const EngineRun r = RunEngine(&user, stageEngine, work + "/moved-engine", 8, true, true);
    if (!r.ok) return 1;
    move.seconds.push_back(r.seconds);
    std::fprintf(stderr, "engine move: %.2f s (mv %.2f s)\n", r.seconds, m.seconds);
    struct stat st;
    if (round == 0 && (!SameTree(work + "/moved-engine/stage-engine", work + "/moved-mv", true,
                                 &hardLinksKept[move.name]) ||
                       lstat(stageEngine.c_str(), &st) == 0)) {
      std::fprintf(stderr, "engine move: result differs from mv\n");
      allSame = false;
    }
    qrxbench::RemoveTree(work + "/moved-mv");
    qrxbench::RemoveTree(work + "/moved-engine");
    qrxbench::RemoveTree(stageEngine);
    qrxbench::RemoveTree(peer);
  }

  std::printf("\n%-44s %10s  %20s   %s\n", "tool", "best", "rate over the files", "all rounds (s)");
  qrxbench::PrintRow(cp, files, 44, 8);
  if (!rsync.seconds.empty()) qrxbench::PrintRow(rsync, files, 44, 8);
  for (const qrxbench::TimedRow& r : copies) qrxbench::PrintRow(r, files, 44, 8);
  if (!eightOnly) {
    qrxbench::PrintRow(mv, files, 44, 8);
    qrxbench::PrintRow(move, files, 44, 8);
  }
  std::printf(
      "\nresults equal to the peers' (entries, contents, link targets, file modes and times): %s\n",
      allSame ? "yes" : "NO");
  std::printf("names sharing a file in the source share one in the result (as with the peer):\n");
  for (const auto& [row, kept] : hardLinksKept)
    std::printf("  %-44s %s\n", row.c_str(), kept ? "yes" : "NO");
  std::printf("\nengine time / cp -a time (below 1 is faster):\n");
  for (const qrxbench::TimedRow& r : copies)
    std::printf("  %-44s %.2f\n", r.name.c_str(), r.Best() / cp.Best());
  if (!rsync.seconds.empty()) {
    std::printf("\nengine time / rsync -aH time (below 1 is faster):\n");
    for (const qrxbench::TimedRow& r : copies)
      std::printf("  %-44s %.2f\n", r.name.c_str(), r.Best() / rsync.Best());
  }
  if (!eightOnly) std::printf("  %-44s %.2f\n", "engine move / mv", move.Best() / mv.Best());
  if (base.empty()) qrxbench::RemoveTree(work);
  if (!base.empty() && !options.keep) qrxbench::RemoveTree(base);
  return allSame ? 0 : 1;
}
