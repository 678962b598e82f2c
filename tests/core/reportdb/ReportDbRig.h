#pragma once
// The test MariaDB with reports of every stored type in it: a duplicate
// report from a real run of the duplicate finder on a small tree, a
// classification report of real files classified by a fixture plug-in, and
// filled disk-space, change-monitor and file-search reports; plus helpers
// to run the maintenance and analysis threads and to read the folder they
// write.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_ProgressObj.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/engines/KEL_SqlReportTypes.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/search/KEL_SearchReport.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "tests/core/classify/ClsReportFixture.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace dbrig {

class Rig : public ::testing::Test {
 protected:
  void SetUp() override {
    QRX_NEED_TEST_DB(db_);
    ASSERT_TRUE(qrxtest::EmptyTestDb(db_));
    ASSERT_EQ(Connect(&m_), 1);
    // The engines' report types, as the program registers them at start.
    ASSERT_EQ(KEL_RegisterSqlReportTypes(), 1);
  }

  int Connect(KEL_SqlManager* m) {
    return m->Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str());
  }
  // One number a query gives (-1 when it fails).
  int64_t Count(const std::string& sql, KEL_SqlManager* m = nullptr) {
    return qrxtest::SqlNumber(m ? m : &m_, sql);
  }
  std::vector<uint32_t> Ids(KEL_SqlManager* m = nullptr) {
    if (!m) m = &m_;
    std::vector<uint32_t> ids;
    uint32_t st = 0;
    if (m->CreateStatement(&st) && m->Execute(st, "SELECT id FROM reports ORDER BY id")) {
      uint32_t id = 0;
      while (m->Fetch(st) == 1 && m->GetUInt32(st, 1, &id)) ids.push_back(id);
    }
    m->DeleteStatement(st);
    return ids;
  }

  // After a restore stopped part way through `total` search reports of
  // `rows` results each (SaveSearch): every row complete, at least two and
  // fewer than all reports stored, each one whole, and no table without its
  // row. The ids found.
  std::vector<uint32_t> ExpectWholeSearchReportsOnly(size_t total, uint32_t rows) {
    KEL_SqlManager fresh;
    EXPECT_EQ(Connect(&fresh), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE status <> 1", &fresh), 0);
    const std::vector<uint32_t> ids = Ids(&fresh);
    EXPECT_GE(ids.size(), 2u);
    EXPECT_LT(ids.size(), total);
    for (uint32_t id : ids) {
      KEL_SearchReport report(&product_, &user_);
      EXPECT_EQ(report.Load(&fresh, nullptr, id), 1) << id;
      EXPECT_EQ(report.GetResultCount(), rows) << id;
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                    "AND table_name LIKE 'rp\\_%' AND CAST(SUBSTRING_INDEX(SUBSTRING(table_name, 4), "
                    "'_', 1) AS UNSIGNED) NOT IN (SELECT id FROM reports)",
                    &fresh),
              0);
    return ids;
  }

  // --- the five report types, each with its own date and time

  void SaveDuplicates(const char* time = "10:00:01") {
    const std::string root = tree_ / "dup";
    tree_.WriteFile("dup/a/one.bin", std::string(300, 'q'));
    tree_.WriteFile("dup/b/one copy.bin", std::string(300, 'q'));
    tree_.WriteFile("dup/b/it's.bin", std::string(300, 'q'));
    tree_.WriteFile("dup/c/two.txt", std::string(50, 'z'));
    tree_.WriteFile("dup/c/two again.txt", std::string(50, 'z'));
    tree_.WriteFile("dup/c/single.txt", std::string(51, 'z'));
    KEL_DupOperation op(&user_);
    KEL_DupManager engine(nullptr, &user_);
    KEL_List<uint32_t> inputs;
    inputs.AddItem(KEL_INPUT_DIRECTORY, root.c_str());
    ASSERT_EQ(engine.Init(nullptr, &op, &inputs, nullptr), 1);
    ASSERT_EQ(engine.StartProcess(), 1);
    qrxtest::EndStatus(&engine);
    engine.StopProcess(0);
    KEL_DupReport* report = engine.GetDupReport();
    ASSERT_EQ(report->GetSetList().size(), 2u);
    report->SetDate("2026/01/02");
    report->SetTime(time);
    report->SetLabel("dups");
    ASSERT_EQ(report->Save(&m_), 1);
  }

  void SaveClassification() {
    clsfix::Builder builder;
    KEL_ClsReport report(&product_, &user_);
    builder.Fill(&report);
    report.SetDate("2026/01/03");
    report.SetTime("10:00:02");
    ASSERT_EQ(report.Save(&m_, nullptr), 1);
  }

  // A run of the disk-space engine on a small tree.
  void SaveDiskSpaceRun() {
    tree_.WriteFile("size/a/one.bin", std::string(3000, 'a'));
    tree_.WriteFile("size/a/deep/it's.txt", std::string(70, 'b'));
    tree_.WriteFile("size/b/two.log", std::string(5, 'c'));
    KEL_SizeOperation op(&user_);
    KEL_SizeManager engine(nullptr, &user_);
    KEL_List<uint32_t> dirs;
    dirs.AddItem(KEL_INPUT_DIRECTORY, (tree_ / "size").c_str());
    ASSERT_EQ(engine.Init(nullptr, &op, &dirs, nullptr), 1);
    ASSERT_EQ(engine.StartProcess(), 1);
    qrxtest::EndStatus(&engine);
    engine.StopProcess(0);
    KEL_SizeReport* report = engine.GetSizeReport();
    ASSERT_EQ(report->GetTotalFiles(), 3u);
    report->SetDate("2026/01/04");
    report->SetTime("10:00:03");
    ASSERT_EQ(report->Save(&m_, nullptr), 1);
  }

  void SaveMonitor() {
    KEL_MonReport report;
    report.SetDate("2026/01/05");
    report.SetTime("10:00:04");
    report.SetHostName("host-m");
    report.SetUserName("me");
    report.SetReportTitle("watch 'it'");
    const tagKEL_DATE date{2026, 1, 5, 0};
    const tagKEL_TIME time{10, 0, 4};
    ASSERT_EQ(report.AddChange("/data/it's", "O'Hara", "O'Brien", 0, 1, date, time, nullptr), 1);
    ASSERT_EQ(report.AddChange("/a\\b", "line\nbreak", "root", 2, 77, date, time, nullptr), 1);
    report.SetTotals(report.GetChangeCount(), 78);
    ASSERT_EQ(report.Save(&m_, nullptr), 1);
  }

  void SaveSearch(const char* time = "10:00:05", uint32_t rows = 3) {
    KEL_SearchReport report(&product_, &user_);
    report.SetDate("2026/01/06");
    report.SetTime(time);
    report.SetHostName("host-s");
    report.SetUserName("me");
    report.SetReportTitle("found");
    report.SetInputDescription("/in");
    report.SetInputSignature("S1");
    ASSERT_EQ(report.GetInputs()->AddItem(0, "/in"), 1);
    const uint32_t dir = report.GetPathHash()->GetPathId("/in/it's");
    for (uint32_t i = 0; i < rows; ++i) {
      const tagKEL_DATE_TIME t{2025, 7, 31, 22, 33, static_cast<int16_t>(i % 60)};
      const std::string name = "result \\ " + std::to_string(i);
      ASSERT_EQ(report.GetFilePool()->AddResult(report.GetMemPool(), name.c_str(), "o'wner", dir,
                                                1000 + i, &t),
                1);
      report.AddTotalFiles();
      report.AddTotalSpace(1000 + i);
    }
    ASSERT_EQ(report.Save(&m_, nullptr), 1);
  }

  // A run of the search engine on a small tree: every "*.txt" file.
  void SaveSearchRun() {
    tree_.WriteFile("find/a.txt", "a");
    tree_.WriteFile("find/sub/it's.txt", std::string(40, 'b'));
    tree_.WriteFile("find/sub/skip.log", "c");
    KEL_SearchOperation op(&user_);
    op.SetFileNamePattern(".txt");
    KEL_SearchEngine engine(nullptr, &user_);
    KEL_List<uint32_t> dirs, files;
    dirs.AddItem(KEL_INPUT_DIRECTORY, (tree_ / "find").c_str());
    ASSERT_EQ(engine.Init(&op, nullptr, &dirs, &files), 1);
    ASSERT_EQ(engine.StartProcess(), 1);
    qrxtest::EndStatus(&engine);
    engine.StopProcess(0);
    KEL_SearchReport* report = engine.GetSearchReport();
    ASSERT_EQ(report->GetResultCount(), 2u);
    report->SetDate("2026/01/07");
    report->SetTime("10:00:06");
    ASSERT_EQ(report->Save(&m_, nullptr), 1);
  }

  void SaveAllTypes() {
    SaveDuplicates();
    SaveClassification();
    SaveDiskSpaceRun();
    SaveMonitor();
    SaveSearchRun();
  }

  // Every "*.qzr" file of a folder by name, with its content.
  static std::map<std::string, std::string> Folder(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const std::string& name : qrxtest::ListDir(dir))
      out[name] = qrxtest::ReadFile(dir + "/" + name);
    return out;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  qrxtest::TestDb db_;
  KEL_SqlManager m_;
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorUserData user_{&product_};
  qrxtest::TempDir tree_;
};

}  // namespace dbrig
