// The bookmark name dialog (add and edit mode) and the manage dialog over a
// real user configuration and real folders.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/config/KEL_QuorBookmark.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/appoptions/KEL_QuorixOptionsTabS.h"
#include "gui/bookmarks/KEL_BookmarkDlg.h"
#include "gui/bookmarks/KEL_BookmarksDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::TempDir;

// Returns a pointer into the configuration, which the caller must not delete, or null when no
// bookmark has exactly this name; case counts.
KEL_QuorBookmark* Find(KEL_QuorConfigUser* user, const char* name) {
  KEL_QuorBookmark* bookmark = nullptr;
  return user->GetBookmark(name, &bookmark) ? bookmark : nullptr;
}

// Names in stored order. Separators are included and appear under their own name, a row of dashes.
std::vector<std::string> Names(KEL_QuorConfigUser* user) {
  std::vector<std::string> names;
  for (auto* node = user->GetBookmarks()->GetHead(); node; node = node->GetNext())
    names.push_back(node->GetItem()->GetName());
  return names;
}

// The name a separator is stored under, 36 dashes; the manage dialog shows the same text in its
// name column.
const std::string kDashes(36, '-');

TEST(BookmarkDefaultName, ComputerRootDiskRootAndLongPaths) {
  // The lengths sit around the limit. 127 bytes stay whole, 128 bytes already get " ..." although
  // nothing is dropped, and 200 bytes are cut to the first 128.
  const std::string p127 = "/" + std::string(126, 'a');
  const std::string p128 = "/" + std::string(127, 'b');
  const std::string p200 = "/" + std::string(199, 'c');
  // Byte 128 falls inside a two-byte character: the cut steps back to 127.
  const std::string wide = "/" + std::string(126, 'd') + "\xC3\xA9" + std::string(20, 'e');
  // The two flags choose the form of the name: root gives a fixed text, disk puts "Disk " before
  // the path, and with neither the path itself is used and may be shortened.
  struct Case {
    int root, disk;
    std::string path, expected;
  } cases[] = {
      {1, 0, "\\", "Computer Home"},
      {0, 1, "/", "Disk /"},
      {0, 1, "/mnt/usb", "Disk /mnt/usb"},
      {0, 0, "/home/user", "/home/user"},
      {0, 0, p127, p127},
      {0, 0, p128, p128 + " ..."},
      {0, 0, p200, p200.substr(0, 128) + " ..."},
      {0, 0, wide, wide.substr(0, 127) + " ..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KEL_BookmarkDefaultName(c.root, c.disk, c.path.c_str()), c.expected) << c.path;
  }
  // 128 bytes kept plus the four of " ..." make 132.
  EXPECT_EQ(KEL_BookmarkDefaultName(0, 0, p200.c_str()).size(), 132u);
}

class BookmarkDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writing the file creates the folder that Photos points to, which the location check needs.
    // The file itself later serves as a path that exists but is not a folder.
    dir.WriteFile("photos/keep", "");
    user.AddBookmark("Photos", (dir / "photos").c_str(), nullptr);
    user.AddBookmark("Music", "/", nullptr);
  }
  // Accept() on an edit dialog with these fields: the refusal text shown,
  // empty when it was accepted.
  std::string Edit(const std::string& name, const std::string& location) {
    // Has to be in place before Accept(), so that a refusal is recorded here instead of waiting
    // for a user.
    qrxtest::PromptScript prompts;
    // Passing the bookmark as the last argument selects edit mode, which has a location field;
    // null selects add mode.
    KEL_BookmarkDlg dialog(nullptr, &user, "Photos", Find(&user, "Photos")->GetAddress(),
                           Find(&user, "Photos"));
    dialog.GetNameEdit()->setText(QString::fromStdString(name));
    dialog.GetLocationEdit()->setText(QString::fromStdString(location));
    // Called directly without exec(), so the outcome is read from result(), which stays at
    // Rejected until the dialog is accepted.
    dialog.Accept();
    if (prompts.count() == 0) {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      return {};
    }
    EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
    EXPECT_EQ(prompts.requests()[0].title, "Message");
    EXPECT_NE(dialog.result(), QDialog::Accepted) << "a refusal keeps the dialog open";
    return prompts.requests()[0].text.toStdString();
  }

  TempDir dir;
  KEL_QuorConfigUser user{nullptr};
};

// The name is checked before the location: missing, then too long, then duplicate. Rows with two
// faults fix that order, as "Music" with /no/such/place must report the duplicate.
TEST_F(BookmarkDialog, EditModeChecksInOrder) {
  const std::string photos = dir / "photos";
  // An empty or 5001-byte location is "invalid", while a missing path or a plain file "does not
  // exist". The lone backslash is accepted without being a folder on disk. The name limit counts
  // bytes: 255 pass and 256 are refused.
  struct Case {
    std::string name, location, refusal;
  } cases[] = {
      {"", photos, "Bookmark name is missing."},
      {"", "/no/such/place", "Bookmark name is missing."},
      {std::string(256, 'n'), photos, "The bookmark name is too long (at most 255 bytes)."},
      {std::string(255, 'n'), photos, ""},
      {"Music", photos, "Duplicate Bookmark Name - Music"},
      {"Music", "/no/such/place", "Duplicate Bookmark Name - Music"},
      {"music", photos, ""},  // names differ in case: distinct
      {"Photos", photos, ""},  // unchanged name passes the duplicate check
      {"Photos", "\\", ""},
      {"Photos", "/", ""},
      {"Photos", photos + "/../photos/", ""},
      {"Photos", "", "The specified file system location is invalid."},
      {"Photos", "/" + std::string(5000, 'x'), "The specified file system location is invalid."},
      {"Photos", dir / "gone", "The specified file system location does not exist."},
      {"Photos", dir / "photos/keep", "The specified file system location does not exist."},
  };
  for (const Case& c : cases) {
    // Names and locations are cut in the failure message, since some cases run to hundreds or
    // thousands of bytes.
    EXPECT_EQ(Edit(c.name, c.location), c.refusal) << c.name.substr(0, 20) << " @ " << c.location.substr(0, 40);
  }
  // Accept() only validates, and storing is left to the caller. That also keeps the cases
  // independent, because an accepted new name never reaches the configuration.
  EXPECT_EQ(Names(&user), (std::vector<std::string>{"Photos", "Music"})) << "the dialog changes nothing";
}

TEST_F(BookmarkDialog, LongValidLocationIsAccepted) {
  // Beyond the short buffer a location once had, well within a path's limit.
  std::string relative;
  // Six folder names of 60 letters, each with a slash, give 366 bytes below the temporary folder.
  // No single name comes near the usual 255-byte limit for one path component.
  for (int i = 0; i < 6; ++i) relative += std::string(60, 'a' + i) + "/";
  dir.WriteFile(relative + "keep", "");
  EXPECT_EQ(Edit("Photos", dir / relative), "");
}

TEST_F(BookmarkDialog, AddModeRefusesExistingNamesOnly) {
  // Each row passes a location that does not exist, and the new names are still accepted, so add
  // mode does not check it. "PHOTOS" passes because names are compared with case.
  struct Case {
    std::string name, refusal;
  } cases[] = {
      {"", "Bookmark name is missing."},
      {"Photos", "Unable to create bookmark.\nBookmark 'Photos' already exists"},
      {"PHOTOS", ""},
      {"New", ""},
  };
  for (const Case& c : cases) {
    qrxtest::PromptScript prompts;
    KEL_BookmarkDlg dialog(nullptr, &user, c.name.c_str(), "/no/such/place", nullptr);
    EXPECT_EQ(dialog.GetLocationEdit(), nullptr) << "no location in add mode";
    EXPECT_EQ(dialog.windowTitle(), "Enter Bookmark Name");
    dialog.Accept();
    // No prompt is mapped to an empty string, so one comparison covers both accepted and refused
    // names.
    EXPECT_EQ(prompts.count() ? prompts.requests()[0].text.toStdString() : std::string(), c.refusal);
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.refusal.empty()) << c.name;
  }
}

TEST_F(BookmarkDialog, KeysReturnAcceptsEscapeRejects) {
  {
    KEL_BookmarkDlg dialog(nullptr, &user, "Fresh", "/", nullptr);
    QWidget* focused = qrxtest::Focused(&dialog);
    EXPECT_EQ(focused, dialog.GetNameEdit());
    // The key goes to the name field, not to the OK button, so this shows that Return works while
    // typing.
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetName(), "Fresh");
  }
  {
    qrxtest::PromptScript prompts;
    // The name is already taken, so Return has to end in a refusal that leaves the dialog open for
    // the Escape that follows.
    KEL_BookmarkDlg dialog(nullptr, &user, "Photos", "/", nullptr);
    QTest::keyClick(qrxtest::Focused(&dialog), Qt::Key_Return);
    EXPECT_EQ(prompts.count(), 1u) << "Return runs the same checks";
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(qrxtest::Focused(&dialog), Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
}

// The capture dialog's key is written to the bookmark as soon as it is confirmed, not held until
// this dialog is accepted. Cancelling afterwards therefore does not take it back.
TEST_F(BookmarkDialog, ShortcutSetInsideStaysAfterCancel) {
  KEL_QuorBookmark* photos = Find(&user, "Photos");
  KEL_BookmarkDlg dialog(nullptr, &user, photos->GetName(), photos->GetAddress(), photos);
  ASSERT_NE(dialog.GetShortcutButton(), nullptr);
  // Set up first, because SetShortcut() opens the capture dialog and does not return until it is
  // closed.
  qrxtest::AnswerNextModal([](QDialog* modal) {
    auto* capture = dynamic_cast<KEL_ShortcutDlg*>(modal);
    ASSERT_NE(capture, nullptr);
    QTest::keyClick(capture, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    capture->GetOkButton()->click();
  });
  dialog.SetShortcut();
  EXPECT_STREQ(photos->GetShortcut(), "Ctrl+Shift+K");
  dialog.reject();
  EXPECT_STREQ(photos->GetShortcut(), "Ctrl+Shift+K");
}

// The tests address rows by position: 0 is Home, 1 is A, 2 is the separator and 3 is B. Changing
// the setup order breaks their row numbers.
class ManageDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.WriteFile("a/keep", "");
    dir.WriteFile("b/keep", "");
    user.AddBookmark("Home", "\\", "Ctrl+1");
    user.AddBookmark("A", (dir / "a").c_str(), nullptr);
    user.AddBookmarkSeparator();
    user.AddBookmark("B", (dir / "b").c_str(), nullptr);
  }
  QTreeWidgetItem* Select(KEL_BookmarksDlg* dialog, int row) {
    QTreeWidgetItem* item = dialog->GetTree()->topLevelItem(row);
    dialog->GetTree()->setCurrentItem(item);
    item->setSelected(true);
    return item;
  }
  // A tree keeps its current item and its selection apart, so a current row that is not selected
  // counts as none and gives -1.
  static int SelectedRow(KEL_BookmarksDlg* dialog) {
    QTreeWidgetItem* item = dialog->GetTree()->currentItem();
    return item && item->isSelected() ? dialog->GetTree()->indexOfTopLevelItem(item) : -1;
  }

  TempDir dir;
  KEL_QuorConfigUser user{nullptr};
};

TEST_F(ManageDialog, RowsCarryIdsAndSeparatorsShowDashes) {
  KEL_BookmarksDlg dialog(nullptr, &user);
  QTreeWidget* tree = dialog.GetTree();
  ASSERT_EQ(tree->topLevelItemCount(), 4);
  EXPECT_EQ(tree->headerItem()->text(2), "Path");
  EXPECT_EQ(tree->topLevelItem(0)->text(1), "Home");
  EXPECT_EQ(tree->topLevelItem(0)->text(2), "\\");
  EXPECT_EQ(tree->topLevelItem(0)->text(3), "Ctrl+1");
  EXPECT_EQ(tree->topLevelItem(2)->text(0), " --");
  EXPECT_EQ(tree->topLevelItem(2)->text(1).toStdString(), kDashes);
  int row = 0;
  // Walks the stored list and the tree in step, which checks the order as well as the ids.
  // Separators share one name, so a name alone could not tie a row to its bookmark.
  for (auto* node = user.GetBookmarks()->GetHead(); node; node = node->GetNext(), ++row) {
    EXPECT_EQ(tree->topLevelItem(row)->data(0, Qt::UserRole).toULongLong(), node->GetItem()->GetId());
  }
  EXPECT_EQ(qrxtest::Focused(&dialog), dialog.GetCancelButton());
  dialog.resize(700, 300);
  // The path column gets the dialog's width less 280, here 420 pixels.
  EXPECT_EQ(tree->columnWidth(2), 700 - 280);
}

TEST_F(ManageDialog, MovesAtTheEndsChangeNothingAndKeepTheRow) {
  KEL_BookmarksDlg dialog(nullptr, &user);
  const std::vector<std::string> start = {"Home", "A", kDashes, "B"};
  // The moves run one after another on the same list. Moving row 1 up puts A before Home and the
  // next case undoes it; the separator then goes below B and comes back. The selection follows the
  // moved entry, and at either end both order and selection stay put.
  struct Case {
    int row, up;
    std::vector<std::string> order;
    int selected;
  } cases[] = {
      {0, 1, start, 0},
      {3, 0, start, 3},
      {1, 1, {"A", "Home", kDashes, "B"}, 0},
      {0, 0, start, 1},
      {2, 0, {"Home", "A", "B", kDashes}, 3},
      {3, 1, start, 2},
  };
  for (const Case& c : cases) {
    Select(&dialog, c.row);
    c.up ? dialog.MoveUp() : dialog.MoveDown();
    EXPECT_EQ(Names(&user), c.order) << c.row << (c.up ? " up" : " down");
    EXPECT_EQ(SelectedRow(&dialog), c.selected);
  }
}

TEST_F(ManageDialog, NothingSelectedIsToldPerAction) {
  // A newly opened dialog has no selected row, so each of the four buttons must prompt instead of
  // acting.
  KEL_BookmarksDlg dialog(nullptr, &user);
  qrxtest::PromptScript prompts;
  dialog.GetUpButton()->click();
  dialog.GetDownButton()->click();
  dialog.GetDeleteButton()->click();
  dialog.GetEditButton()->click();
  ASSERT_EQ(prompts.count(), 4u);
  const char* texts[] = {"Select a bookmark to move", "Select a bookmark to move",
                         "Select a bookmark to delete", "Select a bookmark to edit"};
  // Requests are recorded in click order, so each index matches its button; both move buttons
  // share one text.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(prompts.requests()[i].kind, KEL_GuiPrompt::Information);
    EXPECT_EQ(prompts.requests()[i].text.toStdString(), texts[i]);
  }
  EXPECT_EQ(user.GetBookmarks()->GetHead()->GetItem()->GetName(), std::string("Home"));
}

TEST_F(ManageDialog, DeleteWithoutAskingAndSeparatorsAppend) {
  KEL_BookmarksDlg dialog(nullptr, &user);
  qrxtest::PromptScript prompts;
  Select(&dialog, 1);
  dialog.Delete();
  EXPECT_EQ(prompts.count(), 0u);
  EXPECT_EQ(Names(&user), (std::vector<std::string>{"Home", kDashes, "B"}));
  // The first row is selected to show that a new separator goes to the end of the list, not next
  // to the selection. With one row deleted and one added, the tree is back at four.
  Select(&dialog, 0);
  dialog.AddSeparator();
  EXPECT_EQ(Names(&user), (std::vector<std::string>{"Home", kDashes, "B", kDashes}));
  EXPECT_EQ(dialog.GetTree()->topLevelItemCount(), 4);
  // The context menu's entries, top to bottom.
  std::unique_ptr<QMenu> menu(dialog.BuildContextMenu());
  // Menu separators are written as "-", so the grouping of the entries is checked along with their
  // order.
  QStringList entries;
  for (QAction* action : menu->actions())
    entries << (action->isSeparator() ? "-" : KEL_PlainButtonText(action->text()));
  EXPECT_EQ(entries, (QStringList{"Edit Bookmark ...", "-", "Move Up", "Move Down", "-", "Add Separator",
                                  "-", "Delete"}));
}

TEST_F(ManageDialog, EditStoresNormalisedLocationAndFilesTheNewName) {
  KEL_BookmarksDlg dialog(nullptr, &user);
  // The two roots are stored as typed. A real path is normalised: "b/../a/" loses its detour and
  // its trailing slash and becomes the folder a.
  struct Case {
    std::string location, stored;
  } cases[] = {
      {"\\", "\\"},
      {"/", "/"},
      {dir / "b/../a/", dir / "a"},
  };
  int round = 0;
  for (const Case& c : cases) {
    // Every round edits the same row, so a fresh name (Renamed0, Renamed1, Renamed2) keeps the
    // lookup from succeeding on a name left by an earlier round.
    const std::string name = "Renamed" + std::to_string(round++);
    // Needed in each round, because an edit leaves no row selected, as the last check in the loop
    // shows.
    Select(&dialog, 1);
    // Capturing by reference is sound because the callback runs inside EditBookmark() below,
    // before name and c go out of scope.
    qrxtest::AnswerNextModal([&](QDialog* modal) {
      auto* edit = dynamic_cast<KEL_BookmarkDlg*>(modal);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->windowTitle(), "Edit Bookmark");
      edit->GetNameEdit()->setText(QString::fromStdString(name));
      edit->GetLocationEdit()->setText(QString::fromStdString(c.location));
      edit->GetOkButton()->click();
    });
    dialog.EditBookmark();
    // Looked up again by name, which shows that the bookmark was refiled and not just relabelled
    // in the tree.
    KEL_QuorBookmark* renamed = Find(&user, name.c_str());
    ASSERT_NE(renamed, nullptr) << "found under its new name";
    EXPECT_EQ(std::string(renamed->GetAddress()), c.stored);
    EXPECT_EQ(dialog.GetTree()->topLevelItem(1)->text(2).toStdString(), c.stored);
    EXPECT_EQ(SelectedRow(&dialog), -1);
  }
  EXPECT_EQ(Find(&user, "A"), nullptr) << "the old name no longer finds it";
  // A separator row opens nothing (no modal is answered, so none may show).
  Select(&dialog, 2);
  // If this opened a dialog, the call would block, so returning at all is part of the check.
  dialog.BookmarkClicked(dialog.GetTree()->topLevelItem(2), 1);
  EXPECT_EQ(Names(&user)[2], kDashes);
}

TEST_F(ManageDialog, Gallery) {
  KEL_BookmarksDlg dialog(nullptr, &user);
  Select(&dialog, 1);
  // Only the helper's success is asserted; the picture is not compared with anything here.
  EXPECT_TRUE(qrxtest::SaveToGallery(&dialog, "bookmarks_manage_dlg"));
  // Add mode with a path as the suggested name, so the picture shows the dialog without a location
  // field.
  KEL_BookmarkDlg add(nullptr, &user, "/home/user/Projects", "/home/user/Projects", nullptr);
  EXPECT_TRUE(qrxtest::SaveToGallery(&add, "bookmark_add_dlg"));
  KEL_QuorBookmark* a = Find(&user, "A");
  KEL_BookmarkDlg edit(nullptr, &user, a->GetName(), a->GetAddress(), a);
  EXPECT_TRUE(qrxtest::SaveToGallery(&edit, "bookmark_edit_dlg"));
}

}  // namespace
