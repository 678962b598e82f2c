// System status rows over a memory fixture and a mount table fixture whose
// mount points are real folders (their sizes come from an injected
// statvfs).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/disk/KEL_DiskVolume.h"
#include "platform/disk/KEL_SystemStatus.h"
#include "tests/support/TestEnv.h"

namespace {

struct Sizes {
  // Keys are full mount points, spelled as in the mount table fixture.
  std::map<std::string, std::pair<uint64_t, uint64_t>> byPath;  // total, free
};

// Stands in for statvfs; context is the Sizes object registered with the hook. A path without an
// entry returns 0 and leaves the outputs alone, which makes that volume not ready.
int FakeFsInfo(void* context, const char* path, uint64_t* total, uint64_t* free) {
  auto* sizes = static_cast<Sizes*>(context);
  auto found = sizes->byPath.find(path);
  if (found == sizes->byPath.end()) return 0;
  *total = found->second.first;
  *free = found->second.second;
  return 1;
}

class SystemStatusTest : public ::testing::Test {
 protected:
  // The table holds four mounts, but only the first three get sizes. The network mount has none,
  // so it covers the volume that is not ready, while the CD has a size and must be left out for
  // its kind.
  void SetUp() override {
    dir.WriteFile("disk/a/keep", "");
    dir.WriteFile("ram/keep", "");
    dir.WriteFile("cd/keep", "");
    diskPoint = dir / "disk";
    ramPoint = dir / "ram";
    mountInfo = dir.WriteFile(
        "mountinfo",
        "20 1 240:1 / " + diskPoint + " rw - ext4 /dev/qrxa1 rw\n" +
            "21 1 0:40 / " + ramPoint + " rw - tmpfs tmpfs rw\n" +
            "22 1 11:0 / " + (dir / "cd") + " ro - iso9660 /dev/sr0 ro\n" +
            "23 1 0:41 / /nonexistent/qrx-net rw - nfs4 server:/x rw\n");
    // The shifts give bytes: 4ull << 30 is 4 GB and 512ull << 20 is 512 MB. The ull suffix
    // matters, since 4 << 30 does not fit a 32-bit int.
    sizes.byPath[diskPoint] = {4ull << 30, 1ull << 30};
    sizes.byPath[ramPoint] = {512ull << 20, 256ull << 20};
    sizes.byPath[dir / "cd"] = {700ull << 20, 0};
    KEL_SetMountInfoPath(mountInfo.c_str());
    KEL_SetFileSystemInfoHook(&FakeFsInfo, &sizes);
  }
  // The paths and the hook outlive a single test, and the hook holds a pointer to this fixture's
  // sizes. Without the reset, later tests in the process would read through a dangling pointer.
  void TearDown() override {
    KEL_SetMountInfoPath(nullptr);
    KEL_SetFileSystemInfoHook(nullptr, nullptr);
    KEL_SetMemInfoPath(nullptr);
  }
  std::string WriteMem(const std::string& name, uint64_t availableKb, uint64_t swapTotalKb,
                       uint64_t swapFreeKb) {
    // MemFree is a tiny 100 kB so that a row built from it instead of MemAvailable would show. The
    // total of 8388608 kB is 8 GB.
    return dir.WriteFile(name, "MemTotal:        8388608 kB\nMemFree:          100 kB\n"
                               "MemAvailable:    " + std::to_string(availableKb) +
                                   " kB\nBuffers: 1 kB\nSwapTotal:       " +
                                   std::to_string(swapTotalKb) + " kB\nSwapFree:        " +
                                   std::to_string(swapFreeKb) + " kB\n");
  }

  qrxtest::TempDir dir;
  std::string diskPoint, ramPoint, mountInfo;
  Sizes sizes;
};

TEST_F(SystemStatusTest, MemoryRowsAndOneRowPerDataVolume) {
  KEL_SetMemInfoPath(WriteMem("meminfo", 2097152, 1048576, 524288).c_str());
  std::vector<tagKEL_SYSTEM_STATUS> list;
  ASSERT_EQ(KEL_GetSystemStatus(&list), 1);
  struct Row {
    std::string label, status;
  };
  // Memory figures are in kB: 2097152 / 1048576 gives 2.00 GB, and 524288 / 1024 gives 512.00 MB.
  // Values below one GB are shown in MB.
  const std::vector<Row> expected = {
      {"Physical Memory", "2.00 GB free of 8.00 GB"},
      {"Swap Memory", "512.00 MB free of 1.00 GB"},
      {"Disk " + diskPoint, "1.00 GB free of 4.00 GB"},
      {"Disk " + ramPoint, "256.00 MB free of 512.00 MB"},
  };
  ASSERT_EQ(list.size(), expected.size()) << "no row for the CD nor for the volume not ready";
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].label, expected[i].label);
    EXPECT_EQ(list[i].status, expected[i].status) << expected[i].label;
  }
}

TEST_F(SystemStatusTest, RefreshUpdatesTheRecordsInPlaceAndNoSwapGivesNoSwapRow) {
  KEL_SetMemInfoPath(WriteMem("meminfo", 2097152, 0, 0).c_str());
  std::vector<tagKEL_SYSTEM_STATUS> list;
  ASSERT_EQ(KEL_GetSystemStatus(&list), 1);
  // A swap total of 0 leaves three rows: memory, the disk and the RAM disk.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_STREQ(list[0].label, "Physical Memory");
  // Kept to prove that the second call neither reallocates nor rebuilds the array.
  const tagKEL_SYSTEM_STATUS* first = list.data();

  KEL_SetMemInfoPath(WriteMem("meminfo2", 1048576, 0, 0).c_str());
  sizes.byPath[diskPoint] = {4ull << 30, 3ull << 30};
  sizes.byPath.erase(ramPoint);  // the RAM disk went away: its record keeps its text
  ASSERT_EQ(KEL_GetSystemStatus(&list), 1);
  // The RAM disk no longer answers, yet its record is not removed, so the indexes of the others
  // stay the same.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.data(), first) << "records refreshed where they are";
  EXPECT_STREQ(list[0].status, "1.00 GB free of 8.00 GB");
  EXPECT_STREQ(list[1].status, "3.00 GB free of 4.00 GB");
  EXPECT_STREQ(list[2].status, "256.00 MB free of 512.00 MB");
}

TEST_F(SystemStatusTest, NothingReadableLeavesTheListAsItWas) {
  KEL_SetMemInfoPath(WriteMem("meminfo", 2097152, 0, 0).c_str());
  std::vector<tagKEL_SYSTEM_STATUS> list;
  ASSERT_EQ(KEL_GetSystemStatus(&list), 1);
  const size_t count = list.size();
  // Both sources have to be unreadable for the call to fail; the size hook stays set but has no
  // mount points to answer for.
  KEL_SetMemInfoPath((dir / "missing").c_str());
  KEL_SetMountInfoPath((dir / "missing-mounts").c_str());
  qrxtest::ReportCapture capture;
  EXPECT_EQ(KEL_GetSystemStatus(&list), 0);
  EXPECT_EQ(list.size(), count);
  EXPECT_STREQ(list[0].status, "2.00 GB free of 8.00 GB");

  // Failure from the start adds no placeholder rows either.
  std::vector<tagKEL_SYSTEM_STATUS> empty;
  EXPECT_EQ(KEL_GetSystemStatus(&empty), 0);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
