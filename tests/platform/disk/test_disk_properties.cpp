/*
 * Checks how a volume is described to the user and which folders are offered as mount points. The
 * first test runs against the real file systems of the root and of a temporary folder, taking the
 * expected values from KEL_GetDiskVolumeInfo. The second needs no disk, as traits follow from the
 * type name alone. The last one builds up folders step by step under the user mount folder, so its
 * later list depends on what the first call made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disk/KEL_DiskProperties.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "tests/support/TestEnv.h"

namespace {

std::vector<std::string> Names(const KEL_PropertyList& fields) {
  std::vector<std::string> names;
  for (const auto& field : fields) names.push_back(field.first);
  return names;
}

TEST(DiskProperties, FileSystemFieldsOfTheRootAndATempFolder) {
  qrxtest::TempDir dir;
  for (const std::string& path : {std::string("/"), dir.path()}) {
    tagKEL_DISK_VOLUME volume{};
    ASSERT_EQ(KEL_GetDiskVolumeInfo(path.c_str(), &volume), 1) << path;
    std::string name;
    ASSERT_EQ(KEL_GetDiskName(path.c_str(), &name), 1);
    EXPECT_EQ(name, volume.rootPath);

    KEL_PropertyList fields;
    ASSERT_EQ(KEL_GetFileSystemFields(path.c_str(), &fields), 1) << path;
    std::vector<std::string> expected = {"File System", "Mount Point", "Device"};
    // A label is optional and sits between Device and Read Only, so the list has eight fields
    // without one and nine with one.
    if (volume.label[0]) expected.push_back("Label");
    for (const char* n : {"Read Only", "Case Sensitive Names", "Symbolic Links",
                          "Access Control Lists", "Maximum Name Length"}) {
      expected.push_back(n);
    }
    EXPECT_EQ(Names(fields), expected);
    EXPECT_EQ(fields[0].second, volume.fsType);
    EXPECT_EQ(fields[1].second, volume.rootPath);
    for (const auto& field : fields) {
      if (field.first == "Read Only" || field.first == "Case Sensitive Names" ||
          field.first == "Symbolic Links" || field.first == "Access Control Lists") {
        EXPECT_TRUE(field.second == "Yes" || field.second == "No") << field.first;
      }
    }
    // The last field is the maximum name length; atoi gives 0 for text that is no number, which
    // fails here too.
    EXPECT_GT(std::atoi(fields.back().second.c_str()), 0);
  }
  KEL_PropertyList fields;
  std::string name;
  EXPECT_EQ(KEL_GetFileSystemFields((dir / "missing").c_str(), &fields), 0);
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(KEL_GetDiskName((dir / "missing").c_str(), &name), 0);
}

TEST(DiskProperties, TraitsByFileSystemType) {
  struct Case { const char* type; int caseSensitive; int links; };
  for (const Case& c : {Case{"ext4", 1, 1}, Case{"xfs", 1, 1}, Case{"tmpfs", 1, 1},
                        Case{"vfat", 0, 0}, Case{"exfat", 0, 0}, Case{"ntfs3", 0, 1},
                        Case{"cifs", 0, 1}, Case{"iso9660", 1, 0}}) {
    // Starting at -1 shows an output that was never set, as both 0 and 1 are valid answers.
    int cs = -1, links = -1;
    KEL_GetFileSystemTraits(c.type, &cs, &links);
    EXPECT_EQ(cs, c.caseSensitive) << c.type;
    EXPECT_EQ(links, c.links) << c.type;
  }
}

TEST(DiskProperties, FreeMountPointsAreTheEmptyFoldersOfTheUserMountFolder) {
  // The test main gives every process its own XDG_DATA_HOME.
  const std::string top = KEL_GetUserMountDir();
  ASSERT_EQ(top.compare(0, std::strlen(std::getenv("XDG_DATA_HOME")), std::getenv("XDG_DATA_HOME")),
            0);
  std::vector<std::string> points;
  ASSERT_EQ(KEL_GetAvailableDiskLetters(&points), 1);
  ASSERT_EQ(points, std::vector<std::string>{top + "/share1"});  // made when none is free
  struct stat st {};
  ASSERT_EQ(stat(top.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Made in the order b, a to show that the result is sorted. The folder "used" drops out because
  // it has content, and "file" because it is no folder.
  ASSERT_EQ(mkdir((top + "/b").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((top + "/a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((top + "/used").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((top + "/used/inside").c_str(), 0700), 0);
  FILE* f = std::fopen((top + "/file").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(KEL_GetAvailableDiskLetters(&points), 1);
  // The vector still held share1 from the first call, and share1 appears once: the list is
  // replaced, not appended to.
  EXPECT_EQ(points, (std::vector<std::string>{top + "/a", top + "/b", top + "/share1"}));
}

}  // namespace
