// Builds a benchmark tree at a given path for drivers run with --tree.
//
//   bench_gen_tree DIR [FILES] [FAN_OUT] [DEPTH]
//   bench_gen_tree --shared DIR    the engines' shared tree, links included

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/BenchTree.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: %s DIR [FILES] [FAN_OUT] [DEPTH] | --shared DIR\n", argv[0]);
    return 2;
  }
  qrxbench::TreeShape shape;
  if (std::string(argv[1]) == "--shared") {
    if (argc != 3) return 2;
    shape = qrxbench::SharedBenchShape();
    ++argv;
    argc = 2;
  }
  if (argc > 2) shape.files = std::strtoull(argv[2], nullptr, 10);
  if (argc > 3) shape.fanOut = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  if (argc > 4) shape.depth = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  qrxbench::TreeStats stats;
  qrxbench::Stopwatch watch;
  if (!qrxbench::GenerateTree(argv[1], shape, &stats)) return 1;
  std::printf("%s files, %s folders, %s bytes, %s links, %s hard links in %.1f s\n",
              qrxbench::Thousands(stats.files).c_str(), qrxbench::Thousands(stats.folders).c_str(),
              qrxbench::Thousands(stats.bytes).c_str(), qrxbench::Thousands(stats.symlinks).c_str(),
              qrxbench::Thousands(stats.hardLinks).c_str(), watch.Seconds());
  return 0;
}
