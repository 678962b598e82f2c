// Every layout the table "reports" ever had, built as SQL around reports
// the engines saved: a connection brings each to the current layout, keeps
// every row as it was, lists and loads the reports and takes new ones.
// Layouts without a unique key may hold rows of one type, second and host;
// those get keys of their own and stay. Hosts that upgrade one table at
// the same moment all connect.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportList.h"
#include "tests/core/reportdb/ReportDbRig.h"

namespace layouts {

// The columns every layout has, in the order of the current one.
constexpr const char* kColumns =
    "id, type, dt, hname, uname, title, label, files, space, status, idescr, isig";

// The first layout: names as text, no unique key.
constexpr const char* kTextNoKey =
    "CREATE TABLE old_reports ( id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, type INT, dt "
    "DATETIME, hname VARCHAR(256), uname VARCHAR(256), title VARCHAR(256), label VARCHAR(256), "
    "files INT, space BIGINT, status INT, idescr LONGBLOB, isig VARCHAR(256) ) ENGINE=InnoDB "
    "DEFAULT CHARSET=utf8mb4";
// The second: names as bytes, unique on type, second and host.
constexpr const char* kBinaryOldKey =
    "CREATE TABLE old_reports ( id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, type INT, dt "
    "DATETIME, hname VARBINARY(256), uname VARBINARY(256), title VARCHAR(256), label "
    "VARBINARY(256), files INT, space BIGINT, status INT, idescr LONGBLOB, isig VARBINARY(256), "
    "CONSTRAINT reports_key UNIQUE ( type, dt, hname ) ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

struct Layout {
  const char* what;
  const char* create;
  // Statements that follow: an upgrade cut after its first step leaves the
  // key column without the new unique key.
  const char* then;
  // Whether the layout lets two reports of one type, second and host in.
  bool sharesSecond;
};

const Layout kLayouts[] = {
    {"text columns, no unique key", kTextNoKey, nullptr, true},
    {"binary columns, unique on type, second and host", kBinaryOldKey, nullptr, false},
    {"the first layout with the key column added, no unique key", kTextNoKey,
     "ALTER TABLE old_reports ADD COLUMN rkey VARBINARY(64) NOT NULL DEFAULT ''", true},
    {"the second layout with the key column added, the old key kept", kBinaryOldKey,
     "ALTER TABLE old_reports ADD COLUMN rkey VARBINARY(64) NOT NULL DEFAULT ''", false},
};

class Layouts : public dbrig::Rig {
 protected:
  void SaveReport(const char* time, const char* host, const char* title,
                  const std::vector<std::string>& names) {
    KEL_SearchReport report(&product_, &user_);
    report.SetDate("2024/03/05");
    report.SetTime(time);
    report.SetHostName(host);
    report.SetUserName("alice");
    report.SetReportTitle(title);
    report.SetInputDescription("/data/in");
    report.SetInputSignature("S1");
    ASSERT_EQ(report.GetInputs()->AddItem(0, "/data/in"), 1);
    const uint32_t dir = report.GetPathHash()->GetPathId("/data/in");
    const tagKEL_DATE_TIME t{2024, 3, 5, 10, 20, 30};
    for (const std::string& name : names) {
      ASSERT_EQ(report.GetFilePool()->AddResult(report.GetMemPool(), name.c_str(), "o", dir, 10,
                                                &t),
                1);
      report.AddTotalFiles();
    }
    ASSERT_EQ(report.Save(&m_, nullptr), 1);
  }

  // Result names of a stored report, as the engine loads it.
  std::vector<std::string> Load(KEL_SqlManager* m, uint32_t id) {
    std::vector<std::string> names;
    KEL_SearchReport report(&product_, &user_);
    if (report.Load(m, nullptr, id) != 1) return names;
    for (uint32_t i = 0; i < report.GetResultCount(); ++i) {
      tagKEL_FILE_FIND_RESULT result{};
      if (report.GetResult(i, &result) == 1 && result.name) names.push_back(result.name);
    }
    return names;
  }

  // Every column of every row but the key, in one text.
  std::string Rows(KEL_SqlManager* m, bool withKey = false) {
    const std::string sql =
        std::string("SELECT GROUP_CONCAT(CONCAT_WS('|', id, type, dt, HEX(hname), HEX(uname), "
                    "HEX(title), HEX(label), files, space, status, HEX(idescr), HEX(isig)") +
        (withKey ? ", HEX(rkey)" : "") + ") ORDER BY id SEPARATOR ';') FROM reports";
    std::string text = "(failed)";
    uint32_t st = 0;
    if (m->CreateStatement(&st) && m->Execute(st, sql.c_str()) && m->Fetch(st) == 1)
      m->GetText(st, 1, &text);
    m->DeleteStatement(st);
    return text;
  }

  // Stores the reports a layout holds and rebuilds "reports" in it; *ids
  // gets the ids stored.
  void Build(const Layout& layout, std::vector<uint32_t>* ids) {
    ASSERT_TRUE(qrxtest::EmptyTestDb(db_));
    ASSERT_EQ(m_.InitDatabase(), 1);
    SaveReport("10:20:30", "host-a", "first", {"a1", "a2"});
    // Another report of the same type, second and host: only a table
    // without a unique key could take it then.
    if (layout.sharesSecond) SaveReport("10:20:30", "host-a", "second", {"b1"});
    SaveReport("10:20:31", "host-b", "third", {"c1", "c2", "c3"});
    *ids = Ids();
    for (const char* sql : {layout.create, layout.then}) {
      if (sql) {
        ASSERT_EQ(m_.ExecuteQuery(sql), 1) << sql;
      }
    }
    const std::string copy = std::string("INSERT INTO old_reports ( ") + kColumns +
                             " ) SELECT " + kColumns + " FROM reports";
    ASSERT_EQ(m_.ExecuteQuery(copy.c_str()), 1);
    ASSERT_EQ(m_.ExecuteQuery("DROP TABLE reports"), 1);
    ASSERT_EQ(m_.ExecuteQuery("RENAME TABLE old_reports TO reports"), 1);
  }

  // The columns of the unique key "reports_key", in order.
  std::string KeyColumns(KEL_SqlManager* m) {
    std::string text = "(failed)";
    uint32_t st = 0;
    if (m->CreateStatement(&st) &&
        m->Execute(st,
                   "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM "
                   "information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = DATABASE() AND "
                   "TABLE_NAME = 'reports' AND CONSTRAINT_NAME = 'reports_key'") &&
        m->Fetch(st) == 1)
      m->GetText(st, 1, &text);
    m->DeleteStatement(st);
    return text;
  }
};

TEST_F(Layouts, EveryEarlierLayoutOpensKeepsItsRowsAndTakesNewReports) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.what);
    std::vector<uint32_t> ids;
    ASSERT_NO_FATAL_FAILURE(Build(layout, &ids));
    const std::string before = Rows(&m_);

    KEL_SqlManager m;
    ASSERT_EQ(Connect(&m), 1);
    EXPECT_EQ(KeyColumns(&m), "type,dt,hname,rkey");
    EXPECT_EQ(Rows(&m), before);
    KEL_SqlReportList list;
    ASSERT_EQ(list.Load(&m, KEL_SQL_ANY, 1, 1), 1);
    EXPECT_EQ(list.GetCount(), ids.size());
    EXPECT_EQ(Load(&m, ids.front()), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(Load(&m, ids.back()), (std::vector<std::string>{"c1", "c2", "c3"}));
    if (layout.sharesSecond) {
      EXPECT_EQ(Load(&m, ids[1]), (std::vector<std::string>{"b1"}));
      // The first of the rows keeps its empty key and so still stands for
      // its whole second; the other has one made from its id.
      EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE rkey = ''", &m),
                static_cast<int64_t>(ids.size() - 1));
      const std::string own = "row:" + std::to_string(ids[1]);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE id = " + std::to_string(ids[1]) +
                          " AND rkey = '" + own + "'",
                      &m),
                1);
    }

    // A new report is taken; one of an old report's second and host is
    // refused, as the old rows cannot be told apart.
    {
      qrxtest::ReportCapture refused;
      KEL_SearchReport again(&product_, &user_);
      ASSERT_EQ(again.Load(&m, nullptr, ids.front()), 1);
      again.SetReportTitle("another");
      EXPECT_EQ(again.Save(&m, nullptr), 0);
      EXPECT_TRUE(refused.HasSubstring("already in the database"));
    }
    SaveReport("10:20:32", "host-a", "new", {"n1"});
    const std::vector<uint32_t> now = Ids();
    ASSERT_EQ(now.size(), ids.size() + 1);
    EXPECT_EQ(Load(&m, now.back()), (std::vector<std::string>{"n1"}));

    // Connecting again leaves the table as it is.
    const std::string upgraded = Rows(&m, true);
    KEL_SqlManager later;
    ASSERT_EQ(Connect(&later), 1);
    EXPECT_EQ(Rows(&later, true), upgraded);
  }
}

TEST_F(Layouts, HostsUpgradingOneTableAtOnceAllConnect) {
  constexpr int kHosts = 4;
  for (const Layout& layout : {kLayouts[0], kLayouts[1]}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(layout.what) + ", round " + std::to_string(round));
      std::vector<uint32_t> ids;
      ASSERT_NO_FATAL_FAILURE(Build(layout, &ids));
      const std::string before = Rows(&m_);
      std::atomic<int> ready{0}, connected{0};
      std::vector<std::thread> hosts;
      for (int i = 0; i < kHosts; ++i) {
        hosts.emplace_back([&] {
          KEL_SqlManager m;
          ++ready;
          while (ready < kHosts) std::this_thread::yield();
          if (Connect(&m) == 1) ++connected;
        });
      }
      for (std::thread& host : hosts) host.join();
      EXPECT_EQ(connected.load(), kHosts);
      KEL_SqlManager m;
      ASSERT_EQ(Connect(&m), 1);
      EXPECT_EQ(KeyColumns(&m), "type,dt,hname,rkey");
      EXPECT_EQ(Rows(&m), before);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM reports", &m), static_cast<int64_t>(ids.size()));
    }
  }
}

}  // namespace layouts
