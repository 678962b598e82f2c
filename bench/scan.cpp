// Scanner benchmark: builds a tree of small files in nested folders and runs
// the file scanner over it the way an engine does (a pool of 64 tasks going
// round from the free queue through the scanner and a file processor with 1
// or 8 workers back to the free queue), next to
// `find <dir> -printf '%s\n' | wc -l` and `du -s` on the same tree in the
// same run, so the figures share one page-cache state.
//
//   bench_scan [--files N] [--rounds R] [--tree DIR] [--keep]
//
// Rows: the platform walk alone (one thread, the scanner's walk flags, no
// tasks); the sequential scanner (one scan worker over the tree) with 1 and
// 8 consumers, and the parallel scanner (the tree's top folders and files as
// inputs, 8 scan workers) with 8 consumers, each once with consumers that
// do nothing and once with real per-file work (a stat and a 4 KiB read of
// the file; only the link's own status for a link entry); then the parallel
// scanner with the whole tree as its one input (8 scan workers sharing its
// subfolders) with 1 and 8 consumers doing nothing. A generated tree
// gains links to files, dangling links, links to folders and hard links. Each runs R times (default 3); the best time counts, every time
// is printed. The closing lines compare the rows the hand-off is judged by.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileProcessor.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "platform/dir/KEL_Dir.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/file/KEL_File.h"
#include "platform/sync/KEL_Event.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kPool = 64;

constexpr uint32_t kScanFlags = 23;  // what the engines hand the scanner

struct Consumed {
  std::atomic<uint64_t> files{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> failures{0};
};

int Consume(unsigned long /*worker*/, KEL_FileTask* task, void* data) {
  auto* consumed = static_cast<Consumed*>(data);
  consumed->bytes.fetch_add(task->GetSize(), std::memory_order_relaxed);
  consumed->files.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

// What an engine's worker does at the least per file: read its status and
// the first block of its contents.
int ConsumeWithWork(unsigned long /*worker*/, KEL_FileTask* task, void* data) {
  auto* consumed = static_cast<Consumed*>(data);
  struct stat st {};
  char block[4096];
  uint32_t got = 0;
  // A link entry is the link itself, never the file it may name: engines
  // read its own status and open nothing.
  const bool link = task->IsLinkFile() != 0;
  bool ok = (link ? ::lstat(task->GetFullName(), &st) : ::stat(task->GetFullName(), &st)) == 0;
  if (ok && !link) {
    KEL_File file(task->GetFullName(), KEL_FILE_MODE_READ);
    ok = file.IsValid() && file.Read(block, sizeof block, &got);
  }
  if (!ok) consumed->failures.fetch_add(1, std::memory_order_relaxed);
  consumed->bytes.fetch_add(got, std::memory_order_relaxed);
  consumed->files.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

// The platform walk alone, as the scanner walks (same flags, subtrees
// first), counting files.
class FileCounter final : public KEL_DirVisitor {
 public:
  int Visit(const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* error) override {
    if (entry.type == KEL_ENTRY_FILE) {
      ++files;
      return 1;
    }
    if (entry.isLink) return 1;
    std::string path = std::string(entry.dirPath) + "/" + entry.name;
    uint32_t inner = 0;
    if (!KEL_ParseDirEx(path.c_str(), "*", kScanFlags, depth + 1, &inner, *this)) {
      *error = inner;
      return 0;
    }
    return 1;
  }

  uint64_t files = 0;
};

struct ScanRun {
  bool ok = false;
  double seconds = 0;
  uint64_t files = 0;
  uint64_t bytes = 0;
};

// One engine-like run: scanner -> processor -> back to the free queue.
ScanRun RunScanner(const std::vector<std::string>& inputs,
                   const std::vector<std::string>& inputFiles, uint32_t scanMode,
                   uint32_t consumers, bool work) {
  ScanRun run;
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorConfigUser user(&product);
  user.InitDefaultAdvancedOptions();
  KEL_ProcessLog log(&user);
  KEL_FastDataQueue<KEL_FileTask*> freeQueue(kPool);
  KEL_FastDataQueue<KEL_FileTask*> scanned(kPool + consumers);  // room for the cancel tasks
  std::vector<std::unique_ptr<KEL_FileTask>> pool;
  for (uint32_t i = 0; i < kPool; ++i) {
    pool.push_back(std::make_unique<KEL_FileTask>(KEL_FileTaskKind::kScan));
    freeQueue.PutData(pool.back().get());
  }
  KEL_Event runEvent(1, 1);
  Consumed consumed;
  KEL_FileProcessor processor;
  processor.SetInputQueue(&scanned);
  processor.SetOutputQueue(&freeQueue);
  processor.SetWorkerCount(consumers);
  KEL_FileScanner scanner(&user, &log);
  scanner.SetInputQueue(&freeQueue);
  scanner.SetOutputQueue(&scanned);
  scanner.SetScanMode(scanMode);
  scanner.SetParseDirFlags(kScanFlags);
  for (const std::string& input : inputs) scanner.AddInputDirectory(input.c_str(), "*");
  scanner.AddInputFiles(inputFiles);

  qrxbench::Stopwatch watch;
  if (!processor.StartProcess(&runEvent, work ? &ConsumeWithWork : &Consume, &consumed)) return run;
  if (!scanner.StartProcess()) {
    processor.StopAll();
    return run;
  }
  uint32_t status = 11;
  while ((status = scanner.GetProcessStatus()) == 11) KEL_Sleep(1);
  // Every submitted task has been consumed once the count matches.
  while (consumed.files.load() < scanner.GetTaskCount()) KEL_Sleep(1);
  run.seconds = watch.Seconds();
  run.ok = status == 1 && log.GetErrorCount() == 0 && consumed.failures.load() == 0;
  run.files = consumed.files.load();
  run.bytes = consumed.bytes.load();
  scanner.StopAll();
  processor.StopAll();
  KEL_FileTask* left = nullptr;
  while (scanned.GetData(&left, 0)) {
    if (left->GetTaskType() == KEL_FileTaskKind::kCancel) delete left;
  }
  return run;
}

// Gives every 16th folder below the top (never the root, whose files are
// the parallel rows' input files) a link to one of its files, a dangling
// link, a link to its parent folder and a hard link of one of its files,
// so the runs meet what real trees hold. The number of folders changed.
uint64_t AddLinks(const std::string& tree) {
  namespace fs = std::filesystem;
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
  }
  uint64_t changed = 0;
  for (size_t i = 0; i < folders.size(); i += 16) {
    std::string file;
    for (const fs::directory_entry& entry : fs::directory_iterator(folders[i], ec)) {
      if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
        file = entry.path().filename().string();
        break;
      }
    }
    const fs::path at = folders[i];
    bool ok = ::symlink("no such file", (at / "zz-dangling").c_str()) == 0 &&
              ::symlink("..", (at / "zz-up").c_str()) == 0;
    if (!file.empty()) {
      ok = ok && ::symlink(file.c_str(), (at / "zz-link").c_str()) == 0 &&
           ::link((at / file).c_str(), (at / "zz-hard").c_str()) == 0;
    }
    if (!ok) {
      std::perror(at.c_str());
      return 0;
    }
    ++changed;
  }
  return changed;
}

// The tree's top folders as input directories and its top files as input
// files: the same files as the tree itself.
void SplitTop(const std::string& tree, std::vector<std::string>* folders,
              std::vector<std::string>* files) {
  KEL_Dir dir(tree.c_str(), "*", 0);
  for (uint32_t i = 0; i < dir.GetCount(); ++i) {
    (dir.IsDirectory(i) ? folders : files)->push_back(dir.GetEntry(i));
  }
}

}  // namespace

int main(int argc, char** argv) {
  qrxbench::RunOptions options;
  if (!qrxbench::ParseRunOptions(argc, argv, &options)) return 2;
  const int rounds = options.rounds;
  std::string base;
  if (!qrxbench::PrepareTree(&options, "qrx-scan-", &base)) return 1;
  const std::string& tree = options.tree;
  if (!base.empty()) {
    const uint64_t linked = AddLinks(tree);
    if (linked == 0) {
      qrxbench::RemoveTree(base);
      return 1;
    }
    std::printf("links and hard links added in %s folders\n", qrxbench::Thousands(linked).c_str());
  }

  struct Setup {
    const char* name;
    uint32_t mode;
    uint32_t consumers;
    bool work;
    bool oneInput = false;  // parallel mode over the tree as its one input
  };
  const Setup setups[] = {
      {"scanner sequential, 1 consumer", 0, 1, false},
      {"scanner sequential, 8 consumers", 0, 8, false},
      {"scanner parallel (8 scan workers), 8 consumers", 1, 8, false},
      {"scanner sequential, 1 consumer, stat+4K read", 0, 1, true},
      {"scanner sequential, 8 consumers, stat+4K read", 0, 8, true},
      {"scanner parallel, 8 consumers, stat+4K read", 1, 8, true},
      {"scanner parallel, one input, 1 consumer", 1, 1, false, true},
      {"scanner parallel, one input, 8 consumers", 1, 8, false, true},
  };
  const std::vector<std::string> whole = {tree};
  std::vector<std::string> topFolders;
  std::vector<std::string> topFiles;
  SplitTop(tree, &topFolders, &topFiles);
  const std::vector<std::string> none;
  std::vector<qrxbench::TimedRow> scans;
  for (const Setup& s : setups) scans.push_back(qrxbench::TimedRow{s.name, {}, {}});
  qrxbench::TimedRow walk{"platform walk alone (same flags)", {}, {}};
  qrxbench::TimedRow find{"find -printf '%s\\n' | wc -l", {}, {}};
  qrxbench::TimedRow du{"du -s", {}, {}};
  uint64_t files = 0;
  int status = 0;
  for (int round = 0; round < rounds; ++round) {
    FileCounter counter;
    uint32_t error = 0;
    qrxbench::Stopwatch watch;
    if (!KEL_ParseDirEx(tree.c_str(), "*", kScanFlags, 0, &error, counter)) {
      std::fprintf(stderr, "walk of %s failed with %u\n", tree.c_str(), error);
      status = 1;
    }
    walk.seconds.push_back(watch.Seconds());
    walk.note = qrxbench::Thousands(counter.files) + " files";
    for (size_t i = 0; i < scans.size(); ++i) {
      const bool parallel = setups[i].mode == 1 && !setups[i].oneInput;
      ScanRun run = RunScanner(parallel ? topFolders : whole, parallel ? topFiles : none,
                               setups[i].mode, setups[i].consumers, setups[i].work);
      if (!run.ok) {
        std::fprintf(stderr, "%s failed\n", setups[i].name);
        status = 1;
      }
      if (files && run.files != files) {
        std::fprintf(stderr, "%s saw %llu files, not %llu\n", setups[i].name,
                     static_cast<unsigned long long>(run.files),
                     static_cast<unsigned long long>(files));
        status = 1;
      }
      files = run.files;
      scans[i].seconds.push_back(run.seconds);
      scans[i].note = qrxbench::Thousands(run.files) + " files, " +
                      qrxbench::Thousands(run.bytes) + " bytes";
    }
    qrxbench::ToolRun f = qrxbench::RunTool({"find", tree, "-printf", "%s\n"});
    find.seconds.push_back(f.seconds);
    find.note = qrxbench::Thousands(f.outputLines) + " lines (entries incl. folders)";
    if (!f.ok) status = 1;
    qrxbench::ToolRun d = qrxbench::RunTool({"du", "-s", tree});
    du.seconds.push_back(d.seconds);
    du.note = d.firstLine;
    if (!d.ok) status = 1;
  }

  std::printf("\n%-44s %10s  %20s   %s\n", "tool", "best", "rate over the files", "all rounds (s)");
  qrxbench::PrintRow(walk, files, 44, 8);
  for (const qrxbench::TimedRow& r : scans) qrxbench::PrintRow(r, files, 44, 8);
  qrxbench::PrintRow(find, files, 44, 8);
  qrxbench::PrintRow(du, files, 44, 8);

  // The comparisons the hand-off is judged by (best times; below 1 means
  // the first row is faster).
  auto ratio = [&](const qrxbench::TimedRow& a, const qrxbench::TimedRow& b) {
    return b.Best() > 0 ? a.Best() / b.Best() : 0.0;
  };
  std::printf("\n8 consumers / 1 consumer, no work:        %.2f\n", ratio(scans[1], scans[0]));
  std::printf("8 consumers / 1 consumer, stat+4K read:   %.2f\n", ratio(scans[4], scans[3]));
  std::printf("scanner with 1 consumer / walk alone:     %.2f\n", ratio(scans[0], walk));
  std::printf("parallel, one input, 1 consumer / walk:   %.2f (aim: 1.3 or less)\n",
              ratio(scans[6], walk));
  std::printf("parallel, one input / sequential, 1 consumer: %.2f\n", ratio(scans[6], scans[0]));

  if (!base.empty() && !options.keep) qrxbench::RemoveTree(base);
  return status;
}
