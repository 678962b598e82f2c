// The file category picker on classification results of real runs with the
// default plug-in (loaded back from the seeded database) and on a plug-in
// whose tree has a single top-level group: navigation, the hidden "Unknown
// Files" group, presets, the chosen category and Clear.
// The seeded database first: its engine headers use a name Qt defines.
#include "core/classify/KEL_ClsSqlSummary.h"
#include "tests/gui/reportdb/SeededReportDb.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/reportdb/KEL_SqlClassDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;
using seeddb::kDefaultPlugin;

constexpr const char* kSingle = "Single Group Plugin";

std::vector<std::string> Rows(QTreeWidget* view) {
  std::vector<std::string> rows;
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = view->topLevelItem(i);
    rows.push_back((item->type() == KEL_SqlClassDlg::kGroupRow ? "G:" : "C:") +
                   item->text(1).toStdString());
  }
  return rows;
}

bool Has(const std::vector<std::string>& rows, const std::string& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

class ClassDlg : public seeddb::SeededDb {
 protected:
  void SetUp() override {
    SeededDb::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::vector<seeddb::Plan> plan;
    for (const seeddb::Plan& p : StandardPlan())
      if (p.type == 203) plan.push_back(p);
    Seed(plan);
    ASSERT_FALSE(HasFatalFailure());
    // The newest classification run of alpha /a, loaded back.
    auto loaded = std::make_unique<KEL_ClsReport>(&product_, &user_);
    ASSERT_EQ(loaded->Load(&m_, nullptr, ReportsOf(203, "alpha", "/a").front()->id, 0), 1);
    reports_.push_back(std::move(loaded));
    // A plug-in whose only top-level group holds a sub-group and a class.
    auto single = std::make_unique<KEL_ClsReport>(&product_, &user_);
    single->SetPluginName(kSingle);
    KEL_ClsResultsModule* m = single->GetResultsModule();
    KEL_ClsResultsGroup *only = nullptr, *inner = nullptr;
    KEL_ClsResultsClass *c0 = nullptr, *c1 = nullptr;
    ASSERT_EQ(m->AddGroup("Only", &only), 1);
    ASSERT_EQ(only->AddGroup("Inner", &inner), 1);
    ASSERT_EQ(m->AddClass("C0", &c0), 1);
    ASSERT_EQ(m->AddClass("C1", &c1), 1);
    ASSERT_EQ(only->AddClass(c0), 1);
    ASSERT_EQ(inner->AddClass(c1), 1);
    reports_.push_back(std::move(single));
  }

  KEL_ClsSqlSummary::Reports reports_;
};

TEST_F(ClassDlg, NavigatesGroupsHidesUnknownFilesAndAutoOpensASingleGroup) {
  KEL_SqlClassDlg dialog(nullptr, &reports_);
  // Before any filling the labels carry the hint.
  EXPECT_EQ(dialog.GetSpaceLabel()->text(), "Double-Click on a Group to See Additional Categories");
  ASSERT_EQ(dialog.SetData("", "", ""), 1);
  dialog.show();
  QTreeWidget* view = dialog.GetListView();
  EXPECT_EQ(dialog.GetPluginBox()->currentText(), kDefaultPlugin);
  std::vector<std::string> top = Rows(view);
  EXPECT_TRUE(Has(top, "G:Documents"));
  EXPECT_TRUE(Has(top, "G:Images"));
  EXPECT_FALSE(Has(top, "G:Unknown Files"));  // the run had an unknown file
  EXPECT_FALSE(dialog.GetUpButton()->isEnabled());
  EXPECT_EQ(dialog.GetFilesLabel()->text(),
            "Total Files: " + QString::number(reports_[0]->GetResultsModule()->GetTotalFiles()));

  // Double click opens a group: its sub-groups, then its classes.
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(1) == "Documents") view->setCurrentItem(view->topLevelItem(i));
  dialog.ItemClicked(view->currentItem(), 1);
  const std::vector<std::string> docs = Rows(view);
  ASSERT_FALSE(docs.empty());
  EXPECT_EQ(docs.front(), "G:Office");
  EXPECT_TRUE(Has(docs, "C:PDF Documents"));
  EXPECT_TRUE(dialog.GetUpButton()->isEnabled());
  // A double click on a class row changes nothing.
  view->setCurrentItem(view->topLevelItem(static_cast<int>(docs.size()) - 1));
  dialog.ItemClicked(view->currentItem(), 1);
  EXPECT_EQ(Rows(view), docs);
  QTest::mouseClick(dialog.GetUpButton(), Qt::LeftButton);
  EXPECT_EQ(Rows(view), top);
  EXPECT_FALSE(dialog.GetUpButton()->isEnabled());

  // Choosing the other plug-in opens its single group at once.
  dialog.GetPluginBox()->setCurrentIndex(1);
  EXPECT_EQ(Rows(view), (std::vector<std::string>{"G:Inner", "C:C0"}));
  EXPECT_TRUE(dialog.GetUpButton()->isEnabled());
  dialog.GoUp();
  EXPECT_EQ(Rows(view), (std::vector<std::string>{"G:Only"}));
  EXPECT_FALSE(dialog.GetUpButton()->isEnabled());

  // Widening the dialog widens the Name column by as much.
  const int before = view->columnWidth(1);
  dialog.resize(dialog.width() + 100, dialog.height());
  QApplication::processEvents();
  EXPECT_EQ(view->columnWidth(1), before + 100);
}

TEST_F(ClassDlg, PresetsAndChosenCategoriesAsATable) {
  struct Case {
    const char* edge;
    const char* plugin;
    const char* path;
    const char* cls;
    int set;         // SetData's result
    bool up;         // Up enabled after the preset
    const char* report;  // error report expected, or none
    // GetData after Select: plug-in, path, class, display text (all empty
    // for no usable choice).
    std::vector<std::string> got;
  };
  const std::string docs = "\x04" "Documents";
  const std::string office = docs + "\x04" "Office";
  const std::vector<Case> cases = {
      {"a top-level group shows at the top level, its row selected", kDefaultPlugin, "\x04" "Documents",
       "", 1, false, nullptr, {kDefaultPlugin, docs, "", "Documents"}},
      {"a class of a second-level group opens that group", kDefaultPlugin, office.c_str(),
       "Word Documents", 1, true, nullptr,
       {kDefaultPlugin, office, "Word Documents", "Word Documents"}},
      {"a second-level group shows inside its parent", kDefaultPlugin, office.c_str(), "", 1, true,
       nullptr, {kDefaultPlugin, office, "", "Office"}},
      {"a plug-in name in other letter case selects the item but fails",
       "default file classification plugin", "\x04" "Documents", "", 0, false,
       "Invalid plugin name - default file classification plugin", {"", "", "", ""}},
      {"a missing group fails", kDefaultPlugin, "\x04" "Nowhere", "", 0, false, nullptr,
       {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    qrxtest::ReportCapture capture;
    KEL_SqlClassDlg dialog(nullptr, &reports_);
    EXPECT_EQ(dialog.SetData(c.plugin, c.path, c.cls), c.set);
    EXPECT_EQ(dialog.GetUpButton()->isEnabled(), c.up);
    EXPECT_EQ(dialog.GetPluginBox()->currentText(), kDefaultPlugin);
    if (c.report) {
      EXPECT_TRUE(capture.Has(c.report, 5));
    }
    if (c.set) dialog.Accept();
    std::vector<std::string> got(4);
    EXPECT_EQ(dialog.GetData(&got[0], &got[1], &got[2], &got[3]), c.set);
    EXPECT_EQ(got, c.got);
  }

  // After a failed preset the combo box still works.
  KEL_SqlClassDlg dialog(nullptr, &reports_);
  dialog.SetData("DEFAULT FILE CLASSIFICATION PLUGIN", "", "");
  dialog.GetPluginBox()->setCurrentIndex(1);
  dialog.GetPluginBox()->setCurrentIndex(0);
  EXPECT_TRUE(Has(Rows(dialog.GetListView()), "G:Documents"));

  // Nothing selected: Select asks for a category and stays open.
  PromptScript prompts;
  prompts.Answer(QMessageBox::Ok);
  dialog.GetListView()->clearSelection();
  dialog.show();
  dialog.Accept();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "Select a file category.");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.GetResult(), -1);

  // Clear: "All File Categories" and three empty texts.
  QTest::mouseClick(dialog.GetClearButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  std::vector<std::string> got(4);
  EXPECT_EQ(dialog.GetData(&got[0], &got[1], &got[2], &got[3]), 1);
  EXPECT_EQ(got, (std::vector<std::string>{"", "", "", "All File Categories"}));
}

TEST_F(ClassDlg, KeysSelectAClassAndEscapeCancels) {
  KEL_SqlClassDlg dialog(nullptr, &reports_);
  const std::string docs = "\x04" "Documents";
  dialog.SetData(kDefaultPlugin, docs.c_str(), "PDF Documents");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The preset row has the focus; Return presses the default Select.
  EXPECT_EQ(QApplication::focusWidget(), dialog.GetListView());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dialog.GetResult(), 1);
  std::vector<std::string> got(4);
  EXPECT_EQ(dialog.GetData(&got[0], &got[1], &got[2], &got[3]), 1);
  EXPECT_EQ(got, (std::vector<std::string>{kDefaultPlugin, docs, "PDF Documents", "PDF Documents"}));

  KEL_SqlClassDlg second(nullptr, &reports_);
  second.SetData("", "", "");
  second.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
  QTest::keyClick(&second, Qt::Key_Escape);
  EXPECT_EQ(second.result(), QDialog::Rejected);
  EXPECT_EQ(second.GetResult(), -1);
}

}  // namespace
