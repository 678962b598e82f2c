// A mirroring synchronisation against `rsync -a --delete` run on a copy of
// the same trees with the same excludes and mask: excludes naming either
// side (with and without the source folder), spelled through a link, a
// bind mount or with a trailing slash, an excluded name the destination
// holds as a file, a mask over a folder only the source has, a destination
// root that is a link, and a change of mode or owner alone with the
// permissions synchronised or not. Where the two roots
// overlap, or a state file belongs to another pair of folders, the run is
// refused and nothing changes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "platform/report/KEL_Report.h"
#include "tests/support/BindMount.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::TempDir;
using Tree = qrxtest::SyncTree;

using qrxtest::RunTool;

// The trees every case starts from, below `root`: a shared folder, a
// folder only the source has, one only the destination has, and "ex" on
// both sides (the excluded one).
void MakeTrees(const TempDir& dir, const std::string& root, bool sourceEx) {
  dir.WriteFile(root + "/src/top.txt", "top");
  dir.WriteFile(root + "/src/both/a.txt", "new a");
  dir.WriteFile(root + "/src/both/b.dat", "new b");
  dir.WriteFile(root + "/src/sonly/c.txt", "c");
  dir.WriteFile(root + "/src/sonly/d.dat", "d");
  dir.WriteFile(root + "/src/sonly/deep/e.dat", "e");
  if (sourceEx) dir.WriteFile(root + "/src/ex/s.txt", "source side of the excluded pair");
  dir.WriteFile(root + "/dst/both/a.txt", "old a, longer");
  dir.WriteFile(root + "/dst/both/gone.txt", "gone");
  dir.WriteFile(root + "/dst/donly/f.txt", "f");
  dir.WriteFile(root + "/dst/ex/keep.txt", "destination side of the excluded pair");
  dir.WriteFile(root + "/dst/ex/sub/keep2.txt", "kept too");
}

class SyncAgainstRsync : public ::testing::Test {
 protected:
  void SetUp() override { user_.InitDefaultAdvancedOptions(); }

  using Result = qrxtest::SyncRunResult;

  Result Run(const KEL_SyncOperation& op, const std::string& state = "") {
    return qrxtest::RunSyncOperation(&product_, &user_, op, state);
  }

  // Streamed: the run; previewed: the scan, its state saved, then the
  // processing of that state.
  Result RunMode(KEL_SyncOperation* op, const std::string& state) {
    const Result first = Run(*op, state);
    if (op->GetProcessMode() != KEL_SYNC_PREVIEW_SCAN) return first;
    op->SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
    return Run(*op, state);
  }

  void Configure(KEL_SyncOperation* op, const std::string& source, const std::string& dest,
                 uint32_t processMode) {
    op->SetSourceDirectory(source.c_str());
    op->SetDestDirectory(dest.c_str());
    op->SetSyncMode(KEL_SYNC_MODE_SD);
    op->SetProcessMode(processMode);
    op->GetProcessOptions()->SetStreamCount(2);
  }

  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
};

// Streamed and previewed then processed, each exclude case gives what
// rsync gives with "--exclude=/ex/": the pair is left alone on both sides.
TEST_F(SyncAgainstRsync, AnExcludeNamingEitherSideKeepsThePairOnBothSides) {
  for (const bool sourceEx : {true, false}) {
    for (const char* side : {"src", "dst"}) {
      for (const uint32_t mode : {KEL_SYNC_STREAM, KEL_SYNC_PREVIEW_SCAN}) {
        const std::string tag = std::string(side) + (sourceEx ? "_with" : "_without") +
                                std::to_string(mode);
        SCOPED_TRACE(tag);
        TempDir dir;
        MakeTrees(dir, "ours", sourceEx);
        MakeTrees(dir, "theirs", sourceEx);
        ASSERT_EQ(RunTool({"rsync", "-a", "--delete", "--exclude=/ex/", dir / "theirs/src/",
                           dir / "theirs/dst/"}),
                  0);
        KEL_SyncOperation op(&user_);
        Configure(&op, dir / "ours/src", dir / "ours/dst", mode);
        op.GetExcludeDirs()->AddField((dir / ("ours/" + std::string(side) + "/ex")).c_str(), "");
        const std::string state = dir / "SyncState";
        const Result r = RunMode(&op, state);
        EXPECT_EQ(r.status, 1u) << r.text << testing::PrintToString(r.log);
        EXPECT_EQ(qrxtest::ReadSyncTree(dir / "ours/dst"),
                  qrxtest::ReadSyncTree(dir / "theirs/dst"));
        EXPECT_EQ(qrxtest::ReadSyncTree(dir / "ours/src"),
                  qrxtest::ReadSyncTree(dir / "theirs/src"));
      }
    }
  }
}

// The mask holds in a folder only the source has as in shared ones, as
// "--include='*/' --include=MASK --exclude='*'" has it.
TEST_F(SyncAgainstRsync, TheMaskHoldsInAFolderOnlyTheSourceHas) {
  for (const uint32_t mode : {KEL_SYNC_STREAM, KEL_SYNC_PREVIEW_SCAN}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    MakeTrees(dir, "ours", true);
    MakeTrees(dir, "theirs", true);
    ASSERT_EQ(RunTool({"rsync", "-a", "--delete", "--include=*/", "--include=*.txt",
                       "--exclude=*", dir / "theirs/src/", dir / "theirs/dst/"}),
              0);
    KEL_SyncOperation op(&user_);
    Configure(&op, dir / "ours/src", dir / "ours/dst", mode);
    op.SetFileFilter("*.txt");
    const std::string state = dir / "SyncState";
    const Result r = RunMode(&op, state);
    EXPECT_EQ(r.status, 1u) << r.text << testing::PrintToString(r.log);
    const Tree ours = qrxtest::ReadSyncTree(dir / "ours/dst");
    EXPECT_EQ(ours, qrxtest::ReadSyncTree(dir / "theirs/dst"));
    EXPECT_EQ(ours.count("sonly/d.dat"), 0u);
  }
}

// A destination root that is a link is followed for every action, as
// rsync follows it: copies, deletions and new folders all land in the
// folder it names, and the link stays a link.
TEST_F(SyncAgainstRsync, ADestinationRootThatIsALinkIsFollowedForEveryAction) {
  for (const uint32_t mode : {KEL_SYNC_STREAM, KEL_SYNC_PREVIEW_SCAN}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    MakeTrees(dir, "ours", true);
    MakeTrees(dir, "theirs", true);
    for (const char* side : {"ours", "theirs"}) {
      const std::string base = dir / side;
      ASSERT_EQ(::rename((base + "/dst").c_str(), (base + "/real").c_str()), 0);
      ASSERT_EQ(::symlink("real", (base + "/dst").c_str()), 0);
    }
    ASSERT_EQ(RunTool({"rsync", "-a", "--delete", dir / "theirs/src/", dir / "theirs/dst/"}), 0);
    KEL_SyncOperation op(&user_);
    Configure(&op, dir / "ours/src", dir / "ours/dst", mode);
    const std::string state = dir / "SyncState";
    const Result r = RunMode(&op, state);
    EXPECT_EQ(r.status, 1u) << r.text << testing::PrintToString(r.log);
    EXPECT_EQ(qrxtest::ReadSyncTree(dir / "ours/real"), qrxtest::ReadSyncTree(dir / "theirs/real"));
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "ours/dst").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(qrxtest::ReadSyncTree(dir / "ours/src"), qrxtest::ReadSyncTree(dir / "theirs/src"));
  }
}

// One root inside the other, named as it is or through a link, is refused
// before any action, naming both; an empty inner root too, from its first
// run on (filled once, it would be refused ever after).
TEST_F(SyncAgainstRsync, NestedRootsAreRefusedEvenWhileTheInnerOneIsEmpty) {
  struct Case {
    const char* what;
    const char* source;
    const char* dest;
    const char* link;    // "name -> target" made first, or none
    bool innerEmpty;
  };
  const Case cases[] = {
      {"destination inside the source", "t/src", "t/src/inner", nullptr, false},
      {"source inside the destination", "t/dst/inner", "t/dst", nullptr, false},
      {"the same folder", "t/src", "t/src", nullptr, false},
      {"destination root a link into the source", "t/src", "t/dlink", "dlink->src/inner", false},
      {"source inside the destination through a link", "t/slink/x", "t/dst", "slink->dst",
       false},
      {"an empty destination inside the source", "t/src", "t/src/inner", nullptr, true},
  };
  for (const Case& c : cases) {
    for (const uint32_t mode : {KEL_SYNC_STREAM, KEL_SYNC_PREVIEW_SCAN}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(mode));
      TempDir dir;
      dir.WriteFile("t/src/a.txt", "a");
      dir.WriteFile("t/src/sub/b.txt", "b");
      dir.WriteFile("t/dst/z.txt", "z");
      dir.WriteFile("t/dst/x/y.txt", "y");
      if (c.innerEmpty) {
        ASSERT_EQ(::mkdir((dir / "t/src/inner").c_str(), 0755), 0);
      } else {
        dir.WriteFile("t/src/inner/i.txt", "i");
        dir.WriteFile("t/dst/inner/j.txt", "j");
      }
      if (c.link) {
        const std::string link = c.link;
        const size_t arrow = link.find("->");
        ASSERT_EQ(::symlink(link.substr(arrow + 2).c_str(),
                            (dir / ("t/" + link.substr(0, arrow))).c_str()),
                  0);
      }
      const Tree before = qrxtest::ReadSyncTree(dir / "t");
      KEL_SyncOperation op(&user_);
      Configure(&op, dir / c.source, dir / c.dest, mode);
      const Result r = Run(op);
      EXPECT_EQ(r.status, 24u) << r.text;
      EXPECT_EQ(r.text, "Source And Destination Overlap, Operation Aborted");
      ASSERT_EQ(r.log.size(), 1u) << testing::PrintToString(r.log);
      EXPECT_EQ(r.log[0], dir / c.source + " - " + dir / c.dest + ": Source And Destination Overlap");
      EXPECT_EQ(qrxtest::ReadSyncTree(dir / "t"), before);
    }
  }
}

// A state file saved for one pair of folders is refused by an operation
// on another pair; the folders of both pairs stay as they are.
TEST_F(SyncAgainstRsync, AStateFileOfAnotherPairIsRefused) {
  TempDir dir;
  MakeTrees(dir, "one", true);
  MakeTrees(dir, "two", true);
  const std::string state = dir / "SyncState";
  KEL_SyncOperation op(&user_);
  Configure(&op, dir / "one/src", dir / "one/dst", KEL_SYNC_PREVIEW_SCAN);
  ASSERT_EQ(Run(op, state).status, 1u);
  const Tree before = qrxtest::ReadSyncTree(dir.path());
  for (const auto& [source, dest] :
       std::vector<std::pair<std::string, std::string>>{{"two/src", "two/dst"},
                                                        {"one/src", "two/dst"},
                                                        {"two/src", "one/dst"}}) {
    SCOPED_TRACE(source + " " + dest);
    KEL_SyncOperation other(&user_);
    Configure(&other, dir / source, dir / dest, KEL_SYNC_PREVIEW_PROCESS);
    qrxtest::ReportCapture reports;
    const Result r = Run(other, state);
    EXPECT_EQ(r.text, "Load failed");
    EXPECT_TRUE(reports.Has("State File Belongs To Another Pair - " + state));
    EXPECT_EQ(qrxtest::ReadSyncTree(dir.path()), before);
  }
  // Its own pair processes it, as rsync would mirror.
  op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
  const Result own = Run(op, state);
  EXPECT_EQ(own.status, 1u) << own.text << testing::PrintToString(own.log);
  ASSERT_EQ(RunTool({"rsync", "-a", "--delete", dir / "two/src/", dir / "two/dst/"}), 0);
  EXPECT_EQ(qrxtest::ReadSyncTree(dir / "one/dst"), qrxtest::ReadSyncTree(dir / "two/dst"));
}

// Every entry below `root` with its mode, owner and group beside what it
// holds.
Tree ReadMetaTree(const std::string& root) {
  Tree tree = qrxtest::ReadSyncTree(root);
  for (auto& [rel, value] : tree) {
    struct stat st {};
    if (::lstat((root + "/" + rel).c_str(), &st) != 0) continue;
    value += " mode " + std::to_string(st.st_mode & 07777) + " owner " +
             std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
  }
  return tree;
}

// An exclude entry that names the source's folder "cache" another way (a
// link to the source, a bind mount of it, a trailing slash), or a folder
// whose name the other side holds as a file, keeps that name on both
// sides as "--exclude=/cache" does, without an error.
TEST_F(SyncAgainstRsync, AnExcludeOfAnySpellingKeepsItsNameOnBothSides) {
  enum class Spelling {
    kThroughLink,
    kThroughBindMount,
    kTrailingSlash,
    kDestFileOfTheName,
    kSourceFileOfTheName,
  };
  const struct {
    const char* what;
    Spelling spelling;
  } cases[] = {
      {"through a link to the source", Spelling::kThroughLink},
      {"through a bind mount of the source", Spelling::kThroughBindMount},
      {"with a trailing slash", Spelling::kTrailingSlash},
      {"a destination file of the excluded name", Spelling::kDestFileOfTheName},
      {"a source file facing the excluded destination folder", Spelling::kSourceFileOfTheName},
  };
  for (const auto& c : cases) {
    for (const uint32_t mode : {KEL_SYNC_STREAM, KEL_SYNC_PREVIEW_SCAN}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(mode));
      TempDir dir;
      for (const char* side : {"ours", "theirs"}) {
        const std::string base = side;
        MakeTrees(dir, base, true);
        if (c.spelling == Spelling::kSourceFileOfTheName)
          dir.WriteFile(base + "/src/cache", "a source file named as the excluded folder");
        else
          dir.WriteFile(base + "/src/cache/c1.bin", "source cache");
        if (c.spelling == Spelling::kDestFileOfTheName)
          dir.WriteFile(base + "/dst/cache", "a destination file named as the excluded folder");
        else
          dir.WriteFile(base + "/dst/cache/kept.bin", "destination cache");
      }
      ASSERT_EQ(RunTool({"rsync", "-a", "--delete", "--exclude=/cache", dir / "theirs/src/",
                         dir / "theirs/dst/"}),
                0);
      std::string entry = dir / "ours/src/cache";
      std::unique_ptr<qrxtest::BindMount> bound;
      if (c.spelling == Spelling::kThroughLink) {
        ASSERT_EQ(::symlink((dir / "ours/src").c_str(), (dir / "srclink").c_str()), 0);
        entry = dir / "srclink/cache";
      } else if (c.spelling == Spelling::kThroughBindMount) {
        ASSERT_EQ(::mkdir((dir / "bm").c_str(), 0755), 0);
        bound = std::make_unique<qrxtest::BindMount>(dir / "ours/src", dir / "bm");
        if (!bound->ok()) GTEST_SKIP() << "mount --bind refused";
        entry = dir / "bm/cache";
      } else if (c.spelling == Spelling::kTrailingSlash) {
        entry += "/";
      } else if (c.spelling == Spelling::kSourceFileOfTheName) {
        entry = dir / "ours/dst/cache";
      }
      KEL_SyncOperation op(&user_);
      Configure(&op, dir / "ours/src", dir / "ours/dst", mode);
      op.GetExcludeDirs()->AddField(entry.c_str(), "");
      const Result r = RunMode(&op, dir / "SyncState");
      EXPECT_EQ(r.status, 1u) << r.text << testing::PrintToString(r.log);
      EXPECT_EQ(qrxtest::ReadSyncTree(dir / "ours/dst"), qrxtest::ReadSyncTree(dir / "theirs/dst"));
      EXPECT_EQ(qrxtest::ReadSyncTree(dir / "ours/src"), qrxtest::ReadSyncTree(dir / "theirs/src"));
    }
  }
}

// An exclude entry under neither folder is reported and the run goes on.
TEST_F(SyncAgainstRsync, AnExcludeOutsideBothFoldersIsReportedAndTheRunGoesOn) {
  TempDir dir;
  MakeTrees(dir, "ours", true);
  MakeTrees(dir, "theirs", true);
  dir.WriteFile("elsewhere/ex/x.txt", "x");
  ASSERT_EQ(RunTool({"rsync", "-a", "--delete", dir / "theirs/src/", dir / "theirs/dst/"}), 0);
  KEL_SyncOperation op(&user_);
  Configure(&op, dir / "ours/src", dir / "ours/dst", KEL_SYNC_STREAM);
  op.GetExcludeDirs()->AddField((dir / "elsewhere/ex").c_str(), "");
  qrxtest::ReportCapture reports;
  const Result r = Run(op);
  EXPECT_EQ(r.status, 1u) << r.text << testing::PrintToString(r.log);
  EXPECT_TRUE(reports.Has("Exclude Entry Outside Both Folders: " + dir / "elsewhere/ex"))
      << testing::PrintToString(reports.texts());
  EXPECT_EQ(qrxtest::ReadSyncTree(dir / "ours/dst"), qrxtest::ReadSyncTree(dir / "theirs/dst"));
}

// A file whose mode or owner alone changed since both sides were alike
// reaches the mirror with the permissions synchronised, as `rsync -a`
// carries it, and stays as it is without, as `rsync -rltD` leaves it.
TEST_F(SyncAgainstRsync, AModeOrOwnerChangeAloneFollowsThePermissionsOption) {
  const struct {
    const char* what;
    bool owner;
  } changes[] = {{"mode only", false}, {"owner only", true}};
  for (const auto& change : changes) {
    for (const bool permissions : {true, false}) {
      for (const uint32_t mode : {KEL_SYNC_STREAM, KEL_SYNC_PREVIEW_SCAN}) {
        SCOPED_TRACE(std::string(change.what) + (permissions ? " synchronised " : " kept ") +
                     std::to_string(mode));
        TempDir dir;
        const timeval times[2] = {{1767960000, 0}, {1767960000, 0}};
        for (const char* side : {"ours", "theirs"}) {
          for (const char* tree : {"src", "dst"}) {
            for (const char* name : {"p.txt", "same.txt"}) {
              const std::string path = dir.WriteFile(std::string(side) + "/" + tree + "/" + name,
                                                     std::string("content of ") + name);
              ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
              ASSERT_EQ(::utimes(path.c_str(), times), 0);
            }
          }
          const std::string changed = dir / (std::string(side) + "/src/p.txt");
          if (change.owner)
            ASSERT_EQ(::chown(changed.c_str(), 4321, 4322), 0);
          else
            ASSERT_EQ(::chmod(changed.c_str(), 0600), 0);
        }
        ASSERT_EQ(RunTool({"rsync", permissions ? "-a" : "-rltD", "--delete", dir / "theirs/src/",
                           dir / "theirs/dst/"}),
                  0);
        KEL_SyncOperation op(&user_);
        Configure(&op, dir / "ours/src", dir / "ours/dst", mode);
        op.SetSyncPermissions(permissions ? 1 : 0);
        const Result r = RunMode(&op, dir / "SyncState");
        EXPECT_EQ(r.status, 1u) << r.text << testing::PrintToString(r.log);
        EXPECT_EQ(ReadMetaTree(dir / "ours/dst"), ReadMetaTree(dir / "theirs/dst"));
        // Only the metadata went: the file is the one that was there.
        EXPECT_EQ(r.synced, permissions ? 1u : 0u);
      }
    }
  }
}


// The modification times of every folder below `root` (the root as ""),
// never through a link.
std::map<std::string, std::pair<int64_t, int64_t>> FolderTimes(const std::string& root) {
  std::map<std::string, std::pair<int64_t, int64_t>> times;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string rel = pending.back();
    pending.pop_back();
    const std::string path = rel.empty() ? root : root + "/" + rel;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    times[rel] = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    for (const std::string& name : qrxtest::ListDir(path))
      pending.push_back(rel.empty() ? name : rel + "/" + name);
  }
  return times;
}

// With "Copy File Timestamps" on, every folder the mirror makes or writes
// into ends with its source folder's times, as `rsync -a` leaves it; off,
// they keep the times the writes gave them. An excluded source link keeps
// the destination's file of that name in both.
TEST_F(SyncAgainstRsync, FolderTimesFollowTheTimestampsOption) {
  const int64_t past = 1767960000;  // files and folders alike, a second apart
  for (const bool keep : {true, false}) {
    for (const uint32_t mode : {KEL_SYNC_STREAM, KEL_SYNC_PREVIEW_SCAN}) {
      SCOPED_TRACE(std::string(keep ? "times on " : "times off ") + std::to_string(mode));
      TempDir dir;
      for (const std::string side : {"ours", "theirs"}) {
        qrxtest::WriteFileAt(dir / (side + "/src/top.txt"), "top", past);
        qrxtest::WriteFileAt(dir / (side + "/src/a/b/deep.txt"), "deep", past);
        qrxtest::WriteFileAt(dir / (side + "/src/both/new.txt"), "new", past);
        qrxtest::WriteFileAt(dir / (side + "/src/both/same.txt"), "same", past);
        qrxtest::WriteFileAt(dir / (side + "/dst/both/same.txt"), "same", past);
        qrxtest::WriteFileAt(dir / (side + "/dst/both/gone/old.txt"), "old", past);
        qrxtest::WriteFileAt(dir / (side + "/dst/gone.txt"), "gone", past);
        qrxtest::WriteFileAt(dir / (side + "/dst/cache"), "destination data", past);
        qrxtest::WriteFileAt(dir / (side + "/outside/o.txt"), "outside", past);
        ASSERT_EQ(::symlink("../outside", (dir / (side + "/src/cache")).c_str()), 0);
        int64_t stamp = past - 100;
        for (const char* folder : {"src/a/b", "src/a", "src/both", "src"}) {
          const timespec times[2] = {{stamp, 0}, {stamp, 0}};
          ASSERT_EQ(::utimensat(AT_FDCWD, (dir / (side + "/" + folder)).c_str(), times, 0), 0);
          stamp -= 1000;
        }
      }
      // Off: "--omit-dir-times" leaves the folders the times the writes gave.
      ASSERT_EQ(RunTool({"rsync", "-a", keep ? "--times" : "--omit-dir-times", "--delete",
                         "--exclude=/cache", dir / "theirs/src/", dir / "theirs/dst/"}),
                0);
      ASSERT_EQ(user_.SetAdvancedOption("Copy File Timestamps", keep ? 1 : 0), 1);
      KEL_SyncOperation op(&user_);
      Configure(&op, dir / "ours/src", dir / "ours/dst", mode);
      op.GetExcludeDirs()->AddField((dir / "ours/src/cache").c_str(), "");
      const Result r = RunMode(&op, dir / "SyncState");
      EXPECT_EQ(r.status, 1u) << r.text << testing::PrintToString(r.log);
      EXPECT_EQ(qrxtest::ReadSyncTree(dir / "ours/dst"), qrxtest::ReadSyncTree(dir / "theirs/dst"));
      const auto ours = FolderTimes(dir / "ours/dst");
      const auto source = FolderTimes(dir / "ours/src");
      if (keep) {
        EXPECT_EQ(ours, FolderTimes(dir / "theirs/dst"));
        EXPECT_EQ(ours, source);
      } else {
        for (const auto& [rel, times] : ours) {
          const auto it = source.find(rel);
          ASSERT_NE(it, source.end()) << rel;
          EXPECT_NE(times, it->second) << rel;
        }
      }
    }
  }
}

}  // namespace
