/*
 * These tests build small directory trees on disk and check the totals that a background count of
 * files, directories and bytes reports for them. Each run starts with Explore, waits for the ready
 * event and only then reads the totals, because the count goes on after Explore has returned.
 * Expected values come from the find command, from sums worked out by hand, or from the results
 * object. The stop test skips that wait and accepts either outcome of its race with the walk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/pipeline/KEL_DirScout.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/text/KEL_Text.h"
#include "tests/support/TestEnv.h"

namespace {

// Runs a shell pipeline built from fixed words and a quoted temp path.
uint64_t Shell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return UINT64_MAX;
  unsigned long long value = 0;
  // Output that holds no leading number becomes UINT64_MAX, just like a pipe that did not open, so
  // a broken command fails the caller's comparison and cannot pass as a count of 0.
  if (std::fscanf(pipe, "%llu", &value) != 1) value = UINT64_MAX;
  pclose(pipe);
  return value;
}

bool WaitReady(KEL_DirScout& scout) {
  return scout.GetReadyEvent()->Wait(20000) == KEL_WAIT_SIGNALLED;
}

TEST(DirScout, TotalsEqualWhatFindCounts) {
  qrxtest::TempDir dir;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 5; ++b) {
      std::string sub = "d" + std::to_string(a) + "/with blank " + std::to_string(b);
      // The file count per folder is a + b, so a=0, b=0 writes nothing and that folder never comes
      // to exist. Over both loops this gives 135 files; the six hidden ones and "top" make 142.
      for (int f = 0; f < a + b; ++f) {
        dir.WriteFile(sub + "/f" + std::to_string(f), std::string(f * 37 + a, 'x'));
      }
      if (b == 1) {
        ASSERT_EQ(mkdir((dir / sub + "/empty").c_str(), 0700), 0);
      }
    }
    // A line break in the name would upset a count of printed names. The find commands print a
    // fixed x or a size per entry, so one entry stays one line.
    dir.WriteFile("d" + std::to_string(a) + "/.hidden\nname", "abc");
  }
  dir.WriteFile("top", "12345");

  KEL_DirScout scout(24, 0);
  ASSERT_EQ(scout.Explore({dir.path()}, nullptr), 1);
  ASSERT_TRUE(WaitReady(scout));
  EXPECT_EQ(scout.GetProcessStatus(), 1u);
  const std::string quoted = "'" + dir.path() + "'";
  // The input directory itself is not part of the total, hence -mindepth 1 on the find side.
  EXPECT_EQ(scout.GetTotalDirectories(),
            Shell("find " + quoted + " -mindepth 1 -type d -printf 'x\\n' | wc -l"));
  EXPECT_EQ(scout.GetTotalFiles(),
            Shell("find " + quoted + " -mindepth 1 -type f -printf 'x\\n' | wc -l"));
  EXPECT_EQ(scout.GetTotalSpace(),
            Shell("find " + quoted + " -mindepth 1 -type f -printf '%s\\n' | "
                  "awk '{s+=$1} END {print s+0}'"));
  EXPECT_GT(scout.GetTotalFiles(), 100u);
}

TEST(DirScout, InputFilesDepthLimitLinksAndSpecialFiles) {
  qrxtest::TempDir dir;
  std::string file = dir.WriteFile("ten.bin", "0123456789");
  {
    KEL_DirScout scout(24, 0);
    std::vector<std::string> files = {file};
    ASSERT_EQ(scout.Explore({}, &files), 1);
    ASSERT_TRUE(WaitReady(scout));
    EXPECT_EQ(scout.GetTotalDirectories(), 0u);
    EXPECT_EQ(scout.GetTotalFiles(), 1u);
    EXPECT_EQ(scout.GetTotalSpace(), 10u);
  }

  // 30 levels, one file at each; then a second input that must still count.
  std::string deep = dir / "deep";
  std::string path = deep;
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  for (int i = 0; i < 30; ++i) {
    path += "/l";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    // WriteFile takes a path relative to the temp directory, so the absolute prefix and its slash
    // are cut off: "<temp>/deep/l" becomes "deep/l".
    dir.WriteFile(path.substr(dir.path().size() + 1) + "/f", "x");
  }
  std::string other = dir / "other";
  dir.WriteFile("other/a", "abc");
  ASSERT_EQ(symlink(other.c_str(), (dir / "other/link").c_str()), 0);
  ASSERT_EQ(symlink(deep.c_str(), (dir / "other/linkdeep").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "other/fifo").c_str(), 0600), 0);

  KEL_DirScout scout(24, 0);
  ASSERT_EQ(scout.Explore({deep, other}, nullptr), 1);
  ASSERT_TRUE(WaitReady(scout));
  EXPECT_EQ(scout.GetLastError(), 135u);
  // A directory's files follow its subdirectories, so the deep input ends
  // before any of its files is counted; the next input is still walked, and
  // the links and the FIFO in it count nothing.
  EXPECT_EQ(scout.GetTotalFiles(), 1u);
  EXPECT_EQ(scout.GetTotalSpace(), 3u);
  // The folders passed on the way down into deep/ are not counted either once that input ends
  // early, and other/ has no real subdirectory.
  EXPECT_EQ(scout.GetTotalDirectories(), 0u);

  KEL_DirScout following(24, 1);
  ASSERT_EQ(following.Explore({other}, nullptr), 1);
  ASSERT_TRUE(WaitReady(following));
  // The loop back to other/ is never entered; the link into deep/ is, and
  // its nesting ends the input before other/a.
  EXPECT_EQ(following.GetLastError(), 135u);
  EXPECT_EQ(following.GetTotalFiles(), 0u);
}

TEST(DirScout, ExploreTwiceAndStop) {
  qrxtest::TempDir dir;
  for (int i = 0; i < 2000; ++i) dir.WriteFile("d" + std::to_string(i % 50) + "/f" + std::to_string(i), "");
  KEL_DirScout scout(24, 0);
  qrxtest::ReportCapture capture;
  ASSERT_EQ(scout.Explore({dir.path()}, nullptr), 1);
  // The first walk may already be over here, in which case the second Explore starts a new one.
  // The report is therefore checked only after a refusal.
  if (scout.Explore({dir.path()}, nullptr) == 0) {
    EXPECT_TRUE(capture.Has("KEL_DirScout::Explore: already running", 5));
  }
  // A stop that catches the walk leaves status 17 and the ready event unsignalled; a walk that
  // ended first keeps status 1. Either way a second StopAll finds nothing to stop.
  if (scout.StopAll() == 1) {
    EXPECT_EQ(scout.GetProcessStatus(), 17u);
    EXPECT_EQ(scout.GetReadyEvent()->Wait(0), KEL_WAIT_TIMEOUT);
  } else {
    EXPECT_EQ(scout.GetProcessStatus(), 1u) << "finished before the stop";
  }
  EXPECT_EQ(scout.StopAll(), 0);
}

TEST(DirScout, ResultsObjectAndSpecialInputFiles) {
  qrxtest::TempDir dir;
  const std::string file = dir.WriteFile("ten.bin", "0123456789");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = dir / "sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string folder = dir / "folder";
  dir.WriteFile("folder/inside", "1234");
  dir.WriteFile("tree/sub/a", "12345");
  dir.WriteFile("tree/b", "123");

  // Folders, FIFOs and sockets named as input files are no files; a file
  // named twice is one file.
  std::vector<std::string> files = {file, fifo, socketPath, folder, file};
  KEL_DirScout scout(24, 0);
  ASSERT_EQ(scout.Explore({dir / "tree"}, &files), 1);
  ASSERT_TRUE(WaitReady(scout));
  ::close(fd);
  // The three files are ten.bin, tree/sub/a and tree/b, with 10 + 5 + 3 = 18 bytes. The one
  // directory is tree/sub, as the input tree/ is not counted.
  EXPECT_EQ(scout.GetTotalFiles(), 3u);
  EXPECT_EQ(scout.GetTotalSpace(), 18u);
  EXPECT_EQ(scout.GetTotalDirectories(), 1u);

  KEL_ConfigObj* results = scout.GetResults();
  ASSERT_NE(results, nullptr);
  EXPECT_STREQ(results->GetName(), "Results");
  EXPECT_EQ(results->GetFieldCount(), 3u);
  uint32_t number = 0;
  ASSERT_EQ(results->GetField("Directories", &number), 1);
  EXPECT_EQ(number, 1u);
  ASSERT_EQ(results->GetField("Total Files", &number), 1);
  EXPECT_EQ(number, 3u);
  std::string space;
  ASSERT_EQ(results->GetField("Total Space", &space), 1);
  EXPECT_EQ(space, KEL_FormatSizeString(18));

  // A new count replaces the results.
  ASSERT_EQ(scout.Explore({}, nullptr), 1);
  ASSERT_TRUE(WaitReady(scout));
  // The pointer taken before the second Explore is read again, so the scout has to keep the same
  // results object and refill it; appended fields would give 6.
  EXPECT_EQ(results->GetFieldCount(), 3u);
}

}  // namespace
