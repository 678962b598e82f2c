// One table over the export threads of the engines (hash list, search,
// sync preview) in each of their formats, and the helpers every exporter
// writes through:
//  - a run stopped half-way (what the progress dialog's Stop, Escape and
//    close do) and a run that meets a full file system both leave a file
//    already at the target byte for byte, leave no temporary file, and end
//    failed ("Operation Canceled" or "Operation Failed");
//  - names that break documents (line breaks, invalid UTF-8, cells a
//    spreadsheet would run as formulas) read back intact through Python's
//    csv module and html.parser.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/hash/KEL_HashReport.h"
#include "core/hash/KEL_HashReporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_ReportExporter.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/search/KEL_SearchReport.h"
#include "core/search/KEL_SearchReporter.h"
#include "core/sync/KEL_SyncExporter.h"
#include "core/sync/KEL_SyncReport.h"
#include "core/tasks/KEL_ProgressObj.h"
#include "platform/sync/KEL_Event.h"
#include "tests/support/TestEnv.h"

namespace test_export_table {

using qrxtest::ListDir;
using qrxtest::ReadFile;
using qrxtest::TempDir;

// Names that break documents.
const std::vector<std::string> kHostile = {
    "new\nline.txt", "car\rriage.txt", "bad\xff\xfe.txt", "=cmd|' /C calc'!A0",
    "-minus.txt",    "@at.txt",        "+plus.txt",       "a,b \"q\".txt",
};

// The reports of the table, each with `count` entries (the hostile names
// first, then plain ones), as a run leaves them.
struct Reports {
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_HashReport hash{nullptr, nullptr};
  KEL_SearchReport search{nullptr, &user};
  KEL_SyncReport sync{&product, &user};

  explicit Reports(size_t count) {
    hash.SetSignatureType(2);
    const uint32_t folder = search.GetPathHash()->GetPathId("/d");
    const tagKEL_DATE_TIME modified{2026, 3, 7, 9, 5, 2};
    KEL_SearchOperation op(&user);
    op.SetMaxResult(0xFFFFFFFFu);
    for (size_t i = 0; i < count; ++i) {
      const std::string name = i < kHostile.size() ? kHostile[i] : "file-" + std::to_string(i);
      KEL_FileTask task;
      task.SetDirName("/d");
      task.SetFileName(name.c_str());
      task.SetSize(100);
      task.SetStatus(1);
      const unsigned char digest[16] = {1, 2, 3};
      task.SetSignature(digest, 16);
      EXPECT_EQ(hash.AddSignature(&task), 1);
      EXPECT_EQ(search.GetFilePool()->AddResult(search.GetMemPool(), name.c_str(), "owner", folder,
                                                100, &modified),
                1);
      tagKEL_SYNC_ACTION* action = sync.NewAction();
      action->type = 1;
      action->selected = 1;
      action->sourceId = static_cast<int32_t>(sync.GetPathId("/s"));
      action->destId = static_cast<int32_t>(sync.GetPathId("/d"));
      EXPECT_EQ(sync.SetActionName(action, name.data(), name.size()), 1);
      sync.AddAction(action);
    }
    EXPECT_EQ(search.UpdateResults(&op, static_cast<uint32_t>(count), 100 * count, 10, 1.0), 1);
  }
};

// One export thread of the table, started on `path`.
struct Job {
  std::unique_ptr<KEL_ProgressObj> owner;
  KEL_ProgressObj* progress = nullptr;
};

struct Row {
  const char* what;
  int csv;   // 1 CSV, 0 HTML, -1 neither (text, lists)
  std::function<Job(Reports*, const std::string&)> start;
};

template <class Reporter, class Report>
Job Start(Report* report, uint32_t type, const std::string& path) {
  auto reporter = std::make_unique<Reporter>();
  EXPECT_EQ(reporter->StartExport(report, type, path.c_str()), 1);
  Job job;
  job.progress = reporter.get();
  job.owner = std::move(reporter);
  return job;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"hash html", 0, [](Reports* r, const std::string& p) { return Start<KEL_HashReporter>(&r->hash, KEL_HASH_EXPORT_HTML, p); }},
      {"hash text", -1, [](Reports* r, const std::string& p) { return Start<KEL_HashReporter>(&r->hash, KEL_HASH_EXPORT_TEXT, p); }},
      {"hash csv", 1, [](Reports* r, const std::string& p) { return Start<KEL_HashReporter>(&r->hash, KEL_HASH_EXPORT_CSV, p); }},
      {"hash digests", -1, [](Reports* r, const std::string& p) { return Start<KEL_HashReporter>(&r->hash, KEL_HASH_EXPORT_DIGESTS, p); }},
      {"search html", 0, [](Reports* r, const std::string& p) { return Start<KEL_SearchReporter>(&r->search, KEL_SEARCH_EXPORT_HTML, p); }},
      {"search text", -1, [](Reports* r, const std::string& p) { return Start<KEL_SearchReporter>(&r->search, KEL_SEARCH_EXPORT_TEXT, p); }},
      {"search csv", 1, [](Reports* r, const std::string& p) { return Start<KEL_SearchReporter>(&r->search, KEL_SEARCH_EXPORT_CSV, p); }},
      {"search native", -1, [](Reports* r, const std::string& p) { return Start<KEL_SearchReporter>(&r->search, KEL_SEARCH_EXPORT_NATIVE, p); }},
      {"search list", -1, [](Reports* r, const std::string& p) { return Start<KEL_SearchReporter>(&r->search, KEL_SEARCH_EXPORT_LIST, p); }},
      {"sync html", 0, [](Reports* r, const std::string& p) { return Start<KEL_SyncExporter>(&r->sync, KEL_SYNC_EXPORT_HTML, p); }},
      {"sync text", -1, [](Reports* r, const std::string& p) { return Start<KEL_SyncExporter>(&r->sync, KEL_SYNC_EXPORT_TEXT, p); }},
      {"sync csv", 1, [](Reports* r, const std::string& p) { return Start<KEL_SyncExporter>(&r->sync, KEL_SYNC_EXPORT_CSV, p); }},
  };
  return rows;
}

uint32_t WaitEnd(KEL_ProgressObj* job) {
  while (job->GetProcessStatus() == 11) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return job->GetProcessStatus();
}

// What the reader at `script` prints for `path`: the texts it found, each
// ended by a NUL, as the bytes they stand for (invalid UTF-8 kept).
std::string Python(const std::string& script, const std::string& path) {
  const std::string command = "/usr/bin/python3 '" + script + "' '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  return parts;
}

constexpr const char* kCsvReader = R"(import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8', errors='surrogateescape') as f:
    for row in csv.reader(f, strict=True):
        for cell in row:
            sys.stdout.buffer.write(cell.encode('utf-8', 'surrogateescape') + b'\0')
)";

// HTML must be valid UTF-8: it is decoded strictly. Every text of a table
// cell is printed.
constexpr const char* kHtmlReader = R"(import sys
from html.parser import HTMLParser
class Cells(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.cell = None
    def handle_starttag(self, tag, attrs):
        if tag == 'td': self.cell = ''
    def handle_endtag(self, tag):
        if tag == 'td' and self.cell is not None:
            sys.stdout.buffer.write(self.cell.encode('utf-8') + b'\0')
            self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
with open(sys.argv[1], 'rb') as f:
    Cells().feed(f.read().decode('utf-8', 'strict'))
)";

// `name` as a CSV cell shows it (a formula start gets a quote) and as an
// HTML page shows it (invalid bytes as \xHH).
std::string CsvShown(const std::string& name) {
  return std::string("=+-@\t\r").find(name[0]) != std::string::npos ? "'" + name : name;
}
std::string HtmlShown(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool HasCellEndingIn(const std::vector<std::string>& cells, const std::string& tail) {
  for (const std::string& cell : cells)
    if (cell.size() >= tail.size() && cell.compare(cell.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  return false;
}

class ExportTable : public ::testing::Test {
 protected:
  // Only the target is there: no temporary file beside it.
  void ExpectOnlyTarget(const std::string& folder, const std::string& name) {
    EXPECT_EQ(ListDir(folder), (std::vector<std::string>{name}));
  }
  TempDir dir_;
};

TEST_F(ExportTable, AStopHalfWayKeepsTheOldFileAndReadsAsCanceled) {
  Reports reports(200000);
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    const std::string target = dir_.WriteFile("target", "the user's old file\n");
    Job job = row.start(&reports, target);
    ASSERT_NE(job.progress->GetStopRequest(), nullptr) << "the progress dialog can stop it";
    job.progress->GetStopRequest()->Set();
    EXPECT_EQ(WaitEnd(job.progress), 0u);
    EXPECT_EQ(job.progress->GetStatusString(), "Operation Canceled");
    EXPECT_EQ(ReadFile(target), "the user's old file\n");
    ExpectOnlyTarget(dir_.path(), "target");
  }
}

TEST_F(ExportTable, AFullFileSystemKeepsTheOldFileAndReadsAsFailed) {
  const std::string mountPoint = dir_ / "small";
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs mount here";
  const std::string target = mountPoint + "/target";
  {
    Reports reports(3000);
    for (const Row& row : Rows()) {
      SCOPED_TRACE(row.what);
      ASSERT_EQ(dir_.WriteFile("small/target", "the user's old file\n"), target);
      // The rest of the file system filled up.
      dir_.WriteFile("small/filler", "");
      FILE* filler = std::fopen((mountPoint + "/filler").c_str(), "wb");
      ASSERT_NE(filler, nullptr);
      const std::string block(4096, 'x');
      while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
      }
      std::fclose(filler);
      Job job = row.start(&reports, target);
      EXPECT_EQ(WaitEnd(job.progress), 0u);
      EXPECT_EQ(job.progress->GetStatusString(), "Operation Failed");
      EXPECT_EQ(ReadFile(target), "the user's old file\n");
      ::unlink((mountPoint + "/filler").c_str());
      ExpectOnlyTarget(mountPoint, "target");
    }
  }
  EXPECT_EQ(::umount2(mountPoint.c_str(), MNT_DETACH), 0);
}

TEST_F(ExportTable, HostileNamesReadBackIntactInCsvAndHtml) {
  const std::string csvReader = dir_.WriteFile("csv_reader.py", kCsvReader);
  const std::string htmlReader = dir_.WriteFile("html_reader.py", kHtmlReader);
  Reports reports(kHostile.size());
  int checked = 0;
  for (const Row& row : Rows()) {
    if (row.csv < 0) continue;
    SCOPED_TRACE(row.what);
    const std::string path = dir_ / "doc";
    Job job = row.start(&reports, path);
    ASSERT_EQ(WaitEnd(job.progress), 1u);
    const std::vector<std::string> cells =
        SplitNul(Python(row.csv ? csvReader : htmlReader, path));
    ASSERT_FALSE(cells.empty());
    for (const std::string& name : kHostile) {
      const std::string shown = row.csv ? CsvShown("/d/" + name) : HtmlShown(name);
      // A whole path cell, or a name cell (the sync preview lists names).
      EXPECT_TRUE(HasCellEndingIn(cells, shown) ||
                  HasCellEndingIn(cells, row.csv ? CsvShown(name) : shown))
          << "name " << HtmlShown(name);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 6);
}

// The two helpers on their own: a formula start gets its quote (and only
// then), quoting follows RFC 4180, and the HTML text is valid UTF-8 with
// invalid bytes shown, valid sequences of every length kept.
TEST(ExportHelpers, CsvFieldAndHtmlEscape) {
  const struct {
    const char* in;
    const char* csv;
  } fields[] = {
      {"plain", "plain"},
      {"=1+2", "'=1+2"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"x=1", "x=1"},
      {"", ""},
  };
  for (const auto& f : fields) EXPECT_EQ(KEL_CsvField(f.in), f.csv) << f.in;
  EXPECT_EQ(KEL_HtmlEscape("<a href='x'>&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
  EXPECT_EQ(KEL_HtmlEscape("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(KEL_HtmlEscape("a\xFF" "b"), "a\\xFFb");
  EXPECT_EQ(KEL_HtmlEscape("\xC0\xAF"), "\\xC0\\xAF") << "an overlong form";
  EXPECT_EQ(KEL_HtmlEscape("\xED\xA0\x80"), "\\xED\\xA0\\x80") << "a surrogate";
  EXPECT_EQ(KEL_HtmlEscape("\xE2\x82"), "\\xE2\\x82") << "cut short";
}

}  // namespace
