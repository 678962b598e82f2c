// The stored header of the analyses' own report files: every field in the
// order and with the stored type the report lists, and the texts read back
// within their widths.

#include <gtest/gtest.h>

#include <string>

#include "core/report/KEL_ReportHeader.h"
#include "platform/config/KEL_ConfigObj.h"

namespace {

std::string StoredText(const KEL_ConfigObj& object) {
  std::string out;
  object.SerializeToBuffer(&out);
  return out;
}

TEST(ReportHeader, WritesEachFieldInOrderWithItsStoredType) {
  const std::string date = "2001/02/03";
  const std::string title = "A <title> & more";
  KEL_ConfigObj listed("Header");
  ASSERT_EQ(KEL_ReportHeader::Write(&listed, {{"FileType", int32_t{-7}},
                                              {"Version", "1.1"},
                                              {"Date", &date},
                                              {"ReportTitle", &title},
                                              {"Count", uint32_t{4000000000u}},
                                              {"Space", uint64_t{1} << 40},
                                              {"Rate", 2.5}}),
            1);
  // The same fields added one by one, as the reports stored them before.
  KEL_ConfigObj direct("Header");
  ASSERT_TRUE(direct.AddField("FileType", int32_t{-7}) && direct.AddField("Version", "1.1") &&
              direct.AddField("Date", date) && direct.AddField("ReportTitle", title) &&
              direct.AddField("Count", uint32_t{4000000000u}) &&
              direct.AddField("Space", uint64_t{1} << 40) && direct.AddField("Rate", 2.5));
  EXPECT_EQ(StoredText(listed), StoredText(direct));

  // A type stored differently is a different file: the list must keep it.
  KEL_ConfigObj unsignedType("Header");
  ASSERT_EQ(KEL_ReportHeader::Write(&unsignedType, {{"FileType", uint32_t{7}}}), 1);
  KEL_ConfigObj signedType("Header");
  ASSERT_EQ(KEL_ReportHeader::Write(&signedType, {{"FileType", int32_t{7}}}), 1);
  EXPECT_NE(StoredText(unsignedType), StoredText(signedType));
}

TEST(ReportHeader, ReadsPresentTextsThroughTheReportsCutAndKeepsMissingOnes) {
  KEL_ConfigObj stored("Header");
  ASSERT_TRUE(stored.AddField("Date", "2001/02/03 and more") && stored.AddField("Label", "L"));
  std::string date = "old date";
  std::string label = "old label";
  std::string comment = "old comment";
  KEL_ReportHeader::ReadTexts(
      &stored, {{"Date", &date, 10}, {"Label", &label, 10}, {"Comment", &comment, 10}},
      [](const std::string& text, size_t width) { return text.substr(0, width); });
  EXPECT_EQ(date, "2001/02/03");
  EXPECT_EQ(label, "L");
  EXPECT_EQ(comment, "old comment");
}

}  // namespace
