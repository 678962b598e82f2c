/*
 * Runs background walks over trees built in temporary folders and checks the totals they leave:
 * files, folders, bytes, depth, links and path lengths. Scout starts a walk, waits for its done
 * event and only then lets a test read the counters, which describe the last walk alone. Expected
 * values come from the tree a test builds or, in the first test, from the find command. The stop
 * test calls Explore and Stop itself, because it has to act while a walk is still running. The
 * last test needs no walk and checks a static mapping of error codes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/properties/KEL_SelectScout.h"
#include "tests/support/TestEnv.h"

namespace {

using Paths = std::vector<std::string>;

// Explore returns while the walk is still running, so the wait must come before any counter is
// read. It also keeps temporary lists such as {root} alive until the walk has ended, since Explore
// is given only their addresses.
uint64_t Scout(KEL_SelectScout& scout, const Paths& dirs, const Paths& files) {
  EXPECT_EQ(scout.Explore(&dirs, &files), 1);
  EXPECT_EQ(scout.GetDoneEvent()->Wait(KEL_INFINITE), KEL_WAIT_SIGNALLED);
  EXPECT_EQ(scout.State(), KEL_SCOUT_DONE);
  return scout.Files();
}

// Counts what `find` counts under `root`: (folders, files, bytes of files).
void FindCounts(const std::string& root, uint64_t* dirs, uint64_t* files, uint64_t* bytes) {
  // Gives the one number the command prints, or 0 if it cannot be started or prints none. The path
  // stands between single quotes in the shell text, so root must not contain one.
  auto count = [](const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    unsigned long long value = 0;
    if (pipe) {
      if (std::fscanf(pipe, "%llu", &value) != 1) value = 0;
      pclose(pipe);
    }
    return static_cast<uint64_t>(value);
  };
  *dirs = count("find '" + root + "' -type d | wc -l");
  *files = count("find '" + root + "' -type f | wc -l");
  *bytes = count("find '" + root + "' -type f -printf '%s\\n' | awk '{s+=$1} END {print s+0}'");
}

TEST(SelectScout, CountsEqualFindOnATreeWithoutLinks) {
  qrxtest::TempDir dir;
  const std::string root = dir / "tree";
  dir.WriteFile("tree/a.txt", "12345");
  dir.WriteFile("tree/sub/b.bin", std::string(1000, 'x'));
  dir.WriteFile("tree/sub/deeper/c", "");
  dir.WriteFile("tree/sub/deeper/d", "abc");
  ASSERT_EQ(mkdir((dir / "tree/empty").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir / "tree/sub/pipe").c_str(), 0600), 0);  // never reaches the callback
  const std::string single = dir.WriteFile("single.dat", std::string(7, 'y'));

  uint64_t dirs = 0, files = 0, bytes = 0;
  FindCounts(root, &dirs, &files, &bytes);
  KEL_SelectScout scout(0);
  Scout(scout, {root}, {single});
  // find lists the root as well, so the folders are tree, sub, deeper and empty: 4. The files
  // a.txt, b.bin, c and d hold 5 + 1000 + 0 + 3 = 1008 bytes; single.dat makes that 5 files and
  // 1015 bytes.
  EXPECT_EQ(scout.Directories(), dirs);
  EXPECT_EQ(scout.Files(), files + 1);
  EXPECT_EQ(scout.TotalSize(), bytes + 7);
  EXPECT_EQ(scout.SmallestSize(), 0u);
  EXPECT_EQ(scout.LargestSize(), 1000u);
  EXPECT_EQ(scout.MaxDepth(), 2u);  // tree/sub/deeper/c: two folders below the selected one
  EXPECT_EQ(scout.Junctions(), 0u);
  EXPECT_EQ(scout.MaxPathLength(), (root + "/sub/deeper/c").size());

  // Files only; an unreadable selected file counts as a file and nothing else;
  // an empty folder counts once.
  Scout(scout, {dir / "tree/empty"}, {dir / "gone", single});
  // The same scout walks again. If the first totals had stayed, this would be 5 folders and 7
  // files.
  EXPECT_EQ(scout.Directories(), 1u);
  EXPECT_EQ(scout.Files(), 2u);
  EXPECT_EQ(scout.TotalSize(), 7u);
  EXPECT_EQ(scout.MaxDepth(), 0u);
  EXPECT_EQ(scout.MaxPathLength(), single.size());
}

TEST(SelectScout, DepthLimitEndsOnlyThatSelectedFolder) {
  qrxtest::TempDir dir;
  std::string deep = dir / "deep";
  // Thirty levels are more than the walk descends: it reports depth 27 and gives up the rest of
  // this folder. The two folders counted at the end are the selected ones, deep and next.
  for (int i = 0; i < 30; ++i) deep += "/d";
  ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
  dir.WriteFile("next/one", "1");
  dir.WriteFile("next/two", "22");
  KEL_SelectScout scout(0);
  Scout(scout, {dir / "deep", dir / "next"}, {});
  EXPECT_EQ(scout.Files(), 2u);  // the next selected folder is still walked
  EXPECT_EQ(scout.MaxDepth(), 27u);
  // The walk ended inside "deep": no subfolder of it completed.
  EXPECT_EQ(scout.Directories(), 2u);
}

TEST(SelectScout, FolderLinksCountedAndEnteredOnlyWhenFollowed) {
  qrxtest::TempDir dir;
  dir.WriteFile("target/in1", "a");
  dir.WriteFile("target/in2", "b");
  ASSERT_EQ(mkdir((dir / "sel").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "sel/link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "missing").c_str(), (dir / "sel/dangling").c_str()), 0);
  // Unfollowed, sel yields itself as folder, one junction and the dangling link as its only file.
  // Followed, target adds one folder and the files in1 and in2, so 1 + 2 = 3 files.
  struct Case { int follow; uint64_t files, dirs, junctions; };
  // The dangling link is a file entry (a link is never counted as a folder).
  for (const Case& c : {Case{0, 1, 1, 1}, Case{1, 3, 2, 1}}) {
    KEL_SelectScout scout(c.follow);
    Scout(scout, {dir / "sel"}, {});
    EXPECT_EQ(scout.Files(), c.files) << c.follow;
    EXPECT_EQ(scout.Directories(), c.dirs) << c.follow;
    EXPECT_EQ(scout.Junctions(), c.junctions) << c.follow;
  }
}

TEST(SelectScout, PathLengthsAndNonAsciiBytes) {
  qrxtest::TempDir other;
  const std::string root = other.path();
  // The slash and the name fill the path to exactly 255 or 256 bytes; a root of 20 bytes gets
  // names of 234 and 235. Only the 256-byte path counts as long, so the pair pins the limit from
  // both sides.
  const std::string at255 = root + "/" + std::string(255 - root.size() - 1, 'a');
  const std::string at256 = root + "/" + std::string(256 - root.size() - 1, 'b');
  for (const std::string& p : {at255, at256}) {
    FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr) << p;
    std::fclose(f);
  }
  other.WriteFile("caf\xc3\xa9 \xe2\x82\xac.txt", "");  // several high bytes, one path
  KEL_SelectScout scout(0);
  Scout(scout, {root}, {});
  EXPECT_EQ(scout.Files(), 3u);
  EXPECT_EQ(scout.MaxPathLength(), 256u);
  EXPECT_EQ(scout.LongPaths(), 1u);
  EXPECT_EQ(scout.NonAsciiPaths(), 1u);
}

TEST(SelectScout, SecondExploreRefusedAndUserStopGives17) {
  qrxtest::TempDir dir;
  for (int d = 0; d < 40; ++d) {
    for (int f = 0; f < 100; ++f) {
      dir.WriteFile("big/" + std::to_string(d) + "/" + std::to_string(f), "");
    }
  }
  const Paths dirs(50, dir / "big"), none;
  KEL_SelectScout scout(0);
  // The walk of 50 × 4,000 entries outlasts the calls right after the start
  // on any machine; should it not, the round is tried again.
  int caught = 0;
  for (int round = 0; round < 20 && !caught; ++round) {
    ASSERT_EQ(scout.Explore(&dirs, &none), 1);
    int refused = scout.Explore(&dirs, &none);
    // Stop returns 1 only when it caught a walk. Only then is `refused` judged: had the first walk
    // already ended, the second Explore could rightly have started a new one.
    if (scout.Stop(1) == 1) {
      EXPECT_EQ(refused, 0);
      EXPECT_EQ(scout.State(), KEL_SCOUT_STOPPED);
      EXPECT_LT(scout.Files(), 200000u);
      caught = 1;
    } else {
      // Whichever walk was started last must be over, or the next round's first Explore would be
      // refused.
      scout.GetDoneEvent()->Wait(KEL_INFINITE);
    }
  }
  EXPECT_EQ(caught, 1);
  EXPECT_EQ(scout.Stop(1), 0);  // nothing runs
  // A stopped scout can explore again.
  const Paths one = {dir / "big/0"};
  // Exactly 100 also shows that files counted before the stop are not carried over.
  EXPECT_EQ(Scout(scout, one, none), 100u);
}

TEST(SelectScout, ParseErrorMapping) {
  struct Case { uint32_t code; int result; uint32_t error; };
  // Three outcomes: 109 and 113 return 1 with no error, 116 and 123 return 0 and hand on their own
  // code, 135 and 107 return 0 but report 116.
  for (const Case& c : {Case{109, 1, 0}, Case{113, 1, 0}, Case{116, 0, 116}, Case{123, 0, 123},
                        Case{135, 0, 116}, Case{107, 0, 116}}) {
    uint32_t error = 0;
    EXPECT_EQ(KEL_SelectScout::OnParseError(c.code, &error), c.result) << c.code;
    EXPECT_EQ(error, c.error) << c.code;
  }
}

}  // namespace
