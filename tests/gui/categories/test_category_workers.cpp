// The classification window's category workers over real reports: size and
// age classes, extensions and owners, and that filtering by one category
// marks exactly the files it counted, at every scope.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/classify/KEL_ClsResultsModule.h"
#include "core/report/KEL_UserList.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "gui/categories/KEL_CategoryRules.h"
#include "gui/classify/KEL_ClsCategoryWorkers.h"
#include "platform/time/KEL_Clock.h"
#include "tests/gui/categories/CategoryFixtures.h"

using cattest::Cats;
using cattest::ClsTree;

namespace {

// Upper bound handed to Wait in the tests below. They expect Wait to return 1, so a worker that
// hangs shows up as a failed expectation and not as a test run that stands still.
constexpr uint32_t kClsJoinMs = 60000;

// Pins the clock to local noon of one day for as long as the object lives. The destructor undoes
// it, so an ASSERT that leaves a test early cannot carry the fake date into the next one. Declare
// it before the worker: locals die in reverse order, so the worker is gone before the clock is
// released.
class TestClock {
 public:
  TestClock(int y, int m, int d) { now_ = KEL_SetTestClockLocal(y, m, d, 12, 0, 0); }
  ~TestClock() { KEL_ClearTestClock(); }
  int64_t now() const { return now_; }

 private:
  int64_t now_;
};

// The lookup is checked with EXPECT, which does not end the test, so a missing class comes back as
// null. Classify and Filter take a null class to mean no class scope, so after such a failure
// later numbers may cover the whole report.
KEL_ClsResultsClass* Class(ClsTree& tree, const char* name) {
  KEL_ClsResultsClass* cls = nullptr;
  EXPECT_EQ(tree.report()->GetResultsModule()->GetClass(name, &cls), 1) << name;
  return cls;
}
KEL_ClsResultsGroup* Group(ClsTree& tree, const char* name) {
  KEL_ClsResultsGroup* group = nullptr;
  EXPECT_EQ(tree.report()->GetResultsModule()->GetGroup(name, &group), 1) << name;
  return group;
}

// Runs one full cycle: start, wait, check for finished state 1 at 100 percent, read the table,
// stop. With group and class both null the scope is the whole report. The worker can be used again
// afterwards, and several tests do so to change mode on the same object.
Cats Classify(KEL_ClsClassifier& worker, ClsTree& tree, int mode,
              KEL_ClsResultsGroup* group = nullptr, KEL_ClsResultsClass* cls = nullptr) {
  EXPECT_EQ(worker.ClassifySizeTree(tree.report(), group, cls, mode), 1);
  EXPECT_EQ(worker.Wait(kClsJoinMs), 1);
  EXPECT_EQ(worker.GetProcessStatus(), 1u);
  EXPECT_EQ(worker.GetProgress(), 100u);
  // The table is read after Wait, when the run has ended, and before Stop, so the result does not
  // depend on what Stop does to the worker's own table.
  Cats cats = cattest::Table(worker.GetCategories());
  worker.Stop();
  EXPECT_EQ(worker.GetProcessStatus(), 10u);
  return cats;
}

// The mode is used as an index, so the order here must follow the KEL_CLSCAT_ numbering: size,
// accessed, modified, created, owner, extension. There is no range check; a mode above 5 would
// read past the array.
KEL_CatRuleKind ClsKindOf(int mode) {
  static const KEL_CatRuleKind kinds[] = {KEL_CatRuleKind::kSize,  KEL_CatRuleKind::kAccessed,
                                          KEL_CatRuleKind::kModified, KEL_CatRuleKind::kCreated,
                                          KEL_CatRuleKind::kOwner, KEL_CatRuleKind::kExtension};
  return kinds[mode];
}

// Runs the filter of `names` on the scope; 1 when it finished.
int Filter(ClsTree& tree, int mode, const std::vector<std::string>& names,
           KEL_ClsResultsGroup* group = nullptr, KEL_ClsResultsClass* cls = nullptr) {
  // Declared ahead of the filter, which is given its address. The filter is therefore destroyed
  // first and cannot be left holding a pointer to dead rules.
  KEL_SearchRuleList rules;
  EXPECT_EQ(KEL_CatBuildRules(ClsKindOf(mode), names, nullptr, &rules), 1);
  EXPECT_EQ(rules.Init(nullptr, nullptr, nullptr), 1);
  KEL_ClsFilter filter(nullptr, nullptr, nullptr);
  EXPECT_EQ(filter.SetClsFilter(tree.report(), group, cls, &rules), 1);
  EXPECT_EQ(filter.Wait(kClsJoinMs), 1);
  // Read before Stop, because stopping changes a worker's status, as the 10 expected at the end of
  // Classify shows. Read later, a finished run could not be told from a failed one.
  const uint32_t state = filter.GetProcessStatus();
  filter.Stop();
  return state == 1;
}

// The rows sit on both sides of the class limits. Units are powers of 1024 and a lower limit
// belongs to the higher class: 1023 is still Tiny, 1024 is Small, 102400 (100 * 1024) is
// Medium-Sized.
TEST(ClsClassifier, SizeClassesOfRealFiles) {
  const struct {
    uint64_t size;
    const char* name;
  } rows[] = {
      {0, "Zero-Length Files"},
      {1, "Tiny Files (1 Byte ... 1 KB)"},
      {1023, "Tiny Files (1 Byte ... 1 KB)"},
      {1024, "Small Files (1 KB ... 100 KB)"},
      {102399, "Small Files (1 KB ... 100 KB)"},
      {102400, "Medium-Sized Files (100 KB ... 10 MB)"},
      {10485759, "Medium-Sized Files (100 KB ... 10 MB)"},
      {10485760, "Large Files (10 MB ... 100 MB)"},
      {1073741823, "Very Large Files (100 MB ... 1 GB)"},
      {1073741824, "Huge Files (More Than 1 GB)"},
      {5ull << 30, "Huge Files (More Than 1 GB)"},
  };
  ClsTree tree;
  Cats expected;
  for (size_t i = 0; i < std::size(rows); ++i) {
    tree.Add("s" + std::to_string(i) + ".dat", rows[i].size);
    // Rows that share a class add up. Tiny Files gets the sizes 1 and 1023 and so ends as 2 files
    // with 1024 bytes; Huge Files gets 1 GB and 5 GB and ends as 2 files with 6 GB.
    expected[rows[i].name].first += 1;
    expected[rows[i].name].second += rows[i].size;
  }
  KEL_ClsClassifier worker(nullptr, nullptr, nullptr);
  EXPECT_EQ(Classify(worker, tree, KEL_CLSCAT_SIZE, nullptr, Class(tree, "Data")), expected);
  // The file count is still readable after the Stop inside Classify. It must equal the 11 rows,
  // the empty file included.
  EXPECT_EQ(worker.GetProcessedFiles(), std::size(rows));
  // Only extension categories keep a first path.
  for (const tagKEL_CLS_CATEGORY* c : worker.GetCategories()->Sorted())
    EXPECT_EQ(c->samplePath, nullptr);
}

// Day counts are taken at the edges of the classes, whose upper limit is inclusive: 14 days is
// still 8 - 14 Days Ago and 15 opens the next class. A date one day ahead has a class of its own
// instead of counting as Today.
TEST(ClsClassifier, AgeClassesInCalendarDaysUnderEachPrefix) {
  const TestClock clock(2028, 3, 1);
  const struct {
    int days;
    const char* name;
  } rows[] = {
      {0, "Today"},           {1, "Yesterday"},          {7, "2 - 7 Days Ago"},
      {8, "8 - 14 Days Ago"}, {14, "8 - 14 Days Ago"},   {15, "15 - 30 Days Ago"},
      {30, "15 - 30 Days Ago"}, {31, "1 - 3 Months Ago"}, {90, "1 - 3 Months Ago"},
      {91, "3 - 6 Months Ago"}, {180, "3 - 6 Months Ago"}, {181, "6 - 12 Months Ago"},
      {365, "6 - 12 Months Ago"}, {366, "1 - 2 Years Ago"}, {1825, "3 - 5 Years Ago"},
      {1826, "More Than 5 Years Ago"}, {-1, "in the Future"},
  };
  ClsTree tree;
  std::vector<std::pair<std::string, uint64_t>> files;
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Sizes of distinct bits: a category's space tells which files it holds.
    const std::string name = "a" + std::to_string(i) + ".dat";
    // Example: rows 3 and 4 (8 and 14 days) share a class, so it must show 2 files and 8 + 16 = 24
    // bytes. No other pair of rows gives 24, so a file put in the wrong class changes the sum even
    // where the count still fits.
    tree.Add(name, 1ull << i);
    tree.Date(name, cattest::DaysAgo(clock.now(), rows[i].days));
  }
  // Indexed by mode. The empty first entry stands for the size mode, which the loop below skips.
  const char* prefixes[] = {"", "Last Accessed ", "Last Modified ", "Created "};
  KEL_ClsClassifier worker(nullptr, nullptr, nullptr);
  // The files are dated once, before the loop, and the same grouping is expected for the three
  // time modes; the prefix is what changes in the names.
  for (int mode = KEL_CLSCAT_ACCESSED; mode <= KEL_CLSCAT_CREATED; ++mode) {
    Cats expected;
    for (size_t i = 0; i < std::size(rows); ++i) {
      auto& e = expected[std::string(prefixes[mode]) + rows[i].name];
      e.first += 1;
      e.second += 1ull << i;
    }
    EXPECT_EQ(Classify(worker, tree, mode, nullptr, Class(tree, "Data")), expected) << mode;
  }
}

// Files are stamped 23:59:59 while the clock stands at noon, so elapsed hours and calendar days
// disagree. January 30 to February 1 is about 36 hours, yet it counts as two days and gives 2 - 7
// Days Ago, not Yesterday.
TEST(ClsClassifier, MonthAndLeapDayEdges) {
  const struct {
    int y, m, d;       // today
    int fy, fm, fd;    // the file's date
    const char* name;  // its class
  } rows[] = {
      {2027, 2, 1, 2027, 1, 31, "Yesterday"},
      {2027, 2, 1, 2027, 1, 30, "2 - 7 Days Ago"},
      {2028, 3, 1, 2028, 2, 28, "2 - 7 Days Ago"},
      {2028, 3, 1, 2028, 2, 29, "Yesterday"},
      {2027, 3, 1, 2027, 2, 28, "Yesterday"},
      {2028, 1, 1, 2027, 12, 31, "Yesterday"},
      {2028, 2, 1, 2028, 1, 1, "1 - 3 Months Ago"},
      {2029, 3, 1, 2028, 3, 1, "6 - 12 Months Ago"},  // 365 days over a leap day
      {2029, 3, 2, 2028, 3, 1, "1 - 2 Years Ago"},
  };
  for (const auto& r : rows) {
    // A fresh clock for each row; it is released at the end of the pass, after the worker and the
    // tree declared below it are gone.
    const TestClock clock(r.y, r.m, r.d);
    ClsTree tree;
    tree.Add("f.dat", 5);
    tree.Date("f.dat", tagKEL_DATE_TIME{static_cast<int16_t>(r.fy), static_cast<int16_t>(r.fm),
                                         static_cast<int16_t>(r.fd), 23, 59, 59});
    KEL_ClsClassifier worker(nullptr, nullptr, nullptr);
    EXPECT_EQ(Classify(worker, tree, KEL_CLSCAT_MODIFIED, nullptr, Class(tree, "Data")),
              (Cats{{std::string("Last Modified ") + r.name, {1, 5}}}))
        << r.y << "-" << r.m << "-" << r.d << " file " << r.fy << "-" << r.fm << "-" << r.fd;
  }
}

// Extensions are compared without case and only the last one counts, so c.tar.gz is a GZ file. The
// three spellings of txt meet in one category with 1 + 2 + 16 = 19 bytes. Owner names, by
// contrast, keep their spelling in the result.
TEST(ClsClassifier, ExtensionsOwnersAndFirstPaths) {
  ClsTree tree;
  const struct {
    const char* name;
    uint64_t size;
    const char* owner;  // none: an id the owner list does not hold
  } rows[] = {
      {"a.txt", 1, "alice"},     {"sub/b.TXT", 2, "alice"}, {"c.tar.gz", 4, "Bob"},
      {"noext", 8, nullptr},     {"d.Txt", 16, "ALICE2"},   {"e.dAt", 32, "Bob"},
  };
  for (const auto& r : rows) {
    tree.Add(r.name, r.size);
    // Own is given the bare file name. For a name without a slash rfind returns npos, and npos + 1
    // wraps to 0, so substr yields the whole name.
    const std::string base = std::string(r.name).substr(std::string(r.name).rfind('/') + 1);
    tree.Own(base, r.owner ? tree.Owner(r.owner) : 999);
  }
  KEL_ClsClassifier worker(nullptr, nullptr, nullptr);
  KEL_ClsResultsClass* any = nullptr;  // the whole report
  EXPECT_EQ(Classify(worker, tree, KEL_CLSCAT_EXTENSION, nullptr, any),
            (Cats{{"TXT Files", {3, 19}}, {"GZ Files", {1, 4}}, {"NOEXT Files", {1, 8}},
                  {"DAT Files", {1, 32}}}));
  // Started by hand and not through Classify, so that the sample paths can be examined before the
  // worker is stopped.
  EXPECT_EQ(worker.ClassifySizeTree(tree.report(), nullptr, any, KEL_CLSCAT_EXTENSION), 1);
  ASSERT_EQ(worker.Wait(kClsJoinMs), 1);
  // The first path is the first file the walk put there.
  std::string firstTxt;
  // The expected path is found by going through the Text class's pool from its head, so the test
  // does not fix the order in which the files were stored. The loop ends at the first file whose
  // extension name is TXT Files.
  for (auto* f = Class(tree, "Text")->GetFilePool()->GetHead(); f && firstTxt.empty();
       f = f->GetNext()) {
    std::string ext;
    KEL_CatExtensionName(f->GetItem()->name, &ext);
    if (ext == "TXT Files")
      firstTxt = std::string(tree.report()->GetPathHash()->GetPath(f->GetItem()->dirId)) + "/" +
                 f->GetItem()->name;
  }
  // A fatal check, since the next line goes through the returned pointer.
  ASSERT_NE(worker.GetCategories()->Find("TXT Files"), nullptr);
  EXPECT_STREQ(worker.GetCategories()->Find("TXT Files")->samplePath, firstTxt.c_str());
  EXPECT_NE(worker.GetCategories()->Find("NOEXT Files")->samplePath, nullptr);
  worker.Stop();

  // Bob owns c.tar.gz and e.dAt, 4 + 32 = 36 bytes. The file with id 999, which no owner has, is
  // gathered under Unknown.
  EXPECT_EQ(Classify(worker, tree, KEL_CLSCAT_OWNER, nullptr, any),
            (Cats{{"alice", {2, 3}}, {"Bob", {2, 36}}, {"ALICE2", {1, 16}}, {"Unknown", {1, 8}}}));
}

// Mode 6 is one past the last category mode. The run is still accepted and ends as finished at 100
// percent, but no file is visited and the table stays empty.
TEST(ClsClassifier, ModeAboveFiveFinishesWithNothing) {
  ClsTree tree;
  tree.Add("a.txt", 3);
  KEL_ClsClassifier worker(nullptr, nullptr, nullptr);
  EXPECT_EQ(Classify(worker, tree, 6), Cats{});
  EXPECT_EQ(worker.GetProcessedFiles(), 0u);
}

// A report with a bit of everything; sizes of distinct bits.
void FillMixed(ClsTree& tree, int64_t now) {
  const struct {
    const char* name;
    int days;
    const char* owner;
  } rows[] = {
      {"a.txt", 0, "alice"},     {"b.TXT", 1, "bob"},       {"c.dat", 6, "alice"},
      {"d.dat", 40, nullptr},    {"e.bin", 200, "carol"},   {"f", 700, "bob"},
      {"g.tar.gz", 2000, "alice"}, {"h.txt", -3, "Dave"},   {"i.dat", 181, "carol"},
      {"j.DAT", 365, nullptr},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Sizes go up in powers of four, so sums stay distinct and reach from Tiny to Medium-Sized
    // (row 9 is 262144 bytes). Example: the txt files in rows 0, 1 and 7 total 1 + 4 + 16384 =
    // 16389.
    const uint64_t size = i == 3 ? 0 : (1ull << (i * 2));  // one empty file
    tree.Add(rows[i].name, size);
    tree.Date(rows[i].name, cattest::DaysAgo(now, rows[i].days));
    tree.Own(rows[i].name, rows[i].owner ? tree.Owner(rows[i].owner) : 999);
  }
}

// A round trip: the category names the classifier produced go unchanged into the rule builder, and
// the filter must then arrive at the classifier's count and space, both in the module totals and
// in the marks on the stored files.
TEST(ClsFilter, EachCategoryMarksExactlyItsFilesInEveryMode) {
  const TestClock clock(2028, 3, 1);
  ClsTree tree;
  FillMixed(tree, clock.now());
  KEL_ClsClassifier worker(nullptr, nullptr, nullptr);
  KEL_ClsResultsModule* module = tree.report()->GetResultsModule();
  for (int mode = KEL_CLSCAT_SIZE; mode <= KEL_CLSCAT_EXTENSION; ++mode) {
    const Cats cats = Classify(worker, tree, mode);
    ASSERT_FALSE(cats.empty()) << mode;
    for (const auto& [name, totals] : cats) {
      ASSERT_EQ(Filter(tree, mode, {name}), 1) << name;
      EXPECT_EQ(module->GetFilterFiles(), totals.first) << mode << " " << name;
      EXPECT_EQ(module->GetFilterSpace(), totals.second) << mode << " " << name;
      // The marks are counted afresh for each category. The same tree is filtered again and again,
      // so a mark left from the category before would make these totals too large.
      uint32_t marked = 0;
      uint64_t space = 0;
      tree.ForAll([&](KEL_ClsResultsClass*, tagKEL_QUOR_FILE_EX* e) {
        if (e->filterMark) {
          ++marked;
          space += e->size;
        }
      });
      // Every class holding the file counted it once: the marks agree.
      EXPECT_EQ(marked, totals.first) << mode << " " << name;
      EXPECT_EQ(space, totals.second) << mode << " " << name;
    }
    // Two categories together match either.
    if (cats.size() >= 2) {
      auto it = cats.begin();
      const auto& first = *it++;
      const auto& second = *it;
      ASSERT_EQ(Filter(tree, mode, {first.first, second.first}), 1);
      EXPECT_EQ(module->GetFilterFiles(), first.second.first + second.second.first);
    }
  }
}

TEST(ClsFilter, NoCategoryIsAnEmptyOrListThatMatchesNothing) {
  ClsTree tree;
  tree.Add("a.txt", 3);
  // An empty selection still builds valid rules and runs to the end, but it selects 0 files; it
  // does not mean that there is no restriction.
  ASSERT_EQ(Filter(tree, KEL_CLSCAT_SIZE, {}), 1);
  EXPECT_EQ(tree.report()->GetResultsModule()->GetFilterFiles(), 0u);
}

// Sizes 1, 2, 4, 8 and 16 make the scopes readable from the sums: Docs holds the txt and dat
// files, 1 + 2 + 4 + 8 = 15 bytes, while e.bin is counted under All and lifts the module to 31.
TEST(ClsFilter, GroupAndClassScopesSumUpToTheScopeOnly) {
  ClsTree tree;
  tree.Add("a.txt", 1);
  tree.Add("b.txt", 2);
  tree.Add("c.dat", 4);
  tree.Add("d.dat", 8);
  tree.Add("e.bin", 16);
  KEL_ClsResultsModule* module = tree.report()->GetResultsModule();
  KEL_ClsResultsGroup* docs = Group(tree, "Docs");
  KEL_ClsResultsGroup* plain = nullptr;
  // Makes sure that the head taken in the next line exists and that it is the one subgroup of
  // Docs.
  ASSERT_EQ(docs->GetGroupList()->GetCount(), 1u);
  plain = docs->GetGroupList()->GetHead()->GetItem();
  const std::vector<std::string> tiny = {"Tiny Files (1 Byte ... 1 KB)"};

  // Module scope: the module sums its groups.
  ASSERT_EQ(Filter(tree, KEL_CLSCAT_SIZE, tiny), 1);
  EXPECT_EQ(module->GetFilterFiles(), 5u);
  EXPECT_EQ(module->GetFilterSpace(), 31u);
  EXPECT_EQ(docs->GetFilterFiles(), 4u);
  EXPECT_EQ(docs->GetFilterSpace(), 15u);
  EXPECT_EQ(Group(tree, "All")->GetFilterFiles(), 1u);

  // Group scope: Docs is its subgroup's and its class's; nothing above moves.
  module->SetFilterFiles(777);
  ASSERT_EQ(Filter(tree, KEL_CLSCAT_EXTENSION, {"TXT Files"}, docs), 1);
  EXPECT_EQ(plain->GetFilterFiles(), 2u);
  EXPECT_EQ(plain->GetFilterSpace(), 3u);
  // Data had counted its two dat files in the module run above. Zero now shows that a run resets
  // the classes inside its scope, also those where nothing matches.
  EXPECT_EQ(Class(tree, "Data")->GetFilterFiles(), 0u);
  EXPECT_EQ(docs->GetFilterFiles(), 2u);
  EXPECT_EQ(docs->GetFilterSpace(), 3u);
  EXPECT_EQ(module->GetFilterFiles(), 777u);

  // Class scope: the class alone.
  docs->SetFilterFiles(555);
  ASSERT_EQ(Filter(tree, KEL_CLSCAT_EXTENSION, {"DAT Files"}, nullptr, Class(tree, "Data")), 1);
  EXPECT_EQ(Class(tree, "Data")->GetFilterFiles(), 2u);
  EXPECT_EQ(Class(tree, "Data")->GetFilterSpace(), 12u);
  EXPECT_EQ(docs->GetFilterFiles(), 555u);
}

TEST(ClsClassifier, ANewRunStopsTheFirstAndNeverMixesTables) {
  ClsTree tree;
  for (int i = 0; i < 50; ++i) tree.Add("f" + std::to_string(i) + ".txt", i);
  KEL_ClsClassifier worker(nullptr, nullptr, nullptr);
  // Deliberately not waited for. Classify starts the second run on the same worker, perhaps with
  // this one still going. Any size category left in the table would make it larger than the single
  // TXT Files entry expected.
  ASSERT_EQ(worker.ClassifySizeTree(tree.report(), nullptr, nullptr, KEL_CLSCAT_SIZE), 1);
  const Cats cats = Classify(worker, tree, KEL_CLSCAT_EXTENSION);
  EXPECT_EQ(cats.size(), 1u);
  EXPECT_EQ(cats.begin()->first, "TXT Files");
  EXPECT_EQ(worker.GetMode(), KEL_CLSCAT_EXTENSION);
}

// A name has to match its kind in full, prefix included. Last Modified Today is a valid name for
// the modified kind, but the builder returns 0 for it under the created kind.
TEST(CategoryRules, AgeNamesFromTheClassTableAndUnknownNamesFail) {
  KEL_SearchRuleList rules;
  EXPECT_EQ(KEL_CatBuildRules(KEL_CatRuleKind::kModified, {"Last Modified 6 - 12 Months Ago"},
                              nullptr, &rules),
            1);
  EXPECT_EQ(KEL_CatBuildRules(KEL_CatRuleKind::kModified, {"Last Modified Sometime"}, nullptr,
                              &rules),
            0);
  EXPECT_EQ(KEL_CatBuildRules(KEL_CatRuleKind::kCreated, {"Last Modified Today"}, nullptr,
                              &rules),
            0);
  EXPECT_EQ(KEL_CatBuildRules(KEL_CatRuleKind::kAccessed, {"Last Accessed in the Future"},
                              nullptr, &rules),
            1);
}

}  // namespace

namespace {

TEST(ClsClassifier, AStopMidWalkFailsTheRunWithWhatItGathered) {
  ClsTree tree;
  tree.Add("seed.dat", 1);
  KEL_ClsResultsClass* data = Class(tree, "Data");
  // Many stored records, so the walk is still going when the stop comes.
  const uint32_t dirId = tree.report()->GetPathHash()->GetPathId("/big");
  const tagKEL_FILE_DATE times{};
  const uint32_t kFiles = 400000;
  for (uint32_t i = 0; i < kFiles; ++i)
    ASSERT_EQ(data->GetFilePool()->AddFile(tree.report()->GetMemPool(), dirId, "x.dat", 7, 0, 0,
                                           0, &times),
              1);
  // The records went straight into the pool, so the class's file count is set by hand; the extra
  // one is seed.dat.
  data->SetFileCount(kFiles + 1);
  KEL_ClsClassifier worker(nullptr, nullptr, nullptr);
  ASSERT_EQ(worker.ClassifySizeTree(tree.report(), nullptr, data, KEL_CLSCAT_SIZE), 1);
  // Asked for right after the start, so the result depends on timing: the walk over 400001 records
  // must outlast the few instructions in between. If a faster walk ever ends first, raise kFiles.
  worker.RequestStop();
  ASSERT_EQ(worker.Wait(kClsJoinMs), 1);
  EXPECT_EQ(worker.GetProcessStatus(), 0u);
  EXPECT_EQ(worker.GetProgress(), 0u);
  EXPECT_LT(worker.GetProcessedFiles(), kFiles + 1);
  // The table holds exactly what was counted.
  uint32_t counted = 0;
  // In size mode a counted file goes into one category, so the category counts must add up to the
  // processed files, even if the stop came before the first file and both are 0.
  for (const tagKEL_CLS_CATEGORY* c : worker.GetCategories()->Sorted()) counted += c->count;
  EXPECT_EQ(counted, worker.GetProcessedFiles());
  worker.Stop();
  EXPECT_EQ(worker.GetProcessStatus(), 10u);
}

}  // namespace
