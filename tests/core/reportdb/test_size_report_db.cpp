// The disk-space report in the report database, against the test MariaDB:
// a save loads back as the native file does with the same limits (quotes,
// backslashes and an action value with "/" unchanged; with ten items per
// level every folder keeps its true totals), the rows' numbering, and an
// empty report, a save failing midway and a report of another type.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeReporter.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "tests/core/diskspace/SizeReportFixture.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace {

using sizefix::Dump;

class SizeReportDb : public ::testing::Test {
 protected:
  void SetUp() override {
    QRX_NEED_TEST_DB(db_);
    ASSERT_TRUE(qrxtest::EmptyTestDb(db_));
    ASSERT_EQ(m_.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
  }
  int64_t Count(const std::string& sql) { return qrxtest::SqlNumber(&m_, sql); }
  int64_t ReportTables() { return qrxtest::SqlReportTables(&m_); }
  int64_t ReportRows() { return Count("SELECT COUNT(*) FROM reports"); }
  uint32_t LastId() { return static_cast<uint32_t>(Count("SELECT MAX(id) FROM reports")); }

  // `report` saved to a native file with the same limits and loaded again:
  // what the database form must give back.
  std::string ThroughFile(KEL_SizeReport* report, KEL_SizeReporter* reporter) {
    qrxtest::TempDir dir;
    EXPECT_EQ(report->Save((dir / "r.qrx").c_str(), reporter), 1);
    KEL_SizeReport loaded(nullptr, nullptr);
    EXPECT_EQ(loaded.Load((dir / "r.qrx").c_str()), 1);
    return Dump(loaded);
  }

  qrxtest::TestDb db_;
  KEL_SqlManager m_;
};

TEST_F(SizeReportDb, SavesAndLoadsBackAsTheFileDoes) {
  KEL_SizeReport report(nullptr, nullptr);
  sizefix::Fill(&report, sizefix::Files());
  report.GetSizeTree()->GetItemList()->first->subtree->AddActionCount();
  KEL_SizeReporter reporter;
  ASSERT_EQ(report.Save(&m_, &reporter), 1);
  EXPECT_EQ(report.IsSaved(), 1);
  EXPECT_EQ(reporter.GetProgressValue(), 100u);
  const uint32_t id = LastId();
  const std::string where = " FROM reports WHERE id = " + std::to_string(id);
  EXPECT_EQ(Count("SELECT type" + where), 202);
  EXPECT_EQ(Count("SELECT status" + where), 1);
  EXPECT_EQ(Count("SELECT files" + where), static_cast<int64_t>(sizefix::Files().size()));
  const std::string dirs = KEL_SqlManager::BuildTableName(id, "_dirs");
  const std::string files = KEL_SqlManager::BuildTableName(id, "_files");
  const std::string actions = KEL_SqlManager::BuildTableName(id, "_actions");
  // The root writes no row: "/" is directory 1 under parent 0.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + dirs + " WHERE pid = 0"), 1);
  EXPECT_EQ(Count("SELECT id FROM " + dirs + " WHERE name = '/'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + files),
            static_cast<int64_t>(sizefix::Files().size()));
  // Names, folders and action values are stored as their bytes.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + files + " WHERE name = 'it''s \"quoted\"'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + files + " WHERE name = 'back\\\\slash'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + dirs + " WHERE name = 'back\\\\dir'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + actions +
                  " WHERE avalue = '/usr/bin/notify --to ''a b''' AND adir = '/home/back\\\\dir'"),
            1);

  KEL_SizeReport loaded(nullptr, nullptr);
  KEL_SizeReporter loadProgress;
  ASSERT_EQ(loaded.Load(&m_, &loadProgress, id), 1);
  EXPECT_EQ(loaded.IsLoaded(), 1);
  EXPECT_EQ(Dump(loaded), Dump(report));
  EXPECT_EQ(loadProgress.GetProgressValue(), 100u);
  // Folders are numbered anew, in row order; next child ids stay 0.
  EXPECT_EQ(loaded.GetSizeTree()->GetItemList()->first->subtree->GetTreeId(), 0u);

  // Ten items per level: what the native file gives with the same limits,
  // so every folder keeps its true totals while listing ten at most.
  KEL_SizeReporter ten;
  ten.SetFilesPerDir(10);
  ASSERT_EQ(report.Save(&m_, &ten), 0);  // the same report is stored once
  report.SetTime("07:08:10");
  ASSERT_EQ(report.Save(&m_, &ten), 1);
  const uint32_t tenId = LastId();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + KEL_SqlManager::BuildTableName(tenId, "_files") +
                  " WHERE did = (SELECT id FROM " +
                  KEL_SqlManager::BuildTableName(tenId, "_dirs") + " WHERE name = 'many')"),
            10);
  KEL_SizeReport limited(nullptr, nullptr);
  ASSERT_EQ(limited.Load(&m_, nullptr, tenId), 1);
  EXPECT_EQ(Dump(limited), ThroughFile(&report, &ten));
  KEL_SizeTree* many = nullptr;
  ASSERT_EQ(limited.GetDirectory("/var/many", &many), 1);
  EXPECT_EQ(many->GetTotalFiles(), 16u);
  EXPECT_EQ(many->GetItemList()->count, 10u);
}

TEST_F(SizeReportDb, TheReporterSavesAndLoadsOnItsThread) {
  KEL_SizeReport report(nullptr, nullptr);
  sizefix::Fill(&report, sizefix::Files());
  KEL_SizeReporter saver;
  ASSERT_EQ(saver.StartProcess(&m_, &report, 0, KEL_SIZE_DB_SAVE), 1);
  EXPECT_STREQ(saver.GetOperationName(), "Export");
  ASSERT_EQ(saver.WaitForEnd(5), 1u) << saver.GetStatusString();
  KEL_SizeReport loaded(nullptr, nullptr);
  KEL_SizeReporter loader;
  ASSERT_EQ(loader.StartProcess(&m_, &loaded, LastId(), KEL_SIZE_DB_LOAD), 1);
  EXPECT_STREQ(loader.GetOperationName(), "Load");
  ASSERT_EQ(loader.WaitForEnd(5), 1u) << loader.GetStatusString();
  EXPECT_EQ(loader.GetProgress(), 100u);
  EXPECT_EQ(Dump(loaded), Dump(report));
}

TEST_F(SizeReportDb, EmptyOrFailedSavesLeaveNothing) {
  qrxtest::ReportCapture capture;
  KEL_SizeReport empty(nullptr, nullptr);
  sizefix::Fill(&empty, {});
  EXPECT_EQ(empty.Save(&m_, nullptr), 0);
  EXPECT_TRUE(capture.Has("KEL_SizeReport::Save: unable to save an empty report", 5));
  EXPECT_EQ(ReportRows(), 0);
  EXPECT_EQ(ReportTables(), 0);

  // A file name wider than its column (as a loaded report may hold): the
  // server refuses that batch midway and the whole save is removed.
  KEL_SizeReport report(nullptr, nullptr);
  sizefix::Fill(&report, sizefix::Files());
  KEL_SizeTree* ann = nullptr;
  ASSERT_EQ(report.GetDirectory("/home/ann", &ann), 1);
  ASSERT_EQ(ann->AddFile(report.GetMemPool(), std::string(5000, 'w').c_str(), 1, 0, 0, nullptr),
            1);
  capture.Clear();
  EXPECT_EQ(report.Save(&m_, nullptr), 0);
  EXPECT_TRUE(capture.HasSubstring("Error executing SQL statement"));
  EXPECT_EQ(report.IsSaved(), 0);
  EXPECT_EQ(ReportRows(), 0);
  EXPECT_EQ(ReportTables(), 0);

  // A report of another type is refused on load.
  uint32_t other = 0;
  ASSERT_EQ(m_.CreateReport(208, "01/02/2026", "03:04:05", "h", "u", "t", "l", 1, 1, "", "",
                            &other),
            1);
  ASSERT_EQ(m_.CloseReport(other), 1);
  KEL_SizeReport loaded(nullptr, nullptr);
  capture.Clear();
  EXPECT_EQ(loaded.Load(&m_, nullptr, other), 0);
  EXPECT_TRUE(capture.Has("KEL_SizeReport::Load: invalid report type - 208", 5));
}

}  // namespace
