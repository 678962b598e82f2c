// Disk-space analysis benchmark: builds the engines' shared tree (200,000
// files over 11,110 folders with file, dangling and folder links and hard
// links; `bench_gen_tree --shared DIR` writes the same for --tree) and a
// flat folder (half as many files in one folder) and analyses each with the
// engine next to `du -s` and `gdu -n -p` in the same run, so all share one
// page-cache state. Each engine run goes the whole way a task goes: Init,
// the run, StopProcess (which completes the report).
//
//   bench_diskspace [--files N] [--rounds R] [--tree DIR] [--keep] [--scan-mode M]
//                   [--engine-only]
//
// --scan-mode runs the engine with that file scanner mode (1: the parallel
// walk) instead of the operation's default. --engine-only runs just the
// engine, with no peer and no check of its totals: a run to trace or
// profile (strace -c -f, perf record).
//
// With --tree only that tree is analysed. The engine's totals per
// first-level folder (and of the whole tree) are checked against the sums
// of `find <dir> -type f -printf '%i %s %P'`, each inode once (a hard link's
// names share a folder here); a difference fails the run (du and gdu also
// count folder entries, so their figures are not compared). The best of R
// rounds counts; the closing lines print the engine's time over each tool's.

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "platform/time/KEL_Clock.h"

namespace {

// --scan-mode: the operation's file scanner mode (-1: its default).
int g_scanMode = -1;
// --engine-only: no peers, no find.
bool g_engineOnly = false;

struct Totals {
  uint64_t files = 0;
  uint64_t bytes = 0;
  bool operator==(const Totals& o) const { return files == o.files && bytes == o.bytes; }
};
// Per first-level folder name; "" is the whole tree.
using FolderTotals = std::map<std::string, Totals>;

// find's files and links that lead to no folder, each inode once, summed per
// first-level folder.
bool FindTotals(const std::string& tree, FolderTotals* out) {
  std::string text;
  const qrxbench::ToolRun run =
      qrxbench::RunTool({"find", tree, "(", "-type", "f", "-o", "(", "-type", "l", "!", "-xtype", "d",
                         ")", ")", "-printf", "%i %s %P\\n"},
                        &text);
  if (!run.ok) return false;
  out->clear();
  std::set<uint64_t> inodes;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    const size_t inodeEnd = line.find(' ');
    if (inodeEnd == std::string::npos) return false;
    if (!inodes.insert(std::stoull(line.substr(0, inodeEnd))).second) continue;
    line.erase(0, inodeEnd + 1);
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    const uint64_t size = std::stoull(line.substr(0, blank));
    const std::string rel = line.substr(blank + 1);
    const size_t slash = rel.find('/');
    for (const std::string& key : {std::string(), slash == std::string::npos ? std::string("/")
                                                                            : rel.substr(0, slash)}) {
      (*out)[key].files += 1;
      (*out)[key].bytes += size;
    }
  }
  return true;
}

struct EngineRun {
  bool ok = false;
  double seconds = 0;
  FolderTotals totals;
};

EngineRun RunEngine(KEL_QuorConfig* product, KEL_QuorConfigUser* user, const std::string& tree,
                    const FolderTotals& expected) {
  EngineRun out;
  KEL_SizeOperation op(user);
  if (g_scanMode >= 0) op.SetScanningMode(static_cast<uint32_t>(g_scanMode));
  KEL_List<uint32_t> dirs;
  dirs.AddItem(KEL_INPUT_DIRECTORY, tree.c_str());
  const qrxbench::HeldMemory held = qrxbench::ReadHeldMemory();
  qrxbench::Stopwatch watch;
  KEL_SizeManager engine(product, user);
  if (!engine.Init(nullptr, &op, &dirs, nullptr) || !engine.StartProcess()) return out;
  while (engine.GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(1);
  engine.StopProcess(0);
  out.seconds = watch.Seconds();
  out.ok = engine.GetProcessStatus() == KEL_STATE_COMPLETED;
  qrxbench::PrintHeldMemoryOnce("disk space memory", held, engine.GetTotalFiles());
  KEL_SizeTree* root = nullptr;
  if (!engine.GetSizeReport()->GetDirectory(tree.c_str(), &root) || !root) {
    out.ok = false;
    return out;
  }
  out.totals[""] = Totals{root->GetTotalFiles(), root->GetTotalSpace()};
  for (const auto& [name, sums] : expected) {
    if (name.empty()) continue;
    if (name == "/") {
      // Files right in the tree's folder.
      out.totals[name] = Totals{root->GetFileCount(), 0};
      for (auto* it = root->GetItemList()->first; it; it = it->next)
        if (!it->subtree) out.totals[name].bytes += it->size;
      continue;
    }
    KEL_SizeTree* node = nullptr;
    if (engine.GetSizeReport()->GetDirectory((tree + "/" + name).c_str(), &node) && node)
      out.totals[name] = Totals{node->GetTotalFiles(), node->GetTotalSpace()};
  }
  return out;
}

int RunTree(KEL_QuorConfig* product, KEL_QuorConfigUser* user, const char* label,
            const std::string& tree, int rounds) {
  FolderTotals expected;
  if (g_engineOnly) {
    for (int round = 0; round < rounds; ++round) {
      EngineRun engine = RunEngine(product, user, tree, expected);
      std::printf("engine %s: %.3f s, %llu files, %llu bytes%s\n", label, engine.seconds,
                  static_cast<unsigned long long>(engine.totals[""].files),
                  static_cast<unsigned long long>(engine.totals[""].bytes),
                  engine.ok ? "" : "   RUN FAILED");
      if (!engine.ok) return 1;
    }
    return 0;
  }
  if (!FindTotals(tree, &expected)) {
    std::fprintf(stderr, "%s: find failed\n", label);
    return 1;
  }
  const uint64_t files = expected[""].files;
  int status = 0;
  qrxbench::TimedRow engineRow{std::string("engine ") + label, {}, {}};
  qrxbench::TimedRow duRow{std::string("du -s ") + label, {}, {}};
  qrxbench::TimedRow gduRow{std::string("gdu -n -p ") + label, {}, {}};
  for (int round = 0; round < rounds; ++round) {
    EngineRun engine = RunEngine(product, user, tree, expected);
    const qrxbench::ToolRun du = qrxbench::RunTool({"du", "-s", tree});
    const qrxbench::ToolRun gdu = qrxbench::RunTool({"gdu", "-n", "-p", tree});
    if (!engine.ok || !du.ok || !gdu.ok) {
      std::fprintf(stderr, "%s: a run failed (engine %d, du %d, gdu %d)\n", label, engine.ok,
                   du.ok, gdu.ok);
      status = 1;
    }
    if (engine.totals != expected) {
      std::fprintf(stderr, "%s: engine totals differ from find's (%zu folders checked)\n", label,
                   expected.size());
      for (const auto& [name, sums] : expected) {
        const Totals got = engine.totals[name];
        if (!(got == sums))
          std::fprintf(stderr, "  [%s] engine %llu files %llu bytes, find %llu files %llu bytes\n",
                       name.c_str(), static_cast<unsigned long long>(got.files),
                       static_cast<unsigned long long>(got.bytes),
                       static_cast<unsigned long long>(sums.files),
                       static_cast<unsigned long long>(sums.bytes));
      }
      status = 1;
    }
    engineRow.seconds.push_back(engine.seconds);
    duRow.seconds.push_back(du.seconds);
    gduRow.seconds.push_back(gdu.seconds);
  }
  const std::string note = qrxbench::Thousands(files) + " files, " +
                           qrxbench::Thousands(expected[""].bytes) + " bytes, " +
                           qrxbench::Thousands(expected.size() - 1) + " first-level entries";
  engineRow.note = note;
  qrxbench::PrintRow(engineRow, files, 26, 8);
  qrxbench::PrintRow(duRow, files, 26, 8);
  qrxbench::PrintRow(gduRow, files, 26, 8);
  const auto ratio = [](const qrxbench::TimedRow& a, const qrxbench::TimedRow& b) {
    return b.Best() > 0 ? a.Best() / b.Best() : 0.0;
  };
  std::printf("  engine / du: %.2f   engine / gdu: %.2f (aim <= 1.00)%s\n\n", ratio(engineRow, duRow),
              ratio(engineRow, gduRow), status ? "   TOTALS DIFFER" : "   totals equal find's");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  qrxbench::RunOptions options;
  options.shape = qrxbench::SharedBenchShape();
  if (!qrxbench::ParseRunOptions(argc, argv, &options, {{"--engine-only", &g_engineOnly}})) return 2;
  g_scanMode = options.scanMode;
  if (g_scanMode >= 0) std::printf("file scanner mode %d\n", g_scanMode);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorConfigUser user(&product);
  user.InitDefaultAdvancedOptions();

  std::vector<std::pair<std::string, std::string>> trees;  // label, path
  std::vector<std::string> bases;
  if (!options.tree.empty()) {
    trees.emplace_back("given tree", options.tree);
  } else {
    std::string base;
    if (!qrxbench::PrepareTree(&options, "qrx-size-deep-", &base)) return 1;
    bases.push_back(base);
    trees.emplace_back("shared tree", options.tree);
    qrxbench::RunOptions flat = options;
    flat.tree.clear();
    flat.shape.files = options.shape.files / 2;
    flat.shape.depth = 0;
    if (!qrxbench::PrepareTree(&flat, "qrx-size-flat-", &base)) {
      for (const std::string& b : bases) qrxbench::RemoveTree(b);
      return 1;
    }
    bases.push_back(base);
    trees.emplace_back("flat folder", flat.tree);
  }
  int status = 0;
  std::printf("\n%-26s %10s  %20s   %s\n", "analysis", "best", "rate over the files",
              "all rounds (s)");
  for (const auto& [label, path] : trees)
    status |= RunTree(&product, &user, label.c_str(), path, options.rounds);
  if (!options.keep)
    for (const std::string& b : bases) qrxbench::RemoveTree(b);
  return status;
}
