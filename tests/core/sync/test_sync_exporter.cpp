// The synchronisation preview exporters: the HTML, text and CSV documents
// of a report whose names break documents, an empty report, failures that
// leave the target as it was, a stopped listing and the exporter thread's
// states.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/sync/KEL_SyncExporter.h"
#include "core/sync/KEL_SyncReport.h"
#include "platform/config/KEL_ConfigObj.h"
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

// Builds synchronisation reports from hand-made actions and compares the documents that the
// exporters write, whole for text and CSV, in its fixed parts for HTML. The fixture's Add makes
// one action, Fill a set of awkward ones shared by several tests, and Run carries out one export
// on a fresh exporter. Later tests make exports fail or stop and check that the target keeps its
// old bytes and that its folder holds no other file. An exporter serves one export, so a new one
// is made for each document.
const std::string kScript = "<script>alert(1)</script>.txt";
// Holds both kinds of quotes and a comma, so it tests the quoting of CSV cells as well as the
// entities in HTML.
const std::string kQuote = "say \"hi\", 'you'";
// Two bytes of UTF-8 for one letter. The hex escape ends before the "v" because that is no hex
// digit.
const std::string kNaive = "na\xC3\xAFve";

class SyncExporterTest : public ::testing::Test {
 protected:
  // Faults are armed outside any object of the test, so they are cleared here even when a test
  // ends early through an ASSERT.
  void TearDown() override { KEL_FaultDisarmAll(); }

  // A null folder becomes the id -1, meaning none, and an empty name is left unset, as for the
  // folder actions. The action is returned so that a caller can still alter it after it has been
  // added, which Fill does.
  tagKEL_SYNC_ACTION* Add(KEL_SyncReport* report, uint32_t type, const char* source,
                          const char* dest, const std::string& name, int gz = 0) {
    tagKEL_SYNC_ACTION* a = report->NewAction();
    EXPECT_NE(a, nullptr);
    a->type = type;
    a->selected = 1;
    a->sourceId = source ? static_cast<int32_t>(report->GetPathId(source)) : -1;
    a->destId = dest ? static_cast<int32_t>(report->GetPathId(dest)) : -1;
    a->gz = gz;
    if (!name.empty()) {
      EXPECT_EQ(report->SetActionName(a, name.data(), name.size()), 1);
    }
    report->AddAction(a);
    return a;
  }

  // Every type, names that break documents, the root folder, a compressed
  // copy and an action whose folder the path table does not know.
  void Fill(KEL_SyncReport* report) {
    // Carries markup characters so that the escaping of the title is tested too.
    report->SetReportTitle("Sync <b>&</b>");
    report->GetResults()->AddField("Date", "15/Dec/2026");
    // Plain text for the summary; it is not worked out from the actions, so it need not agree with
    // their number.
    report->GetResults()->AddField("Total Files", "7");
    // Types as the documents show them: 1 copies source to destination, 2 the other way, 3 creates
    // the source folder, 4 the destination folder, 6 and 8 delete at the destination. Types 0, 5
    // and 7 give no entry in the text and CSV lists. Changing this list means changing the
    // expected documents of three tests.
    Add(report, 1, "/src", "/dst", kScript);
    Add(report, 2, "/src/a&b", "/dst/a&b", "x.txt");
    Add(report, 1, "/src", "/dst", "comma,name", 1);
    Add(report, 0, nullptr, nullptr, "");
    Add(report, 3, "/src/new dir", "/dst/new dir", "");
    Add(report, 4, ("/src/" + kNaive).c_str(), ("/dst/" + kNaive).c_str(), "");
    Add(report, 5, "/src", nullptr, "gone");
    Add(report, 6, nullptr, "/", kQuote);
    Add(report, 7, nullptr, nullptr, "");
    Add(report, 8, nullptr, "/dst/old", "");
    tagKEL_SYNC_ACTION* lost = Add(report, 6, nullptr, "/dst", "lost.txt");
    // Set after the add, because GetPathId would hand out an id that the table knows. The
    // documents then show the bare name "lost.txt" without a folder.
    lost->destId = 999;
  }

  static uint32_t Run(KEL_SyncExporter* exporter, KEL_SyncReport* report, uint32_t type,
                      const std::string& path) {
    return RunExport(exporter, report, type, path);
  }

  // user_ is built from the address of product_. Members are initialised in the order of their
  // declaration, so product_ has to stay first.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  TempDir dir_;
};

TEST_F(SyncExporterTest, TextDocumentListsEveryActionWhole) {
  KEL_SyncReport report(&product_, &user_);
  Fill(&report);
  KEL_SyncExporter exporter;
  ASSERT_EQ(Run(&exporter, &report, KEL_SYNC_EXPORT_TEXT, dir_ / "out.txt"), 1u);
  // Eleven actions give eight lines, as types 0, 5 and 7 are left out. A line for type 2 keeps the
  // source on the left and turns the arrow. The root folder "/" joined with a name gives one slash
  // and not two, and the compressed copy looks like any other.
  const std::string expected =
      "Sync <b>&</b>\n" + std::string(KEL_TEXT_NAMES_NOTE) + "\n\nSummary:\n\n" + Pad("Date") + " 15/Dec/2026\n" + Pad("Total Files") +
      " 7\n\n" +
      Pad("Copy:") + " /src/" + kScript + " --> /dst/" + kScript + "\n" +
      Pad("Copy:") + " /src/a&b/x.txt <-- /dst/a&b/x.txt\n" +
      Pad("Copy:") + " /src/comma,name --> /dst/comma,name\n" +
      Pad("Create:") + " /src/new dir\n" +
      Pad("Create:") + " /dst/" + kNaive + "\n" +
      Pad("Delete:") + " /" + kQuote + "\n" +
      Pad("Delete:") + " /dst/old\n" +
      Pad("Delete:") + " lost.txt\n";
  // The whole file is compared, so an extra blank line or a changed label fails here.
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), expected);
  EXPECT_EQ(exporter.GetProgress(), 100u);
  EXPECT_EQ(exporter.GetStatusString(), "Operation Successfully Completed");
  EXPECT_EQ(exporter.GetRepStatus(), 1u);
}

TEST_F(SyncExporterTest, CsvReadsBackFieldByField) {
  KEL_SyncReport report(&product_, &user_);
  Fill(&report);
  // A long path stays whole: no line is ever cut.
  const std::string deep = "/dst/" + std::string(5000, 'd');
  Add(&report, 8, nullptr, deep.c_str(), "");
  KEL_SyncExporter exporter;
  ASSERT_EQ(Run(&exporter, &report, KEL_SYNC_EXPORT_CSV, dir_ / "out.csv"), 1u);
  // The rows are compared after parsing, so quoting is proved by the way back: kQuote with its
  // comma and quotes has to return as one cell. Blank lines read as a row with one empty cell.
  // Unlike the text document, no note about names follows the title.
  const std::vector<std::vector<std::string>> expected = {
      {"Sync <b>&</b>"},
      {""},
      {"Summary:"},
      {""},
      {"Date", "15/Dec/2026"},
      {"Total Files", "7"},
      {""},
      // The arrow's leading "-" is guarded like any cell's.
      {"Copy:", "/src/" + kScript, "'-->", "/dst/" + kScript},
      {"Copy:", "/src/a&b/x.txt", "<--", "/dst/a&b/x.txt"},
      {"Copy:", "/src/comma,name", "'-->", "/dst/comma,name"},
      {"Create:", "/src/new dir"},
      {"Create:", "/dst/" + kNaive},
      {"Delete:", "/" + kQuote},
      {"Delete:", "/dst/old"},
      {"Delete:", "lost.txt"},
      {"Delete:", deep},
  };
  EXPECT_EQ(ParseCsv(ReadFile(dir_ / "out.csv")), expected);
}

TEST_F(SyncExporterTest, HtmlEscapesEverythingAndShortensPathsForTheTable) {
  KEL_SyncReport report(&product_, &user_);
  Fill(&report);
  KEL_SyncExporter exporter;
  ASSERT_EQ(Run(&exporter, &report, KEL_SYNC_EXPORT_HTML, dir_ / "out.html"), 1u);
  const std::string html = ReadFile(dir_ / "out.html");
  const std::string head =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
      "\"http://www.w3.org/TR/html4/loose.dtd\">\n<html>\n<head>\n"
      "<title>Quorix File Sync Preview Report</title>\n"
      "<meta http-equiv='Content-Type' content='text/html; charset=utf-8'>\n";
  // The start and the end of the page are compared exactly, and one style rule is looked up in
  // between, so other style rules can change without breaking this test.
  EXPECT_EQ(html.substr(0, head.size()), head);
  EXPECT_NE(html.find("table.actions { width: 1024px;"), std::string::npos);
  // The first summary row carries the top padding and the last one the bottom padding. Types 0, 5
  // and 7 leave a bare newline in the table where text and CSV have nothing. Create rows fill both
  // path cells, while delete rows leave source and direction empty.
  const std::string body =
      "<body>\n<center>\n"
      "<div class='caption'>Sync &lt;b&gt;&amp;&lt;/b&gt;</div>\n"
      "<table class='summary' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>\n"
      "<tr><td style='padding-top: 10px;'>Date</td><td style='padding-top: "
      "10px;'>15/Dec/2026</td></tr>\n"
      "<tr><td style='padding-bottom: 10px;'>Total Files</td><td style='padding-bottom: "
      "10px;'>7</td></tr>\n"
      "<tr><td></td><td></td></tr>\n</table>\n"
      "<div class='caption'>File Synchronization Actions</div>\n"
      "<table class='actions' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>\n"
      "<tr><th>Action</th><th>Source</th><th>Direction</th><th>Destination</th></tr>\n"
      "<tr><td></td></tr>\n"
      "<tr><td>Copy</td><td>/src/&lt;script&gt;alert(1)&lt;/script&gt;.txt</td><td>--&#062;"
      "</td><td>/dst/&lt;script&gt;alert(1)&lt;/script&gt;.txt</td></tr>\n"
      "<tr><td>Copy</td><td>/src/a&amp;b/x.txt</td><td>--&#060;</td><td>/dst/a&amp;b/x.txt"
      "</td></tr>\n"
      "<tr><td>Copy</td><td>/src/comma,name</td><td>--&#062;</td><td>/dst/comma,name</td></tr>\n"
      "\n"
      "<tr><td>Create</td><td>/src/new dir</td><td>--&#060;</td><td>/dst/new dir</td></tr>\n"
      "<tr><td>Create</td><td>/src/" + kNaive + "</td><td>--&#062;</td><td>/dst/" + kNaive +
      "</td></tr>\n"
      "\n"
      "<tr><td>Delete</td><td></td><td></td><td>/say &quot;hi&quot;, &#39;you&#39;</td></tr>\n"
      "\n"
      "<tr><td>Delete</td><td></td><td></td><td>/dst/old</td></tr>\n"
      "<tr><td>Delete</td><td></td><td></td><td>lost.txt</td></tr>\n"
      "<tr><td></td></tr>\n</table>\n</center>\n</body>\n</html>\n";
  ASSERT_GE(html.size(), body.size());
  // Compares the tail of the page, which also proves that nothing follows the closing tag. The
  // ASSERT before it keeps the subtraction from wrapping around on a short page.
  EXPECT_EQ(html.substr(html.size() - body.size()), body);
  // Searches the whole page, so a raw name in the head would be found as well.
  EXPECT_EQ(html.find("<script>"), std::string::npos);

  // A long path is shortened to 60 characters in its cell, then escaped.
  KEL_SyncReport longer(&product_, &user_);
  // 5 + 100 + 5 = 110 characters, well over the limit, with an "&" near the end.
  const std::string deep = "/dst/" + std::string(100, 'd') + "/&end";
  Add(&longer, 8, nullptr, deep.c_str(), "");
  KEL_SyncExporter second;
  ASSERT_EQ(Run(&second, &longer, KEL_SYNC_EXPORT_HTML, dir_ / "long.html"), 1u);
  const std::string page = ReadFile(dir_ / "long.html");
  // Of 60 characters ten go to "/dst/" and "/&end", so at most 50 times "d" can remain and a run
  // of 60 proves that nothing was cut. The checks below ask for both ends and the dots between
  // them without fixing the exact split.
  EXPECT_EQ(page.find(std::string(60, 'd')), std::string::npos);
  EXPECT_NE(page.find("<td>/dst/ddd"), std::string::npos);
  EXPECT_NE(page.find("ddd...ddd"), std::string::npos);
  // The "&" survives as a whole entity. Escaping before shortening would count the entity's
  // characters and could cut through one.
  EXPECT_NE(page.find("ddd/&amp;end</td></tr>"), std::string::npos);
}

TEST_F(SyncExporterTest, EmptyListAndSingleSummaryField) {
  KEL_SyncReport report(&product_, &user_);
  // No title is set, so the text document below shows the default one.
  report.GetResults()->AddField("Date", "x");
  KEL_SyncExporter html;
  ASSERT_EQ(Run(&html, &report, KEL_SYNC_EXPORT_HTML, dir_ / "e.html"), 1u);
  const std::string page = ReadFile(dir_ / "e.html");
  // A single field is first and last at once; it gets the top padding and no bottom padding.
  EXPECT_NE(page.find("<tr><td style='padding-top: 10px;'>Date</td><td style='padding-top: "
                      "10px;'>x</td></tr>\n<tr><td></td><td></td></tr>"),
            std::string::npos);
  // The two empty rows that otherwise enclose the actions stand directly after one another.
  EXPECT_NE(page.find("<tr><th>Action</th><th>Source</th><th>Direction</th><th>Destination</th>"
                      "</tr>\n<tr><td></td></tr>\n<tr><td></td></tr>\n</table>\n</center>"),
            std::string::npos);
  // There is no action to move the progress forward, yet it has to end at 100.
  EXPECT_EQ(html.GetProgress(), 100u);
  KEL_SyncExporter text;
  ASSERT_EQ(Run(&text, &report, KEL_SYNC_EXPORT_TEXT, dir_ / "e.txt"), 1u);
  EXPECT_EQ(ReadFile(dir_ / "e.txt"),
            "Quorix File Synchronization Preview\n" + std::string(KEL_TEXT_NAMES_NOTE) +
                "\n\nSummary:\n\n" + Pad("Date") + " x\n\n");
  EXPECT_EQ(text.GetProgress(), 100u);
}

TEST_F(SyncExporterTest, FailuresLeaveTheTargetAsItWas) {
  KEL_SyncReport report(&product_, &user_);
  Fill(&report);
  struct Case {
    const char* name;
    uint32_t type;
    bool injectWrite;
  };
  // Types 0, 1 and 2 are HTML, text and CSV; 3 lies just past them and is refused by the exporter
  // itself, so that case needs no injected fault.
  for (const Case& c : {Case{"html write", 0, true}, Case{"text write", 1, true},
                        Case{"csv write", 2, true}, Case{"bad type", 3, false}}) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, and before the fault is armed, so that the setup is not hit by
    // it.
    const std::string target = dir_.WriteFile("keep.txt", "old content\n");
    ReportCapture capture;
    // Makes writing fail as on a full disk.
    if (c.injectWrite) KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC, 1000);
    KEL_SyncExporter exporter;
    EXPECT_EQ(Run(&exporter, &report, c.type, target), 0u);
    // Disarmed straight after the run, before the checks and before the next case writes its file.
    KEL_FaultDisarmAll();
    EXPECT_EQ(exporter.GetStatusString(), "Operation Failed");
    // A failed export goes back to 0 instead of staying at the point it had reached.
    EXPECT_EQ(exporter.GetProgress(), 0u);
    EXPECT_EQ(exporter.GetRepStatus(), 5u);
    EXPECT_EQ(ReadFile(target), "old content\n");
    // The old file alone in the folder shows that a failed export leaves no partial or temporary
    // file beside it.
    EXPECT_EQ(qrxtest::ListDir(dir_.path()), std::vector<std::string>{"keep.txt"});
    if (!c.injectWrite) {
      EXPECT_TRUE(capture.Has("KEL_SyncExporter: invalid report type - 3"));
    }
  }
  // A folder that does not exist: nothing is made.
  ReportCapture capture;
  KEL_SyncExporter exporter;
  EXPECT_EQ(Run(&exporter, &report, 1, dir_ / "none/out.txt"), 0u);
  EXPECT_TRUE(capture.HasSubstring("Cannot create output file - "));
  // "none" is absent from the listing, so the exporter did not create the folder on its own.
  EXPECT_EQ(qrxtest::ListDir(dir_.path()), std::vector<std::string>{"keep.txt"});
}

TEST_F(SyncExporterTest, OneExportPerExporter) {
  KEL_SyncReport report(&product_, &user_);
  Fill(&report);
  KEL_SyncExporter exporter;
  // The values before a start: process status 10 and report status 3. After a good run the process
  // status is 1.
  EXPECT_EQ(exporter.GetProcessStatus(), 10u);
  EXPECT_EQ(exporter.GetRepStatus(), 3u);
  EXPECT_STREQ(exporter.GetOperationName(), "Export");
  ASSERT_EQ(Run(&exporter, &report, KEL_SYNC_EXPORT_TEXT, dir_ / "a.txt"), 1u);
  ReportCapture capture;
  // The first export has already ended, and the second start is refused all the same. The status
  // of the first run stays readable and b.txt is not created.
  EXPECT_EQ(exporter.StartExport(&report, KEL_SYNC_EXPORT_TEXT, (dir_ / "b.txt").c_str()), 0);
  EXPECT_TRUE(capture.Has("KEL_SyncExporter::StartExport: export manager is already running."));
  EXPECT_EQ(exporter.GetProcessStatus(), 1u);
  EXPECT_EQ(qrxtest::ListDir(dir_.path()), std::vector<std::string>{"a.txt"});
}

// A stop ends the listing after the action being written and fails the
// export: the target keeps its old bytes and no temporary file is left.
TEST_F(SyncExporterTest, StoppedListingKeepsTheOldFile) {
  KEL_SyncReport report(&product_, &user_);
  for (int i = 0; i < 8; ++i) Add(&report, 6, nullptr, "/in", "f" + std::to_string(i));
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    StopReporter reporter;
    // Eight actions make the percentages predictable, and 50 is reached after the fourth.
    reporter.stopAt = 50;
    const std::string path = dir_.WriteFile("stop" + std::to_string(kind), "old report\n");
    int ok = 0;
    if (kind == 0) {
      // The writers are called directly, without the exporter and its thread, so the point of the
      // stop is the same on each run.
      KEL_SyncExporterHtml writer(&reporter);
      ok = writer.Export(&report, path.c_str());
    } else {
      // Kinds 1 and 2 use the same writer class with 0 and 1 as its second argument.
      KEL_SyncExporterText writer(&reporter, kind - 1);
      ok = writer.Export(&report, path.c_str());
    }
    EXPECT_EQ(ok, 0);
    // Whole-number percentages of eight actions: 100/8 gives 12, 200/8 gives 25, 300/8 gives 37
    // and 400/8 gives 50. No fifth value may follow.
    EXPECT_EQ(reporter.progress, (std::vector<uint32_t>{12, 25, 37, 50}));
    EXPECT_EQ(ReadFile(path), "old report\n");
  }
  // One target per kind, stop0 to stop2, all kept until the end.
  EXPECT_EQ(qrxtest::ListDir(dir_.path()).size(), 3u);  // no temporary file left
}

// A stop asked mid-export (the progress dialog's Stop, or the destructor
// of a running exporter): the file at the target keeps its old bytes, the
// export reads as canceled, and no temporary file is left beside it.
TEST_F(SyncExporterTest, StoppedMidExportKeepsTheOldFile) {
  KEL_SyncReport report(&product_, &user_);
  // The list has to be long enough that the export is still running when the stop is set after 5
  // milliseconds. With a short list it could finish first and replace the target, and the checks
  // below would fail.
  for (int i = 0; i < 200000; ++i) Add(&report, 1, "/in/folder", "/out/folder", "file-" + std::to_string(i));
  const std::string path = dir_.WriteFile("big.html", "old report\n");
  {
    KEL_SyncExporter exporter;
    ASSERT_EQ(exporter.StartExport(&report, KEL_SYNC_EXPORT_HTML, path.c_str()), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    exporter.GetStopRequest()->Set();  // what the progress dialog's Stop does
    EXPECT_TRUE(qrxtest::WaitForEnd(&exporter));
    // A canceled export ends with process status 0, as a failed one does; the status text tells
    // the two apart.
    EXPECT_EQ(exporter.GetProcessStatus(), 0u);
    EXPECT_EQ(exporter.GetStatusString(), "Operation Canceled");
  }
  EXPECT_EQ(ReadFile(path), "old report\n");
  EXPECT_EQ(qrxtest::ListDir(dir_.path()), std::vector<std::string>{"big.html"});
}

}  // namespace
