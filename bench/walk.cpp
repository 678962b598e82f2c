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
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "platform/dir/KEL_ParseDir.h"

namespace {

struct WalkTotals {
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t bytes = 0;
  uint32_t failures = 0;
};

class TotalsWalker final : public KEL_DirVisitor {
 public:
  explicit TotalsWalker(WalkTotals* totals) : m_totals(totals) {}
  int Visit(const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* /*error*/) override {
    if (entry.type == KEL_ENTRY_DIRECTORY) {
      ++m_totals->folders;
      if (entry.isLink) return 1;  // like find without -L: no links, no other file systems
      std::string path = std::string(entry.dirPath) + "/" + entry.name;
      uint32_t error = 0;
      if (!KEL_ParseDirEx(path.c_str(), "*", KEL_PARSE_FILE_SIZE, depth + 1, &error, *this)) {
        ++m_totals->failures;
      }
      return 1;
    }
    ++m_totals->files;
    m_totals->bytes += entry.size;
    return 1;
  }

 private:
  WalkTotals* m_totals;
};

}  // namespace

int main(int argc, char** argv) {
  qrxbench::RunOptions options;
  if (!qrxbench::ParseRunOptions(argc, argv, &options)) return 2;
  const int rounds = options.rounds;
  std::string base;
  if (!qrxbench::PrepareTree(&options, "qrx-walk-", &base)) return 1;
  const std::string& tree = options.tree;

  qrxbench::TimedRow walk{"platform walk (KEL_ParseDirEx)", {}, {}};
  qrxbench::TimedRow find{"find -printf '%s\\n' | wc -l", {}, {}};
  qrxbench::TimedRow du{"du -s", {}, {}};
  uint64_t findLines = 0;
  WalkTotals totals;
  int status = 0;
  for (int round = 0; round < rounds; ++round) {
    totals = WalkTotals{};
    qrxbench::Stopwatch watch;
    uint32_t error = 0;
    TotalsWalker walker(&totals);
    if (!KEL_ParseDirEx(tree.c_str(), "*", KEL_PARSE_FILE_SIZE, 0, &error, walker)) {
      std::fprintf(stderr, "walk of %s failed with %u\n", tree.c_str(), error);
      status = 1;
    }
    walk.seconds.push_back(watch.Seconds());

    qrxbench::ToolRun f = qrxbench::RunTool({"find", tree, "-printf", "%s\n"});
    find.seconds.push_back(f.seconds);
    findLines = f.outputLines;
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
  find.note = qrxbench::Thousands(findLines) + " lines (entries incl. folders)";

  const uint64_t files = totals.files;
  std::printf("\n%-34s %12s  %20s   %s\n", "tool", "best", "rate over the files", "all rounds (s)");
  qrxbench::PrintRow(walk, files, 34, 10);
  qrxbench::PrintRow(find, files, 34, 10);
  qrxbench::PrintRow(du, files, 34, 10);

  if (!base.empty() && !options.keep) qrxbench::RemoveTree(base);
  return status;
}
