// Delete engine and disk cleaner benchmark, each next to its command-line
// peer on a copy of the same generated tree in the same run:
//   - the whole tree deleted by the delete engine (1 and 8 workers) next to
//     `rm -rf`;
//   - the "*.tmp" files of the tree (every fourth file) deleted by the
//     engine next to `find -name '*.tmp' -delete`;
//   - a cleanup scan, state save and load, and clean of the tree as the
//     temporary-files folder next to `find -type f -delete`.
// Every result is checked against the peer's (the entries left).
//
//   bench_delete [--files N] [--rounds R] [--tree DIR] [--keep] [--cleanup-only]
//
// --cleanup-only runs just the cleaner's row next to its peer: for short
// runs, and to trace or profile it (strace -c -f, perf record).
//
// Defaults: 200,000 files, 1 round (the best of the rounds counts). The
// copies are made with `cp -a` outside the timings.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/base/KEL_ProcessState.h"
#include "core/cleanup/KEL_ClupManager.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelManager.h"
#include "core/delete/KEL_DelOperation.h"
#include "platform/containers/KEL_List.h"
#include "platform/sys/KEL_System.h"
#include "platform/time/KEL_Clock.h"

namespace {

// Every entry below `root`, relative, folders marked with a trailing "/".
void Walk(const std::string& root, const std::string& rel, std::set<std::string>* out) {
  DIR* d = opendir((root + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string r = rel + "/" + name;
    struct stat st;
    if (lstat((root + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out->insert(r + "/");
      Walk(root, r, out);
    } else {
      out->insert(r);
    }
  }
  closedir(d);
}

std::set<std::string> Listing(const std::string& root) {
  std::set<std::string> out;
  Walk(root, "", &out);
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsPlainFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Renames every fourth plain file of the tree to "*.tmp" (links keep their
// names: a file mask leaves a link to a folder alone, `find -name` does not);
// the number renamed.
uint64_t MarkTmpFiles(const std::string& root) {
  uint64_t index = 0, renamed = 0;
  for (const std::string& rel : Listing(root)) {
    if (rel.back() == '/' || !IsPlainFile(root + rel) || index++ % 4 != 0) continue;
    const std::string from = root + rel;
    const std::string to = from.substr(0, from.size() - 4) + ".tmp";
    if (std::rename(from.c_str(), to.c_str()) == 0) ++renamed;
  }
  return renamed;
}

bool Copy(const std::string& from, const std::string& to) {
  return qrxbench::RunTool({"cp", "-a", from, to}).ok;
}

struct EngineRun {
  bool ok = false;
  double seconds = 0;
  uint64_t files = 0;
};

EngineRun RunDelete(KEL_QuorConfigUser* user, const std::string& input, uint32_t workers,
                    const char* filter) {
  EngineRun run;
  KEL_DelOperation op(user);
  op.GetProcessOptions()->SetStreamCount(workers);
  op.GetProcessOptions()->SetShowProgress(0);
  if (filter) {
    op.SetUseFileFilter(1);
    op.SetFileFilter(filter);
  }
  KEL_List<uint32_t> dirs, files;
  dirs.AddItem(KEL_INPUT_DIRECTORY, input.c_str());
  auto manager = std::make_unique<KEL_DelManager>(nullptr, user);
  qrxbench::Stopwatch watch;
  if (!manager->Init(nullptr, &op, &dirs, &files) || !manager->StartProcess()) return run;
  while (manager->GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(2);
  manager->StopProcess(0);
  run.seconds = watch.Seconds();
  run.files = manager->GetDeletedFiles();
  run.ok = manager->GetProcessStatus() == KEL_STATE_COMPLETED;
  if (!run.ok) std::fprintf(stderr, "delete run ended: %s\n", manager->GetStatusString().c_str());
  return run;
}

std::string g_cleanupFolder;

int CleanupFolders(uint32_t id, std::string* folder) {
  if (id != 3) return 0;
  *folder = g_cleanupFolder;
  return 1;
}

bool Finish(KEL_ClupManager* manager) {
  if (!manager->StartProcess()) return false;
  while (manager->GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(2);
  manager->StopProcess(0);
  return manager->GetProcessStatus() == KEL_STATE_COMPLETED;
}

// Scan, save, load and clean, as the two tasks of a cleanup run do.
EngineRun RunCleanup(KEL_QuorConfigUser* user, const std::string& folder,
                     const std::string& state, double* scanSeconds) {
  EngineRun run;
  g_cleanupFolder = folder;
  KEL_SetSysDirectoryHook(&CleanupFolders);
  qrxbench::Stopwatch watch;
  {
    KEL_ClupManager scan(nullptr, user);
    if (!scan.Init(nullptr, KEL_CLUP_MODE_SCAN) || !Finish(&scan) ||
        !scan.SaveState(state.c_str())) {
      KEL_SetSysDirectoryHook(nullptr);
      return run;
    }
  }
  *scanSeconds = watch.Seconds();
  KEL_ClupManager clean(nullptr, user);
  run.ok = clean.Init(nullptr, KEL_CLUP_MODE_CLEANUP) && clean.LoadState(state.c_str()) &&
           Finish(&clean);
  run.seconds = watch.Seconds();
  run.files = clean.GetTotalFiles();
  KEL_SetSysDirectoryHook(nullptr);
  if (!run.ok) std::fprintf(stderr, "cleanup ended: %s\n", clean.GetStatusString().c_str());
  return run;
}

bool Check(bool same, const char* what) {
  if (!same) std::fprintf(stderr, "%s: result differs from its peer\n", what);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  bool cleanupOnly = false;
  qrxbench::RunOptions options;
  options.rounds = 1;
  options.shape.files = 200000;
  options.shape.fanOut = 8;
  options.shape.depth = 3;
  options.shape.maxFileSize = 2048;
  if (!qrxbench::ParseRunOptions(argc, argv, &options, {{"--cleanup-only", &cleanupOnly}})) return 2;
  std::string base;
  if (!qrxbench::PrepareTree(&options, "qrx-delete-", &base)) return 1;
  const std::string work = base.empty() ? qrxbench::MakeTempFolder("qrx-delete-work-") : base;
  // The tree the rows copy: the generated one with every fourth file a
  // "*.tmp" file.
  const std::string master = work + "/master";
  if (!Copy(options.tree, master)) return 1;
  const uint64_t tmpFiles = MarkTmpFiles(master);
  // What the cleaner removes: files, and links that do not lead to a folder.
  std::string listed;
  if (!qrxbench::RunTool({"find", master, "(", "-type", "f", "-o", "(", "-type", "l", "!", "-xtype",
                          "d", ")", ")", "-printf", ".\\n"},
                         &listed)
           .ok)
    return 1;
  const uint64_t cleanable = static_cast<uint64_t>(std::count(listed.begin(), listed.end(), '\n'));
  const uint64_t files = options.shape.files;
  KEL_QuorConfigUser user(nullptr);

  qrxbench::TimedRow rm{"rm -rf", {}, {}};
  qrxbench::TimedRow del1{"engine delete, 1 worker", {}, {}};
  qrxbench::TimedRow del8{"engine delete, 8 workers", {}, {}};
  qrxbench::TimedRow findTmp{"find -name '*.tmp' -delete", {}, {}};
  qrxbench::TimedRow tmp1{"engine delete *.tmp, 1 worker", {}, {}};
  qrxbench::TimedRow tmp8{"engine delete *.tmp, 8 workers", {}, {}};
  qrxbench::TimedRow findAll{"find -type f -delete", {}, {}};
  qrxbench::TimedRow clup{"cleanup scan + save + load + clean", {}, {}};
  bool allSame = true;

  for (int round = 0; round < options.rounds; ++round) {
    const std::string peer = work + "/peer", ours = work + "/ours";
    qrxbench::ToolRun r;
    if (!cleanupOnly) {
      // Whole trees.
      if (!Copy(master, peer)) return 1;
      r = qrxbench::RunTool({"rm", "-rf", peer});
      if (!r.ok) return 1;
      rm.seconds.push_back(r.seconds);
      for (uint32_t workers : {1u, 8u}) {
        if (!Copy(master, ours)) return 1;
        const EngineRun e = RunDelete(&user, ours, workers, nullptr);
        if (!e.ok) return 1;
        (workers == 1 ? del1 : del8).seconds.push_back(e.seconds);
        std::fprintf(stderr, "delete, %u workers: %.2f s (rm -rf %.2f s)\n", workers, e.seconds,
                     r.seconds);
        allSame = Check(!Exists(ours) && !Exists(peer), "delete") && allSame;
        qrxbench::RemoveTree(ours);
      }

      // The "*.tmp" files.
      if (!Copy(master, peer)) return 1;
      r = qrxbench::RunTool({"find", peer, "-name", "*.tmp", "-delete"});
      if (!r.ok) return 1;
      findTmp.seconds.push_back(r.seconds);
      const std::set<std::string> peerLeft = Listing(peer);
      for (uint32_t workers : {1u, 8u}) {
        if (!Copy(master, ours)) return 1;
        const EngineRun e = RunDelete(&user, ours, workers, "*.tmp");
        if (!e.ok) return 1;
        (workers == 1 ? tmp1 : tmp8).seconds.push_back(e.seconds);
        std::fprintf(stderr, "delete *.tmp, %u workers: %.2f s (find %.2f s)\n", workers,
                     e.seconds, r.seconds);
        allSame =
            Check(e.files == tmpFiles && Listing(ours) == peerLeft, "delete *.tmp") && allSame;
        qrxbench::RemoveTree(ours);
      }
      qrxbench::RemoveTree(peer);
    }

    // The cleaner over the tree as the temporary-files folder. It removes
    // links too (never what they name) unless they lead to a folder: after
    // the peer's timed run those go from its copy as well, for the check.
    if (!Copy(master, peer) || !Copy(master, ours)) return 1;
    r = qrxbench::RunTool({"find", peer, "-type", "f", "-delete"});
    if (!r.ok) return 1;
    findAll.seconds.push_back(r.seconds);
    if (!qrxbench::RunTool({"find", peer, "-type", "l", "!", "-xtype", "d", "-delete"}).ok) return 1;
    double scanSeconds = 0;
    const EngineRun e = RunCleanup(&user, ours, work + "/cleanup.state", &scanSeconds);
    if (!e.ok) return 1;
    clup.seconds.push_back(e.seconds);
    char note[96];
    std::snprintf(note, sizeof note, "scan and save %.2f s of it", scanSeconds);
    clup.note = note;
    std::fprintf(stderr, "cleanup: %.2f s, scan and save %.2f s (find %.2f s)\n", e.seconds,
                 scanSeconds, r.seconds);
    allSame = Check(e.files == cleanable && Listing(ours) == Listing(peer), "cleanup") && allSame;
    qrxbench::RemoveTree(ours);
    qrxbench::RemoveTree(peer);
  }

  std::printf("\n%-40s %10s  %20s   %s\n", "tool", "best", "rate over the files", "all rounds (s)");
  for (const qrxbench::TimedRow* row : {&rm, &del1, &del8, &findTmp, &tmp1, &tmp8, &findAll, &clup})
    if (!cleanupOnly || row == &findAll || row == &clup) qrxbench::PrintRow(*row, files, 40, 8);
  std::printf("\nresults equal to the peers' (entries left): %s\n", allSame ? "yes" : "NO");
  std::printf("\nengine time / peer time (at most 1 meets the aim):\n");
  if (!cleanupOnly) {
    std::printf("  %-40s %.2f\n", "delete, 1 worker / rm -rf", del1.Best() / rm.Best());
    std::printf("  %-40s %.2f\n", "delete, 8 workers / rm -rf", del8.Best() / rm.Best());
    std::printf("  %-40s %.2f\n", "delete *.tmp, 1 worker / find", tmp1.Best() / findTmp.Best());
    std::printf("  %-40s %.2f\n", "delete *.tmp, 8 workers / find", tmp8.Best() / findTmp.Best());
  }
  std::printf("  %-40s %.2f\n", "cleanup / find -type f -delete", clup.Best() / findAll.Best());
  qrxbench::RemoveTree(master);
  if (base.empty()) qrxbench::RemoveTree(work);
  if (!base.empty() && !options.keep) qrxbench::RemoveTree(base);
  return allSame ? 0 : 1;
}
