// Desktop entries that start the program with a saved command.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process/KEL_DesktopShortcut.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReadFile;
using qrxtest::TempDir;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(DesktopShortcut, ExecQuotesEachPartByTheEntryRules) {
  struct Case {
    std::string program, arguments, exec;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/quorixg", "-exec 12", "/usr/bin/quorixg -exec 12"},
      // A blank makes the part quoted; the string-value escape then doubles
      // the backslashes the quoting put in.
      {"/opt/my apps/quorixg", "-exec 7", "\"/opt/my apps/quorixg\" -exec 7"},
      {"/opt/a$b\"c/q", "-exec 1", "\"/opt/a\\\\$b\\\\\"c/q\" -exec 1"},
      {"/opt/100%/q", "-exec 3", "/opt/100%%/q -exec 3"},
      {"/q", "", "/q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KEL_MakeDesktopExec(c.program, c.arguments), c.exec) << c.program;
  }
}

TEST(DesktopShortcut, CreateReplaceRenameDelete) {
  TempDir dir;
  setenv("XDG_DESKTOP_DIR", (dir / "desk").c_str(), 1);
  const std::string entry = dir / "desk/Nightly copy.desktop";
  EXPECT_EQ(KEL_IsDesktopShortcutExists("Nightly copy"), 0);
  ASSERT_EQ(KEL_CreateDesktopShortcut("Nightly copy", "/opt/my apps/quorixg", "-exec 4", 4), 1);
  EXPECT_EQ(KEL_IsDesktopShortcutExists("Nightly copy"), 1);
  EXPECT_EQ(ReadFile(entry),
            "[Desktop Entry]\nVersion=1.0\nType=Application\nName=Nightly copy\n"
            "Exec=\"/opt/my apps/quorixg\" -exec 4\nTerminal=false\nX-Quorix-Command=4\n");
  struct stat st {};
  ASSERT_EQ(::stat(entry.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // An existing entry is replaced in place.
  ASSERT_EQ(KEL_CreateDesktopShortcut("Nightly copy", "/q", "-exec 5", 5), 1);
  EXPECT_NE(ReadFile(entry).find("Exec=/q -exec 5\n"), std::string::npos);

  ASSERT_EQ(KEL_RenameDesktopShortcut("Nightly copy", "Weekly copy", "/q", "-exec 5", 5), 1);
  EXPECT_EQ(KEL_IsDesktopShortcutExists("Nightly copy"), 0);
  EXPECT_NE(ReadFile(dir / "desk/Weekly copy.desktop").find("Name=Weekly copy\nExec=/q -exec 5\n"),
            std::string::npos);

  ASSERT_EQ(KEL_DeleteDesktopShortcut("Weekly copy", 5), 1);
  EXPECT_EQ(KEL_IsDesktopShortcutExists("Weekly copy"), 0);
  EXPECT_EQ(KEL_DeleteDesktopShortcut("Weekly copy", 5), 0) << "nothing left to delete";
}

TEST(DesktopShortcut, NamesThatLeaveTheFolderAndNonFilesAreRefused) {
  TempDir dir;
  setenv("XDG_DESKTOP_DIR", (dir / "desk/inner").c_str(), 1);
  for (const char* bad : {"", ".", "..", "../escape", "a/b", "/abs"}) {
    EXPECT_EQ(KEL_CreateDesktopShortcut(bad, "/q", "-exec 1", 1), 0) << bad;
    EXPECT_EQ(KEL_IsDesktopShortcutExists(bad), 0) << bad;
    EXPECT_EQ(KEL_DeleteDesktopShortcut(bad, 1), 0) << bad;
  }
  EXPECT_EQ(KEL_CreateDesktopShortcut(nullptr, "/q", "-exec 1", 1), 0);
  EXPECT_EQ(KEL_CreateDesktopShortcut("ok", "relative/q", "-exec 1", 1), 0);
  EXPECT_FALSE(Exists(dir / "desk/escape.desktop"));
  EXPECT_FALSE(Exists(dir / "desk/..desktop"));

  // A folder in the entry's place is not replaced; the rename keeps the old.
  ASSERT_EQ(::mkdir((dir / "desk").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "desk/inner").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "desk/inner/Taken.desktop").c_str(), 0755), 0);
  EXPECT_EQ(KEL_CreateDesktopShortcut("Taken", "/q", "-exec 1", 1), 0);
  ASSERT_EQ(KEL_CreateDesktopShortcut("Old", "/q", "-exec 2", 2), 1);
  EXPECT_EQ(KEL_RenameDesktopShortcut("Old", "Taken", "/q", "-exec 2", 2), 0);
  EXPECT_EQ(KEL_IsDesktopShortcutExists("Old"), 1);
}

// Files of an entry's name that the program did not write for that command
// (the user's own, another command's, a key that does not parse) are never
// removed, and a rename away from such a name keeps it.
TEST(DesktopShortcut, RemovesAndMovesOnlyTheCommandsOwnEntry) {
  TempDir dir;
  setenv("XDG_DESKTOP_DIR", (dir / "desk").c_str(), 1);
  ASSERT_EQ(::mkdir((dir / "desk").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> foreign = {
      {"Browser", "[Desktop Entry]\nType=Application\nName=Browser\nExec=/usr/bin/web\n"},
      {"Other", "[Desktop Entry]\nExec=/q -exec 8\nX-Quorix-Command=8\n"},
      {"Garbled", "[Desktop Entry]\nX-Quorix-Command=7x\n"},
      {"Indented", "[Desktop Entry]\n X-Quorix-Command=7\n"},
      {"Empty", ""},
  };
  for (const Case& c : foreign) {
    const std::string path = dir.WriteFile("desk/" + std::string(c.name) + ".desktop", c.text);
    EXPECT_EQ(KEL_IsCommandDesktopShortcut(c.name, 7), 0) << c.name;
    EXPECT_EQ(KEL_DeleteDesktopShortcut(c.name, 7), 0) << c.name;
    EXPECT_EQ(ReadFile(path), c.text) << c.name;
    // Moving command 7's entry away from that name writes the new one and
    // keeps the file.
    ASSERT_EQ(KEL_RenameDesktopShortcut(c.name, "Moved", "/q", "-exec 7", 7), 1) << c.name;
    EXPECT_EQ(ReadFile(path), c.text) << c.name;
    EXPECT_EQ(KEL_IsCommandDesktopShortcut("Moved", 7), 1);
  }
  uint32_t id = 0;
  EXPECT_EQ(KEL_GetDesktopShortcutCommand("Other", &id), 1);
  EXPECT_EQ(id, 8u);

  // A link to a command's entry is not the entry.
  ASSERT_EQ(::symlink((dir / "desk/Moved.desktop").c_str(), (dir / "desk/Link.desktop").c_str()),
            0);
  EXPECT_EQ(KEL_IsCommandDesktopShortcut("Link", 7), 0);
  EXPECT_EQ(KEL_DeleteDesktopShortcut("Link", 7), 0);
  EXPECT_TRUE(Exists(dir / "desk/Link.desktop"));

  ASSERT_EQ(KEL_DeleteDesktopShortcut("Moved", 7), 1);
  EXPECT_FALSE(Exists(dir / "desk/Moved.desktop"));
}

}  // namespace
