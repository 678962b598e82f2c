// The launcher over a host that is not the main window: it asks the host for
// the selection and the location and stops where they say no, before any
// dialog, task or change of the host's state; and what each engine's entry
// shows of a task in the state it is in.

#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/engines/analyze/KEL_SizeLaunch.h"
#include "app/engines/classify/KEL_ClsLaunch.h"
#include "app/engines/copy/KEL_CopyLaunch.h"
#include "app/engines/delete/KEL_DelLaunch.h"
#include "app/engines/duplicates/KEL_DupLaunch.h"
#include "app/engines/hash/KEL_HashLaunch.h"
#include "app/engines/monitor/KEL_MonLaunch.h"
#include "app/engines/organize/KEL_HsmLaunch.h"
#include "app/engines/search/KEL_SearchLaunch.h"
#include "app/engines/signatures/KEL_SigLaunch.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// A host that records what the launcher asks of it; its selection step
// takes nothing.
class RecordingHost : public KEL_LaunchHost {
 public:
  // Both configurations come from the context given here, so the fixture has to build its context
  // before this host.
  explicit RecordingHost(KEL_AppContext& context)
      : location(context.GetConfig(), context.GetConfigUser(), 0) {}

  // The getters leave no trace in `calls`; only steps with an effect are recorded, so a test's
  // expected list names those alone.
  QWidget* DialogParent() override { return &parent; }
  // Returning 0 is the refusal a launch must respect. The lists stay untouched, and the recorded
  // entry lets a test tell one request from two or from none.
  int TakeSelection(int, int) override {
    calls.push_back("selection");
    return 0;
  }
  // These point at the host's own lists, so anything a launch wrote through them would be seen in
  // `dirs` and `files` afterwards.
  KEL_PathList* SelectedDirs() override { return &dirs; }
  KEL_PathList* SelectedFiles() override { return &files; }
  // Answers with an empty text. The size is checked first because a buffer of size 0 has no room
  // even for the terminator.
  int SelectedFoldersText(char* buffer, size_t size) override {
    if (size) *buffer = '\0';
    return 1;
  }
  void SelectionLaunched() override { calls.push_back("launched"); }
  void EndPendingClipboard() override { calls.push_back("clipboard"); }
  KEL_ExpLocation* ShownLocation() override { return &location; }
  // The argument goes into the entry, so keeping with 1 is recorded as "row 1" and differs from
  // "row 0".
  void KeepRowAfterSelection(int keep) override { calls.push_back("row " + std::to_string(keep)); }
  void ReReadLocation() override { calls.push_back("reread"); }
  void RunCanceled(const KEL_TaskRef&) override { calls.push_back("canceled"); }
  void DecorateCommandDialog(QWidget*) override { calls.push_back("decorate"); }
  void SummariseRun(const KEL_TaskRef&) override { calls.push_back("summary"); }
  void CommandsChanged() override { calls.push_back("commands"); }

  QWidget parent;
  KEL_ExpLocation location;
  KEL_PathList dirs;
  KEL_PathList files;
  // Steps in the order they were asked for. It grows until a test clears it, which the loops do
  // before each case.
  std::vector<std::string> calls;
};

// The test framework builds a new fixture for each test, so recorded steps, windows and the
// launcher's presets don't carry over from one test to the next.
class LauncherHost : public ::testing::Test {
 protected:
  // The hook notes the class of a window and cancels it through a zero timer, which fires only
  // when an event loop runs; a dialog that opens against expectation therefore closes instead of
  // blocking the test. With the dialog as the timer's context object, nothing fires if the dialog
  // is gone by then.
  LauncherHost() {
    launcher.SetWindowHook([this](QDialog* dialog) {
      windows.push_back(dialog->metaObject()->className());
      QTimer::singleShot(0, dialog, &QDialog::reject);
    });
  }
  // Shows a folder, or the computer root.
  void Show(int computerRoot) {
    // The path is set only for a folder; for the computer root the flag alone changes and the path
    // stays as it was.
    if (!computerRoot) host.location.SetPath("/tmp");
    host.location.SetComputerRoot(computerRoot);
  }

  // Declared first, so it is in place before the context, host and launcher are built and is
  // destroyed after them.
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  // The order of these members matters: the host is built from the context, and the launcher from
  // both.
  RecordingHost host{context};
  KEL_Launcher launcher{context, host};
  std::vector<std::string> windows;
};

// A launch over the launcher: its own slot or an engine's launch step.
using Slot = std::function<void(KEL_Launcher&)>;

TEST_F(LauncherHost, ALaunchOverTheSelectionStopsWhenTheSelectionStepTakesNothing) {
  const struct {
    const char* name;
    void (*start)(KEL_Launcher& launcher);
  } launches[] = {
      {"disk space", [](KEL_Launcher& l) { KEL_SizeLaunch(l).Start(); }},
      {"classification", [](KEL_Launcher& l) { KEL_ClsLaunch(l).Start(); }},
      {"duplicates", [](KEL_Launcher& l) { KEL_DupLaunch(l).Start(); }},
      {"search", [](KEL_Launcher& l) { KEL_SearchLaunch(l).Start(); }},
      {"monitor", [](KEL_Launcher& l) { KEL_MonLaunch(l).Start(); }},
      {"organizer", [](KEL_Launcher& l) { KEL_HsmLaunch(l).OrganizeFiles(); }},
      {"hash", [](KEL_Launcher& l) { KEL_HashLaunch(l).StartQuorHash(); }},
      {"signature", [](KEL_Launcher& l) { KEL_SigLaunch(l).CreateFileSystemSignature(); }},
      {"copy to", [](KEL_Launcher& l) { KEL_CopyLaunch(l).StartCopyTo(); }},
      {"move to", [](KEL_Launcher& l) { KEL_CopyLaunch(l).StartMoveTo(); }},
      {"delete", [](KEL_Launcher& l) { KEL_DelLaunch(l).StartDelete(); }},
  };
  // A folder has to be shown: at the computer root, copy, move and delete stop before the
  // selection step and would record nothing.
  Show(0);
  for (const auto& s : launches) {
    SCOPED_TRACE(s.name);
    host.calls.clear();
    windows.clear();
    s.start(launcher);
    // The whole list is compared, so a second request fails here, and so does a later step such as
    // "clipboard" or "launched".
    EXPECT_EQ(host.calls, std::vector<std::string>{"selection"}) << "asked once, nothing after";
    EXPECT_TRUE(windows.empty());
    // The count is not reset between launches, so a prompt from an earlier one still shows here.
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_TRUE(host.dirs.empty() && host.files.empty()) << "the input lists stay as they were";
  }
}

TEST_F(LauncherHost, CopyMoveAndDeleteDoNotAskForTheSelectionAtTheComputerRoot) {
  const struct {
    const char* name;
    Slot slot;
  } launches[] = {
      {"copy to", [](KEL_Launcher& l) { KEL_CopyLaunch(l).StartCopyTo(); }},
      {"move to", [](KEL_Launcher& l) { KEL_CopyLaunch(l).StartMoveTo(); }},
      {"delete", [](KEL_Launcher& l) { KEL_DelLaunch(l).StartDelete(); }},
  };
  Show(1);
  // Set once before the loop, so it has to survive all three refused launches and not just the
  // last.
  launcher.SetPresetDestination("/somewhere");
  for (const auto& s : launches) {
    SCOPED_TRACE(s.name);
    host.calls.clear();
    s.slot(launcher);
    // Not even "selection" is recorded: the location is refused before the selection step is
    // reached.
    EXPECT_TRUE(host.calls.empty());
  }
  // `windows` is not cleared in the loop, so this one check covers all three launches.
  EXPECT_TRUE(windows.empty());
  EXPECT_EQ(prompts.count(), 0u);
  EXPECT_EQ(launcher.GetPresetDestination(), "/somewhere") << "kept for a launch that happens";
}

TEST_F(LauncherHost, ADropOnACommandThatIsNotSavedLeavesTheClipboardAndTheSelectionAlone) {
  Show(0);
  // Nothing has set a drop command on this launcher yet; the second call below has a name, but no
  // saved command behind it.
  EXPECT_EQ(launcher.ExecuteDroppedCommand(), 0) << "no drop command";
  launcher.SetDropCommand("Not saved");
  EXPECT_EQ(launcher.ExecuteDroppedCommand(), 0);
  // The list was not cleared between the two calls, so this holds for both refusals.
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(launcher.GetDropCommand(), "Not saved");
  EXPECT_EQ(prompts.count(), 0u);
}

// A launcher whose task steps only record what was asked of them: the
// process dialog, and results that do not load (a results step ends there).
class StepRecordingLauncher : public KEL_Launcher {
 public:
  // Takes the concrete host, since the base knows it only as a launch host while the overrides
  // need its `calls`. The task steps thus land in one list with the host's own, in order.
  StepRecordingLauncher(KEL_AppContext& context, RecordingHost& host) : KEL_Launcher(context, host), m_host(host) {}
  int ShowTaskProgress(const KEL_TaskRef&) override {
    m_host.calls.push_back("progress");
    return 1;
  }
  // The 0 says that nothing was loaded, so the entry stops before it would build a results window.
  int LoadTaskResults(QWidget*, KEL_Task*) override {
    m_host.calls.push_back("results");
    return 0;
  }

 private:
  RecordingHost& m_host;
};

// The engines' own tasks as the task list shows them through their entries:
// the live windows at once, the others their progress while active and
// their results once ended with results, nothing more of an analysis or a
// duplicate search that carries out its actions itself.
TEST_F(LauncherHost, EachEngineShowsATaskAsItsStateSays) {
  StepRecordingLauncher steps{context, host};
  enum Engine { kNone, kSize, kDup };
  struct Case {
    const char* name;
    uint32_t type;
    uint32_t status;
    // The flag counts only when the task is paused or ended: a running classification with 1 still
    // gives just "progress", while an ended one gives "results" with 1 and nothing with 0.
    int showResults;
    Engine engine;         // the task's engine (none: no engine of the type)
    // Read only for rows with an engine. For a paused analysis with results, 0 gives progress and
    // results, 1 gives progress alone; once it has ended, 1 still gives the results.
    uint32_t actionsMode;  // its actions mode
    std::vector<std::string> calls;
  };
  const std::vector<std::string> progress{"progress"}, results{"results"}, both{"progress", "results"}, none{};
  const Case cases[] = {
      {"search running", KEL_TASK_SEARCH, KEL_STATE_RUNNING, 0, kNone, 0, none},
      {"search ended", KEL_TASK_SEARCH, KEL_STATE_COMPLETED, 1, kNone, 0, results},
      {"monitor running", KEL_TASK_MONITOR, KEL_STATE_RUNNING, 0, kNone, 0, none},
      {"monitor stopped", KEL_TASK_MONITOR, KEL_STATE_CANCELED, 1, kNone, 0, results},
      {"classification pending", KEL_TASK_CLASSIFY, KEL_STATE_PENDING, 0, kNone, 0, progress},
      {"classification running", KEL_TASK_CLASSIFY, KEL_STATE_RUNNING, 1, kNone, 0, progress},
      {"classification paused with results", KEL_TASK_CLASSIFY, KEL_STATE_PAUSED, 1, kNone, 0, both},
      {"classification ended", KEL_TASK_CLASSIFY, KEL_STATE_COMPLETED, 1, kNone, 0, results},
      {"classification ended without results", KEL_TASK_CLASSIFY, KEL_STATE_COMPLETED, 0, kNone, 0, none},
      {"analysis running", KEL_TASK_ANALYZE, KEL_STATE_RUNNING, 1, kSize, 0, progress},
      {"analysis paused with results", KEL_TASK_ANALYZE, KEL_STATE_PAUSED, 1, kSize, 0, both},
      {"analysis paused, actions carried out", KEL_TASK_ANALYZE, KEL_STATE_PAUSED, 1, kSize, 1, progress},
      {"analysis ended, actions carried out", KEL_TASK_ANALYZE, KEL_STATE_COMPLETED, 1, kSize, 1, results},
      {"analysis failed", KEL_TASK_ANALYZE, KEL_STATE_FAILED, 0, kSize, 0, none},
      {"duplicates paused with results", KEL_TASK_DUPLICATES, KEL_STATE_PAUSED, 1, kDup, 0, both},
      {"duplicates paused, actions carried out", KEL_TASK_DUPLICATES, KEL_STATE_PAUSED, 1, kDup, 1, progress},
      {"duplicates ended", KEL_TASK_DUPLICATES, KEL_STATE_COMPLETED, 1, kDup, 0, results},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KEL_EngineEntry* entry = KEL_GetEngineEntryOfTask(c.type);
    // These two stop the test rather than go on to the next row, because the entry and its
    // function are used below.
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->showTask, nullptr);
    // The task is never started. Its type, status and results flag are set by hand, so a state
    // such as paused with results needs no timing.
    auto task = std::make_shared<KEL_Task>(nullptr);
    task->SetTaskType(c.type);
    task->SetStatus(c.status);
    task->SetShowResults(c.showResults);
    if (c.engine == kSize) {
      auto* engine = new KEL_SizeManager(context.GetConfig(), context.GetConfigUser());
      // The analysis keeps its actions mode on the action list, the duplicate search on the
      // operation itself. Either is set before the entry is asked to show the task.
      engine->GetSizeOperation()->GetActionList()->SetActionsMode(c.actionsMode);
      task->SetProcessManager(engine);
    } else if (c.engine == kDup) {
      auto* engine = new KEL_DupManager(context.GetConfig(), context.GetConfigUser());
      engine->GetDupOperation()->SetActionsMode(c.actionsMode);
      task->SetProcessManager(engine);
    }
    host.calls.clear();
    windows.clear();
    // The entry gets the recording launcher as its launch, so the steps it asks for reach the
    // overrides above.
    entry->showTask(steps, nullptr, task);
    // Order counts: a paused task with results must show its progress first and only then go to
    // its results.
    EXPECT_EQ(host.calls, c.calls);
    EXPECT_TRUE(windows.empty()) << "no window without loaded results";
  }
}

}  // namespace
