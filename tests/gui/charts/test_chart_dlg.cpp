/*
 * Tests the chart dialog from adding charts to the finished picture. AddChart takes a category
 * table, a report with a directory or group, or both, and each call that yields values adds a row
 * to the first combo box; the second one picks the way of drawing. Titles, headers and footers are
 * read back through the modal options dialog, or straight from the stored charts with ChartsOf. A
 * picture exists only once the dialog is shown and large enough, so tests wait for a non-null
 * pixmap before they look at it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/charts/KEL_ChartData.h"
#include "gui/charts/KEL_ChartDlg.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/classify/ClsReportFixture.h"
#include "tests/core/diskspace/SizeReportFixture.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::SaveToGallery;

// A category table as the classification and disk-space reports keep them.
class Categories {
 public:
  // The table is given a raw pointer to the category, and the category a raw pointer to its name,
  // so this object has to outlive every use of the table.
  void Add(const char* name, uint32_t count, uint64_t space) {
    auto category = std::make_unique<tagKEL_CLS_CATEGORY>();
    // The string sits behind its own pointer because a short string keeps its characters inside
    // the object. Held by value, it would move when the vector grows and leave category->name
    // dangling.
    m_names.push_back(std::make_unique<std::string>(name));
    category->name = m_names.back()->data();
    category->count = count;
    category->space = space;
    ASSERT_EQ(m_table.AddItem(category.get(), name), 1);
    // Moving the unique_ptr leaves the category at its address, so the pointer already in the
    // table stays valid.
    m_items.push_back(std::move(category));
  }
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* table() { return &m_table; }

 private:
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*> m_table;
  std::vector<std::unique_ptr<tagKEL_CLS_CATEGORY>> m_items;
  std::vector<std::unique_ptr<std::string>> m_names;
};

void FillExtensions(Categories* c) {
  const char* names[] = {".cpp", ".h", ".txt", ".png", ".jpg", ".pdf", ".zip", ".mp3", ".iso", ".log",
                         "(none)", ".json"};
  // Space shrinks to two thirds and the count to three quarters at each step (400, 300, 225, 168,
  // ...). Both fall strictly, so .cpp comes first and the order is the same by either measure.
  uint64_t space = 900000000;
  uint32_t count = 400;
  for (const char* name : names) {
    c->Add(name, count, space);
    space = space * 2 / 3;
    count = count * 3 / 4;
  }
  c->Add(".empty", 0, 0);
}

// The picture label is recognised by its styled frame, as the dialog has other labels too. The
// result is null if no label has that frame.
QLabel* Picture(KEL_ChartDlg* dlg) {
  for (auto* label : dlg->findChildren<QLabel*>()) {
    if (label->frameShape() == QFrame::StyledPanel) return label;
  }
  return nullptr;
}

// Children come in the order they were added to their parent: index 0 is the chart list, index 1
// the way of drawing.
QComboBox* Selector(KEL_ChartDlg* dlg, int index) { return dlg->findChildren<QComboBox*>().at(index); }

TEST(ChartDlg, CategoryChartHeaderFooterAndDrawing) {
  Categories categories;
  FillExtensions(&categories);
  KEL_ChartDlg dlg(nullptr);
  ASSERT_EQ(dlg.AddChart("Extensions", "/srv/data", "2026/12/14", "10:15:42", "build-host", "Nightly",
                         categories.table(), "Extension", 0, "Disk Space"),
            1);
  // The empty path leaves the header without its " - path" ending, and a date that cannot be
  // parsed goes into the footer unchanged.
  ASSERT_EQ(dlg.AddChart("Extension counts", "", "not a date", "10:15:42", "build-host", "Nightly",
                         categories.table(), "Extension", 1, "Numbers of Files"),
            1);
  Categories none;
  EXPECT_EQ(dlg.AddChart("Nothing", "", "", "", "", "", none.table(), "Owner", 0, "Disk Space"), 1);
  QComboBox* charts = Selector(&dlg, 0);
  // Three calls succeeded but only two charts exist: a table without categories is accepted and
  // adds nothing.
  ASSERT_EQ(charts->count(), 2);
  EXPECT_EQ(charts->itemText(1), "Extension counts");

  // The first chart's texts and values (the empty category is kept).
  // Reach the chart through the options dialog, which shows its texts.
  dlg.resize(900, 600);
  dlg.show();
  ASSERT_EQ(dlg.FillDialog(), 1);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !Picture(&dlg)->pixmap().isNull(); }));
  EXPECT_EQ(dlg.windowTitle(), "Extensions");
  EXPECT_TRUE(SaveToGallery(&dlg, "chart_dlg_pie"));

  QString header, footer;
  // ChartOptions blocks in its own event loop, so the code that reads and closes the options
  // dialog has to be queued before the call. It runs inside that loop, while the captured locals
  // are still alive.
  QTimer::singleShot(0, [&] {
    auto* options = qobject_cast<KEL_ChartOptionsDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(options, nullptr);
    // The header field comes first and the footer field second.
    auto edits = options->findChildren<QLineEdit*>();
    header = edits.at(0)->text();
    footer = edits.at(1)->text();
    SaveToGallery(options, "chart_options");
    edits.at(0)->setText("My header");
    // Accepting stores the new header in the chart. The later blocks use reject, so they only
    // read.
    options->accept();
  });
  dlg.ChartOptions();
  EXPECT_EQ(header, "Disk Space Per Extension - /srv/data");
  EXPECT_EQ(footer, "Date: 2026-12-14 | Time: 10:15:42 | Host: build-host | Title: Nightly");

  Selector(&dlg, 1)->setCurrentIndex(1);  // bars
  charts->setCurrentIndex(1);
  // The window title follows the selected chart.
  EXPECT_EQ(dlg.windowTitle(), "Extension counts");
  EXPECT_TRUE(SaveToGallery(&dlg, "chart_dlg_bars"));
  QTimer::singleShot(0, [&] {
    auto* options = qobject_cast<KEL_ChartOptionsDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(options, nullptr);
    auto edits = options->findChildren<QLineEdit*>();
    header = edits.at(0)->text();
    footer = edits.at(1)->text();
    options->reject();
  });
  dlg.ChartOptions();
  EXPECT_EQ(header, "Numbers of Files Per Extension");
  EXPECT_EQ(footer, "Date: not a date | Time: 10:15:42 | Host: build-host | Title: Nightly");

  // The header stored through the options dialog is what the first chart shows now.
  charts->setCurrentIndex(0);
  QTimer::singleShot(0, [&] {
    auto* options = qobject_cast<KEL_ChartOptionsDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(options, nullptr);
    header = options->findChildren<QLineEdit*>().at(0)->text();
    options->reject();
  });
  dlg.ChartOptions();
  EXPECT_EQ(header, "My header");
}

TEST(ChartDlg, SmallPictureKeepsTheOldOneAndClipboardGetsThePicture) {
  Categories categories;
  FillExtensions(&categories);
  KEL_ChartDlg dlg(nullptr);
  ASSERT_EQ(dlg.AddChart("Extensions", "", "2026/12/14", "", "", "", categories.table(), "Extension", 0,
                         "Disk Space"),
            1);
  // A picture label lower than 320 pixels gets no picture, and there is
  // nothing to copy yet.
  dlg.setMinimumSize(100, 100);
  // The small minimum size overrides the one from the layout and lets the window get this low. The
  // other widgets take part of the 320 pixels, so the label ends up below the limit.
  dlg.resize(600, 320);
  dlg.show();
  dlg.FillDialog();
  // There is no condition to wait for when nothing should appear, so the pending layout and paint
  // events are handled once before the checks.
  QApplication::processEvents();
  // Guards the next check: with a taller label, a missing picture would have a different cause.
  ASSERT_LT(Picture(&dlg)->height(), 320);
  EXPECT_TRUE(Picture(&dlg)->pixmap().isNull());
  EXPECT_FALSE(qrxtest::FindButton(&dlg, "Copy To Clipboard")->isEnabled());

  dlg.resize(1000, 700);
  // Growing the window is enough to get a picture, without another call to FillDialog.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !Picture(&dlg)->pixmap().isNull(); }));
  const QSize drawn = Picture(&dlg)->pixmap().size();
  // The picture is 20 pixels smaller than its label in both directions.
  EXPECT_EQ(drawn, Picture(&dlg)->size() - QSize(20, 20));

  qrxtest::PromptScript prompts;
  // The answer has to be queued before the click, because the click opens a message box that waits
  // for one.
  prompts.Answer(QMessageBox::Ok);
  qrxtest::FindButton(&dlg, "Copy To Clipboard")->click();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].title, "Message");
  EXPECT_EQ(prompts.requests()[0].text, "Chart image copied to the clipboard.");
  EXPECT_EQ(QApplication::clipboard()->pixmap().size(), drawn);
}

TEST(ChartDlg, OptionsCutTextsAtACharacterBoundary) {
  KEL_ChartData chart;
  KEL_ChartOptionsDlg options(nullptr);
  // Loads the chart's texts into the fields, so it has to come before the setText calls or it
  // would overwrite them. GetData then copies the fields back into the chart.
  options.FillDialog(&chart);
  // 200 two-byte characters: 400 bytes, cut to 127 whole characters.
  const QString text(200, QChar(0x00E9));
  options.findChildren<QLineEdit*>().at(0)->setText(text);
  options.findChildren<QLineEdit*>().at(1)->setText("plain");
  ASSERT_EQ(options.GetData(&chart), 1);
  // Each character takes two bytes in UTF-8, so whole characters give 127 * 2 = 254. One byte more
  // would be half a character, which fromUtf8 would turn into a replacement character and the next
  // check would catch.
  EXPECT_EQ(std::strlen(chart.m_header), 254u);
  EXPECT_EQ(QString::fromUtf8(chart.m_header), text.left(127));
  EXPECT_STREQ(chart.m_footer, "plain");
}

// Reads the charts a dialog holds through its options dialog and selector.
TEST(ChartDlg, DirectoryChartsOfADiskSpaceReport) {
  KEL_SizeReport report(nullptr, nullptr);
  sizefix::Fill(&report, sizefix::Files());
  // Set after Fill, so it replaces the fixture's date. The time and host in the expected footer
  // are still the fixture's.
  report.SetDate("2026/12/14");
  KEL_SizeTree* var = nullptr;
  ASSERT_EQ(report.GetDirectory("/var", &var), 1);
  ASSERT_NE(var, nullptr);

  KEL_ChartDlg dlg(nullptr);
  // The last argument chooses what is charted, 0 for disk space and 1 for numbers of files, and
  // the header text follows it.
  ASSERT_EQ(dlg.AddChart("Space", &report, var, 0, 0), 1);
  ASSERT_EQ(dlg.AddChart("Files", &report, var, 0, 1), 1);
  ASSERT_EQ(dlg.AddChart("Root", &report, report.GetSizeTree(), 0, 1), 1);
  ASSERT_EQ(Selector(&dlg, 0)->count(), 3);

  std::vector<std::string> headers, footers;
  for (int i = 0; i < 3; ++i) {
    Selector(&dlg, 0)->setCurrentIndex(i);
    // The options dialog shows the chart selected at that moment, so each round queues its own
    // reader after changing the selection.
    QTimer::singleShot(0, [&] {
      auto* options = qobject_cast<KEL_ChartOptionsDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(options, nullptr);
      headers.push_back(options->findChildren<QLineEdit*>().at(0)->text().toStdString());
      footers.push_back(options->findChildren<QLineEdit*>().at(1)->text().toStdString());
      options->reject();
    });
    dlg.ChartOptions();
  }
  // A failed ASSERT in the lambda leaves only the lambda, so the size is checked before the
  // entries are indexed.
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0], "Disk Space Per Directory - /var");
  EXPECT_EQ(headers[1], "Numbers of Files Per Directory - /var");
  EXPECT_EQ(headers[2], "Numbers of Files Per Directory - File System Root");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test that
  // leaves the title at the end open.
  EXPECT_EQ(footers[0].rfind("Date: 2026-12-14 | Time: 07:08:09 | Host: host'1 | Title: ", 0), 0u)
      << footers[0];

  dlg.resize(900, 600);
  dlg.show();
  Selector(&dlg, 0)->setCurrentIndex(1);
  dlg.FillDialog();
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !Picture(&dlg)->pixmap().isNull(); }));
  EXPECT_TRUE(SaveToGallery(&dlg, "chart_dlg_directories"));
}

using Values = std::vector<std::pair<std::string, uint64_t>>;

// The chart's values as added (sorted largest first), its header and footer.
struct Shown {
  std::string title, header, footer;
  uint32_t kind = 0;
  Values values;
};

// Reads m_values rather than the display list, so zero values show up and nothing is folded.
std::vector<Shown> ChartsOf(const KEL_ChartDlg& dlg) {
  std::vector<Shown> out;
  for (auto* node = dlg.GetCharts()->GetHead(); node; node = node->GetNext()) {
    const KEL_ChartData* chart = node->GetItem();
    // The initialisers follow the member order of Shown; the last one starts the values empty for
    // the loop below.
    Shown shown{chart->m_title, chart->m_header, chart->m_footer, chart->m_kind, {}};
    for (auto* v = chart->m_values.GetHead(); v; v = v->GetNext())
      shown.values.emplace_back(v->GetItem()->name, v->GetItem()->value);
    out.push_back(shown);
  }
  return out;
}

// Groups and classes of a classification report filled by the fixture run:
// Docs (Plain and Rich both refer to Notes; Data), Media (Pics), the odd
// group, and the Loose class outside every group.
class ClsCharts : public ::testing::Test {
 protected:
  // The setters run after the fixture has filled the report and replace its values, which makes
  // the footers predictable. If a group lookup fails here, the test body is not run, so tests can
  // use the group pointers without checking them.
  void SetUp() override {
    builder.Fill(&report);
    report.SetDate("2026/12/14");
    report.SetTime("10:15:42");
    report.SetHostName("build-host");
    report.SetReportTitle("Classes");
    ASSERT_EQ(report.GetResultsModule()->GetGroup("Docs", &docs), 1);
    ASSERT_EQ(report.GetResultsModule()->GetGroup("Media", &media), 1);
    ASSERT_EQ(report.GetResultsModule()->GetGroup(clsfix::kOddGroup.c_str(), &odd), 1);
  }

  clsfix::Builder builder;
  KEL_ClsReport report{nullptr, nullptr};
  KEL_ClsResultsGroup* docs = nullptr;
  KEL_ClsResultsGroup* media = nullptr;
  KEL_ClsResultsGroup* odd = nullptr;
};

TEST_F(ClsCharts, GroupsSubgroupsAndClassesOfTheResults) {
  // Only files the filter marked: Docs 2 files of 30 bytes, nothing else.
  docs->SetFilterFiles(2);
  docs->SetFilterSpace(30);
  media->SetFilterFiles(0);
  media->SetFilterSpace(50);  // no files marked: skipped whatever its space

  KEL_ChartDlg dlg(nullptr);
  ASSERT_EQ(dlg.AddChart("Top", &report, nullptr, 0, 0), 1);
  ASSERT_EQ(dlg.AddChart("Docs", &report, docs, 0, 1), 1);
  ASSERT_EQ(dlg.AddChart("Media", &report, media, 0, 0), 1);
  // The fourth argument switches from full totals to those of the filter: Docs counts 30 here
  // against 260 in the first chart.
  ASSERT_EQ(dlg.AddChart("Marked", &report, nullptr, 1, 0), 1);
  const std::vector<Shown> charts = ChartsOf(dlg);
  ASSERT_EQ(charts.size(), 4u);
  EXPECT_EQ(Selector(&dlg, 0)->count(), 4);

  // Without a group the chart covers the whole report, and the header ends with the report's name
  // instead of a group's.
  EXPECT_EQ(charts[0].header, "Disk Space Per Class - Report Fixture");
  EXPECT_EQ(charts[0].footer, "Date: 2026-12-14 | Time: 10:15:42 | Host: build-host | Title: Classes");
  // Top-level groups, the one with awkward name bytes too; Loose is in none.
  EXPECT_EQ(charts[0].values,
            (Values{{clsfix::kOddGroup, 4006}, {"Docs", 260}, {"Media", 57}}));
  // A group with subgroups charts them, not its own classes (Data).
  EXPECT_EQ(charts[1].header, "Numbers of Files Per Class - Docs");
  EXPECT_EQ(charts[1].kind, 1u);
  // Both subgroups hold 4 files, so the sorting does not fix which comes first and only the values
  // are compared.
  ASSERT_EQ(charts[1].values.size(), 2u);
  EXPECT_EQ(charts[1].values[0].second, 4u);
  EXPECT_EQ(charts[1].values[1].second, 4u);
  EXPECT_EQ(charts[2].header, "Disk Space Per Class - Media");
  // Media has no subgroups, so its own class is charted.
  EXPECT_EQ(charts[2].values, (Values{{"Pics", 57}}));
  EXPECT_EQ(charts[3].values, (Values{{"Docs", 30}}));

  dlg.resize(900, 600);
  dlg.show();
  ASSERT_EQ(dlg.FillDialog(), 1);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !Picture(&dlg)->pixmap().isNull(); }));
  EXPECT_EQ(dlg.windowTitle(), "Top");
  EXPECT_TRUE(SaveToGallery(&dlg, "chart_dlg_classes"));
}

TEST_F(ClsCharts, CategoryChartsOverBothReportKinds) {
  Categories categories;
  FillExtensions(&categories);
  Categories none;

  KEL_SizeReport sizeReport(nullptr, nullptr);
  sizefix::Fill(&sizeReport, sizefix::Files());
  KEL_SizeTree* var = nullptr;
  ASSERT_EQ(sizeReport.GetDirectory("/var", &var), 1);

  KEL_ChartDlg dlg(nullptr);
  // The values come from the table alone; the report and the group or directory supply only the
  // header and footer. That is why all four charts can share one table.
  ASSERT_EQ(dlg.AddChart("All", &report, nullptr, categories.table(), "Extension", 0), 1);
  ASSERT_EQ(dlg.AddChart("Docs", &report, docs, categories.table(), "Extension", 1), 1);
  ASSERT_EQ(dlg.AddChart("Var", &sizeReport, var, categories.table(), "Owner", 0), 1);
  ASSERT_EQ(dlg.AddChart("Root", &sizeReport, sizeReport.GetSizeTree(), categories.table(), "Owner", 1), 1);
  // An empty table adds nothing, through either report.
  EXPECT_EQ(dlg.AddChart("None", &report, docs, none.table(), "Extension", 0), 1);
  EXPECT_EQ(dlg.AddChart("None", &sizeReport, var, none.table(), "Owner", 0), 1);

  const std::vector<Shown> charts = ChartsOf(dlg);
  ASSERT_EQ(charts.size(), 4u);
  EXPECT_EQ(Selector(&dlg, 0)->count(), 4);
  EXPECT_EQ(charts[0].header, "Disk Space Per Extension - Report Fixture");
  EXPECT_EQ(charts[0].footer, "Date: 2026-12-14 | Time: 10:15:42 | Host: build-host | Title: Classes");
  EXPECT_EQ(charts[1].header, "Numbers of Files Per Extension - Docs");
  EXPECT_EQ(charts[2].header, "Disk Space Per Owner - /var");
  // No SetDate here, so the fixture's own date appears.
  EXPECT_EQ(charts[2].footer.rfind("Date: 2026-05-06 | Time: 07:08:09 | Host: host'1 | Title: ", 0), 0u)
      << charts[2].footer;
  EXPECT_EQ(charts[3].header, "Numbers of Files Per Owner - File System Root");
  // Every category is a value, the empty one too; by space or by count.
  for (const Shown& chart : charts) {
    SCOPED_TRACE(chart.title);
    // Twelve categories with files plus .empty make 13.
    ASSERT_EQ(chart.values.size(), 13u);
    EXPECT_EQ(chart.values.front(), (std::pair<std::string, uint64_t>(".cpp", chart.kind ? 400 : 900000000)));
    EXPECT_EQ(chart.values.back(), (std::pair<std::string, uint64_t>(".empty", 0)));
  }
}

TEST(ChartDlg, ExtractDate) {
  tagKEL_DATE date{};
  EXPECT_EQ(KEL_ChartDlg::ExtractDate("2026/12/14", &date), 1);
  EXPECT_EQ(date.year, 2026);
  EXPECT_EQ(date.month, 12);
  EXPECT_EQ(date.day, 14);
  // A date without a day is refused, while a complete one fills the fields as written, with
  // December as 12.
  EXPECT_EQ(KEL_ChartDlg::ExtractDate("2026/12", &date), 0);
}

}  // namespace
