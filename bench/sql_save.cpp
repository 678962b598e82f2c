// Saves one report of N file rows (default 100,000) into the report database
// through the save protocol twice, one row per execution and then through
// the batched row writer, prints the rows per second of each and deletes
// both reports.
//
//   bash scripts/test-services.sh start build/bench && . build/bench/test-services.env
//   build/bench/bin/bench_sql_save [rows] [commit-rows (0: the manager's)] [batch-rows]
//
// The database comes from QRX_TEST_DSN, QRX_TEST_DB_USER and
// QRX_TEST_DB_PASSWORD (ODBCINI pointing at the data source).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "platform/time/KEL_Clock.h"

namespace {

// rows and batchRows are the request; Save fills in seconds once the report has been created.
struct Run {
  uint32_t rows;
  size_t batchRows;  // 0: one row per execution
  double seconds = 0;
};

// One file-search save of `run.rows` result rows and rows/100 directories.
bool Save(KEL_SqlManager& m, Run& run, const char* time) {
  // The added 1 keeps the count above zero, since row numbers are divided by it below: 100,000
  // rows give 1,001 directories, 50 rows give 1.
  const uint32_t dirCount = run.rows / 100 + 1;
  // The measured time runs from here through CloseReport, so it covers creating the report and its
  // tables as well as the inserts. Deleting the report is left out.
  const uint64_t start = KEL_PerfCounter();
  m.ResetState();
  uint32_t id = 0;
  if (!m.CreateReport(KEL_SQL_REPORT_SEARCH, "01/01/2026", time, "bench-host", "bench", "bench",
                      "", run.rows, uint64_t{run.rows} * 4096, "/bench", "", &id))
    return false;
  // The table names are built from the report id, so they exist only after CreateReport has
  // succeeded.
  const std::string dirs = KEL_SqlManager::BuildTableName(id, "_dirs");
  const std::string results = KEL_SqlManager::BuildTableName(id, "_results");
  // From here on `ok` carries the first failure: later inserts are skipped and control falls
  // through to the cleanup at the end.
  bool ok = m.CreateTable(dirs.c_str(), "PathHash") &&
            m.CreateTable(results.c_str(), "SearchResults");
  const tagKEL_SQL_TIMESTAMP mdt{2025, 6, 1, 8, 30, 0, 0};
  char name[64];
  KEL_SqlParams p;
  if (run.batchRows == 0) {
    uint32_t st = 0;
    ok = ok && m.CreateStatement(&st);
    m.SetCurrentStatementId(st);
    // Placeholders can stand for values but not for table names, so the name is joined into the
    // text.
    const std::string insertDir = "INSERT INTO " + dirs + " ( id, path ) VALUES ( ?, ? )";
    const std::string insertRow =
        "INSERT INTO " + results + " ( did, mdt, fsize, owner, name ) VALUES ( ?, ?, ?, ?, ? )";
    for (uint32_t d = 0; ok && d < dirCount; ++d) {
      p.Clear().AddUInt32(m.GetNextDirId()).AddBinary("/bench/tree/dir" + std::to_string(d));
      ok = m.ExecuteStatement(st, insertDir.c_str(), p);
    }
    for (uint32_t i = 0; ok && i < run.rows; ++i) {
      std::snprintf(name, sizeof name, "file_%07u.dat", i);
      // Parameters are bound by position, so their order must match the column list. The directory
      // number cycles from 0 to dirCount - 1. The batched branch builds the same rows, which keeps
      // the two times comparable.
      p.Clear().AddUInt32(i % dirCount).AddTimestamp(mdt).AddUInt64(4096 + i).AddBinary("bench").AddBinary(name);
      ok = m.ExecuteStatement(st, insertRow.c_str(), p);
    }
  } else {
    KEL_SqlRowWriter dirWriter(run.batchRows), rowWriter(run.batchRows);
    ok = ok && dirWriter.Open(&m, dirs.c_str(), "id, path") &&
         rowWriter.Open(&m, results.c_str(), "did, mdt, fsize, owner, name");
    for (uint32_t d = 0; ok && d < dirCount; ++d) {
      p.Clear().AddUInt32(m.GetNextDirId()).AddBinary("/bench/tree/dir" + std::to_string(d));
      ok = dirWriter.AddRow(p);
    }
    for (uint32_t i = 0; ok && i < run.rows; ++i) {
      std::snprintf(name, sizeof name, "file_%07u.dat", i);
      p.Clear().AddUInt32(i % dirCount).AddTimestamp(mdt).AddUInt64(4096 + i).AddBinary("bench").AddBinary(name);
      ok = rowWriter.AddRow(p);
    }
    // Closing the writers is part of the timed save and must succeed before the report is closed.
    ok = ok && dirWriter.Close() && rowWriter.Close();
  }
  ok = ok && m.CloseReport(id);
  run.seconds = static_cast<double>(KEL_PerfCounter() - start) / KEL_PerfFrequency();
  // A failed save is cleaned up by its id here, so the caller has nothing to undo.
  if (!ok) {
    m.CleanupReport(id);
    return false;
  }
  m.DeleteReport(id);
  return true;
}

}  // namespace

// Exits with 2 when the data source is not set, 1 when connecting or saving fails, and 0
// otherwise.
int main(int argc, char** argv) {
  const char* dsn = std::getenv("QRX_TEST_DSN");
  if (!dsn) {
    std::fprintf(stderr, "QRX_TEST_DSN is not set: source the test-services env file\n");
    return 2;
  }
  const uint32_t rows = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  const uint32_t commit = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 0;
  const size_t batch = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : KEL_SqlRowWriter::kDefaultBatchRows;
  const char* user = std::getenv("QRX_TEST_DB_USER");
  const char* password = std::getenv("QRX_TEST_DB_PASSWORD");

  KEL_SqlManager m;
  // getenv gives null for an unset variable, so an empty string is passed in its place.
  if (!m.Connect(dsn, user ? user : "", password ? password : "")) return 1;
  if (commit) m.SetRowBatchSize(commit);
  Run perRow{rows, 0};
  // A batch of 0 is raised to 1, because Save takes 0 as the sign for one row per execution and
  // would run the same path twice.
  Run batched{rows, batch ? batch : 1};
  if (!Save(m, perRow, "12:00:00") || !Save(m, batched, "12:00:01")) {
    std::fprintf(stderr, "save failed\n");
    return 1;
  }
  const uint32_t dirs = rows / 100 + 1;
  // The rate counts file rows only, although the time includes the directory rows: 100,000 rows in
  // 4 s print 25000 rows/s.
  std::printf("per row:  %u file rows (+%u directory rows) in %.2f s: %.0f rows/s\n", rows, dirs,
              perRow.seconds, rows / perRow.seconds);
  std::printf("batched:  %u file rows (+%u directory rows) in %.2f s: %.0f rows/s (%zu rows per "
              "execution, commit every %u)\n",
              rows, dirs, batched.seconds, rows / batched.seconds, batched.batchRows,
              m.GetRowBatchSize());
  return 0;
}
