// A file under a made-up name: whatever already sits at the name (a file,
// a link to a file elsewhere, a dangling link, a folder) stays as it was and
// the file is made under the next free name; written through the
// descriptor, given its mode at the commit, and taken back only while its
// name still holds it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file/KEL_AtomicFile.h"
#include "platform/file/KEL_NewNameFile.h"
#include "tests/support/TestEnv.h"

namespace {

unsigned Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}

enum class AtName { kNothing, kFile, kLinkOutside, kDanglingLink, kFolder, kTwoTaken };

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
      {"two names taken", AtName::kTwoTaken, "log_0805_3.txt"},
  };
  for (const auto& c : kCases) {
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
      case AtName::kTwoTaken:
        ASSERT_EQ(::symlink(outside.c_str(), name.c_str()), 0);
        dir.WriteFile("logs/log_0805_2.txt", "kept");
        break;
    }
    const std::vector<std::string> before = qrxtest::ListDir(folder);

    KEL_NewNameFile file;
    ASSERT_EQ(file.Open(folder, "log_0805.txt", 0640), 1);
    EXPECT_EQ(file.GetName(), c.made);
    EXPECT_EQ(file.GetPath(), folder + "/" + c.made);
    // Private while it is written; a writer that takes a path writes
    // through the descriptor.
    struct stat st {};
    ASSERT_EQ(::lstat(file.GetPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(KEL_WriteFileAtomic(file.GetWriterPath(), "written", 7, 0600, 0), 1);
    ASSERT_EQ(file.Commit(), 1);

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
    EXPECT_EQ(after, before);
  }
}

TEST(NewNameFile, AnAbortRemovesOnlyTheFileItMade) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "another entry put under the name" : "the file made");
    qrxtest::TempDir dir;
    KEL_NewNameFile file;
    ASSERT_EQ(file.Open(dir.path(), "report.html"), 1);
    const std::string path = file.GetPath();
    if (replaced) {
      ASSERT_EQ(::unlink(path.c_str()), 0);
      ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), path.c_str()), 0);
    }
    file.Abort();
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st) == 0, replaced);
    if (replaced) {
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(file.Commit(), 0);  // nothing open any more
  }
}

}  // namespace
