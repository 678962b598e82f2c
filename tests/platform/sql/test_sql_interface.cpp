// The ODBC connection against the real test MariaDB: connecting and the
// server type, values bound as parameters coming back byte for byte,
// refusal instead of cutting, transactions, and the redacted connection text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/report/KEL_Report.h"
#include "platform/sql/KEL_SqlInterface.h"
#include "platform/sql/KEL_SqlRowWriter.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace {

// Counts the entries of /proc/self/fd. The descriptor that the iteration itself opens is counted
// too, but in each call alike, so two results can be compared to find a leak.
size_t OpenDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(SqlText, RedactsEveryPasswordForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The key is matched in any case and kept as typed, while its value becomes five stars whatever
  // its length. In the braced value the semicolon is content and "}}" stands for one brace, so it
  // ends at the single "}" before ";UID". A value that merely reads "pwd" stays.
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
  // A name has ASCII letters, digits and underscores and does not start with a digit. Names are
  // put into SQL text, where they cannot be bound as parameters, so quotes, blanks and semicolons
  // must be refused.
  const Ident idents[] = {{"reports", 1},  {"rp_12_props", 1}, {"", 0},        {"1abc", 0},
                          {"a b", 0},      {"a;DROP", 0},      {"a`b", 0},     {"t\xc3\xa9", 0},
                          {"a-b", 0},      {nullptr, 0}};
  for (const Ident& i : idents)
    EXPECT_EQ(KEL_SqlIsSafeIdentifier(i.name), i.ok) << (i.name ? i.name : "(none)");
  // One character more than the 64 that MySQL and MariaDB allow in a table name.
  EXPECT_EQ(KEL_SqlIsSafeIdentifier(std::string(65, 'a').c_str()), 0);

  // Either name is enough to recognise the family: one case below has no driver name, another no
  // server name.
  EXPECT_EQ(KEL_SqlServerTypeFromNames("MariaDB", "libmaodbc.so"), KEL_SQL_SERVER_MYSQL);
  EXPECT_EQ(KEL_SqlServerTypeFromNames("MySQL", ""), KEL_SQL_SERVER_MYSQL);
  EXPECT_EQ(KEL_SqlServerTypeFromNames("", "libmyodbc8a.so"), KEL_SQL_SERVER_MYSQL);
  EXPECT_EQ(KEL_SqlServerTypeFromNames("Microsoft SQL Server", "libmsodbcsql-18.so"),
            KEL_SQL_SERVER_MSSQL);
  EXPECT_EQ(KEL_SqlServerTypeFromNames("PostgreSQL", "psqlodbcw.so"), KEL_SQL_SERVER_OTHER);
}

// Gives each test its own connection, an emptied database and a fresh table. A fatal failure in
// SetUp keeps the test body from running, so the bodies can rely on all three.
class SqlDb : public ::testing::Test {
 protected:
  void SetUp() override {
    QRX_NEED_TEST_DB(db_);
    ASSERT_TRUE(qrxtest::EmptyTestDb(db_));
    ASSERT_EQ(sql_.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
    // The tests depend on these widths: 4096 bytes just fit into n and 4097 do not. The id records
    // the insertion order for reading back.
    ASSERT_EQ(sql_.ExecuteDirect("CREATE TABLE vals ( id INT NOT NULL AUTO_INCREMENT PRIMARY "
                                 "KEY, i INT, b BIGINT, dt DATETIME, t VARCHAR(256), "
                                 "n VARBINARY(4096) ) DEFAULT CHARSET=utf8mb4"),
              1);
  }

  // The condition is appended as it stands, so it has to bring its own leading blank, as in "
  // WHERE i = 1".
  int Count(const char* where = "") {
    const std::string query = std::string("SELECT COUNT(*) FROM vals") + where;
    return static_cast<int>(qrxtest::SqlNumber(&sql_, query));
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
  // A name that is no plain identifier counts as a table that does not exist.
  EXPECT_EQ(sql_.IsTableExists("vals; DROP TABLE vals"), 0);

  // Whatever a password holds, it never shows in what the connection
  // reports, keeps or hands out, and it cannot add keys to the connection.
  for (const std::string& wrong :
       {"Wr0ng-" + db_.password, std::string("se;cr}}et{x"), std::string("p};CHARSET=latin1;{"),
        std::string("pw with blanks=")}) {
    // A new capture and connection for each password, so that neither reports nor error texts of
    // an earlier attempt mix in.
    qrxtest::ReportCapture capture;
    KEL_SqlInterface other;
    EXPECT_EQ(other.Connect(db_.dsn.c_str(), db_.user.c_str(), wrong.c_str()), 0) << wrong;
    EXPECT_FALSE(other.IsConnected());
    EXPECT_TRUE(capture.HasSubstring("PWD=*****")) << wrong;
    EXPECT_GT(capture.count(), 1u);  // the attempt and the driver's words
    // The list of passwords includes one with a closing brace and a key of its own; each has to be
    // missing from the reports as a whole, not just in its escaped form.
    for (const std::string& text : capture.texts())
      EXPECT_EQ(text.find(wrong), std::string::npos) << text;
    EXPECT_EQ(std::string(other.GetConnectionString()).find(wrong), std::string::npos);
    EXPECT_EQ(std::string(other.GetLastSqlError()).find(wrong), std::string::npos);
  }
  KEL_SqlInterface other;
  EXPECT_EQ(other.Connect("NoSuchDataSource", "u", "p"), 0);
  // The connection that succeeded must not hand out its password either.
  EXPECT_EQ(std::string(sql_.GetConnectionString()).find(db_.password), std::string::npos);
}

TEST_F(SqlDb, BoundValuesComeBackByteForByte) {
  // Each value breaks a different shortcut: quotes and backslashes break pasted SQL, the invalid
  // UTF-8 breaks a charset conversion, and the zero byte breaks C strings. That one needs its
  // length of 10 (3 + 1 + 6), since the constructor would otherwise stop at the zero.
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
    // Both numbers exceed their signed columns, so they must travel as bit patterns: 0xFFFFFFFF is
    // stored as -1 and read back unsigned. The parameter list is cleared and refilled for each
    // row.
    p.Clear()
        .AddUInt32(0xFFFFFFFFu)
        .AddUInt64(0x8000000000000001ull)
        .AddTimestamp(stamp)
        .AddText("title 'q' \\ \xc3\xa9")
        .AddBinary(n);
    ASSERT_EQ(sql_.Execute(st, "INSERT INTO vals ( i, b, dt, t, n ) VALUES ( ?, ?, ?, ?, ? )", &p),
              1);
  }
  // The same statement handle now runs a query; ordering by id brings the rows back in the order
  // of the names.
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
  // After the last row Fetch gives 0, so no insert produced an extra row.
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
  // NULL for the three fixed-size columns, a text that just fits the buffer used below and 300
  // bytes that do not.
  p.AddNull().AddNull().AddNull().AddText(std::string(255, 'x')).AddBinary(std::string(300, 'y'));
  ASSERT_EQ(sql_.ExecuteDirect("INSERT INTO vals ( i, b, dt, t, n ) VALUES ( ?, ?, ?, ?, ? )", &p),
            1);

  uint32_t st = 0;
  ASSERT_EQ(sql_.CreateStatement(&st), 1);
  ASSERT_EQ(sql_.Execute(st, "SELECT i, t, n FROM vals"), 1);
  ASSERT_EQ(sql_.Fetch(st), 1);
  // Starts at 7 to show that reading a NULL sets the value to 0 as well as raising the flag.
  int32_t i = 7;
  int isNull = 0;
  ASSERT_EQ(sql_.GetInt32(st, 1, &i, &isNull), 1);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(i, 0);
  // Exactly 255 characters plus the terminating zero.
  char fits[256];
  EXPECT_EQ(sql_.GetText(st, 2, fits, sizeof fits), 1);
  EXPECT_EQ(std::string(fits), std::string(255, 'x'));
  {
    qrxtest::ReportCapture capture;
    // Holds an old text, so the check shows that a refused read empties the buffer and leaves
    // neither stale nor partial content. The column's 300 bytes exceed its 256.
    char small[256] = "old";
    EXPECT_EQ(sql_.GetText(st, 3, small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(capture.HasSubstring("does not fit"));
  }

  // The server refuses a value wider than its column instead of cutting it.
  qrxtest::ReportCapture capture;
  // One byte more than the column holds.
  p.Clear().AddBinary(std::string(4097, 'z'));
  EXPECT_EQ(sql_.ExecuteDirect("INSERT INTO vals ( n ) VALUES ( ? )", &p), 0);
  EXPECT_STRNE(sql_.GetLastSqlError(), "");
  // Just the row from the start of the test: the refused insert left nothing behind.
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
  // The five inserts were undone together.
  EXPECT_EQ(Count(), 0);

  ASSERT_EQ(sql_.BeginTransaction(), 1);
  for (int k = 0; k < 6; ++k) {
    // Two texts alternate on one statement: each stays prepared.
    const char* sql = (k % 2) ? "INSERT INTO vals ( i ) VALUES ( ? )"
                              : "INSERT INTO vals ( b ) VALUES ( ? )";
    // Even k fills b and odd k fills i, so the values found later tell which insert survived.
    ASSERT_EQ(sql_.Execute(st, sql, &p.Clear().AddInt32(k)), 1);
    if (k == 2) {
      // The argument 1 commits and goes straight on with a new transaction: rows 0 to 2 stay, rows
      // 3 to 5 belong to the next batch.
      ASSERT_EQ(sql_.CommitTransaction(1), 1);
    }
  }
  EXPECT_EQ(sql_.IsInTransaction(), 1);
  // Discards the second batch and, unlike the commit above, leaves no transaction open.
  ASSERT_EQ(sql_.RollbackTransaction(), 1);
  EXPECT_EQ(Count(), 3);  // the first batch was committed
  // From k = 1, and the next count finds k = 2, both before the commit.
  EXPECT_EQ(Count(" WHERE i = 1"), 1);
  EXPECT_EQ(Count(" WHERE b = 2"), 1);
  EXPECT_EQ(sql_.IsInTransaction(), 0);
}

TEST_F(SqlDb, FailedStatementsReportDiagnosticsOnlyWhileAsked) {
  qrxtest::ReportCapture capture;
  EXPECT_EQ(sql_.ExecuteDirect("SELECT * FROM no_such_table"), 0);
  // The server's own words, with the table's name, are kept for the caller as well as reported.
  EXPECT_NE(std::string(sql_.GetLastSqlError()).find("no_such_table"), std::string::npos);
  EXPECT_TRUE(capture.HasSubstring("no_such_table"));

  capture.Clear();
  // Silences the reports but not the result: the call below still fails. The setting goes away
  // with this test's connection.
  sql_.SetReportErrors(0);
  EXPECT_EQ(sql_.ExecuteDirect("SELECT * FROM no_such_table"), 0);
  EXPECT_EQ(capture.count(), 0u);

  EXPECT_EQ(sql_.Execute(4242, "SELECT 1"), 0);  // unknown statement
  sql_.Disconnect();
  uint32_t st = 0;
  EXPECT_EQ(sql_.CreateStatement(&st), 0);
}

// Only the server's "no such table" reads as a missing table: a question
// that failed for another reason (here a connection whose calls were
// cancelled, then one that is closed) cannot tell, and says so.
TEST_F(SqlDb, ATableIsMissingOnlyWhenTheServerSaysSo) {
  // 0 means that the server was asked and knows no such table; -1, further down, means that the
  // question could not be answered. A caller that took the second for the first might create a
  // table that exists.
  EXPECT_EQ(sql_.IsTableExists("missing_table"), 0);
  EXPECT_EQ(sql_.IsLastErrorNoSuchTable(), 1);
  // The standard ODBC state for a missing table; 1146 is the server's number for the same error.
  EXPECT_EQ(sql_.GetLastSqlState(), "42S02");
  EXPECT_EQ(sql_.GetLastNativeError(), 1146);
  EXPECT_EQ(sql_.ExecuteDirect("SELECT no_such_column FROM vals"), 0);
  EXPECT_EQ(sql_.IsLastErrorNoSuchTable(), 0);
  // An unknown column is an error of the statement, not a missing table.
  EXPECT_EQ(sql_.GetLastNativeError(), 1054);

  // Nothing is running, but the cancel stays in force and refuses the calls that follow until it
  // is cleared.
  sql_.Cancel();
  EXPECT_EQ(sql_.IsTableExists("vals"), -1);
  EXPECT_EQ(sql_.IsTableExists("missing_table"), -1);
  // The ODBC state for a cancelled operation. The native number is 0, as no server error lies
  // behind it.
  EXPECT_EQ(sql_.GetLastSqlState(), "HY008");
  EXPECT_EQ(sql_.GetLastNativeError(), 0);
  sql_.ClearCancel();
  EXPECT_EQ(sql_.IsTableExists("vals"), 1);
  sql_.Disconnect();
  EXPECT_EQ(sql_.IsTableExists("vals"), -1);
}

TEST(SqlText, Utf8Validity) {
  struct Case {
    std::string text;
    int ok;
  };
  // Valid sequences of one to four bytes, then one case for each way to break the rules. The
  // literal "a\x80" "b" is split because a hex escape would otherwise take the b as another digit;
  // the last case needs its length to keep the zero byte.
  const Case cases[] = {
      {"", 1},
      {"plain", 1},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", 1},
      {"\xff", 0},
      {"\xc3", 0},                 // cut short
      {"\xc0\xaf", 0},             // overlong "/"
      {"\xe0\x80\xaf", 0},         // overlong
      {"\xed\xa0\x80", 0},         // surrogate
      {"\xf4\x90\x80\x80", 0},     // above U+10FFFF
      {"a\x80" "b", 0},             // stray continuation byte
      {std::string("nul\0ok", 6), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(KEL_SqlIsValidUtf8(c.text), c.ok) << c.text;
}

// Counts the batches the writer hands over, as a report save does.
class CountingSql : public KEL_SqlInterface {
 public:
  // Totals over all writers that use this connection; a test that wants the count of one writer
  // resets them first.
  uint64_t rows = 0;
  int batches = 0;

 protected:
  // Called with the number of rows of a batch, so 2345 rows at no more than 1000 each add up over
  // three calls.
  int OnRowsWritten(uint64_t count) override {
    rows += count;
    ++batches;
    return 1;
  }
};

TEST(SqlDbConnection, DataSourceCharsetNeverWins) {
  qrxtest::TestDb db;
  QRX_NEED_TEST_DB(db);
  ASSERT_TRUE(qrxtest::EmptyTestDb(db));
  // The same data source, but asking the driver for latin1.
  const char* ini = std::getenv("ODBCINI");
  ASSERT_NE(ini, nullptr);
  std::string text = qrxtest::ReadFile(ini);
  const size_t at = text.find("[" + db.dsn + "]");
  ASSERT_NE(at, std::string::npos);
  // Takes what follows "[name]", the 2 standing for the brackets, up to the next section. If this
  // is the last section, find gives npos and the rest of the text is kept.
  std::string section = text.substr(at + db.dsn.size() + 2);
  section = section.substr(0, section.find("\n["));
  qrxtest::TempDir dir;
  // Keeps the original sources and adds a copy under another name that asks for latin1, so both
  // connections below can be made from one file.
  const std::string copy =
      dir.WriteFile("odbc.ini", text + "\n[Latin1Source]" + section + "\nCHARSET = latin1\n");
  // Has to come before the first Connect of this test, which looks up the new source.
  setenv("ODBCINI", copy.c_str(), 1);

  // Eight characters in 14 bytes, with sequences of two, three and four bytes; the last two
  // characters that are not blanks do not survive a latin1 connection unharmed.
  const std::string title = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80";
  {
    KEL_SqlInterface latin;
    ASSERT_EQ(latin.Connect("Latin1Source", db.user.c_str(), db.password.c_str()), 1);
    ASSERT_EQ(latin.ExecuteDirect("CREATE TABLE t ( v VARCHAR(64) ) DEFAULT CHARSET=utf8mb4"), 1);
    KEL_SqlParams p;
    ASSERT_EQ(latin.ExecuteDirect("INSERT INTO t ( v ) VALUES ( ? )", &p.AddText(title)), 1);
  }
  // Reads through the ordinary source: on the writing connection a wrong conversion could be
  // undone on the way back and go unnoticed.
  KEL_SqlInterface plain;
  ASSERT_EQ(plain.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  uint32_t st = 0;
  std::string back;
  int32_t chars = 0;
  ASSERT_EQ(plain.CreateStatement(&st), 1);
  // CHAR_LENGTH is counted by the server. Text stored as if each byte were a latin1 character
  // would read back as 14 instead of 8.
  ASSERT_EQ(plain.Execute(st, "SELECT v, CHAR_LENGTH(v) FROM t"), 1);
  ASSERT_EQ(plain.Fetch(st), 1);
  ASSERT_EQ(plain.GetText(st, 1, &back), 1);
  ASSERT_EQ(plain.GetInt32(st, 2, &chars), 1);
  EXPECT_EQ(back, title);
  EXPECT_EQ(chars, 8);
}

TEST(SqlDbConnection, RowWriterSendsBatchesByteForByte) {
  qrxtest::TestDb db;
  QRX_NEED_TEST_DB(db);
  ASSERT_TRUE(qrxtest::EmptyTestDb(db));
  CountingSql sql;
  ASSERT_EQ(sql.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  ASSERT_EQ(sql.ExecuteDirect("CREATE TABLE w ( id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, i "
                              "INT, b BIGINT, dt DATETIME, t VARCHAR(64), n VARBINARY(4096) ) "
                              "DEFAULT CHARSET=utf8mb4"),
            1);
  // Rows of every kind, NULLs in each column (first and later), values of
  // many widths with zero and non-UTF-8 bytes, across several batches.
  struct Row {
    // When set, all five columns of the row are NULL and the other fields are ignored.
    bool null;
    int32_t i;
    int64_t b;
    tagKEL_SQL_TIMESTAMP dt;
    std::string t, n;
  };
  std::vector<Row> rows;
  for (int k = 0; k < 2345; ++k) {
    Row r;
    // Row 0 is among them, so the first batch opens with NULLs and the values that follow must
    // still be laid out correctly.
    r.null = k % 7 == 0;
    // Alternates small negative numbers with ones next to the lower limit: k = 3 gives
    // -2147483645, k = 4 gives -4.
    r.i = k % 3 ? -k : static_cast<int32_t>(0x80000000u + k);
    // Beyond 32 bits from k = 1 on, so a value cut to an INT would show.
    r.b = (int64_t{1} << 40) * k - 1;
    // Day 28 exists in every month, so all combinations are valid dates.
    r.dt = {static_cast<int16_t>(2000 + k % 50), static_cast<uint16_t>(1 + k % 12), 28, 23, 59,
            static_cast<uint16_t>(k % 60), 0};
    r.t = "t\xc3\xa9" + std::to_string(k);
    // Between 2 and 301 bytes, filled with a byte that changes per row and ending in a zero and
    // 0xFF, which a text conversion or a C string would damage.
    r.n = std::string(static_cast<size_t>(k % 300), static_cast<char>(k)) + std::string("\0\xff", 2);
    rows.push_back(r);
  }
  // One value at the column's full width among much shorter ones.
  rows[1].n = std::string(4096, 'w');
  KEL_SqlRowWriter writer(1000);
  // The uneven blanks in the column list are deliberate: the statement checked next has them
  // normalised.
  ASSERT_EQ(writer.Open(&sql, "w", "i, b,dt , t, n"), 1);
  EXPECT_STREQ(writer.GetSql(), "INSERT INTO w ( i, b, dt, t, n ) VALUES ( ?, ?, ?, ?, ? )");
  KEL_SqlParams p;
  for (const Row& r : rows) {
    // One parameter list serves all rows, so AddRow must be done with its values before the next
    // Clear.
    p.Clear();
    if (r.null)
      p.AddNull().AddNull().AddNull().AddNull().AddNull();
    else
      p.AddInt32(r.i).AddInt64(r.b).AddTimestamp(r.dt).AddText(r.t).AddBinary(r.n);
    ASSERT_EQ(writer.AddRow(p), 1);
  }
  // Sends the rows left over from the last full batch; without it the table would lack the tail.
  ASSERT_EQ(writer.Close(), 1);
  // The writer's own total and the one from the hook must both match.
  EXPECT_EQ(writer.GetRowsWritten(), rows.size());
  EXPECT_EQ(sql.rows, rows.size());
  EXPECT_EQ(sql.batches, 3);

  uint32_t st = 0;
  ASSERT_EQ(sql.CreateStatement(&st), 1);
  ASSERT_EQ(sql.Execute(st, "SELECT i, b, dt, t, n FROM w ORDER BY id"), 1);
  for (size_t k = 0; k < rows.size(); ++k) {
    ASSERT_EQ(sql.Fetch(st), 1);
    int32_t i = 0;
    int64_t b = 0;
    tagKEL_SQL_TIMESTAMP dt{};
    std::string t, n;
    int nulls[5] = {};
    ASSERT_EQ(sql.GetInt32(st, 1, &i, &nulls[0]), 1);
    ASSERT_EQ(sql.GetInt64(st, 2, &b, &nulls[1]), 1);
    ASSERT_EQ(sql.GetTimestamp(st, 3, &dt, &nulls[2]), 1);
    ASSERT_EQ(sql.GetText(st, 4, &t, &nulls[3]), 1);
    ASSERT_EQ(sql.GetBinary(st, 5, &n, &nulls[4]), 1);
    const Row& r = rows[k];
    for (int c = 0; c < 5; ++c) EXPECT_EQ(nulls[c], r.null ? 1 : 0) << k;
    // The flags were checked above; a NULL has no value to compare.
    if (r.null) continue;
    EXPECT_EQ(i, r.i);
    EXPECT_EQ(b, r.b);
    EXPECT_EQ(dt.year, r.dt.year);
    EXPECT_EQ(dt.month, r.dt.month);
    EXPECT_EQ(dt.second, r.dt.second);
    EXPECT_EQ(t, r.t);
    // Fatal, so one shifted row does not lead to thousands of follow-up failures.
    ASSERT_EQ(n, r.n) << k;
  }
  EXPECT_EQ(sql.Fetch(st), 0);

  // One wide value among narrow ones: the narrow rows before it go first,
  // so the laid-out batch never holds every row at the wide stride.
  ASSERT_EQ(sql.ExecuteDirect("CREATE TABLE big ( id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, v "
                              "LONGBLOB )"),
            1);
  // 3 MiB, while the other rows of the same writer hold one byte.
  const std::string wideValue(3u << 20, 'W');
  // Only the batch count starts again; the row total still includes the first writer.
  sql.batches = 0;
  KEL_SqlRowWriter mixed(1000);
  ASSERT_EQ(mixed.Open(&sql, "big", "v"), 1);
  for (int k = 0; k < 21; ++k)
    ASSERT_EQ(mixed.AddRow(p.Clear().AddBinary(k == 10 ? wideValue : std::string("n"))), 1);
  ASSERT_EQ(mixed.Close(), 1);
  EXPECT_EQ(sql.batches, 3);  // ten narrow, the wide one, ten narrow
  // Ids of one batch need not be consecutive: the order is what counts.
  ASSERT_EQ(sql.Execute(st, "SELECT v FROM big ORDER BY id"), 1);
  for (int k = 0; k < 21; ++k) {
    ASSERT_EQ(sql.Fetch(st), 1);
    std::string back;
    ASSERT_EQ(sql.GetBinary(st, 1, &back), 1);
    // Compares inside EXPECT_TRUE, since EXPECT_EQ would print 3 MiB on a mismatch; the row and
    // the size are enough to find it.
    EXPECT_TRUE(back == (k == 10 ? wideValue : std::string("n"))) << k << " " << back.size();
  }

  // A row the server refuses fails its batch; a row of another shape or
  // kind, and unsafe names, are refused before anything is sent.
  qrxtest::ReportCapture capture;
  KEL_SqlRowWriter bad(10);
  ASSERT_EQ(bad.Open(&sql, "w", "i, n"), 1);
  // One value for two columns.
  EXPECT_EQ(bad.AddRow(p.Clear().AddInt32(1)), 0);
  // The first accepted row fixes the kinds, here text and binary. The writer does not know that
  // column i is an INT, so it takes the text; the integer in the next row is then the one that
  // does not match.
  EXPECT_EQ(bad.AddRow(p.Clear().AddText("x").AddBinary("y")), 1);
  EXPECT_EQ(bad.AddRow(p.Clear().AddInt32(1).AddBinary("y")), 0);
  EXPECT_TRUE(capture.HasSubstring("KEL_SqlRowWriter::AddRow: the row does not match"));
  KEL_SqlRowWriter wide(10);
  ASSERT_EQ(wide.Open(&sql, "w", "i, n"), 1);
  EXPECT_EQ(wide.AddRow(p.Clear().AddInt32(1).AddBinary("fine")), 1);
  // 5000 bytes exceed the column, but the row is only queued: two rows do not fill a batch of ten.
  // The server sees and refuses them at Close, which is where the failure shows.
  EXPECT_EQ(wide.AddRow(p.Clear().AddInt32(2).AddBinary(std::string(5000, 'z'))), 1);
  EXPECT_EQ(wide.Close(), 0);
  EXPECT_STRNE(sql.GetLastSqlError(), "");
  KEL_SqlRowWriter unsafe;
  // Table and column names become part of the statement, so Open refuses anything that is not a
  // plain name, an empty one between two commas included.
  EXPECT_EQ(unsafe.Open(&sql, "w; DROP TABLE w", "i"), 0);
  EXPECT_EQ(unsafe.Open(&sql, "w", "i, n) VALUES (1, 2); --"), 0);
  EXPECT_EQ(unsafe.Open(&sql, "w", "i,,n"), 0);
  EXPECT_EQ(sql.IsTableExists("w"), 1);
}

TEST(SqlDbConnection, CancelRefusesCallsUntilCleared) {
  qrxtest::TestDb db;
  QRX_NEED_TEST_DB(db);
  // Taken before either connection opens, as the baseline for the last check.
  const size_t descriptors = OpenDescriptors();
  KEL_SqlInterface sql;
  ASSERT_EQ(sql.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  sql.Cancel();  // nothing running: the next calls are refused
  EXPECT_EQ(sql.IsCancelled(), 1);
  qrxtest::ReportCapture capture;
  EXPECT_EQ(sql.ExecuteDirect("SELECT 1"), 0);
  EXPECT_EQ(sql.GetLastSqlState(), "HY008");
  sql.ClearCancel();
  EXPECT_EQ(sql.ExecuteDirect("SELECT 1"), 1);

  // A statement that waits on the server ends when another thread cancels.
  KEL_SqlInterface holder;
  ASSERT_EQ(holder.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
  // The named lock belongs to this session, so the same request on the other connection has to
  // wait for it, up to 60 s.
  ASSERT_EQ(holder.ExecuteDirect("SELECT GET_LOCK('qrx_cancel_test', 0)"), 1);
  std::thread stopper([&] {
    // Gives the statement time to reach the server and wait there. A cancel that came too early
    // would still be in force and refuse the statement, so the result does not hang on the timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sql.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sql.ExecuteDirect("SELECT GET_LOCK('qrx_cancel_test', 60)"), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Joined before Disconnect, so that no cancel runs on a connection that is being closed.
  stopper.join();
  // Half of the lock's 60 s: a wait that ran its course cannot pass, while a slow machine still
  // can.
  EXPECT_LT(seconds, 30.0);
  // The cancelled connection keeps nothing open: neither the driver's
  // socket nor the copy a cancel shuts down.
  sql.Disconnect();
  // The baseline was taken before this connection too, so it has to be closed before counting.
  holder.Disconnect();
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Left alone, such a login ends at its time-out (15 s), not at the
// system's last handshake retry (over two minutes).
TEST(SqlLogin, ALoginWhoseConnectIsNeverAnsweredEndsAtItsTimeOut) {
  qrxtest::HangingDataSource hanging;
  QRX_START_HANGING_SOURCE(hanging);
  KEL_SqlInterface sql;
  qrxtest::ReportCapture capture;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sql.Connect(hanging.GetDsn(), "user", "secret"), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Well above the 15 s time-out and well below the system's two minutes, so it tells the two
  // apart on a slow machine too.
  EXPECT_LT(seconds, 40.0);
  EXPECT_EQ(sql.IsConnected(), 0);
}

// A login whose TCP handshake is never answered ends as soon as another
// thread cancels it, long before the login time-out (15 s), fails, and
// keeps nothing open.
TEST(SqlLogin, CancelEndsALoginWhoseConnectIsNeverAnswered) {
  qrxtest::HangingDataSource hanging;
  QRX_START_HANGING_SOURCE(hanging);
  KEL_SqlInterface sql;
  // Counted after the hanging source has started, so its own sockets are part of the baseline.
  const size_t descriptors = OpenDescriptors();
  // The cancel comes once the login's handshake is under way (a cancel
  // before Connect starts is one Connect clears); bounded by the login's
  // own time-out.
  bool underWay = false;
  std::thread stopper([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 2 ms for at most 10 s, which is shorter than the login's 15 s. If the handshake
    // is never seen, the loop ends with the flag false and the cancel still follows, so the test
    // cannot hang here.
    while (!(underWay = hanging.HasWaitingHandshake()) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    sql.Cancel();
  });
  qrxtest::ReportCapture capture;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sql.Connect(hanging.GetDsn(), "user", "secret"), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The flag is a plain bool written by the other thread; the join makes reading it below well
  // defined.
  stopper.join();
  // Without this check, a Connect that failed at once for another reason would pass as one that
  // was cancelled.
  ASSERT_TRUE(underWay) << "the login's handshake was never seen";
  EXPECT_LT(seconds, 5.0) << "the login waited for its time-out";
  EXPECT_EQ(sql.IsConnected(), 0);
  EXPECT_TRUE(capture.HasSubstring("KEL_SqlInterface::Connect: cannot connect"));
  // A cancelled login must also close the socket it was still connecting.
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

}  // namespace
