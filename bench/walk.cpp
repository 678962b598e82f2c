// Walk benchmark: builds a tree of small files in nested folders, walks it
// with the platform walk (one listing per folder, recursing from the
// callback) and times `find <dir> -printf '%s\n' | wc -l` and `du -s` on
// the same tree in the same run, so the figures share one page-cache state.
//
//   bench_walk [--files N] [--rounds R] [--tree DIR] [--keep]
//
// --tree walks an existing tree instead of building one; --keep leaves the
// built tree in place. Each tool runs R times (default 3); the best time
// counts, every time is printed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/BenchTree.h"
#include "platform/dir/KEL_ParseDir.h"

namespace {

struct WalkTotals {
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t bytes = 0;
  uint32_t failures = 0;
};

int OnEntry(const tagKEL_DIR_ENTRY* entry, unsigned long depth, uint32_t* /*error*/,
            void* context, void* /*context2*/) {
  auto* totals = static_cast<WalkTotals*>(context);
  if (entry->type == KEL_ENTRY_DIRECTORY) {
    ++totals->folders;
    if (entry->isLink) return 1;  // like find without -L: no links, no other file systems
    std::string path = std::string(entry->dirPath) + "/" + entry->name;
    uint32_t error = 0;
    if (!KEL_ParseDirEx(path.c_str(), "*", KEL_PARSE_FILE_SIZE, depth + 1, &error, OnEntry,
                        totals)) {
      ++totals->failures;
    }
    return 1;
  }
  ++totals->files;
  totals->bytes += entry->size;
  return 1;
}

struct Result {
  const char* name;
  std::vector<double> seconds;
  uint64_t files = 0;
  std::string note;
  double Best() const {
    double best = seconds.empty() ? 0 : seconds[0];
    for (double s : seconds) best = s < best ? s : best;
    return best;
  }
};

void Print(const Result& r, uint64_t files) {
  double best = r.Best();
  std::printf("%-34s %10.3f s  %12s files/s  ", r.name, best,
              best > 0 ? qrxbench::Thousands(static_cast<uint64_t>(files / best)).c_str() : "-");
  for (double s : r.seconds) std::printf(" %.3f", s);
  std::printf("  %s\n", r.note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  qrxbench::TreeShape shape;
  int rounds = 3;
  std::string tree;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--files") && i + 1 < argc) {
      shape.files = std::strtoull(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--tree") && i + 1 < argc) {
      tree = argv[++i];
    } else if (!std::strcmp(argv[i], "--keep")) {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: %s [--files N] [--rounds R] [--tree DIR] [--keep]\n", argv[0]);
      return 2;
    }
  }
  if (rounds < 1) rounds = 1;

  bool built = false;
  if (tree.empty()) {
    std::string base = qrxbench::MakeTempFolder("qrx-walk-");
    if (base.empty()) return 1;
    tree = base + "/tree";
    qrxbench::TreeStats stats;
    qrxbench::Stopwatch watch;
    if (!qrxbench::GenerateTree(tree, shape, &stats)) {
      qrxbench::RemoveTree(base);
      return 1;
    }
    std::printf("built %s files in %s folders (%s bytes) in %.1f s under %s\n",
                qrxbench::Thousands(stats.files).c_str(), qrxbench::Thousands(stats.folders).c_str(),
                qrxbench::Thousands(stats.bytes).c_str(), watch.Seconds(), tree.c_str());
    built = true;
  }

  Result walk{"platform walk (KEL_ParseDirEx)", {}, 0, {}};
  Result find{"find -printf '%s\\n' | wc -l", {}, 0, {}};
  Result du{"du -s", {}, 0, {}};
  WalkTotals totals;
  int status = 0;
  for (int round = 0; round < rounds; ++round) {
    totals = WalkTotals{};
    qrxbench::Stopwatch watch;
    uint32_t error = 0;
    if (!KEL_ParseDirEx(tree.c_str(), "*", KEL_PARSE_FILE_SIZE, 0, &error, OnEntry, &totals)) {
      std::fprintf(stderr, "walk of %s failed with %u\n", tree.c_str(), error);
      status = 1;
    }
    walk.seconds.push_back(watch.Seconds());

    qrxbench::ToolRun f = qrxbench::RunTool({"find", tree, "-printf", "%s\n"});
    find.seconds.push_back(f.seconds);
    find.files = f.outputLines;
    if (!f.ok) status = 1;

    qrxbench::ToolRun d = qrxbench::RunTool({"du", "-s", tree});
    du.seconds.push_back(d.seconds);
    du.note = d.firstLine;
    if (!d.ok) status = 1;
  }
  if (totals.failures) {
    std::fprintf(stderr, "%u folders could not be listed\n", totals.failures);
    status = 1;
  }
  walk.note = qrxbench::Thousands(totals.files) + " files, " + qrxbench::Thousands(totals.folders) +
              " folders, " + qrxbench::Thousands(totals.bytes) + " bytes";
  find.note = qrxbench::Thousands(find.files) + " lines (entries incl. folders)";

  const uint64_t files = totals.files;
  std::printf("\n%-34s %12s  %20s   %s\n", "tool", "best", "rate over the files", "all rounds (s)");
  Print(walk, files);
  Print(find, files);
  Print(du, files);

  if (built && !keep) {
    qrxbench::RemoveTree(tree.substr(0, tree.size() - 5));
  }
  return status;
}
