// The classification report in the report database, against the test
// MariaDB: save and load back equal (with and without kept files), names
// with quotes, backslashes, slashes and non-ASCII bytes unchanged, an empty
// report refused, a failed save that leaves nothing, merging loaded
// reports, and the reporter's database save and load with their progress.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/classify/KEL_ClsReporter.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "tests/core/classify/ClsReportFixture.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/SqlTestDb.h"

namespace {

// Records every progress value the report gives.
class ProgressReporter : public KEL_ClsReporter {
 public:
  // Keeps the value, then hands it to the base class, whose own progress GetProgress() is checked
  // for later. Read seen only after WaitForEnd(), since the process may still be adding to it
  // until then.
  void SetProgress(uint32_t percent) override {
    seen.push_back(percent);
    KEL_ClsReporter::SetProgress(percent);
  }
  std::vector<uint32_t> seen;
};

class ClsReportDb : public ::testing::Test {
 protected:
  // The database is emptied before each test, which is what lets the tests expect exact row and
  // table counts. The ASSERT lines end the setup at the first failure, so report_ is filled only
  // once the connection stands.
  void SetUp() override {
    QRX_NEED_TEST_DB(db_);
    ASSERT_TRUE(qrxtest::EmptyTestDb(db_));
    ASSERT_EQ(m_.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
    builder_.Fill(&report_);
  }

  int Count(const std::string& sql) { return static_cast<int>(qrxtest::SqlNumber(&m_, sql)); }
  int ReportTables() { return static_cast<int>(qrxtest::SqlReportTables(&m_)); }
  int ReportRows() { return Count("SELECT COUNT(*) FROM reports"); }
  // The highest id is taken as that of the save just made, so call this before saving another
  // report.
  uint32_t LastId() { return static_cast<uint32_t>(Count("SELECT MAX(id) FROM reports")); }

  qrxtest::TestDb db_;
  KEL_SqlManager m_;
  clsfix::Builder builder_;
  KEL_ClsReport report_{nullptr, nullptr};
};

}  // namespace

TEST_F(ClsReportDb, SavesAndLoadsBackEqualWithAndWithoutFiles) {
  ASSERT_EQ(report_.Save(&m_, nullptr), 1);
  EXPECT_EQ(report_.IsSaved(), 1);
  const uint32_t id = LastId();
  EXPECT_EQ(Count("SELECT status FROM reports WHERE id = " + std::to_string(id)), 1);

  KEL_ClsReport loaded(nullptr, nullptr);
  ASSERT_EQ(loaded.Load(&m_, nullptr, id, 1), 1);
  EXPECT_EQ(loaded.IsLoaded(), 1);
  // Both reports are dumped and the dumps compared, so a difference anywhere in what Dump() covers
  // fails the test.
  EXPECT_EQ(clsfix::Dump(loaded), clsfix::Dump(report_));

  // Notes is referred to by two groups: two class rows, its files under
  // each, and still each file once after a load.
  const std::string classes = KEL_SqlManager::BuildTableName(id, "_classes");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + classes + " WHERE name = 'Notes'"), 2);
  KEL_ClsResultsClass* notes = nullptr;
  ASSERT_EQ(loaded.GetResultsModule()->GetClass("Notes", &notes), 1);
  // The pool must hold as many files as the class counts. If loading added the files once for each
  // of the two class rows, the pool would hold twice as many.
  EXPECT_EQ(notes->GetFilePool()->GetCount(), notes->GetFileCount());

  KEL_ClsReport bare(nullptr, nullptr);
  // With 0 as the last argument the kept files are not loaded, and neither are their directories,
  // so the path hash stays empty. The dumps are compared without files for the same reason.
  ASSERT_EQ(bare.Load(&m_, nullptr, id, 0), 1);
  EXPECT_EQ(clsfix::Dump(bare, false), clsfix::Dump(report_, false));
  EXPECT_EQ(bare.GetPathHash()->GetPathCount(), 0u);

  // The awkward names are stored as their bytes.
  KEL_ClsResultsClass* odd = nullptr;
  ASSERT_EQ(loaded.GetResultsModule()->GetClass(clsfix::kOddClass.c_str(), &odd), 1);
  KEL_ClsResultsGroup* group = nullptr;
  EXPECT_EQ(loaded.GetResultsModule()->GetGroup(clsfix::kOddGroup.c_str(), &group), 1);

  // The same report again is refused; another type is refused on load.
  qrxtest::ReportCapture capture;
  EXPECT_EQ(report_.Save(&m_, nullptr), 0);
  EXPECT_EQ(ReportRows(), 1);
  KEL_ClsReport other(nullptr, nullptr);
  // The table holds a single report, so id + 100 names none, and Load() must return 0.
  EXPECT_EQ(other.Load(&m_, nullptr, id + 100, 1), 0);
}

TEST_F(ClsReportDb, ExportLimitsShapeTheRows) {
  KEL_ClsReporter reporter;
  // One level keeps only the groups directly under the module: the groups table has exactly as
  // many rows as that list, while the classes and directories tables exist but stay empty.
  reporter.SetExportLevels(1);
  ASSERT_EQ(report_.Save(&m_, &reporter), 1);
  const uint32_t id = LastId();
  const uint32_t top = report_.GetResultsModule()->GetGroupList()->GetCount();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + KEL_SqlManager::BuildTableName(id, "_groups")),
            static_cast<int>(top));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + KEL_SqlManager::BuildTableName(id, "_classes")), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + KEL_SqlManager::BuildTableName(id, "_dirs")), 0);

  KEL_ClsReport copy(nullptr, nullptr);
  KEL_ClsReporter noFiles;
  // No files per class leaves the files and directories tables empty, but groups, classes and
  // their totals are still stored, as the comparison without files at the end shows.
  noFiles.SetFilesPerClass(0);
  // The time is part of what tells reports apart. Without a new one this save would be refused as
  // a repeat of the first.
  report_.SetTime("23:59:58");  // another report
  ASSERT_EQ(report_.Save(&m_, &noFiles), 1);
  const uint32_t second = LastId();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + KEL_SqlManager::BuildTableName(second, "_files")), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + KEL_SqlManager::BuildTableName(second, "_dirs")), 0);
  ASSERT_EQ(copy.Load(&m_, nullptr, second, 1), 1);
  EXPECT_EQ(clsfix::Dump(copy, false), clsfix::Dump(report_, false));
}

TEST_F(ClsReportDb, AnEmptyReportOrAFailedSaveLeavesNothing) {
  qrxtest::ReportCapture capture;
  KEL_ClsReport empty(nullptr, nullptr);
  empty.SetDate("2026/01/02");
  empty.SetTime("10:00:00");
  EXPECT_EQ(empty.Save(&m_, nullptr), 0);
  bool said = false;
  for (const auto& r : capture.reports())
    said = said || r.text == "KEL_ClsReport::Save: unable to save an empty report";
  EXPECT_TRUE(said);
  EXPECT_EQ(ReportRows(), 0);
  EXPECT_EQ(ReportTables(), 0);

  // The third kept file of a class is wider than its column: the server
  // refuses that row and the whole save is removed.
  KEL_ClsResultsClass* cls = nullptr;
  ASSERT_EQ(report_.GetResultsModule()->GetClass(clsfix::kOddClass.c_str(), &cls), 1);
  // Starts from an empty pool, so that the order of the rows is known: "f0" and "f1" come ahead of
  // the name of 5000 characters. The save therefore fails when the report's tables already exist,
  // and the count of 0 tables below shows that they are dropped again.
  cls->GetFilePool()->ClearAll();
  for (int i = 0; i < 5; ++i) {
    const std::string name = i == 2 ? std::string(5000, 'w') : "f" + std::to_string(i);
    ASSERT_EQ(cls->GetFilePool()->AddFile(report_.GetMemPool(), 0, name.c_str(), 1, 0, 0, 0,
                                          nullptr),
              1);
  }
  EXPECT_EQ(report_.Save(&m_, nullptr), 0);
  bool fileRow = false;
  // The message must begin with the SQL error and also mention the files table. Otherwise a save
  // that failed earlier, for another reason, would pass the checks below as well.
  for (const auto& r : capture.reports())
    fileRow = fileRow || (r.text.find("Error executing SQL statement") == 0 &&
                          r.text.find("_files") != std::string::npos);
  EXPECT_TRUE(fileRow) << "the file row was refused";
  // A failed save must not mark the report as saved.
  EXPECT_EQ(report_.IsSaved(), 0);
  EXPECT_EQ(ReportRows(), 0);
  EXPECT_EQ(ReportTables(), 0);
}

TEST_F(ClsReportDb, MergingLoadedReportsAddsTotalsAndTrees) {
  ASSERT_EQ(report_.Save(&m_, nullptr), 1);
  const uint32_t first = LastId();
  clsfix::Builder other;
  KEL_ClsReport second(nullptr, nullptr);
  other.Add(&second, "x.txt", 1000);
  other.Add(&second, "y.jpg", 2000);
  second.GetResultsModule()->SetModuleName("Report Fixture");
  second.UpdateResults(nullptr, 1, 1);
  // A time of its own keeps this report from being taken for the first one.
  second.SetTime("00:00:01");
  ASSERT_EQ(second.Save(&m_, nullptr), 1);
  const uint32_t secondId = LastId();

  // The merge works on loaded copies, so report_ stays unchanged and its totals serve as the base
  // for the expected sums: two more files and 1000 + 2000 = 3000 more bytes.
  KEL_ClsReport a(nullptr, nullptr), b(nullptr, nullptr);
  ASSERT_EQ(a.Load(&m_, nullptr, first, 1), 1);
  ASSERT_EQ(b.Load(&m_, nullptr, secondId, 1), 1);
  ASSERT_EQ(a.MergeReport(&b), 1);
  EXPECT_EQ(a.GetTotalFiles(), report_.GetTotalFiles() + 2);
  EXPECT_EQ(a.GetTotalSpace(), report_.GetTotalSpace() + 3000);
  EXPECT_EQ(a.GetResultsModule()->GetTotalFiles(), report_.GetResultsModule()->GetTotalFiles() + 2);
  uint64_t space = 0;
  uint32_t files = 0;
  // In a group path the byte 4 stands before each level. The literals are split because a hex
  // escape takes in every hex digit that follows: in "\x04Docs" the D would become part of the
  // escape.
  ASSERT_EQ(a.GetResultsModule()->GetResults("\x04" "Docs\x04" "Plain", "Notes", &space, &files),
            1);
  KEL_ClsResultsClass* notes = nullptr;
  ASSERT_EQ(report_.GetResultsModule()->GetClass("Notes", &notes), 1);
  EXPECT_EQ(files, notes->GetFileCount() + 1);
  EXPECT_EQ(space, notes->GetTotalSize() + 1000);
  // An empty class name asks for the totals of the group itself. Only "y.jpg" went into "Media",
  // hence one more file and 2000 more bytes, while "x.txt" was counted in "Notes" above.
  ASSERT_EQ(a.GetResultsModule()->GetResults("\x04" "Media", "", &space, &files), 1);
  KEL_ClsResultsGroup* media = nullptr;
  ASSERT_EQ(report_.GetResultsModule()->GetGroup("Media", &media), 1);
  EXPECT_EQ(files, media->GetFileCount() + 1);
  EXPECT_EQ(space, media->GetTotalSize() + 2000);
}

TEST_F(ClsReportDb, ReporterSavesAndLoadsWithProgressPerFileRow) {
  // Works out how many file rows a save writes. A class's files are stored again under each group
  // that refers to it: a class with 3 kept files in two groups counts 6, and one in no group
  // counts 3.
  uint32_t keptFiles = 0;
  for (auto* c = report_.GetResultsModule()->GetClassList()->GetHead(); c; c = c->GetNext()) {
    KEL_ClsResultsGroup::GroupList groups;
    report_.GetResultsModule()->GetClassGroups(c->GetItem(), &groups);
    // Under each group that holds it, or once under the root.
    const uint32_t rows = groups.GetCount() ? groups.GetCount() : 1;
    keptFiles += c->GetItem()->GetFilePool()->GetCount() * rows;
  }
  ProgressReporter saver;
  ASSERT_EQ(saver.StartProcess(&m_, &report_, 0xFFFFFFFFu, KEL_CLS_DB_SAVE), 1);
  // StartProcess() only starts the work, so the status, the progress values and the new id may be
  // read only after this wait.
  ASSERT_TRUE(qrxtest::WaitForEnd(&saver));
  ASSERT_EQ(saver.GetProcessStatus(), 1u);
  EXPECT_EQ(saver.GetStatusString(), "Operation Successfully Completed");
  // One step per file row, rising.
  ASSERT_EQ(saver.seen.size(), keptFiles);
  // Equal neighbours are allowed: with more than 100 rows, whole percentages must repeat. Starting
  // at 1 keeps seen[i - 1] in range.
  for (size_t i = 1; i < saver.seen.size(); ++i) EXPECT_GE(saver.seen[i], saver.seen[i - 1]);
  EXPECT_EQ(saver.GetProgress(), 100u);

  KEL_ClsReport loaded(nullptr, nullptr);
  ProgressReporter loader;
  ASSERT_EQ(loader.StartProcess(&m_, &loaded, LastId(), KEL_CLS_DB_LOAD), 1);
  EXPECT_STREQ(loader.GetOperationName(), "Load");
  ASSERT_TRUE(qrxtest::WaitForEnd(&loader));
  ASSERT_EQ(loader.GetProcessStatus(), 1u);
  // Loading also steps once for each stored row, so the number matches the save even though a file
  // found under two groups ends up in its class only once.
  EXPECT_EQ(loader.seen.size(), keptFiles);
  EXPECT_EQ(clsfix::Dump(loaded), clsfix::Dump(report_));
}
