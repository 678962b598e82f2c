// Path table benchmark: a report's table of folder paths filled and read
// the way the engines use it, with the number of folders a large disk has.
//
//   bench_path_table [--paths N] [--rounds R]
//
// Rows: N distinct folder paths (default 300,000, shaped like a deep tree:
// "/data/projects/pNNN/src/module-NN/dir-N...") added through GetPathId;
// each looked up again by path (GetPathId of a known path) and by id
// (GetPath); and both together, as a report build does. Each runs R times
// (default 3); the best time counts, every time is printed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/report/KEL_QuorPathHash.h"

namespace {

std::vector<std::string> MakePaths(uint64_t count) {
  std::vector<std::string> paths;
  paths.reserve(count);
  char buffer[160];
  for (uint64_t i = 0; i < count; ++i) {
    std::snprintf(buffer, sizeof buffer, "/data/projects/p%03llu/src/module-%02llu/dir-%llu",
                  static_cast<unsigned long long>(i % 997),
                  static_cast<unsigned long long>((i / 997) % 89),
                  static_cast<unsigned long long>(i));
    paths.emplace_back(buffer);
  }
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t count = 300000;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--paths") == 0 && i + 1 < argc) {
      count = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_path_table [--paths N] [--rounds R]\n");
      return 2;
    }
  }
  if (rounds < 1) rounds = 1;
  const std::vector<std::string> paths = MakePaths(count);

  qrxbench::TimedRow insert{"GetPathId of new paths", {}, {}};
  qrxbench::TimedRow find{"GetPathId of known paths + GetPath", {}, {}};
  qrxbench::TimedRow both{"insert and find, together", {}, {}};
  int status = 0;
  for (int round = 0; round < rounds; ++round) {
    KEL_QuorPathHash table;
    qrxbench::Stopwatch watch;
    for (const std::string& path : paths) table.GetPathId(path.c_str());
    const double inserted = watch.Seconds();
    watch.Restart();
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < count; ++i) {
      const uint32_t id = table.GetPathId(paths[i].c_str());
      const char* back = table.GetPath(id);
      if (id != i || !back || paths[i] != back) ++wrong;
    }
    const double found = watch.Seconds();
    if (wrong || table.GetPathCount() != count) {
      std::fprintf(stderr, "%llu lookups were wrong, %u paths held\n",
                   static_cast<unsigned long long>(wrong), table.GetPathCount());
      status = 1;
    }
    insert.seconds.push_back(inserted);
    find.seconds.push_back(found);
    both.seconds.push_back(inserted + found);
  }
  const std::string note = qrxbench::Thousands(count) + " paths";
  insert.note = find.note = both.note = note;
  std::printf("\n%-40s %10s  %20s   %s\n", "step", "best", "rate over the paths",
              "all rounds (s)");
  qrxbench::PrintRow(insert, count, 40, 8);
  qrxbench::PrintRow(find, count, 40, 8);
  qrxbench::PrintRow(both, count, 40, 8);
  return status;
}
