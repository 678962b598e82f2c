// The head the analysis reports share: each report keeps its texts within
// the widths its stored files always had, cut the way it always cut them,
// and a run's texts and stamp land in the head.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsReport.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/report/KEL_ReportHead.h"
#include "core/search/KEL_SearchReport.h"

namespace {

// A text longer than `width` (5000 bytes for a report that keeps texts
// whole), and what the report keeps of it.
std::string Long(size_t width) { return std::string(width ? width + 10 : 5000, 'a'); }
std::string Kept(size_t width) { return width ? std::string(width, 'a') : Long(width); }
// A text whose two-byte character the cut at `width` would split, and what
// the report keeps of it: the character goes whole.
std::string Straddling(size_t width) { return std::string(width - 1, 'b') + "\xC3\xA9" + "tail"; }

using HeadUse = std::function<void(KEL_ReportHead&)>;

struct HeadCase {
  const char* report;
  std::function<void(const HeadUse&)> with;  // makes the report and hands over its head
  const char* title;                         // the title a new report carries
  size_t stamp;                              // Date and Time as set (0: kept whole)
  size_t text;                               // the other texts
  size_t comment;                            // Comment
};

const std::vector<HeadCase>& Cases() {
  static const std::vector<HeadCase> cases = {
      {"classification", [](const HeadUse& use) { KEL_ClsReport r(nullptr, nullptr); use(r); },
       "File Classification Report", 63, 255, 4095},
      {"disk space", [](const HeadUse& use) { KEL_SizeReport r(nullptr, nullptr); use(r); },
       "Disk Space Analysis Report", 255, 255, 255},
      {"search", [](const HeadUse& use) { KEL_SearchReport r(nullptr, nullptr); use(r); }, "",
       255, 255, 255},
      {"duplicates", [](const HeadUse& use) { KEL_DupReport r(nullptr, nullptr); use(r); },
       "Duplicate Files Analysis Report", 63, 255, 4095},
      {"monitor", [](const HeadUse& use) { KEL_MonReport r; use(r); }, "Disk Monitoring Report", 0,
       0, 0},
  };
  return cases;
}

TEST(ReportHead, EveryReportKeepsItsTextsWithinItsStoredWidths) {
  for (const HeadCase& c : Cases()) {
    SCOPED_TRACE(c.report);
    c.with([&](KEL_ReportHead& head) {
      EXPECT_STREQ(head.GetReportTitle(), c.title);
      head.SetDate(Long(c.stamp).c_str());
      head.SetTime(Long(c.stamp).c_str());
      head.SetHostName(Long(c.text).c_str());
      head.SetUserName(Long(c.text).c_str());
      head.SetReportTitle(Long(c.text).c_str());
      head.SetCommandName(Long(c.text).c_str());
      head.SetLabel(Long(c.text).c_str());
      head.SetInputDescription(Long(c.text).c_str());
      head.SetInputSignature(Long(c.text).c_str());
      head.SetComment(Long(c.comment).c_str());
      EXPECT_EQ(head.GetDate(), Kept(c.stamp));
      EXPECT_EQ(head.GetTime(), Kept(c.stamp));
      for (const char* text : {head.GetHostName(), head.GetUserName(), head.GetReportTitle(),
                               head.GetCommandName(), head.GetLabel(),
                               head.GetInputDescription(), head.GetInputSignature()})
        EXPECT_EQ(text, Kept(c.text));
      EXPECT_EQ(head.GetComment(), Kept(c.comment));
      if (c.text) {
        head.SetLabel(Straddling(c.text).c_str());
        EXPECT_EQ(head.GetLabel(), std::string(c.text - 1, 'b'));
      }
      // None is an empty text.
      head.SetLabel(nullptr);
      EXPECT_STREQ(head.GetLabel(), "");
    });
  }
}

TEST(ReportHead, TheTwoCutsDifferOnlyWhereTheTextIsNoValidUtf8) {
  struct Cut {
    std::string text;
    size_t width;
    std::string copy;  // CutCopy
    std::string back;  // CutBack
  };
  const std::string e = "\xC3\xA9";     // two bytes
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const std::string five(5, '\x80');    // continuation bytes without a lead byte
  const std::vector<Cut> cuts = {
      {"abc", 3, "abc", "abc"},
      {"abcdef", 3, "abc", "abc"},
      {"ab" + e, 3, "ab", "ab"},
      {"a" + euro + "b", 2, "a", "a"},
      {"a" + euro + "b", 4, "a" + euro, "a" + euro},
      {"a" + five + "b", 4, "a" + five.substr(0, 3), ""},
      {five, 3, five.substr(0, 3), ""},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.text + " at " + std::to_string(cut.width));
    EXPECT_EQ(KEL_ReportHead::CutCopy(cut.text, cut.width), cut.copy);
    EXPECT_EQ(KEL_ReportHead::CutBack(cut.text, cut.width), cut.back);
  }
}

// A stand-in operation with the texts a finished run hands over.
struct RunOperation {
  const char* GetReportTitle() const { return "Run Title"; }
  const char* GetCommandName() const { return "Run Command"; }
  int BuildInputDescription(char* buffer, size_t length) const {
    std::snprintf(buffer, length, "%s", "/in/a;/in/b");
    return 1;
  }
  int BuildInputSignature(char* buffer, size_t length) const {
    std::snprintf(buffer, length, "%s", "0123456789ABCDEF0123456789ABCDEF");
    return 1;
  }
};

TEST(ReportHead, ARunLeavesItsTextsAndStampAndNoOperationKeepsTheTexts) {
  KEL_SizeReport report(nullptr, nullptr);
  report.SetComment("kept");
  const RunOperation run;
  report.TakeRun(&run);
  EXPECT_STREQ(report.GetReportTitle(), "Run Title");
  EXPECT_STREQ(report.GetCommandName(), "Run Command");
  EXPECT_STREQ(report.GetLabel(), "Run Command");
  EXPECT_STREQ(report.GetInputDescription(), "/in/a;/in/b");
  EXPECT_STREQ(report.GetInputSignature(), "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_STREQ(report.GetComment(), "kept");
  EXPECT_EQ(report.IsLocal(), 1);
  EXPECT_EQ(report.IsCurrent(), 1);
  EXPECT_NE(std::string(report.GetTime()), "");
  EXPECT_NE(std::string(report.GetUserName()), "");

  // Without an operation only the stamp is new.
  report.SetHostName("elsewhere");
  report.SetDate("1999/01/01");
  report.TakeRun(static_cast<const RunOperation*>(nullptr));
  EXPECT_STREQ(report.GetReportTitle(), "Run Title");
  EXPECT_EQ(report.IsLocal(), 1);
  EXPECT_EQ(report.IsCurrent(), 1);
  report.SetHostName("elsewhere");
  report.SetDate("1999/01/01");
  EXPECT_EQ(report.IsLocal(), 0);
  EXPECT_EQ(report.IsCurrent(), 0);
}

}  // namespace
