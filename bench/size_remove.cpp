// Disk-space window row removal benchmark: a folder of N files (default
// 60,000 and 120,000) held in a size report in memory loses its bottom half,
// named in list order and in reverse order, as a Delete or Move of those
// rows leaves it. Prints the time of each removal and its time per 1,000
// rows; a removal linear in the folder's size keeps that figure flat as N
// doubles. The best of R rounds (default 3) counts.
//
//   bench_size_remove [--items N,N...] [--rounds R]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "gui/diskspace/KEL_SizeResultOps.h"

namespace {

// /view holding `items` files f0 .. f<items-1>, with the report's totals.
KEL_SizeTree* BuildFolder(KEL_SizeReport* report, uint32_t items) {
  KEL_SizeTree* view = nullptr;
  report->GetSizeTree()->AddTree(report->GetMemPool(), "view", 0, 0, 0, 0x10, 0, nullptr, &view);
  uint64_t space = 0;
  for (uint32_t i = 0; i < items; ++i) {
    const uint64_t size = 1 + (uint64_t{i} * 2654435761u) % 100000;
    view->AddFile(report->GetMemPool(), ("f" + std::to_string(i)).c_str(), size, 0x20, 0, nullptr);
    space += size;
  }
  view->SetFileCount(items);
  view->SetTotalFiles(items);
  view->SetTotalSpace(space);
  report->GetSizeTree()->SetTotalFiles(items);
  report->GetSizeTree()->SetTotalSpace(space);
  report->SetTotalFiles(items);
  report->SetTotalSpace(space);
  return view;
}

double RemoveMs(uint32_t items, bool reverse) {
  KEL_SizeReport report(nullptr, nullptr);
  KEL_SizeTree* view = BuildFolder(&report, items);
  std::vector<std::string> names;
  for (uint32_t i = items / 2; i < items; ++i) names.push_back("f" + std::to_string(i));
  if (reverse) std::reverse(names.begin(), names.end());
  const auto start = std::chrono::steady_clock::now();
  const int all = KEL_SizeRemoveItems(&report, view, names, nullptr);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!all || view->GetTotalFiles() != items - items / 2) {
    std::fprintf(stderr, "removal of %u rows left %u of %u files\n", items / 2, view->GetTotalFiles(), items);
    std::exit(1);
  }
  return ms;
}

std::vector<uint32_t> ParseList(const char* text) {
  std::vector<uint32_t> out;
  for (const char* p = text; *p;) {
    out.push_back(static_cast<uint32_t>(std::strtoul(p, nullptr, 10)));
    p = std::strchr(p, ',');
    if (!p) break;
    ++p;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> sizes = {60000, 120000};
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--items") == 0) sizes = ParseList(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  std::printf("%10s %10s %12s %14s\n", "items", "order", "ms", "ms per 1,000");
  for (uint32_t items : sizes)
    for (const bool reverse : {false, true}) {
      double best = 0;
      for (int r = 0; r < rounds; ++r) {
        const double ms = RemoveMs(items, reverse);
        if (r == 0 || ms < best) best = ms;
      }
      std::printf("%10u %10s %12.2f %14.3f\n", items, reverse ? "reverse" : "list", best,
                  best * 1000.0 / (items / 2));
    }
  return 0;
}
