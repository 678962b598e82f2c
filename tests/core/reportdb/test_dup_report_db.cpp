// A duplicate report in the real test MariaDB: the same report comes back
// (sets renumbered in row order), an empty report writes nothing, and a
// failure in the middle of a save leaves nothing behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "tests/core/duplicates/DupFixture.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace {

class DupReportDb : public ::testing::Test {
 protected:
  void SetUp() override {
    QRX_NEED_TEST_DB(db_);
    ASSERT_TRUE(qrxtest::EmptyTestDb(db_));
    ASSERT_EQ(m_.Connect(db_.dsn.c_str(), db_.user.c_str(), db_.password.c_str()), 1);
  }
  int Count(const std::string& sql) { return static_cast<int>(qrxtest::SqlNumber(&m_, sql)); }
  int ReportTables() { return static_cast<int>(qrxtest::SqlReportTables(&m_)); }

  qrxtest::TestDb db_;
  KEL_SqlManager m_;
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
};

}  // namespace

TEST_F(DupReportDb, SavedReportComesBackRenumbered) {
  KEL_DupReport report(&product_, &user_);
  duptest::Fill(&report);
  // Set ids with gaps: the load numbers the sets 0, 1, 2 in row order.
  ASSERT_EQ(report.DeleteSet(0), 1);
  KEL_DupReport full(&product_, &user_);
  duptest::Fill(&full);
  report.GetSetList()[0]->GetFileList()[0]->SetSelected(7);  // kept as stored
  ASSERT_EQ(report.Save(&m_), 1);
  EXPECT_EQ(report.IsSaved(), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports WHERE status = 1 AND files = 2 AND space = 1010"),
            1);

  uint32_t st = 0;
  uint32_t id = 0;
  ASSERT_TRUE(m_.CreateStatement(&st) && m_.Execute(st, "SELECT id FROM reports") &&
              m_.Fetch(st) == 1 && m_.GetUInt32(st, 1, &id));
  m_.DeleteStatement(st);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rp_" + std::to_string(id) + "_sets WHERE oid = -1"), 1);

  KEL_DupReport back(&product_, &user_);
  ASSERT_EQ(back.Load(&m_, id), 1);
  ASSERT_EQ(back.GetSetList().size(), 2u);
  EXPECT_EQ(back.GetSetList()[0]->GetSetId(), 0u);
  EXPECT_EQ(back.GetSetList()[1]->GetSetId(), 1u);
  EXPECT_EQ(back.GetSetList()[0]->GetFileList()[0]->GetSelected(), 7);
  EXPECT_EQ(duptest::Describe(back), duptest::Describe(report));

  // The whole three-set report with its blanks, quotes and backslashes.
  full.SetTime("11:31:00");
  ASSERT_EQ(full.Save(&m_), 1);
  ASSERT_TRUE(m_.CreateStatement(&st) && m_.Execute(st, "SELECT MAX(id) FROM reports") &&
              m_.Fetch(st) == 1 && m_.GetUInt32(st, 1, &id));
  m_.DeleteStatement(st);
  KEL_DupReport back2(&product_, &user_);
  ASSERT_EQ(back2.Load(&m_, id), 1);
  EXPECT_EQ(duptest::Describe(back2), duptest::Describe(full));
}

TEST_F(DupReportDb, EmptyAndFailedSavesLeaveNothing) {
  KEL_DupReport empty(&product_, &user_);
  duptest::Fill(&empty);
  empty.SetTotalFiles(0);
  EXPECT_EQ(empty.Save(&m_), 0);
  KEL_DupReport noSets(&product_, &user_);
  noSets.SetTotalFiles(5);
  noSets.SetDate("2026/12/14");
  noSets.SetTime("11:00:00");
  EXPECT_EQ(noSets.Save(&m_), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 0);

  // A file row the column refuses (a name wider than VARBINARY(4096))
  // fails the save after the sets went in.
  KEL_DupReport broken(&product_, &user_);
  duptest::Fill(&broken);
  broken.GetSetList()[2]->GetFileList()[1]->SetName(std::string(5000, 'n').c_str());
  EXPECT_EQ(broken.Save(&m_), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 0);
  EXPECT_EQ(ReportTables(), 0);
}
