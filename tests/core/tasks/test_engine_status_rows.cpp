/*
 * Pins down which value KEL_EngineBase::FormatStatusRow writes for each row number, and that it
 * returns 0 for an unknown row, a missing buffer or one that is too small.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/tasks/KEL_EngineBase.h"

namespace {

// The four shared rows in their order, and what lies outside them.
TEST(EngineStatusRows, FilesSpaceSpeedAndTimeEachInTheirRow) {
  const struct {
    uint32_t row;
    const char* unit;
    int result;
    const char* text;
  } cases[] = {
      {0, "Files/Sec", 1, "5000000000"},
      {1, "Files/Sec", 1, "3.00 MB"},
      {2, "Files/Sec", 1, "12.35 Files/Sec"},
      {2, "MB/Sec", 1, "12.35 MB/Sec"},
      {3, "MB/Sec", 1, "27:03:00.000"},
      {4, "MB/Sec", 0, "untouched"},
  };
  // All cases pass the same values, so the text tells which one the row picked: 3145728 is 3 *
  // 1024 * 1024, and 97380000 ms is 27 hours and 3 minutes.
  for (const auto& c : cases) {
    char text[64] = "untouched";
    EXPECT_EQ(KEL_EngineBase::FormatStatusRow(c.row, 5000000000ull, 3145728, 12.345, c.unit,
                                              97380000, text, sizeof text),
              c.result)
        << c.row << " " << c.unit;
    EXPECT_EQ(std::string(text), c.text) << c.row << " " << c.unit;
  }
}

TEST(EngineStatusRows, NoBufferOrAFullOneGivesNoValue) {
  EXPECT_EQ(KEL_EngineBase::FormatStatusRow(0, 1, 1, 1, "Files/Sec", 1, nullptr, 64), 0);
  char text[8] = "kept";
  EXPECT_EQ(KEL_EngineBase::FormatStatusRow(0, 1, 1, 1, "Files/Sec", 1, text, 0), 0);
  // With a size of 0 not even a terminator may be written.
  EXPECT_EQ(std::string(text), "kept");
  // Too small for the time: the time formatter refuses it.
  char small[6];
  EXPECT_EQ(KEL_EngineBase::FormatStatusRow(3, 1, 1, 1, "Files/Sec", 1250, small, sizeof small), 0);
}

}  // namespace
