// Copy, move and delete from the main window: real runs on fixture trees,
// the refusals before anything is submitted, the question before whole
// disks, the delete confirmation with the keys a user presses, the view read
// again afterwards and a drop target used once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "app/engines/copy/KEL_CopyLaunch.h"
#include "app/engines/delete/KEL_DelLaunch.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/delete/KEL_DelManager.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "gui/delete/KEL_DelOptionsDlg.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "gui/tasks/KEL_ProcessDlg.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/app/launchers/LaunchRig.h"
#include "tests/support/BindMount.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace test_copy_launch {

using Tweak = std::function<void(KEL_QuorConfigUser*)>;

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// root/src/{alpha/{a1.txt, inner/a2.txt}, one.txt, two.txt}, root/dest.
struct Tree {
  Tree() {
    src = dir.path() + "/src";
    dest = dir.path() + "/dest";
    for (const std::string& d : {src, src + "/alpha", src + "/alpha/inner", dest}) {
      mkdir(d.c_str(), 0755);
    }
    Write(src + "/alpha/a1.txt", "a1");
    Write(src + "/alpha/inner/a2.txt", "a2");
    Write(src + "/one.txt", "one");
    Write(src + "/two.txt", "two");
  }
  qrxtest::TempDir dir;
  std::string src;
  std::string dest;
};

class Launch : public launchrig::RunRig {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(launchrig::RunRig::SetUp());
    window.GetConfigUser()->SetViewMode(KEL_VIEW_DETAILS);
    window.GetConfigUser()->SetAdvancedOption("Show Delete Confirmation Dialog", 1);
    window.GetCommands()->ReadAdvancedFlags();
    ASSERT_EQ(window.InitInterface(), 1);
    window.GetCommands()->SetDetailedView();
  }
  std::string Location() { return window.GetExpManager()->GetLocation()->GetPath(); }
  uint32_t Tasks() { return window.GetTaskManager()->GetTaskCount(); }
  // Every listed task's own name (empty for none), oldest first.
  std::vector<std::string> TaskNames() {
    std::vector<std::string> names;
    for (const KEL_TaskRef& task : window.GetTaskManager()->GetTaskList()->GetTasks()) {
      names.push_back(task->IsUserCommand() ? task->GetCommandName() : std::string());
    }
    return names;
  }
};

// The destination typed into the copy dialog, then Return in the edit.
void TypeDestination(const std::string& dest, const char* title, std::string* preset = nullptr) {
  qrxtest::AnswerNextModal([dest, title, preset](QDialog* d) {
    auto* dialog = qobject_cast<KEL_QuorixCopyDlg*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(d->windowTitle(), title);
    if (preset) *preset = dialog->GetDestinationEdit()->text().toStdString();
    dialog->GetDestinationEdit()->setText(QString::fromStdString(dest));
    dialog->GetDestinationEdit()->setFocus();
    QTest::keyClick(qrxtest::Focused(d), Qt::Key_Return);
  });
}

TEST_F(Launch, CopyAndMoveOfTheSelectionRunOnDisk) {
  Tree tree;
  ASSERT_TRUE(Open(tree.src));
  Select({"alpha", "one.txt"});
  TypeDestination(tree.dest, "Copy");
  KEL_CopyLaunch(*window.GetLauncher()).StartCopyTo();
  EXPECT_EQ(prompts.count(), 0u);
  EXPECT_TRUE(Exists(tree.dest + "/alpha/inner/a2.txt"));
  EXPECT_TRUE(Exists(tree.dest + "/one.txt"));
  EXPECT_FALSE(Exists(tree.dest + "/two.txt"));
  EXPECT_TRUE(Exists(tree.src + "/alpha/a1.txt") && Exists(tree.src + "/one.txt"));
  EXPECT_TRUE(window.GetSelection()->GetInputDirs().empty())
      << "a submitted launch empties the input lists";

  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  Select({"two.txt"});
  TypeDestination(tree.dest, "Move");
  // When the box says where the file went, its row is gone from the view.
  int rowAtTheBox = -2;
  prompts.OnRequest([&](const KEL_GuiPrompt::Request&) { rowAtTheBox = RowOf("two.txt"); });
  KEL_CopyLaunch(*window.GetLauncher()).StartMoveTo();
  prompts.OnRequest(nullptr);
  EXPECT_EQ(rowAtTheBox, -1);
  EXPECT_TRUE(Exists(tree.dest + "/two.txt"));
  EXPECT_FALSE(Exists(tree.src + "/two.txt"));
  // A move says where the files went; a copy shows them nowhere else either,
  // but only the move was asked to.
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Information);
  EXPECT_EQ(prompts.requests()[0].text.toStdString(), "Move completed: 1 file moved to " + tree.dest);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(RowOf("two.txt"), -1) << "the view was read again";
  EXPECT_EQ(TaskNames(), (std::vector<std::string>{"Copy", "Move"}));
  for (const KEL_TaskRef& task : window.GetTaskManager()->GetTaskList()->GetTasks()) {
    EXPECT_EQ(task->GetTaskType(), KEL_TASK_COPY);
    EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED) << task->GetStatusString();
  }

  // Nothing selected: the selection message, no dialog; at the computer
  // root nothing at all.
  window.GetTreeWidget()->clearSelection();
  KEL_CopyLaunch(*window.GetLauncher()).StartCopyTo();
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_EQ(prompts.requests()[1].text, "Select one or more directories or files to process.");
  ASSERT_TRUE(Open(KEL_EXP_COMPUTER_ROOT));
  KEL_CopyLaunch(*window.GetLauncher()).StartCopyTo();
  KEL_CopyLaunch(*window.GetLauncher()).StartMoveTo();
  KEL_DelLaunch(*window.GetLauncher()).StartDelete();
  EXPECT_EQ(prompts.count(), 2u);
  EXPECT_EQ(Tasks(), 2u);
}

// Cut in one folder, paste in another: the move dialog opens with the shown
// folder as its destination, the move runs, the clipboard and its text end.
TEST_F(Launch, PasteAfterCutMovesThroughTheMoveDialog) {
  Tree tree;
  ASSERT_TRUE(Open(tree.src));
  Select({"alpha", "one.txt"});
  window.GetSelection()->UpdateSelectStatus();  // as the click that selects does
  window.GetSelection()->CutSelected();
  EXPECT_EQ(window.GetSelection()->GetClipboardMode(), 3u);
  ASSERT_TRUE(Open(tree.dest));
  std::string preset;
  TypeDestination(tree.dest, "Move", &preset);
  window.GetSelection()->PasteSelected();
  EXPECT_EQ(preset, tree.dest);
  EXPECT_TRUE(Exists(tree.dest + "/alpha/inner/a2.txt"));
  EXPECT_TRUE(Exists(tree.dest + "/one.txt"));
  EXPECT_FALSE(Exists(tree.src + "/alpha"));
  EXPECT_FALSE(Exists(tree.src + "/one.txt"));
  EXPECT_TRUE(Exists(tree.src + "/two.txt"));
  EXPECT_EQ(window.GetSelection()->GetClipboardMode(), 0u);
  EXPECT_EQ(window.GetStatusBar()->GetStatusMessageLabel()->text().toStdString().find("selected for"), std::string::npos);
  EXPECT_EQ(TaskNames(), (std::vector<std::string>{"Move"}));
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text.toStdString(), "Move completed: 3 files moved to " + tree.dest);
}

// A move where one file fails: the summary counts the files that moved,
// never the failed one, and says there were errors.
TEST_F(Launch, AMoveWhereAFileFailsCountsOnlyTheMovedFiles) {
  Tree tree;
  ASSERT_TRUE(Open(tree.src));
  Select({"one.txt", "two.txt"});
  TypeDestination(tree.dest, "Move");
  // The first rename is refused, so that file is copied, and its read fails.
  KEL_FaultArm(KEL_FAULT_RENAME, 1, EACCES);
  KEL_FaultArm(KEL_FAULT_READ, 1, EIO);
  KEL_CopyLaunch(*window.GetLauncher()).StartMoveTo();
  KEL_FaultDisarmAll();
  EXPECT_NE(Exists(tree.src + "/one.txt"), Exists(tree.src + "/two.txt")) << "one file stays";
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text.toStdString(),
            "Move completed: 1 file moved to " + tree.dest + ", with errors");
}

// Each refusal is a warning before anything is submitted; the slot's input
// lists stay filled.
TEST_F(Launch, RefusalsSubmitNothing) {
  Tree tree;
  struct Case {
    KEL_PathList dirs, files;
    std::string dest;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{tree.src + "/alpha"}, {}, "", "Destination directory is missing."},
      {{}, {}, tree.dest, "No source files or directories specified."},
      {{tree.dest}, {}, tree.dest, "The destination directory is specified as an input."},
      {{tree.src + "/alpha"}, {}, tree.src, "One or more source directories located in the destination directory."},
      {{}, {tree.src + "/one.txt"}, tree.src, "One or more source files located in the destination directory."},
      {{tree.src}, {}, tree.src + "/alpha/inner", "The destination directory is located inside a source directory."},
  };
  for (int move : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + (move ? " (move)" : ""));
      KEL_CopyOperation operation(window.GetConfigUser());
      operation.GetProcessOptions()->SetDoMove(move);
      const size_t before = prompts.count();
      EXPECT_EQ(KEL_CopyLaunch(*window.GetLauncher()).SubmitCopy(&operation, &c.dirs, &c.files, c.dest.c_str(), "Copy", 0), 0);
      ASSERT_EQ(prompts.count(), before + 1);
      EXPECT_EQ(prompts.requests().back().kind, KEL_GuiPrompt::Warning);
      EXPECT_EQ(prompts.requests().back().title, "Message");
      EXPECT_EQ(prompts.requests().back().text.toStdString(), c.text);
    }
  }
  EXPECT_EQ(Tasks(), 0u);

  // Through the dialog: a destination that holds the selection.
  ASSERT_TRUE(Open(tree.src));
  Select({"one.txt"});
  TypeDestination(tree.src, "Copy");
  KEL_CopyLaunch(*window.GetLauncher()).StartCopyTo();
  EXPECT_EQ(prompts.requests().back().text,
            "One or more source files located in the destination directory.");
  EXPECT_EQ(window.GetSelection()->GetInputFiles(), KEL_PathList{tree.src + "/one.txt"});
  EXPECT_EQ(Tasks(), 0u);
  EXPECT_TRUE(Exists(tree.src + "/one.txt"));
}

// A selected folder that is a whole disk: copy, move and delete each ask
// with their verb; No submits nothing.
TEST_F(Launch, WholeDiskQuestionAnsweredNo) {
  Tree tree;
  const std::string disk = tree.dir.path() + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  qrxtest::TmpfsMount mount(disk);
  ASSERT_TRUE(mount.ok()) << mount.err();
  Write(disk + "/kept.txt", "kept");
  window.GetConfigUser()->SetAdvancedOption("Show Delete Confirmation Dialog", 0);
  const KEL_PathList dirs = {disk};
  const KEL_PathList none;
  for (const char* verb : {"copied", "moved"}) {
    KEL_CopyOperation operation(window.GetConfigUser());
    operation.GetProcessOptions()->SetDoMove(std::string(verb) == "moved");
    prompts.Answer(QMessageBox::No);
    EXPECT_EQ(KEL_CopyLaunch(*window.GetLauncher()).SubmitCopy(&operation, &dirs, &none, tree.dest.c_str(), nullptr, 0), 0);
    EXPECT_EQ(prompts.requests().back().text.toStdString(),
              std::string("All directories, subdirectories and files in one or more\nof the selected "
                          "disks will be ") + verb + ". Are you sure?");
    EXPECT_EQ(prompts.requests().back().buttons, QMessageBox::Yes | QMessageBox::No);
  }
  KEL_DelOperation del(window.GetConfigUser());
  del.InitDefaultOptions();
  prompts.Answer(QMessageBox::No);
  EXPECT_EQ(KEL_DelLaunch(*window.GetLauncher()).SubmitDelete(&del, &dirs, &none, nullptr, 1, 0), 0);
  EXPECT_NE(prompts.requests().back().text.indexOf("will be deleted. Are you sure?"), -1);
  EXPECT_EQ(prompts.count(), 3u) << "with the confirmation off only the disk question";
  EXPECT_EQ(Tasks(), 0u);
  EXPECT_TRUE(Exists(disk + "/kept.txt"));
  EXPECT_FALSE(Exists(tree.dest + "/kept.txt"));
}

// The confirmation and the copy dialog: Escape, Cancel and Return on the
// focused Cancel change nothing (the question opens on Cancel); Return on
// the Delete button deletes; with the confirmation off the delete goes
// straight on.
TEST_F(Launch, DeleteConfirmationAndCancelledDialogs) {
  Tree tree;
  ASSERT_TRUE(Open(tree.src));
  enum How { kEscape, kCancelClick, kReturnOnCancel };
  for (How how : {kEscape, kCancelClick, kReturnOnCancel}) {
    SCOPED_TRACE(how);
    Select({"one.txt"});
    qrxtest::AnswerNextModal([how](QDialog* d) {
      auto* question = qobject_cast<KEL_QuorExpDeleteDlg*>(d);
      ASSERT_NE(question, nullptr);
      EXPECT_STREQ(question->GetQuestion(), "\"one.txt\" will be deleted.\nAre you sure?")
          << "one item goes: the question names it";
      QAbstractButton* cancel = qrxtest::FindButton(d, "Cancel");
      ASSERT_NE(cancel, nullptr);
      if (how == kCancelClick) return cancel->click();
      if (how == kReturnOnCancel) {
        ASSERT_EQ(qrxtest::Focused(d), cancel) << "a delete cannot be undone: the question opens on Cancel";
      }
      QTest::keyClick(qrxtest::Focused(d), how == kEscape ? Qt::Key_Escape : Qt::Key_Return);
    });
    KEL_DelLaunch(*window.GetLauncher()).StartDelete();
    EXPECT_TRUE(Exists(tree.src + "/one.txt"));
    EXPECT_EQ(Tasks(), 0u);
    EXPECT_FALSE(window.GetSelection()->GetInputFiles().empty())
        << "a refusal leaves the input lists";

    Select({"one.txt"});
    qrxtest::AnswerNextModal([how](QDialog* d) {
      auto* dialog = qobject_cast<KEL_QuorixCopyDlg*>(d);
      ASSERT_NE(dialog, nullptr);
      QAbstractButton* cancel = qrxtest::FindButton(d, "Cancel");
      ASSERT_NE(cancel, nullptr);
      if (how == kCancelClick) return cancel->click();
      if (how == kReturnOnCancel) {
        qrxtest::Focused(d);
        cancel->setFocus();
      }
      QTest::keyClick(qrxtest::Focused(d), how == kEscape ? Qt::Key_Escape : Qt::Key_Return);
    });
    EXPECT_EQ(KEL_CopyLaunch(*window.GetLauncher()).CopyTo(nullptr), 0);
    EXPECT_EQ(Tasks(), 0u);
  }
  EXPECT_EQ(prompts.count(), 0u);

  // Return on the Delete button: the question states what goes.
  Select({"one.txt", "alpha"});
  qrxtest::AnswerNextModal([](QDialog* d) {
    auto* dialog = qobject_cast<KEL_QuorExpDeleteDlg*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->GetQuestion(),
                 "1 Selected file, 1 directory and all sub-directories\nwill be deleted. Are you sure?");
    qrxtest::Focused(d);
    QAbstractButton* remove = qrxtest::FindButton(d, "Delete");
    ASSERT_NE(remove, nullptr);
    remove->setFocus();
    QTest::keyClick(qrxtest::Focused(d), Qt::Key_Return);
  });
  KEL_DelLaunch(*window.GetLauncher()).StartDelete();
  EXPECT_FALSE(Exists(tree.src + "/one.txt"));
  EXPECT_FALSE(Exists(tree.src + "/alpha"));
  EXPECT_TRUE(Exists(tree.src + "/two.txt"));
  // The row after the deleted ones is current and selected in the folder
  // read again, so the next Down goes on from there.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(window.GetTreeWidget()->currentIndex().row(), RowOf("two.txt"));
  EXPECT_GE(RowOf("two.txt"), 0);
  ASSERT_EQ(window.GetTreeWidget()->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(window.GetTreeWidget()->selectionModel()->selectedRows()[0].row(), RowOf("two.txt"));
  ASSERT_EQ(Tasks(), 1u);
  EXPECT_EQ(TaskNames(), std::vector<std::string>{""}) << "a delete has no task name";
  EXPECT_EQ(window.GetTaskManager()->GetTaskList()->GetTasks()[0]->GetTaskType(), KEL_TASK_DELETE);

  // Confirmation off: no dialog.
  window.GetConfigUser()->SetAdvancedOption("Show Delete Confirmation Dialog", 0);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  Select({"two.txt"});
  KEL_DelLaunch(*window.GetLauncher()).StartDelete();
  EXPECT_FALSE(Exists(tree.src + "/two.txt"));
  EXPECT_EQ(prompts.count(), 0u);
}

// The keys a user presses in the view: a delete (Del) and a copy (F9, the
// destination typed, Return) each leave a row current and selected with the
// focus in the view, so the next Down goes on from there, not from the top.
TEST_F(Launch, DownAfterADeleteOrACopyMovesOnFromTheRowLeftCurrent) {
  Tree tree;
  for (const char* name : {"three.txt", "four.txt", "five.txt"}) Write(tree.src + "/" + name, "x");
  window.GetConfigUser()->SetAdvancedOption("Show Delete Confirmation Dialog", 0);
  window.resize(900, 600);
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  ASSERT_TRUE(Open(tree.src));
  QTreeView* view = window.GetTreeWidget();
  auto key = [&](int code) { QTest::keyClick(qrxtest::Focused(&window), static_cast<Qt::Key>(code)); };
  auto selectedNames = [&] {
    std::vector<std::string> names;
    for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
      names.emplace_back(window.GetView()->GetFileModel()->GetItem(index.row())->name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  auto rowName = [&](int row) { return std::string(window.GetView()->GetFileModel()->GetItem(row)->name); };
  // Rows in name order: alpha, five, four, one, three, two.
  const std::vector<std::string> order = {"alpha", "five.txt", "four.txt", "one.txt", "three.txt", "two.txt"};
  for (size_t row = 0; row < order.size(); ++row) ASSERT_EQ(rowName(static_cast<int>(row)), order[row]);

  struct Step {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> leftSelected;  // after the run
    const char* afterDown;
  } steps[] = {
      {"delete of four.txt", [&] { key(Qt::Key_Delete); }, {"one.txt"}, "three.txt"},
      {"copy of three.txt",
       [&] {
         TypeDestination(tree.dest, "Copy");
         key(Qt::Key_F9);
       },
       {"three.txt"}, "two.txt"},
  };
  const char* start[] = {"four.txt", "three.txt"};
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(step.what);
    view->setFocus();
    // Home, then Down to the row.
    key(Qt::Key_Home);
    while (view->currentIndex().isValid() && rowName(view->currentIndex().row()) != start[i]) {
      const int before = view->currentIndex().row();
      key(Qt::Key_Down);
      ASSERT_NE(view->currentIndex().row(), before);
    }
    step.run();
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
    EXPECT_EQ(selectedNames(), step.leftSelected);
    // The window's focus (where its keys go once it is active again after
    // the run's dialogs) is the view's.
    EXPECT_EQ(window.focusWidget(), view) << "the keyboard stays in the view";
    key(Qt::Key_Down);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{step.afterDown});
  }
  EXPECT_FALSE(Exists(tree.src + "/four.txt"));
  EXPECT_TRUE(Exists(tree.dest + "/three.txt"));
}

// Moving the folder the view shows leaves the view on its parent; a drop
// target presets the next Copy To once.
TEST_F(Launch, MovedLocationOpensParentAndDropTargetIsUsedOnce) {
  Tree tree;
  ASSERT_TRUE(Open(tree.src + "/alpha"));
  KEL_CopyOperation operation(window.GetConfigUser());
  operation.GetProcessOptions()->SetDoMove(1);
  const KEL_PathList dirs = {tree.src + "/alpha"};
  EXPECT_EQ(KEL_CopyLaunch(*window.GetLauncher()).SubmitCopy(&operation, &dirs, nullptr, tree.dest.c_str(), "Move Results", 1), 1);
  EXPECT_TRUE(Exists(tree.dest + "/alpha/inner/a2.txt"));
  EXPECT_FALSE(Exists(tree.src + "/alpha"));
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(Location(), tree.src);
  EXPECT_EQ(TaskNames(), std::vector<std::string>{"Move Results"});

  window.GetLauncher()->SetPresetDestination(tree.dest.c_str());
  Select({"one.txt"});
  std::string shown;
  TypeDestination(tree.dest, "Copy", &shown);
  KEL_CopyLaunch(*window.GetLauncher()).StartCopyTo();
  EXPECT_EQ(shown, tree.dest);
  EXPECT_TRUE(window.GetLauncher()->GetPresetDestination().empty());
  EXPECT_TRUE(Exists(tree.dest + "/one.txt"));
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  Select({"two.txt"});
  qrxtest::AnswerNextModal([&shown](QDialog* d) {
    shown = qobject_cast<KEL_QuorixCopyDlg*>(d)->GetDestinationEdit()->text().toStdString();
    d->reject();
  });
  KEL_CopyLaunch(*window.GetLauncher()).StartCopyTo();
  EXPECT_EQ(shown, "") << "the drop target is used once";
}

// A results window's selection handed back to the launcher runs through the
// entry of its command type, under the window's title: a copy to the
// destination handed back, a move to the one its settings hold when none is
// handed back, a delete that the window asks no question for.
TEST_F(Launch, ResultsWindowsHandBacksRunThroughTheCopyAndDeleteEntries) {
  Tree tree;
  window.GetConfigUser()->SetAdvancedOption("Show Delete Confirmation Dialog", 0);
  const KEL_PathList none;
  const KEL_PathList one = {tree.src + "/one.txt"};
  const KEL_PathList two = {tree.src + "/two.txt"};
  const KEL_PathList alpha = {tree.src + "/alpha"};
  KEL_CopyCommandOperation copy(window.GetConfigUser(), 6);
  KEL_CopyCommandOperation move(window.GetConfigUser(), 7);
  move.GetOperation()->GetProcessOptions()->SetDoMove(1);
  ASSERT_TRUE(move.GetOperation()->SetDestDirectory(tree.dest.c_str()));
  KEL_DelCommandOperation del(window.GetConfigUser());
  del.GetOperation()->InitDefaultOptions();
  const struct {
    uint32_t type;
    KEL_CommandOperation* settings;
    const KEL_PathList* dirs;
    const KEL_PathList* files;
    const char* title;
    const char* destination;
  } cases[] = {
      {6, &copy, &none, &one, "Copy Results", tree.dest.c_str()},
      {7, &move, &none, &two, "Move Results", nullptr},
      {8, &del, &alpha, &none, "Delete Results", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(window.GetLauncher()->HandBack({.commandType = c.type, .operation = c.settings, .dirs = c.dirs,
                                              .files = c.files, .title = c.title, .destination = c.destination,
                                              .startMode = 1}),
              1);
  }
  EXPECT_TRUE(Exists(tree.dest + "/one.txt"));
  EXPECT_TRUE(Exists(tree.src + "/one.txt"));
  EXPECT_TRUE(Exists(tree.dest + "/two.txt"));
  EXPECT_FALSE(Exists(tree.src + "/two.txt"));
  EXPECT_FALSE(Exists(tree.src + "/alpha"));
  EXPECT_EQ(TaskNames(), (std::vector<std::string>{"Copy Results", "Move Results", "Delete Results"}));
}

}  // namespace
