// The copy checks against a real folder tree, the disk question through the
// prompt script, and the copy destination dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/options/KEL_ProcessOptionsDlg.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::FindButton;
using qrxtest::PromptScript;

// Covers the steps before a copy starts: comparing the selected paths with the destination, asking
// before whole disks are processed, and the dialog that takes the destination and options. Paths
// owns the strings next to the list filled from their C pointers, so the text lives as long as the
// list. A PromptScript records the messages and supplies the answers, so it must exist before the
// call that asks. Dialog data goes in through the constructor and FillDialog and comes out through
// GetData, in between held in the dialog's own copy.
struct Paths {
  std::vector<std::string> strings;
  KEL_CopyPathList list;
  explicit Paths(std::vector<std::string> paths) : strings(std::move(paths)) {
    // Takes the pointers from the member, not from the parameter, which was moved from and no
    // longer holds the paths.
    for (const std::string& path : strings) list.AddItem(path.c_str());
  }
};

// Refused input gives 0 and exactly one warning. The first rows also fix the order of the checks:
// with nothing selected and no destination, the missing destination is the one reported.
TEST(ValidateCopyParams, SelectionsAgainstDestinations) {
  qrxtest::TempDir tree;
  const std::string src = tree / "src";
  const std::string dest = tree / "dest";
  // Parents come before their children, because mkdir creates a single level.
  for (const std::string& dir : {src, src + "/a", src + "/a/b", dest, dest + "/inner"})
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  tree.WriteFile("dest/file.txt", "x");
  tree.WriteFile("src/file.txt", "x");
  // The link leads to src/a. Given as the destination, it must be refused as lying inside src
  // although its own path does not start with src, so links have to be resolved before comparing.
  ASSERT_EQ(symlink((src + "/a").c_str(), (tree / "link").c_str()), 0);

  using V = std::vector<std::string>;
  // Paths are compared by whole components: "src/" equals "src", but "src/ab" is not inside
  // "src/a". That last destination is not created and is still accepted, so whether it exists is
  // not checked at this stage; the dialog does that.
  const struct {
    V dirs, files;
    std::string destination;
    const char* message;  // none: accepted
  } cases[] = {
      {V{}, V{}, "", "Destination directory is missing."},
      {V{src}, V{}, "", "Destination directory is missing."},
      {V{}, V{}, dest, "No source files or directories specified."},
      {V{src}, V{}, src + "/", "The destination directory is specified as an input."},
      {V{dest + "/inner"}, V{}, dest, "One or more source directories located in the destination directory."},
      {V{}, V{dest + "/file.txt"}, dest, "One or more source files located in the destination directory."},
      {V{"relative"}, V{}, dest, "Error validating input parameters."},
      {V{}, V{"plain"}, dest, "Error validating input parameters."},
      {V{src}, V{}, src + "/a/b", "The destination directory is located inside a source directory."},
      {V{src}, V{}, tree / "link", "The destination directory is located inside a source directory."},
      {V{src + "/a"}, V{src + "/file.txt"}, dest, nullptr},
      {V{src + "/a/b"}, V{}, dest + "/inner", nullptr},  // two levels below, not inside
      {V{src + "/a"}, V{}, src + "/ab", nullptr},         // a name prefix is not a parent
  };
  for (const auto& c : cases) {
    Paths dirs(c.dirs), files(c.files);
    PromptScript script;
    const int result = ValidateCopyParams(nullptr, &dirs.list, &files.list, c.destination.c_str());
    if (!c.message) {
      EXPECT_EQ(result, 1) << c.destination;
      EXPECT_EQ(script.count(), 0u);
      continue;
    }
    EXPECT_EQ(result, 0) << c.message;
    ASSERT_EQ(script.count(), 1u) << c.message;
    EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Warning);
    EXPECT_EQ(script.requests()[0].title, "Message");
    EXPECT_EQ(script.requests()[0].text.toStdString(), c.message);
  }
  PromptScript script;
  // Null lists and a null destination are refused like empty ones. The script is there to take the
  // message, whose text is not checked.
  EXPECT_EQ(ValidateCopyParams(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(ConfirmDiskLocations, AsksOnlyForDiskRoots) {
  // A listed mount point other than "/" (the temporary folder is ordinary).
  std::string mount;
  std::vector<tagKEL_DISK_VOLUME> volumes;
  KEL_GetDiskVolumeList(&volumes);
  for (const auto& volume : volumes) {
    const std::string point = volume.rootPath;
    // If several mount points qualify, the last one listed is used. If none does, the string stays
    // empty and its row is skipped below.
    if (point != "/" && KEL_IsDiskRoot(point.c_str())) mount = point;
  }
  qrxtest::TempDir tree;
  using V = std::vector<std::string>;
  // One disk root among ordinary folders is enough to ask, and "//" counts as the root too.
  const struct {
    V dirs;
    QMessageBox::StandardButton answer;
    bool asked;
    int result;
  } cases[] = {
      {V{}, QMessageBox::No, false, 1},
      {V{tree.path(), tree / "x"}, QMessageBox::No, false, 1},
      {V{tree.path(), "/"}, QMessageBox::No, true, 0},
      {V{"//"}, QMessageBox::Yes, true, 1},
      {V{mount}, QMessageBox::No, true, 0},
  };
  for (const auto& c : cases) {
    // Matches just the row whose single path is the empty mount point. The row with no paths at
    // all has size 0 and still runs.
    if (c.dirs.size() == 1 && c.dirs[0].empty()) continue;  // no mount point listed
    Paths dirs(c.dirs);
    PromptScript script;
    // Set even where no question is expected. The answer there is No but the result must be 1, so
    // a needless question would show up in the result as well.
    script.Answer(c.answer);
    EXPECT_EQ(ConfirmDiskLocations(nullptr, &dirs.list, "moved"), c.result);
    ASSERT_EQ(script.count(), c.asked ? 1u : 0u);
    if (!c.asked) continue;
    const auto& request = script.requests()[0];
    EXPECT_EQ(request.title, "Message");
    EXPECT_EQ(request.text, "All directories, subdirectories and files in one or more\nof the "
                            "selected disks will be moved. Are you sure?");
    EXPECT_EQ(request.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(request.defaultButton, QMessageBox::No) << "Return alone never empties a disk";
  }
}

// The using declarations let the tests call the description builder with a buffer of their own and
// construct this class with the base constructor's arguments.
class CopyDlg : public KEL_QuorixCopyDlg {
 public:
  using KEL_QuorixCopyDlg::BuildSelectDescription;
  using KEL_QuorixCopyDlg::KEL_QuorixCopyDlg;
};

TEST(CopyDialog, DescriptionsAndButtons) {
  KEL_QuorConfigUser user(nullptr);
  const struct {
    unsigned long dirs, files;
    const char* text;
  } cases[] = {{2, 3, "2 Directories and 3 Files Selected For Copy"},
               {1, 1, "1 Directory and 1 File Selected For Copy"},
               {0, 4, "4 Files Selected For Copy"},
               {1, 0, "1 Directory Selected For Copy"},
               {0, 0, ""}};
  // A count of 1 takes the singular, a count of 0 drops its part together with the "and", and two
  // zeros leave the text empty.
  for (const auto& c : cases) {
    CopyDlg dialog(nullptr, KEL_ContextView(nullptr, &user), nullptr, c.dirs, c.files, nullptr, "Copy", "Copy", 15);
    EXPECT_STREQ(dialog.GetDescription(), c.text);
    EXPECT_EQ(dialog.findChild<KEL_QuorStatusLabel*>()->text().toStdString(), c.text);
  }
  // A long title is cut at a character boundary, never overrun.
  CopyDlg dialog(nullptr, KEL_ContextView(nullptr, &user), nullptr, 1, 0, "/tmp", "Copy", "Copy", 0);
  // The fixed text "1 Directory Selected For " takes 25 bytes and the first accented letter two
  // more, 27 in all. With the final zero, 29 leaves room for one further byte, half of the next
  // letter, which must be left out.
  char small[29];
  std::string accented;
  for (int i = 0; i < 20; ++i) accented += "\xC3\xA9";
  dialog.BuildSelectDescription(1, 0, small, sizeof small, accented.c_str());
  EXPECT_EQ(std::string(small), "1 Directory Selected For \xC3\xA9");  // no half character
  EXPECT_LT(std::string(small).size(), sizeof small);

  // This dialog was given 0 as its last argument, which disables the button; those in the loop
  // below are given 15 and have it enabled.
  EXPECT_FALSE(FindButton(&dialog, "Advanced Options ...")->isEnabled());
  EXPECT_EQ(dialog.GetDestinationEdit()->text(), "/tmp");
  EXPECT_EQ(dialog.minimumSize(), QSize(400, 154));

  const QImage floppy = QIcon(":/images/quor_floppy_disk_16px.png").pixmap(16, 16).toImage();
  const QImage play = QIcon(":/images/quor_play_16px.png").pixmap(16, 16).toImage();
  // Only the exact text "Save" gets the disk icon. A lower case letter or a trailing blank is
  // enough to fall back to the play icon.
  for (const char* text : {"Save", "save", "Save ", "Move"}) {
    CopyDlg withText(nullptr, KEL_ContextView(nullptr, &user), nullptr, 0, 1, nullptr, "Copy", text, 15);
    QAbstractButton* ok = FindButton(&withText, text);
    ASSERT_NE(ok, nullptr) << text;
    EXPECT_EQ(ok->icon().pixmap(16, 16).toImage(), std::string(text) == "Save" ? floppy : play) << text;
    EXPECT_TRUE(FindButton(&withText, "Advanced Options ...")->isEnabled());
  }
}

TEST(CopyDialog, OkChecksKeysAndGetData) {
  KEL_QuorConfigUser user(nullptr);
  qrxtest::TempDir tree;
  CopyDlg dialog(nullptr, KEL_ContextView(nullptr, &user), nullptr, 0, 1, nullptr, "Copy", "Copy", 15);
  QAbstractButton* ok = FindButton(&dialog, "Copy");
  {
    PromptScript script;
    // The field is still empty at the first click and names a folder that does not exist at the
    // second. Neither click may close the dialog.
    ok->click();
    dialog.GetDestinationEdit()->setText(QString::fromStdString(tree / "missing"));
    ok->click();
    ASSERT_EQ(script.count(), 2u);
    EXPECT_EQ(script.requests()[0].text, "Destination path is missing");
    EXPECT_EQ(script.requests()[1].text, "Destination directory does not exist");
    EXPECT_EQ(script.requests()[1].title, "Message");
    EXPECT_EQ(dialog.result(), 0);
  }
  // As typed, not normalised.
  const std::string typed = tree.path() + "//./";
  dialog.GetDestinationEdit()->setText(QString::fromStdString(typed));
  ok->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  KEL_ProcessOptions options;
  char destination[4096];
  EXPECT_EQ(dialog.GetData(&options, destination, sizeof destination), 1);
  EXPECT_EQ(std::string(destination), typed);
  EXPECT_EQ(options.GetShowProgress(), 1u);
  char tiny[5];
  dialog.GetData(&options, tiny, sizeof tiny);
  // A buffer of five bytes holds four characters and the final zero, so a longer path is cut and
  // still terminated.
  EXPECT_EQ(std::string(tiny), typed.substr(0, 4));

  // Return in the destination field presses the start button, which runs
  // the same checks; Escape rejects.
  {
    PromptScript script;
    CopyDlg keys(nullptr, KEL_ContextView(nullptr, &user), nullptr, 0, 1, nullptr, "Copy", "Copy", 15);
    keys.show();
    ASSERT_EQ(keys.focusWidget(), keys.GetDestinationEdit()) << "typing goes to the destination";
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The event goes straight to the widget, so the test does not depend on the window being
    // active on the desktop.
    QApplication::sendEvent(keys.focusWidget(), &press);
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].text, "Destination path is missing");
    EXPECT_TRUE(keys.isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(keys.GetDestinationEdit(), &escape);
    EXPECT_EQ(keys.result(), int(QDialog::Rejected));
    // Needed besides the result: Rejected is 0, which is also the result of a dialog not yet
    // closed, so just the visibility shows that Escape worked.
    EXPECT_FALSE(keys.isVisible());
  }

  // The browse button normalises the chosen folder; cancelling keeps the field.
  PromptScript script;
  // The answers are used in order, and the empty one stands for a cancelled chooser. The folder x
  // is not created, so "x/.." has to be resolved on the text alone.
  script.ChoosePath(tree.path() + "/x/..//");
  script.ChoosePath("");
  FindButton(&dialog, "...")->click();
  EXPECT_EQ(dialog.GetDestinationEdit()->text().toStdString(), tree.path());
  FindButton(&dialog, "...")->click();
  EXPECT_EQ(dialog.GetDestinationEdit()->text().toStdString(), tree.path());
  EXPECT_EQ(script.requests()[0].title, "Select Destination Directory");
  EXPECT_EQ(script.requests()[0].directory, "/");
}

TEST(CopyDialog, AdvancedOptionsEditTheDialogsOwnCopy) {
  KEL_QuorConfigUser user(nullptr);
  KEL_CopyOperation operation(&user);
  KEL_ProcessOptions callers;
  callers.SetRetryCount(2);
  CopyDlg dialog(nullptr, KEL_ContextView(nullptr, &user), &operation, 1, 0, "/tmp", "Copy", "Copy", 15);
  // Copies the caller's options into the dialog. From here on the caller's record must keep its 2
  // until GetData overwrites it.
  ASSERT_EQ(dialog.FillDialog(&callers), 1);

  // Accepted: the options dialog shows all four pages and writes its pages
  // back into the dialog's copy, not into the caller's record.
  QTimer::singleShot(0, [] {
    auto* options = dynamic_cast<KEL_ProcessOptionsDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->windowTitle(), "Advanced Options");
    EXPECT_EQ(options->GetTabs()->count(), 4);
    // The first spin box on the last page holds the retry count, as the 7 read back at the end
    // confirms.
    auto spins = options->GetTabs()->widget(3)->findChildren<QSpinBox*>();
    spins[0]->setValue(7);
    options->accept();
  });
  FindButton(&dialog, "Advanced Options ...")->click();
  EXPECT_EQ(callers.GetRetryCount(), 2u);

  // Cancelled: the change is dropped.
  QTimer::singleShot(0, [] {
    auto* options = dynamic_cast<KEL_ProcessOptionsDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(options, nullptr);
    options->GetTabs()->widget(3)->findChildren<QSpinBox*>()[0]->setValue(9);
    options->reject();
  });
  FindButton(&dialog, "Advanced Options ...")->click();

  char destination[64];
  // Writes into the caller's record for the first time. It must bring the accepted 7, neither the
  // original 2 nor the 9 from the cancelled round.
  dialog.GetData(&callers, destination, sizeof destination);
  EXPECT_EQ(callers.GetRetryCount(), 7u);
}

}  // namespace
