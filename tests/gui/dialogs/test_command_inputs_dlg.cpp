// The command inputs dialog and its one-input dialog, driven by a scripted
// user: the input dialogs are answered as they open, boxes and choosers
// through the prompt script.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/commands/KEL_Command.h"
#include "core/config/KEL_QuorConfig.h"
#include "gui/dialogs/KEL_CommandInputsDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "platform/config/KEL_Field.h"
#include "tests/support/gui/GuiTest.h"

namespace test_command_inputs_dlg {

using qrxtest::AnswerNextModal;
using qrxtest::Focused;
using qrxtest::PromptScript;

using Rows = std::vector<std::pair<int, std::string>>;  // kind, path

// Paths are stored as the names of fields. They come back in the list's order, and a field that
// cannot be fetched is left out, so the result is then shorter than the list.
std::vector<std::string> Names(const KEL_ConfigObj* list) {
  std::vector<std::string> out;
  for (size_t i = 0; i < list->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (list->GetFieldByIndex(i, &field) && field) out.emplace_back(field->GetName());
  }
  return out;
}

// Reads each row as its kind, kept as user data in column 0 (0 directory, 1 file), and its path
// from column 1, so one comparison covers content, kind and order.
Rows Shown(QTreeWidget* tree) {
  Rows out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    out.emplace_back(item->data(0, Qt::UserRole).toInt(), item->text(1).toUtf8().toStdString());
  }
  return out;
}

// Answers the next input dialog: types `path` and presses Return (Ok), or
// cancels it when `path` is null.
void AnswerInput(const char* path, std::function<void()> before = {}) {
  // Only arms the answer: the dialog opens later, in the call that follows, and that call returns
  // once the dialog has closed. The lambda therefore holds copies; of `path` it copies just the
  // pointer, so the text must live until then, as literals do.
  AnswerNextModal([path, before](QDialog* dialog) {
    auto* input = qobject_cast<KEL_CommandInputDlg*>(dialog);
    ASSERT_NE(input, nullptr);
    // Runs before anything is typed, so that the callback still sees the path the dialog opened
    // with.
    if (before) before();
    if (!path) {
      QTest::keyClick(Focused(input), Qt::Key_Escape);
      return;
    }
    input->GetPathBox()->setFocus();
    // Replaces the whole text; an edit dialog opens with the row's path in the box, and typed keys
    // could mix with it.
    input->GetPathBox()->setText(QString::fromUtf8(path));
    QTest::keyClick(Focused(input), Qt::Key_Return);
  });
}

// Selection and current row are set apart because the dialog uses both: DeleteInput takes the
// selected rows, while the tests hand InputClicked the current one. NoUpdate moves the current row
// without touching the selection just made; with {0, 2} both rows stay selected and row 2 is
// current. An empty list only clears the selection.
void Select(QTreeWidget* tree, const std::vector<int>& rows) {
  tree->clearSelection();
  for (int row : rows) tree->topLevelItem(row)->setSelected(true);
  if (!rows.empty()) {
    tree->setCurrentItem(tree->topLevelItem(rows.back()), 0, QItemSelectionModel::NoUpdate);
  }
}

// The tests start from two directories and one file in mode 0, the mode in which the lists can be
// edited. Rows 0 and 1 are thus the directories and row 2 the file, which the row numbers given to
// Select rely on.
class CommandInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The literal is split because a hex escape takes in every hex digit after it, and the "be" of
    // "bersicht" would be read as part of \xBC.
    command_.SetName("Nightly \xC3\xBC" "bersicht");
    command_.GetInputDirs()->AddField("/srv/photos", "");
    command_.GetInputDirs()->AddField("/home/ann", "");
    command_.GetInputFiles()->AddField("/home/ann/list.txt", "");
    command_.SetInputsMode(0);
  }
  KEL_QuorConfig config_;
  KEL_Command command_{nullptr};
  PromptScript prompts_;
};

TEST_F(CommandInputs, FillShowsDirectoriesFirstAndCancelLeavesTheCommand) {
  KEL_CommandInputsDlg dialog(nullptr, KEL_ContextView(&config_, nullptr), &command_, "Next",
                              ":/images/quor_next_16px.png", 1, 1);
  EXPECT_EQ(dialog.windowTitle().toUtf8().toStdString(),
            "Nightly \xC3\xBC" "bersicht - Command Inputs");
  // Takes the command's lists into the dialog. Adds, edits and deletes then change only the
  // dialog's rows, and the command stays as it was until UpdateCommand.
  ASSERT_EQ(dialog.FillDialog(), 1);
  EXPECT_EQ(Shown(dialog.GetTree()),
            (Rows{{0, "/srv/photos"}, {0, "/home/ann"}, {1, "/home/ann/list.txt"}}));
  EXPECT_EQ(dialog.GetTree()->headerItem()->text(1), "Input Files and Directories");
  dialog.show();
  EXPECT_EQ(Focused(&dialog), dialog.GetAcceptButton());

  // Adds, an edit and a delete, then Cancel.
  AnswerInput("/tmp/new/");
  // The path loses its trailing slash on the way in, and the new directory goes after the other
  // directories but before the files: it becomes row 2 and list.txt moves to row 3.
  dialog.AddInputDirectory();
  AnswerInput("/tmp/a.txt");
  dialog.AddInputFiles();
  Select(dialog.GetTree(), {0});
  AnswerInput("/srv/pictures");
  dialog.InputClicked(dialog.GetTree()->currentItem(), 1);
  // Row 1 is still /home/ann, since the edit before left /srv/pictures in row 0 and the added
  // directory came in below.
  Select(dialog.GetTree(), {1});
  dialog.DeleteInput();
  dialog.GetModeCombo()->setCurrentIndex(2);
  EXPECT_EQ(Shown(dialog.GetTree()), (Rows{{0, "/srv/pictures"},
                                           {0, "/tmp/new"},
                                           {1, "/home/ann/list.txt"},
                                           {1, "/tmp/a.txt"}}));
  QTest::keyClick(Focused(&dialog), Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Names(command_.GetInputDirs()), (std::vector<std::string>{"/srv/photos", "/home/ann"}));
  EXPECT_EQ(Names(command_.GetInputFiles()), std::vector<std::string>{"/home/ann/list.txt"});
  EXPECT_EQ(command_.GetInputsMode(), 0u);

  // The same steps accepted and written back.
  ASSERT_EQ(dialog.UpdateCommand(), 1);
  EXPECT_EQ(Names(command_.GetInputDirs()),
            (std::vector<std::string>{"/srv/pictures", "/tmp/new"}));
  EXPECT_EQ(Names(command_.GetInputFiles()),
            (std::vector<std::string>{"/home/ann/list.txt", "/tmp/a.txt"}));
  EXPECT_EQ(command_.GetInputsMode(), 2u);
  EXPECT_EQ(prompts_.count(), 0u);
}

// Product 0 offers three modes and shows the stored one. Products 16 and 17 offer one mode, so a
// stored 1 or 2 is shown as mode 0, and accepting the dialog then stores that 0. For {16, 2, 1, 0}
// the command goes in with 2 and comes out with 0.
TEST_F(CommandInputs, ModesByInstallation) {
  struct Case {
    uint32_t product;  // 0 desktop, 16 server, 17 client
    uint32_t stored;
    int offered;
    int shown;
    const char* status;
  };
  const Case cases[] = {
      {0, 0, 3, 0, "Specify directories or files to process"},
      {0, 1, 3, 1, "The command will accept drag-and-drops"},
      {0, 2, 3, 2, "The command will process the current directory"},
      {16, 0, 1, 0, "Specify directories or files to process"},
      {16, 2, 1, 0, "Specify directories or files to process"},
      {17, 1, 1, 0, "Specify directories or files to process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.product << " " << c.stored);
    // Configuration and command are shared by all cases, and the previous round wrote its mode
    // into the command, so both are set again before the dialog is built.
    config_.SetProductType(c.product);
    command_.SetInputsMode(c.stored);
    KEL_CommandInputsDlg dialog(nullptr, KEL_ContextView(&config_, nullptr), &command_, "Next", "", 1, 1);
    ASSERT_EQ(dialog.FillDialog(), 1);
    EXPECT_EQ(dialog.GetModeCombo()->count(), c.offered);
    EXPECT_EQ(dialog.GetModeCombo()->currentIndex(), c.shown);
    EXPECT_EQ(dialog.GetStatusLabel()->text().toStdString(), c.status);
    // Only mode 0 takes its inputs from the list; in modes 1 and 2 the tree and its three buttons
    // are disabled, though the rows remain.
    const bool listEnabled = c.shown == 0;
    EXPECT_EQ(dialog.GetTree()->isEnabled(), listEnabled);
    EXPECT_EQ(dialog.GetAddDirButton()->isEnabled(), listEnabled);
    EXPECT_EQ(dialog.GetAddFilesButton()->isEnabled(), listEnabled);
    EXPECT_EQ(dialog.GetDeleteButton()->isEnabled(), listEnabled);
    dialog.show();
    dialog.GetAcceptButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    dialog.UpdateCommand();
    // What was shown is what is stored; the lists stay in every mode.
    EXPECT_EQ(command_.GetInputsMode(), static_cast<uint32_t>(c.shown));
    EXPECT_EQ(Names(command_.GetInputDirs()).size(), 2u);
    EXPECT_EQ(Names(command_.GetInputFiles()).size(), 1u);
  }
}

TEST_F(CommandInputs, EmptyListsAcceptOnlyOutsideSpecifiedInputs) {
  KEL_Command empty(nullptr);
  empty.SetName("empty");
  KEL_CommandInputsDlg dialog(nullptr, KEL_ContextView(&config_, nullptr), &empty, "&Finish", "", 1, 0);
  // No mode was set on this command; that the first Return is refused below shows that it opens in
  // mode 0, where an empty list is not accepted.
  ASSERT_EQ(dialog.FillDialog(), 1);
  // Files not allowed: no Add Files, the header says so.
  EXPECT_EQ(dialog.GetAddFilesButton(), nullptr);
  EXPECT_EQ(dialog.GetTree()->headerItem()->text(1), "Input Directories");
  dialog.show();
  // The accept button has the first focus, so Return presses it. The refusal is a box, and the
  // dialog stays open for another try.
  QTest::keyClick(Focused(&dialog), Qt::Key_Return);
  ASSERT_EQ(prompts_.count(), 1u);
  EXPECT_EQ(prompts_.requests()[0].title, "Message");
  EXPECT_EQ(prompts_.requests()[0].text, "Add one or more directories or files to process.");
  EXPECT_TRUE(dialog.isVisible());
  // Mode 1 needs no list, so the same empty list is accepted now, and the prompt count stays at 1.
  dialog.GetModeCombo()->setCurrentIndex(1);
  dialog.GetAcceptButton()->setFocus();
  QTest::keyClick(Focused(&dialog), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(prompts_.count(), 1u);
}

TEST_F(CommandInputs, AddsIgnoreTheirOwnDuplicatesAndDeleteGoesByTheRowsKind) {
  KEL_CommandInputsDlg dialog(nullptr, KEL_ContextView(&config_, nullptr), &command_, "Next", "", 1, 1);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();
  AnswerInput("/home//ann/");  // the same directory once normalised
  // "/home//ann/" becomes "/home/ann", which is listed already. An add drops such a path without a
  // box, unlike an edit, which refuses it with one.
  dialog.AddInputDirectory();
  AnswerInput(nullptr);  // cancelled
  dialog.AddInputDirectory();
  AnswerInput("/home/ann");  // the directory's path as a file
  // An add compares only with rows of its own kind, so a path listed as a directory can still be
  // added as a file.
  dialog.AddInputFiles();
  AnswerInput("/home/ann/list.txt");
  dialog.AddInputFiles();
  EXPECT_EQ(Shown(dialog.GetTree()), (Rows{{0, "/srv/photos"},
                                           {0, "/home/ann"},
                                           {1, "/home/ann/list.txt"},
                                           {1, "/home/ann"}}));
  // The file row of the path in both lists: the directory stays.
  Select(dialog.GetTree(), {3});
  // Row 3 is the file row of /home/ann. Going by path alone, the delete could take the directory
  // in row 1 instead.
  dialog.DeleteInput();
  EXPECT_EQ(Shown(dialog.GetTree()),
            (Rows{{0, "/srv/photos"}, {0, "/home/ann"}, {1, "/home/ann/list.txt"}}));
  // Several rows at once.
  Select(dialog.GetTree(), {0, 2});
  // Both rows go in one call. Once /srv/photos is gone, list.txt moves from row 2 to row 1, so a
  // delete that kept to the old row numbers would miss it.
  dialog.DeleteInput();
  EXPECT_EQ(Shown(dialog.GetTree()), (Rows{{0, "/home/ann"}}));
  EXPECT_EQ(prompts_.count(), 0u);
}

// Editing is stricter than adding: a new path is compared with both lists, and one already listed
// brings a box and then the input dialog again, until a free path is entered or the user cancels.
TEST_F(CommandInputs, EditLoopRefusesListedPathsAndKeepsTheRowsPlace) {
  KEL_CommandInputsDlg dialog(nullptr, KEL_ContextView(&config_, nullptr), &command_, "Next", "", 1, 1);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();
  QTreeWidget* tree = dialog.GetTree();

  // Unchanged after normalisation: one round, nothing changes.
  Select(tree, {0});
  AnswerInput("/srv/photos/");
  // The normalised path equals the row's own, which does not count as a duplicate, so the edit
  // ends without a box.
  dialog.InputClicked(tree->currentItem(), 1);
  EXPECT_EQ(prompts_.count(), 0u);

  // A path of the other list, then one of its own, then a new one. Each
  // reopened dialog shows the row's path again.
  std::vector<std::string> seen;
  auto record = [&seen] {
    // The callback gets no argument, so it finds the open input dialog as the active modal widget.
    auto* input = qobject_cast<KEL_CommandInputDlg*>(QApplication::activeModalWidget());
    seen.push_back(input->GetPathBox()->text().toStdString());
    EXPECT_EQ(input->windowTitle(), "Edit Input Directory");
    EXPECT_EQ(input->GetBrowseButton(), nullptr);
  };
  // Each refusal's box queues the answer of the reopened dialog.
  std::vector<const char*> next = {"/home/ann", "/srv/new"};
  size_t answered = 0;
  // Trace: list.txt is refused as a listed file and queues "/home/ann"; that is refused as a
  // listed directory and queues "/srv/new", which is accepted. That makes three dialogs and two
  // boxes. The index check keeps a further box from reading past the end of `next`.
  prompts_.OnRequest([&](const KEL_GuiPrompt::Request&) {
    if (answered < next.size()) AnswerInput(next[answered++], record);
  });
  Select(tree, {0});
  AnswerInput("/home/ann/list.txt", record);
  dialog.InputClicked(tree->currentItem(), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"/srv/photos", "/srv/photos", "/srv/photos"}));
  ASSERT_EQ(prompts_.count(), 2u);
  EXPECT_EQ(prompts_.requests()[0].text, "The specified input directory is already in the list.");
  EXPECT_EQ(Shown(tree), (Rows{{0, "/srv/new"}, {0, "/home/ann"}, {1, "/home/ann/list.txt"}}));

  // A file row: its own message; Cancel in the reopened dialog changes nothing.
  prompts_.OnRequest([](const KEL_GuiPrompt::Request&) { AnswerInput(nullptr); });
  Select(tree, {2});
  AnswerInput("/srv/new");
  // "/srv/new" is listed as a directory, yet the file row may not take it either.
  dialog.InputClicked(tree->currentItem(), 1);
  ASSERT_EQ(prompts_.count(), 3u);
  EXPECT_EQ(prompts_.requests()[2].text, "The specified input file is already in the list.");
  EXPECT_EQ(Shown(tree), (Rows{{0, "/srv/new"}, {0, "/home/ann"}, {1, "/home/ann/list.txt"}}));

  // No selected current row: nothing opens.
  tree->clearSelection();
  dialog.InputClicked(nullptr, 1);
  EXPECT_EQ(prompts_.count(), 3u);
}

TEST_F(CommandInputs, FileChooserAnswersAreNormalisedAndDeduplicated) {
  KEL_CommandInputsDlg dialog(nullptr, KEL_ContextView(&config_, nullptr), &command_, "Next", "", 1, 1);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();
  // "..." of the add-file dialog closes it at once; the chooser opens.
  prompts_.ChoosePath("/data//b.txt\n/home/ann/list.txt\n/data/b.txt\n/data/c.txt");
  AnswerNextModal([](QDialog* d) {
    auto* input = qobject_cast<KEL_CommandInputDlg*>(d);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->windowTitle(), "Add Input File");
    input->GetBrowseButton()->click();
    EXPECT_FALSE(input->isVisible());
    // Kind 1 tells the caller to open the file chooser; a path confirmed in the box gives kind 0.
    EXPECT_EQ(input->GetResultKind(), 1);
  });
  // Two of the four chosen paths become rows: "/data//b.txt" normalises to "/data/b.txt", list.txt
  // is listed already, the second b.txt repeats the first, and c.txt is new.
  dialog.AddInputFiles();
  ASSERT_EQ(prompts_.count(), 1u);
  EXPECT_EQ(prompts_.requests()[0].kind, KEL_GuiPrompt::OpenFile);
  EXPECT_EQ(prompts_.requests()[0].title, "Select Input Files");
  EXPECT_EQ(prompts_.requests()[0].directory, "/");
  EXPECT_EQ(Names(command_.GetInputFiles()).size(), 1u);  // the command is not touched
  EXPECT_EQ(Shown(dialog.GetTree()), (Rows{{0, "/srv/photos"},
                                           {0, "/home/ann"},
                                           {1, "/home/ann/list.txt"},
                                           {1, "/data/b.txt"},
                                           {1, "/data/c.txt"}}));
  // A cancelled chooser adds nothing.
  AnswerNextModal([](QDialog* d) { qobject_cast<KEL_CommandInputDlg*>(d)->GetBrowseButton()->click(); });
  // No path is queued for this chooser, which counts as Cancel. It was still asked, so the prompt
  // count rises to 2 while the tree keeps its five rows.
  dialog.AddInputFiles();
  EXPECT_EQ(prompts_.count(), 2u);
  EXPECT_EQ(dialog.GetTree()->topLevelItemCount(), 5);
}

TEST(CommandInputDlg, EmptyPathAsksBlanksPassAndTheFolderChooserFills) {
  PromptScript prompts;
  struct Case {
    int mode;
    const char* title;
    const char* empty;
  };
  // The mode picks title and message: 0 and 1 add, 2 and 3 edit, and the odd ones are for files.
  const Case cases[] = {{0, "Add Input Directory", "Input directory name is empty."},
                        {1, "Add Input File", "Input file name is empty."},
                        {2, "Edit Input Directory", "Input directory name is empty."},
                        {3, "Edit Input File", "Input file name is empty."}};
  for (const Case& c : cases) {
    KEL_CommandInputDlg dialog(nullptr, c.mode, 1);
    EXPECT_EQ(dialog.windowTitle(), c.title);
    dialog.show();
    EXPECT_EQ(Focused(&dialog), dialog.GetPathBox());
    // The prompt script is shared by all cases, so each one checks the growth of the count, not
    // its value.
    const size_t before = prompts.count();
    QTest::keyClick(Focused(&dialog), Qt::Key_Return);
    ASSERT_EQ(prompts.count(), before + 1);
    EXPECT_EQ(prompts.requests().back().text, c.empty);
    EXPECT_TRUE(dialog.isVisible());
    // The check is for an empty text and does not trim: three blanks pass as a path.
    QTest::keyClicks(dialog.GetPathBox(), "   ");
    QTest::keyClick(Focused(&dialog), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetResultKind(), 0);
  }
  // The folder chooser starts in the documents folder; its answer is
  // normalised into the box and the dialog stays open.
  KEL_CommandInputDlg dialog(nullptr, 0, 1);
  dialog.show();
  prompts.ChoosePath("/srv//music/");
  dialog.GetBrowseButton()->click();
  EXPECT_EQ(prompts.requests().back().kind, KEL_GuiPrompt::Folder);
  EXPECT_EQ(prompts.requests().back().title, "Select Input Directory");
  EXPECT_FALSE(prompts.requests().back().directory.isEmpty());
  EXPECT_EQ(dialog.GetPathBox()->text(), "/srv/music");
  EXPECT_TRUE(dialog.isVisible());
  char path[KEL_INPUT_PATH_MAX];
  // GetData reads the box while the dialog is still open; it does not need an accepted dialog.
  ASSERT_EQ(dialog.GetData(path, sizeof(path)), 1);
  EXPECT_STREQ(path, "/srv/music");
  // Without browsing there is no "..." button.
  KEL_CommandInputDlg plain(nullptr, 1, 0);
  EXPECT_EQ(plain.GetBrowseButton(), nullptr);
}

}  // namespace
