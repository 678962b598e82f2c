// The disk-space window's category filters against its classifier on one
// report: every category of the extension, size, time and owner modes,
// applied alone, gives the filter exactly the category's files and space;
// categories together add up; no category gives nothing. Dates straddle
// a month end and a leap day under a test clock.
#include <gtest/gtest.h>

#include <QDate>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/diskspace/KEL_SizeCategoryRules.h"
#include "gui/diskspace/KEL_SizeCategoryWorkers.h"
#include "platform/time/KEL_Clock.h"

namespace test_size_category_filters {

// Checks two workers against each other on reports built in memory: the classifier sorts a branch
// into named categories, and the filter, given rules built from those names, must find the same
// files and space. Classify and Filtered wrap the workers in the same order: start, wait up to
// this many milliseconds, take the results, stop. The classifier's answer comes from its category
// list, the filter's from the branch node itself. The fixture feeds them dates, sizes, names and
// owners around likely limits under a fixed clock, and a separate test repeats the comparison with
// plug-in groups.
constexpr uint32_t kJoinMs = 60000;
using Cats = std::map<std::string, std::pair<uint32_t, uint64_t>>;

// Holds the clock at noon of the given day for its lifetime. The destructor releases it, so a
// fixed date does not leak into tests that run later.
class TestClock {
 public:
  TestClock(int y, int m, int d) { KEL_SetTestClockLocal(y, m, d, 12, 0, 0); }
  ~TestClock() { KEL_ClearTestClock(); }
};

// Counts back in calendar days: from 1 March 2024, 1 gives 29 February, 30 gives 31 January, and
// -1 gives 2 March, a date in the future. The time is 10:00, so an age of 0 lies two hours before
// the test clock's noon.
tagKEL_DATE_TIME DaysBefore(const QDate& today, int days) {
  const QDate d = today.addDays(-days);
  return {static_cast<int16_t>(d.year()), static_cast<int16_t>(d.month()),
          static_cast<int16_t>(d.day()), 10, 0, 0};
}

// Enters one file in the report through a task filled by hand; nothing is read from or written to
// disk. The three times are separate parameters so that a test can vary one of them alone.
void Add(KEL_SizeReport* report, const std::string& dir, const std::string& name, uint64_t size,
         const char* owner, const tagKEL_DATE_TIME& modified, const tagKEL_DATE_TIME& accessed,
         const tagKEL_DATE_TIME& created) {
  KEL_FileTask task;
  tagKEL_QUOR_DIR_INFO info{};
  std::snprintf(info.path, sizeof info.path, "/");
  info.attributes = 0x10;
  task.SetDirInfo(&info);
  task.SetFileName(name.c_str());
  task.SetDirName(dir.c_str());
  task.SetSize(size);
  tagKEL_FILE_DATE times{};
  times.modified = modified;
  times.accessed = accessed;
  times.created = created;
  task.SetFileDate(&times);
  task.SetUserName(owner);
  // A failed assertion leaves this helper only; the caller carries on with its next file.
  ASSERT_EQ(report->AddFile(nullptr, &task), 1) << name;
}

Cats Classify(KEL_SizeClassifier& worker, KEL_SizeReport* report, KEL_SizeTree* branch, int mode) {
  // The helper returns a value, so it must use EXPECT: the ASSERT macros return without one and
  // would not compile here.
  EXPECT_EQ(worker.ClassifySizeTree(report, branch, mode), 1);
  EXPECT_EQ(worker.Wait(kJoinMs), 1);
  Cats out;
  // Copies names and totals into a plain map before the worker is stopped, so the result no longer
  // depends on the worker, which the caller may reuse for another mode.
  for (const tagKEL_CLS_CATEGORY* c : worker.GetCategories()->Sorted()) out[c->name] = {c->count, c->space};
  worker.StopProcess();
  return out;
}

// The filter of `names` under `mode` run on `branch`: its files and space.
std::pair<uint32_t, uint64_t> Filtered(KEL_SizeReport* report, KEL_SizeTree* branch, int mode,
                                       const std::vector<std::string>& names) {
  // Declared before the filter, so the rules outlive the filter that is given their address.
  KEL_SearchRuleList rules;
  EXPECT_EQ(KEL_SizeBuildFilter(mode, names, nullptr, nullptr, nullptr, &rules), 1);
  KEL_SizeFilter filter(nullptr, nullptr, nullptr);
  EXPECT_EQ(filter.SetFilter(report, branch, &rules), 1);
  EXPECT_EQ(filter.Wait(kJoinMs), 1);
  EXPECT_EQ(filter.GetProcessStatus(), 1u);
  filter.StopProcess();
  // The totals are stored on the branch, not in the filter, so they are read here before another
  // run on the same branch.
  return {branch->GetFilterFiles(), branch->GetFilterSpace()};
}

class SizeCategoryFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    // 1 March 2024: yesterday is the leap day, a month ago is in January.
    const QDate today(2024, 3, 1);
    // Ages sit next to each other around day limits, such as 364, 365 and 366, so that a limit off
    // by one day moves a file. The final -1 is a date after today.
    const int ages[] = {0,   1,   2,   7,   8,   14,  15,   29,   30,   31,   89,   90,   91,
                        180, 181, 364, 365, 366, 730, 731, 1095, 1096, 1824, 1825, 1826, -1};
    // Covers one extension in three spellings, a name without a dot, one ending in a dot and one
    // with two dots.
    const char* names[] = {"a.txt", "B.TXT", "c.Txt", "README", "d.", "e.log", "f.tar.gz"};
    // Several sizes come in pairs one byte apart, such as 1023 and 1024, to land on both sides of
    // a limit. The last one does not fit in 32 bits.
    const uint64_t sizes[] = {0, 1, 1023, 1024, 102399, 102400, 10485759, 10485760, 104857600,
                              1073741823, 1073741824, 5000000000ull};
    const char* owners[] = {"ann", "bob", "carl"};
    size_t i = 0;
    for (int age : ages) {
      for (int shift : {0, 1, 2}) {
        // Each date of the table under each of the three times, with the
        // two other times elsewhere.
        const tagKEL_DATE_TIME date = DaysBefore(today, age);
        // Stepping by 7 through the 26 ages visits them all, since the two numbers share no
        // factor. For i = 4 the accessed time is 1 day old, while the other two use entry 28 % 26
        // = 2 and are 2 days old.
        const tagKEL_DATE_TIME other = DaysBefore(today, ages[(i * 7) % std::size(ages)]);
        const std::string dir = "/data/" + std::to_string(i % 4) + (i % 3 ? "/deep" : "");
        // The running number keeps names unique, so no two files in a folder can collide; i = 7
        // gives "7-a.txt".
        const std::string name = std::to_string(i) + "-" + names[i % std::size(names)];
        Add(&report, dir, name, sizes[i % std::size(sizes)], owners[i % std::size(owners)],
            shift == 0 ? date : other, shift == 1 ? date : other, shift == 2 ? date : other);
        ++i;
      }
    }
    // Lies outside "/data", so a worker that looked at the whole report instead of the branch
    // would count one file too many.
    Add(&report, "/other", "outside.txt", 99, "ann", DaysBefore(today, 3), DaysBefore(today, 3),
        DaysBefore(today, 3));
    KEL_SizeTree* node = nullptr;
    ASSERT_EQ(report.GetDirectory("/data", &node), 1);
    branch = node;
  }

  // Declared first, so the clock is set before the report exists and released after it is gone.
  // Its date must match the one SetUp counts back from.
  TestClock clock{2024, 3, 1};
  KEL_SizeReport report{nullptr, nullptr};
  KEL_SizeTree* branch = nullptr;
};

TEST_F(SizeCategoryFilters, EachCategoryAloneFiltersExactlyItsFiles) {
  KEL_SizeClassifier worker(nullptr, nullptr, nullptr);
  // One worker serves all the modes in turn, each run being waited for and stopped before the
  // next. The loop relies on the mode constants being consecutive.
  for (int mode = KEL_SIZECAT_EXTENSION; mode <= KEL_SIZECAT_OWNER; ++mode) {
    SCOPED_TRACE(mode);
    const Cats cats = Classify(worker, &report, branch, mode);
    // Guards against an empty or nearly empty map, with which the loop below would prove little.
    ASSERT_GE(cats.size(), 3u);
    uint32_t files = 0;
    for (const auto& [name, totals] : cats) {
      EXPECT_EQ(Filtered(&report, branch, mode, {name}), totals) << name;
      files += totals.first;
    }
    // The branch holds 26 ages times 3 shifts, 78 files. The category counts must add up to that,
    // so a file dropped or counted twice shows here even if both workers agree on it.
    EXPECT_EQ(files, branch->GetTotalFiles());
  }
}

TEST_F(SizeCategoryFilters, CategoriesTogetherAndNone) {
  KEL_SizeClassifier worker(nullptr, nullptr, nullptr);
  const Cats exts = Classify(worker, &report, branch, KEL_SIZECAT_EXTENSION);
  ASSERT_TRUE(exts.count("TXT Files"));
  ASSERT_TRUE(exts.count("NOEXT Files"));
  // Two names widen the filter: a file passes if it belongs to either category, so the counts and
  // sizes simply add.
  const auto both = Filtered(&report, branch, KEL_SIZECAT_EXTENSION, {"TXT Files", "NOEXT Files"});
  EXPECT_EQ(both.first, exts.at("TXT Files").first + exts.at("NOEXT Files").first);
  EXPECT_EQ(both.second, exts.at("TXT Files").second + exts.at("NOEXT Files").second);
  // Nothing selected: an empty OR list keeps no file.
  EXPECT_EQ(Filtered(&report, branch, KEL_SIZECAT_SIZE, {}), (std::pair<uint32_t, uint64_t>{0, 0}));

  const Cats sizes = Classify(worker, &report, branch, KEL_SIZECAT_SIZE);
  ASSERT_TRUE(sizes.count("Huge Files (More Than 1 GB)"));
  // 1,073,741,824 bytes and more.
  const auto huge = Filtered(&report, branch, KEL_SIZECAT_SIZE, {"Huge Files (More Than 1 GB)"});
  EXPECT_EQ(huge, sizes.at("Huge Files (More Than 1 GB)"));
  // A floor only. The sizes 1,073,741,824 and 5,000,000,000 each occur six times among the 78
  // files, so an empty or single match would mean that the limit is wrong.
  EXPECT_GE(huge.first, 2u);

  // Names that no category of the mode has, and modes past the last.
  KEL_SearchRuleList rules;
  // The name belongs to the accessed mode, so asking for it under the modified mode must be
  // refused instead of giving a filter that matches nothing.
  EXPECT_EQ(KEL_SizeBuildFilter(KEL_SIZECAT_MODIFIED, {"Last Accessed Today"}, nullptr, nullptr, nullptr, &rules), 0);
  EXPECT_EQ(KEL_SizeBuildFilter(7, {"x"}, nullptr, nullptr, nullptr, &rules), 0);
  EXPECT_EQ(KEL_SizeBuildFilter(-1, {"x"}, nullptr, nullptr, nullptr, &rules), 0);
  EXPECT_EQ(KEL_CategorySupplier::FileModes().size(), 7u);
  EXPECT_STREQ(KEL_SizeCategoryWord(KEL_SIZECAT_EXTENSION), "Extension");
  EXPECT_STREQ(KEL_SizeCategoryWord(KEL_SIZECAT_SIZE), "File Size");
  EXPECT_STREQ(KEL_SizeCategoryWord(KEL_SIZECAT_OWNER), "User Name");
  // Modified and plug-in modes have no word of their own here and share the general one.
  EXPECT_STREQ(KEL_SizeCategoryWord(KEL_SIZECAT_MODIFIED), "Category");
  EXPECT_STREQ(KEL_SizeCategoryWord(KEL_SIZECAT_PLUGIN), "Category");
}

// The plug-in mode's groups filter through CATEGORY rules of the default
// plug-in: each group alone keeps exactly what the classifier put into it.
TEST(SizePluginCategoryFilters, GroupsFilterExactlyTheirFiles) {
  KEL_QuorUserData user(nullptr);
  KEL_ClsModuleInfo header;
  header.SetModuleName("Default File Classification Plugin");
  header.SetFileName(
      (std::string(QRX_SOURCE_DIR) + "/resources/plugins/xml/Default File Classification Plugin.xml").c_str());
  // The plug-in's groups come from the XML file in the source tree, so the module has to be in the
  // user data before either worker is given it.
  ASSERT_EQ(user.GetModuleList()->AddModule(&header), 1);
  const tagKEL_DATE_TIME when{2026, 3, 4, 10, 0, 0};
  KEL_SizeReport report(nullptr, nullptr);
  Add(&report, "/d", "a.txt", 10, "ann", when, when, when);
  Add(&report, "/d/s", "b.LOG", 20, "ann", when, when, when);
  Add(&report, "/d", "c.jpg", 30, "ann", when, when, when);
  Add(&report, "/d/s", "d.PNG", 50, "ann", when, when, when);
  Add(&report, "/d/s", "zz_noext", 40, "ann", when, when, when);
  KEL_SizeTree* d = nullptr;
  ASSERT_EQ(report.GetDirectory("/d", &d), 1);
  KEL_SizeClassifier worker(nullptr, &user, nullptr);
  const Cats cats = Classify(worker, &report, d, KEL_SIZECAT_PLUGIN);
  // a.txt and b.LOG give 10 + 20 bytes, c.jpg and d.PNG 30 + 50, and the file without an extension
  // falls to the unknown group. The upper-case extensions must group like lower-case ones.
  ASSERT_EQ(cats, (Cats{{"Documents", {2, 30}}, {"Images", {2, 80}}, {"Unknown Files", {1, 40}}}));

  // Same steps as Filtered, but the user data goes to both the rule builder and the filter, since
  // the groups are defined by the plug-in it holds.
  auto filtered = [&](const std::vector<std::string>& names) {
    KEL_SearchRuleList rules;
    EXPECT_EQ(KEL_SizeBuildFilter(KEL_SIZECAT_PLUGIN, names, nullptr, &user, nullptr, &rules), 1);
    KEL_SizeFilter filter(nullptr, &user, nullptr);
    EXPECT_EQ(filter.SetFilter(&report, d, &rules), 1);
    EXPECT_EQ(filter.Wait(kJoinMs), 1);
    EXPECT_EQ(filter.GetProcessStatus(), 1u);
    filter.StopProcess();
    return std::make_pair(d->GetFilterFiles(), d->GetFilterSpace());
  };
  for (const auto& [name, want] : cats) {
    SCOPED_TRACE(name);
    EXPECT_EQ(filtered({name}), want);
  }
  // Two documents and two images, 30 + 80 bytes; the unknown file stays out.
  EXPECT_EQ(filtered({"Documents", "Images"}), std::make_pair(4u, uint64_t{110}));
}

}  // namespace
