// What the task list shows for a task of the hash, cleanup, signature,
// organiser and sync engines: the entry of the task's type
// decides over the launch it is handed, by the task's type and state. The
// launch here is a test's own, which records the steps asked of it (the
// results step stops at its load), over real tasks of a task manager.
#include <gtest/gtest.h>

#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engines/KEL_BuiltinEngines.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/support/gui/GuiTest.h"

namespace test_entry_shown_tasks {

// A launch that records the steps over a task and shows nothing.
class RecordingLaunch : public KEL_EngineLaunch {
 public:
  KEL_AppContext& GetContext() override { return context; }
  QWidget* DialogParent() override { return nullptr; }
  QWidget* TaskWindowParent() override { return nullptr; }
  int TakeInputs(int, int) override { return Unexpected("inputs"); }
  KEL_PathList* InputDirs() override { return &dirs; }
  KEL_PathList* InputFiles() override { return &files; }
  int SelectedFoldersText(char*, size_t) override { return Unexpected("folders text"); }
  int ShownFolder(std::string*) override { return Unexpected("shown folder"); }
  std::string TakePresetDestination() override {
    Unexpected("preset");
    return {};
  }
  int CheckTaskLimit(unsigned long*) override { return Unexpected("task limit"); }
  KEL_TaskRef SubmitTask(const KEL_PathList*, const KEL_PathList*, const Starter&, uint32_t) override {
    Unexpected("submit");
    return {};
  }
  void SelectionLaunched() override { Unexpected("selection launched"); }
  int ShowTaskProgress(const KEL_TaskRef& task) override {
    EXPECT_TRUE(task);
    steps.push_back("progress");
    return 1;
  }
  // The results step of every window reads the task's results first: the
  // window would follow, so the step ends here.
  int LoadTaskResults(QWidget*, KEL_Task* task) override {
    EXPECT_NE(task, nullptr);
    steps.push_back("results");
    return 0;
  }
  int RunResultsWindow(QDialog*) override { return Unexpected("results window"); }
  void RunWindowHook(QDialog*) override { Unexpected("window hook"); }
  void ViewTasks() override { Unexpected("task list"); }
  void ShowStartedTasks(const KEL_TaskRef&) override { Unexpected("started tasks"); }
  KEL_QuorixManager& ResultsManager() override {
    ADD_FAILURE() << "results manager";
    std::abort();
  }
  void SummariseRun(const KEL_TaskRef&) override { Unexpected("summary"); }
  void ReReadLocation() override { Unexpected("location read again"); }
  void KeepRowAfterSelection(int) override { Unexpected("row kept"); }
  void RunCanceled(const KEL_TaskRef&) override { Unexpected("run cancelled"); }
  void CommandsChanged() override { Unexpected("commands changed"); }
  void DecorateCommandDialog(QWidget*) override { Unexpected("decoration"); }

  KEL_AppContext context;
  KEL_PathList dirs, files;
  std::vector<std::string> steps;

 private:
  int Unexpected(const char* step) {
    ADD_FAILURE() << "unexpected step over a shown task: " << step;
    steps.push_back(step);
    return 0;
  }
};

class EntryShownTasks : public qrxtest::TaskManagerRig {
 protected:
  void SetUp() override {
    qrxtest::TaskManagerRig::SetUp();
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    ASSERT_EQ(KEL_RegisterEngineEntries(), 1);
  }
};

// Each type in each state: the entry that serves it and the steps it asks
// for. A running task shows its progress where the engine has a window
// for it later; an ended one goes to its results (the hash list, the
// cleanup); a preview scan goes to its preview even while it runs (a test
// engine is no scan: nothing shows); the engines' other runs and a
// verification that found nothing changed show their progress only.
TEST_F(EntryShownTasks, EachEngineShowsItsTasksByTypeAndState) {
  struct Case {
    uint32_t type;
    bool ended;
    const char* entry;
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases = {
      {KEL_TASK_HASH, false, "hash", {"progress"}},
      {KEL_TASK_HASH, true, "hash", {"results"}},
      {KEL_TASK_CLEANUP_SCAN, false, "cleanup", {"progress"}},
      {KEL_TASK_CLEANUP_SCAN, true, "cleanup", {"results"}},
      {KEL_TASK_CLEANUP_PROC, false, "cleanup", {"progress"}},
      {KEL_TASK_CLEANUP_PROC, true, "cleanup", {"progress"}},
      {KEL_TASK_SIGNATURE, true, "signatures", {"progress"}},
      {KEL_TASK_VERIFY, false, "signatures", {"progress"}},
      {KEL_TASK_VERIFY, true, "signatures", {"progress"}},
      {KEL_TASK_ORGANIZE_SCAN, false, "organizer", {}},
      {KEL_TASK_ORGANIZE_SCAN, true, "organizer", {}},
      {KEL_TASK_ORGANIZE, true, "organizer", {"progress"}},
      {KEL_TASK_ORGANIZE_PROC, false, "organizer", {"progress"}},
      {KEL_TASK_SYNC, true, "sync", {"progress"}},
  };
  RecordingLaunch launch;
  QWidget parent;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.ended ? " ended" : " running"));
    const KEL_EngineEntry* entry = KEL_GetEngineEntryOfTask(c.type);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, c.entry);
    ASSERT_NE(entry->showTask, nullptr);
    auto* engine = NewEngine();
    KEL_TaskRef task = Start(engine, KEL_START_NOW, c.type);
    ASSERT_TRUE(task);
    if (c.ended) {
      engine->Finish();
      ASSERT_TRUE(qrxtest::WaitFor([&] { return !KEL_TaskActive(*task); }));
      ASSERT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
    }
    launch.steps.clear();
    entry->showTask(launch, &parent, task);
    EXPECT_EQ(launch.steps, c.steps);
    engine->Finish();
  }
}

}  // namespace test_entry_shown_tasks
