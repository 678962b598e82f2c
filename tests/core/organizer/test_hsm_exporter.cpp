// The organiser preview exporters: HTML, text and CSV documents over a
// report with awkward names, failures that leave the target as it was, a
// stopped export and the exporter thread's states.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/organizer/KEL_HsmExporter.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Event.h"
#include "tests/support/ExportTestKit.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::Pad;
using qrxtest::ParseCsv;
using qrxtest::ReadFile;
using qrxtest::ReportCapture;
using qrxtest::RunExport;
using qrxtest::StopReporter;
using qrxtest::TempDir;

// The tests share three operations, picked by index in Add: 0 copies to a folder with angle
// brackets in its name, 1 deletes, 2 executes a very long command. Fill turns them into a report
// whose names need different treatment in HTML, text and CSV, so the expected strings below depend
// on the order of both.
class HsmExporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KEL_HsmOperation* op = nullptr;
    ASSERT_EQ(ops_.AddOperation("copy", &op), 1);
    op->GetAction()->SetType(KEL_HSM_COPY_TO);
    ASSERT_EQ(op->GetAction()->SetValue("/dest/a<b>"), 1);
    ASSERT_EQ(ops_.AddOperation("delete", &op), 1);
    // Delete is given no value, so its label is expected as plain "Delete", while the copy reads
    // "Copy To: " followed by its folder.
    op->GetAction()->SetType(KEL_HSM_DELETE);
    ASSERT_EQ(ops_.AddOperation("run", &op), 1);
    op->GetAction()->SetType(KEL_HSM_EXECUTE);
    // 4000 characters overrun the 40-column label field of the text document and force the HTML
    // cell to be shortened.
    ASSERT_EQ(op->GetAction()->SetValue(std::string(4000, 'x').c_str()), 1);
  }

  // `op` has to be an index SetUp filled, 0 to 2. A failed ASSERT in here leaves just this helper,
  // so the calling test carries on with a shorter report.
  void Add(KEL_HsmReport* report, const char* dir, const std::string& name, size_t op) {
    KEL_FileTask task(KEL_FileTaskKind::kScan);
    task.SetDirName(dir);
    task.SetFileName(name.c_str());
    task.SetSize(10);
    task.SetScanRoot("/in");
    ASSERT_EQ(report->AddAction(&task, ops_.GetOperation(op)), 1);
  }

  // Five entries with the names that break documents, and a two-row summary.
  void Fill(KEL_HsmReport* report) {
    report->SetReportTitle("Preview <1> & \"2\"");
    report->GetResults()->AddField("Date", "01/Jan/2026");
    // A second field matters for the HTML: the first summary row carries the top padding and the
    // last one the bottom padding.
    report->GetResults()->AddField("Total Files", "5");
    Add(report, "/in/x&y", "<a&b>.txt", 0);
    Add(report, "/in/x&y", "say \"hi\", 'you'.txt", 1);
    // The two escaped bytes are one UTF-8 letter and must come through unchanged. The line break
    // in the name is written as a backslash and an n in the text document, but stays a real line
    // break in CSV and HTML.
    Add(report, "/in/na\xC3\xAFve", "new\nline", 0);
    Add(report, "/in", "comma,name", 1);
    Add(report, "/in", "long", 2);
  }

  // Runs an exporter to its end.
  static uint32_t Run(KEL_HsmExporter* exporter, KEL_HsmReport* report, uint32_t type,
                      const std::string& path) {
    return RunExport(exporter, report, type, path);
  }

  // Faults are armed through free functions rather than on a fixture object, so they are cleared
  // here as well, even if a test returns early.
  void TearDown() override { KEL_FaultDisarmAll(); }

  // The order of these members matters: user_ takes the address of product_ and ops_ that of
  // user_, and destruction in reverse order keeps each pointer valid until its holder is gone.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  KEL_HsmOperationList ops_{&user_};
  TempDir dir_;
};

TEST_F(HsmExporterTest, TextDocumentKeepsNamesAndLongValuesWhole) {
  KEL_HsmReport report(&product_, &user_);
  Fill(&report);
  KEL_HsmExporter exporter;
  ASSERT_EQ(Run(&exporter, &report, KEL_HSM_EXPORT_TEXT, dir_ / "out.txt"), 1u);
  // Labels are padded to 16 columns in the summary and 40 in the listing, then one space follows.
  // "Execute: " plus 4000 characters is 4009 long, past the column, so just the single space
  // separates it from the path.
  const std::string expected =
      "Preview <1> & \"2\"\n" + std::string(KEL_TEXT_NAMES_NOTE) + "\n\nSummary:\n\n" + Pad("Date", 16) + " 01/Jan/2026\n" +
      Pad("Total Files", 16) + " 5\n\nFile Organizing Actions:\n\n" +
      Pad("Copy To: /dest/a<b>", 40) + " /in/x&y/<a&b>.txt\n" + Pad("Delete", 40) +
      " /in/x&y/say \"hi\", 'you'.txt\n" + Pad("Copy To: /dest/a<b>", 40) +
      " /in/na\xC3\xAFve/new\\nline\n" + Pad("Delete", 40) + " /in/comma,name\n" +
      "Execute: " + std::string(4000, 'x') + " /in/long\n";
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), expected);
  EXPECT_EQ(exporter.GetProgress(), 100u);
  EXPECT_EQ(exporter.GetStatusString(), "Operation Successfully Completed");
  EXPECT_EQ(exporter.GetRepStatus(), 1u);
}

TEST_F(HsmExporterTest, CsvReadsBackFieldByField) {
  KEL_HsmReport report(&product_, &user_);
  Fill(&report);
  KEL_HsmExporter exporter;
  ASSERT_EQ(Run(&exporter, &report, KEL_HSM_EXPORT_CSV, dir_ / "out.csv"), 1u);
  // Comparing parsed fields instead of raw bytes checks that quotes, commas and the line break
  // survive a round trip. An empty line reads back as a row with one empty field.
  const std::vector<std::vector<std::string>> expected = {
      {"Preview <1> & \"2\""},
      {""},
      {"Summary:"},
      {""},
      {"Date", "01/Jan/2026"},
      {"Total Files", "5"},
      {""},
      {"File Organizing Actions:"},
      {""},
      {"Copy To: /dest/a<b>", "/in/x&y/<a&b>.txt"},
      {"Delete", "/in/x&y/say \"hi\", 'you'.txt"},
      {"Copy To: /dest/a<b>", "/in/na\xC3\xAFve/new\nline"},
      {"Delete", "/in/comma,name"},
      {"Execute: " + std::string(4000, 'x'), "/in/long"},
  };
  EXPECT_EQ(ParseCsv(ReadFile(dir_ / "out.csv")), expected);
}

TEST_F(HsmExporterTest, HtmlEscapesEverythingAndShortensTableCells) {
  KEL_HsmReport report(&product_, &user_);
  Fill(&report);
  KEL_HsmExporter exporter;
  ASSERT_EQ(Run(&exporter, &report, KEL_HSM_EXPORT_HTML, dir_ / "out.html"), 1u);
  const std::string html = ReadFile(dir_ / "out.html");
  EXPECT_NE(html.find("charset=utf-8"), std::string::npos);
  EXPECT_EQ(html.find("iso-8859-1"), std::string::npos);
  EXPECT_NE(html.find("<title>Quorix File Organizing Preview Report</title>"), std::string::npos);
  EXPECT_NE(html.find("<div class='caption'>Preview &lt;1&gt; &amp; &quot;2&quot;</div>"),
            std::string::npos);
  // With two fields, Date is the first row and gets the top padding, Total Files is the last and
  // gets the bottom padding; an empty row then ends the table.
  EXPECT_NE(html.find("<tr><td style='padding-top: 10px;'>Date</td><td style='padding-top: "
                      "10px;'>01/Jan/2026</td></tr>\n<tr><td style='padding-bottom: 10px;'>Total "
                      "Files</td><td style='padding-bottom: 10px;'>5</td></tr>\n"
                      "<tr><td></td><td></td></tr>\n</table>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><td>Copy To: /dest/a&lt;b&gt;</td><td>/in/x&amp;y/&lt;a&amp;b&gt;.txt"
                      "</td></tr>\n<tr><td>Delete</td><td>/in/x&amp;y/say &quot;hi&quot;, "
                      "&#39;you&#39;.txt</td></tr>\n"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("/in/na\xC3\xAFve/new\nline"), std::string::npos);
  // The 4,000-byte command line is shortened in its cell, never written whole.
  EXPECT_EQ(html.find(std::string(100, 'x')), std::string::npos);
  // Matching the last entry together with the closing tags shows that the page was finished after
  // the listing, not cut off there.
  EXPECT_NE(html.find("/in/long</td></tr>\n<tr><td></td></tr>\n</table>\n</center>\n</body>\n"
                      "</html>\n"),
            std::string::npos);
  // Raw markup from a name never reaches the page.
  EXPECT_EQ(html.find("<a&b>"), std::string::npos);
}

// One field is both first and last row; the top padding wins. No title is set and no action added,
// so this also covers the default title and an empty listing.
TEST_F(HsmExporterTest, SingleSummaryFieldGetsPaddingTopAndEmptyReportIsWhole) {
  KEL_HsmReport report(&product_, &user_);
  report.GetResults()->AddField("Date", "x");
  KEL_HsmExporter html;
  ASSERT_EQ(Run(&html, &report, KEL_HSM_EXPORT_HTML, dir_ / "e.html"), 1u);
  const std::string page = ReadFile(dir_ / "e.html");
  EXPECT_NE(page.find("<tr><td style='padding-top: 10px;'>Date</td><td style='padding-top: "
                      "10px;'>x</td></tr>"),
            std::string::npos);
  // With no entries, two empty rows follow the header, where a filled table has one after its last
  // entry.
  EXPECT_NE(page.find("<tr><th>Action</th><th>File Name</th></tr>\n<tr><td></td></tr>\n"
                      "<tr><td></td></tr>\n</table>"),
            std::string::npos);
  KEL_HsmExporter text;
  ASSERT_EQ(Run(&text, &report, KEL_HSM_EXPORT_TEXT, dir_ / "e.txt"), 1u);
  EXPECT_EQ(ReadFile(dir_ / "e.txt"),
            "Quorix File Organizing Preview\n" + std::string(KEL_TEXT_NAMES_NOTE) +
                "\n\nSummary:\n\n" + Pad("Date", 16) +
                " x\n\nFile Organizing Actions:\n\n");
  // No entry is there to move the progress along, yet a finished export must still read 100.
  EXPECT_EQ(text.GetProgress(), 100u);
}

TEST_F(HsmExporterTest, FailuresLeaveTheTargetAsItWas) {
  KEL_HsmReport report(&product_, &user_);
  Fill(&report);
  struct Case {
    const char* name;
    uint32_t type;
    bool injectWrite;
  };
  // Types 0, 1 and 2 are the HTML, text and CSV writers; 7 is no known type and has to fail
  // without any injected fault.
  for (const Case& c : {Case{"html write", 0, true}, Case{"text write", 1, true},
                        Case{"csv write", 2, true}, Case{"bad type", 7, false}}) {
    SCOPED_TRACE(c.name);
    const std::string target = dir_.WriteFile("keep.txt", "old content\n");
    ReportCapture capture;
    // Armed after WriteFile has made the target, so the fault meets the exporter's writes and not
    // the test's own. It is disarmed before the next pass writes the file again.
    if (c.injectWrite) KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC, 1000);
    KEL_HsmExporter exporter;
    EXPECT_EQ(Run(&exporter, &report, c.type, target), 0u);
    KEL_FaultDisarmAll();
    EXPECT_EQ(exporter.GetStatusString(), "Operation Failed");
    EXPECT_EQ(exporter.GetProgress(), 0u);
    // The report status reads 5 after a failure, against 1 after success and 3 before any export.
    EXPECT_EQ(exporter.GetRepStatus(), 5u);
    EXPECT_EQ(ReadFile(target), "old content\n");
    // A listing with just the target also proves that no partial or temporary file stayed behind.
    EXPECT_EQ(qrxtest::ListDir(dir_.path()), std::vector<std::string>{"keep.txt"});
    if (!c.injectWrite) {
      EXPECT_TRUE(capture.Has("KEL_HsmExporter: invalid report type - 7"));
    }
  }
  // A folder that does not exist: nothing is made.
  ReportCapture capture;
  KEL_HsmExporter exporter;
  EXPECT_EQ(Run(&exporter, &report, 1, dir_ / "none/out.txt"), 0u);
  EXPECT_TRUE(capture.HasSubstring("Cannot create output file - "));
}

TEST_F(HsmExporterTest, OneExportPerExporter) {
  KEL_HsmReport report(&product_, &user_);
  Fill(&report);
  KEL_HsmExporter exporter;
  EXPECT_EQ(exporter.GetProcessStatus(), 10u);
  EXPECT_EQ(exporter.GetRepStatus(), 3u);
  ASSERT_EQ(Run(&exporter, &report, KEL_HSM_EXPORT_TEXT, dir_ / "a.txt"), 1u);
  ReportCapture capture;
  // The first export has already ended, since Run returns at its end, yet the exporter still
  // refuses: one object serves one export, and the message says "running" even so.
  EXPECT_EQ(exporter.StartExport(&report, KEL_HSM_EXPORT_TEXT, (dir_ / "b.txt").c_str()), 0);
  EXPECT_TRUE(capture.Has("KEL_HsmExporter::StartExport: export manager is already running."));
  // The refused call must not disturb the result of the first export, nor create b.txt.
  EXPECT_EQ(exporter.GetProcessStatus(), 1u);
  EXPECT_EQ(qrxtest::ListDir(dir_.path()), std::vector<std::string>{"a.txt"});
}

// A stop ends the listing after the entry being written and fails the
// export: the target keeps its old bytes and no temporary file is left.
TEST_F(HsmExporterTest, StoppedListingKeepsTheOldFile) {
  KEL_HsmReport report(&product_, &user_);
  for (int i = 0; i < 8; ++i) Add(&report, "/in", "f" + std::to_string(i), 1);
  // Pass 0 uses the HTML writer; passes 1 and 2 use the text writer with its flag at 0 for text
  // and 1 for CSV.
  for (int csv = 0; csv < 3; ++csv) {
    SCOPED_TRACE(csv);
    StopReporter reporter;
    reporter.stopAt = 50;
    const std::string path = dir_.WriteFile("stop" + std::to_string(csv), "old report\n");
    int ok = 0;
    if (csv == 0) {
      KEL_HsmExporterHtml writer(&reporter);
      ok = writer.Export(&report, path.c_str());
    } else {
      KEL_HsmExporterText writer(&reporter, csv - 1);
      ok = writer.Export(&report, path.c_str());
    }
    EXPECT_EQ(ok, 0);
    // Eight entries give whole percentages rounded down: 100/8 is 12, 200/8 is 25, 300/8 is 37 and
    // 400/8 is 50. The stop at 50 therefore ends the listing after the fourth entry, and no
    // further progress may be reported.
    EXPECT_EQ(reporter.progress, (std::vector<uint32_t>{12, 25, 37, 50}));
    EXPECT_EQ(ReadFile(path), "old report\n");
  }
  EXPECT_EQ(qrxtest::ListDir(dir_.path()).size(), 3u);  // no temporary file left
}

// A stop asked mid-export (the progress dialog's Stop, or the destructor
// of a running exporter): the file at the target keeps its old bytes, the
// export reads as canceled, and no temporary file is left beside it.
TEST_F(HsmExporterTest, StoppedMidExportKeepsTheOldFile) {
  KEL_HsmReport report(&product_, &user_);
  // The report must be large enough that the export is still writing when the stop arrives 5 ms
  // later; a listing that finished sooner would end as completed and fail the checks below.
  for (int i = 0; i < 200000; ++i) Add(&report, "/in/folder", "file-" + std::to_string(i), 1);
  const std::string path = dir_.WriteFile("big.html", "old report\n");
  {
    // The inner scope destroys the exporter before the target and the folder are examined.
    KEL_HsmExporter exporter;
    ASSERT_EQ(exporter.StartExport(&report, KEL_HSM_EXPORT_HTML, path.c_str()), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    exporter.GetStopRequest()->Set();  // what the progress dialog's Stop does
    EXPECT_TRUE(qrxtest::WaitForEnd(&exporter));
    EXPECT_EQ(exporter.GetProcessStatus(), 0u);
    // The text separates a stop from an error, which reads "Operation Failed".
    EXPECT_EQ(exporter.GetStatusString(), "Operation Canceled");
  }
  EXPECT_EQ(ReadFile(path), "old report\n");
  EXPECT_EQ(qrxtest::ListDir(dir_.path()), std::vector<std::string>{"big.html"});
}

}  // namespace
