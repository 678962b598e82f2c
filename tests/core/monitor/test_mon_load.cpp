// A running monitor under load with its readers: files are made, written
// and deleted fast while the list is trimmed to 100 changes, the
// classifier and the display follow the report, a view drains the display
// and exports read the growing report. Meant for the address and thread
// sanitizer builds: every reader must stay off the records trimming frees.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_StringList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/monitor/KEL_MonClassifier.h"
#include "core/monitor/KEL_MonDisplay.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/monitor/KEL_MonReporter.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "platform/watch/KEL_FileSystemMonitor.h"
#include "tests/core/monitor/MonTestUtil.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace {

using montest::WaitUntil;

TEST(MonLoad, ClassifierDisplayAndExportsFollowATrimmedReportUnderLoad) {
  qrxtest::TempDir dir;
  const std::string watched = dir / "watched";
  ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
  KEL_QuorConfigUser user{nullptr};
  KEL_MonOperation op(&user);
  op.SetFlags(KEL_FSMON_FNAME | KEL_FSMON_SIZE | KEL_FSMON_MTIME);
  op.SetMaxChange(100);
  KEL_MonManager mon(nullptr, &user);
  ASSERT_EQ(mon.Init(&op, {watched}, nullptr), 1);
  ASSERT_EQ(mon.StartProcess(), 1);
  KEL_MonReport* report = mon.GetMonReport();

  KEL_MonClassifier classifier(nullptr, &user, nullptr);
  ASSERT_EQ(classifier.Init(), 1);
  ASSERT_EQ(classifier.StartProcess(report, KEL_MONCLS_CHANGE_TYPE), 1);
  KEL_MonDisplay display(nullptr, &user, nullptr);
  display.GetClsTypeFilter()[0] = 1;  // created
  display.GetClsTypeFilter()[1] = 1;  // deleted
  ASSERT_EQ(display.StartProcess(report, 1, KEL_MONDISP_FILTER_TYPE), 1);

  // The view: drains the display, and now and then exports the growing
  // report with the classifier's categories.
  std::atomic<bool> done{false};
  std::atomic<uint32_t> received{0};
  std::atomic<uint32_t> wrongKind{0};
  std::atomic<uint32_t> exports{0};
  std::thread view([&] {
    uint32_t turn = 0;
    while (!done.load()) {
      tagKEL_MONITOR_CHANGE* record = nullptr;
      while (display.GetOutputQueue()->GetData(&record, 10)) {
        if (record->kind > 1 || !record->name) ++wrongKind;
        ++received;
        display.ReleaseChange(record);
      }
      if (++turn % 10 == 0) {
        KEL_MonReporter reporter;
        reporter.SetCategories(classifier.GetCatHash());
        reporter.SetShowFileSize(1);
        reporter.SetShowUserName(1);
        KEL_StringList lines;
        if (reporter.StartExport(report, turn % 20 ? 1 : 0, &lines)) {
          EXPECT_TRUE(qrxtest::WaitForEnd(&reporter));
          if (reporter.GetProcessStatus() == KEL_STATE_COMPLETED) ++exports;
        }
      }
    }
  });

  // The load: files made, written twice and deleted as fast as the system
  // calls go.
  for (int i = 0; i < 3000; ++i) {
    const std::string path = watched + "/f" + std::to_string(i) + ".txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("data", f);
    std::fflush(f);
    std::fputs("more", f);
    std::fclose(f);
    ASSERT_EQ(std::remove(path.c_str()), 0);
  }
  // A last file: once it is recorded, everything before it was handled.
  dir.WriteFile("watched/zz-last.bin", "");
  ASSERT_TRUE(WaitUntil([&] {
    KEL_MonReportLock lock(report);
    const tagKEL_MONITOR_CHANGE* c = report->GetChangeList()->last;
    return c && c->name && std::string(c->name) == "zz-last.bin";
  }, 60000));
  uint32_t stopId = 0;
  {
    KEL_MonReportLock lock(report);
    stopId = report->GetStopId();
    EXPECT_EQ(report->GetChangeCount(), 100u);
    EXPECT_EQ(report->GetStartId(), stopId - 100);
  }
  // Events of the last file may still follow it (its close), so the
  // readers are waited for up to at least this id.
  EXPECT_GE(mon.GetTotalFiles(), stopId);
  EXPECT_GT(stopId, 3000u);
  ASSERT_TRUE(WaitUntil([&] { return classifier.GetLastStopId() >= stopId; }, 60000));
  ASSERT_TRUE(WaitUntil([&] { return display.GetLastStopId() >= stopId; }, 60000));
  ASSERT_TRUE(WaitUntil([&] {
    return received.load() == display.GetSubmittedChanges() &&
           display.GetOutputQueue()->GetCount() == 0;
  }, 60000));
  done = true;
  view.join();

  EXPECT_EQ(wrongKind.load(), 0u);
  EXPECT_GT(received.load(), 0u);
  EXPECT_GT(exports.load(), 0u);
  {
    // The categories add up to what the classifier counted, and the marks
    // of the kept changes say exactly which ones the display passed.
    KEL_MonReportLock lock(report);
    uint32_t sum = 0;
    std::map<std::string, uint32_t> counts;
    for (uint32_t b = 0; b < KEL_NAME_HASH_BUCKETS; ++b) {
      const auto* bucket = classifier.GetCatHash()->GetBucket(b);
      for (auto* node = bucket ? bucket->GetHead() : nullptr; node; node = node->GetNext()) {
        sum += node->GetItem()->count;
        counts[node->GetItem()->name] = node->GetItem()->count;
      }
    }
    EXPECT_EQ(sum, classifier.GetTotalFiles());
    EXPECT_LE(classifier.GetTotalFiles(), report->GetStopId());
    EXPECT_GT(counts["Created Files"], 0u);
    for (const tagKEL_MONITOR_CHANGE* c = report->GetChangeList()->first; c; c = c->newer) {
      EXPECT_EQ(c->filterMark, c->kind <= 1 ? 1 : 0) << c->name << " " << c->kind;
    }
  }
  EXPECT_EQ(display.StopProcess(1), 1);
  EXPECT_EQ(classifier.StopProcess(), 1);
  EXPECT_EQ(mon.StopProcess(0), 1);
  EXPECT_EQ(mon.GetProcessStatus(), KEL_STATE_COMPLETED);
}

}  // namespace
