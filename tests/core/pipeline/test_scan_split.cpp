// Parallel mode walks one input folder with all its workers: the tasks,
// errors and counts must be those of the sequential walk, and the order
// guarantees (a folder's task before anything below it, its files after
// its whole subtree) must hold across workers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/pipeline/KEL_HeldFolder.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/BindMount.h"
#include "tests/support/TestEnv.h"

namespace test_scan_split {

// Tasks in circulation. Both queues have this capacity, so either one can hold the whole pool at
// once.
constexpr uint32_t kSplitPool = 128;
constexpr uint32_t kSplitWorkers = 4;

struct Task {
  KEL_FileTaskKind type;
  std::string full, dir, root;
  int last;
};

// What one run gave. Multisets drop the order, which differs between parallel runs, but keep
// repeats, so a file submitted twice makes a comparison fail.
struct Outcome {
  std::vector<Task> tasks;
  std::multiset<std::string> files, dirs;
  std::multiset<std::string> tooLong, logLines;
  uint32_t status = 99, denied = 0, counted = 0, workersSubmitting = 0;
};

// The cases below fill this by position, e.g. {"*.txt", 0, 0, true} sets exclude, so a new field
// belongs at the end.
struct Options {
  const char* mask = "*";
  int followLinks = 0;
  int submitDirs = 0;
  bool exclude = false;
  int mounts = KEL_SCAN_MOUNTS_PASS;
  uint32_t delay = 0;
};

// Strictly below: a path is not below itself, and the '/' check keeps "in/w010" from counting as
// below "in/w01". The size test comes first so that path[dir.size()] stays in range. `dir` must
// not end in a slash.
bool Below(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

// Tasks travel in a circle: the scanner takes them from input_, fills them and puts them in
// output_, and Take puts them back in input_. After a run that was drained the pool is whole
// again, so one test can run several scanners in turn.
class SplitWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_.InitDefaultAdvancedOptions();
    for (uint32_t i = 0; i < kSplitPool; ++i) {
      pool_.push_back(std::make_unique<KEL_FileTask>(KEL_FileTaskKind::kScan));
      // The queue gets a raw pointer; pool_ keeps ownership for the life of the fixture.
      ASSERT_TRUE(input_.PutData(pool_.back().get()));
    }
    in_ = dir_ / "in";
    ext_ = dir_ / "ext";
    for (int w = 0; w < 24; ++w) {
      char name[16];
      std::snprintf(name, sizeof name, "w%02d", w);
      const std::string top = std::string("in/") + name;
      // Gives f0.txt, f1.dat and f2.txt in each of the 24 folders, so "*.dat" picks 24 files, or
      // 23 when w05 is excluded.
      for (int f = 0; f < 3; ++f)
        dir_.WriteFile(top + "/f" + std::to_string(f) + (f % 2 ? ".dat" : ".txt"), "x");
      for (int s = 0; s < 2; ++s) dir_.WriteFile(top + "/s" + std::to_string(s) + "/g.txt", "yy");
    }
    std::string deep = "in/deep";
    for (int level = 0; level < 30; ++level) {
      deep += "/l";
      dir_.WriteFile(deep + "/d" + std::to_string(level) + ".txt", "d");
    }
    // Folders nested past the length a task can carry, made (and removed)
    // through descriptors.
    dir_.WriteFile("in/long/t.txt", "t");
    ASSERT_TRUE(LongChain(true));
    dir_.WriteFile("in/top.txt", "top");
    for (int f = 0; f < 3; ++f) dir_.WriteFile("ext/e" + std::to_string(f) + ".txt", "e");
    // With links followed, dl gives a second path to w01, loop leads back to the input itself and
    // el leads out to ext. fl points to a file, not a folder.
    ASSERT_EQ(symlink((in_ + "/w01").c_str(), (in_ + "/dl").c_str()), 0);
    ASSERT_EQ(symlink("w00/f0.txt", (in_ + "/fl").c_str()), 0);
    ASSERT_EQ(symlink(in_.c_str(), (in_ + "/loop").c_str()), 0);
    ASSERT_EQ(symlink(ext_.c_str(), (in_ + "/el").c_str()), 0);
    ASSERT_EQ(mkdir((in_ + "/mnt").c_str(), 0755), 0);
  }
  void TearDown() override {
    // gtest calls TearDown even after a fatal failure in SetUp, so a chain that was only partly
    // made is removed too. It runs before the fixture's members are destroyed, while dir_ still
    // exists.
    KEL_FaultDisarmAll();
    LongChain(false);
  }

  // in/long/n.../n.../...: levels of 200-byte names, each with t.txt, to
  // past 4,300 bytes of path; made, or removed from the bottom up.
  bool LongChain(bool make) {
    const std::string part(200, 'n');
    // 8 is the length of "/in/long", and each level adds 201 bytes, a slash and the name. With a
    // 20-byte temp path, (4300 - 28) / 201 + 1 = 22 levels, which end at 28 + 22 * 201 = 4450
    // bytes.
    const size_t levels = (4300 - (dir_.path().size() + 8)) / 201 + 1;
    // fds[0] is in/long and fds[i] is level i. If this open fails, the loop is skipped and the
    // result is false.
    std::vector<int> fds{open((dir_ / "in/long").c_str(), O_RDONLY | O_DIRECTORY)};
    while (fds.back() >= 0 && fds.size() <= levels) {
      if (make) {
        if (mkdirat(fds.back(), part.c_str(), 0755) != 0) break;
      }
      // Opening relative to the parent's descriptor keeps each path argument at 200 bytes; the
      // full path would go past PATH_MAX.
      const int next = openat(fds.back(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (next < 0) break;
      if (make) {
        const int file = openat(next, "t.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (file < 0) break;
        close(file);
      }
      fds.push_back(next);
    }
    const bool whole = fds.size() == levels + 1;
    if (!make) {
      // i runs from the deepest level down to 1, since a directory must be empty before it can be
      // removed. in/long itself, fds[0], stays with its own t.txt.
      for (size_t i = fds.size(); i-- > 1;) {
        unlinkat(fds[i], "t.txt", 0);
        unlinkat(fds[i - 1], part.c_str(), AT_REMOVEDIR);
      }
    }
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
    return whole;
  }

  std::unique_ptr<KEL_FileScanner> MakeScanner(uint32_t mode, const Options& o) {
    // This option lives in user_, which all scanners of the fixture share, so it holds until the
    // next MakeScanner sets it again.
    user_.SetAdvancedOption("Process Directory Links and Junctions", o.followLinks);
    auto scanner = std::make_unique<KEL_FileScanner>(&user_, &log_);
    scanner->SetInputQueue(&input_);
    scanner->SetOutputQueue(&output_);
    scanner->SetScanMode(mode);
    scanner->SetMaxScanWorkers(kSplitWorkers);
    scanner->SetSubmitDirs(o.submitDirs);
    scanner->SetMountPoints(o.mounts);
    scanner->SetFileDelay(o.delay);
    EXPECT_EQ(scanner->AddInputDirectory(in_.c_str(), o.mask), 1);
    if (o.exclude) {
      EXPECT_EQ(scanner->AddExcludeDirectory((in_ + "/w05").c_str()), 1);
    }
    return scanner;
  }

  // Consumes every task (handing it back) until the scanner has ended;
  // `onTask` sees each one as it comes.
  Outcome Run(KEL_FileScanner* scanner, const std::function<void(const Task&)>& onTask = {}) {
    Outcome out;
    // The log is shared by all runs; without this, logLines would also hold the lines of the run
    // before.
    log_.Clear();
    EXPECT_EQ(scanner->StartProcess(), 1);
    const uint64_t start = KEL_GetTickCount();
    for (;;) {
      KEL_FileTask* task = nullptr;
      if (output_.GetData(&task, 20)) {
        Take(task, &out, onTask);
        continue;
      }
      // Read only once the output was found empty. 11 is the status while the walk runs; the tests
      // expect 1 after a full walk and 10 after a stop.
      out.status = scanner->GetProcessStatus();
      if (out.status != 11) break;
      if (KEL_GetTickCount() - start > 60000) {
        ADD_FAILURE() << "the walk did not end";
        break;
      }
    }
    // Takes the tasks that were put in the queue between the last empty read and the end of the
    // scanner.
    KEL_FileTask* task = nullptr;
    while (output_.GetData(&task, 0)) Take(task, &out, onTask);
    out.denied = scanner->GetDeniedDirCount();
    out.counted = scanner->GetTaskCount();
    // Counts the workers that submitted at least one task, not the tasks.
    for (size_t i = 0; i < scanner->GetWorkerCount(); ++i)
      out.workersSubmitting += scanner->GetWorker(i)->GetSubmittedCount() ? 1 : 0;
    for (const auto& t : scanner->GetTooLong())
      out.tooLong.insert(t.root + "|" + t.parent + "|" + t.name + (t.folder ? "/" : ""));
    // RefusedFolderLeavesOutItsSubtreeOnlyAndIsCounted searches for this "description | name"
    // form, so change both together.
    for (auto* node = log_.GetOperationList()->GetHead(); node; node = node->GetNext()) {
      out.logLines.insert(std::string(node->GetItem()->GetDescription()) + " | " +
                          node->GetItem()->GetName());
    }
    return out;
  }

  void Take(KEL_FileTask* task, Outcome* out, const std::function<void(const Task&)>& onTask) {
    // Copied before the task goes back: after PutData a scan worker may take it and fill it with
    // another file.
    Task t{task->GetTaskType(), task->GetFullName(), task->GetDirName(), task->GetScanRoot(),
           task->IsLastFileInDirectory()};
    if (t.type == KEL_FileTaskKind::kDirectory)
      out->dirs.insert(t.dir);
    else
      out->files.insert(t.full);
    out->tasks.push_back(t);
    ASSERT_TRUE(input_.PutData(task));
    // Gets the copy once the task is back in the pool, so a slow callback holds no task.
    if (onTask) onTask(t);
  }

  // Each name with its folder's links resolved (and the bind mount of ext
  // taken as ext).
  std::multiset<std::string> Canonical(const std::multiset<std::string>& names,
                                       bool folders = false) const {
    std::multiset<std::string> out;
    for (const std::string& name : names) {
      // For files only the folder part is resolved, so the link entry fl keeps its own name
      // instead of becoming f0.txt. For folders the whole name is resolved and the tail is empty.
      const size_t slash = folders ? name.size() : name.rfind('/');
      std::string dir = name.substr(0, slash);
      // realpath does not see through a bind mount, so this is done by text: 4 is the length of
      // "/mnt", and in/mnt/x becomes ext/x.
      if (dir == in_ + "/mnt" || Below(dir, in_ + "/mnt")) dir = ext_ + dir.substr(in_.size() + 4);
      char real[PATH_MAX];
      // With links followed, in/dl/f0.txt becomes in/w01/f0.txt. When realpath fails, as on a path
      // that is too long, the folder keeps its name.
      if (realpath(dir.c_str(), real)) dir = real;
      out.insert(dir + name.substr(slash));
    }
    return out;
  }

  // A folder's task comes before anything below it; the files of a folder
  // come after every file below it; each folder has one last file.
  static void ExpectSubtreesFirst(const std::vector<Task>& tasks) {
    std::set<std::string> filesSeenIn;
    std::set<std::string> dirTasks;
    // A multiset, so two last files in one folder count as 2 and fail just as none does.
    std::multiset<std::string> lasts;
    for (const Task& t : tasks) {
      if (t.type == KEL_FileTaskKind::kDirectory) {
        for (const std::string& d : filesSeenIn) {
          EXPECT_FALSE(d == t.dir || Below(d, t.dir)) << "files of " << d << " before the task of "
                                                      << t.dir;
        }
        dirTasks.insert(t.dir);
        continue;
      }
      for (const std::string& d : filesSeenIn) {
        EXPECT_FALSE(Below(t.dir, d)) << t.full << " after the files of its ancestor " << d;
      }
      filesSeenIn.insert(t.dir);
      if (t.last) lasts.insert(t.dir);
    }
    for (const std::string& d : filesSeenIn) EXPECT_EQ(lasts.count(d), 1u) << d;
  }

  // product_, user_ and log_ must stay in this order: each is built with the address of the one
  // before it.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  KEL_ProcessLog log_{&user_};
  KEL_FastDataQueue<KEL_FileTask*> input_{kSplitPool};
  KEL_FastDataQueue<KEL_FileTask*> output_{kSplitPool};
  std::vector<std::unique_ptr<KEL_FileTask>> pool_;
  qrxtest::TempDir dir_;
  std::string in_, ext_;
};

// The sequential run of each case is the reference for the parallel one. It is drained to its end
// before the second scanner is made, as both use the same queues and log.
TEST_F(SplitWalkTest, OneInputWalkedByAllWorkersGivesTheSequentialTasks) {
  // A bind mount below the input (another mount of the same file system).
  qrxtest::BindMount mount(ext_, in_ + "/mnt");
  struct Case {
    const char* what;
    Options options;
  };
  std::vector<Case> cases = {
      {"every name", {}},
      {"a mask and an exclude", {"*.txt", 0, 0, true}},
      {"links followed, folders submitted", {"*", 1, 1, false}},
      {"folders submitted, links not followed", {"*.dat", 0, 1, true}},
      {"file delay", {"*.dat", 0, 0, false, KEL_SCAN_MOUNTS_PASS, 1}},
  };
  // Where the bind mount could not be made, these two cases are left out and the others still run.
  if (mount.ok()) {
    cases.push_back({"mount points entered", {"*", 0, 1, false, KEL_SCAN_MOUNTS_ENTER}});
    cases.push_back({"mount points logged", {"*", 0, 0, false, KEL_SCAN_MOUNTS_LOG}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sequential = MakeScanner(0, c.options);
    const Outcome one = Run(sequential.get());
    auto parallel = MakeScanner(1, c.options);
    const Outcome all = Run(parallel.get());
    EXPECT_EQ(parallel->GetWorkerCount(), kSplitWorkers);
    EXPECT_EQ(one.status, 1u);
    EXPECT_EQ(all.status, 1u);
    // Keeps the comparisons below from passing on two nearly empty results; the narrowest case,
    // "*.dat" without w05, still has 23 files.
    EXPECT_GT(one.files.size(), 20u);
    if (c.options.followLinks) {
      // A folder reached by a link and by its own path is walked once,
      // under the name the first worker to reach it used.
      EXPECT_EQ(Canonical(all.files), Canonical(one.files));
      EXPECT_EQ(Canonical(all.dirs, true), Canonical(one.dirs, true));
    } else {
      EXPECT_EQ(all.files, one.files);
      EXPECT_EQ(all.dirs, one.dirs);
    }
    EXPECT_EQ(all.counted, all.tasks.size());
    EXPECT_EQ(one.counted, one.tasks.size());
    EXPECT_EQ(all.tooLong, one.tooLong);
    // The chain under in/long must be reported, or the equality above could hold with both sides
    // empty.
    EXPECT_FALSE(one.tooLong.empty());
    EXPECT_EQ(all.logLines, one.logLines);
    EXPECT_EQ(all.denied, 0u);
    ExpectSubtreesFirst(all.tasks);
    for (const Task& t : all.tasks) EXPECT_EQ(t.root, in_) << t.full;
    // Checked only with a delay: without one, a single worker could finish the walk before another
    // submits anything.
    if (c.options.delay) {
      EXPECT_GE(all.workersSubmitting, 2u) << "one input is walked by several workers";
    }
  }
}

TEST_F(SplitWalkTest, RefusedFolderLeavesOutItsSubtreeOnlyAndIsCounted) {
  auto sequential = MakeScanner(0, {});
  const Outcome whole = Run(sequential.get());
  for (uint32_t nth : {3u, 9u, 40u}) {
    SCOPED_TRACE("refused open " + std::to_string(nth));
    auto parallel = MakeScanner(1, {});
    // Armed just before the run and disarmed right after it, so the reference walk and the next
    // MakeScanner are not affected.
    KEL_FaultArm(KEL_FAULT_OPEN, nth, EACCES);
    const Outcome all = Run(parallel.get());
    KEL_FaultDisarmAll();
    EXPECT_EQ(all.status, 1u);
    EXPECT_EQ(all.denied, 1u);
    // Which folder the refusal meets depends on the workers' order; what
    // is left out is exactly that folder's subtree.
    std::string refused;
    for (const std::string& line : all.logLines) {
      // rfind with position 0 tests for a prefix. The first " | " ends the description, and the
      // folder's path starts 3 characters later.
      if (line.rfind("Cannot Parse Directory (Access Denied) | ", 0) == 0)
        refused = line.substr(line.find(" | ") + 3);
    }
    ASSERT_FALSE(refused.empty());
    std::multiset<std::string> want;
    for (const std::string& f : whole.files) {
      if (!Below(f, refused)) want.insert(f);
    }
    EXPECT_EQ(all.files, want);
    ExpectSubtreesFirst(all.tasks);
  }
}

TEST_F(SplitWalkTest, StopMidWalkGivesBackEveryTaskAndFolder) {
  // The count is not tied to one scanner, so it is compared with its value before the test rather
  // than with zero.
  const uint32_t heldBefore = KEL_HeldFolder::GetHeldCount();
  Options slow;
  // Slows the walk so that it is still running after 12 tasks; the status check of 11 below
  // confirms that the stop comes midway.
  slow.delay = 5;
  auto parallel = MakeScanner(1, slow);
  ASSERT_EQ(parallel->StartProcess(), 1);
  uint32_t taken = 0;
  KEL_FileTask* task = nullptr;
  while (taken < 12 && output_.GetData(&task, 2000)) {
    // Handed back at once, so the workers do not run out of tasks while the test counts.
    ASSERT_TRUE(input_.PutData(task));
    ++taken;
  }
  EXPECT_EQ(taken, 12u);
  EXPECT_EQ(parallel->GetProcessStatus(), 11u);
  const uint64_t start = KEL_GetTickCount();
  EXPECT_EQ(parallel->StopAll(), 1);
  EXPECT_LT(KEL_GetTickCount() - start, 1000u);
  EXPECT_EQ(parallel->GetProcessStatus(), 10u);
  while (output_.GetData(&task, 0)) ASSERT_TRUE(input_.PutData(task));
  // Holds only after the output queue is drained, as tasks submitted before the stop are still
  // waiting there.
  EXPECT_EQ(input_.GetCount(), kSplitPool) << "every task is back";
  EXPECT_EQ(KEL_HeldFolder::GetHeldCount(), heldBefore) << "no shared folder is left open";
}

// Exact file sets are not compared, since a folder may be walked before or after its rename. What
// must hold is that nothing from secret appears and every name lies below the input.
TEST_F(SplitWalkTest, FoldersSwappedForLinksWhileOthersWalkAreNeverEntered) {
  dir_.WriteFile("secret/key.txt", "k");
  const std::string secret = dir_ / "secret";
  Options slow;
  slow.delay = 1;
  auto parallel = MakeScanner(1, slow);
  // A plain bool is enough: Run calls the callback on the test's own thread, not on a scan worker.
  bool swapped = false;
  const Outcome all = Run(parallel.get(), [&](const Task&) {
    if (swapped) return;
    swapped = true;
    // Once the walk is under way, half the top folders become links out.
    for (int w = 12; w < 24; ++w) {
      char name[16];
      std::snprintf(name, sizeof name, "/w%02d", w);
      const std::string folder = in_ + name;
      // The renamed folder stays inside the input, so the walk may also meet it as w12.away. Its
      // old name then leads to secret, and entering it would give in/w12/key.txt.
      ASSERT_EQ(rename(folder.c_str(), (folder + ".away").c_str()), 0);
      ASSERT_EQ(symlink(secret.c_str(), folder.c_str()), 0);
    }
  });
  EXPECT_EQ(all.status, 1u);
  for (const std::string& f : all.files) {
    EXPECT_EQ(f.find("key.txt"), std::string::npos) << f << " read through a swapped link";
    EXPECT_TRUE(Below(f, in_)) << f;
  }
}

}  // namespace test_scan_split
