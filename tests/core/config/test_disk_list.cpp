/*
 * Feeds made-up volumes to a KEL_DiskList at chosen moments and checks the samples, status text,
 * code and trend that come out. An update finds or creates the disk with the volume's serial, adds
 * a sample at the front of its status list or overwrites the newest, and derives a rate from the
 * oldest sample to the newest. Time comes from a shared test clock, so it has to be set or
 * advanced before the update that should see it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/config/KEL_DiskList.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr uint64_t KB = 1024;
constexpr uint64_t MB = 1024 * KB;
constexpr uint64_t GB = 1024 * MB;
constexpr int64_t kDay = 86400;

tagKEL_DISK_VOLUME Volume(uint32_t serial, uint64_t total, uint64_t freeBytes,
                          uint32_t kind = KEL_VOLUME_LOCAL, const char* root = "/") {
  tagKEL_DISK_VOLUME v{};
  v.kind = kind;
  v.valid = 1;
  v.ready = 1;
  std::snprintf(v.rootPath, sizeof v.rootPath, "%s", root);
  v.serial = serial;
  v.totalBytes = total;
  v.freeBytes = freeBytes;
  return v;
}

// gtest builds a new fixture object for each TEST_F, so the list starts fresh. The clock and armed
// faults live outside it, and TearDown must undo them or they would leak into the next test; it
// runs after a failed ASSERT too.
class DiskListTest : public ::testing::Test {
 protected:
  void TearDown() override {
    KEL_ClearTestClock();
    KEL_FaultDisarmAll();
  }
  // One update of a single volume at the current test clock.
  void Update(const tagKEL_DISK_VOLUME& v) { ASSERT_EQ(list.UpdateStatistics({v}), 1); }
  const KEL_Disk& Disk(size_t index = 0) {
    const KEL_Disk* disk = list.GetDisk(index);
    EXPECT_NE(disk, nullptr);
    return *disk;
  }
  KEL_DiskList list;
};

}  // namespace

// A month counts 30 days and the day of the month is added: 1 January 1980 gives 30 + 1 = 31.
// Likewise 31 January is 30 + 31 = 61 and 1 February is 60 + 1 = 61.
TEST(DiskStamp, CountsThirtyDayMonthsAndNeverGoesBackwards) {
  const tagKEL_TIME midnight{0, 0, 0};
  EXPECT_EQ(KEL_Disk::MakeTimeStamp({1980, 1, 1, 2}, midnight), 31u * 86400u);
  // The last day of a 31-day month and the first of the next share a day.
  EXPECT_EQ(KEL_Disk::MakeTimeStamp({2026, 1, 31, 6}, {10, 0, 0}),
            KEL_Disk::MakeTimeStamp({2026, 2, 1, 0}, {10, 0, 0}));

  struct Case {
    uint32_t later, earlier, seconds;
  };
  // Results match a subtraction modulo 2^32 in which a huge difference counts as going backwards.
  // 5 - 0xFFFFFFF0 wraps to 5 + 16 = 21, while 40 - 100 wraps to 4294967236 and becomes 0. The
  // last row has equal day numbers, so 00:30 less 23:00 is negative and also gives 0.
  const Case cases[] = {
      {100, 40, 60},
      {40, 100, 0},                 // a later stamp that came out smaller
      {5, 0xFFFFFFF0u, 21},         // across the 32-bit wrap of the stamp
      {7, 7, 0},
      {KEL_Disk::MakeTimeStamp({2026, 2, 1, 0}, {0, 30, 0}),
       KEL_Disk::MakeTimeStamp({2026, 1, 31, 6}, {23, 0, 0}), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KEL_Disk::ElapsedSeconds(c.later, c.earlier), c.seconds)
        << c.later << " - " << c.earlier;
  }
}

// Elapsed time picks the unit: two days give a daily rate, but exactly one day already falls to
// hours, so 24 KB in a day is 1.00 KB/Hour. At 1024 KB per unit the figure turns to MB: 2048 KB
// over two days reads 1.00 MB/Day, 1024 KB reads 512.00 KB/Day.
TEST_F(DiskListTest, TrendTextsFollowTheChangeOfFreeSpace) {
  struct Case {
    uint64_t total, free0, free1;
    int64_t seconds;
    const char* text;
    uint32_t code;
    double trend;
  };
  // Growth has code 1. Loss has 2, 3 or 4 by how little is left: the same 3 MB gives 2 near 50
  // percent free, 3 near 15 and 4 near 5. The trend is the signed number in the unit of the text,
  // so it means little without that text.
  const Case cases[] = {
      {100 * GB, 50 * GB, 50 * GB - 3 * MB, 2 * kDay, "- 1.50 MB/Day", 2, -1.5},
      {100 * GB, 15 * GB, 15 * GB - 3 * MB, 2 * kDay, "- 1.50 MB/Day", 3, -1.5},
      {100 * GB, 5 * GB, 5 * GB - 3 * MB, 2 * kDay, "- 1.50 MB/Day", 4, -1.5},
      {100 * GB, 50 * GB, 50 * GB + 10 * KB, 4 * kDay, "+ 2.50 KB/Day", 1, 2.5},
      {100 * GB, 50 * GB, 50 * GB + 2048 * KB, 2 * kDay, "+ 1.00 MB/Day", 1, 1.0},
      {100 * GB, 50 * GB, 50 * GB + 1024 * KB, 2 * kDay, "+ 512.00 KB/Day", 1, 512.0},
      {100 * GB, 50 * GB, 50 * GB + 24 * KB, kDay, "+ 1.00 KB/Hour", 1, 1.0},
      {100 * GB, 50 * GB, 50 * GB + 600 * KB, 7200, "+ 300.00 KB/Hour", 1, 300.0},
      {100 * GB, 50 * GB, 50 * GB + 120 * KB, 120, "+ 60.00 KB/Min", 1, 60.0},
      {100 * GB, 50 * GB, 50 * GB - 40 * KB, 10, "- 4.00 KB/Sec", 2, -4.0},
      // Fewer than 1024 bytes apart, same number of kilobytes: no rate.
      {100 * GB, 50 * GB + 100, 50 * GB + 900, 2 * kDay, "No Change", 0, 0},
      {100 * GB, 50 * GB, 50 * GB, 2 * kDay, "No Change", 0, 0},
      // A rate below 0.01 of its unit is no change.
      {100 * GB, 50 * GB, 50 * GB + KB, 200 * kDay, "No Change", 0, 0},
  };
  for (const Case& c : cases) {
    KEL_DiskList history;
    KEL_SetTestClockLocal(2026, 3, 2, 8, 0, 0);
    ASSERT_EQ(history.UpdateStatistics({Volume(9, c.total, c.free0)}), 1);
    // One sample leaves nothing to measure against, so a rate has to wait for the second update.
    EXPECT_STREQ(history.GetDisk(0)->GetStatusText(), "No Change");
    KEL_AdvanceTestClock(c.seconds);
    ASSERT_EQ(history.UpdateStatistics({Volume(9, c.total, c.free1)}), 1);
    const KEL_Disk& disk = *history.GetDisk(0);
    EXPECT_STREQ(disk.GetStatusText(), c.text) << c.text << " after " << c.seconds << " s";
    EXPECT_EQ(disk.GetStatusCode(), c.code) << c.text;
    EXPECT_DOUBLE_EQ(disk.GetTrend(), c.trend) << c.text;
  }
}

// Free space is judged before the history, so the trend stays 0.0 even after a loss of almost 50
// GB. 1536 MB of 100 GB is 1.5 percent and almost full; 1 MB of 10 MB is 10 percent and escapes
// both rules.
TEST_F(DiskListTest, FullAndAlmostFullWinOverAnyHistory) {
  struct Case {
    uint64_t total, free0, free1;
    const char* text;
    uint32_t code;
  };
  const Case cases[] = {
      {100 * GB, 50 * GB, 900 * KB, "Disk Full", 6},
      {100 * GB, 50 * GB, 1536 * MB, "Disk Almost Full", 5},
      // Volumes under one kilobyte have no percentage at all.
      {512, 512, 100, "Disk Full", 6},
      {0, 0, 0, "Disk Full", 6},
      // Exactly 1 MiB free of a small volume: a percentage, not full.
      {10 * MB, MB, MB, "No Change", 0},
  };
  for (const Case& c : cases) {
    KEL_DiskList history;
    KEL_SetTestClockLocal(2026, 3, 2, 8, 0, 0);
    ASSERT_EQ(history.UpdateStatistics({Volume(3, c.total, c.free0)}), 1);
    KEL_AdvanceTestClock(2 * kDay);
    ASSERT_EQ(history.UpdateStatistics({Volume(3, c.total, c.free1)}), 1);
    const KEL_Disk& disk = *history.GetDisk(0);
    EXPECT_STREQ(disk.GetStatusText(), c.text) << c.total << "/" << c.free1;
    EXPECT_EQ(disk.GetStatusCode(), c.code) << c.total << "/" << c.free1;
    EXPECT_EQ(disk.GetTrend(), 0.0);
  }
}

// With zero seconds between samples a division would give infinity or NaN, so the result has to be
// No Change although 10 GB went.
TEST_F(DiskListTest, SamplesOfOneMomentGiveNoChange) {
  KEL_SetTestClockLocal(2026, 3, 2, 8, 0, 0);
  Update(Volume(4, 100 * GB, 50 * GB));
  Update(Volume(4, 100 * GB, 40 * GB));
  EXPECT_EQ(Disk().GetStatusList().size(), 2u);
  EXPECT_STREQ(Disk().GetStatusText(), "No Change");
  EXPECT_EQ(Disk().GetTrend(), 0.0);

  // The same after a reset: the reset's sample and one in the same second.
  KEL_AdvanceTestClock(3 * kDay);
  ASSERT_EQ(list.ResetStatistics(Volume(4, 100 * GB, 30 * GB)), 1);
  Update(Volume(4, 100 * GB, 20 * GB));
  EXPECT_STREQ(Disk().GetStatusText(), "No Change");
  EXPECT_FALSE(std::isnan(Disk().GetTrend()));
  EXPECT_EQ(Disk().GetStatusCode(), 0u);
}

// Both moments fall on stored day 61, which puts the second stamp 22.5 hours below the first. The
// elapsed time counts as 0: the sample is kept, but no rate is given.
TEST_F(DiskListTest, AMonthEndStampThatComesOutSmallerIsNoTime) {
  KEL_SetTestClockLocal(2026, 1, 31, 23, 0, 0);
  Update(Volume(5, 100 * GB, 50 * GB));
  // Ninety minutes later the stored calendar says an hour earlier.
  KEL_SetTestClockLocal(2026, 2, 1, 0, 30, 0);
  Update(Volume(5, 100 * GB, 50 * GB - 3000 * MB));
  EXPECT_EQ(Disk().GetStatusList().size(), 2u);
  EXPECT_STREQ(Disk().GetStatusText(), "No Change");
  EXPECT_EQ(Disk().GetTrend(), 0.0);
  // Still within a day of both samples: the newest is overwritten.
  KEL_SetTestClockLocal(2026, 2, 1, 1, 30, 0);
  Update(Volume(5, 100 * GB, 50 * GB - 3010 * MB));
  EXPECT_EQ(Disk().GetStatusList().size(), 2u);
  EXPECT_EQ(Disk().GetLatestStatus()->freeSpace, 50 * GB - 3010 * MB);
  // Later samples measure from the oldest again: 1.0625 stored days.
  KEL_SetTestClockLocal(2026, 2, 3, 0, 30, 0);
  Update(Volume(5, 100 * GB, 50 * GB - 3060 * MB));
  EXPECT_EQ(Disk().GetStatusList().size(), 3u);
  // Stored day 61 at 23:00 to day 63 at 00:30 is 25.5 hours, or 1.0625 days, and 3060 MB / 1.0625
  // = 2880 MB. The true calendar has 49.5 hours between them.
  EXPECT_STREQ(Disk().GetStatusText(), "- 2880.00 MB/Day");
}

// Newest is at the front, oldest at the back. A sample is added when fewer than two exist or the
// one before the newest is more than a day behind; otherwise the newest is overwritten. So 14:00
// replaces 10:00, because 08:00 is 6 hours back, while 09:00 next day is 25 hours from 08:00 and
// is added.
TEST_F(DiskListTest, SamplesAreKeptAboutOneDayApartAndAtMostEight) {
  KEL_SetTestClockLocal(2026, 3, 2, 8, 0, 0);
  const uint32_t firstStamp = KEL_Disk::MakeTimeStamp({2026, 3, 2, 1}, {8, 0, 0});
  Update(Volume(6, 100 * GB, 50 * GB));
  ASSERT_EQ(list.GetDiskCount(), 1u);
  EXPECT_EQ(Disk().GetStatusList().size(), 1u);
  EXPECT_STREQ(Disk().GetStatusText(), "No Change");

  KEL_AdvanceTestClock(2 * 3600);
  Update(Volume(6, 100 * GB, 50 * GB - MB));
  EXPECT_EQ(Disk().GetStatusList().size(), 2u);
  KEL_AdvanceTestClock(4 * 3600);
  Update(Volume(6, 100 * GB, 50 * GB - 2 * MB));
  ASSERT_EQ(Disk().GetStatusList().size(), 2u);  // newest overwritten
  EXPECT_EQ(Disk().GetStatusList().back().timeStamp, firstStamp);
  EXPECT_EQ(Disk().GetLatestStatus()->freeSpace, 50 * GB - 2 * MB);

  for (int day = 1; day <= 6; ++day) {
    // 09:00: more than a day after the sample before the newest.
    KEL_SetTestClockLocal(2026, 3, 2 + day, 9, 0, 0);
    Update(Volume(6, 100 * GB, 50 * GB - static_cast<uint64_t>(day) * 100 * MB));
  }
  ASSERT_EQ(Disk().GetStatusList().size(), 8u);
  EXPECT_EQ(Disk().GetStatusList().back().timeStamp, firstStamp);
  KEL_SetTestClockLocal(2026, 3, 9, 9, 0, 0);
  Update(Volume(6, 100 * GB, 49 * GB));
  ASSERT_EQ(Disk().GetStatusList().size(), 8u);
  // The oldest is now the sample overwritten at 14:00 of the first day.
  EXPECT_EQ(Disk().GetStatusList().back().timeStamp, firstStamp + 6 * 3600);
  EXPECT_EQ(Disk().GetLatestStatus(), &Disk().GetStatusList().front());
}

// Kind n carries serial 10 + n, so the remaining 11, 13 and 14 stand for kinds 1, 3 and 4. Volumes
// passed over do not fail the call.
TEST_F(DiskListTest, OnlyKnownKindsWithASerialGetAHistory) {
  KEL_SetTestClockLocal(2026, 3, 2, 8, 0, 0);
  std::vector<tagKEL_DISK_VOLUME> volumes;
  for (uint32_t kind = 1; kind <= 6; ++kind) volumes.push_back(Volume(10 + kind, GB, GB / 2, kind));
  volumes.push_back(Volume(0, GB, GB / 2, KEL_VOLUME_LOCAL));
  tagKEL_DISK_VOLUME invalid = Volume(20, GB, GB / 2);
  invalid.valid = 0;
  volumes.push_back(invalid);
  volumes.push_back(Volume(11, GB, GB / 4));  // a second mount of a known serial

  ASSERT_EQ(list.UpdateStatistics(volumes), 1);
  std::vector<uint32_t> serials;
  for (size_t i = 0; i < list.GetDiskCount(); ++i) serials.push_back(list.GetDisk(i)->GetDiskSerial());
  EXPECT_EQ(serials, (std::vector<uint32_t>{11, 13, 14}));
  // The second mount of serial 11 becomes a second sample of the same disk.
  EXPECT_EQ(list.FindDisk(11)->GetStatusList().size(), 2u);
  EXPECT_EQ(list.FindDisk(12), nullptr);

  // A tmpfs mounted again after each boot comes with a new serial.
  for (uint32_t boot = 0; boot < 3; ++boot) {
    KEL_AdvanceTestClock(24 * 3600);
    ASSERT_EQ(list.UpdateStatistics({Volume(11, GB, GB / 4), Volume(900 + boot, GB, GB, KEL_VOLUME_RAMDISK)}), 1);
  }
  // The RAM disks are refused by kind, or serials 900 to 902 would each add a disk. Disks 13 and
  // 14 stay although these updates did not list them.
  EXPECT_EQ(list.GetDiskCount(), 3u);
}

TEST_F(DiskListTest, TheSystemsOwnVolumesGetOneDiskEach) {
  std::vector<tagKEL_DISK_VOLUME> volumes;
  ASSERT_EQ(KEL_GetDiskVolumeList(&volumes), 1);
  std::set<uint32_t> expected;
  for (const auto& v : volumes) {
    if (KEL_DiskList::HasHistory(v)) expected.insert(v.serial);
  }
  ASSERT_EQ(list.UpdateStatistics(volumes), 1);
  std::set<uint32_t> got;
  for (size_t i = 0; i < list.GetDiskCount(); ++i) got.insert(list.GetDisk(i)->GetDiskSerial());
  EXPECT_EQ(got, expected);
  // Checked besides the set, which would hide two disks sharing one serial.
  EXPECT_EQ(list.GetDiskCount(), expected.size());
}

TEST_F(DiskListTest, ResetStatisticsStartsTheHistoryAgain) {
  KEL_SetTestClockLocal(2026, 3, 2, 8, 0, 0);
  Update(Volume(7, 100 * GB, 50 * GB));
  KEL_AdvanceTestClock(2 * kDay);
  Update(Volume(7, 100 * GB, 40 * GB));
  ASSERT_NE(Disk().GetStatusCode(), 0u);

  // Reset does not create disks: serial 99 is unknown and yields 0. A known disk is left with the
  // handed-in volume as its single sample.
  EXPECT_EQ(list.ResetStatistics(Volume(99, 100 * GB, 40 * GB)), 0);
  EXPECT_EQ(list.GetDiskCount(), 1u);
  ASSERT_EQ(list.ResetStatistics(Volume(7, 100 * GB, 39 * GB)), 1);
  EXPECT_EQ(Disk().GetStatusList().size(), 1u);
  EXPECT_EQ(Disk().GetLatestStatus()->freeSpace, 39 * GB);
  EXPECT_STREQ(Disk().GetStatusText(), "No Change");
  EXPECT_EQ(Disk().GetTrend(), 0.0);
}

TEST_F(DiskListTest, StoredFormRoundTripsAndResetsTheStatus) {
  KEL_SetTestClockLocal(2026, 3, 2, 8, 0, 0);
  ASSERT_EQ(list.UpdateStatistics({Volume(4000000000u, 100 * GB, 50 * GB),
                                   Volume(8, 10 * GB, 5 * GB, KEL_VOLUME_NETWORK)}),
            1);
  KEL_AdvanceTestClock(2 * kDay);
  // The order is reversed on purpose of the check on index 0: disks keep the position of their
  // first update, so it is still serial 4000000000, a value too large for a signed 32-bit field.
  ASSERT_EQ(list.UpdateStatistics({Volume(8, 10 * GB, 4 * GB, KEL_VOLUME_NETWORK),
                                   Volume(4000000000u, 100 * GB, 49 * GB)}),
            1);
  ASSERT_STRNE(list.GetDisk(0)->GetStatusText(), "No Change");

  KEL_ConfigObj stored("DiskList");
  ASSERT_EQ(list.Serialize(&stored), 1);
  ASSERT_EQ(stored.GetFieldCount(), 2u);
  const KEL_ConfigObj* first = stored.GetChildObj("4000000000");
  ASSERT_NE(first, nullptr);
  uint32_t serial = 0;
  ASSERT_EQ(first->GetField("DiskSerial", &serial), 1);
  EXPECT_EQ(serial, 4000000000u);
  const KEL_ConfigObj* samples = first->GetChildObj("StatusList");
  ASSERT_NE(samples, nullptr);
  ASSERT_EQ(samples->GetFieldCount(), 2u);
  KEL_Field* field = nullptr;
  ASSERT_EQ(samples->GetFieldByIndex(0, &field), 1);
  char name[80];
  // A sample is stored in the name of its field, as total, free and stamp; the value is just 0.
  // Index 0 is the newest one, with 49 GB free.
  std::snprintf(name, sizeof name, "%" PRIu64 " %" PRIu64 " %" PRIu32, 100 * GB, 49 * GB,
                list.GetDisk(0)->GetLatestStatus()->timeStamp);
  EXPECT_STREQ(field->GetName(), name);
  int32_t value = -1;
  EXPECT_EQ(samples->GetField(name, &value), 1);
  EXPECT_EQ(value, 0);

  // Through the stored bytes, as the user configuration keeps it.
  std::string bytes;
  ASSERT_EQ(stored.SerializeToBuffer(&bytes), 1);
  KEL_ConfigObj back("DiskList");
  ASSERT_EQ(back.DeserializeFromBuffer(bytes.data(), bytes.size()), 1);
  KEL_DiskList loaded;
  ASSERT_EQ(loaded.Deserialize(&back), 1);
  ASSERT_EQ(loaded.GetDiskCount(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const KEL_Disk* a = list.GetDisk(i);
    const KEL_Disk* b = loaded.GetDisk(i);
    EXPECT_EQ(a->GetDiskSerial(), b->GetDiskSerial());
    ASSERT_EQ(a->GetStatusList().size(), b->GetStatusList().size());
    for (size_t s = 0; s < a->GetStatusList().size(); ++s) {
      EXPECT_EQ(a->GetStatusList()[s].totalSpace, b->GetStatusList()[s].totalSpace);
      EXPECT_EQ(a->GetStatusList()[s].freeSpace, b->GetStatusList()[s].freeSpace);
      EXPECT_EQ(a->GetStatusList()[s].timeStamp, b->GetStatusList()[s].timeStamp);
    }
    // The samples are restored but the status is not; it starts from No Change again.
    EXPECT_STREQ(b->GetStatusText(), "No Change");
    EXPECT_EQ(b->GetStatusCode(), 0u);
    EXPECT_EQ(b->GetLatestStatus(), &b->GetStatusList().front());
  }
}

TEST_F(DiskListTest, DamagedStoredDisksStopTheLoadAndKeepTheDisksBefore) {
  // A sample needs exactly three unsigned numbers. 4294967296 is 2^32 and overflows the 32-bit
  // stamp, 18446744073709551616 is 2^64 and overflows the total.
  const char* const badSamples[] = {"1 2", "1 2 x", "1 2 3 4", "1 -2 3", "1 2 4294967296", "",
                                    "18446744073709551616 1 2"};
  for (const char* bad : badSamples) {
    KEL_ConfigObj stored("DiskList");
    KEL_ConfigObj* good = stored.AddChildObj("1");
    good->AddField("DiskSerial", uint32_t{1});
    good->AddChildObj("StatusList")->AddField("1000 500 77", int32_t{0});
    KEL_ConfigObj* noSamples = stored.AddChildObj("2");
    noSamples->AddField("DiskSerial", uint32_t{2});
    KEL_ConfigObj* damaged = stored.AddChildObj("3");
    damaged->AddField("DiskSerial", uint32_t{3});
    damaged->AddChildObj("StatusList")->AddField(bad, int32_t{0});
    stored.AddChildObj("4")->AddField("DiskSerial", uint32_t{4});

    qrxtest::ReportCapture capture;
    EXPECT_EQ(list.Deserialize(&stored), 0) << bad;
    EXPECT_TRUE(capture.Has("Cannot deserialize disk status object", 5)) << bad;
    // Disk 2 counts, since a missing StatusList means an empty history. Disk 3 stops the load and
    // is not kept, and disk 4 is not reached. The list is reused in each round, so a count of 2
    // also shows that loading discards the earlier disks.
    ASSERT_EQ(list.GetDiskCount(), 2u) << bad;
    EXPECT_EQ(list.GetDisk(0)->GetStatusList().size(), 1u);
    EXPECT_EQ(list.GetDisk(0)->GetStatusList()[0].timeStamp, 77u);
    EXPECT_TRUE(list.GetDisk(1)->GetStatusList().empty());
  }

  KEL_ConfigObj noSerial("DiskList");
  noSerial.AddChildObj("5")->AddChildObj("StatusList");
  qrxtest::ReportCapture capture;
  EXPECT_EQ(list.Deserialize(&noSerial), 0);
  EXPECT_TRUE(capture.Has("Cannot deserialize disk status object", 5));
  EXPECT_EQ(list.GetDiskCount(), 0u);
}

TEST_F(DiskListTest, ADiskThatCannotBeMadeStopsTheUpdate) {
  KEL_SetTestClockLocal(2026, 3, 2, 8, 0, 0);
  // The second counted allocation fails, which hits the disk for /mnt/b. The number depends on one
  // counted allocation per new disk in the update and must follow if that changes. The disk made
  // before the failure keeps its sample.
  KEL_FaultArm(KEL_FAULT_ALLOC, 2, ENOMEM);
  qrxtest::ReportCapture capture;
  EXPECT_EQ(list.UpdateStatistics({Volume(1, GB, GB / 2, KEL_VOLUME_LOCAL, "/mnt/a"),
                                   Volume(2, GB, GB / 2, KEL_VOLUME_LOCAL, "/mnt/b"),
                                   Volume(3, GB, GB / 2, KEL_VOLUME_LOCAL, "/mnt/c")}),
            0);
  EXPECT_TRUE(capture.Has("KEL_DiskList::UpdateStatistics: Cannot create disk object - /mnt/b", 5));
  ASSERT_EQ(list.GetDiskCount(), 1u);
  EXPECT_EQ(Disk().GetDiskSerial(), 1u);
  EXPECT_EQ(Disk().GetStatusList().size(), 1u);
}

TEST_F(DiskListTest, CopiesAreIndependent) {
  KEL_SetTestClockLocal(2026, 3, 2, 8, 0, 0);
  Update(Volume(1, 100 * GB, 50 * GB));
  KEL_DiskList copy(list);
  KEL_AdvanceTestClock(kDay);
  Update(Volume(1, 100 * GB, 40 * GB));
  Update(Volume(2, 100 * GB, 40 * GB));
  EXPECT_EQ(copy.GetDiskCount(), 1u);
  EXPECT_EQ(copy.GetDisk(0)->GetStatusList().size(), 1u);
  copy = list;
  EXPECT_EQ(copy.GetDiskCount(), 2u);
  // Differing addresses show that assignment makes disks of its own; shared ones would let later
  // updates of one list alter the other.
  EXPECT_NE(copy.GetDisk(0), list.GetDisk(0));
  EXPECT_STREQ(copy.GetDisk(0)->GetStatusText(), list.GetDisk(0)->GetStatusText());
}
