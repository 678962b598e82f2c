#pragma once
// Access to the throwaway MariaDB database that scripts/test-services.sh
// starts (its env file exports ODBCINI, QRX_TEST_DSN, QRX_TEST_DB_USER and
// QRX_TEST_DB_PASSWORD). The SQL test executables share that one database
// and run one at a time (ctest resource lock "qrx_database"), so a test may
// empty it before it starts.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TestEnv.h"

class KEL_SqlInterface;
class KEL_SqlParams;

namespace qrxtest {

struct TestDb {
  std::string dsn;
  std::string user;
  std::string password;
};

// True with the account filled when the services are up.
bool GetTestDb(TestDb* db);

// Drops every table of the test database. True on success.
bool EmptyTestDb(const TestDb& db);

// The number in the first column of the first row `query` gives on the
// connected `sql` (a COUNT(*), a MAX(id); 0 for NULL); -1 when the query
// fails or gives no row.
int64_t SqlNumber(KEL_SqlInterface* sql, const std::string& query,
                  const KEL_SqlParams* params = nullptr);
// The report tables ("rp_...") the test database holds; -1 on failure.
int64_t SqlReportTables(KEL_SqlInterface* sql);

// A MariaDB server of this test alone, started by scripts/test-services.sh
// in a build folder of its own, for tests that freeze, kill or restart the
// server. Start points this process's ODBCINI at its data source; the
// destructor stops the server and removes the folder.
class PrivateTestDb {
 public:
  PrivateTestDb() = default;
  ~PrivateTestDb();
  PrivateTestDb(const PrivateTestDb&) = delete;
  PrivateTestDb& operator=(const PrivateTestDb&) = delete;

  // `name` tells apart the folders of tests that run at the same time.
  bool Start(const std::string& name);
  // Kills the server as a crash would and starts it again on the same data.
  bool Restart();
  // The server's process id (0 when none).
  int GetPid() const;
  const TestDb& GetDb() const { return db_; }

 private:
  bool RunScript(const char* command) const;
  std::string dir_;
  TestDb db_;
};

// A data source whose server never takes the connection: a socket on
// 127.0.0.1 that listens with its queue full, so the TCP handshake of a
// login is never answered and the connect itself waits. Start points this
// process's ODBCINI at an odbc.ini naming it (data-source name GetDsn());
// the destructor closes the sockets and puts ODBCINI back.
class HangingDataSource {
 public:
  HangingDataSource() = default;
  ~HangingDataSource();
  HangingDataSource(const HangingDataSource&) = delete;
  HangingDataSource& operator=(const HangingDataSource&) = delete;

  // False when the MariaDB ODBC driver or the socket is missing.
  bool Start();
  // A name of its own for each data source started in the process (the
  // driver manager keeps what it read of a name).
  const char* GetDsn() const { return dsn_.c_str(); }
  // True while a handshake of this process waits unanswered (one of its
  // sockets in SYN-SENT): a login's connect is under way.
  bool HasWaitingHandshake() const;

 private:
  int listener_ = -1;
  std::string dsn_ = "QuorixHanging";
  std::vector<int> queued_;  // the connections that fill the queue
  TempDir dir_;
  std::string oldIni_;
  bool hadIni_ = false;
};

}  // namespace qrxtest

// In a test body or SetUp: fills `db`, or ends the test: a failure when the
// variable CI is set (CI must never skip the SQL tests), a skip otherwise.
#define QRX_NEED_TEST_DB(db)                                                            \
  do {                                                                                  \
    if (!qrxtest::GetTestDb(&(db))) {                                                   \
      if (std::getenv("CI")) FAIL() << "QRX_TEST_DSN is not set: test services missing"; \
      GTEST_SKIP() << "QRX_TEST_DSN is not set: start scripts/test-services.sh";         \
    }                                                                                   \
  } while (0)

// In a test body: starts `source` (a HangingDataSource), or ends the test
// as QRX_NEED_TEST_DB does when the driver is missing.
#define QRX_START_HANGING_SOURCE(source)                                             \
  do {                                                                               \
    if (!(source).Start()) {                                                         \
      if (std::getenv("CI")) FAIL() << "no MariaDB ODBC driver or no local socket";  \
      GTEST_SKIP() << "no MariaDB ODBC driver";                                      \
    }                                                                                \
  } while (0)
