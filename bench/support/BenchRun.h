#pragma once
// The frame the tree benchmarks share: their command line, the tree they
// run over, and their result rows. Single-threaded; failures are reported
// on stderr.

#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/BenchTree.h"

namespace qrxbench {

struct RunOptions {
  TreeShape shape;
  int rounds = 3;     // at least 1
  std::string tree;   // an existing tree to run over; empty builds one
  bool keep = false;  // leave a built tree in place
};

// Reads [--files N] [--rounds R] [--tree DIR] [--keep]. Anything else prints
// the usage line and gives false (the program then exits with 2).
bool ParseRunOptions(int argc, char** argv, RunOptions* options);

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

}  // namespace qrxbench
