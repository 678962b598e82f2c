// The report database against the real test MariaDB: the reports table, the
// save protocol (status 0 then 1, cleanup of a failed save), duplicates,
// lists with filters and order, deletion, and names that must come back as
// exactly the bytes that went in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportList.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace {

// A small file-search report as an engine would save it: a state object,
// directory rows and result rows.
struct TestReport {
  // Stored as 208, the number the tests below compare with or pass directly.
  uint32_t type = KEL_SQL_REPORT_SEARCH;
  // Day first: this is read back as day 5, month 3, year 2024.
  std::string date = "05/03/2024";
  std::string time = "10:20:30";
  std::string host = "host-a";
  std::string user = "alice";
  std::string title = "Weekly search";
  std::string label = "";
  std::string idescr = "/data/in";
  std::string isig = "D41D8CD98F00B204E9800998ECF8427E";
  // Must hold at least one entry, because Save takes the front one as the InputDir field of the
  // state.
  std::vector<std::string> dirs = {"/data/in"};
  // One result row is written per name. The totals come from here too: two names give 2 files and
  // a space of 200.
  std::vector<std::string> names = {"a.txt", "b.txt"};
};

// Where Save gives up: once the state is stored, once both tables exist, or at the middle result
// row, where the server itself refuses the insert.
enum FailAt { kNoFailure, kAfterState, kAfterTables, kMidRows };

// Follows the save protocol; on a failure after the row exists it cleans up
// as the engines do. Returns the id, or 0xFFFFFFFF.
uint32_t Save(KEL_SqlManager& m, const TestReport& r, FailAt fail = kNoFailure) {
  // One manager serves several saves in these tests, so the id counters and the current statement
  // of the previous one must be dropped first.
  m.ResetState();
  uint32_t id = 0;
  // The space total is 100 per name, matching the size bound for each result row further down. A
  // refusal returns at once without cleanup, since this call then has no report of its own to
  // remove.
  if (!m.CreateReport(r.type, r.date.c_str(), r.time.c_str(), r.host.c_str(), r.user.c_str(),
                      r.title.c_str(), r.label.c_str(), static_cast<uint32_t>(r.names.size()),
                      r.names.size() * 100, r.idescr.c_str(), r.isig.c_str(), &id))
    return 0xFFFFFFFFu;
  // Every failure after this point goes through here, so the row and whatever tables exist by then
  // are removed before the caller sees the invalid id.
  auto failed = [&] {
    m.CleanupReport(id);
    return 0xFFFFFFFFu;
  };
  KEL_ConfigObj state("State");
  state.AddField("FileType", static_cast<uint32_t>(208));
  state.AddField("InputDir", r.dirs.front());
  // Needs 40 bits, so a value cut to 32 bits on its way through the properties table would not
  // compare equal.
  state.AddField("Space", static_cast<uint64_t>(0xFFFFFFFFFFull));
  // Minus one eighth has an exact binary form, which is why the tests may compare it with plain
  // equality.
  state.AddField("Ratio", -0.125);
  state.AddChildObj("Options")->AddField("Mask", "*.txt");
  // The state is stored before the second condition is looked at, so kAfterState fails with the
  // properties already in the database.
  if (!m.SaveReportState(&state, id) || fail == kAfterState) return failed();
  uint32_t st = 0;
  if (!m.CreateStatement(&st)) return failed();
  // The directory and result inserts below both run on this statement, fetched back through
  // GetCurrentStatementId.
  m.SetCurrentStatementId(st);
  const std::string dirs = KEL_SqlManager::BuildTableName(id, "_dirs");
  const std::string results = KEL_SqlManager::BuildTableName(id, "_results");
  if (!m.CreateTable(dirs.c_str(), "PathHash") || !m.CreateTable(results.c_str(), "SearchResults"))
    return failed();
  if (fail == kAfterTables) return failed();
  KEL_SqlParams p;
  const std::string insertDir = "INSERT INTO " + dirs + " ( id, path ) VALUES ( ?, ? )";
  for (const std::string& d : r.dirs) {
    // The parameter object is reused for each row; without Clear the values of the previous row
    // would still be bound. The path goes in as binary because it need not be valid text.
    p.Clear().AddUInt32(m.GetNextDirId()).AddBinary(d);
    if (!m.ExecuteStatement(m.GetCurrentStatementId(), insertDir.c_str(), p)) return failed();
  }
  const std::string insertResult = "INSERT INTO " + results +
                                   " ( did, mdt, fsize, owner, name ) VALUES ( ?, ?, ?, ?, ? )";
  const tagKEL_SQL_TIMESTAMP mdt{2023, 12, 31, 23, 59, 59, 0};
  // For kMidRows the oversized name replaces the one at index size / 2. With 22 names that is
  // index 11, so eleven rows have gone in before the server refuses one.
  for (size_t i = 0; i < r.names.size(); ++i) {
    // A name wider than its column makes the server refuse the row.
    const std::string name =
        (fail == kMidRows && i == r.names.size() / 2) ? std::string(5000, 'x') : r.names[i];
    p.Clear().AddUInt32(0).AddTimestamp(mdt).AddUInt64(100).AddBinary(r.user).AddBinary(name);
    if (!m.ExecuteStatement(m.GetCurrentStatementId(), insertResult.c_str(), p)) return failed();
  }
  // Moves the status from 0 to 1 and therefore has to be the last step. If it fails, the report is
  // removed like any other unfinished one.
  if (!m.CloseReport(id)) return failed();
  return id;
}

class ReportDb : public ::testing::Test {
 protected:
  // The order matters: db_ is filled first because the other steps read it, and the database is
  // emptied before Connect, so that Connect has to create the reports table anew.
  void SetUp() override {
    QRX_NEED_TEST_DB(db_);
    ASSERT_TRUE(qrxtest::EmptyTestDb(db_));
    // Uses the Connect overload that takes a settings object; the tests call the one with three
    // strings, so both are exercised.
    KEL_SqlDbSettings settings{db_.dsn, db_.user, db_.password};
    ASSERT_EQ(m_.Connect(settings), 1);
  }

  int CountRows(const std::string& sql) { return static_cast<int>(qrxtest::SqlNumber(&m_, sql)); }
  // A finished report from Save accounts for three tables: _props, _dirs and _results. The
  // expected numbers below are multiples of that.
  int ReportTables() { return static_cast<int>(qrxtest::SqlReportTables(&m_)); }
  int ReportRows() { return CountRows("SELECT COUNT(*) FROM reports"); }

  // Returns the names in row id order, which is the order Save inserted them, so the result can be
  // compared directly with TestReport::names. If the table cannot be read the vector is empty and
  // the comparison fails.
  std::vector<std::string> ReadNames(uint32_t id) {
    std::vector<std::string> out;
    uint32_t st = 0;
    const std::string sql =
        "SELECT name FROM " + KEL_SqlManager::BuildTableName(id, "_results") + " ORDER BY id";
    if (!m_.CreateStatement(&st) || !m_.Execute(st, sql.c_str())) return out;
    while (m_.Fetch(st) == 1) {
      std::string name;
      // Columns count from 1. Reading as binary keeps bytes that are not valid UTF-8.
      m_.GetBinary(st, 1, &name);
      out.push_back(name);
    }
    m_.DeleteStatement(st);
    return out;
  }

  qrxtest::TestDb db_;
  KEL_SqlManager m_;
};

TEST_F(ReportDb, ConnectCreatesReportsTableOnceAndKeepsSchemas) {
  EXPECT_EQ(m_.IsTableExists("reports"), 1);
  EXPECT_EQ(ReportRows(), 0);
  EXPECT_NE(m_.GetTableSchema("Reports").find("AUTO_INCREMENT"), std::string::npos);
  EXPECT_NE(m_.GetTableSchema("SizeFiles").find("name VARBINARY(4096)"), std::string::npos);

  qrxtest::ReportCapture capture;
  EXPECT_EQ(m_.GetTableSchema("Nope"), "");
  EXPECT_TRUE(capture.Has("Invaid SQL table schema name - Nope", 5));
  EXPECT_EQ(m_.CreateTable("rp_1_x", "Nope"), 0);
  EXPECT_TRUE(capture.Has("Invalid table schema name - Nope", 5));
  // A table name cannot be bound as a parameter and becomes part of the SQL text, so a name with
  // blanks and a semicolon has to be refused. The next line checks that the reports table still
  // stands.
  EXPECT_EQ(m_.CreateTable("bad name; DROP TABLE reports", "PathHash"), 0);
  EXPECT_EQ(m_.IsTableExists("reports"), 1);

  // A second Connect of the same object keeps the first texts and reports
  // each schema as a duplicate; an existing "reports" keeps its rows.
  ASSERT_NE(Save(m_, TestReport()), 0xFFFFFFFFu);
  capture.Clear();
  // Connecting an already connected object again must succeed; the repeated schemas are reported
  // but do not make it fail.
  EXPECT_EQ(m_.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
  EXPECT_TRUE(capture.Has("Duplicate SQL table schema - Reports", 5));
  EXPECT_TRUE(capture.Has("Duplicate SQL table schema - SearchResults", 5));
  EXPECT_EQ(ReportRows(), 1);
}

TEST_F(ReportDb, SavedReportIsFoundLoadedAndDeletedWithItsTables) {
  TestReport r;
  r.title = "Owner's \"report\" \\ 100%";
  r.user = "j\xc3\xbcrgen";
  r.idescr = "/data/it's\\here/caf\xc3\xa9";
  // The second path has bytes that are not UTF-8, a backslash and 4010 bytes in all, so it tests
  // both content and length.
  r.dirs = {"/data/in", std::string("/d\xff\xfe/\\back") + std::string(4000, 'p')};
  // Quotes, backslashes, LIKE wildcards, SQL text, raw bytes, an empty name and one of 4096 bytes
  // must all survive. The refused rows elsewhere use 5000 bytes.
  r.names = {"it's.txt",       "back\\slash.txt", "50% off_%.txt", "x'); DROP TABLE reports; --",
             "na\xc3\xafve",   "raw\x80\xff",     "",              std::string(4096, 'n')};
  const uint32_t id = Save(m_, r);
  ASSERT_NE(id, 0xFFFFFFFFu);

  EXPECT_EQ(m_.IsReportExists(r.type, r.date.c_str(), r.time.c_str(), r.host.c_str()), 1);
  // One second later is a different report, so the lookup has to compare the time exactly.
  EXPECT_EQ(m_.IsReportExists(r.type, r.date.c_str(), "10:20:31", r.host.c_str()), 0);
  KEL_SqlReportInfo info;
  ASSERT_EQ(m_.GetReportInfo(id, &info), 1);
  EXPECT_EQ(info.GetReportId(), id);
  EXPECT_EQ(info.GetReportType(), 208u);
  EXPECT_EQ(info.GetReportStatus(), 1u);
  EXPECT_EQ(info.GetDate()->year, 2024);
  EXPECT_EQ(info.GetDate()->month, 3);
  EXPECT_EQ(info.GetDate()->day, 5);
  EXPECT_EQ(info.GetTime()->hour, 10);
  EXPECT_EQ(info.GetTime()->second, 30);
  EXPECT_STREQ(info.GetReportTitle(), r.title.c_str());
  EXPECT_STREQ(info.GetUserName(), r.user.c_str());
  EXPECT_STREQ(info.GetHostName(), "host-a");
  EXPECT_STREQ(info.GetInputDescription(), r.idescr.c_str());
  EXPECT_STREQ(info.GetInputSignature(), r.isig.c_str());
  // Eight names here, so 8 files and a space of 800.
  EXPECT_EQ(info.GetTotalFiles(), r.names.size());
  EXPECT_EQ(info.GetTotalSpace(), r.names.size() * 100);
  EXPECT_STREQ(info.GetTypeDescription(), "File Search");

  // Loads into a fresh object, so each field read below comes from the database and not from the
  // object Save filled.
  KEL_ConfigObj state("State");
  ASSERT_EQ(m_.LoadReportState(&state, id), 1);
  uint32_t fileType = 0;
  uint64_t space = 0;
  double ratio = 0;
  std::string dir, mask;
  EXPECT_EQ(state.GetField("FileType", &fileType), 1);
  EXPECT_EQ(fileType, 208u);
  EXPECT_EQ(state.GetField("Space", &space), 1);
  EXPECT_EQ(space, 0xFFFFFFFFFFull);
  EXPECT_EQ(state.GetField("Ratio", &ratio), 1);
  EXPECT_EQ(ratio, -0.125);
  EXPECT_EQ(state.GetField("InputDir", &dir), 1);
  EXPECT_EQ(dir, r.dirs.front());
  ASSERT_NE(state.GetChildObj("Options"), nullptr);
  EXPECT_EQ(state.GetChildObj("Options")->GetField("Mask", &mask), 1);
  EXPECT_EQ(mask, "*.txt");

  EXPECT_EQ(ReadNames(id), r.names);
  // The comparison runs on the server, which shows that the path is stored as plain bytes and can
  // be searched for.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM " + KEL_SqlManager::BuildTableName(id, "_dirs") +
                      " WHERE path = '/data/in'"),
            1);

  EXPECT_EQ(ReportTables(), 3);
  // Has to take the three tables along with the row; the shared reports table stays.
  ASSERT_EQ(m_.DeleteReport(id), 1);
  EXPECT_EQ(ReportTables(), 0);
  EXPECT_EQ(ReportRows(), 0);
  EXPECT_EQ(m_.IsTableExists("reports"), 1);

  qrxtest::ReportCapture capture;
  EXPECT_EQ(m_.GetReportInfo(id, &info), 0);
  EXPECT_TRUE(capture.Has("Cannot get report data", 5));
  // A second delete of the same id finds no row and returns 0.
  EXPECT_EQ(m_.DeleteReport(id), 0);
}

TEST_F(ReportDb, DuplicateReportIsRefusedAndWritesNothing) {
  const TestReport r;
  ASSERT_NE(Save(m_, r), 0xFFFFFFFFu);
  {
    qrxtest::ReportCapture capture;
    // The same report again, whatever its totals say.
    uint32_t id = 7;
    EXPECT_EQ(m_.CreateReport(r.type, r.date.c_str(), r.time.c_str(), r.host.c_str(),
                              r.user.c_str(), r.title.c_str(), r.label.c_str(), 1, 1,
                              r.idescr.c_str(), r.isig.c_str(), &id),
              0);
    // The id held 7 before the call, so the refusal itself wrote the invalid value. A caller that
    // overlooks the result cannot go on with an old id.
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_TRUE(capture.Has("Cannot add SQL report, the report is already in the database.", 5));
  }
  EXPECT_EQ(ReportRows(), 1);
  EXPECT_EQ(ReportTables(), 3);

  // Another host, type or second is another report; so is another run of
  // the same second: another user, title, label or input.
  struct Variant {
    uint32_t type;
    const char* time;
    const char* host;
    // Selects the one text field that value replaces. Null means the variant differs only by type,
    // time or host.
    std::string TestReport::*text = nullptr;
    const char* value = nullptr;
  };
  // Each entry differs from the stored report in exactly one respect: the first three in host,
  // type and second, the other five in one of the texts that make up the report key.
  const Variant variants[] = {{208, "10:20:30", "host-b"},
                              {201, "10:20:30", "host-a"},
                              {208, "10:20:31", "host-a"},
                              {208, "10:20:30", "host-a", &TestReport::user, "bob"},
                              {208, "10:20:30", "host-a", &TestReport::title, "Daily search"},
                              {208, "10:20:30", "host-a", &TestReport::label, "nightly"},
                              {208, "10:20:30", "host-a", &TestReport::idescr, "/data/other"},
                              {208, "10:20:30", "host-a", &TestReport::isig, "S2"}};
  std::vector<uint32_t> ids;
  for (const Variant& v : variants) {
    TestReport other = r;
    other.type = v.type;
    other.time = v.time;
    other.host = v.host;
    if (v.text) other.*v.text = v.value;
    // Gives each variant a name of its own, such as "host-a10:20:30bob", so that the read-back
    // below proves that no two reports share or mix their rows.
    other.names = {std::string(v.host) + v.time + (v.value ? v.value : "")};
    ids.push_back(Save(m_, other));
    EXPECT_NE(ids.back(), 0xFFFFFFFFu) << v.type << " " << v.time << " " << v.host << " "
                                       << (v.value ? v.value : "");
    // Each is its own report: saved again, it is refused.
    qrxtest::ReportCapture refused;
    EXPECT_EQ(Save(m_, other), 0xFFFFFFFFu) << (v.value ? v.value : v.host);
  }
  constexpr int kVariants = static_cast<int>(std::size(variants));
  EXPECT_EQ(ReportRows(), 1 + kVariants);
  for (size_t i = 0; i < ids.size(); ++i) {
    // A failed save was already recorded above, and there is no results table to read for it.
    if (ids[i] == 0xFFFFFFFFu) continue;
    EXPECT_EQ(ReadNames(ids[i]), std::vector<std::string>{std::string(variants[i].host) +
                                                          variants[i].time +
                                                          (variants[i].value ? variants[i].value
                                                                             : "")})
        << i;
  }

  qrxtest::ReportCapture capture;
  uint32_t id = 0;
  // In turn: a day that February does not have, year-first order, hour 24, and a time without
  // seconds. Each must be refused before a row is written, as the unchanged row count confirms.
  const char* badDates[][2] = {{"31/02/2024", "10:00:00"}, {"2024-03-05", "10:00:00"},
                               {"05/03/2024", "24:00:00"}, {"05/03/2024", "10:00"}};
  for (const auto& d : badDates) {
    EXPECT_EQ(m_.CreateReport(208, d[0], d[1], "h", "u", "t", "l", 0, 0, "", "", &id), 0) << d[0];
  }
  EXPECT_EQ(ReportRows(), 1 + kVariants);
}

// A database whose "reports" table has the form of earlier versions (no
// report key, unique on type, second and host) keeps its reports readable
// and takes new ones, two of one second among them. Its stored rows cannot
// be told apart, so they still count for their whole second.
TEST_F(ReportDb, AnOldReportsTableKeepsItsReportsAndTakesNewOnes) {
  const TestReport old;
  const uint32_t oldId = Save(m_, old);
  ASSERT_NE(oldId, 0xFFFFFFFFu);
  // Puts the table into its earlier form after one report is stored: the key column is gone, and
  // uniqueness covers only type, second and host.
  ASSERT_EQ(m_.ExecuteDirect("ALTER TABLE reports DROP INDEX reports_key, DROP COLUMN rkey, ADD "
                             "CONSTRAINT reports_key UNIQUE ( type, dt, hname )"),
            1);

  // A new manager is needed because the table is brought up to date on connecting, and m_
  // connected before the change.
  KEL_SqlManager m;
  ASSERT_EQ(m.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
  EXPECT_EQ(ReadNames(oldId), old.names);
  KEL_SqlReportInfo info;
  ASSERT_EQ(m.GetReportInfo(oldId, &info), 1);
  const std::string oldKey = KEL_SqlManager::ReportKey(
      old.user.c_str(), old.title.c_str(), old.label.c_str(), old.idescr.c_str(), old.isig.c_str());
  // The old row has no key of its own to compare, yet asking with a full key must still find it,
  // since it stands for everything of its type, second and host.
  EXPECT_EQ(m.IsReportExists(old.type, old.date.c_str(), old.time.c_str(), old.host.c_str(),
                             oldKey.c_str()),
            1);
  {
    qrxtest::ReportCapture refused;
    EXPECT_EQ(Save(m, old), 0xFFFFFFFFu);
    EXPECT_TRUE(refused.Has("Cannot add SQL report, the report is already in the database.", 5));
  }

  TestReport first = old;
  first.time = "10:20:31";
  first.names = {"first"};
  // Shares type, second and host with first and differs in title. The old unique constraint would
  // refuse it, so storing both shows that the constraint was replaced.
  TestReport second = first;
  second.title = "Another search";
  second.names = {"second"};
  const uint32_t firstId = Save(m, first);
  const uint32_t secondId = Save(m, second);
  ASSERT_NE(firstId, 0xFFFFFFFFu);
  ASSERT_NE(secondId, 0xFFFFFFFFu);
  EXPECT_EQ(ReadNames(firstId), first.names);
  EXPECT_EQ(ReadNames(secondId), second.names);
  {
    qrxtest::ReportCapture refused;
    EXPECT_EQ(Save(m, second), 0xFFFFFFFFu);
  }
  // The old report, first and second; the refused repeats added nothing.
  EXPECT_EQ(ReportRows(), 3);

  // Connecting again leaves the upgraded table as it is.
  KEL_SqlManager again;
  ASSERT_EQ(again.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
  EXPECT_EQ(ReportRows(), 3);
  EXPECT_EQ(ReadNames(oldId), old.names);
}

TEST_F(ReportDb, FailedSaveLeavesNoRowAndNoTable) {
  TestReport keep;
  // Another host makes this a separate report. Its one row and three tables are the baseline that
  // each failed save must return to.
  keep.host = "keeper";
  ASSERT_NE(Save(m_, keep), 0xFFFFFFFFu);
  m_.SetRowBatchSize(3);  // part of the rows is committed before the failure
  TestReport r;
  // Together with the two default names this makes 22 rows, several batches of three.
  for (int i = 0; i < 20; ++i) r.names.push_back("file" + std::to_string(i));
  // The same report is tried each time, so anything left by one failure could also get in the way
  // of the next attempt.
  for (FailAt fail : {kAfterState, kAfterTables, kMidRows}) {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(Save(m_, r, fail), 0xFFFFFFFFu) << fail;
    EXPECT_EQ(ReportRows(), 1) << fail;
    EXPECT_EQ(ReportTables(), 3) << fail;  // only the kept report's
    // Cleanup must also end the transaction, or later work on this connection would run inside the
    // failed one.
    EXPECT_EQ(m_.IsInTransaction(), 0);
  }
  // The same report saves once nothing is in the way.
  const uint32_t id = Save(m_, r);
  ASSERT_NE(id, 0xFFFFFFFFu);
  EXPECT_EQ(ReadNames(id).size(), r.names.size());
  // The kept report and the one that finally went through.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM reports WHERE status = 1"), 2);
}

TEST_F(ReportDb, UnfinishedAndUnsupportedRowsCanBeDeleted) {
  uint32_t id = 0;
  // Creating does not check the type against the supported ones: 205 gets a row, although the list
  // has no description for it and DeleteReport complains about it.
  ASSERT_EQ(m_.CreateReport(205, "01/01/2025", "00:00:00", "h", "u", "t", "l", 0, 0, "", "", &id),
            1);
  m_.ResetState();  // the process "dies" before CloseReport: status stays 0
  KEL_SqlReportList list;
  ASSERT_EQ(list.Load(&m_, KEL_SQL_ANY, 0, 1), 1);
  ASSERT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(list.GetItem(0)->GetReportStatus(), 0u);
  EXPECT_STREQ(list.GetItem(0)->GetTypeDescription(), "Invalid Report Type");

  qrxtest::ReportCapture capture;
  // The complaint does not stop the deletion. The row goes away and the call returns 1, so such
  // entries do not stay for good.
  EXPECT_EQ(m_.DeleteReport(id), 1);
  EXPECT_TRUE(capture.Has("KEL_SqlManager::DeleteReport: Unsupported report type - 205", 5));
  EXPECT_EQ(ReportRows(), 0);
  EXPECT_EQ(m_.CleanupReport(12345), 1);  // nothing there: silent, no harm

  m_.SetNextSetId(9);
  // The getter returns the current value and then advances it: 9 here, and after the reset 0
  // followed by 1.
  EXPECT_EQ(m_.GetNextSetId(), 9u);
  m_.ResetState();
  EXPECT_EQ(m_.GetNextSetId(), 0u);
  EXPECT_EQ(m_.GetNextSetId(), 1u);
  EXPECT_EQ(m_.GetCurrentStatementId(), KEL_SQL_NO_STATEMENT);
}

TEST_F(ReportDb, ListsFilterAndOrderNewestFirst) {
  struct Row {
    uint32_t type;
    const char* date;
    const char* time;
    const char* title;
    bool close;
  };
  // The rows are created out of date order, so a list sorted by id could not pass. Newest first is
  // 1, 3, 2, 0, as index 3 is later on the same day than index 2.
  const Row rows[] = {
      {208, "01/02/2024", "08:00:00", "alpha", true},
      {208, "03/02/2024", "08:00:00", "Beta one", true},
      {201, "02/02/2024", "09:00:00", "gamma", true},
      {208, "02/02/2024", "23:59:59", "beta two", false},
  };
  std::vector<uint32_t> ids;
  for (const Row& row : rows) {
    TestReport r;
    r.type = row.type;
    r.date = row.date;
    r.time = row.time;
    r.title = row.title;
    uint32_t id = 0;
    ASSERT_EQ(m_.CreateReport(r.type, r.date.c_str(), r.time.c_str(), r.host.c_str(),
                              r.user.c_str(), r.title.c_str(), "", 1, 1, "", "", &id),
              1);
    // Index 3 stays at status 0, which gives the status filters an unfinished report to find.
    if (row.close) {
      ASSERT_EQ(m_.CloseReport(id), 1);
    }
    // Drops the state of this report before the next is created, which matters most for the one
    // that was not closed.
    m_.ResetState();
    ids.push_back(id);
  }
  auto idsOf = [](const KEL_SqlReportList& l) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < l.GetCount(); ++i) out.push_back(l.GetItem(i)->GetReportId());
    return out;
  };
  struct LoadCase {
    uint32_t type;
    uint32_t status;
    std::vector<uint32_t> expect;
  };
  // KEL_SQL_ANY switches a filter off. Type 208 with status 1 leaves indexes 1 and 0, and a type
  // without reports gives an empty list but still counts as success.
  const LoadCase loads[] = {
      {KEL_SQL_ANY, KEL_SQL_ANY, {ids[1], ids[3], ids[2], ids[0]}},
      {208, KEL_SQL_ANY, {ids[1], ids[3], ids[0]}},
      {KEL_SQL_ANY, 1, {ids[1], ids[2], ids[0]}},
      {KEL_SQL_ANY, 0, {ids[3]}},
      {208, 1, {ids[1], ids[0]}},
      {202, KEL_SQL_ANY, {}},
  };
  KEL_SqlReportList list;
  for (const LoadCase& c : loads) {
    ASSERT_EQ(list.Load(&m_, c.type, c.status, 1), 1);
    EXPECT_EQ(idsOf(list), c.expect) << c.type << "/" << c.status;
  }

  struct FilterCase {
    uint32_t type;
    uint32_t max;
    uint32_t column;
    const char* pattern;
    std::vector<uint32_t> expect;
    uint32_t total;
  };
  const std::string id0 = std::to_string(ids[0]);
  // Patterns are matched against upper-cased text: "BETA" finds "Beta one" and "beta two", while
  // "beta" finds nothing. The total counts the reports of the type, before the pattern and the
  // maximum apply, so the first case lists two but reports 3. The unknown column 99 ignores its
  // pattern, and a maximum of 1 then keeps just the newest.
  const FilterCase filters[] = {
      {208, 2, KEL_SQL_FILTER_TITLE, "", {ids[1], ids[3]}, 3},
      {208, 10, KEL_SQL_FILTER_TITLE, "BETA", {ids[1], ids[3]}, 3},
      {208, 10, KEL_SQL_FILTER_TITLE, "beta", {}, 3},
      {KEL_SQL_ANY, 10, KEL_SQL_FILTER_STATUS, "LOADING", {ids[3]}, 4},
      {KEL_SQL_ANY, 10, KEL_SQL_FILTER_DATE, "02-FEB", {ids[3], ids[2]}, 4},
      {KEL_SQL_ANY, 10, KEL_SQL_FILTER_TIME, "23:59", {ids[3]}, 4},
      {KEL_SQL_ANY, 10, KEL_SQL_FILTER_HOST, "HOST-A", {ids[1], ids[3], ids[2], ids[0]}, 4},
      {KEL_SQL_ANY, 10, KEL_SQL_FILTER_ID, id0.c_str(), {ids[0]}, 4},
      {KEL_SQL_ANY, 1, 99, "whatever", {ids[1]}, 4},
  };
  for (const FilterCase& c : filters) {
    uint32_t total = 0;
    ASSERT_EQ(list.LoadFilter(&m_, c.type, c.max, c.column, c.pattern, &total), 1);
    EXPECT_EQ(idsOf(list), c.expect) << c.column << " " << c.pattern;
    EXPECT_EQ(total, c.total) << c.column << " " << c.pattern;
  }
  // None of the loads above may have recorded an error, including those that matched nothing.
  EXPECT_EQ(m_.GetReportErrors(), 0);

  ASSERT_EQ(list.Load(&m_, KEL_SQL_ANY, KEL_SQL_ANY, 1), 1);
  // Removes the entry from the list in memory; the second call no longer finds it and returns 0.
  EXPECT_EQ(list.DeleteReport(ids[2]), 1);
  EXPECT_EQ(list.DeleteReport(ids[2]), 0);
  EXPECT_EQ(list.GetCount(), 3u);
  EXPECT_EQ(list.FindReport(ids[2]), nullptr);
  EXPECT_EQ(ReportRows(), 4);  // the database is not touched

  // Without a reports table the list fails and says so.
  ASSERT_EQ(m_.ExecuteQuery("DROP TABLE reports"), 1);
  qrxtest::ReportCapture capture;
  EXPECT_EQ(list.Load(&m_, KEL_SQL_ANY, KEL_SQL_ANY, 1), 0);
  // The three entries of the earlier load must be gone, so a failed load cannot be taken for its
  // predecessor's result.
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_TRUE(capture.Has("Cannot allocate SQL statement", 5));
}

// Runs `body(index)` on `count` threads that start together.
template <typename Body>
void RunTogether(int count, Body body) {
  // Counts the threads that have arrived. Each spins until all are there, so the bodies overlap
  // instead of running one after the other as threads get created.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds only because the function joins every thread before it returns.
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < count) std::this_thread::yield();
      body(i);
    });
  }
  for (std::thread& t : threads) t.join();
}

TEST_F(ReportDb, SavesAtOnceStoreEachReportExactlyOnce) {
  // Eight hosts meet an empty database: none drops another's "reports".
  ASSERT_EQ(m_.ExecuteQuery("DROP TABLE reports"), 1);
  constexpr int kThreads = 8;
  // Each thread writes its own element, so no lock is needed. Zero stays in place when a thread
  // could not connect.
  std::vector<uint32_t> ids(kThreads, 0);
  RunTogether(kThreads, [&](int i) {
    // One manager per thread, since a manager carries its connection, current statement and id
    // counters.
    KEL_SqlManager m;
    if (!m.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str())) return;
    TestReport r;
    r.host = "host-" + std::to_string(i);
    for (int k = 0; k < 50; ++k) r.names.push_back("f" + std::to_string(k));
    ids[i] = Save(m, r);
  });
  for (int i = 0; i < kThreads; ++i) EXPECT_NE(ids[i], 0xFFFFFFFFu) << i;
  // Also catches a thread that never connected: its id stays 0, which passes the check above, but
  // its report is not counted here.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM reports WHERE status = 1"), kThreads);

  // Eight savers of one report: one stores it, the others are refused.
  TestReport same;
  same.host = "shared";
  for (int k = 0; k < 200; ++k) same.names.push_back("s" + std::to_string(k));
  qrxtest::ReportCapture capture;
  RunTogether(kThreads, [&](int i) {
    KEL_SqlManager m;
    // Keeps two outcomes apart: 0 for no connection and 0xFFFFFFFF for a refused save.
    ids[i] = m.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()) ? Save(m, same)
                                                                                 : 0;
  });
  int saved = 0;
  uint32_t savedId = 0;
  for (uint32_t id : ids) {
    EXPECT_NE(id, 0u);  // every saver connected
    if (id != 0xFFFFFFFFu) {
      ++saved;
      savedId = id;
    }
  }
  EXPECT_EQ(saved, 1);
  size_t refusals = 0;
  // Adds one for each message that matches the text exactly. With eight savers and one winner
  // there must be seven.
  for (const std::string& text : capture.texts())
    refusals += text == "Cannot add SQL report, the report is already in the database.";
  EXPECT_EQ(refusals, static_cast<size_t>(kThreads - 1));
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM reports WHERE hname = 'shared'"), 1);
  EXPECT_EQ(ReadNames(savedId), same.names);
  // Eight hosts and the shared report make 9 reports, so 27 tables. The refused savers must not
  // have left one.
  EXPECT_EQ(ReportTables(), 3 * (kThreads + 1));
}

TEST_F(ReportDb, UnfinishedReportBlocksOnlyWhileItsSaverLives) {
  TestReport r;
  // Stands for another process: it has its own connection, and the claim on the unfinished report
  // lasts as long as that connection does.
  KEL_SqlManager dying;
  ASSERT_EQ(dying.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
  uint32_t deadId = 0;
  ASSERT_EQ(dying.CreateReport(r.type, r.date.c_str(), r.time.c_str(), r.host.c_str(),
                               r.user.c_str(), r.title.c_str(), r.label.c_str(), 1, 1,
                               r.idescr.c_str(), r.isig.c_str(), &deadId),
            1);
  KEL_ConfigObj state("State");
  // Creates the _props table of the unfinished report, so the later save has a table to remove as
  // well as a row.
  ASSERT_EQ(dying.SaveReportState(&state, deadId), 1);
  {
    // Still being saved: refused.
    qrxtest::ReportCapture capture;
    EXPECT_EQ(Save(m_, r), 0xFFFFFFFFu);
    EXPECT_TRUE(capture.Has("Cannot add SQL report, the report is already in the database.", 5));
  }
  // Another report of that second is not held up by it.
  TestReport twin = r;
  // The title is part of the report key, so this save does not collide with the unfinished one
  // despite equal type, second and host.
  twin.title = "Another search";
  const uint32_t twinId = Save(m_, twin);
  EXPECT_NE(twinId, 0xFFFFFFFFu);
  // Its saver goes away without closing or cleaning up; the next save
  // removes what it left and stores the report.
  dying.Disconnect();
  const uint32_t id = Save(m_, r);
  ASSERT_NE(id, 0xFFFFFFFFu);
  EXPECT_EQ(ReportRows(), 2);
  // Three tables each for twin and the new report. A _props table left from the dead saver would
  // make it seven.
  EXPECT_EQ(ReportTables(), 6);
  ASSERT_EQ(m_.DeleteReport(twinId), 1);
  EXPECT_EQ(m_.IsTableExists(KEL_SqlManager::BuildTableName(deadId, "_props").c_str()), 0);

  // A row removed under a save makes its close fail instead of reporting
  // a save that stored nothing.
  TestReport other = r;
  other.host = "host-b";
  m_.ResetState();
  uint32_t closing = 0;
  ASSERT_EQ(m_.CreateReport(other.type, other.date.c_str(), other.time.c_str(),
                            other.host.c_str(), "u", "t", "", 1, 1, "", "", &closing),
            1);
  KEL_SqlManager remover;
  ASSERT_EQ(remover.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
  // Deleting works from another connection even while the saver is still connected, which pulls
  // the row away in the middle of that save.
  ASSERT_EQ(remover.DeleteReport(closing), 1);
  qrxtest::ReportCapture capture;
  // Closing has to notice that it changed no row. Otherwise the caller would be told of a stored
  // report that does not exist.
  EXPECT_EQ(m_.CloseReport(closing), 0);
  EXPECT_TRUE(capture.HasSubstring("its unfinished row is gone"));
}

TEST_F(ReportDb, HostsLabelsOwnersAndStateComeBackExactly) {
  // Hosts differ by case and blanks: different hosts, different reports.
  TestReport upper, lower, blank;
  upper.host = "HostX";
  lower.host = "hostx";
  blank.host = "hostx ";
  for (TestReport* r : {&upper, &lower, &blank}) {
    // The literal is split because a hex escape takes every hex digit that follows: joined up, the
    // "e" of "er" would become part of it.
    r->user = "own\xff\xfe\x80" "er";  // not UTF-8: a Linux name is bytes
    r->label = "Label \xe9";
    // Carries the host name, so the loop below can check that each row kept its own values without
    // relying on the order of three reports of the same second.
    r->isig = "SIG-" + r->host;
    ASSERT_NE(Save(m_, *r), 0xFFFFFFFFu) << r->host;
  }
  KEL_SqlReportList list;
  ASSERT_EQ(list.Load(&m_, KEL_SQL_ANY, 1, 1), 1);
  ASSERT_EQ(list.GetCount(), 3u);
  for (size_t i = 0; i < list.GetCount(); ++i) {
    const KEL_SqlReportInfo* info = list.GetItem(i);
    EXPECT_STREQ(info->GetUserName(), upper.user.c_str());
    EXPECT_STREQ(info->GetLabel(), upper.label.c_str());
    EXPECT_EQ(std::string(info->GetInputSignature()), "SIG-" + std::string(info->GetHostName()));
  }
  // Hosts are compared by their exact bytes, so a spelling in other case finds nothing.
  EXPECT_EQ(m_.IsReportExists(upper.type, upper.date.c_str(), upper.time.c_str(), "HOSTX"), 0);

  // A state child of 1 MB (beyond what a 64 KiB column held).
  m_.ResetState();
  uint32_t id = 0;
  // The input description is 100000 bytes long, beyond what a 64 KiB column could hold.
  ASSERT_EQ(m_.CreateReport(208, "01/01/2025", "01:01:01", "big", "u", "t", "", 1, 1,
                            std::string(100000, 'd').c_str(), "", &id),
            1);
  KEL_ConfigObj state("State");
  std::string big(1u << 20, '\0');
  // Fills the 1048576 bytes with a running pattern that starts 0, 16, 32, 49. A block that is
  // lost, repeated or cut short then shows up in the comparison, which it would not with one
  // repeated byte.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
  KEL_ConfigObj* child = state.AddChildObj("Results");
  ASSERT_NE(child, nullptr);
  // The size is passed explicitly because the data contains zero bytes, the first one at the very
  // start.
  ASSERT_EQ(child->AddTextField("Blob", big.data(), big.size()), 1);
  ASSERT_EQ(m_.SaveReportState(&state, id), 1);
  ASSERT_EQ(m_.CloseReport(id), 1);
  KEL_ConfigObj loaded("State");
  ASSERT_EQ(m_.LoadReportState(&loaded, id), 1);
  ASSERT_NE(loaded.GetChildObj("Results"), nullptr);
  std::string back;
  ASSERT_EQ(loaded.GetChildObj("Results")->GetField("Blob", &back), 1);
  // Compares inside EXPECT_TRUE and prints just the size, so a failure does not dump two strings
  // of a megabyte.
  EXPECT_TRUE(back == big) << back.size();
  KEL_SqlReportInfo info;
  ASSERT_EQ(m_.GetReportInfo(id, &info), 1);
  EXPECT_EQ(std::string(info.GetInputDescription()), std::string(100000, 'd'));

  // A title must be text: refused before anything is written.
  qrxtest::ReportCapture capture;
  // The title is held to valid UTF-8, unlike the user and label above, which were stored with
  // arbitrary bytes.
  EXPECT_EQ(m_.CreateReport(208, "01/01/2025", "01:01:02", "h", "u", "bad \xff title", "", 1, 1,
                            "", "", &id),
            0);
  EXPECT_TRUE(capture.Has("KEL_SqlManager::CreateReport: the report title is not valid UTF-8", 5));
  // The three hosts and the big report; the refused one added no row.
  EXPECT_EQ(ReportRows(), 4);
}

}  // namespace

// A properties table in the first schema (name and value only, no type
// column) reads back, every value as text; typed tables on the same
// connection keep their types.
TEST_F(ReportDb, PropertiesTableWithoutTypeColumnLoads) {
  // Keeps its properties table in the current form, as the counterpart to the one rebuilt below.
  const uint32_t typed = Save(m_, TestReport());
  ASSERT_NE(typed, 0xFFFFFFFFu);
  TestReport older;
  // A different second, since an identical report would be refused as a duplicate.
  older.time = "11:00:00";
  const uint32_t id = Save(m_, older);
  ASSERT_NE(id, 0xFFFFFFFFu);
  const std::string table = KEL_SqlManager::BuildTableName(id, "_props");
  // Replaces the table Save just wrote with one that has only name and value, leaving the report
  // row itself untouched.
  ASSERT_EQ(m_.ExecuteDirect(("DROP TABLE " + table).c_str()), 1);
  ASSERT_EQ(m_.ExecuteDirect(("CREATE TABLE " + table +
                              " ( id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(256), "
                              "value VARCHAR(256) )")
                                 .c_str()),
            1);
  const std::string insert = "INSERT INTO " + table + " ( name, value ) VALUES ( ?, ? )";
  for (auto [name, value] : {std::pair<const char*, const char*>{"FileType", "208"},
                             {"InputDir", "/data/old in"},
                             {"Title", "it's <old>"}}) {
    KEL_SqlParams p;
    p.AddText(name).AddText(value);
    ASSERT_EQ(m_.ExecuteDirect(insert.c_str(), &p), 1) << name;
  }
  for (int pass = 0; pass < 2; ++pass) {  // the second from what the connection remembers
    SCOPED_TRACE(pass);
    KEL_ConfigObj state("State");
    ASSERT_EQ(m_.LoadReportState(&state, id), 1);
    // Exactly the three rows inserted above; nothing may remain from the state Save had stored.
    EXPECT_EQ(state.GetFieldCount(), 3u);
    std::string fileType, dir, title;
    EXPECT_EQ(state.GetField("FileType", &fileType), 1) << "no type: a text, as first written";
    EXPECT_EQ(fileType, "208");
    EXPECT_EQ(state.GetField("InputDir", &dir), 1);
    EXPECT_EQ(dir, "/data/old in");
    EXPECT_EQ(state.GetField("Title", &title), 1);
    EXPECT_EQ(title, "it's <old>");

    // Loaded between the two passes over the untyped table, so what the connection remembers about
    // one table must not be applied to the other.
    KEL_ConfigObj current("State");
    ASSERT_EQ(m_.LoadReportState(&current, typed), 1);
    double ratio = 0;
    EXPECT_EQ(current.GetField("Ratio", &ratio), 1);
    EXPECT_EQ(ratio, -0.125);
    EXPECT_NE(current.GetChildObj("Options"), nullptr) << "a typed table keeps its child objects";
  }
  // A missing table still fails, and says so.
  qrxtest::ReportCapture capture;
  KEL_ConfigObj none("State");
  // No report has this id, so there is no properties table to read.
  EXPECT_EQ(m_.LoadReportState(&none, id + 1000), 0);
  EXPECT_GE(capture.count(), 1u);
}
