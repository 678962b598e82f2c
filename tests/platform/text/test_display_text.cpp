// Shortened names, percentages and durations as every report shows them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/text/KEL_DisplayText.h"

// Three bytes of the maximum go to the dots and the rest is shared by both ends: with 15 that is 6
// + 3 + 6. With 9 each end gets three bytes, which would cut into both euro signs, so only `ab`
// and `yz` remain. A maximum of 4 gives a plain cut without dots.
TEST(DisplayText, ShortNamesKeepBothEndsAndWholeCharacters) {
  const struct {
    std::string text;
    size_t max;
    std::string shortened;
  } cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"/home/ann/Documents/report.txt", 15, "/home/...rt.txt"},
      {"abcdefgh", 4, "abcd"},
      // The euro sign (3 bytes) at either cut is kept whole or left out.
      {"ab\xE2\x82\xAC" "cdefgh\xE2\x82\xAC" "yz", 9, "ab...yz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KEL_BuildShortName(c.text, c.max), c.shortened);
    EXPECT_LE(KEL_BuildShortName(c.text, c.max).size(), c.max);
  }
  char buf[8];
  EXPECT_EQ(KEL_BuildShortName("/a/very/long/path", 7, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/a...th");
  // Eight characters and the terminator would need nine bytes, one more than buf has. The call
  // fails and empties the buffer.
  EXPECT_EQ(KEL_BuildShortName("/a/very/long/path", 8, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(KEL_BuildShortName(nullptr, 8, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "");
}

TEST(DisplayText, PercentAndTime) {
  EXPECT_EQ(KEL_FormatPercentString(0), "0.00%");
  EXPECT_EQ(KEL_FormatPercentString(12.345), "12.35%");
  EXPECT_EQ(KEL_FormatPercentString(100), "100.00%");
  // Negative values and NaN are shown as zero.
  EXPECT_EQ(KEL_FormatPercentString(-3), "0.00%");
  EXPECT_EQ(KEL_FormatPercentString(std::nan("")), "0.00%");
  EXPECT_EQ(KEL_FormatTimeString(0), "00:00:00.000");
  EXPECT_EQ(KEL_FormatTimeString(1250), "00:00:01.250");
  // 97380000 ms are 27 hours and 3 minutes: hours run past 24 instead of turning into days.
  EXPECT_EQ(KEL_FormatTimeString(97380000), "27:03:00.000");
  // The time needs 13 bytes and fails, while `5.00%` fills the six exactly.
  char small[6];
  EXPECT_EQ(KEL_FormatTime(1250, small, sizeof small), 0);
  EXPECT_EQ(KEL_FormatPercent(5, small, sizeof small), 1);
  EXPECT_STREQ(small, "5.00%");
}

TEST(DisplayText, ExactByteCounts) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 Bytes"},
               {1, "1 Byte"},
               {999, "999 Bytes"},
               {1000, "1,000 Bytes"},
               {1234567, "1,234,567 Bytes"},
               {UINT64_MAX, "18,446,744,073,709,551,615 Bytes"}};
  for (const auto& c : cases) EXPECT_EQ(KEL_FormatBytesString(c.bytes), c.text);
  // `1,000 Bytes` takes 11 characters and the terminator, all twelve; one more digit no longer
  // fits.
  char buf[12];
  EXPECT_EQ(KEL_FormatBytes(1000, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "1,000 Bytes");
  EXPECT_EQ(KEL_FormatBytes(10000, buf, sizeof buf), 0);
}
