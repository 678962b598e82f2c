// The disk-space results window over size reports: where it opens, moving
// up and down, the rows and their bars, the row limit and wait dialog, a
// filter from the category panel and the go-up question, Escape, the
// toolbar's Alt keys.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "core/diskspace/KEL_SizeAction.h"
#include "gui/foundation/KEL_ViewLimitDlg.h"
#include "platform/text/KEL_Text.h"
#include "tests/gui/diskspace/SizeWindowFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using sizewin::AddFile;
using sizewin::Dir;
using sizewin::Window;

QString CountText(uint32_t files, uint64_t space) {
  return QString("%1 File%2, %3")
      .arg(files)
      .arg(files == 1 ? "" : "s")
      .arg(QString::fromStdString(KEL_FormatSizeString(space)));
}

TEST(SizeWindow, OpensAtTheInputFolderAndUpWalksToTheRoot) {
  Window w;
  sizewin::AddUsualTree(&w.report);
  KEL_QuorixSizeDlg& d = w.Make();
  EXPECT_EQ(d.windowTitle(), "fixture run");
  ASSERT_EQ(d.UpdateDialog(), 1);

  // Down through "/" and "data", which hold one folder each.
  EXPECT_EQ(w.Path(), "/data/t");
  EXPECT_EQ(d.GetCurrentEntry(), nullptr);
  EXPECT_TRUE(d.GetButton("Up")->isEnabled());
  EXPECT_FALSE(d.GetButton("Actions")->isEnabled());
  EXPECT_EQ(d.GetPathLabel()->text(), "/data/t");
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(8, 5001541));
  // Largest first; the zero-length file counts one file and is listed.
  EXPECT_EQ(w.Names(), (QStringList{"big.log", "docs", "a.txt", "B.TXT", "a:", "empty.dat"}));

  struct Step {
    const char* path;
    const char* label;
    const char* entry;  // the item that stands for the folder in its parent
    bool up;
    QStringList rows;
  };
  const Step steps[] = {
      {"/data", "/data", "data", true, {"t"}},
      {"/", "/", "/", true, {"data"}},
      {"", "File System Root", nullptr, false, {"/"}},
      {"", "File System Root", nullptr, false, {"/"}},  // Up at the root changes nothing
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.path);
    d.GoUp();
    EXPECT_EQ(w.Path(), s.path);
    EXPECT_EQ(d.GetPathLabel()->text(), s.label);
    if (s.entry) {
      ASSERT_NE(d.GetCurrentEntry(), nullptr);
      EXPECT_STREQ(d.GetCurrentEntry()->name, s.entry);
      EXPECT_EQ(d.GetCurrentEntry()->subtree, d.GetCurrentDir());
    } else {
      EXPECT_EQ(d.GetCurrentEntry(), nullptr);
    }
    EXPECT_EQ(d.GetButton("Up")->isEnabled(), s.up);
    EXPECT_EQ(w.Names(), s.rows);
    EXPECT_EQ(d.GetCountLabel()->text(), CountText(8, 5001541));
  }

  // Back down by double clicks; "a:" is a name like any other.
  for (const char* name : {"/", "data", "t", "a:"}) {
    w.Open(name);
    EXPECT_STREQ(d.GetCurrentEntry()->name, name);
  }
  EXPECT_EQ(w.Path(), "/data/t/a:");
  EXPECT_EQ(d.GetPathLabel()->text(), "/data/t/a:");
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(1, 7));
}

TEST(SizeWindow, OpenDirectoryEntersFoldersOnlyAndReportsUnknownNames) {
  Window w;
  sizewin::AddUsualTree(&w.report);
  KEL_QuorixSizeDlg& d = w.Make();
  ASSERT_EQ(d.UpdateDialog(), 1);
  qrxtest::ReportCapture reports;
  // A file row: nothing changes, nothing reported.
  EXPECT_EQ(d.OpenDirectory("big.log"), 0);
  EXPECT_EQ(w.Path(), "/data/t");
  EXPECT_EQ(reports.count(), 0u);
  // Double-clicking a file row does not navigate either; it is handed on.
  QByteArray activated;
  QObject::connect(&d, &KEL_QuorixSizeDlg::FileActivated, [&](const QByteArray& n) { activated = n; });
  {
    // The file command behind it checks the report (made on no day) first.
    qrxtest::PromptScript prompts;
    prompts.Answer(QMessageBox::No);
    w.Open("a.txt");
    EXPECT_EQ(prompts.count(), 1u);
  }
  EXPECT_EQ(activated, "a.txt");
  EXPECT_EQ(w.Path(), "/data/t");
  // A name that is not (or no longer) there.
  EXPECT_EQ(d.OpenDirectory("gone"), 0);
  EXPECT_TRUE(reports.Has("Cannot access size tree - gone", 5));
  EXPECT_EQ(w.Path(), "/data/t");
  // Byte for byte: no case folding.
  EXPECT_EQ(d.OpenDirectory("DOCS"), 0);
  EXPECT_EQ(d.OpenDirectory("docs"), 1);
  EXPECT_EQ(w.Path(), "/data/t/docs");
  EXPECT_EQ(w.Names(), (QStringList{"r2.bin", "r1.log", "deep"}));
  // An unselected current row opens nothing.
  d.GetView()->selectionModel()->clearSelection();
  d.ItemClicked(d.GetModel()->index(w.Row("deep"), 1));
  EXPECT_EQ(w.Path(), "/data/t/docs");
}

TEST(SizeWindow, RowsCarryCountsSharesAndActionColours) {
  Window w;
  sizewin::AddUsualTree(&w.report);
  // A folder that holds only empty folders (as a loaded report may).
  KEL_SizeTree* t = Dir(&w.report, "/data/t");
  KEL_SizeTree* hollow = nullptr;
  ASSERT_EQ(t->AddTree(w.report.GetMemPool(), "hollow", 0, 0, 0, 0x10, 0, nullptr, &hollow), 1);
  for (const char* name : {"e1", "e2"}) ASSERT_EQ(hollow->AddTree(w.report.GetMemPool(), name, 0, 0, 0, 0x10, 0, nullptr, nullptr), 1);
  Dir(&w.report, "/data/t/docs/deep")->AddActionCount();
  ASSERT_EQ(w.report.AddActionResult(new KEL_SizeActionResult), 1);
  KEL_QuorixSizeDlg& d = w.Make();
  ASSERT_EQ(d.UpdateDialog(), 1);
  // A report with action results offers them.
  EXPECT_TRUE(d.GetButton("Actions")->isEnabled());

  // Folders with no file below them make no row.
  EXPECT_EQ(w.Row("hollow"), -1);
  ASSERT_EQ(d.OpenDirectory("hollow"), 1);
  EXPECT_EQ(d.GetModel()->RowCount(), 0);
  EXPECT_EQ(d.OpenDirectory("e1"), 1);  // by name only: the view has no row for it
  d.GoUp();
  d.GoUp();

  const uint64_t total = 5001541;
  struct Want {
    const char* name;
    int kind;
    uint32_t files;
    uint64_t space;
    bool action;
  };
  const Want wants[] = {
      {"big.log", KEL_SizeViewModel::kFile, 1, 3000000, false},
      {"docs", KEL_SizeViewModel::kDirectory, 3, 2000510, true},
      {"a.txt", KEL_SizeViewModel::kFile, 1, 1000, false},
      {"a:", KEL_SizeViewModel::kDirectory, 1, 7, false},
      {"empty.dat", KEL_SizeViewModel::kFile, 1, 0, false},
  };
  KEL_SizeViewModel* m = d.GetModel();
  for (const Want& want : wants) {
    SCOPED_TRACE(want.name);
    const int r = w.Row(want.name);
    ASSERT_GE(r, 0);
    const KEL_SizeViewModel::Row* row = m->GetRow(r);
    EXPECT_EQ(m->index(r, 0).data(KEL_SizeViewModel::kKindRole).toInt(), want.kind);
    EXPECT_EQ(row->files, want.files);
    EXPECT_EQ(m->index(r, 2).data().toString(), QString::number(want.files));
    EXPECT_EQ(m->index(r, 3).data().toString(), QString::fromStdString(KEL_FormatSizeString(want.space)));
    EXPECT_DOUBLE_EQ(row->share, static_cast<double>(want.space) / static_cast<double>(total));
    // Folders on the way to an action result stand out in every column.
    for (int c = 0; c < KEL_SizeViewModel::kColumns; ++c) {
      const QVariant background = m->index(r, c).data(Qt::BackgroundRole);
      EXPECT_EQ(background.isValid() && background.value<QBrush>().color() == QColor("#ffffb0"), want.action)
          << "column " << c;
      // ... and stay readable under a dark palette.
      const QVariant text = m->index(r, c).data(Qt::ForegroundRole);
      EXPECT_EQ(text.isValid() && text.value<QBrush>().color() == QColor(Qt::black), want.action) << "column " << c;
    }
  }
  EXPECT_EQ(KEL_SizeBarDelegate::FillWidth(w.RowOf("empty.dat")->share), 0);
  // The only file of "a:" has the whole folder's space: a full bar.
  w.Open("a:");
  ASSERT_EQ(m->RowCount(), 1);
  EXPECT_DOUBLE_EQ(m->GetRow(0)->share, 1.0);
  EXPECT_EQ(KEL_SizeBarDelegate::FillWidth(m->GetRow(0)->share), 118);
}

TEST(SizeBar, FillWidthIsTheShareOf118PixelsTruncated) {
  struct Case {
    uint64_t part, whole;
    int width;
  };
  const Case cases[] = {{0, 100, 0},   {5, 0, 0},     {100, 100, 118}, {1, 2, 59},
                        {1, 3, 39},    {99, 100, 116}, {1, 119, 0},
                        {1ull << 62, ~0ull, 29}};
  for (const Case& c : cases) EXPECT_EQ(KEL_SizeBarDelegate::FillWidth(c.part, c.whole), c.width) << c.part << "/" << c.whole;

  // Drawn: the fill covers exactly columns 1 .. width of the frame.
  for (double share : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(share);
    QImage image(KEL_SizeBarDelegate::kWidth, KEL_SizeBarDelegate::kHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      KEL_SizeBarDelegate::DrawBar(&p, QPoint(0, 0), share);
    }
    const int width = KEL_SizeBarDelegate::FillWidth(share);
    for (int x = 1; x <= 118; ++x) {
      const QColor c = image.pixelColor(x, 1);  // above the text
      EXPECT_EQ(c != QColor(Qt::white), x <= width) << "x " << x;
    }
    EXPECT_EQ(image.pixelColor(0, 6), QColor(Qt::darkGray));
    EXPECT_EQ(image.pixelColor(119, 6), QColor(Qt::darkGray));
  }
}

// A report whose only deep folder /big holds `items` files of sizes 1 .. items,
// in ascending order (the fill sorts them).
void AddFlatFolder(KEL_SizeReport* report, uint32_t items) {
  AddFile(report, "/big", "seed", 0);
  KEL_SizeTree* big = Dir(report, "/big");
  uint64_t space = 0;
  for (uint32_t i = 1; i <= items - 1; ++i) {
    ASSERT_EQ(big->AddFile(report->GetMemPool(), ("f" + std::to_string(i)).c_str(), i, 0x20, 0, nullptr), 1);
    space += i;
  }
  // The seed counts as the largest file.
  tagKEL_SIZE_LIST_ITEM* seed = nullptr;
  ASSERT_EQ(big->GetItem("seed", &seed), 1);
  seed->size = items;
  space += items;
  big->SetTotalFiles(items);
  big->SetTotalSpace(space);
}

TEST(SizeWindow, RowLimitAndWaitDialogFollowTheItemCount) {
  struct Case {
    uint32_t items;
    std::optional<unsigned long> top;  // the limit dialog's answer; none: not asked
    bool all;                          // "Show All"
    int rows;
    int waits;
  };
  const Case cases[] = {
      {2000, std::nullopt, false, 2000, 0},  {2001, std::nullopt, false, 2001, 1},
      {10000, std::nullopt, false, 10000, 1}, {10001, 100, false, 100, 0},
      {10001, 2000, false, 2000, 0},          {10001, 2001, false, 2001, 1},
      {10001, std::nullopt, true, 10001, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items, top " << c.top.value_or(0) << (c.all ? " all" : ""));
    Window w;
    AddFlatFolder(&w.report, c.items);
    KEL_QuorixSizeDlg& d = w.Make();
    int asked = 0;
    auto answer = [&] {
      qrxtest::AnswerNextModal([&](QDialog* dialog) {
        ASSERT_NE(dynamic_cast<KEL_ViewLimitDlg*>(dialog), nullptr);
        ++asked;
        dialog->findChild<QComboBox*>()->setCurrentIndex(c.all ? 1 : 0);
        if (!c.all) dialog->findChild<QSpinBox*>()->setValue(static_cast<int>(*c.top));
        dialog->accept();
      });
    };
    const bool asks = c.top || c.all;
    if (asks) answer();
    // A double click while the fill lets events through is ignored.
    int sawFilling = 0;
    bool viewEnabled = true;
    std::string pathDuring;
    // (Only without the limit dialog, whose own loop would run it first.)
    const bool during = c.waits && !asks;
    if (during)
      QTimer::singleShot(0, &d, [&] {
        sawFilling = d.IsFilling();
        viewEnabled = d.GetView()->isEnabled();
        d.GoUp();
        d.OpenDirectory();
        pathDuring = w.Path();
      });
    ASSERT_EQ(d.UpdateDialog(), 1);
    EXPECT_EQ(w.Path(), "/big");
    EXPECT_EQ(asked, asks ? 1 : 0);
    EXPECT_EQ(d.GetModel()->RowCount(), c.rows);
    EXPECT_EQ(d.GetWaitShown(), c.waits);
    // The largest first: sizes items, items - 1, ...
    EXPECT_EQ(d.GetModel()->GetRow(0)->space, c.items);
    EXPECT_EQ(d.GetModel()->GetRow(c.rows - 1)->space, c.items - static_cast<uint64_t>(c.rows) + 1);
    if (during) {
      EXPECT_EQ(sawFilling, 1);
      EXPECT_FALSE(viewEnabled);
      EXPECT_EQ(pathDuring, "/big");
      EXPECT_TRUE(d.GetView()->isEnabled());
      EXPECT_EQ(d.IsFilling(), 0);
    }
    // Every refill above the limit asks again.
    if (asks) {
      answer();
      d.UpdateSizeView(0);
      EXPECT_EQ(asked, 2);
      EXPECT_EQ(d.GetModel()->RowCount(), c.rows);
    }
    w.Classified();
  }
}

TEST(SizeWindow, AFilterShowsMatchingFilesAndGoingUpPastItAsks) {
  Window w;
  sizewin::AddUsualTree(&w.report);
  KEL_QuorixSizeDlg& d = w.Make();
  ASSERT_EQ(d.UpdateDialog(), 1);
  // The extension mode is the window's first.
  ASSERT_EQ(d.GetPanel()->GetModeCombo()->currentIndex(), KEL_SIZECAT_EXTENSION);
  w.Classified();
  QTreeWidget* list = d.GetPanel()->GetCategoryList();
  QStringList categories;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    categories << list->topLevelItem(i)->text(1);
    if (list->topLevelItem(i)->text(1) == "LOG Files") list->topLevelItem(i)->setSelected(true);
  }
  EXPECT_EQ(categories, (QStringList{"LOG Files", "BIN Files", "TXT Files", "DAT Files"}));
  ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
  EXPECT_EQ(d.IsFilterActive(), 1);
  EXPECT_EQ(d.GetPanel()->GetFilterLevel(), 3);  // "/" 1, data 2, t 3
  // Files that did not match and "a:" (no match below) are gone.
  EXPECT_EQ(w.Names(), (QStringList{"big.log", "docs"}));
  EXPECT_EQ(w.RowOf("docs")->files, 2u);
  EXPECT_EQ(w.RowOf("docs")->space, 510u);
  EXPECT_DOUBLE_EQ(w.RowOf("big.log")->share, 3000000.0 / 3000510.0);
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(3, 3000510));
  w.Open("docs");
  EXPECT_EQ(w.Names(), (QStringList{"r1.log", "deep"}));
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(2, 510));
  d.GoUp();  // below the filter's level: no question
  EXPECT_EQ(w.Path(), "/data/t");

  // Up past the filter's level: No keeps everything, Yes ends the filter.
  qrxtest::PromptScript prompts;
  prompts.Answer(QMessageBox::No);
  d.GoUp();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text,
            "You have requested to go up beyond the level where you have\n"
            "activated the file filter. Would you like to clear the file filter?");
  EXPECT_EQ(w.Path(), "/data/t");
  EXPECT_EQ(d.IsFilterActive(), 1);
  EXPECT_EQ(w.Names(), (QStringList{"big.log", "docs"}));
  const int fills = d.GetFillCount();
  prompts.Answer(QMessageBox::Yes);
  d.GoUp();
  EXPECT_EQ(prompts.count(), 2u);
  EXPECT_EQ(w.Path(), "/data");
  EXPECT_EQ(d.IsFilterActive(), 0);
  EXPECT_FALSE(d.GetPanel()->GetClearButton()->isEnabled());
  EXPECT_EQ(d.GetFillCount(), fills + 1);  // one refill, at the new folder
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(8, 5001541));
  // The new level is classified with full numbers.
  w.Classified();
  EXPECT_EQ(list->topLevelItemCount(), 4);
}

const tagKEL_SIZE_LIST_ITEM* ItemIn(KEL_SizeTree* dir, const char* name) {
  for (const tagKEL_SIZE_LIST_ITEM* item = dir->GetItemList()->first; item; item = item->next)
    if (std::strcmp(item->name, name) == 0) return item;
  return nullptr;
}

TEST(SizeWindow, ACancelledFilterLeavesTheAcceptedOneAsItWas) {
  Window w;
  sizewin::AddUsualTree(&w.report);
  KEL_QuorixSizeDlg& d = w.Make();
  ASSERT_EQ(d.UpdateDialog(), 1);
  w.Classified();
  QTreeWidget* list = d.GetPanel()->GetCategoryList();
  auto select = [&](const QString& category) {
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(1) == category) list->topLevelItem(i)->setSelected(true);
  };
  select("LOG Files");
  ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
  KEL_SizeTree* t = Dir(&w.report, "/data/t");
  const tagKEL_SIZE_LIST_ITEM* log = ItemIn(t, "big.log");
  const tagKEL_SIZE_LIST_ITEM* txt = ItemIn(t, "a.txt");
  ASSERT_NE(log, nullptr);
  ASSERT_NE(txt, nullptr);
  ASSERT_EQ(log->filterMark, 1);
  ASSERT_EQ(txt->filterMark, 0);
  const uint32_t files = t->GetFilterFiles();
  const uint64_t space = t->GetFilterSpace();
  const QStringList rows = w.Names();

  // Another category whose run has marked its files before the wait box is
  // left with Cancel: none of it may stay.
  select("TXT Files");
  qrxtest::AnswerNextModal([&](QDialog* wait) {
    for (int i = 0; i < 500 && txt->filterMark != 1; ++i) QTest::qWait(10);
    EXPECT_EQ(txt->filterMark, 1);
    wait->reject();
  });
  EXPECT_EQ(d.GetPanel()->ClsSetFilters(), 0);
  EXPECT_EQ(d.IsFilterActive(), 1);
  EXPECT_EQ(log->filterMark, 1);
  EXPECT_EQ(txt->filterMark, 0);
  EXPECT_EQ(t->GetFilterFiles(), files);
  EXPECT_EQ(t->GetFilterSpace(), space);
  d.UpdateSizeView(0);
  EXPECT_EQ(w.Names(), rows);
  EXPECT_EQ(d.GetCountLabel()->text(), CountText(3, 3000510));
}

TEST(SizeWindow, EscapeClosesUnlessTheCategoryListHasFocus) {
  Window w;
  sizewin::AddUsualTree(&w.report);
  KEL_QuorixSizeDlg& d = w.Make();
  ASSERT_EQ(d.UpdateDialog(), 1);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  d.GetPanel()->GetCategoryList()->setFocus();
  QTest::keyClick(qrxtest::Focused(&d), Qt::Key_Escape);
  EXPECT_TRUE(d.isVisible());
  d.GetView()->setFocus();
  QTest::keyClick(qrxtest::Focused(&d), Qt::Key_Escape);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST(SizeWindow, EveryToolbarButtonHasItsOwnAltKey) {
  Window w;
  sizewin::AddUsualTree(&w.report);
  KEL_QuorixSizeDlg& d = w.Make();
  ASSERT_EQ(d.UpdateDialog(), 1);
  w.Classified();
  d.show();
  QApplication::setActiveWindow(&d);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));

  qrxtest::ExpectEachAltKeyPressesOnlyItsButton(
      &d, {{Qt::Key_C, d.GetButton("Classify")}, {Qt::Key_A, d.GetButton("Actions")},
       {Qt::Key_O, d.GetButton("Copy")},     {Qt::Key_M, d.GetButton("Move")},
       {Qt::Key_D, d.GetButton("Delete")},   {Qt::Key_U, d.GetButton("Up")},
       {Qt::Key_H, d.GetButton("Charts")},   {Qt::Key_V, d.GetButton("Save")}});
  // A disabled button takes no key.
  QSignalSpy up(d.GetButton("Up"), &QToolButton::clicked);
  d.GetButton("Up")->setEnabled(false);
  QTest::keyClick(qrxtest::Focused(&d), Qt::Key_U, Qt::AltModifier);
  QTest::qWait(200);
  EXPECT_EQ(up.count(), 0);
}

TEST(SizeWindow, NameColumnsFollowTheWindowWidth) {
  Window w;
  sizewin::AddUsualTree(&w.report);
  KEL_QuorixSizeDlg& d = w.Make();
  ASSERT_EQ(d.UpdateDialog(), 1);
  d.show();
  d.resize(1000, 500);
  QApplication::processEvents();
  // The counts and the bar keep their contents' width, the name takes the rest.
  int others = 0;
  for (int c : {0, 2, 3, 4}) others += d.GetView()->columnWidth(c);
  EXPECT_EQ(d.GetView()->columnWidth(1), d.GetView()->viewport()->width() - others);
  EXPECT_GT(d.GetView()->columnWidth(1), 1000 - 386);
  EXPECT_EQ(d.minimumSize(), QSize(680, 412));
  // A title for a run without a command name.
  Window untitled;
  untitled.report.SetCommandName("");
  sizewin::AddUsualTree(&untitled.report);
  EXPECT_EQ(untitled.Make().windowTitle(), "Disk Space Analysis Results");
}

// At its opening size: no column cut where there is room.
TEST(SizeWindowGallery, OpeningSizeCutsNoColumn) {
  Window w;
  sizewin::AddUsualTree(&w.report);
  KEL_QuorixSizeDlg& d = w.Make();
  ASSERT_EQ(d.UpdateDialog(), 1);
  d.show();
  w.Classified();
  EXPECT_TRUE(qrxtest::SaveToGallery(&d, "size_window_opening"));
  EXPECT_EQ(qrxtest::CutColumns(&d), std::vector<std::string>{});
}

// At its opening size, a deep folder with long names: it opens at that
// folder, the counts stay whole and the names take the rest.
TEST(SizeWindowGallery, OpeningSizeWithLongPaths) {
  Window w;
  const std::string deep = "/srv/share/" + qrxtest::LongRelativeFolder();
  const char* names[] = {"minutes of the annual general meeting of the shareholders 2026.pdf",
                         "remarks of the auditors on the consolidated accounts.odt", "summary.txt"};
  uint64_t size = 1000;
  for (const char* name : names) sizewin::AddFile(&w.report, deep, name, size *= 37);
  sizewin::AddFile(&w.report, deep + "/scanned receipts of the travel expenses of the sales staff", "r1.jpg",
                   250000);
  KEL_QuorixSizeDlg& d = w.Make();
  ASSERT_EQ(d.UpdateDialog(), 1);
  d.show();
  w.Classified();
  EXPECT_EQ(w.Path(), deep);
  EXPECT_TRUE(qrxtest::SaveToGallery(&d, "size_window_long_paths"));
  EXPECT_EQ(qrxtest::CutColumns(&d), std::vector<std::string>{});
}

TEST(SizeWindowGallery, FolderViewAndFiltered) {
  Window w;
  sizewin::AddUsualTree(&w.report);
  Dir(&w.report, "/data/t/docs")->AddActionCount();
  KEL_QuorixSizeDlg& d = w.Make();
  ASSERT_EQ(d.UpdateDialog(), 1);
  d.resize(760, 520);
  d.show();
  w.Classified();
  EXPECT_TRUE(qrxtest::SaveToGallery(&d, "size_window"));
  QTreeWidget* list = d.GetPanel()->GetCategoryList();
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(1) == "LOG Files") list->topLevelItem(i)->setSelected(true);
  ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
  EXPECT_TRUE(qrxtest::SaveToGallery(&d, "size_window_filtered"));
}

}  // namespace
