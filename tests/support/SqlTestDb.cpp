#include "tests/support/SqlTestDb.h"

#include <cstdlib>
#include <vector>

#include "platform/sql/KEL_SqlInterface.h"

namespace qrxtest {

bool GetTestDb(TestDb* db) {
  const char* dsn = std::getenv("QRX_TEST_DSN");
  if (!dsn || !*dsn) return false;
  const char* user = std::getenv("QRX_TEST_DB_USER");
  const char* password = std::getenv("QRX_TEST_DB_PASSWORD");
  db->dsn = dsn;
  db->user = user ? user : "";
  db->password = password ? password : "";
  return true;
}

bool EmptyTestDb(const TestDb& db) {
  KEL_SqlInterface sql;
  if (!sql.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str())) return false;
  uint32_t id = 0;
  if (!sql.CreateStatement(&id)) return false;
  if (!sql.Execute(id,
                   "SELECT table_name FROM information_schema.tables WHERE table_schema = "
                   "DATABASE()"))
    return false;
  std::vector<std::string> tables;
  while (sql.Fetch(id) == 1) {
    std::string name;
    if (!sql.GetText(id, 1, &name)) return false;
    tables.push_back(name);
  }
  for (const std::string& name : tables) {
    if (!KEL_SqlIsSafeIdentifier(name.c_str())) return false;
    if (!sql.ExecuteDirect(("DROP TABLE " + name).c_str())) return false;
  }
  return true;
}

}  // namespace qrxtest
