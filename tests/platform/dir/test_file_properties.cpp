/*
 * Checks the property list built for a path, and the text made from mode words and attribute
 * masks. One test fills the same list in turn for a file, a folder, a dangling link and a missing
 * path, so each call has to replace what the call before left. The other passes fixed values
 * straight to the formatters and touches no files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dir/KEL_FileProperties.h"
#include "platform/dir/KEL_FileInfo.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(FileProperties, FieldsOfAFileAFolderAndALink) {
  qrxtest::TempDir dir;
  const std::string file = dir.WriteFile("note.txt", "12345");
  // Sets the mode outright, so the umask has no say in the expected "-r--r--r--".
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  KEL_PropertyList fields;
  ASSERT_EQ(KEL_GetFileProperties(file.c_str(), &fields), 1);
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f.first);
  // The order matters as well as the names: the checks below pick values by position, such as 1
  // for the size and 7 for the attributes.
  EXPECT_EQ(names, (std::vector<std::string>{"Path", "Size", "Created", "Last Modified",
                                             "Last Accessed", "Owner", "Group", "Attributes"}));
  EXPECT_EQ(fields[0].second, file);
  EXPECT_EQ(fields[1].second, "5");
  EXPECT_EQ(fields[3].second.size(), 19u);  // "YYYY-MM-DD hh:mm:ss"
  EXPECT_EQ(fields[3].second[4], '-');
  char owner[256];
  KEL_GetUserNameOfId(getuid(), owner, sizeof owner);
  EXPECT_EQ(fields[5].second, owner);
  EXPECT_FALSE(fields[6].second.empty());
  EXPECT_EQ(fields[7].second, "-r--r--r-- (Read Only, Archive)");

  ASSERT_EQ(KEL_GetFileProperties(dir.path().c_str(), &fields), 1);
  EXPECT_EQ(fields[1].second, "0");
  EXPECT_EQ(fields[7].second.substr(0, 1), "d");
  EXPECT_NE(fields[7].second.find("Directory"), std::string::npos);

  // The target doesn't exist, so success here means the link itself was read and not followed.
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(KEL_GetFileProperties((dir / "dangling").c_str(), &fields), 1);
  EXPECT_EQ(fields[7].second.substr(0, 10), "lrwxrwxrwx");
  EXPECT_NE(fields[7].second.find("Link"), std::string::npos);

  // The list still holds the link's fields, so finding it empty shows that a failed call clears
  // it.
  EXPECT_EQ(KEL_GetFileProperties((dir / "missing").c_str(), &fields), 0);
  EXPECT_TRUE(fields.empty());
}

TEST(FileProperties, ModeStrings) {
  struct Case { uint32_t mode; const char* text; };
  // Special bits share the execute column: 01777 ends in "t" because others may execute, 01770 in
  // "T" because they may not. In the same way 04755 gives "s" and 02640 gives "S".
  for (const Case& c : {Case{S_IFREG | 0644, "-rw-r--r--"}, Case{S_IFDIR | 01777, "drwxrwxrwt"},
                        Case{S_IFDIR | 01770, "drwxrwx--T"}, Case{S_IFREG | 04755, "-rwsr-xr-x"},
                        Case{S_IFREG | 02640, "-rw-r-S---"}, Case{S_IFIFO | 0600, "prw-------"},
                        Case{S_IFSOCK | 0777, "srwxrwxrwx"}, Case{S_IFBLK | 0660, "brw-rw----"}}) {
    EXPECT_EQ(KEL_FormatFileMode(c.mode), c.text) << std::oct << c.mode;
  }
  EXPECT_EQ(KEL_FormatFileAttributes(0), "");
  EXPECT_EQ(KEL_FormatFileAttributes(KEL_FILE_ATTRIBUTE_HIDDEN | KEL_FILE_ATTRIBUTE_SPARSE),
            "Hidden, Sparse");
}

}  // namespace
