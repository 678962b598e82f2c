// The duplicate action processor on real files: links, deletes and moves
// with one and four workers, a stale report, injected failures of every
// step, a stop, and a duplicate search in EXECUTE mode run through the task
// manager with its follow-up run.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/path/KEL_Path.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/duplicates/DupTreeFixture.h"
#include "tests/support/Acl.h"
#include "tests/support/BindMount.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace test_dup_action_proc {

// Hands back the result of the poll, so a caller that depends on the condition has to assert it;
// the time limit is there to end a hung test.
bool WaitUntil(const std::function<bool()>& done, uint32_t ms = 60000) {
  return qrxtest::PollUntil(done, ms, 1);
}

// Joins text and path of each log entry, so that one vector comparison checks the number of
// entries, their order, the reason and the file named.
std::vector<std::string> LogTexts(KEL_QuorProcessManager* engine) {
  std::vector<std::string> out;
  for (const KEL_ProcessOp& op : engine->GetProcessLog()->CopyOperationList())
    out.push_back(std::string(op.GetDescription()) + " | " + op.GetName());
  return out;
}

// Truncates in place, so an existing file keeps its inode and its other names while size and
// modification time change. A missing file is created. The stream closes on return, so the content
// is written before the caller goes on to set times.
void Overwrite(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Looks at the name itself with lstat; stat would follow the link and report its target.
bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A link whose target is gone still counts as existing, because lstat does not follow it.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Descriptors of this process on files below `root` whose names are gone:
// a run that ended still holding one has not given its space back.
int OpenDeletedBelow(const std::string& root) {
  // Linux shows the descriptor of an unlinked file as its old path followed by " (deleted)", which
  // is 10 characters long. The slash added to the root keeps a tree called "x1" from matching
  // files below "x10". A descriptor closed while the folder is being read gives an error and is
  // skipped.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(root + "/", 0) == 0 &&
        target.size() > 10 && target.compare(target.size() - 10, 10, " (deleted)") == 0)
      ++count;
  }
  return count;
}

class DupActionProcTest : public ::testing::Test {
 protected:
  // Arming a fault is not tied to a fixture object, so a test that leaves early on a failed ASSERT
  // would otherwise pass its fault on to the next test.
  void TearDown() override { KEL_FaultDisarmAll(); }

  // Three sets under root/<tree>: the original in "keep" (oldest), its
  // duplicates in "a" and "b" under the same name, contents of 10, 20 and
  // 30 bytes. Every set gets `type` (and `value`).
  void BuildSets(const std::string& tree, uint32_t type, const std::string& value = "") {
    // Set s holds 10 * (s + 1) bytes of one letter: f0.txt is 10 times 'a', f1.txt 20 times 'b',
    // f2.txt 30 times 'c'. Different sizes let a test tell from a byte total which sets were
    // handled.
    for (int s = 0; s < 3; ++s) {
      const std::string name = "f" + std::to_string(s) + ".txt";
      const std::string content(static_cast<size_t>(10 * (s + 1)), static_cast<char>('a' + s));
      std::vector<std::string> paths;
      // "keep" has to come first, because duptree::Select makes the first file of a set its
      // original and selects the others.
      for (const char* where : {"keep", "a", "b"}) {
        paths.push_back(dir.WriteFile(tree + "/" + where + "/" + name, content));
        duptree::SetTime(paths.back(), where == std::string("keep") ? 1500000000 : 1600000000);
      }
      // AddSet reads times, size and identity from the disk, so it has to run after SetTime; a
      // time set later would make the record stale.
      duptree::Select(duptree::AddSet(&report, paths), type, value);
    }
    report.UpdateSelectedCounters();
  }

  // Init, start and wait for the end; StopProcess(0). The final status.
  uint32_t Run(uint32_t workers = 1) {
    // Replacing the engine destroys the one of the run before, so its log, counters and action
    // list must be read before Run is called again. The new engine stays alive after the return
    // for the caller's checks.
    engine = std::make_unique<KEL_DupActionProc>(&product, &user);
    EXPECT_EQ(engine->Init(&report, nullptr), 1);
    // The worker count is set between Init and StartProcess, so it is in place when the run
    // starts.
    engine->GetProcessOptions()->SetStreamCount(workers);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(engine, 60000));
    engine->StopProcess(0);
    return engine->GetProcessStatus();
  }

  // Members are destroyed in reverse order, so the engine goes first, while the report, the two
  // configurations and the folder it was given still exist. Keep the engine last when adding
  // members.
  qrxtest::TempDir dir;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_DupReport report{&product, &user};
  std::unique_ptr<KEL_DupActionProc> engine;
};

// Runs each action on two equal trees, one per worker count, and compares the snapshots taken
// afterwards. Snapshots use paths relative to the tree and write the tree's root in link targets
// as "@", so "link1" and "link4" can compare equal although their absolute paths differ.
TEST_F(DupActionProcTest, EachActionGivesTheSameEndStateWithOneAndFourWorkers) {
  struct Case {
    const char* name;
    uint32_t type;
  };
  const Case cases[] = {{"delete", KEL_DUP_ACTION_DELETE},
                        {"link", KEL_DUP_ACTION_LINK},
                        {"move", KEL_DUP_ACTION_MOVE_TO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> ends[2];
    const uint32_t workers[2] = {1, 4};
    for (int w = 0; w < 2; ++w) {
      const std::string tree = std::string(c.name) + std::to_string(workers[w]);
      const std::string root = dir / tree;
      // The sets of the run before refer to another tree; without clearing, the counts of 6 files
      // and 120 bytes below would not hold.
      report.ClearAll();
      // The destination already holds a file of each name.
      if (c.type == KEL_DUP_ACTION_MOVE_TO) {
        for (int s = 0; s < 3; ++s)
          dir.WriteFile(tree + "/dest/f" + std::to_string(s) + ".txt", "older file");
      }
      BuildSets(tree, c.type, root + "/dest");
      const auto before = duptree::Snapshot(root);
      EXPECT_EQ(Run(workers[w]), KEL_STATE_COMPLETED) << engine->GetStatusString();
      EXPECT_EQ(engine->GetStatusString(), "Operation Successfully Completed");
      // Three sets with two selected duplicates each; their space is 2 * (10 + 20 + 30) = 120
      // bytes.
      EXPECT_EQ(engine->GetTotalFiles(), 6u);
      EXPECT_EQ(engine->GetErrorFiles(), 0u);
      EXPECT_EQ(engine->GetTotalSpace(), 2u * (10 + 20 + 30));
      EXPECT_EQ(engine->GetProgress(), 100u);
      for (const tagKEL_DUP_ACTION& r : engine->GetActionList())
        EXPECT_EQ(r.outcome, static_cast<uint32_t>(KEL_DUP_OUTCOME_DONE));
      // The engine object is still alive here, so this shows that ending the run gives up the
      // descriptors, without waiting for the destructor.
      EXPECT_EQ(OpenDeletedBelow(root), 0);
      // The originals are untouched.
      for (int s = 0; s < 3; ++s) {
        const std::string kept = "/keep/f" + std::to_string(s) + ".txt";
        // Operator [] on the fresh snapshot yields an empty string for a lost original, so that
        // case fails the comparison with a readable message; at() would throw.
        EXPECT_EQ(duptree::Snapshot(root)[kept], before.at(kept));
        EXPECT_FALSE(IsLink(root + kept));
      }
      if (c.type == KEL_DUP_ACTION_LINK) {
        for (int s = 0; s < 3; ++s) {
          const std::string link = root + "/a/f" + std::to_string(s) + ".txt";
          ASSERT_TRUE(IsLink(link));
          // Reading follows the link, so this proves that it leads to the right content. substr(5)
          // cuts the "file:" that Snapshot puts before the content.
          EXPECT_EQ(qrxtest::ReadFile(link), before.at("/keep/f" + std::to_string(s) + ".txt").substr(5));
        }
      }
      ends[w] = duptree::Snapshot(root);
    }
    EXPECT_EQ(ends[0], ends[1]);
    const auto& end = ends[0];
    if (c.type == KEL_DUP_ACTION_DELETE) {
      EXPECT_EQ(end.count("/a/f0.txt"), 0u);
      EXPECT_EQ(end.count("/b/f2.txt"), 0u);
      // Emptied folders stay: "keep", "a" and "b" are counted along with the three files in
      // "keep".
      EXPECT_EQ(end.size(), 3u + 3u);  // three folders, three originals
    } else if (c.type == KEL_DUP_ACTION_LINK) {
      EXPECT_EQ(end.at("/a/f1.txt"), "link:@/keep/f1.txt");
      EXPECT_EQ(end.at("/b/f1.txt"), "link:@/keep/f1.txt");
    } else {
      // Nothing replaced: the older files stay, the duplicates take (1), (2).
      for (int s = 0; s < 3; ++s) {
        const std::string base = "/dest/f" + std::to_string(s);
        const std::string content(static_cast<size_t>(10 * (s + 1)), static_cast<char>('a' + s));
        EXPECT_EQ(end.at(base + ".txt"), "file:older file");
        // With four workers either duplicate may get (1). Both have the same content, so the end
        // state is the same whichever came first.
        EXPECT_EQ(end.at(base + "(1).txt"), "file:" + content);
        EXPECT_EQ(end.at(base + "(2).txt"), "file:" + content);
        EXPECT_EQ(end.count("/a/f" + std::to_string(s) + ".txt"), 0u);
      }
    }
  }
}

// Reads the attribute of the name itself, not of a link's target. Any failure, such as a missing
// attribute or a value above 256 bytes, gives an empty string, so a caller must first make sure
// that the value it expects is not empty.
std::string Xattr(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
}

// A move onto another file system copies and deletes: the rename refused
// as across file systems, and a real one (a tmpfs). Owner, permission bits,
// nanosecond times, the ACL and a user attribute go with the file, as mv
// keeps them.
TEST_F(DupActionProcTest, AMoveAcrossFileSystemsCopiesAndDeletes) {
  // The first round imitates the refusal with an injected EXDEV on a plain folder, the second gets
  // it from the kernel through a real mount. The expected results are the same for both.
  for (const bool tmpfs : {false, true}) {
    SCOPED_TRACE(tmpfs ? "onto a tmpfs" : "rename refused");
    const std::string t = tmpfs ? "m" : "t";
    BuildSets(t, KEL_DUP_ACTION_MOVE_TO, dir / (t + "/dest"));
    ASSERT_EQ(::mkdir((dir / (t + "/dest")).c_str(), 0755), 0);
    std::unique_ptr<qrxtest::TmpfsMount> mount;
    if (tmpfs) {
      // The mount has to exist before the run and outlive the checks below, which read the moved
      // file from it.
      mount = std::make_unique<qrxtest::TmpfsMount>(dir / (t + "/dest"));
      ASSERT_TRUE(mount->ok()) << std::strerror(mount->err());
    }
    // One set, one duplicate: the first rename says "another file system".
    const std::string moved = dir / (t + "/a/f0.txt");
    const std::string acl = qrxtest::OneUserAcl(4323);
    ASSERT_EQ(::setxattr(moved.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << std::strerror(errno);
    ASSERT_EQ(::setxattr(moved.c_str(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
    // Giving a file to another owner needs root rights on Linux, as the mount does.
    ASSERT_EQ(::chown(moved.c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(moved.c_str(), 0640), 0);
    const struct timespec times[2] = {{1400000000, 123456789}, {1450000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, moved.c_str(), times, 0), 0);
    // Read back after chmod, because chmod on a file with an ACL also changes the ACL's mask
    // entry; the bytes written above need not be what the file holds now. The check for an empty
    // value keeps the later comparison from passing on two failed reads.
    const std::string aclBefore = Xattr(moved, "system.posix_acl_access");
    ASSERT_NE(aclBefore, "");
    // BuildSets recorded the files before their owner, mode and times were changed. The report is
    // rebuilt from the files as they are now, with the one pair the test needs, so that the change
    // is not taken for a stale record.
    report.ClearAll();
    duptree::Select(duptree::AddSet(&report, {dir / (t + "/keep/f0.txt"), moved}),
                    KEL_DUP_ACTION_MOVE_TO, dir / (t + "/dest"));
    report.UpdateSelectedCounters();
    // Armed after all preparations, so that the engine's own rename meets the fault. On the tmpfs
    // the kernel refuses by itself.
    if (!tmpfs) KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV);
    EXPECT_EQ(Run(), KEL_STATE_COMPLETED)
        << engine->GetStatusString() << ::testing::PrintToString(LogTexts(engine.get()));
    KEL_FaultDisarmAll();
    const std::string there = dir / (t + "/dest/f0.txt");
    EXPECT_EQ(qrxtest::ReadFile(there), std::string(10, 'a'));
    struct stat st {};
    ASSERT_EQ(::lstat(there.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    // The mask drops the file type and leaves the permission bits with setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1450000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(Xattr(there, "system.posix_acl_access"), aclBefore);
    EXPECT_EQ(Xattr(there, "user.note"), "kept");
    EXPECT_FALSE(Exists(moved));
    EXPECT_EQ(engine->GetTotalSpace(), 10u);
    // One exact name in the folder also proves that the copy left no temporary file behind.
    EXPECT_EQ(qrxtest::ListDir(dir / (t + "/dest")), std::vector<std::string>{"f0.txt"});
  }
}

// A move across disks onto a file system that cannot keep some metadata:
// the file is moved, and what it lost is told and counted as an error.
TEST_F(DupActionProcTest, AMoveThatLosesMetadataCountsAsAnError) {
  BuildSets("meta", KEL_DUP_ACTION_MOVE_TO, dir / "meta/dest");
  ASSERT_EQ(::mkdir((dir / "meta/dest").c_str(), 0755), 0);
  // The numbers name the sets as they were added: after set 1 is gone, 2 still means the third
  // set. What remains is set 0, and taking the selection from its file 2, the copy in "b", leaves
  // a single action on "/a/f0.txt".
  report.DeleteSet(1);
  report.DeleteSet(2);
  report.GetSet(0)->GetFileList()[2]->SetSelected(0);
  report.UpdateSelectedCounters();
  KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV);
  // The first fault forces the copy, the second makes one metadata step of that copy fail while
  // content and deletion go through.
  KEL_FaultArm(KEL_FAULT_META_ACL, 1, ENOTSUP);
  EXPECT_EQ(Run(), KEL_STATE_COMPLETED_ERRORS);
  KEL_FaultDisarmAll();
  // The entry names the new file at the destination, since the source is gone by the time anyone
  // reads the log.
  EXPECT_EQ(LogTexts(engine.get()),
            std::vector<std::string>{"Cannot Copy Meta Data (ACL) | " + dir / "meta/dest/f0.txt"});
  // This file counts twice, as handled and as an error: the move took place and its 10 bytes were
  // freed, but not everything came along.
  EXPECT_EQ(engine->GetTotalFiles(), 1u);
  EXPECT_EQ(engine->GetErrorFiles(), 1u);
  EXPECT_EQ(engine->GetTotalSpace(), 10u);
  EXPECT_EQ(qrxtest::ReadFile(dir / "meta/dest/f0.txt"), std::string(10, 'a'));
  EXPECT_FALSE(Exists(dir / "meta/a/f0.txt"));
}

// Each case prepares one set with one selected duplicate, breaks one step and checks status, log,
// counters and the files left. The faults are armed for the first call of their kind, which with a
// single action is the call under test.
TEST_F(DupActionProcTest, FailedStepsLeaveTheFilesAndEndAsTheyShould) {
  struct Case {
    const char* name;
    uint32_t type;
    std::function<void(const std::string& root)> arrange;
    uint32_t status;
    // Left empty for the aborted case, whose text is put together from the engine's abort error
    // further down.
    std::string statusText;
    std::string logged;       // first process-log text
    std::string loggedPath;   // relative to the tree
    std::vector<std::string> present;  // relative paths still regular files
    std::vector<std::string> absent;
    uint64_t freed;
  };
  const Case cases[] = {
      {"a duplicate already gone",
       KEL_DUP_ACTION_DELETE,
       [](const std::string& root) { ::unlink((root + "/a/f0.txt").c_str()); },
       KEL_STATE_COMPLETED_ERRORS, "Operation Completed With Errors", "Cannot Delete File",
       "/a/f0.txt", {"/keep/f0.txt"}, {"/a/f0.txt"}, 0},
      {"a delete refused",
       KEL_DUP_ACTION_DELETE, [](const std::string&) { KEL_FaultArm(KEL_FAULT_UNLINK, 1, EACCES); },
       KEL_STATE_COMPLETED_ERRORS, "Operation Completed With Errors", "Cannot Delete File",
       "/a/f0.txt", {"/keep/f0.txt", "/a/f0.txt"}, {}, 0},
      // An error without a code of its own shares the code of a changed
      // file: the unchanged file says which it was.
      {"a delete failing for a reason without a code",
       KEL_DUP_ACTION_DELETE,
       [](const std::string&) { KEL_FaultArm(KEL_FAULT_UNLINK, 1, EOVERFLOW); },
       KEL_STATE_COMPLETED_ERRORS, "Operation Completed With Errors", "Cannot Delete File",
       "/a/f0.txt", {"/keep/f0.txt", "/a/f0.txt"}, {}, 0},
      {"the original gone",
       KEL_DUP_ACTION_DELETE,
       [](const std::string& root) { ::unlink((root + "/keep/f0.txt").c_str()); },
       KEL_STATE_COMPLETED_ERRORS, "Operation Completed With Errors",
       "Original File Missing Or Changed", "/a/f0.txt", {"/a/f0.txt"}, {}, 0},
      {"the original changed",
       KEL_DUP_ACTION_LINK,
       [](const std::string& root) {
         // 14 bytes instead of 10, so already the size gives the change away. Same-size changes
         // are covered by the stale-record test.
         Overwrite(root + "/keep/f0.txt", "other content!");
       },
       KEL_STATE_COMPLETED_ERRORS, "Operation Completed With Errors",
       "Original File Missing Or Changed", "/a/f0.txt", {"/a/f0.txt"}, {}, 0},
      {"the duplicate changed",
       KEL_DUP_ACTION_DELETE,
       [](const std::string& root) {
         // 20 bytes instead of 10. The file no longer matches the record, so the expected outcome
         // is that the new work stays.
         Overwrite(root + "/a/f0.txt", "new work, not a copy");
       },
       KEL_STATE_COMPLETED_ERRORS, "Operation Completed With Errors", "Duplicate File Has Changed",
       "/a/f0.txt", {"/a/f0.txt", "/keep/f0.txt"}, {}, 0},
      {"a failing link",
       KEL_DUP_ACTION_LINK, [](const std::string&) { KEL_FaultArm(KEL_FAULT_LINK, 1, EIO); },
       KEL_STATE_COMPLETED_ERRORS, "Operation Completed With Errors", "Cannot Create Link",
       "/a/f0.txt", {"/a/f0.txt", "/keep/f0.txt"}, {}, 0},
      {"a failing rename of the link",
       KEL_DUP_ACTION_LINK, [](const std::string&) { KEL_FaultArm(KEL_FAULT_RENAME, 1, EACCES); },
       KEL_STATE_COMPLETED_ERRORS, "Operation Completed With Errors", "Cannot Create Link",
       "/a/f0.txt", {"/a/f0.txt", "/keep/f0.txt"}, {}, 0},
      {"a write failure in the copy",
       KEL_DUP_ACTION_MOVE_TO,
       [](const std::string& root) {
         // A file already at the destination lets the later comparison show that a failing copy
         // does not damage it.
         Overwrite(root + "/dest/f0.txt", "older file");
         KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV);
         // A full disk would hit the following files too, so this case expects the whole run to
         // abort, whereas the other failures count one error and let the run complete.
         KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC);
       },
       KEL_STATE_ABORTED, "", "Error Writing File", "/dest/f0.txt", {"/a/f0.txt", "/dest/f0.txt"},
       {}, 0},
      {"a source that cannot be deleted after the copy",
       KEL_DUP_ACTION_MOVE_TO,
       [](const std::string&) {
         // The copy is finished when the deletion of the source fails. The case expects
         // "/dest/f0.txt" to be absent, which means the copy is taken back and the content remains
         // once, at its old place.
         KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV);
         KEL_FaultArm(KEL_FAULT_UNLINK, 1, EACCES);
       },
       KEL_STATE_COMPLETED_ERRORS, "Operation Completed With Errors", "Cannot Delete File",
       "/a/f0.txt", {"/a/f0.txt"}, {"/dest/f0.txt"}, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a tree of its own, because the one before may have removed or changed files.
    const std::string tree = "c" + std::to_string(index++);
    const std::string root = dir / tree;
    report.ClearAll();
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    // Made for every action type, since the checks at the end list "dest" even for deletes and
    // links.
    ASSERT_EQ(::mkdir((root + "/dest").c_str(), 0755), 0);
    BuildSets(tree, c.type, root + "/dest");
    // One duplicate of set 0 only.
    report.DeleteSet(1);
    report.DeleteSet(2);
    report.GetSet(0)->GetFileList()[2]->SetSelected(0);
    // Runs after the report has recorded the files, so that a change made here counts as one made
    // since the scan, and as the last step before the run, so that the preparation does not use up
    // an armed fault.
    c.arrange(root);
    // Read after arrange, because a case may put a file there itself. Where there is none, the
    // same read is simply repeated after the run.
    const std::string kept = qrxtest::ReadFile(root + "/dest/f0.txt");
    EXPECT_EQ(Run(), c.status) << engine->GetStatusString();
    KEL_FaultDisarmAll();
    if (c.status == KEL_STATE_ABORTED) {
      char text[256];
      // The abort text starts with the description of the stored error code; ENOSPC from the
      // injected write has to arrive here as "Disk Full".
      KEL_QuorGetErrorDescr(static_cast<uint32_t>(engine->GetAbortError()), text, sizeof text);
      EXPECT_EQ(engine->GetStatusString(), std::string(text) + ", Operation Aborted");
      EXPECT_EQ(std::string(text), "Disk Full");
      EXPECT_EQ(engine->GetProgress(), 0u);
    } else {
      EXPECT_EQ(engine->GetStatusString(), c.statusText);
    }
    const auto log = LogTexts(engine.get());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], c.logged + " | " + root + c.loggedPath);
    EXPECT_EQ(engine->GetErrorFiles(), 1u);
    EXPECT_EQ(engine->GetTotalFiles(), 0u);
    EXPECT_EQ(engine->GetTotalSpace(), c.freed);
    // Index 0 is the one record of the run, as set 0 has a single selected file.
    EXPECT_EQ(engine->GetActionList()[0].outcome, static_cast<uint32_t>(KEL_DUP_OUTCOME_FAILED));
    for (const std::string& rel : c.present) {
      // A link left in place of a file would satisfy Exists alone, so a half-done link action is
      // ruled out separately.
      EXPECT_TRUE(Exists(root + rel) && !IsLink(root + rel)) << rel;
    }
    for (const std::string& rel : c.absent) EXPECT_FALSE(Exists(root + rel)) << rel;
    // An existing target is never changed, and no temporary file stays.
    EXPECT_EQ(qrxtest::ReadFile(root + "/dest/f0.txt"), kept);
    // Compares the first four characters of each name with ".qrx", the prefix of temporary files,
    // in each folder an action may write to.
    for (const char* folder : {"/dest", "/a", "/keep"}) {
      for (const std::string& name : qrxtest::ListDir(root + folder))
        EXPECT_NE(name.compare(0, 4, ".qrx"), 0) << folder << "/" << name;
    }
  }
}

// A report older than the files: whatever changed since the scan, nothing
// of the user's content goes, the action fails with the reason, and the
// set stays in the report.
TEST_F(DupActionProcTest, StaleRecordsNeverCostContent) {
  // Rewrites `path` with `content` (same length) and puts the times back:
  // exactly (`restore` 1), or within the same second.
  const auto rewrite = [](const std::string& path, const std::string& content, int restore) {
    // The old times are taken before the write, which changes them. Without restore the
    // nanoseconds move by one within the same second: SetTime left 0, so 1 is written, and
    // 999999999 would wrap to 0. The record then differs in the nanoseconds alone.
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    Overwrite(path, content);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!restore) times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  // Both are 10 bytes long, so the size cannot reveal the change.
  const std::string same(10, 'a'), other(10, 'Z');
  struct Change {
    const char* name;
    std::function<void(const std::string& keep, const std::string& dup)> apply;
    const char* logged;
    // What the two paths hold afterwards ("file:<content>", "dir", "link").
    const char* keepAfter;
    // Compared as a prefix, because a link's snapshot text also holds its target: "link:@/keep/f"
    // matches "link".
    const char* dupAfter;
    bool onlyDestroying;  // LINK and DELETE only (a move keeps the content)
  };
  const Change changes[] = {
      {"kept rewritten in the same second",
       [&](const std::string& keep, const std::string&) { rewrite(keep, other, 0); },
       "Original File Missing Or Changed", "file:ZZZZZZZZZZ", "file:aaaaaaaaaa", true},
      {"kept rewritten with its time restored",
       [&](const std::string& keep, const std::string&) { rewrite(keep, other, 1); },
       "Original File Missing Or Changed", "file:ZZZZZZZZZZ", "file:aaaaaaaaaa", true},
      {"duplicate rewritten with its time kept",
       [&](const std::string&, const std::string& dup) { rewrite(dup, other, 1); },
       "Duplicate File Has Changed", "file:aaaaaaaaaa", "file:ZZZZZZZZZZ", true},
      {"duplicate replaced by a folder",
       [](const std::string&, const std::string& dup) {
         // The file inside has to survive; an action that removed whatever stands at the path
         // would lose it.
         ASSERT_EQ(::unlink(dup.c_str()), 0);
         ASSERT_EQ(::mkdir(dup.c_str(), 0755), 0);
         Overwrite(dup + "/inside", "user data");
       },
       "Duplicate File Has Changed", "file:aaaaaaaaaa", "dir", false},
      {"duplicate replaced by a link",
       [](const std::string& keep, const std::string& dup) {
         // Opening this path leads to the kept file with the expected bytes, so the change is
         // visible only when the name itself is examined.
         ASSERT_EQ(::unlink(dup.c_str()), 0);
         ASSERT_EQ(::symlink(keep.c_str(), dup.c_str()), 0);
       },
       "Duplicate File Has Changed", "file:aaaaaaaaaa", "link", false},
      {"duplicate replaced by a hard link of the kept file",
       [](const std::string& keep, const std::string& dup) {
         // A second name of the kept file agrees with it in every byte, so comparing content
         // cannot find this change. Acting on it would also free no space.
         ASSERT_EQ(::unlink(dup.c_str()), 0);
         ASSERT_EQ(::link(keep.c_str(), dup.c_str()), 0);
       },
       "Duplicate File Has Changed", "file:aaaaaaaaaa", "file:aaaaaaaaaa", false},
  };
  struct Action {
    const char* name;
    uint32_t type;
    bool acrossDevices;
  };
  const Action actions[] = {{"delete", KEL_DUP_ACTION_DELETE, false},
                            {"link", KEL_DUP_ACTION_LINK, false},
                            {"move", KEL_DUP_ACTION_MOVE_TO, false},
                            {"move across devices", KEL_DUP_ACTION_MOVE_TO, true}};
  int index = 0;
  for (const Change& change : changes) {
    for (const Action& action : actions) {
      if (change.onlyDestroying && action.type == KEL_DUP_ACTION_MOVE_TO) continue;
      SCOPED_TRACE(std::string(change.name) + " / " + action.name);
      const std::string root = dir / ("s" + std::to_string(index++));
      report.ClearAll();
      // WriteFile takes a path relative to the temporary folder, so the folder's own path and the
      // slash after it are cut off.
      const std::string keep = dir.WriteFile(root.substr(dir.path().size() + 1) + "/keep/f", same);
      const std::string dup = dir.WriteFile(root.substr(dir.path().size() + 1) + "/a/f", same);
      ASSERT_EQ(::mkdir((root + "/dest").c_str(), 0755), 0);
      duptree::SetTime(keep, 1500000000);
      duptree::SetTime(dup, 1600000000);
      duptree::Select(duptree::AddSet(&report, {keep, dup}), action.type, root + "/dest");
      report.UpdateSelectedCounters();
      // Comes after AddSet and Select, so the report describes the files as they were before.
      change.apply(keep, dup);
      if (action.acrossDevices) KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV, 0);
      EXPECT_EQ(Run(), KEL_STATE_COMPLETED_ERRORS) << engine->GetStatusString();
      KEL_FaultDisarmAll();
      EXPECT_EQ(LogTexts(engine.get()),
                std::vector<std::string>{std::string(change.logged) + " | " + dup});
      EXPECT_EQ(engine->GetTotalFiles(), 0u);
      EXPECT_EQ(engine->GetTotalSpace(), 0u);
      const auto end = duptree::Snapshot(root);
      // Failing the action is not enough: both paths must hold exactly what the change left there,
      // which is why at() is used and a missing path ends the test.
      EXPECT_EQ(end.at("/keep/f"), change.keepAfter);
      const std::string dupAfter = end.at("/a/f");
      EXPECT_EQ(dupAfter.substr(0, std::string(change.dupAfter).size()), change.dupAfter);
      if (dupAfter == "dir") {
        EXPECT_EQ(end.at("/a/f/inside"), "file:user data");
      }
      // Covers the move across devices as well, where a copy could have been started before the
      // change was noticed.
      EXPECT_TRUE(qrxtest::ListDir(root + "/dest").empty());
      for (const std::string& name : qrxtest::ListDir(root + "/a"))
        EXPECT_NE(name.compare(0, 4, ".qrx"), 0) << name;
      // A failed outcome must not remove the set from the report, so that the user can still see
      // it and deal with it.
      report.ApplyActionResults(engine->GetActionList());
      EXPECT_EQ(report.GetSetList().size(), 1u);
    }
  }
}

// A worker keeps the folders it pinned for the next actions, but a folder
// moved out of the tree between two actions (a link in its place) is
// neither changed nor read through: the next action in it fails, and the
// moved folder keeps its file. Both the duplicate's folder and the
// original's.
TEST_F(DupActionProcTest, AFolderMovedOutBetweenActionsIsNotUsedAgain) {
  struct Swap {
    const char* folder;  // moved out after the first action
    const char* logged;  // for the second action
  };
  const Swap swaps[] = {{"a", "Duplicate File Has Changed"},
                        {"keep", "Original File Missing Or Changed"}};
  int index = 0;
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.folder);
    const std::string rel = "moved" + std::to_string(index++);
    // Both folders lie on the same file system, so a plain rename can carry a folder out. Only
    // "in" is an input of the report; "out" lies outside the tree it covers.
    const std::string root = dir / (rel + "/in"), out = dir / (rel + "/out");
    ASSERT_EQ(::mkdir((dir / rel).c_str(), 0755), 0);
    report.ClearAll();
    report.AddInput(root.c_str(), KEL_INPUT_DIRECTORY);
    for (int s = 0; s < 2; ++s) {
      const std::string name = "f" + std::to_string(s);
      const std::string content(static_cast<size_t>(10 * (s + 1)), static_cast<char>('a' + s));
      const std::string keep = dir.WriteFile(rel + "/in/keep/" + name, content);
      const std::string dup = dir.WriteFile(rel + "/in/a/" + name, content);
      duptree::SetTime(keep, 1500000000);
      duptree::SetTime(dup, 1600000000);
      duptree::Select(duptree::AddSet(&report, {keep, dup}), KEL_DUP_ACTION_DELETE);
    }
    report.UpdateSelectedCounters();
    engine = std::make_unique<KEL_DupActionProc>(&product, &user);
    ASSERT_EQ(engine->Init(&report, nullptr), 1);
    engine->GetProcessOptions()->SetStreamCount(1);
    // Time between the two actions for the swap.
    ASSERT_EQ(engine->SetPerformanceMode(3, 500, 0), 1);
    ASSERT_EQ(engine->StartProcess(), 1);
    ASSERT_TRUE(WaitUntil([&] { return engine->GetCompleted() >= 1; }));
    // Shows that the second action has not been handed out yet. Without this the swap could come
    // too late and the test would prove nothing.
    ASSERT_EQ(engine->GetSubmitted(), 1u);
    const std::string moved = root + "/" + swap.folder;
    // With the link in place the old path still leads to the same unchanged files, with the same
    // inodes, times and bytes. Only the folder on the way has changed, and that is what the second
    // action has to notice.
    ASSERT_EQ(::rename(moved.c_str(), out.c_str()), 0);
    ASSERT_EQ(::symlink(out.c_str(), moved.c_str()), 0);
    EXPECT_TRUE(qrxtest::WaitForEnd(engine, 60000));
    engine->StopProcess(0);
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS);
    // The entry names the duplicate in both rounds, even when it is the original's folder that was
    // swapped.
    EXPECT_EQ(LogTexts(engine.get()), std::vector<std::string>{std::string(swap.logged) + " | " +
                                                               root + "/a/f1"});
    EXPECT_EQ(engine->GetTotalFiles(), 1u);
    // The first duplicate went before the swap; the second stays, and so
    // does everything in the folder moved out.
    const auto end = duptree::Snapshot(dir / rel);
    EXPECT_EQ(end.count(std::string("/") + (swap.folder == std::string("a") ? "out" : "in/a") +
                        "/f0"),
              0u);
    EXPECT_EQ(end.at(std::string("/") + (swap.folder == std::string("a") ? "out" : "in/a") + "/f1"),
              "file:" + std::string(20, 'b'));
    EXPECT_EQ(end.at(std::string("/") + (swap.folder == std::string("keep") ? "out" : "in/keep") +
                     "/f1"),
              "file:" + std::string(20, 'b'));
    EXPECT_EQ(end.at(std::string("/") + (swap.folder == std::string("keep") ? "out" : "in/keep") +
                     "/f0"),
              "file:" + std::string(10, 'a'));
  }
}

// A worker keeps a set's original open, with its bytes, for the set's next
// duplicates: an original rewritten between two of them (same size, its
// modification time put back) is caught, and the duplicates left stay.
TEST_F(DupActionProcTest, AnOriginalRewrittenBetweenTwoOfItsDuplicatesIsCaught) {
  const std::string same(64, 's');
  const std::string keep = dir.WriteFile("rw/keep/f", same);
  duptree::SetTime(keep, 1500000000);
  // Index 0 is the original and files[1] to files[3] are the duplicates f0 to f2, which explains
  // the indexes in the expected log.
  std::vector<std::string> files = {keep};
  for (int i = 0; i < 3; ++i) {
    files.push_back(dir.WriteFile("rw/a/f" + std::to_string(i), same));
    duptree::SetTime(files.back(), 1600000000 + i);
  }
  report.AddInput((dir / "rw").c_str(), KEL_INPUT_DIRECTORY);
  duptree::Select(duptree::AddSet(&report, files), KEL_DUP_ACTION_DELETE);
  report.UpdateSelectedCounters();
  engine = std::make_unique<KEL_DupActionProc>(&product, &user);
  ASSERT_EQ(engine->Init(&report, nullptr), 1);
  engine->GetProcessOptions()->SetStreamCount(1);
  // Time between the actions for the rewrite.
  ASSERT_EQ(engine->SetPerformanceMode(3, 500, 0), 1);
  ASSERT_EQ(engine->StartProcess(), 1);
  ASSERT_TRUE(WaitUntil([&] { return engine->GetCompleted() >= 1; }));
  // One action done and none other submitted: the rewrite falls between the first and the second
  // duplicate.
  ASSERT_EQ(engine->GetSubmitted(), 1u);
  // Again 64 bytes, and the time is put back on the next line, so size and modification time are
  // those of the record.
  dir.WriteFile("rw/keep/f", std::string(64, 'x'));
  duptree::SetTime(keep, 1500000000);
  EXPECT_TRUE(qrxtest::WaitForEnd(engine, 60000));
  engine->StopProcess(0);
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS);
  // Each remaining duplicate fails by itself. f1 and f2 now hold the last copies of the old
  // content, so deleting either on the strength of the earlier check would be wrong.
  EXPECT_EQ(LogTexts(engine.get()),
            (std::vector<std::string>{"Original File Missing Or Changed | " + files[2],
                                      "Original File Missing Or Changed | " + files[3]}));
  EXPECT_EQ(engine->GetTotalFiles(), 1u);
  const auto end = duptree::Snapshot(dir / "rw");
  EXPECT_EQ(end.count("/a/f0"), 0u);
  EXPECT_EQ(end.at("/a/f1"), "file:" + same);
  EXPECT_EQ(end.at("/a/f2"), "file:" + same);
  EXPECT_EQ(end.at("/keep/f"), "file:" + std::string(64, 'x'));
}

// A report read back from its stored form knows its files to the second
// only: a kept file rewritten with its time restored is still caught, by
// the bytes.
TEST_F(DupActionProcTest, WithoutRecordedIdentityTheBytesDecide) {
  for (uint32_t type : {KEL_DUP_ACTION_DELETE, KEL_DUP_ACTION_LINK}) {
    SCOPED_TRACE(type);
    report.ClearAll();
    const std::string tree = "n" + std::to_string(type);
    const std::string keep = dir.WriteFile(tree + "/keep/f", "same bytes");
    const std::string dup = dir.WriteFile(tree + "/a/f", "same bytes");
    duptree::SetTime(keep, 1500000000);
    duptree::SetTime(dup, 1600000000);
    // The last argument 0 leaves out the identity, as in a report loaded from its stored form.
    duptree::Select(duptree::AddSet(&report, {keep, dup}, 0), type);
    report.UpdateSelectedCounters();
    // Both texts are 10 bytes long and the time is restored afterwards, so the record still fits
    // the changed file and the difference shows up when the two files are compared.
    Overwrite(keep, "other byte");
    duptree::SetTime(keep, 1500000000);
    EXPECT_EQ(Run(), KEL_STATE_COMPLETED_ERRORS) << engine->GetStatusString();
    // Here the original is the file that changed, but a comparison can only tell that the two
    // differ; the expected entry is the one for the duplicate.
    EXPECT_EQ(LogTexts(engine.get()),
              std::vector<std::string>{"Duplicate File Has Changed | " + dup});
    EXPECT_EQ(qrxtest::ReadFile(keep), "other byte");
    EXPECT_EQ(qrxtest::ReadFile(dup), "same bytes");
    EXPECT_FALSE(IsLink(dup));
  }
}

// A set two different files got into through a digest collision, both
// unchanged since the scan: the bytes keep the unique one.
TEST_F(DupActionProcTest, ACollisionSetLosesNothing) {
  for (uint32_t type : {KEL_DUP_ACTION_DELETE, KEL_DUP_ACTION_LINK}) {
    SCOPED_TRACE(type);
    report.ClearAll();
    const std::string tree = "x" + std::to_string(type);
    // The files agree in 70000 bytes and differ in the very last one, so a comparison of size, or
    // of the beginning only, would take them for equal.
    const std::string keep = dir.WriteFile(tree + "/keep/f", std::string(70000, 'k') + "1");
    const std::string dup = dir.WriteFile(tree + "/a/f", std::string(70000, 'k') + "2");
    duptree::SetTime(keep, 1500000000);
    duptree::SetTime(dup, 1600000000);
    duptree::Select(duptree::AddSet(&report, {keep, dup}), type);
    report.UpdateSelectedCounters();
    EXPECT_EQ(Run(4), KEL_STATE_COMPLETED_ERRORS) << engine->GetStatusString();
    EXPECT_EQ(LogTexts(engine.get()),
              std::vector<std::string>{"Duplicate File Has Changed | " + dup});
    EXPECT_EQ(qrxtest::ReadFile(dup), std::string(70000, 'k') + "2");
    EXPECT_FALSE(IsLink(dup));
    // The set stays after the results are applied, since its one action failed.
    report.ApplyActionResults(engine->GetActionList());
    EXPECT_EQ(report.GetSetList().size(), 1u);
  }
}

TEST_F(DupActionProcTest, AStopLeavesWhatWasNotSubmittedUntouched) {
  const int count = 200;
  for (int i = 0; i < count; ++i) {
    // The name serves as content, so each pair differs from the other pairs.
    const std::string name = "f" + std::to_string(i);
    const std::string a = dir.WriteFile("t/keep/" + name, name);
    const std::string b = dir.WriteFile("t/dup/" + name, name);
    duptree::SetTime(a, 1500000000);
    duptree::Select(duptree::AddSet(&report, {a, b}), KEL_DUP_ACTION_DELETE);
  }
  engine = std::make_unique<KEL_DupActionProc>(&product, &user);
  ASSERT_EQ(engine->Init(&report, nullptr), 1);
  // Paced, so that the stop surely comes before the end.
  ASSERT_EQ(engine->SetPerformanceMode(3, 20, 0), 1);
  ASSERT_EQ(engine->StartProcess(), 1);
  // Also ends when the run is no longer running, so that a run that broke down fails in the checks
  // below instead of at the time limit.
  ASSERT_TRUE(WaitUntil([&] {
    return engine->GetTotalFiles() >= 1 || engine->GetProcessStatus() != KEL_STATE_RUNNING;
  }));
  // Pausing first holds back further submissions while the stop is on its way.
  engine->Pause();
  engine->StopProcess(1);
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_CANCELED);
  EXPECT_EQ(engine->GetStatusString(), "Operation Canceled");
  // Read after StopProcess has returned, so that the count no longer moves while it is compared
  // with the folder.
  const uint32_t done = engine->GetTotalFiles();
  EXPECT_EQ(engine->GetErrorFiles(), 0u);
  EXPECT_EQ(qrxtest::ListDir(dir / "t/dup").size(), static_cast<size_t>(count) - done);
  // The pause held the submission: far from every action was carried out.
  EXPECT_LT(done, static_cast<uint32_t>(count / 2));
  for (const tagKEL_DUP_ACTION& r : engine->GetActionList()) {
    // Checks both directions for each record: done means the file is gone, any other outcome means
    // it is still there.
    EXPECT_EQ(Exists(dir / "t/dup/" + r.name), r.outcome != KEL_DUP_OUTCOME_DONE) << r.name;
  }
}

// Unpaced, the records go to the workers a batch at a time: a stop that
// comes while a worker holds a batch leaves the rest of it as it was,
// neither done nor failed, with one worker and with several.
TEST_F(DupActionProcTest, AStopMidBatchCountsOnlyWhatWasCarriedOut) {
  const int count = 600;
  // Four workers can hold several batches at once when the stop arrives, one worker at most its
  // own.
  for (uint32_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    report.ClearAll();
    const std::string tree = "b" + std::to_string(workers);
    for (int i = 0; i < count; ++i) {
      const std::string name = "f" + std::to_string(i);
      const std::string a = dir.WriteFile(tree + "/keep/" + name, name);
      const std::string b = dir.WriteFile(tree + "/dup/" + name, name);
      duptree::SetTime(a, 1500000000);
      duptree::Select(duptree::AddSet(&report, {a, b}), KEL_DUP_ACTION_DELETE);
    }
    report.UpdateSelectedCounters();
    engine = std::make_unique<KEL_DupActionProc>(&product, &user);
    ASSERT_EQ(engine->Init(&report, nullptr), 1);
    engine->GetProcessOptions()->SetStreamCount(workers);
    ASSERT_EQ(engine->StartProcess(), 1);
    ASSERT_TRUE(WaitUntil([&] {
      return engine->GetTotalFiles() >= 1 || engine->GetProcessStatus() != KEL_STATE_RUNNING;
    }));
    // An unpaced run may finish before the stop takes effect. That is why neither a canceled
    // status nor an upper limit for the count is checked here; the checks below hold in both
    // cases.
    engine->Pause();
    engine->StopProcess(1);
    const uint32_t done = engine->GetTotalFiles();
    EXPECT_EQ(engine->GetErrorFiles(), 0u);
    // If 40 deletes were carried out, 560 files must be left. A record counted as done without its
    // deletion, or the reverse, breaks this sum.
    EXPECT_EQ(qrxtest::ListDir(dir / (tree + "/dup")).size(), static_cast<size_t>(count) - done);
    EXPECT_EQ(qrxtest::ListDir(dir / (tree + "/keep")).size(), static_cast<size_t>(count));
    for (const tagKEL_DUP_ACTION& r : engine->GetActionList()) {
      EXPECT_NE(r.outcome, KEL_DUP_OUTCOME_FAILED) << r.name;
      EXPECT_EQ(Exists(dir / (tree + "/dup/") + r.name), r.outcome != KEL_DUP_OUTCOME_DONE)
          << r.name;
    }
  }
}

TEST_F(DupActionProcTest, InitNeedsASelectionAndWorkerCountsAreBounded) {
  const std::string a = dir.WriteFile("t/a", "x"), b = dir.WriteFile("t/b", "x");
  // AddSet selects nothing, which is the state Init has to refuse.
  KEL_DupSet* set = duptree::AddSet(&report, {a, b});
  engine = std::make_unique<KEL_DupActionProc>(&product, &user);
  // Has to exist before Init is called, so that it catches the message reported there.
  qrxtest::ReportCapture capture;
  EXPECT_EQ(engine->Init(&report, nullptr), 0);
  EXPECT_TRUE(capture.Has("No duplicate files actions selected."));
  // A worker count of 0 runs one worker.
  duptree::Select(set, KEL_DUP_ACTION_DELETE);
  // The same engine accepts a second Init after a refused one.
  ASSERT_EQ(engine->Init(&report, nullptr), 1);
  engine->GetProcessOptions()->SetStreamCount(0);
  ASSERT_EQ(engine->StartProcess(), 1);
  ASSERT_TRUE(qrxtest::WaitForEnd(engine, 60000));
  engine->StopProcess(0);
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED);
  EXPECT_FALSE(Exists(b));
  // Mode 4 is out of range and refused. Mode 2 brings its own delays of 50 and 20 and ignores the
  // zeros passed along with it.
  EXPECT_EQ(engine->SetPerformanceMode(4, 0, 0), 0);
  EXPECT_EQ(engine->SetPerformanceMode(2, 0, 0), 1);
  uint32_t fileDelay = 0, blockDelay = 0;
  EXPECT_EQ(engine->GetPerformanceMode(&fileDelay, &blockDelay), 2u);
  EXPECT_EQ(fileDelay, 50u);
  EXPECT_EQ(blockDelay, 20u);
}

// --- through the task manager ----------------------------------------------------

// A task that runs until it is stopped, so that tasks queued behind it wait.
class Blocker : public KEL_QuorProcessManager {
 public:
  explicit Blocker(KEL_QuorConfigUser* user) : KEL_QuorProcessManager(nullptr, user) {}
  // Returns at once. The task counts as running because of the status set in StartProcess, not
  // because a thread is busy.
  uint32_t ThreadFunc() override { return 1; }
  int ResetAll() override { return 1; }
  int StartProcess() override {
    SetProcessStatus(KEL_STATE_RUNNING);
    return 1;
  }
  // Sets the final status straight away, so stopping the blocker frees the queue without delay.
  int StopProcess(int canceled) override {
    SetFinalStatus(canceled);
    return 1;
  }
  int Pause() override { return 1; }
  int Continue() override { return 1; }
  uint32_t GetProgress() override { return 0; }
  int IsProgressReported() override { return 0; }
  int UpdateStatusString() override { return 1; }
  uint32_t GetErrorFiles() override { return 0; }
  uint32_t GetTotalFiles() override { return 0; }
  uint64_t GetTotalSpace() override { return 0; }
  KEL_ConfigObj* GetResults() override { return &results; }
  // Held as a member because GetResults hands out its address.
  KEL_ConfigObj results{"Results"};
};

class DupFollowUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before each test of the fixture, so registering the engines again has to succeed as
    // well.
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    ASSERT_EQ(::mkdir((dir.path() + "/tasks").c_str(), 0700), 0);
    // The task folder must exist and be set before the manager is created; Saved later reads the
    // state files from it.
    user.SetTasksDirectory((dir.path() + "/tasks").c_str());
    user.SetMaxTaskCount(10);
    manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
    ASSERT_EQ(manager->Init(1), 1);
  }
  void TearDown() override {
    // The manager goes first, while the user configuration and the task folder it works with still
    // exist, and before the faults are lifted.
    manager.reset();
    KEL_FaultDisarmAll();
  }

  // `sets` sets of two files under root/t: "keep/f<i>" (older) and
  // "dup/f<i>".
  void BuildTree(int sets) {
    for (int i = 0; i < sets; ++i) {
      const std::string name = "f" + std::to_string(i);
      // The name in the content keeps the pairs apart: without it the search would find one large
      // set in place of one set per name.
      const std::string content = "content of " + name + std::string(2000, 'z');
      duptree::SetTime(dir.WriteFile("t/keep/" + name, content), 1500000000);
      duptree::SetTime(dir.WriteFile("t/dup/" + name, content), 1600000000);
    }
  }

  // Runs the search with one DELETE action (the oldest kept) in `mode`;
  // `whileProcessing` runs once the follow-up task exists. The search task.
  KEL_TaskRef RunSearch(uint32_t mode, const std::function<void(KEL_TaskRef)>& whileProcessing = {}) {
    KEL_DupCommandOperation settings(&user);
    KEL_DupOperation* op = settings.GetOperation();
    KEL_DupAction* action = nullptr;
    EXPECT_EQ(op->GetActionList()->AddAction(&action), 1);
    action->SetActionType(KEL_DUP_ACTION_DELETE);
    op->SetActionsMode(mode);
    // Settings and folder list live on this function's stack. Waiting for the search below keeps
    // them alive until it has ended.
    KEL_List<uint32_t> dirs;
    dirs.AddItem(KEL_INPUT_DIRECTORY, (dir / "t").c_str());
    KEL_TaskRef search;
    EXPECT_EQ(KEL_DoDuplicates(manager.get(), &settings, &dirs, nullptr, nullptr, &search,
                               KEL_START_NOW, nullptr),
              1);
    EXPECT_TRUE(WaitUntil([&] { return search->IsCompleted() || search->IsFailed(); }));
    if (mode == KEL_DUP_ACTIONS_EXECUTE) {
      // The call above returns the search task alone, so the follow-up is looked up by its type.
      // It counts as found as soon as followUp is set, so a caller running a second search must
      // reset followUp first.
      EXPECT_TRUE(WaitUntil([&] {
        for (const KEL_TaskRef& t : manager->GetTaskList()->GetTasks()) {
          if (t->GetTaskType() == KEL_TASK_DUP_PROCESS) followUp = t;
        }
        return followUp != nullptr;
      }));
      // Called before the wait for the end, so the callback can still pace, pause or stop the
      // follow-up.
      if (whileProcessing) whileProcessing(followUp);
      EXPECT_TRUE(WaitUntil([&] { return followUp->IsCompleted() || followUp->IsFailed(); }));
    }
    return search;
  }

  // The search's report as its saved task state holds it.
  std::unique_ptr<KEL_DupManager> Saved(const KEL_TaskRef& search) {
    // Loads the state into a fresh manager, so the checks see what was written to disk and not
    // what the running task holds in memory.
    auto loaded = std::make_unique<KEL_DupManager>(nullptr, &user);
    EXPECT_EQ(loaded->LoadState(search->BuildTaskFileName(user.GetTasksDirectory()).c_str()), 1);
    return loaded;
  }

  qrxtest::TempDir dir;
  KEL_QuorConfigUser user{nullptr};
  std::unique_ptr<KEL_TaskManager> manager;
  KEL_TaskRef followUp;
  KEL_TaskRef blocker;
};

TEST_F(DupFollowUpTest, ExecuteModeDeletesAndTheReportDropsTheDoneSets) {
  BuildTree(3);
  KEL_TaskRef search = RunSearch(KEL_DUP_ACTIONS_EXECUTE);
  EXPECT_EQ(search->GetStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(search->GetStartedCommands(), 1);
  EXPECT_EQ(followUp->GetTaskType(), static_cast<uint32_t>(KEL_TASK_DUP_PROCESS));
  EXPECT_EQ(followUp->GetCommandName(), "Duplicates Process");
  EXPECT_EQ(followUp->GetStatus(), KEL_STATE_COMPLETED);
  EXPECT_TRUE(qrxtest::ListDir(dir / "t/dup").empty());
  EXPECT_EQ(qrxtest::ListDir(dir / "t/keep").size(), 3u);
  auto saved = Saved(search);
  // The search found three sets and all were carried out; the empty report shows that the results
  // of the follow-up were written back into the saved state of the search.
  EXPECT_TRUE(saved->GetDupReport()->GetSetList().empty());
  EXPECT_EQ(saved->GetDupReport()->GetDupSets(), 0u);
  EXPECT_EQ(saved->GetDupReport()->GetWastedSpace(), 0u);
}

TEST_F(DupFollowUpTest, UnfinishedSetsStayWithRecountedTotals) {
  struct Case {
    const char* name;
    int sets;
    // An empty function marks the case that uses an injected fault, a filled one the case that
    // needs the blocker.
    std::function<void(KEL_TaskRef)> whileProcessing;
  };
  const Case cases[] = {
      {"one delete refused", 3, {}},
      {"stopped half-way", 900,
       [this](KEL_TaskRef task) {
         // Queued behind the blocker: paced before it starts, so that the
         // stop surely comes before the end.
         EXPECT_EQ(task->GetStatus(), KEL_STATE_PENDING);
         // The cast gives null for a missing or different process manager, and the pacing is then
         // skipped.
         if (auto* processor = dynamic_cast<KEL_DupActionProc*>(task->GetProcessManager()))
           processor->SetPerformanceMode(3, 5, 0);
         // Ends the blocker only after the pacing is set, which lets the waiting follow-up start.
         manager->StopTask(blocker->GetTaskId());
         WaitUntil([&] {
           return (task->GetProcessManager() && task->GetProcessManager()->GetTotalFiles() >= 1) ||
                  !task->IsActive();
         });
         manager->PauseTask(task->GetTaskId());
         manager->StopTask(task->GetTaskId());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrxtest::RemoveTree(dir / "t");
    BuildTree(c.sets);
    // A reference left from the case before would satisfy the search for the follow-up at once,
    // and the old task would be checked.
    followUp.reset();
    if (!c.whileProcessing) {
      KEL_FaultArm(KEL_FAULT_UNLINK, 1, EACCES);
    } else {
      // Must be running before the search begins. The search itself still gets to run beside it,
      // while the follow-up has to queue.
      ASSERT_EQ(manager->StartTask(KEL_TASK_ANALYZE, new Blocker(&user), "blocker", KEL_START_NOW,
                                   nullptr, &blocker),
                1);
    }
    KEL_TaskRef search = RunSearch(KEL_DUP_ACTIONS_EXECUTE, c.whileProcessing);
    KEL_FaultDisarmAll();
    const std::vector<std::string> left = qrxtest::ListDir(dir / "t/dup");
    ASSERT_FALSE(left.empty());
    if (!c.whileProcessing) {
      EXPECT_EQ(left.size(), 1u);
      EXPECT_EQ(followUp->GetStatus(), KEL_STATE_COMPLETED_ERRORS);
    } else {
      EXPECT_EQ(followUp->GetStatus(), KEL_STATE_CANCELED);
      // At least one duplicate went before the stop, and the check for an empty folder above shows
      // that at least one stayed.
      EXPECT_LT(left.size(), static_cast<size_t>(c.sets));
    }
    // The report keeps exactly the sets whose duplicate is still there,
    // still selected, and its totals count only them.
    auto saved = Saved(search);
    KEL_DupReport* report = saved->GetDupReport();
    std::vector<std::string> inReport;
    uint64_t wasted = 0;
    for (const auto& set : report->GetSetList()) {
      ASSERT_EQ(set->GetFileCount(), 2u);
      for (const auto& f : set->GetFileList()) {
        // Both files of a set have the same name, so the selection decides: the selected one is
        // the duplicate in "dup".
        if (f->GetSelected()) inReport.push_back(f->GetName());
      }
      // In a set of two files the wasted space is the size of one.
      wasted += set->GetFileSize();
    }
    // The report keeps its sets in its own order, so the names are sorted before they are compared
    // with the folder listing.
    std::sort(inReport.begin(), inReport.end());
    EXPECT_EQ(inReport, left);
    EXPECT_EQ(report->GetDupSets(), left.size());
    EXPECT_EQ(report->GetDupFiles(), left.size());
    EXPECT_EQ(report->GetWastedSpace(), wasted);
    EXPECT_EQ(report->GetSelectedFiles(), left.size());
    // The next case looks for a follow-up by type and must not find this one. The wait below makes
    // sure that all tasks are gone before it starts.
    manager->DeleteTask(search->GetTaskId());
    manager->DeleteTask(followUp->GetTaskId());
    if (blocker) manager->DeleteTask(blocker->GetTaskId());
    ASSERT_TRUE(WaitUntil([&] { return manager->GetTaskCount() == 0; }));
  }
}

TEST_F(DupFollowUpTest, SelectModeOnlySelects) {
  BuildTree(2);
  KEL_TaskRef search = RunSearch(KEL_DUP_ACTIONS_SELECT);
  // Gives a follow-up that should not exist time to appear; counting at once could miss it.
  KEL_Sleep(50);
  EXPECT_EQ(manager->GetTaskCount(), 1u);
  EXPECT_EQ(search->GetStartedCommands(), 0);
  EXPECT_EQ(qrxtest::ListDir(dir / "t/dup").size(), 2u);
  auto saved = Saved(search);
  ASSERT_EQ(saved->GetDupReport()->GetSetList().size(), 2u);
  for (const auto& set : saved->GetDupReport()->GetSetList()) {
    ASSERT_NE(set->GetOriginalFile(), nullptr);
    // The action keeps the oldest file, and BuildTree gave the older time to the files in "keep".
    EXPECT_EQ(std::string(saved->GetDupReport()->GetPathHash()->GetPath(
                  set->GetOriginalFile()->GetPathId())),
              dir / "t/keep");
    EXPECT_EQ(set->GetSelectedFileCount(), 1u);
    EXPECT_EQ(set->GetActionType(), static_cast<uint32_t>(KEL_DUP_ACTION_DELETE));
  }
  // A follow-up over a report with nothing selected is refused up front.
  KEL_DupManager idle(nullptr, &user);
  qrxtest::ReportCapture capture;
  // The report of a new manager is empty, so the call returns 0 with a message and the task count
  // below stays at the one search.
  EXPECT_EQ(KEL_DoDupProc(manager.get(), &idle, nullptr, nullptr, KEL_START_NOW, nullptr), 0);
  EXPECT_TRUE(capture.Has("No selected duplicate files found."));
  EXPECT_EQ(manager->GetTaskCount(), 1u);
}

}  // namespace
