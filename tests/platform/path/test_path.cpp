#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/TestEnv.h"

TEST(Path, NormalizeMakesEqualPathsEqual) {
  const struct {
    const char* in;
    int flag;
    const char* out;  // none: refused
  } cases[] = {
      {"/a/b", 1, "/a/b"},
      {"/a//b/", 1, "/a/b"},
      {"/a/./b/../c", 0, "/a/c"},
      {"/../..", 1, "/"},
      {"/", 1, "/"},
      {"/", 0, nullptr},
      {"/a/file/", 0, nullptr},
      {"/A/b", 1, "/A/b"},  // case kept
      {"/x\\y", 0, "/x\\y"},  // a backslash is a name byte
      {"", 1, nullptr},
  };
  for (const auto& c : cases) {
    char out[64];
    const int ok = KEL_NormalizePath(c.in, out, sizeof out, c.flag);
    if (c.out) {
      EXPECT_EQ(ok, 1) << c.in;
      EXPECT_STREQ(out, c.out) << c.in;
    } else {
      EXPECT_EQ(ok, 0) << c.in;
    }
  }
  qrxtest::TempDir dir;
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  char out[4096];
  ASSERT_EQ(KEL_NormalizePath("sub/../f", out, sizeof out, 0), 1);
  EXPECT_EQ(std::string(out), dir.path() + "/f");
  char tiny[4];
  EXPECT_EQ(KEL_NormalizePath("/abcd", tiny, sizeof tiny, 0), 0) << "never cut";
  EXPECT_STREQ(tiny, "");
}

TEST(Path, SplittersOnSlashOnly) {
  const struct {
    const char* path;
    const char* dir;  // none: no folder part
    const char* name;
    const char* ext;  // none: no extension
  } cases[] = {
      {"/home/u/report.qzr", "/home/u", "report.qzr", "qzr"},
      {"/f.tar.gz", "/", "f.tar.gz", "gz"},
      {"name", nullptr, "name", nullptr},
      {"/dir.d/noext", "/dir.d", "noext", nullptr},
      {"/a\\b.c", "/", "a\\b.c", "c"},
      {"/home/.bashrc", "/home", ".bashrc", "bashrc"},
  };
  for (const auto& c : cases) {
    char dir[64] = "x";
    EXPECT_EQ(KEL_GetDirName(c.path, dir, sizeof dir), c.dir ? 1 : 0) << c.path;
    if (c.dir) {
      EXPECT_STREQ(dir, c.dir) << c.path;
    }
    EXPECT_STREQ(KEL_GetFileName(c.path), c.name) << c.path;
    const char* ext = KEL_GetExtension(c.path);
    if (c.ext) {
      EXPECT_STREQ(ext, c.ext) << c.path;
    } else {
      EXPECT_EQ(ext, nullptr) << c.path;
    }
  }
}

TEST(Path, ExistenceCreationAndDeletion) {
  qrxtest::TempDir dir;
  const std::string file = dir.WriteFile("f", "x");
  const std::string sub = dir / "sub";
  EXPECT_EQ(KEL_IsPathExists(dir.path().c_str()), 1);
  EXPECT_EQ(KEL_IsPathExists(file.c_str()), 0);
  EXPECT_EQ(KEL_IsFileExists(file.c_str()), 1);
  EXPECT_EQ(KEL_IsFileExists(dir.path().c_str()), 0);
  EXPECT_EQ(KEL_IsFileExists(sub.c_str()), 0);

  uint32_t error = 0;
  EXPECT_EQ(KEL_CreateDirectory(sub.c_str(), &error), 1);
  EXPECT_EQ(KEL_CreateDirectory(sub.c_str(), &error), 0);
  EXPECT_EQ(error, 128u);
  EXPECT_EQ(KEL_CreateDirectory((dir / "a/b").c_str(), &error), 0);
  EXPECT_EQ(error, 113u);
  KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
  EXPECT_EQ(KEL_CreateDirectory((dir / "c").c_str(), &error), 0);
  KEL_FaultDisarmAll();
  EXPECT_EQ(error, 109u);

  const std::string conf = KEL_GetUserAppConfDirString() + "/private";
  ::mkdir(KEL_GetUserAppConfDirString().c_str(), 0700);
  ASSERT_EQ(KEL_CreateDirectory(conf.c_str()), 1);
  struct stat st {};
  ASSERT_EQ(::stat(conf.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(KEL_DeleteFile(sub.c_str(), &error), 0) << "folders are not deleted as files";
  EXPECT_EQ(KEL_DeleteFile(file.c_str(), &error), 1);
  EXPECT_EQ(KEL_IsFileExists(file.c_str()), 0);
  EXPECT_EQ(KEL_DeleteFile(file.c_str(), &error), 0);
  EXPECT_EQ(error, 113u);
}

TEST(Path, ComparePathNamesByTextOrIdentity) {
  qrxtest::TempDir tree;
  const std::string real = tree / "real";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tree / "other").c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), (tree / "link").c_str()), 0);
  const struct {
    std::string a, b;
    int same;
  } cases[] = {
      {real, real + "/", 1},
      {real, tree.path() + "//other/../real/.", 1},
      {real, tree / "link", 1},  // the same folder reached through a link
      {real, tree / "other", 0},
      {real, tree / "Real", 0},  // case matters
      {tree / "missing", tree / "missing/", 1},
      {tree / "missing", tree / "missing2", 0},
      {"/", "//", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KEL_ComparePathNames(c.a.c_str(), c.b.c_str()), c.same) << c.a << " " << c.b;
    EXPECT_EQ(KEL_ComparePathNames(c.b.c_str(), c.a.c_str()), c.same) << c.b << " " << c.a;
  }
  EXPECT_EQ(KEL_ComparePathNames(nullptr, "/"), 0);
}
