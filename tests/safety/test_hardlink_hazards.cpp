// Hazard rows of files with several names (hard links) in the paths that
// move, delete or clean them:
// - a move across file systems takes a file's second name only while the
//   file is still what was copied for its first: one rewritten in place
//   (same length, its modification time put back) between the two moves,
//   right after the first name went too, is left with its new bytes and
//   the run says so;
// - the classification window's processor, which lists one name per file,
//   tells each name of a deleted or moved file it leaves behind, ends with
//   errors and counts no space another name still holds;
// - a cleanup never counts as cleaned a file another name outside its
//   folder still shows, wiping or not, and ends with errors.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/classify/KEL_ClsPreviewProc.h"
#include "core/cleanup/KEL_ClupManager.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/fileops/KEL_CopyWorker.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sys/KEL_System.h"
#include "platform/time/KEL_Clock.h"
#include "tests/gui/clsproc/ClsProcFixture.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/BindMount.h"
#include "tests/support/TestEnv.h"

namespace test_hardlink_hazards {

using qrxsafety::LogText;

// --- the copy engine's move across file systems -----------------------------------

// The names of the pair; the one still there once the other has moved is
// rewritten in place just before it is checked.
std::mutex g_pairMutex;
std::vector<std::string> g_pair;
std::string g_second;  // the name rewritten
std::atomic<bool> g_rewritten{false};
const std::string kOld = "old bytes of the pair";
const std::string kNew = "NEW BYTES OF THE PAIR";

// Writes the new bytes over the old ones (same length) and puts the file's
// times back: only its change time tells. It waits a little first, so the
// change time differs from one an unlink just set.
void RewriteInPlace(const std::string& name) {
  KEL_Sleep(30);
  struct stat before {};
  ASSERT_EQ(::stat(name.c_str(), &before), 0);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, kNew.data(), kNew.size(), 0), static_cast<ssize_t>(kNew.size()));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

void RewriteSecondName(const KEL_FileTask* task) {
  const std::string name = task->GetFullName();
  std::lock_guard<std::mutex> lock(g_pairMutex);
  if (g_pair.empty() || (name != g_pair[0] && name != g_pair[1]) || g_rewritten.load()) return;
  const std::string other = name == g_pair[0] ? g_pair[1] : g_pair[0];
  if (qrxsafety::Exists(other)) return;  // the first name has not moved yet
  RewriteInPlace(name);
  g_second = name;
  g_rewritten = true;
}

// The pair's two names below in/ (a/pair.dat first) and a single file.
void MakePair(const qrxtest::TempDir& work, std::string* a, std::string* b) {
  *a = work.WriteFile("in/a/pair.dat", kOld);
  *b = work / "in/b/pair2.dat";
  std::filesystem::create_directories(work / "in/b");
  ASSERT_EQ(::link(a->c_str(), b->c_str()), 0);
  work.WriteFile("in/single.dat", "single");
}

// Runs `op` with one worker over `in` into `dest`, `hook` called before
// each source check; the engine, ended.
std::unique_ptr<KEL_CopyManager> RunWithSourceHook(KEL_QuorConfigUser* user, KEL_CopyOperation* op,
                                                   const std::string& in, const std::string& dest,
                                                   void (*hook)(const KEL_FileTask* task)) {
  op->GetProcessOptions()->SetStreamCount(1);
  KEL_CopyWorker::SetBeforeSourceCheckHook(hook);
  auto engine = std::make_unique<KEL_CopyManager>(nullptr, user);
  EXPECT_EQ(engine->Init(op, nullptr, {in}, {}, dest.c_str()), 1);
  EXPECT_EQ(engine->StartProcess(), 1);
  EXPECT_TRUE(qrxsafety::RunToEnd(engine.get()));
  KEL_CopyWorker::SetBeforeSourceCheckHook(nullptr);
  return engine;
}

// Writes the new bytes into the pair's other name right after the first
// name of the pair was removed, before anything reads the file's status
// again: the change time recorded after the removal already holds the write.
void RewriteAfterFirstRemoved(const KEL_FileTask* task) {
  const std::string name = task->GetFullName();
  std::lock_guard<std::mutex> lock(g_pairMutex);
  if (g_pair.empty() || (name != g_pair[0] && name != g_pair[1]) || g_rewritten.load()) return;
  const std::string other = name == g_pair[0] ? g_pair[1] : g_pair[0];
  const int fd = ::open(other.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat before {};
  ASSERT_EQ(::fstat(fd, &before), 0);
  ASSERT_EQ(::pwrite(fd, kNew.data(), kNew.size(), 0), static_cast<ssize_t>(kNew.size()));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  g_second = other;
  g_rewritten = true;
}

// A file of two names, moved across file systems by one worker, is
// rewritten in place (same length, modification time put back) after its
// first name moved, before the other name is checked or right the moment
// the first name is gone (the change time recorded then already holds the
// write): the other name is never linked to the copy of the old bytes nor
// removed; it stays with the new bytes, logged and counted.
TEST(HardLinkHazards, AMoveAcrossDisksLeavesASecondNameRewrittenAfterTheFirstMoved) {
  const struct {
    const char* when;
    void (*rewrite)(const KEL_FileTask*);
    bool afterRemoval;  // the hook after a source name went, else before a source check
  } rows[] = {{"before the second name is checked", &RewriteSecondName, false},
              {"right after the first name went", &RewriteAfterFirstRemoved, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.when);
    qrxtest::TempDir work;
    KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
    KEL_QuorConfigUser user{&product};
    std::string a, b;
    MakePair(work, &a, &b);
    const std::string dest = work / "dest";
    ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
    qrxtest::TmpfsMount mount(dest);
    ASSERT_TRUE(mount.ok()) << std::strerror(mount.err());
    {
      std::lock_guard<std::mutex> lock(g_pairMutex);
      g_pair = {a, b};
      g_second.clear();
      g_rewritten = false;
    }
    if (row.afterRemoval)
      KEL_CopyWorker::SetAfterSourceRemovedHook(row.rewrite);
    else
      KEL_CopyWorker::SetBeforeSourceCheckHook(row.rewrite);
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(1);
    op.GetProcessOptions()->SetStreamCount(1);
    auto engine = std::make_unique<KEL_CopyManager>(nullptr, &user);
    ASSERT_EQ(engine->Init(&op, nullptr, {work / "in"}, {}, dest.c_str()), 1);
    ASSERT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(qrxsafety::RunToEnd(engine.get()));
    KEL_CopyWorker::SetBeforeSourceCheckHook(nullptr);
    KEL_CopyWorker::SetAfterSourceRemovedHook(nullptr);
    const std::string log = LogText(engine.get());

    ASSERT_TRUE(g_rewritten.load()) << "the rewrite never came\n" << log;
    const std::string second = g_second;
    const std::string first = second == a ? b : a;
    const std::string firstThere = dest + "/in" + first.substr((work / "in").size());
    const std::string secondThere = dest + "/in" + second.substr((work / "in").size());
    EXPECT_EQ(qrxtest::ReadFile(second), kNew) << "the new bytes stay where they are\n" << log;
    EXPECT_FALSE(qrxsafety::Exists(secondThere)) << "never linked to the old copy\n" << log;
    EXPECT_FALSE(qrxsafety::Exists(first));
    EXPECT_EQ(qrxtest::ReadFile(firstThere), kOld);
    EXPECT_EQ(qrxtest::ReadFile(dest + "/in/single.dat"), "single");
    EXPECT_EQ(log, "Source File Changed During Copy | " + second + "\n");
    EXPECT_EQ(engine->GetErrorFiles(), 1u) << log;
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS) << log;
  }
}

// A copy of a file of two names: once the first name's copy is in place,
// the destination folder holding it is renamed away and a link to an
// outside folder with a file of the same name put there. The second name
// is never linked to that outside file, not even for a moment (its change
// time and link count stay), and is copied on its own.
std::string g_destOfFirst;  // the destination of the name copied first
std::string g_outsideFolder, g_asideFolder;
std::atomic<bool> g_folderSwapped{false};

void SwapFolderOfFirstCopy(const KEL_FileTask* task) {
  const std::string name = task->GetFullName();
  std::lock_guard<std::mutex> lock(g_pairMutex);
  if (g_pair.empty() || g_folderSwapped.load()) return;
  for (size_t i = 0; i < 2; ++i) {
    if (name != g_pair[1 - i]) continue;
    const std::string there = g_destOfFirst + g_pair[i].substr(g_pair[i].rfind("/in/") + 3);
    if (!qrxsafety::Exists(there)) return;  // the other name is not copied yet
    const std::string folder = there.substr(0, there.rfind('/'));
    if (::rename(folder.c_str(), g_asideFolder.c_str()) == 0 &&
        ::symlink(g_outsideFolder.c_str(), folder.c_str()) == 0)
      g_folderSwapped = true;
  }
}

TEST(HardLinkHazards, ASecondNameIsNeverLinkedThroughASwappedDestinationFolder) {
  qrxtest::TempDir work;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  std::string a, b;
  MakePair(work, &a, &b);
  const std::string dest = work / "dest";
  ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
  // The outside folder holds a file under each name the pair has.
  const std::string outsideA = work.WriteFile("outside/pair.dat", "outside a");
  const std::string outsideB = work.WriteFile("outside/pair2.dat", "outside b");
  struct stat beforeA {}, beforeB {};
  ASSERT_EQ(::stat(outsideA.c_str(), &beforeA), 0);
  ASSERT_EQ(::stat(outsideB.c_str(), &beforeB), 0);
  {
    std::lock_guard<std::mutex> lock(g_pairMutex);
    g_pair = {a, b};
    g_destOfFirst = dest + "/in";
    g_outsideFolder = work / "outside";
    g_asideFolder = work / "aside";
    g_folderSwapped = false;
  }
  KEL_CopyOperation op(&user);
  auto engine = RunWithSourceHook(&user, &op, work / "in", dest, &SwapFolderOfFirstCopy);
  {
    std::lock_guard<std::mutex> lock(g_pairMutex);
    g_pair.clear();
  }
  const std::string log = LogText(engine.get());
  ASSERT_TRUE(g_folderSwapped.load()) << "the swap never came\n" << log;
  for (const auto& [path, before] : {std::pair{outsideA, beforeA}, std::pair{outsideB, beforeB}}) {
    SCOPED_TRACE(path);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "given another name meanwhile";
  }
  EXPECT_EQ(qrxtest::ReadFile(outsideA), "outside a");
  EXPECT_EQ(qrxtest::ReadFile(outsideB), "outside b");
}

// The same pair rewritten in place while its first name's copy is checked
// (after the copy read it, before that name is removed): neither name goes,
// both keep the new bytes, each is logged and counted; the complete copy of
// the first stays, as for a file of one name.
TEST(HardLinkHazards, AMoveAcrossDisksLeavesAPairRewrittenBeforeItsFirstNameWent) {
  qrxtest::TempDir work;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  std::string a, b;
  MakePair(work, &a, &b);
  const std::string dest = work / "dest";
  ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
  qrxtest::TmpfsMount mount(dest);
  ASSERT_TRUE(mount.ok()) << std::strerror(mount.err());
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetDoMove(1);
  op.GetProcessOptions()->SetDoVerify(1);
  op.GetProcessOptions()->SetStreamCount(1);
  auto engine = std::make_unique<KEL_CopyManager>(nullptr, &user);
  std::atomic<bool> rewritten{false};
  ASSERT_EQ(engine->Init(&op, nullptr, {work / "in"}, {}, dest.c_str()), 1);
  engine->SetBeforeVerifyHook([&](const char* temp) {
    // The copy of the pair's first name is the one holding the old bytes.
    if (qrxtest::ReadFile(temp) != kOld || rewritten.exchange(true)) return;
    RewriteInPlace(a);
  });
  ASSERT_EQ(engine->StartProcess(), 1);
  EXPECT_TRUE(qrxsafety::RunToEnd(engine.get()));
  const std::string log = LogText(engine.get());

  ASSERT_TRUE(rewritten.load()) << log;
  for (const std::string& name : {a, b}) {
    EXPECT_EQ(qrxtest::ReadFile(name), kNew) << name << "\n" << log;
    EXPECT_NE(log.find("Source File Changed During Copy | " + name + "\n"), std::string::npos)
        << log;
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_EQ(qrxtest::ReadFile(dest + "/in/single.dat"), "single");
  EXPECT_EQ(engine->GetErrorFiles(), 2u) << log;
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS) << log;
}

// --- the classification window's processor ----------------------------------------

// The window's DELETE and MOVE (on one file system and across) of the class
// holding a file whose second name the report does not list (the run
// records one name per file) and a file whose second name lies outside the
// scanned folder: the listed names go; the inside name left is logged
// against the name that went and counted; the run ends with errors; space
// another name still holds is not counted as deleted.
TEST(HardLinkHazards, TheWindowProcessorTellsEachNameOfAFileItLeaves) {
  struct Mode {
    const char* name;
    uint32_t mode;
    bool across;
    const char* told;
  };
  const Mode modes[] = {{"delete", 6, false, "Not Deleted"},
                        {"move", KEL_CLS_PROCESS_MOVE, false, "Not Moved"},
                        {"move across file systems", KEL_CLS_PROCESS_MOVE, true, "Not Moved"}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    clsproc::ClsReportTree tree;
    const std::string listed = tree.Tree("private/h.dat");
    clsproc::WriteAt(listed, std::string(3000, 'h'));
    tree.Classify(listed, true);
    const std::string held = tree.Tree("private/o.dat");
    clsproc::WriteAt(held, std::string(7000, 'o'));
    tree.Classify(held, true);
    // The names the report does not list.
    const std::string second = tree.Tree("t/h2.dat");
    std::filesystem::create_directories(tree.Tree("t"));
    ASSERT_EQ(::link(listed.c_str(), second.c_str()), 0);
    const std::string outside = tree.dir() / "outside.dat";
    ASSERT_EQ(::link(held.c_str(), outside.c_str()), 0);

    const std::string dest = tree.dir() / "dest";
    ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
    std::unique_ptr<qrxtest::TmpfsMount> mount;
    if (m.across) {
      mount = std::make_unique<qrxtest::TmpfsMount>(dest);
      ASSERT_TRUE(mount->ok()) << std::strerror(mount->err());
    }
    KEL_ClsOperation op(nullptr);
    clsproc::SetUpOperation(&op, m.mode, dest, 2);
    tagKEL_CLS_SELECT select;
    clsproc::SelectClasses(&select, tree.Group("All"), {tree.Class("Any")});
    KEL_ClsPreviewProc proc(nullptr, nullptr);
    ASSERT_EQ(proc.Init(&op, tree.report(), &select), 1);
    clsproc::RunToEnd(&proc);

    const std::vector<std::string> lines = clsproc::LogLines(&proc);
    EXPECT_EQ(lines, std::vector<std::string>{"8 " + std::string(m.told) + ": Hard Link of " +
                                              listed + " | " + second});
    EXPECT_EQ(proc.GetErrorFiles(), 1u);
    EXPECT_EQ(proc.GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS) << proc.GetStatusString();
    EXPECT_FALSE(clsproc::Exists(listed));
    EXPECT_FALSE(clsproc::Exists(held));
    EXPECT_EQ(qrxtest::ReadFile(second), std::string(3000, 'h'));
    EXPECT_EQ(qrxtest::ReadFile(outside), std::string(7000, 'o'));
    if (m.mode == 6) {
      // Only misc/other.dat (5000 bytes) was freed.
      EXPECT_EQ(proc.GetProcessedSpace(), 5000u);
    } else {
      EXPECT_EQ(qrxtest::ReadFile(dest + "/All/Any/h.dat"), std::string(3000, 'h'));
    }
  }
}

// --- cleanup --------------------------------------------------------------------

// The cleanup task "Temporary Files" (system folder 3) is pointed at one
// folder of the test; the other system folders are missing.
std::string g_cleanupFolder;
int CleanupFolderOf(uint32_t id, std::string* folder) {
  if (id != 3) return 0;
  *folder = g_cleanupFolder;
  return 1;
}

// A cleanup, wiping and not, of a folder holding a single file, a pair of
// names inside it and a second name of a file outside it: its scan counts
// what the run can free (the pair once, not the file outside); every name
// in the folder goes; the pair counts once with its bytes; the file outside
// keeps its data, is not counted as cleaned, is logged and is an error.
TEST(HardLinkHazards, ACleanupNeverCountsAFileAnotherNameStillHolds) {
  for (const bool wipe : {false, true}) {
    SCOPED_TRACE(wipe ? "wiping" : "not wiping");
    qrxtest::TempDir work;
    KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
    KEL_QuorConfigUser user{&product};
    KEL_ConfigObj params{"Params"};
    work.WriteFile("cl/single", std::string(5, 's'));
    const std::string p1 = work.WriteFile("cl/a/p1", std::string(200, 'p'));
    ASSERT_EQ(::link(p1.c_str(), (work / "cl/p2").c_str()), 0);
    const std::string kept = work.WriteFile("outside/kept", std::string(100000, 'k'));
    const std::string inside = work / "cl/kept";
    ASSERT_EQ(::link(kept.c_str(), inside.c_str()), 0);

    g_cleanupFolder = work / "cl";
    KEL_SetSysDirectoryHook(&CleanupFolderOf);
    const std::string state = work / "cleanup.state";
    {
      auto scan = std::make_unique<KEL_ClupManager>(&product, &user);
      ASSERT_EQ(scan->Init(&params, KEL_CLUP_MODE_SCAN), 1);
      ASSERT_EQ(scan->StartProcess(), 1);
      EXPECT_TRUE(qrxsafety::RunToEnd(scan.get()));
      // What the run can free: the pair once, nothing the outside name holds.
      EXPECT_EQ(scan->GetTotalFiles(), 2u);
      EXPECT_EQ(scan->GetTotalSpace(), 205u);
      for (auto& task : scan->GetTaskList()) task->SetSelected(1);
      scan->SetWipeMode(wipe ? 1 : 0, 0);
      uint64_t found = 0;
      for (auto& task : scan->GetTaskList()) found += task->GetFoundSpace();
      EXPECT_EQ(found, 205u);
      ASSERT_EQ(scan->SaveState(state.c_str()), 1);
    }
    auto engine = std::make_unique<KEL_ClupManager>(&product, &user);
    ASSERT_EQ(engine->Init(&params, KEL_CLUP_MODE_CLEANUP), 1);
    ASSERT_EQ(engine->LoadState(state.c_str()), 1);
    uint64_t loaded = 0;
    for (auto& task : engine->GetTaskList()) loaded += task->GetFoundSpace();
    EXPECT_EQ(loaded, 205u) << "as the scan found it";
    ASSERT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(qrxsafety::RunToEnd(engine.get()));
    KEL_SetSysDirectoryHook(nullptr);
    const std::string log = LogText(engine.get());

    for (const char* rel : {"cl/single", "cl/a/p1", "cl/p2", "cl/kept"})
      EXPECT_FALSE(qrxsafety::Exists(work / rel)) << rel << "\n" << log;
    EXPECT_EQ(qrxtest::ReadFile(kept), std::string(100000, 'k'));
    EXPECT_EQ(log, std::string(wipe ? "File Not Wiped" : "Space Not Freed") +
                       " - the file has other hard links | " + inside + "\n");
    EXPECT_EQ(engine->GetTotalFiles(), 2u) << "the single file and the pair, once";
    EXPECT_EQ(engine->GetTotalSpace(), 205u) << "nothing the outside name holds";
    EXPECT_EQ(engine->GetErrorFiles(), 1u) << log;
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS) << log;
    EXPECT_EQ(std::string(engine->GetStatusString()), "Cleanup Completed With Errors");
  }
}

}  // namespace test_hardlink_hazards
