// Digest throughput: hashes one large file and a tree of small files with 1
// and 8 workers through the file signatures, and runs md5sum and sha256sum on
// the same data in the same run for comparison.
//
//   bench_digest [work folder] [large file MB] [small files]
//
// The data is made once in the work folder (default: a folder under /tmp)
// and read once before timing, so every figure is hashing from the page
// cache, the case where the hashing code itself decides the speed.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/pipeline/KEL_FileSig.h"
#include "core/pipeline/KEL_FileTask.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Data {
  std::vector<std::string> files;
  uint64_t bytes = 0;
};

bool WriteFile(const std::string& path, uint64_t size, uint32_t seed) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<unsigned char> block(1 << 20);
  uint32_t x = seed;
  for (auto& b : block) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(x >> 24);
  }
  uint64_t left = size;
  bool ok = true;
  while (left && ok) {
    const size_t n = left < block.size() ? static_cast<size_t>(left) : block.size();
    block[0] = static_cast<unsigned char>(left);  // no two blocks alike
    ok = std::fwrite(block.data(), 1, n, f) == n;
    left -= n;
  }
  return std::fclose(f) == 0 && ok;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Hashes every file with `workers` threads, each with its own signature
// object per file as the engines do. Returns MB/s (0 on a failure).
double HashWith(const Data& data, int workers, int (KEL_FileSig::*calc)(KEL_FileTask*)) {
  std::atomic<size_t> next{0};
  std::atomic<int> failed{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      KEL_FileTask task;
      for (size_t i = next++; i < data.files.size(); i = next++) {
        task.Reset(KEL_FileTaskKind::kSig);
        task.SetFullName(data.files[i].c_str());
        KEL_FileSig sig(nullptr, 1024, 1, 0);
        if (!(sig.*calc)(&task)) ++failed;
      }
    });
  }
  for (auto& t : threads) t.join();
  const double s = Seconds(start);
  return failed ? 0.0 : data.bytes / 1e6 / s;
}

// Runs a shell command on the data (its output thrown away); MB/s.
double Tool(const std::string& command, uint64_t bytes) {
  const auto start = Clock::now();
  if (std::system((command + " >/dev/null").c_str()) != 0) return 0.0;
  return bytes / 1e6 / Seconds(start);
}

void Warm(const std::string& target) {
  std::system(("find '" + target + "' -type f -print0 | xargs -0 cat >/dev/null").c_str());
}

void Run(const char* title, const Data& data, const std::string& toolTarget, bool tree) {
  std::printf("\n%s: %zu files, %.1f MB\n", title, data.files.size(), data.bytes / 1e6);
  Warm(toolTarget);
  struct Algo {
    const char* name;
    int (KEL_FileSig::*calc)(KEL_FileTask*);
    const char* tool;
  } algos[] = {{"MD5", &KEL_FileSig::CalcMD5, "md5sum"},
               {"SHA-256", &KEL_FileSig::CalcSHA256, "sha256sum"}};
  for (const Algo& a : algos) {
    const double one = HashWith(data, 1, a.calc);
    const double eight = HashWith(data, 8, a.calc);
    std::string serial, parallel;
    if (tree) {
      serial = "find '" + toolTarget + "' -type f -print0 | xargs -0 " + a.tool;
      parallel = "find '" + toolTarget + "' -type f -print0 | xargs -0 -P8 -n 256 " + a.tool;
    } else {
      serial = std::string(a.tool) + " '" + toolTarget + "'";
      parallel = serial;  // one file: a tool cannot split it either
    }
    const double toolOne = Tool(serial, data.bytes);
    const double toolEight = Tool(parallel, data.bytes);
    std::printf("  %-8s 1 worker %8.1f MB/s | %-9s %8.1f MB/s | ratio %.2f\n", a.name, one,
                a.tool, toolOne, toolOne > 0 ? one / toolOne : 0.0);
    std::printf("  %-8s 8 workers%8.1f MB/s | %-9s %8.1f MB/s | ratio %.2f%s\n", a.name, eight,
                a.tool, toolEight, toolEight > 0 ? eight / toolEight : 0.0,
                tree ? " (tool with xargs -P8)" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : "/tmp/quorix-bench-digest";
  const uint64_t largeMb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const size_t smallCount = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20000;
  mkdir(root.c_str(), 0700);
  const std::string treeRoot = root + "/tree";
  mkdir(treeRoot.c_str(), 0700);

  Data large;
  large.files.push_back(root + "/large.bin");
  large.bytes = largeMb << 20;
  struct stat st {};
  if (stat(large.files[0].c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != large.bytes) {
    std::printf("making %s\n", large.files[0].c_str());
    if (!WriteFile(large.files[0], large.bytes, 1)) return 1;
  }
  Data tree;
  for (size_t i = 0; i < smallCount; ++i) {
    const std::string dir = treeRoot + "/d" + std::to_string(i / 500);
    mkdir(dir.c_str(), 0700);
    const std::string path = dir + "/f" + std::to_string(i);
    const uint64_t size = 1 + (i * 7919) % 65536;  // 1 byte to 64 KB
    if (stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != size) {
      if (!WriteFile(path, size, static_cast<uint32_t>(i))) return 1;
    }
    tree.files.push_back(path);
    tree.bytes += size;
  }

  Run("Large file", large, large.files[0], false);
  Run("Tree of small files", tree, treeRoot, true);
  return 0;
}
