// The ODBC connection against the real test MariaDB: connecting and the
// server type, values bound as parameters coming back byte for byte,
// refusal instead of cutting, transactions, and the redacted connection text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/report/KEL_Report.h"
#include "platform/sql/KEL_SqlInterface.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(SqlText, RedactsEveryPasswordForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"DSN=a;UID=u;PWD=secret", "DSN=a;UID=u;PWD=*****"},
      {"DSN=a;pwd=secret;UID=u", "DSN=a;pwd=*****;UID=u"},
      {"DSN=a;PWD={se;cr}}et};UID=u", "DSN=a;PWD=*****;UID=u"},
      {"Password=x;DSN=a", "Password=*****;DSN=a"},
      {"DSN=a;UID=pwd", "DSN=a;UID=pwd"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KEL_SqlRedactConnectionString(c.in), c.out) << c.in;
}

TEST(SqlText, IdentifiersAndServerTypes) {
  struct Ident {
    const char* name;
    int ok;
  };
  const Ident idents[] = {{"reports", 1},  {"rp_12_props", 1}, {"", 0},        {"1abc", 0},
                          {"a b", 0},      {"a;DROP", 0},      {"a`b", 0},     {"t\xc3\xa9", 0},
                          {"a-b", 0},      {nullptr, 0}};
  for (const Ident& i : idents)
    EXPECT_EQ(KEL_SqlIsSafeIdentifier(i.name), i.ok) << (i.name ? i.name : "(none)");
  EXPECT_EQ(KEL_SqlIsSafeIdentifier(std::string(65, 'a').c_str()), 0);

  EXPECT_EQ(KEL_SqlServerTypeFromNames("MariaDB", "libmaodbc.so"), KEL_SQL_SERVER_MYSQL);
  EXPECT_EQ(KEL_SqlServerTypeFromNames("MySQL", ""), KEL_SQL_SERVER_MYSQL);
  EXPECT_EQ(KEL_SqlServerTypeFromNames("", "libmyodbc8a.so"), KEL_SQL_SERVER_MYSQL);
  EXPECT_EQ(KEL_SqlServerTypeFromNames("Microsoft SQL Server", "libmsodbcsql-18.so"),
            KEL_SQL_SERVER_MSSQL);
  EXPECT_EQ(KEL_SqlServerTypeFromNames("PostgreSQL", "psqlodbcw.so"), KEL_SQL_SERVER_OTHER);
}

class SqlDb : public ::testing::Test {
 protected:
  void SetUp() override {
    QRX_NEED_TEST_DB(db_);
    ASSERT_TRUE(qrxtest::EmptyTestDb(db_));
    ASSERT_EQ(sql_.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
    ASSERT_EQ(sql_.ExecuteDirect("CREATE TABLE vals ( id INT NOT NULL AUTO_INCREMENT PRIMARY "
                                 "KEY, i INT, b BIGINT, dt DATETIME, t VARCHAR(256), "
                                 "n VARBINARY(4096) ) DEFAULT CHARSET=utf8mb4"),
              1);
  }

  int Count(const char* where = "") {
    uint32_t st = 0;
    if (!sql_.CreateStatement(&st)) return -1;
    const std::string q = std::string("SELECT COUNT(*) FROM vals") + where;
    int32_t n = -1;
    if (!sql_.Execute(st, q.c_str()) || sql_.Fetch(st) != 1 || !sql_.GetInt32(st, 1, &n)) {
      n = -1;
    }
    sql_.DeleteStatement(st);
    return n;
  }

  qrxtest::TestDb db_;
  KEL_SqlInterface sql_;
};

TEST_F(SqlDb, ConnectsAsMySqlFamilyAndRefusesWrongPasswordWithoutShowingIt) {
  EXPECT_EQ(sql_.GetServerType(), KEL_SQL_SERVER_MYSQL);
  EXPECT_STRNE(sql_.GetDbmsName(), "");
  EXPECT_STRNE(sql_.GetDriverName(), "");
  EXPECT_EQ(sql_.IsTableExists("vals"), 1);
  EXPECT_EQ(sql_.IsTableExists("missing_table"), 0);
  EXPECT_EQ(sql_.IsTableExists("vals; DROP TABLE vals"), 0);

  qrxtest::ReportCapture capture;
  KEL_SqlInterface other;
  const std::string wrong = "Wr0ng-" + db_.password;
  EXPECT_EQ(other.Connect(db_.dsn.c_str(), db_.user.c_str(), wrong.c_str()), 0);
  EXPECT_FALSE(other.IsConnected());
  EXPECT_TRUE(capture.HasSubstring("PWD=*****"));
  for (const std::string& text : capture.texts()) EXPECT_EQ(text.find(wrong), std::string::npos);
  EXPECT_EQ(std::string(other.GetConnectionString()).find(wrong), std::string::npos);
  EXPECT_EQ(other.Connect("NoSuchDataSource", "u", "p"), 0);
}

TEST_F(SqlDb, BoundValuesComeBackByteForByte) {
  const std::string names[] = {
      "it's",
      "back\\slash\\",
      "a/b/c",
      "100% _done_",
      "x'); DROP TABLE vals; --",
      "caf\xc3\xa9 \xe2\x82\xac",
      std::string("raw\xff\xfe\x80 bytes"),
      std::string("nul\0inside", 10),
      std::string(4096, 'p'),
      "",
  };
  const tagKEL_SQL_TIMESTAMP stamp{2024, 3, 31, 2, 30, 15, 0};  // a gap hour in CET
  KEL_SqlParams p;
  uint32_t st = 0;
  ASSERT_EQ(sql_.CreateStatement(&st), 1);
  for (const std::string& n : names) {
    p.Clear()
        .AddUInt32(0xFFFFFFFFu)
        .AddUInt64(0x8000000000000001ull)
        .AddTimestamp(stamp)
        .AddText("title 'q' \\ \xc3\xa9")
        .AddBinary(n);
    ASSERT_EQ(sql_.Execute(st, "INSERT INTO vals ( i, b, dt, t, n ) VALUES ( ?, ?, ?, ?, ? )", &p),
              1);
  }
  ASSERT_EQ(sql_.Execute(st, "SELECT i, b, dt, t, n FROM vals ORDER BY id"), 1);
  for (const std::string& n : names) {
    ASSERT_EQ(sql_.Fetch(st), 1);
    uint32_t i = 0;
    uint64_t b = 0;
    tagKEL_SQL_TIMESTAMP ts{};
    std::string t, bin;
    ASSERT_EQ(sql_.GetUInt32(st, 1, &i), 1);
    ASSERT_EQ(sql_.GetUInt64(st, 2, &b), 1);
    ASSERT_EQ(sql_.GetTimestamp(st, 3, &ts), 1);
    ASSERT_EQ(sql_.GetText(st, 4, &t), 1);
    ASSERT_EQ(sql_.GetBinary(st, 5, &bin), 1);
    EXPECT_EQ(i, 0xFFFFFFFFu);
    EXPECT_EQ(b, 0x8000000000000001ull);
    EXPECT_EQ(ts.year, 2024);
    EXPECT_EQ(ts.month, 3);
    EXPECT_EQ(ts.day, 31);
    EXPECT_EQ(ts.hour, 2);
    EXPECT_EQ(ts.minute, 30);
    EXPECT_EQ(ts.second, 15);
    EXPECT_EQ(t, "title 'q' \\ \xc3\xa9");
    EXPECT_EQ(bin, n) << "value of " << n.size() << " bytes";
  }
  EXPECT_EQ(sql_.Fetch(st), 0);

  // A value that matches only literally: LIKE-free equality on bound bytes.
  p.Clear().AddBinary(std::string("raw\xff\xfe\x80 bytes"));
  ASSERT_EQ(sql_.Execute(st, "SELECT COUNT(*) FROM vals WHERE n = ?", &p), 1);
  int32_t count = 0;
  ASSERT_EQ(sql_.Fetch(st), 1);
  ASSERT_EQ(sql_.GetInt32(st, 1, &count), 1);
  EXPECT_EQ(count, 1);
}

TEST_F(SqlDb, NullsAndTooLongValuesAreRefusedNotCut) {
  KEL_SqlParams p;
  p.AddNull().AddNull().AddNull().AddText(std::string(255, 'x')).AddBinary(std::string(300, 'y'));
  ASSERT_EQ(sql_.ExecuteDirect("INSERT INTO vals ( i, b, dt, t, n ) VALUES ( ?, ?, ?, ?, ? )", &p),
            1);

  uint32_t st = 0;
  ASSERT_EQ(sql_.CreateStatement(&st), 1);
  ASSERT_EQ(sql_.Execute(st, "SELECT i, t, n FROM vals"), 1);
  ASSERT_EQ(sql_.Fetch(st), 1);
  int32_t i = 7;
  int isNull = 0;
  ASSERT_EQ(sql_.GetInt32(st, 1, &i, &isNull), 1);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(i, 0);
  char fits[256];
  EXPECT_EQ(sql_.GetText(st, 2, fits, sizeof fits), 1);
  EXPECT_EQ(std::string(fits), std::string(255, 'x'));
  {
    qrxtest::ReportCapture capture;
    char small[256] = "old";
    EXPECT_EQ(sql_.GetText(st, 3, small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(capture.HasSubstring("does not fit"));
  }

  // The server refuses a value wider than its column instead of cutting it.
  qrxtest::ReportCapture capture;
  p.Clear().AddBinary(std::string(4097, 'z'));
  EXPECT_EQ(sql_.ExecuteDirect("INSERT INTO vals ( n ) VALUES ( ? )", &p), 0);
  EXPECT_STRNE(sql_.GetLastSqlError(), "");
  EXPECT_EQ(Count(), 1);
}

TEST_F(SqlDb, TransactionsRollBackAndCommitInBatches) {
  KEL_SqlParams p;
  uint32_t st = 0;
  ASSERT_EQ(sql_.CreateStatement(&st), 1);
  ASSERT_EQ(sql_.BeginTransaction(), 1);
  for (int k = 0; k < 5; ++k)
    ASSERT_EQ(sql_.Execute(st, "INSERT INTO vals ( i ) VALUES ( ? )", &p.Clear().AddInt32(k)), 1);
  ASSERT_EQ(sql_.RollbackTransaction(), 1);
  EXPECT_EQ(Count(), 0);

  ASSERT_EQ(sql_.BeginTransaction(), 1);
  for (int k = 0; k < 6; ++k) {
    // Two texts alternate on one statement: each stays prepared.
    const char* sql = (k % 2) ? "INSERT INTO vals ( i ) VALUES ( ? )"
                              : "INSERT INTO vals ( b ) VALUES ( ? )";
    ASSERT_EQ(sql_.Execute(st, sql, &p.Clear().AddInt32(k)), 1);
    if (k == 2) {
      ASSERT_EQ(sql_.CommitTransaction(1), 1);
    }
  }
  EXPECT_EQ(sql_.IsInTransaction(), 1);
  ASSERT_EQ(sql_.RollbackTransaction(), 1);
  EXPECT_EQ(Count(), 3);  // the first batch was committed
  EXPECT_EQ(Count(" WHERE i = 1"), 1);
  EXPECT_EQ(Count(" WHERE b = 2"), 1);
  EXPECT_EQ(sql_.IsInTransaction(), 0);
}

TEST_F(SqlDb, FailedStatementsReportDiagnosticsOnlyWhileAsked) {
  qrxtest::ReportCapture capture;
  EXPECT_EQ(sql_.ExecuteDirect("SELECT * FROM no_such_table"), 0);
  EXPECT_NE(std::string(sql_.GetLastSqlError()).find("no_such_table"), std::string::npos);
  EXPECT_TRUE(capture.HasSubstring("no_such_table"));

  capture.Clear();
  sql_.SetReportErrors(0);
  EXPECT_EQ(sql_.ExecuteDirect("SELECT * FROM no_such_table"), 0);
  EXPECT_EQ(capture.count(), 0u);

  EXPECT_EQ(sql_.Execute(4242, "SELECT 1"), 0);  // unknown statement
  sql_.Disconnect();
  uint32_t st = 0;
  EXPECT_EQ(sql_.CreateStatement(&st), 0);
}

}  // namespace
