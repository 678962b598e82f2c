// The four property pages: their rows, icons and what they put into the
// dialog's status strip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHeaderView>

#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "platform/dir/KEL_FileProperties.h"
#include "platform/disk/KEL_DiskProperties.h"
#include "tests/gui/properties/PropTestKit.h"
#include "tests/support/TestEnv.h"

namespace {

using Paths = std::vector<std::string>;
using qrxtest::Column;
using qrxtest::DiskTable;
using qrxtest::HasIcon;
using qrxtest::Painted;
using qrxtest::Row;
using qrxtest::StripImage;
using qrxtest::Value;

// The cast widens the 1 before the shift, so products stay 64-bit: 100 * kGiB is 107,374,182,400,
// far beyond what 32 bits hold.
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Makes `page` the current tab so it fills the strip.
void ShowPage(KEL_FilePropDlg& dlg, KEL_FilePropTab* page) {
  // A fatal assertion in a void helper leaves only the helper. With a null page the tab switch is
  // skipped and the failure recorded, but the calling test goes on.
  ASSERT_NE(page, nullptr);
  dlg.GetTabWidget()->setCurrentWidget(page);
}

// The dialogs are locals of the test bodies and get the address of the fixture's config, so they
// are gone before config and the temporary folder are destroyed.
class FilePropTabTest : public qrxtest::PropFixture {};

// Checks the page of a real file against a second, direct read of the same properties, then the
// icon lookup on its own, and last a page whose path cannot be read.
TEST_F(FilePropTabTest, GeneralPageOfARealFile) {
  const std::string file = dir.WriteFile("report.txt", "hello");
  KEL_FilePropDlg dlg(nullptr, &config);
  ASSERT_EQ(dlg.Init(file.c_str(), 0), 1);
  KEL_FilePropTab* page = dlg.GetPage(KEL_PROPTAB_GENERAL);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetMode(), KEL_PROPTAB_GENERAL);
  QTreeWidget* list = page->GetList();
  ASSERT_EQ(list->columnCount(), 3);
  EXPECT_EQ(list->headerItem()->text(1), "Property");
  EXPECT_EQ(list->headerItem()->text(2), "Value");
  // Column 0 holds just the icon. Column 1 is 125 wide here, the same number the hand-made pages
  // below pass to their constructor; the File System page uses 220.
  EXPECT_EQ(list->header()->sectionSize(0), 22);
  EXPECT_EQ(list->header()->sectionSize(1), 125);
  EXPECT_FALSE(list->rootIsDecorated());

  EXPECT_EQ(Column(page, 1), (Paths{"Path", "Size", "Created", "Last Modified", "Last Accessed",
                                    "Owner", "Group", "Attributes"}));
  KEL_PropertyList fields;
  // The loop pairs fields[i] with row i, so it checks the order of the rows as well as their text.
  ASSERT_EQ(KEL_GetFileProperties(file.c_str(), &fields), 1);
  // Every value as the platform gives it, but the size, which gets its unit.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].first == "Size") continue;
    EXPECT_EQ(Column(page, 2)[i], fields[i].second) << fields[i].first;
  }
  EXPECT_EQ(Value(page, "Path"), file);
  EXPECT_EQ(Value(page, "Size"), "5 Bytes");
  const struct {
    const char* row;
    const char* icon;
  } icons[] = {{"Path", ":/images/quor_folder_16px.png"},
               {"Size", ":/images/quor_file_16px.png"},
               {"Created", ":/images/quor_date_16px.png"},
               {"Last Modified", ":/images/quor_date_16px.png"},
               {"Last Accessed", ":/images/quor_date_16px.png"},
               {"Owner", ":/images/quor_user_16px.png"},
               {"Group", ":/images/quor_file_16px.png"},
               {"Attributes", ":/images/quor_filter_16px.png"}};
  for (const auto& c : icons) EXPECT_TRUE(HasIcon(Row(page, c.row), c.icon)) << c.row;
  // HasIcon also answers false when the resource fails to load. The date rows above have already
  // matched this very image, so a false here really means that the pictures differ.
  EXPECT_FALSE(HasIcon(Row(page, "Size"), ":/images/quor_date_16px.png")) << "the check can fail";

  // Names are matched exactly, and "Last" with its capital anywhere.
  const struct {
    const char* name;
    const char* icon;
  } names[] = {{"Path", ":/images/quor_folder_16px.png"},
               {"path", ":/images/quor_file_16px.png"},
               {"Created", ":/images/quor_date_16px.png"},
               {"Created On", ":/images/quor_file_16px.png"},
               {"Time Last Seen", ":/images/quor_date_16px.png"},
               {"last access", ":/images/quor_file_16px.png"},
               {"Owner", ":/images/quor_user_16px.png"},
               {"Owners", ":/images/quor_file_16px.png"},
               {"Attributes", ":/images/quor_filter_16px.png"}};
  // A name that matches no rule falls back to the file icon: "Created On" is not exactly
  // "Created", and "last access" lacks the capital. "Time Last Seen" gets the date icon because
  // "Last" may stand in the middle.
  for (const auto& c : names) EXPECT_STREQ(KEL_FilePropTab::FieldIcon(c.name), c.icon) << c.name;

  // A path that cannot be read is reported and leaves the page empty.
  qrxtest::ReportCapture reports;
  // This page is built by hand and is not one of the dialog's tabs. It is given the dialog's
  // address, so it is declared after dlg and destroyed before it.
  KEL_FilePropTab missing(nullptr, &dlg, 125);
  const std::string gone = dir / "gone.txt";
  EXPECT_EQ(missing.ShowFileProperties(gone.c_str()), 0);
  EXPECT_TRUE(reports.Has("Cannot get file properties for - " + gone, 5));
  EXPECT_EQ(missing.GetMode(), KEL_PROPTAB_EMPTY);
  EXPECT_EQ(missing.GetList()->topLevelItemCount(), 0);
  EXPECT_EQ(missing.ShowFileProperties(""), 0);

  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "properties_file_general"));
  // The page's values arrive only when its timer has picked up the finished scan. Without this
  // wait the saved picture could show a half-done state.
  ASSERT_TRUE(qrxtest::ScanShown(dlg));
  ShowPage(dlg, dlg.GetPage(KEL_PROPTAB_STATISTICS));
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "properties_file_statistics"));
}

TEST_F(FilePropTabTest, FileSystemPageWithYesNoIcons) {
  KEL_FilePropDlg dlg(nullptr, &config);
  ASSERT_EQ(dlg.Init(dir.path().c_str(), 1), 1);
  KEL_FilePropTab* page = dlg.GetPage(KEL_PROPTAB_FILE_SYSTEM);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetList()->header()->sectionSize(1), 220);
  KEL_PropertyList fields;
  ASSERT_EQ(KEL_GetFileSystemFields(dir.path().c_str(), &fields), 1);
  // Fatal on purpose: with fewer rows than fields, topLevelItem(i) would return null inside the
  // loop and be dereferenced.
  ASSERT_EQ(Column(page, 1).size(), fields.size());
  int yes = 0, no = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(fields[i].first);
    const QTreeWidgetItem* row = page->GetList()->topLevelItem(static_cast<int>(i));
    EXPECT_EQ(row->text(1).toStdString(), fields[i].first);
    EXPECT_EQ(row->text(2).toStdString(), fields[i].second);
    const std::string& value = fields[i].second;
    const char* icon = value == "Yes"  ? ":/images/quor_ok_16px.png"
                       : value == "No" ? ":/images/pending_task_16px.png"
                                       : ":/images/quor_file_16px.png";
    // Each comparison adds 0 or 1. The counts prove after the loop that both icon branches were
    // met; otherwise the loop could pass on a list with no Yes or No in it.
    yes += value == "Yes";
    no += value == "No";
    EXPECT_TRUE(HasIcon(row, icon));
  }
  EXPECT_GT(yes, 0);
  EXPECT_GT(no, 0) << "a temporary folder is writable: \"Read Only\" is No";
  // The match is case-sensitive: lower-case "yes" is an ordinary value and gets the file icon.
  EXPECT_STREQ(KEL_FilePropTab::ValueIcon("yes"), ":/images/quor_file_16px.png");
  ShowPage(dlg, page);
  // The strip text is built from the value of the first field, so this depends on the order in
  // which KEL_GetFileSystemFields lists them. The -1 asks for a plain band without a bar.
  EXPECT_EQ(StripImage(dlg), Painted(0, -1, fields[0].second + " File System"));
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "properties_folder_file_system"));

  KEL_FilePropTab empty(nullptr, &dlg, 220);
  qrxtest::ReportCapture reports;
  // A missing folder and an empty path both return 0, add no rows and leave the mode at empty.
  EXPECT_EQ(empty.ShowFileSystemInfo((dir / "missing").c_str()), 0);
  EXPECT_EQ(empty.ShowFileSystemInfo(""), 0);
  EXPECT_EQ(empty.GetList()->topLevelItemCount(), 0);
  EXPECT_EQ(empty.GetMode(), KEL_PROPTAB_EMPTY);
}

// Runs the page over made-up disks, so the limits between the icons can be hit exactly: 1 % free
// is an error, 2 % a warning, 10 % is fine. No real volume is read.
TEST_F(FilePropTabTest, DiskSpaceOverAnInjectedVolumeTable) {
  const char* ok = ":/images/quor_ok_16px.png";
  const char* warning = ":/images/quor_warning_16px.png";
  const char* error = ":/images/quor_error_16px.png";
  const char* idle = ":/images/quor_idle_16px.png";
  // Disks of 100 GB (none for "no total") with `free` GB free each.
  const struct {
    const char* name;
    int disks;
    // Also switches the total: 0 here makes a disk with a total of 0, which must give 0 % used
    // rather than a division by zero.
    uint64_t free;
    int readOnly;  // how many of the disks
    const char* icon;
    unsigned long kind;  // of the strip; 0 is the read-only band
    unsigned long used;  // percent
    std::string strip;
  } cases[] = {
      {"1 percent free", 1, 1, 0, error, 5, 99, "100.00 GB Total   -   1.00 GB Free"},
      {"2 percent free", 1, 2, 0, warning, 4, 98, "100.00 GB Total   -   2.00 GB Free"},
      {"10 percent free", 1, 10, 0, ok, 3, 90, "100.00 GB Total   -   10.00 GB Free"},
      {"all read-only", 2, 50, 2, idle, 0, 50, "Read Only File System"},
      {"some read-only", 2, 50, 1, ok, 3, 50, "200.00 GB Total   -   100.00 GB Free"},
      {"no total", 1, 0, 0, ok, 3, 0, "0 Bytes Total   -   0 Bytes Free"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiskTable table;
    Paths files;
    for (int d = 0; d < c.disks; ++d) {
      const std::string disk = "/disk" + std::to_string(d);
      // The first readOnly disks of the case are marked. With 1 of 2 marked the page still shows
      // the normal bar; only when both are marked does the read-only band appear.
      table.Add(disk, c.free ? 100 * kGiB : 0, c.free * kGiB, d < c.readOnly ? 1 : 0);
      // Two files per disk test the duplicate handling: two disks with four files must total 200
      // GB, not 400 GB.
      files.push_back(disk + "/a");
      files.push_back(disk + "/b");  // the same disk counts once
    }
    files.push_back("/elsewhere/c");  // no disk: left out
    const Paths none;
    KEL_FilePropDlg dlg(nullptr, &config);
    // The service functions keep a pointer to the table, so the table is declared before the
    // dialog and outlives it.
    dlg.SetServices(table.Services());
    ASSERT_EQ(dlg.Init(&none, &files), 1);
    KEL_FilePropTab* page = dlg.GetPage(KEL_PROPTAB_DISK_SPACE);
    ASSERT_EQ(page->GetMode(), KEL_PROPTAB_DISK_SPACE);
    EXPECT_EQ(Column(page, 1), (Paths{"Selected Disks", "Total Space", "Used Space",
                                      "Used Space (%)", "Free Space", "Free Space (%)"}));
    // Every name is followed by a space, the last one too.
    EXPECT_EQ(Value(page, "Selected Disks"), c.disks == 1 ? "/disk0 " : "/disk0 /disk1 ");
    EXPECT_EQ(Value(page, "Used Space (%)"), std::to_string(c.used) + " %");
    // The two percentages add up to 100 even without a total, where the rows read 0 % and 100 %.
    EXPECT_EQ(Value(page, "Free Space (%)"), std::to_string(100 - c.used) + " %");
    EXPECT_EQ(page->GetUsedPercent(), c.used);
    EXPECT_EQ(page->GetTotalSpace(), page->GetUsedSpace() + page->GetFreeSpace());
    EXPECT_TRUE(HasIcon(Row(page, "Selected Disks"), ":/images/quor_hard_disk_16px.png"));
    EXPECT_TRUE(HasIcon(Row(page, "Total Space"), ":/images/quor_hard_disk_16px.png"));
    for (const char* row : {"Used Space", "Used Space (%)", "Free Space", "Free Space (%)"}) {
      EXPECT_TRUE(HasIcon(Row(page, row), c.icon)) << row;
    }
    ShowPage(dlg, page);
    // The read-only case is a band without a bar (-1), although its used percentage is 50; all
    // other cases draw the bar at the used percentage.
    EXPECT_EQ(StripImage(dlg), c.kind == 0 ? Painted(0, -1, c.strip)
                                           : Painted(c.kind, static_cast<long>(c.used), c.strip));
    // The picture is named after the free amount alone. Both two-disk cases have 50 free and would
    // write to the same name, so just the cases with 1, 2 and 10 are saved.
    if (c.disks == 1 && c.free) {
      EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "properties_disk_space_" + std::to_string(c.free)));
    }
  }

  // A selection without any disk makes no Disk Space page content.
  DiskTable nothing;
  // Init is not called on this dialog; it is here to hand its services to the pages built below.
  KEL_FilePropDlg dlg(nullptr, &config);
  dlg.SetServices(nothing.Services());
  KEL_FilePropTab page(nullptr, &dlg, 125);
  const Paths items{"/x", "/y"};
  EXPECT_EQ(page.ShowDiskSpace(&items, &items), 0);
  EXPECT_EQ(page.GetMode(), KEL_PROPTAB_EMPTY);

  // The disk names stop at 255 bytes.
  DiskTable many;
  Paths dirs;
  for (int i = 0; i < 40; ++i) {
    const std::string disk = "/mnt/volume-with-a-long-name-" + std::to_string(i);
    // The table compares whole path parts, so the volume ending in -10 is not taken for the one
    // ending in -1.
    many.Add(disk, kGiB, kGiB / 2);
    dirs.push_back(disk);
  }
  dlg.SetServices(many.Services());
  KEL_FilePropTab wide(nullptr, &dlg, 125);
  // A null file list is accepted and counts as no files.
  ASSERT_EQ(wide.ShowDiskSpace(&dirs, nullptr), 1);
  // Uncut, the text would be 1,270 bytes: ten names of 30 and thirty of 31, each with a space
  // after it.
  EXPECT_EQ(Value(&wide, "Selected Disks").size(), 255u);
  // The cut affects the text alone; the sums still include all 40 disks.
  EXPECT_EQ(wide.GetTotalSpace(), 40 * kGiB);
}

TEST_F(FilePropTabTest, StatisticsRowsAfterTheScan) {
  const std::string root = dir / "tree";
  dir.WriteFile("tree/a.txt", "12345");
  dir.WriteFile("tree/sub/b.bin", std::string(1000, 'x'));
  const std::string deepest = dir.WriteFile("tree/sub/deeper/c", "");
  // The two bytes are the UTF-8 form of one accented letter. This is the single name counted under
  // "Unicode File Names".
  dir.WriteFile("tree/sub/\xc3\xa9", "abc");  // shorter than the deepest path
  const Paths dirs{root}, none;
  KEL_FilePropDlg dlg(nullptr, &config);
  ASSERT_EQ(dlg.Init(&dirs, &none), 1);
  KEL_FilePropTab* page = dlg.GetPage(KEL_PROPTAB_STATISTICS);
  // The row names are there before the scan ends; the values are compared only after the wait
  // below.
  EXPECT_EQ(Column(page, 1),
            (Paths{"Directories", "Max Depth", "Total Files", "Total Space", "Average File Size",
                   "Max File Size", "Min File Size", "Unicode File Names", "Max Name Length",
                   "Long File Names"}));
  ASSERT_TRUE(qrxtest::ScanShown(dlg));
  // The folders are tree, sub and deeper, with tree at depth 0. The sizes 5 + 1000 + 0 + 3 make
  // 1,008 bytes, which is 0.98 KB, and 1,008 / 4 gives 252. "Max Name Length" is the length of the
  // whole path, not of the last name.
  EXPECT_EQ(Column(page, 2),
            (Paths{"3", "2", "4", "0.98 KB (1,008 Bytes)", "252 Bytes", "0.98 KB",
                   "0 Bytes", "1", std::to_string(deepest.size()), "0"}));
  EXPECT_TRUE(HasIcon(Row(page, "Unicode File Names"), ":/images/keyboard_16px.png"));
  EXPECT_TRUE(HasIcon(Row(page, "Long File Names"), ":/images/quor_find_length_16px.png"));
  ShowPage(dlg, page);
  EXPECT_EQ(StripImage(dlg), Painted(3, -1, "3 Directories, 4 Files, 0.98 KB"));
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "properties_folder_statistics"));
  ShowPage(dlg, dlg.GetPage(KEL_PROPTAB_GENERAL));
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "properties_folder_general"));
}

TEST_F(FilePropTabTest, StatisticsOfEmptyItemsAndJunctions) {
  const std::string empty = dir / "empty";
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  const Paths one{empty}, none;
  KEL_FilePropDlg emptyDlg(nullptr, &config);
  ASSERT_EQ(emptyDlg.Init(&one, &none), 1);
  ASSERT_TRUE(qrxtest::ScanShown(emptyDlg));
  KEL_FilePropTab* page = emptyDlg.GetPage(KEL_PROPTAB_STATISTICS);
  // The selected folder counts itself. With no files at all the smallest and largest sizes are a
  // bare "0", unlike the "0 Bytes" that empty files give below.
  EXPECT_EQ(Column(page, 2),
            (Paths{"1", "0", "0", "0 Bytes (0 Bytes)", "0", "0", "0", "0", "0", "0"}));
  ShowPage(emptyDlg, page);
  EXPECT_EQ(StripImage(emptyDlg), Painted(3, -1, "1 Directory, 0 Files, 0 Bytes"));

  // Empty files: no average, a formatted zero as the smallest and largest.
  const Paths files{dir.WriteFile("e1", ""), dir.WriteFile("e2", "")};
  KEL_FilePropDlg filesDlg(nullptr, &config);
  ASSERT_EQ(filesDlg.Init(&none, &files), 1);
  ASSERT_TRUE(qrxtest::ScanShown(filesDlg));
  page = filesDlg.GetPage(KEL_PROPTAB_STATISTICS);
  EXPECT_EQ(Value(page, "Total Files"), "2");
  EXPECT_EQ(Value(page, "Average File Size"), "0");
  EXPECT_EQ(Value(page, "Min File Size"), "0 Bytes");
  EXPECT_EQ(Value(page, "Max File Size"), "0 Bytes");
  // No tab switch is needed: for a selection of several files Statistics is the first page, and it
  // refreshes the strip when the scan ends.
  EXPECT_EQ(StripImage(filesDlg), Painted(3, -1, "2 Files, 0 Bytes"));

  // Folder links: counted, entered only when the option says so.
  dir.WriteFile("target/inside.txt", "x");
  dir.WriteFile("holder/own.txt", "y");
  // The target lies outside holder, so inside.txt can be counted only by going through the link.
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "holder/link").c_str()), 0);
  const Paths holder{dir / "holder"};
  const struct {
    int follow;
    const char* directories;
    const char* files;
  } cases[] = {{0, "1 (1 Link)", "1"}, {1, "2 (1 Link)", "2"}};
  ASSERT_EQ(config.InitDefaultAdvancedOptions(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.follow);
    ASSERT_EQ(config.SetAdvancedOption("Process Directory Links and Junctions", c.follow), 1);
    config.SetAdvancedOption("Process Directory Links and Junctions", c.follow);
    KEL_FilePropDlg dlg(nullptr, &config);
    // Init starts the scan, so the option is set before it and each round gets a new dialog.
    ASSERT_EQ(dlg.Init(&holder, &none), 1);
    ASSERT_TRUE(qrxtest::ScanShown(dlg));
    // Not followed: holder and own.txt, so 1 and 1. Followed: target and inside.txt come on top,
    // so 2 and 2. The link count stays 1 both times.
    EXPECT_EQ(Value(dlg.GetPage(KEL_PROPTAB_STATISTICS), "Directories"), c.directories);
    EXPECT_EQ(Value(dlg.GetPage(KEL_PROPTAB_STATISTICS), "Total Files"), c.files);
  }
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "holder/second").c_str()), 0);
  config.SetAdvancedOption("Process Directory Links and Junctions", 0);
  KEL_FilePropDlg two(nullptr, &config);
  ASSERT_EQ(two.Init(&holder, &none), 1);
  ASSERT_TRUE(qrxtest::ScanShown(two));
  // A second link to the same folder is counted separately and turns the word into its plural.
  EXPECT_EQ(Value(two.GetPage(KEL_PROPTAB_STATISTICS), "Directories"), "1 (2 Links)");
}

TEST_F(FilePropTabTest, StatisticsStripWhileScanning) {
  // The root's walk outlasts the first look.
  KEL_FilePropDlg dlg(nullptr, &config);
  ASSERT_EQ(dlg.Init("/", 1), 1);
  KEL_FilePropTab* page = dlg.GetPage(KEL_PROPTAB_STATISTICS);
  ShowPage(dlg, page);
  // The scan may already be over on a small system, so these checks run only while it is going. No
  // event loop runs between them, so the page's timer cannot fire and repaint the strip in the
  // middle.
  if (page->GetScout()->State() == KEL_SCOUT_RUNNING) {
    EXPECT_EQ(StripImage(dlg), Painted(4, -1, "Scanning File System, Please Wait ..."));
    EXPECT_TRUE(page->IsTiming());
  }
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "properties_root_scanning"));
  // The scan need not be finished here: the disk page does not wait for it.
  ShowPage(dlg, dlg.GetPage(KEL_PROPTAB_DISK_SPACE));
  EXPECT_TRUE(qrxtest::SaveToGallery(&dlg, "properties_root_disk_space"));
}

}  // namespace
