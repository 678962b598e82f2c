// Destination names shared by the copying engines: the folder mapping, the
// numbered free names, the newer-source test and the same-file test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/fileops/KEL_DestName.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace {

// Calls the naming functions directly, without a copy run. The mapping tests work from tables of
// made-up paths, while the tests for free names, newer sources and file identity need real files
// in a temporary folder. SetModified dates those files from local calendar values, so it must run
// after they are written; a failed assertion in it ends only the helper.
void SetModified(const std::string& path, int year, int month, int day, int hour) {
  tagKEL_DATE date{static_cast<int16_t>(year), static_cast<int16_t>(month),
                   static_cast<int16_t>(day), 0};
  tagKEL_TIME time{static_cast<int16_t>(hour), 0, 0};
  const int64_t epoch = KEL_LocalToEpoch(date, time);
  timespec times[2] = {{epoch, 0}, {epoch, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST(DestName, MapsScannedFilesBelowTheScanRootsNameAndInputFilesToTheRoot) {
  struct Case {
    const char* dest;
    const char* scanRoot;
    const char* dir;
    const char* name;
    // With 1, the name goes straight below dest and the scan root adds nothing. With 0, the root's
    // last name and the part of dir below it come between: root /data/photos and dir
    // /data/photos/2024/may give photos/2024/may. The root "/" has no last name, so /etc maps to
    // /backup/etc.
    int direct;
    const char* expected;
  } cases[] = {
      {"/backup", "/data/photos", "/data/photos", "a.jpg", 0, "/backup/photos/a.jpg"},
      {"/backup/", "/data/photos", "/data/photos/2024/may", "b c.jpg", 0,
       "/backup/photos/2024/may/b c.jpg"},
      {"/backup", "/data", "/data", "note.txt", 1, "/backup/note.txt"},  // an input file
      {"/backup", "/mnt/usb", "/mnt/usb/x", "f", 0, "/backup/usb/x/f"},  // a mount point keeps its name
      {"/backup", "/", "/etc", "hosts", 0, "/backup/etc/hosts"},
      {"/backup", "/", "/", "vmlinuz", 0, "/backup/vmlinuz"},
      {"/", "/", "/", "x", 0, "/x"},  // the same name: the caller refuses it
      {"/", "/srv", "/srv/a", "f", 0, "/srv/a/f"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(KEL_BuildDestFileName(c.dest, c.scanRoot, c.dir, c.name, c.direct, &out), 1)
        << c.expected;
    EXPECT_EQ(out, c.expected);
  }
  // "/data/ab" is a textual prefix of "/data/abc", so the match has to end at a slash or at the
  // end of the path.
  std::string out;
  EXPECT_EQ(KEL_BuildDestFileName("/b", "/data/ab", "/data/abc", "f", 0, &out), 0)
      << "a sibling with a longer name is not below the scan root";
  // A name of 4096 characters exceeds the Linux path limit by itself, so the call must fail rather
  // than cut it short.
  EXPECT_EQ(KEL_BuildDestFileName("/b", "/data", "/data", std::string(4096, 'n').c_str(), 1, &out),
            0);

  ASSERT_EQ(KEL_BuildDestDirName("/backup", "/data/photos", "/data/photos", &out), 1);
  EXPECT_EQ(out, "/backup/photos");
  ASSERT_EQ(KEL_BuildDestDirName("/backup", "/data/photos", "/data/photos/2024", &out), 1);
  EXPECT_EQ(out, "/backup/photos/2024");
  // With both at "/", the result is the destination itself, without a slash at its end.
  ASSERT_EQ(KEL_BuildDestDirName("/backup", "/", "/", &out), 1);
  EXPECT_EQ(out, "/backup");
}

TEST(DestName, UniqueNamesNumberAfterTheNameAndKeepTheExtension) {
  qrxtest::TempDir dir;
  for (const char* name : {"a.txt", "a_copy(1).txt", "a_copy(2).txt", "b", ".profile"})
    dir.WriteFile(name, "x");
  // The name is split at its last dot, so new.tar.gz keeps only .gz. That file does not exist, yet
  // it still gets number 1: the plain name is never offered.
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {{"a.txt", "a_copy(3).txt"}, {"b", "b_copy(1)"}, {".profile", ".profile_copy(1)"},
               {"new.tar.gz", "new.tar_copy(1).gz"}};
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(KEL_GenerateUniqueDestName((dir / c.name).c_str(), &out), 1) << c.name;
    EXPECT_EQ(out, dir / c.expected);
  }
  std::string out;
  // The folder here is "/" itself, and its slash must not be doubled in the result.
  ASSERT_EQ(KEL_GenerateUniqueDestName("/top.txt", &out), 1);
  EXPECT_EQ(out, "/top_copy(1).txt");
}

TEST(DestName, NewerSourceComparesRealTimesAcrossAMonthEnd) {
  qrxtest::TempDir dir;
  const std::string src = dir.WriteFile("src", "s"), dst = dir.WriteFile("dst", "d");
  // The 30-day-month count of older versions took this source as older.
  SetModified(src, 2026, 2, 1, 10);
  // With 30-day months both dates are day 61, and 12:00 would beat 10:00.
  SetModified(dst, 2026, 1, 31, 12);
  EXPECT_EQ(KEL_IsSourceNewer(src.c_str(), dst.c_str()), 1);
  EXPECT_EQ(KEL_IsSourceNewer(dst.c_str(), src.c_str()), 0);
  SetModified(dst, 2026, 2, 1, 10);
  EXPECT_EQ(KEL_IsSourceNewer(src.c_str(), dst.c_str()), 0) << "equal times are not newer";
  // A missing destination gives 0, so callers cannot read 0 as proof that it exists.
  EXPECT_EQ(KEL_IsSourceNewer(src.c_str(), (dir / "missing").c_str()), 0);
}

TEST(DestName, SameFileByIdentityNotByName) {
  qrxtest::TempDir dir;
  // Both files hold the same content, so only identity can tell them apart.
  const std::string a = dir.WriteFile("a", "1"), b = dir.WriteFile("b", "1");
  ASSERT_EQ(link(a.c_str(), (dir / "hard").c_str()), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), (dir / "alias").c_str()), 0);
  EXPECT_EQ(KEL_IsSameFile(a.c_str(), (dir / "hard").c_str()), 1);
  // The path runs through a linked folder and ends at the same file.
  EXPECT_EQ(KEL_IsSameFile(a.c_str(), (dir / "alias/a").c_str()), 1);
  EXPECT_EQ(KEL_IsSameFile(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(KEL_IsSameFile(a.c_str(), (dir / "none").c_str()), 0);
}
