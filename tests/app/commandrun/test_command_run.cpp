// Saved user commands run from the main window on fixture trees: every
// engine type in every inputs mode it allows, the refusals before anything
// starts, a second start while the first runs, damaged settings, a
// selection dropped on a command, and command mode with its exit codes
// (in process and as the program itself) and its end on SIGTERM.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_Startup.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/classify/KEL_ClsManager.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelManager.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/hash/KEL_HashManager.h"
#include "core/log/KEL_QuorLog.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncCommandOperation.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/delete/KEL_DelOptionsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/organizer/KEL_HsmPreviewDlg.h"
#include "platform/watch/KEL_FileSystemMonitor.h"
#include "tests/app/commandrun/CommandRunKit.h"
#include "tests/app/launchers/LaunchRig.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using cmdrun::CatchesSigterm;
using cmdrun::FillData;
using cmdrun::SaveCommand;
using cmdrun::StoreUserConfig;
using cmdrun::WatchesInode;

// lstat does not follow a symbolic link, so a link counts as present even when its target is gone.
// An error of another kind, such as an unreadable parent folder, also reads as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Each test starts its commands through the launcher of the rig's window and then looks at three
// places: the boxes recorded in `prompts`, the task list and log of the window, and the files left
// on disk. Commands are saved in the store of the window's own user, which is why User() is handed
// to SaveCommand.
class CommandRun : public launchrig::Rig {
 protected:
  void SetUp() override {
    launchrig::Rig::SetUp();
    // Without the confirmation a delete command runs straight through, as the table of types
    // expects when it counts boxes. The flags are read again after the option changes; the
    // follow-up delete test repeats this pair of calls to turn the dialog back on.
    window.GetConfigUser()->SetAdvancedOption("Show Delete Confirmation Dialog", 0);
    window.GetCommands()->ReadAdvancedFlags();
  }
  KEL_QuorConfigUser* User() { return window.GetConfigUser(); }
  // Tasks listed under the command's name. The task thread lists a
  // submitted task on its own time: this waits until one is listed.
  std::vector<KEL_TaskRef> TasksOf(const std::string& name) {
    std::vector<KEL_TaskRef> found;
    qrxtest::WaitUntil([&] {
      // The predicate runs again on each poll, so the list starts empty each time; otherwise a
      // task could be collected twice.
      found.clear();
      for (const KEL_TaskRef& task : window.GetTaskManager()->GetTaskList()->GetTasks()) {
        if (task->IsUserCommand() && task->GetCommandName() == name) found.push_back(task);
      }
      return !found.empty();
    });
    // The result of the wait is not looked at: when no task shows up before the timeout, the list
    // comes back empty. A caller checks the size before it takes an element.
    return found;
  }
  bool Logged(const std::string& text) {
    // The whole text has to be equal, not just its beginning. "Error loading delete command -
    // Broken delete" is therefore not satisfied by the entry of "Broken delete given", and the two
    // can be checked apart.
    for (const KEL_QuorLogEntry& entry : window.GetLog()->GetMessageList()) {
      if (text == entry.record.text) return true;
    }
    return false;
  }
};

// A tree of its own per run: in/{a.txt, sub/b.txt}, out/.
struct RunTree {
  // The name has to differ between the trees of one test: "copy" with mode 0 gives copy0/in and
  // copy0/out under the root. Two runs sharing a name would find each other's results in `out`.
  explicit RunTree(const qrxtest::TempDir& root, const std::string& name) {
    base = root / name;
    in = base + "/in";
    out = base + "/out";
    root.WriteFile(name + "/in/a.txt", "alpha");
    root.WriteFile(name + "/in/sub/b.txt", "beta");
    // No file is written below `out`, so it needs a call of its own. That call comes after the
    // writes because mkdir creates just the last part of a path and needs the base folder to be
    // there.
    mkdir(out.c_str(), 0755);
  }
  std::string base, in, out;
};

// Ten types in three inputs modes make thirty runs in one window, each with its own command name
// and tree. Synchronisation, type 9, is not in the table: it takes its folders from its settings
// and has a test of its own below.
TEST_F(CommandRun, EachTypeRunsInEachInputsModeItAllows) {
  struct Row {
    uint32_t type;
    const char* label;
    // After the run, on the run's tree.
    std::function<void(const RunTree&)> check;
  };
  // A null check means that the run leaves nothing on disk to look at; such a row is judged by its
  // result, its boxes and the state of its task.
  const std::vector<Row> table = {
      {0, "search", nullptr},
      {1, "organise",
       [](const RunTree& t) {
         // A copied folder keeps its own name below the target, hence out/in/a.txt and not
         // out/a.txt. The second check tells a copy from a move.
         EXPECT_TRUE(Exists(t.out + "/in/a.txt"));
         EXPECT_TRUE(Exists(t.in + "/a.txt"));
       }},
      {2, "classify", nullptr},
      {3, "analyze", nullptr},
      {4, "duplicates", nullptr},
      {6, "copy",
       [](const RunTree& t) {
         EXPECT_TRUE(Exists(t.out + "/in/sub/b.txt"));
         EXPECT_TRUE(Exists(t.in + "/a.txt"));
       }},
      {7, "move", [](const RunTree& t) { EXPECT_FALSE(Exists(t.in + "/a.txt")); }},
      {5, "hash", nullptr},
      {8, "delete", [](const RunTree& t) { EXPECT_FALSE(Exists(t.in + "/a.txt")); }},
      {10, "monitor", nullptr},
  };
  for (const Row& row : table) {
    for (uint32_t mode : {0u, 1u, 2u}) {
      const std::string name = std::string(row.label) + " mode " + std::to_string(mode);
      SCOPED_TRACE(name);
      RunTree t(tree, row.label + std::to_string(mode));
      // The recorded boxes pile up over the thirty runs, so each run is judged by the difference
      // from this count, and its own first box is found at this index.
      const size_t promptsBefore = prompts.count();
      // Folders are saved with the command in mode 0 alone. In the other two modes the saved list
      // is empty, so a run that still reaches t.in must have got it from the lists passed in or
      // from the navigator.
      SaveCommand(User(), name, row.type, mode, mode == 0 ? std::vector<std::string>{t.in}
                                                            : std::vector<std::string>{},
                  t.in, t.out);
      int result = 0;
      if (mode == 1) {
        // The file list is empty but still passed: a null list for either kind is refused, as the
        // test of refusals shows.
        const KEL_PathList dirs{t.in}, files;
        result = window.GetLauncher()->ExecuteUserCommand(name.c_str(), 0, &dirs, &files);
      } else {
        if (mode == 2) {
          // Mode 2 processes the folder open in the navigator, so the tree has to be open before
          // the start.
          ASSERT_TRUE(Open(t.in));
        }
        result = window.GetLauncher()->ExecuteUserCommand(name.c_str(), 0, nullptr, nullptr);
      }
      EXPECT_EQ(result, 1);
      // The tree holds no duplicates: that run says where it looked; a move
      // ends with its summary; nothing else asks or warns.
      const char* told = row.type == 4   ? "Nothing found in "
                         : row.type == 7 ? "Move completed: "
                                         : nullptr;
      // The expected number is one box for types 4 and 7 and none for the rest. The assertion
      // stops the test before the text is read, since without a new box the index promptsBefore
      // would lie past the end. The message guards its own access in the same way.
      ASSERT_EQ(prompts.count() - promptsBefore, told ? 1u : 0u)
          << (prompts.count() > promptsBefore
                  ? prompts.requests()[promptsBefore].text.toStdString()
                  : "");
      if (told) {
        // A search backwards from position 0 can match at the very start alone, so a result of 0
        // means the text begins with `told`. What follows, such as the folder's path, is left
        // open.
        EXPECT_EQ(prompts.requests()[promptsBefore].text.toStdString().rfind(told, 0), 0u);
      }
      const std::vector<KEL_TaskRef> tasks = TasksOf(name);
      ASSERT_EQ(tasks.size(), 1u) << "one task under the command's name";
      EXPECT_EQ(window.GetLauncher()->GetCommandTask(), tasks[0]) << "the run holds its task";
      // Closing its live window does not end a monitor, and nothing else would, so waiting without
      // the stop would run into the timeout. Its final state is not compared with the completed
      // one, because it was stopped from outside.
      if (row.type == 10) {
        // The live window closed over a running monitor: stop it.
        window.GetTaskManager()->StopTask(tasks[0]->GetTaskId());
        EXPECT_TRUE(qrxtest::WaitUntil([&] { return !tasks[0]->IsActive(); }, 30000));
      } else {
        EXPECT_TRUE(qrxtest::WaitUntil([&] { return !tasks[0]->IsActive(); }, 60000));
        // A search's live window may end its run when it closes.
        if (row.type != 0) {
          EXPECT_EQ(tasks[0]->GetStatus(), KEL_STATE_COMPLETED) << tasks[0]->GetStatusString();
        }
      }
      if (row.check) row.check(t);
      // The navigator still stands in this run's tree. Going home lets the next run start from a
      // place that does not depend on it.
      if (mode == 2) window.GetLocationController()->GoHome();
    }
  }
}

// An organiser command saved with preview opens the preview over its
// scan first; closing the preview processes nothing.
TEST_F(CommandRun, AnOrganiserCommandSavedWithPreviewOpensThePreview) {
  RunTree preview(tree, "preview");
  {
    // SaveCommand cannot be used here, because FillData gives an organiser command the direct
    // mode. The settings are filled as usual, read back into an operation, switched to preview and
    // written again.
    KEL_Command command(User());
    command.SetName("Tidy later");
    command.SetType(1);
    command.SetInputsMode(0);
    command.SetInputs({preview.in}, std::vector<std::string>{});
    FillData(User(), 1, preview.in, preview.out, false, command.GetData());
    KEL_HsmCommandOperation op(User());
    ASSERT_EQ(op.Deserialize(command.GetData()), 1);
    op.GetList()->SetProcessMode(KEL_HSM_MODE_PREVIEW);
    // The fields of the direct version are removed first, so the saved data holds the preview
    // settings and nothing left over from the earlier write.
    command.GetData()->Clear();
    ASSERT_EQ(op.Serialize(command.GetData()), 1);
    KEL_CommandInfo* info = nullptr;
    ASSERT_EQ(KEL_CommandList::Of(User())->AddCommand(&command, &info), 1);
  }
  int previews = 0;
  QTimer closer;
  // ExecuteUserCommand does not return while the preview is open, so the dialog has to be closed
  // from a timer that fires in its event loop. With no modal window, or one of another class, the
  // cast gives null and the tick does nothing.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<KEL_HsmPreviewDlg*>(QApplication::activeModalWidget());
    if (!dialog) return;
    ++previews;
    dialog->reject();
  });
  closer.start(20);
  // The start still counts as successful, with 1, although the preview is rejected: the command
  // did run its scan, and a task is listed for it.
  EXPECT_EQ(window.GetLauncher()->ExecuteUserCommand("Tidy later", 0, nullptr, nullptr), 1);
  closer.stop();
  // Each tick that finds the dialog counts, so exactly one also shows that the rejection closed it
  // before the next tick 20 ms later.
  EXPECT_EQ(previews, 1);
  const std::vector<KEL_TaskRef> tasks = TasksOf("Tidy later");
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !tasks[0]->IsActive(); }, 60000));
  EXPECT_FALSE(Exists(preview.out + "/in")) << "nothing processed without the user";
}

TEST_F(CommandRun, SyncIgnoresEveryInputList) {
  RunTree t(tree, "sync");
  // The inputs mode is 1, given inputs, and the lists passed below point to another folder. If the
  // run used them, x.txt would turn up in the target.
  SaveCommand(User(), "Mirror", 9, 1, {}, t.in, t.out);
  const std::string elsewhere = tree.WriteFile("elsewhere/x.txt", "x");
  const KEL_PathList dirs{tree / "elsewhere"}, files{elsewhere};
  EXPECT_EQ(window.GetLauncher()->ExecuteUserCommand("Mirror", 0, &dirs, &files), 1);
  // The wait below reads the task through the launcher on each poll, so it must exist before the
  // wait begins.
  ASSERT_TRUE(window.GetLauncher()->GetCommandTask());
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !window.GetLauncher()->GetCommandTask()->IsActive(); }, 60000));
  // A synchronisation makes the target match the contents of the source, so the files lie directly
  // in `out`, without the "in" folder that a copy of t.in would add.
  EXPECT_TRUE(Exists(t.out + "/a.txt"));
  EXPECT_TRUE(Exists(t.out + "/sub/b.txt"));
  EXPECT_FALSE(Exists(t.out + "/x.txt"));
}

TEST_F(CommandRun, RefusalsStartNothingAndSayWhy) {
  RunTree t(tree, "refusals");
  SaveCommand(User(), "Given", 3, 1, {}, t.in, t.out);
  SaveCommand(User(), "Here", 3, 2, {}, t.in, t.out);
  SaveCommand(User(), "Broken search", 0, 0, {t.in}, t.in, t.out, true);
  SaveCommand(User(), "Busy", 3, 0, {t.in}, t.in, t.out);
  KEL_CommandInfo* busy = nullptr;
  ASSERT_EQ(KEL_CommandList::Of(User())->GetCommandInfo("Busy", &busy), 1);
  // The mark alone makes the command count as running; no task stands behind it, which keeps the
  // task count at the end of the test at zero.
  busy->SetRunning(1);
  // The row "Here" needs the navigator at the computer root, the one place its mode cannot
  // process.
  window.GetLocationController()->GoHome();
  const KEL_PathList dirs{t.in};
  struct Row {
    const char* name;
    const KEL_PathList* dirs;
    const KEL_PathList* files;
    QString text;  // the box, empty for none
  };
  // The first row asks for "given" while the stored name is "Given": names are matched with their
  // case. The two rows for "Given" pass no list and then folders without a file list, and both get
  // the same box.
  const std::vector<Row> table = {
      {"given", nullptr, nullptr, "Invalid command name - given"},
      {"Given", nullptr, nullptr,
       "This command is configured to process user-supplied inputs.\n"
       "Select one or more directories or files in the file navigator\n"
       "and drag-and-drop the selection into the command item."},
      // Both lists are needed.
      {"Given", &dirs, nullptr,
       "This command is configured to process user-supplied inputs.\n"
       "Select one or more directories or files in the file navigator\n"
       "and drag-and-drop the selection into the command item."},
      {"Here", nullptr, nullptr,
       "Here: Unable to process the computer root location.\n\n"
       "This command is configured to process the current directory.\n"
       "Navigate to a directory you wish to process and try again."},
      {"Busy", nullptr, nullptr, "Busy - command is already running."},
      // Reported to the log, no box.
      {"Broken search", nullptr, nullptr, ""},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    const size_t before = prompts.count();
    EXPECT_EQ(window.GetLauncher()->ExecuteUserCommand(row.name, 0, row.dirs, row.files), 0);
    // An empty text stands for a refusal without a box, and the count must then stay as it was.
    // What such a refusal writes to the log is checked in the test of damaged settings.
    if (row.text.isEmpty()) {
      EXPECT_EQ(prompts.count(), before);
    } else {
      ASSERT_EQ(prompts.count(), before + 1);
      EXPECT_EQ(prompts.requests().back().text, row.text);
    }
    EXPECT_FALSE(window.GetLauncher()->GetCommandTask());
  }
  EXPECT_EQ(window.GetTaskManager()->GetTaskCount(), 0u);
}

TEST_F(CommandRun, ASecondStartWhileTheFirstRunsIsRefused) {
  RunTree t(tree, "twice");
  SaveCommand(User(), "Watch", 10, 0, {t.in}, t.in, t.out);
  // The start value is neither of the launcher's results, so a live window that never opened shows
  // as -1 and is not mistaken for a refusal, which gives 0.
  int second = -1;
  // The live window of the first run is open while its task runs.
  answer = [&](QDialog* dialog) {
    // The second start happens inside the first one's call, which is still waiting for its live
    // window to close. That is the moment at which the command counts as running.
    second = window.GetLauncher()->ExecuteUserCommand("Watch", 0, nullptr, nullptr);
    // The acceptance is queued for the dialog's event loop instead of being made inside this
    // callback. With the dialog as context object, the queued call is dropped if the dialog is
    // destroyed first.
    QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
  };
  EXPECT_EQ(window.GetLauncher()->ExecuteUserCommand("Watch", 0, nullptr, nullptr), 1);
  EXPECT_EQ(second, 0);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "Watch - command is already running.");
  EXPECT_EQ(TasksOf("Watch").size(), 1u);
  // The monitor outlives its closed window, so it is stopped here by hand.
  window.GetTaskManager()->StopTask(TasksOf("Watch")[0]->GetTaskId());
}

TEST_F(CommandRun, DamagedSettingsRefuseDeletionButAnalyseWithDefaults) {
  RunTree t(tree, "damaged");
  // The last argument makes FillData store a single field that no engine reads as its settings.
  // Type, inputs mode and folders stay valid, so a refusal can come from the settings alone.
  SaveCommand(User(), "Broken delete", 8, 0, {t.in}, t.in, t.out, true);
  SaveCommand(User(), "Broken delete given", 8, 1, {}, t.in, t.out, true);
  SaveCommand(User(), "Broken analysis", 3, 0, {t.in}, t.in, t.out, true);
  SaveCommand(User(), "Broken search", 0, 0, {t.in}, t.in, t.out, true);
  EXPECT_EQ(window.GetLauncher()->ExecuteUserCommand("Broken delete", 0, nullptr, nullptr), 0);
  // As a finished run's follow-up action, with its lists.
  const KEL_PathList dirs{t.in}, files{t.in + "/a.txt"};
  // The second argument is 1 for a run that follows another one and 0 for a start by hand. Damaged
  // delete settings are refused either way.
  EXPECT_EQ(window.GetLauncher()->ExecuteUserCommand("Broken delete given", 1, &dirs, &files), 0);
  EXPECT_TRUE(Exists(t.in + "/a.txt"));
  EXPECT_TRUE(Exists(t.in + "/sub/b.txt"));
  EXPECT_EQ(window.GetTaskManager()->GetTaskCount(), 0u);
  EXPECT_TRUE(Logged("Error loading delete command - Broken delete"));
  EXPECT_TRUE(Logged("Error loading delete command - Broken delete given"));
  // A search may act on what it finds: its damaged settings are refused too.
  EXPECT_EQ(window.GetLauncher()->ExecuteUserCommand("Broken search", 0, nullptr, nullptr), 0);
  // The count is taken again before the analysis starts, because that run adds a task and zero
  // would no longer hold.
  EXPECT_EQ(window.GetTaskManager()->GetTaskCount(), 0u);
  EXPECT_TRUE(Logged("Error loading search command - Broken search"));

  // The same kind of damage does not stop an analysis: it starts and ends as completed. A change
  // that refused damaged settings for each type alike would fail here.
  EXPECT_EQ(window.GetLauncher()->ExecuteUserCommand("Broken analysis", 0, nullptr, nullptr), 1);
  ASSERT_TRUE(window.GetLauncher()->GetCommandTask());
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !window.GetLauncher()->GetCommandTask()->IsActive(); }, 60000));
  EXPECT_EQ(window.GetLauncher()->GetCommandTask()->GetStatus(), KEL_STATE_COMPLETED);
}

TEST_F(CommandRun, AFollowUpDeleteNeverAsksAndAnInteractiveOneDoes) {
  window.GetConfigUser()->SetAdvancedOption("Show Delete Confirmation Dialog", 1);
  window.GetCommands()->ReadAdvancedFlags();
  // The counter is declared before the timer whose handler refers to it, so the timer is destroyed
  // first and cannot fire into a variable that is gone.
  int asked = 0;
  QTimer refuse;
  QObject::connect(&refuse, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<KEL_QuorExpDeleteDlg*>(QApplication::activeModalWidget())) {
      ++asked;
      dialog->reject();
    }
  });
  refuse.start(20);
  RunTree t(tree, "followup");
  SaveCommand(User(), "Clean", 8, 1, {}, t.in, t.out);
  // No folder is given, just one file, yet both lists are passed, since a missing list would be
  // refused before any question is asked.
  const KEL_PathList dirs, files{t.in + "/a.txt"};
  // By hand: asked, refused, nothing deleted.
  EXPECT_EQ(window.GetLauncher()->ExecuteUserCommand("Clean", 0, &dirs, &files), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Exists(t.in + "/a.txt"));
  // As a follow-up: not asked, deleted.
  EXPECT_EQ(window.GetLauncher()->ExecuteUserCommand("Clean", 1, &dirs, &files), 1);
  // The timer is still running, so a dialog opened by the follow-up would have been counted and
  // rejected. An unchanged count shows that none appeared.
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(window.GetLauncher()->GetCommandTask());
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !window.GetLauncher()->GetCommandTask()->IsActive(); }, 60000));
  EXPECT_FALSE(Exists(t.in + "/a.txt"));
}

TEST_F(CommandRun, ASelectionDroppedOnACommandRunsItThere) {
  RunTree t(tree, "drop");
  SaveCommand(User(), "Drop copy", 6, 1, {}, t.in, t.out);
  // This command differs from the first in its inputs mode, 0 in place of 1, and that alone
  // decides whether a drop is taken.
  SaveCommand(User(), "Saved copy", 6, 0, {t.in}, t.in, t.out);
  window.GetCommands()->SetDetailedView();
  ASSERT_TRUE(Open(t.in));
  // Only a command of given inputs takes a drop.
  window.GetLauncher()->SetDropCommand("Saved copy");
  EXPECT_EQ(window.GetLauncher()->ExecuteDroppedCommand(), 0);
  EXPECT_EQ(window.GetTaskManager()->GetTaskCount(), 0u);
  // Nothing selected: the selection step says so.
  window.GetLauncher()->SetDropCommand("Drop copy");
  EXPECT_EQ(window.GetLauncher()->ExecuteDroppedCommand(), 0);
  // One box after two refused drops also shows that the first refusal, for the command of saved
  // inputs, was silent.
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "Select one or more directories or files to process.");
  QAbstractItemView* view = window.GetTreeWidget();
  // The selection is now a.txt and the folder sub, the two entries of the open folder.
  view->selectAll();
  // A pending copy of the selection.
  window.GetSelection()->SetClipboardMode(2);
  // The command to drop on is not set again, so the refusal for an empty selection must have kept
  // it. The successful run clears it, as the check below shows.
  EXPECT_EQ(window.GetLauncher()->ExecuteDroppedCommand(), 1);
  EXPECT_EQ(window.GetSelection()->GetClipboardMode(), 0u) << "the pending copy ended";
  EXPECT_TRUE(window.GetLauncher()->GetDropCommand().empty());
  ASSERT_EQ(TasksOf("Drop copy").size(), 1u);
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !TasksOf("Drop copy")[0]->IsActive(); }, 60000));
  // The inputs are the selected entries themselves, not the folder around them, so they land
  // directly in `out`. The copy in the table of types was given t.in and so made out/in.
  EXPECT_TRUE(Exists(t.out + "/a.txt"));
  EXPECT_TRUE(Exists(t.out + "/sub/b.txt"));
}

// ---- command mode -------------------------------------------------------------------

// The program's start with `args` in this process; its exit code. Every
// process dialog is closed once its task ended; the console is recorded
// instead of shown. No main window is made meanwhile.
int RunCommandMode(const QStringList& args, int* consoles) {
  // A main window would be counted again at each tick it exists, so the number is not a count of
  // windows; it is compared with zero and nothing else.
  int windows = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&windows] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<KEL_QuorixGui*>(widget)) ++windows;
    }
    // The run blocks in its modal process dialog, and this timer closes it from within. A dialog
    // without a task or with an active one is left open: rejecting it early could end the run
    // before its exit code says anything.
    auto* dialog = qobject_cast<KEL_ProcessDlg*>(QApplication::activeModalWidget());
    if (dialog && dialog->GetTask() && !dialog->GetTask()->IsActive()) dialog->reject();
  });
  closer.start(50);
  KEL_AppContext context;
  KEL_Startup startup(context);
  // The hook replaces the console with a counter, so a run that ends in errors does not wait for
  // someone to close a window.
  startup.GetHooks()->viewConsole = [consoles] { ++*consoles; };
  std::vector<QByteArray> bytes{"quorixg"};
  for (const QString& arg : args) bytes.push_back(arg.toUtf8());
  // The pointers lead into the buffers held by `bytes`, so the list is complete before the first
  // pointer is taken and lives until Run has returned.
  std::vector<char*> argv;
  for (QByteArray& b : bytes) argv.push_back(b.data());
  const int exitCode = startup.Run(qApp, static_cast<int>(argv.size()), argv.data());
  // The start must have recognised its arguments as a saved command; otherwise the exit code would
  // tell nothing about such a run.
  EXPECT_TRUE(context.IsCommandMode());
  EXPECT_EQ(windows, 0) << "a saved command runs without the main window";
  return exitCode;
}

// A command type whose settings another engine reads now (the program's own
// engine taken out) never reaches the program's runner of that type: it is
// refused as a type no engine of the program serves.
TEST_F(CommandRun, ACommandTypeAnotherEngineReadsIsRefused) {
  RunTree t(tree, "foreign");
  // The command is saved while the program's own engine is still registered, with regular search
  // settings. What is refused later is the engine that now reads them, not their content.
  SaveCommand(User(), "Foreign search", 0, 0, {t.in}, t.in, t.out);
  tagKEL_ENGINE_DESCRIPTOR foreign;
  foreign.name = "foreign search";
  foreign.commandTypes = KEL_ENGINE_TYPE(0);
  // The runner would return 0 as well, so the result alone does not tell who refused. The log
  // entry checked at the end does.
  foreign.runner = [](KEL_TaskManager*, KEL_CommandOperation*, uint32_t, const char*,
                      const KEL_List<uint32_t>*, const KEL_List<uint32_t>*, uint32_t) { return 0; };
  foreign.operationFactory = [](KEL_QuorConfigUser*, uint32_t type) -> std::unique_ptr<KEL_CommandOperation> {
    return std::make_unique<KEL_GenericCommandOperation>(type);
  };
  // Both descriptors claim type 0, so one is taken out before the other goes in. The destructor
  // puts the program's engine back even when the assertion inside the block leaves the test early;
  // later tests in this process need it.
  struct Swap {
    const tagKEL_ENGINE_DESCRIPTOR* other;
    explicit Swap(const tagKEL_ENGINE_DESCRIPTOR* engine) : other(engine) {
      KEL_UnregisterEngine(&KEL_SearchEngineDescriptor);
      KEL_RegisterEngine(other);
    }
    ~Swap() {
      KEL_UnregisterEngine(other);
      KEL_RegisterEngine(&KEL_SearchEngineDescriptor);
    }
  };
  // The result is kept outside the block, so the checks on it run with the program's engine
  // registered again.
  int started = -1;
  {
    Swap swap(&foreign);
    // The exchange is confirmed first: without it the command would start as a normal search, and
    // the refusal would fail for a reason hard to see.
    ASSERT_EQ(KEL_GetCommandOperationFactory(0), foreign.operationFactory);
    started = window.GetLauncher()->ExecuteUserCommand("Foreign search", 0, nullptr, nullptr);
  }
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(Logged("Unsupported command type - 0"));
  EXPECT_FALSE(window.GetLauncher()->GetCommandTask());
  EXPECT_EQ(window.GetTaskManager()->GetTaskCount(), 0u);
}

TEST(CommandMode, ExitCodesTellHowTheRunEnded) {
  qrxtest::TempDir tree;
  RunTree t(tree, "mode");
  const std::string locked = tree / "locked";
  mkdir(locked.c_str(), 0755);
  // The ids are known once the commands are stored, inside the callback, and are needed afterwards
  // to build the arguments of each row.
  uint32_t copyId = 0, hereId = 0, brokenId = 0, lockedId = 0;
  StoreUserConfig([&](KEL_QuorConfigUser* user) {
    copyId = SaveCommand(user, "My Copy", 6, 0, {t.in}, t.in, t.out);
    hereId = SaveCommand(user, "Here", 3, 2, {}, t.in, t.out);
    brokenId = SaveCommand(user, "Broken delete", 8, 0, {t.in}, t.in, t.out, true);
    lockedId = SaveCommand(user, "Locked copy", 6, 0, {t.in}, t.in, locked);
  });
  // Even root cannot write through a read-only mount.
  ASSERT_EQ(mount(locked.c_str(), locked.c_str(), nullptr, MS_BIND, nullptr), 0);
  // The first mount call binds the folder onto itself, and Linux ignores the read-only flag in
  // such a call, so a second one remounts the bind as read-only. Both need the right to mount.
  ASSERT_EQ(mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  // This object is declared after `tree` and so destroyed before it: the mount is gone when the
  // temporary folder is cleaned up. A detached unmount also works while something still has files
  // open there.
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{locked};

  qrxtest::PromptScript prompts;
  struct Row {
    QStringList args;
    int exitCode;
    QString box;   // empty: none
    int consoles;  // the console opened for new errors
  };
  // The codes tell three endings apart: 0 for a clean run, 2 for a run that started but could not
  // write its copies, 1 for a command that was refused. The -1 in the second row leaves the number
  // of consoles unchecked.
  const std::vector<Row> table = {
      {{"-exec", QString::number(copyId)}, 0, "", 0},
      {{"-exec", QString::number(lockedId)}, 2, "", -1},
      {{"-exec", QString::number(hereId)}, 1,
       "This command is configured to process the current directory.\n"
       "Open the Quorix GUI application, navigate to a directory you\n"
       "wish to process and click on the command in the commands view.",
       0},
      {{"-exec", QString::number(brokenId)}, 1, "", 1},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.args.join(' ').toStdString());
    const size_t before = prompts.count();
    int consoles = 0;
    EXPECT_EQ(RunCommandMode(row.args, &consoles), row.exitCode);
    if (row.consoles >= 0) {
      EXPECT_EQ(consoles, row.consoles);
    }
    if (row.box.isEmpty()) {
      EXPECT_EQ(prompts.count(), before);
    } else {
      ASSERT_EQ(prompts.count(), before + 1);
      EXPECT_EQ(prompts.requests().back().text, row.box);
    }
  }
  // The other three rows do not write to this folder, so the file comes from the first one.
  EXPECT_TRUE(Exists(t.out + "/in/a.txt"));
  EXPECT_TRUE(Exists(t.in + "/a.txt")) << "the damaged delete deleted nothing";
}

// The program as a child, offscreen, with nobody to answer a box.
TEST(CommandMode, TheProgramRunsASavedCopyWithoutItsWindow) {
  qrxtest::TempDir tree;
  uint32_t id = 0;
  // Each command has its own tree, so the files found afterwards also tell which of the two was
  // run.
  RunTree byId(tree, "byid");
  RunTree byName(tree, "byname");
  StoreUserConfig([&](KEL_QuorConfigUser* user) {
    id = SaveCommand(user, "By Id", 6, 0, {byId.in}, byId.in, byId.out);
    SaveCommand(user, "My Copy", 6, 0, {byName.in}, byName.in, byName.out);
  });
  const QString log = QDir::home().absoluteFilePath("prompts.log");
  struct Row {
    QStringList args;
    std::string out;
  };
  // The second row passes the name "My Copy" as two arguments, the way a shell splits it without
  // quotes; the program has to join them to find the command.
  const std::vector<Row> table = {
      {{"-exec", QString::number(id)}, byId.out},
      {{"-execute", "My", "Copy"}, byName.out},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.args.join(' ').toStdString());
    // A log left by the row before would make the check for boxes fail, so each row starts without
    // one.
    QFile::remove(log);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QRX_PROMPT_LOG", log);
    process.setProcessEnvironment(env);
    // The child's errors go straight to the test's own stderr, where they help to explain a
    // failure.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(QRX_BINARY_DIR "/bin/quorixg"), row.args);
    ASSERT_TRUE(process.waitForStarted(60000));
    // On a timeout the child is killed and then waited for, so it is no longer running when the
    // QProcess object is destroyed.
    if (!process.waitForFinished(120000)) {
      process.kill();
      process.waitForFinished();
      FAIL() << "the program did not end";
    }
    // The exit code means something after a normal exit only, so the way the program ended is
    // checked with it.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(log)) << "no box and no console";
    EXPECT_TRUE(Exists(row.out + "/in/a.txt"));
    EXPECT_TRUE(Exists(row.out + "/in/sub/b.txt"));
  }
}

// A watch runs until it is stopped: SIGTERM ends the run without the window
// as it ends the window, whether it comes before or after the run's dialog
// opened.
TEST(CommandMode, SigtermEndsARunWithoutTheWindow) {
  qrxtest::TempDir tree;
  RunTree t(tree, "watch");
  uint32_t id = 0;
  StoreUserConfig([&](KEL_QuorConfigUser* user) { id = SaveCommand(user, "Watch", 10, 0, {t.in}, t.in, t.out); });
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QRX_PROMPT_LOG", QDir::home().absoluteFilePath("prompts.log"));
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QStringLiteral(QRX_BINARY_DIR "/bin/quorixg"), {"-exec", QString::number(id)});
  ASSERT_TRUE(process.waitForStarted(60000));
  // Before the handler is installed, SIGTERM would kill the process by its default action, and the
  // run would count as a crash. A started process is not enough; the signal has to wait for this.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return CatchesSigterm(process.processId()); }, 60000));
  // A false result here means that 1.5 seconds went by with the child still running, which is what
  // a watch should do.
  EXPECT_FALSE(process.waitForFinished(1500)) << "the watch runs until stopped";
  // An ended child has no id: never a signal to the whole group.
  ASSERT_EQ(process.state(), QProcess::Running);
  ASSERT_GT(process.processId(), 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
  const bool ended = process.waitForFinished(60000);
  if (!ended) {
    process.kill();
    process.waitForFinished();
  }
  ASSERT_TRUE(ended) << "SIGTERM ended the program";
  // A normal exit shows that the program handled the signal and left by itself; a process killed
  // by the signal would be reported as a crash.
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
}

}  // namespace

namespace {

// A watch of `watched` whose changes a save-report action writes as text
// into `reportFolder` (a time-stamped name there), with an action count no
// test reaches: what it saves, it saves at its stop.
uint32_t SaveWatchWithReport(KEL_QuorConfigUser* user, const std::string& name,
                             const std::string& watched, const std::string& reportFolder) {
  KEL_Command command(user);
  command.SetName(name.c_str());
  command.SetType(10);
  command.SetInputsMode(KEL_CMD_INPUTS_SAVED_LIST);
  command.SetInputs(std::vector<std::string>{watched}, std::vector<std::string>{});
  // FillData saves a monitor with its initial settings, which would not set up the report, so the
  // operation is filled here by hand.
  KEL_MonCommandOperation op(user);
  op.GetOperation()->SetFlags(KEL_FSMON_FNAME);
  op.GetOperation()->SetEnableActions(1);
  // Each run creates five files, far below 1000, so the count does not trigger a save while the
  // watch runs.
  op.GetOperation()->SetActionChangeCount(1000);
  op.GetOperation()->SetSaveReport(1);
  op.GetOperation()->SetReportType(1);
  op.GetOperation()->SetReportFile(reportFolder.c_str());
  op.Serialize(command.GetData());
  KEL_CommandInfo* info = nullptr;
  EXPECT_EQ(KEL_CommandList::Of(user)->AddCommand(&command, &info), 1) << name;
  // An id of 0 stands for a command that could not be stored; the expectation above has then
  // already failed.
  return info ? info->GetId() : 0;
}

// The bytes process `pid` has read so far.
uint64_t BytesRead(qint64 pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string line;
  while (std::getline(io, line)) {
    // The rchar line counts the bytes returned by read calls, whether or not a disk was involved,
    // so events read from an inotify descriptor are part of it. The label is six characters long,
    // and the number conversion skips the blank after it.
    if (line.rfind("rchar:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

}  // namespace

// A watch run without the window and ended by SIGTERM saves what it
// recorded at its stop; the exit code is read after that save: a save on a
// full file system makes it non-zero and names the report on stderr.
TEST(CommandMode, ASigtermStopsAWatchAfterItsLastSaveAndItsExitCodeSaysHowItWent) {
  qrxtest::TempDir tree;
  const std::string watched = tree / "watched";
  const std::string writable = tree / "reports";
  const std::string full = tree / "full";
  ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(writable.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
  // A small file system of its own can be filled without touching the disk the test runs on.
  ASSERT_EQ(mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k"), 0);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{full};
  {
    // Filled up to the last byte.
    std::ofstream filler(full + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    // The loop would write 64 times 4096 bytes, 256 KiB, to a file system of 64 KiB, so a write
    // fails and ends it early; the count is just an upper bound. The file is closed at the end of
    // the block, before a child starts.
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
    }
  }
  uint32_t fullId = 0, writableId = 0;
  StoreUserConfig([&](KEL_QuorConfigUser* user) {
    fullId = SaveWatchWithReport(user, "Watch full", watched, full);
    writableId = SaveWatchWithReport(user, "Watch writable", watched, writable);
  });
  struct stat folder{};
  // The inode number identifies the folder in the child's list of watches, where no path is given.
  ASSERT_EQ(stat(watched.c_str(), &folder), 0);

  struct Row {
    uint32_t id;
    std::string folder;
    bool saved;
  };
  const std::vector<Row> table = {{fullId, full, false}, {writableId, writable, true}};
  int run = 0;
  for (const Row& row : table) {
    SCOPED_TRACE(row.folder);
    // Both rows watch the same folder. The prefixes r1- and r2- make the second run create new
    // files instead of rewriting those of the first, and tie each name in a report to its run.
    const std::string prefix = "r" + std::to_string(++run) + "-";
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QRX_PROMPT_LOG", QDir::home().absoluteFilePath("prompts.log"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QRX_BINARY_DIR "/bin/quorixg"), {"-exec", QString::number(row.id)});
    ASSERT_TRUE(process.waitForStarted(60000));
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return CatchesSigterm(process.processId()); }, 60000));
    // Files created before the watch exists cause no event, so an early write would be absent from
    // the report. The handler alone does not show that the watch is set up.
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return WatchesInode(process.processId(), folder.st_ino); }, 60000));
    // The child has read its libraries and configuration by now, so the count is taken here as a
    // base and just the growth is judged.
    const uint64_t before = BytesRead(process.processId());
    // A name such as r1-0.dat has 8 characters; with its terminator it is padded to 16 bytes and
    // follows the 16 fixed bytes of an event. That gives 32 bytes for each file and 160 for five.
    // Sending SIGTERM before they are read could leave changes out of the last save.
    for (int i = 0; i < 5; ++i) tree.WriteFile("watched/" + prefix + std::to_string(i) + ".dat", "");
    // Five events of at least 32 bytes each read from the watch.
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return BytesRead(process.processId()) >= before + 160; }, 60000));
    // An ended child has no id: never a signal to the whole group.
    ASSERT_EQ(process.state(), QProcess::Running);
    ASSERT_GT(process.processId(), 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    const bool ended = process.waitForFinished(60000);
    if (!ended) {
      process.kill();
      process.waitForFinished();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // Unlike in the earlier tests the child's stderr is not forwarded, because its text is
    // searched for the failed report below.
    const std::string errors = process.readAllStandardError().toStdString();
    std::string saved;
    std::error_code error;
    // With the error code passed in, a folder that cannot be read yields no entries instead of an
    // exception, and `saved` stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(row.folder, error)) {
      // The rest of the name is a time stamp, so reports are found by their beginning. It also
      // keeps the filler file on the full file system out of `saved`.
      if (entry.path().filename().string().rfind("Quorix Disk Monitor Report ", 0) == 0) {
        saved += qrxtest::ReadFile(entry.path().string());
      }
    }
    if (row.saved) {
      EXPECT_EQ(process.exitCode(), 0) << errors;
      for (int i = 0; i < 5; ++i) {
        // The slash in front makes the match start at the beginning of a file name, so the report
        // must hold the changed file's path and not just a similar piece of text.
        EXPECT_NE(saved.find("/" + prefix + std::to_string(i) + ".dat"), std::string::npos) << i;
      }
    } else {
      EXPECT_NE(process.exitCode(), 0);
      // The contents are compared, not the files: a report that was created on the full file
      // system but stayed at zero bytes also passes.
      EXPECT_TRUE(saved.empty());
      EXPECT_NE(errors.find("Cannot save the report - " + full + "/Quorix Disk Monitor Report "),
                std::string::npos)
          << errors;
    }
  }
}
