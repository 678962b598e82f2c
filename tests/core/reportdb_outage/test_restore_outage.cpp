// A restore whose server is killed (SIGKILL) while it empties and refills
// the database, against a MariaDB server of the test's own: after the
// restart every report listed complete loads whole, and a backup writes
// every one of them.
//
// The cut lands at a known statement: a second connection holds a table in
// an open transaction, so the restore's DROP of that table waits on it, and
// the server is killed once the server lists that DROP as waiting. Cuts in
// the refill come from the connection's hook that sees each batch of rows.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/engines/KEL_SqlReportTypes.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportList.h"
#include "core/reportdb/KEL_SqlReporter.h"
#include "core/search/KEL_SearchReport.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReports = 6;
constexpr uint32_t kRows = 3000;

// A connection that kills and restarts the server once, in the middle of
// the rows of a report, as soon as `complete` reports are stored complete
// (seen from a connection of its own).
class CuttingManager : public KEL_SqlManager {
 public:
  qrxtest::PrivateTestDb* server = nullptr;
  KEL_SqlManager* watcher = nullptr;
  int complete = -1;  // none: never cuts
  bool restarted = false;

 protected:
  int OnRowsWritten(uint64_t rows) override {
    if (complete >= 0 && !restarted &&
        qrxtest::SqlNumber(watcher, "SELECT COUNT(*) FROM reports WHERE status = 1") >= complete) {
      restarted = server->Restart();
      complete = -1;
    }
    return KEL_SqlManager::OnRowsWritten(rows);
  }
};

class RestoreOutage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start("restore"));
    ASSERT_EQ(KEL_RegisterSqlReportTypes(), 1);
    const qrxtest::TestDb& db = server_.GetDb();
    // The reporter connects again with these after a cut.
    user_.SetOdbcDataSource(db.dsn.c_str());
    user_.SetOdbcUser(db.user.c_str());
    user_.SetOdbcPassword(db.password.c_str());
  }

  int Connect(KEL_SqlManager* m) {
    const qrxtest::TestDb& db = server_.GetDb();
    return m->Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str());
  }

  void SaveSearch(KEL_SqlManager* m, int n) {
    KEL_SearchReport report(&product_, &user_);
    char time[16];
    std::snprintf(time, sizeof time, "11:00:%02d", n);
    report.SetDate("2026/02/03");
    report.SetTime(time);
    report.SetHostName("host-r");
    report.SetUserName("me");
    report.SetReportTitle("found");
    report.SetInputDescription("/in");
    report.SetInputSignature("S1");
    ASSERT_EQ(report.GetInputs()->AddItem(0, "/in"), 1);
    const uint32_t dir = report.GetPathHash()->GetPathId("/in/sub");
    for (uint32_t i = 0; i < kRows; ++i) {
      const tagKEL_DATE_TIME t{2025, 7, 31, 22, 33, static_cast<int16_t>(i % 60)};
      const std::string name = "result " + std::to_string(i);
      ASSERT_EQ(report.GetFilePool()->AddResult(report.GetMemPool(), name.c_str(), "owner", dir,
                                                1000 + i, &t),
                1);
      report.AddTotalFiles();
      report.AddTotalSpace(1000 + i);
    }
    ASSERT_EQ(report.Save(m, nullptr), 1);
  }

  // The ids of the complete reports, as the report list shows them.
  std::vector<uint32_t> Complete(KEL_SqlManager* m) {
    KEL_SqlReportList list;
    EXPECT_EQ(list.Load(m, KEL_SQL_ANY, 1, 1), 1);
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < list.GetCount(); ++i) ids.push_back(list.GetItem(i)->GetReportId());
    return ids;
  }

  uint32_t Restore(KEL_SqlManager* m, const std::string& dir) {
    KEL_SqlReporter reporter(&product_, &user_, m);
    if (!reporter.RestoreDatabase(dir.c_str())) return 99;
    return qrxtest::EndStatus(&reporter);
  }
  uint32_t Clear(KEL_SqlManager* m) {
    KEL_SqlReporter reporter(&product_, &user_, m);
    if (!reporter.ClearDatabase()) return 99;
    return qrxtest::EndStatus(&reporter);
  }
  uint32_t Backup(KEL_SqlManager* m, const std::string& dir) {
    KEL_SqlReporter reporter(&product_, &user_, m);
    if (!reporter.BackupDatabase(dir.c_str())) return 99;
    return qrxtest::EndStatus(&reporter);
  }

  qrxtest::PrivateTestDb server_;
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorUserData user_{&product_};
};

TEST_F(RestoreOutage, ACutAnywhereLeavesOnlyWholeReportsListed) {
  qrxtest::TempDir saved;
  {
    KEL_SqlManager m;
    ASSERT_EQ(Connect(&m), 1);
    for (int n = 0; n < kReports; ++n) SaveSearch(&m, n);
    ASSERT_EQ(Backup(&m, saved.path()), KEL_STATE_COMPLETED);
    ASSERT_EQ(qrxtest::ListDir(saved.path()).size(), static_cast<size_t>(kReports));
  }

  // Where the restore is cut: a table whose DROP it waits on (a report of
  // the list by position, with the suffix of that table; none: "reports"
  // itself), or the rows of the report after `complete` restored ones.
  struct Case {
    const char* what;
    int report;
    const char* suffix;
    int complete;
  };
  const Case cases[] = {
      {"the first table of a report's delete", 0, "_props", -1},
      {"a report's delete, its first table gone", 2, "_dirs", -1},
      {"a report's delete, its last table", 4, "_results", -1},
      {"the drop of the report list", -1, nullptr, -1},
      {"the rows of the first restored report", -1, nullptr, 0},
      {"the rows of the fourth restored report", -1, nullptr, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> ids;
    {
      // The stored reports, whole, before each cut.
      KEL_SqlManager m;
      ASSERT_EQ(Connect(&m), 1);
      ASSERT_EQ(Restore(&m, saved.path()), KEL_STATE_COMPLETED);
      ids = Complete(&m);
      ASSERT_EQ(ids.size(), static_cast<size_t>(kReports));
    }
    KEL_SqlManager holder, watcher;
    ASSERT_EQ(Connect(&holder), 1);
    ASSERT_EQ(Connect(&watcher), 1);
    CuttingManager restorer;
    ASSERT_EQ(Connect(&restorer), 1);
    restorer.server = &server_;
    restorer.watcher = &watcher;
    std::string waitsOn;
    if (c.complete >= 0) {
      restorer.complete = c.complete;
    } else {
      waitsOn = c.suffix ? KEL_SqlManager::BuildTableName(ids[c.report], c.suffix) : "reports";
      ASSERT_EQ(holder.BeginTransaction(), 1);
      ASSERT_GE(qrxtest::SqlNumber(&holder, "SELECT COUNT(*) FROM " + waitsOn), 0);
    }
    {
      qrxtest::ReportCapture capture;  // the failures of the cut restore
      KEL_SqlReporter reporter(&product_, &user_, &restorer);
      ASSERT_EQ(reporter.RestoreDatabase(saved.path().c_str()), 1);
      if (!waitsOn.empty()) {
        // Until the server lists the restore's DROP of that table as waiting.
        KEL_SqlParams like;
        like.AddText("%DROP TABLE%" + waitsOn);
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (qrxtest::SqlNumber(&watcher,
                                  "SELECT COUNT(*) FROM information_schema.processlist WHERE "
                                  "state LIKE '%metadata lock%' AND info LIKE ?",
                                  &like) < 1 &&
               reporter.GetProcessStatus() == KEL_STATE_RUNNING && Clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(reporter.GetProcessStatus(), KEL_STATE_RUNNING);
        ASSERT_TRUE(server_.Restart());
      }
      EXPECT_EQ(qrxtest::EndStatus(&reporter), KEL_STATE_FAILED);
    }
    if (c.complete >= 0) {
      ASSERT_TRUE(restorer.restarted);
    }

    // After the restart: what is listed complete loads whole ...
    KEL_SqlManager after;
    ASSERT_EQ(Connect(&after), 1);
    const std::vector<uint32_t> listed = Complete(&after);
    if (c.complete > 0) {
      EXPECT_GE(listed.size(), static_cast<size_t>(c.complete));
    }
    for (uint32_t id : listed) {
      KEL_SearchReport report(&product_, &user_);
      EXPECT_EQ(report.Load(&after, nullptr, id), 1) << id;
      EXPECT_EQ(report.GetResultCount(), kRows) << id;
    }
    // ... and a backup writes every one of them.
    qrxtest::TempDir backup;
    EXPECT_EQ(Backup(&after, backup.path()), KEL_STATE_COMPLETED);
    EXPECT_EQ(qrxtest::ListDir(backup.path()).size(), listed.size());
  }
}

// Whether process `pid` is gone (or only waits to be collected).
bool ProcessGone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A clear, and a restore (which clears first), on a connection whose
// server was killed: each fails, says what the server's driver said, and
// after the restart every report is still there.
TEST_F(RestoreOutage, ClearAndRestoreWithTheServerKilledFailAndKeepEveryReport) {
  qrxtest::TempDir saved;
  {
    KEL_SqlManager m;
    ASSERT_EQ(Connect(&m), 1);
    for (int n = 0; n < 2; ++n) SaveSearch(&m, n);
    ASSERT_EQ(Backup(&m, saved.path()), KEL_STATE_COMPLETED);
  }
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "clear");
    KEL_SqlManager m;
    ASSERT_EQ(Connect(&m), 1);
    const std::vector<uint32_t> ids = Complete(&m);
    ASSERT_EQ(ids.size(), 2u);
    const int pid = server_.GetPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!ProcessGone(pid) && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(ProcessGone(pid));
    {
      qrxtest::ReportCapture capture;
      EXPECT_EQ(restore ? Restore(&m, saved.path()) : Clear(&m), KEL_STATE_FAILED);
      const std::string error = m.GetLastSqlError();
      EXPECT_FALSE(error.empty());
      EXPECT_TRUE(capture.HasSubstring("Cannot read the report database, it is not cleared - " +
                                       error))
          << error;
    }
    ASSERT_TRUE(server_.Restart());
    KEL_SqlManager after;
    ASSERT_EQ(Connect(&after), 1);
    EXPECT_EQ(Complete(&after), ids);
  }
}

// The first question of a restore fails (the server interrupts it) and the
// server answers again right after: the restore must not take the failure
// for an empty database and put the backup's reports beside the stored
// ones. It fails, and the stored reports are all that is listed.
TEST_F(RestoreOutage, ARestoreWhoseFirstQueryFailsKeepsTheStoredReportsOnly) {
  qrxtest::TempDir saved;
  std::vector<uint32_t> stored;
  {
    KEL_SqlManager m;
    ASSERT_EQ(Connect(&m), 1);
    for (int n = 0; n < 2; ++n) SaveSearch(&m, n);
    ASSERT_EQ(Backup(&m, saved.path()), KEL_STATE_COMPLETED);
    for (uint32_t id : Complete(&m)) ASSERT_EQ(m.DeleteReport(id), 1);
    for (int n = 2; n < 4; ++n) SaveSearch(&m, n);
    stored = Complete(&m);
    ASSERT_EQ(stored.size(), 2u);
  }
  // The restore's first question waits on a lock another connection holds,
  // and is interrupted there; the lock goes right after.
  KEL_SqlManager holder, watcher, restorer;
  ASSERT_EQ(Connect(&holder), 1);
  ASSERT_EQ(Connect(&watcher), 1);
  ASSERT_EQ(Connect(&restorer), 1);
  ASSERT_EQ(holder.ExecuteQuery("LOCK TABLES reports WRITE"), 1);
  {
    qrxtest::ReportCapture capture;
    KEL_SqlReporter reporter(&product_, &user_, &restorer);
    ASSERT_EQ(reporter.RestoreDatabase(saved.path().c_str()), 1);
    int64_t waiting = -1;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while ((waiting = qrxtest::SqlNumber(
                &watcher,
                "SELECT id FROM information_schema.processlist WHERE info = 'SELECT 1 FROM "
                "reports WHERE 1 = 0' AND state LIKE '%metadata lock%'")) <= 0 &&
           reporter.GetProcessStatus() == KEL_STATE_RUNNING && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(waiting, 0);
    ASSERT_EQ(watcher.ExecuteQuery(("KILL QUERY " + std::to_string(waiting)).c_str()), 1);
    ASSERT_EQ(holder.ExecuteQuery("UNLOCK TABLES"), 1);
    EXPECT_EQ(qrxtest::EndStatus(&reporter), KEL_STATE_FAILED);
    EXPECT_TRUE(capture.HasSubstring("Cannot read the report database, it is not cleared - ["));
  }
  EXPECT_EQ(Complete(&restorer), stored);
}

}  // namespace
