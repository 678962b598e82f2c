// The search report in the report database, against the test MariaDB: a
// save loads back equal with quotes, backslashes and non-ASCII bytes
// unchanged, the report row carries the result count and results space, an
// empty report and a save failing midway leave nothing, and a report of
// another type is refused on load.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/report/KEL_ReportExporter.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/search/KEL_SearchReport.h"
#include "core/search/KEL_SearchReporter.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace {

// Saves search reports to the test database, loads them back and compares the two as text. Fill
// builds a report from rows chosen to be hard to quote, and Dump turns a report into one string,
// so a single comparison covers its main texts, inputs and results. The fixture empties the
// database before each test, which lets the tests check absolute row and table counts and find the
// report just saved by its highest id. The same round trip is run directly, through the reporter's
// thread and with a properties table of an older layout. Other cases check that refused or failed
// saves leave no rows or tables.
class Progress : public KEL_ExportReporter {
 public:
  void SetProgress(uint32_t percent) override { seen.push_back(percent); }
  std::vector<uint32_t> seen;
};

// A null owner means that none is known; it is stored as "-".
struct Row {
  std::string name;
  const char* owner;
};

// Each row tries something a careless writer would damage: both kinds of quotes, backslashes,
// bytes that are not valid UTF-8, outer spaces and a line break. The null and "-" owners end up as
// the same stored text.
const std::vector<Row> kRows = {
    {"O'Brien's \"notes\".txt", "o'wner"},
    {"back\\slash\\name", nullptr},
    {"\xc3\xa9t\xc3\xa9 \xff\xfe raw", "\xe7\x94\xa8\xe6\x88\xb7"},
    {"  leading and trailing  ", "dom\\user"},
    {"line\nbreak", "-"},
};

// An ASSERT in here leaves only this function, and the calling test goes on with a partly filled
// report.
void Fill(KEL_SearchReport* report, const std::vector<Row>& rows) {
  report->SetDate("2026/05/06");
  report->SetTime("07:08:09");
  report->SetHostName("host'1");
  report->SetUserName("me");
  report->SetReportTitle("Search 'quoted' \\ title");
  report->SetLabel("lbl");
  report->SetCommandName("cmd");
  report->SetInputDescription("/in");
  report->SetInputSignature("ABCDEF");
  // One file and 4242 bytes are deliberately unlike the results, so a save that wrote these totals
  // to the report row in place of the result count and space would be noticed.
  report->AddTotalFiles();
  report->AddTotalSpace(4242);
  ASSERT_EQ(report->GetInputs()->AddItem(0, "/in"), 1);
  const uint32_t d0 = report->GetPathHash()->GetPathId("/in/it's");
  const uint32_t d1 = report->GetPathHash()->GetPathId("/in/back\\slash");
  uint32_t i = 0;
  for (const Row& row : rows) {
    // The index makes each result distinct: it sets the seconds, picks one of the two folders in
    // turn and adds 1000 bytes per row. Sizes start at 2^33, so row 1 has 8589935592 bytes and a
    // size cut to 32 bits would not match.
    const tagKEL_DATE_TIME t{2025, 7, 31, 22, 33, static_cast<int16_t>(i)};
    ASSERT_EQ(report->GetFilePool()->AddResult(report->GetMemPool(), row.name.c_str(), row.owner,
                                               i % 2 ? d1 : d0, 1000ull * i + (1ull << 33), &t),
              1);
    ++i;
  }
}

std::string Dump(KEL_SearchReport& r) {
  std::string out = std::string(r.GetDate()) + "|" + r.GetTime() + "|" + r.GetHostName() + "|" +
                    r.GetReportTitle() + "|" + r.GetLabel() + "|" +
                    std::to_string(r.GetTotalFiles()) + "|" +
                    std::to_string(r.GetResultSpace()) + "\n";
  for (auto* n = r.GetInputs()->GetHead(); n; n = n->GetNext())
    out += "input " + std::to_string(n->GetItem()) + " " + n->GetName() + "\n";
  // Results are written in index order, so two reports give equal texts only if loading also keeps
  // the order of the rows.
  for (uint32_t i = 0; i < r.GetResultCount(); ++i) {
    tagKEL_FILE_FIND_RESULT x{};
    EXPECT_EQ(r.GetResult(i, &x), 1);
    const char* dir = r.GetPathHash()->GetPath(x.dirId);
    // A null owner comes back from the database as "-", so both are printed alike; otherwise a
    // correct load would differ from its source.
    const std::string owner = x.owner && std::string(x.owner) != "-" ? x.owner : "(none)";
    out += std::string("[") + x.name + "] [" + owner + "] " + (dir ? dir : "?") + " " +
           std::to_string(x.size) + " " + std::to_string(x.modified.year) + "/" +
           std::to_string(x.modified.month) + "/" + std::to_string(x.modified.day) + " " +
           std::to_string(x.modified.hour) + ":" + std::to_string(x.modified.minute) + ":" +
           std::to_string(x.modified.second) + "\n";
  }
  return out;
}

class SearchReportDb : public ::testing::Test {
 protected:
  void SetUp() override {
    QRX_NEED_TEST_DB(db_);
    // Has to succeed before a test runs: rows left by another test would upset the counts and
    // LastId.
    ASSERT_TRUE(qrxtest::EmptyTestDb(db_));
    ASSERT_EQ(m_.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
  }
  int64_t Count(const std::string& sql) { return qrxtest::SqlNumber(&m_, sql); }
  int64_t ReportTables() { return qrxtest::SqlReportTables(&m_); }
  int64_t ReportRows() { return Count("SELECT COUNT(*) FROM reports"); }
  // Gives the report just saved only while nothing else has been stored since, so call it straight
  // after the save.
  uint32_t LastId() { return static_cast<uint32_t>(Count("SELECT MAX(id) FROM reports")); }

  qrxtest::TestDb db_;
  KEL_SqlManager m_;
};

}  // namespace

TEST_F(SearchReportDb, SavesAndLoadsBackUnchanged) {
  KEL_SearchReport report(nullptr, nullptr);
  Fill(&report, kRows);
  Progress progress;
  ASSERT_EQ(report.Save(&m_, &progress), 1);
  EXPECT_EQ(report.IsSaved(), 1);
  ASSERT_FALSE(progress.seen.empty());
  EXPECT_EQ(progress.seen.back(), 100u);
  const uint32_t id = LastId();
  const std::string where = " FROM reports WHERE id = " + std::to_string(id);
  EXPECT_EQ(Count("SELECT status" + where), 1);
  EXPECT_EQ(Count("SELECT type" + where), 208);
  // The five results, not the single file counted by AddTotalFiles.
  EXPECT_EQ(Count("SELECT files" + where), static_cast<int64_t>(kRows.size()));
  EXPECT_EQ(Count("SELECT space" + where), static_cast<int64_t>(report.GetResultSpace()));
  const std::string results = KEL_SqlManager::BuildTableName(id, "_results");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + results), static_cast<int64_t>(kRows.size()));
  // Stored as their bytes: the apostrophe once, the backslash kept.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + results +
                  " WHERE name = 'O''Brien''s \"notes\".txt' AND owner = 'o''wner'"),
            1);
  // Two layers of escaping: four backslashes in the C++ text are two in the SQL text, which the
  // server reads as one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + results + " WHERE name = 'back\\\\slash\\\\name'"), 1);
  // Two rows match: the one with a null owner and the one whose owner is "-" itself.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM " + results + " WHERE owner = '-'"), 2);

  KEL_SearchReport loaded(nullptr, nullptr);
  Progress loadProgress;
  ASSERT_EQ(loaded.Load(&m_, &loadProgress, id), 1);
  EXPECT_EQ(loaded.IsLoaded(), 1);
  EXPECT_EQ(Dump(loaded), Dump(report));
  ASSERT_FALSE(loadProgress.seen.empty());
  EXPECT_EQ(loadProgress.seen.back(), 100u);

  // The same report again is refused and the first one stays.
  qrxtest::ReportCapture capture;
  EXPECT_EQ(report.Save(&m_, nullptr), 0);
  EXPECT_EQ(ReportRows(), 1);
}

TEST_F(SearchReportDb, EmptyOrFailedSavesLeaveNothing) {
  qrxtest::ReportCapture capture;
  KEL_SearchReport empty(nullptr, nullptr);
  // The header and input are filled as usual; only the results are missing, and that alone makes
  // the save refuse.
  Fill(&empty, {});
  EXPECT_EQ(empty.Save(&m_, nullptr), 0);
  EXPECT_TRUE(capture.Has("KEL_SearchReport::Save: unable to save an empty report", 5));
  EXPECT_EQ(ReportRows(), 0);
  EXPECT_EQ(ReportTables(), 0);

  // The fourth result's name is wider than its column: the server refuses
  // that row midway and the whole save is removed.
  std::vector<Row> rows = kRows;
  // Three good rows come before the bad one, so the report row and its tables already have to be
  // undone when the server refuses it.
  rows.insert(rows.begin() + 3, Row{std::string(5000, 'w'), nullptr});
  KEL_SearchReport report(nullptr, nullptr);
  Fill(&report, rows);
  // Drops the message of the empty save, so the next check sees only what this save reports.
  capture.Clear();
  EXPECT_EQ(report.Save(&m_, nullptr), 0);
  EXPECT_TRUE(capture.HasSubstring("Error executing SQL statement"));
  EXPECT_EQ(report.IsSaved(), 0);
  EXPECT_EQ(ReportRows(), 0);
  EXPECT_EQ(ReportTables(), 0);

  // A report of another type is refused on load.
  uint32_t other = 0;
  // A bare row of type 202 without any search tables is enough here, since the load is refused for
  // its type.
  ASSERT_EQ(m_.CreateReport(202, "01/02/2026", "03:04:05", "h", "u", "t", "l", 1, 1, "", "",
                            &other),
            1);
  ASSERT_EQ(m_.CloseReport(other), 1);
  KEL_SearchReport loaded(nullptr, nullptr);
  capture.Clear();
  EXPECT_EQ(loaded.Load(&m_, nullptr, other), 0);
  EXPECT_TRUE(capture.Has("KEL_SearchReport::Load: invalid report type - 202", 5));
}

// The reporter's database runs: a save (mode 16) and a load (mode 8) on its
// thread give the same report back; a load of another type's report fails.
TEST_F(SearchReportDb, TheReporterSavesAndLoadsOnItsThread) {
  KEL_SearchReport report(nullptr, nullptr);
  Fill(&report, kRows);
  KEL_SearchReporter saver;
  // A save passes 0 as the report id; only a load names the report to read.
  ASSERT_EQ(saver.StartProcess(&m_, &report, 0, KEL_SEARCH_DB_SAVE), 1);
  // Wait for the end before LastId: until then the thread may still be writing the report over the
  // same connection.
  ASSERT_EQ(qrxtest::EndStatus(&saver), 1u);
  EXPECT_EQ(saver.GetProgress(), 100u);
  const uint32_t id = LastId();

  KEL_SearchReport loaded(nullptr, nullptr);
  KEL_SearchReporter loader;
  ASSERT_EQ(loader.StartProcess(&m_, &loaded, id, KEL_SEARCH_DB_LOAD), 1);
  ASSERT_EQ(qrxtest::EndStatus(&loader), 1u);
  EXPECT_EQ(Dump(loaded), Dump(report));

  uint32_t other = 0;
  ASSERT_EQ(m_.CreateReport(202, "01/02/2026", "03:04:05", "h", "u", "t", "l", 1, 1, "", "",
                            &other),
            1);
  ASSERT_EQ(m_.CloseReport(other), 1);
  // Set up before the thread starts, so that the message it reports is caught.
  qrxtest::ReportCapture capture;
  KEL_SearchReport wrong(nullptr, nullptr);
  KEL_SearchReporter refused;
  // Starting succeeds even though the load will fail; the refusal shows in the end status and the
  // status text.
  ASSERT_EQ(refused.StartProcess(&m_, &wrong, other, KEL_SEARCH_DB_LOAD), 1);
  EXPECT_EQ(qrxtest::EndStatus(&refused), 0u);
  EXPECT_EQ(refused.GetStatusString(), "Operation Failed");
  EXPECT_TRUE(capture.Has("KEL_SearchReport::Load: invalid report type - 202", 5));
}

// A report whose properties table an older writer made (name and value only,
// every value a text) loads: its texts and its rows come back.
TEST_F(SearchReportDb, OlderPropertiesTableLoads) {
  KEL_SearchReport report(nullptr, nullptr);
  Fill(&report, kRows);
  ASSERT_EQ(report.Save(&m_, nullptr), 1);
  const uint32_t id = LastId();
  const std::string props = KEL_SqlManager::BuildTableName(id, "_props");
  // The order matters: the values are copied before the current table is dropped, and it has to be
  // gone before the rename can take its name. Rows with ftype 0 are left out, and ORDER BY id
  // keeps the others in their order.
  for (const std::string& sql :
       {std::string("CREATE TABLE old_props ( id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name "
        "VARCHAR(256), value VARCHAR(256) )"),
        "INSERT INTO old_props ( name, value ) SELECT name, value FROM " + props +
            " WHERE ftype <> 0 ORDER BY id",
        "DROP TABLE " + props, "RENAME TABLE old_props TO " + props}) {
    ASSERT_EQ(m_.ExecuteDirect(sql.c_str()), 1) << sql;
  }
  KEL_SearchReport loaded(nullptr, nullptr);
  ASSERT_EQ(loaded.Load(&m_, nullptr, id), 1);
  EXPECT_STREQ(loaded.GetDate(), report.GetDate());
  EXPECT_STREQ(loaded.GetTime(), report.GetTime());
  EXPECT_STREQ(loaded.GetHostName(), report.GetHostName());
  EXPECT_STREQ(loaded.GetReportTitle(), report.GetReportTitle());
  // Numbers were kept as their decimal text, as the older writer stored them.
  EXPECT_EQ(loaded.GetTotalFiles(), report.GetTotalFiles());
  // The 4242 bytes set by Fill, read back from text; Dump does not print this total, so it is
  // compared here.
  EXPECT_EQ(loaded.GetTotalSpace(), report.GetTotalSpace());
  const std::string want = Dump(report);
  const std::string got = Dump(loaded);
  // Cuts both texts at the first result row, leaving out the header and input lines; the header
  // values that matter are compared one by one above. If a dump had no results, find would give
  // npos and substr would throw.
  EXPECT_EQ(got.substr(got.find("\n[")), want.substr(want.find("\n[")));
}
