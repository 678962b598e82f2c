/*
 * Runs the file layer against real directories and checks the return value (1 for done, 0 for
 * refused), the error code and what is left on disk. A test usually builds its files in a TempDir,
 * makes the call, then reads the result back with plain system calls or ReadFile. Refusals the
 * host may not produce by itself are forced with KEL_FaultArm just before the call, and have to be
 * disarmed before other code runs. Three codes recur: 128 for a name already taken, 127 for a
 * folder that is not empty, and 109 for EACCES or EPERM. Some blocks run only where the user, file
 * system or devices allow them, so a pass on one host may cover less than on another.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_BlockFile.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_GZFile.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/hash/KEL_Sha256File.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReadFile;
using qrxtest::TempDir;

// Uses lstat, not stat, so a symbolic link counts as present even when its target is missing. The
// deletion tests rely on this to see that the link itself survived.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Disarms in the destructor because a failed ASSERT returns from the test at once. Without it a
// fault that was armed but not yet used up would hit a later test.
struct FaultGuard {
  ~FaultGuard() { KEL_FaultDisarmAll(); }
};

TEST(FileOps, MoveReplacesOnlyWhenAsked) {
  struct Case {
    const char* name;
    bool targetExists;
    int replace;
    int ok;
    uint32_t error;
  } cases[] = {
      {"new name", false, 0, 1, 0},
      {"existing, no replace", true, 0, 0, 128},
      {"existing, replace", true, 1, 1, 0},
      {"new name, replace", false, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory per case, so a dst left by one row cannot decide the next.
    TempDir dir;
    const std::string src = dir.WriteFile("src", "source");
    const std::string dst = dir / "dst";
    if (c.targetExists) dir.WriteFile("dst", "old target");
    // Starts at a value no row expects, so a successful move must really write 0 and cannot pass
    // by leaving the variable alone.
    uint32_t error = 99;
    EXPECT_EQ(c.ok, KEL_MoveFileEx(src.c_str(), dst.c_str(), c.replace, &error));
    EXPECT_EQ(c.error, error);
    if (c.ok) {
      EXPECT_FALSE(Exists(src));
      EXPECT_EQ("source", ReadFile(dst));
    } else {
      // A refused move must leave both files as they were, not just report the failure.
      EXPECT_EQ("source", ReadFile(src));
      EXPECT_EQ("old target", ReadFile(dst));
    }
  }
}

TEST(FileOps, MoveAcrossFileSystemsGivesItsOwnError) {
  FaultGuard guard;
  TempDir dir;
  const std::string src = dir.WriteFile("src", "data");
  // A real second file system where one is at hand (/dev/shm is tmpfs).
  struct stat a {}, b {};
  // The order matters: b is filled only once the second stat succeeds, and differing st_dev values
  // show that the two paths lie on separate file systems. Otherwise the block is skipped and the
  // injected EXDEV below covers the case alone.
  if (::stat(dir.path().c_str(), &a) == 0 && ::stat("/dev/shm", &b) == 0 && a.st_dev != b.st_dev &&
      ::access("/dev/shm", W_OK) == 0) {
    // The process id keeps test runs going on at the same time from using the same name in this
    // shared directory.
    const std::string other = "/dev/shm/qrx-move-" + std::to_string(::getpid());
    uint32_t error = 0;
    EXPECT_EQ(0, KEL_MoveFileEx(src.c_str(), other.c_str(), 0, &error));
    EXPECT_EQ(KEL_ERROR_NOT_SAME_DEVICE, error);
    // Asking for replace must not turn the move into a copy across devices; the answer is the same
    // with 0 and with 1.
    EXPECT_EQ(0, KEL_MoveFileEx(src.c_str(), other.c_str(), 1, &error));
    EXPECT_EQ(KEL_ERROR_NOT_SAME_DEVICE, error);
    EXPECT_FALSE(Exists(other));
  }
  // Makes the rename fail with EXDEV inside a single directory, so this path is tested on hosts
  // without a second file system too.
  KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV);
  uint32_t error = 0;
  EXPECT_EQ(0, KEL_MoveFileEx(src.c_str(), (dir / "dst").c_str(), 0, &error));
  EXPECT_EQ(KEL_ERROR_NOT_SAME_DEVICE, error);
  // The code is handed out twice, through the pointer and through KEL_GetLastError, and the two
  // have to agree.
  EXPECT_EQ(KEL_ERROR_NOT_SAME_DEVICE, KEL_GetLastError());
  EXPECT_EQ("data", ReadFile(src));
}

TEST(FileOps, DeleteDirectoryRefusesANonEmptyOne) {
  FaultGuard guard;
  TempDir dir;
  dir.WriteFile("full/file", "x");
  ASSERT_EQ(0, ::mkdir((dir / "empty").c_str(), 0755));
  uint32_t error = 0;
  EXPECT_EQ(0, KEL_DeleteDirectory((dir / "full").c_str(), &error));
  EXPECT_EQ(127u, error);
  EXPECT_EQ(1, KEL_DeleteDirectory((dir / "empty").c_str(), &error));
  EXPECT_FALSE(Exists(dir / "empty"));
  // The successful delete above removed this folder, so it is made again for the refused attempt.
  ASSERT_EQ(0, ::mkdir((dir / "empty").c_str(), 0755));
  // The folder is empty this time, so 109 can come only from the injected EACCES and not from the
  // 127 case.
  KEL_FaultArm(KEL_FAULT_RMDIR, 1, EACCES);
  EXPECT_EQ(0, KEL_DeleteDirectory((dir / "empty").c_str(), &error));
  EXPECT_EQ(109u, error);
  EXPECT_TRUE(Exists(dir / "empty"));
}

TEST(FileOps, DeleteDirectoryExRemovesOnlyEmptyBranches) {
  // Both passes build the same tree and expect the same folders to go. The flag changes only how
  // leftovers are reported: 0 gives failure with 127, 1 gives success with 0.
  for (int partial : {0, 1}) {
    SCOPED_TRACE(partial);
    TempDir dir;
    const std::string top = dir / "top";
    // The file at the bottom pins a, b and c, since none of them becomes empty while deep.txt is
    // there.
    dir.WriteFile("top/a/b/c/deep.txt", "keep");
    ASSERT_EQ(0, ::mkdir((top + "/empty").c_str(), 0755));
    // The parent holds nothing but this folder, so it can go only after sub has gone: removal has
    // to work from the bottom up.
    ASSERT_EQ(0, ::mkdir((top + "/empty/sub").c_str(), 0755));
    // An empty folder beside the pinned c, to show that the walk also clears branches inside
    // folders that must stay.
    ASSERT_EQ(0, ::mkdir((top + "/a/b/emptytoo").c_str(), 0755));
    // A folder outside, reached through a link: nothing behind it goes.
    ASSERT_EQ(0, ::mkdir((dir / "outside").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((dir / "outside/emptyinside").c_str(), 0755));
    ASSERT_EQ(0, ::symlink((dir / "outside").c_str(), (top + "/link").c_str()));
    uint32_t error = 0;
    // The expected result is the flag itself, because deep.txt and the link keep top from being
    // removed in both passes.
    EXPECT_EQ(partial, KEL_DeleteDirectoryEx(top.c_str(), partial, &error));
    EXPECT_EQ(partial ? 0u : 127u, error);
    EXPECT_FALSE(Exists(top + "/empty"));
    EXPECT_FALSE(Exists(top + "/a/b/emptytoo"));
    EXPECT_EQ("keep", ReadFile(top + "/a/b/c/deep.txt"));
    EXPECT_TRUE(Exists(top + "/link"));
    EXPECT_TRUE(Exists(dir / "outside/emptyinside"));
  }
  TempDir dir;
  ASSERT_EQ(0, ::mkdir((dir / "t").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((dir / "t/x").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((dir / "t/x/y").c_str(), 0755));
  uint32_t error = 0;
  // With no file anywhere in t/x/y the whole chain goes, top folder included, so this succeeds
  // even with the flag at 0.
  EXPECT_EQ(1, KEL_DeleteDirectoryEx((dir / "t").c_str(), 0, &error));
  EXPECT_FALSE(Exists(dir / "t"));
  // A link given as the folder itself is not a folder to empty.
  ASSERT_EQ(0, ::symlink((dir / "outside").c_str(), (dir / "l").c_str()));
  EXPECT_EQ(0, KEL_DeleteDirectoryEx((dir / "l").c_str(), 1, &error));
  EXPECT_TRUE(Exists(dir / "l"));
}

// Gives the access and modification times different values, so a copy that swaps them or sets both
// from one is noticed. For 1700000000 and 123456789 the modification time becomes 1700000100 and
// 123456790. Keep nsec below 999999999, or the added 1 leaves the range utimensat accepts.
void SetTimes(const std::string& path, time_t sec, long nsec) {
  struct timespec times[2] = {{sec, nsec}, {sec + 100, nsec + 1}};
  // An ASSERT in a helper returns only from the helper; the calling test carries on and fails in
  // its later checks.
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
}

// The steps build on each other: dst keeps what earlier calls did to it, so the expected modes
// depend on this order.
TEST(FileOps, MetadataBitByBit) {
  TempDir dir;
  const std::string src = dir.WriteFile("src", "s");
  const std::string dst = dir.WriteFile("dst", "d");
  SetTimes(src, 1700000000, 123456789);
  ASSERT_EQ(0, ::chmod(src.c_str(), 0640));
  // 0666 differs from the source's 0640 in the group and other bits, which shows when a call
  // copies more of the mode than it was asked to.
  ASSERT_EQ(0, ::chmod(dst.c_str(), 0666));

  struct stat before {};
  ASSERT_EQ(0, ::stat(dst.c_str(), &before));
  // Set to nonzero so that the 0 expected after the first call must have been written by it.
  uint32_t error = 1;
  // No counterpart: succeeds and changes nothing.
  EXPECT_EQ(1, KEL_CopyFileMetaData(src.c_str(), dst.c_str(), KEL_META_AUDIT, &error));
  EXPECT_EQ(0u, error);
  struct stat st {};
  ASSERT_EQ(0, ::stat(dst.c_str(), &st));
  EXPECT_EQ(before.st_mode, st.st_mode);
  EXPECT_EQ(before.st_mtim.tv_nsec, st.st_mtim.tv_nsec);

  // Times to the nanosecond.
  EXPECT_EQ(1, KEL_CopyFileMetaData(src.c_str(), dst.c_str(), KEL_META_TIMES, &error));
  ASSERT_EQ(0, ::stat(dst.c_str(), &st));
  EXPECT_EQ(1700000000, st.st_atim.tv_sec);
  EXPECT_EQ(123456789, st.st_atim.tv_nsec);
  EXPECT_EQ(1700000100, st.st_mtim.tv_sec);
  EXPECT_EQ(123456790, st.st_mtim.tv_nsec);
  // Copying times must leave the mode alone, so dst still has its own 0666 and not 0640.
  EXPECT_EQ(0666u, st.st_mode & 07777);

  // The owner write bit alone.
  EXPECT_EQ(1, KEL_CopyFileMetaData(src.c_str(), dst.c_str(), KEL_META_ATTRIBUTES, &error));
  ASSERT_EQ(0, ::stat(dst.c_str(), &st));
  // Both files have the owner write bit (0640 and 0666), so nothing changes, and the group and
  // other bits are not taken over.
  EXPECT_EQ(0666u, st.st_mode & 07777);
  // Takes the owner write bit from the source. On dst only 0200 may go: 0666 less 0200 is 0466,
  // with group and other write still set.
  ASSERT_EQ(0, ::chmod(src.c_str(), 0440));
  EXPECT_EQ(1, KEL_CopyFileMetaData(src.c_str(), dst.c_str(), KEL_META_ATTRIBUTES, &error));
  ASSERT_EQ(0, ::stat(dst.c_str(), &st));
  EXPECT_EQ(0466u, st.st_mode & 07777);

  // Permission bits; set-id bits travel only with the owner.
  ASSERT_EQ(0, ::chmod(src.c_str(), 04750));
  EXPECT_EQ(1, KEL_CopyFileMetaData(src.c_str(), dst.c_str(), KEL_META_PERMISSIONS, &error));
  ASSERT_EQ(0, ::stat(dst.c_str(), &st));
  EXPECT_EQ(04750u, st.st_mode & 07777);  // same owner here

  // Directory times only where the target is a folder.
  ASSERT_EQ(0, ::mkdir((dir / "sd").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((dir / "dd").c_str(), 0755));
  // The folder's modification time becomes 1600000100 seconds and 6 nanoseconds through the
  // offsets in SetTimes, which is what the checks below expect.
  SetTimes(dir / "sd", 1600000000, 5);
  EXPECT_EQ(1, KEL_CopyFileMetaData((dir / "sd").c_str(), (dir / "dd").c_str(), KEL_META_DIR_TIMES,
                                    &error));
  ASSERT_EQ(0, ::stat((dir / "dd").c_str(), &st));
  EXPECT_EQ(1600000100, st.st_mtim.tv_sec);
  EXPECT_EQ(6, st.st_mtim.tv_nsec);
}

TEST(FileOps, MetadataOwnerAndAcl) {
  TempDir dir;
  const std::string src = dir.WriteFile("src", "s");
  const std::string dst = dir.WriteFile("dst", "d");
  uint32_t error = 0;
  // Giving a file to another user needs root, so ordinary runs skip this part.
  if (::geteuid() == 0) {
    ASSERT_EQ(0, ::chown(src.c_str(), 12345, 23456));
    // Comes after chown because a change of owner can clear the set-id bits.
    ASSERT_EQ(0, ::chmod(src.c_str(), 02755));
    EXPECT_EQ(1, KEL_CopyFileMetaData(src.c_str(), dst.c_str(),
                                      KEL_META_OWNER | KEL_META_PERMISSIONS, &error));
    struct stat st {};
    ASSERT_EQ(0, ::stat(dst.c_str(), &st));
    EXPECT_EQ(12345u, st.st_uid);
    EXPECT_EQ(23456u, st.st_gid);
    // The set-group-id bit must still be there once owner and permissions have been copied
    // together.
    EXPECT_EQ(02755u, st.st_mode & 07777);
    // Without the owner a foreign file's set-id bits stay behind.
    const std::string other = dir.WriteFile("other", "o");
    EXPECT_EQ(1, KEL_CopyFileMetaData(src.c_str(), other.c_str(), KEL_META_PERMISSIONS, &error));
    ASSERT_EQ(0, ::stat(other.c_str(), &st));
    // The new file belongs to the user running the test, not to 12345, so 02755 arrives as 0755.
    EXPECT_EQ(0755u, st.st_mode & 07777);
  }
  // An ACL with a named user entry, where the file system keeps ACLs.
  // Layout of system.posix_acl_access: version 2, then (tag, perm, id).
  struct Entry {
    // Two 16-bit fields and one 32-bit field give 8 bytes without padding, so the array can be
    // appended to the attribute value byte for byte. Reordering or widening a field would break
    // the layout.
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
  };
  const uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 4, 4242}, {0x04, 4, 0xFFFFFFFF},
                           {0x10, 4, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
  std::string acl(reinterpret_cast<const char*>(&version), 4);
  // The value is 4 bytes of version plus five entries of 8 bytes, 44 in all.
  acl.append(reinterpret_cast<const char*>(entries), sizeof(entries));
  // Setting the attribute doubles as the check for ACL support: where it fails, the comparison is
  // skipped and the test still passes.
  if (::setxattr(src.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0) {
    EXPECT_EQ(1, KEL_CopyFileMetaData(src.c_str(), dst.c_str(), KEL_META_ACL, &error));
    char value[256];
    const ssize_t n = ::getxattr(dst.c_str(), "system.posix_acl_access", value, sizeof(value));
    // The length is asserted first, so the memcmp below compares only bytes that getxattr filled
    // in.
    ASSERT_EQ(static_cast<ssize_t>(acl.size()), n);
    EXPECT_EQ(0, std::memcmp(acl.data(), value, acl.size()));
  }
}

TEST(FileOps, EachMetadataBitFailsAloneWhenRefused) {
  FaultGuard guard;
  // Pairs a metadata bit with the fault that blocks it. Permissions and attributes share
  // KEL_FAULT_META_MODE, since both end in a change of the mode.
  struct Case {
    KEL_FaultKind kind;
    uint32_t bits;
  } cases[] = {{KEL_FAULT_META_OWNER, KEL_META_OWNER},
               {KEL_FAULT_META_TIMES, KEL_META_TIMES},
               {KEL_FAULT_META_ACL, KEL_META_ACL},
               {KEL_FAULT_META_MODE, KEL_META_PERMISSIONS},
               {KEL_FAULT_META_MODE, KEL_META_ATTRIBUTES}};
  TempDir dir;
  const std::string src = dir.WriteFile("src", "s");
  const std::string dst = dir.WriteFile("dst", "d");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    KEL_FaultArm(c.kind, 1, EPERM);
    uint32_t error = 0;
    EXPECT_EQ(0, KEL_CopyFileMetaData(src.c_str(), dst.c_str(), c.bits, &error));
    EXPECT_EQ(109u, error);
    // Disarmed inside the loop as well, so that a fault its call did not use up cannot answer for
    // the next row.
    KEL_FaultDisarmAll();
  }
}

TEST(FileOps, LinksAndCompressedNames) {
  TempDir dir;
  uint32_t error = 0;
  // The target does not exist: the text is stored as given and is neither checked nor made
  // absolute.
  EXPECT_EQ(1, KEL_CreateLink("some/target", (dir / "l").c_str(), &error));
  // readlink adds no terminator, so the zeroed buffer is what ends the 11 characters for the
  // string comparison below.
  char buf[64] = {};
  ASSERT_EQ(11, ::readlink((dir / "l").c_str(), buf, sizeof(buf)));
  EXPECT_STREQ("some/target", buf);
  // A link already there is not replaced, and the call answers 128 as a move without replace does.
  EXPECT_EQ(0, KEL_CreateLink("x", (dir / "l").c_str(), &error));
  EXPECT_EQ(128u, error);

  // The rows fix three rules: letter case does not matter (A.TGZ), only the last path component
  // counts (dir.gz/file is not compressed), and the whole suffix with its dot must match, so gz
  // and name.gzip fail while the bare .gz passes.
  const struct {
    const char* name;
    int compressed;
  } names[] = {{"a.gz", 1},         {"A.TGZ", 1},      {"/x/y.tar.bz2", 1}, {"b.Xz", 1},
               {"c.zst", 1},        {"d.lz", 1},       {"e.lzma", 1},       {"f.ZIP", 1},
               {"g.7z", 1},         {"h.rar", 1},      {"plain.txt", 0},    {"gz", 0},
               {"dir.gz/file", 0},  {"archive.tar", 0}, {"noext", 0},       {".gz", 1},
               {"name.gzip", 0}};
  for (const auto& n : names) EXPECT_EQ(n.compressed, KEL_IsCompressedFile(n.name)) << n.name;
}

TEST(FileOps, GzipOutputIsAcceptedByTheTool) {
  FaultGuard guard;
  TempDir dir;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string path = dir / "out.gz";
  {
    KEL_GZFile gz(path.c_str(), "wb");
    ASSERT_TRUE(gz.IsValid());
    ASSERT_EQ(1, gz.Write(text.data(), static_cast<uint32_t>(text.size())));
    // Closed before the tools run, because the gzip stream is complete only once its trailer has
    // been written.
    ASSERT_EQ(1, gz.Close());
  }
  // gzip -t checks the stream's own checksum and length; the unpacked text is compared separately
  // below.
  EXPECT_EQ(0, std::system(("gzip -t '" + path + "'").c_str()));
  ASSERT_EQ(0, std::system(("gzip -dc '" + path + "' > '" + dir.path() + "/plain'").c_str()));
  EXPECT_EQ(text, ReadFile(dir / "plain"));

  // A failed write, and a stream that cannot be finished, are code 100.
  KEL_FaultArm(KEL_FAULT_GZWRITE, 1, ENOSPC);
  KEL_GZFile a((dir / "a.gz").c_str(), "wb");
  EXPECT_EQ(0, a.Write("x", 1));
  EXPECT_EQ(KEL_GZ_WRITE_ERROR, KEL_GetLastError());
  // A stream whose write failed must not close as if it were whole: Close fails too and sets the
  // same code.
  EXPECT_EQ(0, a.Close());
  EXPECT_EQ(KEL_GZ_WRITE_ERROR, KEL_GetLastError());
  KEL_GZFile b((dir / "b.gz").c_str(), "wb");
  EXPECT_EQ(1, b.Write("x", 1));
  // Armed only after the write has succeeded, so the failure falls in Close, where the stream is
  // finished.
  KEL_FaultArm(KEL_FAULT_GZWRITE, 1, EIO);
  EXPECT_EQ(0, b.Close());
  EXPECT_EQ(KEL_GZ_WRITE_ERROR, KEL_GetLastError());
}

TEST(FileOps, ModificationTimesCompareAcrossAMonthEnd) {
  // The last hour of a month against the first of the next, and the last
  // day of February against the first of March: real times, not 30-day
  // months.
  const struct {
    tagKEL_DATE d1;
    tagKEL_TIME t1;
    tagKEL_DATE d2;
    tagKEL_TIME t2;
    // Worked out by the calendar: 23:00 on 31 January to 01:00 on 1 February is 2 hours, or 7200.
    // 28 February to 1 March is one day in 2026 but two in the leap year 2024.
    int64_t seconds;
  } cases[] = {
      {{2026, 1, 31, 0}, {23, 0, 0}, {2026, 2, 1, 0}, {1, 0, 0}, 7200},
      {{2026, 2, 28, 0}, {12, 0, 0}, {2026, 3, 1, 0}, {12, 0, 0}, 86400},
      {{2024, 2, 28, 0}, {12, 0, 0}, {2024, 3, 1, 0}, {12, 0, 0}, 2 * 86400},
      {{2026, 12, 31, 0}, {23, 59, 59}, {2027, 1, 1, 0}, {0, 0, 0}, 1},
  };
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  for (const auto& c : cases) {
    // The zone was set to UTC just above, so no daylight-saving shift of the host can alter the
    // differences.
    const int64_t a = KEL_LocalToEpoch(c.d1, c.t1);
    const int64_t b = KEL_LocalToEpoch(c.d2, c.t2);
    EXPECT_EQ(c.seconds, b - a);
    EXPECT_LT(a, b);
  }
}

TEST(TempDestFile, CommitsOnlyWhatItMayReplace) {
  TempDir dir;
  // A final name of 255 bytes still gets its temporary file and commits.
  const std::string longName(255, 'n');
  {
    KEL_TempDestFile temp;
    uint32_t error = 0;
    ASSERT_EQ(1, temp.Create((dir / longName).c_str(), 0, &error));
    // The limit applies to the last path component. A temporary name made by adding a suffix to
    // this 255-byte name would be too long to create.
    EXPECT_LE(std::strlen(std::strrchr(temp.GetTempPath(), '/') + 1), 255u);
    const int fd = ::open(temp.GetTempPath(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(4, ::write(fd, "long", 4));
    ::close(fd);
    ASSERT_EQ(1, temp.Commit(0, &error));
    EXPECT_EQ("long", ReadFile(dir / longName));
  }
  // Without replace an existing file stays, and so does the new content.
  const std::string target = dir.WriteFile("target", "old");
  {
    KEL_TempDestFile temp;
    ASSERT_EQ(1, temp.Create(target.c_str()));
    // Kept in a string of its own, so the check after the refused commit does not depend on what
    // the object does with its path.
    const std::string tempPath = temp.GetTempPath();
    const int fd = ::open(tempPath.c_str(), O_WRONLY);
    ASSERT_EQ(3, ::write(fd, "new", 3));
    ::close(fd);
    uint32_t error = 0;
    EXPECT_EQ(0, temp.Commit(0, &error));
    EXPECT_EQ(128u, error);
    EXPECT_EQ("old", ReadFile(target));
    EXPECT_EQ("new", ReadFile(tempPath));
    // A refused commit is not final: the same object can be committed again with replace allowed.
    EXPECT_EQ(1, temp.Commit(1, &error));
    EXPECT_EQ("new", ReadFile(target));
  }
  // An abandoned file leaves nothing, the final name untouched.
  {
    KEL_TempDestFile temp;
    ASSERT_EQ(1, temp.Create(target.c_str()));
    // The three entries are the long name, target and the temporary file. Leaving the scope
    // without a commit must bring this down to two.
    EXPECT_EQ(3u, qrxtest::ListDir(dir.path()).size());
  }
  EXPECT_EQ(2u, qrxtest::ListDir(dir.path()).size());
  EXPECT_EQ("new", ReadFile(target));
}

TEST(TempDestFile, NewFilesGetACreatesModeOrTheReplacedOne) {
  TempDir dir;
  const std::string target = dir.WriteFile("t", "x");
  // An unusual mode that 0666 with a umask of 022 cannot give, so the two results are easy to tell
  // apart.
  ASSERT_EQ(0, ::chmod(target.c_str(), 0604));
  const mode_t mask = ::umask(022);
  KEL_TempDestFile plain, replaced;
  // With 0 the target's mode is ignored although the file exists: 0666 less the umask 022 is 0644.
  // The second object passes 1 and takes over 0604.
  ASSERT_EQ(1, plain.Create(target.c_str(), 0));
  ASSERT_EQ(1, replaced.Create(target.c_str(), 1));
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(0, ::stat(plain.GetTempPath(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
  ASSERT_EQ(0, ::stat(replaced.GetTempPath(), &st));
  EXPECT_EQ(0604u, st.st_mode & 07777);
}

// A copy's temporary file starts with its source's permission bits less the
// umask (never wider than the source, even with no umask at all), or with
// the replaced file's mode cut to the source's bits.
TEST(TempDestFile, ACopyStartsNoWiderThanItsSource) {
  TempDir dir;
  const std::string target = dir.WriteFile("t", "x");
  ASSERT_EQ(0, ::chmod(target.c_str(), 0664));
  struct Case {
    mode_t mask;
    int source;
    int replaced;
    unsigned expected;
  };
  // Without replace, 0777 under 022 gives 0755 and 0644 under 077 gives 0600. With replace, the
  // target's 0664 is cut to the source's bits, so a source of 0644 gives 0644 and 0600 gives 0600.
  // The set-user-id bit of 04755 is dropped.
  for (const Case& c : {Case{022, 0600, 0, 0600}, Case{0, 0600, 0, 0600}, Case{0, 0750, 0, 0750},
                        Case{022, 0777, 0, 0755}, Case{077, 0644, 0, 0600},
                        Case{022, 0600, 1, 0600}, Case{022, 0644, 1, 0644},
                        Case{022, 04755, 0, 0755}}) {
    // to_string prints decimal, so a source of 0600 shows up as 384 and a mask of 022 as 18 in a
    // failure message.
    SCOPED_TRACE(std::to_string(c.source) + " mask " + std::to_string(c.mask));
    const mode_t mask = ::umask(c.mask);
    KEL_TempDestFile temp;
    // The result is kept and asserted only after the umask is back, since a failed ASSERT here
    // would leave the whole process with the changed mask.
    const int made = temp.Create(target.c_str(), c.replaced, nullptr, c.source);
    ::umask(mask);
    ASSERT_EQ(1, made);
    struct stat st {};
    ASSERT_EQ(0, ::stat(temp.GetTempPath(), &st));
    EXPECT_EQ(c.expected, st.st_mode & 07777);
  }
}

TEST(TempDestFile, TemporaryNamesAreKnownByTheirForm) {
  TempDir dir;
  KEL_TempDestFile temp;
  ASSERT_EQ(1, temp.Create((dir / "final.txt").c_str()));
  EXPECT_EQ(1, KEL_IsTempDestName(std::strrchr(temp.GetTempPath(), '/') + 1));
  const std::string path = KEL_TempDestPath((dir / "link").c_str());
  // The temporary path must share the final name's directory, so that the later rename stays on
  // one file system.
  EXPECT_EQ(dir.path(), path.substr(0, path.rfind('/')));
  EXPECT_EQ(1, KEL_IsTempDestName(path.substr(path.rfind('/') + 1).c_str()));
  // Two calls for the same final name must give different paths, or two writers could meet in one
  // temporary file.
  EXPECT_NE(path, KEL_TempDestPath((dir / "link").c_str()));
  // Near misses: an empty first field or one of nine digits, a second field of seven digits or
  // with a g in it, and extra text before or after the form. Loosening the check would make users'
  // own files count as temporary.
  for (const char* name : {".qrx", ".qrx1f.0000000.part", ".qrx1f.0000000g.part", ".qrx.00000000.part",
                           ".qrx1f.00000000.part~", "a.qrx1f.00000000.part", ".qrx1f.00000000.partx",
                           "final.txt", ".qrx123456789.00000000.part"})
    EXPECT_EQ(0, KEL_IsTempDestName(name)) << name;
  EXPECT_EQ(0, KEL_IsTempDestName(nullptr));
}

TEST(BlockFile, AlignedBlocksGoDirectAndTheRestBuffered) {
  FaultGuard guard;
  TempDir dir;
  // Direct I/O wants aligned memory, and static storage keeps the large buffers off the stack.
  alignas(4096) static unsigned char block[8192];
  // Neighbouring bytes differ (0, 7, 14 and so on), so data shifted by one byte fails the
  // comparison.
  for (size_t i = 0; i < sizeof(block); ++i) block[i] = static_cast<unsigned char>(i * 7);
  for (int refused : {0, 1}) {
    SCOPED_TRACE(refused);
    // Armed before the file is opened, so the refusal is met at the open and the file has to start
    // out buffered.
    if (refused) KEL_FaultArm(KEL_FAULT_DIRECT, 1, EINVAL, 0);
    const std::string path = dir / ("f" + std::to_string(refused));
    KEL_BlockFile out(path.c_str(), KEL_FILE_MODE_CREATE_SEQ | KEL_FILE_UNBUFFERED);
    ASSERT_TRUE(out.IsValid());
    // The other pass makes no claim about IsDirect, because the file system decides whether direct
    // access is available.
    if (refused) {
      EXPECT_EQ(0, out.IsDirect());
    }
    EXPECT_EQ(1, out.WriteAt(0, block, 8192));
    // The offset 8192 is aligned, but the address block + 1 and the length 100 are not.
    EXPECT_EQ(1, out.WriteAt(8192, block + 1, 100));  // unaligned: buffered
    EXPECT_EQ(1, out.Close());
    KEL_BlockFile in(path.c_str(), KEL_FILE_MODE_READ | KEL_FILE_UNBUFFERED);
    alignas(4096) static unsigned char back[12288];
    uint32_t count = 0;
    // Asks for more than the file holds. A short read at the end still succeeds, and count reports
    // 8192 + 100 = 8292.
    EXPECT_EQ(1, in.ReadAt(0, back, 12288, &count));
    EXPECT_EQ(8292u, count);
    EXPECT_EQ(0, std::memcmp(back, block, 8192));
    EXPECT_EQ(0, std::memcmp(back + 8192, block + 1, 100));
    KEL_FaultDisarmAll();
  }
  // A direct write refused part-way (EINVAL) carries on buffered.
  KEL_BlockFile probe((dir / "p").c_str(), KEL_FILE_MODE_CREATE_SEQ | KEL_FILE_UNBUFFERED);
  const int direct = probe.IsDirect();
  // Armed after the open this time, so the refusal reaches the write itself. The call must still
  // store all 4096 bytes, and IsDirect is 0 afterwards.
  KEL_FaultArm(KEL_FAULT_DIRECT, 1, EINVAL);
  EXPECT_EQ(1, probe.WriteAt(0, block, 4096));
  EXPECT_EQ(0, probe.IsDirect());
  (void)direct;
  probe.Close();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4096), ReadFile(dir / "p"));
}

TEST(Sha256File, UpperCaseFormMatchesTheTool) {
  TempDir dir;
  const std::string path = dir.WriteFile("data", std::string(300000, 'q'));
  // 64 hexadecimal digits and the terminator.
  char lower[65], upper[65];
  ASSERT_EQ(1, KEL_CalcFileSHA256(path.c_str(), lower, sizeof(lower)));
  ASSERT_EQ(1, KEL_CalcFileSHA256Ex(path.c_str(), upper, sizeof(upper), 1));
  EXPECT_EQ(qrxtest::ToolSum("sha256sum", path), upper);
  EXPECT_EQ(0, ::strcasecmp(lower, upper));
  // Guards against both calls giving the same case, which the comparison above would accept. It
  // works because the digest of this fixed content contains at least one letter.
  EXPECT_NE(std::string(lower), std::string(upper));
}

}  // namespace
