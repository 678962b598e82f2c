#pragma once
// One engine-like run of the scanning pipeline for tests: a scanner over
// the given inputs takes tasks from a free pool, a processor's workers call
// the test's callback on each, and the tasks go back to the pool. The run
// waits (30 s at most) for the walk to end and for the callback to have
// seen every submitted task, then stops both and frees the cancel tasks.
// Failures are gtest failures of the calling test.
//
// Header-only: the support library does not link the core library.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileProcessor.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "platform/sync/KEL_Event.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/RunToEnd.h"

namespace qrxtest {

struct ScanRig {
  uint32_t pool = 64;
  uint32_t mode = 0;     // the scanner's mode (1: parallel walkers)
  uint32_t walkers = 1;  // scan workers at most
  uint32_t workers = 1;  // the processor's workers
  uint32_t parseFlags = 23;
  int holdFolders = 0;
  std::vector<std::string> inputs;
  std::vector<std::string> inputFiles;
  // When set, the workers start only once the walk has ended, after this
  // has run (every task then waits in the queue).
  std::function<void()> afterWalk;

  // `consumed` tells how many tasks the callback has seen so far.
  void Run(KEL_QuorConfigUser* user, KEL_FileProcCallback callback, void* data,
           const std::function<size_t()>& consumed) const {
    KEL_ProcessLog log(user);
    KEL_FastDataQueue<KEL_FileTask*> freeQueue(pool);
    KEL_FastDataQueue<KEL_FileTask*> scanned(pool + workers);
    std::vector<std::unique_ptr<KEL_FileTask>> tasks;
    for (uint32_t i = 0; i < pool; ++i) {
      tasks.push_back(std::make_unique<KEL_FileTask>(KEL_FileTaskKind::kScan));
      freeQueue.PutData(tasks.back().get());
    }
    KEL_Event run(1, 1);
    KEL_FileProcessor processor;
    processor.SetInputQueue(&scanned);
    processor.SetOutputQueue(&freeQueue);
    processor.SetWorkerCount(workers);
    KEL_FileScanner scanner(user, &log);
    scanner.SetInputQueue(&freeQueue);
    scanner.SetOutputQueue(&scanned);
    scanner.SetScanMode(mode);
    scanner.SetMaxScanWorkers(walkers);
    scanner.SetParseDirFlags(parseFlags);
    scanner.SetHoldFolders(holdFolders);
    for (const std::string& input : inputs) {
      EXPECT_EQ(scanner.AddInputDirectory(input.c_str(), "*"), 1) << input;
    }
    if (!inputFiles.empty()) {
      EXPECT_EQ(scanner.AddInputFiles(inputFiles), 1);
    }
    if (!afterWalk) {
      EXPECT_EQ(processor.StartProcess(&run, callback, data), 1);
    }
    EXPECT_EQ(scanner.StartProcess(), 1);
    const uint64_t deadline = KEL_GetTickCount64() + 30000;
    WaitForEnd(&scanner, 30000);
    EXPECT_EQ(scanner.GetProcessStatus(), 1u);
    if (afterWalk) {
      afterWalk();
      EXPECT_EQ(processor.StartProcess(&run, callback, data), 1);
    }
    while (consumed() < scanner.GetTaskCount()) {
      if (KEL_GetTickCount64() > deadline) {
        ADD_FAILURE() << "tasks were not all consumed";
        break;
      }
      KEL_Sleep(2);
    }
    scanner.StopAll();
    scanner.ClearAll();
    processor.StopAll();
    KEL_FileTask* left = nullptr;
    while (scanned.GetData(&left, 0)) {
      if (left->GetTaskType() == KEL_FileTaskKind::kCancel) delete left;
    }
    EXPECT_EQ(log.GetErrorCount(), 0u);
  }
};

}  // namespace qrxtest
