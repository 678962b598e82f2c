#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "core/classify/KEL_ClsResultsClass.h"
#include "core/classify/KEL_ClsManagerW.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_QuorPathHash.h"
#include "core/report/KEL_UserInfo.h"
#include "core/report/KEL_UserList.h"
#include "tests/core/clsrun/ClsRunFixture.h"

namespace test_cls_streams {

using clsrun::ClsRunTest;

// What a run leaves: totals, per class its count and bytes and the full
// names of its kept files.
struct Outcome {
  uint32_t files = 0, errors = 0;
  uint64_t space = 0;
  std::map<std::string, std::pair<uint32_t, uint64_t>> classes;
  std::map<std::string, std::set<std::string>> kept;
  bool operator==(const Outcome&) const = default;
};

Outcome ReadOutcome(KEL_ClsManager* engine) {
  Outcome out;
  out.files = engine->GetTotalFiles();
  out.errors = engine->GetErrorFiles();
  out.space = engine->GetTotalSpace();
  KEL_ClsReport* report = engine->GetClsReport();
  for (auto* node = report->GetResultsModule()->GetClassList()->GetHead(); node;
       node = node->GetNext()) {
    KEL_ClsResultsClass* cls = node->GetItem();
    out.classes[cls->GetClassNameA()] = {cls->GetFileCount(), cls->GetTotalSize()};
    for (auto* f = cls->GetFilePool()->GetHead(); f; f = f->GetNext()) {
      const char* dir = report->GetPathHash()->GetPath(f->GetItem()->dirId);
      out.kept[cls->GetClassNameA()].insert(std::string(dir ? dir : "?") + "/" +
                                            f->GetItem()->name);
    }
  }
  return out;
}

// More files than the run keeps tasks in flight, over folders of a few
// sizes: every stream count gives the same totals, classes and kept files,
// and an engine run twice counts each run alone.
TEST_F(ClsRunTest, ManyFilesGiveOneOutcomeWhateverTheStreamsAndRunsOfOneEngine) {
  const char* const exts[] = {"txt", "dat", "bin", ""};
  uint64_t bytes = 0;
  const int count = 1500;
  for (int i = 0; i < count; ++i) {
    const std::string name = "d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3) + "/f" +
                             std::to_string(i) + (*exts[i % 4] ? "." : "") + exts[i % 4];
    const std::string body(static_cast<size_t>(i % 50), 'x');
    src_.WriteFile(name, body);
    bytes += body.size();
  }
  Outcome first;
  for (uint32_t streams : {1u, 8u, 3u}) {
    SCOPED_TRACE(streams);
    KEL_ClsManager engine(&product_, user_.get());
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      ASSERT_EQ(Run(&engine, Operation(clsrun::kByExt, 0, streams), {src_.path()}), 1u);
      const Outcome outcome = ReadOutcome(&engine);
      EXPECT_EQ(outcome.files, static_cast<uint32_t>(count));
      EXPECT_EQ(outcome.space, bytes);
      EXPECT_EQ(outcome.errors, 0u);
      size_t kept = 0;
      for (const auto& [name, files] : outcome.kept) kept += files.size();
      EXPECT_EQ(kept, static_cast<size_t>(count));
      if (first.files == 0) first = outcome;
      EXPECT_TRUE(outcome == first);
    }
  }
}

// Changes the tree between the walk and the worker: "gone.txt" is removed,
// "folder.dat" becomes a folder.
void ChangeBeforeTheWorker(const KEL_FileTask* task) {
  const std::string name = task->GetFileName();
  if (name == "gone.txt" || name == "folder.dat") ::unlink(task->GetFullName());
  if (name == "folder.dat") ::mkdir(task->GetFullName(), 0755);
}

// A report run from one walk has its workers read each file's status: a
// file removed, or replaced by a folder, after the walk listed it is still
// counted, as a file that could not be read (no size, no class, an error
// in the log), and the run does not read as plain success; the files
// around it come out as always, whatever the streams.
TEST_F(ClsRunTest, AFileGoneOrNoLongerAFileWhenTheWorkerReadsItIsCountedAsAnError) {
  const std::string kept[] = {"a.txt", "sub/b.dat", "sub/c"};
  uint64_t bytes = 0;
  for (const std::string& name : kept) {
    src_.WriteFile(name, "content of " + name);
    bytes += std::strlen("content of ") + name.size();
  }
  for (uint32_t streams : {1u, 8u}) {
    SCOPED_TRACE(streams);
    src_.WriteFile("gone.txt", "soon removed");
    src_.WriteFile("sub/folder.dat", "soon a folder");
    KEL_ClsManager engine(&product_, user_.get());
    KEL_ClsManagerW::SetBeforeActionHook(&ChangeBeforeTheWorker);
    const uint32_t status = Run(&engine, Operation(clsrun::kByExt, 0, streams), {src_.path()});
    KEL_ClsManagerW::SetBeforeActionHook(nullptr);
    EXPECT_NE(status, 0xFFFFu);
    EXPECT_NE(engine.GetStatusString(), "Operation Successfully Completed");
    const Outcome outcome = ReadOutcome(&engine);
    EXPECT_EQ(outcome.files, 5u);
    EXPECT_EQ(outcome.errors, 2u);
    EXPECT_EQ(outcome.space, bytes);
    const std::map<std::string, std::set<std::string>> classified = {
        {"TXT Files", {src_.path() + "/a.txt"}},
        {"DAT Files", {src_.path() + "/sub/b.dat"}},
        {"NOEXT Files", {src_.path() + "/sub/c"}}};
    EXPECT_EQ(outcome.kept, classified);
    std::set<std::string> logged;
    for (const std::string& line : LogLines(&engine)) {
      if (line.find("File Access Error") != std::string::npos) logged.insert(line);
    }
    EXPECT_EQ(logged, (std::set<std::string>{"File Access Error | " + src_.path() + "/gone.txt",
                                             "File Access Error | " + src_.path() +
                                                 "/sub/folder.dat"}))
        << ::testing::PrintToString(LogLines(&engine));
    ::rmdir((src_.path() + "/sub/folder.dat").c_str());
  }
}

// A worker hands its task back before the report takes the file: every kept
// entry still carries its own folder, name, size, identity and owner, under
// each class it fell in, whatever the streams and the walk, with more files
// than a worker gathers before it hands them over.
TEST_F(ClsRunTest, EveryKeptFileCarriesItsOwnFactsWhateverTheStreamsAndTheWalk) {
  Install("Run Twice",
          "<match>2</match><class name='Notes'><rules><extension>TXT</extension></rules></class>"
          "<class name='Texts'><rules><extension>TXT</extension></rules></class>"
          "<class name='Data'><rules><extension>DAT</extension></rules></class>"
          "<group name='Docs'><class>Notes</class><class>Texts</class></group>"
          "<group name='Other'><class>Data</class></group>");
  const int count = 700;
  std::set<std::string> texts, data;
  uint64_t textBytes = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = "d" + std::to_string(i % 5) + "/" +
                             (i % 7 == 0 ? "a rather longer folder name/" : "") + "f" +
                             std::to_string(i) + (i % 2 ? ".txt" : ".dat");
    src_.WriteFile(name, std::string(static_cast<size_t>(i % 40), 'x'));
    (i % 2 ? texts : data).insert(src_.path() + "/" + name);
    if (i % 2) textBytes += static_cast<uint64_t>(i % 40);
  }
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string owner = pw->pw_name;
  for (uint32_t mode : {0u, 1u}) {
    for (uint32_t streams : {1u, 8u}) {
      SCOPED_TRACE("scan mode " + std::to_string(mode) + ", " + std::to_string(streams) +
                   " streams");
      KEL_ClsManager engine(&product_, user_.get());
      KEL_ClsOperation op = Operation("Run Twice", 0, streams);
      op.SetScanningMode(mode);
      KEL_List<uint32_t> inputs;
      inputs.AddItem(0, src_.path().c_str());
      ASSERT_EQ(engine.Init(nullptr, &inputs, nullptr, &op, 1), 1);
      ASSERT_EQ(engine.StartProcess(), 1);
      ASSERT_TRUE(qrxtest::WaitForEnd(&engine, 60000));
      engine.StopProcess(0);
      ASSERT_EQ(engine.GetProcessStatus(), 1u) << engine.GetStatusString();
      EXPECT_EQ(engine.GetTotalFiles(), static_cast<uint32_t>(count));
      KEL_ClsReport* report = engine.GetClsReport();
      std::map<std::string, std::set<std::string>> kept;
      for (auto* node = report->GetResultsModule()->GetClassList()->GetHead(); node;
           node = node->GetNext()) {
        KEL_ClsResultsClass* cls = node->GetItem();
        for (auto* f = cls->GetFilePool()->GetHead(); f; f = f->GetNext()) {
          const tagKEL_QUOR_FILE_EX& entry = *f->GetItem();
          const char* dir = report->GetPathHash()->GetPath(entry.dirId);
          const std::string path = std::string(dir ? dir : "?") + "/" + entry.name;
          kept[cls->GetClassNameA()].insert(path);
          struct stat st;
          ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
          EXPECT_EQ(entry.size, static_cast<uint64_t>(st.st_size)) << path;
          EXPECT_NE(entry.id.known, 0u) << path;
          EXPECT_EQ(entry.id.inode, static_cast<uint64_t>(st.st_ino)) << path;
          EXPECT_EQ(entry.id.device, static_cast<uint64_t>(st.st_dev)) << path;
          if (entry.id.known == 2) {
            EXPECT_EQ(entry.id.mtimeSec, static_cast<int64_t>(st.st_mtim.tv_sec)) << path;
            EXPECT_EQ(entry.id.mtimeNsec, static_cast<uint32_t>(st.st_mtim.tv_nsec)) << path;
          }
          KEL_UserInfo* user = nullptr;
          ASSERT_EQ(report->GetUserList()->GetUserInfo(entry.ownerId, &user), 1) << path;
          EXPECT_EQ(user->GetUserName(), owner) << path;
        }
      }
      EXPECT_EQ(kept["Notes"], texts);
      EXPECT_EQ(kept["Texts"], texts);
      EXPECT_EQ(kept["Data"], data);
      // The group counts a text file once under each of its classes.
      uint64_t space = 0;
      uint32_t files = 0;
      ASSERT_EQ(report->GetResultsModule()->GetResults("\x04" "Docs", "", &space, &files), 1);
      EXPECT_EQ(files, 2 * texts.size());
      EXPECT_EQ(space, 2 * textBytes);
    }
  }
}

// Arms a refused allocation once the workers have taken this many files:
// the report's next chunk of memory cannot be had, and the file whose record
// needed it cannot be added.
std::atomic<int> g_filesBeforeRefusal{0};
void RefuseMemoryLater(const KEL_FileTask*) {
  if (g_filesBeforeRefusal.fetch_sub(1) == 1) KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM, 1000000);
}

// A file the report cannot take ends the run, which does not read as plain
// success: it is counted as a file not processed, and nothing after it is
// counted, so the run's files are exactly those the report holds and those
// that failed (one per stream at most).
TEST_F(ClsRunTest, AFileTheReportCannotTakeEndsTheRunAndNothingAfterItIsCounted) {
  const int count = 2000;
  for (int i = 0; i < count; ++i)
    src_.WriteFile("d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt", "some text");
  for (uint32_t streams : {1u, 8u}) {
    SCOPED_TRACE(std::to_string(streams) + " streams");
    KEL_ClsManager engine(&product_, user_.get());
    g_filesBeforeRefusal = 300;
    KEL_ClsManagerW::SetBeforeActionHook(&RefuseMemoryLater);
    Run(&engine, Operation(clsrun::kByExt, 0, streams), {src_.path()});
    KEL_ClsManagerW::SetBeforeActionHook(nullptr);
    KEL_FaultDisarmAll();
    EXPECT_NE(engine.GetStatusString(), "Operation Successfully Completed");
    EXPECT_EQ(engine.GetAbortError(), 100);
    KEL_ClsResultsModule* results = engine.GetClsReport()->GetResultsModule();
    const uint32_t errors = engine.GetErrorFiles();
    EXPECT_GE(errors, 1u);
    EXPECT_LE(errors, streams);
    EXPECT_EQ(engine.GetTotalFiles(), results->GetTotalFiles() + errors);
    EXPECT_LT(results->GetTotalFiles(), static_cast<uint32_t>(count));
    KEL_ClsResultsClass* cls = nullptr;
    ASSERT_EQ(results->GetClass("TXT Files", &cls), 1);
    EXPECT_EQ(cls->GetFilePool()->GetCount(), results->GetTotalFiles());
  }
}

}  // namespace test_cls_streams
