// The change classifier over a filled change report: categories per mode,
// sample paths, the plug-in mode with and without the default plug-in.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/base/KEL_ProcessState.h"
#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/monitor/KEL_MonClassifier.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/monitor/MonTestUtil.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace {

using montest::WaitUntil;

struct Cat {
  uint32_t count;
  uint64_t space;
  std::string sample;
  bool operator==(const Cat& o) const {
    return count == o.count && space == o.space && sample == o.sample;
  }
};
using Cats = std::map<std::string, Cat>;

void PrintTo(const Cat& c, std::ostream* os) {
  *os << "{" << c.count << ", " << c.space << ", '" << c.sample << "'}";
}

// Six changes in /d: sizes at the band edges, an empty extension, a
// deletion first in its extension category, a rename pair.
void Fill(KEL_MonReport& report) {
  const tagKEL_DATE date{2026, 12, 14, 1};
  const tagKEL_TIME time{9, 30, 0};
  struct Row {
    const char* name;
    const char* owner;
    uint32_t kind;
    uint64_t size;
  } rows[] = {
      {"a.txt", "alice", 0, 1023},        {"B.TXT", nullptr, 2, 1024},
      {"noext", "bob", 1, 0},             {"e.", "bob", 0, 102400},
      {"old.iso", nullptr, 3, 0},         {"big.iso", "alice", 4, 1073741824},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(report.AddChange("/d", r.name, r.owner, r.kind, r.size, date, time, nullptr), 1);
  }
}

// Classifies the whole report in `mode` and returns the category table.
Cats Classify(KEL_MonClassifier& cls, KEL_MonReport& report, uint32_t mode) {
  EXPECT_EQ(cls.StartProcess(&report, mode), 1);
  EXPECT_TRUE(WaitUntil([&] {
    return cls.GetLastStopId() == report.GetStopId() ||
           cls.GetProcessStatus() != KEL_STATE_RUNNING;
  }));
  EXPECT_EQ(cls.GetProcessStatus(), KEL_STATE_RUNNING);
  EXPECT_EQ(cls.StopProcess(), 1);
  Cats cats;
  for (uint32_t b = 0; b < KEL_NAME_HASH_BUCKETS; ++b) {
    const auto* bucket = cls.GetCatHash()->GetBucket(b);
    for (auto* node = bucket ? bucket->GetHead() : nullptr; node; node = node->GetNext()) {
      const tagKEL_CLS_CATEGORY* c = node->GetItem();
      cats[c->name] = {c->count, c->space, c->samplePath ? c->samplePath : ""};
    }
  }
  return cats;
}

TEST(MonClassifier, CategoriesPerMode) {
  KEL_MonReport report;
  Fill(report);
  // A new folder whose name has a dot: by extension it is filed as a folder.
  ASSERT_EQ(report.AddChange("/d", "photos.d", "alice", 0 | KEL_MON_KIND_FOLDER, 0,
                             tagKEL_DATE{2026, 12, 14, 1}, tagKEL_TIME{9, 30, 0}, nullptr),
            1);
  KEL_MonClassifier cls(nullptr, nullptr, nullptr);
  ASSERT_EQ(cls.Init(), 1);
  const uint64_t gib = 1073741824;
  struct Case {
    uint32_t mode;
    Cats expected;
  } cases[] = {
      {KEL_MONCLS_EXTENSION,
       {{"TXT Files", {2, 2047, "/d/a.txt"}},
        {"NOEXT Files", {2, 102400, ""}},  // first met as a deletion
        {"ISO Files", {2, gib, ""}},       // first met as the old name
        {"Directories", {1, 0, "/d/photos.d"}}}},
      {KEL_MONCLS_CHANGE_TYPE,
       {{"Created Files", {3, 103423, ""}},
        {"Modified Files", {1, 1024, ""}},
        {"Deleted Files", {1, 0, ""}},
        {"Renamed Files", {2, gib, ""}}}},
      {KEL_MONCLS_USER,
       {{"alice", {3, 1023 + gib, ""}}, {"bob", {2, 102400, ""}}, {"Unknown", {2, 1024, ""}}}},
      {KEL_MONCLS_SIZE,
       {{"Tiny Files (1 Byte ... 1 KB)", {1, 1023, ""}},
        {"Small Files (1 KB ... 100 KB)", {1, 1024, ""}},
        {"Medium-Sized Files (100 KB ... 10 MB)", {1, 102400, ""}},
        {"Zero-Length Files", {3, 0, ""}},
        {"Huge Files (More Than 1 GB)", {1, gib, ""}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(Classify(cls, report, c.mode), c.expected);
    EXPECT_EQ(cls.GetClsMode(), c.mode);
    EXPECT_EQ(cls.GetTotalFiles(), 7u);
    EXPECT_EQ(cls.GetTotalSpace(), 1023u + 1024u + 102400u + gib);
    EXPECT_GE(cls.GetUpdateId(), 1u);
  }
}

TEST(MonClassifier, FollowsAGrowingReportAndSkipsTrimmedChanges) {
  KEL_MonReport report;
  Fill(report);
  KEL_MonClassifier cls(nullptr, nullptr, nullptr);
  ASSERT_EQ(cls.StartProcess(&report, KEL_MONCLS_CHANGE_TYPE), 1);
  ASSERT_TRUE(WaitUntil([&] { return cls.GetTotalFiles() == 6; }));
  montest::AddAndTrim(report, 5, "n", 8);
  ASSERT_TRUE(WaitUntil([&] { return cls.GetLastStopId() == 11; }));
  EXPECT_EQ(cls.StopProcess(), 1);
  // The six classified before, and the three newest the trim left.
  EXPECT_EQ(cls.GetTotalFiles(), 9u);
}

class MonClassifierPlugin : public ::testing::Test {
 protected:
  KEL_QuorUserData user{nullptr};
};

// A window that switches to another report restarts its classifier on it:
// the old table is cleared under the new report's lock, never the old
// report's (which may be freed by then, and here is held by someone else).
TEST(MonClassifier, RestartOnAnotherReportClearsUnderTheNewReportsLock) {
  KEL_MonClassifier cls(nullptr, nullptr, nullptr);
  auto first = std::make_unique<KEL_MonReport>();
  Fill(*first);
  EXPECT_EQ(Classify(cls, *first, KEL_MONCLS_EXTENSION).size(), 3u);
  KEL_MonReport second;
  Fill(second);
  {
    std::optional<KEL_MonReportLock> busy;
    busy.emplace(first.get());
    std::atomic<int> started{0};
    std::thread owner([&] { started = cls.StartProcess(&second, KEL_MONCLS_CHANGE_TYPE) + 1; });
    EXPECT_TRUE(WaitUntil([&] { return started.load() != 0; }, 3000))
        << "the restart waited on the previous report's lock";
    // Released before the join, so a fault fails the test instead of hanging it.
    busy.reset();
    owner.join();
    EXPECT_EQ(started.load(), 2);
  }
  EXPECT_EQ(cls.StopProcess(), 1);
  // The previous report is gone: restarting and clearing touch only the new one.
  first.reset();
  const Cats types = Classify(cls, second, KEL_MONCLS_CHANGE_TYPE);
  EXPECT_EQ(types.at("Renamed Files").count, 2u);
  {
    // And the clear does wait for the new report's lock.
    std::optional<KEL_MonReportLock> busy;
    busy.emplace(&second);
    std::atomic<int> started{0};
    std::thread owner([&] { started = cls.StartProcess(&second, KEL_MONCLS_USER) + 1; });
    KEL_Sleep(50);
    EXPECT_EQ(started.load(), 0) << "the table was cleared without the report's lock";
    busy.reset();
    owner.join();
    EXPECT_EQ(started.load(), 2);
  }
  EXPECT_EQ(cls.StopProcess(), 1);
}

TEST_F(MonClassifierPlugin, ModeFourFillsTheDefaultPluginsGroups) {
  KEL_ClsModuleInfo header;
  header.SetModuleName(KEL_MONCLS_PLUGIN_NAME);
  header.SetFileName((std::string(QRX_SOURCE_DIR) +
                      "/resources/plugins/xml/Default File Classification Plugin.xml")
                         .c_str());
  ASSERT_EQ(user.GetModuleList()->AddModule(&header), 1);

  KEL_MonReport report;
  const tagKEL_DATE date{2026, 12, 14, 1};
  const tagKEL_TIME time{9, 30, 0};
  struct Row {
    const char* name;
    uint64_t size;
  } rows[] = {{"a.txt", 10}, {"B.TXT", 20}, {"p.jpg", 300}, {"x.zip", 4000}, {"r.DOCX", 5}};
  for (const Row& r : rows) {
    ASSERT_EQ(report.AddChange("/d", r.name, nullptr, 0, r.size, date, time, nullptr), 1);
  }
  KEL_MonClassifier cls(nullptr, &user, nullptr);
  const Cats cats = Classify(cls, report, KEL_MONCLS_PLUGIN);
  // A class in a subgroup counts under its top-level group.
  EXPECT_EQ(cats, (Cats{{"Documents", {3, 35, ""}}, {"Images", {1, 300, ""}},
                        {"Archives", {1, 4000, ""}}}));
  EXPECT_EQ(cls.GetTotalFiles(), 5u);
  EXPECT_EQ(cls.GetResultsModule()->GetTotalFiles(), 5u);
  EXPECT_STREQ(cls.GetResultsModule()->GetModuleName(), KEL_MONCLS_PLUGIN_NAME);
}

TEST_F(MonClassifierPlugin, ModeFourWithoutTheDefaultPluginFails) {
  qrxtest::ReportCapture reports;
  KEL_MonReport report;
  Fill(report);
  KEL_MonClassifier cls(nullptr, &user, nullptr);
  ASSERT_EQ(cls.StartProcess(&report, KEL_MONCLS_PLUGIN), 1);
  ASSERT_TRUE(qrxtest::WaitForEnd(&cls, 10000));
  EXPECT_EQ(cls.GetProcessStatus(), KEL_STATE_FAILED);
  EXPECT_TRUE(reports.Has("Invalid plugin name - Default File Classification Plugin"));
  EXPECT_EQ(cls.GetTotalFiles(), 0u);
  // The other modes need no plug-in.
  EXPECT_EQ(Classify(cls, report, KEL_MONCLS_SIZE).size(), 5u);
}

}  // namespace
