// The change list and its report: ids, trimming, emptying, the native report
// file and the configuration-object forms.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/monitor/KEL_MonReport.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"
#include "tests/support/TestEnv.h"

namespace {

// Fills a change report with known changes and checks that they come back the same through id
// lookup, the native file and configuration objects. Add stamps its changes with kDate and kTime,
// and Changes walks the report's list back into plain Change values, so a whole list compares in
// one expectation. kOdd is the awkward data the round trips share, and Limit caps an export and
// keeps the last progress value. Each test builds its own report, so the tests have no order among
// themselves.
const tagKEL_DATE kDate{2026, 3, 14, 0};
const tagKEL_TIME kTime{9, 8, 7};

struct Change {
  uint32_t kind;
  std::string dir;
  std::string name;
  std::string owner;  // "" for none
  uint64_t size;
  bool operator==(const Change&) const = default;
};

// Follows the newer links from the first change, so the result runs from oldest to newest. A path
// id with no path becomes "?", which makes the comparison fail visibly, and a null owner reads as
// "", the same as an owner given empty.
std::vector<Change> Changes(KEL_MonReport& report) {
  std::vector<Change> out;
  for (const tagKEL_MONITOR_CHANGE* c = report.GetChangeList()->first; c; c = c->newer) {
    const char* dir = report.GetPathHash()->GetPath(c->dirId);
    // A folder's change reads back with the folder mark on its kind.
    out.push_back({c->kind | (c->isDir ? KEL_MON_KIND_FOLDER : 0), dir ? dir : "?", c->name,
                   c->owner ? c->owner : "", c->size});
    // The kind built above treats a nonzero isDir as a folder, so a value such as 2 would slip
    // through the comparison. This holds the field to 0 or 1.
    EXPECT_LE(c->isDir, 1u);
    EXPECT_EQ(c->date.year, kDate.year);
    EXPECT_EQ(c->time.second, kTime.second);
  }
  return out;
}

// A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
// change missing.
void Add(KEL_MonReport& report, const Change& c) {
  ASSERT_EQ(report.AddChange(c.dir.c_str(), c.name.c_str(), c.owner.c_str(), c.kind, c.size, kDate,
                             kTime, nullptr),
            1);
}

// Names and owners that break naive line and quote handling.
const std::vector<Change> kOdd = {
    {0, "/data", "  leading blanks", "O'Brien", 10},
    {1, "/data", "'quoted' name", "", 0},
    {2, "/data/sub", "line\nbreak\r", "DOMAIN\\user", 30},
    {3 | KEL_MON_KIND_FOLDER, "/data/sub", "back\\slash", "-x-", 40},  // a folder
    {4, "/other dir", "plain", "  spaced owner ", KEL_MON_UNKNOWN_SIZE},
    {2, "/other dir", "plain", "root", 5},  // a repeated name
};

// Save asks this object for the largest number of changes to write and reports its percentage to
// it. Keeping just the latest value is enough to see that an export ended at 100.
class Limit : public KEL_MonReportProgress {
 public:
  explicit Limit(uint32_t n) : n_(n) {}
  uint32_t GetExportLimit() const override { return n_; }
  void SetProgress(uint32_t percent) override { last = percent; }
  uint32_t last = 0;

 private:
  uint32_t n_;
};

}  // namespace

TEST(MonReport, IdsAndGetChangeById) {
  KEL_MonReport report;
  ASSERT_EQ(report.IsValid(), 1);
  uint32_t id = 99;
  tagKEL_MONITOR_CHANGE* c = nullptr;
  EXPECT_EQ(report.GetChangeById(0, &id, &c), 1);  // empty: start id, no record
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(c, nullptr);
  // Ids are given in order of adding from 0, so change "fN" has id N and the stop id is 10.
  for (int i = 0; i < 10; ++i) Add(report, {0, "/d", "f" + std::to_string(i), "", 1});
  report.DeleteChanges(3);  // f3..f9 remain, as ids 3..9
  ASSERT_EQ(report.GetStartId(), 3u);
  ASSERT_EQ(report.GetStopId(), 10u);
  struct Case {
    uint32_t ask;
    int result;
    uint32_t id;
    const char* name;  // none: no record
  };
  // An id below the start is moved up to it: asking for 0 yields id 3. The stop id is one past the
  // last change, so 10 and anything above return 0, hand back id 10 and leave the record null.
  const Case cases[] = {
      {0, 1, 3, "f3"},  {3, 1, 3, "f3"},  {4, 1, 4, "f4"},  {6, 1, 6, "f6"},
      {7, 1, 7, "f7"},  {9, 1, 9, "f9"},  {10, 0, 10, nullptr}, {11, 0, 10, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.ask);
    // Values no lookup here should return, so that an output left unwritten shows up as a
    // mismatch.
    id = 12345;
    c = nullptr;
    EXPECT_EQ(report.GetChangeById(k.ask, &id, &c), k.result);
    EXPECT_EQ(id, k.id);
    if (k.name) {
      ASSERT_NE(c, nullptr);
      EXPECT_STREQ(c->name, k.name);
    } else {
      EXPECT_EQ(c, nullptr);
    }
  }
}

TEST(MonReport, DeleteAdvancesStartIdAndFreesPagesClearAllRestarts) {
  KEL_MonReport report;
  report.SetReportTitle("Kept title");
  report.SetComment("kept");
  // Names of about 4000 bytes make 200 changes fill many pool pages, so freed pages can be seen in
  // the page count.
  const std::string big(4000, 'n');
  for (int i = 0; i < 200; ++i) Add(report, {2, "/d", big + std::to_string(i), "owner", 2});
  const uint32_t pages = report.GetPool()->GetPageCount();
  ASSERT_GT(pages, 10u);
  // Space is the sum of the changes' sizes: 200 changes of size 2 make 400, and the 50 left after
  // the trim make 100.
  EXPECT_EQ(report.GetCurrentSpace(), 400u);
  report.DeleteChanges(150);
  EXPECT_EQ(report.GetStartId(), 150u);
  EXPECT_EQ(report.GetChangeCount(), 50u);
  EXPECT_EQ(report.GetCurrentSpace(), 100u);
  EXPECT_LT(report.GetPool()->GetPageCount(), pages / 2);
  // Trimming does not restart ids: the next change gets the stop id.
  tagKEL_MONITOR_CHANGE* c = nullptr;
  Add(report, {0, "/d", "next", "", 1});
  uint32_t id = 0;
  ASSERT_EQ(report.GetChangeById(200, &id, &c), 1);
  EXPECT_STREQ(c->name, "next");
  report.DeleteChanges(1000);  // more than there are
  EXPECT_EQ(report.GetChangeCount(), 0u);
  // 51 changes were left, ids 150 to 200, so the start stops at the stop id 201 and does not run
  // on by the 1000 asked for.
  EXPECT_EQ(report.GetStartId(), 201u);

  // Unlike a trim, this restarts the ids at 0, while the title and comment set at the top stay.
  report.ClearAll();
  EXPECT_EQ(report.GetStartId(), 0u);
  EXPECT_STREQ(report.GetReportTitle(), "Kept title");
  EXPECT_STREQ(report.GetComment(), "kept");
  Add(report, {0, "/d", "first again", "", 1});
  ASSERT_EQ(report.GetChangeById(0, &id, &c), 1);
  EXPECT_EQ(id, 0u);
  EXPECT_STREQ(c->name, "first again");
  EXPECT_STREQ(KEL_MonReport::GetChangeDescription(4), "Renamed To");
  EXPECT_STREQ(KEL_MonReport::GetChangeDescription(5), "Changes may have been lost");
  EXPECT_STREQ(KEL_MonReport::GetChangeDescription(6), "Invalid Change Type");
}

TEST(MonReport, NativeFileRoundTrip) {
  qrxtest::TempDir dir;
  KEL_MonReport report;
  report.SetDate("2026/03/14");
  report.SetTime("09:08:07");
  report.SetHostName("host");
  report.SetComment(std::string(300, 'c').c_str());
  // A text cut on reading back keeps whole characters.
  std::string title(254, 't');
  // The two bytes of this UTF-8 character are the 255th and 256th of the title. A plain cut at 255
  // bytes would split it, so the loaded title ends after the 254 letters, while the single-byte
  // comment keeps all 255.
  title += "\xC3\xA9 and more";
  report.SetReportTitle(title.c_str());
  report.GetInputs()->push_back({KEL_MON_INPUT_DIR, "/data"});
  report.GetInputs()->push_back({KEL_MON_INPUT_FILE, "/x/file"});
  for (const auto& c : kOdd) Add(report, c);
  // The space is the sum of the known sizes in kOdd, 10 + 0 + 30 + 40 + 5 = 85; the change of
  // unknown size adds nothing.
  report.SetTotals(6, 85);
  const std::string path = dir / "all.qzr";
  ASSERT_EQ(report.Save(path.c_str(), nullptr), 1);
  EXPECT_EQ(report.IsSaved(), 1);

  KEL_MonReport loaded;
  ASSERT_EQ(loaded.Load(path.c_str(), nullptr), 1);
  EXPECT_EQ(loaded.IsLoaded(), 1);
  EXPECT_EQ(Changes(loaded), kOdd);
  EXPECT_EQ(loaded.GetTotalChanges(), 6u);
  EXPECT_EQ(std::string(loaded.GetComment()), std::string(255, 'c'));
  EXPECT_EQ(std::string(loaded.GetReportTitle()), std::string(254, 't'));
  ASSERT_EQ(loaded.GetInputs()->size(), 2u);
  EXPECT_EQ((*loaded.GetInputs())[1].first, KEL_MON_INPUT_FILE);
  EXPECT_EQ((*loaded.GetInputs())[1].second, "/x/file");
}

// The native file marks a folder's change in its kind; a line written
// before folders were told apart (no mark) is a file's change.
TEST(MonReport, FolderMarkInTheNativeLineAndOlderLinesAreFiles) {
  qrxtest::TempDir dir;
  KEL_MonReport report;
  Add(report, {0 | KEL_MON_KIND_FOLDER, "/d", "new folder", "", 0});
  Add(report, {0, "/d", "file", "", 1});
  const std::string path = dir / "marks.qzr";
  ASSERT_EQ(report.Save(path.c_str(), nullptr), 1);
  std::string text = qrxtest::ReadFile(path);
  // The folder mark is part of the number that starts the line, so kind 0 of a folder is written
  // as 256.
  const size_t folderLine = text.find("\n256 ");
  ASSERT_NE(folderLine, std::string::npos) << text;
  text.replace(folderLine, 5, "\n0 ");  // as an older program wrote it: no end line
  const size_t version = text.find("t Version\n= 1.1\n");
  ASSERT_NE(version, std::string::npos) << text;
  // 16 is the length of the searched text, both line ends included, so the replacement leaves its
  // neighbours alone.
  text.replace(version, 16, "t Version\n= 1.0\n");
  text.erase(text.rfind("End "));
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  KEL_MonReport older;
  ASSERT_EQ(older.Load(path.c_str(), nullptr), 1);
  ASSERT_EQ(older.GetChangeCount(), 2u);
  for (const tagKEL_MONITOR_CHANGE* c = older.GetChangeList()->first; c; c = c->newer) {
    EXPECT_EQ(c->kind, 0u);
    EXPECT_EQ(c->isDir, 0u);
  }
  // The in-memory kind never carries the mark.
  EXPECT_EQ(report.GetChangeList()->first->kind, 0u);
  // The report keeps the folder in isDir and the bare kind apart; the two are joined only in the
  // written line.
  EXPECT_EQ(report.GetChangeList()->first->isDir, 1u);
}

TEST(MonReport, NativeFileLimitWritesNewestAndKeepsStartId) {
  qrxtest::TempDir dir;
  KEL_MonReport report;
  for (int i = 0; i < 27; ++i) Add(report, {0, "/d", "f" + std::to_string(i), "", 1});
  report.DeleteChanges(2);  // 25 changes, ids 2..26
  Limit limit(10);
  const std::string path = dir / "newest.qzr";
  // Of ids 2 to 26 the newest ten, 17 to 26, are written. Each has size 1, so the actual space is
  // 10 as well.
  ASSERT_EQ(report.Save(path.c_str(), &limit), 1);
  EXPECT_EQ(limit.last, 100u);
  EXPECT_EQ(report.GetActualChanges(), 10u);
  EXPECT_EQ(report.GetActualSpace(), 10u);
  const std::string text = qrxtest::ReadFile(path);
  EXPECT_NE(text.find("\n10\n"), std::string::npos);
  KEL_MonReport loaded;
  ASSERT_EQ(loaded.Load(path.c_str(), nullptr), 1);
  ASSERT_EQ(loaded.GetChangeCount(), 10u);
  EXPECT_STREQ(loaded.GetChangeList()->first->name, "f17");
  EXPECT_STREQ(loaded.GetChangeList()->last->name, "f26");
  // The start id of the whole report is stored, not that of the first change written, which was
  // 17.
  EXPECT_EQ(loaded.GetStartId(), 2u);
}

TEST(MonReport, NativeFileRefusesOtherTypesAndDamage) {
  qrxtest::TempDir dir;
  {
    KEL_StringStor store;
    ASSERT_EQ(store.Create((dir / "cls.qzr").c_str()), 1);
    KEL_ConfigObj state("ClsState");
    // The file is a well-formed store, so what makes the load refuse it is its type and not its
    // syntax.
    state.AddField("FileType", static_cast<int32_t>(202));
    ASSERT_EQ(state.Serialize(&store), 1);
    ASSERT_EQ(store.Close(), 1);
  }
  qrxtest::ReportCapture capture;
  KEL_MonReport report;
  EXPECT_EQ(report.Load((dir / "cls.qzr").c_str(), nullptr), 0);
  EXPECT_TRUE(capture.Has("Unable to load results file (Invalid File Type).", 5));

  // A change line cut short.
  KEL_MonReport source;
  Add(source, {0, "/d", "a", "o", 1});
  const std::string path = dir / "cut.qzr";
  ASSERT_EQ(source.Save(path.c_str(), nullptr), 1);
  std::string text = qrxtest::ReadFile(path);
  // Keeps the opening quote and the letter of the owner but drops the closing quote, so the text
  // ends inside a quoted value.
  text = text.substr(0, text.rfind("'o'") + 2);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  capture.Clear();
  EXPECT_EQ(report.Load(path.c_str(), nullptr), 0);
  EXPECT_TRUE(capture.Has("Report File Is Damaged", 5));
  EXPECT_EQ(report.GetChangeCount(), 0u);
}

TEST(MonReport, ConfigObjectForms) {
  KEL_MonReport report;
  report.SetLabel("label");
  for (const auto& c : kOdd) Add(report, c);
  // Moves the start id to 1, so a copy that merely counted from 0 would be noticed.
  report.DeleteChanges(1);
  const std::vector<Change> kept(kOdd.begin() + 1, kOdd.end());

  KEL_ConfigObj object("Report");
  ASSERT_EQ(report.Serialize(&object), 1);
  KEL_MonReport copy;
  ASSERT_EQ(copy.Deserialize(&object), 1);
  EXPECT_EQ(Changes(copy), kept);
  EXPECT_EQ(copy.GetStartId(), 1u);
  EXPECT_STREQ(copy.GetLabel(), "label");

  auto clone = report.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(Changes(*clone), kept);
  EXPECT_EQ(clone->GetStopId(), report.GetStopId());

  // Changes from id 3 on (three of them) into another report.
  KEL_ConfigObj part("Changes");
  // The arguments are the first id and the number of changes: ids 3, 4 and 5, the last three of
  // kOdd.
  ASSERT_EQ(report.GetChanges(3, 3, &part), 1);
  KEL_MonReport other;
  ASSERT_EQ(other.AddChanges(&part), 1);
  // An empty report takes over the start id of the first batch it is given.
  EXPECT_EQ(other.GetStartId(), 3u);
  EXPECT_EQ(Changes(other), std::vector<Change>(kOdd.begin() + 3, kOdd.end()));
  // A further batch appends.
  KEL_ConfigObj more("Changes");
  ASSERT_EQ(report.GetChanges(1, 1, &more), 1);
  ASSERT_EQ(other.AddChanges(&more), 1);
  // The batch is placed at the end even though its change had a lower id in the source report.
  EXPECT_EQ(Changes(other).back(), kOdd[1]);
  // Beyond the list: only the stop id.
  KEL_ConfigObj beyond("Changes");
  // Asking past the end still succeeds. The stop id comes back as StartId, and there is no
  // ChangeList child, so a caller can tell that nothing was added.
  ASSERT_EQ(report.GetChanges(100, 5, &beyond), 1);
  uint32_t start = 0;
  EXPECT_EQ(beyond.GetField("StartId", &start), 1);
  EXPECT_EQ(start, report.GetStopId());
  EXPECT_EQ(beyond.GetChildObj("ChangeList"), nullptr);

  qrxtest::ReportCapture capture;
  KEL_ConfigObj empty("Report");
  EXPECT_EQ(copy.Deserialize(&empty), 0);
  EXPECT_TRUE(capture.Has("Cannot deserialize disk change monitoring report", 5));
}
