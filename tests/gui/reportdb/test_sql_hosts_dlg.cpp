// The disk usage per host chart on a host analysis of the seeded database:
// the sums per host under every filter against sums computed from the
// stored runs, the display list, the empty chart, display names, chart
// options, the clipboard and the operation change.
// The seeded database first: its engine headers use a name Qt defines.
#include "tests/gui/reportdb/SeededReportDb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui/charts/KEL_ChartData.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/reportdb/KEL_SqlChartsDlg.h"
#include "gui/reportdb/KEL_SqlClassDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace test_sql_hosts_dlg {

using qrxtest::PromptScript;
using Values = std::map<std::string, uint64_t>;

Values ChartValues(const KEL_ChartData* chart) {
  Values out;
  for (auto* n = chart->m_values.GetHead(); n; n = n->GetNext()) out[n->GetItem()->name] = n->GetItem()->value;
  return out;
}
std::vector<std::string> DisplayNames(const KEL_ChartData* chart) {
  std::vector<std::string> out;
  for (auto* n = chart->m_display.GetHead(); n; n = n->GetNext()) out.push_back(n->GetItem()->name);
  return out;
}

class HostsChart : public seeddb::SeededDb {
 protected:
  // What the chart must show, computed from the stored runs: per selected
  // host the oldest report of each input whose input record is selected
  // and whose label is a selected, non-empty one.
  Values Expected(uint32_t type, int mode, const std::set<std::string>& hostsOff,
                  const std::set<std::string>& inputsOff, const std::set<std::string>& labelsOff) const {
    Values out;
    for (const seeddb::Stored& s : stored) {
      if (s.type != type || hostsOff.count(s.host)) continue;
      out[s.host];  // a selected host is added even when it sums 0
      if (inputsOff.count(s.input)) continue;
      const seeddb::Stored* oldest = ReportsOf(type, s.host, s.input).back();
      if (oldest != &s || s.label.empty() || labelsOff.count(s.label)) continue;
      out[s.host] += mode ? s.files : s.space;
    }
    return out;
  }
  static void SetOperation(KEL_SqlHostsDlg* dialog, uint32_t type) {
    QComboBox* box = dialog->GetOperationBox();
    box->setCurrentIndex(box->findData(QVariant::fromValue<quint64>(type)));
  }
  static void SetInput(KEL_SqlReportListEx* list, const std::string& input, int selected) {
    for (const auto& r : list->GetInputList())
      if (r->inputSignature == input) r->selected = selected;
  }
  static void SetLabel(KEL_SqlReportListEx* list, const std::string& label, int selected) {
    for (const auto& r : list->GetLabelList())
      if (r->label == label) r->selected = selected;
  }
  static QTreeWidgetItem* HostRow(KEL_SqlHostsDlg* dialog, const std::string& name) {
    QTreeWidget* hosts = dialog->GetHostList();
    for (int i = 0; i < hosts->topLevelItemCount(); ++i)
      if (hosts->topLevelItem(i)->text(1).toStdString() == name) return hosts->topLevelItem(i);
    return nullptr;
  }
};

TEST_F(HostsChart, SumsPerHostUnderEveryFilterMatchTheStoredReports) {
  Seed(StandardPlan());
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlAnalyzer* analysis = Analyze(0);
  KEL_SqlHostsDlg dialog(nullptr, context_, analysis);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();

  // Types with over one host, in the analysis's order; duplicates (one
  // host) are not offered.
  QComboBox* ops = dialog.GetOperationBox();
  ASSERT_EQ(ops->count(), 2);
  EXPECT_EQ(ops->itemText(0), "File Classification");
  EXPECT_EQ(ops->itemText(1), "Disk Space Analysis");
  SetOperation(&dialog, 202);
  KEL_SqlReportListEx* sizes = ListOf(analysis, 202);
  EXPECT_EQ(std::string(dialog.GetChart()->m_title), "Disk Space Usage Per Host");
  EXPECT_EQ(dialog.windowTitle(), "Disk Space Usage Per Host");
  EXPECT_EQ(std::string(dialog.GetChart()->m_footer).rfind("Date: ", 0), 0u);
  EXPECT_NE(std::string(dialog.GetChart()->m_footer).find(" | Disk Space Usage Per Host"), std::string::npos);

  struct Case {
    const char* edge;
    std::set<std::string> hostsOff, inputsOff, labelsOff;
    int mode;
  };
  const std::vector<Case> cases = {
      {"every record selected: the oldest report per input, unlabelled ones never", {}, {}, {}, 0},
      {"file counts", {}, {}, {}, 1},
      {"an unticked host is left out", {"beta"}, {}, {}, 0},
      {"an unselected input counts nothing", {}, {"/b"}, {}, 0},
      {"an unselected label counts nothing; a host summing 0 stays a value", {}, {}, {"daily"}, 0},
      {"all three filters and file counts", {"gamma"}, {"/a"}, {"weekly"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    for (const auto& h : sizes->GetHosts()) h->SetSelected(!c.hostsOff.count(h->GetHostName()));
    for (const auto& r : sizes->GetInputList()) r->selected = !c.inputsOff.count(r->inputSignature);
    for (const auto& r : sizes->GetLabelList()) r->selected = !c.labelsOff.count(r->label);
    dialog.GetModeBox()->setCurrentIndex(c.mode == 0 ? 1 : 0);
    dialog.GetModeBox()->setCurrentIndex(c.mode);  // a mode change rebuilds
    const Values want = Expected(202, c.mode, c.hostsOff, c.inputsOff, c.labelsOff);
    EXPECT_EQ(ChartValues(dialog.GetChart()), want);
    // Hosts summing 0 are values but not rows of the display list.
    size_t nonZero = 0;
    for (const auto& [name, v] : want) nonZero += v != 0;
    EXPECT_EQ(DisplayNames(dialog.GetChart()).size(), nonZero);
  }
  for (const auto& h : sizes->GetHosts()) h->SetSelected(1);
  for (const auto& r : sizes->GetInputList()) r->selected = 1;
  for (const auto& r : sizes->GetLabelList()) r->selected = 1;

  // A click on a host's box unticks it and rebuilds: its share is gone.
  dialog.GetModeBox()->setCurrentIndex(0);
  QTreeWidget* hosts = dialog.GetHostList();
  QTreeWidgetItem* beta = HostRow(&dialog, "beta");
  ASSERT_NE(beta, nullptr);
  const QRect box = hosts->visualItemRect(beta);
  QTest::mouseClick(hosts->viewport(), Qt::LeftButton, {},
                    QPoint(hosts->header()->sectionViewportPosition(0) + 10, box.center().y()));
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return ChartValues(dialog.GetChart()).count("beta") == 0; }));
  EXPECT_EQ(ChartValues(dialog.GetChart()), Expected(202, 0, {"beta"}, {}, {}));
  EXPECT_EQ(HostRow(&dialog, "beta")->checkState(0), Qt::Unchecked);
  // A double click on the selected current row ticks it again.
  hosts->setCurrentItem(HostRow(&dialog, "beta"));
  dialog.HostClicked(hosts->currentItem(), 1);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return ChartValues(dialog.GetChart()).count("beta") == 1; }));
  EXPECT_EQ(ChartValues(dialog.GetChart()), Expected(202, 0, {}, {}, {}));
  // Space on the focused list toggles the current row alike.
  hosts->setCurrentItem(HostRow(&dialog, "gamma"));
  hosts->setFocus();
  QTest::keyClick(hosts, Qt::Key_Space);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return ChartValues(dialog.GetChart()).count("gamma") == 0; }));
  hosts->setCurrentItem(HostRow(&dialog, "gamma"));
  QTest::keyClick(hosts, Qt::Key_Space);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return ChartValues(dialog.GetChart()).count("gamma") == 1; }));

  // The input picker: unticking /b there narrows the chart and the field.
  qrxtest::AnswerNextModal([](QDialog* picker) {
    auto* view = picker->findChild<QTreeWidget*>();
    for (int i = 0; i < view->topLevelItemCount(); ++i)
      if (view->topLevelItem(i)->text(2) == "/b") view->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    picker->accept();
  });
  dialog.SelectInputs();
  EXPECT_EQ(dialog.GetInputsField()->text(), "1 Directory Selected");
  EXPECT_EQ(ChartValues(dialog.GetChart()), Expected(202, 0, {}, {"/b"}, {}));
  qrxtest::AnswerNextModal([](QDialog* picker) {
    auto* view = picker->findChild<QTreeWidget*>();
    view->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    picker->accept();
  });
  dialog.SelectLabels();
  // Every empty label is a record of its own.
  EXPECT_EQ(dialog.GetLabelsField()->text(),
            QString("%1 Labels Selected").arg(sizes->GetLabelList().size() - 1));

  // A non-classification type refuses the category picker.
  {
    PromptScript prompts;
    prompts.Answer(QMessageBox::Ok);
    dialog.SelectCategory();
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text,
              "File categories may be selected for file classification results only.");
  }
}

TEST_F(HostsChart, ACategoryCountsItsShareOfEachClassificationReport) {
  std::vector<seeddb::Plan> plan;
  for (const seeddb::Plan& p : StandardPlan())
    if (p.type == 203) plan.push_back(p);
  Seed(plan);
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlHostsDlg dialog(nullptr, context_, Analyze(0));
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();
  ASSERT_EQ(dialog.GetOperationBox()->currentText(), "File Classification");

  // The fixture trees: alpha /a's oldest run holds report.pdf (1200) and
  // letter.doc (800) under Documents; beta /b holds two spreadsheets (900
  // each), a web page (120) and a note (100).
  struct Case {
    const char* edge;
    std::string group, cls, display;
    int mode;
    Values want;
    const char* title;
  };
  const std::string docs = "\x04" "Documents";
  const std::vector<Case> cases = {
      {"a top-level group", docs, "", "Documents", 0, {{"alpha", 2000}, {"beta", 2020}},
       "Documents - Disk Space Usage Per Host"},
      {"its file counts", docs, "", "Documents", 1, {{"alpha", 2}, {"beta", 4}},
       "Documents - Numbers of Files Per Host"},
      {"a class of a second-level group; a host without it sums 0",
       docs + "\x04" "Office", "Spreadsheets", "Spreadsheets", 0, {{"alpha", 0}, {"beta", 1800}},
       "Spreadsheets - Disk Space Usage Per Host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    qrxtest::AnswerNextModal([&](QDialog* picker) {
      auto* classes = static_cast<KEL_SqlClassDlg*>(picker);
      classes->SetData(seeddb::kDefaultPlugin, c.group.c_str(), c.cls.c_str());
      classes->Accept();
    });
    dialog.GetModeBox()->setCurrentIndex(c.mode);
    dialog.SelectCategory();
    EXPECT_EQ(dialog.GetCategoryField()->text().toStdString(), c.display);
    EXPECT_EQ(ChartValues(dialog.GetChart()), c.want);
    EXPECT_EQ(std::string(dialog.GetChart()->m_title), c.title);
  }
  // Clear in the picker: every category again.
  qrxtest::AnswerNextModal([](QDialog* picker) { static_cast<KEL_SqlClassDlg*>(picker)->ClearSelection(); });
  dialog.SelectCategory();
  EXPECT_EQ(dialog.GetCategoryField()->text(), "All File Categories");
  EXPECT_EQ(std::string(dialog.GetChart()->m_title), "Disk Space Usage Per Host");
}

TEST_F(HostsChart, DisplayListRowsEmptyChartNamesOptionsAndClipboard) {
  std::vector<seeddb::Plan> plan;
  static const char* names[] = {"h01", "h02", "h03", "h04", "h05", "h06", "h07", "h08", "h09", "h10"};
  for (int i = 0; i < 10; ++i) plan.push_back({202, names[i], "/a", "daily", "2026/06/01", i});
  plan.push_back({201, "h01", "/a", "dups", "2026/06/02", 0});
  plan.push_back({201, "h02", "/a", "dups", "2026/06/03", 0});
  Seed(plan);
  ASSERT_FALSE(HasFatalFailure());
  KEL_SqlHostsDlg dialog(nullptr, context_, Analyze(0));
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  SetOperation(&dialog, 202);
  KEL_ChartData* chart = dialog.GetChart();

  // An image 300 high: (300 - 90) / 26 = 8 rows.
  dialog.GetChartArea()->setFixedSize(620, 320);
  dialog.GetTypeBox()->setCurrentIndex(1);
  dialog.GetTypeBox()->setCurrentIndex(0);
  std::vector<std::string> rows = DisplayNames(chart);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows.back(), "Other (2)");
  // Nine hosts give nine rows.
  dialog.GetHostList()->setCurrentItem(dialog.GetHostList()->topLevelItem(0));
  dialog.UnselectHosts();
  rows = DisplayNames(chart);
  EXPECT_EQ(rows.size(), 9u);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), std::string("Other (2)")), 0);

  // The hosts menu: the same selection operations and the display name.
  {
    std::unique_ptr<QMenu> menu(dialog.BuildHostsMenu());
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(texts, (QStringList{"Select Hosts", "Unselect Hosts", "-", "Select All Hosts",
                                  "Unselect All Hosts", "-", "Edit Display Name ..."}));
    menu->actions()[4]->trigger();
    EXPECT_TRUE(DisplayNames(chart).empty());
    menu->actions()[3]->trigger();
    EXPECT_EQ(DisplayNames(chart).size(), 9u);
    dialog.GetHostList()->setCurrentItem(dialog.GetHostList()->topLevelItem(0));
    dialog.UnselectHosts();
  }

  // Every host unticked: no rows, no separator line.
  const QImage drawn = dialog.GetChartArea()->pixmap().toImage();
  const int w = drawn.width();
  EXPECT_EQ(drawn.pixelColor(w - 310, 200), QColor("#A0A0A0"));
  dialog.UnselectAllHosts();
  EXPECT_TRUE(DisplayNames(chart).empty());
  const QImage empty = dialog.GetChartArea()->pixmap().toImage();
  EXPECT_EQ(empty.pixelColor(w - 310, 200), QColor("#F0F0F0"));
  dialog.SelectAllHosts();

  // A display name edited; an empty one refused. A name with "Other" is
  // drawn grey in the legend.
  QTreeWidget* hosts = dialog.GetHostList();
  auto edit = [&](const char* text) {
    hosts->setCurrentItem(hosts->topLevelItem(0));
    hosts->topLevelItem(0)->setSelected(true);
    qrxtest::AnswerNextModal([text](QDialog* entry) {
      static_cast<KEL_EntryDlg*>(entry)->GetEdit(0)->setText(QString::fromUtf8(text));
      entry->accept();
    });
    dialog.SetHostDisplayName();
  };
  const std::string first = hosts->topLevelItem(0)->text(1).toStdString();
  {
    PromptScript prompts;
    prompts.Answer(QMessageBox::Ok);
    edit("");
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "Please, specify a valid host display name.");
    EXPECT_EQ(hosts->topLevelItem(0)->text(1).toStdString(), first);
  }
  edit("Other place");
  EXPECT_EQ(hosts->topLevelItem(0)->text(1), "Other place");
  rows = DisplayNames(chart);
  const auto at = std::find(rows.begin(), rows.end(), std::string("Other place"));
  ASSERT_NE(at, rows.end());
  const QImage legend = dialog.GetChartArea()->pixmap().toImage();
  const int row = static_cast<int>(at - rows.begin());
  const QColor swatch = legend.pixelColor(w - 10 - 280 + 7, 30 + 20 + 2 + 25 * row + 7);
  EXPECT_TRUE(swatch.red() == swatch.green() && swatch.green() == swatch.blue()) << swatch.name().toStdString();
  const QColor coloured = legend.pixelColor(w - 10 - 280 + 7, 30 + 20 + 2 + 25 * (row == 0 ? 1 : 0) + 7);
  EXPECT_FALSE(coloured.red() == coloured.green() && coloured.green() == coloured.blue());

  // Chart options last through a type change and a resize, not a rebuild.
  qrxtest::AnswerNextModal([](QDialog* options) {
    options->findChildren<QLineEdit*>()[0]->setText("My Header");
    options->accept();
  });
  dialog.ChartOptions();
  EXPECT_EQ(std::string(chart->m_header), "My Header");
  dialog.GetTypeBox()->setCurrentIndex(1);
  dialog.resize(dialog.width() + 40, dialog.height());
  QApplication::processEvents();
  EXPECT_EQ(std::string(chart->m_header), "My Header");
  dialog.GetModeBox()->setCurrentIndex(1);
  EXPECT_EQ(std::string(chart->m_header), "Numbers of Files Per Host");

  // The clipboard holds the chart image.
  {
    PromptScript prompts;
    prompts.Answer(QMessageBox::Ok);
    dialog.CopyToClipboard();
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].text, "Chart image copied to the clipboard.");
    EXPECT_EQ(QApplication::clipboard()->pixmap(QClipboard::Clipboard).size(),
              dialog.GetChartArea()->pixmap().size());
  }

  // Switching the operation resets the category and keeps the fields'
  // texts; the other type keeps its own host names.
  dialog.GetInputsField()->setText("1 Directory Selected");
  dialog.SetCategory(seeddb::kDefaultPlugin, "\x04" "Documents", "", "Documents");
  SetOperation(&dialog, 201);
  EXPECT_EQ(dialog.GetCategoryField()->text(), "All File Categories");
  EXPECT_EQ(dialog.GetInputsField()->text(), "1 Directory Selected");
  EXPECT_EQ(std::string(chart->m_title), "Numbers of Duplicate Files Per Host");
  for (int i = 0; i < dialog.GetHostList()->topLevelItemCount(); ++i)
    EXPECT_NE(dialog.GetHostList()->topLevelItem(i)->text(1), "Other place");
  SetOperation(&dialog, 202);
  EXPECT_TRUE(HostRow(&dialog, "Other place"));

  // Return on the focused Close closes the window.
  dialog.GetCloseButton()->setFocus();
  QTest::keyClick(dialog.GetCloseButton(), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
