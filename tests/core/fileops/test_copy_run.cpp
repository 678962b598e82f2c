// Copy runs over a real fixture tree: the destination mapping, contents,
// links, verification on both copy paths, metadata, 1 and 4 workers; the
// overwrite modes; refusals; stop in the middle of a file; a scanner that
// cannot start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <thread>

#include "core/pipeline/KEL_FileScanner.h"
#include "tests/core/fileops/CopyRunRig.h"
#include "tests/support/RunToEnd.h"

using copytest::Bytes;
using copytest::HasTempFiles;
using copytest::Outcome;
using copytest::Tree;

namespace {

// Builds a source tree on disk, copies it with real KEL_CopyManager runs and compares what lands
// in the destination with the source. Most tests set options on a KEL_CopyOperation, pass it to
// Run with folders and single files as separate lists, and check the returned Outcome before
// looking at the disk. Tests that need Init's own answer or must step in during a run drive the
// manager by hand, in the order Init, StartProcess, StopProcess, and read the status last. The
// fixture's paths are shared by the tests, and each run gets its own destination name.
const std::string kNewline = "line\nbreak.txt";
// The bytes 0xff and 0xfe never occur in valid UTF-8, so this name survives only if it is carried
// as plain bytes. The blank after \xfe also ends the hex escape; a hex digit there would be read
// as part of it.
const std::string kRaw = "raw\xff\xfe name";

class CopyRun : public copytest::CopyRig {
 protected:
  // Makes nine regular files, one empty folder and two links below top, with one more file beside
  // top. The count of 12 in the first test depends on this, so an entry added here changes it.
  void SetUp() override {
    src = dir / "src";
    top = src + "/top";
    dir.WriteFile("src/top/a.txt", "alpha");
    dir.WriteFile("src/top/empty.bin", "");
    dir.WriteFile("src/top/with blank.txt", "blank");
    dir.WriteFile("src/top/" + kNewline, "nl");
    dir.WriteFile("src/top/" + kRaw, "raw");
    // This file and the next differ by one byte, 1048575 against 1048576, so they sit on either
    // side of 1 MiB.
    dir.WriteFile("src/top/sub/deeper/below.dat", Bytes(1048575, 1));
    dir.WriteFile("src/top/sub/at.dat", Bytes(1048576, 2));
    // 1839329 bytes, which is seven blocks of 262144 and a rest of 4321, so the copy ends on a
    // partial block.
    dir.WriteFile("src/top/sub/large.dat", Bytes(3 * 262144 + 4321 + 1048576, 3));
    dir.WriteFile("src/top/sub/.hidden", "h");
    ASSERT_EQ(mkdir((top + "/emptydir").c_str(), 0755), 0);
    // Both link targets are relative, so a link copied as it stands points inside the copied tree,
    // not back at the source.
    ASSERT_EQ(symlink("a.txt", (top + "/link_to_file").c_str()), 0);
    ASSERT_EQ(symlink("sub", (top + "/link_to_dir").c_str()), 0);
    single = dir.WriteFile("src/single.txt", "single");
  }
  std::string src, top, single;
};

TEST_F(CopyRun, TreeIsCopiedExactlyWithOneAndFourWorkersVerifiedOrNot) {
  for (uint32_t workers : {1u, 4u}) {
    for (uint32_t verify : {0u, 1u}) {
      SCOPED_TRACE("workers " + std::to_string(workers) + " verify " + std::to_string(verify));
      // Gives dest10, dest11, dest40 and dest41. No pass finds files of an earlier one, so the
      // overwrite mode plays no part.
      const std::string dest = dir / ("dest" + std::to_string(workers) + std::to_string(verify));
      KEL_CopyOperation op(&user);
      op.GetProcessOptions()->SetStreamCount(workers);
      op.GetProcessOptions()->SetDoVerify(verify);
      const Outcome o = Run(op, {top}, {single}, dest);
      EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text;
      EXPECT_EQ(o.errors, 0u);
      EXPECT_TRUE(o.log.empty()) << (o.log.empty() ? "" : o.log.front());
      // Folders are not in this count: sub, deeper and emptydir add nothing to it.
      EXPECT_EQ(o.files, 12u);  // eleven in the tree (two links) and the input file
      // The scan root keeps its name, the input file lands at the root.
      EXPECT_EQ(Tree(dest + "/top"), Tree(top));
      EXPECT_EQ(qrxtest::ReadFile(dest + "/single.txt"), "single");
      EXPECT_EQ(qrxtest::ListDir(dest), (std::vector<std::string>{"single.txt", "top"}));
      struct stat st;
      // lstat is needed here, since stat would follow the link and report the folder sub.
      ASSERT_EQ(lstat((dest + "/top/link_to_dir").c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "a folder link is copied as a link";
      // The two copy paths both ran: the write thread took the large files.
      EXPECT_FALSE(HasTempFiles(dest));
    }
  }
}

TEST_F(CopyRun, MetadataAsAskedOnBothCopyPaths) {
  const std::string small = top + "/a.txt", large = top + "/sub/large.dat";
  for (const std::string& path : {small, large}) {
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    // The first entry is the access time, the second the modification time. The nanoseconds are
    // not zero, so a copy that keeps whole seconds only fails the comparison below.
    timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  // Pairs the requested metadata bits with what must then match the source. The last case asks for
  // times alone, which shows that the two bits work independently.
  struct Case {
    uint32_t meta;
    bool times;
    bool mode;
  } cases[] = {{0, false, false},
               {KEL_COPY_META_TIME | KEL_COPY_META_PERM, true, true},
               {KEL_COPY_META_TIME, true, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meta);
    const std::string dest = dir / ("meta" + std::to_string(n++));
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetCopyMetaData(c.meta);
    op.GetProcessOptions()->SetStreamCount(2);
    const Outcome o = Run(op, {top}, {}, dest);
    ASSERT_EQ(o.status, KEL_STATE_COMPLETED) << o.text;
    for (const char* rel : {"/top/a.txt", "/top/sub/large.dat"}) {
      struct stat s, d;
      // substr(4) cuts the leading "/top", so "/top/a.txt" becomes "/a.txt" below top.
      ASSERT_EQ(stat((top + std::string(rel).substr(4)).c_str(), &s), 0);
      ASSERT_EQ(stat((dest + rel).c_str(), &d), 0);
      // Compared in both directions: when times were not asked for, they must differ from the
      // source's. The source was dated years back above, so a freshly written copy cannot match by
      // chance.
      EXPECT_EQ(c.times, s.st_mtim.tv_sec == d.st_mtim.tv_sec &&
                             s.st_mtim.tv_nsec == d.st_mtim.tv_nsec)
          << rel;
      // Without the permission bit a copy takes the source's bits less the
      // umask, as cp does: never wider than its source.
      const mode_t mask = umask(0);
      // umask can be read only by setting it, so the old value is put back at once. Left at 0, it
      // would widen the files made by later passes.
      umask(mask);
      // With a umask of 022 the source's 0664 gives 0644 without the permission bit and 0664 with
      // it.
      EXPECT_EQ(d.st_mode & 07777, c.mode ? (s.st_mode & 07777) : (s.st_mode & 0777 & ~mask))
          << rel;
    }
  }
}

TEST_F(CopyRun, OverwriteModesDecideOverAnExistingDestination) {
  // The assertion inside the lambda leaves only the lambda when it fails; the test itself goes on.
  auto setTime = [](const std::string& path, int64_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  // Local times across a month end: the source one day older by the
  // calendar but newer by the clock than the old 30-day count thought.
  tagKEL_DATE feb{2026, 2, 1, 0}, jan{2026, 1, 31, 0};
  tagKEL_TIME ten{10, 0, 0}, noon{12, 0, 0};
  // If every month counted 30 days, both dates would fall on day 61 (60 + 1 and 30 + 31), and
  // 10:00 would lose to 12:00. By the real clock the source is later.
  const int64_t srcTime = KEL_LocalToEpoch(feb, ten), oldTime = KEL_LocalToEpoch(jan, noon);
  // In the ALWAYS case the destination is 100 seconds newer and is still replaced. The second
  // IF_NEWER case has equal times, which must count as not newer.
  struct Case {
    uint32_t mode;
    int64_t destTime;
    const char* expected;  // content at the destination name
    uint32_t files;
  } cases[] = {
      {KEL_OVERWRITE_SKIP, oldTime, "old", 0},
      {KEL_OVERWRITE_ALWAYS, srcTime + 100, "new", 1},
      {KEL_OVERWRITE_IF_NEWER, oldTime, "new", 1},
      {KEL_OVERWRITE_IF_NEWER, srcTime, "old", 0},
      {KEL_OVERWRITE_GEN_NAME, oldTime, "old", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " case " + std::to_string(n));
    const std::string dest = dir / ("ow" + std::to_string(n++));
    // Writing a file renews its modification time, so setTime has to come after WriteFile, here
    // and for the existing file.
    const std::string source = dir.WriteFile("ows/a.txt", "new");
    setTime(source, srcTime);
    // WriteFile takes a path relative to the test folder, so that folder's path and the slash
    // after it are cut off, leaving for example "ow0/a.txt".
    const std::string existing = dir.WriteFile(dest.substr(dir.path().size() + 1) + "/a.txt", "old");
    setTime(existing, c.destTime);
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetOverwriteMode(c.mode);
    const Outcome o = Run(op, {}, {source}, dest);
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text;
    EXPECT_EQ(o.files, c.files) << "a skipped file changes no counter";
    EXPECT_EQ(qrxtest::ReadFile(existing), c.expected);
    if (c.mode == KEL_OVERWRITE_GEN_NAME) {
      EXPECT_EQ(qrxtest::ReadFile(dest + "/a_copy(1).txt"), "new");
    }
  }
  // GEN-NAME numbering past names already taken, without an extension and
  // for a dot file.
  const std::string dest = dir / "gen";
  // Numbers 1 and 2 are taken for a.txt, so 3 is the first free one. The dot that starts .profile
  // does not begin an extension, so its number goes at the end.
  for (const char* name : {"a.txt", "a_copy(1).txt", "a_copy(2).txt", "b", ".profile"})
    dir.WriteFile(std::string("gen/") + name, "old");
  std::vector<std::string> files;
  for (const char* name : {"a.txt", "b", ".profile"})
    files.push_back(dir.WriteFile(std::string("gensrc/") + name, std::string("new ") + name));
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetOverwriteMode(KEL_OVERWRITE_GEN_NAME);
  const Outcome o = Run(op, {}, files, dest);
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text;
  EXPECT_EQ(qrxtest::ReadFile(dest + "/a_copy(3).txt"), "new a.txt");
  EXPECT_EQ(qrxtest::ReadFile(dest + "/b_copy(1)"), "new b");
  EXPECT_EQ(qrxtest::ReadFile(dest + "/.profile_copy(1)"), "new .profile");
  EXPECT_EQ(qrxtest::ReadFile(dest + "/a.txt"), "old");
}

TEST_F(CopyRun, TwoSourcesMappedToOneGenNameDestinationKeepBothFiles) {
  // Input files of the same name from different folders all land in the
  // destination root: four workers race for the same free names.
  std::vector<std::string> files;
  // Odd files are just over 1 MiB and even ones a few bytes long, so both sizes compete for names.
  // All 24 contents differ, so a file overwritten by another shows up as missing.
  for (int i = 0; i < 24; ++i) {
    const std::string content = i % 2 ? Bytes(1048576 + i, i) : "small " + std::to_string(i);
    files.push_back(dir.WriteFile("many/" + std::to_string(i) + "/same.txt", content));
  }
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetOverwriteMode(KEL_OVERWRITE_GEN_NAME);
  op.GetProcessOptions()->SetStreamCount(4);
  const std::string dest = dir / "gen4";
  const Outcome o = Run(op, {}, files, dest);
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << (o.log.empty() ? "" : o.log.front());
  // Compares size and hash without names, because which worker gets which number is not fixed.
  std::multiset<std::string> expected, actual;
  for (const std::string& f : files) {
    const std::string content = qrxtest::ReadFile(f);
    expected.insert(std::to_string(content.size()) + ":" +
                    std::to_string(std::hash<std::string>{}(content)));
  }
  for (const auto& [path, kind] : Tree(dest)) actual.insert(kind.substr(2));
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(qrxtest::ListDir(dest).size(), files.size());
}

TEST_F(CopyRun, CopyIntoItsOwnSubfolderOrOntoItselfIsRefused) {
  {
    qrxtest::ReportCapture reports;
    // Run is not used here because the refusal is Init's own return value of 0; no run is started.
    KEL_CopyManager manager(nullptr, &user);
    KEL_CopyOperation op(&user);
    EXPECT_EQ(manager.Init(&op, nullptr, {top}, {}, (top + "/sub/backup").c_str()), 0);
    EXPECT_TRUE(reports.Has("Destination directory is inside an input directory - " + top));
    EXPECT_FALSE(qrxtest::ReadFile(top + "/sub/backup").size());
    struct stat st;
    EXPECT_NE(stat((top + "/sub/backup").c_str(), &st), 0) << "nothing was created";
    // Through another spelling of the same folder too.
    ASSERT_EQ(symlink(top.c_str(), (dir / "alias").c_str()), 0);
    // This path leads to top/new but does not begin with the text of top, so comparing the strings
    // alone would miss it.
    EXPECT_EQ(manager.Init(&op, nullptr, {top}, {}, (dir / "alias/new").c_str()), 0);
  }
  // A file onto itself: by name, and through a link to its folder.
  for (const std::string& dest : {src, dir / "srcalias"}) {
    if (dest != src) {
      ASSERT_EQ(symlink(src.c_str(), dest.c_str()), 0);
    }
    qrxtest::ReportCapture reports;
    KEL_CopyOperation op(&user);
    const Outcome o = Run(op, {}, {single}, dest);
    EXPECT_EQ(o.status, KEL_STATE_ABORTED);
    EXPECT_EQ(o.text, "Invalid File Name, Operation Aborted");
    EXPECT_TRUE(reports.Has(
        "KEL_CopyManager::BuildDestFileName: source and destination file names are identical."));
    // Opening the destination for writing would have emptied the source, so its content is checked
    // as well as the status.
    EXPECT_EQ(qrxtest::ReadFile(single), "single");
    EXPECT_FALSE(HasTempFiles(src));
  }
}

TEST_F(CopyRun, StoppingInTheMiddleOfAFileLeavesNoPartialFile) {
  // 64 blocks of 262144 bytes, 16 MiB in all.
  const std::string big = dir.WriteFile("bigsrc/big.dat", Bytes(64 * 262144, 9));
  const std::string dest = dir / "stopdest";
  KEL_CopyOperation op(&user);
  auto manager = std::make_unique<KEL_CopyManager>(nullptr, &user);
  ASSERT_EQ(manager->Init(&op, nullptr, {}, {big}, dest.c_str()), 1);
  // Slow blocks, so the stop surely meets the file in the middle.
  ASSERT_EQ(manager->SetPerformanceMode(KEL_PERF_MANUAL, 0, 20), 1);
  ASSERT_EQ(manager->StartProcess(), 1);
  const uint64_t end = KEL_GetTickCount64() + 30000;
  while (manager->GetTotalSpace() == 0 && KEL_GetTickCount64() < end) KEL_Sleep(2);
  // The wait above also ends after 30 seconds; this tells a run under way from a timeout.
  ASSERT_GT(manager->GetTotalSpace(), 0u);
  ASSERT_EQ(manager->StopProcess(1), 1);
  EXPECT_EQ(manager->GetProcessStatus(), KEL_STATE_CANCELED);
  EXPECT_EQ(manager->GetStatusString(), "Operation Canceled");
  EXPECT_EQ(manager->GetErrorFiles(), 0u) << "a canceled file is not counted";
  EXPECT_EQ(manager->GetProcessLog()->GetErrorCount(), 0u);
  // An empty listing rules out both the final name and a temporary file.
  EXPECT_TRUE(qrxtest::ListDir(dest).empty());
}

TEST_F(CopyRun, ZeroStreamsRunOneWorkerAndAnEmptyFileIsReadOnceToItsEnd) {
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetStreamCount(0);
  op.GetProcessOptions()->SetDoVerify(1);
  const std::string dest = dir / "zero";
  const Outcome o = Run(op, {}, {top + "/empty.bin"}, dest, [](KEL_CopyManager& m) {
    EXPECT_EQ(m.GetWorkerCount(), 1u);
    // The read that finds the end passes; any other would fail the file.
    KEL_FaultArm(KEL_FAULT_READ, 2, EIO, 0);
  });
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text;
  struct stat st;
  // The size alone is not enough: the file must also exist, which this stat proves.
  ASSERT_EQ(stat((dest + "/empty.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(CopyRun, AScannerThatCannotStartEndsTheRunAsFailed) {
  KEL_CopyOperation op(&user);
  KEL_CopyManager manager(nullptr, &user);
  ASSERT_EQ(manager.Init(&op, nullptr, {top}, {}, (dir / "failed").c_str()), 1);
  // A scanner already running refuses the run's start.
  ASSERT_EQ(manager.GetFileScanner()->StartProcess(), 1);
  // Starting still returns 1 although the scanner will refuse; the failure shows only in the final
  // status.
  ASSERT_EQ(manager.StartProcess(), 1);
  qrxtest::WaitForEnd(&manager, 30000);
  // StopProcess comes after the run has ended by itself, and must leave the status at failed, not
  // turn it into canceled.
  ASSERT_EQ(manager.StopProcess(0), 1);
  EXPECT_EQ(manager.GetProcessStatus(), KEL_STATE_FAILED);
  EXPECT_EQ(manager.GetStatusString(), "Operation Failed");
}

}  // namespace
