// The set of files a disk-space run has counted: new pairs are new once,
// through every growth of the table; the device tells files of one inode
// number apart; inode 0 (no identity) is never stored.

#include <gtest/gtest.h>

#include <cstdint>

#include "core/diskspace/KEL_SizeFileSet.h"

namespace {

TEST(SizeFileSet, EachPairIsNewOnceThroughEveryGrowth) {
  KEL_SizeFileSet set;
  // Dense inode numbers of two devices, as one file system gives them,
  // and sparse ones far apart.
  constexpr uint64_t kCount = 150000;
  for (uint64_t i = 1; i <= kCount; ++i) {
    ASSERT_EQ(set.Visit(2049, i), 1) << i;
    ASSERT_EQ(set.Visit(64768, i), 1) << i;
    ASSERT_EQ(set.Visit(2049, i << 40), 1) << i;
  }
  EXPECT_EQ(set.GetCount(), 3 * kCount);
  for (uint64_t i = 1; i <= kCount; ++i) {
    ASSERT_EQ(set.Visit(2049, i), 0) << i;
    ASSERT_EQ(set.Visit(64768, i), 0) << i;
    ASSERT_EQ(set.Contains(2049, i << 40), 1) << i;
  }
  EXPECT_EQ(set.Contains(2049, kCount + 1), 0);
  EXPECT_EQ(set.Contains(7, 1), 0);
  EXPECT_EQ(set.GetCount(), 3 * kCount);
  set.Clear();
  EXPECT_EQ(set.GetCount(), 0u);
  EXPECT_EQ(set.Contains(2049, 1), 0);
  EXPECT_EQ(set.Visit(2049, 1), 1);
}

TEST(SizeFileSet, AFileWithoutIdentityIsNeverStored) {
  KEL_SizeFileSet set;
  for (int round = 0; round < 3; ++round) EXPECT_EQ(set.Visit(2049, 0), 1);
  EXPECT_EQ(set.Contains(2049, 0), 0);
  EXPECT_EQ(set.GetCount(), 0u);
}

}  // namespace
