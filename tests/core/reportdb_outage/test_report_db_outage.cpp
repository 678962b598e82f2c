// A report save while the server stops answering or dies, each against a
// MariaDB server of the test's own (other tests never see it frozen or
// gone): a stop ends a save that waits on a frozen server at once, and a
// report whose save died with its server saves again after the restart,
// the unfinished copy removed.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <string>
#include <thread>

#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportList.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// A file-search report of `rows` result rows; `afterRows` runs once the
// first batches are written (before the save goes on), and `keepGoing`
// is asked between batches. On a failure it cleans up as the engines do.
uint32_t SaveSearch(KEL_SqlManager& m, uint32_t rows, const std::function<void()>& afterRows = {}) {
  m.ResetState();
  uint32_t id = 0;
  if (!m.CreateReport(KEL_SQL_REPORT_SEARCH, "07/07/2025", "07:07:07", "outage-host", "u", "t", "",
                      rows, rows, "/in", "sig", &id))
    return kNone;
  KEL_ConfigObj state("State");
  state.AddField("Rows", rows);
  const std::string results = KEL_SqlManager::BuildTableName(id, "_results");
  KEL_SqlRowWriter writer(500);
  bool ok = m.SaveReportState(&state, id) && m.CreateTable(results.c_str(), "SearchResults") &&
            writer.Open(&m, results.c_str(), "did, mdt, fsize, owner, name");
  const tagKEL_SQL_TIMESTAMP mdt{2025, 1, 2, 3, 4, 5, 0};
  KEL_SqlParams p;
  for (uint32_t i = 0; ok && i < rows; ++i) {
    p.Clear().AddUInt32(0).AddTimestamp(mdt).AddUInt64(i).AddBinary("o").AddBinary(
        "file" + std::to_string(i));
    ok = writer.AddRow(p) != 0;
    if (ok && i == 2000 && afterRows) afterRows();
  }
  ok = ok && writer.Close() && m.CloseReport(id);
  if (!ok) {
    m.CleanupReport(id);
    return kNone;
  }
  return id;
}

// Complete reports of the search type, as the report list shows them.
size_t CompleteReports(KEL_SqlManager& m) {
  KEL_SqlReportList list;
  EXPECT_EQ(list.Load(&m, KEL_SQL_REPORT_SEARCH, 1, 1), 1);
  return list.GetCount();
}

// Saves again until the server has let go of the dead saver's lock (it
// does when it notices the closed connection).
uint32_t SaveAgain(const qrxtest::TestDb& db, KEL_SqlManager& m) {
  const auto until = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    const uint32_t id = SaveSearch(m, 3000);
    if (id != kNone || Clock::now() > until) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    m.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str());
  }
}

TEST(ReportDbOutage, StopEndsASaveWaitingOnAFrozenServer) {
  qrxtest::PrivateTestDb server;
  ASSERT_TRUE(server.Start("freeze"));
  const qrxtest::TestDb& db = server.GetDb();
  KEL_SqlManager saver;
  ASSERT_EQ(saver.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);

  std::atomic<bool> frozen{false};
  Clock::time_point ended;
  uint32_t result = 0;
  std::thread thread([&] {
    result = SaveSearch(saver, 2000000, [&] {
      // The server stops answering in the middle of the rows.
      kill(server.GetPid(), SIGSTOP);
      frozen = true;
    });
    ended = Clock::now();
  });
  while (!frozen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the save now waits
  const Clock::time_point stopped = Clock::now();
  saver.Cancel();
  thread.join();
  kill(server.GetPid(), SIGCONT);
  const double seconds = std::chrono::duration<double>(ended - stopped).count();
  EXPECT_EQ(result, kNone);
  RecordProperty("seconds_from_stop_to_end", std::to_string(seconds));
  EXPECT_LT(seconds, 2.0) << "the save ended " << seconds << " s after the stop";

  // Never listed as complete; the next save of the same report stores it
  // and removes the unfinished one.
  KEL_SqlManager other;
  ASSERT_EQ(other.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  EXPECT_EQ(CompleteReports(other), 0u);
  saver.Disconnect();
  const uint32_t id = SaveAgain(db, other);
  ASSERT_NE(id, kNone);
  KEL_SqlReportList all;
  ASSERT_EQ(all.Load(&other, KEL_SQL_ANY, KEL_SQL_ANY, 1), 1);
  ASSERT_EQ(all.GetCount(), 1u);
  EXPECT_EQ(all.GetItem(0)->GetReportId(), id);
  EXPECT_EQ(all.GetItem(0)->GetReportStatus(), 1u);
}

TEST(ReportDbOutage, ReportOfASaveKilledWithItsServerSavesAgain) {
  qrxtest::PrivateTestDb server;
  ASSERT_TRUE(server.Start("kill"));
  const qrxtest::TestDb& db = server.GetDb();
  KEL_SqlManager saver;
  ASSERT_EQ(saver.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  saver.SetRowBatchSize(1000);  // rows committed before the server dies

  qrxtest::ReportCapture capture;
  bool restarted = false;
  const uint32_t failed = SaveSearch(saver, 20000, [&] { restarted = server.Restart(); });
  ASSERT_TRUE(restarted);
  EXPECT_EQ(failed, kNone);
  // The cleanup could not reach the server and says what it left.
  EXPECT_TRUE(capture.HasSubstring("Cannot remove SQL report"));

  KEL_SqlManager again;
  ASSERT_EQ(again.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  KEL_SqlReportList all;
  ASSERT_EQ(all.Load(&again, KEL_SQL_ANY, KEL_SQL_ANY, 1), 1);
  ASSERT_EQ(all.GetCount(), 1u);
  const uint32_t deadId = all.GetItem(0)->GetReportId();
  EXPECT_EQ(all.GetItem(0)->GetReportStatus(), 0u);
  // The unfinished row is no stored copy: the save windows' check lets the
  // retry through, and no list of complete reports shows it.
  EXPECT_EQ(again.IsReportExists(KEL_SQL_REPORT_SEARCH, "07/07/2025", "07:07:07", "outage-host"), 0);
  EXPECT_EQ(CompleteReports(again), 0u);

  const uint32_t id = SaveAgain(db, again);
  ASSERT_NE(id, kNone);
  ASSERT_EQ(all.Load(&again, KEL_SQL_ANY, KEL_SQL_ANY, 1), 1);
  ASSERT_EQ(all.GetCount(), 1u);
  EXPECT_EQ(all.GetItem(0)->GetReportId(), id);
  EXPECT_EQ(all.GetItem(0)->GetReportStatus(), 1u);
  for (const char* suffix : {"_props", "_results"})
    EXPECT_EQ(again.IsTableExists(KEL_SqlManager::BuildTableName(deadId, suffix).c_str()), 0);
}

}  // namespace
