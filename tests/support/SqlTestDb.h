#pragma once
// Access to the throwaway MariaDB database that scripts/test-services.sh
// starts (its env file exports ODBCINI, QRX_TEST_DSN, QRX_TEST_DB_USER and
// QRX_TEST_DB_PASSWORD). The SQL test executables share that one database
// and run one at a time (ctest resource lock "qrx_database"), so a test may
// empty it before it starts.

#include <string>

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
