// The command manager over the real store and main window: filter and
// search, export and import batches, reordering, copies, deletes, desktop
// entries, and its look in the gallery.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <stdlib.h>
#include <sys/stat.h>

#include <deque>
#include <string>
#include <vector>

#include "app/commands/KEL_CommandManagerDlg.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "gui/dialogs/KEL_CommandInputsDlg.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/process/KEL_DesktopShortcut.h"
#include "tests/app/launchers/LaunchRig.h"
#include "tests/support/app/ShippedEngines.h"

namespace {

// Each test runs in three steps: fill the store with Add or AddSet, build the dialog with Open,
// then call a dialog method directly and compare what the tree shows (Rows), what the store holds
// (StoreNames) and what the user was asked or told (Told). Commands have to be in the store before
// Open, because that is where the tree is first filled. The store is the one of the window's own
// user configuration, so the dialog and the test work on the same list.
class CommandManager : public launchrig::Rig {
 protected:
  void SetUp() override {
    launchrig::Rig::SetUp();
    // Points the desktop folder into the rig's tree, so the entries made by CreateDesktopShortcut
    // land there and can be listed, not on the desktop of whoever runs the test.
    setenv("XDG_DESKTOP_DIR", (tree / "desk").c_str(), 1);
  }
  KEL_CommandList* store() { return KEL_CommandList::Of(window.GetConfigUser()); }
  // Every command gets the same copy operation as its data, whatever its type number, so those of
  // other types serve for listing, filtering and naming rather than for running. A failing ASSERT
  // leaves just this helper; the calling test is marked failed but goes on.
  void Add(const char* name, uint32_t type) {
    KEL_Command command(window.GetConfigUser());
    command.SetName(name);
    command.SetType(type);
    KEL_CopyOperation operation(window.GetConfigUser());
    operation.SetDestDirectory("/tmp/x");
    ASSERT_EQ(operation.Serialize(command.GetData()), 1);
    ASSERT_EQ(store()->AddCommand(&command, nullptr), 1);
  }
  // The usual set: one of each kind the filter tells apart.
  void AddSet() {
    // The order is part of the contract: tests select by row, so Alpha copy is 0, alpha move 1,
    // Beta 2 and Hash one 3. The differing case of "Alpha" and "alpha" is what lets the search
    // test show case sensitivity.
    Add("Alpha copy", 6);
    Add("alpha move", 7);
    Add("Beta", 8);
    Add("Hash one", 5);
  }
  // Reads the names from column 1 of the tree, top to bottom, so the result reflects both the
  // filter and the order on screen.
  std::vector<std::string> Rows(const KEL_CommandManagerDlg& dialog) {
    std::vector<std::string> rows;
    for (int i = 0; i < dialog.GetTree()->topLevelItemCount(); ++i) {
      rows.push_back(dialog.GetTree()->topLevelItem(i)->text(1).toStdString());
    }
    return rows;
  }
  std::vector<std::string> StoreNames() {
    std::vector<std::string> names;
    for (auto* n = store()->GetHead(); n; n = n->GetNext()) names.emplace_back(n->GetName());
    return names;
  }
  // Replaces the selection and makes the first given row current. NoUpdate matters: a plain
  // setCurrentItem would change the selection and could drop the other rows. With an empty list
  // the selection is cleared but the current item stays as it was, which some tests rely on. Every
  // row must exist, since topLevelItem gives null past the end.
  void Select(KEL_CommandManagerDlg& dialog, const std::vector<int>& rows) {
    QTreeWidget* list = dialog.GetTree();
    list->clearSelection();
    for (int row : rows) list->topLevelItem(row)->setSelected(true);
    if (!rows.empty()) {
      list->setCurrentItem(list->topLevelItem(rows.front()), 0, QItemSelectionModel::NoUpdate);
    }
  }
  // Collects the texts of all prompts since the test began, not just those of the last action, so
  // expected lists grow with each step.
  std::vector<std::string> Told() {
    std::vector<std::string> texts;
    for (const auto& r : prompts.requests()) texts.push_back(r.text.toStdString());
    return texts;
  }
  // The dialog is neither shown nor run modally; tests drive its methods directly. The caller's
  // pointer owns it, and deleting it before the window also takes it off the window's list of
  // children, so it isn't deleted twice.
  std::unique_ptr<KEL_CommandManagerDlg> Open() {
    auto dialog = std::make_unique<KEL_CommandManagerDlg>(&window, window.GetContext(),
                                                          window.GetCommandEditors());
    dialog->FillCommandList();
    return dialog;
  }
};

TEST_F(CommandManager, TypeFilterAndCaseSensitiveSearchCombine) {
  AddSet();
  auto dialog = Open();
  struct Case {
    int mode;  // entry of the view-mode box
    const char* search;
    std::vector<std::string> rows;
  };
  // The search matches any part of the name and respects case: "alpha" misses "Alpha copy", while
  // "pha" finds both. "a" finds all four, Beta through its last letter. With mode 9 and "Alpha"
  // each condition alone has a match, but no command meets both, so the list is empty.
  const std::vector<Case> cases = {
      {0, "", {"Alpha copy", "alpha move", "Beta", "Hash one"}},
      {0, "alpha", {"alpha move"}},
      {0, "a", {"Alpha copy", "alpha move", "Beta", "Hash one"}},
      {0, "pha", {"Alpha copy", "alpha move"}},
      {8, "", {"Alpha copy"}},        // copy
      {9, "pha", {"alpha move"}},     // move
      {9, "Alpha", {}},
      {10, "", {"Beta"}},             // delete
      {1, "", {}},                    // search: hash commands show only under all types
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " '" + c.search + "'");
    dialog->GetSearchEdit()->setText(c.search);
    dialog->GetViewModeBox()->setCurrentIndex(c.mode);
    // Return in the search field searches (and does not close the dialog).
    dialog->GetSearchEdit()->setFocus();
    QTest::keyClick(dialog->GetSearchEdit(), Qt::Key_Return);
    EXPECT_EQ(Rows(*dialog), c.rows);
  }
  // An accepted dialog would have result 1, so 0 shows that Return in the search field didn't
  // trigger a default button.
  EXPECT_EQ(dialog->result(), 0);
  // The last case left an empty list under mode 1; clearing has to reset both the text and the
  // type box and refill the tree to get back to four rows.
  dialog->ClearSearch();
  EXPECT_EQ(dialog->GetSearchEdit()->text(), "");
  EXPECT_EQ(dialog->GetViewModeBox()->currentIndex(), 0);
  EXPECT_EQ(Rows(*dialog).size(), 4u);
  // All types and the shipped engines' ten; an engine the program does not
  // ship adds its own.
  const QStringList addedViews = qrxtest::AddedEngineTexts(
      [](const KEL_EngineCommand*, const KEL_CommandPage* page) { return page ? page->viewText : nullptr; });
  EXPECT_EQ(dialog->GetViewModeBox()->count(), 11 + addedViews.size());
  EXPECT_EQ(dialog->windowTitle(), "User-Defined Commands");
  EXPECT_GE(dialog->width(), 544);
  EXPECT_GE(dialog->height(), 300);
}

// "Execute Command ..." of the context menu runs the current row's command
// on its saved inputs; with no current row it runs nothing.
TEST_F(CommandManager, ExecuteRunsTheCurrentCommand) {
  tree.WriteFile("run/in/a.txt", "alpha");
  const std::string in = tree / "run/in";
  const std::string out = tree / "run/out";
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  {
    // The block ends this object's life before the dialog opens, so the later run depends on what
    // the store kept, not on this instance.
    KEL_Command command(window.GetConfigUser());
    command.SetName("Run me");
    command.SetType(6);
    command.SetInputs({in}, std::vector<std::string>{});
    KEL_CopyOperation operation(window.GetConfigUser());
    operation.SetDestDirectory(out.c_str());
    ASSERT_EQ(operation.Serialize(command.GetData()), 1);
    ASSERT_EQ(store()->AddCommand(&command, nullptr), 1);
  }
  auto dialog = Open();
  QAction* execute = nullptr;
  // The action is found by its exact label, ampersand included, so changing the menu text makes
  // the check below fail.
  for (QAction* action : dialog->GetContextMenu()->actions())
    if (action->text() == "E&xecute Command ...") execute = action;
  ASSERT_NE(execute, nullptr);
  // Asks the task manager afresh on each call, so the waits below see tasks that turn up later.
  auto tasks = [&] { return window.GetTaskManager()->GetTaskList()->GetTasks(); };

  Select(*dialog, {});
  // Select with no rows leaves the current item alone, so it has to be cleared separately to reach
  // the case with no current row.
  dialog->GetTree()->setCurrentItem(nullptr);
  execute->trigger();
  EXPECT_TRUE(tasks().empty()) << "no current row, nothing run";

  Select(*dialog, {0});
  execute->trigger();
  // Exactly one task also confirms that the earlier trigger without a current row didn't start one
  // belatedly.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return tasks().size() == 1; }));
  const KEL_TaskRef task = tasks().front();
  EXPECT_EQ(task->GetCommandName(), "Run me");
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !task->IsActive(); }, 60000));
  struct stat st {};
  EXPECT_EQ(stat((out + "/in/a.txt").c_str(), &st), 0) << "copied to the saved destination";
}

TEST_F(CommandManager, ExportWritesOneFileEachAndTellsOnce) {
  AddSet();
  auto dialog = Open();
  // Nothing selected: told, nothing asked.
  Select(*dialog, {});
  EXPECT_EQ(dialog->DoExportCommands(1), 0);
  EXPECT_EQ(Told(), std::vector<std::string>{"Select one or more commands to export."});

  // Format 1 writes .xml and 0 writes .qzn. Each pass has its own folder, so the listing holds the
  // files of one format.
  for (int format : {1, 0}) {
    SCOPED_TRACE(format);
    qrxtest::TempDir out;
    const size_t before = prompts.count();
    prompts.ChoosePath(out.path());
    Select(*dialog, {0, 1, 2});
    EXPECT_EQ(dialog->DoExportCommands(format), 1);
    const char* ext = format == 1 ? ".xml" : ".qzn";
    std::vector<std::string> expected;
    // The expected order is that of the directory listing, not of the rows: capitals sort before
    // small letters, so Beta comes ahead of "alpha move".
    for (const char* n : {"Alpha copy", "Beta", "alpha move"}) expected.push_back(n + std::string(ext));
    EXPECT_EQ(qrxtest::ListDir(out.path()), expected);
    ASSERT_EQ(prompts.count(), before + 2);  // the folder chooser and one box
    EXPECT_EQ(prompts.requests().back().text, "Export Successfully Completed");
  }
}

// A name read with the configuration that would leave its folder is listed
// but never becomes a file name: no export, no desktop entry.
TEST_F(CommandManager, AStoredNameThatLeavesTheFolderIsShownAndRefused) {
  Add("Alpha copy", 6);
  // The header list is built by hand and loaded through Deserialize, the way a stored
  // configuration comes in, instead of through AddCommand. Loading replaces the list, which is why
  // "Alpha copy" is gone from the rows afterwards.
  KEL_ConfigObj headers("CommandList");
  KEL_CommandInfo stored;
  stored.SetName("../../escaped");
  stored.SetId(0);  // the file of "Alpha copy"
  stored.SetType(6);
  stored.Serialize(headers.AddChildObj(stored.GetName()));
  ASSERT_EQ(store()->Deserialize(&headers), 1);
  auto dialog = Open();
  ASSERT_EQ(Rows(*dialog), std::vector<std::string>{"../../escaped"});

  qrxtest::TempDir out;
  // Two levels are needed to notice an escape: from a/b, the name "../../escaped" would end up
  // directly in the outer folder, next to "a", where the listing below would show it.
  ASSERT_EQ(::mkdir((out / "a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((out / "a/b").c_str(), 0755), 0);
  for (int format : {0, 1}) {
    SCOPED_TRACE(format);
    prompts.ChoosePath(out / "a/b");
    Select(*dialog, {0});
    // A fresh capture for each format, so the refusal of one can't satisfy the check for the
    // other.
    qrxtest::ReportCapture reports;
    EXPECT_EQ(dialog->DoExportCommands(format), 0);
    EXPECT_TRUE(reports.Has("Invalid command name - ../../escaped"));
  }
  EXPECT_EQ(qrxtest::ListDir(out.path()), std::vector<std::string>{"a"});
  EXPECT_TRUE(qrxtest::ListDir(out / "a/b").empty());

  qrxtest::ReportCapture reports;
  dialog->CreateDesktopShortcut();
  EXPECT_TRUE(reports.Has("Invalid command name - ../../escaped"));
  EXPECT_TRUE(qrxtest::ListDir(tree / "desk").empty());
}

TEST_F(CommandManager, ImportStopsAtATakenNameAndKeepsWhatCameIn) {
  AddSet();
  qrxtest::TempDir out;
  ASSERT_EQ(store()->ExportCommandXml("Beta", (out / "Beta.xml").c_str()), 1);
  // The file is called Alpha.qzn but holds "Alpha copy"; the clash reported below is over the name
  // inside, not the file name.
  ASSERT_EQ(store()->ExportCommandQzn("Alpha copy", (out / "Alpha.qzn").c_str()), 1);
  ASSERT_EQ(store()->DeleteCommand("Beta"), 1);
  auto dialog = Open();
  // Two chosen files are passed as one answer, separated by a newline. Beta comes first and its
  // name is free, so it is already in when the second file is refused.
  prompts.ChoosePath(out / "Beta.xml" + "\n" + out / "Alpha.qzn");
  qrxtest::ReportCapture reports;
  dialog->ImportCommand();
  EXPECT_TRUE(reports.Has("Duplicate command name - Alpha copy"));
  EXPECT_EQ(prompts.count(), 1u) << "no success box after a refusal";
  // Beta was third before it was deleted; an import appends, so it is now last.
  EXPECT_EQ(StoreNames(),
            (std::vector<std::string>{"Alpha copy", "alpha move", "Hash one", "Beta"}));
  EXPECT_EQ(Rows(*dialog).back(), "Beta");

  // Both new: one success box.
  ASSERT_EQ(store()->DeleteCommand("Beta"), 1);
  ASSERT_EQ(store()->DeleteCommand("Alpha copy"), 1);
  prompts.ChoosePath(out / "Beta.xml" + "\n" + out / "Alpha.qzn");
  dialog->ImportCommand();
  EXPECT_EQ(prompts.requests().back().text, "Import Successfully Completed");
  EXPECT_EQ(StoreNames(),
            (std::vector<std::string>{"alpha move", "Hash one", "Beta", "Alpha copy"}));
}

TEST_F(CommandManager, ReorderKeepsTheMovedRowSelectedAtTheEnds) {
  AddSet();
  auto dialog = Open();
  struct Case {
    int row;
    bool up;
    std::vector<std::string> order;
    int selectedRow;
  };
  // The cases build on each other, each starting from the order the previous one left. The first
  // two push against the top and bottom and change nothing. Then row 0 moves down to 1, and "Hash
  // one" moves up from 3 to 2, past Beta.
  const std::vector<Case> cases = {
      {0, true, {"Alpha copy", "alpha move", "Beta", "Hash one"}, 0},
      {3, false, {"Alpha copy", "alpha move", "Beta", "Hash one"}, 3},
      {0, false, {"alpha move", "Alpha copy", "Beta", "Hash one"}, 1},
      {3, true, {"alpha move", "Alpha copy", "Hash one", "Beta"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Select(*dialog, {c.row});
    c.up ? dialog->MoveUp() : dialog->MoveDown();
    EXPECT_EQ(StoreNames(), c.order);
    EXPECT_EQ(Rows(*dialog), c.order);
    QTreeWidgetItem* current = dialog->GetTree()->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->isSelected());
    EXPECT_EQ(dialog->GetTree()->indexOfTopLevelItem(current), c.selectedRow);
  }
  // Without a selected current row the one-command actions do nothing.
  Select(*dialog, {});
  // The row from the last case is still current here, just not selected, so this shows that being
  // current isn't enough for a move.
  dialog->MoveDown();
  EXPECT_EQ(StoreNames(), cases.back().order);
}

TEST_F(CommandManager, CopyRefusesEachBadNameThenCopies) {
  AddSet();
  auto dialog = Open();
  Select(*dialog, {2});
  // The source is Beta, row 2. The names are tried in turn: empty, the source's own, another
  // command's, one with a forbidden colon, and finally a valid one. The first four give the four
  // messages expected below, in that order.
  std::deque<std::string> typed = {"", "Beta", "Hash one", "B:2", "Beta 2"};
  // AnswerNextModal serves a single dialog, so each answer arms the next one until the names run
  // out. Capturing by reference works because CopyCommand returns before these locals go out of
  // scope.
  std::function<void()> arm = [&]() {
    if (typed.empty()) return;
    qrxtest::AnswerNextModal([&](QDialog* d) {
      auto* entry = qobject_cast<KEL_EntryDlg*>(d);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(d->windowTitle(), "Copy Command");
      const std::string text = typed.front();
      typed.pop_front();
      entry->GetEdit(0)->setText(QString::fromStdString(text));
      entry->GetEdit(0)->setFocus();
      QTest::keyClick(qrxtest::Focused(d), Qt::Key_Return);
      arm();
    });
  };
  arm();
  dialog->CopyCommand();
  EXPECT_EQ(Told(), (std::vector<std::string>{
                        "Command name is missing",
                        "The new command name is identical to the last one.\n"
                        "Enter a different command name.",
                        "The specified command name already exists.\nEnter a unique command name.",
                        "The specified command name contains one\nor more special characters: "
                        "'\\/.:*?<>\"'.\n"}));
  EXPECT_EQ(Rows(*dialog).back(), "Beta 2");
  KEL_CommandInfo* copy = nullptr;
  ASSERT_EQ(store()->GetCommandInfo("Beta 2", &copy), 1);
  // The copy takes over type 8 from Beta.
  EXPECT_EQ(copy->GetType(), 8u);
}

TEST_F(CommandManager, DeleteAsksOnceForAllSelectedAndTakesTheirEntries) {
  AddSet();
  auto dialog = Open();
  Select(*dialog, {0});
  dialog->CreateDesktopShortcut();
  ASSERT_EQ(KEL_IsDesktopShortcutExists("Alpha copy"), 1);
  // The manager replaces an existing entry without asking.
  dialog->CreateDesktopShortcut();
  EXPECT_EQ(prompts.count(), 0u);

  Select(*dialog, {0, 2});
  // Answers are queued before the call that asks. After No the selection is still in place, so the
  // second call deletes the same two rows without selecting them again.
  prompts.Answer(QMessageBox::No);
  dialog->DeleteCommand();
  EXPECT_EQ(StoreNames().size(), 4u);
  prompts.Answer(QMessageBox::Yes);
  dialog->DeleteCommand();
  EXPECT_EQ(Told(), std::vector<std::string>(
                        2, "Are you sure you want to delete selected commands?"));
  // With No as the default button, a stray Return doesn't delete anything.
  for (const auto& request : prompts.requests()) EXPECT_EQ(request.defaultButton, QMessageBox::No);
  EXPECT_EQ(StoreNames(), (std::vector<std::string>{"alpha move", "Hash one"}));
  EXPECT_EQ(Rows(*dialog), StoreNames());
  EXPECT_EQ(KEL_IsDesktopShortcutExists("Alpha copy"), 0);
}

TEST_F(CommandManager, RenameFromTheListRefillsThroughTheWindow) {
  AddSet();
  auto dialog = Open();
  Select(*dialog, {3});
  // Has to be armed before RenameCommand, which doesn't return until its dialog is answered.
  qrxtest::AnswerNextModal([](QDialog* d) {
    auto* entry = qobject_cast<KEL_EntryDlg*>(d);
    ASSERT_NE(entry, nullptr);
    entry->GetEdit(0)->setText("Hash two");
    entry->GetEdit(0)->setFocus();
    QTest::keyClick(qrxtest::Focused(d), Qt::Key_Return);
  });
  dialog->RenameCommand();
  EXPECT_EQ(Rows(*dialog).back(), "Hash two");
}

TEST_F(CommandManager, Gallery) {
  AddSet();
  auto dialog = Open();
  Select(*dialog, {1});
  EXPECT_TRUE(qrxtest::SaveToGallery(dialog.get(), "command_manager"));
  QMenu* add = dialog->GetAddMenu();
  // The menu is never popped up, so it is given its proper size before the picture is taken.
  add->adjustSize();
  QStringList texts;
  for (QAction* action : add->actions()) texts << (action->isSeparator() ? QString("-") : action->text().remove('&'));
  const QStringList added = qrxtest::AddedEngineTexts(
      [](const KEL_EngineCommand*, const KEL_CommandPage* page) { return page ? page->addText : nullptr; });
  // Separators count towards the twelve rows. Rows added by further engines are taken out first,
  // so the number holds with or without them.
  EXPECT_EQ(qrxtest::WithoutRows(texts, added).size(), 12);
  EXPECT_TRUE(qrxtest::SaveToGallery(add, "command_manager_add_menu"));
  EXPECT_TRUE(qrxtest::SaveToGallery(dialog->GetContextMenu(), "command_manager_context_menu"));

  // This dialog and the inputs page below are built directly, without a parent and without going
  // through the manager, purely to picture them; the command isn't put into the store.
  KEL_EntryDlg rename(nullptr, "Rename Command", 0);
  rename.AddEntry("New Command Name", "Alpha copy");
  EXPECT_TRUE(qrxtest::SaveToGallery(&rename, "command_rename_entry"));

  KEL_Command command(window.GetConfigUser());
  command.SetName("Alpha copy");
  command.SetType(6);
  ASSERT_EQ(command.SetInputs(std::vector<std::string>{"/home/user/Documents", "/srv/share"},
                              std::vector<std::string>{"/home/user/notes.txt"}),
            1);
  KEL_CommandInputsDlg inputs(nullptr, window.GetContext(), &command, "Next",
                              ":/images/quor_next_16px.png", 1, 1);
  inputs.FillDialog();
  EXPECT_TRUE(qrxtest::SaveToGallery(&inputs, "command_copy_inputs_page"));
}

}  // namespace
