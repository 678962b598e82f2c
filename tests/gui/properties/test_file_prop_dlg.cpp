// The properties dialog: which pages, in which order, the selection texts,
// the buttons, the painted status strip and the open actions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QTabBar>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/properties/KEL_OpenWithDlg.h"
#include "tests/gui/properties/PropTestKit.h"
#include "tests/support/TestEnv.h"

namespace {

using Paths = std::vector<std::string>;
using qrxtest::DiskTable;
using qrxtest::FindButton;
using qrxtest::Painted;
using qrxtest::StripImage;
using qrxtest::TabTitles;

const QStringList kItemTabs{"General", "Statistics", "Disk Space", "File System"};
const QStringList kDiskTabs{"Disk Space", "Statistics", "File System"};
const QStringList kSelectionTabs{"Statistics", "Disk Space", "File System"};

// The strip's colour at (x, y), with a little room for the gradient.
bool Near(QRgb pixel, const char* colour, int room = 10) {
  const QColor want(colour);
  return std::abs(qRed(pixel) - want.red()) <= room &&
         std::abs(qGreen(pixel) - want.green()) <= room &&
         std::abs(qBlue(pixel) - want.blue()) <= room;
}

class FilePropDlgTest : public qrxtest::PropFixture {};

TEST_F(FilePropDlgTest, SingleFileShowsItsFourPagesAndOpenButtons) {
  const std::string file = dir.WriteFile("notes.txt", "hello");
  KEL_FilePropDlg dlg(nullptr, &config);
  EXPECT_EQ(dlg.minimumSize(), QSize(400, 343));
  ASSERT_EQ(dlg.Init(file.c_str(), 0), 1);
  EXPECT_EQ(dlg.windowTitle(), "Properties");
  EXPECT_EQ(TabTitles(dlg), kItemTabs);
  EXPECT_EQ(dlg.GetSelectString(), "1 File Selected");
  EXPECT_NE(FindButton(&dlg, "Open File"), nullptr);
  EXPECT_NE(FindButton(&dlg, "Open File With ..."), nullptr);
  EXPECT_NE(FindButton(&dlg, "Close"), nullptr);
  EXPECT_EQ(FindButton(&dlg, "Explore ..."), nullptr);
  EXPECT_EQ(dlg.GetStatusStrip()->height(), 48);
  // Every title shows: the dialog is wide enough for the desktop's font.
  dlg.show();
  QApplication::processEvents();
  EXPECT_LE(dlg.GetTabWidget()->tabBar()->sizeHint().width(), dlg.GetTabWidget()->width());
  EXPECT_GE(dlg.height(), 343);  // at least; taller where the font needs it
  // The first page fills the strip: the file's name on a grey band.
  EXPECT_EQ(StripImage(dlg), Painted(0, -1, "notes.txt"));
  ASSERT_TRUE(qrxtest::ScanShown(dlg));
  dlg.GetTabWidget()->setCurrentIndex(1);
  EXPECT_EQ(StripImage(dlg), Painted(3, -1, "1 File, 5 Bytes"));

  // One file alone in a selection is the same single view.
  const Paths none, files{file};
  KEL_FilePropDlg fromList(nullptr, &config);
  ASSERT_EQ(fromList.Init(&none, &files), 1);
  EXPECT_EQ(TabTitles(fromList), kItemTabs);
  EXPECT_EQ(fromList.GetSelectString(), "1 File Selected");
  EXPECT_EQ(fromList.GetPath(), file);
  EXPECT_NE(FindButton(&fromList, "Open File"), nullptr);

  KEL_FilePropDlg empty(nullptr, &config);
  EXPECT_EQ(empty.Init(&none, &none), 0);
  EXPECT_EQ(empty.GetTabWidget(), nullptr);
}

TEST_F(FilePropDlgTest, FolderRootAndMountPoint) {
  const std::string folder = dir / "folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const Paths one{folder}, none;
  KEL_FilePropDlg dlg(nullptr, &config);
  ASSERT_EQ(dlg.Init(&one, &none), 1);
  EXPECT_EQ(TabTitles(dlg), kItemTabs);
  EXPECT_EQ(dlg.GetSelectString(), "1 Directory Selected");
  EXPECT_NE(FindButton(&dlg, "Explore ..."), nullptr);
  EXPECT_EQ(FindButton(&dlg, "Open File"), nullptr);
  EXPECT_EQ(FindButton(&dlg, "Open File With ..."), nullptr);
  EXPECT_EQ(dlg.GetPage(KEL_PROPTAB_GENERAL)->GetMode(), KEL_PROPTAB_GENERAL);

  // The real root of the file system: no General page, the disk first.
  ASSERT_TRUE(KEL_IsDiskRoot("/"));
  KEL_FilePropDlg root(nullptr, &config);
  ASSERT_EQ(root.Init("/", 1), 1);
  EXPECT_EQ(TabTitles(root), kDiskTabs);
  EXPECT_EQ(root.GetSelectString(), "1 Disk Selected");
  EXPECT_EQ(root.GetPage(KEL_PROPTAB_GENERAL), nullptr);
  EXPECT_NE(FindButton(&root, "Explore ..."), nullptr);
  EXPECT_EQ(root.GetPage(KEL_PROPTAB_DISK_SPACE)->GetMode(), KEL_PROPTAB_DISK_SPACE);
  EXPECT_EQ(root.GetPage(KEL_PROPTAB_FILE_SYSTEM)->GetMode(), KEL_PROPTAB_FILE_SYSTEM);

  // A folder the disk services call a mount point is shown as a disk.
  DiskTable disks;
  disks.Add(folder, 1 << 30, 1 << 29);
  KEL_FilePropDlg mount(nullptr, &config);
  mount.SetServices(disks.Services());
  ASSERT_EQ(mount.Init(folder.c_str(), 1), 1);
  EXPECT_EQ(TabTitles(mount), kDiskTabs);
  EXPECT_EQ(mount.GetSelectString(), "1 Disk Selected");
  // The disk page shows first: its bar at 50 % used.
  EXPECT_EQ(StripImage(mount), Painted(3, 50, "1.00 GB Total   -   512.00 MB Free"));
}

TEST_F(FilePropDlgTest, SelectionTextsTabsAndButtons) {
  DiskTable disks;
  const std::string a = dir / "a", b = dir / "b";
  ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(b.c_str(), 0700), 0);
  const std::string f1 = dir.WriteFile("a/1.txt", "1"), f2 = dir.WriteFile("b/2.txt", "22");
  const std::string f3 = dir.WriteFile("3.txt", "333");
  disks.Add(dir.path(), 1000 << 20, 500 << 20);
  disks.Add(a, 1000 << 20, 500 << 20);  // a is a disk root of its own
  disks.Add(b, 1000 << 20, 500 << 20);
  const std::string plain = dir / "plain";
  ASSERT_EQ(mkdir(plain.c_str(), 0700), 0);

  const struct {
    Paths dirs, files;
    const char* text;
    QStringList tabs;
    bool explore;
  } cases[] = {
      {{plain, plain}, {}, "2 Directories Selected", kSelectionTabs, true},
      {{plain}, {f3}, "1 Directory, 1 File Selected", kSelectionTabs, true},
      {{plain, plain}, {f1, f2, f3}, "2 Directories, 3 Files Selected",
       {"Statistics", "Disk Space"}, false},
      {{}, {f3, f3}, "2 Files Selected", kSelectionTabs, true},
      {{}, {f1, f2, f3}, "3 Files Selected", {"Statistics", "Disk Space"}, false},
      {{a, b}, {}, "2 Disks Selected", {"Disk Space", "Statistics"}, false},
      {{a, a}, {}, "2 Disks Selected", kDiskTabs, true},
      {{a, plain}, {}, "2 Directories Selected", {"Statistics", "Disk Space"}, false},
      // Files beside disk roots keep the disk order.
      {{a, b}, {f3}, "2 Directories, 1 File Selected", {"Disk Space", "Statistics"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    KEL_FilePropDlg dlg(nullptr, &config);
    dlg.SetServices(disks.Services());
    ASSERT_EQ(dlg.Init(&c.dirs, &c.files), 1);
    EXPECT_EQ(dlg.GetSelectString(), c.text);
    EXPECT_EQ(TabTitles(dlg), c.tabs);
    EXPECT_EQ(FindButton(&dlg, "Explore ...") != nullptr, c.explore);
    EXPECT_EQ(FindButton(&dlg, "Open File"), nullptr);
    ASSERT_NE(FindButton(&dlg, "Close"), nullptr);
  }

  // Roots of two disks: "Close" sits between two stretches.
  const Paths roots{a, b}, none;
  KEL_FilePropDlg two(nullptr, &config);
  two.SetServices(disks.Services());
  ASSERT_EQ(two.Init(&roots, &none), 1);
  QHBoxLayout* row = two.GetButtonRow();
  ASSERT_EQ(row->count(), 3);
  EXPECT_NE(row->itemAt(0)->spacerItem(), nullptr);
  EXPECT_EQ(row->itemAt(1)->widget(), FindButton(&two, "Close"));
  EXPECT_NE(row->itemAt(2)->spacerItem(), nullptr);
  EXPECT_TRUE(two.GetPath().empty());
  two.show();
  EXPECT_TRUE(qrxtest::SaveToGallery(&two, "properties_two_disks"));

  // Two folders on one disk: "Explore ..." opens that disk.
  std::vector<std::string> opened;
  const Paths folders{plain, plain};
  KEL_FilePropDlg same(nullptr, &config);
  KEL_FilePropServices services = disks.Services();
  services.openPath = [&](const std::string& path) {
    opened.push_back(path);
    return 1;
  };
  same.SetServices(services);
  ASSERT_EQ(same.Init(&folders, &none), 1);
  EXPECT_EQ(same.GetPath(), dir.path());
  row = same.GetButtonRow();
  ASSERT_EQ(row->count(), 3);
  EXPECT_EQ(row->itemAt(0)->widget(), FindButton(&same, "Explore ..."));
  EXPECT_NE(row->itemAt(1)->spacerItem(), nullptr);
  EXPECT_EQ(row->itemAt(2)->widget(), FindButton(&same, "Close"));
  FindButton(&same, "Explore ...")->click();
  EXPECT_EQ(opened, Paths{dir.path()});
}

TEST(StatusStrip, BarsBandsAndKindColours) {
  const char* grey[] = {"#fafbfe", "#d7d8db", "#f8f9fc"};
  // (kind, is bar) -> the middle stop of the fill and the border.
  const struct {
    unsigned long kind;
    bool bar;
    const char* middle;
    const char* border;
  } cases[] = {
      {0, false, "#d7d8db", "#808080"}, {3, false, "#d7d8db", "#808080"},
      {4, false, "#E0C820", "#C69D19"}, {5, false, "#FB2C06", "#D02010"},
      {0, true, "#86AAD8", "#409CBC"},  {3, true, "#86AAD8", "#409CBC"},
      {4, true, "#E0C820", "#C69D19"},  {5, true, "#FB2C06", "#D02010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.bar ? " bar" : " band"));
    const QImage full = Painted(c.kind, c.bar ? 100 : -1, "");
    ASSERT_EQ(full.size(), QSize(378, 48));
    EXPECT_TRUE(Near(full.pixel(0, 23), c.border, 0));
    EXPECT_TRUE(Near(full.pixel(377, 23), c.border, 0));
    EXPECT_TRUE(Near(full.pixel(200, 0), c.border, 0));
    EXPECT_TRUE(Near(full.pixel(200, 47), c.border, 0));
    // The last pixel of a full bar is the bar's; the top is near the first stop.
    EXPECT_TRUE(Near(full.pixel(376, 23), c.middle));
    EXPECT_TRUE(Near(full.pixel(1, 23), c.middle));
    if (c.bar) {
      const QImage none = Painted(c.kind, 0, "");
      EXPECT_TRUE(Near(none.pixel(1, 23), grey[1]));
      EXPECT_TRUE(Near(none.pixel(376, 23), grey[1]));
      EXPECT_TRUE(Near(none.pixel(1, 1), grey[0], 16));
      EXPECT_TRUE(Near(none.pixel(0, 23), c.border, 0)) << "the outline is the kind's";
      // 50 % is 188 pixels: x 1 .. 188.
      const QImage half = Painted(c.kind, 50, "");
      EXPECT_TRUE(Near(half.pixel(188, 23), c.middle));
      EXPECT_TRUE(Near(half.pixel(189, 23), grey[1]));
    }
  }
  // The text is centred: a wide text reaches both sides alike.
  const QImage text = Painted(0, -1, "WWWWWWWWWWWWWWWW");
  int left = 378, right = 0;
  for (int x = 1; x < 377; ++x) {
    if (qGray(text.pixel(x, 24)) < 110) {
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  ASSERT_LT(left, right);
  EXPECT_LE(std::abs((left - 1) - (376 - right)), 3);

  // The dialog shows what it paints; percentages beyond 100 stay full.
  KEL_QuorConfigUser config(nullptr);
  const qrxtest::TempDir dir;
  KEL_FilePropDlg dlg(nullptr, &config);
  ASSERT_EQ(dlg.Init(dir.path().c_str(), 1), 1);
  ASSERT_EQ(dlg.SetProgress(4, 250, "x"), 1);
  EXPECT_EQ(StripImage(dlg), Painted(4, 100, "x"));
  ASSERT_EQ(dlg.SetStatusString(5, "Failed"), 1);
  EXPECT_EQ(StripImage(dlg), Painted(5, -1, "Failed"));
}

TEST_F(FilePropDlgTest, OpenActionsHandTheWholePathOver) {
  // A name a shell would split and expand.
  const std::string file = dir.WriteFile("it's a $(touch x); b.txt", "text");
  const std::string folder = dir / "has space";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::vector<std::string> opened;
  std::vector<std::vector<std::string>> started;
  int openResult = 1, startResult = 1;
  KEL_FilePropServices services;
  services.openPath = [&](const std::string& path) {
    opened.push_back(path);
    return openResult;
  };
  services.launcher = [&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return startResult;
  };

  qrxtest::PromptScript prompts;
  KEL_FilePropDlg dlg(nullptr, &config);
  dlg.SetServices(services);
  ASSERT_EQ(dlg.Init(file.c_str(), 0), 1);
  FindButton(&dlg, "Open File")->click();
  EXPECT_EQ(opened, Paths{file});
  EXPECT_EQ(prompts.count(), 0u);
  openResult = 0;
  FindButton(&dlg, "Open File")->click();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Information);
  EXPECT_EQ(prompts.requests()[0].title, "Message");
  EXPECT_EQ(prompts.requests()[0].text, "No application associated with this file type.");

  KEL_FilePropDlg folderDlg(nullptr, &config);
  folderDlg.SetServices(services);
  ASSERT_EQ(folderDlg.Init(folder.c_str(), 1), 1);
  FindButton(&folderDlg, "Explore ...")->click();
  EXPECT_EQ(opened.back(), folder);
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_EQ(prompts.requests()[1].text, "Cannot open directory.");

  // "Open File With ...": an application registered for plain text.
  const char* home = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(home, nullptr);
  const std::string apps = std::string(home) + "/applications";
  std::filesystem::create_directories(apps);
  std::ofstream(apps + "/qrx-test-viewer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Viewer\n"
         "Exec=test-viewer --read %f\nMimeType=text/plain;\n";
  int rounds = 0;
  // The desktop may offer more applications for plain text: rows are found
  // by their text.
  auto choose = [&](const QString& text) {
    QTimer::singleShot(0, [&, text] {
      auto* chooser = qobject_cast<KEL_OpenWithDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(chooser, nullptr);
      ++rounds;
      if (rounds == 1) {
        EXPECT_TRUE(qrxtest::SaveToGallery(chooser, "open_with"));
      }
      QListWidget* list = chooser->GetList();
      const auto rows = list->findItems(text, Qt::MatchExactly);
      ASSERT_EQ(rows.size(), 1);
      EXPECT_EQ(list->item(list->count() - 1)->text(), "Other Program ...");
      list->setCurrentItem(rows[0]);
      chooser->GetOpenButton()->click();
      if (chooser->isVisible()) chooser->reject();
    });
  };
  choose("Test Viewer");
  FindButton(&dlg, "Open File With ...")->click();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (Paths{"test-viewer", "--read", file}));

  // "Other Program ..." follows the applications; the chooser asks for it.
  prompts.ChoosePath("/usr/bin/less");
  choose("Other Program ...");
  FindButton(&dlg, "Open File With ...")->click();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1], (Paths{"/usr/bin/less", file}));
  ASSERT_EQ(prompts.count(), 3u);
  EXPECT_EQ(prompts.requests()[2].kind, KEL_GuiPrompt::OpenFile);

  // A program that does not start is said so, and the chooser stays.
  startResult = 0;
  choose("Test Viewer");
  FindButton(&dlg, "Open File With ...")->click();
  ASSERT_EQ(prompts.count(), 4u);
  EXPECT_EQ(prompts.requests()[3].text, "Cannot start the selected program.");
  EXPECT_EQ(rounds, 3);
}

TEST_F(FilePropDlgTest, ClosingWhileTheScanRunsStopsIt) {
  // The root's walk is far from done when the dialog goes.
  auto dlg = std::make_unique<KEL_FilePropDlg>(nullptr, &config);
  ASSERT_EQ(dlg->Init("/", 1), 1);
  KEL_SelectScout* scout = dlg->GetPage(KEL_PROPTAB_STATISTICS)->GetScout();
  ASSERT_NE(scout, nullptr);
  EXPECT_EQ(dlg->GetSelectString(), "1 Disk Selected");
  dlg.reset();  // must not walk the dialog's freed lists
  SUCCEED();
}

}  // namespace
