// The action properties dialog on real files of every action type, and the
// synchronisation input dialog's checks, buttons and save mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/sync/KEL_SyncOperation.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/sync/KEL_SyncOperationDlg.h"
#include "gui/sync/KEL_SyncPropDlg.h"
#include "tests/gui/organizer/OrganizerTestUtil.h"
#include "tests/gui/sync/SyncGuiFixture.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;
using synctest::AddAction;

// Checks two dialogs against real files and folders in a temporary directory: one displays a
// single synchronisation action, the other takes the source and destination directories. For the
// first, each case adds a record to a report, opens the dialog on it and compares the description
// and the rows, flattened to three strings each. The fixture's tests share one tree of folders,
// links and a plain file, drive the second dialog by buttons or keys, and then read the operation.
// In run mode, accepting already sets the operation's process mode, while the directories reach it
// through UpdateOperation().
std::vector<std::vector<std::string>> Rows(const KEL_SyncPropDlg& dlg) {
  std::vector<std::vector<std::string>> rows;
  QTreeWidget* list = dlg.GetList();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(),
                    item->text(2).toStdString()});
  }
  return rows;
}

TEST(SyncPropDlg, RowsPerTypeFromWhatIsOnDisk) {
  qrxtest::TempDir dir;
  const std::string src = dir.path() + "/src", dst = dir.path() + "/dst";
  const int64_t march = qrxtest::LocalEpoch(2009, 3, 5, 14, 7, 9);
  const int64_t june = qrxtest::LocalEpoch(2021, 6, 30, 23, 59, 58);
  // The two sides carry different times, so a row that took its time from the wrong side would not
  // match.
  qrxtest::WriteFileAt(src + "/both.txt", "s", march);
  qrxtest::WriteFileAt(dst + "/both.txt", "d", june);
  qrxtest::WriteFileAt(src + "/new.txt", "n", march);
  qrxtest::WriteFileAt(src + "/packed.txt", "p", march);
  qrxtest::WriteFileAt(dst + "/packed.txt.gz", "gz", june);
  qrxtest::WriteFileAt(dst + "/old.txt", "o", june);
  qrxtest::WriteFileAt(dst + "/olddir/x", "x", june);
  // Creating a file updates the time of the folder that holds it, so folder times are set only
  // after their contents exist. This folder gets March while its file has June: the expected row
  // can only come from the folder itself.
  qrxtest::SetFileTime(dst + "/olddir", march);
  qrxtest::SetFileTime(src, march);
  qrxtest::SetFileTime(dst, june);
  // The views' one date and time form (the C locale's here).
  const std::string m = "2009-03-05 14:07", j = "2021-06-30 23:59";
  const std::string gone = "Does not exist";

  KEL_QuorConfigUser user(nullptr);
  KEL_SyncReport report(nullptr, &user);
  // A null source or dest becomes path id -1 in AddAction(); other values are appended to the
  // temporary directory. Empty rows mean that the dialog lists nothing for that type.
  struct Case {
    uint32_t type;
    const char* source;
    const char* dest;
    std::string name;
    int gz;
    std::string description;
    std::vector<std::vector<std::string>> rows;
  };
  // Types 3 and 4 report the folder to be created as "Does not exist" although both /src and /dst
  // are on disk here, so that row follows from the action type and not from a lookup. Type 5 has a
  // description but no rows, even though src/new.txt exists.
  const std::vector<Case> cases = {
      {1, "/src", "/dst", "both.txt", 0, "Update Destination File",
       {{"Source", src + "/both.txt", m}, {"Destination", dst + "/both.txt", j}}},
      {1, "/src", "/dst", "new.txt", 0, "Update Destination File",
       {{"Source", src + "/new.txt", m}, {"Destination", gone, ""}}},
      // A compressed copy looks for its plain name on the destination side.
      {1, "/src", "/dst", "packed.txt", 1, "Update Destination File",
       {{"Source", src + "/packed.txt", m}, {"Destination", gone, ""}}},
      {2, "/src", "/dst", "both.txt", 0, "Update Source File",
       {{"Source", src + "/both.txt", m}, {"Destination", dst + "/both.txt", j}}},
      {3, "/src", "/dst", "", 0, "Create Source Directory",
       {{"Source", gone, ""}, {"Destination", dst, j}}},
      {4, "/src", "/dst", "", 0, "Create Destination Directory",
       {{"Source", src, m}, {"Destination", gone, ""}}},
      {6, nullptr, "/dst", "old.txt", 0, "Delete Destination File",
       {{"Source", gone, ""}, {"Destination", dst + "/old.txt", j}}},
      {6, nullptr, "/dst", "vanished.txt", 0, "Delete Destination File",
       {{"Source", gone, ""}, {"Destination", gone, ""}}},
      {8, nullptr, "/dst/olddir", "", 0, "Delete Destination Directory",
       {{"Source", gone, ""}, {"Destination", dst + "/olddir", m}}},
      // A folder is shown without looking for it: a missing one has no time.
      {8, nullptr, "/dst/nowhere", "", 0, "Delete Destination Directory",
       {{"Source", gone, ""}, {"Destination", dst + "/nowhere", ""}}},
      {5, "/src", nullptr, "new.txt", 0, "Delete Source File", {}},
      {0, nullptr, nullptr, "", 0, "Cancel Action", {}},
      {7, nullptr, nullptr, "", 0, "Invalid Action Type", {}},
      {42, nullptr, nullptr, "", 0, "Invalid Action Type", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description + " " + c.name);
    // Each full() result is a temporary that lives until the end of the AddAction() statement,
    // which keeps its c_str() valid for the call. The null test comes first, since an empty string
    // would be looked up as a path instead of giving id -1.
    auto full = [&](const char* side) { return side ? dir.path() + side : std::string(); };
    tagKEL_SYNC_ACTION* a = AddAction(&report, c.type, c.source ? full(c.source).c_str() : nullptr,
                                      c.dest ? full(c.dest).c_str() : nullptr, c.name, 1, c.gz);
    KEL_SyncPropDlg dlg(nullptr, &report, a);
    EXPECT_EQ(dlg.windowTitle(), "Synchronization Action Properties");
    EXPECT_EQ(dlg.GetStatusLabel()->text().toStdString(), c.description);
    EXPECT_EQ(dlg.GetStatusLabel()->styleSheet(),
              KEL_QuorStatusLabel::BuildStyleSheet(KEL_STATUS_INFO, 13, 1));
    EXPECT_EQ(Rows(dlg), c.rows);
  }
  // Close has the focus and accepts, by Return as by a click.
  tagKEL_SYNC_ACTION* a = report.GetFirstAction();
  // It doesn't matter which record is shown from here on: the checks concern the headers, the
  // focus and how the dialog closes.
  KEL_SyncPropDlg dlg(nullptr, &report, a);
  QTreeWidget* list = dlg.GetList();
  EXPECT_EQ(list->headerItem()->text(1), "File Name");
  EXPECT_EQ(list->headerItem()->text(2), "Last Modified");
  dlg.show();
  QWidget* focused = qrxtest::Focused(&dlg);
  EXPECT_EQ(focused, dlg.GetCloseButton());
  // The key goes to the widget that really has the focus, not straight to the button, so a
  // misplaced focus would show in the result as well.
  QTest::keyClick(focused, Qt::Key_Return);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_FALSE(dlg.isVisible());
}

// Member order matters: user_ is a reference into the configuration obtained from context_, so
// context_ has to be declared, and thus built, before it.
class SyncOperationDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = dir_.path() + "/data";
    // A failed assertion in SetUp() keeps the test body from running, so no test works on a
    // half-built tree.
    ASSERT_EQ(mkdir(source_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((source_ + "/inner").c_str(), 0755), 0);
    // Differs from the source folder by case only. On a file system that ignores case this mkdir()
    // fails, because the name is already taken.
    ASSERT_EQ(mkdir((dir_.path() + "/Data").c_str(), 0755), 0);
    ASSERT_EQ(symlink(source_.c_str(), (dir_.path() + "/link").c_str()), 0);
    dir_.WriteFile("file", "a file");
    // symlink() doesn't check its target, so this creates a link that exists while the path it
    // leads to does not.
    ASSERT_EQ(symlink("nowhere", (dir_.path() + "/dangling").c_str()), 0);
    ASSERT_EQ(mkdir((dir_.path() + "/out2").c_str(), 0755), 0);
    // A relative target is resolved from the link's own folder, so this leads to the out2 made
    // just before.
    ASSERT_EQ(symlink("out2", (dir_.path() + "/outlink").c_str()), 0);
  }
  qrxtest::TempDir dir_;
  std::string source_;
  KEL_AppContext context_;
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
};

// Each case is run twice, once through the preview button and once through the main one, and both
// have to apply the same checks with the same wording.
TEST_F(SyncOperationDlgTest, ChecksInOrderThenPreviewOrSync) {
  const std::string d = dir_.path();
  // Opening a FIFO for reading blocks until a writer appears, so a check that opened the
  // destination, rather than asking for its type, would hang on this case.
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string source, dest;
    std::string message;  // empty: accepted
  };
  // Comparing typed strings is not enough. In "dot segments", x does not exist, yet /./x/../data
  // has to reduce to /data. For /link/new, the link is resolved to the source and the still absent
  // "new" is placed below it, which makes it inside. In contrast, data-copy starts with the text
  // of data but is a sibling, so it is accepted. A destination may be absent, but its parent must
  // exist: /out passes and /gone/out does not.
  const std::vector<Case> cases = {
      {"both empty", "", "", "Source directory is missing."},
      {"no destination", source_, "", "Destination directory is missing."},
      {"no source", "", d + "/out", "Source directory is missing."},
      {"identical", source_, source_, "Source and destination directories are identical."},
      {"trailing slash", source_, source_ + "/", "Source and destination directories are identical."},
      {"dot segments", source_, d + "/./x/../data", "Source and destination directories are identical."},
      {"link to the source", source_, d + "/link", "Source and destination directories are identical."},
      {"missing source", d + "/none", d + "/out",
       "The specified source directory (" + d + "/none) does not exist."},
      {"destination inside", source_, source_ + "/inner/copy",
       "The destination directory is located inside the source directory."},
      {"destination inside through a link", source_, d + "/link/new",
       "The destination directory is located inside the source directory."},
      {"source inside", source_ + "/inner", source_,
       "The source directory is located inside the destination directory."},
      {"missing destination", source_, d + "/out", ""},
      {"missing destination and its parent", source_, d + "/gone/out",
       "The destination directory (" + d + "/gone/out) cannot be made: " + d +
           "/gone does not exist."},
      {"destination a FIFO", source_, d + "/fifo",
       "The specified destination directory (" + d + "/fifo) is not a directory."},
      {"destination a file", source_, d + "/file",
       "The specified destination directory (" + d + "/file) is not a directory."},
      {"destination a link leading nowhere", source_, d + "/dangling",
       "The specified destination directory (" + d + "/dangling) is not a directory."},
      {"destination a link to a folder", source_, d + "/outlink", ""},
      {"destination below a file", source_, d + "/file/out",
       "The destination directory (" + d + "/file/out) cannot be made: " + d +
           "/file: Not a directory."},
      {"name sharing a prefix", source_, source_ + "-copy", ""},
      {"case differs", source_, d + "/Data", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool preview : {false, true}) {
      KEL_SyncOperation op(&user_);
      // Neither button stores 1: preview gives 0 and sync gives 2. A value still at 1 therefore
      // proves that a refusal left the operation alone.
      op.SetProcessMode(1);
      KEL_SyncOperationDlg dlg(nullptr, context_, &op, nullptr, 0);
      dlg.GetSourceEdit()->setText(QString::fromStdString(c.source));
      dlg.GetDestEdit()->setText(QString::fromStdString(c.dest));
      PromptScript prompts;
      dlg.show();
      (preview ? dlg.GetPreviewButton() : dlg.GetMainButton())->click();
      if (c.message.empty()) {
        EXPECT_EQ(prompts.count(), 0u);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // Read before UpdateOperation(), so the mode must have been set by the click itself.
        EXPECT_EQ(op.GetProcessMode(), preview ? 0u : 2u);
        dlg.UpdateOperation();
        // The directories are stored as typed, not in the resolved form used for the checks:
        // /outlink stays /outlink and does not become /out2.
        EXPECT_EQ(op.GetSourceDirectory(), c.source);
        EXPECT_EQ(op.GetDestDirectory(), c.dest);
      } else {
        // Fatal, because the lines below index the first request, which would be out of range if
        // no prompt had come.
        ASSERT_EQ(prompts.count(), 1u);
        EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
        EXPECT_EQ(prompts.requests()[0].title, "Message");
        EXPECT_EQ(prompts.requests()[0].buttons, QMessageBox::Ok);
        EXPECT_EQ(prompts.requests()[0].text.toStdString(), c.message);
        // A refusal keeps the dialog on screen so that the user can correct the path; only an
        // accepted one closes it.
        EXPECT_TRUE(dlg.isVisible()) << "stays open";
        EXPECT_EQ(op.GetProcessMode(), 1u);
      }
    }
  }
}

// The last constructor argument selects the layout: 0, as here, is for running and has no mode
// box, while 1 is for saving a command.
TEST_F(SyncOperationDlgTest, RunModeLayoutFocusBrowsingAndCancel) {
  KEL_SyncOperation op(&user_);
  // Serves two checks: the new dialog must not copy this value into its destination field, and it
  // must still be there after Escape.
  op.SetDestDirectory("/kept");
  KEL_SyncOperationDlg dlg(nullptr, context_, &op, source_.c_str(), 0);
  EXPECT_EQ(dlg.windowTitle(), "Synchronize Files and Directories");
  EXPECT_EQ(dlg.GetSourceEdit()->text().toStdString(), source_);
  EXPECT_EQ(dlg.GetDestEdit()->text(), "") << "only the source field is filled";
  EXPECT_EQ(dlg.GetModeCombo(), nullptr);
  EXPECT_EQ(dlg.GetStatusLabel()->text(), "Enter Directories to Synchronize");
  EXPECT_EQ(dlg.GetSourceEdit()->maxLength(), 2048);
  // The ampersand marks the shortcut letter in a Qt button text; removing it leaves the check
  // independent of which letter is chosen.
  EXPECT_EQ(dlg.GetMainButton()->text().remove('&'), "Sync");
  dlg.show();
  // The source came with the dialog: the destination is typed at once.
  EXPECT_EQ(qrxtest::Focused(&dlg), dlg.GetDestEdit());

  // Browsing starts at the root; the choice is normalised; a cancel keeps
  // the field.
  PromptScript prompts;
  // The path has a segment that doesn't exist and a trailing slash: /x/../Data/ has to arrive in
  // the field as /Data.
  prompts.ChoosePath(dir_.path() + "/x/../Data/");
  // Both fields have a button with this text; the title checked below confirms that the one found
  // belongs to the source.
  qrxtest::FindButton(&dlg, "...")->click();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Folder);
  EXPECT_EQ(prompts.requests()[0].title, "Select Source Directory");
  EXPECT_EQ(prompts.requests()[0].directory, "/");
  EXPECT_EQ(dlg.GetSourceEdit()->text().toStdString(), dir_.path() + "/Data");
  // Only one path was scripted, so this second request gets no choice and the empty destination
  // field has to stay empty.
  dlg.BrowseDestDirectory();
  EXPECT_EQ(prompts.requests()[1].title, "Select Destination Directory");
  EXPECT_EQ(dlg.GetDestEdit()->text(), "");

  // Escape rejects and writes nothing.
  QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Escape);
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  // The source field was changed by browsing before Escape, yet the operation still has its old
  // destination: edits stay in the widgets until UpdateOperation() is called.
  EXPECT_STREQ(op.GetDestDirectory(), "/kept");

  // Return on the focused Cancel cancels, even with valid fields.
  KEL_SyncOperationDlg second(nullptr, context_, &op, source_.c_str(), 0);
  second.GetDestEdit()->setText(QString::fromStdString(dir_.path() + "/out"));
  second.show();
  // Both fields are valid at this point, so if Return went to another button the dialog would be
  // accepted. That makes the Rejected result a real test of the focused button.
  second.GetCancelButton()->setFocus();
  QTest::keyClick(qrxtest::Focused(&second), Qt::Key_Return);
  EXPECT_EQ(second.result(), QDialog::Rejected);
  EXPECT_FALSE(second.isVisible());
  // Still the two folder requests from above: neither way of cancelling may validate the fields or
  // raise a warning.
  EXPECT_EQ(prompts.count(), 2u);
}

// The first field still empty has the focus as the dialog opens: a path
// typed at once lands there, and Return asks for the preview of it.
TEST_F(SyncOperationDlgTest, TypedPathsLandInTheFirstEmptyField) {
  const std::string out = dir_.path() + "/out";
  const struct {
    const char* name;
    const char* source;  // given to the dialog
    std::vector<std::string> typed;  // Tab between fields
    std::string wantSource, wantDest;
  } cases[] = {
      {"source given", source_.c_str(), {out}, source_, out},
      {"nothing given", nullptr, {source_, out}, source_, out},
  };
  // With a source given, one path is typed and the loop sends no Tab. With none given, the first
  // path goes into the source field, two Tabs follow, and the second path goes into the
  // destination. Both runs must end with the same two directories.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KEL_SyncOperation op(&user_);
    KEL_SyncOperationDlg dlg(nullptr, context_, &op, c.source, 0);
    dlg.show();
    PromptScript prompts;
    for (size_t i = 0; i < c.typed.size(); ++i) {
      if (i) {
        // Past the source's browse button to the destination.
        QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Tab);
        QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Tab);
      }
      // The keys go to whatever has the focus, so a wrong opening focus or a changed Tab order
      // puts the text elsewhere and the directories compared at the end differ.
      QTest::keyClicks(qrxtest::Focused(&dlg), QString::fromStdString(c.typed[i]));
    }
    QTest::keyClick(qrxtest::Focused(&dlg), Qt::Key_Return);
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(op.GetProcessMode(), 0u) << "Return in a field asks for the preview";
    dlg.UpdateOperation();
    EXPECT_EQ(op.GetSourceDirectory(), c.wantSource);
    EXPECT_EQ(op.GetDestDirectory(), c.wantDest);
  }
}

TEST_F(SyncOperationDlgTest, SaveModeComboDecidesTheStoredMode) {
  // Mode 1 has no entry in the box and is shown as index 0, like mode 0. Only mode 2 is shown as
  // index 1.
  for (uint32_t stored : {0u, 2u, 1u}) {
    SCOPED_TRACE(stored);
    KEL_SyncOperation op(&user_);
    op.SetSourceDirectory(source_.c_str());
    op.SetDestDirectory((dir_.path() + "/out").c_str());
    op.SetProcessMode(stored);
    KEL_SyncOperationDlg dlg(nullptr, context_, &op, nullptr, 1);
    ASSERT_NE(dlg.GetModeCombo(), nullptr);
    EXPECT_EQ(dlg.GetPreviewButton(), nullptr);
    EXPECT_EQ(dlg.GetMainButton()->text().remove('&'), "Save");
    EXPECT_EQ(dlg.GetModeCombo()->count(), 2);
    EXPECT_EQ(dlg.GetModeCombo()->itemText(0), "Sync With Preview");
    EXPECT_EQ(dlg.GetModeCombo()->itemText(1), "Sync Without Preview");
    // Read before FillDialog(): the constructor alone does not take over the operation's mode, so
    // even a stored 2 shows index 0 here.
    EXPECT_EQ(dlg.GetModeCombo()->currentIndex(), 0) << "a new command";
    dlg.FillDialog();
    EXPECT_EQ(dlg.GetModeCombo()->currentIndex(), stored == 2 ? 1 : 0);
    EXPECT_EQ(dlg.GetSourceEdit()->text().toStdString(), source_);
    // Save validates and accepts; the combo gives the saved mode.
    dlg.GetModeCombo()->setCurrentIndex(stored == 2 ? 0 : 1);
    PromptScript prompts;
    dlg.GetMainButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    dlg.UpdateOperation();
    // The box was moved to the other entry before saving, so the result always differs from the
    // stored mode: 2 is shown as index 1, switched to 0 and saved as 0, while 0 and 1 are shown as
    // index 0, switched to 1 and saved as 2.
    EXPECT_EQ(op.GetProcessMode(), stored == 2 ? 0u : 2u);
  }
}

}  // namespace
