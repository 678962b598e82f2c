// The directory watcher on real inotify over temporary trees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Event.h"
#include "platform/watch/KEL_FileSystemMonitor.h"
#include "tests/support/TestEnv.h"

namespace {

// An owned copy of one change, which the test thread can read after the callback has returned.
struct Record {
  // As the cases use it: 0 is created or moved in, 1 deleted or moved out, 2 modified, 3 and 4 the
  // old and new name of a rename.
  int kind;
  int isDir;
  std::string path;
  tagKEL_DATE date;
  tagKEL_TIME time;
};

// Collects the watcher's records; the test thread waits for them.
class Sink {
 public:
  // Runs outside the test thread, with the Sink passed to Start as context, so a Sink has to
  // outlive its watcher. Returning 1 keeps the watcher going; a 0 would end it as failed.
  static int Callback(const tagKEL_FSMON_CHANGE* change, void* context) {
    auto* self = static_cast<Sink*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->records_.push_back({change->kind, change->isDir, change->path, change->date, change->time});
    self->changed_.notify_all();
    return 1;
  }
  // Waits (bounded, generously) until `expected` occurs in order among the
  // records, ignoring others.
  bool WaitFor(const std::vector<std::pair<int, std::string>>& expected, int ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before the first sleep, so records that came earlier count too. The
    // lock is dropped while sleeping, which lets Callback add more.
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return Contains(expected); });
  }
  // Gives a copy, so the caller can go through it without the lock while new records arrive.
  std::vector<Record> records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
  }

 private:
  // The caller must hold mutex_. One pass moves `at` on with each match: for 3 a, 4 b among the
  // records 0 x, 3 a, 2 y, 4 b it goes 0, 1, 1, 2, which is a hit. An empty list matches at once.
  bool Contains(const std::vector<std::pair<int, std::string>>& expected) const {
    size_t at = 0;
    for (const auto& r : records_) {
      if (at < expected.size() && r.kind == expected[at].first && r.path == expected[at].second)
        ++at;
    }
    return at == expected.size();
  }
  std::mutex mutex_;  // guards records_
  std::condition_variable changed_;
  std::vector<Record> records_;
};

// Creates a new file or truncates an existing one, so the same helper serves for creations and for
// changes of content.
void Touch(const std::string& path, const std::string& content = "x") {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

constexpr uint32_t kAll = 0x17F;

// The watcher changes its state on its own thread, so the state is polled, up to 1000 times 10 ms.
bool WaitState(KEL_FileSystemMonitor& watcher, uint32_t state) {
  for (int i = 0; i < 1000; ++i) {
    if (watcher.GetState() == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Makes marker entries until one shows: the watches are in place then, and
// every change made before the marker has been delivered (one queue, read in
// order). A folder when the filter leaves files out.
void Settle(Sink& sink, const std::string& dir, uint32_t filter = kAll) {
  // Counts on across calls, so that the record of an earlier marker in the same folder can never
  // satisfy a later Settle.
  static int n = 0;
  for (int tries = 0; tries < 50; ++tries) {
    const std::string marker = dir + "/.marker" + std::to_string(++n);
    if (filter & KEL_FSMON_FNAME)
      Touch(marker);
    else
      mkdir(marker.c_str(), 0755);
    // A marker made before the watch is in place is never reported, so waiting longer for it would
    // not help. After 200 ms a new one is tried, up to 50 of them.
    if (sink.WaitFor({{0, marker}}, 200)) return;
  }
  FAIL() << "no marker seen in " << dir;
}

using Action = std::function<void(const std::string&)>;
using Expected = std::vector<std::pair<int, std::string>>;

struct Case {
  // The defaults let a row leave out its last fields: all kinds, with subfolders, nothing absent
  // and no gone folders. `prepare` may be null, `act` may not.
  Case(const char* n, Action p, Action a, Expected e, uint32_t f = kAll, int s = 1,
       std::vector<std::string> ab = {}, std::vector<std::string> gf = {})
      : name(n), prepare(std::move(p)), act(std::move(a)), expected(std::move(e)), filter(f),
        subtree(s), absent(std::move(ab)), goneFolders(std::move(gf)) {}
  const char* name;
  Action prepare;  // before the watcher starts
  Action act;
  Expected expected;  // paths relative to the root
  uint32_t filter;
  int subtree;
  std::vector<std::string> absent;  // paths that must not be reported
  // Once a folder is gone the disk can no longer tell what it was, so the isDir check takes it
  // from here.
  std::vector<std::string> goneFolders;  // reported folders that no longer exist
};

// Each case gets its own tree, sink and watcher, and runs prepare, start, settle, act, wait,
// settle, checks and stop. Expected records must occur in order, with others allowed between them;
// what must not occur is listed as absent.
TEST(FileSystemMonitor, ActionsGiveTheirRecords) {
  // An unwatched tree at the other end of the moves in and out.
  qrxtest::TempDir outside;
  const std::vector<Case> cases = {
      {"create", nullptr, [](const std::string& d) { Touch(d + "/a.txt"); }, {{0, "a.txt"}}},
      {"write", [](const std::string& d) { Touch(d + "/a.txt"); },
       [](const std::string& d) {
         int fd = open((d + "/a.txt").c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(write(fd, "more", 4), 4);
         close(fd);
       },
       {{2, "a.txt"}}},
      {"chmod", [](const std::string& d) { Touch(d + "/a.txt"); },
       [](const std::string& d) { chmod((d + "/a.txt").c_str(), 0600); },
       {{2, "a.txt"}}},
      {"delete", [](const std::string& d) { Touch(d + "/a.txt"); },
       [](const std::string& d) { unlink((d + "/a.txt").c_str()); },
       {{1, "a.txt"}}},
      {"rename in a folder", [](const std::string& d) { Touch(d + "/a.txt"); },
       [](const std::string& d) { rename((d + "/a.txt").c_str(), (d + "/b.txt").c_str()); },
       {{3, "a.txt"}, {4, "b.txt"}}},
      {"move between subfolders",
       [](const std::string& d) {
         mkdir((d + "/s1").c_str(), 0755);
         mkdir((d + "/s2").c_str(), 0755);
         Touch(d + "/s1/f");
       },
       [](const std::string& d) { rename((d + "/s1/f").c_str(), (d + "/s2/g").c_str()); },
       {{3, "s1/f"}, {4, "s2/g"}}},
      {"move in", [&](const std::string&) { Touch(outside / "in.txt"); },
       [&](const std::string& d) { rename((outside / "in.txt").c_str(), (d + "/in.txt").c_str()); },
       {{0, "in.txt"}}},
      {"move out", [](const std::string& d) { Touch(d + "/out.txt"); },
       [&](const std::string& d) {
         // Only one side of this rename lies in the watched tree, so it counts as a deletion and
         // not as an old name without a new one.
         rename((d + "/out.txt").c_str(), (outside / "out.txt").c_str());
       },
       {{1, "out.txt"}}},
      {"new folder and a file in it", nullptr,
       [](const std::string& d) {
         mkdir((d + "/new").c_str(), 0755);
         // inotify does not watch subfolders by itself, so this file may exist before the new
         // folder has its watch. Its record must come all the same.
         Touch(d + "/new/inner.txt");
       },
       {{0, "new"}, {0, "new/inner.txt"}}},
      {"renamed folder keeps watching",
       [](const std::string& d) {
         mkdir((d + "/old").c_str(), 0755);
         mkdir((d + "/old/deep").c_str(), 0755);
         Touch(d + "/old/deep/f");
       },
       [](const std::string& d) {
         rename((d + "/old").c_str(), (d + "/renamed").c_str());
         // A watch stays with the folder itself and not with its path. The watcher has to correct
         // the paths it keeps, down to `deep`, or this change would arrive as `old/deep/f`, which
         // the case lists as absent.
         Touch(d + "/renamed/deep/f", "changed");
       },
       {{3, "old"}, {4, "renamed"}, {2, "renamed/deep/f"}},
       kAll, 1, {"old/deep/f"}, {"old"}},
      {"deleted folder", [](const std::string& d) { mkdir((d + "/gone").c_str(), 0755); },
       [](const std::string& d) { rmdir((d + "/gone").c_str()); },
       {{1, "gone"}}, kAll, 1, {}, {"gone"}},
      {"FNAME only",
       [](const std::string& d) { Touch(d + "/keep"); },
       [](const std::string& d) {
         mkdir((d + "/dir").c_str(), 0755);
         Touch(d + "/file");
         // New content is not a change of a file name, so this filter leaves it out, just as it
         // leaves out the new folder.
         Touch(d + "/keep", "other");
       },
       {{0, "file"}}, KEL_FSMON_FNAME, 1, {"dir", "keep"}},
      {"DNAME only", nullptr,
       [](const std::string& d) {
         Touch(d + "/file");
         mkdir((d + "/dir").c_str(), 0755);
       },
       {{0, "dir"}}, KEL_FSMON_DNAME, 1, {"file"}},
      {"not recursive",
       [](const std::string& d) { mkdir((d + "/sub").c_str(), 0755); },
       [](const std::string& d) {
         // Made before `top`, so a record for it would already be there when the one for `top` has
         // come.
         Touch(d + "/sub/hidden");
         Touch(d + "/top");
       },
       {{0, "top"}}, kAll, 0, {"sub/hidden"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qrxtest::TempDir root;
    // Done before the watcher exists, so these entries are its starting point and not changes to
    // report.
    if (c.prepare) c.prepare(root.path());
    Sink sink;
    KEL_FileSystemMonitor watcher(root.path().c_str(), c.filter, c.subtree, nullptr);
    ASSERT_EQ(watcher.Start(&Sink::Callback, &sink), 1);
    ASSERT_EQ(watcher.GetState(), KEL_FSMON_RUNNING);
    // The watches are in place once a first change shows.
    Settle(sink, root.path(), c.filter);
    c.act(root.path());
    std::vector<std::pair<int, std::string>> expected;
    for (const auto& [kind, rel] : c.expected) expected.push_back({kind, root / rel});
    EXPECT_TRUE(sink.WaitFor(expected));
    // The second marker makes the checks for absence meaningful: everything the action caused has
    // been delivered by now, so a missing record is not merely late.
    Settle(sink, root.path(), c.filter);
    const auto records = sink.records();
    for (const auto& rel : c.absent) {
      for (const auto& r : records) EXPECT_NE(r.path, root / rel) << "kind " << r.kind;
    }
    // Each record says whether its entry is a folder: what is on disk now,
    // or the case's folders that are gone.
    for (const auto& r : records) {
      struct stat st {};
      bool folder = lstat(r.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      // An entry that is gone fails lstat and would pass as a file. For the deletion of `gone` the
      // expected 1 therefore comes from this list.
      for (const auto& rel : c.goneFolders) folder = folder || r.path == root / rel;
      EXPECT_EQ(r.isDir, folder ? 1 : 0) << r.path << " kind " << r.kind;
    }
    // The two halves of a rename must carry the same date and time. Writing i + 1 < size() also
    // covers an empty list, where size() - 1 would wrap round.
    for (size_t i = 0; i + 1 < records.size(); ++i) {
      if (records[i].kind == 3 && records[i + 1].kind == 4) {
        EXPECT_EQ(std::memcmp(&records[i].date, &records[i + 1].date, sizeof(tagKEL_DATE)), 0);
        EXPECT_EQ(std::memcmp(&records[i].time, &records[i + 1].time, sizeof(tagKEL_TIME)), 0);
      }
    }
    EXPECT_EQ(watcher.Stop(), 1);
    EXPECT_EQ(watcher.GetState(), KEL_FSMON_IDLE);
  }
}

TEST(FileSystemMonitor, PauseHoldsChangesUntilContinued) {
  qrxtest::TempDir root;
  // Set means run and reset means hold. It has to be a manual event: the watcher looks at it
  // before each read, and an auto event would be used up by the first look.
  KEL_Event pause(1, 1);
  Sink sink;
  KEL_FileSystemMonitor watcher(root.path().c_str(), kAll, 1, &pause);
  ASSERT_EQ(watcher.Start(&Sink::Callback, &sink), 1);
  Settle(sink, root.path());
  pause.Reset();
  const std::string paused = root / "while-paused";
  Touch(paused);
  // The watcher looks at the pause event before every read; nothing of a
  // change made while it is reset may come, however long we look. (Records
  // of the settling file still in flight when the pause began may.)
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const auto& record : sink.records()) EXPECT_NE(record.path, paused);
  pause.Set();
  // The change was held back and not dropped, so it arrives once the event is set again.
  EXPECT_TRUE(sink.WaitFor({{0, root / "while-paused"}}));
  EXPECT_EQ(watcher.Stop(), 1);
}

TEST(FileSystemMonitor, StopEndsWatcherWaitingForChangesOrPaused) {
  qrxtest::TempDir root;
  KEL_Event pause(1, 1);
  {
    Sink sink;
    KEL_FileSystemMonitor watcher(root.path().c_str(), kAll, 1, &pause);
    ASSERT_EQ(watcher.Start(&Sink::Callback, &sink), 1);
    EXPECT_EQ(watcher.Start(&Sink::Callback, &sink), 0);  // already running
    Settle(sink, root.path());
    EXPECT_EQ(watcher.Stop(), 1);
    EXPECT_EQ(watcher.GetState(), KEL_FSMON_IDLE);
    // There is nothing left to stop, which Stop answers with 0.
    EXPECT_EQ(watcher.Stop(), 0);
  }
  // Paused before the start, so no Settle follows: its markers could not be reported. Stop has to
  // end the watcher although the pause event stays reset.
  pause.Reset();
  Sink sink;
  KEL_FileSystemMonitor watcher(root.path().c_str(), kAll, 1, &pause);
  ASSERT_EQ(watcher.Start(&Sink::Callback, &sink), 1);
  EXPECT_EQ(watcher.Stop(), 1);
  EXPECT_EQ(watcher.GetState(), KEL_FSMON_IDLE);
}

// The root can vanish by deletion or by a move, and a watch would follow a moved folder to its new
// place. Both must end the watcher as failed, with a report naming the old path.
TEST(FileSystemMonitor, RemovedRootEndsInStateZero) {
  qrxtest::TempDir parent;
  for (const char* how : {"delete", "move away"}) {
    SCOPED_TRACE(how);
    const std::string dir = parent / "watched";
    mkdir(dir.c_str(), 0755);
    Touch(dir + "/f");
    qrxtest::ReportCapture capture;
    Sink sink;
    KEL_FileSystemMonitor watcher(dir.c_str(), kAll, 1, nullptr);
    ASSERT_EQ(watcher.Start(&Sink::Callback, &sink), 1);
    Settle(sink, dir);
    if (std::string(how) == "delete") {
      qrxtest::RemoveTree(dir);
    } else {
      ASSERT_EQ(rename(dir.c_str(), (parent / "elsewhere").c_str()), 0);
    }
    ASSERT_TRUE(WaitState(watcher, KEL_FSMON_FAILED));
    EXPECT_TRUE(capture.HasSubstring("watched directory is gone - " + dir));
    // The watcher has already ended by itself, so there is no running one to stop.
    EXPECT_EQ(watcher.Stop(), 0);
    qrxtest::RemoveTree(parent / "elsewhere");
  }
}

// An armed fault stands in for a full queue, which real changes would fill only in large numbers.
// The lost changes are reported, and the watcher stays in the running state.
TEST(FileSystemMonitor, OverflowIsReportedAndWatchingGoesOn) {
  qrxtest::TempDir root;
  qrxtest::ReportCapture capture;
  Sink sink;
  KEL_FileSystemMonitor watcher(root.path().c_str(), kAll, 1, nullptr);
  ASSERT_EQ(watcher.Start(&Sink::Callback, &sink), 1);
  Settle(sink, root.path());
  KEL_FaultArm(KEL_FAULT_WATCH, 1, EOVERFLOW);
  // The report comes from the watcher's thread, so it is polled for, for 10 seconds at most.
  for (int i = 0; i < 1000 && !capture.HasSubstring("overflowed"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  KEL_FaultDisarmAll();
  EXPECT_TRUE(capture.Has(
      "KEL_FileSystemMonitor::ProcessChanges: change queue overflowed, changes under " +
          root.path() + " were lost",
      4));
  // A new change after the overflow proves that the watches still work, which the state alone
  // would not show.
  Touch(root / "after");
  EXPECT_TRUE(sink.WaitFor({{0, root / "after"}}));
  EXPECT_EQ(watcher.GetState(), KEL_FSMON_RUNNING);
  EXPECT_EQ(watcher.Stop(), 1);
}

TEST(FileSystemMonitor, OutOfWatchesFailsNamingTheLimit) {
  qrxtest::TempDir root;
  mkdir((root / "sub").c_str(), 0755);
  for (uint32_t nth : {1u, 2u}) {  // the root's watch, then a subfolder's
    SCOPED_TRACE(nth);
    qrxtest::ReportCapture capture;
    Sink sink;
    KEL_FileSystemMonitor watcher(root.path().c_str(), kAll, 1, nullptr);
    // Armed before Start, because the watches are added soon after it. Start itself still gives 1;
    // the failure shows in the state and in the report.
    KEL_FaultArm(KEL_FAULT_WATCH, nth, ENOSPC);
    ASSERT_EQ(watcher.Start(&Sink::Callback, &sink), 1);
    ASSERT_TRUE(WaitState(watcher, KEL_FSMON_FAILED));
    KEL_FaultDisarmAll();
    // The message has to name the kernel setting that limits the number of watches, since that is
    // what a user can raise.
    EXPECT_TRUE(capture.HasSubstring("fs.inotify.max_user_watches"));
  }
}

TEST(FileSystemMonitor, MissingDirectoryAndRefusingCallbackFail) {
  qrxtest::TempDir root;
  {
    qrxtest::ReportCapture capture;
    KEL_FileSystemMonitor watcher((root / "none").c_str(), kAll, 1, nullptr);
    // A missing folder gives no records, so Callback never gets to use the null context. Start
    // gives 1 here too, and the failure follows in the state.
    ASSERT_EQ(watcher.Start(&Sink::Callback, nullptr), 1);
    ASSERT_TRUE(WaitState(watcher, KEL_FSMON_FAILED));
    EXPECT_TRUE(capture.Has("Cannot open directory - " + (root / "none"), 5));
  }
  KEL_FileSystemMonitor watcher(root.path().c_str(), kAll, 1, nullptr);
  // A callback that returns 0 refuses the change, and that ends the watcher as failed.
  ASSERT_EQ(watcher.Start([](const tagKEL_FSMON_CHANGE*, void*) { return 0; }, nullptr), 1);
  // Until the watch is in place a file may go unseen: keep making them.
  for (int i = 0; i < 500 && watcher.GetState() == KEL_FSMON_RUNNING; ++i) {
    // A new name each time makes every round a creation. The loop stops as soon as a refusal has
    // ended the watcher, or after 500 files.
    Touch(root / ("f" + std::to_string(i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(WaitState(watcher, KEL_FSMON_FAILED));
}

}  // namespace

namespace {

// A file system mounted inside the watched tree is watched like any folder.
TEST(FileSystemMonitor, FoldersOnAMountInsideTheTreeAreWatched) {
  qrxtest::TempDir root;
  const std::string mnt = root / "mnt";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  // Mounting needs rights that an ordinary user lacks, so the test is skipped in that situation
  // and does not fail.
  if (::mount("qrx-test", mnt.c_str(), "tmpfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  ASSERT_EQ(mkdir((mnt + "/inner").c_str(), 0755), 0);
  {
    // The scope ends the watcher before the mount is taken away, so it never sees these folders
    // disappear.
    Sink sink;
    KEL_FileSystemMonitor watcher(root.path().c_str(), kAll, 1, nullptr);
    ASSERT_EQ(watcher.Start(&Sink::Callback, &sink), 1);
    Settle(sink, root.path());
    Touch(mnt + "/inner/f");
    EXPECT_TRUE(sink.WaitFor({{0, mnt + "/inner/f"}}));
    EXPECT_EQ(watcher.Stop(), 1);
  }
  // Has to happen before the destructor of `root` removes the tree, because a folder that is a
  // mount point cannot be removed.
  EXPECT_EQ(::umount(mnt.c_str()), 0);
}

}  // namespace

// One change of one file is one record: a touch of an existing file (its
// times and the end of a write), an append (the write and its end), a
// chmod; a new file written at once is created, then modified once.
TEST(FileSystemMonitor, OneChangeOfAFileGivesOneRecord) {
  const struct {
    const char* name;
    bool existing;
    Action act;
    // The complete list for the file, in order. Unlike WaitFor, the comparison at the end fails on
    // an extra record.
    std::vector<int> kinds;
  } cases[] = {
      {"touch", true,
       [](const std::string& p) {
         int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0644);
         ASSERT_GE(fd, 0);
         // A null time argument sets both times to now. Together with the close of a file open for
         // writing this gives two events, which must become one record.
         ASSERT_EQ(futimens(fd, nullptr), 0);
         close(fd);
       },
       {2}},
      {"append", true,
       [](const std::string& p) {
         int fd = open(p.c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(write(fd, "more", 4), 4);
         close(fd);
       },
       {2}},
      {"chmod", true, [](const std::string& p) { ASSERT_EQ(chmod(p.c_str(), 0600), 0); }, {2}},
      {"new file written", false, [](const std::string& p) { Touch(p, "content"); }, {0, 2}},
  };
  KEL_Event gate(1, 1);  // outlives the watchers
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qrxtest::TempDir root;
    const std::string file = root / "a.txt";
    if (c.existing) Touch(file);
    Sink sink;
    KEL_FileSystemMonitor watcher(root.path().c_str(), kAll, 1, nullptr);
    ASSERT_EQ(watcher.Start(&Sink::Callback, &sink), 1);
    Settle(sink, root.path());
    // The watcher reads once the change is complete: held at the gate.
    gate.Reset();
    // Holds the watcher's reads while the action runs, so all its events are queued together and
    // can be merged. Without the gate a read could fall between a write and the close, and one
    // append would give two records.
    KEL_FsMonSetReadGate(&gate);
    c.act(file);
    // Opened before the hook is taken out, so that a watcher already waiting at the gate gets on.
    gate.Set();
    KEL_FsMonSetReadGate(nullptr);
    // Once this marker has come, every record of the file has been delivered, so the list below
    // can be compared exactly.
    Settle(sink, root.path());
    std::vector<int> kinds;
    for (const auto& r : sink.records())
      if (r.path == file) kinds.push_back(r.kind);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(watcher.Stop(), 1);
  }
}
