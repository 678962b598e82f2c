/*
 * Checks the volume list and the lookup by path against the machine's own mounts, so it tests
 * rules that hold on any system rather than fixed entries. Two lists taken in a row must agree in
 * size and serials, which assumes no mount changes between them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/disk/KEL_DiskVolume.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(DiskVolumes, ListHoldsDataFileSystemsWithStableSerials) {
  std::vector<tagKEL_DISK_VOLUME> first, second;
  ASSERT_EQ(KEL_GetDiskVolumeList(&first), 1);
  ASSERT_EQ(KEL_GetDiskVolumeList(&second), 1);
  ASSERT_EQ(first.size(), second.size());
  bool hasRoot = false;
  std::set<std::string> roots;
  for (size_t i = 0; i < first.size(); ++i) {
    const tagKEL_DISK_VOLUME& v = first[i];
    EXPECT_NE(v.serial, 0u) << v.rootPath;
    EXPECT_EQ(v.serial, second[i].serial) << v.rootPath;
    EXPECT_GE(v.kind, 1u);
    EXPECT_LE(v.kind, 6u);
    // insert reports false in second when the root was already seen.
    EXPECT_TRUE(roots.insert(v.rootPath).second) << "listed twice: " << v.rootPath;
    for (const char* pseudo : {"proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs"}) {
      EXPECT_STRNE(v.fsType, pseudo) << v.rootPath;
    }
    if (std::strcmp(v.rootPath, "/") == 0) {
      hasRoot = true;
      EXPECT_EQ(v.ready, 1);
      EXPECT_GT(v.totalBytes, 0u);
    }
  }
  EXPECT_TRUE(hasRoot);
  EXPECT_EQ(KEL_IsDiskRoot("/"), 1);

  qrxtest::TempDir dir;
  tagKEL_DISK_VOLUME here{};
  ASSERT_EQ(KEL_GetDiskVolumeInfo(dir.path().c_str(), &here), 1);
  // The root of the volume holding a path must be a prefix of that path.
  EXPECT_EQ(dir.path().compare(0, std::strlen(here.rootPath), here.rootPath), 0);
  EXPECT_EQ(KEL_IsDiskRoot(dir.path().c_str()), 0);
  EXPECT_EQ(KEL_GetDiskVolumeInfo((dir / "missing").c_str(), &here), 0);
}

TEST(DiskVolumes, SerialIsNeverZero) {
  EXPECT_NE(KEL_MakeVolumeSerial(0, 0), 0u);
  // Both 32-bit halves are equal here, so folding them with exclusive or would give 0. The last
  // check shows that the second argument counts when the first is 0.
  EXPECT_NE(KEL_MakeVolumeSerial(0x1234567812345678ull, 5), 0u);
  EXPECT_EQ(KEL_MakeVolumeSerial(0x00000000abcd0000ull, 1), 0xabcd0000u);
  EXPECT_NE(KEL_MakeVolumeSerial(0, 42), KEL_MakeVolumeSerial(0, 43));
}

}  // namespace
