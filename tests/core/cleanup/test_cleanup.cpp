// The disk cleaner over an injected folder table: what a scan lists, the
// selection counters, the state file between scan and cleanup, safe
// deletion (vanished files, folders swapped for links, wiping) and the
// Linux rule for the temporary folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/cleanup/KEL_ClupManager.h"
#include "core/cleanup/KEL_ClupTaskDir.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileWiper.h"
#include "core/tasks/KEL_Task.h"
#include "platform/sys/KEL_System.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

using qrxtest::ReadFile;
using qrxtest::ReportCapture;
using qrxtest::TempDir;

namespace {

// Maps a system folder id to a path. It is a global because the hook installed by Tree is a plain
// function that gets no context, so the table and the hook have to change together.
std::map<uint32_t, std::string> g_folders;

// Stands in for the system folder lookup. An id the table lacks returns 0 and leaves *folder
// untouched, which is how id 6 ends up without a task.
int FolderOf(uint32_t id, std::string* folder) {
  auto it = g_folders.find(id);
  if (it == g_folders.end()) return 0;
  *folder = it->second;
  return 1;
}

// lstat looks at the name itself, so a link counts as existing even when its target is gone. Links
// in the parent part of the path are still followed.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The fixture: one folder per system id but 6 (which the table then lacks),
// and an outside folder that links point at.
//   s0 Internet History: a.txt index.dat sub/b.txt
//   s1 Internet Cache:   index.dat c.bin (100 B)
//   s2 Internet Cookies: cookie.txt
//   s3 Temporary Files:  index.dat t1.tmp (10 B) deep/t2.tmp deep/t3.tmp
//                        to_dir -> out/dir  to_file -> out/target.txt
//   s4 Deleted Files:    files/x  info/x.trashinfo
//   s5 Firefox Cache:    (empty)
//   s7 Safari Cache:     a.db b.txt sub/c.db
//   s8 Google Earth:     dbCache.dat dbCache.idx other.dat
struct Tree {
  Tree() {
    dir.WriteFile("s0/a.txt", "a");
    dir.WriteFile("s0/index.dat", "i");
    dir.WriteFile("s0/sub/b.txt", "bb");
    dir.WriteFile("s1/index.dat", "i");
    dir.WriteFile("s1/c.bin", std::string(100, 'c'));
    dir.WriteFile("s2/cookie.txt", "cookie");
    dir.WriteFile("s3/index.dat", "i");
    dir.WriteFile("s3/t1.tmp", std::string(10, 't'));
    dir.WriteFile("s3/deep/t2.tmp", "t2");
    dir.WriteFile("s3/deep/t3.tmp", "t3");
    dir.WriteFile("s4/files/x", "x");
    dir.WriteFile("s4/info/x.trashinfo", "[Trash Info]");
    // WriteFile would leave a file behind, so the empty folder is made directly. Its task must
    // exist and find nothing.
    mkdir((dir / "s5").c_str(), 0700);
    dir.WriteFile("s7/a.db", "db");
    dir.WriteFile("s7/b.txt", "b");
    dir.WriteFile("s7/sub/c.db", "c");
    dir.WriteFile("s8/dbCache.dat", "d");
    dir.WriteFile("s8/dbCache.idx", "d");
    dir.WriteFile("s8/other.dat", "o");
    dir.WriteFile("out/target.txt", "target data");
    dir.WriteFile("out/dir/inner.txt", "inner data");
    // Both links sit in a folder that gets cleaned and use absolute targets, so any code that
    // follows them reaches the data ExpectOutsideIntact compares.
    EXPECT_EQ(symlink((dir / "out/dir").c_str(), (dir / "s3/to_dir").c_str()), 0);
    EXPECT_EQ(symlink((dir / "out/target.txt").c_str(), (dir / "s3/to_file").c_str()), 0);
    g_folders.clear();
    // The paths are built from the ids, 3 giving dir/s3 and so on. Leaving 6 out of this list is
    // what makes the Opera task missing.
    for (uint32_t id : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u}) g_folders[id] = dir / ("s" + std::to_string(id));
    KEL_SetSysDirectoryHook(&FolderOf);
  }
  // Removes the hook so that the CleanupFolders tests, which build no Tree, reach the real folder
  // lookup.
  ~Tree() { KEL_SetSysDirectoryHook(nullptr); }
  // Compares contents and not just existence, so data that was overwritten in place through a link
  // fails as well as data that was deleted.
  void ExpectOutsideIntact() const {
    EXPECT_EQ(ReadFile(dir / "out/target.txt"), "target data");
    EXPECT_EQ(ReadFile(dir / "out/dir/inner.txt"), "inner data");
  }
  TempDir dir;
};

// Each found file of `task`, relative to its folder, sorted.
std::vector<std::string> Found(const KEL_ClupTask* task) {
  std::vector<std::string> out;
  const std::string root = task->GetRootDirectory();
  for (const tagKEL_CLUP_FILE& file : task->GetFiles()) {
    std::string dir = task->GetPathTable().GetPath(file.dirId);
    // The root itself becomes an empty prefix. Below it, root.size() + 1 also drops the slash:
    // with root .../s3, the folder .../s3/deep gives "deep/" and the file reads "deep/t2.tmp".
    dir = dir.size() > root.size() ? dir.substr(root.size() + 1) + "/" : "";
    out.push_back(dir + file.name);
  }
  // Sorting makes the comparison independent of the order in which the folder was walked.
  std::sort(out.begin(), out.end());
  return out;
}

using qrxtest::RunToEnd;

// Joins each logged operation as "description | name" and sorts the lines, so a test can compare
// the whole log without relying on deletion order.
std::vector<std::string> LogLines(KEL_ClupManager* engine) {
  std::vector<std::string> lines;
  for (const KEL_ProcessOp& op : engine->GetProcessLog()->CopyOperationList())
    lines.push_back(std::string(op.GetDescription()) + " | " + op.GetName());
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Gives each test a fresh tree, a separate work folder for state files, and the configuration
// objects the managers point to. Managers live in the test bodies, so they are destroyed before
// these members.
class Cleanup : public ::testing::Test {
 protected:
  // Runs a complete scan and hands over the finished manager. The checks are EXPECT because a
  // gtest ASSERT can only be used in a function that returns void.
  std::unique_ptr<KEL_ClupManager> Scan() {
    auto engine = std::make_unique<KEL_ClupManager>(&product, &user);
    EXPECT_EQ(engine->Init(&params, KEL_CLUP_MODE_SCAN), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return engine;
  }
  // Saves the scan's state, loads it into a cleanup manager and runs it.
  std::unique_ptr<KEL_ClupManager> Clean(KEL_ClupManager* scan, const std::string& state,
                                         void (*between)(const Tree&) = nullptr) {
    EXPECT_EQ(scan->SaveState(state.c_str()), 1);
    // Saving empties the scan's task list, so a test has to read tasks and counters it needs from
    // the scan before calling Clean.
    EXPECT_TRUE(scan->GetTaskList().empty());
    // The callback runs after the list is saved and before it is loaded, which puts its changes in
    // the gap where a listed file can stop being what the scan saw.
    if (between) between(tree);
    auto engine = std::make_unique<KEL_ClupManager>(&product, &user);
    EXPECT_EQ(engine->Init(&params, KEL_CLUP_MODE_CLEANUP), 1);
    EXPECT_EQ(engine->LoadState(state.c_str()), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(engine.get()));
    return engine;
  }

  Tree tree;
  TempDir work;
  // product has to stay declared before user, whose initializer takes its address.
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_ConfigObj params{"Params"};
};

}  // namespace

TEST_F(Cleanup, ScanListsWhatMasksSubfoldersAndExceptionsSay) {
  auto engine = Scan();
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(engine->GetStatusString(), std::string("Scanning Successfully Completed"));
  ASSERT_EQ(engine->GetTaskList().size(), 8u);  // no folder for id 6
  EXPECT_EQ(engine->GetTask("Opera Cache"), nullptr);

  // Tells by task name what must be found, 14 files in all. The misses matter as much: index.dat
  // is left out of History and Cache, and Safari's b.txt and sub/c.db are not listed.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"Internet History", {"a.txt", "sub/b.txt"}},
      {"Internet Cache", {"c.bin"}},
      {"Internet Cookies", {"cookie.txt"}},
      // index.dat is listed here; folder links are not entered, the link
      // to a file is listed as the link.
      {"Temporary Files", {"deep/t2.tmp", "deep/t3.tmp", "index.dat", "t1.tmp", "to_file"}},
      {"Deleted Files", {"files/x", "info/x.trashinfo"}},
      {"Firefox Cache", {}},
      {"Safari Cache", {"a.db"}},
      {"Google Earth Cache", {"dbCache.dat", "dbCache.idx"}},
  };
  uint32_t files = 0;
  for (const auto& [name, list] : expected) {
    SCOPED_TRACE(name);
    const KEL_ClupTask* task = engine->GetTask(name.c_str());
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(Found(task), list);
    files += task->GetFoundFiles();
  }
  EXPECT_EQ(engine->GetTotalFiles(), files);
  // Only c.bin with its 100 bytes counts. The one-byte index.dat beside it would make this 101.
  EXPECT_EQ(engine->GetTask("Internet Cache")->GetFoundSpace(), 100u);

  // Sorted by found space, largest first.
  const auto& tasks = engine->GetTaskList();
  for (size_t i = 1; i < tasks.size(); ++i)
    EXPECT_GE(tasks[i - 1]->GetFoundSpace(), tasks[i]->GetFoundSpace());

  // Level 1 is preselected: level 0 and 1 tasks that found files.
  for (const auto& task : tasks) {
    SCOPED_TRACE(task->GetName());
    // A task without files stays unselected whatever its level, as the empty Firefox folder shows.
    const bool want = task->GetLevel() <= 1 && task->GetFoundFiles() > 0;
    EXPECT_EQ(task->GetSelected(), want ? 1 : 0);
  }
  EXPECT_EQ(engine->GetTask("Internet Cookies")->GetSelected(), 0);
  // The cookies task is the one task with files that is not preselected, and it holds one file, so
  // 13 of the 14 are selected.
  EXPECT_EQ(engine->GetSelectedFiles(), files - 1);
}

TEST_F(Cleanup, SelectLevelsAndManualSelectionGiveTheCounters) {
  auto engine = Scan();
  // Adds up files and space straight from the tasks that pick accepts, giving a figure to hold
  // against the manager's own counters.
  auto sums = [&](auto pick) {
    uint32_t files = 0;
    uint64_t space = 0;
    for (const auto& task : engine->GetTaskList()) {
      if (pick(*task)) {
        files += task->GetFoundFiles();
        space += task->GetFoundSpace();
      }
    }
    return std::make_pair(files, space);
  };
  for (uint32_t level : {0u, 1u, 2u}) {
    SCOPED_TRACE(level);
    // Sets the flags and refreshes the counters in one call, unlike SetSelected further down,
    // which needs UpdateSelectCounters after it.
    engine->SetSelectLevel(level);
    const auto want = sums([&](const KEL_ClupTask& t) { return t.GetLevel() <= level; });
    EXPECT_EQ(engine->GetSelectedFiles(), want.first);
    EXPECT_EQ(engine->GetSelectedSpace(), want.second);
    for (const auto& task : engine->GetTaskList()) {
      if (task->GetLevel() > level) {
        // A task within the level but without files falls through both branches, so its flag is
        // left unchecked here.
        EXPECT_EQ(task->GetSelected(), 0) << task->GetName();
      } else if (task->GetFoundFiles() > 0) {
        EXPECT_EQ(task->GetSelected(), 1) << task->GetName();
      }
    }
  }
  EXPECT_EQ(engine->GetTask("Internet Cookies")->GetSelected(), 1);

  // By hand: only the cookies and the trash.
  for (const auto& task : engine->GetTaskList()) task->SetSelected(0);
  engine->GetTask("Internet Cookies")->SetSelected(1);
  engine->GetTask("Deleted Files")->SetSelected(1);
  // Starts at a value no level here has, so the check below proves that the call wrote the result.
  uint32_t highest = 99;
  EXPECT_EQ(engine->UpdateSelectCounters(&highest), 1);
  EXPECT_EQ(highest, 2u);
  EXPECT_EQ(engine->GetSelectedFiles(), 3u);
  // The bytes of "cookie", "x" and "[Trash Info]", in that order.
  EXPECT_EQ(engine->GetSelectedSpace(), 6u + 1u + 12u);
  for (const auto& task : engine->GetTaskList()) task->SetSelected(0);
  EXPECT_EQ(engine->UpdateSelectCounters(&highest), 1);
  // With nothing selected the highest level drops to 0 and does not keep the 2 from the call
  // before.
  EXPECT_EQ(highest, 0u);
  EXPECT_EQ(engine->GetSelectedFiles(), 0u);
}

TEST_F(Cleanup, SaveLoadCleanDeletesOnlySelectedTasksAndNeverOutside) {
  auto scan = Scan();
  for (const auto& task : scan->GetTaskList()) task->SetSelected(0);
  // Temporary Files brings five files and Google Earth Cache two, the seven that the loaded
  // manager must report as selected.
  scan->GetTask("Temporary Files")->SetSelected(1);
  scan->GetTask("Google Earth Cache")->SetSelected(1);
  scan->UpdateSelectCounters(nullptr);
  const std::string state = work / "cleanup.state";

  // After the scan: one listed file vanishes, and a listed folder is
  // swapped for a link to an outside folder holding files of the same names.
  auto engine = Clean(scan.get(), state, [](const Tree& t) {
    ASSERT_EQ(unlink((t.dir / "s8/dbCache.idx").c_str()), 0);
    // The real folder is moved aside, not deleted, so its files can be checked later under
    // deep_moved.
    ASSERT_EQ(rename((t.dir / "s3/deep").c_str(), (t.dir / "deep_moved").c_str()), 0);
    // The decoys carry the listed names. A cleaner that trusted the saved path s3/deep/t2.tmp
    // would go through the new link and delete them.
    t.dir.WriteFile("decoy/t2.tmp", "decoy 2");
    t.dir.WriteFile("decoy/t3.tmp", "decoy 3");
    ASSERT_EQ(symlink((t.dir / "decoy").c_str(), (t.dir / "s3/deep").c_str()), 0);
  });

  // The loaded tasks and counters come from the flags.
  EXPECT_EQ(engine->GetTaskList().size(), 8u);
  // Still seven, although three of the files can no longer be reached: the counters reflect the
  // saved list, not the disk.
  EXPECT_EQ(engine->GetSelectedFiles(), 7u);

  EXPECT_FALSE(Exists(tree.dir / "s3/t1.tmp"));
  EXPECT_FALSE(Exists(tree.dir / "s3/index.dat"));
  EXPECT_FALSE(Exists(tree.dir / "s3/to_file"));
  EXPECT_FALSE(Exists(tree.dir / "s8/dbCache.dat"));
  EXPECT_TRUE(Exists(tree.dir / "s8/other.dat"));
  // The scan did not list the folder link, so the cleanup has no record of it and leaves it in
  // place.
  EXPECT_TRUE(Exists(tree.dir / "s3/to_dir"));
  EXPECT_EQ(ReadFile(tree.dir / "decoy/t2.tmp"), "decoy 2");
  EXPECT_EQ(ReadFile(tree.dir / "decoy/t3.tmp"), "decoy 3");
  EXPECT_EQ(ReadFile(tree.dir / "deep_moved/t2.tmp"), "t2");
  tree.ExpectOutsideIntact();
  // Unselected tasks keep everything.
  for (const char* kept : {"s0/a.txt", "s0/sub/b.txt", "s1/c.bin", "s2/cookie.txt", "s4/files/x",
                           "s7/a.db"}) {
    EXPECT_TRUE(Exists(tree.dir / kept)) << kept;
  }

  // t1.tmp, index.dat, to_file and dbCache.dat. With the three errors below this accounts for all
  // seven selected files.
  EXPECT_EQ(engine->GetTotalFiles(), 4u);
  // For a symbolic link the size is the length of the path it stores, so to_file adds the length
  // of its target's path and not the 11 bytes of "target data".
  EXPECT_EQ(engine->GetTotalSpace(), 10u + 1u + std::string(tree.dir / "out/target.txt").size() + 1u);
  EXPECT_EQ(engine->GetErrorFiles(), 3u);
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS);
  EXPECT_EQ(engine->GetStatusString(), std::string("Cleanup Completed With Errors"));
  // The two texts tell the cases apart: dbCache.idx is missing from a folder that is still there,
  // while the deep files fail because their folder has become a link.
  EXPECT_EQ(LogLines(engine.get()),
            (std::vector<std::string>{
                "Delete Error (File Not Found) | " + (tree.dir / "s8/dbCache.idx"),
                "Delete Error (Path Not Found) | " + (tree.dir / "s3/deep/t2.tmp"),
                "Delete Error (Path Not Found) | " + (tree.dir / "s3/deep/t3.tmp"),
            }));
}

// An empty selection is a valid run. It must end as a plain success with zero files, not as an
// error.
TEST_F(Cleanup, NothingSelectedDeletesNothingAndSucceeds) {
  auto scan = Scan();
  for (const auto& task : scan->GetTaskList()) task->SetSelected(0);
  scan->UpdateSelectCounters(nullptr);
  auto engine = Clean(scan.get(), work / "none.state");
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(engine->GetStatusString(), std::string("Cleanup Successfully Completed"));
  EXPECT_EQ(engine->GetTotalFiles(), 0u);
  EXPECT_TRUE(Exists(tree.dir / "s3/t1.tmp"));
}

namespace {

// Collects the last path component for each wipe pass reported. A multiset keeps repeats, so the
// passes over one file can be counted.
struct WipeLog {
  std::mutex mutex;  // guards names
  std::multiset<std::string> names;
  // Static so that it fits a plain function pointer, with the WipeLog passed through context. The
  // lock allows calls from whatever thread does the wiping.
  static void Hook(void* context, const char* path, uint32_t /*pass*/, uint32_t /*count*/) {
    auto* self = static_cast<WipeLog*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    const std::string p(path);
    // A path without a slash is kept whole, since npos + 1 wraps round to 0.
    self->names.insert(p.substr(p.rfind('/') + 1));
  }
};

}  // namespace

TEST_F(Cleanup, WipingOverwritesOwnFilesOnlyAndLeavesLinkedDataAlone) {
  tree.dir.WriteFile("out/hard.txt", "hard data");
  // A second name for the same data, placed where the Safari task will list it. Overwriting
  // hard.db would destroy what out/hard.txt shows.
  ASSERT_EQ(link((tree.dir / "out/hard.txt").c_str(), (tree.dir / "s7/hard.db").c_str()), 0);
  auto scan = Scan();
  for (const auto& task : scan->GetTaskList()) task->SetSelected(0);
  scan->GetTask("Safari Cache")->SetSelected(1);
  scan->GetTask("Temporary Files")->SetSelected(1);
  // Wipe settings belong to the scan manager and travel in the state file, so they have to be set
  // before Clean saves it.
  scan->SetWipeMode(1, 2);  // a multi-pass mode
  scan->UpdateSelectCounters(nullptr);
  WipeLog log;
  KEL_SetWipePassHook(&WipeLog::Hook, &log);
  auto engine = Clean(scan.get(), work / "wipe.state");
  // Cleared before the log is read, and before this local object goes away while the hook still
  // points at it.
  KEL_SetWipePassHook(nullptr, nullptr);
  EXPECT_EQ(engine->GetWipe(), 1);
  EXPECT_EQ(engine->GetWipeMode(), 2u);

  // Turning the multiset into a set drops the pass count and leaves just which files were wiped.
  // hard.db and to_file must be absent although both names are deleted.
  std::set<std::string> wiped(log.names.begin(), log.names.end());
  EXPECT_EQ(wiped, (std::set<std::string>{"a.db", "index.dat", "t1.tmp", "t2.tmp", "t3.tmp"}));
  EXPECT_GT(log.names.count("a.db"), 1u);  // every pass of the mode
  EXPECT_FALSE(Exists(tree.dir / "s7/hard.db"));
  EXPECT_FALSE(Exists(tree.dir / "s3/to_file"));
  EXPECT_EQ(ReadFile(tree.dir / "out/hard.txt"), "hard data");
  tree.ExpectOutsideIntact();
  // hard.db's data, which out/hard.txt still shows, was neither wiped nor
  // freed.
  EXPECT_EQ(engine->GetErrorFiles(), 1u);
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS);
}

TEST_F(Cleanup, StateFileKeepsNamesAndFoldersExactlyAndRefusesDamage) {
  auto scan = std::make_unique<KEL_ClupManager>(&product, &user);
  ASSERT_EQ(scan->Init(&params, KEL_CLUP_MODE_SCAN), 1);
  // Drops the tasks Init set up from the folder table, so the state file holds just the odd folder
  // added below.
  scan->GetTaskList().clear();
  const std::string odd = tree.dir / " odd folder";
  // A leading blank, a line break and a bare "*" are legal in Linux names but could be mistaken
  // for separators or a mask in a text format, so they must come back byte for byte.
  tree.dir.WriteFile(" odd folder/ lead\nline", "n");
  tree.dir.WriteFile(" odd folder/sub dir/*", "s");
  ASSERT_EQ(scan->AddDirTask("Temporary Files", odd.c_str(), "*", 1, 1), 1);
  ASSERT_EQ(scan->StartProcess(), 1);
  ASSERT_TRUE(RunToEnd(scan.get()));
  scan->GetTaskList()[0]->SetSelected(1);
  scan->SetWipeMode(1, 3);
  scan->UpdateSelectCounters(nullptr);
  const std::string state = work / "odd.state";
  ASSERT_EQ(scan->SaveState(state.c_str()), 1);

  KEL_ClupManager loaded(&product, &user);
  ASSERT_EQ(loaded.Init(&params, KEL_CLUP_MODE_CLEANUP), 1);
  ASSERT_EQ(loaded.LoadState(state.c_str()), 1);
  ASSERT_EQ(loaded.GetTaskList().size(), 1u);
  const auto* task = dynamic_cast<const KEL_ClupTaskDir*>(loaded.GetTaskList()[0].get());
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(std::string(task->GetRootDirectory()), odd);
  EXPECT_EQ(Found(task), (std::vector<std::string>{" lead\nline", "sub dir/*"}));
  EXPECT_EQ(task->GetSelected(), 1);
  EXPECT_EQ(loaded.GetSelectedFiles(), 2u);
  // One byte each for "n" and "s".
  EXPECT_EQ(loaded.GetSelectedSpace(), 2u);
  EXPECT_EQ(loaded.GetWipe(), 1);
  EXPECT_EQ(loaded.GetWipeMode(), 3u);

  // Damage: a record naming a folder id the table lacks, a folder outside
  // the task's own, and a cut file.
  std::string text = ReadFile(state);
  auto write = [&](const std::string& body) {
    std::ofstream(state, std::ios::binary | std::ios::trunc) << body;
  };
  struct Case {
    const char* what;
    std::string body;
  };
  std::string badId = text;
  // The search starts at size - 2 to step over the final line break and find the one before it. In
  // "a\nbb\n" it starts at 3, finds 1, and the last line begins at 2.
  const size_t rec = text.rfind("\n", text.size() - 2) + 1;  // the last record line
  // Replaces the first field of that record, up to the blank, with an id no folder in this small
  // state has.
  badId.replace(rec, badId.find(' ', rec) - rec, "77");
  std::string outside = text;
  // Skips the four characters of the marker to reach the line after it. The path there starts
  // behind the first blank and is odd.size() characters long, which is the stretch replaced below.
  const size_t soh = outside.find("SOH\n") + 4;
  const size_t blank = outside.find(' ', soh);
  outside.replace(blank + 1, odd.size(), tree.dir / "out");
  const std::vector<Case> cases = {
      {"unknown folder id", badId},
      {"folder outside the task", outside},
      {"cut short", text.substr(0, rec)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.body);
    ReportCapture reports;
    KEL_ClupManager broken(&product, &user);
    ASSERT_EQ(broken.Init(&params, KEL_CLUP_MODE_CLEANUP), 1);
    EXPECT_EQ(broken.LoadState(state.c_str()), 0);
    // A refused file must leave no tasks behind, or a later run could delete from a list that was
    // only partly read.
    EXPECT_TRUE(broken.GetTaskList().empty());
    EXPECT_TRUE(reports.Has("Error loading task state from - " + state));
  }
}

TEST(CleanupFolders, TemporaryFolderOnlyWhenTheUsersOwnAndPrivate) {
  TempDir dir;
  mkdir((dir / "private").c_str(), 0700);
  mkdir((dir / "shared").c_str(), 0777);
  // mkdir's mode is cut down by the umask, so chmod sets the exact bits. The sticky bit makes this
  // folder like the usual /tmp.
  chmod((dir / "shared").c_str(), 01777);
  mkdir((dir / "group").c_str(), 0770);
  chmod((dir / "group").c_str(), 0770);
  const char* saved = std::getenv("TMPDIR");
  // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
  // After this, saved only tells whether the variable was set.
  const std::string keep = saved ? saved : "";
  // None of these is a temporary folder of the user's own ("" unsets).
  const std::vector<std::string> refused = {
      "", "/tmp", "relative", dir / "shared", dir / "group", dir / "missing",
  };
  for (const std::string& tmpdir : refused) {
    SCOPED_TRACE(tmpdir);
    if (!tmpdir.empty()) setenv("TMPDIR", tmpdir.c_str(), 1);
    else unsetenv("TMPDIR");
    // Starts non-empty to show that a refusal also clears the buffer, not just returns 0.
    char buffer[4096] = "x";
    EXPECT_EQ(KEL_GetSysDirectory(3, buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), "");
  }
  const std::string priv = dir / "private";
  // The trailing slash must be gone from the result, which is compared with the bare path.
  setenv("TMPDIR", (priv + "/").c_str(), 1);
  char buffer[4096] = "";
  EXPECT_EQ(KEL_GetSysDirectory(3, buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), priv);

  // A scan with the shared folder as TMPDIR has no temporary-files task.
  setenv("TMPDIR", "/tmp", 1);
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_ClupManager engine(&product, &user);
  ASSERT_EQ(engine.Init(nullptr, KEL_CLUP_MODE_SCAN), 1);
  EXPECT_EQ(engine.GetTask("Temporary Files"), nullptr);
  for (uint32_t id : {0u, 1u, 2u, 7u}) EXPECT_EQ(KEL_GetSysDirectory(id, buffer, sizeof buffer), 0);
  if (saved) setenv("TMPDIR", keep.c_str(), 1);
  else unsetenv("TMPDIR");
}

TEST(CleanupFolders, TrashAndCachesComeFromTheXdgFolders) {
  // The test main gives each test its own XDG folders.
  const std::string data = std::getenv("XDG_DATA_HOME");
  char buffer[4096] = "";
  // The lookup reports a folder only once it exists: the same id fails here and succeeds right
  // after the mkdir.
  EXPECT_EQ(KEL_GetSysDirectory(4, buffer, sizeof buffer), 0);  // no trash yet
  mkdir((data + "/Trash").c_str(), 0700);
  EXPECT_EQ(KEL_GetSysDirectory(4, buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), data + "/Trash");
  TempDir cache;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  mkdir((cache / "opera").c_str(), 0700);
  EXPECT_EQ(KEL_GetSysDirectory(6, buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), cache / "opera");
  // The new cache folder holds just opera, so id 5 has nothing to find there.
  EXPECT_EQ(KEL_GetSysDirectory(5, buffer, sizeof buffer), 0);
  unsetenv("XDG_CACHE_HOME");
}

TEST(CleanupFolders, TaskTypesAreServedThroughTheRegistry) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  EXPECT_NE(KEL_GetEngineBuilder(KEL_TASK_CLEANUP_SCAN), nullptr);
  // Scan and cleanup share one builder, so the mode has to be chosen later, through Init.
  EXPECT_EQ(KEL_GetEngineBuilder(KEL_TASK_CLEANUP_SCAN),
            KEL_GetEngineBuilder(KEL_TASK_CLEANUP_PROC));
}

TEST_F(Cleanup, StopDuringCleanupEndsLikeAFinishedRunAndKeepsItsCounts) {
  auto scan = Scan();
  scan->SetSelectLevel(2);
  // Read before SaveState, which empties the task list. Level 2 takes in all the tasks, so this is
  // the fixture's 14 files.
  const uint32_t selected = scan->GetSelectedFiles();
  const std::string state = work / "stop.state";
  ASSERT_EQ(scan->SaveState(state.c_str()), 1);
  KEL_ClupManager engine(&product, &user);
  ASSERT_EQ(engine.Init(&params, KEL_CLUP_MODE_CLEANUP), 1);
  ASSERT_EQ(engine.LoadState(state.c_str()), 1);
  ASSERT_EQ(engine.StartProcess(), 1);
  // Held after the file in hand; then the user stops.
  engine.Pause();
  const uint64_t end = KEL_GetTickCount64() + 60000;
  // Lets the engine run in slices of about a millisecond, with 20 ms for the file in hand to
  // finish, until one deletion is counted. It also ends if the run finishes by itself or after 60
  // seconds, so the test cannot hang here.
  while (engine.GetTotalFiles() == 0 && engine.GetProcessStatus() == KEL_STATE_RUNNING &&
         KEL_GetTickCount64() < end) {
    engine.Continue();
    KEL_Sleep(1);
    engine.Pause();
    KEL_Sleep(20);
  }
  engine.StopProcess(1);
  EXPECT_EQ(engine.GetProcessStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(engine.GetStatusString(), std::string("Cleanup Successfully Completed"));
  EXPECT_GE(engine.GetTotalFiles(), 1u);
  // Every file is either counted as deleted or still there.
  uint32_t left = 0;
  for (const auto& task : engine.GetTaskList()) {
    if (!task->GetSelected()) continue;
    for (const tagKEL_CLUP_FILE& file : task->GetFiles()) {
      if (Exists(std::string(task->GetPathTable().GetPath(file.dirId)) + "/" + file.name)) ++left;
    }
  }
  // Holds wherever the stop lands: a file deleted but not counted, or counted but still there,
  // would break the sum.
  EXPECT_EQ(engine.GetTotalFiles() + left, selected);
}

// A folder task inside another task's folder finds the same names again:
// what the run can free still counts each file once (a file of one name,
// a pair inside both, never a file a name outside both still holds).
TEST_F(Cleanup, TasksThatOverlapCountEachFileOncePerRun) {
  tree.dir.WriteFile("s3/deep/inner.bin", std::string(7, 'i'));
  const std::string pair = tree.dir.WriteFile("s3/deep/p1", std::string(200, 'p'));
  // Both names lie inside the scanned folder, so deleting both frees the 200 bytes, and they count
  // once.
  ASSERT_EQ(::link(pair.c_str(), (tree.dir / "s3/deep/p2").c_str()), 0);
  const std::string held = tree.dir.WriteFile("s3/deep/h1", std::string(3000, 'h'));
  ASSERT_EQ(::link(held.c_str(), (tree.dir / "s3/deep/h2").c_str()), 0);
  // A third name outside the scanned folders keeps the 3000 bytes in use after h1 and h2 are gone,
  // so they must not count as space that can be freed.
  ASSERT_EQ(::link(held.c_str(), (tree.dir / "out/h3").c_str()), 0);
  // The same tree scanned without the extra task gives the totals that the overlapping scan has to
  // match.
  auto alone = Scan();
  auto engine = std::make_unique<KEL_ClupManager>(&product, &user);
  ASSERT_EQ(engine->Init(&params, KEL_CLUP_MODE_SCAN), 1);
  // Added after Init and before StartProcess, so it runs beside the Temporary Files task, whose
  // folder contains this one.
  ASSERT_EQ(engine->AddDirTask("Deep Temporary Files", (tree.dir / "s3/deep").c_str(), "*", 1, 1),
            1);
  ASSERT_EQ(engine->StartProcess(), 1);
  ASSERT_TRUE(RunToEnd(engine.get()));
  EXPECT_EQ(engine->GetTotalSpace(), alone->GetTotalSpace());
  EXPECT_EQ(engine->GetTotalFiles(), alone->GetTotalFiles());
  uint64_t found = 0;
  for (const auto& task : engine->GetTaskList()) found += task->GetFoundSpace();
  // The tasks' own figures must add up to the total too, so the space of a shared file is credited
  // to one of the two tasks, not both.
  EXPECT_EQ(found, engine->GetTotalSpace());
}
