// The report exporter frame with a small exporter of rows: file, gzip and
// string-list sinks, failures that must leave no file and no change, stops,
// escaping.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/KEL_StringList.h"
#include "core/report/KEL_ReportExporter.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_GZFile.h"
#include "platform/sync/KEL_Event.h"
#include "tests/support/TestEnv.h"

namespace {

// The exporter asks this object for the compression option and the stop event and reports its
// progress to it. The stop is raised from inside the progress call, so it lands between two rows
// at a known place, without a second thread.
class TestReporter : public KEL_ExportReporter {
 public:
  int GetCompress() override { return compress; }
  KEL_Event* GetStopEvent() override { return &stop; }
  void SetProgress(uint32_t percent) override {
    progress.push_back(percent);
    // With ten rows and stopAt 30, the third row reports 30 and sets the event, and the row loop
    // sees it before the fourth row.
    if (stopAt && percent >= stopAt) stop.Set();
  }
  int compress = 0;
  uint32_t stopAt = 0;  // percent at which the stop is asked; 0 never
  KEL_Event stop{1, 0};
  std::vector<uint32_t> progress;
};

// An HTML or CSV document of one row per text.
class RowExporter : public KEL_ReportExporter {
 public:
  // The variant flags say which sinks the exporter may use besides a plain file. The default
  // allows both, and tests pass fewer to see one refused or ignored.
  RowExporter(KEL_ExportReporter* reporter, std::vector<std::string> rows, bool html,
              uint32_t variant = KEL_EXPORT_GZIP | KEL_EXPORT_STRING_LIST)
      : KEL_ReportExporter(reporter, variant), rows_(std::move(rows)), html_(html) {}
  int Export(const std::string& path) { return ExportToFile(path.c_str()); }
  int Export(KEL_StringList* list) { return ExportToList(list); }
  int resets = 0;

 protected:
  void ResetContent() override { ++resets; }
  int WriteHeader() override {
    if (!html_) return WriteString("Name, Length");
    return WriteString("<html>") && WriteString("<head>") && WriteString(KEL_HTML_CHARSET_META) &&
           WriteFormat("<title>%s</title>", KEL_HtmlEscape(rows_.empty() ? "" : rows_[0]).c_str()) &&
           WriteString("</head>") && WriteString("<body>") && WriteString("<center>");
  }
  int WriteContent() override {
    for (size_t i = 0; i < rows_.size(); ++i) {
      // A stop only ends the loop, and the method still returns 1. The base class has to notice
      // the stop itself and fail the export.
      if (IsStopRequested()) break;
      // The CSV length is the byte count of the raw text, without the quotes that KEL_CsvField may
      // add.
      const int ok = html_ ? WriteFormat("<tr><td>%s</td></tr>", KEL_HtmlEscape(rows_[i]).c_str())
                           : WriteFormat("%s, %zu", KEL_CsvField(rows_[i]).c_str(), rows_[i].size());
      if (!ok) return 0;
      // Progress is reported after the row is written, so the last row gives 100 percent and ten
      // rows give 10, 20, 30 and so on.
      SetProgress(i + 1, rows_.size());
    }
    return 1;
  }
  // CSV has nothing to close, and 1 counts that as success.
  int WriteFooter() override { return html_ ? WriteHtmlEnd() : 1; }

 private:
  std::vector<std::string> rows_;
  bool html_;
};

std::vector<std::string> Rows(size_t count) {
  std::vector<std::string> rows;
  for (size_t i = 0; i < count; ++i) rows.push_back("row " + std::to_string(i));
  return rows;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // For "a\nb\n" start ends at 4, the size of the text. An unfinished last line is not returned,
  // so this check is what reveals it.
  EXPECT_EQ(start, text.size()) << "every line ends in LF";
  return lines;
}

std::string ReadGzip(const std::string& path) {
  KEL_GZFile file(path.c_str(), "rb");
  EXPECT_EQ(file.IsValid(), 1);
  std::string text;
  char buffer[4096];
  // A count of zero ends the loop, and so does a failed read. A damaged file therefore shows up as
  // a shorter text in the caller's comparison.
  uint32_t count = 0;
  while (file.Read(buffer, sizeof buffer, &count) && count) text.append(buffer, count);
  return text;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The directory iterator gives no fixed order, so the names are sorted to compare with a list.
  // Hidden files are included, which exposes a temporary file left behind.
  std::sort(names.begin(), names.end());
  return names;
}

// Reads CSV fields the way a spreadsheet does after trimming the blank that
// follows each comma: quoted fields may hold commas, quotes and line breaks.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  // One record is always open. Each line end outside quotes opens the next, so a text ending in LF
  // leaves one empty record to remove. Without that LF the removal would drop the last real
  // record.
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false, atStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one, so ""J"" reads as "J". The second quote is
      // skipped so that it is not taken for the closing one.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (atStart && c == ' ') {
      // Only blanks before a field's first character are dropped, so those inside a text such as
      // "row 0" stay.
      continue;
    } else if (atStart && c == '"') {
      quoted = true;
      atStart = false;
    } else if (c == ',' || c == '\n') {
      records.back().push_back(field);
      field.clear();
      atStart = true;
      if (c == '\n') records.emplace_back();
    } else {
      field += c;
      atStart = false;
    }
  }
  records.pop_back();  // after the last line end
  return records;
}

class ReportExporterTest : public ::testing::Test {
 protected:
  // The faults are armed through free functions and outlive the fixture, so a test that ends early
  // must not leave one for the next test.
  void TearDown() override { KEL_FaultDisarmAll(); }
  qrxtest::TempDir dir_;
  TestReporter reporter_;
};

}  // namespace

TEST_F(ReportExporterTest, PlainAndGzipFilesHoldTheSameLines) {
  const std::string plain = dir_ / "report.html";
  const std::string packed = dir_ / "report.html.gz";
  // The target already exists, so the first export also has to replace a file.
  dir_.WriteFile("report.html", "an older export\n");
  RowExporter first(&reporter_, Rows(5), true);
  ASSERT_EQ(first.Export(plain), 1);
  // The reporter's option decides on compression, not the .gz in the name. It stays on for the
  // rest of this test.
  reporter_.compress = 1;
  RowExporter second(&reporter_, Rows(5), true);
  ASSERT_EQ(second.Export(packed), 1);

  const std::vector<std::string> lines = SplitLines(qrxtest::ReadFile(plain));
  // Seven header lines, five rows and three closing lines make 15.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[7], "<tr><td>row 0</td></tr>");
  EXPECT_EQ(lines.back(), "</html>");
  EXPECT_EQ(SplitLines(ReadGzip(packed)), lines);
  EXPECT_EQ(first.resets, 1);
  // Exactly two names means that neither export left a temporary file.
  EXPECT_EQ(FolderEntries(dir_.path()),
            (std::vector<std::string>{"report.html", "report.html.gz"}));

  // A variant without compression writes plain text whatever the option.
  RowExporter plainOnly(&reporter_, Rows(5), true, 0);
  // The reporter still asks for compression here, and variant 0 overrides it.
  ASSERT_EQ(plainOnly.Export(dir_ / "plain-only.html"), 1);
  EXPECT_EQ(SplitLines(qrxtest::ReadFile(dir_ / "plain-only.html")), lines);
}

TEST_F(ReportExporterTest, StringListFillsWithoutAFileAndKeepsLongLinesWhole) {
  std::vector<std::string> rows = Rows(3);
  rows.push_back(std::string(10000, 'w'));
  KEL_StringList list;
  RowExporter exporter(&reporter_, rows, false);
  ASSERT_EQ(exporter.Export(&list), 1);
  // The header and four rows make five strings, so the long row is at index 4.
  ASSERT_EQ(list.GetCount(), 5u);
  EXPECT_STREQ(list.GetString(0), "Name, Length");
  EXPECT_EQ(std::string(list.GetString(4)), std::string(10000, 'w') + ", 10000");
  EXPECT_TRUE(FolderEntries(dir_.path()).empty());

  // The same long line reaches a file whole.
  RowExporter toFile(&reporter_, rows, false);
  ASSERT_EQ(toFile.Export(dir_ / "long.csv"), 1);
  // 10000 characters of text and the seven of ", 10000" make 10007. A line cut at a buffer size
  // would be shorter.
  EXPECT_EQ(SplitLines(qrxtest::ReadFile(dir_ / "long.csv")).back().size(), 10007u);

  // Engines without the string-list entry refuse it; with no sink open a
  // line goes nowhere and counts as written.
  KEL_StringList unused;
  RowExporter fileOnly(&reporter_, rows, false, KEL_EXPORT_GZIP);
  // The variant lacks KEL_EXPORT_STRING_LIST, so the export fails and must leave the list empty.
  EXPECT_EQ(fileOnly.Export(&unused), 0);
  EXPECT_EQ(unused.GetCount(), 0u);
  EXPECT_EQ(fileOnly.WriteString("nowhere"), 1);
  EXPECT_EQ(fileOnly.WriteFormat("%s", "nowhere"), 1);
}

TEST_F(ReportExporterTest, ASinkThatCannotBeMadeLeavesNoFileAndNoChange) {
  const std::string kept = dir_.WriteFile("kept.html", "the user's own file\n");
  struct Case {
    const char* what;
    std::string path;
    int compress;
    bool injectOpen;
  } cases[] = {
      {"missing folder", dir_ / "no/such/folder/report.html", 0, false},
      {"missing folder, gzip", dir_ / "no/such/folder/report.html.gz", 1, false},
      {"refused open over an existing file", kept, 0, true},
      {"refused open, gzip", kept, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qrxtest::ReportCapture reports;
    reporter_.compress = c.compress;
    // A missing folder fails by itself. The other cases have a writable folder, so their first
    // open is made to fail with EACCES.
    if (c.injectOpen) KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES, 0);
    RowExporter exporter(&reporter_, Rows(3), true);
    EXPECT_EQ(exporter.Export(c.path), 0);
    // Disarmed before the checks, which access files of their own.
    KEL_FaultDisarmAll();
    EXPECT_TRUE(reports.Has("Cannot create output file - " + c.path, 5));
    // A single name shows that no temporary file was left and that the missing folders were not
    // created.
    EXPECT_EQ(FolderEntries(dir_.path()), (std::vector<std::string>{"kept.html"}));
    EXPECT_EQ(qrxtest::ReadFile(kept), "the user's own file\n");
  }
}

TEST_F(ReportExporterTest, AWriteFailureMidDocumentKeepsTheTarget) {
  const std::string target = dir_.WriteFile("report.html", "yesterday's report\n");
  for (int compress : {0, 1}) {
    SCOPED_TRACE(compress);
    reporter_.compress = compress;
    RowExporter exporter(&reporter_, Rows(20), true);
    // The tenth write fails as on a full disk, when part of the document is already out.
    KEL_FaultArm(KEL_FAULT_WRITE, 10, ENOSPC);
    EXPECT_EQ(exporter.Export(target), 0);
    // With fewer than ten writes the fault would never fire, so this confirms that the failure
    // came from it.
    EXPECT_GE(KEL_FaultCalls(KEL_FAULT_WRITE), 10u);
    KEL_FaultDisarmAll();
    EXPECT_EQ(qrxtest::ReadFile(target), "yesterday's report\n");
    EXPECT_EQ(FolderEntries(dir_.path()), (std::vector<std::string>{"report.html"}));
  }
}

// A stop mid-listing is no success: the cut document never replaces the
// target (plain or gzip), leaves no temporary file, and a string list
// export fails too.
TEST_F(ReportExporterTest, AStopMidListingKeepsTheOldFileAndFails) {
  const std::string target = dir_.WriteFile("stopped.html", "yesterday's report\n");
  for (int compress : {0, 1}) {
    SCOPED_TRACE(compress);
    // Each pass needs its own reporter, because a set stop event and the recorded progress would
    // carry over to the next.
    TestReporter reporter;
    reporter.compress = compress;
    reporter.stopAt = 30;
    RowExporter exporter(&reporter, Rows(10), true);
    EXPECT_EQ(exporter.Export(target), 0);
    // Nothing after 30 shows that no fourth row was written once the stop was asked.
    EXPECT_EQ(reporter.progress, (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(qrxtest::ReadFile(target), "yesterday's report\n");
    EXPECT_EQ(FolderEntries(dir_.path()), (std::vector<std::string>{"stopped.html"}));
    EXPECT_STREQ(KEL_ExportFailText(&reporter), "Operation Canceled");
  }
  TestReporter reporter;
  reporter.stopAt = 30;
  KEL_StringList list;
  EXPECT_EQ(RowExporter(&reporter, Rows(10), true).Export(&list), 0);
  // The fixture's own reporter was never stopped, so the text depends on the stop event of the
  // reporter passed in, not on the last export.
  EXPECT_STREQ(KEL_ExportFailText(&reporter_), "Operation Failed") << "no stop asked";
}

TEST_F(ReportExporterTest, ReportTextsAreEscapedInHtmlAndQuotedInCsv) {
  // The header uses the first row as the title, so this one text tests the escaping in both
  // places.
  RowExporter html(&reporter_, {"<b>&'\""}, true);
  ASSERT_EQ(html.Export(dir_ / "escaped.html"), 1);
  const std::string page = qrxtest::ReadFile(dir_ / "escaped.html");
  EXPECT_NE(page.find("<tr><td>&lt;b&gt;&amp;&#39;&quot;</td></tr>"), std::string::npos);
  EXPECT_NE(page.find("<title>&lt;b&gt;&amp;&#39;&quot;</title>"), std::string::npos);
  EXPECT_NE(page.find("charset=utf-8"), std::string::npos);

  const std::vector<std::string> fields = {"Smith, \"J\" report.txt", "two\nlines", "plain"};
  RowExporter csv(&reporter_, fields, false);
  ASSERT_EQ(csv.Export(dir_ / "quoted.csv"), 1);
  const auto records = ReadCsv(qrxtest::ReadFile(dir_ / "quoted.csv"));
  // The header and three fields make four records. If the line break in "two\nlines" were not
  // quoted, it would split its record and give five.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0], (std::vector<std::string>{"Name", "Length"}));
  for (size_t i = 0; i < fields.size(); ++i)
    EXPECT_EQ(records[i + 1], (std::vector<std::string>{fields[i], std::to_string(fields[i].size())}));
  EXPECT_EQ(KEL_CsvField("plain"), "plain");
  // A lone carriage return is enough to need quotes, even without a comma, quote or LF.
  EXPECT_EQ(KEL_CsvField("a\rb"), "\"a\rb\"");
}

// An export never turns what its path names into a regular file: a link's
// target is replaced in its own folder, a FIFO and /dev/null are written in
// place (plain and gzip), a folder is refused.
TEST_F(ReportExporterTest, ExportTargetsKeepTheirKind) {
  const std::string real = dir_ / "real";
  const std::string links = dir_ / "links";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(links.c_str(), 0700), 0);
  dir_.WriteFile("real/report.csv", "old\n");
  // A relative link target is resolved from the folder of the link, not from the current
  // directory.
  ASSERT_EQ(::symlink("../real/report.csv", (links + "/report.csv").c_str()), 0);
  const std::string fifo = links + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RowExporter expected(&reporter_, Rows(4), false);
  KEL_StringList list;
  ASSERT_EQ(expected.Export(&list), 1);
  std::string want;
  // The string list holds lines without their line end, so LF is added to get the bytes a plain
  // file must contain.
  for (uint32_t i = 0; i < list.GetCount(); ++i) want += std::string(list.GetString(i)) + "\n";

  RowExporter toLink(&reporter_, Rows(4), false);
  ASSERT_EQ(toLink.Export(links + "/report.csv"), 1);
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it and hide a link replaced by a
  // regular file.
  ASSERT_EQ(::lstat((links + "/report.csv").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(qrxtest::ReadFile(real + "/report.csv"), want);
  // The new content lands in the folder of the real file, so a leftover temporary file would show
  // there.
  EXPECT_EQ(FolderEntries(real), (std::vector<std::string>{"report.csv"}));

  for (int compress : {0, 1}) {
    SCOPED_TRACE(compress);
    reporter_.compress = compress;
    // Without O_NONBLOCK this open would wait for a writer, which comes only later in the same
    // thread. The flag is cleared afterwards so that the reads are ordinary blocking ones.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETFL, 0);
    RowExporter toFifo(&reporter_, Rows(4), false);
    // The export finishes before anything is read, so the document must fit in the pipe's buffer.
    // Four short rows do, but a large one would block here forever.
    ASSERT_EQ(toFifo.Export(fifo), 1);
    std::string got;
    char buffer[4096];
    // Read returns 0 once the pipe is empty and the exporter has closed its end, so this loop also
    // needs the export to have closed the FIFO.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    ::close(reader);
    if (compress) {
      // ReadGzip takes a path, so the bytes go to a file first. It lies outside the links folder,
      // whose entries are compared at the end.
      const std::string packed = dir_.WriteFile("got.gz", got);
      EXPECT_EQ(ReadGzip(packed), want);
      ::unlink(packed.c_str());
    } else {
      EXPECT_EQ(got, want);
    }
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    struct stat before {}, after {};
    ASSERT_EQ(::lstat("/dev/null", &before), 0);
    RowExporter toNull(&reporter_, Rows(4), false);
    EXPECT_EQ(toNull.Export("/dev/null"), 1);
    ASSERT_EQ(::lstat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    // The same device number shows that /dev/null is still the same device, not merely some
    // character device.
    EXPECT_EQ(after.st_rdev, before.st_rdev);
  }
  reporter_.compress = 0;
  qrxtest::ReportCapture reports;
  RowExporter toLonelyFifo(&reporter_, Rows(4), false);
  // Both readers are closed by now. A plain blocking open of the FIFO for writing would hang here.
  EXPECT_EQ(toLonelyFifo.Export(fifo), 0) << "no reader: a clear failure, never a wait";
  EXPECT_TRUE(reports.HasSubstring("no reader"));
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  RowExporter toFolder(&reporter_, Rows(4), false);
  EXPECT_EQ(toFolder.Export(links), 0);
  EXPECT_TRUE(reports.HasSubstring(links));
  // The same two names show that neither the export through the link nor the refused ones left a
  // file beside them.
  EXPECT_EQ(FolderEntries(links), (std::vector<std::string>{"fifo", "report.csv"}));
}
