#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "core/classify/KEL_ClsResultsClass.h"
#include "core/classify/KEL_ClsManagerW.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_QuorPathHash.h"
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

}  // namespace test_cls_streams
