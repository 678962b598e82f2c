// Scanner benchmark: builds a tree of small files in nested folders and runs
// the file scanner over it the way an engine does (a pool of 64 tasks going
// round from the free queue through the scanner and a file processor with 1
// or 8 workers back to the free queue), next to
// `find <dir> -printf '%s\n' | wc -l` and `du -s` on the same tree in the
// same run, so the figures share one page-cache state.
//
//   bench_scan [--files N] [--rounds R] [--tree DIR] [--keep]
//
// Rows: the sequential scanner (one scan worker over the tree) with 1 and 8
// consumers, and the parallel scanner (the tree's top folders and files as
// inputs, 8 scan workers) with 8 consumers. Each runs R times (default 3); the best
// time counts, every time is printed.

#include <atomic>
#include <cstdio>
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
#include "platform/sync/KEL_Event.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kPool = 64;

struct Consumed {
  std::atomic<uint64_t> files{0};
  std::atomic<uint64_t> bytes{0};
};

int Consume(unsigned long /*worker*/, KEL_FileTask* task, void* data) {
  auto* consumed = static_cast<Consumed*>(data);
  consumed->files.fetch_add(1, std::memory_order_relaxed);
  consumed->bytes.fetch_add(task->GetSize(), std::memory_order_relaxed);
  return 1;
}

struct ScanRun {
  bool ok = false;
  double seconds = 0;
  uint64_t files = 0;
  uint64_t bytes = 0;
};

// One engine-like run: scanner -> processor -> back to the free queue.
ScanRun RunScanner(const std::vector<std::string>& inputs,
                   const std::vector<std::string>& inputFiles, uint32_t scanMode,
                   uint32_t consumers) {
  ScanRun run;
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorConfigUser user(&product);
  user.InitDefaultAdvancedOptions();
  KEL_ProcessLog log(&user);
  KEL_FastDataQueue<KEL_FileTask*> freeQueue(kPool);
  KEL_FastDataQueue<KEL_FileTask*> scanned(kPool + consumers);  // room for the cancel tasks
  std::vector<std::unique_ptr<KEL_FileTask>> pool;
  for (uint32_t i = 0; i < kPool; ++i) {
    pool.push_back(std::make_unique<KEL_FileTask>(1));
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
  scanner.SetParseDirFlags(23);
  for (const std::string& input : inputs) scanner.AddInputDirectory(input.c_str(), "*");
  scanner.AddInputFiles(inputFiles);

  qrxbench::Stopwatch watch;
  if (!processor.StartProcess(&runEvent, &Consume, &consumed)) return run;
  if (!scanner.StartProcess()) {
    processor.StopAll();
    return run;
  }
  uint32_t status = 11;
  while ((status = scanner.GetProcessStatus()) == 11) KEL_Sleep(1);
  // Every submitted task has been consumed once the count matches.
  while (consumed.files.load() < scanner.GetTaskCount()) KEL_Sleep(1);
  run.seconds = watch.Seconds();
  run.ok = status == 1 && log.GetErrorCount() == 0;
  run.files = consumed.files.load();
  run.bytes = consumed.bytes.load();
  scanner.StopAll();
  processor.StopAll();
  KEL_FileTask* left = nullptr;
  while (scanned.GetData(&left, 0)) {
    if (left->GetTaskType() == KEL_TASK_CANCEL) delete left;
  }
  return run;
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

  struct Setup {
    const char* name;
    uint32_t mode;
    uint32_t consumers;
  };
  const Setup setups[] = {
      {"scanner sequential, 1 consumer", 0, 1},
      {"scanner sequential, 8 consumers", 0, 8},
      {"scanner parallel (8 scan workers), 8 consumers", 1, 8},
  };
  const std::vector<std::string> whole = {tree};
  std::vector<std::string> topFolders;
  std::vector<std::string> topFiles;
  SplitTop(tree, &topFolders, &topFiles);
  const std::vector<std::string> none;
  std::vector<qrxbench::TimedRow> scans;
  for (const Setup& s : setups) scans.push_back(qrxbench::TimedRow{s.name, {}, {}});
  qrxbench::TimedRow find{"find -printf '%s\\n' | wc -l", {}, {}};
  qrxbench::TimedRow du{"du -s", {}, {}};
  uint64_t files = 0;
  int status = 0;
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < scans.size(); ++i) {
      const bool parallel = setups[i].mode == 1;
      ScanRun run = RunScanner(parallel ? topFolders : whole, parallel ? topFiles : none,
                               setups[i].mode, setups[i].consumers);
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
  for (const qrxbench::TimedRow& r : scans) qrxbench::PrintRow(r, files, 44, 8);
  qrxbench::PrintRow(find, files, 44, 8);
  qrxbench::PrintRow(du, files, 44, 8);

  if (!base.empty() && !options.keep) qrxbench::RemoveTree(base);
  return status;
}
