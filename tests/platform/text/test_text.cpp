/*
 * Checks the text helpers that split lines, copy into bounded buffers, turn numbers and versions
 * into values or display text, and search raw bytes. Most tests are tables or single calls with
 * the exact result expected. Where a function fills a caller's buffer, sizes one byte too small
 * are tried to see that it fails and does not cut the result. The clock test replaces the
 * process's time and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {
// Collects tokens until KEL_GetToken gives 0. `pos` carries the progress: each successful call
// moves it on, so the loop ends once the text is used up.
std::vector<std::string> Tokens(const char* text, char sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  std::string t;
  while (KEL_GetToken(text, &pos, &t, sep)) out.push_back(t);
  return out;
}
}  // namespace

TEST(Text, TokensAtBlanksOrOneCharacter) {
  using V = std::vector<std::string>;
  // Separator 0 means any run of blanks and tabs, including those at the start, so no empty tokens
  // appear.
  EXPECT_EQ(Tokens("  12 \t 345  name with", 0), (V{"12", "345", "name", "with"}));
  EXPECT_EQ(Tokens("05/03/2024", '/'), (V{"05", "03", "2024"}));
  EXPECT_EQ(Tokens("10:30", ':'), (V{"10", "30"}));
  EXPECT_EQ(Tokens("   ", 0), V{});
  EXPECT_EQ(Tokens("", '/'), V{});

  // The position after a token is where a name starts for the line readers.
  size_t pos = 0;
  std::string t;
  ASSERT_EQ(KEL_GetToken("12 C:/My Files", &pos, &t), 1);
  // The token ends at 2 and the blank behind it is skipped. The rest can then be taken whole,
  // although the name contains a blank itself.
  EXPECT_EQ(pos, 3u);

  size_t at = 0;
  std::string any;
  ASSERT_EQ(KEL_GetTokenEx("a,b;c", &at, &any, ",;"), 1);
  ASSERT_EQ(KEL_GetTokenEx("a,b;c", &at, &any, ",;"), 1);
  EXPECT_EQ(any, "b");

  char small[3];
  size_t p = 0;
  EXPECT_EQ(KEL_GetToken("abc de", &p, small, sizeof small), 0) << "too long for the buffer";
  // A failed call leaves the position alone, so the same token can be read again with a larger
  // buffer.
  EXPECT_EQ(p, 0u);
  EXPECT_STREQ(small, "");
}

TEST(Text, BoundedCopiesNumbersSizesAndVersions) {
  char buf[6];
  // The filler shows writes beyond the given size: a size of 4 may touch only indexes 0 to 3.
  std::memset(buf, '#', sizeof buf);
  KEL_StrnCpy(buf, "abcdefgh", 4);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], '#');
  // Size 5 leaves four bytes for text, but `ab` and the three-byte sign need five. The sign is
  // dropped whole; size 6 holds it.
  KEL_StrnCpy(buf, "ab\xE2\x82\xAC", 5);  // a b €: the euro sign does not fit
  EXPECT_STREQ(buf, "ab");
  KEL_StrnCpy(buf, "ab\xE2\x82\xAC", 6);
  EXPECT_STREQ(buf, "ab\xE2\x82\xAC");

  EXPECT_EQ(KEL_AtoUint64(" 18446744073709551615x"), 18446744073709551615ull);
  // A number too large for 64 bits stops at the maximum instead of wrapping round.
  EXPECT_EQ(KEL_AtoUint64("99999999999999999999"), UINT64_MAX);
  EXPECT_EQ(KEL_AtoUint64("x1"), 0u);

  const struct {
    uint64_t size;
    const char* text;
  } sizes[] = {{0, "0 Bytes"},        {1, "1 Byte"},          {1023, "1023 Bytes"},
               {1024, "1.00 KB"},     {1536, "1.50 KB"},      {3145728, "3.00 MB"},
               {1073741824, "1.00 GB"}, {1099511627776ull, "1.00 TB"}};
  for (const auto& s : sizes) EXPECT_EQ(KEL_FormatSizeString(s.size), s.text) << s.size;
  char tiny[4];
  EXPECT_EQ(KEL_FormatSize(1024, tiny, sizeof tiny), 0);

  // Each part has three decimal digits: 5 * 1000000 + 0 * 1000 + 25. That makes versions compare
  // as numbers, so 25 is below 100, and a part above 999 is held there to keep it out of its
  // neighbour.
  EXPECT_EQ(KEL_GetAbsVersion("5.0.25"), 5000025u);
  EXPECT_EQ(KEL_GetAbsVersion("5.1"), 5001000u);
  EXPECT_LT(KEL_GetAbsVersion("5.0.25"), KEL_GetAbsVersion("5.0.100"));
  EXPECT_LT(KEL_GetAbsVersion("4.99.999"), KEL_GetAbsVersion("5.0.0"));
  EXPECT_EQ(KEL_GetAbsVersion("1.5000.2"), 1999002u) << "parts are held at their maxima";
  EXPECT_EQ(KEL_GetAbsVersion(""), 0u);
}

TEST(Text, DateAndTimeOfTheClock) {
  KEL_SetTestClockLocal(2024, 3, 5, 7, 8, 9);
  char date[16], time[16];
  ASSERT_EQ(KEL_GetDateString(date, sizeof date), 1);
  ASSERT_EQ(KEL_GetTimeString(time, sizeof time), 1);
  EXPECT_STREQ(date, "05/03/2024");
  EXPECT_STREQ(time, "07:08:09");
  // The date has ten characters, so ten bytes leave no room for the terminator.
  char small[10];
  EXPECT_EQ(KEL_GetDateString(small, sizeof small), 0);
  KEL_ClearTestClock();
}

TEST(Text, FindPatternFindsTheFirstPlaceOfAnyBytes) {
  // The length is given because the data contains zero bytes, at which a plain string would end.
  // `b\0c` occurs at 1 and again at 5, and the first place is expected.
  const std::string data("ab\0cab\0c\r\n\r\n", 12);
  struct Case {
    std::string pattern;
    int found;
    size_t position;
  } cases[] = {{std::string("b\0c", 3), 1, 1},  {"\r\n\r\n", 1, 8},   {"ab", 1, 0},
               {"zz", 0, 0},                     {"", 0, 0},          {data + "x", 0, 0},
               {data, 1, 0}};
  for (const Case& c : cases) {
    // 99 lies beyond the data, so a hit that fails to write its position is noticed.
    size_t position = 99;
    EXPECT_EQ(KEL_FindPattern(data.data(), data.size(), c.pattern.data(), c.pattern.size(), &position),
              c.found)
        << c.pattern;
    if (c.found) {
      EXPECT_EQ(position, c.position) << c.pattern;
    }
  }
  EXPECT_EQ(KEL_FindPattern(nullptr, 4, "a", 1), 0);
}
