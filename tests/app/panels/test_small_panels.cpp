// The Filters and Status panels, switched in through the header menu of a
// side panel of the real main window.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QMenu>

#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/panels/KEL_MultiViewStatus.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/disk/KEL_SystemStatus.h"
#include "tests/app/panels/PanelTestEnv.h"

namespace test_small_panels {

using qrxtest::TempDir;
using qrxtest::TopTexts;

// Checks two small side panels end to end: one counts the files of the current folder by extension
// and filters the view on a click, the other shows free memory, swap and disk space. Each test
// starts a real window, picks the panel through its header menu and compares row texts and icons
// with fixture data. Filter clicks start a new listing, so the tests wait until reading ends
// before they look at the view. The status test replaces the system's memory and mount files and
// calls the poll by hand instead of waiting for a timer. Icons are compared as 16 by 16 pixel
// images, since separate QIcon objects cannot be compared directly.
bool SameIcon(const QIcon& icon, const char* path) {
  return icon.pixmap(16, 16).toImage() == KEL_ImageIcon(path).pixmap(16, 16).toImage();
}

// Names are sorted, so the comparisons do not depend on the order of the view. Folders are
// included along with files.
std::vector<std::string> ViewNames(KEL_QuorixGui* window) {
  std::vector<std::string> names;
  KEL_ExpModel* model = window->GetView()->GetFileModel();
  for (int row = 0; row < model->rowCount(); ++row) names.push_back(model->GetItem(row)->name);
  std::sort(names.begin(), names.end());
  return names;
}

// Picks a view type from the panel's header menu, as a user does.
void PickFromMenu(KEL_MultiView* panel, const QString& text) {
  // Triggers the first entry with exactly this text. A missing entry is recorded as a failure, but
  // the calling test goes on.
  for (QAction* action : panel->GetViewTypeMenu()->actions()) {
    if (action->text() == text) {
      action->trigger();
      return;
    }
  }
  ADD_FAILURE() << "no menu entry " << text.toStdString();
}

void Click(QTreeWidget* panel, QTreeWidgetItem* row) {
  panel->setCurrentItem(row);
  row->setSelected(true);
  emit panel->itemClicked(row, 0);
}

TEST(FiltersPanel, CountsPluralsAndAClickShowsOneExtension) {
  TempDir dir;
  // Five files lie directly in tree. The sixth is one level down, so it adds the folder "one" to
  // the listing but nothing to the counts.
  for (const char* name : {"a.txt", "b.txt", "c.TXT", "d.pdf", "noext", "one/only.md"}) {
    dir.WriteFile(std::string("tree/") + name, "x");
  }
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  qrxtest::StartPanelWindow(&window);
  KEL_MultiView* panel = window.GetLeftPanel();
  PickFromMenu(panel, "Filters");
  EXPECT_EQ(panel->headerItem()->text(0), "File Filters");
  EXPECT_EQ(panel->topLevelItemCount(), 0) << "empty at the computer root";

  ASSERT_TRUE(qrxtest::OpenAndWait(&window, dir / "tree"));
  // c.TXT counts with a.txt and b.txt, so letter case is ignored. noext has no row of its own and
  // shows up only in the total: 3 + 1 + 1 = 5.
  ASSERT_EQ(TopTexts(panel),
            QStringList({"5 - All Files", "3 - TXT Files", "1 - PDF File"}))
      << "refilled when the listing ended, largest count first";
  EXPECT_TRUE(SameIcon(panel->topLevelItem(0)->icon(0), ":/images/quor_filter_all_16px.png"));
  EXPECT_TRUE(SameIcon(panel->topLevelItem(1)->icon(0), ":/images/quor_filter_16px.png"));

  ASSERT_TRUE(qrxtest::SaveToGallery(panel, "side_panel_filters"));
  Click(panel, panel->topLevelItem(2));
  EXPECT_EQ(window.GetLocationController()->GetExtensionFilter(), "PDF");
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(ViewNames(&window), std::vector<std::string>({"d.pdf"}));
  // The rows still describe the whole folder while the view is filtered to PDF, so row 1 is still
  // the TXT row.
  Click(panel, panel->topLevelItem(1));
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(ViewNames(&window), std::vector<std::string>({"a.txt", "b.txt", "c.TXT"}));
  Click(panel, panel->topLevelItem(0));
  EXPECT_EQ(window.GetLocationController()->GetExtensionFilter(), "") << "All sets no filter";
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  // Six names against a total of 5, because the folder "one" is listed but is not a file.
  EXPECT_EQ(ViewNames(&window),
            std::vector<std::string>({"a.txt", "b.txt", "c.TXT", "d.pdf", "noext", "one"}));

  // Another location empties the panel until its listing ends.
  window.GetLocationController()->LocationChanged(1);
  EXPECT_EQ(panel->topLevelItemCount(), 0);
  ASSERT_TRUE(qrxtest::OpenAndWait(&window, dir / "tree/one"));
  // A count of 1 drops the plural ending, even in the total row.
  EXPECT_EQ(TopTexts(panel), QStringList({"1 - All File", "1 - MD File"}));
  std::filesystem::create_directory(dir / "empty");
  ASSERT_TRUE(qrxtest::OpenAndWait(&window, dir / "empty"));
  // An empty folder keeps its total row, with 0 taking the plural. The computer root shows no rows
  // at all.
  EXPECT_EQ(TopTexts(panel), QStringList({"0 - All Files"}));
  ASSERT_TRUE(qrxtest::OpenAndWait(&window, "\\"));
  EXPECT_EQ(panel->topLevelItemCount(), 0);
}

TEST(StatusPanel, RowsFromTheFixturesRefreshedOnEverySecondTick) {
  TempDir dir;
  dir.WriteFile("disk/keep", "");
  qrxtest::MountTable table(dir, {{dir / "disk", "ext4", "/dev/qrxa1"}});
  // The temporary stream is closed at the end of its statement, so the file is complete before the
  // path is handed over.
  auto writeMem = [&](uint64_t availableKb) {
    const std::string file = dir / "meminfo";
    std::ofstream(file) << "MemTotal: 4194304 kB\nMemAvailable: " << availableKb
                        << " kB\nSwapTotal: 1048576 kB\nSwapFree: 1048576 kB\n";
    KEL_SetMemInfoPath(file.c_str());
  };
  // Set before the window exists, so the first fill already reads the fixture: 1048576 kB is 1.00
  // GB, and 4194304 kB gives the total of 4.00 GB.
  writeMem(1048576);
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  qrxtest::StartPanelWindow(&window);
  KEL_MultiView* panel = window.GetRightPanel();
  PickFromMenu(panel, "Status");
  EXPECT_EQ(panel->headerItem()->text(0), "System Status");
  ASSERT_EQ(panel->topLevelItemCount(), 3);
  EXPECT_EQ(panel->topLevelItem(0)->text(0), "1.00 GB free of 4.00 GB - Physical Memory");
  EXPECT_EQ(panel->topLevelItem(1)->text(0), "1.00 GB free of 1.00 GB - Swap Memory");
  // The fixtures give no sizes for the disk, so only the end of its text is compared.
  EXPECT_TRUE(panel->topLevelItem(2)->text(0).endsWith(" - Disk " + QString::fromStdString(dir / "disk")));
  EXPECT_TRUE(SameIcon(panel->topLevelItem(0)->icon(0), ":/images/quor_memory_16px.png"));
  EXPECT_TRUE(SameIcon(panel->topLevelItem(2)->icon(0), ":/images/quor_hard_disk_16px.png"));

  // Ticks 1..4 of the 500 ms timer: the rows change on the 2nd and the 4th.
  const char* expected[] = {"1.00 GB", "2.00 GB", "2.00 GB", "4.00 GB"};
  // Each tick writes one more GB than the last. Tick 3 writes 3 GB, yet the row still says 2.00
  // GB; tick 4 skips straight to 4.00 GB.
  for (int tick = 0; tick < 4; ++tick) {
    writeMem(static_cast<uint64_t>(tick + 1) * 1048576);
    panel->PollUpdates();
    EXPECT_TRUE(panel->topLevelItem(0)->text(0).startsWith(expected[tick])) << "tick " << tick + 1;
  }
  // A status that cannot be read leaves the rows as they were.
  KEL_SetMemInfoPath((dir / "missing").c_str());
  KEL_SetMountInfoPath((dir / "missing").c_str());
  // Two polls are needed, since only every second one reads the files. A single call could pass
  // without trying the missing paths.
  panel->PollUpdates();
  panel->PollUpdates();
  EXPECT_EQ(panel->topLevelItemCount(), 3);
  EXPECT_TRUE(panel->topLevelItem(0)->text(0).startsWith("4.00 GB"));
  // The path is process-wide, so the override is taken back instead of being left to later tests.
  KEL_SetMemInfoPath(nullptr);
  ASSERT_TRUE(qrxtest::SaveToGallery(panel, "side_panel_status"));
}

}  // namespace
