// Verification outputs: which checked files are changes, the same for the
// change list and the text report, the change list's limit, its stored
// form, and the choice of output.

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/signatures/KEL_SigOutputFile.h"
#include "core/signatures/KEL_SigOutputLog.h"
#include "core/signatures/libsig.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_StringStor.h"
#include "tests/core/signatures/SigTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

using sigtest::FakeRun;
using sigtest::TaskPool;
using sigtest::WaitFor;

// One row of the shared table: what was stored for a file, what is on disk now, and the expected
// verdict, where 0 is changed content and 1 is a missing file.
struct Checked {
  const char* name;
  uint64_t storedSize;
  std::vector<unsigned char> stored;
  const char* now;  // content now, or null when the file is gone
  std::vector<unsigned char> fresh;  // the digest the workers computed
  int change;  // -1 none, else the change type
};

const std::vector<unsigned char> kA(32, 0xAA);
const std::vector<unsigned char> kB(32, 0xBB);
// Same byte value as kA but 20 bytes instead of 32, so a comparison over the shorter length alone
// would wrongly find them equal.
const std::vector<unsigned char> kShort(20, 0xAA);

std::vector<Checked> Table() {
  return {
      {"stored 0 and gone", 0, {}, nullptr, {}, 1},
      {"stored 0 and now with content", 0, {}, "grown", {}, 0},
      {"stored 0 and still empty", 0, {}, "", {}, -1},
      {"content and now gone", 10, kA, nullptr, {}, 1},
      {"another digest", 10, kA, "0123456789", kB, 0},
      {"digest of another length", 10, kA, "0123456789", kShort, 0},
      {"same digest", 10, kA, "0123456789", kA, -1},
  };
}

// Feeds the table (and one failed task) through `output`; the paths fed.
std::vector<std::string> Feed(KEL_SigOutput* output, const qrxtest::TempDir& dir,
                              const std::vector<Checked>& table) {
  // Finished tasks go to `done` and not back to `free`, so that Drain() can count them at the end.
  // The pool's 64 tasks are enough for the 8 used here.
  TaskPool pool;
  KEL_SigTaskQueue input(128);
  output->SetInputQueue(&input);
  output->SetOutputQueue(&pool.done);
  EXPECT_EQ(1, output->Start());
  std::vector<std::string> paths;
  for (const Checked& c : table) {
    const std::string path = dir / (std::string(c.name) + " file");
    // Rows whose content is null get no file, so the output finds nothing at that path.
    if (c.now) dir.WriteFile(std::string(c.name) + " file", c.now);
    KEL_FileTask* task = pool.Take();
    task->Reset(KEL_FileTaskKind::kScan);
    task->SetFullName(path.c_str());
    // This is the size from the stored set, not the size on disk: "stored 0 and now with content"
    // is fed with 0.
    task->SetSize(c.storedSize);
    task->SetRefSignature(c.stored.data(), static_cast<uint32_t>(c.stored.size()));
    // Plays the part of the workers, which could not read a missing file. Rows with stored size 0
    // stay kScan even when the file is gone, so the three of them differ in nothing but their
    // path, and the output can tell them apart only by looking at the disk.
    if (!c.now && c.storedSize > 0) task->SetTaskType(KEL_FileTaskKind::kSigFailed);
    task->SetSignature(c.fresh.data(), static_cast<uint32_t>(c.fresh.size()));
    task->SetStatus(1);
    input.PutData(task);
    paths.push_back(path);
  }
  KEL_FileTask* failed = pool.Take();
  failed->Reset(KEL_FileTaskKind::kScan);
  // Status 0 marks a task that failed earlier. It counts as processed and as one error file, but
  // not as a change.
  failed->SetStatus(0);
  failed->SetFullName("/failed");
  input.PutData(failed);
  const uint32_t total = static_cast<uint32_t>(table.size() + 1);
  // Waiting comes before Stop(), so that the thread has handled the 7 rows and the failed task
  // before it is told to end.
  EXPECT_TRUE(WaitFor([&] { return output->GetProcessedFiles() == total; }));
  output->Stop();
  // Each task must be passed on, the unchanged and the failed ones too, or a pool would slowly run
  // dry.
  EXPECT_EQ(total, pool.Drain().size());
  return paths;
}

TEST(SigOutputs, BothOutputsReportTheSameChanges) {
  qrxtest::TempDir dir;
  const std::vector<Checked> table = Table();

  FakeRun logRun;
  KEL_SigOutputLog log(&logRun);
  ASSERT_EQ(1, log.Init(nullptr));
  const std::vector<std::string> paths = Feed(&log, dir, table);
  EXPECT_EQ(1u, logRun.errors);

  std::vector<std::string> expected;
  uint64_t space = 0;
  size_t listed = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    // `listed` moves on for changes alone and so indexes the change list. Table row 3, for
    // example, is the third change and has index and id 2. The five changes have stored sizes 0,
    // 0, 10, 10 and 10, which makes a changed space of 30.
    if (table[i].change < 0) continue;
    SCOPED_TRACE(table[i].name);
    expected.push_back(paths[i]);
    space += table[i].storedSize;
    const KEL_SigChange* change = log.GetChange(listed);
    ASSERT_NE(nullptr, change);
    EXPECT_EQ(paths[i], change->fullPath);
    EXPECT_EQ(table[i].change, change->changeType);
    EXPECT_EQ(static_cast<int32_t>(listed), change->changeId);
    EXPECT_EQ(table[i].storedSize, change->fileSize);
    ++listed;
  }
  EXPECT_EQ(listed, log.GetChangeCount());
  EXPECT_EQ(listed, log.GetChangedFiles());
  EXPECT_EQ(space, log.GetChangedSpace());
  EXPECT_EQ("File Is Missing", KEL_SigChangeTypeText(log.GetChange(0)->changeType));
  EXPECT_EQ("Content Changed", KEL_SigChangeTypeText(log.GetChange(1)->changeType));
  // A type without a text of its own is shown with its number.
  EXPECT_EQ("Unknown Change (7)", KEL_SigChangeTypeText(7));

  // The same files through the text report: exactly the paths listed.
  FakeRun fileRun;
  KEL_ConfigObj params("Params");
  // The parameters are used twice: `reporter` when the output is created, and the report's path in
  // Init().
  params.AddField("reporter", "file");
  params.AddField("save_text_report", (dir / "changes.txt").c_str());
  std::unique_ptr<KEL_SigOutput> file(KEL_SigCreateOutput(&fileRun, &params));
  ASSERT_NE(nullptr, dynamic_cast<KEL_SigOutputFile*>(file.get()));
  ASSERT_EQ(1, file->Init(&params));
  // Uses the same folder as the first run, so the paths returned are the same and the two outputs
  // can be compared.
  EXPECT_EQ(paths, Feed(file.get(), dir, table));
  // Must come before Close(). Without it Close() leaves the target file as it was, which the
  // stopped run below relies on.
  file->MarkComplete();  // every file was checked
  file->Close();
  std::string report;
  for (size_t i = 0; i < log.GetChangeCount(); ++i) report += log.GetChange(i)->fullPath + "\n";
  EXPECT_EQ(report, qrxtest::ReadFile(dir / "changes.txt"));
  {
    // A run that did not check every file (stopped) leaves no text report
    // of its own: the file there stays as it was.
    FakeRun stoppedRun;
    // Listed before Init(), so that a temporary file made at any later point would show up as a
    // difference. Feed() rewrites files that already exist and adds no names.
    const std::vector<std::string> before = qrxtest::ListDir(dir.path());
    std::unique_ptr<KEL_SigOutput> cut(KEL_SigCreateOutput(&stoppedRun, &params));
    ASSERT_EQ(1, cut->Init(&params));
    Feed(cut.get(), dir, table);
    cut->Close();
    EXPECT_EQ(report, qrxtest::ReadFile(dir / "changes.txt"));
    EXPECT_EQ(qrxtest::ListDir(dir.path()), before) << "no temporary file left";
  }
  EXPECT_EQ(listed, file->GetChangedFiles());
  EXPECT_EQ(space, file->GetChangedSpace());
  // This output counts changes but keeps no list of them.
  EXPECT_EQ(0u, file->GetChangeCount());
  EXPECT_EQ(1u, fileRun.errors);
}

TEST(SigOutputs, TheListKeepsTheNewest999Changes) {
  qrxtest::TempDir dir;
  FakeRun run;
  KEL_SigOutputLog log(&run);
  ASSERT_EQ(1, log.Init(nullptr));
  TaskPool pool;
  KEL_SigTaskQueue input(128);
  log.SetInputQueue(&input);
  // The output returns tasks straight to `free`, so 64 tasks can go round for 1200 files. If they
  // stopped coming back, Take() would run into its time limit and return null.
  log.SetOutputQueue(&pool.free);
  ASSERT_EQ(1, log.Start());
  // The two digests have equal length and different bytes, so each file counts as changed content.
  const std::vector<unsigned char> fresh(16, 1), stored(16, 2);
  for (int i = 0; i < 1200; ++i) {
    KEL_FileTask* task = pool.Take();
    ASSERT_NE(nullptr, task);
    task->Reset(KEL_FileTaskKind::kScan);
    task->SetFullName(("/f" + std::to_string(i)).c_str());
    task->SetSize(3);
    task->SetRefSignature(stored.data(), 16);
    task->SetSignature(fresh.data(), 16);
    task->SetStatus(1);
    input.PutData(task);
  }
  ASSERT_TRUE(WaitFor([&] { return log.GetProcessedFiles() == 1200u; }));
  log.Stop();
  // The totals cover all 1200 changes, 1200 * 3 = 3600 bytes, whatever the list has dropped.
  EXPECT_EQ(1200u, log.GetChangedFiles());
  EXPECT_EQ(3600u, log.GetChangedSpace());
  ASSERT_EQ(999u, log.GetChangeCount());
  // 1200 - 999 = 201 changes were dropped from the front, ids 0 to 200. Ids are not renumbered, so
  // index 0 holds id 201 and index 998 holds id 1199.
  EXPECT_EQ(201, log.GetChange(0)->changeId);
  EXPECT_EQ("/f201", log.GetChange(0)->fullPath);
  EXPECT_EQ(1199, log.GetChange(998)->changeId);

  // A second Init starts a new list.
  ASSERT_EQ(1, log.Init(nullptr));
  EXPECT_EQ(0u, log.GetChangeCount());
  EXPECT_EQ(0u, log.GetChangedFiles());
}

TEST(SigOutputs, ChangesSaveAndLoadBack) {
  qrxtest::TempDir dir;
  FakeRun run;
  KEL_SigOutputLog log(&run);
  KEL_StringStor store;

  // An empty list is the single line "0".
  ASSERT_EQ(1, store.Create((dir / "empty.state").c_str()));
  ASSERT_EQ(1, log.SaveChanges(&store));
  ASSERT_EQ(1, store.Close());
  EXPECT_EQ("0\n", qrxtest::ReadFile(dir / "empty.state"));
  ASSERT_EQ(1, store.Open((dir / "empty.state").c_str()));
  EXPECT_EQ(1, log.LoadChanges(&store));
  EXPECT_EQ(0u, log.GetChangeCount());
  store.Close();

  struct Row {
    int32_t type;
    uint64_t size;
    const char* path;
  };
  // Each row strains the stored form: a size above the 32-bit limit of 4294967295, a line break
  // inside a path in a file read line by line, and a blank at the start of a path, next to the
  // separator.
  const std::vector<Row> rows = {{0, 5000000000ull, "/a b/with blanks"},
                                 {1, 0, "/line\nbreak"},
                                 {0, 7, "/ leading blank"}};
  // One task is reused for the three rows, so AddChange() has to keep its own copy of each path.
  KEL_FileTask task;
  for (const Row& r : rows) {
    // The change type is not set directly: AddChange() takes it from the task's kind, and
    // kSigFailed becomes type 1.
    task.Reset(r.type == 1 ? KEL_FileTaskKind::kSigFailed : KEL_FileTaskKind::kScan);
    task.SetFullName(r.path);
    task.SetSize(r.size);
    ASSERT_EQ(1, log.AddChange(&task));
  }
  ASSERT_EQ(1, store.Create((dir / "three.state").c_str()));
  ASSERT_EQ(1, log.SaveChanges(&store));
  ASSERT_EQ(1, store.Close());

  // A new object, so what it lists can only come from the file.
  KEL_SigOutputLog loaded(&run);
  ASSERT_EQ(1, store.Open((dir / "three.state").c_str()));
  ASSERT_EQ(1, loaded.LoadChanges(&store));
  store.Close();
  ASSERT_EQ(rows.size(), loaded.GetChangeCount());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<int32_t>(i), loaded.GetChange(i)->changeId);
    EXPECT_EQ(rows[i].type, loaded.GetChange(i)->changeType);
    EXPECT_EQ(rows[i].size, loaded.GetChange(i)->fileSize);
    EXPECT_EQ(rows[i].path, loaded.GetChange(i)->fullPath);
  }

  // A count of 3 with two records fails after reading them; a line without
  // its size reads as size 0.
  const std::string shortState = dir.WriteFile("short.state", "3\n0 12 /a\n1\n");
  ASSERT_EQ(1, store.Open(shortState.c_str()));
  EXPECT_EQ(0, loaded.LoadChanges(&store));
  store.Close();
  // The three changes loaded before are replaced, and the two records read before the failure stay
  // in the list.
  ASSERT_EQ(2u, loaded.GetChangeCount());
  EXPECT_EQ(1, loaded.GetChange(1)->changeType);
  EXPECT_EQ(0u, loaded.GetChange(1)->fileSize);
  EXPECT_EQ("", loaded.GetChange(1)->fullPath);
}

TEST(SigOutputs, TheReporterParameterChoosesTheOutput) {
  qrxtest::TempDir dir;
  qrxtest::ReportCapture capture;
  FakeRun run;
  std::unique_ptr<KEL_SigOutput> output(KEL_SigCreateOutput(&run, nullptr));
  EXPECT_NE(nullptr, dynamic_cast<KEL_SigOutputLog*>(output.get()));
  KEL_ConfigObj params("Params");
  params.AddField("reporter", "log");
  output.reset(KEL_SigCreateOutput(&run, &params));
  EXPECT_NE(nullptr, dynamic_cast<KEL_SigOutputLog*>(output.get()));
  params.SetField("reporter", "File");
  // The reporter name is matched with its exact case. Another spelling gives a null output and not
  // the default one.
  EXPECT_EQ(nullptr, KEL_SigCreateOutput(&run, &params));
  EXPECT_TRUE(capture.Has("Invalid reporter type - File"));

  params.SetField("reporter", "file");
  output.reset(KEL_SigCreateOutput(&run, &params));
  ASSERT_NE(nullptr, dynamic_cast<KEL_SigOutputFile*>(output.get()));
  EXPECT_EQ(0, output->Init(&params));
  EXPECT_TRUE(capture.Has("KEL_SigOutputFile::Init - Text report file name is missing"));
  // Init() has failed, so there is no file to write to and Start() must refuse.
  EXPECT_EQ(0, output->Start());
  EXPECT_TRUE(capture.Has("KEL_SigOutputFile::Start: invalid data file."));
  params.AddField("save_text_report", (dir / "no/folder.txt").c_str());
  EXPECT_EQ(0, output->Init(&params));
  EXPECT_TRUE(capture.Has("Cannot create file - " + (dir / "no/folder.txt")));

  // A failed write of the text report ends its thread.
  params.SetField("save_text_report", (dir / "full.txt").c_str());
  ASSERT_EQ(1, output->Init(&params));
  TaskPool pool;
  KEL_SigTaskQueue input(8);
  output->SetInputQueue(&input);
  output->SetOutputQueue(&pool.done);
  ASSERT_EQ(1, output->Start());
  // A second Start() is refused while the first thread is still running.
  EXPECT_EQ(0, output->Start());
  EXPECT_TRUE(capture.Has("KEL_SigOutputFile::Start: already running."));
  KEL_FileTask* task = pool.Take();
  // A failed task with a stored size above 0 is a missing file, so the output has a path to write
  // and meets the armed fault.
  task->Reset(KEL_FileTaskKind::kSigFailed);
  task->SetSize(4);
  task->SetStatus(1);
  task->SetFullName("/gone");
  // Armed before the task is queued, because the running thread may take the task at once.
  KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC);
  input.PutData(task);
  // Nothing here calls Stop(), so the thread can end only because its write failed. The fault is
  // cleared once it has ended.
  ASSERT_TRUE(WaitFor([&] { return output->Wait(0) == 1; }));
  KEL_FaultDisarmAll();
  EXPECT_TRUE(capture.Has("Unable to write signature data file."));
  // The task is still handed on after the failed write, but its change is not counted.
  EXPECT_EQ(1u, pool.Drain().size());
  EXPECT_EQ(0u, output->GetChangedFiles());
}

}  // namespace
