// Disk tiles of the computer root over an injected volume table, and the
// main window's disk actions through a recording stand-in for the system's
// helper programs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_DiskControlItem.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "core/config/KEL_Disk.h"
#include "core/config/KEL_DiskList.h"
#include "gui/dialogs/KEL_ConnectNetworkDriveDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "platform/disk/KEL_DiskActions.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "app/mainwindow/KEL_WindowViewHost.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_NewItems.h"
#include "app/navigator/KEL_SelectionModel.h"

namespace {

// Builds one ready-to-use table row. The serial is made from the kind and the ready flag, so two
// volumes of the same kind get different serials only when one is ready and the other is not, as
// with the two removable disks in the table. A volume that is not ready reports zero total and
// free bytes.
tagKEL_DISK_VOLUME Volume(uint32_t kind, const char* root, const char* device, const char* type,
                          int ready = 1) {
  tagKEL_DISK_VOLUME volume{};
  volume.kind = kind;
  volume.valid = 1;
  volume.ready = ready;
  std::strcpy(volume.rootPath, root);
  std::strcpy(volume.device, device);
  std::strcpy(volume.fsType, type);
  volume.serial = 0x51000000u + kind * 16u + static_cast<uint32_t>(ready);
  volume.totalBytes = ready ? 8000000000ull : 0;
  volume.freeBytes = ready ? 3000000000ull : 0;
  return volume;
}

// The position in this table is the row number the tests use: 0 local, 1 optical, 2 removable, 3
// network, 4 RAM disk, 5 floppy, 6 removable but not ready. Adding or moving an entry shifts those
// numbers and the expectation table of the menu test. The space in "/qrx/usb stick" checks that a
// mount point travels as one argument.
std::vector<tagKEL_DISK_VOLUME> InjectedVolumes() {
  return {Volume(KEL_VOLUME_LOCAL, "/qrx/local", "/dev/qrxa1", "ext4"),
          Volume(KEL_VOLUME_OPTICAL, "/qrx/cd", "/dev/sr9", "iso9660"),
          Volume(KEL_VOLUME_REMOVABLE, "/qrx/usb stick", "/dev/qrxb1", "vfat"),
          Volume(KEL_VOLUME_NETWORK, "/qrx/net", "host:/share", "fuse.sshfs"),
          Volume(KEL_VOLUME_RAMDISK, "/qrx/ram", "tmpfs", "tmpfs"),
          Volume(KEL_VOLUME_FLOPPY, "/qrx/floppy", "/dev/fd0", "vfat"),
          Volume(KEL_VOLUME_REMOVABLE, "/qrx/not ready", "/dev/qrxc1", "vfat", 0)};
}

// Records every helper the disk actions would run; the mounts are the
// injected table's, and the listed helpers fail.
class FakeDiskActions : public KEL_DiskActions {
 public:
  // One helper call as it was made: the argument list, the text for its standard input, and
  // whether the wait box was on screen at that moment.
  struct Run {
    std::vector<std::string> argv;
    std::string input;
    bool waitBoxShown;
  };
  std::vector<Run> runs;
  std::vector<std::string> failing;  // argv[0] + " " + argv[1]

  // Registers itself as the process-wide actions object and clears that again on destruction. A
  // test therefore keeps one as a local variable, declared before the first disk action, and the
  // next test starts without it.
  FakeDiskActions() { KEL_SetDiskActions(this); }
  ~FakeDiskActions() override { KEL_SetDiskActions(nullptr); }

 protected:
  int RunHelper(const std::vector<std::string>& argv, const std::string& input) override {
    bool shown = false;
    // The wait box has to be looked for during the call itself, because by the time the test
    // checks its expectations the action is over and the box may be gone. A hidden dialog or one
    // with another title does not count.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* wait = qobject_cast<KEL_WaitDlg*>(top);
      if (wait && wait->isVisible() && wait->windowTitle() == "Please Wait ...") {
        shown = true;
        EXPECT_EQ(qrxtest::FindButton(wait, "Cancel"), nullptr) << "no Cancel button";
      }
    }
    // The run is recorded before the failure check, so a helper told to fail still appears in the
    // list.
    runs.push_back({argv, input, shown});
    // Only the first two arguments decide. With "udisksctl unmount" in the list the unmount
    // returns 0, while "udisksctl power-off" still returns 1. A call with a single argument cannot
    // be made to fail.
    for (const std::string& f : failing) {
      if (argv.size() > 1 && f == argv[0] + " " + argv[1]) return 0;
    }
    return 1;
  }
  // Answers from the injected table, since none of its mount points needs to exist on the machine.
  // The path must match exactly; for an unknown one the result is 0 and both outputs stay as they
  // were.
  int FindVolume(const char* rootPath, std::string* device, std::string* fsType) override {
    for (const tagKEL_DISK_VOLUME& volume : InjectedVolumes()) {
      if (std::strcmp(volume.rootPath, rootPath) == 0) {
        *device = volume.device;
        *fsType = volume.fsType;
        return 1;
      }
    }
    return 0;
  }
};

// Brings up a whole main window on the computer root and swaps the disks it found for the injected
// table. The tests then work on the tiles by row and tell from the rows whether the location was
// read again afterwards.
class DiskTiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qrxtest::LoadContext(window), 1);
    window.GetConfigUser()->SetFirstStart(0);
    window.GetCommands()->ReadAdvancedFlags();
    ASSERT_EQ(window.InitInterface(), 1);
    window.resize(900, 600);
    // The real read of the computer root must be finished before the injected rows go in. A read
    // that ended later would replace them with the machine's own disks.
    ASSERT_TRUE(window.GetLocationController()->OpenLocation("\\", 1, 1));
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
    window.GetViewController()->FillDiskList(&volumes);
  }
  // The launcher is static and outlives the window. The engine test installs a lambda that refers
  // to its local variables, so it must be taken out before another test can start an engine.
  void TearDown() override { KEL_DiskControlItem::SetLauncher({}); }

  QStandardItemModel* Disks() { return window.GetView()->GetDiskModel(); }
  // The tile is the widget set on column 6 of the row. The result is null when that cell has no
  // widget or one of another type, which is how a floppy row shows up.
  KEL_DiskControlItem* Tile(int row) {
    return qobject_cast<KEL_DiskControlItem*>(
        window.GetTreeWidget()->indexWidget(Disks()->index(row, 6)));
  }
  // True while the rows are the injected ones (the location was not read
  // again).
  bool ShowsInjected() {
    // Compares the row count and the path in the second row. A new read lists the machine's real
    // mounts, where "/qrx/cd" does not occur, so the answer turns false even if the number of rows
    // happens to be the same.
    return Disks()->rowCount() == static_cast<int>(volumes.size()) &&
           Disks()->index(1, 1).data().toString().startsWith("/qrx/cd");
  }
  // Clicks the tile's action button and lets the queued slot run.
  void ClickAction(int row) {
    ASSERT_NE(Tile(row), nullptr);
    ASSERT_NE(Tile(row)->GetActionButton(), nullptr);
    // The box count is taken before the click so that a box left from an earlier click in the same
    // test is not mistaken for the answer to this one.
    const size_t boxes = prompts.count();
    QTest::mouseClick(Tile(row)->GetActionButton(), Qt::LeftButton);
    ASSERT_NE(window.GetSelection()->GetCurrentDisk(), nullptr) << "set before the slot is queued";
    // The queued slot ends with no current disk, or with a box.
    ASSERT_TRUE(qrxtest::WaitUntil(
        [&] { return window.GetSelection()->GetCurrentDisk() == nullptr || prompts.count() > boxes; }));
    // An action may have started a new read of the location. Waiting for its end lets the caller
    // check the rows in a settled state.
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  }

  // The disk history with `shown` recorded, the first of them with a second,
  // older sample: a reset leaves it one.
  KEL_DiskList* HistoryWithTwoSamplesOfTheFirst(std::vector<tagKEL_DISK_VOLUME> shown) {
    // The history belongs to the user configuration and the caller only borrows it. Null comes
    // back when any step of the preparation fails, so the tests assert on the result before they
    // use it.
    KEL_DiskList* history = window.GetConfigUser()->GetDiskList();
    if (!history) return nullptr;
    history->UpdateStatistics(shown);
    KEL_Disk* disk = history->FindDisk(shown[0].serial);
    if (!disk) return nullptr;
    tagKEL_DATE date{};
    date.year = 2020;
    date.month = 1;
    date.day = 2;
    tagKEL_TIME time{};
    // The second sample is checked here because the reset tests expect exactly one afterwards. If
    // the disk had only one sample to begin with, they would pass without any reset.
    if (disk->AddStatus(date, time, shown[0]) != 1 || disk->GetStatusList().size() < 2) return nullptr;
    return history;
  }
  // The "Reset Statistics" entry of a tile's tools menu.
  QAction* ResetEntry(int row) {
    // The row must have a tile. Null means that its menu lacks the entry, as on the optical disk,
    // whose menu holds just the properties.
    for (QAction* action : Tile(row)->GetToolsMenu()->actions()) {
      if (action->text() == "Reset Statistics") return action;
    }
    return nullptr;
  }

  // The order of these members matters. The context is built before the window that takes it and
  // destroyed after it, and the prompt script is in place for the whole life of both.
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window{context, nullptr};
  std::vector<tagKEL_DISK_VOLUME> volumes = InjectedVolumes();
};

// Separators become "-", so that one comparison of two lists covers the texts, their order and the
// grouping.
std::vector<std::string> MenuTexts(QMenu* menu) {
  std::vector<std::string> texts;
  for (QAction* action : menu->actions()) {
    texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  }
  return texts;
}

TEST_F(DiskTiles, MenuAndButtonByKindAndNoTileForAFloppy) {
  const std::vector<std::string> full = {"Search Files ...",
                                         "-",
                                         "Analyze Disk Space Usage ...",
                                         "Classify and Categorize ...",
                                         "Find Duplicate Files ...",
                                         "Organize Files ...",
                                         "-",
                                         "Disk Change Monitor ...",
                                         "-",
                                         "Reset Statistics",
                                         "Properties ..."};
  const std::vector<std::string> propertiesOnly = {"Properties ..."};
  // One entry for each row of the injected table, in the same order. A null menu stands for a row
  // without a tile, and a null button for a tile without an action button. The last entry is the
  // disk that is not ready: it keeps the full menu, but its tools button is disabled while the
  // removal button still works.
  struct Expected {
    const std::vector<std::string>* menu;
    const char* button;  // tool tip, none without a button
    bool toolsEnabled;
  } expected[] = {
      {&full, nullptr, true},          {&propertiesOnly, "Eject", true},
      {&full, "Safely Remove Disk", true}, {&full, "Disconnect", true},
      {&full, nullptr, true},          {nullptr, nullptr, false},
      {&full, "Safely Remove Disk", false},
  };
  ASSERT_EQ(Disks()->rowCount(), 7);
  for (int row = 0; row < 7; ++row) {
    SCOPED_TRACE(volumes[row].rootPath);
    KEL_DiskControlItem* tile = Tile(row);
    if (!expected[row].menu) {
      EXPECT_EQ(tile, nullptr) << "a floppy gets no tile";
      continue;
    }
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(MenuTexts(tile->GetToolsMenu()), *expected[row].menu);
    EXPECT_EQ(tile->GetToolsButton()->toolTip(), "Tools");
    EXPECT_EQ(tile->GetToolsButton()->isEnabled(), expected[row].toolsEnabled);
    if (expected[row].button) {
      ASSERT_NE(tile->GetActionButton(), nullptr);
      EXPECT_EQ(tile->GetActionButton()->toolTip(), expected[row].button);
      EXPECT_FALSE(tile->GetActionButton()->icon().isNull());
      EXPECT_TRUE(tile->GetActionButton()->isEnabled()) << "stays enabled on a disk not ready";
    } else {
      EXPECT_EQ(tile->GetActionButton(), nullptr);
    }
  }
  // The gallery: the disk list with its tiles, and an open Tools menu.
  qrxtest::SaveToGallery(window.GetView(), "disk_rows_with_tiles");
  QMenu* menu = Tile(2)->GetToolsMenu();
  // popup() returns at once, unlike exec(), so the open menu can be captured and then hidden by
  // the test itself.
  menu->popup(Tile(2)->GetToolsButton()->mapToGlobal(QPoint(0, 20)));
  qrxtest::SaveToGallery(menu, "disk_tile_tools_menu");
  menu->hide();
}

TEST_F(DiskTiles, EveryEngineStartsWithTheMountPointAsItsOnlyInput) {
  struct Launch {
    KEL_DiskEngine engine;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
  };
  std::vector<Launch> launches;
  // Takes the place of the real engine start and records what would have been launched. Returning
  // 1 reports success, which is why no box is expected at the end.
  KEL_DiskControlItem::SetLauncher([&](KEL_NavigatorHost* target, KEL_DiskEngine engine,
                                       const std::vector<std::string>& dirs,
                                       const std::vector<std::string>& files) {
    // The cast gives the view host's address as the base type, so that both sides of the
    // comparison are the same kind of pointer.
    EXPECT_EQ(target, static_cast<KEL_NavigatorHost*>(window.GetViewHost()));
    launches.push_back({engine, dirs, files});
    return 1;
  });
  QMenu* menu = Tile(2)->GetToolsMenu();
  const std::map<std::string, KEL_DiskEngine> entries = {
      {"Search Files ...", KEL_DiskEngine::Search},
      {"Analyze Disk Space Usage ...", KEL_DiskEngine::DiskSpace},
      {"Classify and Categorize ...", KEL_DiskEngine::Classify},
      {"Find Duplicate Files ...", KEL_DiskEngine::Duplicates},
      {"Organize Files ...", KEL_DiskEngine::Organize},
      {"Disk Change Monitor ...", KEL_DiskEngine::Monitor}};
  for (QAction* action : menu->actions()) {
    auto found = entries.find(action->text().toStdString());
    // Separators, the statistics reset and the properties entry are not engines and are passed
    // over without being triggered.
    if (found == entries.end()) continue;
    const size_t before = launches.size();
    action->trigger();
    // The launch has to happen inside trigger(), as nothing here runs the event loop. Stopping on
    // a missing one also keeps back() from reading an empty list.
    ASSERT_EQ(launches.size(), before + 1) << action->text().toStdString();
    EXPECT_EQ(launches.back().engine, found->second);
    EXPECT_EQ(launches.back().dirs, std::vector<std::string>{"/qrx/usb stick"});
    EXPECT_TRUE(launches.back().files.empty());
  }
  // Catches an entry missing from the menu, which the loop would not notice: with one of the six
  // texts absent, only five launches would be recorded.
  EXPECT_EQ(launches.size(), entries.size());
  EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(DiskTiles, EjectShowsTheWaitBoxAndReadsTheListAgain) {
  FakeDiskActions fake;
  ClickAction(1);
  // Two helpers in a fixed order: the medium is unmounted first and ejected after that, both
  // addressed by device and not by mount point.
  ASSERT_EQ(fake.runs.size(), 2u);
  EXPECT_EQ(fake.runs[0].argv, (std::vector<std::string>{"udisksctl", "unmount",
                                                         "--no-user-interaction",
                                                         "--block-device", "/dev/sr9"}));
  EXPECT_EQ(fake.runs[1].argv, (std::vector<std::string>{"eject", "--", "/dev/sr9"}));
  EXPECT_TRUE(fake.runs[0].waitBoxShown);
  EXPECT_EQ(window.GetSelection()->GetCurrentDisk(), nullptr);
  EXPECT_FALSE(ShowsInjected()) << "the computer root was read again";
  EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(DiskTiles, SafeRemovalFailureWarnsAndKeepsTheListThenSuccessReadsAgain) {
  FakeDiskActions fake;
  // Only the unmount fails, so the first click ends with the warning. The list is not read again,
  // which leaves the same tile in row 2 for the second click further down.
  fake.failing = {"udisksctl unmount"};
  ClickAction(2);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(prompts.requests()[0].title.toStdString(), "Message");
  EXPECT_EQ(prompts.requests()[0].text.toStdString(),
            "Unable to disconnect the removable disk.\nPotentially, one or more files are "
            "locked.\nClose all open applications and try again.");
  EXPECT_TRUE(ShowsInjected()) << "no new read after a failed removal";
  ASSERT_NE(window.GetSelection()->GetCurrentDisk(), nullptr) << "the disk is kept until the next tile action";
  EXPECT_STREQ(window.GetSelection()->GetCurrentDisk()->rootPath, "/qrx/usb stick");
  EXPECT_TRUE(fake.runs[0].waitBoxShown);

  fake.failing.clear();
  // Clearing the earlier runs lets the second attempt be checked by index from zero: unmount at 0,
  // power-off at 1.
  fake.runs.clear();
  ClickAction(2);
  ASSERT_EQ(fake.runs.size(), 2u);
  EXPECT_EQ(fake.runs[1].argv, (std::vector<std::string>{"udisksctl", "power-off",
                                                         "--no-user-interaction",
                                                         "--block-device", "/dev/qrxb1"}));
  // Still the one warning from the first attempt, so the successful removal showed no box of its
  // own.
  EXPECT_EQ(prompts.count(), 1u);
  EXPECT_EQ(window.GetSelection()->GetCurrentDisk(), nullptr);
  EXPECT_FALSE(ShowsInjected());
}

// Differs from the safe removal in three ways: the message is an information box and not a
// warning, the list is read again and the current disk cleared despite the failure, and no wait
// box is shown. The helper is given the mount point instead of the device.
TEST_F(DiskTiles, DisconnectFailureTellsAndStillReadsAgainWithoutAWaitBox) {
  FakeDiskActions fake;
  fake.failing = {"fusermount3 -u"};
  ClickAction(3);
  ASSERT_EQ(fake.runs.size(), 1u);
  EXPECT_EQ(fake.runs[0].argv, (std::vector<std::string>{"fusermount3", "-u", "--", "/qrx/net"}));
  EXPECT_FALSE(fake.runs[0].waitBoxShown);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Information);
  EXPECT_EQ(prompts.requests()[0].text.toStdString(),
            "Unable to disconnect network drive.\nOne or more files or directories may be in use.");
  EXPECT_FALSE(ShowsInjected());
  EXPECT_EQ(window.GetSelection()->GetCurrentDisk(), nullptr);
}

TEST_F(DiskTiles, ResetStatisticsRestartsThatDisksHistoryAndReadsAgain) {
  KEL_DiskList* history = HistoryWithTwoSamplesOfTheFirst({volumes[0], volumes[3]});
  ASSERT_NE(history, nullptr);
  ASSERT_NE(history->FindDisk(volumes[3].serial), nullptr);
  // The network disk's sample count is noted beforehand, as it has to be the same after the reset
  // of the local disk.
  const size_t otherSamples = history->FindDisk(volumes[3].serial)->GetStatusList().size();
  QAction* reset = ResetEntry(0);
  ASSERT_NE(reset, nullptr);
  reset->trigger();
  EXPECT_NE(window.GetSelection()->GetCurrentDisk(), nullptr) << "the action waits for the queued slot";
  // The reset runs from the event loop, and the cleared current disk marks its end. The history
  // may be checked only after that and after the new read.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.GetSelection()->GetCurrentDisk() == nullptr; }));
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  ASSERT_NE(history->FindDisk(volumes[0].serial), nullptr);
  EXPECT_EQ(history->FindDisk(volumes[0].serial)->GetStatusList().size(), 1u);
  EXPECT_EQ(history->FindDisk(volumes[3].serial)->GetStatusList().size(), otherSamples);
  EXPECT_FALSE(ShowsInjected());
}

// Two tiles' actions taken before the first one ran: each runs on its own
// disk, not on the disk of the tile clicked last.
TEST_F(DiskTiles, ActionsTakenInQuickSuccessionEachRunOnTheirOwnDisk) {
  FakeDiskActions fake;
  KEL_DiskList* history = HistoryWithTwoSamplesOfTheFirst({volumes[0]});
  ASSERT_NE(history, nullptr);
  QAction* reset = ResetEntry(0);
  ASSERT_NE(reset, nullptr);
  ASSERT_NE(Tile(1)->GetActionButton(), nullptr);
  // Nothing between these two calls returns to the event loop, so both actions are pending at
  // once. By then the CD is the latest disk chosen, and a reset that looked up the current disk
  // only when it ran would hit the CD and leave the first disk with two samples.
  reset->trigger();                     // the first disk's statistics
  Tile(1)->GetActionButton()->click();  // then, at once, eject the CD
  // Waits for both eject helpers before looking at the current disk, because a null there does not
  // by itself show that the second action has run.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return fake.runs.size() >= 2u; })) << "the CD was ejected";
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.GetSelection()->GetCurrentDisk() == nullptr; }));
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(fake.runs[1].argv, (std::vector<std::string>{"eject", "--", "/dev/sr9"}));
  ASSERT_NE(history->FindDisk(volumes[0].serial), nullptr);
  EXPECT_EQ(history->FindDisk(volumes[0].serial)->GetStatusList().size(), 1u)
      << "the first disk's statistics were reset";
  EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(DiskTiles, ConnectPassesThePasswordOnlyOnStandardInputAndCancelDoesNothing) {
  FakeDiskActions fake;
  // Expected arguments between the program name and the mount point, plus the expected standard
  // input. "//files.example/pub" becomes "files.example:/pub"; a user name is put in front as
  // "ann@" and adds the option to read the password from standard input. The semicolon and the
  // blanks must stay inside one argument, and the password must show up in no argument at all.
  struct Case {
    const char* share;
    const char* user;
    const char* password;
    std::vector<std::string> argvTail;
    std::string input;
  } cases[] = {
      {"//files.example/my docs;rm -rf ~", "ann", "pa ss;word",
       {"-o", "password_stdin", "--", "ann@files.example:/my docs;rm -rf ~"}, "pa ss;word\n"},
      {"//files.example/pub", "", "", {"--", "files.example:/pub"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    fake.runs.clear();
    std::string mountPoint;
    // The answer has to be set up before the dialog is opened, since ConnectNetworkDrive() returns
    // only after the dialog is closed.
    qrxtest::AnswerNextModal([&](QDialog* dialog) {
      auto* connect = qobject_cast<KEL_ConnectNetworkDriveDlg*>(dialog);
      ASSERT_NE(connect, nullptr);
      // The mount point is whatever the selector offers at run time, so it is read from the dialog
      // and later appended to the expected arguments.
      mountPoint = connect->GetDiskSelector()->currentData().toString().toStdString();
      connect->GetShareEdit()->setText(c.share);
      // The user box is ticked only in the case with a name. The other case leaves it as it is and
      // so covers a connection without a user or a password.
      if (*c.user) connect->GetUserCheck()->setChecked(true);
      connect->GetUserEdit()->setText(c.user);
      connect->GetPasswordEdit()->setText(c.password);
      connect->Accept();
    });
    window.GetNewItems()->ConnectNetworkDrive();
    ASSERT_EQ(fake.runs.size(), 1u);
    std::vector<std::string> argv = {"sshfs"};
    argv.insert(argv.end(), c.argvTail.begin(), c.argvTail.end());
    argv.push_back(mountPoint);
    EXPECT_EQ(fake.runs[0].argv, argv);
    EXPECT_EQ(fake.runs[0].input, c.input);
    EXPECT_FALSE(fake.runs[0].waitBoxShown);
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  }
  EXPECT_EQ(prompts.count(), 0u);

  // The runs of the last case have to go first, or the check for an empty list after the cancel
  // would fail.
  fake.runs.clear();
  qrxtest::AnswerNextModal([](QDialog* dialog) { dialog->reject(); });
  window.GetNewItems()->ConnectNetworkDrive();
  EXPECT_TRUE(fake.runs.empty());
  EXPECT_EQ(prompts.count(), 0u);

  // A failed connection tells the user.
  fake.failing = {"sshfs --"};
  // Without a user the second argument is "--", which is what the failing entry matches. With a
  // user it would be "-o", and the helper would succeed.
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    auto* connect = qobject_cast<KEL_ConnectNetworkDriveDlg*>(dialog);
    connect->GetShareEdit()->setText("//files.example/pub");
    connect->Accept();
  });
  window.GetNewItems()->ConnectNetworkDrive();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text.toStdString(),
            "Unable to connect to the specified network share.\nVerify that the specified "
            "network share is properly\nconfigured and you have permissions to access it.");
}

TEST_F(DiskTiles, PropertiesOpensTheDisksPropertiesDialog) {
  bool opened = false;
  qrxtest::AnswerNextModal([&](QDialog* dialog) {
    opened = qobject_cast<KEL_FilePropDlg*>(dialog) != nullptr;
    dialog->reject();
  });
  // The properties entry is the last one in the menu and on the optical disk also the sole one.
  // The dialog opens and closes within trigger(), so the flag can be checked directly afterwards.
  Tile(1)->GetToolsMenu()->actions().back()->trigger();
  EXPECT_TRUE(opened);
}

}  // namespace
