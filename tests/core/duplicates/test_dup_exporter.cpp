// The duplicate reporter and its three documents: the set limit and its
// caption, the filter, the HTML bars and original marks, gzip, a failed
// export over an existing file, and the reporter's states and messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/classify/libcls.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupReporter.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_GZFile.h"
#include "platform/sync/KEL_Wait.h"
#include "tests/core/duplicates/DupFixture.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace test_dup_exporter {

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Runs one export to the end; the reporter's final state.
uint32_t Export(KEL_DupReporter* reporter, KEL_DupReport* report, uint32_t type,
                const std::string& path) {
  // Both checks are non-fatal, so the state is returned even when the start was refused, and the
  // caller compares it with what it expects. A start that is accepted may still end in a failed
  // state.
  EXPECT_EQ(reporter->StartExport(report, type, path.c_str()), 1);
  EXPECT_TRUE(qrxtest::WaitForEnd(reporter));
  return reporter->GetProcessStatus();
}

// A report of `sets` two-file sets, wasted space falling from sets * 10.
void FillMany(KEL_DupReport* report, uint32_t sets) {
  // With 3 sets the wasted space is 30, 20 and 10. The falling order matters: the tests take the
  // first set as the largest, both for the top list and for the scale of the bars.
  const uint32_t dir = report->GetPathHash()->GetPathId("/data");
  for (uint32_t i = 0; i < sets; ++i) {
    KEL_DupSet* set = nullptr;
    report->AddSet(&set);
    // With two files of equal size one copy is redundant, so the wasted space equals the size of
    // one file.
    set->SetFileSize((sets - i) * 10);
    set->SetWastedSpace((sets - i) * 10);
    for (int f = 0; f < 2; ++f) {
      KEL_DupFile* file = nullptr;
      set->AddFile(KEL_DUP_NO_ID, &file);
      // Both numbers start at 0: s999_1 is the second file of the thousandth set. The tests search
      // for these names to tell which sets were listed.
      file->SetName(("s" + std::to_string(i) + "_" + std::to_string(f)).c_str());
      file->SetPathId(dir);
      file->SetDate(duptest::Dated(2020, 1, 1 + f, 1));
    }
    set->Init(nullptr);
  }
  report->SetDupSets(sets);
  report->UpdateResults();
}

// The report is shared by all exports of one test but is new for each test, so every test fills it
// first. Write is for exports that must complete; it returns the file's bytes as they are, so a
// compressed export would come back still packed.
class DupExport : public ::testing::Test {
 protected:
  // Faults are disarmed here as well, so that a test left early by an ASSERT cannot make writes
  // fail in the tests after it.
  void TearDown() override { KEL_FaultDisarmAll(); }
  std::string Write(KEL_DupReporter* reporter, uint32_t type, const char* name) {
    const std::string path = dir / name;
    EXPECT_EQ(Export(reporter, &report, type, path), KEL_STATE_COMPLETED) << name;
    return qrxtest::ReadFile(path);
  }
  qrxtest::TempDir dir;
  KEL_DupReport report{nullptr, nullptr};
};

TEST_F(DupExport, AThousandOfFifteenHundredSetsUnderTheTopCaption) {
  FillMany(&report, 1500);
  const char* names[] = {"r.html", "r.txt", "r.csv"};
  std::string docs[3];
  for (uint32_t type = 0; type < 3; ++type) {
    // A new reporter is needed for each document, because one that has run refuses a second start.
    // The type is also the index into the names: 0 is HTML, 1 plain text, 2 CSV.
    KEL_DupReporter reporter;
    docs[type] = Write(&reporter, type, names[type]);
    EXPECT_NE(docs[type].find("Top 1000 Duplicate File Sets:"), std::string::npos) << type;
    EXPECT_EQ(reporter.GetProgress(), 100u);
  }
  EXPECT_EQ(Count(docs[0], "<a href='#"), 1000u);
  EXPECT_EQ(Count(docs[0], "<a name='"), 1000u);
  // HTML link numbers start at 0, so a full list of 1000 ends at 999, while the text document
  // numbers its sets from 1.
  EXPECT_NE(docs[0].find("<a href='#999'>"), std::string::npos);
  EXPECT_EQ(docs[0].find("<a href='#1000'>"), std::string::npos);
  EXPECT_EQ(Count(docs[1], "Duplicate Set "), 1000u);
  EXPECT_NE(docs[1].find("Duplicate Set     1 : Wasted Space - "), std::string::npos);
  EXPECT_NE(docs[1].find("  1 : /data/s0_0"), std::string::npos);
  EXPECT_EQ(Count(docs[2], "\nSet,"), 1000u);
  EXPECT_NE(docs[2].find("File,2,/data/s999_1"), std::string::npos);
  // s1000 is the first set beyond the limit. The summary still reports all 1500, since the limit
  // only cuts the listing.
  EXPECT_EQ(docs[2].find("s1000_0"), std::string::npos);
  // The summary rows and the filter line.
  EXPECT_NE(docs[1].find("Dup Sets         1500"), std::string::npos);
  EXPECT_NE(docs[1].find("File Filter      Inactive"), std::string::npos);
  EXPECT_NE(docs[2].find("File Filter,Inactive"), std::string::npos);
}

TEST_F(DupExport, TheFilterListsMarkedSetsWithBarsScaledToTheLargestFilteredSet) {
  FillMany(&report, 4);  // wasted 40, 30, 20, 10
  {
    // No filtered set: the number 0, nothing listed, no HTML set section.
    KEL_DupReporter reporter;
    reporter.SetFilterActive(1);
    reporter.SetFilteredSets(0);
    const std::string text = Write(&reporter, 1, "none.txt");
    EXPECT_NE(text.find("\n0 Duplicate File Sets:"), std::string::npos);
    EXPECT_EQ(text.find("Duplicate Set "), std::string::npos);
    EXPECT_NE(text.find("File Filter      Active"), std::string::npos);
    KEL_DupReporter csvReporter;
    // The number of filtered sets is not given here, and a new reporter is expected to count 0 by
    // itself.
    csvReporter.SetFilterActive(1);
    const std::string csv = Write(&csvReporter, 2, "none.csv");
    EXPECT_NE(csv.find("\n0 Duplicate File Sets:"), std::string::npos);
    EXPECT_EQ(csv.find("Set,"), std::string::npos);
    KEL_DupReporter htmlReporter;
    htmlReporter.SetFilterActive(1);
    const std::string html = Write(&htmlReporter, 0, "none.html");
    EXPECT_EQ(html.find("Duplicate File Sets"), std::string::npos);
    EXPECT_NE(html.find("<b>Active</b>"), std::string::npos);
  }
  // The filter mark sits on the set in the report, while the switch and the totals sit on the
  // reporter. The marks therefore stay for the exports below.
  report.GetSetList()[1]->SetFiltered(1);  // wasted 30
  report.GetSetList()[3]->SetFiltered(1);  // wasted 10
  struct Case {
    // The reference is handed in by the caller. With 60 the bars are 30 * 100 / 60 = 50 and 10 *
    // 100 / 60 = 16, the fraction dropped. The value 60 matches no set on purpose of the check:
    // scaling by the first listed set would give 100, by the report's first set 75. A reference of
    // 0 must give empty bars and no division by zero.
    uint64_t reference;
    std::vector<std::string> bars;
  } cases[] = {{60, {"style='width: 50px;'", "style='width: 16px;'"}},
                 {0, {"style='width: 0px;'", "style='width: 0px;'"}}};
  for (const Case& c : cases) {
    KEL_DupReporter reporter;
    reporter.SetFilterActive(1);
    reporter.SetFilteredSets(2);
    reporter.SetMaxFilteredSpace(c.reference);
    const std::string html = Write(&reporter, 0, "f.html");
    EXPECT_NE(html.find("<div class='caption'>2 Duplicate File Sets:</div>"), std::string::npos);
    EXPECT_EQ(html.find("s0_0"), std::string::npos);
    // Filtered sets keep their position in the report as their link number, so the two listed sets
    // are 1 and 3, not 0 and 1.
    const size_t first = html.find("<a href='#1'>");
    const size_t second = html.find("<a href='#3'>");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // Both searches start at the link, and equal positions mean that the first bar after it is the
    // one with the expected width.
    EXPECT_EQ(html.find(c.bars[0], first), html.find("style='width:", first));
    EXPECT_EQ(html.find(c.bars[1], second), html.find("style='width:", second));
  }
  // Without the filter, bars are scaled to the report's first set.
  KEL_DupReporter plain;
  // Sets 1 and 3 still carry their filter marks, but with the filter off set 2 is listed as well.
  // Its wasted 20 against the first set's 40 gives 50.
  const std::string html = Write(&plain, 0, "p.html");
  const size_t third = html.find("<a href='#2'>");
  EXPECT_EQ(html.find("style='width: 50px;'", third), html.find("style='width:", third));
}

TEST_F(DupExport, ASetWithoutOriginalShowsItsFirstFileMarkedO) {
  duptest::Fill(&report);  // set 1 has no original
  report.UpdateResults();
  KEL_DupReporter reporter;
  const std::string html = Write(&reporter, 0, "o.html");
  // The name must pass through HTML escaping: the apostrophe becomes an entity and the backslash
  // stays as it is.
  EXPECT_NE(html.find("<a href='#1'>/data/it&#39;s \\here/plain.txt</a>"), std::string::npos);
  EXPECT_NE(html.find("<a name='1'>/data/it&#39;s \\here/plain.txt</a>"), std::string::npos);
  // Searching from the details anchor keeps a match in the list of links above from satisfying the
  // check for the row marked O.
  const size_t details = html.find("<a name='1'>");
  EXPECT_NE(html.find("<tr><td>O</td><td>/data/it&#39;s \\here/plain.txt</td>", details),
            std::string::npos);
  EXPECT_NE(html.find("charset=utf-8"), std::string::npos);
  // A name with a line break stays one CSV field.
  KEL_DupReporter csvReporter;
  const std::string csv = Write(&csvReporter, 2, "o.csv");
  // The field is quoted because of the line break, which stays in it unescaped. A reader of this
  // CSV therefore cannot split records at every newline.
  EXPECT_NE(csv.find("File,2,\"/data/it's \\here/line\nbreak\""), std::string::npos);
}

TEST_F(DupExport, GzipGivesThePlainDocument) {
  FillMany(&report, 3);
  KEL_DupReporter plainReporter;
  const std::string plain = Write(&plainReporter, 1, "plain.txt");
  KEL_DupReporter reporter;
  reporter.SetCompress(1);
  const std::string path = dir / "packed.txt.gz";
  // Export is called directly because Write would return the packed bytes before the unpacking
  // could be tested.
  ASSERT_EQ(Export(&reporter, &report, 1, path), KEL_STATE_COMPLETED);
  const std::string raw = qrxtest::ReadFile(path);
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
  KEL_GZFile file(path.c_str(), "rb");
  std::string text;
  char buffer[4096];
  // The loop ends on a failed read as well as at the end of the data. An error part way thus shows
  // up as a shortened text in the comparison below.
  uint32_t count = 0;
  while (file.Read(buffer, sizeof buffer, &count) && count) text.append(buffer, count);
  EXPECT_EQ(text, plain);
}

TEST_F(DupExport, AFailedExportLeavesAnExistingFileAndTheReporterTellsItsStates) {
  FillMany(&report, 3);
  const std::string path = dir.WriteFile("keep.txt", "earlier report\n");
  qrxtest::ReportCapture reports;
  {
    KEL_DupReporter reporter;
    EXPECT_EQ(reporter.GetProcessStatus(), 10u);
    EXPECT_EQ(reporter.GetRepStatus(), 3u);
    // Writing now fails with ENOSPC, as on a full disk. It is disarmed straight after the export
    // so that the later blocks can write again.
    KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC, 0);
    EXPECT_EQ(Export(&reporter, &report, 1, path), KEL_STATE_FAILED);
    KEL_FaultDisarmAll();
    EXPECT_EQ(reporter.GetStatusString(), "Operation Failed");
    EXPECT_EQ(reporter.GetProgress(), 0u);
    EXPECT_EQ(reporter.GetRepStatus(), 5u);
    // The old content has to survive, so the exporter must not truncate the target before the new
    // document is known to be complete.
    EXPECT_EQ(qrxtest::ReadFile(path), "earlier report\n");
    // One reporter serves one operation.
    EXPECT_EQ(reporter.StartExport(&report, 1, path.c_str()), 0);
    EXPECT_TRUE(reports.Has("KEL_DupReporter::StartExport: export manager is already running."));
  }
  {
    KEL_DupReporter reporter;
    // An unknown type is not refused at the start: StartExport still returns 1, and the error
    // appears as the failed final state and a message.
    EXPECT_EQ(Export(&reporter, &report, 7, path), KEL_STATE_FAILED);
    EXPECT_TRUE(reports.Has("KEL_DupReporter: invalid report type - 7"));
    EXPECT_STREQ(reporter.GetOperationName(), "Export");
  }
  {
    KEL_DupReporter reporter;
    const std::string native = dir / "state.qzr";
    // Type 3 writes the report in the form that its own Load can read back, so the check is a
    // reload and not a text search.
    EXPECT_EQ(Export(&reporter, &report, 3, native), KEL_STATE_COMPLETED);
    EXPECT_EQ(reporter.GetStatusString(), "Operation Successfully Completed");
    EXPECT_EQ(reporter.GetProgress(), 100u);
    EXPECT_EQ(reporter.GetRepStatus(), 1u);
    KEL_DupReport loaded(nullptr, nullptr);
    ASSERT_EQ(loaded.Load(native.c_str()), 1);
    EXPECT_EQ(loaded.GetSetList().size(), 3u);
  }
}

TEST_F(DupExport, TheCategorySectionListsTheTenLargest) {
  FillMany(&report, 1);
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*> table;
  std::vector<std::unique_ptr<tagKEL_CLS_CATEGORY>> cats;
  // The names are all in place before any data() pointer is taken. If the vector still grew
  // afterwards, the strings would move and the pointers stored in the categories would dangle.
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("Cat" + std::to_string(i));
  for (int i = 0; i < 12; ++i) {
    cats.push_back(std::make_unique<tagKEL_CLS_CATEGORY>());
    cats.back()->name = names[i].data();
    cats.back()->count = 1;
    // The spaces run from 100 to 1200 and add up to 7800, the total passed to SetCatSpace. The ten
    // largest are Cat2 to Cat11.
    cats.back()->space = 100 * (i + 1);
    table.AddItem(cats.back().get(), names[i].c_str());
  }
  KEL_DupReporter reporter;
  reporter.SetCategories(&table);
  reporter.SetCatSpace(7800);
  const std::string text = Write(&reporter, 1, "c.txt");
  EXPECT_NE(text.find("Top 10 File Categories"), std::string::npos);
  EXPECT_NE(text.find("  Cat11"), std::string::npos);
  // The trailing blank matters: without it the search would also hit Cat10 and Cat11, which are
  // listed.
  EXPECT_EQ(text.find("  Cat1 "), std::string::npos);  // among the two smallest
  EXPECT_NE(text.find("1 File"), std::string::npos);
}

}  // namespace
