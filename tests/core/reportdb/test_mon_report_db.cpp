// The change-monitor report in the report database (real MariaDB): exact
// bytes of names and owners, the newest changes under a limit, an empty
// report refused and a failed save that leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/monitor/KEL_MonReport.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace {

// Saves change-monitor reports into a live test database, loads them into a second object and
// compares the two, then checks that refused and failed saves leave neither a row nor a table
// behind. Fill builds a report from plain MonRow values and Rows turns a loaded report back into
// such values, so one vector comparison covers the round trip. Both use kDate and kTime, so a
// wrong day or minute shows up as well. SetUp empties the database before each test, which lets
// LastId and the row counts speak about the whole reports table.
const tagKEL_DATE kDate{2026, 3, 14, 0};
const tagKEL_TIME kTime{9, 8, 7};

struct MonRow {
  uint32_t kind;
  std::string dir;
  std::string name;
  std::string owner;
  uint64_t size;
  // Lets the tests compare whole vectors of rows; a field added to the struct joins the comparison
  // by itself.
  bool operator==(const MonRow&) const = default;
};

// Follows the newer links from first, so rows come out oldest first, the order in which Fill added
// them.
std::vector<MonRow> Rows(KEL_MonReport& report) {
  std::vector<MonRow> out;
  for (const tagKEL_MONITOR_CHANGE* c = report.GetChangeList()->first; c; c = c->newer) {
    const char* dir = report.GetPathHash()->GetPath(c->dirId);
    // The folder flag is merged into kind as Fill passed it in. A null path becomes "?" and so
    // fails the comparison, while a null owner counts as an empty one.
    out.push_back({c->kind | (c->isDir ? KEL_MON_KIND_FOLDER : 0), dir ? dir : "?", c->name,
                   c->owner ? c->owner : "", c->size});
    EXPECT_EQ(c->date.day, kDate.day);
    EXPECT_EQ(c->time.minute, kTime.minute);
  }
  return out;
}

// Gives Save a row limit and ignores the progress calls.
class Limit : public KEL_MonReportProgress {
 public:
  explicit Limit(uint32_t n) : n_(n) {}
  uint32_t GetExportLimit() const override { return n_; }
  void SetProgress(uint32_t) override {}

 private:
  uint32_t n_;
};

class MonReportDb : public ::testing::Test {
 protected:
  void SetUp() override {
    QRX_NEED_TEST_DB(db_);
    ASSERT_TRUE(qrxtest::EmptyTestDb(db_));
    ASSERT_EQ(m_.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
  }
  void Fill(KEL_MonReport& report, const std::vector<MonRow>& rows) {
    report.SetDate("2026/03/14");
    report.SetTime("09:08:07");
    report.SetHostName("host-m");
    report.SetUserName("me");
    for (const auto& r : rows)
      ASSERT_EQ(report.AddChange(r.dir.c_str(), r.name.c_str(), r.owner.c_str(), r.kind, r.size,
                                 kDate, kTime, nullptr),
                1);
    // Must follow the loop, since it reads the change count. With no rows the total is 0, which
    // the empty-report test builds on.
    report.SetTotals(report.GetChangeCount(), 0);
  }
  int Count(const std::string& sql) { return static_cast<int>(qrxtest::SqlNumber(&m_, sql)); }
  int ReportTables() { return static_cast<int>(qrxtest::SqlReportTables(&m_)); }
  uint32_t LastId() { return static_cast<uint32_t>(Count("SELECT MAX(id) FROM reports")); }

  qrxtest::TestDb db_;
  KEL_SqlManager m_;
};

}  // namespace

TEST_F(MonReportDb, RoundTripKeepsBytesAndTakesNewest) {
  const std::vector<MonRow> rows = {
      {0, "/data/it's", "O'Hara's file", "O'Brien", 1},
      {1, "/a\\b", "back\\slash", "DOMAIN\\user", 0},
      {2, "/data/it's", "line\nbreak", "", 3},
      {3 | KEL_MON_KIND_FOLDER, "/x", "  lead", "-", 4},  // a renamed folder
      {4, "/x", "x'); DROP TABLE reports; --", "root", KEL_MON_UNKNOWN_SIZE},
  };
  KEL_MonReport report;
  Fill(report, rows);
  report.SetComment("c");
  ASSERT_EQ(report.Save(&m_, nullptr), 1);
  EXPECT_EQ(report.IsSaved(), 1);
  KEL_MonReport loaded;
  ASSERT_EQ(loaded.Load(&m_, nullptr, LastId()), 1);
  std::vector<MonRow> expected = rows;
  expected[3].owner = "";  // "-" stands for no owner
  EXPECT_EQ(Rows(loaded), expected);
  EXPECT_STREQ(loaded.GetComment(), "c");
  EXPECT_STREQ(loaded.GetHostName(), "host-m");

  // A limit writes the newest changes; StartId keeps the report's start id.
  KEL_MonReport many;
  std::vector<MonRow> more;
  for (int i = 0; i < 27; ++i) more.push_back({0, "/d", "f" + std::to_string(i), "", 1});
  Fill(many, more);
  // Another second than the report saved above, which has the same host and user.
  many.SetTime("10:00:00");
  many.DeleteChanges(2);
  // Of f0 to f26 the newest ten are f17 to f26, so the first loaded change is f17 while the start
  // id is still 2.
  Limit limit(10);
  ASSERT_EQ(many.Save(&m_, &limit), 1);
  KEL_MonReport newest;
  ASSERT_EQ(newest.Load(&m_, nullptr, LastId()), 1);
  ASSERT_EQ(newest.GetChangeCount(), 10u);
  EXPECT_STREQ(newest.GetChangeList()->first->name, "f17");
  EXPECT_EQ(newest.GetStartId(), 2u);
}

TEST_F(MonReportDb, EmptyReportAndFailedSaveLeaveNothing) {
  qrxtest::ReportCapture capture;
  KEL_MonReport empty;
  Fill(empty, {});
  // The session counter decides, not the list.
  empty.AddChange("/d", "kept", nullptr, 0, 1, kDate, kTime, nullptr);
  EXPECT_EQ(empty.Save(&m_, nullptr), 0);
  EXPECT_TRUE(capture.Has("KEL_MonReport::Save: unable to save an empty report", 5));

  // A name wider than the column fails the rows after the report row, its
  // state and both tables exist.
  KEL_MonReport report;
  // The first row fits and the second does not, so the failure comes with rows already under way.
  Fill(report, {{0, "/d", "a", "", 1}, {0, "/d", std::string(5000, 'n'), "", 1}});
  EXPECT_EQ(report.Save(&m_, nullptr), 0);
  EXPECT_EQ(report.IsSaved(), 0);
  EXPECT_TRUE(capture.HasSubstring("Error executing SQL statement: INSERT INTO rp_"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 0);
  EXPECT_EQ(ReportTables(), 0);

  // Another report type is refused by Load.
  KEL_MonReport ok;
  Fill(ok, {{0, "/d", "a", "", 1}});
  ASSERT_EQ(ok.Save(&m_, nullptr), 1);
  // Turns the stored row into another type, so Load finds the id and has to refuse it by type
  // alone.
  ASSERT_EQ(m_.ExecuteQuery("UPDATE reports SET type = 202"), 1);
  capture.Clear();
  KEL_MonReport loaded;
  EXPECT_EQ(loaded.Load(&m_, nullptr, LastId()), 0);
  EXPECT_TRUE(capture.Has("KEL_MonReport::Load: invalid report type - 202", 5));
}
