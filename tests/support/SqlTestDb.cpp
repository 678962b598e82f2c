#include "tests/support/SqlTestDb.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/sql/KEL_SqlInterface.h"
#include "tests/support/TestEnv.h"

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

PrivateTestDb::~PrivateTestDb() {
  if (!dir_.empty()) {
    RunScript("stop");
    const std::string rm = "rm -rf '" + dir_ + "' '" + dir_ + ".log'";
    const int rc = std::system(rm.c_str());
    (void)rc;
  }
}

bool PrivateTestDb::RunScript(const char* command) const {
  const std::string line = std::string("bash '") + QRX_SOURCE_DIR + "/scripts/test-services.sh' " +
                           command + " '" + dir_ + "' >/dev/null 2>'" + dir_ + ".log'";
  return std::system(line.c_str()) == 0;
}

bool PrivateTestDb::Start(const std::string& name) {
  dir_ = std::string(QRX_BINARY_DIR) + "/private-db/" + name + "-" + std::to_string(getpid());
  if (std::system(("mkdir -p '" + dir_ + "'").c_str()) != 0) return false;
  // A free port can be taken by someone else before the server binds it:
  // another attempt picks another port.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    started = RunScript("start");
    // What the script said goes to the test's output.
    if (!started) std::fprintf(stderr, "%s\n", ReadFile(dir_ + ".log").c_str());
  }
  if (!started) return false;
  // The env file holds lines of the form: export NAME="value" (or value).
  std::ifstream env(dir_ + "/test-services.env");
  std::string line;
  while (std::getline(env, line)) {
    if (line.rfind("export ", 0) != 0) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(7, eq - 7);
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    setenv(key.c_str(), value.c_str(), 1);
  }
  return GetTestDb(&db_);
}

bool PrivateTestDb::Restart() { return !dir_.empty() && RunScript("restart"); }

int PrivateTestDb::GetPid() const {
  std::ifstream in(dir_ + "/test-services/mariadb.pid");
  int pid = 0;
  in >> pid;
  return pid;
}

}  // namespace qrxtest
