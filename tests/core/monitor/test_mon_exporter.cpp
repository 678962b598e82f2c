// The change-report exporters through the reporter: captions and selection
// by limit and filter, the size and owner columns, refused types, and a
// failed export over an existing file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_StringList.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/monitor/KEL_MonReporter.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace test_mon_exporter {

// Ten changes c0 .. c9 in /w; c1 is a deletion without owner, c2 has an
// unknown size; the odd ones carry the filter mark when `mark` is set.
void Fill(KEL_MonReport& report, int mark) {
  const tagKEL_DATE date{2026, 12, 14, 1};
  const tagKEL_TIME time{12, 0, 0};
  for (int i = 0; i < 10; ++i) {
    tagKEL_MONITOR_CHANGE* c = nullptr;
    const std::string name = "c" + std::to_string(i);
    const uint64_t size = i == 2 ? KEL_MON_UNKNOWN_SIZE : (i == 1 ? 0 : 2048);
    // A failed ASSERT_EQ returns from Fill alone, so the calling test goes on; it does keep c from
    // being dereferenced below when no change was added.
    ASSERT_EQ(report.AddChange("/w", name.c_str(), i == 1 ? nullptr : "alice", i == 1 ? 1 : 0,
                               size, date, time, &c),
              1);
    // The marks fall on c1, c3, c5 and c7, because i < 9 leaves out the odd c9. That gives the
    // four changes the filter test announces with SetFilteredChanges(4).
    c->filterMark = mark && (i % 2 == 1) && i < 9;
  }
  report.UpdateResults();
}

// Runs one export into a string list and joins the result. StartExport returns before the export
// has ended, so the wait must come before the status and the lines are read. The checks are EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::string Export(KEL_MonReport& report, uint32_t type, KEL_MonReporter& reporter) {
  KEL_StringList lines;
  EXPECT_EQ(reporter.StartExport(&report, type, &lines), 1);
  EXPECT_TRUE(qrxtest::WaitForEnd(&reporter));
  EXPECT_EQ(reporter.GetProcessStatus(), KEL_STATE_COMPLETED);
  std::string text;
  // Ending each line in a newline lets the filter test match a name together with the end of its
  // line.
  for (uint32_t i = 0; i < lines.GetCount(); ++i) text += std::string(lines.GetString(i)) + "\n";
  return text;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character after the last hit, so overlapping hits count as well: "aa"
  // occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(MonExporter, LimitTakesTheNewestOldestFirst) {
  KEL_MonReport report;
  Fill(report, 0);
  KEL_MonReporter reporter;
  // Of the ten changes c0 to c9, a limit of 3 leaves c7, c8 and c9.
  reporter.SetMaxChange(3);
  const std::string csv = Export(report, 2, reporter);
  EXPECT_NE(csv.find("Last 3 File System Changes:"), std::string::npos);
  // With the size and owner columns off, the path directly follows the kind of change; c1, the one
  // deletion, lies outside the limit.
  EXPECT_EQ(Count(csv, ",Created,/w/c"), 3u);
  const size_t c7 = csv.find("/w/c7"), c9 = csv.find("/w/c9");
  EXPECT_NE(c7, std::string::npos);
  EXPECT_LT(c7, c9);
  EXPECT_EQ(csv.find("/w/c6"), std::string::npos);
}

// The change counts of the summary are numbers in the report; every form
// shows their values.
TEST(MonExporter, TheSummaryShowsTheChangeCounts) {
  KEL_MonReport report;
  Fill(report, 0);
  // The total of 12 differs from the 10 changes held, so a form that mixed up the two counts would
  // fail.
  report.SetTotals(12, 4096);
  report.UpdateResults();
  for (const uint32_t type : {0u, 1u, 2u}) {
    KEL_MonReporter reporter;
    const std::string out = Export(report, type, reporter);
    SCOPED_TRACE(type);
    for (const auto& [label, value] : {std::pair<const char*, const char*>{"Total Changes", "12"},
                                       {"Current Changes", "10"}}) {
      // The value follows its label on the same line, never left empty.
      const size_t at = out.find(label);
      ASSERT_NE(at, std::string::npos) << label;
      // The search for the line end starts at the label, and Export closes the last line with a
      // newline too, so the cut stays within one line.
      const std::string line = out.substr(at, out.find('\n', at) - at);
      EXPECT_NE(line.find(value, std::strlen(label)), std::string::npos) << line;
    }
  }
}

TEST(MonExporter, FilterWritesOnlyMarkedChanges) {
  KEL_MonReport report;
  Fill(report, 1);
  KEL_MonReporter reporter;
  reporter.SetFilterActive(1);
  reporter.SetFilteredChanges(4);
  const std::string text = Export(report, 1, reporter);
  // The caption still gives the 10 changes of the report, not the 4 marked ones that are written.
  EXPECT_NE(text.find("10 File System Changes:"), std::string::npos);
  for (const char* name : {"/w/c1\n", "/w/c3\n", "/w/c5\n", "/w/c7\n"})
    EXPECT_NE(text.find(name), std::string::npos) << name;
  // c9 is the odd change without a mark, so this also shows that the mark decides and not the
  // position.
  for (const char* name : {"/w/c0\n", "/w/c2\n", "/w/c9\n"})
    EXPECT_EQ(text.find(name), std::string::npos) << name;
}

TEST(MonExporter, SizeAndOwnerColumnsAndPageWidths) {
  struct Case {
    int size, owner;
    // Each extra column widens the page by 100px: 980 with none, 1080 with size, 1180 with size
    // and owner.
    const char* width;
  } cases[] = {{0, 0, "width: 980px"}, {1, 0, "width: 1080px"}, {1, 1, "width: 1180px"}};
  for (const Case& c : cases) {
    KEL_MonReport report;
    Fill(report, 0);
    KEL_MonReporter reporter;
    reporter.SetShowFileSize(c.size);
    reporter.SetShowUserName(c.owner);
    const std::string html = Export(report, 0, reporter);
    EXPECT_NE(html.find(c.width), std::string::npos) << c.width;
    EXPECT_NE(html.find("<title>Quorix Disk Monitoring Report</title>"), std::string::npos);
    // Comparing two booleans checks both directions: the heading must be there when the flag is
    // set and absent when it is not.
    EXPECT_EQ(html.find("<th>Size</th>") != std::string::npos, c.size == 1);
    EXPECT_EQ(html.find("<th>Owner</th>") != std::string::npos, c.owner == 1);
  }
  KEL_MonReport report;
  Fill(report, 0);
  KEL_MonReporter reporter;
  reporter.SetShowFileSize(1);
  reporter.SetShowUserName(1);
  const std::string csv = Export(report, 2, reporter);
  // c1: deleted, no owner; c2: unknown size.
  EXPECT_NE(csv.find(",Deleted,0"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",---,/w/c1"), std::string::npos);
  // The column order is kind, size, owner, path. An unknown size is shown as ---, whereas the zero
  // size of c1 is written as 0.
  EXPECT_NE(csv.find(",Created,---,alice,/w/c2"), std::string::npos);
}

TEST(MonExporter, RefusedTypesAndFailedExportKeepsTheFile) {
  qrxtest::ReportCapture reports;
  KEL_MonReport report;
  Fill(report, 0);
  {
    KEL_MonReporter reporter;
    KEL_StringList lines;
    // An invalid type does not make StartExport fail: it returns 1, and the refusal shows up as
    // the failed status after the wait.
    ASSERT_EQ(reporter.StartExport(&report, 3, &lines), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(&reporter));
    EXPECT_EQ(reporter.GetProcessStatus(), KEL_STATE_FAILED);
    EXPECT_TRUE(reports.Has("KEL_MonReporter: invalid report type - 3"));
    // Type 0 is valid, yet the second start is refused although the first run has ended. A
    // reporter serves one export, so each export here needs a new one.
    EXPECT_EQ(reporter.StartExport(&report, 0, &lines), 0);
    EXPECT_TRUE(reports.Has("KEL_MonReporter::StartExport: export manager is already running."));
  }
  qrxtest::TempDir dir;
  const std::string existing = dir.WriteFile("keep.html", "before");
  KEL_MonReporter reporter;
  ASSERT_EQ(reporter.StartExport(&report, 7, existing.c_str()), 1);
  EXPECT_TRUE(qrxtest::WaitForEnd(&reporter));
  EXPECT_EQ(reporter.GetProcessStatus(), KEL_STATE_FAILED);
  EXPECT_EQ(qrxtest::ReadFile(existing), "before");
}

TEST(MonExporter, AWriteFailureMidExportLeavesTheEarlierFileAndNoTemporaryFile) {
  qrxtest::ReportCapture reports;
  KEL_MonReport report;
  const tagKEL_DATE date{2026, 12, 14, 1};
  const tagKEL_TIME time{12, 0, 0};
  // The many long names make the output big enough to need several writes, which the check on
  // writes below depends on.
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "a file with a rather long name " + std::to_string(i) + ".txt";
    ASSERT_EQ(report.AddChange("/w/some folder", name.c_str(), "alice", 0, 100, date, time,
                               nullptr),
              1);
  }
  report.UpdateResults();
  qrxtest::TempDir dir;
  auto run = [&](uint32_t type, const std::string& path) {
    KEL_MonReporter reporter;
    EXPECT_EQ(reporter.StartExport(&report, type, path.c_str()), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(&reporter));
    return reporter.GetProcessStatus();
  };
  for (uint32_t type : {0u, 1u, 2u}) {
    SCOPED_TRACE(type);
    // Count the writes of a whole export, then fail one half-way.
    KEL_FaultArm(KEL_FAULT_WRITE, 1u << 30, EIO);
    ASSERT_EQ(run(type, dir / "probe"), KEL_STATE_COMPLETED);
    // The count has to be read before the fault is armed again for the second run.
    const uint32_t writes = KEL_FaultCalls(KEL_FAULT_WRITE);
    // From 4 writes on, writes / 2 is at least 2 and below the total, so the fault falls inside
    // the export; 10 writes would put it at 5.
    ASSERT_GT(writes, 3u);
    // The old file is written before the fault is armed, so that its own writes cannot trip it.
    const std::string target = dir.WriteFile("report", "before");
    KEL_FaultArm(KEL_FAULT_WRITE, writes / 2, ENOSPC);
    EXPECT_EQ(run(type, target), KEL_STATE_FAILED);
    KEL_FaultDisarmAll();
    EXPECT_EQ(qrxtest::ReadFile(target), "before");
    // The exact listing is what reveals a leftover temporary file, since any third name makes it
    // differ.
    EXPECT_EQ(qrxtest::ListDir(dir.path()), (std::vector<std::string>{"probe", "report"}));
  }
}

}  // namespace
