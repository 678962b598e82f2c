// Processing of organiser previews: the selected records of a saved
// preview are carried out, each by its own operation, and nothing else; a
// processed preview of the direct engine's fixture ends like a direct run;
// failures, error limits, a stop inside a large file, pause and cancel, and
// the start through the task manager, replacing the scan task.
#include <errno.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/engines/KEL_BuiltinEngines.h"
#include "core/report/KEL_StateSeal.h"
#include "core/tasks/KEL_Operation.h"
#include "core/tasks/KEL_TaskManager.h"
#include "tests/core/organizer/HsmRunRig.h"
#include "tests/core/tasks/TaskManagerRig.h"

using hsmtest::AddOp;
using hsmtest::Outcome;

namespace {

class HsmPreviewProc : public hsmtest::HsmRig {
 protected:
  // The tree below `root` with links made relative to it and the GEN-NAME
  // copies (numbered by arrival) taken out into *gens.
  static std::map<std::string, std::string> Normal(const std::string& root,
                                                   std::set<std::string>* gens) {
    std::map<std::string, std::string> tree = copytest::Tree(root);
    for (const char* name : {"/out/gen/g_copy(1).gn", "/out/gen/g_copy(2).gn"}) {
      auto it = tree.find(name);
      if (it == tree.end()) continue;
      gens->insert(it->second);
      tree.erase(it);
    }
    for (auto& [path, kind] : tree) {
      if (kind.rfind("L:" + root, 0) == 0) kind = "L:" + kind.substr(2 + root.size());
    }
    return tree;
  }

  // Deselects every record but those whose name is in `keep`.
  static std::function<void(KEL_HsmReport*)> Only(std::set<std::string> keep) {
    return [keep](KEL_HsmReport* report) {
      for (tagKEL_HSM_PREVIEW_LIST* r = report->GetFirstAction(); r;
           r = KEL_HsmReport::GetNextAction(r)) {
        report->SetSelected(r, keep.count(r->name) ? 1 : 0);
      }
    };
  }
};

TEST_F(HsmPreviewProc, EverythingSelectedEndsLikeTheDirectRun) {
  for (uint32_t workers : {1u, 4u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const std::string tag = std::to_string(workers);
    const std::string direct = dir / ("d" + tag), preview = dir / ("p" + tag);
    MakeTree("d" + tag);
    MakeTree("p" + tag);
    KEL_HsmOperationList directList(&user), previewList(&user);
    MakeList(&directList, direct + "/out", workers);
    MakeList(&previewList, preview + "/out", workers);
    const Outcome d = Run(directList, {direct + "/in"}, {});
    ASSERT_EQ(d.status, KEL_STATE_COMPLETED) << d.text;

    const std::string state = dir / ("p" + tag + ".state");
    ASSERT_EQ(Preview(previewList, {preview + "/in"}, {}, state), 1);
    const Outcome p = Process(previewList, state);
    EXPECT_EQ(p.status, KEL_STATE_COMPLETED) << p.text << testing::PrintToString(p.log);
    EXPECT_EQ(p.total, 19u) << "every record handed out";
    EXPECT_EQ(p.processed, 19u);
    EXPECT_EQ(p.errors, 0u);
    EXPECT_EQ(p.progress, 100u);

    std::set<std::string> directGens, previewGens;
    EXPECT_EQ(Normal(preview, &previewGens), Normal(direct, &directGens));
    EXPECT_EQ(previewGens, directGens);
    EXPECT_EQ(previewGens.size(), 2u);
    EXPECT_FALSE(copytest::HasTempFiles(preview));
  }
}

TEST_F(HsmPreviewProc, OnlySelectedRecordsAreCarriedOut) {
  MakeTree("t");
  const std::string root = dir / "t";
  KEL_HsmOperationList list(&user);
  MakeList(&list, root + "/out", 2);
  const std::string state = dir / "t.state";
  // A copy and a move stay selected; the deletion, among others, does not.
  ASSERT_EQ(Preview(list, {root + "/in"}, {}, state, Only({"a.cp", "m.mv"})), 1);
  auto expected = copytest::Tree(root);
  // The preview made no action folder; processing it makes them all (empty
  // where nothing went).
  for (const char* made : {"copy", "move", "link", "gzcopy", "gzmove", "gen", "skip", "newer",
                           "second"})
    expected[std::string("/out/") + made] = "D";
  const Outcome o = Process(list, state);
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << testing::PrintToString(o.log);
  EXPECT_EQ(o.total, 2u);
  EXPECT_EQ(o.processed, 2u);

  expected["/out/copy/in"] = "D";
  expected["/out/copy/in/a.cp"] = expected["/in/a.cp"];
  expected["/out/move/in"] = "D";
  expected["/out/move/in/m.mv"] = expected["/in/m.mv"];
  expected.erase("/in/m.mv");
  EXPECT_EQ(copytest::Tree(root), expected);
  EXPECT_EQ(qrxtest::ReadFile(root + "/in/d.del"), "D") << "an unselected record is left alone";

  // Nothing selected: done at once.
  ASSERT_EQ(Preview(list, {root + "/in"}, {}, state, Only({})), 1);
  const auto before = copytest::Tree(root);
  const Outcome none = Process(list, state);
  EXPECT_EQ(none.status, KEL_STATE_COMPLETED) << none.text;
  EXPECT_EQ(none.text, "Operation Successfully Completed");
  EXPECT_EQ(none.total, 0u);
  EXPECT_EQ(none.progress, 100u);
  EXPECT_EQ(copytest::Tree(root), before);
}

TEST_F(HsmPreviewProc, EachRecordFollowsItsOwnOperationsOverwriteMode) {
  dir.WriteFile("in/a.al", "new a");
  dir.WriteFile("in/b.sk", "new b");
  dir.WriteFile("out/al/in/a.al", "old a");
  dir.WriteFile("out/sk/in/b.sk", "old b");
  dir.WriteFile("in/c.txt", "new c");
  dir.WriteFile("in/d", "new d");
  dir.WriteFile("gen/c.txt", "old c");
  dir.WriteFile("gen/c_copy(1).txt", "old c1");
  dir.WriteFile("gen/d", "old d");
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "always", "AL", KEL_HSM_COPY_TO, dir / "out/al")
      ->GetOptions()
      ->SetOverwriteMode(KEL_OVERWRITE_ALWAYS);
  AddOp(&list, &user, "skip", "SK", KEL_HSM_COPY_TO, dir / "out/sk")
      ->GetOptions()
      ->SetOverwriteMode(KEL_OVERWRITE_SKIP);
  AddOp(&list, &user, "gen", nullptr, KEL_HSM_COPY_TO, dir / "gen")
      ->GetOptions()
      ->SetOverwriteMode(KEL_OVERWRITE_GEN_NAME);
  const std::string state = dir / "s.state";
  ASSERT_EQ(Preview(list, {dir / "in"}, {}, state), 1);
  const Outcome o = Process(list, state);
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << testing::PrintToString(o.log);
  EXPECT_EQ(o.processed, 4u) << "a skipped file counts as done";
  EXPECT_EQ(qrxtest::ReadFile(dir / "out/al/in/a.al"), "new a");
  EXPECT_EQ(qrxtest::ReadFile(dir / "out/sk/in/b.sk"), "old b");
  EXPECT_EQ(qrxtest::ReadFile(dir / "gen/c_copy(2).txt"), "new c");
  EXPECT_EQ(qrxtest::ReadFile(dir / "gen/d_copy(1)"), "new d");
  EXPECT_EQ(qrxtest::ReadFile(dir / "gen/c.txt"), "old c");
  EXPECT_EQ(qrxtest::ListDir(dir / "gen").size(), 5u);
}

TEST_F(HsmPreviewProc, FailuresAreCountedAndLimitTheRun) {
  // The destination would be the source itself.
  {
    dir.WriteFile("same/in/a.cp", "A");
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "same");
    const std::string state = dir / "same.state";
    ASSERT_EQ(Preview(list, {dir / "same/in"}, {}, state), 1);
    qrxtest::ReportCapture reports;
    const Outcome o = Process(list, state);
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
    EXPECT_EQ(o.errors, 1u);
    EXPECT_TRUE(reports.Has("HSM Preview Proc: source and destination file names are identical."));
    EXPECT_EQ(qrxtest::ReadFile(dir / "same/in/a.cp"), "A");
  }
  // A move whose source cannot be removed keeps both files and counts as done.
  {
    const std::string source = dir.WriteFile("mv/in/a.mv", "moving");
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "move", "MV", KEL_HSM_MOVE_TO, dir / "mvout");
    const std::string state = dir / "mv.state";
    ASSERT_EQ(Preview(list, {}, {source}, state), 1);
    const Outcome o = Process(list, state, [](KEL_HsmPreviewProc&) {
      KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV);  // the one-step move is refused
      KEL_FaultArm(KEL_FAULT_UNLINK, 1, EACCES, 0);
    });
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
    EXPECT_EQ(o.processed, 1u);
    EXPECT_EQ(o.errors, 0u);
    ASSERT_EQ(o.log.size(), 1u);
    EXPECT_EQ(o.log[0].rfind(source + " | Cannot Delete File (", 0), 0u) << o.log[0];
    EXPECT_EQ(qrxtest::ReadFile(source), "moving");
    EXPECT_EQ(qrxtest::ReadFile(dir / "mvout/a.mv"), "moving") << "an input file lands flat";
  }
  // No failure in a row allowed: the first one aborts the run.
  {
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i)
      files.push_back(dir.WriteFile("lim/" + std::to_string(i) + ".cp", "x"));
    user.SetMaxConsErrors(0);
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "limout");
    const std::string state = dir / "lim.state";
    ASSERT_EQ(Preview(list, {}, files, state), 1);
    const Outcome o = Process(list, state, [](KEL_HsmPreviewProc&) {
      KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES, 0);
    });
    EXPECT_EQ(o.status, KEL_STATE_ABORTED);
    EXPECT_EQ(o.text, "Too Many Consecutive Errors, Operation Aborted");
    EXPECT_EQ(o.progress, 0u);
    EXPECT_EQ(o.errors, 1u) << "the walk ends at the first failure";
    EXPECT_FALSE(copytest::HasTempFiles(dir.path()));
  }
}

TEST_F(HsmPreviewProc, AStopInsideALargeFileLeavesNoPartOfIt) {
  const std::string source = dir.WriteFile("big/in/big.cp", copytest::Bytes(8 << 20, 3));
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "bigout");
  const std::string state = dir / "big.state";
  ASSERT_EQ(Preview(list, {dir / "big/in"}, {}, state), 1);
  KEL_HsmPreviewProc proc(nullptr, &user);
  ASSERT_EQ(proc.Init(&list), 1);
  ASSERT_EQ(proc.LoadState(state.c_str()), 1);
  EXPECT_EQ(proc.GetSelectedSpace(), 8u << 20);
  // A second between blocks: the stop lands inside the copy however slow
  // the machine (a stop ends the wait at once).
  ASSERT_EQ(proc.SetPerformanceMode(3, 0, 1000), 1);
  ASSERT_EQ(proc.StartProcess(), 1);
  EXPECT_EQ(proc.IsProgressReported(), 1);
  const uint64_t end = KEL_GetTickCount64() + 60000;
  while (!copytest::HasTempFiles(dir / "bigout") && KEL_GetTickCount64() < end) KEL_Sleep(5);
  ASSERT_TRUE(copytest::HasTempFiles(dir / "bigout")) << "the copy did not start";
  ASSERT_EQ(proc.StopProcess(1), 1);
  EXPECT_EQ(proc.GetProcessStatus(), KEL_STATE_CANCELED);
  EXPECT_EQ(proc.GetStatusString(), "Operation Canceled");
  EXPECT_EQ(proc.GetErrorFiles(), 0u);
  EXPECT_FALSE(copytest::HasTempFiles(dir.path()));
  struct stat st;
  EXPECT_NE(stat((dir / "bigout/in/big.cp").c_str(), &st), 0);
  EXPECT_EQ(qrxtest::ReadFile(source), copytest::Bytes(8 << 20, 3));
}

TEST_F(HsmPreviewProc, PauseHoldsTheWalkAndEveryWorker) {
  for (int i = 0; i < 600; ++i)
    dir.WriteFile("in/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".cp", "x");
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "out");
  list.GetOperation(0)->GetOptions()->SetStreamCount(4);
  const std::string state = dir / "p.state";
  ASSERT_EQ(Preview(list, {dir / "in"}, {}, state), 1);
  KEL_HsmPreviewProc proc(nullptr, &user);
  ASSERT_EQ(proc.Init(&list), 1);
  ASSERT_EQ(proc.LoadState(state.c_str()), 1);
  ASSERT_EQ(proc.SetPerformanceMode(3, 5, 0), 1);  // the walk waits 5 ms per record
  ASSERT_EQ(proc.StartProcess(), 1);
  ASSERT_EQ(proc.Pause(), 1);
  // The walk hands out at most one more record; what a worker holds is
  // released (a worker still waiting for work may take a record handed out
  // as the pause came, within its 100 ms wait); then nothing moves.
  ASSERT_TRUE(qrxtest::WaitFor(
      [&] {
        const uint32_t handed = proc.GetHandedFiles();
        return handed > 0 && proc.GetReleasedFiles() + proc.GetQueuedRecords() == handed;
      },
      30000));
  KEL_Sleep(300);
  const uint32_t held = proc.GetReleasedFiles();
  const uint32_t handed = proc.GetHandedFiles();
  KEL_Sleep(300);
  EXPECT_EQ(proc.GetReleasedFiles(), held) << "no worker goes on";
  EXPECT_EQ(proc.GetHandedFiles(), handed) << "the walk does not go on";
  EXPECT_LT(held, 600u);
  EXPECT_EQ(proc.GetProcessStatus(), KEL_STATE_RUNNING);

  ASSERT_EQ(proc.Continue(), 1);
  const uint64_t end = KEL_GetTickCount64() + 60000;
  while (proc.GetReleasedFiles() < held + 10 && KEL_GetTickCount64() < end) KEL_Sleep(5);
  EXPECT_GE(proc.GetReleasedFiles(), held + 10) << "the run goes on";
  ASSERT_EQ(proc.StopProcess(1), 1);
  EXPECT_EQ(proc.GetProcessStatus(), KEL_STATE_CANCELED);
  const uint32_t done = proc.GetTotalFiles();
  EXPECT_LT(done, 600u);
  size_t copies = 0;
  for (const auto& [path, kind] : copytest::Tree(dir / "out")) copies += kind != "D";
  EXPECT_EQ(copies, done) << "every file counted is in place, and only those";
}

// Records go to the workers a folder at a time, a large folder in several
// parts: whatever the number of workers, every selected record is carried
// out once and no other, across folders of one file and one larger than a
// part.
TEST_F(HsmPreviewProc, EverySelectedRecordIsCarriedOutOnceWhateverTheFolders) {
  struct Case {
    const char* tag;
    uint32_t workers;
    int bigFolder;  // files in the large folder
  };
  const Case cases[] = {{"w1", 1, 150}, {"w3", 3, 150}, {"w8", 8, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string root = dir / c.tag;
    std::set<std::string> keep, all;
    auto add = [&](const std::string& rel, int n) {
      const std::string name = "f" + std::to_string(n) + ".cp";
      dir.WriteFile(std::string(c.tag) + "/in/" + rel + name, name);
      all.insert(rel + name);
      if (n % 3 != 0) keep.insert(rel + name);
    };
    int n = 0;
    for (int i = 0; i < c.bigFolder; ++i) add("big/", ++n);
    for (int d = 0; d < 10; ++d)
      for (int i = 0; i <= d % 3; ++i) add("s" + std::to_string(d) + "/", ++n);
    std::set<std::string> names;
    for (const std::string& rel : keep) names.insert(rel.substr(rel.rfind('/') + 1));
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, root + "/out");
    list.GetOperation(0)->GetOptions()->SetStreamCount(c.workers);
    const std::string state = root + ".state";
    ASSERT_EQ(Preview(list, {root + "/in"}, {}, state, Only(names)), 1);
    const Outcome o = Process(list, state);
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << testing::PrintToString(o.log);
    EXPECT_EQ(o.total, keep.size());
    EXPECT_EQ(o.processed, keep.size());
    EXPECT_EQ(o.errors, 0u);
    std::set<std::string> copied;
    for (const auto& [path, kind] : copytest::Tree(root + "/out/in")) {
      if (kind == "D") continue;
      copied.insert(path.substr(1));
      EXPECT_EQ(qrxtest::ReadFile(root + "/out/in" + path), path.substr(path.rfind('/') + 1));
    }
    EXPECT_EQ(copied, keep);
  }
}

// A stop while a worker holds a batch of a folder's records and another
// batch waits: the records no worker started are no part of the run's
// totals, which count only what was done.
TEST_F(HsmPreviewProc, AStopCountsOnlyTheRecordsAWorkerStarted) {
  for (int i = 0; i < 200; ++i) dir.WriteFile("in/f" + std::to_string(i) + ".cp", "x");
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "out");
  list.GetOperation(0)->GetOptions()->SetStreamCount(1);
  const std::string state = dir / "s.state";
  ASSERT_EQ(Preview(list, {dir / "in"}, {}, state), 1);
  KEL_HsmPreviewProc proc(nullptr, &user);
  ASSERT_EQ(proc.Init(&list), 1);
  ASSERT_EQ(proc.LoadState(state.c_str()), 1);
  // The third file waits for the stop.
  std::atomic<int> seen{0};
  proc.SetBeforeActionHook([&](const char*) {
    if (seen.fetch_add(1) + 1 != 3) return;
    while (proc.GetStopEvent()->GetState() != 1) KEL_Sleep(1);
  });
  ASSERT_EQ(proc.StartProcess(), 1);
  ASSERT_TRUE(qrxtest::WaitFor([&] { return seen.load() >= 3; }, 30000));
  ASSERT_GT(proc.GetQueuedRecords(), 0u) << "records wait in the batches";
  ASSERT_EQ(proc.StopProcess(1), 1);
  EXPECT_EQ(proc.GetProcessStatus(), KEL_STATE_CANCELED);
  EXPECT_EQ(proc.GetErrorFiles(), 0u);
  EXPECT_EQ(seen.load(), 3);
  EXPECT_EQ(proc.GetHandedFiles(), proc.GetReleasedFiles());
  EXPECT_LE(proc.GetHandedFiles(), 3u);
  EXPECT_EQ(proc.GetQueuedRecords(), 0u);
  size_t copies = 0;
  for (const auto& [path, kind] : copytest::Tree(dir / "out")) copies += kind != "D";
  EXPECT_EQ(copies, proc.GetTotalFiles()) << "every file counted is in place, and only those";
  EXPECT_GE(copies, 2u);
}

TEST_F(HsmPreviewProc, TheTaskManagerReplacesTheScanTaskByItsProcessing) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  user.SetTasksDirectory((dir.path() + "/tasks").c_str());
  user.SetMaxTaskCount(10);
  dir.WriteFile("in/a.txt", "one");
  dir.WriteFile("in/b.txt", "two");
  dir.WriteFile("in/keep.dat", "stay");
  KEL_HsmCommandOperation op(&user);
  AddOp(op.GetList(), &user, "texts", "TXT", KEL_HSM_MOVE_TO, dir / "out");
  auto manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
  ASSERT_EQ(manager->Init(1), 1);
  KEL_List<uint32_t> dirs;
  dirs.AddItem(KEL_INPUT_DIRECTORY, (dir / "in").c_str());
  KEL_TaskRef scan;
  ASSERT_EQ(KEL_DoOrganizeScan(manager.get(), &op, &dirs, nullptr, nullptr, &scan, KEL_START_NOW,
                               nullptr),
            1);
  ASSERT_TRUE(qrxtest::WaitFor([&] { return scan->GetStatus() == KEL_STATE_COMPLETED; }, 30000));
  EXPECT_EQ(scan->GetTaskType(), KEL_TASK_ORGANIZE_SCAN);
  ASSERT_TRUE(scan->GetReady()->Wait(30000) == KEL_WAIT_SIGNALLED);
  struct stat st;
  // No window shows the scan: its end wrote the state file.
  ASSERT_EQ(stat(scan->BuildTaskFileName(user.GetTasksDirectory()).c_str(), &st), 0);
  EXPECT_EQ(qrxtest::ReadFile(dir / "in/a.txt"), "one") << "the scan touches nothing";

  const uint32_t scanId = scan->GetTaskId();
  KEL_TaskRef proc;
  ASSERT_EQ(KEL_DoOrganizeProc(manager.get(), &op, scan.get(), &proc, KEL_START_NOW, nullptr), 1);
  EXPECT_EQ(proc->GetTaskType(), KEL_TASK_ORGANIZE_PROC);
  EXPECT_EQ(proc->GetCommandName(), "Organize Preview Scanning");
  ASSERT_TRUE(qrxtest::WaitFor([&] {
    KEL_TaskRef gone;
    return !manager->GetTask(scanId, &gone) && proc->GetStatus() == KEL_STATE_COMPLETED;
  }, 30000));
  EXPECT_EQ(qrxtest::ReadFile(dir / "out/in/a.txt"), "one");
  EXPECT_EQ(qrxtest::ReadFile(dir / "out/in/b.txt"), "two");
  EXPECT_NE(stat((dir / "in/a.txt").c_str(), &st), 0);
  EXPECT_EQ(qrxtest::ReadFile(dir / "in/keep.dat"), "stay");
}

// The state file in the previous layout: no "Version", no roots, and no
// identity numbers on the record lines; sealed again.
void Downgrade(const std::string& path) {
  std::istringstream in(qrxtest::ReadFile(path));
  std::string out, line;
  bool skipValue = false;
  while (std::getline(in, line)) {
    if (skipValue) {
      skipValue = false;
      continue;
    }
    if (line.rfind("End ", 0) == 0) break;
    if (line == "u 2 Version") continue;
    if (line == "t Root" || line == "t RootId") {
      skipValue = true;
      continue;
    }
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string w; split >> w;) words.push_back(w);
    size_t numbers = 0;
    while (numbers < words.size() &&
           words[numbers].find_first_not_of("0123456789-") == std::string::npos)
      ++numbers;
    if (numbers >= 16) {
      std::string shorter;
      for (size_t i = 0; i < words.size(); ++i)
        if (i < 11 || i > 15) shorter += (shorter.empty() ? "" : " ") + words[i];
      line = shorter;
    }
    out += line + "\n";
  }
  uint64_t records = 0;
  ASSERT_EQ(KEL_CheckStateSeal(path.c_str(), &records), 1);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
  ASSERT_EQ(KEL_SealStateFile(path.c_str(), records), 1);
}

// The files of a preview are reached from the roots the scan began in,
// held from the load on: a root put aside and replaced by a link to a twin
// folder (the same names, sizes and nanosecond times) is refused file by
// file, in this layout by its recorded identity, in the previous one by
// the link on its way; untouched, both layouts are carried out.
TEST_F(HsmPreviewProc, ARootSwappedForATwinFolderIsRefused) {
  for (bool previous : {false, true}) {
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(std::string(previous ? "previous layout" : "this layout") +
                   (swapped ? ", swapped" : ""));
      const std::string tag = std::string(previous ? "old" : "new") + (swapped ? "s" : "");
      const std::string root = dir / tag;
      dir.WriteFile(tag + "/in/a.mv", "moving a");
      dir.WriteFile(tag + "/in/sub/b.mv", "moving b");
      KEL_HsmOperationList list(&user);
      AddOp(&list, &user, "move", "MV", KEL_HSM_MOVE_TO, root + "/out");
      const std::string state = dir / (tag + ".state");
      ASSERT_EQ(Preview(list, {root + "/in"}, {}, state), 1);
      if (previous) Downgrade(state);
      const std::string text = qrxtest::ReadFile(state);
      EXPECT_EQ(text.find("RootId") == std::string::npos, previous);
      if (swapped) {
        for (const char* rel : {"/a.mv", "/sub/b.mv"}) {
          const std::string from = root + "/in" + rel;
          const std::string to = dir.WriteFile(tag + "/twin" + rel, qrxtest::ReadFile(from));
          struct stat st {};
          ASSERT_EQ(::stat(from.c_str(), &st), 0);
          const struct timespec times[2] = {st.st_atim, st.st_mtim};
          ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), times, 0), 0);
        }
        ASSERT_EQ(::rename((root + "/in").c_str(), (root + "/aside").c_str()), 0);
        ASSERT_EQ(::symlink((root + "/twin").c_str(), (root + "/in").c_str()), 0);
      }
      const Outcome o = Process(list, state);
      if (swapped) {
        EXPECT_EQ(o.errors, 2u) << testing::PrintToString(o.log);
        EXPECT_EQ(o.processed, 0u);
        EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
        EXPECT_EQ(qrxtest::ReadFile(root + "/twin/a.mv"), "moving a");
        EXPECT_EQ(qrxtest::ReadFile(root + "/twin/sub/b.mv"), "moving b");
        EXPECT_EQ(qrxtest::ReadFile(root + "/aside/a.mv"), "moving a");
        EXPECT_TRUE(qrxtest::ListDir(root + "/out").empty());
      } else {
        EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << testing::PrintToString(o.log);
        EXPECT_EQ(o.processed, 2u);
        EXPECT_EQ(qrxtest::ReadFile(root + "/out/in/sub/b.mv"), "moving b");
      }
    }
  }
}

}  // namespace
