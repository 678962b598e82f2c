// The category picker and both chart windows on the seeded database, as
// pictures for people to review.
// The seeded database first: its engine headers use a name Qt defines.
#include "core/classify/KEL_ClsSqlSummary.h"
#include "tests/gui/reportdb/SeededReportDb.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include "gui/reportdb/KEL_SqlChartsDlg.h"
#include "gui/reportdb/KEL_SqlClassDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using ChartsGallery = seeddb::SeededDb;

TEST_F(ChartsGallery, PickerAndCharts) {
  Seed(StandardPlan());
  ASSERT_FALSE(HasFatalFailure());
  {
    KEL_SqlAnalyzer* analysis = Analyze(0);
    KEL_SqlClassDlg picker(nullptr, &KEL_ClsSqlSummary::Of(ListOf(analysis, 203)));
    picker.SetData(seeddb::kDefaultPlugin, "\x04" "Documents", "PDF Documents");
    EXPECT_TRUE(qrxtest::SaveToGallery(&picker, "sql_category_picker"));

    KEL_SqlHostsDlg hosts(nullptr, context_, analysis);
    ASSERT_EQ(hosts.FillDialog(), 1);
    QComboBox* ops = hosts.GetOperationBox();
    ops->setCurrentIndex(ops->findData(QVariant::fromValue<quint64>(202)));
    hosts.show();
    EXPECT_TRUE(qrxtest::SaveToGallery(&hosts, "sql_hosts_chart_pie"));
    hosts.GetTypeBox()->setCurrentIndex(1);
    EXPECT_TRUE(qrxtest::SaveToGallery(&hosts, "sql_hosts_chart_bars"));
  }
  KEL_SqlUsersDlg users(nullptr, context_, Analyze(1));
  ASSERT_EQ(users.FillDialog(), 1);
  QComboBox* ops = users.GetOperationBox();
  ops->setCurrentIndex(ops->findData(QVariant::fromValue<quint64>(202)));
  users.show();
  EXPECT_TRUE(qrxtest::SaveToGallery(&users, "sql_users_chart"));
}

}  // namespace
