// New files that never empty an existing one, and renames that never
// replace one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_NewFile.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReadFile;
using qrxtest::TempDir;

TEST(NewFile, CreatesAnEmptyFileAndLeavesEveryExistingKindOfEntryAlone) {
  TempDir dir;
  const std::string made = dir / "New Text File.txt";
  uint32_t error = 99;
  ASSERT_EQ(KEL_CreateNewFile(made.c_str(), &error), 1);
  EXPECT_EQ(error, 0u);
  struct stat st {};
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);

  // A hidden file, a folder, a link to a file and a dangling link: none is
  // opened, emptied or followed.
  const std::string hidden = dir.WriteFile(".x", "keep me");
  mkdir((dir / "folder").c_str(), 0755);
  const std::string target = dir.WriteFile("target", "target data");
  symlink(target.c_str(), (dir / "link").c_str());
  symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());
  for (const char* name : {".x", "folder", "link", "dangling", "New Text File.txt"}) {
    SCOPED_TRACE(name);
    error = 0;
    EXPECT_EQ(KEL_CreateNewFile((dir / name).c_str(), &error), 0);
    EXPECT_EQ(error, 128u);
  }
  EXPECT_EQ(ReadFile(hidden), "keep me");
  EXPECT_EQ(ReadFile(target), "target data");
  EXPECT_EQ(access((dir / "nowhere").c_str(), F_OK), -1) << "the dangling link's target stays unmade";
}

TEST(NewFile, RenameNeverReplacesAndKeepsBothFiles) {
  TempDir dir;
  const std::string report = dir.WriteFile("report.txt", "report");
  const std::string other = dir.WriteFile("summary.txt", "summary");
  uint32_t error = 0;
  EXPECT_EQ(KEL_RenameNoReplace(report.c_str(), other.c_str(), &error), 0);
  EXPECT_EQ(error, 128u);
  EXPECT_EQ(ReadFile(report), "report");
  EXPECT_EQ(ReadFile(other), "summary");

  ASSERT_EQ(KEL_RenameNoReplace(report.c_str(), (dir / "final.doc").c_str(), &error), 1);
  EXPECT_EQ(ReadFile(dir / "final.doc"), "report");
  EXPECT_EQ(access(report.c_str(), F_OK), -1);

  // A case-only change on a case-sensitive file system is a plain rename.
  ASSERT_EQ(KEL_RenameNoReplace((dir / "final.doc").c_str(), (dir / "Final.doc").c_str(), &error), 1);
  EXPECT_EQ(qrxtest::ListDir(dir.path()), (std::vector<std::string>{"Final.doc", "summary.txt"}));
}

TEST(NewFile, CaseOnlyRenameOfOneEntryUnderTwoNamesKeepsBoth) {
  // On a file system that keeps case, two names of one entry (hard links)
  // are two entries to the user: the rename goes through a temporary name
  // as it would where case is ignored, meets the other name and puts the
  // first one back.
  TempDir dir;
  const std::string source = dir.WriteFile("notes.txt", "notes");
  ASSERT_EQ(link(source.c_str(), (dir / "NOTES.TXT").c_str()), 0);
  ASSERT_EQ(link(source.c_str(), (dir / "other.txt").c_str()), 0);
  uint32_t error = 0;
  EXPECT_EQ(KEL_RenameNoReplace(source.c_str(), (dir / "NOTES.TXT").c_str(), &error), 0);
  EXPECT_EQ(error, 128u);
  EXPECT_EQ(KEL_RenameNoReplace(source.c_str(), (dir / "other.txt").c_str(), &error), 0);
  EXPECT_EQ(error, 128u);
  EXPECT_EQ(qrxtest::ListDir(dir.path()),
            (std::vector<std::string>{"NOTES.TXT", "notes.txt", "other.txt"}))
      << "no temporary name is left behind";
}

TEST(NewFile, RefusedRenameAndCreateGiveTheSystemError) {
  TempDir dir;
  const std::string source = dir.WriteFile("a", "a");
  uint32_t error = 0;
  KEL_FaultArm(KEL_FAULT_RENAME, 1, EACCES);
  EXPECT_EQ(KEL_RenameNoReplace(source.c_str(), (dir / "b").c_str(), &error), 0);
  KEL_FaultDisarmAll();
  EXPECT_NE(error, 0u);
  EXPECT_EQ(ReadFile(source), "a");
  KEL_FaultArm(KEL_FAULT_OPEN, 1, EROFS);
  EXPECT_EQ(KEL_CreateNewFile((dir / "c").c_str(), &error), 0);
  KEL_FaultDisarmAll();
  EXPECT_NE(error, 0u);
  EXPECT_EQ(access((dir / "c").c_str(), F_OK), -1);
}

}  // namespace
