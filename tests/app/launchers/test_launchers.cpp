// The engine launchers of the main window with the real engines on a small
// tree: each submits one task with the tile's inputs, runs its options
// step, and opens its results or live window; cancelled options submit
// nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/engines/analyze/KEL_SizeLaunch.h"
#include "app/engines/classify/KEL_ClsLaunch.h"
#include "app/engines/duplicates/KEL_DupLaunch.h"
#include "app/engines/hash/KEL_HashLaunch.h"
#include "app/engines/monitor/KEL_MonLaunch.h"
#include "app/engines/organize/KEL_HsmLaunch.h"
#include "app/engines/search/KEL_QuorixSearchDlg.h"
#include "app/engines/search/KEL_SearchLaunch.h"
#include "app/engines/signatures/KEL_SigLaunch.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/classify/KEL_ClsManager.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/diskspace/KEL_SizeAction.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/classify/KEL_QuorixPluginsDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/tasks/KEL_TaskListDlg.h"
#include "platform/dir/KEL_ParseDir.h"
#include "tests/app/launchers/LaunchRig.h"

namespace {

class Launchers : public launchrig::Rig {
 protected:
  void TearDown() override {
    launchrig::Rig::TearDown();
    // Live tasks (the monitor) end with the window's task manager.
    window.GetTaskManager()->StopAll();
  }

  // Answers the windows of one launch: options accepted, the plug-in
  // chooser's default plug-in, the quick search's name, results closed.
  void AnswerAll() {
    answer = [](QDialog* dialog) {
      if (auto* chooser = dynamic_cast<KEL_QuorixPluginsDlg*>(dialog)) {
        QTreeWidget* list = chooser->GetList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
          QTreeWidgetItem* item = list->topLevelItem(i);
          if (item->text(1) == launchrig::kDefaultPlugin) {
            list->setCurrentItem(item);
            item->setSelected(true);
          }
        }
      }
      if (auto* quick = dynamic_cast<KEL_QuorixSearchDlg*>(dialog)) {
        quick->GetNameEdit()->setText("notes");
        QTimer::singleShot(0, quick, [quick] { quick->GetSearchButton()->click(); });
        return;
      }
      QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
    };
  }
};

// A disk tile's start of one engine over `dirs` and no files.
template <class Launch>
int TileStart(KEL_EngineLaunch& launch, const KEL_PathList* dirs) {
  const KEL_PathList files;
  return Launch(launch).StartAt(dirs, &files);
}
using TileLaunch = int (*)(KEL_EngineLaunch& launch, const KEL_PathList* dirs);

struct LaunchCase {
  const char* name;
  TileLaunch launch;
  uint32_t taskType;
  std::vector<std::string> windows;  // in the order they ran
  int live;                          // the task runs until it is stopped
};

}  // namespace

TEST_F(Launchers, EachTileLauncherSubmitsOneTaskAndShowsItsWindow) {
  const std::string root = MakeTree();
  const KEL_PathList dirs{root};
  const LaunchCase cases[] = {
      {"disk space", &TileStart<KEL_SizeLaunch>, KEL_TASK_ANALYZE,
       {"KEL_SizeOperationDlg", "KEL_QuorixSizeDlg"}, 0},
      {"classification", &TileStart<KEL_ClsLaunch>, KEL_TASK_CLASSIFY,
       {"KEL_QuorixPluginsDlg", "KEL_QuorixClsDlg"}, 0},
      {"duplicates", &TileStart<KEL_DupLaunch>, KEL_TASK_DUPLICATES,
       {"KEL_DupOperationDlg", "KEL_QuorixDupDlg"}, 0},
      {"search", &TileStart<KEL_SearchLaunch>, KEL_TASK_SEARCH,
       {"KEL_QuorixSearchDlg", "KEL_QuorixSearchProcDlg"}, 0},
      {"monitor", &TileStart<KEL_MonLaunch>, KEL_TASK_MONITOR,
       {"KEL_MonOperationDlg", "KEL_QuorixMonProcDlg"}, 1},
  };
  AnswerAll();
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    const size_t before = Tasks().size();
    EXPECT_EQ(c.launch(*window.GetLauncher(), &dirs), 1);
    EXPECT_EQ(shown, c.windows);
    // The ended runs were followed by their process dialog; the live
    // windows follow their task themselves.
    EXPECT_EQ(progressShown, c.live || c.taskType == KEL_TASK_SEARCH ? 0 : 1);
    progressShown = 0;
    // The task thread lists a submitted task on its own time (a live
    // window may have closed before).
    qrxtest::WaitUntil([&] { return Tasks().size() > before; });
    const std::vector<KEL_TaskRef> tasks = Tasks();
    ASSERT_EQ(tasks.size(), before + 1) << "one task per launch";
    const KEL_TaskRef& task = tasks.back();
    EXPECT_EQ(task->GetTaskType(), c.taskType);
    EXPECT_FALSE(task->IsVisible()) << "the visible flag is cleared after the window";
    if (c.live) {
      EXPECT_TRUE(task->IsActive()) << "closing the live window leaves the task running";
      window.GetTaskManager()->StopTask(task->GetTaskId());
    }
    // A live search may still be running when its window closes.
    EXPECT_TRUE(qrxtest::WaitUntil([&] { return !task->IsActive(); }));
    EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
    // The results stay reachable: the task's state file is in the tasks folder.
    struct stat st {};
    const std::string state = task->BuildTaskFileName(window.GetConfigUser()->GetTasksDirectory());
    EXPECT_EQ(stat(state.c_str(), &st), 0) << state;
  }
}

// With nothing selected every engine takes the shown folder: its first
// dialog opens (no request to select something first) over that folder.
TEST_F(Launchers, EveryEngineStartedWithNothingSelectedTakesTheShownFolder) {
  const std::string root = MakeTree();
  ASSERT_TRUE(Open(root));
  const struct {
    const char* name;
    void (*start)(KEL_Launcher& launcher);
    bool hooked;  // its first dialog passes the window hook
  } engines[] = {
      {"disk space", [](KEL_Launcher& l) { KEL_SizeLaunch(l).Start(); }, true},
      {"classification", [](KEL_Launcher& l) { KEL_ClsLaunch(l).Start(); }, true},
      {"duplicates", [](KEL_Launcher& l) { KEL_DupLaunch(l).Start(); }, true},
      {"search", [](KEL_Launcher& l) { KEL_SearchLaunch(l).Start(); }, true},
      {"monitor", [](KEL_Launcher& l) { KEL_MonLaunch(l).Start(); }, true},
      {"hash", [](KEL_Launcher& l) { KEL_HashLaunch(l).StartQuorHash(); }, true},
      {"signature", [](KEL_Launcher& l) { KEL_SigLaunch(l).CreateFileSystemSignature(); }, true},
      {"organizer", [](KEL_Launcher& l) { KEL_HsmLaunch(l).OrganizeFiles(); }, false},
  };
  answer = [](QDialog* dialog) { QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); }); };
  for (const auto& engine : engines) {
    SCOPED_TRACE(engine.name);
    window.GetSelection()->ClearSelection(1, 0);
    shown.clear();
    bool opened = false;
    if (!engine.hooked) {
      qrxtest::AnswerNextModal([&](QDialog* dialog) {
        opened = true;
        dialog->reject();
      });
    }
    engine.start(*window.GetLauncher());
    EXPECT_EQ(prompts.count(), 0u) << "no request to select something";
    EXPECT_TRUE(opened || !shown.empty()) << "its first dialog";
    EXPECT_EQ(window.GetSelection()->GetInputDirs(), KEL_PathList{root});
    EXPECT_TRUE(window.GetSelection()->GetInputFiles().empty());
    EXPECT_TRUE(Tasks().empty());
  }
}

// A cancelled options step, chooser or quick search submits nothing; the
// monitor's tile launcher counts a cancel as done.
TEST_F(Launchers, CancelledOptionsSubmitNothing) {
  const std::string root = MakeTree();
  const KEL_PathList dirs{root};
  struct Case {
    const char* name;
    TileLaunch launch;
    int result;
  };
  const Case cases[] = {
      {"disk space", &TileStart<KEL_SizeLaunch>, 0},
      {"classification", &TileStart<KEL_ClsLaunch>, 0},
      {"duplicates", &TileStart<KEL_DupLaunch>, 0},
      {"search", &TileStart<KEL_SearchLaunch>, 0},
      {"monitor", &TileStart<KEL_MonLaunch>, 1},
  };
  answer = [](QDialog* dialog) { QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); }); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    EXPECT_EQ(c.launch(*window.GetLauncher(), &dirs), c.result);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(Tasks().empty());
  }
  // A chooser accepted with no plug-in selected (it opens on the first
  // one: the user took that away) refuses too.
  answer = [](QDialog* dialog) {
    if (auto* chooser = qobject_cast<KEL_QuorixPluginsDlg*>(dialog)) chooser->GetList()->clearSelection();
    QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
  };
  EXPECT_EQ(TileStart<KEL_ClsLaunch>(*window.GetLauncher(), &dirs), 0);
  EXPECT_TRUE(Tasks().empty());
}

// The results-window conditions: a disk-space run over a folder without
// files and a duplicate run without duplicates open no results window. The
// disk-space run shows its process dialog again with the final status; the
// duplicate run says it found nothing and where it looked.
TEST_F(Launchers, NoFilesAndNoDuplicatesOpenNoResultsWindow) {
  const std::string emptyRoot = tree / "empty";
  ASSERT_EQ(::mkdir(emptyRoot.c_str(), 0755), 0);
  tree.WriteFile("single/a.txt", "one");
  tree.WriteFile("single/b.txt", "two");
  AnswerAll();
  const KEL_PathList empty{emptyRoot};
  EXPECT_EQ(TileStart<KEL_SizeLaunch>(*window.GetLauncher(), &empty), 1);
  EXPECT_EQ(shown, std::vector<std::string>({"KEL_SizeOperationDlg"}));
  EXPECT_EQ(progressShown, 2);
  shown.clear();
  progressShown = 0;
  const KEL_PathList single{tree / "single"};
  const size_t before = prompts.count();
  EXPECT_EQ(TileStart<KEL_DupLaunch>(*window.GetLauncher(), &single), 1);
  EXPECT_EQ(shown, std::vector<std::string>({"KEL_DupOperationDlg"}));
  EXPECT_EQ(progressShown, 1);
  ASSERT_EQ(prompts.count(), before + 1);
  EXPECT_EQ(prompts.requests().back().kind, KEL_GuiPrompt::Information);
  EXPECT_EQ(prompts.requests().back().text.toStdString(), "Nothing found in " + tree / "single");
  ASSERT_EQ(Tasks().size(), 2u);
}

// The manager calls the result windows use: a run that saves its report
// or carries out its actions shows no results window; a plain one does.
TEST_F(Launchers, ResultsWindowConditionTable) {
  const std::string root = MakeTree();
  const KEL_PathList dirs{root}, files;
  AnswerAll();
  struct Case {
    const char* name;
    int classify;
    int saveReport;
    int execute;  // disk space: actions mode EXECUTE
    const char* window;
  };
  const Case cases[] = {
      {"disk space", 0, 0, 0, "KEL_QuorixSizeDlg"},
      {"disk space, report saved", 0, 1, 0, nullptr},
      {"disk space, actions carried out", 0, 0, 1, nullptr},
      {"classification", 1, 0, 0, "KEL_QuorixClsDlg"},
      {"classification, report saved", 1, 1, 0, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    const std::string report = tree / ("report " + std::to_string(n++) + ".txt");
    if (c.classify) {
      KEL_ClsOperation operation(window.GetConfigUser());
      operation.InitDefaultOptions();
      operation.SetPluginName(launchrig::kDefaultPlugin);
      operation.SetSaveReport(c.saveReport);
      operation.SetReportType(1);
      operation.SetReportFile(report.c_str());
      KEL_ClsCommandOperation settings(window.GetConfigUser());
      *settings.GetOperation() = operation;
      EXPECT_EQ(window.GetLauncher()->HandBack({.commandType = 2, .operation = &settings, .dirs = &dirs, .files = &files}), 1);
    } else {
      KEL_SizeOperation operation(window.GetConfigUser());
      operation.InitDefaultOptions();
      operation.SetSaveReport(c.saveReport);
      operation.SetReportType(1);
      operation.SetReportFile(report.c_str());
      if (c.execute) operation.GetActionList()->SetActionsMode(KEL_SIZE_ACTIONS_EXECUTE);
      KEL_SizeCommandOperation settings(window.GetConfigUser());
      *settings.GetOperation() = operation;
      EXPECT_EQ(window.GetLauncher()->HandBack({.commandType = 3, .operation = &settings, .dirs = &dirs, .files = &files}), 1);
    }
    if (c.window) {
      EXPECT_EQ(shown, std::vector<std::string>({c.window}));
    } else {
      EXPECT_TRUE(shown.empty());
    }
    EXPECT_EQ(progressShown, 1) << "every run is followed by its process dialog";
    progressShown = 0;
    if (c.saveReport) {
      struct stat st {};
      EXPECT_EQ(stat(report.c_str(), &st), 0) << "the run saved its report instead";
    }
  }
  EXPECT_EQ(Tasks().size(), std::size(cases));
}

// A run whose follow-up actions started further tasks opens the task list
// afterwards, so those tasks are seen; a run without them does not.
TEST_F(Launchers, FollowUpTasksOpenTheTaskList) {
  const std::string root = MakeTree();
  const KEL_PathList dirs{root}, files;
  AnswerAll();
  int listsShown = 0;
  size_t rowsSeen = 0;
  QTimer lists;
  QObject::connect(&lists, &QTimer::timeout, [&] {
    auto* list = dynamic_cast<KEL_TaskListDlg*>(QApplication::activeModalWidget());
    if (!list) return;
    ++listsShown;
    list->Refresh();
    rowsSeen = list->GetRowIds().size();
    list->reject();
  });
  lists.start(20);
  for (int execute : {0, 1}) {
    SCOPED_TRACE(execute ? "delete action carried out" : "no action");
    listsShown = 0;
    shown.clear();
    KEL_DupOperation operation(window.GetConfigUser());
    operation.InitDefaultOptions();
    if (execute) {
      KEL_DupAction* action = nullptr;
      ASSERT_EQ(operation.GetActionList()->AddAction(&action), 1);
      action->SetActionType(KEL_DUP_ACTION_DELETE);
      operation.SetActionsMode(KEL_DUP_ACTIONS_EXECUTE);
    }
    const size_t before = Tasks().size();
    EXPECT_EQ(KEL_DupLaunch(*window.GetLauncher()).Launch(&dirs, &files, &operation, nullptr), 1);
    EXPECT_EQ(listsShown, execute);
    EXPECT_EQ(shown, execute ? std::vector<std::string>{}
                             : std::vector<std::string>{"KEL_QuorixDupDlg"});
    if (execute) {
      EXPECT_EQ(rowsSeen, before + 2) << "the search and its follow-up";
      ASSERT_TRUE(qrxtest::WaitUntil([&] { return !Tasks().back()->IsActive(); }));
      struct stat st {};
      const int left = (stat((root + "/one.bin").c_str(), &st) == 0) +
                       (stat((root + "/sub/one copy.bin").c_str(), &st) == 0);
      EXPECT_EQ(left, 1) << "one of the two copies was deleted";
    }
  }
}

// A classification that copies or moves the files into class folders
// shows no results window; the files are where the mode puts them.
TEST_F(Launchers, ClassificationThatCopiesOrMovesShowsNoResultsWindow) {
  AnswerAll();
  struct Case {
    const char* name;
    uint32_t mode;
    bool sourcesKept;
  };
  const Case cases[] = {{"copy", KEL_CLS_PROCESS_COPY, true}, {"move", KEL_CLS_PROCESS_MOVE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    progressShown = 0;
    const std::string root = tree / (std::string(c.name) + "-in");
    const std::string destination = tree / (std::string(c.name) + "-out");
    tree.WriteFile(std::string(c.name) + "-in/a.txt", "alpha");
    tree.WriteFile(std::string(c.name) + "-in/sub/b.log", "beta");
    const KEL_PathList dirs{root}, files;
    KEL_ClsOperation operation(window.GetConfigUser());
    operation.InitDefaultOptions();
    operation.SetPluginName(launchrig::kDefaultPlugin);
    operation.SetProcessMode(c.mode);
    operation.SetActionValue(destination.c_str());
    EXPECT_EQ(KEL_ClsLaunch(*window.GetLauncher()).Launch(&dirs, &files, &operation, nullptr), 1);
    EXPECT_TRUE(shown.empty()) << "no results window";
    EXPECT_EQ(progressShown, 1);
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return !Tasks().back()->IsActive(); }));
    EXPECT_EQ(Tasks().back()->GetStatus(), KEL_STATE_COMPLETED);
    std::set<std::string> placed;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(destination, error))
      if (entry.is_regular_file()) placed.insert(entry.path().filename().string());
    EXPECT_EQ(placed, (std::set<std::string>{"a.txt", "b.log"}));
    struct stat st {};
    EXPECT_EQ(stat((root + "/a.txt").c_str(), &st) == 0, c.sourcesKept);
    EXPECT_EQ(stat((root + "/sub/b.log").c_str(), &st) == 0, c.sourcesKept);
  }
}

// A run the engine aborts (here: folders nested deeper than a scan goes)
// ends with status 24 and shows no results window, only its process dialog.
TEST_F(Launchers, AbortedRunShowsNoResultsWindow) {
  std::string path = tree / "deep";
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  for (unsigned long i = 0; i <= KEL_PARSE_MAX_DEPTH; ++i) {
    path += "/n";
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  }
  tree.WriteFile("deep/top.txt", std::string(100, 't'));
  AnswerAll();
  const KEL_PathList dirs{tree / "deep"}, files;
  KEL_SizeOperation operation(window.GetConfigUser());
  operation.InitDefaultOptions();
  EXPECT_EQ(KEL_SizeLaunch(*window.GetLauncher()).Launch(&dirs, &files, &operation, nullptr), 1);
  ASSERT_EQ(Tasks().size(), 1u);
  EXPECT_EQ(Tasks().back()->GetStatus(), static_cast<uint32_t>(KEL_STATE_ABORTED));
  EXPECT_TRUE(Tasks().back()->GetShowResults()) << "results exist; the status keeps them shut";
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(progressShown, 1);
}
