// Desktop shortcuts to files as desktop entries of the type Link.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/process/KEL_DesktopLink.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReadFile;
using qrxtest::TempDir;

TEST(DesktopLink, DesktopFolderFromTheEnvironmentTheUserDirsFileOrHome) {
  TempDir dir;
  const std::string home = getenv("HOME");
  unsetenv("XDG_DESKTOP_DIR");
  const std::string config = dir / "config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(KEL_GetDesktopDir(), home + "/Desktop");
  dir.WriteFile("config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(KEL_GetDesktopDir(), home + "/Schreibtisch");
  setenv("XDG_DESKTOP_DIR", (dir / "desk").c_str(), 1);
  EXPECT_EQ(KEL_GetDesktopDir(), dir / "desk");
}

TEST(DesktopLink, EntryPointsAtTheFileAndASecondOfTheSameNameIsRefused) {
  TempDir dir;
  setenv("XDG_DESKTOP_DIR", (dir / "desk").c_str(), 1);
  const std::string target = dir.WriteFile("my folder/50% #1.tar.gz", "data");
  uint32_t error = 0;
  ASSERT_EQ(KEL_CreateFileDesktopShortcut(" archive", target.c_str(), &error), 1);
  const std::string entry = dir / "desk/ archive.desktop";
  EXPECT_EQ(ReadFile(entry), "[Desktop Entry]\nVersion=1.0\nType=Link\nName=\\sarchive\nURL=file://" +
                                 dir.path() + "/my%20folder/50%25%20%231.tar.gz\nIcon=text-x-generic\n");
  std::ofstream(entry, std::ios::app) << "# the user's own line\n";
  const std::string before = ReadFile(entry);
  EXPECT_EQ(KEL_CreateFileDesktopShortcut(" archive", (dir / "other").c_str(), &error), 0);
  EXPECT_EQ(error, 128u);
  EXPECT_EQ(ReadFile(entry), before) << "the existing entry is not replaced";
  EXPECT_EQ(KEL_CreateFileDesktopShortcut("a/b", target.c_str(), &error), 0);
  EXPECT_EQ(KEL_CreateFileDesktopShortcut("relative", "not/absolute", &error), 0);
}

TEST(DesktopLink, ValuesAndUrlsKeepAnyByte) {
  EXPECT_EQ(KEL_EscapeDesktopValue("a\\b\nc\td e"), "a\\\\b\\nc\\td e");
  EXPECT_EQ(KEL_MakeFileUrl("/t/\xff\n~x-y_z.q"), "file:///t/%FF%0A~x-y_z.q");
}

}  // namespace
