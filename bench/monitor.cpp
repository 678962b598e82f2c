// Change-monitor benchmark: builds a tree of 10,000 folders, then, in one
// run, times how long the monitor and `inotifywait -m -r` each take to
// watch the whole tree, and drives one scripted burst of creates, writes,
// renames and deletes that both watch at the same time. It prints the
// events per second each received, whether either lost events to a queue
// overflow, whether both saw the same (kind, path) set, and the ratios.
//
//   bench_monitor [--files N] [--rounds R] [--keep]
//
// --files is the number of files of the burst (each is created, written,
// renamed and deleted: about five events; default 2,000); raise it to find
// the overflow point. Each round repeats both measurements; the best watch
// time and the best rate count, every value is printed. Last, the heap the
// monitor's report takes for 100,000 kept changes (what a run whose saves
// fail holds until one succeeds), spread over the tree's folders.

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/BenchRun.h"
#include "bench/support/ToolStream.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/monitor/KEL_MonManager.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"
#include "platform/watch/KEL_FileSystemMonitor.h"

namespace {

constexpr int kTop = 100;    // folders below the root
constexpr int kInner = 99;   // folders below each of them: 100 + 9,900
constexpr uint64_t kFolders = kTop + kTop * kInner;

using EventSet = std::set<std::pair<int, std::string>>;

// Inotify watches held by a process: "inotify wd:" lines of its inotify
// descriptors' fdinfo.
uint64_t CountWatches(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  DIR* fds = opendir((base + "/fd").c_str());
  if (!fds) return 0;
  uint64_t count = 0;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    char target[256] = "";
    const std::string fd = base + "/fd/" + entry->d_name;
    const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
    if (n <= 0 || std::strcmp(target, "anon_inode:inotify") != 0) continue;
    std::ifstream info(base + "/fdinfo/" + entry->d_name);
    std::string line;
    while (std::getline(info, line)) count += line.rfind("inotify wd:", 0) == 0;
  }
  closedir(fds);
  return count;
}

// Seconds until `pid` holds `want` watches (at most 120 s; -1 on time-out).
double WaitForWatches(pid_t pid, uint64_t want, const qrxbench::Stopwatch& since) {
  while (CountWatches(pid) < want) {
    if (since.Seconds() > 120) return -1;
    usleep(2000);
  }
  return since.Seconds();
}

bool MakeFolders(const std::string& root) {
  if (mkdir(root.c_str(), 0755) != 0) return false;
  for (int i = 0; i < kTop; ++i) {
    const std::string top = root + "/t" + std::to_string(i);
    if (mkdir(top.c_str(), 0755) != 0) return false;
    for (int j = 0; j < kInner; ++j) {
      if (mkdir((top + "/i" + std::to_string(j)).c_str(), 0755) != 0) return false;
    }
  }
  return true;
}

// The burst: each file made in a folder spread over the tree, written,
// renamed and deleted. Returns the (kind, path) set a watcher should see.
EventSet Burst(const std::string& root, uint64_t files) {
  EventSet expected;
  const char data[100] = "burst";
  for (uint64_t n = 0; n < files; ++n) {
    const uint64_t k = (n * 7919) % (kTop * kInner);
    const std::string dir =
        root + "/t" + std::to_string(k / kInner) + "/i" + std::to_string(k % kInner);
    const std::string from = dir + "/f" + std::to_string(n) + ".dat";
    const std::string to = dir + "/g" + std::to_string(n) + ".dat";
    const int fd = open(from.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    if (write(fd, data, sizeof data) != static_cast<ssize_t>(sizeof data)) std::perror("write");
    close(fd);
    if (rename(from.c_str(), to.c_str()) != 0) std::perror("rename");
    unlink(to.c_str());
    expected.insert({0, from});
    expected.insert({2, from});
    expected.insert({3, from});
    expected.insert({4, to});
    expected.insert({1, to});
  }
  return expected;
}

// The change kind of an inotifywait event list ("CLOSE_WRITE,CLOSE"), -1
// for folder events and others; -2 for a queue overflow.
int ToolKind(const std::string& events) {
  if (events.find("Q_OVERFLOW") != std::string::npos) return -2;
  if (events.find("ISDIR") != std::string::npos) return -1;
  const std::string first = events.substr(0, events.find(','));
  if (first == "CREATE") return 0;
  if (first == "DELETE") return 1;
  if (first == "MODIFY" || first == "CLOSE_WRITE") return 2;
  if (first == "MOVED_FROM") return 3;
  if (first == "MOVED_TO") return 4;
  return -1;
}

struct Follower {
  std::mutex mutex;  // guards set
  EventSet set;
  std::atomic<uint64_t> events{0};
  std::atomic<uint64_t> lastMs{0};  // tick of the newest event
  std::atomic<int> overflow{0};
};

void OnReport(void* context, int level, const char*, int, const char* text) {
  if (level >= KEL_LEVEL_WARNING && std::strstr(text, "overflow")) {
    static_cast<Follower*>(context)->overflow = 1;
  }
  if (level >= KEL_LEVEL_ERROR) std::fprintf(stderr, "%s\n", text);
}

// Waits until neither count changed for 500 ms (at most 120 s).
void WaitQuiet(const std::vector<const Follower*>& followers) {
  std::vector<uint64_t> last(followers.size(), ~0ull);
  uint64_t stableSince = KEL_GetTickCount64();
  const uint64_t end = stableSince + 120000;
  while (KEL_GetTickCount64() < end) {
    bool changed = false;
    for (size_t i = 0; i < followers.size(); ++i) {
      const uint64_t now = followers[i]->events.load();
      changed |= now != last[i];
      last[i] = now;
    }
    if (changed) stableSince = KEL_GetTickCount64();
    if (KEL_GetTickCount64() - stableSince >= 500) return;
    usleep(5000);
  }
}

struct RoundResult {
  double engineWatch = 0, toolWatch = 0;
  double engineRate = 0, toolRate = 0, burstRate = 0;
  uint64_t expected = 0, engineSeen = 0, toolSeen = 0;
  int engineOverflow = 0, toolOverflow = 0;
  size_t engineMissing = 0, toolMissing = 0, differ = 0;
};

RoundResult RunRound(const std::string& tree, uint64_t files) {
  RoundResult r;
  KEL_QuorConfigUser user(nullptr);
  KEL_MonOperation op(&user);
  op.SetFlags(KEL_FSMON_FNAME | KEL_FSMON_SIZE | KEL_FSMON_MTIME);
  op.SetRecursive(1);
  Follower engine;
  void* oldContext = nullptr;
  KEL_ErrorCallback old = KEL_SetErrorCallback(OnReport, &engine, &oldContext);

  KEL_MonManager mon(nullptr, &user);
  qrxbench::Stopwatch watch;
  if (!mon.Init(&op, {tree}, nullptr) || !mon.StartProcess()) {
    std::fprintf(stderr, "the monitor did not start\n");
    KEL_SetErrorCallback(old, oldContext);
    return r;
  }
  r.engineWatch = WaitForWatches(getpid(), kFolders + 1, watch);

  Follower tool;
  qrxbench::ToolStream inotifywait;
  watch.Restart();
  const bool started = inotifywait.Start(
      {"inotifywait", "-m", "-r", "-e", "create,modify,close_write,moved_from,moved_to,delete",
       "--format", "%e|%w%f", tree},
      [&tool](const std::string& line) {
        const size_t bar = line.find('|');
        if (bar == std::string::npos) return;
        const int kind = ToolKind(line.substr(0, bar));
        if (kind == -2) tool.overflow = 1;
        if (kind < 0) return;
        {
          std::lock_guard<std::mutex> lock(tool.mutex);
          tool.set.insert({kind, line.substr(bar + 1)});
        }
        ++tool.events;
        tool.lastMs = KEL_GetTickCount64();
      });
  if (started) r.toolWatch = WaitForWatches(inotifywait.pid(), kFolders + 1, watch);

  // The engine's count, followed from this thread.
  std::atomic<bool> following{true};
  std::thread follow([&] {
    uint32_t seen = 0;
    while (following.load()) {
      const uint32_t now = mon.GetTotalFiles();
      if (now != seen) {
        seen = now;
        engine.events = now;
        engine.lastMs = KEL_GetTickCount64();
      }
      usleep(1000);
    }
  });
  const uint64_t burstStart = KEL_GetTickCount64();
  qrxbench::Stopwatch burst;
  const EventSet expected = Burst(tree, files);
  const double burstSeconds = burst.Seconds();
  WaitQuiet({&engine, &tool});
  following = false;
  follow.join();
  mon.StopProcess(0);
  inotifywait.Stop();
  KEL_SetErrorCallback(old, oldContext);

  {
    KEL_MonReportLock lock(mon.GetMonReport());
    KEL_MonReport* report = mon.GetMonReport();
    for (const tagKEL_MONITOR_CHANGE* c = report->GetChangeList()->first; c; c = c->newer) {
      const char* dir = report->GetPathHash()->GetPath(c->dirId);
      engine.set.insert({static_cast<int>(c->kind), std::string(dir ? dir : "") + "/" + c->name});
    }
  }
  auto rate = [&](const Follower& f) {
    const double s = (f.lastMs.load() > burstStart ? f.lastMs.load() - burstStart : 1) / 1000.0;
    return f.events.load() / s;
  };
  r.expected = expected.size();
  r.engineSeen = engine.events.load();
  r.toolSeen = tool.events.load();
  r.engineRate = rate(engine);
  r.toolRate = rate(tool);
  r.burstRate = r.expected / (burstSeconds > 0 ? burstSeconds : 1e-6);
  r.engineOverflow = engine.overflow.load();
  r.toolOverflow = tool.overflow.load();
  for (const auto& e : expected) {
    r.engineMissing += engine.set.count(e) == 0;
    r.toolMissing += tool.set.count(e) == 0;
  }
  for (const auto& e : engine.set) r.differ += tool.set.count(e) == 0;
  for (const auto& e : tool.set) r.differ += engine.set.count(e) == 0;
  return r;
}

// Heap bytes in use (small blocks and mapped ones).
uint64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The heap a report takes for `count` kept changes, as the monitor records
// them: each a file name in one of the tree's folders, with an owner.
uint64_t KeptChangesHeap(const std::string& tree, uint32_t count) {
  const uint64_t before = HeapInUse();
  uint64_t after = before;
  {
    KEL_MonReport report;
    const tagKEL_DATE date{2026, 12, 17, 4};
    const tagKEL_TIME time{23, 0, 0};
    for (uint32_t n = 0; n < count; ++n) {
      const uint64_t k = (uint64_t{n} * 7919) % (kTop * kInner);
      const std::string dir =
          tree + "/t" + std::to_string(k / kInner) + "/i" + std::to_string(k % kInner);
      const std::string name = "f" + std::to_string(n) + ".dat";
      if (!report.AddChange(dir.c_str(), name.c_str(), "root", n % 5, 100, date, time,
                            nullptr)) {
        return 0;
      }
    }
    after = HeapInUse();
  }
  return after > before ? after - before : 0;
}

}  // namespace

int main(int argc, char** argv) {
  qrxbench::RunOptions options;
  options.shape.files = 2000;
  if (!qrxbench::ParseRunOptions(argc, argv, &options)) return 2;
  const std::string folder = qrxbench::MakeTempFolder("qrx-monitor-");
  if (folder.empty()) return 1;
  const std::string tree = folder + "/tree";
  qrxbench::Stopwatch build;
  if (!MakeFolders(tree)) {
    std::perror("mkdir");
    qrxbench::RemoveTree(folder);
    return 1;
  }
  std::printf("built %s folders in %.1f s under %s; burst of %s files\n",
              qrxbench::Thousands(kFolders).c_str(), build.Seconds(), tree.c_str(),
              qrxbench::Thousands(options.shape.files).c_str());

  qrxbench::TimedRow engineWatch{"monitor: watch 10,000 folders", {}, {}};
  qrxbench::TimedRow toolWatch{"inotifywait -m -r: watch 10,000 folders", {}, {}};
  double bestEngineRate = 0, bestToolRate = 0;
  bool same = true, lost = false;
  for (int round = 0; round < options.rounds; ++round) {
    const RoundResult r = RunRound(tree, options.shape.files);
    engineWatch.seconds.push_back(r.engineWatch);
    toolWatch.seconds.push_back(r.toolWatch);
    bestEngineRate = r.engineRate > bestEngineRate ? r.engineRate : bestEngineRate;
    bestToolRate = r.toolRate > bestToolRate ? r.toolRate : bestToolRate;
    const bool overflow = r.engineOverflow || r.toolOverflow;
    lost |= r.engineMissing > 0 && !r.engineOverflow;
    if (!overflow) same &= r.differ == 0;
    std::printf(
        "round %d: burst %s (kind, path) events made at %.0f/s; monitor saw %s at %.0f/s "
        "(%zu missing%s), inotifywait %s at %.0f/s (%zu missing%s); sets differ in %zu\n",
        round + 1, qrxbench::Thousands(r.expected).c_str(), r.burstRate,
        qrxbench::Thousands(r.engineSeen).c_str(), r.engineRate, r.engineMissing,
        r.engineOverflow ? ", queue overflowed" : "", qrxbench::Thousands(r.toolSeen).c_str(),
        r.toolRate, r.toolMissing, r.toolOverflow ? ", queue overflowed" : "", r.differ);
  }
  for (const qrxbench::TimedRow* row : {&engineWatch, &toolWatch}) {
    std::printf("%-40s best %.3f s  every:", row->name.c_str(), row->Best());
    for (double s : row->seconds) std::printf(" %.3f", s);
    std::printf("\n");
  }
  const double watchRatio = toolWatch.Best() > 0 ? engineWatch.Best() / toolWatch.Best() : 0;
  const double rateRatio = bestToolRate > 0 ? bestEngineRate / bestToolRate : 0;
  std::printf("watch time monitor / inotifywait: %.2f (aim: at most 1.00)\n", watchRatio);
  std::printf("events/s monitor %.0f, inotifywait %.0f, ratio %.2f\n", bestEngineRate,
              bestToolRate, rateRatio);
  std::printf("same (kind, path) set below the overflow point: %s; monitor lost events "
              "without an overflow: %s\n",
              same ? "yes" : "no", lost ? "yes" : "no");
  constexpr uint32_t kKept = 100000;
  const uint64_t kept = KeptChangesHeap(tree, kKept);
  std::printf("memory of %s kept changes: %.1f MB (%.0f bytes each)\n",
              qrxbench::Thousands(kKept).c_str(), kept / 1048576.0,
              static_cast<double>(kept) / kKept);
  if (!options.keep) qrxbench::RemoveTree(folder);
  return 0;
}
