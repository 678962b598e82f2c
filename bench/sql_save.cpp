// Saves one report of N file rows (default 100,000) into the report database
// through the save protocol and prints the rows per second, then deletes it.
//
//   bash scripts/test-services.sh start build/bench && . build/bench/test-services.env
//   build/bench/bin/bench_sql_save [rows] [batch]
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

int main(int argc, char** argv) {
  const char* dsn = std::getenv("QRX_TEST_DSN");
  if (!dsn) {
    std::fprintf(stderr, "QRX_TEST_DSN is not set: source the test-services env file\n");
    return 2;
  }
  const uint32_t rows = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  const uint32_t batch = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 5000;
  const char* user = std::getenv("QRX_TEST_DB_USER");
  const char* password = std::getenv("QRX_TEST_DB_PASSWORD");

  KEL_SqlManager m;
  if (!m.Connect(dsn, user ? user : "", password ? password : "")) return 1;
  m.SetRowBatchSize(batch);
  const uint32_t dirCount = rows / 100 + 1;

  const uint64_t start = KEL_PerfCounter();
  m.ResetState();
  uint32_t id = 0;
  if (!m.CreateReport(KEL_SQL_REPORT_SEARCH, "01/01/2026", "12:00:00", "bench-host", "bench",
                      "bench", "", rows, uint64_t{rows} * 4096, "/bench", "", &id))
    return 1;
  const std::string dirs = KEL_SqlManager::BuildTableName(id, "_dirs");
  const std::string results = KEL_SqlManager::BuildTableName(id, "_results");
  uint32_t st = 0;
  bool ok = m.CreateStatement(&st) && m.CreateTable(dirs.c_str(), "PathHash") &&
            m.CreateTable(results.c_str(), "SearchResults");
  m.SetCurrentStatementId(st);
  const std::string insertDir = "INSERT INTO " + dirs + " ( id, path ) VALUES ( ?, ? )";
  const std::string insertRow =
      "INSERT INTO " + results + " ( did, mdt, fsize, owner, name ) VALUES ( ?, ?, ?, ?, ? )";
  KEL_SqlParams p;
  for (uint32_t d = 0; ok && d < dirCount; ++d) {
    p.Clear().AddUInt32(m.GetNextDirId()).AddBinary("/bench/tree/dir" + std::to_string(d));
    ok = m.ExecuteStatement(st, insertDir.c_str(), p);
  }
  const tagKEL_SQL_TIMESTAMP mdt{2025, 6, 1, 8, 30, 0, 0};
  char name[64];
  for (uint32_t i = 0; ok && i < rows; ++i) {
    std::snprintf(name, sizeof name, "file_%07u.dat", i);
    p.Clear().AddUInt32(i % dirCount).AddTimestamp(mdt).AddUInt64(4096 + i).AddBinary("bench").AddBinary(name);
    ok = m.ExecuteStatement(st, insertRow.c_str(), p);
  }
  ok = ok && m.CloseReport(id);
  const double seconds = static_cast<double>(KEL_PerfCounter() - start) / KEL_PerfFrequency();
  if (!ok) {
    m.CleanupReport(id);
    std::fprintf(stderr, "save failed\n");
    return 1;
  }
  std::printf("saved %u file rows (+%u directory rows) in %.2f s: %.0f rows/s (batch %u)\n", rows,
              dirCount, seconds, rows / seconds, batch);
  m.DeleteReport(id);
  return 0;
}
