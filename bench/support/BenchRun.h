#pragma once
// The frame the tree benchmarks share: their command line, the tree they
// run over, and their result rows. Single-threaded; failures are reported
// on stderr.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/support/BenchTree.h"

namespace qrxbench {

struct RunOptions {
  TreeShape shape;
  int rounds = 3;     // at least 1
  std::string tree;   // an existing tree to run over; empty builds one
  bool keep = false;  // leave a built tree in place
  // The file scanner mode an engine bench runs its operation with (0
  // sequential, 1 parallel); -1 keeps the operation's own default.
  int scanMode = -1;
};

// Reads [--files N] [--rounds R] [--tree DIR] [--keep] [--scan-mode M]
// (the engine benches apply the mode; others ignore it). Anything else prints
// the usage line and gives false (the program then exits with 2).
bool ParseRunOptions(int argc, char** argv, RunOptions* options);

// A driver's own switch: set to true when its name is given.
struct OwnFlag {
  const char* name;
  bool* set;
};

// The same, after taking the driver's own switches out of the arguments.
bool ParseRunOptions(int argc, char** argv, RunOptions* options, std::initializer_list<OwnFlag> own);

// Without a given tree, builds one of options->shape in a fresh temporary
// folder named after `prefix`, points options->tree at it and sets *base
// to the folder to remove afterwards (left empty for a given tree). False,
// with nothing left behind, when the tree cannot be built.
bool PrepareTree(RunOptions* options, const char* prefix, std::string* base);

// One tool's times over all rounds; the best counts.
struct TimedRow {
  std::string name;
  std::vector<double> seconds;
  std::string note;
  double Best() const;
};

// "name  best s  rate files/s  every time  note" on one line.
void PrintRow(const TimedRow& row, uint64_t files, int nameWidth, int bestWidth);

// Memory the process holds: resident bytes and heap bytes in use, taken
// after the heap gave back what it could (malloc_trim), so that the
// difference of two readings is what was kept between them.
struct HeldMemory {
  int64_t resident = 0;
  int64_t heap = 0;
};
HeldMemory ReadHeldMemory();
// "<what>: N bytes resident and M heap bytes per file" for the memory kept
// between `before` and `after`.
void PrintHeldMemory(const char* what, const HeldMemory& before, const HeldMemory& after,
                     uint64_t files);
// Reads the memory held now and prints it against `before` as above, the
// first time only for one `what` (the first round of a bench).
void PrintHeldMemoryOnce(const char* what, const HeldMemory& before, uint64_t files);

}  // namespace qrxbench
