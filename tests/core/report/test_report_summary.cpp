// The report summary: the rows the reports build and store, read back, and
// show as console lines and as the summary block of HTML, text and CSV
// exports.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/KEL_StringList.h"
#include "core/report/KEL_ReportExporter.h"
#include "core/report/KEL_ReportSummary.h"
#include "platform/config/KEL_ConfigObj.h"

namespace {

// An export of nothing but one summary block.
class SummaryExporter : public KEL_ReportExporter {
 public:
  // The summary is kept by reference while form, title and layout are copies, so the summary must
  // outlive the exporter. The base is set up for string-list output, which is the only way Lines()
  // runs it.
  SummaryExporter(const KEL_ReportSummary& summary, KEL_SummaryForm form, std::string title,
                  KEL_SummaryLayout layout)
      : KEL_ReportExporter(nullptr, KEL_EXPORT_STRING_LIST),
        summary_(summary),
        form_(form),
        title_(std::move(title)),
        layout_(layout) {}
  // Runs the export into a list and copies each entry out as one line. WriteContent() supplies the
  // content, so the result is the summary block and nothing around it. A failed export is recorded
  // but does not stop the copy, so the caller still gets to compare whatever lines there are.
  std::vector<std::string> Lines() {
    KEL_StringList list;
    EXPECT_EQ(ExportToList(&list), 1);
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < list.GetCount(); ++i) lines.emplace_back(list.GetString(i));
    return lines;
  }

 protected:
  int WriteContent() override { return summary_.Write(this, form_, title_, layout_); }

 private:
  const KEL_ReportSummary& summary_;
  KEL_SummaryForm form_;
  std::string title_;
  KEL_SummaryLayout layout_;
};

// Each row is there for a case the forms treat differently: slashes in a date (CSV can change
// them), an empty value, a label with markup, a comma and quotes (HTML and CSV escape these), and
// a backslash in a value (doubled when text names are escaped). 2048 bytes shows as "2.00 KB", and
// 1234 has no thousands separator.
KEL_ReportSummary Sample() {
  KEL_ReportSummary summary;
  summary.Add("Date", "2026/03/04")
      .Add("Time", "10:11:12")
      .AddCount("Total Files", 1234)
      .AddSpace("Total Space", 2048)
      .Add("Note", "")
      .Add("Odd <a>, \"b\"", "x\\y");
  return summary;
}

TEST(ReportSummary, BuildsRowsStoresThemAndReadsThemBack) {
  KEL_ReportSummary summary;
  // Seven calls give ten rows: the stamp, the totals and each run add two, the result count one,
  // and skipped directories one only when the number is not zero, so AddSkippedDirs(0) leaves no
  // trace.
  summary.AddStamp("2026/03/04", "10:11:12")
      .AddCount("Results", 7)
      .AddTotals(12, 1536)
      .AddRun(12.345, 3723004)
      .AddRun(2.5, 0, "MB/Sec")
      .AddSkippedDirs(0)
      .AddSkippedDirs(3);
  // The derived values: 1536 / 1024 is 1.5, shown with two decimals as "1.50 KB"; 12.345 keeps one
  // decimal; 3723004 ms is 3600000 + 120000 + 3000 + 4, so 01:02:03.004. Two runs give repeated
  // labels, so a label is not a unique key in a summary.
  const std::vector<KEL_ReportSummary::Row> want = {
      {"Date", "2026/03/04"},
      {"Time", "10:11:12"},
      {"Results", "7"},
      {"Total Files", "12"},
      {"Total Space", "1.50 KB"},
      {"Performance", "12.3 Files/Sec"},
      {"Process Time", "01:02:03.004"},
      {"Performance", "2.5 MB/Sec"},
      {"Process Time", "00:00:00.000"},
      {"Skipped Directories (Access Denied)", "3"},
  };
  // Must stop the test on a mismatch, because the loop below indexes Rows() by the size of want
  // and would read past the end of a shorter list.
  ASSERT_EQ(summary.Rows().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(summary.Rows()[i].label, want[i].label) << i;
    EXPECT_EQ(summary.Rows()[i].value, want[i].value) << i;
  }

  // Stored over whatever the object held, then read back in order; a
  // whole-number field shows its value.
  KEL_ConfigObj fields("Results");
  fields.AddField("Stale", "gone");
  ASSERT_EQ(summary.StoreIn(&fields), 1);
  fields.AddField("Count", static_cast<uint32_t>(9));
  const KEL_ReportSummary back = KEL_ReportSummary::Of(&fields);
  // The ten stored rows and "Count" make eleven. Had "Stale" survived StoreIn(), there would be
  // twelve and each row would be shifted by one.
  ASSERT_EQ(back.Rows().size(), want.size() + 1);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(back.Rows()[i].label, want[i].label) << i;
    EXPECT_EQ(back.Rows()[i].value, want[i].value) << i;
  }
  EXPECT_EQ(back.Rows().back().label, "Count");
  EXPECT_EQ(back.Rows().back().value, "9");

  // Picked by name: a text, else the number, else nothing.
  KEL_ConfigObj results("Results");
  results.AddField("Total Files", static_cast<uint32_t>(42));
  results.AddField("Total Space", "1.00 KB");
  results.AddField("Process Time", "");
  // Pick() returns one row for each name asked for, in the order asked, even where the object has
  // no such field: "Performance" was not added above and still gets a row with an empty value.
  const KEL_ReportSummary picked =
      KEL_ReportSummary::Pick(&results, {"Total Files", "Total Space", "Process Time", "Performance"});
  ASSERT_EQ(picked.Rows().size(), 4u);
  EXPECT_EQ(picked.Rows()[0].value, "42");
  EXPECT_EQ(picked.Rows()[1].value, "1.00 KB");
  EXPECT_EQ(picked.Rows()[2].value, "");  // an empty text is no number either
  EXPECT_EQ(picked.Rows()[3].value, "");
}

TEST(ReportSummary, PrintsPaddedLines) {
  KEL_ReportSummary summary;
  summary.Add("Total Files", "12").Add("Note", "");
  // Both Print() calls go into one captured string, so the expected text holds the default layout
  // first and the narrow one after it.
  testing::internal::CaptureStdout();
  summary.Print();
  // "Total Files" has 11 characters, so width 12 adds one blank, and the " - " separator brings
  // the second one before the dash. With dashWhenEmpty the separator is printed for the empty
  // "Note" too; without it the line ends after the padding.
  summary.Print({.width = 12, .dashWhenEmpty = 1});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Total Files                    - 12\n"
            "Note                          \n"
            "Total Files  - 12\n"
            "Note         - \n");
}

TEST(ReportSummary, WritesTheExportBlockOfEachFormAndLayout) {
  const KEL_ReportSummary summary = Sample();
  struct Case {
    const char* what;
    KEL_SummaryForm form;
    KEL_SummaryLayout layout;
    std::vector<std::string> want;
  };
  // In HTML the first row carries the top padding and the last data row the bottom one, so an
  // added filter row takes it over from the "Odd" row; the open end adds a blank row after it
  // instead. Text pads labels to 17 columns: "Date" gets 13 blanks. CSV quotes only the field that
  // has a comma and quotes, doubling the quotes inside, and turns 2026/03/04 into 2026-03-04
  // unless csvDates is 0.
  const std::vector<Case> cases = {
      {"html, filter active",
       KEL_SummaryForm::kHtml,
       KEL_SummaryFilterActive(1),
       {"<div class='caption'>Title &lt;1&gt;</div>",
        "<table class='summary' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>",
        "<tr><td style='padding-top: 10px;'>Date</td><td style='padding-top: 10px;'>2026/03/04</td></tr>",
        "<tr><td>Time</td><td>10:11:12</td></tr>",
        "<tr><td>Total Files</td><td>1234</td></tr>",
        "<tr><td>Total Space</td><td>2.00 KB</td></tr>",
        "<tr><td>Note</td><td></td></tr>",
        "<tr><td>Odd &lt;a&gt;, &quot;b&quot;</td><td>x\\y</td></tr>",
        "<tr><td style='padding-bottom: 10px;'>File Filter Active</td><td style='padding-bottom: "
        "10px;'><b>Yes</b></td></tr>",
        "</table>"}},
      {"html, open end",
       KEL_SummaryForm::kHtml,
       {.htmlOpenEnd = 1},
       {"<div class='caption'>Title &lt;1&gt;</div>",
        "<table class='summary' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>",
        "<tr><td style='padding-top: 10px;'>Date</td><td style='padding-top: 10px;'>2026/03/04</td></tr>",
        "<tr><td>Time</td><td>10:11:12</td></tr>",
        "<tr><td>Total Files</td><td>1234</td></tr>",
        "<tr><td>Total Space</td><td>2.00 KB</td></tr>",
        "<tr><td>Note</td><td></td></tr>",
        "<tr><td style='padding-bottom: 10px;'>Odd &lt;a&gt;, &quot;b&quot;</td><td "
        "style='padding-bottom: 10px;'>x\\y</td></tr>",
        "<tr><td></td><td></td></tr>",
        "</table>"}},
      {"text, filter off",
       KEL_SummaryForm::kText,
       KEL_SummaryFilter(0),
       {"Title <1>", KEL_TEXT_NAMES_NOTE, "", "Summary:", "",
        "Date             2026/03/04", "Time             10:11:12",
        "Total Files      1234", "Total Space      2.00 KB", "Note             ",
        "Odd <a>, \"b\"     x\\y", "File Filter      Inactive", ""}},
      {"text, names escaped, no filter row",
       KEL_SummaryForm::kText,
       {.textNames = 1},
       {"Title <1>", KEL_TEXT_NAMES_NOTE, "", "Summary:", "",
        "Date             2026/03/04", "Time             10:11:12",
        "Total Files      1234", "Total Space      2.00 KB", "Note             ",
        "Odd <a>, \"b\"     x\\\\y", ""}},
      {"csv, dates as shown",
       KEL_SummaryForm::kCsv,
       KEL_SummaryFilter(1),
       {"Title <1>", "", "Summary:", "", "Date,2026-03-04", "Time,10:11:12",
        "Total Files,1234", "Total Space,2.00 KB", "Note,", "\"Odd <a>, \"\"b\"\"\",x\\y",
        "File Filter,Active", ""}},
      {"csv, dates as stored",
       KEL_SummaryForm::kCsv,
       {.csvDates = 0},
       {"Title <1>", "", "Summary:", "", "Date,2026/03/04", "Time,10:11:12",
        "Total Files,1234", "Total Space,2.00 KB", "Note,", "\"Odd <a>, \"\"b\"\"\",x\\y", ""}},
  };
  for (const Case& c : cases) {
    // One title serves all the cases: its angle brackets must come out escaped in HTML and
    // unchanged in text and CSV.
    SummaryExporter exporter(summary, c.form, "Title <1>", c.layout);
    EXPECT_EQ(exporter.Lines(), c.want) << c.what;
  }
}

}  // namespace
