// The rows a live result list shows of a search report: a bounded number
// per update in report order, removed results skipped, full paths, removal
// that clears the report's record, stored and exported forms without the
// removed results, and reading while a run adds and a reporter reads (this
// file also runs under the thread sanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/search/KEL_SearchReport.h"
#include "core/search/KEL_SearchReporter.h"
#include "core/search/KEL_SearchResultRows.h"
#include "platform/file/KEL_StringStor.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace {

const tagKEL_DATE_TIME kWhen{2026, 3, 4, 5, 6, 7};

// Adds `count` results named f<i>.txt, spread over `dirs` folders /data/d<k>.
void AddResults(KEL_SearchReport* report, uint32_t first, uint32_t count, uint32_t dirs, std::mutex* lock = nullptr) {
  for (uint32_t i = first; i < first + count; ++i) {
    std::unique_lock<std::mutex> guard;
    if (lock) guard = std::unique_lock<std::mutex>(*lock);
    const std::string dir = "/data/d" + std::to_string(i % dirs);
    const uint32_t id = report->GetPathHash()->GetPathId(dir.c_str());
    const std::string name = "f" + std::to_string(i) + ".txt";
    ASSERT_EQ(report->GetFilePool()->AddResult(report->GetMemPool(), name.c_str(), nullptr, id, i, &kWhen), 1);
  }
}

}  // namespace

TEST(SearchResultRows, UpdatesAddABoundedNumberInReportOrderAndSkipRemovedResults) {
  KEL_SearchReport report(nullptr, nullptr);
  AddResults(&report, 0, 250, 3);
  ASSERT_EQ(report.GetFilePool()->RemoveResult(7), 1);
  KEL_SearchResultRows rows(&report, nullptr);
  const struct {
    size_t added, rows;
    uint32_t shown;
  } steps[] = {{99, 99, 100}, {100, 199, 200}, {50, 249, 250}, {0, 249, 250}};
  for (const auto& step : steps) {
    size_t added = 99999;
    EXPECT_EQ(rows.Update(100, &added), 1);
    EXPECT_EQ(added, step.added);
    EXPECT_EQ(rows.GetRowCount(), step.rows);
    EXPECT_EQ(rows.GetShownCount(), step.shown);
  }
  EXPECT_EQ(rows.HasMore(), 0);
  // Report order, the removed result missing; records whole.
  EXPECT_EQ(rows.GetRow(6).index, 6u);
  EXPECT_EQ(rows.GetRow(7).index, 8u);
  EXPECT_STREQ(rows.GetRow(7).record.name, "f8.txt");
  EXPECT_EQ(rows.GetRow(7).record.size, 8u);
  EXPECT_EQ(rows.GetRow(7).record.modified.day, 4);
  EXPECT_EQ(rows.GetDirectory(rows.GetRow(7).record.dirId), "/data/d2");
  EXPECT_EQ(rows.GetFullPath(7), "/data/d2/f8.txt");
  EXPECT_EQ(report.GetResultCount(), 250u);
  // An index past the count is refused and changes nothing.
  EXPECT_EQ(report.GetFilePool()->RemoveResult(250), 0);
}

TEST(SearchResultRows, FullPathsJoinWithOneSlashAndAnUnknownFolderGivesTheName) {
  KEL_SearchReport report(nullptr, nullptr);
  KEL_SearchFilePool* pool = report.GetFilePool();
  const uint32_t root = report.GetPathHash()->GetPathId("/");
  const uint32_t slash = report.GetPathHash()->GetPathId("/srv/x/");
  ASSERT_EQ(pool->AddResult(report.GetMemPool(), "a", nullptr, root, 1, &kWhen), 1);
  ASSERT_EQ(pool->AddResult(report.GetMemPool(), "b", nullptr, slash, 1, &kWhen), 1);
  ASSERT_EQ(pool->AddResult(report.GetMemPool(), "c", nullptr, 4711, 1, &kWhen), 1);
  KEL_SearchResultRows rows(&report, nullptr);
  ASSERT_EQ(rows.Update(100), 1);
  ASSERT_EQ(rows.GetRowCount(), 3u);
  EXPECT_EQ(rows.GetFullPath(0), "/a");
  EXPECT_EQ(rows.GetFullPath(1), "/srv/x/b");
  EXPECT_EQ(rows.GetFullPath(2), "c");
  EXPECT_EQ(rows.GetDirectory(4711), "");
}

TEST(SearchResultRows, RemovedRowsClearTheirResultsAndStayOutOfTheSavedAndExportedForms) {
  qrxtest::TempDir dir;
  KEL_SearchReport report(nullptr, nullptr);
  AddResults(&report, 0, 10, 2);
  KEL_SearchResultRows rows(&report, nullptr);
  ASSERT_EQ(rows.Update(100), 1);
  rows.RemoveRange(1, 2);         // f1, f2
  rows.RemoveRows({0, 3, 6});     // f0, then f5 and f8 of what is left
  ASSERT_EQ(rows.GetRowCount(), 5u);
  std::vector<std::string> left;
  for (size_t i = 0; i < rows.GetRowCount(); ++i) left.push_back(rows.GetRow(i).record.name);
  EXPECT_EQ(left, (std::vector<std::string>{"f3.txt", "f4.txt", "f6.txt", "f7.txt", "f9.txt"}));
  for (const uint32_t removed : {0u, 1u, 2u, 5u, 8u}) {
    tagKEL_FILE_FIND_RESULT r{};
    ASSERT_EQ(report.GetResult(removed, &r), 1);
    EXPECT_EQ(r.name, nullptr) << removed;
  }
  EXPECT_EQ(report.GetResultCount(), 10u);

  // A native report file saved now holds the five that are left.
  const std::string native = dir / "r.qzr";
  ASSERT_EQ(report.Save(native.c_str(), nullptr), 1);
  KEL_SearchReport loaded(nullptr, nullptr);
  ASSERT_EQ(loaded.Load(native.c_str()), 1);
  ASSERT_EQ(loaded.GetResultCount(), 5u);
  tagKEL_FILE_FIND_RESULT r{};
  ASSERT_EQ(loaded.GetResult(2, &r), 1);
  EXPECT_STREQ(r.name, "f6.txt");

  // The exports list them only.
  for (const uint32_t type : {0u, 1u, 2u}) {
    const std::string path = dir / ("r" + std::to_string(type));
    KEL_SearchReporter reporter;
    ASSERT_EQ(reporter.StartExport(&report, type, path.c_str()), 1);
    ASSERT_EQ(qrxtest::EndStatus(&reporter), KEL_STATE_COMPLETED) << type;
    const std::string text = qrxtest::ReadFile(path);
    EXPECT_NE(text.find("f9.txt"), std::string::npos) << type;
    EXPECT_EQ(text.find("f5.txt"), std::string::npos) << type;
    // No line for a removed result's folder alone.
    EXPECT_EQ(text.find("/data/d1\n"), std::string::npos) << type;
  }
}

// A run adds 100,000 results under its lock while the window's thread lists
// and removes rows and a reporter's thread reads every record: each listed
// row is whole, each record read is whole or removed.
TEST(SearchResultRows, ListingAndRemovingWhileARunAddsAndAReporterReads) {
  constexpr uint32_t kResults = 100000;
  KEL_SearchReport report(nullptr, nullptr);
  std::mutex lock;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint32_t i = 0; i < kResults; i += 1000) AddResults(&report, i, 1000, 97, &lock);
    done = true;
  });
  std::atomic<uint32_t> badReads{0};
  std::thread reader([&] {
    for (int pass = 0; pass < 3; ++pass) {
      const uint32_t count = report.GetResultCount();
      for (uint32_t i = 0; i < count; ++i) {
        tagKEL_FILE_FIND_RESULT r{};
        if (!report.GetResult(i, &r) || (r.name && r.name[0] != 'f')) badReads++;
      }
    }
  });
  KEL_SearchResultRows rows(&report, &lock);
  size_t removed = 0;
  while (!done.load() || rows.HasMore()) {
    ASSERT_EQ(rows.Update(100), 1);
    // Every tenth update takes out the first listed row and a later one.
    if (rows.GetShownCount() % 1000 == 0 && rows.GetRowCount() > 2) {
      rows.RemoveRange(0, 1);
      rows.RemoveRows({rows.GetRowCount() - 1});
      removed += 2;
    }
  }
  writer.join();
  reader.join();
  EXPECT_EQ(badReads.load(), 0u);
  EXPECT_EQ(rows.GetShownCount(), kResults);
  ASSERT_EQ(rows.GetRowCount() + removed, kResults);
  for (size_t i = 0; i < rows.GetRowCount(); ++i) {
    const KEL_SearchResultRows::Row& row = rows.GetRow(i);
    ASSERT_EQ(std::string(row.record.name), "f" + std::to_string(row.index) + ".txt");
    ASSERT_EQ(rows.GetDirectory(row.record.dirId), "/data/d" + std::to_string(row.index % 97));
    ASSERT_EQ(row.record.size, row.index);
  }
}
