// New folders and files, file notes, desktop shortcuts and the in-place
// rename of the main window, over a real fixture tree.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_NewItems.h"

namespace test_new_items {

using qrxtest::ReadFile;
using qrxtest::TempDir;

// `dir` has to stay declared before `root`, since members are initialised in declaration order and
// `root` is built from `dir`. The tree holds four entries, a count one rename test relies on, and
// each file has its own content, so a test can tell afterwards which file it reads under a name
// and whether it was emptied.
struct Tree {
  TempDir dir;
  std::string root = dir / "tree";
  Tree() {
    mkdir(root.c_str(), 0755);
    mkdir((root + "/docs").c_str(), 0755);
    std::ofstream(root + "/report.txt") << "report";
    std::ofstream(root + "/archive.tar.gz") << "archive";
    std::ofstream(root + "/photo.png") << "png";
  }
};

// It returns void because the ASSERT macros need that. A failed ASSERT here leaves only this
// helper, and the calling test runs on with a window that is not fully set up. View mode 0 gives
// the detailed view, any other value the list.
void StartWindow(KEL_QuorixGui* window, int viewMode, int hideExtensions, int renameWithExtensions) {
  ASSERT_EQ(qrxtest::LoadContext(*window), 1);
  KEL_QuorConfigUser* user = window->GetConfigUser();
  user->SetFirstStart(0);
  user->SetViewMode(static_cast<uint32_t>(viewMode));
  user->SetAdvancedOption("Hide File Extensions", hideExtensions);
  user->SetAdvancedOption("Rename Files With Extensions", renameWithExtensions);
  user->SetAdvancedOption("Show Protected System Files", 1);
  // The options are stored first, so that this read picks up the values of the current case and
  // not what LoadContext left there.
  window->GetCommands()->ReadAdvancedFlags();
  ASSERT_EQ(window->InitInterface(), 1);
  if (viewMode == 0) {
    window->GetCommands()->SetDetailedView();
  } else {
    window->GetCommands()->SetListView();
  }
}

// Reading can go on after OpenLocation has returned, so the rows may only be looked up once
// IsReading is false. The result is false when the location is refused or the wait gives up.
bool Open(KEL_QuorixGui* window, const std::string& path) {
  if (!window->GetLocationController()->OpenLocation(path.c_str(), 1, 1)) return false;
  return qrxtest::WaitUntil([&] { return !window->IsReading(); });
}

KEL_ExpModel* Model(KEL_QuorixGui* window) { return window->GetView()->GetFileModel(); }

// The search compares the name in the record, not the text of the row. "report.txt" is therefore
// found even when extensions are hidden and the row shows only "report". A name that is not listed
// gives -1, which callers test before they use the row.
int RowOf(KEL_QuorixGui* window, const std::string& name) {
  for (int row = 0; row < Model(window)->rowCount(); ++row) {
    if (name == Model(window)->GetItem(row)->name) return row;
  }
  return -1;
}

// Selection has to happen in the widget of the current view mode. Both branches are cast to the
// common base because the conditional operator needs one type for its two results.
QAbstractItemView* View(KEL_QuorixGui* window) {
  return window->GetCommands()->GetViewMode() == KEL_VIEW_DETAILS
             ? static_cast<QAbstractItemView*>(window->GetTreeWidget())
             : static_cast<QAbstractItemView*>(window->GetListWidget());
}

// The old selection is cleared first, so that exactly the named row is selected. A name without a
// row fails the assertion before the view is touched, and the earlier selection then stays.
void SelectName(KEL_QuorixGui* window, const std::string& name) {
  const int row = RowOf(window, name);
  ASSERT_GE(row, 0) << name;
  QAbstractItemView* view = View(window);
  view->clearSelection();
  view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The row was selected through Qt's selection model, so the window's own selection object is
  // updated by hand before a command asks it what is selected.
  window->GetSelection()->UpdateSelectStatus();
}

// One answer of the name entry dialog: a text typed and Return, or Escape.
struct Entry {
  // No value means Escape. An empty string is something else: the edit is emptied and Return
  // pressed, which the code under test answers with its "name is empty" message.
  std::optional<std::string> text;
};

// Answers the entry dialogs the code under test opens, one per element of
// `entries`, in order; `seen` gets each dialog's title and starting text.
// The keys go to the focused widget, which must be the name's edit.
void AnswerEntries(std::vector<Entry> entries, std::vector<std::pair<std::string, std::string>>* seen,
                   size_t index = 0) {
  if (index >= entries.size()) return;
  // The lambda runs after this function has returned, so it holds its own copy of `entries` and
  // `index`. `seen` is a plain pointer, and the caller's vector must live until the last dialog
  // has been answered.
  qrxtest::AnswerNextModal([entries, seen, index](QDialog* dialog) {
    auto* entry = qobject_cast<KEL_EntryDlg*>(dialog);
    ASSERT_NE(entry, nullptr);
    QLineEdit* edit = entry->GetEdit(0);
    // Title and text are recorded before setText below replaces the text, so `seen` shows what the
    // dialog offered and not what was typed.
    seen->push_back({dialog->windowTitle().toStdString(), edit->text().toStdString()});
    EXPECT_EQ(dialog->focusWidget(), edit) << "the first focus is in the name";
    // The next dialog run (after a refusal) is answered by the next entry.
    AnswerEntries(entries, seen, index + 1);
    // The focus check above is an EXPECT and lets the test go on. Falling back to the dialog gives
    // the key a valid target even if nothing has the focus.
    QWidget* focused = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    if (entries[index].text) {
      edit->setText(QString::fromStdString(*entries[index].text));
      QTest::keyClick(focused, Qt::Key_Return);
    } else {
      QTest::keyClick(focused, Qt::Key_Escape);
    }
  });
}

// Each box becomes one "title: text" string. Comparing the whole list with the expected one checks
// the number, the order and the wording of the boxes together.
std::vector<std::string> BoxTexts(const qrxtest::PromptScript& prompts) {
  std::vector<std::string> texts;
  for (const auto& request : prompts.requests()) {
    texts.push_back(request.title.toStdString() + ": " + request.text.toStdString());
  }
  return texts;
}

// This is the wording for files. Directories and shortcuts say "directory name" and "shortcut
// name" instead, so their tests spell the text out.
const char* const kSpecial =
    "The specified file name contains one\nor more special characters: '\\/.:*?<>\"'.\n";

// --- new folders and files --------------------------------------------------------

TEST(NewItems, EachKindOfNewItemWithItsRefusalsUntilANameIsTaken) {
  // In each row the last entry is the accepted one and each entry before it is refused with one
  // box, so `entries` is one longer than `boxes`. For the directory, "", "report.txt" and "a:b"
  // give three boxes and "new.folder" is made. The dot passes there, although the message for
  // special characters lists it.
  struct Case {
    void (KEL_NewItems::*slot)();
    std::string title;
    std::string startText;
    std::vector<Entry> entries;
    std::vector<std::string> boxes;
    std::string made;  // the name that exists afterwards as an empty file or a folder
    bool folder;
  } cases[] = {
      {&KEL_NewItems::CreateDirectory, "Create New Directory", "",
       {{""}, {"report.txt"}, {"a:b"}, {"new.folder"}},
       {"Message: Directory name is empty",
        "Message: Another directory or file with the same name already exists.",
        "Message: The specified directory name contains one\nor more special characters: "
        "'\\/.:*?<>\"'.\n"},
       "new.folder", true},
      {&KEL_NewItems::CreateTextFile, "Create New Text File", "New Text File.txt",
       {{"docs"}, {"star*"}, {"New Text File.txt"}},
       {"Message: File already exists.\nEnter another file name.", std::string("Message: ") + kSpecial},
       "New Text File.txt", false},
      {&KEL_NewItems::CreateBitmapFile, "Create New Bitmap Image", "New Bitmap Image.bmp",
       {{"New Bitmap Image.bmp"}}, {}, "New Bitmap Image.bmp", false},
      {&KEL_NewItems::CreateCustomFile, "Create New File", "",
       {{""}, {"custom.data.v2"}}, {"Message: File name is empty"}, "custom.data.v2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case gets a new tree and window, so an item made by one case cannot clash with a name
    // in the next. Locals are destroyed in reverse order: the window goes before the context it
    // was given, and the tree goes last.
    Tree tree;
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window, 0, 1, 0);
    ASSERT_TRUE(Open(&window, tree.root));
    std::vector<std::pair<std::string, std::string>> seen;
    // The answers are set up before the slot is called, because the slot runs its dialogs itself
    // and comes back only when the last one is done.
    AnswerEntries(c.entries, &seen);
    (window.GetNewItems()->*c.slot)();
    ASSERT_EQ(seen.size(), c.entries.size()) << "one dialog run per answer";
    EXPECT_EQ(seen[0], std::make_pair(c.title, c.startText));
    EXPECT_EQ(BoxTexts(prompts), c.boxes);
    // The result is checked on disk first, independent of the listing, which is looked at only
    // after the new read has ended.
    struct stat st {};
    ASSERT_EQ(stat((tree.root + "/" + c.made).c_str(), &st), 0);
    EXPECT_EQ(S_ISDIR(st.st_mode), c.folder);
    if (!c.folder) {
      EXPECT_EQ(st.st_size, 0);
    }
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
    EXPECT_GE(RowOf(&window, c.made), 0) << "the location was read again";
    // "report.txt" was one of the names refused for the new folder. Its content shows that the
    // refusal left the file alone.
    EXPECT_EQ(ReadFile(tree.root + "/report.txt"), "report");
  }
}

TEST(NewItems, NamesTheListingDoesNotShowAreNeverEmptiedOrReplaced) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, 1, 1, 0);
  ASSERT_TRUE(Open(&window, tree.root));
  // Made behind the listing's back: a hidden file and a folder.
  std::ofstream(tree.root + "/.x") << "hidden content";
  mkdir((tree.root + "/late").c_str(), 0755);

  std::vector<std::pair<std::string, std::string>> seen;
  // The first answer is refused because the file exists on disk, although the listing has no row
  // for it. The dialog then comes up again, and the Escape ends it, which makes CreateNewFile
  // return 0.
  AnswerEntries({{".x"}, {std::nullopt}}, &seen);
  EXPECT_EQ(window.GetNewItems()->CreateNewFile("Create New File", ""), 0);
  EXPECT_EQ(BoxTexts(prompts),
            (std::vector<std::string>{"Message: File already exists.\nEnter another file name."}));
  EXPECT_EQ(ReadFile(tree.root + "/.x"), "hidden content");

  // AnswerEntries only appends, so the list is emptied before the size check below counts the runs
  // of this step alone.
  seen.clear();
  AnswerEntries({{"late"}, {std::nullopt}}, &seen);
  window.GetNewItems()->CreateDirectory();
  EXPECT_EQ(seen.size(), 2u) << "asked again after the refusal, then cancelled";
  EXPECT_EQ(prompts.requests().back().text.toStdString(),
            "Another directory or file with the same name already exists.");

  // Nothing at the computer root.
  ASSERT_TRUE(Open(&window, "\\"));
  // The two refusals above have already left boxes in `prompts`, so the count is compared with its
  // value before the calls and not with zero.
  const size_t boxes = prompts.count();
  window.GetNewItems()->CreateTextFile();
  window.GetNewItems()->CreateDirectory();
  EXPECT_EQ(prompts.count(), boxes);
}

TEST(NewItems, CreateFailureShowsTheErrorAndEnds) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, 0, 1, 0);
  ASSERT_TRUE(Open(&window, tree.root));
  std::vector<std::pair<std::string, std::string>> seen;
  // There is just one answer: an error from the system ends the command, unlike a refused name,
  // which brings the dialog up again.
  AnswerEntries({{"denied.txt"}}, &seen);
  // The fault is armed only after the location has been read, so it meets the open that creates
  // the file and not the setup. The name itself is acceptable, which leaves EACCES as the one
  // reason for the failure.
  KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
  EXPECT_EQ(window.GetNewItems()->CreateNewFile("Create New File", ""), 0);
  KEL_FaultDisarmAll();
  EXPECT_EQ(BoxTexts(prompts), (std::vector<std::string>{"Error: Unable to create file"}));
  EXPECT_EQ(access((tree.root + "/denied.txt").c_str(), F_OK), -1);
}

// --- notes and desktop shortcuts ---------------------------------------------------------

TEST(NewItems, NotesAreMadeOnceThenOnlyOpened) {
  Tree tree;
  qrxtest::PromptScript prompts;
  std::vector<std::string> opened;
  // The replacement only records the path and reports success, so no program is started. It refers
  // to the local `opened`, so the previous opener has to be put back before the test ends.
  KEL_DesktopOpener previous = KEL_SetDesktopOpener([&](const std::string& path) {
    opened.push_back(path);
    return 1;
  });
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, 0, 1, 0);
  ASSERT_TRUE(Open(&window, tree.root));
  SelectName(&window, "photo.png");
  window.GetNewItems()->FileNotes();
  // ".txt" is added to the full name and does not replace the extension: "photo.png" gives
  // "photo.png.txt". Notes for two files that differ only in extension therefore stay apart.
  const std::string notes = tree.root + "/photo.png.txt";
  EXPECT_EQ(opened, std::vector<std::string>{notes});
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_GE(RowOf(&window, "photo.png.txt"), 0) << "the view lists the notes file";
  // The file gets content between the two calls. If the second call created the file anew, this
  // text would be gone.
  std::ofstream(notes) << "my notes";

  SelectName(&window, "photo.png");
  window.GetNewItems()->FileNotes();
  EXPECT_EQ(opened, (std::vector<std::string>{notes, notes}));
  EXPECT_EQ(ReadFile(notes), "my notes") << "the second call only opens";

  // A folder, or nothing selected: no notes.
  SelectName(&window, "docs");
  window.GetNewItems()->FileNotes();
  View(&window)->clearSelection();
  window.GetSelection()->UpdateSelectStatus();
  window.GetNewItems()->FileNotes();
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(prompts.count(), 0u);
  KEL_SetDesktopOpener(previous);
}

TEST(NewItems, DesktopShortcutOffersTheNameUpToItsFirstDotAndNeverReplaces) {
  Tree tree;
  // The desktop folder is moved into the temporary directory, so the test does not write to the
  // user's real desktop. The test itself does not create "desk".
  setenv("XDG_DESKTOP_DIR", (tree.dir / "desk").c_str(), 1);
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, 0, 1, 0);
  ASSERT_TRUE(Open(&window, tree.root));
  SelectName(&window, "archive.tar.gz");
  std::vector<std::pair<std::string, std::string>> seen;
  AnswerEntries({{""}, {"my:archive"}, {"archive"}}, &seen);
  window.GetNewItems()->CreateDesktopShortcut();
  ASSERT_EQ(seen.size(), 3u);
  // The offered name ends at the first dot: "archive.tar.gz" gives "archive", where a cut at the
  // last dot would give "archive.tar".
  EXPECT_EQ(seen[0], std::make_pair(std::string("Enter Shortcut Name"), std::string("archive")));
  const std::string entry = tree.dir / "desk/archive.desktop";
  EXPECT_NE(ReadFile(entry).find("URL=file://" + tree.root + "/archive.tar.gz\n"), std::string::npos);
  EXPECT_EQ(BoxTexts(prompts),
            (std::vector<std::string>{
                "Message: The desktop shortcut name is empty",
                "Message: The specified shortcut name contains one\nor more special characters: "
                "'\\/.:*?<>\"'.\n"}));

  // The same name again: refused, the first entry stays.
  std::ofstream(entry, std::ios::app) << "# kept\n";
  // The copy is taken after the marker line was appended. An entry written anew would lack that
  // line, even if it pointed to the same target.
  const std::string before = ReadFile(entry);
  seen.clear();
  SelectName(&window, "report.txt");
  AnswerEntries({{"archive"}}, &seen);
  window.GetNewItems()->CreateDesktopShortcut();
  EXPECT_EQ(seen.at(0).second, "report");
  EXPECT_EQ(prompts.requests().back().text.toStdString(), "Unable to create desktop shortcut");
  EXPECT_EQ(ReadFile(entry), before);
}

// --- in-place rename -------------------------------------------------------------

// Starts a rename of `name`, types `text` into the editor and presses Return
// (or Escape); waits until the edit ended.
void RenameTo(KEL_QuorixGui* window, const std::string& name, const std::string& text,
              bool escape = false, std::string* editorText = nullptr) {
  qrxtest::Focused(window);
  SelectName(window, name);
  window->GetViewController()->Rename();
  ASSERT_NE(window->GetViewController()->GetEditMode(), 0);
  // The second call is needed because Rename moved the focus: the focused widget is now the editor
  // inside the view, and the cast below proves that it is a line edit.
  QWidget* editor = qrxtest::Focused(window);
  auto* line = qobject_cast<QLineEdit*>(editor);
  ASSERT_NE(line, nullptr) << "the editor has the focus";
  // The starting text is saved before it is overwritten. It depends on the two extension options,
  // which the table test checks.
  if (editorText) *editorText = line->text().toStdString();
  line->setText(QString::fromStdString(text));
  QTest::keyClick(editor, escape ? Qt::Key_Escape : Qt::Key_Return);
  // The edit may end some time after the key press, so callers can look at disk, row and status
  // line only after this wait.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window->GetViewController()->GetEditMode() == 0; }));
}

TEST(Rename, TableOverTheTwoExtensionOptions) {
  // Only hide 1 with withExtensions 0 puts the short name in the editor, and the extension is then
  // added back: "summary" becomes "summary.txt". With hide 0 the second option changes nothing.
  // After a rename typed in full, the row shows the full new name even with hide 1, as
  // "summary.doc" does, while a refused one goes back to "report".
  struct Case {
    int hide;
    int withExtensions;
    std::string typed;
    std::string editorShows;
    std::vector<std::string> boxes;
    std::string onDisk;  // the file's name afterwards
    std::string shown;   // the row's text afterwards
  } cases[] = {
      {1, 0, "summary", "report", {}, "summary.txt", "summary"},
      {1, 1, "summary.doc", "report.txt", {}, "summary.doc", "summary.doc"},
      {0, 0, "summary.doc", "report.txt", {}, "summary.doc", "summary.doc"},
      {0, 1, "report.txt", "report.txt", {}, "report.txt", "report.txt"},
      {1, 0, "report", "report", {}, "report.txt", "report"},
      {1, 1, "photo.png", "report.txt",
       {"Message: Another directory or file with the same name already exists."}, "report.txt",
       "report"},
      {1, 0, "bad?name", "report",
       {"Message: The specified file name contains one\nor more special characters: "
        "'\\/.:*?<>\"'.\n"},
       "report.txt", "report"},
      {1, 0, "", "report", {"Message: The specified file name is empty."}, "report.txt", "report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + " hide " + std::to_string(c.hide) + " with " +
                 std::to_string(c.withExtensions));
    Tree tree;
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    // The hide value also picks the view: cases that hide extensions run in the list, the others
    // in the detailed view. Both kinds of editor are covered this way.
    StartWindow(&window, c.hide ? 1 : 0, c.hide, c.withExtensions);
    ASSERT_TRUE(Open(&window, tree.root));
    std::string editorText;
    RenameTo(&window, "report.txt", c.typed, false, &editorText);
    EXPECT_EQ(editorText, c.editorShows);
    EXPECT_EQ(BoxTexts(prompts), c.boxes);
    EXPECT_EQ(ReadFile(tree.root + "/" + c.onDisk), "report");
    const int row = RowOf(&window, c.onDisk);
    ASSERT_GE(row, 0) << "the record carries the name on disk";
    EXPECT_EQ(Model(&window)->GetText(row).toStdString(), c.shown);
    // One case types "photo.png" for "report.txt". The content shows that the file already holding
    // that name was not replaced.
    EXPECT_EQ(ReadFile(tree.root + "/photo.png"), "png");
  }
}

// Names that are not UTF-8 ("caf\xe9.txt" shows as "caf\uFFFD.txt"): Return
// without a change renames nothing; a change keeps the bytes the user did
// not touch; the status line says the name cannot be shown exactly.
TEST(Rename, ANameThatIsNotTextKeepsItsBytesWhereUnchanged) {
  const std::string shown = "caf\xEF\xBF\xBD";  // U+FFFD in UTF-8
  struct Case {
    // The replacement character in `typed` stands for the byte \xe9. Typing shown + " 2" with hide
    // 1 must give "caf\xe9 2.txt": the byte is kept, the new text added and the hidden extension
    // put back. In "cafe.txt" the character was replaced, so the byte goes too.
    int hide;
    std::string typed;
    std::string onDisk;
  } cases[] = {
      {0, shown + ".txt", "caf\xe9.txt"},
      {1, shown, "caf\xe9.txt"},
      {0, shown + "-old.txt", "caf\xe9-old.txt"},
      {0, "my " + shown + ".txt", "my caf\xe9.txt"},
      {1, shown + " 2", "caf\xe9 2.txt"},
      {0, "cafe.txt", "cafe.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + " hide " + std::to_string(c.hide));
    Tree tree;
    std::ofstream(tree.root + "/caf\xe9.txt") << "one";
    // Both names look the same on screen, because \xe8 and \xe9 are each shown as U+FFFD. A rename
    // that went by the shown text could take the wrong file, and the contents "one" and "two" tell
    // them apart. In these literals the character after the escape must not be a hex digit, or it
    // would become part of the escape.
    std::ofstream(tree.root + "/caf\xe8.txt") << "two";
    qrxtest::PromptScript prompts;
    qrxtest::ReportCapture reports;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window, c.hide ? 1 : 0, c.hide, 0);
    ASSERT_TRUE(Open(&window, tree.root));
    qrxtest::Focused(&window);
    SelectName(&window, "caf\xe9.txt");
    window.GetViewController()->Rename();
    EXPECT_NE(window.GetStatusBar()->GetStatusMessageLabel()->text().toStdString().find(
                  "the name cannot be shown exactly"),
              std::string::npos);
    auto* line = qobject_cast<QLineEdit*>(qrxtest::Focused(&window));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().toStdString(), c.hide ? shown : shown + ".txt");
    line->setText(QString::fromStdString(c.typed));
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.GetViewController()->GetEditMode() == 0; }));
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(ReadFile(tree.root + "/" + c.onDisk), "one");
    EXPECT_EQ(ReadFile(tree.root + "/caf\xe8.txt"), "two");
    // Six entries are the four of the tree plus the two added here. A rename that left a copy or
    // made a second name would raise the count.
    EXPECT_EQ(qrxtest::ListDir(tree.root).size(), 6u) << "nothing else appeared";
  }
}

TEST(Rename, SuccessSaysSoAndCaseDifferenceIsNoClash) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, 0, 0, 0);
  ASSERT_TRUE(Open(&window, tree.root));
  // The new name differs from the old one only in the case of its first letter. No box may appear,
  // so the check for a taken name must not treat the two as equal.
  RenameTo(&window, "photo.png", "Photo.png");
  EXPECT_EQ(prompts.count(), 0u);
  EXPECT_EQ(ReadFile(tree.root + "/Photo.png"), "png");
  EXPECT_EQ(window.GetStatusBar()->GetStatusMessageLabel()->text().toStdString(), "File renamed to - Photo.png");
  RenameTo(&window, "docs", "papers");
  struct stat st {};
  EXPECT_EQ(stat((tree.root + "/papers").c_str(), &st), 0);
  EXPECT_EQ(window.GetStatusBar()->GetStatusMessageLabel()->text().toStdString(),
            "Directory renamed to - papers");
}

TEST(Rename, EscapeRestoresAndANameMadeBehindTheListingIsKept) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, 1, 1, 0);
  ASSERT_TRUE(Open(&window, tree.root));
  RenameTo(&window, "report.txt", "other", true);
  EXPECT_EQ(Model(&window)->GetText(RowOf(&window, "report.txt")).toStdString(), "report");
  EXPECT_EQ(ReadFile(tree.root + "/report.txt"), "report");

  // A file the listing does not show yet takes the new name first: the
  // rename is refused by the system and both files stay.
  std::ofstream(tree.root + "/late.txt") << "late";
  // The capture begins only here, so the reports searched below come from the second rename and
  // not from the start or the Escape.
  qrxtest::ReportCapture reports;
  // Extensions are hidden and not edited, so "late" becomes "late.txt", the name just taken on
  // disk. The listing has no such row, so the clash comes to light only when the system renames.
  RenameTo(&window, "report.txt", "late");
  EXPECT_EQ(ReadFile(tree.root + "/report.txt"), "report");
  EXPECT_EQ(ReadFile(tree.root + "/late.txt"), "late");
  EXPECT_EQ(Model(&window)->GetText(RowOf(&window, "report.txt")).toStdString(), "report");
  EXPECT_EQ(prompts.count(), 0u) << "a system refusal shows no box";
  bool logged = false;
  for (const auto& report : reports.reports()) {
    // The text alone is not enough: `logged` becomes true only if the matching report also has
    // level 5.
    if (report.text == "Error renaming file - report.txt - File exists") logged = report.level == 5;
  }
  EXPECT_TRUE(logged);
}

TEST(Rename, ReadOnlyFolderRefusalIsLoggedAndTheOldNameShown) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, 0, 0, 0);
  ASSERT_TRUE(Open(&window, tree.root));
  // The refusal is injected, so the folder needs no change of permissions. It is armed after the
  // location was read and removed before the files are checked.
  KEL_FaultArm(KEL_FAULT_RENAME, 1, EACCES, 0);
  RenameTo(&window, "report.txt", "summary.txt");
  KEL_FaultDisarmAll();
  EXPECT_EQ(ReadFile(tree.root + "/report.txt"), "report");
  EXPECT_EQ(access((tree.root + "/summary.txt").c_str(), F_OK), -1);
  EXPECT_EQ(Model(&window)->GetText(RowOf(&window, "report.txt")).toStdString(), "report.txt");
  EXPECT_EQ(prompts.count(), 0u);
  std::string found;
  for (const auto& entry : window.GetLog()->GetMessageList()) {
    const std::string text = entry.record.text;
    // Only entries that begin with these words count, and a later one replaces an earlier one, so
    // `found` ends as the last rename error in the log.
    if (text.find("Error renaming") == 0) found = text;
  }
  EXPECT_EQ(found, "Error renaming file - report.txt - Permission denied");
}

TEST(Rename, AnotherRenameDropsTheOpenEditAndTheGalleryShowsARowBeingRenamed) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, 0, 1, 1);
  window.resize(700, 400);
  ASSERT_TRUE(Open(&window, tree.root));
  SelectName(&window, "report.txt");
  window.GetViewController()->Rename();
  // The edit mode is 2 while a file is being renamed and 1 for a folder, as the check after the
  // second Rename shows. It is 0 when no edit is open.
  EXPECT_EQ(window.GetViewController()->GetEditMode(), 2);
  qrxtest::SaveToGallery(&window, "rename_row");
  // The editor for "report.txt" is still open at this point. It gets neither Return nor Escape, so
  // the second Rename has to end it by itself.
  SelectName(&window, "docs");
  window.GetViewController()->Rename();
  EXPECT_EQ(window.GetViewController()->GetEditMode(), 1);
  auto* editor = qobject_cast<QLineEdit*>(qrxtest::Focused(&window));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "docs");
  // The dropped edit keeps the text it showed (the full name).
  EXPECT_EQ(Model(&window)->GetText(RowOf(&window, "report.txt")).toStdString(), "report.txt");
  // Opening a location ends the edit.
  ASSERT_TRUE(Open(&window, tree.root));
  EXPECT_EQ(window.GetViewController()->GetEditMode(), 0);
}

// Rename selects a file's name up to its last dot, so typing replaces the
// name and keeps the extension; a folder, a name whose only dot leads and
// a name shown without its kept extension are selected whole.
TEST(Rename, SelectsTheNameUpToItsExtension) {
  // The last two rows differ only in the second option. With it on, the editor shows "name.txt"
  // and selects "name". With it off, it shows "name" alone, and the extension comes back after
  // Return, so both end as "new.txt".
  struct Case {
    const char* name;
    bool folder;
    int hide, renameWithExtensions;
    const char* shown;     // the editor's text
    const char* selected;  // what typing replaces
    const char* renamed;   // the name after typing "new" and Return
  } cases[] = {
      {"name.txt", false, 0, 0, "name.txt", "name", "new.txt"},
      {"a.b.c", false, 0, 0, "a.b.c", "a.b", "new.c"},
      {".bashrc", false, 0, 0, ".bashrc", ".bashrc", "new"},
      {"my.folder", true, 0, 0, "my.folder", "my.folder", "new"},
      {"name.txt", false, 1, 1, "name.txt", "name", "new.txt"},
      {"name.txt", false, 1, 0, "name", "name", "new.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " hide " + std::to_string(c.hide) + " with " +
                 std::to_string(c.renameWithExtensions));
    // The usual tree is not used here, so that the folder holds one entry and the final listing
    // can be compared with exactly one name.
    TempDir dir;
    const std::string root = dir / "tree";
    mkdir(root.c_str(), 0755);
    if (c.folder) {
      mkdir((root + "/" + c.name).c_str(), 0755);
    } else {
      std::ofstream(root + "/" + c.name) << "data";
    }
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window, 0, c.hide, c.renameWithExtensions);
    ASSERT_TRUE(Open(&window, root));
    qrxtest::Focused(&window);
    SelectName(&window, c.name);
    window.GetViewController()->Rename();
    auto* line = qobject_cast<QLineEdit*>(qrxtest::Focused(&window));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().toStdString(), c.shown);
    EXPECT_EQ(line->selectedText().toStdString(), c.selected);
    EXPECT_EQ(line->selectionStart(), 0);
    // Real key presses replace the selected part only, unlike setText in the other tests. For
    // "a.b.c" the selection is "a.b", so typing leaves "new.c".
    QTest::keyClicks(line, "new");
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.GetViewController()->GetEditMode() == 0; }));
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(qrxtest::ListDir(root), std::vector<std::string>{c.renamed});
  }
}

TEST(NewItems, GalleryShowsTheNameEntryDialogs) {
  Tree tree;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window, 0, 1, 0);
  ASSERT_TRUE(Open(&window, tree.root));
  struct Shot {
    void (KEL_NewItems::*slot)();
    const char* name;
  } shots[] = {{&KEL_NewItems::CreateDirectory, "new_directory_entry"},
               {&KEL_NewItems::CreateTextFile, "new_text_file_entry"},
               {&KEL_NewItems::CreateDesktopShortcut, "desktop_shortcut_entry"}};
  // The shortcut is made for the selected file, so a selection must exist before the third shot.
  SelectName(&window, "archive.tar.gz");
  for (const Shot& shot : shots) {
    // The flag is set inside the answer, so it stays false both when no dialog comes up and when
    // the picture cannot be saved. Rejecting the dialog cancels the command and lets the slot
    // return.
    bool shown = false;
    qrxtest::AnswerNextModal([&](QDialog* dialog) {
      shown = qrxtest::SaveToGallery(dialog, shot.name);
      dialog->reject();
    });
    (window.GetNewItems()->*shot.slot)();
    EXPECT_TRUE(shown) << shot.name;
  }
}

}  // namespace
