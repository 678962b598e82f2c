// The disk usage per owner chart on an owner analysis of the seeded
// database: totals from each input's newest owner list, host and owner
// filters, owner names by their exact bytes, a file category through the
// classification reports' owner totals, and the display names.
// The seeded database first: its engine headers use a name Qt defines.
#include "tests/gui/reportdb/SeededReportDb.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "gui/charts/KEL_ChartData.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/reportdb/KEL_SqlChartsDlg.h"
#include "gui/reportdb/KEL_SqlClassDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;
using Values = std::map<std::string, uint64_t>;

Values ChartValues(const KEL_ChartData* chart) {
  Values out;
  for (auto* n = chart->m_values.GetHead(); n; n = n->GetNext()) out[n->GetItem()->name] = n->GetItem()->value;
  return out;
}

QTreeWidgetItem* Row(QTreeWidget* list, const std::string& name) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(1).toStdString() == name) return list->topLevelItem(i);
  return nullptr;
}

class UsersChart : public seeddb::SeededDb {
 protected:
  // Per owner: the owner lists of each selected host's inputs' newest
  // reports whose labels are non-empty; owners counting nothing are not
  // values.
  Values Expected(uint32_t type, int mode, const std::set<std::string>& hostsOff,
                  const std::set<std::string>& ownersOff) const {
    Values out;
    for (const seeddb::Stored& s : stored) {
      if (s.type != type || hostsOff.count(s.host)) continue;
      if (ReportsOf(type, s.host, s.input).front() != &s || s.label.empty()) continue;
      for (const auto& [name, totals] : s.owners)
        if (!ownersOff.count(name)) out[name] += mode ? totals.files : totals.space;
    }
    for (auto it = out.begin(); it != out.end();) it = it->second ? std::next(it) : out.erase(it);
    return out;
  }
  static void SetOperation(KEL_SqlHostsDlg* dialog, uint32_t type) {
    QComboBox* box = dialog->GetOperationBox();
    box->setCurrentIndex(box->findData(QVariant::fromValue<quint64>(type)));
  }
};

TEST_F(UsersChart, TotalsFromEachInputsNewestOwnerListUnderHostAndOwnerFilters) {
  Seed(StandardPlan());
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlAnalyzer* analysis = Analyze(1);
  KEL_SqlUsersDlg dialog(nullptr, context_, analysis);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();
  // Types with over one owner.
  std::vector<std::string> offered, want;
  for (int i = 0; i < dialog.GetOperationBox()->count(); ++i)
    offered.push_back(dialog.GetOperationBox()->itemText(i).toStdString());
  for (const auto& [type, list] : analysis->GetOpList())
    if (list->GetUsers().size() > 1) want.push_back(list->GetDescription());
  EXPECT_EQ(offered, want);
  SetOperation(&dialog, 202);
  EXPECT_EQ(std::string(dialog.GetChart()->m_title), "Disk Space Usage Per User");
  EXPECT_EQ(ChartValues(dialog.GetChart()), Expected(202, 0, {}, {}));
  dialog.GetModeBox()->setCurrentIndex(1);
  EXPECT_EQ(ChartValues(dialog.GetChart()), Expected(202, 1, {}, {}));
  dialog.GetModeBox()->setCurrentIndex(0);

  // Unticking a host removes its inputs' owners' shares.
  QTreeWidget* hosts = dialog.GetHostList();
  Row(hosts, "alpha")->setCheckState(0, Qt::Unchecked);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return ChartValues(dialog.GetChart()) == Expected(202, 0, {"alpha"}, {}); }));
  // Unticking an owner removes its slice (a double click on its row).
  QTreeWidget* users = dialog.GetUserList();
  users->setCurrentItem(Row(users, "daemon"));
  dialog.UserClicked(users->currentItem(), 1);
  ASSERT_TRUE(qrxtest::WaitUntil(
      [&] { return ChartValues(dialog.GetChart()) == Expected(202, 0, {"alpha"}, {"daemon"}); }));
  EXPECT_EQ(Row(dialog.GetUserList(), "daemon")->checkState(0), Qt::Unchecked);
  // Owners with nothing counted are not values, even when selected.
  dialog.UnselectAllHosts();
  EXPECT_TRUE(ChartValues(dialog.GetChart()).empty());
  dialog.SelectAllHosts();
  dialog.SelectAllUsers();
  EXPECT_EQ(ChartValues(dialog.GetChart()), Expected(202, 0, {}, {}));

  // Display names: the owner's, then a refused empty host name.
  users = dialog.GetUserList();
  users->setCurrentItem(Row(users, "root"));
  qrxtest::AnswerNextModal([](QDialog* entry) {
    EXPECT_EQ(entry->windowTitle(), "Enter User Display Name");
    static_cast<KEL_EntryDlg*>(entry)->GetEdit(0)->setText("Administrator");
    entry->accept();
  });
  dialog.SetUserDisplayName();
  EXPECT_TRUE(Row(dialog.GetUserList(), "Administrator"));
  EXPECT_EQ(ChartValues(dialog.GetChart()).count("Administrator"), 1u);
  hosts = dialog.GetHostList();
  hosts->setCurrentItem(hosts->topLevelItem(0));
  PromptScript prompts;
  prompts.Answer(QMessageBox::Ok);
  qrxtest::AnswerNextModal([](QDialog* entry) {
    static_cast<KEL_EntryDlg*>(entry)->GetEdit(0)->clear();
    entry->accept();
  });
  dialog.SetHostDisplayName();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "Please, specify a valid Host display name.");
}

TEST_F(UsersChart, OwnerNamesDifferingInLetterCaseStayApart) {
  Seed({{202, "alpha", "/a", "daily", "2026/07/01", 0}, {202, "beta", "/a", "daily", "2026/07/02", 0}},
       [](const seeddb::Plan& p, KEL_UserList* owners) {
         KEL_UserInfo* bin = nullptr;
         if (std::string(p.host) == "alpha" && owners->GetUserInfo("bin", &bin)) bin->SetUserName("Bin");
       });
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlUsersDlg dialog(nullptr, context_, Analyze(1));
  ASSERT_EQ(dialog.FillDialog(), 1);
  const Values got = ChartValues(dialog.GetChart());
  EXPECT_EQ(got, Expected(202, 0, {}, {}));
  EXPECT_EQ(got.count("Bin") + got.count("bin"), 2u);
}

TEST_F(UsersChart, ACategoryCountsTheOwnersOfItsFiles) {
  std::vector<seeddb::Plan> plan;
  for (const seeddb::Plan& p : StandardPlan())
    if (p.type == 203) plan.push_back(p);
  Seed(plan);
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlUsersDlg dialog(nullptr, context_, Analyze(1));
  ASSERT_EQ(dialog.FillDialog(), 1);
  ASSERT_EQ(dialog.GetOperationBox()->currentText(), "File Classification");
  EXPECT_EQ(ChartValues(dialog.GetChart()), Expected(203, 0, {}, {}));
  // Documents of the newest runs: alpha /a has report.pdf (root, 1200),
  // letter.doc (daemon, 800) and two notes (root, 100 and 101); beta /b two
  // spreadsheets (daemon, 900 each), a web page (root, 120) and a note
  // (root, 100). No document belongs to bin.
  qrxtest::AnswerNextModal([](QDialog* picker) {
    auto* classes = static_cast<KEL_SqlClassDlg*>(picker);
    classes->SetData(seeddb::kDefaultPlugin, "\x04" "Documents", "");
    classes->Accept();
  });
  dialog.SelectCategory();
  EXPECT_EQ(ChartValues(dialog.GetChart()), (Values{{"root", 1621}, {"daemon", 2600}}));
  EXPECT_EQ(std::string(dialog.GetChart()->m_title), "Documents - Disk Space Usage Per User");
  dialog.GetModeBox()->setCurrentIndex(1);
  EXPECT_EQ(ChartValues(dialog.GetChart()), (Values{{"root", 5}, {"daemon", 3}}));
}

}  // namespace
