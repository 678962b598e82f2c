/*
 * Gives the SQL tests their databases: the shared one named by environment variables, a private
 * server run through the services script, and a data source that never answers.
 * PrivateTestDb::Start copies the script's exported settings into this process's environment and
 * then reads the account back through GetTestDb, the same way the shared database is found.
 * HangingDataSource fills the queue of a loopback listener and points ODBCINI at an ini file
 * naming its port. Both change process-wide environment variables, so Start has to run before the
 * login that depends on them.
 */
#include "tests/support/SqlTestDb.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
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
  // DATABASE() limits the list to the schema the login selected, so tables of other schemas are
  // never named.
  if (!sql.Execute(id,
                   "SELECT table_name FROM information_schema.tables WHERE table_schema = "
                   "DATABASE()"))
    return false;
  // The names are read to the end before the first DROP, so the list does not change while it is
  // being fetched.
  std::vector<std::string> tables;
  while (sql.Fetch(id) == 1) {
    std::string name;
    if (!sql.GetText(id, 1, &name)) return false;
    tables.push_back(name);
  }
  for (const std::string& name : tables) {
    // A table name cannot be bound as a parameter and is pasted into the statement, so it has to
    // pass the identifier check first. A refused name ends the loop with false, and the tables
    // before it are already dropped.
    if (!KEL_SqlIsSafeIdentifier(name.c_str())) return false;
    if (!sql.ExecuteDirect(("DROP TABLE " + name).c_str())) return false;
  }
  return true;
}

int64_t SqlNumber(KEL_SqlInterface* sql, const std::string& query, const KEL_SqlParams* params) {
  uint32_t st = 0;
  // Stays -1 unless every step below succeeds; the && chain stops at the first one that fails.
  int64_t n = -1;
  if (sql->CreateStatement(&st) && sql->Execute(st, query.c_str(), params) && sql->Fetch(st) == 1) {
    int64_t value = 0;
    if (sql->GetInt64(st, 1, &value)) n = value;
  }
  sql->DeleteStatement(st);
  return n;
}

int64_t SqlReportTables(KEL_SqlInterface* sql) {
  // In LIKE a bare underscore matches any one character. The escaped one matches only itself, so
  // rp_1 counts and rpx1 does not.
  return SqlNumber(sql,
                   "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                   "AND table_name LIKE 'rp\\_%'");
}

PrivateTestDb::~PrivateTestDb() {
  // An empty dir_ means Start was never called. Otherwise the server is stopped before its folder
  // goes, and the log is named separately because it lies beside the folder, not in it.
  if (!dir_.empty()) {
    RunScript("stop");
    const std::string rm = "rm -rf '" + dir_ + "' '" + dir_ + ".log'";
    const int rc = std::system(rm.c_str());
    (void)rc;
  }
}

bool PrivateTestDb::RunScript(const char* command) const {
  // The log is truncated by each run, so it holds the messages of the latest command only. Start
  // prints it after a failed attempt.
  const std::string line = std::string("bash '") + QRX_SOURCE_DIR + "/scripts/test-services.sh' " +
                           command + " '" + dir_ + "' >/dev/null 2>'" + dir_ + ".log'";
  return std::system(line.c_str()) == 0;
}

bool PrivateTestDb::Start(const std::string& name) {
  // The process id keeps two processes that pass the same name in separate folders.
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
    // 7 is the length of "export ". In export QRX_TEST_DSN="abc" the equals sign is at 19, so the
    // key is the 12 characters from 7 and the value, once unquoted, is abc.
    const std::string key = line.substr(7, eq - 7);
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Overwrites what the process inherited, so GetTestDb below finds the private server even when
    // the shared one was set. The destructor does not put the old values back.
    setenv(key.c_str(), value.c_str(), 1);
  }
  return GetTestDb(&db_);
}

bool PrivateTestDb::Restart() { return !dir_.empty() && RunScript("restart"); }

int PrivateTestDb::GetPid() const {
  std::ifstream in(dir_ + "/test-services/mariadb.pid");
  // Remains 0 when the pid file is missing, because the read then fails without touching it.
  int pid = 0;
  in >> pid;
  return pid;
}

HangingDataSource::~HangingDataSource() {
  for (int fd : queued_) close(fd);
  if (listener_ >= 0) close(listener_);
  if (hadIni_)
    setenv("ODBCINI", oldIni_.c_str(), 1);
  else
    unsetenv("ODBCINI");
}

bool HangingDataSource::Start() {
  glob_t found{};
  std::string driver;
  // The pattern covers the architecture folder, whose name differs between machines; the first
  // match is taken and copied before globfree releases the list.
  if (glob("/usr/lib/*/odbc/libmaodbc.so", 0, nullptr, &found) == 0 && found.gl_pathc)
    driver = found.gl_pathv[0];
  globfree(&found);
  if (driver.empty()) return false;

  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left 0, so the kernel picks a free one at bind; getsockname then writes the chosen
  // port into address for the connects and the ini file.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 0) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  // Connections that are never accepted fill the queue; once one stays
  // unanswered, every later handshake is.
  for (int i = 0; i < 16; ++i) {
    // Non-blocking, so connect returns at once and the poll below decides how long to wait.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd wait{fd, POLLOUT, 0};
    // 0 means 300 ms passed with no answer: the queue is full. This probe is closed so that
    // HasWaitingHandshake does not count it, while the earlier sockets stay open in queued_ to
    // keep their places.
    if (poll(&wait, 1, 300) == 0) {
      close(fd);
      static std::atomic<int> started{0};
      dsn_ = "QuorixHanging" + std::to_string(++started);
      char ini[512];
      std::snprintf(ini, sizeof ini, "[%s]\nDriver = %s\nServer = 127.0.0.1\nPort = %u\n",
                    GetDsn(), driver.c_str(), static_cast<unsigned>(ntohs(address.sin_port)));
      const std::string file = dir_.WriteFile("odbc.ini", ini);
      const char* old = std::getenv("ODBCINI");
      // Tells an unset ODBCINI from an empty one, since oldIni_ is empty in both cases.
      hadIni_ = old != nullptr;
      oldIni_ = old ? old : "";
      setenv("ODBCINI", file.c_str(), 1);
      return true;
    }
    queued_.push_back(fd);
  }
  return false;
}

bool HangingDataSource::HasWaitingHandshake() const {
  // The process's sockets by inode ("socket:[N]" links of its descriptors).
  std::set<std::string> own;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(fds)) {
      char target[64];
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      // readlink adds no terminator, so the length n is used. For socket:[12345] n is 14, and the
      // n - 9 = 5 characters from position 8 are the inode 12345.
      if (n > 9 && std::strncmp(target, "socket:[", 8) == 0)
        own.insert(std::string(target + 8, static_cast<size_t>(n) - 9));
    }
    closedir(fds);
  }
  // "sl local rem st tx:rx tr:when retrnsmt uid timeout inode": one of its
  // sockets in state 02, SYN-SENT (the data source's own probe is closed).
  std::ifstream table("/proc/net/tcp");
  std::string line;
  // The first line holds the column titles.
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string field[10];
    int count = 0;
    while (count < 10 && fields >> field[count]) ++count;
    // Field 3 is the state and field 9 the inode. The table lists sockets of other processes too,
    // so the inode must also be among this process's own.
    if (count == 10 && field[3] == "02" && own.count(field[9])) return true;
  }
  return false;
}

}  // namespace qrxtest
