// The disk-space exporters and reporter: levels and anchors, the filter
// (rows left out; CSV counts written rows, HTML and text visited items), an
// export tree set to a subfolder, categories and their captions, a failed
// export over an existing file, and the reporter's states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_StringList.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeReporter.h"
#include "platform/containers/KEL_NameHashTable.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/core/diskspace/SizeReportFixture.h"
#include "tests/support/TestEnv.h"

namespace {

struct Options {
  uint32_t levels = KEL_SIZE_NO_LIMIT;
  uint32_t perDir = KEL_SIZE_NO_LIMIT;
  int filter = 0;
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* categories = nullptr;
};

class SizeExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // /t/a: a1 (300), a2 (100), a3 (50); /t/a/sub: s (10); /t/b: b1 (20).
    const sizefix::FileSpec files[] = {{"/t/a", "a1", 300, ""},     {"/t/a", "a2", 100, ""},
                                       {"/t/a", "a3 <&'>", 50, ""}, {"/t/a/sub", "s", 10, ""},
                                       {"/t/b", "b1", 20, ""}};
    for (const auto& f : files) ASSERT_EQ(sizefix::AddFile(&report_, f), 1);
    report_.SetReportTitle("Sizes <1>");
    report_.UpdateResults(nullptr, 5, 480, 10, 5.0);
  }

  // The document of `type` into a string list, lines joined with "\n".
  std::string Export(uint32_t type, const Options& o, uint32_t* state = nullptr) {
    KEL_SizeReporter reporter;
    reporter.SetExportLevels(o.levels);
    reporter.SetFilesPerDir(o.perDir);
    reporter.SetFilterActive(o.filter);
    reporter.SetCategories(o.categories);
    reporter.SetCatSpace(60);
    KEL_StringList list;
    if (!reporter.StartExport(&report_, type, &list)) return "(not started)";
    const uint32_t end = reporter.WaitForEnd(5);
    if (state) *state = end;
    std::string text;
    for (uint32_t i = 0; i < list.GetCount(); ++i) text += std::string(list.GetString(i)) + "\n";
    return text;
  }

  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  KEL_SizeReport report_{nullptr, nullptr};
};

TEST_F(SizeExport, LevelsAnchorsAndGreyNames) {
  Options o;
  o.levels = 1;
  std::string html = Export(0, o);
  EXPECT_TRUE(Has(html, "<div class='caption'>Size Tree</div>")) << html;
  EXPECT_TRUE(Has(html, "<tr><td style='color: #404040;'><b>/</b></td><td>5</td>")) << html;
  EXPECT_FALSE(Has(html, "<a href=")) << html;
  EXPECT_FALSE(Has(html, "<div class='caption'>/</div>")) << html;
  EXPECT_TRUE(Has(html, "<title>Sizes &lt;1&gt;</title>")) << html;
  EXPECT_TRUE(Has(html, KEL_HTML_CHARSET_META)) << html;

  // Two levels from /t: the first level links to its subfolders, whose
  // sections carry no anchors.
  KEL_SizeTree* t = nullptr;
  ASSERT_EQ(report_.GetDirectory("/t", &t), 1);
  report_.SetExportTree(t);
  o.levels = 2;
  html = Export(0, o);
  EXPECT_TRUE(Has(html, "<div class='caption'><a name='/t'>/t</a></div>")) << html;
  EXPECT_TRUE(Has(html, "<tr><td><a href='#/t/a'><b>a</b></a></td><td>4</td>")) << html;
  EXPECT_TRUE(Has(html, "<div class='caption'>/t/a</div>")) << html;
  EXPECT_TRUE(Has(html, "<tr><td style='color: #404040;'><b>sub</b></td>")) << html;
  EXPECT_TRUE(Has(html, "<tr><td>a3 &lt;&amp;&#39;&gt;</td>") ||
              Has(html, "<tr><td>a3 &lt;&amp;&#x27;&gt;</td>") ||
              Has(html, "<tr><td>a3 &lt;&amp;&apos;&gt;</td>"))
      << html;
  EXPECT_FALSE(Has(html, "/t/a/sub")) << html;
  EXPECT_FALSE(Has(html, "Size Tree")) << html;  // starts at the export tree

  const std::string text = Export(1, o);
  EXPECT_TRUE(Has(text, "\n/t\n")) << text;
  EXPECT_TRUE(Has(text, "\n/t/a\n")) << text;
  EXPECT_TRUE(Has(text, "File Filter Active No\n")) << text;
  EXPECT_TRUE(Has(text, "D a ")) << text;
  const std::string csv = Export(2, o);
  EXPECT_TRUE(Has(csv, "D,a,4,460,")) << csv;
  EXPECT_TRUE(Has(csv, "F,a1,1,300,")) << csv;
  EXPECT_TRUE(Has(csv, "Total Files,5\n")) << csv;
  EXPECT_FALSE(Has(csv, "Categor")) << csv;  // no categories, no part
}

TEST_F(SizeExport, TheFilterLeavesRowsOutAndCountsApart) {
  // Only a3 and s are marked.
  KEL_SizeTree* a = nullptr;
  ASSERT_EQ(report_.GetDirectory("/t/a", &a), 1);
  for (auto* it = a->GetItemList()->first; it; it = it->next) {
    if (std::string(it->name).rfind("a3", 0) == 0) it->filterMark = 1;
    if (it->subtree) {
      it->subtree->GetItemList()->first->filterMark = 1;
      it->subtree->SetFilterFiles(1);
      it->subtree->SetFilterSpace(10);
    }
  }
  a->SetFilterFiles(2);
  a->SetFilterSpace(60);
  report_.SetExportTree(a);
  Options o;
  o.filter = 1;
  o.perDir = 2;
  // Sorted by filtered value: a3 (50), sub (10), a1 (0), a2 (0). HTML and
  // text count every visited item: a3 and sub; CSV counts written rows.
  const std::string text = Export(1, o);
  EXPECT_TRUE(Has(text, "F a3")) << text;
  EXPECT_TRUE(Has(text, "D sub")) << text;
  EXPECT_FALSE(Has(text, "F a1")) << text;
  EXPECT_TRUE(Has(text, "File Filter Active Yes")) << text;
  const std::string csv = Export(2, o);
  EXPECT_TRUE(Has(csv, "F,a3 <&'>,1,50,")) << csv;
  EXPECT_TRUE(Has(csv, "D,sub,1,10,")) << csv;
  EXPECT_FALSE(Has(csv, "a1")) << csv;

  // One per level: HTML stops after the first visited item, CSV after the
  // first written row, which are the same here; with a1 unmarked first in
  // list order but last in filtered order, nothing unfiltered is written.
  o.perDir = 1;
  const std::string html = Export(0, o);
  EXPECT_TRUE(Has(html, "a3 ")) << html;
  EXPECT_FALSE(Has(html, "<b>sub</b></a></td>")) << html;
  EXPECT_TRUE(Has(html, "<b>Yes</b>")) << html;

  // Empty files sort alike, marked or not: with one item per level the CSV
  // document skips unmarked ones until it has written one row, while HTML
  // and text stop after the first item visited, written or not.
  for (const char* name : {"u1", "m1", "u2", "m2"})
    ASSERT_EQ(sizefix::AddFile(&report_, {"/t/z", name, 0, ""}), 1);
  KEL_SizeTree* z = nullptr;
  ASSERT_EQ(report_.GetDirectory("/t/z", &z), 1);
  for (auto* it = z->GetItemList()->first; it; it = it->next) it->filterMark = it->name[0] == 'm';
  z->SetFilterFiles(2);
  report_.SetExportTree(z);
  const std::string zcsv = Export(2, o);
  const int rows = static_cast<int>(Has(zcsv, "\nF,m1")) + static_cast<int>(Has(zcsv, "\nF,m2"));
  EXPECT_EQ(rows, 1) << zcsv;
  EXPECT_TRUE(Has(zcsv, "F,m")) << zcsv;
  EXPECT_FALSE(Has(zcsv, "F,u")) << zcsv;
  const std::string ztext = Export(1, o);
  EXPECT_FALSE(Has(ztext, "F u")) << ztext;
  EXPECT_LE(static_cast<int>(Has(ztext, "\nF m1")) + static_cast<int>(Has(ztext, "\nF m2")), 1)
      << ztext;
}

TEST_F(SizeExport, CategoriesCaptionsAndTheReporterStates) {
  std::vector<tagKEL_CLS_CATEGORY> records(25);
  std::vector<std::string> names(25);
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*> table;
  for (int i = 0; i < 25; ++i) {
    names[i] = "Cat" + std::to_string(i);
    records[i] = {};
    records[i].name = names[i].data();
    records[i].count = 1;
    records[i].space = static_cast<uint64_t>(25 - i);
    table.AddItem(&records[i], records[i].name);
  }
  Options o;
  o.categories = &table;
  const std::string csv = Export(2, o);
  EXPECT_TRUE(Has(csv, "\nTop 10 File Categories\n")) << csv;
  EXPECT_TRUE(Has(csv, "  Cat0,1 File,")) << csv;
  EXPECT_FALSE(Has(csv, "Cat10,")) << csv;
  // The category part comes before the tree.
  EXPECT_LT(csv.find("Top 10"), csv.find("Size Tree"));

  KEL_NameHashTable<tagKEL_CLS_CATEGORY*> one;
  one.AddItem(&records[3], records[3].name);
  o.categories = &one;
  EXPECT_TRUE(Has(Export(1, o), "\n1 File Category\n"));

  // States: idle, then completed; a second start is refused; type 3 into a
  // list fails.
  KEL_SizeReporter reporter;
  EXPECT_EQ(reporter.GetProcessStatus(), 10u);
  KEL_StringList list;
  ASSERT_EQ(reporter.StartExport(&report_, 1, &list), 1);
  EXPECT_EQ(reporter.WaitForEnd(5), static_cast<uint32_t>(KEL_STATE_COMPLETED));
  EXPECT_EQ(reporter.GetStatusString(), "Operation Successfully Completed");
  EXPECT_EQ(reporter.GetProgress(), 100u);
  qrxtest::ReportCapture capture;
  EXPECT_EQ(reporter.StartExport(&report_, 1, &list), 0);
  EXPECT_TRUE(capture.Has("KEL_SizeReporter::StartExport: export manager is already running.", 5));
  uint32_t state = 99;
  Export(3, Options{}, &state);
  EXPECT_EQ(state, static_cast<uint32_t>(KEL_STATE_FAILED));
  EXPECT_TRUE(capture.Has("KEL_SizeReporter: invalid report type - 3", 5));
}

TEST_F(SizeExport, FilesAndAFailedExportOverAnExistingFile) {
  qrxtest::TempDir dir;
  for (uint32_t type : {0u, 1u, 2u, 3u}) {
    const std::string path = dir / ("out" + std::to_string(type));
    KEL_SizeReporter reporter;
    ASSERT_EQ(reporter.StartExport(&report_, type, path.c_str()), 1);
    EXPECT_EQ(reporter.WaitForEnd(5), static_cast<uint32_t>(KEL_STATE_COMPLETED)) << type;
    EXPECT_FALSE(qrxtest::ReadFile(path).empty()) << type;
  }
  const std::string existing = dir.WriteFile("kept.html", "the user's own file\n");
  KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC, 0);
  KEL_SizeReporter reporter;
  ASSERT_EQ(reporter.StartExport(&report_, 0, existing.c_str()), 1);
  const uint32_t state = reporter.WaitForEnd(5);
  KEL_FaultDisarmAll();
  EXPECT_EQ(state, static_cast<uint32_t>(KEL_STATE_FAILED));
  EXPECT_EQ(reporter.GetStatusString(), "Operation Failed");
  EXPECT_EQ(qrxtest::ReadFile(existing), "the user's own file\n");
  EXPECT_EQ(qrxtest::ListDir(dir.path()).size(), 5u);  // no temporary file left
}

}  // namespace
