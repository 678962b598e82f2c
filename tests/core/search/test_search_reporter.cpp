// The search reporter and its four exporters, into files and string lists:
// document shapes, path shortening, stops, failures over existing files and
// escaping.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_StringList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/search/KEL_SearchExporter.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/search/KEL_SearchReport.h"
#include "core/search/KEL_SearchReporter.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Event.h"
#include "platform/text/KEL_DisplayText.h"
#include "tests/core/search/SearchRunFixture.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

using qrxtest::ReadFile;
using qrxtest::ReportCapture;
using qrxtest::TempDir;

namespace {

// Exports an in-memory report through StartExport, into a KEL_StringList and into a file, and
// compares the outcome line by line. Results go in through Add, and Summarise comes before an
// export because the title and summary rows are read from the report. ToList and ToFile expect the
// run to complete, while the tests of stops and failures drive a reporter themselves and check
// that the target kept its bytes. The lines are compared as plain vectors, so one set of expected
// rows serves both kinds of target.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // Text after the last break is a line of its own, but a closing break adds none: "a\nb" and
  // "a\nb\n" both give two lines, and empty text gives none.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Gives a list export the same shape as a file split at its breaks. An entry holding a raw line
// break would stay one element here and become two in the file, so comparing the two forms shows
// it.
std::vector<std::string> Lines(const KEL_StringList& list) {
  std::vector<std::string> lines;
  for (uint32_t i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetString(i));
  return lines;
}

// Compares whole lines, so the padding between columns has to match as well; a fragment of a row
// is not found.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

class SearchExport : public ::testing::Test {
 protected:
  // A test that leaves early through an ASSERT skips its own disarm, and the armed fault would
  // then hit the next test.
  void TearDown() override { KEL_FaultDisarmAll(); }

  // Adds a result in `dir` as a run would have found it.
  void Add(const std::string& folder, const char* name, uint64_t size) {
    // The result carries its folder as an id, which has to come from this report's own path hash
    // for the exporters to find the path again.
    const uint32_t id = report.GetPathHash()->GetPathId(folder.c_str());
    // Single-digit day, hour, minute and second, so that the expected 07/Mar/2026 and 09:05:02
    // also prove the zero padding.
    const tagKEL_DATE_TIME modified{2026, 3, 7, 9, 5, 2};
    ASSERT_EQ(report.GetFilePool()->AddResult(report.GetMemPool(), name, "owner", id, size,
                                              &modified),
              1);
  }
  // The operation is gone when this returns, and the exports get the report alone. Call it again
  // after changing anything that the summary shows.
  void Summarise() {
    KEL_SearchOperation op(&user);
    op.SetReportTitle("Weekly <b>search</b>");
    op.SetMaxResult(100000);
    ASSERT_EQ(report.UpdateResults(&op, 10, 2048, 1500, 6.5), 1);
  }
  std::vector<std::string> ToList(uint32_t type, KEL_SearchReporter* reporter = nullptr) {
    KEL_SearchReporter own;
    // A fresh reporter by default, since one that has already run answers a second StartExport
    // with 0.
    if (!reporter) reporter = &own;
    KEL_StringList list;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(reporter->StartExport(&report, type, &list), 1);
    // StartExport returning 1 does not mean the export worked. The outcome is known only at the
    // end of the run, so the list is read after this line.
    EXPECT_EQ(qrxtest::EndStatus(reporter), KEL_STATE_COMPLETED);
    return Lines(list);
  }
  std::vector<std::string> ToFile(uint32_t type, const std::string& path) {
    KEL_SearchReporter reporter;
    EXPECT_EQ(reporter.StartExport(&report, type, path.c_str()), 1);
    EXPECT_EQ(qrxtest::EndStatus(&reporter), KEL_STATE_COMPLETED);
    return Lines(ReadFile(path));
  }
  // The summary rows as the text document writes them.
  std::vector<std::string> TextSummary() {
    std::vector<std::string> rows;
    const KEL_ConfigObj* results = report.GetResults();
    for (size_t i = 0; i < results->GetFieldCount(); ++i) {
      KEL_Field* field = nullptr;
      if (!results->GetFieldByIndex(i, &field)) continue;
      char line[512];
      // The name is padded to 16 characters and never cut: "Results" gets nine blanks and the
      // separating one, while a longer name is followed by a single blank.
      std::snprintf(line, sizeof line, "%-16s %s", field->GetName(), field->GetText().c_str());
      rows.push_back(line);
    }
    return rows;
  }

  TempDir dir;
  KEL_QuorConfigUser user{nullptr};
  // Declared after user because it takes its address: members are built in this order and
  // destroyed in reverse, so user outlives the report.
  KEL_SearchReport report{nullptr, &user};
};

TEST_F(SearchExport, AnEmptyReportHasTheSummaryAndNoResults) {
  Summarise();
  std::vector<std::string> want = {"Weekly <b>search</b>", KEL_TEXT_NAMES_NOTE, "", "Summary:", ""};
  for (const std::string& row : TextSummary()) want.push_back(row);
  // Two blank lines close the summary and one follows the heading. Lines drops only the final
  // break, so the last empty entry stands for a real blank line at the end of the document.
  for (const char* tail : {"", "", "Results:", ""}) want.push_back(tail);
  EXPECT_EQ(ToList(1), want);
  EXPECT_EQ(ToFile(1, dir / "empty.txt"), want);
  // Type 5 writes bare paths with no title or summary, so a report without results gives no line
  // at all.
  EXPECT_TRUE(ToList(5).empty());
  EXPECT_TRUE(ToFile(5, dir / "empty.lst").empty());
  EXPECT_EQ(ReadFile(dir / "empty.lst"), "");
  const std::vector<std::string> html = ToList(0);
  EXPECT_EQ(html.back(), "</html>");
  EXPECT_TRUE(Has(html, "<title>Weekly &lt;b&gt;search&lt;/b&gt;</title>"));
  EXPECT_TRUE(Has(html, "<tr><td style='padding-bottom: 10px;'>File Filter Active</td><td "
                        "style='padding-bottom: 10px;'>No</td></tr>"));
}

TEST_F(SearchExport, ACompressedExportIsAGzipFile) {
  Add("/data", "a.txt", 1);
  Summarise();
  KEL_SearchReporter reporter;
  reporter.SetCompress(1);
  const std::string path = dir / "out.txt.gz";
  ASSERT_EQ(reporter.StartExport(&report, 1, path.c_str()), 1);
  ASSERT_EQ(qrxtest::EndStatus(&reporter), KEL_STATE_COMPLETED);
  const std::string bytes = ReadFile(path);
  // Guards the two index accesses below, which would read past the end of an empty file.
  ASSERT_GE(bytes.size(), 2u);
  // The two bytes every gzip stream starts with. The cast is needed where char is signed: 0x8b
  // would otherwise compare as -117.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x8b);
  const std::vector<std::string> lines = qrxtest::ProgramLines({"gzip", "-dc", path});
  // Each of the first three columns fills 17 characters: "1 Byte" is six and gets eleven blanks.
  EXPECT_TRUE(Has(lines, "1 Byte           07/Mar/2026      09:05:02         /data/a.txt"));
}

TEST_F(SearchExport, FourFormatsIntoFilesAndListsWithLongPathsShortenedInHtmlOnly) {
  const std::string longDir = "/data/" + std::string(100, 'd');
  // The comma and quotes make CSV quote the field and double its quotes, and HTML write &quot;.
  // The size is 1536 / 1024 = 1.50 KB.
  Add("/data", "a, \"quoted\".txt", 1536);
  Add(longDir, "long.txt", 7);
  Summarise();
  // 6 + 100 characters of folder and 9 of "/long.txt" make 115, which is over the limit of 90 used
  // for the short form.
  const std::string longPath = longDir + "/long.txt";
  const std::string shortened = KEL_BuildShortName(longPath, 90);
  // If both forms were equal, the check that the other formats never show the short one would
  // contradict the rows expected of them.
  ASSERT_LT(shortened.size(), longPath.size());

  struct Format {
    uint32_t type;
    const char* ext;
    std::vector<std::string> rows;  // lines that must be there
  };
  // Date and time share one cell in HTML but are separate columns in text and CSV. CSV leaves the
  // long path unquoted, as it holds neither comma nor quote.
  const std::vector<Format> formats = {
      {0, "html",
       {"<tr><td>1.50 KB</td><td>07/Mar/2026 09:05:02</td><td>/data/a, &quot;quoted&quot;.txt</td></tr>",
        "<tr><td>7 Bytes</td><td>07/Mar/2026 09:05:02</td><td>" + shortened + "</td></tr>",
        "</table>", "</center>", "</body>", "</html>"}},
      {1, "txt",
       {"1.50 KB          07/Mar/2026      09:05:02         /data/a, \"quoted\".txt",
        "7 Bytes          07/Mar/2026      09:05:02         " + longPath}},
      {2, "csv",
       {"1.50 KB,07/Mar/2026,09:05:02,\"/data/a, \"\"quoted\"\".txt\"",
        "7 Bytes,07/Mar/2026,09:05:02," + longPath, "Results,2"}},
      {5, "lst", {"/data/a, \"quoted\".txt", longPath}},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.type);
    const std::vector<std::string> list = ToList(f.type);
    const std::vector<std::string> file = ToFile(f.type, dir / ("out." + std::string(f.ext)));
    EXPECT_EQ(list, file);
    for (const std::string& row : f.rows) EXPECT_TRUE(Has(list, row)) << row;
    if (f.type == 5) {
      EXPECT_EQ(list.size(), 2u);
    }
    if (f.type != 0) {
      EXPECT_FALSE(Has(list, shortened)) << "only HTML shortens";
    }
  }
}

// Asks the listing to stop once it has written two results.
class StoppingReporter : public KEL_SearchReporter {
 public:
  // Setting the event inside the poll puts the stop at a fixed point, with no second thread and no
  // timing. The first poll hands it out clear, the second and later ones set.
  KEL_Event* GetStopEvent() override {
    if (++m_polls >= 2) m_stop.Set();
    return &m_stop;
  }

 private:
  int m_polls = 0;
  KEL_Event m_stop{1, 0};
};

// A stop mid-listing ends the export canceled: the file already at the
// target keeps its bytes, in every format.
TEST_F(SearchExport, AStopMidListingKeepsTheOldFileAndReadsAsCanceled) {
  for (int i = 0; i < 10; ++i) Add("/data", ("f" + std::to_string(i) + ".txt").c_str(), 1);
  Summarise();
  for (uint32_t type : {0u, 1u, 2u, 5u}) {
    SCOPED_TRACE(type);
    StoppingReporter reporter;
    const std::string path = dir.WriteFile("stopped" + std::to_string(type), "old\n");
    ASSERT_EQ(reporter.StartExport(&report, type, path.c_str()), 1);
    // A canceled export ends in the same state as a failed one; only the status text tells them
    // apart.
    EXPECT_EQ(qrxtest::EndStatus(&reporter), KEL_STATE_FAILED);
    EXPECT_EQ(reporter.GetStatusString(), "Operation Canceled");
    EXPECT_EQ(ReadFile(path), "old\n");
  }
  // One target per format makes four files, so a leftover temporary file would be a fifth.
  EXPECT_EQ(qrxtest::ListDir(dir.path()).size(), 4u) << "no temporary file left";
}

TEST_F(SearchExport, AFailedExportLeavesAnExistingFileAsItWas) {
  Add("/data", "a.txt", 1);
  Summarise();
  ReportCapture reports;
  const std::string path = dir.WriteFile("kept.html", "the user's own file\n");
  {
    KEL_SearchReporter reporter;
    // The first write of the export fails as on a full disk. StartExport still returns 1, and the
    // failure appears only in the end status.
    KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC, 0);
    ASSERT_EQ(reporter.StartExport(&report, 0, path.c_str()), 1);
    EXPECT_EQ(qrxtest::EndStatus(&reporter), KEL_STATE_FAILED);
    KEL_FaultDisarmAll();
    EXPECT_EQ(reporter.GetStatusString(), "Operation Failed");
    EXPECT_EQ(reporter.GetProgress(), 0u);
  }
  EXPECT_EQ(ReadFile(path), "the user's own file\n");
  {
    KEL_SearchReporter reporter;
    // An unknown type is accepted by StartExport too and refused during the run, before the
    // existing target is touched.
    ASSERT_EQ(reporter.StartExport(&report, 7, path.c_str()), 1);
    EXPECT_EQ(qrxtest::EndStatus(&reporter), KEL_STATE_FAILED);
    EXPECT_TRUE(reports.Has("KEL_SearchReporter: invalid report type - 7"));
  }
  EXPECT_EQ(ReadFile(path), "the user's own file\n");
  EXPECT_EQ(qrxtest::ListDir(dir.path()), std::vector<std::string>{"kept.html"});

  // The native file and the database have no string-list form.
  reports.Clear();
  KEL_StringList list;
  KEL_SearchReporter native;
  ASSERT_EQ(native.StartExport(&report, 3, &list), 1);
  EXPECT_EQ(qrxtest::EndStatus(&native), KEL_STATE_FAILED);
  EXPECT_TRUE(reports.Has("KEL_SearchReporter: invalid report type - 3"));
  // A reporter serves one run.
  EXPECT_EQ(native.StartExport(&report, 1, &list), 0);
  // Type 1 is valid for a list, so the refusal comes from the reporter having run before, even
  // though that run failed.
  EXPECT_TRUE(reports.Has("KEL_SearchReporter::StartExport: export manager is already running."));
}

TEST_F(SearchExport, NamesAreEscapedInHtml) {
  Add("/data/<i>", "<script>alert('x')</script>.txt", 1);
  Summarise();
  const std::vector<std::string> fromList = ToList(0);
  EXPECT_EQ(fromList, ToFile(0, dir / "escaped.html"));
  std::string all;
  for (const std::string& l : fromList) all += l + "\n";
  EXPECT_EQ(all.find("<script>"), std::string::npos);
  EXPECT_EQ(all.find("<i>"), std::string::npos);
  // The absence checks above would also pass if the names were dropped, so the escaped path has to
  // be found as well.
  EXPECT_NE(all.find("/data/&lt;i&gt;/&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;.txt"),
            std::string::npos)
      << all;
}

TEST_F(SearchExport, NamesWithLineBreaksStayOneLineInTheListAndTextAndReadBackExactly) {
  // Each name tests one hazard of a line-based file. "\\n literally" is a backslash followed by
  // the letter n, which must not come back as a line break.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"/data", "two\nlines.txt"},
      {"/data", "carriage\rreturn"},
      {"/data/back\\slash", "\\n literally"},
      {"/data", " leading blank"},
      {"/data", "plain.txt"},
  };
  for (const auto& [folder, name] : names) Add(folder, name.c_str(), 1);
  Summarise();
  const std::string path = dir / "results.lst";
  const std::vector<std::string> lines = ToFile(5, path);
  ASSERT_EQ(lines.size(), names.size()) << "one line per result";
  EXPECT_TRUE(Has(lines, "/data/two\\nlines.txt"));
  // The backslash itself is doubled, which keeps a written \n (a line break) apart from \\n (a
  // backslash and an n).
  EXPECT_TRUE(Has(lines, "/data/back\\\\slash/\\\\n literally"));
  EXPECT_TRUE(Has(lines, "/data/plain.txt")) << "ordinary paths are unchanged";
  std::vector<std::string> back;
  ASSERT_EQ(KEL_SearchExporter::ReadResultList(path.c_str(), &back), 1);
  std::vector<std::string> expected;
  for (const auto& [folder, name] : names) expected.push_back(folder + "/" + name);
  EXPECT_EQ(back, expected);
  // The text document keeps one row per result too.
  const std::vector<std::string> text = ToFile(1, dir / "results.txt");
  EXPECT_TRUE(Has(text, "1 Byte           07/Mar/2026      09:05:02         /data/two\\nlines.txt"))
      << ::testing::PrintToString(text);
  // A damaged list (a stray escape) is refused, not read in part.
  qrxtest::TempDir other;
  const std::string bad = other.WriteFile("bad.lst", "/ok\n/bad\\q\n");
  EXPECT_EQ(KEL_SearchExporter::ReadResultList(bad.c_str(), &back), 0);
}

TEST_F(SearchExport, SkippedFoldersAreASummaryRowOnlyWhenThereAreSome) {
  Summarise();
  EXPECT_FALSE(Has(ToList(1), "Skipped Directories (Access Denied) 2"));
  report.SetSkippedDirs(2);
  // Builds the summary fields anew so that they take in the count set just before.
  Summarise();
  for (uint32_t type : {0u, 1u, 2u}) {
    SCOPED_TRACE(type);
    // Searches the joined text because each format puts something different around the row's name.
    std::string all;
    for (const std::string& l : ToList(type)) all += l + "\n";
    EXPECT_NE(all.find("Skipped Directories (Access Denied)"), std::string::npos) << all;
  }
}

TEST_F(SearchExport, TheAutomaticReportIsWrittenInTheGivenFolder) {
  Add("/data", "a.txt", 1);
  Summarise();
  const std::string folder = dir / "reports";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  EXPECT_EQ(report.SaveReport(2, folder.c_str()), 1);
  const std::vector<std::string> names = qrxtest::ListDir(folder);
  // The report chooses its own file name, so the test finds it by listing the folder; names[0]
  // needs this check first.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0].find("File Search"), std::string::npos) << names[0];
  EXPECT_EQ(names[0].substr(names[0].size() - 4), ".csv");
  EXPECT_TRUE(Has(Lines(ReadFile(folder + "/" + names[0])), "1 Byte,07/Mar/2026,09:05:02,/data/a.txt"));
  ReportCapture reports;
  // Here the refused type shows in the return value itself, unlike StartExport, where it shows at
  // the end of the run.
  EXPECT_EQ(report.SaveReport(4, folder.c_str()), 0);
}

}  // namespace
