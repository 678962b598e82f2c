// One run gives every file once: inputs that overlap, a directory link from
// one input into another, and a second path to the same folder, in every
// scanner mode and with one or eight workers; the directory scout counts
// what the scanner submits; links to files come through as link entries.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_DirScout.h"
#include "core/pipeline/KEL_FileProcessor.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/file/KEL_File.h"
#include "platform/sync/KEL_Event.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/ScanRig.h"
#include "tests/support/TestEnv.h"

namespace test_scan_once {

constexpr uint32_t kPool = 64;

struct Task {
  std::string full;
  uint64_t size;
  uint32_t attributes;
  int link;
};

// Collects the tasks on the consumer threads.
struct Collected {
  std::mutex mutex;  // guards tasks
  std::vector<Task> tasks;
  static int Callback(unsigned long, KEL_FileTask* task, void* data) {
    auto* self = static_cast<Collected*>(data);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->tasks.push_back(
        Task{task->GetFullName(), task->GetSize(), task->GetAttributes(), task->IsLinkFile()});
    return 1;
  }
};

std::atomic<int> g_opens{0};
void CountOpen(void*, const char*) { g_opens.fetch_add(1); }

// root/in1: a.txt, sub/b.txt, sub/deeper/c.txt, dlink -> ../in2 (a
//   directory link into the sibling input), flink -> a.txt, dangling
// root/in2: m.txt, inner/n.txt
// root/alias -> in2: a second path to in2, as a bind mount gives
// Inputs: in1, in2, in1/sub (inside in1) and alias.
class ScanOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    user_.InitDefaultAdvancedOptions();
    for (const char* name : {"in1/a.txt", "in1/sub/b.txt", "in1/sub/deeper/c.txt", "in2/m.txt",
                             "in2/inner/n.txt"}) {
      regular_.push_back(dir_.WriteFile(name, std::string(std::strlen(name), 'x')));
    }
    ASSERT_EQ(symlink("../in2", (dir_ / "in1/dlink").c_str()), 0);
    ASSERT_EQ(symlink("a.txt", (dir_ / "in1/flink").c_str()), 0);
    ASSERT_EQ(symlink("no such file", (dir_ / "in1/dangling").c_str()), 0);
    ASSERT_EQ(symlink("in2", (dir_ / "alias").c_str()), 0);
    inputs_ = {dir_ / "in1", dir_ / "in2", dir_ / "in1/sub", dir_ / "alias"};
  }
  void TearDown() override { KEL_SetFileOpenHook(nullptr, nullptr); }

  // One engine-like run: scanner -> processor with `workers` consumers ->
  // free queue; the scanner has `workers` scan workers in parallel mode.
  std::vector<Task> Run(uint32_t mode, uint32_t workers, int follow, uint32_t parseFlags = 23) {
    user_.SetAdvancedOption("Process Directory Links and Junctions", follow);
    Collected collected;
    qrxtest::ScanRig rig;
    rig.pool = kPool;
    rig.mode = mode;
    rig.walkers = workers;
    rig.workers = workers;
    rig.parseFlags = parseFlags;
    rig.inputs = inputs_;
    rig.inputFiles = inputFiles_;
    rig.Run(&user_, &Collected::Callback, &collected, [&collected] {
      std::lock_guard<std::mutex> lock(collected.mutex);
      return collected.tasks.size();
    });
    return collected.tasks;
  }

  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  qrxtest::TempDir dir_;
  std::vector<std::string> regular_;
  std::vector<std::string> inputs_;
  std::vector<std::string> inputFiles_;
};

std::pair<uint64_t, uint64_t> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

TEST_F(ScanOnce, EveryFileOncePerRunInEveryModeAndTheScoutAgrees) {
  std::map<std::pair<uint64_t, uint64_t>, std::string> wanted;  // identity -> what
  for (const std::string& file : regular_) wanted[IdentityOf(file)] = file;
  for (const char* link : {"in1/flink", "in1/dangling"}) wanted[IdentityOf(dir_ / link)] = link;

  struct Case {
    uint32_t mode;
    uint32_t workers;
  } cases[] = {{0, 1}, {0, 8}, {1, 1}, {1, 8}};
  for (int follow : {0, 1}) {
    KEL_DirScout scout(24, follow);
    ASSERT_EQ(scout.Explore(inputs_, nullptr), 1);
    ASSERT_EQ(scout.GetReadyEvent()->Wait(20000), KEL_WAIT_SIGNALLED);
    for (const Case& c : cases) {
      SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.workers) +
                   " workers, follow links " + std::to_string(follow));
      std::vector<Task> tasks = Run(c.mode, c.workers, follow);
      std::map<std::pair<uint64_t, uint64_t>, std::vector<std::string>> seen;
      uint64_t bytes = 0;
      for (const Task& task : tasks) {
        seen[IdentityOf(task.full)].push_back(task.full);
        bytes += task.size;
      }
      for (const auto& [identity, what] : wanted) {
        auto found = seen.find(identity);
        ASSERT_NE(found, seen.end()) << what << " never submitted";
        EXPECT_EQ(found->second.size(), 1u)
            << what << " submitted as " << testing::PrintToString(found->second);
      }
      EXPECT_EQ(seen.size(), wanted.size()) << "nothing else is submitted";
      EXPECT_EQ(tasks.size(), wanted.size());
      EXPECT_EQ(scout.GetTotalFiles(), tasks.size());
      EXPECT_EQ(scout.GetTotalSpace(), bytes);
    }
  }
}

// Input files and folders that overlap: each file is one task, however
// many inputs reach it, whether the walk reads file status or not.
TEST_F(ScanOnce, InputFilesAndFoldersThatOverlapGiveEachFileOnce) {
  // A hard link of in1/a.txt in in2: one node, one file to every engine.
  ASSERT_EQ(::link((dir_ / "in1/a.txt").c_str(), (dir_ / "in2/hard.txt").c_str()), 0);
  struct Case {
    const char* what;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
  } cases[] = {
      {"file inside a folder input", {dir_ / "in1"}, {dir_ / "in1/a.txt", dir_ / "in1/sub/b.txt"}},
      {"the same file given twice", {}, {dir_ / "in1/a.txt", dir_ / "in1/a.txt", dir_ / "in1/sub/../a.txt"}},
      {"a folder and its parent", {dir_ / "in1/sub", dir_ / "in1"}, {}},
      {"hard link in another input folder", {dir_ / "in2"}, {dir_ / "in1/a.txt"}},
      {"link entry given and walked", {dir_ / "in1"}, {dir_ / "in1/flink", dir_ / "in1/a.txt"}},
  };
  for (const Case& c : cases) {
    inputs_ = c.dirs;
    inputFiles_ = c.files;
    // What should come: every node the inputs reach, each once.
    std::set<std::pair<uint64_t, uint64_t>> wanted;
    for (const std::string& file : c.files) wanted.insert(IdentityOf(file));
    for (const std::string& d : c.dirs) {
      for (const std::string& file : regular_) {
        if (file.rfind(d + "/", 0) == 0) wanted.insert(IdentityOf(file));
      }
      if (d == dir_ / "in1") {
        for (const char* link : {"in1/flink", "in1/dangling"}) wanted.insert(IdentityOf(dir_ / link));
      }
      if (d == dir_ / "in2") wanted.insert(IdentityOf(dir_ / "in2/hard.txt"));
    }
    for (uint32_t flags : {23u, 0u}) {
      for (auto [mode, workers] : {std::pair<uint32_t, uint32_t>{0, 1}, {1, 8}}) {
        SCOPED_TRACE(std::string(c.what) + ", flags " + std::to_string(flags) + ", mode " +
                     std::to_string(mode) + ", " + std::to_string(workers) + " workers");
        std::vector<Task> tasks = Run(mode, workers, 0, flags);
        std::map<std::pair<uint64_t, uint64_t>, std::vector<std::string>> seen;
        for (const Task& task : tasks) seen[IdentityOf(task.full)].push_back(task.full);
        for (const auto& [identity, names] : seen) {
          EXPECT_EQ(names.size(), 1u) << testing::PrintToString(names);
          EXPECT_EQ(wanted.count(identity), 1u) << testing::PrintToString(names);
        }
        EXPECT_EQ(seen.size(), wanted.size());
      }
    }
    KEL_DirScout scout(24, 0);
    ASSERT_EQ(scout.Explore(c.dirs, &c.files), 1);
    ASSERT_EQ(scout.GetReadyEvent()->Wait(20000), KEL_WAIT_SIGNALLED);
    EXPECT_EQ(scout.GetTotalFiles(), wanted.size()) << c.what << ": the scout counts as the scanner gives";
  }
}

TEST_F(ScanOnce, LinksToFilesAreLinkEntriesNeverOpened) {
  g_opens.store(0);
  KEL_SetFileOpenHook(&CountOpen, nullptr);
  inputs_ = {dir_ / "in1"};
  std::vector<Task> tasks = Run(0, 1, 1);
  EXPECT_EQ(g_opens.load(), 0) << "the scanner opens no file";
  std::map<std::string, Task> byName;
  for (const Task& task : tasks) byName[task.full.substr(task.full.rfind('/') + 1)] = task;
  for (const char* name : {"flink", "dangling"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(byName.count(name), 1u);
    const Task& task = byName[name];
    struct stat own {};
    ASSERT_EQ(::lstat((dir_ / "in1/" + name).c_str(), &own), 0);
    EXPECT_EQ(task.link, 1);
    EXPECT_TRUE(task.attributes & KEL_FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_FALSE(task.attributes & KEL_FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(task.size, static_cast<uint64_t>(own.st_size)) << "its own size, never the target's";
  }
  EXPECT_EQ(byName["a.txt"].link, 0);

  // The scout counts a link entry with its own size, also as an input file.
  std::vector<std::string> files = {dir_ / "in1/flink", dir_ / "in1/a.txt"};
  KEL_DirScout scout(24, 0);
  ASSERT_EQ(scout.Explore({}, &files), 1);
  ASSERT_EQ(scout.GetReadyEvent()->Wait(20000), KEL_WAIT_SIGNALLED);
  EXPECT_EQ(scout.GetTotalFiles(), 2u);
  EXPECT_EQ(scout.GetTotalSpace(), std::strlen("a.txt") + std::strlen("in1/a.txt"));
}

}  // namespace
