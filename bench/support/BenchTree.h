#pragma once
// Helpers shared by the benchmark drivers: a generator of large test trees,
// a wall-clock stopwatch and a runner for reference command-line tools.
// Single-threaded; every function reports its own failure on stderr.

#include <cstdint>
#include <string>
#include <vector>

namespace qrxbench {

struct TreeShape {
  uint64_t files = 200000;   // regular files in the whole tree
  uint32_t fanOut = 8;       // subfolders per folder above the last level
  uint32_t depth = 4;        // levels of subfolders below the root
  uint32_t maxFileSize = 2048;  // file sizes run from 0 to this (bytes)
  uint64_t seed = 1;         // same seed, same tree
  // A size mix on top of the small files: every mediumEvery-th file (0:
  // none) is instead of pseudo-random size up to mediumMaxSize, and
  // largeFiles more files of largeSize bytes each go into the first folders.
  uint32_t mediumEvery = 0;
  uint64_t mediumMaxSize = 0;
  uint32_t largeFiles = 0;
  uint64_t largeSize = 0;
  // Name endings dealt round-robin over the files (".jpg", ".txt", ...);
  // empty: every file ends in ".dat".
  std::vector<std::string> extensions;
  // Links added after the files, each in the folder of the file it names:
  // every fileLinkEvery-th file (0: none) gets a symbolic link "<name>.sl"
  // beside it and every hardLinkEvery-th a second name "<name>.hl"; the
  // first danglingLinks folders get a link "dangling.sl" to a missing name
  // and the first folderLinks folders a link "up.sl" to their parent (a
  // walker that follows links loops there).
  uint32_t fileLinkEvery = 0;
  uint32_t hardLinkEvery = 0;
  uint32_t danglingLinks = 0;
  uint32_t folderLinks = 0;
};

// The shape the engine benchmarks share: 200,000 files over 11,110 folders
// (fan-out 10, depth 4) with file, dangling and folder links and hard links.
TreeShape SharedBenchShape();

struct TreeStats {
  uint64_t files = 0;
  uint64_t folders = 0;      // without the root
  uint64_t bytes = 0;        // regular files' bytes, each inode once
  uint64_t symlinks = 0;     // file, dangling and folder links
  uint64_t hardLinks = 0;    // second names of files counted above
};

// Builds a tree of the given shape below `root` (made when missing): the
// folders first, then the files dealt round-robin over all folders with
// pseudo-random sizes and contents. False on the first failure.
bool GenerateTree(const std::string& root, const TreeShape& shape, TreeStats* stats);

// Removes a tree (no error when it is missing).
void RemoveTree(const std::string& root);

// Makes a fresh folder below $TMPDIR (or /tmp) with the given prefix.
std::string MakeTempFolder(const char* prefix);

// Seconds on a monotonic clock since construction or the last Restart.
class Stopwatch {
 public:
  Stopwatch();
  void Restart();
  double Seconds() const;

 private:
  uint64_t m_start;
};

struct ToolRun {
  bool ok = false;           // started, and exited with status 0
  double seconds = 0;        // wall time until exit
  uint64_t outputLines = 0;  // lines written to standard output
  std::string firstLine;     // the first line of standard output
};

// Runs a program found on PATH with an argument vector (no shell), reading
// its standard output to the end; standard error is passed through.
// With `output`, standard output is also appended there whole.
ToolRun RunTool(const std::vector<std::string>& argv, std::string* output = nullptr);

// "12,345,678"
std::string Thousands(uint64_t value);

// True when both trees hold the same entries (folders, and files of the
// same size and content); else the counts and the first difference go to
// stderr.
bool SameTreeContent(const std::string& ours, const std::string& peer);

// The resident memory of this process (KiB).
uint64_t ResidentKiB();

}  // namespace qrxbench
