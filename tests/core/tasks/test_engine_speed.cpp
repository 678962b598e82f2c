/*
 * Checks how engines of many kinds store and report their performance mode. Each table row builds
 * one engine through its base class, names the delay presets it should follow, or none, and may
 * reach the engine's folder scanner. The test takes a fresh engine per row through modes 0 to 3
 * and compares what it reads back with the row. Mode 4 comes last, so the setting that has to
 * survive its refusal is the one from mode 3.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/classify/KEL_ClsManager.h"
#include "core/classify/KEL_ClsPreviewProc.h"
#include "core/cleanup/KEL_ClupManager.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelManager.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/hash/KEL_HashManager.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmPreviewProc.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/sync/KEL_SyncManager.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReportCapture;

// File and block delays of modes 0 to 2.
struct Presets {
  // Indexed by mode, then 0 for the file delay and 1 for the block delay. There is no entry for
  // mode 3, whose delays come from the caller.
  uint32_t delays[3][2];
};
// The two tables differ in the file delay from mode 1 on (5 against 1, then 50 against 10), so an
// engine using the wrong one is noticed.
constexpr Presets kCopying{{{0, 0}, {5, 1}, {50, 20}}};
constexpr Presets kScanning{{{0, 0}, {1, 1}, {10, 20}}};

struct EngineRow {
  const char* name;
  std::function<std::unique_ptr<KEL_QuorProcessManager>(KEL_QuorConfig*, KEL_QuorConfigUser*)> make;
  // None: the engine has no speed settings of its own (modes are checked,
  // nothing is kept).
  const Presets* presets;
  // The engine's folder walk, which takes the file delay; none: not checked.
  std::function<KEL_FileScanner*(KEL_QuorProcessManager*)> scanner;
};

// Brings the constructors to one signature, so that its instantiations fit the make column of the
// table.
template <class Engine>
std::unique_ptr<KEL_QuorProcessManager> Make(KEL_QuorConfig* config, KEL_QuorConfigUser* user) {
  return std::make_unique<Engine>(config, user);
}

// The cast is not checked at run time: Engine must be the type that Make built in the same row.
template <class Engine>
KEL_FileScanner* Scanner(KEL_QuorProcessManager* engine) {
  return static_cast<Engine*>(engine)->GetFileScanner();
}

// The name is also the expected start of the engine's report about a refused mode, so it has to
// match the text the engine writes.
const EngineRow kEngines[] = {
    {"KEL_ClsManager", Make<KEL_ClsManager>, &kScanning, Scanner<KEL_ClsManager>},
    {"KEL_ClsPreviewProc", Make<KEL_ClsPreviewProc>, nullptr, nullptr},
    {"KEL_ClupManager", Make<KEL_ClupManager>, nullptr, nullptr},
    {"KEL_DelManager", Make<KEL_DelManager>, &kCopying, Scanner<KEL_DelManager>},
    {"KEL_SizeManager", Make<KEL_SizeManager>, &kScanning, Scanner<KEL_SizeManager>},
    {"KEL_DupManager", Make<KEL_DupManager>, &kCopying, Scanner<KEL_DupManager>},
    {"KEL_DupActionProc", Make<KEL_DupActionProc>, &kCopying, nullptr},
    {"KEL_CopyManager", Make<KEL_CopyManager>, &kCopying, nullptr},
    {"KEL_HashManager", Make<KEL_HashManager>, &kCopying, Scanner<KEL_HashManager>},
    {"KEL_MonManager", Make<KEL_MonManager>, nullptr, nullptr},
    {"KEL_HsmEngine", Make<KEL_HsmEngine>, &kCopying, nullptr},
    {"KEL_HsmPreviewProc", Make<KEL_HsmPreviewProc>, &kCopying, nullptr},
    {"KEL_HsmPreviewScan", Make<KEL_HsmPreviewScan>, &kScanning, nullptr},
    {"KEL_SearchEngine", Make<KEL_SearchEngine>, &kScanning, Scanner<KEL_SearchEngine>},
    {"KEL_SigManager", Make<KEL_SigManager>, &kCopying, Scanner<KEL_SigManager>},
    {"KEL_SyncManager", Make<KEL_SyncManager>, &kCopying, nullptr},
};

// Every engine: the presets of modes 0 to 2 whatever delays are given, the
// given delays in mode 3, and a mode above 3 refused with a report while
// the last setting stays.
TEST(EngineSpeed, EveryEngineKeepsItsPresetsAndTheGivenDelays) {
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorConfigUser user(&product);
  for (const EngineRow& row : kEngines) {
    SCOPED_TRACE(row.name);
    ReportCapture reports;
    auto engine = row.make(&product, &user);
    ASSERT_TRUE(engine);
    for (uint32_t mode = 0; mode <= 3; ++mode) {
      SCOPED_TRACE(mode);
      // 30 and 40 occur in neither preset table, so a given delay that leaks into modes 0 to 2
      // shows up, and so does a preset used in mode 3.
      ASSERT_EQ(engine->SetPerformanceMode(mode, 30, 40), 1);
      // 99 is no expected value, so an output left unwritten fails the comparison.
      uint32_t file = 99, block = 99;
      const uint32_t got = engine->GetPerformanceMode(&file, &block);
      if (!row.presets) {
        EXPECT_EQ(got, 0xFFFFFFFFu);
        EXPECT_EQ(file, 0u);
        EXPECT_EQ(block, 0u);
        continue;
      }
      const uint32_t wantFile = mode == 3 ? 30 : row.presets->delays[mode][0];
      const uint32_t wantBlock = mode == 3 ? 40 : row.presets->delays[mode][1];
      EXPECT_EQ(got, mode);
      EXPECT_EQ(file, wantFile);
      EXPECT_EQ(block, wantBlock);
      if (row.scanner) {
        // No run has been started, so the delay must reach the scanner when the mode is set.
        EXPECT_EQ(row.scanner(engine.get())->GetFileDelay(), wantFile);
      }
    }
    EXPECT_EQ(engine->SetPerformanceMode(4, 1, 1), 0);
    EXPECT_TRUE(reports.Has(
        std::string(row.name) + "::SetPerformanceMode: invalid performance mode - 4", 5));
    uint32_t file = 0, block = 0;
    const uint32_t got = engine->GetPerformanceMode(&file, &block);
    // The refused call passed 1 and 1; 30 and 40 show that it changed nothing.
    if (row.presets) {
      EXPECT_EQ(got, 3u);
      EXPECT_EQ(file, 30u);
      EXPECT_EQ(block, 40u);
    }
  }
}

}  // namespace
