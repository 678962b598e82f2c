// Owner totals and the path table as rows of a report save, against the real
// test MariaDB: names and paths come back as exactly the bytes that went in,
// the rows join the save's transaction and its cleanup, and unsafe table
// names, missing tables and damaged rows are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/report/KEL_QuorPathHash.h"
#include "core/report/KEL_UserList.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace test_report_rows {

constexpr uint32_t kNoReport = 0xFFFFFFFFu;

// Owner names a Linux system can hand out, and the texts SQL quoting gets
// wrong: quotes, backslashes, "/", percent and underscore, line breaks,
// leading blanks, non-ASCII and non-UTF-8 bytes, an attempt at injection,
// no name at all and the widest name the column holds.
const std::vector<std::string> kNames = {
    "root",        "O'Brien",           "DOMAIN\\John Smith", "/etc/passwd", "100% _x_",
    "two\nlines\r\n", "   lead",          "caf\xc3\xa9 \xe6\x97\xa5", "raw\x80\xff\xfe",
    "x'); DROP TABLE reports; --",      "",                  std::string(4096, 'n')};

const std::vector<std::string> kPaths = {
    "/",           "/data/it's here", "/a\\b\\",       "/100%/_x_",
    "/line\nbreak", "  lead/x",        "/caf\xc3\xa9", "/raw\x80\xff",
    "/x'); DROP TABLE reports; --",   "/" + std::string(4095, 'p')};

struct Owner {
  uint32_t id;
  uint32_t files;
  uint64_t space;
  std::string name;
  bool operator==(const Owner&) const = default;
};

std::vector<Owner> Owners(const KEL_UserList& list) {
  std::vector<Owner> out;
  for (auto* node = list.GetHead(); node; node = node->GetNext()) {
    const KEL_UserInfo* u = node->GetItem();
    out.push_back({u->GetUserId(), u->GetTotalFiles(), u->GetTotalSpace(), u->GetUserName()});
  }
  return out;
}

std::vector<std::pair<uint32_t, std::string>> Paths(const KEL_QuorPathHash& table) {
  std::vector<std::pair<uint32_t, std::string>> out;
  table.ForEach([&](uint32_t id, const char* path) {
    out.emplace_back(id, path);
    return 1;
  });
  return out;
}

void FillOwners(KEL_UserList* list, const std::vector<std::string>& names) {
  uint64_t size = 1;
  for (const std::string& name : names) {
    KEL_UserInfo* user = nullptr;
    ASSERT_EQ(list->AddUser(name.c_str(), &user), 1);
    user->AddFile(size);
    user->AddFile(size * 3);
    size = size * 1000 + 7;
  }
}

void FillPaths(KEL_QuorPathHash* table, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) ASSERT_NE(table->GetPathId(path.c_str()), KEL_NO_PATH_ID);
}

class ReportDbRows : public ::testing::Test {
 protected:
  void SetUp() override {
    QRX_NEED_TEST_DB(db_);
    ASSERT_TRUE(qrxtest::EmptyTestDb(db_));
    ASSERT_EQ(m_.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
  }

  // A classification report's save as the engine runs it: the row, the
  // state, the path and owner tables and their rows, then the close. On a
  // failure after the row exists it cleans up as the engines do.
  uint32_t Save(const KEL_UserList& users, const KEL_QuorPathHash& paths,
                const char* host = "host-a") {
    m_.ResetState();
    uint32_t id = 0;
    if (!m_.CreateReport(KEL_SQL_REPORT_CLASSIFICATION, "05/03/2024", "10:20:30", host, "u", "t",
                         "", 1, 1, "/in", "", &id))
      return kNoReport;
    KEL_ConfigObj state("State");
    state.AddField("Mode", static_cast<uint32_t>(1));
    const std::string dirs = KEL_SqlManager::BuildTableName(id, "_dirs");
    const std::string owners = KEL_SqlManager::BuildTableName(id, "_users");
    if (!m_.SaveReportState(&state, id) || !m_.CreateTable(dirs.c_str(), "PathHash") ||
        !m_.CreateTable(owners.c_str(), "UserList") || !paths.Serialize(&m_, dirs.c_str()) ||
        !users.Serialize(&m_, owners.c_str()) || !m_.CloseReport(id)) {
      m_.CleanupReport(id);
      return kNoReport;
    }
    return id;
  }

  int Count(const std::string& sql, const KEL_SqlParams* params = nullptr) {
    return static_cast<int>(qrxtest::SqlNumber(&m_, sql, params));
  }
  int ReportTables() { return static_cast<int>(qrxtest::SqlReportTables(&m_)); }
  int ReportRows() { return Count("SELECT COUNT(*) FROM reports"); }
  // Rows whose column holds exactly these bytes.
  int RowsWith(const std::string& table, const char* column, const std::string& bytes) {
    KEL_SqlParams p;
    p.AddBinary(bytes);
    return Count("SELECT COUNT(*) FROM " + table + " WHERE " + column + " = ?", &p);
  }

  qrxtest::TestDb db_;
  KEL_SqlManager m_;
};

TEST_F(ReportDbRows, OwnersAndPathsComeBackByteForByte) {
  KEL_UserList users;
  FillOwners(&users, kNames);
  KEL_UserInfo* big = nullptr;
  ASSERT_EQ(users.GetUserInfo("root", &big), 1);
  big->SetTotalFiles(0xFFFFFFFFu);  // the top of each unsigned range
  big->SetTotalSpace(UINT64_MAX);
  KEL_QuorPathHash paths;
  FillPaths(&paths, kPaths);

  m_.SetRowBatchSize(4);  // several commits inside the save
  const uint32_t id = Save(users, paths);
  ASSERT_NE(id, kNoReport);
  EXPECT_EQ(m_.IsTableExists("reports"), 1);

  // Stored as they are: no quote doubled, no "\" turned into "/".
  const std::string owners = KEL_SqlManager::BuildTableName(id, "_users");
  const std::string dirs = KEL_SqlManager::BuildTableName(id, "_dirs");
  for (const std::string& name : kNames) EXPECT_EQ(RowsWith(owners, "uname", name), 1) << name;
  for (const std::string& path : kPaths) EXPECT_EQ(RowsWith(dirs, "path", path), 1) << path;

  // Loading replaces what a list or table held before.
  KEL_UserList loadedUsers;
  FillOwners(&loadedUsers, {"stale"});
  KEL_QuorPathHash loadedPaths;
  FillPaths(&loadedPaths, {"/stale"});
  ASSERT_EQ(loadedUsers.Deserialize(&m_, owners.c_str()), 1);
  ASSERT_EQ(loadedPaths.Deserialize(&m_, dirs.c_str()), 1);
  EXPECT_EQ(Owners(loadedUsers), Owners(users));
  EXPECT_EQ(Paths(loadedPaths), Paths(paths));

  // New owners and paths get ids after the stored ones.
  KEL_UserInfo* added = nullptr;
  ASSERT_EQ(loadedUsers.AddUser("newcomer", &added), 1);
  EXPECT_EQ(added->GetUserId(), kNames.size());
  EXPECT_EQ(loadedPaths.GetPathId("/new"), kPaths.size());

  ASSERT_EQ(m_.DeleteReport(id), 1);
  EXPECT_EQ(ReportTables(), 0);
  EXPECT_EQ(ReportRows(), 0);
}

TEST_F(ReportDbRows, EmptyListsSaveAndLoadAsEmpty) {
  KEL_UserList users;
  KEL_QuorPathHash paths;
  const uint32_t id = Save(users, paths);
  ASSERT_NE(id, kNoReport);
  KEL_UserList loadedUsers;
  KEL_QuorPathHash loadedPaths;
  EXPECT_EQ(loadedUsers.Deserialize(&m_, KEL_SqlManager::BuildTableName(id, "_users").c_str()), 1);
  EXPECT_EQ(loadedPaths.Deserialize(&m_, KEL_SqlManager::BuildTableName(id, "_dirs").c_str()), 1);
  EXPECT_EQ(loadedUsers.GetCount(), 0u);
  EXPECT_EQ(loadedPaths.GetPathCount(), 0u);
}

TEST_F(ReportDbRows, ARefusedRowLeavesNoTablesOrRows) {
  KEL_UserList keptUsers;
  FillOwners(&keptUsers, {"alice"});
  KEL_QuorPathHash keptPaths;
  FillPaths(&keptPaths, {"/kept"});
  ASSERT_NE(Save(keptUsers, keptPaths, "keeper"), kNoReport);

  // A value wider than its column (4,096 bytes) makes the server refuse
  // that row after earlier batches were committed.
  const std::string tooWide(5000, 'w');
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) many.push_back("/entry" + std::to_string(i));
  struct Case {
    const char* what;
    bool badOwner;
    const char* insert;
  };
  const Case cases[] = {
      {"owner", true, "( id, tfiles, tspace, uname ) VALUES ( ?, ?, ?, ? )"},
      {"path", false, "( id, path ) VALUES ( ?, ? )"},
  };
  m_.SetRowBatchSize(3);
  for (const Case& c : cases) {
    std::vector<std::string> names = many;
    names.insert(names.begin() + 7, tooWide);
    KEL_UserList users;
    KEL_QuorPathHash paths;
    FillOwners(&users, c.badOwner ? names : many);
    FillPaths(&paths, c.badOwner ? many : names);
    qrxtest::ReportCapture capture;
    EXPECT_EQ(Save(users, paths), kNoReport) << c.what;
    EXPECT_TRUE(capture.HasSubstring(std::string(c.insert))) << c.what;
    EXPECT_TRUE(capture.HasSubstring("Error executing SQL statement: INSERT INTO rp_")) << c.what;
    EXPECT_EQ(ReportRows(), 1) << c.what;
    EXPECT_EQ(ReportTables(), 3) << c.what;  // the kept report's only
    EXPECT_EQ(m_.IsInTransaction(), 0) << c.what;
  }
}

TEST_F(ReportDbRows, UnsafeNamesMissingTablesAndDamagedRowsAreRefused) {
  KEL_UserList users;
  FillOwners(&users, {"alice"});
  KEL_QuorPathHash paths;
  FillPaths(&paths, {"/kept"});

  // Table names are pasted into SQL text: only plain identifiers pass.
  for (const char* table : {"rp_1_users; DROP TABLE reports", "", "rp 1", "`reports`"}) {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(users.Serialize(&m_, table), 0) << table;
    EXPECT_EQ(paths.Serialize(&m_, table), 0) << table;
    EXPECT_TRUE(capture.Has("KEL_UserList::Serialize: invalid table name", 5)) << table;
    EXPECT_TRUE(capture.Has("KEL_QuorPathHash::Serialize: invalid table name", 5)) << table;
    KEL_UserList u;
    KEL_QuorPathHash p;
    EXPECT_EQ(u.Deserialize(&m_, table), 0) << table;
    EXPECT_EQ(p.Deserialize(&m_, table), 0) << table;
    EXPECT_TRUE(capture.Has("KEL_UserList::Deserialize: invalid table name", 5)) << table;
    EXPECT_TRUE(capture.Has("KEL_QuorPathHash::Deserialize: invalid table name", 5)) << table;
  }
  EXPECT_EQ(users.Serialize(&m_, nullptr), 0);
  EXPECT_EQ(m_.IsTableExists("reports"), 1);

  {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(users.Deserialize(&m_, "rp_999_users"), 0);
    EXPECT_EQ(users.GetCount(), 0u);
    EXPECT_TRUE(capture.Has(
        "Cannot execute SQL statement - SELECT id, tfiles, tspace, uname FROM rp_999_users ORDER "
        "BY id",
        5));
    EXPECT_EQ(paths.Deserialize(&m_, "rp_999_dirs"), 0);
    EXPECT_EQ(paths.GetPathCount(), 0u);
    EXPECT_TRUE(capture.Has("Cannot execute SQL statement - SELECT id, path FROM rp_999_dirs ORDER BY id", 5));
  }

  // Rows another writer left: a zero byte inside a name or path, or an
  // empty path, is refused, not cut; the rows before it stay.
  ASSERT_EQ(m_.CreateTable("rp_7_users", "UserList"), 1);
  ASSERT_EQ(m_.CreateTable("rp_7_dirs", "PathHash"), 1);
  KEL_SqlParams p;
  p.Clear().AddInt32(0).AddInt32(1).AddInt64(2).AddBinary("good");
  ASSERT_EQ(m_.ExecuteQuery("INSERT INTO rp_7_users VALUES ( ?, ?, ?, ? )", &p), 1);
  p.Clear().AddInt32(1).AddInt32(1).AddInt64(2).AddBinary(std::string("bad\0name", 8));
  ASSERT_EQ(m_.ExecuteQuery("INSERT INTO rp_7_users VALUES ( ?, ?, ?, ? )", &p), 1);
  p.Clear().AddInt32(0).AddBinary("/good");
  ASSERT_EQ(m_.ExecuteQuery("INSERT INTO rp_7_dirs VALUES ( ?, ? )", &p), 1);
  for (const std::string& bad : {std::string(), std::string("/bad\0path", 9)}) {
    ASSERT_EQ(m_.ExecuteQuery("DELETE FROM rp_7_dirs WHERE id = 1"), 1);
    p.Clear().AddInt32(1).AddBinary(bad);
    ASSERT_EQ(m_.ExecuteQuery("INSERT INTO rp_7_dirs VALUES ( ?, ? )", &p), 1);
    qrxtest::ReportCapture capture;
    EXPECT_EQ(paths.Deserialize(&m_, "rp_7_dirs"), 0) << bad.size();
    EXPECT_TRUE(capture.Has("KEL_QuorPathHash::Deserialize: invalid data format", 5));
    EXPECT_EQ(Paths(paths), (std::vector<std::pair<uint32_t, std::string>>{{0, "/good"}}));
  }
  qrxtest::ReportCapture capture;
  EXPECT_EQ(users.Deserialize(&m_, "rp_7_users"), 0);
  EXPECT_TRUE(capture.Has("KEL_UserList::Deserialize: invalid data format", 5));
  EXPECT_EQ(Owners(users), (std::vector<Owner>{{0, 1, 2, "good"}}));
}

}  // namespace
