// Synchronisation engine benchmark: builds a tree of small files and
// synchronises it with the engine (streamed, 1 and 8 workers) next to rsync
// on the same trees in the same run, in three steps:
//   1. into an empty destination,
//   2. again without any change,
//   3. after 1% of the source files were rewritten with a later time.
// The mirror mode ("SD", which deletes destination-only files) runs next to
// `rsync -a --delete`, and on the synchronised trees the one-way mode
// ("SAD") next to `rsync -a` without change. Permissions, owner and times
// are kept as rsync -a keeps them. After each step every destination is
// checked against the source (entries, sizes, contents, file modification
// seconds). It also prints the preview-scan rate on identical trees and the
// resident memory of the process sampled through a streamed run.
//
//   bench_sync [--files N] [--rounds R] [--tree DIR] [--keep] [--engine-only]
//
// --engine-only runs just the streamed mirror with 8 workers into an empty
// destination, no peer and no comparison: a run to trace or profile.
//
// Defaults: 100,000 files, 1 round (the best of the rounds counts).

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "platform/time/KEL_Clock.h"

namespace {

struct Entry {
  char kind = 'F';  // F file, D folder, L link
  uint64_t size = 0;
  int64_t mtime = 0;
};

void Walk(const std::string& root, const std::string& rel, std::map<std::string, Entry>* out,
          std::vector<std::string>* files = nullptr) {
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
    entry.mtime = st.st_mtim.tv_sec;
    if (out) (*out)[r] = entry;
    if (files && entry.kind == 'F') files->push_back(r);
    if (entry.kind == 'D') Walk(root, r, out, files);
  }
  closedir(d);
}

bool SameContent(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  static char ba[1 << 16], bb[1 << 16];
  while (same) {
    const size_t na = std::fread(ba, 1, sizeof ba, fa), nb = std::fread(bb, 1, sizeof bb, fb);
    if (na != nb || std::memcmp(ba, bb, na) != 0) same = false;
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

// The destination holds what the source holds: entries, sizes, contents and
// files' modification seconds. Prints the first difference.
bool SameTree(const std::string& source, const std::string& dest) {
  std::map<std::string, Entry> a, b;
  Walk(source, "", &a);
  Walk(dest, "", &b);
  if (a.size() != b.size()) {
    std::fprintf(stderr, "  %s holds %zu entries, %s %zu\n", source.c_str(), a.size(),
                 dest.c_str(), b.size());
    return false;
  }
  for (const auto& [rel, x] : a) {
    auto it = b.find(rel);
    if (it == b.end() || it->second.kind != x.kind || it->second.size != x.size) {
      std::fprintf(stderr, "  %s%s differs in kind or size\n", dest.c_str(), rel.c_str());
      return false;
    }
    if (x.kind != 'F') continue;
    if (x.mtime != it->second.mtime || !SameContent(source + rel, dest + rel)) {
      std::fprintf(stderr, "  %s%s differs in time or content\n", dest.c_str(), rel.c_str());
      return false;
    }
  }
  return true;
}

struct EngineRun {
  bool ok = false;
  double seconds = 0;
  uint32_t total = 0;
  uint32_t synced = 0;
  std::vector<uint64_t> rss;  // KiB, sampled every 100 ms
};

EngineRun RunEngine(KEL_QuorConfig* product, KEL_QuorConfigUser* user, const std::string& source,
                    const std::string& dest, uint32_t syncMode, uint32_t processMode,
                    uint32_t workers) {
  EngineRun run;
  KEL_SyncOperation op(user);
  op.SetSourceDirectory(source.c_str());
  op.SetDestDirectory(dest.c_str());
  op.SetSyncMode(syncMode);
  op.SetProcessMode(processMode);
  // What rsync -a keeps besides contents and times.
  op.SetSyncPermissions(1);
  op.SetSyncOwner(1);
  op.GetProcessOptions()->SetStreamCount(workers);
  auto manager = std::make_unique<KEL_SyncManager>(product, user);
  qrxbench::Stopwatch watch;
  if (!manager->Init(&op, nullptr) || !manager->StartProcess()) return run;
  uint64_t next = 0;
  while (manager->GetProcessStatus() == KEL_STATE_RUNNING) {
    if (KEL_GetTickCount64() >= next) {
      run.rss.push_back(qrxbench::ResidentKiB());
      next = KEL_GetTickCount64() + 100;
    }
    KEL_Sleep(2);
  }
  manager->StopProcess(0);
  run.seconds = watch.Seconds();
  run.total = manager->GetTotalFiles();
  run.synced = manager->GetOutputFiles();
  run.ok = manager->GetProcessStatus() == KEL_STATE_COMPLETED;
  if (!run.ok) std::fprintf(stderr, "engine run ended: %s\n", manager->GetStatusString().c_str());
  return run;
}

// Rewrites every 100th file (one more byte) and dates it an hour later.
uint64_t TouchOnePercent(const std::string& tree) {
  std::vector<std::string> files;
  Walk(tree, "", nullptr, &files);
  std::sort(files.begin(), files.end());
  uint64_t touched = 0;
  for (size_t i = 0; i < files.size(); i += 100) {
    const std::string path = tree + files[i];
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (FILE* f = std::fopen(path.c_str(), "ab")) {
      std::fputc('t', f);
      std::fclose(f);
    }
    const struct timeval times[2] = {{st.st_mtim.tv_sec + 3600, 0}, {st.st_mtim.tv_sec + 3600, 0}};
    utimes(path.c_str(), times);
    ++touched;
  }
  return touched;
}

}  // namespace

int main(int argc, char** argv) {
  bool engineOnly = false;
  qrxbench::RunOptions options;
  options.rounds = 1;
  options.shape.files = 100000;
  options.shape.fanOut = 8;
  options.shape.depth = 3;
  options.shape.maxFileSize = 4096;
  if (!qrxbench::ParseRunOptions(argc, argv, &options, {{"--engine-only", &engineOnly}})) return 2;
  std::string base;
  if (!qrxbench::PrepareTree(&options, "qrx-sync-", &base)) return 1;
  const std::string work = base.empty() ? qrxbench::MakeTempFolder("qrx-sync-work-") : base;
  // The source is a copy the benchmark may change (step 3).
  const std::string source = work + "/source";
  qrxbench::RemoveTree(source);
  if (!qrxbench::RunTool({"cp", "-a", options.tree, source}).ok) {
    std::fprintf(stderr, "cannot copy the tree\n");
    return 1;
  }
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorConfigUser user(&product);
  user.InitDefaultAdvancedOptions();

  if (engineOnly) {
    // One streamed mirror with 8 workers into an empty destination, no peer
    // and no comparison: a run to trace or profile.
    const std::string dest = work + "/engine8";
    qrxbench::RemoveTree(dest);
    ::mkdir(dest.c_str(), 0755);
    const EngineRun e =
        RunEngine(&product, &user, source, dest, KEL_SYNC_MODE_SD, KEL_SYNC_STREAM, 8);
    std::printf("engine SD, 8 workers, into an empty destination: %.3f s, %u synchronised of %u\n",
                e.seconds, e.synced, e.total);
    return e.ok ? 0 : 1;
  }

  const char* const steps[] = {"into an empty destination", "again without change",
                               "after touching 1% of the files"};
  const uint32_t workerCounts[] = {1, 8};
  std::vector<qrxbench::TimedRow> rsyncRows, engineRows[2];
  for (const char* step : steps) {
    rsyncRows.push_back({std::string("rsync -a --delete, ") + step, {}, {}});
    for (int w = 0; w < 2; ++w)
      engineRows[w].push_back({"engine SD, " + std::to_string(workerCounts[w]) + " worker" +
                                   (w ? "s, " : ", ") + step,
                               {}, {}});
  }
  qrxbench::TimedRow rsyncSad{"rsync -a, without change", {}, {}};
  qrxbench::TimedRow engineSad[2] = {{"engine SAD, 1 worker, without change", {}, {}},
                                     {"engine SAD, 8 workers, without change", {}, {}}};
  qrxbench::TimedRow preview{"engine preview scan, identical trees", {}, {}};
  bool allSame = true;
  uint64_t files = 0, touched = 0;
  std::vector<uint64_t> rss;
  double previewRate = 0;

  for (int round = 0; round < options.rounds; ++round) {
    const std::string peer = work + "/rsync", ours[2] = {work + "/engine1", work + "/engine8"};
    qrxbench::RemoveTree(peer);
    // A synchronisation needs both roots: the destination root is made
    // empty here, the run fills it.
    for (const std::string& d : ours) {
      qrxbench::RemoveTree(d);
      ::mkdir(d.c_str(), 0755);
    }
    if (round > 0) {
      qrxbench::RemoveTree(source);
      qrxbench::RunTool({"cp", "-a", options.tree, source});
    }
    for (size_t s = 0; s < 3; ++s) {
      if (s == 2) touched = TouchOnePercent(source);
      qrxbench::ToolRun r = qrxbench::RunTool({"rsync", "-a", "--delete", source + "/", peer});
      if (!r.ok) {
        std::fprintf(stderr, "rsync failed\n");
        return 1;
      }
      rsyncRows[s].seconds.push_back(r.seconds);
      for (int w = 0; w < 2; ++w) {
        const EngineRun e = RunEngine(&product, &user, source, ours[w], KEL_SYNC_MODE_SD,
                                      KEL_SYNC_STREAM, workerCounts[w]);
        if (!e.ok) return 1;
        if (s == 0 && w == 1 && round == 0) rss = e.rss;
        if (s == 0) files = e.total;
        engineRows[w][s].seconds.push_back(e.seconds);
        char note[96];
        std::snprintf(note, sizeof note, "%u synchronised of %u", e.synced, e.total);
        engineRows[w][s].note = note;
        std::fprintf(stderr, "%s: %.2f s (rsync %.2f s)\n", engineRows[w][s].name.c_str(),
                     e.seconds, r.seconds);
      }
      if (round == 0) {
        for (const std::string& d : {peer, ours[0], ours[1]}) {
          if (!SameTree(source, d)) {
            std::fprintf(stderr, "%s after step %zu differs from the source\n", d.c_str(), s + 1);
            allSame = false;
          }
        }
      }
    }
    // One-way mode without change, and the preview scan of identical trees.
    qrxbench::ToolRun r = qrxbench::RunTool({"rsync", "-a", source + "/", peer});
    if (!r.ok) return 1;
    rsyncSad.seconds.push_back(r.seconds);
    for (int w = 0; w < 2; ++w) {
      const EngineRun e = RunEngine(&product, &user, source, ours[w], KEL_SYNC_MODE_SAD,
                                    KEL_SYNC_STREAM, workerCounts[w]);
      if (!e.ok) return 1;
      engineSad[w].seconds.push_back(e.seconds);
    }
    const EngineRun p = RunEngine(&product, &user, source, ours[1], KEL_SYNC_MODE_SD,
                                  KEL_SYNC_PREVIEW_SCAN, 1);
    if (!p.ok) return 1;
    preview.seconds.push_back(p.seconds);
    previewRate = std::max(previewRate, p.seconds > 0 ? p.total / p.seconds : 0.0);
    if (p.synced != 0) {
      std::fprintf(stderr, "the preview of identical trees found %u actions\n", p.synced);
      allSame = false;
    }
  }

  std::printf("\n%-58s %10s  %20s   %s\n", "tool", "best", "rate over the files",
              "all rounds (s)");
  for (size_t s = 0; s < 3; ++s) {
    qrxbench::PrintRow(rsyncRows[s], files, 58, 8);
    for (int w = 0; w < 2; ++w) qrxbench::PrintRow(engineRows[w][s], files, 58, 8);
  }
  qrxbench::PrintRow(rsyncSad, files, 58, 8);
  for (int w = 0; w < 2; ++w) qrxbench::PrintRow(engineSad[w], files, 58, 8);
  qrxbench::PrintRow(preview, files, 58, 8);
  std::printf("\nfiles touched in step 3: %s\n", qrxbench::Thousands(touched).c_str());
  std::printf("destinations equal to the source after every step: %s\n",
              allSame ? "yes" : "NO");
  std::printf("preview scan of identical trees: %.0f files/s\n", previewRate);
  std::printf("\nengine time / rsync time (aim for the runs without change and after "
              "touching 1%%: at most 0.50):\n");
  for (size_t s = 0; s < 3; ++s)
    for (int w = 0; w < 2; ++w)
      std::printf("  %-58s %.2f\n", engineRows[w][s].name.c_str(),
                  engineRows[w][s].Best() / rsyncRows[s].Best());
  for (int w = 0; w < 2; ++w)
    std::printf("  %-58s %.2f\n", engineSad[w].name.c_str(), engineSad[w].Best() / rsyncSad.Best());
  if (!rss.empty()) {
    std::printf("\nresident memory through the streamed run into an empty destination "
                "(8 workers, KiB, 10 samples over the run):\n ");
    for (size_t i = 0; i < 10; ++i) std::printf(" %llu", static_cast<unsigned long long>(
                                                             rss[i * (rss.size() - 1) / 9]));
    std::printf("\n  first %llu, peak %llu, last %llu\n",
                static_cast<unsigned long long>(rss.front()),
                static_cast<unsigned long long>(*std::max_element(rss.begin(), rss.end())),
                static_cast<unsigned long long>(rss.back()));
  }
  if (!options.keep) {
    qrxbench::RemoveTree(work + "/rsync");
    qrxbench::RemoveTree(work + "/engine1");
    qrxbench::RemoveTree(work + "/engine8");
    qrxbench::RemoveTree(source);
    if (!base.empty()) qrxbench::RemoveTree(base);
  }
  return allSame ? 0 : 1;
}
