// What the main window does with the rows of its view, over a real fixture
// tree: activation, the context menu by selection, the clipboard and its
// paste, properties, drag and drop between rows, and the terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "app/navigator/KEL_ViewDragDrop.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/sys/KEL_System.h"
#include "tests/app/navigator/DiskRows.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "app/navigator/KEL_LocationController.h"

namespace test_item_actions {

using qrxtest::TempDir;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before the next line runs. An existing file is truncated, so the size is exactly the
// one given.
void Touch(const std::string& path, size_t size = 4) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Folders and files of every kind the menu tells apart.
struct Tree {
  TempDir dir;
  // Built from dir, so dir has to stay declared above it: members are initialised in the order of
  // declaration. The folder itself is made by the constructor.
  std::string root = dir / "tree";
  Tree() {
    mkdir(root.c_str(), 0755);
    // The last name holds a semicolon, a space and a command substitution. Passed through a shell
    // it would create a file named pwned, which the terminal test looks for.
    for (const char* folder : {"alpha", "zeta", "a;b $(touch pwned)"}) {
      mkdir((root + "/" + folder).c_str(), 0755);
    }
    // The three spellings of the report name are separate files only on a case-sensitive file
    // system. On another one the later ones would overwrite the first and the rows would be
    // missing.
    for (const char* file : {"report.qzr", "REPORT.QZR", "report.Qzr", "notes.txt", "run.bat",
                             "tool.exe", "photo.png", "two words;$(x).txt"}) {
      Touch(root + "/" + file);
    }
  }
};

// The order matters: the configuration is loaded before it is changed, the advanced option is set
// before ReadAdvancedFlags takes it over, and the interface is built last, from the final
// settings. The function returns void because ASSERT needs that; a failed ASSERT leaves only this
// helper, and the calling test runs on, already marked as failed.
void StartWindow(KEL_QuorixGui* window, int mode = KEL_VIEW_LIST) {
  ASSERT_EQ(qrxtest::LoadContext(*window), 1) << "product configuration beside the test program";
  window->GetConfigUser()->SetFirstStart(0);
  window->GetConfigUser()->SetViewMode(static_cast<uint32_t>(mode));
  window->GetConfigUser()->SetAdvancedOption("Hide File Extensions", 0);
  window->GetCommands()->ReadAdvancedFlags();
  ASSERT_EQ(window->InitInterface(), 1);
}

// A location that is refused gives false at once, without waiting. Otherwise the wait ends when
// the window has stopped reading, so the rows can be looked up by RowOf as soon as this returns
// true.
bool Open(KEL_QuorixGui* window, const std::string& path) {
  return window->GetLocationController()->OpenLocation(path.c_str(), 1, 1) &&
         qrxtest::WaitUntil([&] { return !window->IsReading(); });
}

std::string Shown(KEL_QuorixGui* window) {
  // The computer root has no path to compare, so it is given as a single backslash, which cannot
  // be mistaken for the absolute paths of the tree.
  KEL_ExpLocation* location = window->GetExpManager()->GetLocation();
  return location->IsComputerRoot() ? "\\" : location->GetPath();
}

QAbstractItemView* View(KEL_QuorixGui* window) {
  // The computer root is shown in the tree widget whatever the view mode is; in a folder the mode
  // decides. The answer changes with the location, so call this again after each navigation
  // instead of keeping the pointer.
  if (window->GetExpManager()->GetLocation()->IsComputerRoot() ||
      window->GetCommands()->GetViewMode() == KEL_VIEW_DETAILS) {
    return window->GetTreeWidget();
  }
  return window->GetListWidget();
}

// Compares the full name with its case, so "report.qzr" and "REPORT.QZR" give different rows. A
// name that is not listed gives -1, from which the model makes an invalid index; Select stops on
// that.
int RowOf(KEL_QuorixGui* window, const std::string& name) {
  KEL_ExpModel* model = window->GetView()->GetFileModel();
  for (int row = 0; row < model->rowCount(); ++row) {
    if (name == model->GetItem(row)->name) return row;
  }
  return -1;
}

// Selects the rows of these names (the last one current) and recounts.
void Select(KEL_QuorixGui* window, const std::vector<std::string>& names) {
  QAbstractItemView* view = View(window);
  // Clearing first makes the result exactly the names given. With an empty list only the clearing
  // and the recount are left.
  view->clearSelection();
  for (const std::string& name : names) {
    const QModelIndex index = view->model()->index(RowOf(window, name), 0);
    ASSERT_TRUE(index.isValid()) << name;
    // As a click selects: whole rows.
    view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current row without touching the selection; a selecting flag here could
    // undo the rows picked in earlier rounds.
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  // The selection is changed on the view's selection model directly, so the counts that the menu
  // and the clipboard work from are brought up to date by hand.
  window->GetSelection()->UpdateSelectStatus();
}

std::string Status(KEL_QuorixGui* window) {
  return window->GetStatusBar()->GetStatusMessageLabel()->text().toStdString();
}

// Every entry: its text, "-" for a separator, " (off)" when disabled.
std::vector<std::string> Entries(QMenu* menu) {
  std::vector<std::string> texts;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      texts.push_back("-");
      continue;
    }
    texts.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (off)"));
    // A check made in passing: whoever lists a menu also verifies that its entries carry no
    // shortcut. Separators have already been skipped.
    EXPECT_TRUE(action->shortcut().isEmpty());
  }
  return texts;
}

// Matches the text exactly, dots included, and returns the first hit or null. Disabled entries are
// found too, and trigger() does nothing on those.
QAction* Entry(QMenu* menu, const std::string& text) {
  for (QAction* action : menu->actions()) {
    if (action->text().toStdString() == text) return action;
  }
  return nullptr;
}

// Records what the desktop opener is given while it lives.
struct Opener {
  std::vector<std::string> paths;
  int answer = 1;
  Opener() {
    // The callback holds this object's address, so an Opener must not be copied or moved while it
    // is installed. It reads answer at each call, which lets a test change the outcome halfway
    // through.
    KEL_SetDesktopOpener([this](const std::string& path) {
      paths.push_back(path);
      return answer;
    });
  }
  // Takes the callback out before the members it writes to are gone.
  ~Opener() { KEL_SetDesktopOpener({}); }
};

// --- activation ----------------------------------------------------------------------------

TEST(ItemActivation, FoldersReportsAndFilesByName) {
  // The order of these locals is also their lifetime: the window goes before the context it was
  // built over, and the tree is removed from disk after both.
  Tree tree;
  qrxtest::PromptScript prompts;
  Opener opener;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  std::vector<std::string> reports;
  // Takes the place of opening a report: the path is recorded and 1 is returned as success, so no
  // report window gets in the way of the next row.
  window.GetHooks()->openReport = [&](const char* path) {
    reports.push_back(path);
    return 1;
  };
  ASSERT_TRUE(Open(&window, tree.root));
  // Relies on Select making the named row the current one, since the signal carries the current
  // index. The view is looked up on each call because activating a folder changes the location.
  auto activate = [&](const std::string& name) {
    Select(&window, {name});
    // A double click or Enter on the row.
    emit View(&window)->activated(View(&window)->currentIndex());
  };
  // A report is recognised by its extension in all lower or all upper case. The mixed "report.Qzr"
  // is an ordinary file and goes to the desktop, as do the text files.
  const struct {
    std::string name;
    const char* opens;  // "report", "desktop"
  } files[] = {{"report.qzr", "report"}, {"REPORT.QZR", "report"}, {"report.Qzr", "desktop"},
               {"notes.txt", "desktop"}, {"two words;$(x).txt", "desktop"}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    // Both records are emptied for each file, so a call left over from the row before cannot
    // satisfy the checks.
    reports.clear();
    opener.paths.clear();
    activate(file.name);
    // Comparing with a list of one checks two things together: that there was a single call, and
    // that a name such as "two words;$(x).txt" came through unsplit and unquoted.
    const std::vector<std::string> whole = {tree.root + "/" + file.name};
    if (std::string(file.opens) == "report") {
      EXPECT_EQ(reports, whole);
      EXPECT_TRUE(opener.paths.empty());
    } else {
      EXPECT_EQ(opener.paths, whole) << "the file as one whole argument";
      EXPECT_TRUE(reports.empty());
    }
    EXPECT_EQ(Shown(&window), tree.root);
  }
  EXPECT_EQ(prompts.count(), 0u);

  // No application for the type.
  opener.answer = 0;
  activate("notes.txt");
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].title, "Message");
  EXPECT_EQ(prompts.requests()[0].text, "No application assosiated with this file type.");

  // A folder opens in the view, also by the context menu's Open.
  activate("alpha");
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(Shown(&window), tree.root + "/alpha");
  ASSERT_TRUE(Open(&window, tree.root));
  Select(&window, {"zeta"});
  window.GetSelection()->OpenDirectory();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(Shown(&window), tree.root + "/zeta");
  // A disk of the computer root opens its root folder.
  window.GetLocationController()->GoHome();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  QAbstractItemView* disks = window.GetTreeWidget();
  QModelIndex first;
  for (int row = 0; row < disks->model()->rowCount(); ++row) {
    const QModelIndex index = disks->model()->index(row, 0);
    // The record role carries a bare pointer in a void*, so this cast is right only while the
    // model lists disks. A row without a record gives null and is passed over.
    const auto* volume =
        static_cast<const tagKEL_DISK_VOLUME*>(index.data(KEL_ROLE_RECORD).value<void*>());
    if (volume && std::string(volume->rootPath) == "/") first = index;
  }
  ASSERT_TRUE(first.isValid()) << "the root file system is listed";
  const std::string rootPath = "/";
  emit disks->activated(first);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(Shown(&window), rootPath);
}

// --- context menu --------------------------------------------------------------------------

TEST(ContextMenu, EntriesBySelectionAwayFromAndAtTheComputerRoot) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  ASSERT_TRUE(Open(&window, tree.root));
  using Texts = std::vector<std::string>;
  // The block brings its own leading separator, so a menu without Open entries starts with "-". It
  // is the same in each case, at the computer root too.
  const Texts engines = {"-",
                         "Search Files ...",
                         "-",
                         "Analyze Disk Space Usage ...",
                         "Classify and Categorize ...",
                         "Find Duplicate Files ...",
                         "Organize Files ..."};
  // Joins blocks in menu order. Each expected menu is spelled as the blocks it consists of, so a
  // change to one block is made in one place.
  auto join = [](std::initializer_list<Texts> parts) {
    Texts all;
    for (const Texts& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Texts hash = {"Hash Signatures ...", "-"};
  const Texts monitor = {"Disk Change Monitor ...", "-"};
  // The two separators at the end are not a slip: one closes the clipboard entries and the other
  // closes the entries for a single item, which are absent here. blockOne with an empty middle
  // would give this same list.
  const Texts blockSelected = {"Copy Selected Files", "Cut Selected Files",
                               "Paste Selected Files ... (off)", "Delete Selected Files ...", "-", "-"};
  // Block A for one file: its shortcut, rename and notes (none for a text
  // file); for one folder its rename.
  auto blockOne = [](Texts middle) {
    Texts all = {"Copy Selected Files", "Cut Selected Files", "Paste Selected Files ... (off)",
                 "Delete Selected Files ...", "-"};
    all.insert(all.end(), middle.begin(), middle.end());
    all.push_back("-");
    return all;
  };
  const Texts oneFile =
      blockOne({"Create Desktop Shortcut ...", "Rename File ...", "File Notes ..."});
  const Texts tail = {"New", "View", "-", "Properties ..."};
  // Takes the place of the tail when nothing is selected: there is nothing to show properties of,
  // so the last entry opens a terminal instead.
  const Texts terminal = {"New", "View", "-", "Open Terminal ..."};
  const struct {
    const char* name;
    std::vector<std::string> selection;
    int pending;  // cut something first
    Texts expected;
  } cases[] = {
      {"nothing", {}, 0, join({engines, hash, terminal})},
      {"one file", {"photo.png"}, 0,
       join({{"Open ...", "Open With ..."}, engines, hash, oneFile, tail})},
      {"one text file", {"notes.txt"}, 0,
       join({{"Open ...", "Open With ..."}, engines, hash,
             blockOne({"Create Desktop Shortcut ...", "Rename File ..."}), tail})},
      {"one BAT file", {"run.bat"}, 0,
       join({{"Open ...", "Edit File ..."}, engines, hash, oneFile, tail})},
      {"one EXE file", {"tool.exe"}, 0, join({{"Open ..."}, engines, hash, oneFile, tail})},
      {"two files", {"notes.txt", "photo.png"}, 0, join({engines, hash, blockSelected, tail})},
      {"one folder", {"alpha"}, 0,
       join({{"Open ..."}, engines, hash, monitor, blockOne({"Rename Directory ..."}), tail})},
      {"two folders", {"alpha", "zeta"}, 0, join({engines, hash, monitor, blockSelected, tail})},
      {"a pending paste", {}, 1,
       join({engines, hash,
             {"Copy Selected Files (off)", "Cut Selected Files (off)", "Paste Selected Files ...",
              "Delete Selected Files ... (off)", "-", "-"},
             terminal})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first argument drops the clipboard as well. Without it a cut from an earlier case would
    // leave Paste enabled where "(off)" is expected.
    window.GetSelection()->ClearSelection(1, 0);
    if (c.pending) {
      Select(&window, {"notes.txt"});
      window.GetSelection()->CutSelected();
      // With 0 as the first argument the selection goes but the cut stays pending. That is the
      // state this case is about: Paste is enabled, while Copy, Cut and Delete are off for want of
      // a selection.
      window.GetSelection()->ClearSelection(0, 0);
    }
    Select(&window, c.selection);
    if (c.selection.empty()) window.GetSelection()->ClearSelection(0, 0);
    QMenu* menu = window.GetActions()->BuildContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu), c.expected);
    // BuildContextMenu hands the menu over to the caller, so each one is deleted here or held in a
    // unique_ptr.
    delete menu;
  }

  // A real click in the list selects what the menu and the clipboard read.
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  window.GetSelection()->ClearSelection(1, 0);
  QAbstractItemView* list = window.GetListWidget();
  const QModelIndex photo = list->model()->index(RowOf(&window, "photo.png"), 0);
  // A row has a rectangle only after the view has been laid out. Clicking before that would aim at
  // the centre of an empty rectangle.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !list->visualRect(photo).isEmpty(); }));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(photo).center());
  // Unlike Select, nothing here asks for a recount; the click alone must have brought the count up
  // to date.
  EXPECT_EQ(window.GetSelection()->GetSelectedFiles(), 1u);
  {
    QMenu* menu = window.GetActions()->BuildContextMenu();
    ASSERT_NE(menu, nullptr);
    // Refers to the "one file" case by its position in the table, and that case also selects
    // photo.png. Inserting a case before it means changing this index.
    EXPECT_EQ(Entries(menu), cases[1].expected);
    delete menu;
  }
  window.GetSelection()->CopySelected();
  EXPECT_EQ(window.GetSelection()->GetClipboardFiles(), KEL_PathList({tree.root + "/photo.png"}));

  // The added rows reach their functions: the New submenu and the rename.
  {
    std::unique_ptr<QMenu> menu(window.GetActions()->BuildContextMenu());
    ASSERT_NE(menu, nullptr);
    QAction* created = Entry(menu.get(), "New");
    ASSERT_NE(created, nullptr);
    ASSERT_NE(created->menu(), nullptr);
    EXPECT_EQ(Entries(created->menu()),
              (Texts{"Directory ...", "-", "Text File ...", "Bitmap Image ...", "-",
                     "Custom File ..."}));
    const struct {
      const char* entry;
      const char* title;
    } dialogs[] = {{"Directory ...", "Create New Directory"},
                   {"Text File ...", "Create New Text File"},
                   {"Bitmap Image ...", "Create New Bitmap Image"},
                   {"Custom File ...", "Create New File"}};
    for (const auto& d : dialogs) {
      std::string title;
      // The answer is set up before the trigger, because the dialog is run inside trigger() and
      // nothing after that line executes until it closes. If no dialog came up the title would
      // stay empty and the comparison would fail.
      qrxtest::AnswerNextModal([&title](QDialog* dialog) {
        title = dialog->windowTitle().toStdString();
        dialog->reject();
      });
      Entry(created->menu(), d.entry)->trigger();
      EXPECT_EQ(title, d.title) << d.entry;
    }
    std::string shortcutTitle;
    qrxtest::AnswerNextModal([&shortcutTitle](QDialog* dialog) {
      shortcutTitle = dialog->windowTitle().toStdString();
      dialog->reject();
    });
    Entry(menu.get(), "Create Desktop Shortcut ...")->trigger();
    EXPECT_EQ(shortcutTitle, "Enter Shortcut Name");
    Entry(menu.get(), "Rename File ...")->trigger();
    // Renming a row starts an edit in the view instead of a dialog, so there is no modal to
    // answer. The edit is ended right away so that it is not still open when the test moves to the
    // computer root.
    EXPECT_EQ(window.GetViewController()->GetEditMode(), 2);
    window.GetViewController()->FinishEditing(0);
  }

  // At the computer root: no block A, no Hash and no View; a disk opens,
  // the monitor is offered for writable disks only.
  window.GetSelection()->ClearSelection(1, 0);
  window.GetLocationController()->GoHome();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  // A made-up disk list replaces the real one, so the expected menus do not depend on what this
  // machine has mounted. Row 0 is the writable disk and row 1 the read-only one.
  const std::vector<tagKEL_DISK_VOLUME> volumes = qrxtest::WritableAndReadOnlyDisks();
  window.GetViewController()->FillDiskList(&volumes);
  // Separators stay even where the block between them is empty. After the engines the writable
  // disk shows "-", the monitor, "-", "-", Properties; the read-only disk lacks the monitor
  // together with the separator that belongs to it, which leaves "-", "-", Properties.
  const struct {
    const char* name;
    int row;  // -1: none selected
    Texts expected;
  } rootCases[] = {
      {"nothing", -1, join({engines, {"-", "-", "Open Terminal ..."}})},
      {"a disk", 0, join({{"Open ..."}, engines, {"-"}, monitor, {"-", "Properties ..."}})},
      {"a read-only disk", 1, join({{"Open ..."}, engines, {"-", "-", "Properties ..."}})},
  };
  for (const auto& c : rootCases) {
    SCOPED_TRACE(c.name);
    qrxtest::SelectDiskRow(&window, c.row);
    QMenu* menu = window.GetActions()->BuildContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu), c.expected);
    delete menu;
  }
  EXPECT_EQ(prompts.count(), 0u);
}

TEST(ContextMenu, OpensFromTheViewAndLandsInTheGallery) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  ASSERT_TRUE(Open(&window, tree.root));
  Select(&window, {"notes.txt"});
  QMenu* shown = nullptr;
  // Queued before the event is sent, because the menu runs its own event loop and sendEvent does
  // not return until it closes. The timer fires inside that loop, inspects the menu and closes it;
  // without the close the test would hang.
  QTimer::singleShot(0, [&] {
    shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!shown) return;
    EXPECT_NE(Entry(shown, "Properties ..."), nullptr);
    EXPECT_TRUE(qrxtest::SaveToGallery(shown, "navigation_context_menu"));
    shown->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                          window.GetListWidget()->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(window.GetListWidget()->viewport(), &event);
  // Only tests that the pointer was set. The menu may already be destroyed by now, so it must not
  // be used here.
  EXPECT_NE(shown, nullptr) << "the view's context menu event runs the menu";
}

// --- clipboard --------------------------------------------------------------------------------

TEST(Clipboard, CutThenPasteMovesThroughTheDialogWithTheLocationPreset) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  // Keeps copies of the input lists as they were during the call, since a submitted paste clears
  // them before the hook returns.
  struct Call {
    std::string verb;
    std::string destination;
    KEL_PathList dirs;
    KEL_PathList files;
  };
  std::vector<Call> calls;
  int submit = 0;
  // verb is captured by value because it is a parameter of the outer lambda, which has returned by
  // the time the hook runs. The rest is captured by reference, so changing submit later changes
  // how both installed hooks answer.
  auto hook = [&](const char* verb) {
    return [&, verb](const char* destination) {
      calls.push_back({verb, destination, window.GetSelection()->GetInputDirs(),
                       window.GetSelection()->GetInputFiles()});
      // A submitted copy or move ends the selection and the clipboard.
      if (submit) window.GetSelection()->ClearSelection(1, 1);
      return submit;
    };
  };
  window.GetHooks()->moveTo = hook("move");
  window.GetHooks()->copyTo = hook("copy");
  ASSERT_TRUE(Open(&window, tree.root));

  Select(&window, {"alpha", "notes.txt", "photo.png"});
  window.GetSelection()->CutSelected();
  // The modes seen in this test are 3 for a pending cut, 2 for a pending copy and 0 for an empty
  // clipboard.
  EXPECT_EQ(window.GetSelection()->GetClipboardMode(), 3u);
  EXPECT_NE(Status(&window).find("1 Directory, 2 files selected for move"), std::string::npos)
      << Status(&window);
  // What is selected afterwards is not what is pasted.
  Select(&window, {"zeta"});
  EXPECT_NE(Status(&window).find("selected for move"), std::string::npos);

  const std::string destination = tree.root + "/zeta";
  // Going to another folder must leave the cut pending. The paste then takes the folder now shown
  // as its destination, not the one the files were cut in.
  ASSERT_TRUE(Open(&window, destination));
  // A cancelled dialog keeps the clipboard pending.
  window.GetSelection()->PasteSelected();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].verb, "move");
  EXPECT_EQ(calls[0].destination, destination);
  EXPECT_EQ(calls[0].dirs, KEL_PathList({tree.root + "/alpha"}));
  EXPECT_EQ(calls[0].files, KEL_PathList({tree.root + "/notes.txt", tree.root + "/photo.png"}));
  EXPECT_EQ(window.GetSelection()->GetClipboardMode(), 3u);
  EXPECT_NE(Status(&window).find("selected for move"), std::string::npos);
  // A submitted one clears it and its text.
  submit = 1;
  window.GetSelection()->PasteSelected();
  ASSERT_EQ(calls.size(), 2u);
  // The second paste gets the same files as the cancelled one, which shows that cancelling lost
  // nothing from the list.
  EXPECT_EQ(calls[1].files, calls[0].files);
  EXPECT_EQ(window.GetSelection()->GetClipboardMode(), 0u);
  EXPECT_EQ(Status(&window).find("selected for"), std::string::npos) << Status(&window);
  window.GetSelection()->PasteSelected();
  EXPECT_EQ(calls.size(), 2u) << "nothing pending, nothing pasted";

  // Copy goes to the copy dialog.
  ASSERT_TRUE(Open(&window, tree.root));
  Select(&window, {"photo.png"});
  window.GetSelection()->CopySelected();
  EXPECT_EQ(window.GetSelection()->GetClipboardMode(), 2u);
  EXPECT_NE(Status(&window).find("1 File, "), std::string::npos);
  EXPECT_NE(Status(&window).find("selected for copy"), std::string::npos);
  // Pastes into the folder the file was copied from: the destination is passed on as it is,
  // without being compared with the source.
  window.GetSelection()->PasteSelected();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].verb, "copy");
  EXPECT_EQ(calls[2].destination, tree.root);

  // With nothing selected cut and copy do nothing and never ask.
  window.GetSelection()->ClearSelection(1, 1);
  window.GetSelection()->CutSelected();
  window.GetSelection()->CopySelected();
  EXPECT_EQ(window.GetSelection()->GetClipboardMode(), 0u);
  EXPECT_EQ(prompts.count(), 0u);
}

TEST(Clipboard, PropertiesGivesUpAPendingCopyAndShowsTheSelection) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  ASSERT_TRUE(Open(&window, tree.root));
  Select(&window, {"notes.txt"});
  window.GetSelection()->CopySelected();
  ASSERT_EQ(window.GetSelection()->GetClipboardMode(), 2u);
  // With the copy pending, the request ends the clipboard mode and finds nothing to process,
  // although notes.txt was selected before the copy. The rows have to be selected again before the
  // dialog opens, as done below.
  window.GetSelection()->ViewProperties();
  EXPECT_EQ(window.GetSelection()->GetClipboardMode(), 0u);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "Select one or more directories or files to process.");

  // A selection opens the properties dialog over it.
  Select(&window, {"notes.txt", "alpha"});
  bool seen = false;
  qrxtest::AnswerNextModal([&](QDialog* dialog) {
    // The cast proves which dialog came up; another modal would be closed as well but leave seen
    // false.
    seen = qobject_cast<KEL_FilePropDlg*>(dialog) != nullptr;
    dialog->reject();
  });
  window.GetSelection()->ViewProperties();
  EXPECT_TRUE(seen);
  EXPECT_EQ(window.GetSelection()->GetInputFiles(), KEL_PathList({tree.root + "/notes.txt"}));
  EXPECT_EQ(window.GetSelection()->GetInputDirs(), KEL_PathList({tree.root + "/alpha"}));
}

// --- drag and drop ------------------------------------------------------------------------------

struct DragDrop {
  // Plays a drag by sending the events straight to the viewport, with no real mouse. Enter has to
  // be accepted before Move or Drop reach the view, and a Drop or Leave ends that drag, so the
  // next one begins with Enter again.
  KEL_QuorixGui* window;
  QMimeData ours;
  QMimeData foreign;
  DragDrop(KEL_QuorixGui* w) : window(w) {
    // The format alone marks the drag as ours; its data is empty.
    ours.setData(KEL_QUORIX_MIME, QByteArray());
    foreign.setText("elsewhere");
  }
  QAbstractItemView* view() const { return View(window); }
  QPoint At(const std::string& name) const {
    // Needs a row that is laid out, so the window must be shown and the rows awaited first.
    return view()->visualRect(view()->model()->index(RowOf(window, name), 0)).center();
  }
  QColor Background(const std::string& name) const {
    // Gives an invalid colour when the row has no background of its own, which is how the tests
    // recognise a row that is not highlighted.
    return view()->model()->index(RowOf(window, name), 0).data(Qt::BackgroundRole).value<QColor>();
  }
  bool Enter(const std::string& name, const QMimeData* data = nullptr) {
    // Both actions are offered each time, so whether a drop copies or moves is decided by the view
    // from the keys. A null data stands for our own format.
    QDragEnterEvent event(At(name), Qt::CopyAction | Qt::MoveAction, data ? data : &ours,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &event);
    return event.isAccepted();
  }
  bool Move(const std::string& name, Qt::KeyboardModifiers keys = Qt::NoModifier,
            const QMimeData* data = nullptr) {
    QDragMoveEvent event(At(name), Qt::CopyAction | Qt::MoveAction, data ? data : &ours,
                         Qt::LeftButton, keys);
    QApplication::sendEvent(view()->viewport(), &event);
    return event.isAccepted();
  }
  Qt::DropAction lastAction = Qt::IgnoreAction;
  bool Drop(const std::string& name, Qt::KeyboardModifiers keys = Qt::NoModifier,
            const QMimeData* data = nullptr) {
    QDropEvent event(QPointF(At(name)), Qt::CopyAction | Qt::MoveAction, data ? data : &ours,
                     Qt::LeftButton, keys);
    QApplication::sendEvent(view()->viewport(), &event);
    // Read after delivery, when the view has settled on an action. It is overwritten by each drop,
    // so check it before the next one.
    lastAction = event.dropAction();
    return event.isAccepted();
  }
  void Leave() {
    QDragLeaveEvent event;
    QApplication::sendEvent(view()->viewport(), &event);
  }
};

TEST(DragAndDrop, HighlightFollowsTheCursorAndADropRunsTheDialogForTheFolder) {
  // Runs once for the list widget and once for the tree widget. Everything is built anew in each
  // round, so the numbers of calls checked below start from zero.
  for (int mode : {KEL_VIEW_LIST, KEL_VIEW_DETAILS}) {
    SCOPED_TRACE(mode);
    Tree tree;
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window, mode);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
    std::vector<std::pair<std::string, std::string>> calls;
    KEL_PathList dropped;
    window.GetHooks()->moveTo = [&](const char* destination) {
      calls.emplace_back("move", destination);
      // Taken down during the call, as the input the dialog would start with. It must be the two
      // rows selected before the drag, not the folder dropped on.
      dropped = window.GetSelection()->GetInputFiles();
      return 1;
    };
    window.GetHooks()->copyTo = [&](const char* destination) {
      calls.emplace_back("copy", destination);
      return 1;
    };
    ASSERT_TRUE(Open(&window, tree.root));
    DragDrop drag(&window);
    ASSERT_TRUE(qrxtest::WaitUntil([&] {
      return !drag.view()->visualRect(drag.view()->model()->index(RowOf(&window, "zeta"), 0)).isEmpty();
    }));
    Select(&window, {"notes.txt", "photo.png"});
    const QColor target("#B6DAE8");

    // Our format is accepted on entering; another is not.
    EXPECT_FALSE(drag.Enter("alpha", &drag.foreign));
    EXPECT_TRUE(drag.Enter("alpha"));
    // Over a folder: highlighted; on to another: the first shows its own
    // look again (no colour of its own: the palette's).
    EXPECT_TRUE(drag.Move("alpha"));
    EXPECT_EQ(drag.Background("alpha"), target);
    EXPECT_TRUE(drag.Move("zeta"));
    EXPECT_EQ(drag.Background("zeta"), target);
    EXPECT_FALSE(drag.Background("alpha").isValid());
    // Over a file or a dragged (selected) row: refused, no highlight left.
    for (const char* refused : {"run.bat", "notes.txt"}) {
      SCOPED_TRACE(refused);
      // Lights zeta again in each round, so the refusal that follows has a highlight to remove.
      EXPECT_TRUE(drag.Move("zeta"));
      EXPECT_FALSE(drag.Move(refused));
      EXPECT_FALSE(drag.Background("zeta").isValid());
      // A file row may have a colour of its own from its type, so it is compared with the target
      // colour and not expected to have none.
      EXPECT_NE(drag.Background(refused), target);
    }
    EXPECT_FALSE(drag.Move("alpha", Qt::NoModifier, &drag.foreign));
    // Leaving the view clears the highlight.
    EXPECT_TRUE(drag.Move("alpha"));
    drag.Leave();
    EXPECT_FALSE(drag.Background("alpha").isValid());

    // Drops that start nothing (each a drag of its own: the application
    // delivers moves and drops only after an accepted enter).
    EXPECT_TRUE(drag.Enter("run.bat"));
    EXPECT_FALSE(drag.Drop("run.bat"));
    EXPECT_TRUE(drag.Enter("notes.txt"));
    EXPECT_FALSE(drag.Drop("notes.txt"));
    EXPECT_TRUE(drag.Enter("alpha"));
    EXPECT_FALSE(drag.Drop("alpha", Qt::NoModifier, &drag.foreign));
    // A drop opens its dialog only after the drag, from the event loop. Without running the
    // pending events the list would be empty here even if a refused drop had started something.
    QApplication::processEvents();
    EXPECT_TRUE(calls.empty());

    // A drop on a folder: move, or copy with Alt; the dialog opens after
    // the drag with that folder preset and the selection as its input.
    EXPECT_TRUE(drag.Enter("zeta"));
    EXPECT_TRUE(drag.Move("zeta"));
    EXPECT_TRUE(drag.Drop("zeta"));
    EXPECT_EQ(drag.lastAction, Qt::MoveAction);
    EXPECT_FALSE(drag.Background("zeta").isValid());
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls[0], std::make_pair(std::string("move"), tree.root + "/zeta"));
    EXPECT_EQ(dropped, KEL_PathList({tree.root + "/notes.txt", tree.root + "/photo.png"}));
    EXPECT_TRUE(drag.Enter("zeta"));
    // The drag enters over zeta without Alt and is dropped on another folder with it: both the
    // destination and the action come from the end of the drag, not from its start.
    EXPECT_TRUE(drag.Move("a;b $(touch pwned)", Qt::AltModifier));
    EXPECT_TRUE(drag.Drop("a;b $(touch pwned)", Qt::AltModifier));
    EXPECT_EQ(drag.lastAction, Qt::CopyAction);
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls[1], std::make_pair(std::string("copy"), tree.root + "/a;b $(touch pwned)"));
    EXPECT_EQ(prompts.count(), 0u);
  }
  // The payload of a drag from the view: the format, nothing else.
  std::unique_ptr<QMimeData> data(KEL_ViewDragDrop::MakeDragData());
  EXPECT_EQ(data->formats(), QStringList({KEL_QUORIX_MIME}));
  EXPECT_TRUE(data->data(KEL_QUORIX_MIME).isEmpty());
}

// The contrast ratio of two colours by their relative luminance (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& colour) {
    // Undoes the sRGB transfer curve: near black it is a straight line, above that a power curve.
    // Luminance is a weighted sum of linear light, so the stored channel values cannot be added
    // directly.
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // Taking the larger value on top makes the order of the arguments irrelevant. Black and white
  // give 1.05 / 0.05 = 21, two equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Rows coloured by their file type and a folder lit as a drop target read
// under the light and the dark palette alike: every cell's text against its
// background (each from the row where it has one, else from the palette)
// has the contrast of body text, and the target stands out from the rest.
TEST(DragAndDrop, TypeColoursAndTheDropTargetReadUnderEveryPalette) {
  Tree tree;
  // Added before the folder is opened, so they are in the first reading.
  for (const char* file : {"readme.txt", "changes.txt", "manual.pdf", "index.htm"}) Touch(tree.root + "/" + file);
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, KEL_VIEW_DETAILS);
  window.resize(1024, 700);
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  ASSERT_TRUE(Open(&window, tree.root));
  DragDrop drag(&window);
  Select(&window, {"notes.txt", "readme.txt"});
  ASSERT_TRUE(drag.Enter("zeta"));
  // The highlight stays lit through both palettes and the first picture; only the Leave near the
  // end removes it.
  ASSERT_TRUE(drag.Move("zeta"));
  QAbstractItemModel* model = View(&window)->model();
  const int target = RowOf(&window, "zeta");
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    window.setPalette(dark ? qrxtest::DarkPalette() : QPalette());
    // The palette change is let through to the view before its colours are read on the next lines.
    QApplication::processEvents();
    const QPalette palette = View(&window)->palette();
    const QColor base = palette.color(QPalette::Base);
    for (int row = 0; row < model->rowCount(); ++row) {
      // Starts at 1, so column 0 is not measured.
      for (int column = 1; column < model->columnCount(); ++column) {
        const QModelIndex cell = model->index(row, column);
        const QVariant background = cell.data(Qt::BackgroundRole);
        const QVariant foreground = cell.data(Qt::ForegroundRole);
        const QColor back = background.isValid() ? background.value<QColor>() : base;
        // A row that sets a background but no text colour is measured with the palette's text.
        // That is the combination at risk under a dark palette: on #B6DAE8 black text has a ratio
        // of about 14.2, white text only about 1.5.
        const QColor text = foreground.isValid() ? foreground.value<QColor>() : palette.color(QPalette::Text);
        EXPECT_GE(Contrast(text, back), 4.5)
            << window.GetView()->GetFileModel()->GetItem(row)->name << " column " << column << ": "
            << text.name().toStdString() << " on " << back.name().toStdString();
      }
    }
    const QColor lit = model->index(target, 1).data(Qt::BackgroundRole).value<QColor>();
    // A lower bar than for text, since this compares two surfaces. #B6DAE8 on a white base gives
    // about 1.05 / 0.71 = 1.48.
    EXPECT_GE(Contrast(lit, base), 1.3) << "the drop target stands out: " << lit.name().toStdString();
    // The exact colour is fixed for the light palette only; under the dark one the contrast checks
    // alone decide.
    if (!dark) {
      EXPECT_EQ(lit, QColor("#B6DAE8"));
    }
  }
  window.setPalette(QPalette());
  QApplication::processEvents();
  // The look during the drag and of the text files' rows, in the gallery
  // (gallery/dark/ shows them under the dark palette).
  EXPECT_TRUE(qrxtest::SaveToGallery(&window, "directory_view_drop_target"));
  drag.Leave();
  EXPECT_FALSE(model->index(target, 1).data(Qt::BackgroundRole).isValid()) << "the palette's own again";
  EXPECT_TRUE(qrxtest::SaveToGallery(&window, "directory_view_text_files"));
}

// --- terminal -----------------------------------------------------------------------------------

TEST(Terminal, StartsInTheFolderWithoutAShell) {
  Tree tree;
  TempDir bin;
  const std::string out = bin / "terminal.out";
  // A stand-in terminal that writes where it started and what it got.
  const std::string script = bin.WriteFile(
      "x-terminal-emulator",
      "#!/bin/sh\n{ pwd -P; echo \"args:$#\"; } > \"" + out + ".tmp\"; mv \"" + out + ".tmp\" \"" + out + "\"\n");
  chmod(script.c_str(), 0755);
  const std::string path = bin.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  setenv("PATH", path.c_str(), 1);
  auto readOut = [&] {
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  };

  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  const std::string odd = tree.root + "/a;b $(touch pwned)";
  char real[PATH_MAX];
  // The script reports its folder with pwd -P, which resolves symbolic links, so the expected path
  // is resolved in the same way.
  ASSERT_NE(realpath(odd.c_str(), real), nullptr);
  ASSERT_TRUE(Open(&window, odd));
  window.GetSelection()->OpenTerminal();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return access(out.c_str(), F_OK) == 0; }));
  EXPECT_EQ(readOut(), std::string(real) + "\nargs:0\n");
  // Had the folder name been interpreted by a shell, its touch would have left a file in the
  // working folder. Both the folder itself and its parent are looked at.
  EXPECT_NE(access((odd + "/pwned").c_str(), F_OK), 0);
  EXPECT_NE(access((tree.root + "/pwned").c_str(), F_OK), 0);
  // Removes the first answer, or the next wait would end at once and read the old folder.
  unlink(out.c_str());

  // At the computer root: the user's folder.
  window.GetLocationController()->GoHome();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  window.GetSelection()->OpenTerminal();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return access(out.c_str(), F_OK) == 0; }));
  char home[PATH_MAX];
  ASSERT_NE(realpath(KEL_GetUserDirString().c_str(), home), nullptr);
  EXPECT_EQ(readOut(), std::string(home) + "\nargs:0\n");

  // An injected launcher gets the program alone and the folder apart.
  std::vector<std::string> argv;
  std::string directory;
  window.GetHooks()->launchProgram = [&](const std::vector<std::string>& a, const char* d) {
    argv = a;
    directory = d ? d : "";
    return 1;
  };
  ASSERT_TRUE(Open(&window, odd));
  window.GetSelection()->OpenTerminal();
  // No wait is needed, as the hook runs within OpenTerminal. The list holds the program name
  // alone, and the folder travels separately, in the form in which it was opened, so nothing has
  // to be quoted.
  EXPECT_EQ(argv, std::vector<std::string>({"x-terminal-emulator"}));
  EXPECT_EQ(directory, odd);
  EXPECT_EQ(prompts.count(), 0u);
}

}  // namespace
