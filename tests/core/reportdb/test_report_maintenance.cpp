// The maintenance thread against the real test MariaDB: backup, clear and
// restore of reports of every type, imports that store a report once,
// the export file names, restores that must not empty the database, a
// backup that writes all but the one report it could not save and names
// it, and a stop in the middle of a backup.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/config/libquor.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/reportdb/KEL_SqlReportList.h"
#include "core/reportdb/KEL_SqlReporter.h"
#include "core/search/KEL_SearchReport.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/core/duplicates/DupFixture.h"
#include "tests/core/reportdb/ReportDbRig.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/RunToEnd.h"

namespace {

using Clock = std::chrono::steady_clock;

class Maintenance : public dbrig::Rig {
 protected:
  void TearDown() override { KEL_FaultDisarmAll(); }

  // Runs one operation to its end on a reporter of its own.
  template <class Start>
  uint32_t Run(Start start, KEL_SqlManager* m = nullptr) {
    KEL_SqlReporter reporter(&product_, &user_, m ? m : &m_);
    if (!start(reporter)) return 99;
    return qrxtest::EndStatus(&reporter);
  }
  uint32_t Backup(const std::string& dir) {
    return Run([&](KEL_SqlReporter& r) { return r.BackupDatabase(dir.c_str()); });
  }
  uint32_t Restore(const std::string& dir) {
    return Run([&](KEL_SqlReporter& r) { return r.RestoreDatabase(dir.c_str()); });
  }
  uint32_t Import(const std::vector<std::string>& files) {
    return Run([&](KEL_SqlReporter& r) { return r.ImportReports(files); });
  }
  // The contents of a folder's report files, without their names (the ids
  // change in a restore).
  static std::multiset<std::string> Contents(const std::string& dir) {
    std::multiset<std::string> out;
    for (const auto& [name, content] : Folder(dir)) out.insert(content);
    return out;
  }
};

TEST_F(Maintenance, BackupClearRestoreBringsEveryTypeBackAndImportStoresOnce) {
  SaveAllTypes();
  const std::vector<uint32_t> before = Ids();
  ASSERT_EQ(before.size(), 5u);

  qrxtest::TempDir first;
  ASSERT_EQ(Backup(first.path()), KEL_STATE_COMPLETED);
  const auto files = Folder(first.path());
  ASSERT_EQ(files.size(), 5u);
  std::set<uint32_t> types;
  for (uint32_t id : before) {
    const std::string file = KEL_SqlReporter::BuildReportFileName(first.path(), id);
    ASSERT_TRUE(files.count(file.substr(file.rfind('/') + 1))) << file;
    EXPECT_EQ(Mode(file), 0600u);
    uint32_t type = 0;
    ASSERT_EQ(KEL_QuorGetReportType(file.c_str(), &type), 1);
    types.insert(type);
  }
  EXPECT_EQ(types, (std::set<uint32_t>{201, 202, 203, 204, 208}));

  // Clear empties the database, the table "reports" included.
  KEL_SqlReporter clear(&product_, &user_, &m_);
  ASSERT_EQ(clear.ClearDatabase(), 1);
  EXPECT_EQ(qrxtest::EndStatus(&clear), KEL_STATE_COMPLETED);
  EXPECT_EQ(m_.IsTableExists("reports"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                  "DATABASE() AND table_name LIKE 'rp\\_%'"),
            0);

  ASSERT_EQ(Restore(first.path()), KEL_STATE_COMPLETED);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE status = 1"), 5);

  // Loaded back by the engines and written again, every report gives the
  // same file: the same rows and totals came back.
  qrxtest::TempDir second;
  ASSERT_EQ(Backup(second.path()), KEL_STATE_COMPLETED);
  EXPECT_EQ(Contents(second.path()), Contents(first.path()));

  // The duplicate report compares equal field by field too.
  KEL_DupReport original(&product_, &user_);
  const std::string dupFile = [&] {
    for (const auto& [name, content] : files) {
      uint32_t type = 0;
      const std::string path = first / name;
      if (KEL_QuorGetReportType(path.c_str(), &type) && type == 201) return path;
    }
    return std::string();
  }();
  ASSERT_EQ(original.Load(dupFile.c_str()), 1);
  const int64_t dupId = Count("SELECT id FROM reports WHERE type = 201");
  KEL_DupReport back(&product_, &user_);
  ASSERT_EQ(back.Load(&m_, static_cast<uint32_t>(dupId)), 1);
  EXPECT_EQ(duptest::Describe(back), duptest::Describe(original));

  // A report already stored is not stored again; twice in one import
  // neither.
  const std::vector<uint32_t> restored = Ids();
  EXPECT_EQ(Import({dupFile, dupFile}), KEL_STATE_COMPLETED);
  EXPECT_EQ(Ids(), restored);
  KEL_SqlReporter remove(&product_, &user_, &m_);
  ASSERT_EQ(remove.DeleteReports({static_cast<uint32_t>(dupId)}), 1);
  EXPECT_EQ(qrxtest::EndStatus(&remove), KEL_STATE_COMPLETED);
  EXPECT_EQ(Import({dupFile, dupFile}), KEL_STATE_COMPLETED);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE type = 201"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 5);
}

// Reports saved by the engines themselves and their native files name the
// same report: importing the files stores nothing again. Another report of
// the same engine, second and host (another title) is its own report.
TEST_F(Maintenance, ImportTellsAStoredReportFromAnotherOfTheSameSecond) {
  SaveAllTypes();
  const std::vector<uint32_t> before = Ids();
  ASSERT_EQ(before.size(), 5u);
  qrxtest::TempDir dir;
  ASSERT_EQ(Backup(dir.path()), KEL_STATE_COMPLETED);
  std::vector<std::string> files;
  std::string searchFile;
  for (const auto& [name, content] : Folder(dir.path())) {
    files.push_back(dir / name);
    uint32_t type = 0;
    if (KEL_QuorGetReportType(files.back().c_str(), &type) && type == 208)
      searchFile = files.back();
  }
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(Import(files), KEL_STATE_COMPLETED);
  EXPECT_EQ(Ids(), before);

  KEL_SearchReport other(&product_, &user_);
  ASSERT_EQ(other.Load(searchFile.c_str()), 1);
  const std::string time = other.GetTime();
  other.SetReportTitle("another search");
  qrxtest::TempDir elsewhere;
  const std::string otherFile = elsewhere / "other.qzr";
  ASSERT_EQ(other.Save(otherFile.c_str(), nullptr), 1);
  EXPECT_EQ(Import({otherFile, otherFile}), KEL_STATE_COMPLETED);
  const std::vector<uint32_t> after = Ids();
  ASSERT_EQ(after.size(), 6u);
  KEL_SearchReport back(&product_, &user_);
  ASSERT_EQ(back.Load(&m_, nullptr, after.back()), 1);
  EXPECT_EQ(std::string(back.GetReportTitle()), "another search");
  EXPECT_EQ(std::string(back.GetTime()), time);
  EXPECT_EQ(back.GetResultCount(), 2u);
}

TEST_F(Maintenance, ClearStopsAtAReportItCannotDeleteAndLeavesNoOrphanTables) {
  SaveAllTypes();
  const std::vector<uint32_t> before = Ids();
  ASSERT_EQ(before.size(), 5u);
  qrxtest::TempDir saved;
  ASSERT_EQ(Backup(saved.path()), KEL_STATE_COMPLETED);
  // Tables named rp_<id>_ with no row of that id in "reports".
  const std::string orphans =
      "SELECT COUNT(*) FROM information_schema.tables t WHERE t.table_schema = DATABASE() "
      "AND t.table_name LIKE 'rp\\_%' AND NOT EXISTS (SELECT 1 FROM reports r WHERE "
      "t.table_name LIKE CONCAT('rp\\_', r.id, '\\_%'))";
  ASSERT_EQ(Count(orphans), 0);

  // The database refuses to delete the row of one report in the middle of
  // the list (newest first): the clear deletes the ones before it, then
  // stops there, naming it.
  KEL_SqlReportList list;
  ASSERT_EQ(list.Load(&m_, KEL_SQL_ANY, KEL_SQL_ANY, 1), 1);
  ASSERT_EQ(list.GetCount(), 5u);
  const uint32_t held = list.GetItem(2)->GetReportId();
  const std::string trigger =
      "CREATE TRIGGER hold_report BEFORE DELETE ON reports FOR EACH ROW IF OLD.id = " +
      std::to_string(held) + " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'held'; END IF";
  ASSERT_EQ(m_.ExecuteQuery(trigger.c_str()), 1);
  {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(Run([](KEL_SqlReporter& r) { return r.ClearDatabase(); }), KEL_STATE_FAILED);
    EXPECT_TRUE(capture.HasSubstring("Cannot delete report " + std::to_string(held)));
  }
  ASSERT_EQ(m_.IsTableExists("reports"), 1);
  std::vector<uint32_t> left;
  for (size_t i = 2; i < 5; ++i) left.push_back(list.GetItem(i)->GetReportId());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Ids(), left);
  EXPECT_EQ(Count(orphans), 0);
  // The reports after it are whole and listed complete; the one it lost
  // tables of is not.
  for (size_t i = 3; i < 5; ++i) {
    const uint32_t id = list.GetItem(i)->GetReportId();
    EXPECT_EQ(m_.IsTableExists(KEL_SqlManager::BuildTableName(id, "_props").c_str()), 1) << id;
  }
  KEL_SqlReportList listed;
  ASSERT_EQ(listed.Load(&m_, KEL_SQL_ANY, 1, 1), 1);
  std::vector<uint32_t> complete;
  for (size_t i = 0; i < listed.GetCount(); ++i) complete.push_back(listed.GetItem(i)->GetReportId());
  std::sort(complete.begin(), complete.end());
  std::vector<uint32_t> after = {left[0], left[1], left[2]};
  after.erase(std::find(after.begin(), after.end(), held));
  EXPECT_EQ(complete, after);

  // A restore empties the database first: it fails the same way and leaves
  // the same consistent state.
  {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(Restore(saved.path()), KEL_STATE_FAILED);
    EXPECT_TRUE(capture.HasSubstring("Cannot delete report " + std::to_string(held)));
  }
  EXPECT_EQ(Count(orphans), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 3);

  // Once the row may go, the restore brings all five back under fresh ids
  // that no leftover table shares.
  ASSERT_EQ(m_.ExecuteQuery("DROP TRIGGER hold_report"), 1);
  ASSERT_EQ(Restore(saved.path()), KEL_STATE_COMPLETED);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE status = 1"), 5);
  EXPECT_EQ(Count(orphans), 0);
  qrxtest::TempDir again;
  ASSERT_EQ(Backup(again.path()), KEL_STATE_COMPLETED);
  EXPECT_EQ(Contents(again.path()), Contents(saved.path()));
}

TEST_F(Maintenance, ExportNamesFilesByIdAndKeepsWhatIsThereOnFailure) {
  SaveSearch();
  qrxtest::TempDir dir;
  ASSERT_EQ(Backup(dir.path()), KEL_STATE_COMPLETED);
  const std::string file = dir / qrxtest::ListDir(dir.path()).front();

  // Report ids 42 and 123456: the next rows the database numbers.
  ASSERT_EQ(m_.ExecuteQuery("DELETE FROM reports"), 1);
  ASSERT_EQ(m_.ExecuteQuery("ALTER TABLE reports AUTO_INCREMENT = 42"), 1);
  ASSERT_EQ(Import({file}), KEL_STATE_COMPLETED);
  ASSERT_EQ(Ids(), std::vector<uint32_t>{42});
  SaveSearch("11:11:11");
  ASSERT_EQ(m_.ExecuteQuery("UPDATE reports SET id = 123456 WHERE id <> 42"), 1);
  ASSERT_EQ(m_.ExecuteQuery("RENAME TABLE rp_43_props TO rp_123456_props, rp_43_dirs TO "
                            "rp_123456_dirs, rp_43_results TO rp_123456_results"),
            1);

  qrxtest::TempDir out;
  out.WriteFile("quorix_report_0042.qzr", "older file");
  KEL_SqlReporter exporter(&product_, &user_, &m_);
  ASSERT_EQ(exporter.ExportReports({42, 123456, 7}, out.path().c_str()), 1);
  EXPECT_EQ(exporter.GetOperationName(), std::string("Export"));
  EXPECT_EQ(exporter.IsStageProgressReported(), 1);
  {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(qrxtest::EndStatus(&exporter), KEL_STATE_FAILED);
    EXPECT_TRUE(capture.Has("Cannot export report 7"));
    EXPECT_TRUE(capture.Has("Export failed for 1 of 3 reports"));
  }
  EXPECT_EQ(exporter.GetStatusString(), "Operation Failed");
  // The older file keeps its name and bytes; the new one takes a free name.
  EXPECT_EQ(qrxtest::ListDir(out.path()),
            (std::vector<std::string>{"quorix_report_0042.qzr", "quorix_report_0042_2.qzr",
                                      "quorix_report_123456.qzr"}));
  EXPECT_EQ(qrxtest::ReadFile(out / "quorix_report_0042.qzr"), "older file");
  EXPECT_EQ(qrxtest::ReadFile(out / "quorix_report_0042_2.qzr"), qrxtest::ReadFile(file));
  EXPECT_EQ(Mode(out / "quorix_report_0042_2.qzr"), 0600u);
  EXPECT_EQ(Mode(out / "quorix_report_123456.qzr"), 0600u);

  // A folder that does not exist: refused before the thread starts.
  KEL_SqlReporter nowhere(&product_, &user_, &m_);
  const std::string missing = out / "missing";
  {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(nowhere.ExportReports({42}, missing.c_str()), 0);
    EXPECT_TRUE(capture.Has("Directory does not exist - " + missing));
  }
  EXPECT_EQ(nowhere.GetProcessStatus(), KEL_STATE_PENDING);
  EXPECT_EQ(nowhere.BackupDatabase(missing.c_str()), 0);
  EXPECT_EQ(nowhere.RestoreDatabase(missing.c_str()), 0);
  EXPECT_EQ(KEL_SqlReporter::BuildReportFileName("/x", 42), "/x/quorix_report_0042.qzr");
  EXPECT_EQ(KEL_SqlReporter::BuildReportFileName("/x/", 123456), "/x/quorix_report_123456.qzr");
}

TEST_F(Maintenance, RestoreThatCannotBeDoneLeavesTheDatabaseUntouched) {
  SaveDuplicates();
  SaveSearch();
  qrxtest::TempDir good;
  ASSERT_EQ(Backup(good.path()), KEL_STATE_COMPLETED);
  const auto goodFiles = qrxtest::ListDir(good.path());
  ASSERT_EQ(goodFiles.size(), 2u);
  const std::vector<uint32_t> stored = Ids();

  qrxtest::TempDir empty;
  qrxtest::TempDir unlisted;
  qrxtest::TempDir damaged;
  for (const auto& name : goodFiles)
    damaged.WriteFile(name, qrxtest::ReadFile(good / name));
  const std::string whole = qrxtest::ReadFile(good / goodFiles.back());
  damaged.WriteFile("quorix_report_9999.qzr", whole.substr(0, whole.size() / 2));
  qrxtest::TempDir foreign;
  foreign.WriteFile("quorix_report_0001.qzr", qrxtest::ReadFile(good / goodFiles.front()));
  foreign.WriteFile("quorix_report_0002.qzr", "not a report at all\n");

  struct Case {
    const char* what;
    std::string dir;
    bool unreadable;
    const char* report;  // part of a report the failure gives
  };
  const std::vector<Case> cases = {
      {"no report in the folder", empty.path(), false, "Cannot parse the reports directory - "},
      {"folder cannot be listed", unlisted.path(), true, "Cannot parse the reports directory - "},
      {"one truncated file", damaged.path(), false, "quorix_report_9999.qzr"},
      {"one foreign file", foreign.path(), false, "quorix_report_0002.qzr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qrxtest::ReportCapture capture;
    if (c.unreadable) KEL_FaultArm(KEL_FAULT_DIRREAD, 1, EACCES, 0);
    EXPECT_EQ(Restore(c.dir), KEL_STATE_FAILED);
    KEL_FaultDisarmAll();
    EXPECT_TRUE(capture.HasSubstring(c.report));
    EXPECT_EQ(Ids(), stored);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE status = 1"), 2);
  }

  // The database refuses the second file (a title that is not text): the
  // first stays restored and the restore ends failed.
  KEL_DupReport refused(&product_, &user_);
  ASSERT_EQ(refused.Load((good / goodFiles.front()).c_str()), 1);
  refused.SetReportTitle("\xff\xfe not text");
  qrxtest::TempDir partly;
  partly.WriteFile("a.qzr", qrxtest::ReadFile(good / goodFiles.back()));
  ASSERT_EQ(refused.Save((partly / "b.qzr").c_str()), 1);
  uint32_t firstType = 0;
  ASSERT_EQ(KEL_QuorGetReportType((partly / "a.qzr").c_str(), &firstType), 1);
  {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(Restore(partly.path()), KEL_STATE_FAILED);
    EXPECT_TRUE(capture.HasSubstring("b.qzr"));
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 1);
  EXPECT_EQ(Count("SELECT type FROM reports WHERE status = 1"), firstType);
}

// A backup of every report type in which one file was cut short or had one
// byte changed (in its header, its body or its end line): the restore
// refuses it before it touches the database, which keeps every report.
TEST_F(Maintenance, RestoreRefusesEveryDamagedBackupFile) {
  SaveAllTypes();
  qrxtest::TempDir good;
  ASSERT_EQ(Backup(good.path()), KEL_STATE_COMPLETED);
  const auto names = qrxtest::ListDir(good.path());
  ASSERT_EQ(names.size(), 5u);
  const std::vector<uint32_t> stored = Ids();
  for (const std::string& name : names) {
    for (const qrxtest::DamagedCopy& d : qrxtest::DamagedCopies(qrxtest::ReadFile(good / name))) {
      SCOPED_TRACE(name + ", " + d.what);
      qrxtest::TempDir backup;
      for (const std::string& other : names)
        backup.WriteFile(other, qrxtest::ReadFile(good / other));
      backup.WriteFile(name, d.bytes);
      qrxtest::ReportCapture capture;
      EXPECT_EQ(Restore(backup.path()), KEL_STATE_FAILED);
      EXPECT_TRUE(capture.HasSubstring("Cannot restore the report file - " + (backup / name)));
      EXPECT_EQ(Ids(), stored);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE status = 1"), 5);
    }
  }
}

TEST_F(Maintenance, BackupSavesAllButTheUnreadableReportAndNamesIt) {
  SaveDuplicates();
  SaveDuplicates("10:00:09");
  SaveSearch();
  const std::vector<uint32_t> ids = Ids();
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_EQ(m_.DeleteTable(KEL_SqlManager::BuildTableName(ids[1], "_sets").c_str()), 1);

  qrxtest::TempDir dir;
  KEL_SqlReporter backup(&product_, &user_, &m_);
  EXPECT_EQ(backup.GetOperationName(), std::string("Operation"));
  ASSERT_EQ(backup.BackupDatabase(dir.path().c_str()), 1);
  EXPECT_EQ(backup.GetOperationName(), std::string("Backup"));
  {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(qrxtest::EndStatus(&backup), KEL_STATE_FAILED);
    EXPECT_TRUE(capture.Has("Cannot save report " + std::to_string(ids[1])));
    EXPECT_TRUE(capture.Has("Backup failed for 1 of 3 reports"));
  }
  EXPECT_EQ(backup.GetFailedCount(), 1u);
  // The reports it could read are written all the same, each whole.
  const std::vector<std::string> written = qrxtest::ListDir(dir.path());
  EXPECT_EQ(std::set<std::string>(written.begin(), written.end()),
            (std::set<std::string>{KEL_SqlReporter::BuildReportFileName("", ids[0]),
                                   KEL_SqlReporter::BuildReportFileName("", ids[2])}));
  KEL_DupReport first(&product_, &user_);
  EXPECT_EQ(first.Load((dir / KEL_SqlReporter::BuildReportFileName("", ids[0])).c_str()), 1);
  KEL_SearchReport last(&product_, &user_);
  EXPECT_EQ(last.Load((dir / KEL_SqlReporter::BuildReportFileName("", ids[2])).c_str()), 1);
  // One operation per reporter.
  {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(backup.ClearDatabase(), 0);
    EXPECT_TRUE(capture.Has("KEL_SqlReporter::StartExport: already running."));
  }
  EXPECT_EQ(backup.GetProcessStatus(), KEL_STATE_FAILED);
}

TEST_F(Maintenance, ClearAndDeleteWithoutStagesAndAClearOfNothing) {
  SaveSearch();
  SaveSearch("10:20:30");
  const std::vector<uint32_t> ids = Ids();
  KEL_SqlReporter remove(&product_, &user_, &m_);
  ASSERT_EQ(remove.DeleteReports({ids[0], 999999}), 1);
  EXPECT_EQ(remove.GetOperationName(), std::string("Delete"));
  EXPECT_EQ(remove.IsStageProgressReported(), 0);
  EXPECT_EQ(qrxtest::EndStatus(&remove), KEL_STATE_FAILED);  // 999999 is not there
  EXPECT_EQ(Ids(), std::vector<uint32_t>{ids[1]});

  KEL_SqlReporter clear(&product_, &user_, &m_);
  ASSERT_EQ(clear.ClearDatabase(), 1);
  EXPECT_EQ(clear.GetOperationName(), std::string("Operation"));
  EXPECT_EQ(clear.IsStageProgressReported(), 0);
  EXPECT_EQ(qrxtest::EndStatus(&clear), KEL_STATE_COMPLETED);
  EXPECT_EQ(clear.GetProgress(), 100u);
  EXPECT_EQ(clear.GetStatusString(), "Operation Successfully Completed");
  EXPECT_EQ(clear.GetRepStatus(), 1u);
  EXPECT_EQ(m_.IsTableExists("reports"), 0);
  // Nothing left to clear: done at once.
  EXPECT_EQ(Run([](KEL_SqlReporter& r) { return r.ClearDatabase(); }), KEL_STATE_COMPLETED);
}

// A backup into a folder whose file system is full (the folder is its
// mount point, so the new set is written inside it): it fails, and the
// folder holds the old file byte for byte and nothing else.
TEST_F(Maintenance, BackupOntoAFullFileSystemFailsAndKeepsTheOldFiles) {
  SaveSearch("10:00:05", 3000);
  SaveSearch("10:00:06", 3000);
  qrxtest::TempDir dir;
  const std::string mountPoint = dir / "small";
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs mount here";
  dir.WriteFile("small/quorix_report_0001.qzr", "an older backup");
  {
    std::ofstream filler(mountPoint + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  {
    KEL_SqlReporter reporter(&product_, &user_, &m_);
    ASSERT_EQ(reporter.BackupDatabase(mountPoint.c_str(), 1), 1);
    qrxtest::ReportCapture capture;
    EXPECT_EQ(qrxtest::EndStatus(&reporter), KEL_STATE_FAILED);
    EXPECT_NE(reporter.GetStatusString(), "Operation Successfully Completed");
  }
  ::unlink((mountPoint + "/filler").c_str());
  EXPECT_EQ(qrxtest::ListDir(mountPoint), std::vector<std::string>{"quorix_report_0001.qzr"});
  EXPECT_EQ(qrxtest::ReadFile(mountPoint + "/quorix_report_0001.qzr"), "an older backup");
  EXPECT_EQ(::umount2(mountPoint.c_str(), MNT_DETACH), 0);
}

TEST_F(Maintenance, StopInTheMiddleOfABackupEndsSoonAndLeavesEverythingWhole) {
  constexpr int kReports = 40;
  for (int i = 0; i < kReports; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "12:%02d:%02d", i / 60, i % 60);
    SaveSearch(time, 3000);
  }
  qrxtest::TempDir dir;
  dir.WriteFile("quorix_report_0001.qzr", "an older backup");
  auto reporter = std::make_unique<KEL_SqlReporter>(&product_, &user_, &m_);
  ASSERT_EQ(reporter->BackupDatabase(dir.path().c_str(), 1), 1);
  while (reporter->GetProgress() < 10 && reporter->GetProcessStatus() == KEL_STATE_RUNNING)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(reporter->GetProcessStatus(), KEL_STATE_RUNNING);
  const auto start = Clock::now();
  EXPECT_EQ(reporter->StopAll(), 1);
  const auto took = Clock::now() - start;
  EXPECT_EQ(reporter->GetProcessStatus(), KEL_STATE_FAILED);
  EXPECT_EQ(reporter->GetStatusString(), "Operation Canceled");
  // A generous bound for a loaded machine; the stop itself is checked
  // every 100 ms.
  EXPECT_LT(took, std::chrono::seconds(3));
  std::printf("stop took %lld ms\n", static_cast<long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  reporter.reset();

  // The folder as it was: the old file kept, nothing new, nothing left over.
  EXPECT_EQ(qrxtest::ListDir(dir.path()), std::vector<std::string>{"quorix_report_0001.qzr"});
  EXPECT_EQ(qrxtest::ReadFile(dir / "quorix_report_0001.qzr"), "an older backup");
  // Every stored report is whole (a fresh connection: the stop may have
  // closed the one it cancelled).
  KEL_SqlManager fresh;
  ASSERT_EQ(Connect(&fresh), 1);
  const std::vector<uint32_t> ids = Ids(&fresh);
  ASSERT_EQ(ids.size(), static_cast<size_t>(kReports));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE status = 1", &fresh), kReports);
  for (uint32_t id : {ids.front(), ids.back()}) {
    KEL_SearchReport report(&product_, &user_);
    ASSERT_EQ(report.Load(&fresh, nullptr, id), 1);
    EXPECT_EQ(report.GetResultCount(), 3000u);
  }
}

// A backup replaces the folder's files only once every report was
// written: a backup that fails keeps the old files byte for byte and
// leaves no temporary folder, beside the chosen folder or in it.
// A backup writes every report it can read; the older files of the folder
// go (when asked) only when every report was written.
TEST_F(Maintenance, BackupWritesTheReadableReportsAndKeepsOldFilesWhenOneFails) {
  SaveSearch();
  SaveSearch("10:20:30");
  const std::vector<uint32_t> ids = Ids();
  ASSERT_EQ(ids.size(), 2u);
  const std::string same = KEL_SqlReporter::BuildReportFileName("", ids[0]);
  // Where the new copy of the first report goes beside a kept old file.
  const std::string sameFree = same.substr(0, same.size() - 4) + "_2.qzr";
  struct Case {
    const char* name;
    int replaceOld;
    bool breakOne;  // a report that cannot be read
    bool written;
  };
  const Case cases[] = {{"keep old, whole", 0, false, true},
                        {"replace old, whole", 1, false, true},
                        {"keep old, a report fails", 0, true, false},
                        {"replace old, a report fails", 1, true, false}};
  for (const Case& c : cases) {
    qrxtest::TempDir parent;
    const std::string dir = parent.WriteFile("chosen/quorix_report_9999.qzr", "old one");
    const std::string chosen = dir.substr(0, dir.rfind('/'));
    parent.WriteFile("chosen/" + same, "old copy of the first report");
    parent.WriteFile("chosen/notes.txt", "kept");
    const std::string hidden = KEL_SqlManager::BuildTableName(ids[1], "_results");
    if (c.breakOne) {
      ASSERT_EQ(m_.ExecuteDirect(("RENAME TABLE " + hidden + " TO hidden_results").c_str()), 1);
    }
    EXPECT_EQ(Run([&](KEL_SqlReporter& r) { return r.BackupDatabase(chosen.c_str(), c.replaceOld); }),
              c.written ? KEL_STATE_COMPLETED : KEL_STATE_FAILED)
        << c.name;
    if (c.breakOne) {
      ASSERT_EQ(m_.ExecuteDirect(("RENAME TABLE hidden_results TO " + hidden).c_str()), 1);
    }
    std::set<std::string> want = {"notes.txt", same};
    if (!c.written || !c.replaceOld) want.insert("quorix_report_9999.qzr");
    if (c.written) want.insert(KEL_SqlReporter::BuildReportFileName("", ids[1]));
    if (!c.replaceOld) want.insert(sameFree);
    const std::vector<std::string> have = qrxtest::ListDir(chosen);
    EXPECT_EQ(std::set<std::string>(have.begin(), have.end()), want) << c.name;
    EXPECT_EQ(qrxtest::ListDir(parent.path()), std::vector<std::string>{"chosen"}) << c.name;
    // The readable report is written either way.
    KEL_SearchReport report(&product_, &user_);
    EXPECT_EQ(report.Load((chosen + "/" + (c.replaceOld ? same : sameFree)).c_str()), 1) << c.name;
    if (!c.replaceOld) {
      EXPECT_EQ(qrxtest::ReadFile(chosen + "/" + same), "old copy of the first report") << c.name;
    }
    if (!c.written) {
      EXPECT_EQ(qrxtest::ReadFile(chosen + "/quorix_report_9999.qzr"), "old one") << c.name;
    }
  }
}

// An unfinished row (status 0) of a save that died, as older databases
// hold them too: never a stored copy, never backed up or charted; the next
// save of the same report and the sweep remove it with its tables, while
// a row another connection is saving right now stays.
TEST_F(Maintenance, UnfinishedRowsNeverCountAndGoWithTheNextSaveOrTheSweep) {
  auto insertUnfinished = [&](const char* time, const char* host) {
    KEL_SqlParams p;
    p.AddText(std::string("2026-01-06 ") + time).AddText(host);
    EXPECT_EQ(m_.ExecuteDirect("INSERT INTO reports (type, status, dt, hname, uname, title, label, "
                               "files, space, idescr, isig) VALUES (208, 0, ?, ?, 'me', 't', '', 3, "
                               "3, '/in', 'S1')",
                               &p),
              1);
    const uint32_t id = static_cast<uint32_t>(Count("SELECT MAX(id) FROM reports"));
    EXPECT_EQ(m_.CreateTable(KEL_SqlManager::BuildTableName(id, "_results").c_str(), "SearchResults"), 1);
    return id;
  };
  const uint32_t dead = insertUnfinished("10:00:05", "host-s");
  EXPECT_EQ(m_.IsReportExists(208, "06/01/2026", "10:00:05", "host-s"), 0);
  qrxtest::TempDir dir;
  EXPECT_EQ(Backup(dir.path()), KEL_STATE_COMPLETED);
  EXPECT_TRUE(qrxtest::ListDir(dir.path()).empty());

  // The save of the same report goes through and replaces it.
  SaveSearch("10:00:05");
  EXPECT_EQ(m_.IsReportExists(208, "06/01/2026", "10:00:05", "host-s"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE status = 0"), 0);
  EXPECT_EQ(m_.IsTableExists(KEL_SqlManager::BuildTableName(dead, "_results").c_str()), 0);

  // The sweep: a dead save's row goes, a running save keeps its own.
  const uint32_t gone = insertUnfinished("11:00:00", "host-s");
  KEL_SqlManager saver;
  ASSERT_EQ(Connect(&saver), 1);
  uint32_t running = 0;
  ASSERT_EQ(saver.CreateReport(208, "06/01/2026", "12:00:00", "host-s", "me", "t", "", 3, 3, "/in",
                               "S1", &running),
            1);
  uint32_t removed = 99;
  EXPECT_EQ(m_.RemoveUnfinishedReports(&removed), 1);
  EXPECT_EQ(removed, 1u);
  EXPECT_EQ(m_.IsTableExists(KEL_SqlManager::BuildTableName(gone, "_results").c_str()), 0);
  std::vector<uint32_t> left = Ids();
  EXPECT_EQ(std::count(left.begin(), left.end(), gone), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), running), 1);
  EXPECT_EQ(saver.CleanupReport(running), 1);
}

// A restore stopped in the middle: the reports restored before the stop
// stay whole, the one it cut is gone with its tables, and no unfinished
// row is left.
TEST_F(Maintenance, RestoreStoppedHalfWayKeepsWholeReportsOnly) {
  constexpr int kReports = 12;
  for (int i = 0; i < kReports; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "13:%02d:%02d", i / 60, i % 60);
    SaveSearch(time, 20000);
  }
  qrxtest::TempDir saved;
  ASSERT_EQ(Backup(saved.path()), KEL_STATE_COMPLETED);
  // The reporter connects again with the user's settings after the stop.
  user_.SetOdbcDataSource(db_.dsn.c_str());
  user_.SetOdbcUser(db_.user.c_str());
  user_.SetOdbcPassword(db_.password.c_str());
  auto reporter = std::make_unique<KEL_SqlReporter>(&product_, &user_, &m_);
  ASSERT_EQ(reporter->RestoreDatabase(saved.path().c_str()), 1);
  // Stopped while a report after the first is being written.
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < until && reporter->GetProcessStatus() == KEL_STATE_RUNNING &&
         !(reporter->GetStatusString().rfind("Restoring Report 3 ", 0) == 0 &&
           reporter->GetStageProgress() > 0))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(reporter->GetProcessStatus(), KEL_STATE_RUNNING);
  reporter->StopAll();
  EXPECT_EQ(reporter->GetProcessStatus(), KEL_STATE_FAILED);
  EXPECT_EQ(reporter->GetStatusString(), "Operation Canceled");
  reporter.reset();

  ExpectWholeSearchReportsOnly(kReports, 20000);
}

}  // namespace

namespace {

// Ids start again at 1 after a clear: a second backup into the same folder
// meets the names of the first. Kept, the old files stay whole beside the
// new ones and the folder restores every report; replaced, only the new
// set is left.
TEST_F(Maintenance, ABackupAfterAClearKeepsOrReplacesTheEarlierBackupAsChosen) {
  struct Case {
    const char* name;
    int replaceOld;
    size_t files;
    int64_t restored;
  } cases[] = {{"keep", 0, 3, 3}, {"replace", 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clear = [&] {
      KEL_SqlReporter r(&product_, &user_, &m_);
      ASSERT_EQ(r.ClearDatabase(), 1);
      ASSERT_EQ(qrxtest::EndStatus(&r), KEL_STATE_COMPLETED);
      ASSERT_EQ(m_.InitDatabase(), 1);
    };
    clear();
    SaveSearch("01:00:00");
    SaveSearch("02:00:00");
    qrxtest::TempDir folder;
    ASSERT_EQ(Backup(folder.path()), KEL_STATE_COMPLETED);
    const auto first = Folder(folder.path());
    ASSERT_EQ(first.size(), 2u);

    clear();
    SaveSearch("03:00:00");
    ASSERT_EQ(Ids(), std::vector<uint32_t>{1});
    ASSERT_EQ(Run([&](KEL_SqlReporter& r) {
                return r.BackupDatabase(folder.path().c_str(), c.replaceOld);
              }),
              KEL_STATE_COMPLETED);
    const auto second = Folder(folder.path());
    EXPECT_EQ(second.size(), c.files);
    for (const auto& [name, content] : first) {
      if (c.replaceOld) {
        EXPECT_NE(second.count(name) ? second.at(name) : "", content) << name;
      } else {
        ASSERT_TRUE(second.count(name)) << name;
        EXPECT_EQ(second.at(name), content) << name;
      }
    }
    ASSERT_EQ(Restore(folder.path()), KEL_STATE_COMPLETED);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE status = 1"), c.restored);
  }
}

}  // namespace

namespace {

// The older files a replacing backup removes are those of the folder the
// new set went into: the chosen folder's path, renamed away and pointed at
// another folder while the reports are written, never leads the removal
// there.
TEST_F(Maintenance, AReplacingBackupRemovesOldFilesOnlyWhereItsNewFilesWent) {
  constexpr int kReports = 20;
  for (int i = 0; i < kReports; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "14:%02d:%02d", i / 60, i % 60);
    SaveSearch(time, 3000);
  }
  qrxtest::TempDir base;
  const std::string chosen = base / "chosen";
  const std::string away = base / "away";
  const std::string other = base / "other";
  ASSERT_EQ(::mkdir(chosen.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
  base.WriteFile("chosen/quorix_report_0099.qzr", "an older backup");
  base.WriteFile("other/quorix_report_0042.qzr", "another folder's file");
  auto reporter = std::make_unique<KEL_SqlReporter>(&product_, &user_, &m_);
  ASSERT_EQ(reporter->BackupDatabase(chosen.c_str(), 1), 1);
  while (reporter->GetProgress() < 10 && reporter->GetProcessStatus() == KEL_STATE_RUNNING)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(reporter->GetProcessStatus(), KEL_STATE_RUNNING) << "the backup ended too soon";
  ASSERT_EQ(::rename(chosen.c_str(), away.c_str()), 0);
  ASSERT_EQ(::symlink(other.c_str(), chosen.c_str()), 0);
  EXPECT_EQ(qrxtest::EndStatus(reporter.get()), KEL_STATE_COMPLETED);
  reporter.reset();

  EXPECT_EQ(qrxtest::ListDir(other), std::vector<std::string>{"quorix_report_0042.qzr"});
  EXPECT_EQ(qrxtest::ReadFile(other + "/quorix_report_0042.qzr"), "another folder's file");
  const std::vector<std::string> placed = qrxtest::ListDir(away);
  EXPECT_EQ(placed.size(), static_cast<size_t>(kReports));
  EXPECT_EQ(std::count(placed.begin(), placed.end(), "quorix_report_0099.qzr"), 0)
      << "the older file where the new set went stayed";
}

}  // namespace

namespace {

// An import says how many reports it stored and names those it skipped as
// stored already; one that skipped none keeps the plain success text.
TEST_F(Maintenance, ImportSaysWhatItStoredAndNamesWhatItSkipped) {
  SaveSearch("10:00:05");
  SaveSearch("10:00:07");
  const std::vector<uint32_t> ids = Ids();
  ASSERT_EQ(ids.size(), 2u);
  qrxtest::TempDir dir;
  ASSERT_EQ(Backup(dir.path()), KEL_STATE_COMPLETED);
  const std::string first = KEL_SqlReporter::BuildReportFileName(dir.path(), ids[0]);
  const std::string second = KEL_SqlReporter::BuildReportFileName(dir.path(), ids[1]);
  ASSERT_EQ(m_.DeleteReport(ids[1]), 1);

  struct Step {
    const char* what;
    bool emptyFirst;  // both reports deleted before the import
    const char* status;
  };
  const Step steps[] = {
      {"one stored, one new", false,
       "Operation Completed: 1 stored, 1 skipped (already stored)"},
      {"both stored", false, "Operation Completed: 0 stored, 2 skipped (already stored)"},
      {"both new", true, "Operation Successfully Completed"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.emptyFirst) {
      for (uint32_t id : Ids()) ASSERT_EQ(m_.DeleteReport(id), 1);
    }
    qrxtest::ReportCapture capture;
    KEL_SqlReporter reporter(&product_, &user_, &m_);
    ASSERT_EQ(reporter.ImportReports({first, second}), 1);
    EXPECT_EQ(qrxtest::EndStatus(&reporter), KEL_STATE_COMPLETED);
    EXPECT_EQ(reporter.GetStatusString(), step.status);
    EXPECT_EQ(capture.Has("The report is already in the database, not stored again - " + first,
                          KEL_LEVEL_INFO),
              !step.emptyFirst);
    EXPECT_EQ(capture.HasSubstring("not stored again - " + second),
              step.status == steps[1].status);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE status = 1"), 2);
  }
}

// Staging folders left by an export or backup that was killed: the next
// export or backup into that folder removes those whose process is gone,
// with the report files of the staged form in them (an inner staging
// folder of a backup too). A live process's folder, a folder that holds
// anything else and names of any other form stay.
TEST_F(Maintenance, ExportAndBackupSweepOnlyStagingFoldersOfDeadProcesses) {
  SaveSearch();
  const uint32_t id = Ids().front();
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = ".quorix_report." + std::to_string(child) + ".";
  const std::string live = ".quorix_report." + std::to_string(getppid()) + ".";
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "backup" : "export");
    qrxtest::TempDir out;
    out.WriteFile(dead + "Ab12cd/quorix_report_0001.qzr", "cut");
    out.WriteFile(dead + "Ab12cd/" + dead + "Zz9yX8/quorix_report_0002_2.qzr", "cut");
    out.WriteFile(dead + "keep01/quorix_report_0003.qzr", "cut");
    out.WriteFile(dead + "keep01/notes.txt", "mine");
    out.WriteFile(live + "live01/quorix_report_0004.qzr", "in use");
    out.WriteFile(dead + "toolong1/quorix_report_0005.qzr", "other form");
    out.WriteFile(".quorix_report.abcdef/quorix_report_0006.qzr", "no process id");
    const uint32_t status =
        backup ? Backup(out.path())
               : Run([&](KEL_SqlReporter& r) { return r.ExportReports({id}, out.path().c_str()); });
    EXPECT_EQ(status, KEL_STATE_COMPLETED);
    struct stat st {};
    EXPECT_NE(lstat((out / (dead + "Ab12cd")).c_str(), &st), 0);
    EXPECT_EQ(qrxtest::ListDir(out / (dead + "keep01")), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(qrxtest::ReadFile(out / (live + "live01/quorix_report_0004.qzr")), "in use");
    EXPECT_EQ(qrxtest::ReadFile(out / (dead + "toolong1/quorix_report_0005.qzr")), "other form");
    EXPECT_EQ(qrxtest::ReadFile(out / ".quorix_report.abcdef/quorix_report_0006.qzr"),
              "no process id");
    const std::string file = KEL_SqlReporter::BuildReportFileName(out.path(), id);
    EXPECT_EQ(Mode(file), 0600u);
  }
}

}  // namespace
