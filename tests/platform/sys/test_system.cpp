/*
 * Points the environment at a temporary home folder and checks which folders, names and desktop
 * state the system functions derive from it. The environment belongs to the whole process, so each
 * step starts from the variables and files the steps before it left behind. Their order therefore
 * matters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sys/KEL_System.h"
#include "tests/support/TestEnv.h"

TEST(System, FoldersUserAndProcess) {
  qrxtest::TempDir dir;
  ::setenv("HOME", dir.path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(KEL_GetUserAppConfDirString(), dir.path() + "/.config");
  EXPECT_EQ(KEL_GetUserDirString(), dir.path()) << "no documents folder set up";
  dir.WriteFile("Documents/keep", "");
  // The same call gave the home folder before the file was written, so the folder is looked up on
  // each call and not remembered.
  EXPECT_EQ(KEL_GetUserDirString(), dir.path() + "/Documents") << "the desktop's default folder";
  EXPECT_EQ(KEL_IsInUserConfigDir((dir.path() + "/.config/x").c_str()), 1);
  // The match must end at a path separator: `.configx` begins with the same characters as
  // `.config` but is another folder.
  EXPECT_EQ(KEL_IsInUserConfigDir((dir.path() + "/.configx").c_str()), 0);

  ::setenv("XDG_CONFIG_HOME", (dir.path() + "/conf/").c_str(), 1);
  // The variable was set with a trailing slash, which the result drops.
  EXPECT_EQ(KEL_GetUserAppConfDirString(), dir.path() + "/conf");
  dir.WriteFile("Docs/keep", "");
  dir.WriteFile("conf/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(KEL_GetUserDirString(), dir.path() + "/Docs");
  dir.WriteFile("conf/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n");
  // Documents still exists from the earlier step, yet a configured folder that is missing leads to
  // home and not back to that default.
  EXPECT_EQ(KEL_GetUserDirString(), dir.path()) << "a set folder that is missing: the home folder";
  dir.WriteFile("conf/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + dir.path() + "/Docs\"\n");
  EXPECT_EQ(KEL_GetUserDirString(), dir.path() + "/Docs") << "an absolute path";
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(KEL_GetUserAppConfDirString(), dir.path() + "/.config") << "a relative value is ignored";

  char small[4];
  // Four bytes cannot hold the path. The call fails and leaves an empty string rather than a cut
  // path.
  EXPECT_EQ(KEL_GetUserAppConfDir(small, sizeof small), 0);
  EXPECT_STREQ(small, "");

  char name[256];
  ASSERT_EQ(KEL_GetUserName(name, sizeof name), 1);
  EXPECT_GT(std::string(name).size(), 0u);
  EXPECT_EQ(KEL_GetProcessId(), static_cast<uint32_t>(::getpid()));
  const std::string exe = KEL_GetExeFileNameString();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  // Depends on the name of the test binary, so renaming that target breaks this line.
  EXPECT_NE(exe.find("test_platform_sys"), std::string::npos);
}

// An empty variable counts like an unset one; a non-empty value is what makes the answer 1.
TEST(System, GuiThemedOnlyInsideADesktopSession) {
  ::unsetenv("XDG_CURRENT_DESKTOP");
  EXPECT_EQ(KEL_IsGuiThemed(), 0);
  ::setenv("XDG_CURRENT_DESKTOP", "", 1);
  EXPECT_EQ(KEL_IsGuiThemed(), 0);
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  EXPECT_EQ(KEL_IsGuiThemed(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
}
