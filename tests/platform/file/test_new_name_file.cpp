// A file under a made-up name: whatever already sits at the name (a file,
// a link to a file elsewhere, a dangling link, a folder, a FIFO) stays as it
// was and the file takes the next free name; nothing is under any name
// until the file is whole (written unnamed, or under a hidden name where
// the file system has no unnamed files); written through the descriptor,
// given its mode at the commit, and taken back only while its hidden name
// still holds it.

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_AtomicFile.h"
#include "platform/file/KEL_NewNameFile.h"
#include "tests/support/TestEnv.h"

namespace {

unsigned Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}

enum class AtName { kNothing, kFile, kLinkOutside, kDanglingLink, kFolder, kFifo, kTwoTaken };

// How the file is written before it is named.
enum class Made { kUnnamed, kHidden };

// Opens `file` the `made` way: a file system without unnamed files is
// stood for by refusing the first open (the unnamed one).
int OpenMade(KEL_NewNameFile* file, Made made, const std::string& folder, const std::string& name,
             unsigned mode = 0600) {
  if (made == Made::kHidden) KEL_FaultArm(KEL_FAULT_OPEN, 1, EOPNOTSUPP);
  const int opened = file->Open(folder, name, mode);
  KEL_FaultDisarm(KEL_FAULT_OPEN);
  return opened;
}

// The names in `folder` that are not hidden.
std::vector<std::string> Shown(const std::string& folder) {
  std::vector<std::string> names = qrxtest::ListDir(folder);
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& n) { return n[0] == '.'; }),
              names.end());
  return names;
}

TEST(NewNameFile, WhatSitsAtTheNameStaysAndTheNextFreeNameIsMade) {
  const struct {
    const char* what;
    AtName at;
    const char* made;
  } kCases[] = {
      {"nothing", AtName::kNothing, "log_0805.txt"},
      {"a file", AtName::kFile, "log_0805_2.txt"},
      {"a link to a file elsewhere", AtName::kLinkOutside, "log_0805_2.txt"},
      {"a dangling link", AtName::kDanglingLink, "log_0805_2.txt"},
      {"a folder", AtName::kFolder, "log_0805_2.txt"},
      {"a FIFO", AtName::kFifo, "log_0805_2.txt"},
      {"two names taken", AtName::kTwoTaken, "log_0805_3.txt"},
  };
  for (Made made : {Made::kUnnamed, Made::kHidden})
  for (const auto& c : kCases) {
    SCOPED_TRACE(made == Made::kUnnamed ? "unnamed" : "hidden name");
    SCOPED_TRACE(c.what);
    qrxtest::TempDir dir;
    const std::string folder = dir / "logs";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    const std::string outside = dir.WriteFile("outside.txt", "outside");
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    const std::string name = folder + "/log_0805.txt";
    switch (c.at) {
      case AtName::kNothing: break;
      case AtName::kFile: dir.WriteFile("logs/log_0805.txt", "kept"); break;
      case AtName::kLinkOutside: ASSERT_EQ(::symlink(outside.c_str(), name.c_str()), 0); break;
      case AtName::kDanglingLink:
        ASSERT_EQ(::symlink((dir / "nowhere").c_str(), name.c_str()), 0);
        break;
      case AtName::kFolder: ASSERT_EQ(::mkdir(name.c_str(), 0755), 0); break;
      case AtName::kFifo: ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0); break;
      case AtName::kTwoTaken:
        ASSERT_EQ(::symlink(outside.c_str(), name.c_str()), 0);
        dir.WriteFile("logs/log_0805_2.txt", "kept");
        break;
    }
    const std::vector<std::string> before = qrxtest::ListDir(folder);

    KEL_NewNameFile file;
    ASSERT_EQ(OpenMade(&file, made, folder, "log_0805.txt", 0640), 1);
    // Private while it is written, and under no name the folder shows; a
    // writer that takes a path writes through the descriptor.
    struct stat st {};
    ASSERT_EQ(::fstat(file.GetHandle(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(KEL_WriteFileAtomic(file.GetWriterPath(), "written", 7, 0600, 0), 1);
    EXPECT_EQ(Shown(folder), before);
    ASSERT_EQ(file.Commit(), 1);
    EXPECT_EQ(file.GetName(), c.made);
    EXPECT_EQ(file.GetPath(), folder + "/" + c.made);

    if (::lstat((folder + "/" + c.made).c_str(), &st) != 0) {
      ADD_FAILURE() << "not made: " << c.made;
      continue;
    }
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u & ~Umask());
    EXPECT_EQ(qrxtest::ReadFile(folder + "/" + c.made), "written");
    EXPECT_EQ(qrxtest::ReadFile(outside), "outside");
    EXPECT_TRUE(::stat(outside.c_str(), &st) == 0 && (st.st_mode & 07777) == 0644u);
    std::vector<std::string> after = qrxtest::ListDir(folder);
    after.erase(std::find(after.begin(), after.end(), c.made));
    EXPECT_EQ(after, before);  // no hidden file left either
  }
}

TEST(NewNameFile, AnAbortLeavesNothingButWhatWasPutUnderTheHiddenName) {
  const struct {
    const char* what;
    Made made;
    bool replaced;  // a link put under the hidden name meanwhile
  } kCases[] = {
      {"unnamed", Made::kUnnamed, false},
      {"hidden name", Made::kHidden, false},
      {"hidden name taken by a link", Made::kHidden, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    qrxtest::TempDir dir;
    KEL_NewNameFile file;
    ASSERT_EQ(OpenMade(&file, c.made, dir.path(), "report.html"), 1);
    ASSERT_EQ(::write(file.GetHandle(), "half", 4), 4);
    const std::vector<std::string> during = qrxtest::ListDir(dir.path());
    ASSERT_EQ(during.size(), c.made == Made::kHidden ? 1u : 0u);
    if (c.replaced) {
      const std::string hidden = dir / during[0];
      ASSERT_EQ(::unlink(hidden.c_str()), 0);
      ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), hidden.c_str()), 0);
    }
    file.Abort();
    EXPECT_EQ(qrxtest::ListDir(dir.path()).size(), c.replaced ? 1u : 0u);
    EXPECT_EQ(file.Commit(), 0);  // nothing open any more
  }
}

TEST(NewNameFile, AFailedNamingLeavesNothingAndMessagesNameTheFile) {
  for (Made made : {Made::kUnnamed, Made::kHidden}) {
    SCOPED_TRACE(made == Made::kUnnamed ? "unnamed" : "hidden name");
    qrxtest::TempDir dir;
    KEL_NewNameFile file;
    ASSERT_EQ(OpenMade(&file, made, dir.path(), "report.html"), 1);
    const std::string writer = file.GetWriterPath();
    EXPECT_EQ(KEL_ShownPath(writer.c_str()), dir / "report.html");
    {
      // A writer given the descriptor path names the file in its messages.
      qrxtest::ReportCapture reports;
      KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC);
      EXPECT_EQ(KEL_WriteFileAtomic(writer.c_str(), "x", 1, 0600, 0), 0);
      KEL_FaultDisarm(KEL_FAULT_WRITE);
      EXPECT_TRUE(reports.HasSubstring("cannot write " + (dir / "report.html") + ": Disk Full"))
          << testing::PrintToString(reports.texts());
      EXPECT_FALSE(reports.HasSubstring("/proc/self/fd"));
    }
    KEL_FaultArm(KEL_FAULT_RENAME, 1, EIO);
    EXPECT_EQ(file.Commit(), 0);
    KEL_FaultDisarm(KEL_FAULT_RENAME);
    EXPECT_TRUE(qrxtest::ListDir(dir.path()).empty());
    EXPECT_EQ(KEL_ShownPath(writer.c_str()), writer);  // no longer a file of ours
  }
}

}  // namespace
