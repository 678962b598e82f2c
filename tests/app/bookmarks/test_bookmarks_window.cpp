// Bookmarks in the real main window: the Bookmarks menu, opening a bookmark
// (menu, panel), bookmarking the current location with its proposed name,
// "Manage Bookmarks" over a copy, and the Bookmarks side panel's rows,
// clicks and drops.
#include <sys/mount.h>

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTreeWidget>

#include "app/mainwindow/KEL_QuorExpBookmark.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/panels/KEL_MultiViewBookmarks.h"
#include "app/panels/KEL_PanelDropSink.h"
#include "core/config/KEL_QuorBookmark.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/bookmarks/KEL_BookmarkDlg.h"
#include "gui/bookmarks/KEL_BookmarksDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "tests/app/panels/PanelTestEnv.h"

namespace {

using qrxtest::TempDir;
using qrxtest::TopTexts;

// The text of the menu's last entry, used both in the expected lists and to find that entry and
// trigger it.
const QString kManage = "Manage Bookmarks ...";

// Gives each test the same list of Home, A, a separator and B, a left panel showing bookmarks and
// a recorder in place of the drop action. The row and menu positions used in the tests follow from
// this list, so changing it means changing them.
class BookmarksWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writing a file into each folder also creates the folder, so both bookmarks lead to places
    // that exist.
    dir.WriteFile("a/keep", "");
    dir.WriteFile("b/keep", "");
    qrxtest::StartPanelWindow(&window);
    user = window.GetConfigUser();
    // Bookmarks already in the user configuration would shift the rows and menu entries that the
    // tests compare.
    user->ClearBookmarks();
    user->AddBookmark("Home", "\\", nullptr);
    user->AddBookmark("A", (dir / "a").c_str(), nullptr);
    user->AddBookmarkSeparator();
    user->AddBookmark("B", (dir / "b").c_str(), nullptr);
    // The calls above change only the stored list. The menu is rebuilt from it on request, which
    // is why tests that alter the list directly make this call again.
    window.GetActions()->UpdateBookmarksMenu();
    panel = window.GetLeftPanel();
    ASSERT_EQ(panel->SetViewType(KEL_MVIEW_BOOKMARKS), 1);
    // The handler belongs to the view type just set, so it can be fetched only after SetViewType.
    // The cast gives null if the panel shows another kind of view.
    bookmarks = dynamic_cast<KEL_MultiViewBookmarks*>(panel->GetHandler());
    ASSERT_NE(bookmarks, nullptr);
    // The starter is set on the class and not on one panel, and it captures this fixture. TearDown
    // has to replace it, or a later drop would write into a fixture that no longer exists.
    KEL_PanelDropSink::SetStarter([this](KEL_PanelHost*, int move, const std::string& destination) {
      drops.push_back({move, destination});
      return 1;
    });
  }
  void TearDown() override { KEL_PanelDropSink::SetStarter({}); }

  // The menu as texts: entries, "-" for separators.
  QStringList MenuTexts() {
    QStringList texts;
    for (QAction* action : window.GetBookmarksMenu()->actions())
      texts << (action->isSeparator() ? "-" : KEL_PlainButtonText(action->text()));
    return texts;
  }
  QAction* MenuEntry(const QString& text) {
    for (QAction* action : window.GetBookmarksMenu()->actions())
      if (KEL_PlainButtonText(action->text()) == text) return action;
    return nullptr;
  }
  // The computer root is given as a single backslash, the same text the Home bookmark has as its
  // address, so both kinds of location can be compared as strings.
  std::string Shown() { return window.GetExpManager()->GetLocation()->IsComputerRoot() ? "\\" : std::string(window.GetExpManager()->GetLocation()->GetPath()); }
  // Opening a location goes on after the call returns. Shown is reliable only once the window has
  // stopped reading, so tests wait here first.
  bool Settled() { return qrxtest::WaitUntil([&] { return !window.IsReading(); }); }
  QTreeWidgetItem* Row(const QString& text) {
    for (int i = 0; i < panel->topLevelItemCount(); ++i)
      if (panel->topLevelItem(i)->text(0) == text) return panel->topLevelItem(i);
    return nullptr;
  }
  void Click(QTreeWidgetItem* row) {
    // The row is made current and selected before the signal is emitted by hand, so the handler
    // finds the panel in the state a mouse click would leave.
    panel->setCurrentItem(row);
    row->setSelected(true);
    emit panel->itemClicked(row, 0);
  }
  // Bookmarks the shown location, accepting the proposed name; returns it.
  std::string AddProposed() {
    std::string proposed;
    // The answer has to be armed before AddBookmark, which does not return until the modal dialog
    // is closed. If the dialog is of another type, the assertion leaves only the lambda, and the
    // empty name makes the caller's comparison fail.
    qrxtest::AnswerNextModal([&](QDialog* modal) {
      auto* dialog = dynamic_cast<KEL_BookmarkDlg*>(modal);
      ASSERT_NE(dialog, nullptr);
      proposed = dialog->GetName();
      dialog->GetOkButton()->click();
    });
    window.GetLocationController()->AddBookmark();
    return proposed;
  }

  TempDir dir;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  // Declared after prompts and context, so both exist while the window is built and are still
  // there while it is destroyed.
  KEL_QuorixGui window{context, nullptr};
  KEL_QuorConfigUser* user = nullptr;
  KEL_MultiView* panel = nullptr;
  KEL_MultiViewBookmarks* bookmarks = nullptr;
  std::vector<std::pair<int, std::string>> drops;
};

TEST_F(BookmarksWindow, MenuFollowsTheListAndOpensCopiedAddresses) {
  EXPECT_EQ(MenuTexts(), (QStringList{"Home", "A", "-", "B", "-", kManage}));
  for (QAction* action : window.GetBookmarksMenu()->actions())
    EXPECT_TRUE(action->shortcut().isEmpty()) << "keys are served by the window, not shown";

  QAction* a = MenuEntry("A");
  ASSERT_NE(dynamic_cast<KEL_QuorExpBookmark*>(a), nullptr);
  // The entry carries its own copy: a change of the list does not reach it.
  KEL_QuorBookmark* stored = nullptr;
  ASSERT_TRUE(user->GetBookmark("A", &stored));
  // The stored bookmark now points to b while the menu has not been rebuilt. Arriving in a shows
  // that the entry used the address it was made with.
  stored->SetAddress((dir / "b").c_str());
  a->trigger();
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Shown(), dir / "a");

  qrxtest::ReportCapture reports;
  KEL_QuorBookmark* b = nullptr;
  ASSERT_TRUE(user->GetBookmark("B", &b));
  b->SetType(7);
  window.GetActions()->UpdateBookmarksMenu();
  // B is left out but the separator before it stays, so two separators stand together: the stored
  // one and the one the menu puts before its last entry.
  EXPECT_EQ(MenuTexts(), (QStringList{"Home", "A", "-", "-", kManage}));
  EXPECT_TRUE(reports.Has("Unsupported bookmark type - 7"));
  panel->RefreshContent();
  EXPECT_EQ(TopTexts(panel), (QStringList{"Home", "A"}));

  user->ClearBookmarks();
  window.GetActions()->UpdateBookmarksMenu();
  EXPECT_EQ(MenuTexts(), (QStringList{"-", kManage}));
}

TEST_F(BookmarksWindow, OpenBookmarkLocationTakesEmptyAndBackslashAsTheComputerRoot) {
  ASSERT_EQ(window.GetLocationController()->OpenBookmarkLocation((dir / "a/").c_str()), 1);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Shown(), dir / "a") << "normalised";
  for (const char* root : {"\\", ""}) {
    ASSERT_EQ(window.GetLocationController()->OpenBookmarkLocation(root), 1) << root;
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Shown(), "\\");
    EXPECT_EQ(window.GetLocationController()->OpenBookmarkLocation(root), 1) << "already there: nothing to do";
    // A repeated open reports success without starting to read, so there is nothing to wait for.
    EXPECT_FALSE(window.IsReading());
  }
  EXPECT_EQ(window.GetLocationController()->OpenBookmarkLocation((dir / "gone").c_str()), 0);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Shown(), "\\") << "a missing place keeps the view";
  EXPECT_GE(prompts.count(), 1u) << "and is told";
  EXPECT_TRUE(user->IsBookmarkExists("A")) << "the bookmarks stay";
}

TEST_F(BookmarksWindow, AddProposesNamesAndRebuildsMenuAndPanel) {
  // The length of the folder path plus its slash, used to build paths of an exact length. With
  // base 21, p127 gets a name of 106 characters, and p200 gets 100, a slash and 78, which makes 21
  // + 100 + 1 + 78 = 200.
  const size_t base = dir.path().size() + 1;
  // The lengths are unsigned, so a longer temporary path could make 200 - base - 101 wrap round to
  // a huge number.
  ASSERT_LT(base, 100u);
  const std::string p127 = dir / std::string(127 - base, 'x');
  const std::string p200 = dir / (std::string(100, 'y') + "/" + std::string(200 - base - 101, 'z'));
  dir.WriteFile(p127.substr(base) + "/keep", "");
  dir.WriteFile(p200.substr(base) + "/keep", "");
  ASSERT_EQ(p127.size(), 127u);
  ASSERT_EQ(p200.size(), 200u);
  // A file system mounted elsewhere than "/" has its disk root there.
  const std::string mounted = dir / "mounted";
  dir.WriteFile("mounted/keep", "");
  ASSERT_EQ(mount("qrxdisk", mounted.c_str(), "tmpfs", 0, "size=1m"), 0) << "tests run as root";
  // Unmounts on every way out of the test, a failed assertion included, and before the fixture
  // removes its temporary folder. MNT_DETACH works even while the window still shows the mounted
  // place.
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mounted};
  user->ClearBookmarks();
  // A path of 127 characters is proposed whole. One of 200 is cut to its first 128 characters and
  // gets " ...", which makes a name of 132.
  struct Case {
    std::string open, proposed;
  } cases[] = {
      {p127, p127},
      {p200, p200.substr(0, 128) + " ..."},
      {"\\", "Computer Home"},
      {"/", "Disk /"},
      {mounted, "Disk " + mounted},
  };
  QStringList expected;
  for (const Case& c : cases) {
    ASSERT_TRUE(qrxtest::OpenAndWait(&window, c.open))
        << c.open << " " << (prompts.count() ? prompts.requests().back().text.toStdString() : "");
    EXPECT_EQ(AddProposed(), c.proposed);
    KEL_QuorBookmark* added = nullptr;
    ASSERT_TRUE(user->GetBookmark(c.proposed.c_str(), &added)) << c.proposed;
    EXPECT_EQ(std::string(added->GetAddress()), c.open) << "the location as the view holds it";
    expected << QString::fromStdString(c.proposed);
  }
  EXPECT_EQ(TopTexts(panel), expected) << "panel refilled after each add";
  // The panel has been compared by now, so the same list can be extended into what the menu should
  // show. The panel has no row for either of these two entries.
  expected << "-" << kManage;
  EXPECT_EQ(MenuTexts(), expected) << "menu rebuilt after each add";

  // A cancelled add changes nothing.
  qrxtest::AnswerNextModal([](QDialog* modal) { modal->reject(); });
  window.GetLocationController()->AddBookmark();
  EXPECT_EQ(MenuTexts(), expected);
}

TEST_F(BookmarksWindow, ManageWorksOnACopyThatCancelDiscards) {
  const QStringList menuBefore = MenuTexts();
  const QStringList panelBefore = TopTexts(panel);
  qrxtest::AnswerNextModal([](QDialog* modal) {
    auto* dialog = dynamic_cast<KEL_BookmarksDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    QTreeWidgetItem* first = dialog->GetTree()->topLevelItem(0);
    dialog->GetTree()->setCurrentItem(first);
    first->setSelected(true);
    dialog->Delete();
    dialog->AddSeparator();
    dialog->GetCancelButton()->click();
  });
  MenuEntry(kManage)->trigger();
  // Lets a menu rebuild waiting in the event loop run first. Otherwise the unchanged menu could
  // merely mean that it was read too early.
  QCoreApplication::processEvents();
  EXPECT_EQ(MenuTexts(), menuBefore);
  EXPECT_EQ(TopTexts(panel), panelBefore);
  EXPECT_TRUE(user->IsBookmarkExists("Home"));

  qrxtest::AnswerNextModal([](QDialog* modal) {
    auto* dialog = dynamic_cast<KEL_BookmarksDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    // Row 3 is B, after Home, A and the separator. Two moves up take it from 3 to 2 to 1, giving
    // Home, B, A and the separator.
    QTreeWidgetItem* b = dialog->GetTree()->topLevelItem(3);
    dialog->GetTree()->setCurrentItem(b);
    b->setSelected(true);
    dialog->MoveUp();
    dialog->MoveUp();
    dialog->GetSaveButton()->click();
  });
  window.GetLocationController()->EditBookmarks();
  EXPECT_EQ(TopTexts(panel), (QStringList{"Home", "B", "A"})) << "panels refilled at once";
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return MenuTexts().value(1) == "B"; })) << "menu rebuilt from the event loop";
  EXPECT_EQ(MenuTexts(), (QStringList{"Home", "B", "A", "-", "-", kManage}));
}

TEST_F(BookmarksWindow, PanelRowsClicksAndDrops) {
  EXPECT_EQ(panel->headerItem()->text(0), "Bookmarks");
  EXPECT_EQ(TopTexts(panel), (QStringList{"Home", "A", "B"})) << "the separator gives no row";
  user->AddBookmark("a", (dir / "b").c_str(), nullptr);
  window.GetLocationController()->RefreshBookmarkViews();
  ASSERT_EQ(TopTexts(panel), (QStringList{"Home", "A", "B", "a"}));

  Click(Row("a"));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Shown(), dir / "b") << "names differing in case are distinct";
  Click(Row("Home"));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Shown(), "\\");

  // Gives the panel room for its rows, because the drop positions are taken from the rectangles of
  // the visible rows.
  panel->resize(300, 300);
  QMimeData ours;
  ours.setData(KEL_MultiViewDropTarget::kMimeFormat, QByteArray());
  auto dropOn = [&](const QString& text, Qt::KeyboardModifiers modifiers) {
    const QPoint at = panel->visualItemRect(Row(text)).center();
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &ours, Qt::LeftButton, modifiers);
    bookmarks->DragMove(&move);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &ours, Qt::LeftButton, modifiers);
    // The drop is sent even if the move before it was refused. An empty drops list therefore shows
    // that Drop refuses the row too and does not rely on DragMove.
    bookmarks->Drop(&drop);
    return move.isAccepted();
  };
  EXPECT_FALSE(dropOn("Home", Qt::NoModifier)) << "the computer root refuses drops";
  EXPECT_TRUE(drops.empty());
  EXPECT_TRUE(dropOn("A", Qt::NoModifier));
  EXPECT_TRUE(dropOn("A", Qt::AltModifier));
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops[0], std::make_pair(0, dir / "a"));
  // The first number is the move flag handed to the starter: 0 for a plain drop and 1 with the Alt
  // key held.
  EXPECT_EQ(drops[1], std::make_pair(1, dir / "a"));
  ASSERT_TRUE(qrxtest::SaveToGallery(panel, "side_panel_bookmarks"));

  // The list changed behind the panel: the row is reported and does nothing.
  KEL_QuorBookmark* b = nullptr;
  ASSERT_TRUE(user->GetBookmark("B", &b));
  // The panel is not refreshed on purpose, so its row B now names a bookmark that is gone. The
  // pointer b must not be used after this call.
  user->DeleteBookmark(b->GetId());
  qrxtest::ReportCapture reports;
  drops.clear();
  EXPECT_FALSE(dropOn("B", Qt::NoModifier));
  Click(Row("B"));
  EXPECT_EQ(bookmarks->ItemSelected(Row("B"), 0), 0);
  EXPECT_TRUE(drops.empty());
  EXPECT_EQ(Shown(), "\\");
  EXPECT_TRUE(reports.Has("Invalid bookmark name - B"));
}

TEST_F(BookmarksWindow, MenuGallery) {
  EXPECT_TRUE(qrxtest::SaveToGallery(window.GetBookmarksMenu(), "bookmarks_menu"));
}

}  // namespace
