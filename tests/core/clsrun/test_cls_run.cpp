#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/classify/KEL_ClsManagerW.h"
#include "core/classify/KEL_ClsResultsClass.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/core/clsrun/ClsRunFixture.h"

namespace test_cls_run {

using clsrun::ClsRunTest;

// Result class name -> file count.
std::map<std::string, uint32_t> Classes(KEL_ClsManager* engine) {
  std::map<std::string, uint32_t> out;
  auto* list = engine->GetClsReport()->GetResultsModule()->GetClassList();
  for (auto* node = list->GetHead(); node; node = node->GetNext()) {
    out[node->GetItem()->GetClassNameA()] = node->GetItem()->GetFileCount();
  }
  return out;
}

TEST_F(ClsRunTest, ModeZeroClassifiesTheTreeAlikeWithOneAndFourStreams) {
  BuildTree();
  const std::map<std::string, uint32_t> manual = {{"Notes", 4},
                                                  {"Data", 2},
                                                  {"Unknown Files (BIN)", 2},
                                                  {"Unknown Files (NOEXT)", 1}};
  // Both scanning modes: the parallel walk shares the input's folders
  // among its workers and must hand over the same files.
  for (uint32_t scanning : {0u, 1u})
  for (uint32_t streams : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(streams) + " streams, scanning mode " + std::to_string(scanning));
    KEL_ClsManager engine(&product_, user_.get());
    KEL_ClsOperation op = Operation(clsrun::kManual, 0, streams);
    op.SetScanningMode(scanning);
    EXPECT_EQ(Run(&engine, op, {src_.path()}), 1u);
    EXPECT_EQ(engine.GetWorkerCount(), streams);
    EXPECT_EQ(engine.GetStatusString(), "Operation Successfully Completed");
    EXPECT_EQ(engine.GetTotalFiles(), 9u);
    EXPECT_EQ(engine.GetErrorFiles(), 0u);
    EXPECT_EQ(Classes(&engine), manual);
    EXPECT_EQ(engine.GetUnknownFiles(), 3u);
    EXPECT_EQ(engine.GetClassCount(), 4u);
    tagKEL_QUOR_COUNTERS counters;
    ASSERT_EQ(engine.UpdateCounters(&counters), 1);
    EXPECT_EQ(counters.TotalFiles, 9u);
    EXPECT_EQ(counters.UnknownFiles, 3u);
  }
  {
    KEL_ClsManager engine(&product_, user_.get());
    EXPECT_EQ(Run(&engine, Operation(clsrun::kByExt, 0, 4), {src_.path()}), 1u);
    const std::map<std::string, uint32_t> byExt = {
        {"TXT Files", 4}, {"DAT Files", 2}, {"BIN Files", 2}, {"NOEXT Files", 1}};
    EXPECT_EQ(Classes(&engine), byExt);
  }
  {
    KEL_ClsManager engine(&product_, user_.get());
    EXPECT_EQ(Run(&engine, Operation(clsrun::kByOwner, 0, 2), {src_.path()}), 1u);
    char user[256] = {};
    ASSERT_TRUE(KEL_GetFileUser(src_.path().c_str(), user, sizeof user));
    EXPECT_EQ(Classes(&engine), (std::map<std::string, uint32_t>{{user, 9}}));
  }
}

TEST_F(ClsRunTest, EmptyInputsCancelWhilePausedStartFailureAndZeroStreams) {
  {  // No files: the loop ends at once, completed.
    KEL_ClsManager engine(&product_, user_.get());
    EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, 0, 2), {src_.path()}), 1u);
    EXPECT_EQ(engine.GetTotalFiles(), 0u);
  }
  BuildTree();
  {  // Cancelled while paused: the threads run on and the run ends cancelled.
    KEL_ClsManager engine(&product_, user_.get());
    auto pauseAndCancel = [](KEL_ClsManager* e) {
      e->Pause();
      return 1;
    };
    EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, 0, 2), {src_.path()}, pauseAndCancel), 17u);
    EXPECT_EQ(engine.GetStatusString(), "Operation Canceled");
  }
  {  // A worker that cannot be made: the run fails.
    KEL_ClsManager engine(&product_, user_.get());
    KEL_List<uint32_t> inputs;
    inputs.AddItem(0, src_.path().c_str());
    KEL_ClsOperation op = Operation(clsrun::kManual, 0, 2);
    ASSERT_EQ(engine.Init(nullptr, &inputs, nullptr, &op, 0), 1);
    KEL_FaultArm(KEL_FAULT_ALLOC, 2, 12);
    ASSERT_EQ(engine.StartProcess(), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(&engine, 60000)) << "the run did not end";
    KEL_FaultDisarmAll();
    engine.StopProcess(0);
    EXPECT_EQ(engine.GetProcessStatus(), 0u);
    EXPECT_EQ(engine.GetStatusString(), "Operation Failed");
  }
  {  // Stream count 0 runs one worker.
    KEL_ClsManager engine(&product_, user_.get());
    EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, 0, 0), {src_.path()}), 1u);
    EXPECT_EQ(engine.GetTotalFiles(), 9u);
    EXPECT_EQ(engine.GetWorkerCount(), 1u);
  }
}

TEST_F(ClsRunTest, InitRefusals) {
  BuildTree();
  KEL_ClsManager engine(&product_, user_.get());
  KEL_List<uint32_t> inputs;
  inputs.AddItem(0, src_.path().c_str());
  KEL_ClsOperation copy = Operation(clsrun::kManual, 2, 1);
  EXPECT_EQ(engine.Init(nullptr, &inputs, nullptr, &copy, 0), 0);  // no destination
  KEL_ClsOperation bad = Operation("No Such Plugin", 0, 1);
  EXPECT_EQ(engine.Init(nullptr, &inputs, nullptr, &bad, 0), 0);
  KEL_List<uint32_t> missing;
  missing.AddItem(0, (src_.path() + "/none").c_str());
  KEL_ClsOperation plain = Operation(clsrun::kManual, 0, 1);
  EXPECT_EQ(engine.Init(nullptr, &missing, nullptr, &plain, 0), 0);
  KEL_ConfigObj params("params", nullptr);
  params.AddField("exclude_dir", (src_.path() + "/sub " + src_.path() + "/gone").c_str());
  EXPECT_EQ(engine.Init(&params, &inputs, nullptr, &plain, 0), 0);
  // A missing ordinary destination is made.
  KEL_ClsOperation made = Operation(clsrun::kManual, 2, 1, dest_.path() + "/new/deeper");
  EXPECT_EQ(engine.Init(nullptr, &inputs, nullptr, &made, 0), 1);
  EXPECT_TRUE(clsrun::fs::is_directory(dest_.path() + "/new/deeper"));
}

std::atomic<uint32_t> g_actedOn{0};
void CountActedOn(const KEL_FileTask*) { g_actedOn.fetch_add(1); }

// A stop while paused ends the run with the files it had taken at the
// pause: the workers' files still in hand are not acted on once the pause
// lets them go. Counted as the workers reach each file's action, so a file
// the report takes only at the stop cannot pass for one taken after it.
TEST_F(ClsRunTest, AStopWhilePausedTakesNoMoreFiles) {
  for (int i = 0; i < 3000; ++i)
    src_.WriteFile("d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt", "x");
  KEL_ClsManagerW::SetBeforeActionHook(&CountActedOn);
  int stopped = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    qrxtest::TempDir dest;
    KEL_ClsManager engine(&product_, user_.get());
    KEL_ClsOperation op = Operation(clsrun::kManual, 2, 4, dest.path());
    KEL_List<uint32_t> inputs;
    inputs.AddItem(0, src_.path().c_str());
    KEL_List<uint32_t> files;
    ASSERT_EQ(engine.Init(nullptr, &inputs, &files, &op, 0), 1);
    g_actedOn = 0;
    ASSERT_EQ(engine.StartProcess(), 1);
    KEL_Sleep(static_cast<uint32_t>(20 + round * 20));
    ASSERT_EQ(engine.Pause(), 1);
    // The file each worker had in hand is done: wait until the count holds
    // still for half a second (a sanitized build on a busy machine is slow).
    uint32_t acted = g_actedOn.load();
    for (int still = 0, i = 0; still < 5 && i < 100; ++i) {
      KEL_Sleep(100);
      const uint32_t now = g_actedOn.load();
      still = now == acted ? still + 1 : 0;
      acted = now;
    }
    const uint32_t counted = engine.GetTotalFiles();
    ASSERT_EQ(engine.StopProcess(1), 1);
    if (engine.GetProcessStatus() != KEL_STATE_CANCELED) continue;  // ended before the pause
    EXPECT_EQ(g_actedOn.load(), acted);
    EXPECT_EQ(engine.GetTotalFiles(), counted);
    EXPECT_LT(acted, 3000u);
    ++stopped;
  }
  KEL_ClsManagerW::SetBeforeActionHook(nullptr);
  EXPECT_GT(stopped, 0) << "no run was stopped while paused";
}

}  // namespace
