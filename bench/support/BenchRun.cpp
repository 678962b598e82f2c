/*
 * Reads the options of a tree benchmark, gets the tree it runs over and prints its times and
 * memory. A driver parses its options first, then calls PrepareTree, which either accepts the
 * given tree or builds one and hands back the folder to remove. The rounds' times gather in a
 * TimedRow, and memory is shown as the difference of two readings.
 */
#include "bench/support/BenchRun.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace qrxbench {

bool ParseRunOptions(int argc, char** argv, RunOptions* options) {
  for (int i = 1; i < argc; ++i) {
    // A flag that takes a value matches only when another argument follows; as the last argument
    // it ends in the usage message.
    if (!std::strcmp(argv[i], "--files") && i + 1 < argc) {
      options->shape.files = std::strtoull(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      options->rounds = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--tree") && i + 1 < argc) {
      options->tree = argv[++i];
    } else if (!std::strcmp(argv[i], "--keep")) {
      options->keep = true;
    } else if (!std::strcmp(argv[i], "--scan-mode") && i + 1 < argc) {
      options->scanMode = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--files N] [--rounds R] [--tree DIR] [--keep] [--scan-mode M]\n",
                   argv[0]);
      return false;
    }
  }
  if (options->rounds < 1) options->rounds = 1;
  return true;
}

bool ParseRunOptions(int argc, char** argv, RunOptions* options, std::initializer_list<OwnFlag> own) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    bool taken = false;
    for (const OwnFlag& flag : own) {
      // Index 0 is the program's name and is kept, since the usage line prints it. The assignment
      // sets both the driver's variable and `taken`.
      if (i > 0 && !std::strcmp(argv[i], flag.name)) *flag.set = taken = true;
    }
    if (!taken) rest.push_back(argv[i]);
  }
  return ParseRunOptions(static_cast<int>(rest.size()), rest.data(), options);
}

bool PrepareTree(RunOptions* options, const char* prefix, std::string* base) {
  // An empty base tells the caller there is nothing to remove, so a tree given by the user is not
  // mistaken for a temporary one.
  base->clear();
  if (!options->tree.empty()) return true;
  std::string folder = MakeTempFolder(prefix);
  if (folder.empty()) return false;
  const std::string tree = folder + "/tree";
  TreeStats stats;
  Stopwatch watch;
  if (!GenerateTree(tree, options->shape, &stats)) {
    RemoveTree(folder);
    return false;
  }
  std::printf("built %s files in %s folders (%s bytes) in %.1f s under %s\n",
              Thousands(stats.files).c_str(), Thousands(stats.folders).c_str(),
              Thousands(stats.bytes).c_str(), watch.Seconds(), tree.c_str());
  options->tree = tree;
  *base = folder;
  return true;
}

// Gives 0 when there are no times, and PrintRow then shows "-" instead of dividing by zero.
double TimedRow::Best() const {
  double best = seconds.empty() ? 0 : seconds[0];
  for (double s : seconds) best = s < best ? s : best;
  return best;
}

void PrintRow(const TimedRow& row, uint64_t files, int nameWidth, int bestWidth) {
  const double best = row.Best();
  std::printf("%-*s %*.3f s  %12s files/s  ", nameWidth, row.name.c_str(), bestWidth, best,
              best > 0 ? Thousands(static_cast<uint64_t>(files / best)).c_str() : "-");
  for (double s : row.seconds) std::printf(" %.3f", s);
  std::printf("  %s\n", row.note.c_str());
}

HeldMemory ReadHeldMemory() {
  malloc_trim(0);
  HeldMemory held;
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  // The second field of statm counts pages, so it is multiplied by the page size. It stays 0 when
  // the file cannot be read.
  held.resident = static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
  const struct mallinfo2 info = mallinfo2();
  // uordblks leaves out the large blocks that malloc maps separately; hblkhd adds them.
  held.heap = static_cast<int64_t>(info.uordblks + info.hblkhd);
  return held;
}

void PrintHeldMemory(const char* what, const HeldMemory& before, const HeldMemory& after,
                     uint64_t files) {
  // Zero files divide by 1, which prints the plain totals. The readings are signed, so memory
  // given back shows as a negative number.
  const double n = files ? static_cast<double>(files) : 1.0;
  std::printf("%-44s %8.0f bytes resident, %8.0f heap bytes per file (%s files)\n", what,
              static_cast<double>(after.resident - before.resident) / n,
              static_cast<double>(after.heap - before.heap) / n, Thousands(files).c_str());
}

void PrintHeldMemoryOnce(const char* what, const HeldMemory& before, uint64_t files) {
  static std::set<std::string> printed;
  // Leaves before the memory is read, so repeated rounds do not pay for trimming the heap.
  if (!printed.insert(what).second) return;
  PrintHeldMemory(what, before, ReadHeldMemory(), files);
}

}  // namespace qrxbench
