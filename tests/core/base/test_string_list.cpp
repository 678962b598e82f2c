/*
 * Exercises a list of text lines that is copied with CR LF line ends into a caller's buffer or a
 * file, including the results for a short buffer, an empty list and a file that cannot be created
 * or written.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/base/KEL_StringList.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(StringList, LengthsAndCopy) {
  KEL_StringList list;
  ASSERT_EQ(1, list.AddString("abc"));
  ASSERT_EQ(1, list.AddStringEx("%c%c", 'd', 'e'));
  EXPECT_EQ(11u, list.GetDataLength());
  char buffer[16];
  uint32_t count = 0;
  ASSERT_EQ(1, list.CopyStrings(buffer, sizeof buffer, &count));
  // Three and two characters plus two line ends of two bytes make 9. The 8-byte buffer below is
  // one too small, so the copy fails and the count goes back to 0.
  EXPECT_EQ(9u, count);
  EXPECT_EQ("abc\r\nde\r\n", std::string(buffer, count));
  char shortBuffer[8] = {};
  EXPECT_EQ(0, list.CopyStrings(shortBuffer, sizeof shortBuffer, &count));
  EXPECT_EQ(0u, count);
  // Clearing frees the lines but keeps the measured length.
  ASSERT_EQ(1, list.ClearAll());
  EXPECT_EQ(0u, list.GetCount());
  EXPECT_EQ(11u, list.GetDataLength());
  EXPECT_EQ(1, list.AddString(""));
  EXPECT_EQ(15u, list.GetDataLength());

  KEL_StringList longLine;
  longLine.AddStringEx("%s", std::string(9000, 'q').c_str());
  // Formatted text is cut at 8191 characters, so the rest of the 9000 is dropped.
  EXPECT_EQ(8191u, std::string(longLine.GetString(0)).size());
}

TEST(StringList, SaveTextFile) {
  qrxtest::TempDir dir;
  KEL_StringList list;
  {
    qrxtest::ReportCapture reports;
    EXPECT_EQ(0, list.SaveTextFile((dir / "empty.txt").c_str()));
    EXPECT_TRUE(reports.Has("KEL_StringList::SaveTextFile: No data to save"));
  }
  list.AddString("line one");
  list.AddString("");
  list.AddString("line\tthree");
  ASSERT_EQ(1, list.SaveTextFile((dir / "out.txt").c_str()));
  EXPECT_EQ("line one\r\n\r\nline\tthree\r\n", qrxtest::ReadFile(dir / "out.txt"));

  struct Case {
    KEL_FaultKind kind;
    const char* message;
  } cases[] = {{KEL_FAULT_OPEN, "Cannot create file - "}, {KEL_FAULT_WRITE, "Cannot write file - "}};
  for (const Case& c : cases) {
    qrxtest::ReportCapture reports;
    KEL_FaultArm(c.kind, 1, EACCES);
    EXPECT_EQ(0, list.SaveTextFile((dir / "denied.txt").c_str()));
    // Disarmed at once so that the fault cannot reach later file calls.
    KEL_FaultDisarmAll();
    EXPECT_TRUE(reports.Has(c.message + (dir / "denied.txt"))) << c.message;
  }
}

}  // namespace
