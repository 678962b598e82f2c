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
#include <vector>

#include "gui/charts/KEL_ChartData.h"
#include "gui/charts/KEL_ChartDlg.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/diskspace/SizeReportFixture.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::SaveToGallery;

// A category table as the classification and disk-space reports keep them.
class Categories {
 public:
  void Add(const char* name, uint32_t count, uint64_t space) {
    auto category = std::make_unique<tagKEL_CLS_CATEGORY>();
    m_names.push_back(std::make_unique<std::string>(name));
    category->name = m_names.back()->data();
    category->count = count;
    category->space = space;
    ASSERT_EQ(m_table.AddItem(category.get(), name), 1);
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
  uint64_t space = 900000000;
  uint32_t count = 400;
  for (const char* name : names) {
    c->Add(name, count, space);
    space = space * 2 / 3;
    count = count * 3 / 4;
  }
  c->Add(".empty", 0, 0);
}

QLabel* Picture(KEL_ChartDlg* dlg) {
  for (auto* label : dlg->findChildren<QLabel*>()) {
    if (label->frameShape() == QFrame::StyledPanel) return label;
  }
  return nullptr;
}

QComboBox* Selector(KEL_ChartDlg* dlg, int index) { return dlg->findChildren<QComboBox*>().at(index); }

TEST(ChartDlg, CategoryChartHeaderFooterAndDrawing) {
  Categories categories;
  FillExtensions(&categories);
  KEL_ChartDlg dlg(nullptr);
  ASSERT_EQ(dlg.AddChart("Extensions", "/srv/data", "2026/12/14", "10:15:42", "build-host", "Nightly",
                         categories.table(), "Extension", 0, "Disk Space"),
            1);
  ASSERT_EQ(dlg.AddChart("Extension counts", "", "not a date", "10:15:42", "build-host", "Nightly",
                         categories.table(), "Extension", 1, "Numbers of Files"),
            1);
  Categories none;
  EXPECT_EQ(dlg.AddChart("Nothing", "", "", "", "", "", none.table(), "Owner", 0, "Disk Space"), 1);
  QComboBox* charts = Selector(&dlg, 0);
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
  QTimer::singleShot(0, [&] {
    auto* options = qobject_cast<KEL_ChartOptionsDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(options, nullptr);
    auto edits = options->findChildren<QLineEdit*>();
    header = edits.at(0)->text();
    footer = edits.at(1)->text();
    SaveToGallery(options, "chart_options");
    edits.at(0)->setText("My header");
    options->accept();
  });
  dlg.ChartOptions();
  EXPECT_EQ(header, "Disk Space Per Extension - /srv/data");
  EXPECT_EQ(footer, "Date: 14-Dec-2026 | Time: 10:15:42 | Host: build-host | Title: Nightly");

  Selector(&dlg, 1)->setCurrentIndex(1);  // bars
  charts->setCurrentIndex(1);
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
  dlg.resize(600, 320);
  dlg.show();
  dlg.FillDialog();
  QApplication::processEvents();
  ASSERT_LT(Picture(&dlg)->height(), 320);
  EXPECT_TRUE(Picture(&dlg)->pixmap().isNull());
  EXPECT_FALSE(qrxtest::FindButton(&dlg, "Copy To Clipboard")->isEnabled());

  dlg.resize(1000, 700);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !Picture(&dlg)->pixmap().isNull(); }));
  const QSize drawn = Picture(&dlg)->pixmap().size();
  EXPECT_EQ(drawn, Picture(&dlg)->size() - QSize(20, 20));

  qrxtest::PromptScript prompts;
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
  options.FillDialog(&chart);
  // 200 two-byte characters: 400 bytes, cut to 127 whole characters.
  const QString text(200, QChar(0x00E9));
  options.findChildren<QLineEdit*>().at(0)->setText(text);
  options.findChildren<QLineEdit*>().at(1)->setText("plain");
  ASSERT_EQ(options.GetData(&chart), 1);
  EXPECT_EQ(std::strlen(chart.m_header), 254u);
  EXPECT_EQ(QString::fromUtf8(chart.m_header), text.left(127));
  EXPECT_STREQ(chart.m_footer, "plain");
}

// Reads the charts a dialog holds through its options dialog and selector.
TEST(ChartDlg, DirectoryChartsOfADiskSpaceReport) {
  KEL_SizeReport report(nullptr, nullptr);
  sizefix::Fill(&report, sizefix::Files());
  report.SetDate("2026/12/14");
  KEL_SizeTree* var = nullptr;
  ASSERT_EQ(report.GetDirectory("/var", &var), 1);
  ASSERT_NE(var, nullptr);

  KEL_ChartDlg dlg(nullptr);
  ASSERT_EQ(dlg.AddChart("Space", &report, var, 0, 0), 1);
  ASSERT_EQ(dlg.AddChart("Files", &report, var, 0, 1), 1);
  ASSERT_EQ(dlg.AddChart("Root", &report, report.GetSizeTree(), 0, 1), 1);
  ASSERT_EQ(Selector(&dlg, 0)->count(), 3);

  std::vector<std::string> headers, footers;
  for (int i = 0; i < 3; ++i) {
    Selector(&dlg, 0)->setCurrentIndex(i);
    QTimer::singleShot(0, [&] {
      auto* options = qobject_cast<KEL_ChartOptionsDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(options, nullptr);
      headers.push_back(options->findChildren<QLineEdit*>().at(0)->text().toStdString());
      footers.push_back(options->findChildren<QLineEdit*>().at(1)->text().toStdString());
      options->reject();
    });
    dlg.ChartOptions();
  }
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0], "Disk Space Per Directory - /var");
  EXPECT_EQ(headers[1], "Numbers of Files Per Directory - /var");
  EXPECT_EQ(headers[2], "Numbers of Files Per Directory - File System Root");
  EXPECT_EQ(footers[0].rfind("Date: 14-Dec-2026 | Time: 07:08:09 | Host: host'1 | Title: ", 0), 0u)
      << footers[0];

  dlg.resize(900, 600);
  dlg.show();
  Selector(&dlg, 0)->setCurrentIndex(1);
  dlg.FillDialog();
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !Picture(&dlg)->pixmap().isNull(); }));
  EXPECT_TRUE(SaveToGallery(&dlg, "chart_dlg_directories"));
}

TEST(ChartDlg, ExtractDate) {
  tagKEL_DATE date{};
  EXPECT_EQ(KEL_ChartDlg::ExtractDate("2026/12/14", &date), 1);
  EXPECT_EQ(date.year, 2026);
  EXPECT_EQ(date.month, 12);
  EXPECT_EQ(date.day, 14);
  EXPECT_EQ(KEL_ChartDlg::ExtractDate("2026/12", &date), 0);
}

}  // namespace
