// The volume list over a mount table fixture in the kernel's format.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/disk/KEL_DiskVolume.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(VolumeList, MountTableFixtureGivesEachFileSystemOnceWithItsKind) {
  qrxtest::TempDir dir;
  const std::string file = dir / "mountinfo";
  const std::string longPoint = "/mnt/" + std::string(260, 'l');
  {
    std::ofstream out(file);
    out << "20 1 240:1 / / rw,relatime shared:1 - ext4 /dev/qrxa1 rw\n"
        << "21 20 0:20 / /proc rw,nosuid - proc proc rw\n"
        << "22 20 0:21 / /sys rw - sysfs sysfs rw\n"
        << "23 20 0:22 / /run rw - tmpfs tmpfs rw\n"
        << "24 20 0:23 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
        << "25 20 240:3 / /mnt/my\\040disk ro,relatime - ext4 /dev/qrxc1 ro\n"
        << "26 20 240:1 /srv /srv/bind rw - ext4 /dev/qrxa1 rw\n"
        << "27 20 0:40 / /mnt/ram rw - tmpfs tmpfs rw\n"
        << "28 20 0:41 / /mnt/net rw - nfs4 server:/export rw\n"
        << "29 20 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
        << "30 20 2:0 / /media/floppy rw - vfat /dev/fd0 rw\n"
        << "31 20 0:42 / /mnt/share rw - cifs //host/share rw\n"
        << "32 20 240:4 / " << longPoint << " rw - ext4 /dev/qrxd1 rw\n";
  }
  KEL_SetMountInfoPath(file.c_str());
  std::vector<tagKEL_DISK_VOLUME> volumes;
  int result = KEL_GetDiskVolumeList(&volumes);
  KEL_SetMountInfoPath(nullptr);
  ASSERT_EQ(result, 1);

  struct Expected {
    const char* root;
    uint32_t kind;
    const char* device;
    const char* fsType;
    int readOnly;
  } expected[] = {
      {"/", KEL_VOLUME_LOCAL, "/dev/qrxa1", "ext4", 0},
      {"/mnt/my disk", KEL_VOLUME_LOCAL, "/dev/qrxc1", "ext4", 1},
      {"/mnt/ram", KEL_VOLUME_RAMDISK, "tmpfs", "tmpfs", 0},
      {"/mnt/net", KEL_VOLUME_NETWORK, "server:/export", "nfs4", 0},
      {"/media/cd", KEL_VOLUME_OPTICAL, "/dev/sr0", "iso9660", 1},
      {"/media/floppy", KEL_VOLUME_FLOPPY, "/dev/fd0", "vfat", 0},
      {"/mnt/share", KEL_VOLUME_NETWORK, "//host/share", "cifs", 0},
  };
  ASSERT_EQ(volumes.size(), std::size(expected))
      << "pseudo file systems, tmpfs under /run, the bind mount and the long mount point are left out";
  for (size_t i = 0; i < volumes.size(); ++i) {
    const tagKEL_DISK_VOLUME& volume = volumes[i];
    EXPECT_STREQ(volume.rootPath, expected[i].root);
    EXPECT_EQ(volume.kind, expected[i].kind) << volume.rootPath;
    EXPECT_STREQ(volume.device, expected[i].device);
    EXPECT_STREQ(volume.fsType, expected[i].fsType);
    EXPECT_EQ(volume.readOnly, expected[i].readOnly) << volume.rootPath;
    EXPECT_EQ(volume.valid, 1);
    EXPECT_NE(volume.serial, 0u);
  }
  // The fixture's mount points do not exist here (but "/"): statvfs fails,
  // so they are listed not ready with no size.
  EXPECT_EQ(volumes[0].ready, 1);
  EXPECT_EQ(volumes[1].ready, 0);
  EXPECT_EQ(volumes[1].totalBytes, 0u);

  // Without the fixture the kernel's table answers again.
  std::vector<tagKEL_DISK_VOLUME> real;
  ASSERT_EQ(KEL_GetDiskVolumeList(&real), 1);
  bool sawFixture = false;
  for (const auto& volume : real) sawFixture |= std::string(volume.device) == "/dev/qrxc1";
  EXPECT_FALSE(sawFixture);
}

// A mount list field decoded to the name it stands for: every escape the
// kernel writes, one at either end, and what only looks like one kept.
TEST(MountField, EscapesAreDecodedAndTheRestKept) {
  const struct {
    const char* field;
    std::string name;
  } cases[] = {
      {"/mnt/my\\040disk", "/mnt/my disk"},
      {"/a\\011b\\012c\\134d", "/a\tb\nc\\d"},
      {"\\040lead", " lead"},
      {"trail\\040", "trail "},
      {"/x\\04", "/x\\04"},      // cut short
      {"/x\\400y", "/x\\400y"},  // no byte
      {"/x\\08y", "/x\\08y"},    // no octal digit
      {"/x\\\\134", "/x\\\\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KEL_UnescapeMountField(c.field), c.name) << c.field;
}

}  // namespace
