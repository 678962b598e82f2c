// Hazard rows of the paths that delete or move scanned files: delete (with
// and without wiping), cleanup from a saved scan, the copy engine's move,
// the classification MOVE, and the actions on a finished report (the
// classification window's processor, the duplicate actions).
// - A tree of hard-linked names goes whole, as rm -rf takes it; a wiping
//   run overwrites each such file once, through its last name, never while
//   another name outside the run still shows it. A move takes such a file
//   once and says which name it left.
// - A file rewritten between the scan and the action (another file under
//   its name, or the same file grown or with another modification time) is
//   never deleted, wiped, copied, moved or linked, and the run says so.
// - What every move keeps of a file (mode, owner, nanosecond times, an ACL
//   entry, a user attribute), on one file system and onto another.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/classify/KEL_ClsManagerW.h"
#include "core/cleanup/KEL_ClupManager.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelManager.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/delete/KEL_DelWorker.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/fileops/KEL_CopyWorker.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_FileWiper.h"
#include "core/tasks/KEL_Operation.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"
#include "platform/sys/KEL_System.h"
#include "tests/core/clsrun/ClsRunFixture.h"
#include "tests/core/duplicates/DupTreeFixture.h"
#include "tests/gui/clsproc/ClsProcFixture.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/Acl.h"
#include "tests/support/BindMount.h"
#include "tests/support/TestEnv.h"

using qrxsafety::LogText;
using qrxsafety::RunToEnd;

namespace test_delete_move_hazards {

namespace fs = std::filesystem;
using Node = std::pair<uint64_t, uint64_t>;

// Wipes begun, per file (device, inode): a wipe's first pass counts once.
std::mutex g_wipeMutex;
std::map<Node, int> g_wipes;

void CountWipe(void*, const char* path, uint32_t pass, uint32_t) {
  struct stat st {};
  if (pass != 0 || ::lstat(path, &st) != 0) return;
  std::lock_guard<std::mutex> lock(g_wipeMutex);
  ++g_wipes[{st.st_dev, st.st_ino}];
}

Node NodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino};
}

struct Outcome {
  uint32_t status = 99;
  uint32_t errors = 0;
  uint32_t deleted = 0;
  std::string log;
};

class DeleteHazards : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(g_wipeMutex);
    g_wipes.clear();
    KEL_SetWipePassHook(&CountWipe, nullptr);
  }
  void TearDown() override {
    KEL_SetWipePassHook(nullptr, nullptr);
    KEL_DelWorker::SetBeforeDeleteHook(nullptr);
  }

  std::string Write(const std::string& relative, const std::string& content) {
    return work.WriteFile(relative, content);
  }
  void Link(const std::string& from, const std::string& to) {
    ASSERT_EQ(::link((work / from).c_str(), (work / to).c_str()), 0) << to << strerror(errno);
  }

  Outcome RunDelete(const std::string& input, bool wipe, int workers) {
    KEL_DelOperation op(&user);
    op.GetProcessOptions()->SetDoWipe(wipe ? 1 : 0);
    op.GetProcessOptions()->SetWipeMode(0);
    auto engine = std::make_unique<KEL_DelManager>(&product, &user);
    params.Clear();
    params.AddField("workers", static_cast<int32_t>(workers));
    KEL_List<uint32_t> d, f;
    d.AddItem(KEL_INPUT_DIRECTORY, input.c_str());
    EXPECT_EQ(engine->Init(&params, &op, &d, &f), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return Outcome{engine->GetProcessStatus(), engine->GetErrorFiles(),
                   engine->GetDeletedFiles(), LogText(engine.get())};
  }

  qrxtest::TempDir work;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_ConfigObj params{"Params"};
};

// Pairs in one folder and across folders, a file of three names, a
// read-only pair and a FIFO: every name goes, the input too, as rm -rf
// leaves it; a wiping run wipes each file once. A file with a name outside
// the input loses its inside name only, is never wiped, and the run says so.
TEST_F(DeleteHazards, AHardLinkedTreeGoesWholeAndEachFileIsWipedOnce) {
  struct Row {
    bool wipe;
    int workers;
  };
  for (const Row& row : {Row{false, 1}, Row{false, 4}, Row{true, 1}, Row{true, 4}}) {
    SCOPED_TRACE(std::string(row.wipe ? "wipe" : "delete") + " with " +
                 std::to_string(row.workers) + " workers");
    const std::string tag = std::string(row.wipe ? "w" : "d") + std::to_string(row.workers);
    const std::string in = "in" + tag;
    std::filesystem::create_directories(work / (in + "/b/deep"));
    Write(in + "/a/p1", "pair in one folder");
    Link(in + "/a/p1", in + "/a/p2");
    Write(in + "/a/q1", "pair across folders");
    Link(in + "/a/q1", in + "/b/q2");
    Write(in + "/t1", "three names");
    Link(in + "/t1", in + "/a/t2");
    Link(in + "/t1", in + "/b/deep/t3");
    Write(in + "/b/r1", "read-only pair");
    Link(in + "/b/r1", in + "/b/r2");
    ASSERT_EQ(::chmod((work / (in + "/b/r1")).c_str(), 0444), 0);
    Write(in + "/single", "one name");
    ASSERT_EQ(::mkfifo((work / (in + "/a/fifo")).c_str(), 0644), 0);
    Write("outside" + tag + "/kept", "also shown outside");
    Link("outside" + tag + "/kept", in + "/b/kept");
    std::map<std::string, Node> nodes;
    for (const char* rel : {"/a/p1", "/a/q1", "/t1", "/b/r1", "/single"})
      nodes[rel] = NodeOf(work / (in + rel));
    const Node outside = NodeOf(work / ("outside" + tag + "/kept"));
    {
      // Nodes of an earlier row's files may be given out again.
      std::lock_guard<std::mutex> lock(g_wipeMutex);
      g_wipes.clear();
    }

    const Outcome o = RunDelete(work / in, row.wipe, row.workers);

    EXPECT_NE(::access((work / in).c_str(), F_OK), 0)
        << "every name and folder went:\n" << o.log;
    EXPECT_EQ(o.deleted, 12u) << o.log;
    EXPECT_EQ(qrxtest::ReadFile(work / ("outside" + tag + "/kept")), "also shown outside");
    std::lock_guard<std::mutex> lock(g_wipeMutex);
    for (const auto& [rel, node] : nodes) {
      EXPECT_EQ(g_wipes[node], row.wipe ? 1 : 0) << rel << " wiped once, through its last name";
    }
    EXPECT_EQ(g_wipes[outside], 0) << "data another name shows is never overwritten";
    if (row.wipe) {
      EXPECT_NE(o.log.find("File Not Wiped - the file has other hard links | " + (work / in) +
                           "/b/kept"),
                std::string::npos)
          << o.log;
      // Only that name: the names of files wiped through another are no
      // failure.
      EXPECT_EQ(std::count(o.log.begin(), o.log.end(), '\n'), 1) << o.log;
      EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.log;
      EXPECT_GT(o.errors, 0u) << "the logged name is counted";
    } else {
      EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.log;
      EXPECT_EQ(o.errors, 0u) << o.log;
      EXPECT_EQ(o.log, "");
    }
  }
}

// The file the hook rewrites, and how.
enum class Rewrite { kOtherInode, kOtherSize, kOtherTime };
std::atomic<Rewrite> g_rewrite{Rewrite::kOtherInode};
std::string g_victim;  // its full path, set before the run
std::atomic<bool> g_rewritten{false};

// Rewrites `path` as `how` says: another file renamed over it, data
// appended, or only its modification time set.
void RewriteFile(const std::string& path, Rewrite how) {
  switch (how) {
    case Rewrite::kOtherInode: {
      const std::string temp = path + ".new";
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "NEW DATA", 8), 8);
      ::close(fd);
      ASSERT_EQ(::rename(temp.c_str(), path.c_str()), 0);
      break;
    }
    case Rewrite::kOtherSize: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, " MORE", 5), 5);
      ::close(fd);
      break;
    }
    case Rewrite::kOtherTime: {
      const struct timespec times[2] = {{1200000000, 1}, {1200000000, 1}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      break;
    }
  }
}

// What a rewritten "old data" file holds after `how`.
std::string RewrittenContent(Rewrite how) {
  switch (how) {
    case Rewrite::kOtherInode: return "NEW DATA";
    case Rewrite::kOtherSize: return "old data MORE";
    case Rewrite::kOtherTime: return "old data";
  }
  return "";
}

void RewriteVictim(const KEL_FileTask* task) {
  if (g_victim != task->GetFullName() || g_rewritten.exchange(true)) return;
  RewriteFile(g_victim, g_rewrite.load());
}

// A file rewritten after the scan saw it and before the worker acts on it
// stays, with its new content (never wiped), and the run ends with errors;
// the rest of the tree goes. Also for a file of two names, whose change
// time alone may move.
// A folder named through a link with a trailing "/" (one or two workers,
// wiping or not): its folder's files go and the link stays, as rm -r
// leaves a twin of it, and the link's removal is refused as no folder, the
// one error of the run; the folder it leads to is no input to remove.
TEST_F(DeleteHazards, AFolderNamedThroughALinkLosesItsFilesAndTheLinkIsNoFolder) {
  int n = 0;
  for (const bool wipe : {false, true}) {
    for (const int workers : {1, 2}) {
      SCOPED_TRACE(std::string(wipe ? "wiping, " : "") + std::to_string(workers) + " workers");
      const std::string at = "lk" + std::to_string(n++);
      for (const std::string side : {"/sel", "/twin"}) {
        Write(at + side + "/real/r", "r");
        Write(at + side + "/real/sub/s", "s");
        ASSERT_EQ(::symlink("real", (work / (at + side + "/lin")).c_str()), 0);
      }
      const std::string twin = work / (at + "/twin");
      const std::string command = "rm -r '" + twin + "/lin/' 2>/dev/null";
      ASSERT_NE(std::system(command.c_str()), 0) << "rm refuses the link as no folder";

      const Outcome o = RunDelete(work / (at + "/sel/lin") + "/", wipe, workers);
      const std::string lin = work / (at + "/sel/lin");
      EXPECT_EQ(o.log, "Cannot Delete Directory (Not a directory) | " + lin + "\n");
      EXPECT_EQ(o.errors, 1u) << o.log;
      EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.log;
      // What is left, by name and kind (times differ between the twins).
      auto left = [](const std::string& root) {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root))
          names.insert(entry.path().string().substr(root.size()) +
                       (entry.is_symlink() ? " link" : entry.is_directory() ? " dir" : " file"));
        return names;
      };
      EXPECT_EQ(left(work / (at + "/sel")), left(twin));
      struct stat st {};
      EXPECT_EQ(::lstat(lin.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
  }
}

TEST_F(DeleteHazards, AFileRewrittenBetweenScanAndDeleteIsLeftAndCounted) {
  struct Row {
    const char* name;
    Rewrite rewrite;
    bool wipe;
    bool linked;
  };
  const Row rows[] = {
      {"other inode", Rewrite::kOtherInode, false, false},
      {"other size", Rewrite::kOtherSize, false, false},
      {"other time", Rewrite::kOtherTime, false, false},
      {"other inode, wiped", Rewrite::kOtherInode, true, false},
      {"other size, wiped", Rewrite::kOtherSize, true, false},
      {"other time, wiped", Rewrite::kOtherTime, true, false},
      {"other size, two names", Rewrite::kOtherSize, false, true},
      {"other time, two names, wiped", Rewrite::kOtherTime, true, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string in = "rw" + std::to_string(n++);
    Write(in + "/before", "goes");
    Write(in + "/sub/victim.txt", "old data");
    if (row.linked) Link(in + "/sub/victim.txt", in + "/other-name");
    Write(in + "/sub/after", "goes too");
    g_victim = work / (in + "/sub/victim.txt");
    g_rewrite = row.rewrite;
    g_rewritten = false;
    KEL_DelWorker::SetBeforeDeleteHook(&RewriteVictim);

    const Outcome o = RunDelete(work / in, row.wipe, 2);
    KEL_DelWorker::SetBeforeDeleteHook(nullptr);

    ASSERT_TRUE(g_rewritten.load()) << "the rewrite never came";
    EXPECT_EQ(qrxtest::ReadFile(g_victim), RewrittenContent(row.rewrite));
    EXPECT_NE(o.log.find("Cannot Delete File (Error Accessing File) | " + g_victim),
              std::string::npos)
        << o.log;
    EXPECT_GT(o.errors, 0u);
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.log;
    EXPECT_NE(::access((work / (in + "/before")).c_str(), F_OK), 0) << "the rest goes";
    EXPECT_NE(::access((work / (in + "/sub/after")).c_str(), F_OK), 0) << "the rest goes";
  }
}

// --- cleanup from a saved scan ------------------------------------------------

// The cleanup task "Temporary Files" (system folder 3, every file, with
// subfolders) is pointed at one folder of the test; the other system
// folders are missing, so their tasks find nothing.
std::string g_cleanupFolder;
int CleanupFolderOf(uint32_t id, std::string* folder) {
  if (id != 3) return 0;
  *folder = g_cleanupFolder;
  return 1;
}

class CleanupHazards : public DeleteHazards {
 protected:
  void TearDown() override {
    KEL_SetSysDirectoryHook(nullptr);
    DeleteHazards::TearDown();
  }

  // Scans `input` and saves the scan, runs `between` (the scan is acted on
  // later), loads it into a new manager and cleans, wiping or not.
  Outcome RunCleanup(const std::string& input, bool wipe, const std::function<void()>& between) {
    g_cleanupFolder = input;
    KEL_SetSysDirectoryHook(&CleanupFolderOf);
    const std::string state = work / ("cleanup" + std::to_string(++m_runs) + ".state");
    {
      auto scan = std::make_unique<KEL_ClupManager>(&product, &user);
      EXPECT_EQ(scan->Init(&params, KEL_CLUP_MODE_SCAN), 1);
      EXPECT_EQ(scan->StartProcess(), 1);
      EXPECT_TRUE(RunToEnd(scan.get()));
      for (auto& task : scan->GetTaskList()) task->SetSelected(1);
      // The choice to wipe travels in the saved state.
      scan->SetWipeMode(wipe ? 1 : 0, 0);
      EXPECT_EQ(scan->SaveState(state.c_str()), 1);
    }
    between();
    auto engine = std::make_unique<KEL_ClupManager>(&product, &user);
    EXPECT_EQ(engine->Init(&params, KEL_CLUP_MODE_CLEANUP), 1);
    EXPECT_EQ(engine->LoadState(state.c_str()), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return Outcome{engine->GetProcessStatus(), engine->GetErrorFiles(), engine->GetTotalFiles(),
                   LogText(engine.get())};
  }

  int m_runs = 0;
};

// A file rewritten after the scan is left with its new content, never
// wiped, and counted; the others go.
TEST_F(CleanupHazards, AFileRewrittenBetweenScanAndCleanupIsLeftAndCounted) {
  int n = 0;
  for (const Rewrite how : {Rewrite::kOtherInode, Rewrite::kOtherSize, Rewrite::kOtherTime}) {
    for (const bool wipe : {false, true}) {
      const std::string in = "clrw" + std::to_string(n++);
      SCOPED_TRACE(in);
      Write(in + "/before", "goes");
      const std::string victim = Write(in + "/sub/victim.txt", "old data");
      Write(in + "/sub/after", "goes too");

      const Outcome o = RunCleanup(work / in, wipe, [&] { RewriteFile(victim, how); });

      EXPECT_EQ(qrxtest::ReadFile(victim), RewrittenContent(how)) << o.log;
      EXPECT_NE(o.log.find("Delete Error (") , std::string::npos) << o.log;
      EXPECT_NE(o.log.find(" | " + victim + "\n"), std::string::npos) << o.log;
      EXPECT_EQ(o.errors, 1u) << o.log;
      EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.log;
      EXPECT_NE(::access((work / (in + "/before")).c_str(), F_OK), 0) << "the rest goes";
      EXPECT_NE(::access((work / (in + "/sub/after")).c_str(), F_OK), 0) << "the rest goes";
    }
  }
}

// A wiping cleanup over pairs inside its folder and a name of an outside
// file: every inside name goes, each pair's data is wiped once, the outside
// name keeps its data and the name that could not be wiped is logged.
TEST_F(CleanupHazards, AWipingCleanupWipesAPairOnceAndNeverAnOutsideName) {
  std::filesystem::create_directories(work / "cl/b");
  Write("cl/a/p1", "pair in one folder");
  Link("cl/a/p1", "cl/a/p2");
  Write("cl/a/q1", "pair across folders");
  Link("cl/a/q1", "cl/b/q2");
  Write("cl/single", "one name");
  Write("cloutside/kept", "also shown outside");
  Link("cloutside/kept", "cl/b/kept");
  std::map<std::string, Node> nodes;
  for (const char* rel : {"cl/a/p1", "cl/a/q1", "cl/single"}) nodes[rel] = NodeOf(work / rel);
  const Node outside = NodeOf(work / "cloutside/kept");

  const Outcome o = RunCleanup(work / "cl", true, [] {});

  for (const char* rel : {"cl/a/p1", "cl/a/p2", "cl/a/q1", "cl/b/q2", "cl/single", "cl/b/kept"})
    EXPECT_NE(::access((work / rel).c_str(), F_OK), 0) << rel << "\n" << o.log;
  EXPECT_EQ(qrxtest::ReadFile(work / "cloutside/kept"), "also shown outside");
  {
    std::lock_guard<std::mutex> lock(g_wipeMutex);
    for (const auto& [rel, node] : nodes) EXPECT_EQ(g_wipes[node], 1) << rel << " wiped once";
    EXPECT_EQ(g_wipes[outside], 0) << "data another name shows is never overwritten";
  }
  EXPECT_EQ(o.log, "File Not Wiped - the file has other hard links | " + (work / "cl/b/kept") + "\n");
  // The name is gone, as asked, but its data was neither wiped nor freed.
  EXPECT_EQ(o.errors, 1u) << o.log;
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.log;
}

// --- the classification MOVE -----------------------------------------------------

// The hook's file of the classification run: rewritten once, when the
// worker comes to act on it (its status read, before the move).
void RewriteVictimBeforeMove(const KEL_FileTask* task) {
  if (task->GetPendingStatus()) return;  // the first call reads the status
  RewriteVictim(task);
}

class ClassifyMoveHazards : public clsrun::ClsRunTest {
 protected:
  void TearDown() override {
    KEL_ClsManagerW::SetBeforeActionHook(nullptr);
    clsrun::ClsRunTest::TearDown();
  }
  // The destination on this disk, or on a tmpfs mounted for the row.
  std::string Dest(bool across, const std::string& name) {
    const std::string dest = dest_.path() + "/" + name;
    EXPECT_EQ(::mkdir(dest.c_str(), 0755), 0);
    if (across) {
      m_mounts.push_back(std::make_unique<qrxtest::TmpfsMount>(dest));
      EXPECT_TRUE(m_mounts.back()->ok()) << std::strerror(m_mounts.back()->err());
    }
    return dest;
  }
  uint32_t Move(KEL_ClsManager* engine, const std::string& dest) {
    return Run(engine, Operation(clsrun::kManual, 3, 2, dest), {src_.path()});
  }
  static std::string Data(const std::string& dest) { return dest + "/Docs/Data"; }

  std::vector<std::unique_ptr<qrxtest::TmpfsMount>> m_mounts;
};

// A file rewritten between the walk and the move stays where it is, with
// its new content, counted and logged; the rest moves.
TEST_F(ClassifyMoveHazards, AFileRewrittenBetweenScanAndMoveIsLeftAndCounted) {
  int n = 0;
  for (const Rewrite how : {Rewrite::kOtherInode, Rewrite::kOtherSize, Rewrite::kOtherTime}) {
    for (const bool across : {false, true}) {
      const std::string name = "rw" + std::to_string(n++);
      SCOPED_TRACE(name + (across ? " across file systems" : " on one file system"));
      src_.WriteFile(name + "/before.dat", "moves");
      g_victim = src_.WriteFile(name + "/sub/victim.dat", "old data");
      src_.WriteFile(name + "/sub/after.dat", "moves too");
      g_rewrite = how;
      g_rewritten = false;
      const std::string dest = Dest(across, name);
      KEL_ClsManager engine(&product_, user_.get());
      KEL_ClsManagerW::SetBeforeActionHook(&RewriteVictimBeforeMove);
      const uint32_t status = Move(&engine, dest);
      KEL_ClsManagerW::SetBeforeActionHook(nullptr);

      ASSERT_TRUE(g_rewritten.load()) << "the rewrite never came";
      EXPECT_EQ(status, KEL_STATE_COMPLETED_ERRORS);
      EXPECT_EQ(Read(g_victim), RewrittenContent(how));
      EXPECT_EQ(LogLines(&engine), (std::vector<std::string>{
                                       "Source File Changed Since It Was Scanned, Not Processed | " +
                                       g_victim}));
      EXPECT_EQ(engine.GetErrorFiles(), 1u);
      EXPECT_EQ(Tree(Data(dest)), (std::set<std::string>{"after.dat", "before.dat"}));
      EXPECT_FALSE(fs::exists(src_.path() + "/" + name + "/before.dat"));
      // Nothing of src_ left but the rewritten file and its folders.
      for (const std::string& f : Tree(src_.path() + "/" + name)) EXPECT_EQ(f, "sub/victim.dat");
      // The next row's walk must not see this one's leftovers.
      fs::remove_all(src_.path() + "/" + name);
    }
  }
}

// A hard-linked pair in two folders of the tree: the file moves once, under
// the name the run reached first, and the other name, which still shows it
// where it was, is logged and counted; on one file system the moved name
// is the very file (one inode, two names).
TEST_F(ClassifyMoveHazards, AHardLinkedPairMovesOnceAndTheNameLeftIsLogged) {
  for (const bool across : {false, true}) {
    const std::string name = across ? "across" : "same";
    SCOPED_TRACE(name);
    const std::string a = src_.WriteFile(name + "/a/pair.dat", "linked data");
    const std::string b = src_.path() + "/" + name + "/b/pair2.dat";
    fs::create_directories(src_.path() + "/" + name + "/b");
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    src_.WriteFile(name + "/single.dat", "single");
    struct stat before {};
    ASSERT_EQ(::stat(a.c_str(), &before), 0);
    const std::string dest = Dest(across, name);
    KEL_ClsManager engine(&product_, user_.get());
    EXPECT_EQ(Move(&engine, dest), KEL_STATE_COMPLETED_ERRORS);

    const std::set<std::string> moved = Tree(Data(dest));
    ASSERT_EQ(moved.size(), 2u) << testing::PrintToString(moved);
    EXPECT_EQ(moved.count("single.dat"), 1u);
    const bool aMoved = moved.count("pair.dat") != 0;
    const std::string left = aMoved ? b : a;
    const std::string went = aMoved ? a : b;
    EXPECT_FALSE(fs::exists(went));
    EXPECT_EQ(Read(left), "linked data");
    const std::string there = Data(dest) + "/" + (aMoved ? "pair.dat" : "pair2.dat");
    EXPECT_EQ(Read(there), "linked data");
    EXPECT_EQ(LogLines(&engine),
              (std::vector<std::string>{"Not Moved: Hard Link of " + went + " | " + left}));
    EXPECT_EQ(engine.GetErrorFiles(), 1u);
    struct stat now {};
    ASSERT_EQ(::stat(there.c_str(), &now), 0);
    if (!across) {
      EXPECT_EQ(now.st_ino, before.st_ino) << "a rename, not a copy";
    }
    fs::remove_all(src_.path() + "/" + name);
  }
}

// --- the copy engine's move -------------------------------------------------------

class CopyMoveHazards : public DeleteHazards {
 protected:
  void TearDown() override {
    KEL_CopyWorker::SetBeforeSourceCheckHook(nullptr);
    DeleteHazards::TearDown();
  }
};

// A file rewritten between the walk and its move stays, with its new
// content, and is counted; nothing of it reaches the destination; the rest
// moves. On one disk the destination already holds the input's folder, so
// the move goes file by file rather than in one rename.
TEST_F(CopyMoveHazards, AFileRewrittenBetweenScanAndMoveIsLeftAndCounted) {
  int n = 0;
  std::vector<std::unique_ptr<qrxtest::TmpfsMount>> mounts;
  for (const Rewrite how : {Rewrite::kOtherInode, Rewrite::kOtherSize, Rewrite::kOtherTime}) {
    for (const bool across : {false, true}) {
      const std::string name = "mv" + std::to_string(n++);
      SCOPED_TRACE(name + (across ? " across disks" : " on one disk"));
      const std::string in = name + "/in";
      Write(in + "/before", "moves");
      g_victim = Write(in + "/sub/victim.txt", "old data");
      Write(in + "/sub/after", "moves too");
      const std::string dest = work / (name + "/dest");
      ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
      if (across) {
        mounts.push_back(std::make_unique<qrxtest::TmpfsMount>(dest));
        ASSERT_TRUE(mounts.back()->ok()) << std::strerror(mounts.back()->err());
      }
      ASSERT_EQ(::mkdir((dest + "/in").c_str(), 0755), 0);
      g_rewrite = how;
      g_rewritten = false;
      KEL_CopyWorker::SetBeforeSourceCheckHook(&RewriteVictim);
      KEL_CopyOperation op(&user);
      op.GetProcessOptions()->SetDoMove(1);
      op.GetProcessOptions()->SetStreamCount(2);
      auto engine = std::make_unique<KEL_CopyManager>(nullptr, &user);
      ASSERT_EQ(engine->Init(&op, nullptr, {work / in}, {}, dest.c_str()), 1);
      ASSERT_EQ(engine->StartProcess(), 1);
      EXPECT_TRUE(RunToEnd(engine.get()));
      KEL_CopyWorker::SetBeforeSourceCheckHook(nullptr);
      const std::string log = LogText(engine.get());

      ASSERT_TRUE(g_rewritten.load()) << "the rewrite never came\n" << log;
      EXPECT_EQ(qrxtest::ReadFile(g_victim), RewrittenContent(how)) << log;
      EXPECT_NE(log.find(" | " + g_victim + "\n"), std::string::npos) << log;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
      EXPECT_EQ(engine->GetErrorFiles(), 1u) << log;
      EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS) << log;
      EXPECT_NE(::access((dest + "/in/sub/victim.txt").c_str(), F_OK), 0) << "never copied";
      EXPECT_EQ(qrxtest::ReadFile(dest + "/in/before"), "moves");
      EXPECT_EQ(qrxtest::ReadFile(dest + "/in/sub/after"), "moves too");
      EXPECT_NE(::access((work / (in + "/before")).c_str(), F_OK), 0) << "the rest moved";
      EXPECT_NE(::access((work / (in + "/sub/after")).c_str(), F_OK), 0) << "the rest moved";
    }
  }
}

// --- what every move keeps ---------------------------------------------------------

std::string Xattr(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
}

// The classification window's processor moves a private file on one file
// system and onto another (a tmpfs): mode, owner, nanosecond times, an ACL
// entry and a user attribute go with it, as mv keeps them, and the run is
// a plain success.
TEST(MoveMetadata, TheWindowProcessorsMoveKeepsWhatMvKeeps) {
  for (const bool across : {false, true}) {
    SCOPED_TRACE(across ? "across file systems" : "on one file system");
    clsproc::ClsReportTree tree;
    const std::string source = tree.Tree("private/secret.dat");
    clsproc::WriteAt(source, "secret");
    const std::string acl = qrxtest::OneUserAcl(4323);
    ASSERT_EQ(::setxattr(source.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << std::strerror(errno);
    ASSERT_EQ(::setxattr(source.c_str(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
    ASSERT_EQ(::chown(source.c_str(), 4321, 4322), 0);
    const struct timespec times[2] = {{1000000000, 5}, {1100000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(source.c_str(), &before), 0);
    const std::string aclBefore = Xattr(source, "system.posix_acl_access");
    tree.Classify(source);

    const std::string dest = tree.dir() / "dest";
    ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
    std::unique_ptr<qrxtest::TmpfsMount> mount;
    if (across) {
      mount = std::make_unique<qrxtest::TmpfsMount>(dest);
      ASSERT_TRUE(mount->ok()) << std::strerror(mount->err());
    }
    KEL_ClsOperation op(nullptr);
    clsproc::SetUpOperation(&op, KEL_CLS_PROCESS_MOVE, dest, 2);
    tagKEL_CLS_SELECT select;
    clsproc::SelectGroups(&select, {tree.Group("All")});
    KEL_ClsPreviewProc proc(nullptr, nullptr);
    ASSERT_EQ(proc.Init(&op, tree.report(), &select), 1);
    clsproc::RunToEnd(&proc);

    EXPECT_EQ(proc.GetProcessStatus(), KEL_STATE_COMPLETED)
        << testing::PrintToString(clsproc::LogLines(&proc));
    const std::string moved = dest + "/All/Any/secret.dat";
    struct stat after {};
    ASSERT_EQ(::stat(moved.c_str(), &after), 0);
    EXPECT_FALSE(clsproc::Exists(source));
    EXPECT_EQ(qrxtest::ReadFile(moved), "secret");
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4322u);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Xattr(moved, "system.posix_acl_access"), aclBefore);
    EXPECT_EQ(Xattr(moved, "user.note"), "kept");
    if (!across) {
      EXPECT_EQ(after.st_ino, before.st_ino) << "a rename, not a copy";
    }
  }
}

// --- actions on a finished report -------------------------------------------------

// The window processor acts on a report's file rewritten since the scan
// recorded it: never deleted, copied, moved or linked, its new content
// kept, counted and logged; the other file of the selection is processed.
TEST(ReportActionHazards, TheWindowProcessorLeavesAFileRewrittenSinceTheScan) {
  struct Mode {
    const char* name;
    uint32_t mode;
    bool across;
  };
  const Mode modes[] = {{"delete", 6, false},
                        {"copy", KEL_CLS_PROCESS_COPY, false},
                        {"move", KEL_CLS_PROCESS_MOVE, false},
                        {"move across file systems", KEL_CLS_PROCESS_MOVE, true},
                        {"move and link", KEL_CLS_PROCESS_MOVE_AND_LINK, false}};
  for (const Mode& m : modes) {
    for (const Rewrite how : {Rewrite::kOtherInode, Rewrite::kOtherSize, Rewrite::kOtherTime}) {
      SCOPED_TRACE(std::string(m.name) + " / " + RewrittenContent(how));
      clsproc::ClsReportTree tree;
      const std::string victim = tree.Tree("private/victim.dat");
      clsproc::WriteAt(victim, "old data");
      tree.Classify(victim, true);
      RewriteFile(victim, how);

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
      clsproc::SelectGroups(&select, {tree.Group("All")});
      KEL_ClsPreviewProc proc(nullptr, nullptr);
      ASSERT_EQ(proc.Init(&op, tree.report(), &select), 1);
      clsproc::RunToEnd(&proc);

      const std::vector<std::string> lines = clsproc::LogLines(&proc);
      EXPECT_EQ(qrxtest::ReadFile(victim), RewrittenContent(how));
      EXPECT_FALSE(clsproc::IsLink(victim));
      ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
      EXPECT_NE(lines[0].find("Source File Changed Since It Was Scanned, Not Processed | " + victim),
                std::string::npos)
          << lines[0];
      EXPECT_EQ(proc.GetErrorFiles(), 1u);
      EXPECT_EQ(proc.GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS) << proc.GetStatusString();
      EXPECT_FALSE(clsproc::Exists(dest + "/All/Any/victim.dat")) << "nothing of it written";
      // The other file of the class went its way.
      const bool removes = m.mode != KEL_CLS_PROCESS_COPY;
      EXPECT_EQ(clsproc::Exists(tree.Tree("misc/other.dat")) && !clsproc::IsLink(tree.Tree("misc/other.dat")),
                !removes);
    }
  }
}

// The duplicate actions on a duplicate rewritten since the search recorded
// it (another file of the same length under its name, grown, or only its
// time changed): never deleted, linked or moved, its new content kept,
// counted and logged; the kept original stays as it was.
TEST(ReportActionHazards, DuplicateActionsLeaveADuplicateRewrittenSinceTheSearch) {
  struct Action {
    const char* name;
    uint32_t type;
    bool across;
  };
  const Action actions[] = {{"delete", KEL_DUP_ACTION_DELETE, false},
                            {"link", KEL_DUP_ACTION_LINK, false},
                            {"move to", KEL_DUP_ACTION_MOVE_TO, false},
                            {"move to another file system", KEL_DUP_ACTION_MOVE_TO, true}};
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  for (const Action& a : actions) {
    for (const Rewrite how : {Rewrite::kOtherInode, Rewrite::kOtherSize, Rewrite::kOtherTime}) {
      SCOPED_TRACE(std::string(a.name) + " / " + RewrittenContent(how));
      qrxtest::TempDir work;
      const std::string keep = work.WriteFile("keep/f.dat", "old data");
      const std::string dup = work.WriteFile("a/f.dat", "old data");
      duptree::SetTime(keep, 1500000000);
      duptree::SetTime(dup, 1600000000);
      const std::string dest = work / "dest";
      ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
      std::unique_ptr<qrxtest::TmpfsMount> mount;
      if (a.across) {
        mount = std::make_unique<qrxtest::TmpfsMount>(dest);
        ASSERT_TRUE(mount->ok()) << std::strerror(mount->err());
      }
      KEL_DupReport report{&product, &user};
      duptree::Select(duptree::AddSet(&report, {keep, dup}), a.type,
                      a.type == KEL_DUP_ACTION_MOVE_TO ? dest : "");
      report.UpdateSelectedCounters();
      RewriteFile(dup, how);

      KEL_DupActionProc engine(&product, &user);
      ASSERT_EQ(engine.Init(&report, nullptr), 1);
      ASSERT_EQ(engine.StartProcess(), 1);
      ASSERT_TRUE(qrxtest::WaitForEnd(&engine, 60000));
      engine.StopProcess(0);
      const std::string log = LogText(&engine);

      EXPECT_EQ(qrxtest::ReadFile(dup), RewrittenContent(how)) << log;
      EXPECT_FALSE(clsproc::IsLink(dup));
      EXPECT_EQ(NodeOf(dup) == NodeOf(keep), false) << "never made a link of the original";
      EXPECT_EQ(qrxtest::ReadFile(keep), "old data");
      EXPECT_FALSE(clsproc::Exists(dest + "/f.dat")) << "nothing of it moved";
      EXPECT_EQ(log, "Duplicate File Has Changed | " + dup + "\n");
      EXPECT_EQ(engine.GetErrorFiles(), 1u) << log;
      EXPECT_EQ(engine.GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS) << log;
    }
  }
}

}  // namespace test_delete_move_hazards
