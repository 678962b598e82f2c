// The main window's keyboard: keys typed into the view reach one dispatcher,
// which looks a key up among the key commands, the bookmarks' keys and the
// user commands' keys, in that order, and else jumps to a row by its first
// letter. Run over a real fixture tree and the machine's own disk list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <string>
#include <vector>

#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowHosts.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowLayout.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_KeyCommand.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "app/navigator/KEL_LocationController.h"

namespace {

using qrxtest::TempDir;

// A launcher whose user-command runs are recorded instead of started (the
// running of commands is tested with the commands themselves).
class KeyLauncher : public KEL_Launcher {
 public:
  using KEL_Launcher::KEL_Launcher;
  int ExecuteUserCommand(const char* name, uint32_t inputsMode, const KEL_PathList* dirs,
                         const KEL_PathList* files) override {
    std::string run = std::string(name) + " mode " + std::to_string(inputsMode);
    run += dirs ? " dirs " + std::to_string(dirs->size()) : " no dirs";
    run += files ? " files " + std::to_string(files->size()) : " no files";
    runs.push_back(run);
    return 1;
  }
  std::vector<std::string> runs;
};

// A window launching through the recording launcher.
// The context comes first among the bases: made before the window, gone after it.
struct KeyWindowContext {
  KEL_AppContext context;
};

class KeyWindow : private KeyWindowContext, public KEL_QuorixGui {
 public:
  KeyWindow() : KEL_QuorixGui(context, nullptr), runs(Install(this)->runs) {}
  std::vector<std::string>& runs;

 private:
  static KeyLauncher* Install(KEL_QuorixGui* window) {
    auto launcher = std::make_unique<KeyLauncher>(window->GetContext(), *window->GetHosts());
    KeyLauncher* installed = launcher.get();
    window->SetLauncher(std::move(launcher));
    return installed;
  }
};

// Two folders and three files; "delta.txt" is the only name starting with d.
struct Tree {
  TempDir dir;
  std::string root = dir / "tree";
  Tree() {
    mkdir(root.c_str(), 0755);
    for (const char* folder : {"alpha", "beta"}) mkdir((root + "/" + folder).c_str(), 0755);
    for (const char* file : {"charlie.txt", "delta.txt", "echo.txt"}) {
      std::ofstream(root + "/" + file) << "x";
    }
  }
};

// Closes every modal dialog that opens while it lives, noting its title.
class ModalCatcher {
 public:
  ModalCatcher() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      titles.push_back(dialog->windowTitle().toStdString());
      dialog->reject();
    });
    m_timer.start(20);
  }
  std::vector<std::string> titles;

 private:
  QTimer m_timer;
};

void StartWindow(KEL_QuorixGui* window) {
  ASSERT_EQ(qrxtest::LoadContext(*window), 1) << "product configuration beside the test program";
  window->GetConfigUser()->SetFirstStart(0);
  window->GetConfigUser()->SetViewMode(KEL_VIEW_LIST);
  window->GetConfigUser()->SetAdvancedOption("Hide File Extensions", 0);
  window->GetCommands()->ReadAdvancedFlags();
  ASSERT_EQ(window->InitInterface(), 1);
}

bool Settled(KEL_QuorixGui* window) {
  return qrxtest::WaitUntil([&] { return !window->IsReading(); });
}

bool Open(KEL_QuorixGui* window, const std::string& path) {
  return window->GetLocationController()->OpenLocation(path.c_str(), 1, 1) && Settled(window);
}

bool AtRoot(KEL_QuorixGui* window) {
  return window->GetExpManager()->GetLocation()->IsComputerRoot();
}

std::string Shown(KEL_QuorixGui* window) {
  return AtRoot(window) ? "\\" : window->GetExpManager()->GetLocation()->GetPath();
}

QAbstractItemView* View(KEL_QuorixGui* window) {
  if (AtRoot(window) || window->GetCommands()->GetViewMode() == KEL_VIEW_DETAILS) return window->GetTreeWidget();
  return window->GetListWidget();
}

// The text a row shows in its name column.
std::string RowText(KEL_QuorixGui* window, int row) {
  QAbstractItemView* view = View(window);
  const int column = (view == window->GetTreeWidget() && !AtRoot(window)) ? 1 : 0;
  return view->model()->index(row, column).data().toString().toStdString();
}

int RowOf(KEL_QuorixGui* window, const std::string& text) {
  for (int row = 0; row < View(window)->model()->rowCount(); ++row) {
    if (RowText(window, row) == text) return row;
  }
  return -1;
}

// Selects these rows (the last current) as clicks do, and recounts.
void Select(KEL_QuorixGui* window, const std::vector<int>& rows) {
  QAbstractItemView* view = View(window);
  view->clearSelection();
  view->selectionModel()->clearCurrentIndex();
  for (int row : rows) {
    const QModelIndex index = view->model()->index(row, 0);
    view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  if (view == window->GetTreeWidget()) {
    window->GetSelection()->TreeItemSelected();
  } else {
    window->GetSelection()->ListItemSelected();
  }
}

// The selected rows by name, "*" after the current one.
std::string Selection(KEL_QuorixGui* window) {
  QAbstractItemView* view = View(window);
  std::string text;
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    const QModelIndex index = view->model()->index(row, 0);
    if (!view->selectionModel()->isSelected(index)) continue;
    if (!text.empty()) text += ",";
    text += RowText(window, row);
    if (view->currentIndex().row() == row) text += "*";
  }
  return text;
}

// A key press typed into the view with the focus.
void Press(KEL_QuorixGui* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QAbstractItemView* view = View(window);
  view->setFocus();
  QTest::keyClick(view, key, modifiers);
}

}  // namespace

// Every default binding, pressed in a folder with "beta" selected: what it
// did. The second group's keys are pressed again at the computer root,
// where they must do nothing.
TEST(KeyDispatcher, DefaultBindingsInAFolderAndAtTheComputerRoot) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KeyWindow window;
  StartWindow(&window);
  std::vector<std::string> launched;
  window.GetHooks()->launchProgram = [&](const std::vector<std::string>& argv, const char* dir) {
    launched.push_back(argv.at(0) + " in " + (dir ? dir : ""));
    return 1;
  };
  size_t bindings = 0;
  for (auto* node = window.GetConfigUser()->GetKeyboardShortcuts()->GetHead(); node;
       node = node->GetNext()) {
    ++bindings;
  }
  ASSERT_EQ(bindings, 34u) << "the user configuration fills in the default bindings";

  const std::string sub = tree.root + "/beta";
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* effect;  // in the folder, "beta" selected
  };
  const Case cases[] = {
      {Qt::Key_Escape, Qt::NoModifier, "selection none"},
      {Qt::Key_Home, Qt::NoModifier, "selection alpha*"},
      {Qt::Key_End, Qt::NoModifier, "selection echo.txt*"},
      {Qt::Key_Up, Qt::NoModifier, "selection alpha*"},
      {Qt::Key_Left, Qt::NoModifier, "selection alpha*"},
      {Qt::Key_Down, Qt::NoModifier, "selection charlie.txt*"},
      {Qt::Key_Right, Qt::NoModifier, "selection charlie.txt*"},
      {Qt::Key_Return, Qt::NoModifier, "opened beta"},
      {Qt::Key_Enter, Qt::KeypadModifier, "opened beta"},
      {Qt::Key_F2, Qt::NoModifier, "opened \\"},
      {Qt::Key_F3, Qt::NoModifier, "dialog Search Files"},
      {Qt::Key_F6, Qt::NoModifier, "dialog Analyze Disk Space Utilization"},
      {Qt::Key_F7, Qt::NoModifier, "dialog Find Duplicate Files"},
      {Qt::Key_B, Qt::ControlModifier, "dialog Enter Bookmark Name"},
      {Qt::Key_T, Qt::ControlModifier, "launched"},
      {Qt::Key_Delete, Qt::NoModifier, "dialog Delete"},
      {Qt::Key_C, Qt::ControlModifier, "clipboard 2"},
      {Qt::Key_X, Qt::ControlModifier, "clipboard 3"},
      {Qt::Key_A, Qt::ControlModifier, "selection alpha,beta*,charlie.txt,delta.txt,echo.txt"},
      {Qt::Key_U, Qt::ControlModifier, "opened up"},
      {Qt::Key_Backspace, Qt::NoModifier, "opened up"},
      {Qt::Key_O, Qt::ControlModifier, "selection beta*"},  // a folder: nothing to open with
      {Qt::Key_P, Qt::ControlModifier, "dialog Properties"},
      {Qt::Key_N, Qt::ControlModifier, "renaming"},
      {Qt::Key_F8, Qt::NoModifier, "dialog Disk Cleanup Scan"},
      {Qt::Key_F9, Qt::NoModifier, "dialog Copy"},
      {Qt::Key_F10, Qt::NoModifier, "dialog Move"},
      {Qt::Key_F11, Qt::NoModifier, "dialog Tasks"},
      {Qt::Key_F12, Qt::NoModifier, "dialog User-Defined Commands"},
      {Qt::Key_L, Qt::ControlModifier, "layout"},
      {Qt::Key_F4, Qt::NoModifier, "selection beta*"},  // bound to nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
    ASSERT_TRUE(Open(&window, tree.root));
    window.GetSelection()->ClearSelection(1, 0);
    Select(&window, {RowOf(&window, "beta")});
    const uint32_t layout = window.GetLayout()->GetLayoutId();
    launched.clear();
    const size_t promptsBefore = prompts.count();
    std::string effect;
    {
      ModalCatcher modals;
      Press(&window, c.key, c.modifiers);
      ASSERT_TRUE(Settled(&window));
      if (!modals.titles.empty()) effect = "dialog " + modals.titles.front();
    }
    const std::string shown = Shown(&window);
    if (!effect.empty()) {
    } else if (shown != tree.root) {
      effect = "opened " + (shown == "\\"  ? shown
                            : shown == sub ? std::string("beta")
                            : shown == tree.dir.path() ? std::string("up")
                                                       : shown);
    } else if (prompts.count() > promptsBefore) {
      effect = "prompt";
    } else if (!launched.empty()) {
      effect = "launched";
    } else if (window.GetViewController()->GetEditMode() != 0) {
      effect = "renaming";
      window.GetViewController()->EndEditing(1);
    } else if (window.GetSelection()->GetClipboardMode() != 0) {
      effect = "clipboard " + std::to_string(window.GetSelection()->GetClipboardMode());
    } else if (window.GetLayout()->GetLayoutId() != layout) {
      effect = "layout";
    } else {
      const std::string selection = Selection(&window);
      effect = "selection " + (selection.empty() ? std::string("none") : selection);
    }
    EXPECT_EQ(effect, c.effect);
    window.GetSelection()->SetClipboardMode(0);
  }

  // Keys bound to nothing keep the view's meaning: Shift extends the
  // selection, Ctrl+Space toggles the current row; Alt+Left and Alt+Right
  // go back and forward.
  {
    ASSERT_TRUE(Open(&window, tree.root));
    window.GetSelection()->ClearSelection(1, 0);
    Select(&window, {RowOf(&window, "beta")});
    Press(&window, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Selection(&window), "beta,charlie.txt*");
    Press(&window, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(Selection(&window), "beta,charlie.txt,delta.txt,echo.txt*");
    Press(&window, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(Selection(&window), "beta,charlie.txt,delta.txt") << "the current row toggled off";
    ASSERT_TRUE(Open(&window, sub));
    Press(&window, Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(Settled(&window));
    EXPECT_EQ(Shown(&window), tree.root);
    Press(&window, Qt::Key_Right, Qt::AltModifier);
    ASSERT_TRUE(Settled(&window));
    EXPECT_EQ(Shown(&window), sub);
  }

  // At the computer root the second group never runs; the first does.
  ASSERT_TRUE(window.GetLocationController()->GoHome() && Settled(&window));
  ASSERT_GT(View(&window)->model()->rowCount(), 0) << "the machine lists its disks";
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } ignored[] = {
      {Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_C, Qt::ControlModifier},
      {Qt::Key_X, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier},
      {Qt::Key_A, Qt::ControlModifier}, {Qt::Key_U, Qt::ControlModifier},
      {Qt::Key_Backspace, Qt::NoModifier}, {Qt::Key_O, Qt::ControlModifier},
      {Qt::Key_N, Qt::ControlModifier}, {Qt::Key_F9, Qt::NoModifier},
      {Qt::Key_F10, Qt::NoModifier},
  };
  for (const auto& key : ignored) {
    SCOPED_TRACE(QKeySequence(key.key | key.modifiers).toString().toStdString());
    Select(&window, {0});
    const size_t promptsBefore = prompts.count();
    ModalCatcher modals;
    Press(&window, key.key, key.modifiers);
    EXPECT_EQ(Shown(&window), "\\");
    EXPECT_TRUE(modals.titles.empty());
    EXPECT_EQ(prompts.count(), promptsBefore);
    EXPECT_EQ(window.GetSelection()->GetClipboardMode(), 0u);
    EXPECT_EQ(window.GetViewController()->GetEditMode(), 0);
    EXPECT_EQ(window.GetSelection()->GetSelectedDisks(), 1u) << "Ctrl+A selects nothing more";
  }
  // The first group works there: moves over the disks, then Return opens one.
  Select(&window, {});
  Press(&window, Qt::Key_Down);
  EXPECT_EQ(View(&window)->currentIndex().row(), 0) << "nothing selected: the first disk";
  EXPECT_EQ(window.GetSelection()->GetSelectedDisks(), 1u);
  Press(&window, Qt::Key_End);
  EXPECT_EQ(View(&window)->currentIndex().row(), View(&window)->model()->rowCount() - 1);
  const uint32_t layout = window.GetLayout()->GetLayoutId();
  Press(&window, Qt::Key_L, Qt::ControlModifier);
  EXPECT_NE(window.GetLayout()->GetLayoutId(), layout);
  int rootDisk = -1;
  for (int row = 0; row < View(&window)->model()->rowCount(); ++row) {
    const auto* volume = static_cast<const tagKEL_DISK_VOLUME*>(
        View(&window)->model()->index(row, 0).data(KEL_ROLE_RECORD).value<void*>());
    if (volume && std::string(volume->rootPath) == "/") rootDisk = row;
  }
  ASSERT_GE(rootDisk, 0) << "the root file system is listed";
  Select(&window, {rootDisk});
  Press(&window, Qt::Key_Return);
  ASSERT_TRUE(Settled(&window));
  EXPECT_EQ(Shown(&window), "/") << "Return opens the selected disk";
}

// One key bound to a key command, a bookmark and a user command: the first
// of those wins; a bookmark's key opens it; a user command's key runs it
// with no inputs; keys bound to nothing do nothing.
TEST(KeyDispatcher, LookupOrderOfKeyCommandsBookmarksAndUserCommands) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KeyWindow window;
  StartWindow(&window);
  KEL_QuorConfigUser* user = window.GetConfigUser();
  ASSERT_TRUE(user->AddShortcut(30, "Ctrl+1", 0));  // Next Layout
  ASSERT_TRUE(user->AddBookmark("One", (tree.root + "/alpha").c_str(), "Ctrl+1"));
  ASSERT_TRUE(user->AddBookmark("Two", (tree.root + "/beta").c_str(), "Ctrl+2"));
  ASSERT_TRUE(user->AddBookmark("Home", "\\", "Ctrl+3"));
  auto addCommand = [&](const char* name, const char* key) {
    auto* info = new KEL_CommandInfo();
    info->SetName(name);
    info->SetType(0);
    info->SetShortcut(key);
    info->SetId(KEL_CommandList::Of(user)->GetNextCommandId());
    ASSERT_TRUE(KEL_CommandList::Of(user)->AddCommandInfo(info));
  };
  addCommand("by one", "Ctrl+1");
  addCommand("by two", "Ctrl+2");
  addCommand("by four", "Ctrl+4");
  addCommand("also four", "Ctrl+4");
  ASSERT_TRUE(Open(&window, tree.root));

  const struct {
    Qt::Key key;
    const char* shown;  // relative to the tree, "\\" for the computer root
    int layoutMoved;
    const char* run;
  } cases[] = {
      {Qt::Key_1, "", 1, ""},                    // the key command wins
      {Qt::Key_2, "/beta", 0, ""},               // the bookmark before the command
      {Qt::Key_3, "\\", 0, ""},                  // the computer root's bookmark
      {Qt::Key_4, "", 0, "by four mode 0 no dirs no files"},  // the first command of the key
      {Qt::Key_5, "", 0, ""},                    // bound to nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key - Qt::Key_0);
    ASSERT_TRUE(Open(&window, tree.root));
    window.runs.clear();
    const uint32_t layout = window.GetLayout()->GetLayoutId();
    Press(&window, c.key, Qt::ControlModifier);
    ASSERT_TRUE(Settled(&window));
    const std::string shown = std::string(c.shown) == "\\" ? "\\" : tree.root + c.shown;
    EXPECT_EQ(Shown(&window), shown);
    EXPECT_EQ(window.GetLayout()->GetLayoutId() != layout, c.layoutMoved != 0);
    EXPECT_EQ(window.runs, std::string(c.run).empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{c.run});
  }

  // A rebinding counts at the next press: Ctrl+1 now opens the bookmark.
  ASSERT_TRUE(user->ClearShortcuts());
  ASSERT_TRUE(Open(&window, tree.root));
  Press(&window, Qt::Key_1, Qt::ControlModifier);
  ASSERT_TRUE(Settled(&window));
  EXPECT_EQ(Shown(&window), tree.root + "/alpha");
  EXPECT_EQ(prompts.count(), 0u);
}

// Letters jump to the first row whose name starts with them, whatever the
// case, only without modifiers; the moves keep their place at the ends; no
// key acts while a name is being edited; a key bound to Organize organises.
TEST(KeyDispatcher, LetterJumpMovesAtTheEndsRenameAndOrganize) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KeyWindow window;
  StartWindow(&window);
  ASSERT_TRUE(Open(&window, tree.root));

  for (int mode : {KEL_VIEW_LIST, KEL_VIEW_DETAILS}) {
    SCOPED_TRACE(mode);
    mode == KEL_VIEW_LIST ? window.GetCommands()->SetListView() : window.GetCommands()->SetDetailedView();
    ASSERT_TRUE(Settled(&window));
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      std::vector<int> before;  // rows selected first
      const char* selection;
    } cases[] = {
        {Qt::Key_D, Qt::NoModifier, {}, "delta.txt*"},
        // With a modifier the letter is no jump (Shift+letter is the view's
        // own type-ahead now, so Alt stands for the modified letters).
        {Qt::Key_D, Qt::AltModifier, {1}, "beta*"},  // no jump
        {Qt::Key_D, Qt::ControlModifier, {1}, "beta*"},  // no jump
        {Qt::Key_E, Qt::NoModifier, {0, 1}, "echo.txt*"},
        {Qt::Key_Z, Qt::NoModifier, {1}, ""},  // no match: the selection is cleared
        {Qt::Key_Up, Qt::NoModifier, {0}, "alpha*"},
        {Qt::Key_Up, Qt::NoModifier, {}, "alpha*"},
        {Qt::Key_Down, Qt::NoModifier, {4}, "echo.txt*"},
        {Qt::Key_Down, Qt::NoModifier, {}, "alpha*"},
        {Qt::Key_Down, Qt::NoModifier, {0, 2}, "delta.txt*"},
    };
    // Each case a key of its own: letters typed in quick succession would
    // make one prefix. The waits run the window's timer, which would open
    // the message console for errors earlier tests reported: counted off.
    window.GetHooks()->viewConsole = [] {};
    QApplication::setKeyboardInputInterval(50);
    for (const auto& c : cases) {
      SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
      Select(&window, c.before);
      QTest::qWait(QApplication::keyboardInputInterval() + 50);
      Press(&window, c.key, c.modifiers);
      EXPECT_EQ(Selection(&window), c.selection);
    }
    // Every move recounts the selection.
    Select(&window, {});
    Press(&window, Qt::Key_End);
    EXPECT_EQ(window.GetSelection()->GetSelectedFiles(), 1u);
    EXPECT_EQ(window.GetSelection()->GetSelectedDirs(), 0u);
    Press(&window, Qt::Key_Home);
    EXPECT_EQ(window.GetSelection()->GetSelectedFiles(), 0u);
    EXPECT_EQ(window.GetSelection()->GetSelectedDirs(), 1u);
    // Select All with no current row: the first becomes current.
    Select(&window, {});
    Press(&window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Selection(&window), "alpha*,beta,charlie.txt,delta.txt,echo.txt");
    EXPECT_EQ(window.GetSelection()->GetSelectedFiles(), 3u);
    EXPECT_EQ(window.GetSelection()->GetSelectedDirs(), 2u);
  }
  QApplication::setKeyboardInputInterval(-1);

  // While a name is edited, keys reach no action (the dispatcher itself).
  Select(&window, {RowOf(&window, "beta")});
  window.GetViewController()->Rename();
  ASSERT_NE(window.GetViewController()->GetEditMode(), 0);
  const uint32_t layout = window.GetLayout()->GetLayoutId();
  for (Qt::Key key : {Qt::Key_L, Qt::Key_End, Qt::Key_D}) {
    QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_L ? Qt::ControlModifier : Qt::NoModifier);
    EXPECT_EQ(window.GetActions()->HandleKeyPress(&press), 0);
  }
  EXPECT_EQ(window.GetLayout()->GetLayoutId(), layout);
  window.GetViewController()->EndEditing(1);
  ASSERT_EQ(window.GetViewController()->GetEditMode(), 0);

  // Organize has no default key; bound, it starts the organiser's dialog.
  ASSERT_TRUE(window.GetConfigUser()->AddShortcut(9, "F4", 0));
  Select(&window, {RowOf(&window, "alpha")});
  ModalCatcher modals;
  Press(&window, Qt::Key_F4);
  EXPECT_EQ(modals.titles.size(), 1u) << "the organiser's options";
  EXPECT_EQ(prompts.count(), 0u);
}
