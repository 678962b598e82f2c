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

#include <chrono>
#include <cstdio>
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

}  // namespace
