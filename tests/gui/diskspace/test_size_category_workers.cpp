// The disk-space category workers over a real size report built from file
// tasks: categories per mode, the filter's marks and folder totals against
// sums computed here, and the stop.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/diskspace/KEL_SizeCategoryWorkers.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/core/diskspace/SizeRunFixture.h"
#include "tests/support/TestEnv.h"

namespace test_size_category_workers {

// Upper limit in milliseconds for Wait(). The tests expect Wait() to return 1, so a worker that
// hangs fails its test after a minute instead of blocking the run.
constexpr uint32_t kJoinMs = 60000;
using Cats = std::map<std::string, std::pair<uint32_t, uint64_t>>;

// Fixes the program's clock at local noon of one day for as long as the object lives. The
// destructor clears it, so the tests that follow get the normal clock back. It must be a named
// variable: an unnamed temporary would clear the clock again in the same statement.
class TestClock {
 public:
  TestClock(int y, int m, int d) { KEL_SetTestClockLocal(y, m, d, 12, 0, 0); }
  ~TestClock() { KEL_ClearTestClock(); }
};

// One file to put in the report. The tests fill it with positional braces, as in {"/data/t",
// "a.txt", 3, "bob"}, so the order of the fields matters, and new fields belong at the end with a
// default value.
struct Spec {
  std::string dir;
  std::string name;
  uint64_t size;
  const char* owner = "ann";
  tagKEL_DATE_TIME modified{2026, 12, 15, 10, 0, 0};
};

// Wraps one Spec in a file task and hands it to the report, which puts the file in the folder
// named by f.dir. The ASSERT leaves only this helper: after a failed add the calling test goes on
// with a file too few, so look at the first failure message.
void Add(KEL_SizeReport* report, const Spec& f) {
  KEL_FileTask task;
  tagKEL_QUOR_DIR_INFO dir{};
  std::snprintf(dir.path, sizeof dir.path, "/");
  dir.attributes = 0x10;
  task.SetDirInfo(&dir);
  task.SetFileName(f.name.c_str());
  task.SetDirName(f.dir.c_str());
  task.SetSize(f.size);
  tagKEL_FILE_DATE times{};
  // All three dates get the same value. A test that must tell the modes apart has to change the
  // item's own dates afterwards, as the test with the Run table does.
  times.modified = f.modified;
  times.accessed = f.modified;
  times.created = f.modified;
  task.SetFileDate(&times);
  task.SetUserName(f.owner);
  ASSERT_EQ(report->AddFile(nullptr, &task), 1) << f.name;
}

// Looks a folder up by its full path. A missing folder is recorded as a failure but doesn't end
// the test, so the caller goes on with whatever the lookup left in node, which starts as null.
KEL_SizeTree* Dir(KEL_SizeReport* report, const char* path) {
  KEL_SizeTree* node = nullptr;
  EXPECT_EQ(report->GetDirectory(path, &node), 1) << path;
  return node;
}

// Takes a worker through one whole cycle: start, wait, check for state 1 and progress 100, copy
// the categories, then stop it back to state 10. The result is a copy, so it can still be compared
// after the same worker has run again. The checks are EXPECTs because a function that returns a
// value can't use ASSERT.
Cats Classify(KEL_SizeClassifier& worker, KEL_SizeReport* report, KEL_SizeTree* branch,
              int mode) {
  EXPECT_EQ(worker.ClassifySizeTree(report, branch, mode), 1);
  EXPECT_EQ(worker.Wait(kJoinMs), 1);
  EXPECT_EQ(worker.GetProcessStatus(), 1u);
  EXPECT_EQ(worker.GetProgress(), 100u);
  Cats out;
  for (const tagKEL_CLS_CATEGORY* c : worker.GetCategories()->Sorted()) {
    // The assignment below would overwrite an earlier entry of the same name. Without this check,
    // a category split over two records would show up only as a wrong total.
    EXPECT_EQ(out.count(c->name), 0u) << c->name;
    out[c->name] = {c->count, c->space};
  }
  // The stop comes after the categories were read and moves the state from 1 to 10. The mode must
  // survive it, so the last run can still be identified while the worker is idle.
  worker.StopProcess();
  EXPECT_EQ(worker.GetProcessStatus(), 10u);
  EXPECT_EQ(worker.GetMode(), mode);
  return out;
}

TEST(SizeClassifier, SizeBandsExtensionsOwnersAndEmptyBranches) {
  KEL_SizeReport report(nullptr, nullptr);
  // The sizes sit on the band limits, which belong to the upper band: 1023 is still Tiny and 1024
  // is already Small; 102400 (100 x 1024) is Medium and 10485760 (10 x 1024 x 1024) is Large.
  const uint64_t sizes[] = {0, 1, 1023, 1024, 102400, 10485760, 104857600, 1073741824,
                            5000000000ull};
  for (size_t i = 0; i < std::size(sizes); ++i)
    Add(&report, {"/data/s", "f" + std::to_string(i) + ".bin", sizes[i]});
  Add(&report, {"/data/t", "a.txt", 3, "bob"});
  // This file lies one folder deeper and has its extension in capitals. It must still join a.txt
  // in one category, which proves both the descent into subfolders and the case folding: 3 + 4 = 7
  // bytes.
  Add(&report, {"/data/t/u", "B.TXT", 4, "bob"});
  Add(&report, {"/data/t", "README", 5});
  Add(&report, {"/data/t", ".bashrc", 6});
  // A name that ends in a dot has no extension, so it joins README: 5 + 7 = 12 bytes. The leading
  // dot of .bashrc, in contrast, does start an extension.
  Add(&report, {"/data/t", "a.", 7});
  Add(&report, {"/empty/x", "z.dat", 0});
  // An owner id the report does not know.
  KEL_SizeTree* t = Dir(&report, "/data/t");
  tagKEL_SIZE_LIST_ITEM* readme = nullptr;
  ASSERT_EQ(t->GetItem("README", &readme), 1);
  // GetItem gives the report's own item, so this write changes what the worker will read. It has
  // to happen before a run starts, since the worker reads the tree while it runs.
  readme->ownerId = 9999;

  KEL_SizeClassifier worker(nullptr, nullptr, nullptr);
  const Cats bands = Classify(worker, &report, Dir(&report, "/data/s"), KEL_SIZECAT_SIZE);
  // Tiny holds the files of 1 and 1023 bytes, together 1024. The sum for Huge, 6073741824, doesn't
  // fit in 32 bits, so the space has to be added up in 64 bits from end to end.
  const Cats wantBands = {
      {"Zero-Length Files", {1, 0}},
      {"Tiny Files (1 Byte ... 1 KB)", {2, 1024}},
      {"Small Files (1 KB ... 100 KB)", {1, 1024}},
      {"Medium-Sized Files (100 KB ... 10 MB)", {1, 102400}},
      {"Large Files (10 MB ... 100 MB)", {1, 10485760}},
      {"Very Large Files (100 MB ... 1 GB)", {1, 104857600}},
      {"Huge Files (More Than 1 GB)", {2, 1073741824ull + 5000000000ull}},
  };
  EXPECT_EQ(bands, wantBands);

  const Cats exts = Classify(worker, &report, t, KEL_SIZECAT_EXTENSION);
  const Cats wantExts = {{"TXT Files", {2, 7}},
                         {"NOEXT Files", {2, 12}},  // README and "a."
                         {"BASHRC Files", {1, 6}}};
  EXPECT_EQ(exts, wantExts);
  const tagKEL_CLS_CATEGORY* noext = nullptr;
  // Started by hand because Classify() copies only the count and the space, while the sample path
  // must be read from the category record itself. The record is read after StopProcess(), so the
  // list has to outlive the stop.
  ASSERT_EQ(worker.ClassifySizeTree(&report, t, KEL_SIZECAT_EXTENSION), 1);
  ASSERT_EQ(worker.Wait(kJoinMs), 1);
  worker.StopProcess();
  noext = worker.GetCategories()->Find("NOEXT Files");
  ASSERT_NE(noext, nullptr);
  ASSERT_NE(noext->samplePath, nullptr);
  // The sample is the full path of one member. In both checks the expected one is the file added
  // first: README before "a.", and a.txt before B.TXT in the subfolder.
  EXPECT_STREQ(noext->samplePath, "/data/t/README");
  EXPECT_STREQ(worker.GetCategories()->Find("TXT Files")->samplePath, "/data/t/a.txt");

  const Cats owners = Classify(worker, &report, t, KEL_SIZECAT_OWNER);
  // Bob owns a.txt and B.TXT (3 + 4). Ann, the default owner, keeps .bashrc and "a." (6 + 7),
  // because README with its 5 bytes lost its owner above and now counts as Unknown.
  const Cats wantOwners = {{"bob", {2, 7}}, {"ann", {2, 13}}, {"Unknown", {1, 5}}};
  EXPECT_EQ(owners, wantOwners);

  // Above the plug-in mode: finishes with nothing.
  EXPECT_TRUE(Classify(worker, &report, t, 7).empty());
  // Every file of the whole tree is counted once.
  const Cats all = Classify(worker, &report, report.GetSizeTree(), KEL_SIZECAT_SIZE);
  uint32_t files = 0;
  // Adds up the counts over the bands. They come to 15 here: nine files in /data/s, five under
  // /data/t and one in /empty/x. A skipped file or one counted in two bands would break the
  // equality with the tree's own total.
  for (const auto& [name, c] : all) files += c.first;
  EXPECT_EQ(files, report.GetSizeTree()->GetTotalFiles());
  EXPECT_EQ(worker.GetProcessedFiles(), files);
}

TEST(SizeClassifier, AgesInCalendarDaysAgainstTheClock) {
  TestClock clock(2024, 3, 1);  // leap year: 29 February is yesterday
  KEL_SizeReport report(nullptr, nullptr);
  struct Row {
    tagKEL_DATE_TIME date;
    const char* label;
  };
  // The clock stands at noon, so hours alone would mislead. 29 February 23:00 is only 13 hours
  // back, yet it is yesterday, and 2 March 00:00 is 12 hours ahead, yet it is the future. 23 and
  // 22 February are 7 and 8 days back, the two sides of a limit. A date of zeros counts as the
  // oldest band.
  const Row rows[] = {
      {{2024, 3, 1, 1, 0, 0}, "Last Modified Today"},
      {{2024, 2, 29, 23, 0, 0}, "Last Modified Yesterday"},
      {{2024, 2, 23, 0, 0, 0}, "Last Modified 2 - 7 Days Ago"},
      {{2024, 2, 22, 0, 0, 0}, "Last Modified 8 - 14 Days Ago"},
      {{2019, 3, 3, 0, 0, 0}, "Last Modified 3 - 5 Years Ago"},         // 1,825 days
      {{2019, 3, 2, 0, 0, 0}, "Last Modified More Than 5 Years Ago"},  // 1,826 days
      {{0, 0, 0, 0, 0, 0}, "Last Modified More Than 5 Years Ago"},
      {{2024, 3, 2, 0, 0, 0}, "Last Modified in the Future"},
  };
  Cats want;
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Each file gets its own size, i + 1, so a file in the wrong band changes the space as well as
    // the count. The two oldest rows, at indexes 5 and 6, give a count of 2 and a space of 6 + 7 =
    // 13.
    Add(&report, {"/d", "f" + std::to_string(i), i + 1, "ann", rows[i].date});
    want[rows[i].label].first += 1;
    want[rows[i].label].second += i + 1;
  }
  KEL_SizeClassifier worker(nullptr, nullptr, nullptr);
  EXPECT_EQ(Classify(worker, &report, Dir(&report, "/d"), KEL_SIZECAT_MODIFIED), want);
}

TEST(SizeClassifier, PluginModeWithoutTheDefaultPluginFails) {
  KEL_SizeReport report(nullptr, nullptr);
  Add(&report, {"/d", "a.txt", 1});
  KEL_SizeClassifier worker(nullptr, nullptr, nullptr);
  // The start still succeeds without user data. The plug-in is missed only inside the run, so a
  // caller learns of the failure from state 0 after the wait and not from this return value.
  ASSERT_EQ(worker.ClassifySizeTree(&report, Dir(&report, "/d"), KEL_SIZECAT_PLUGIN), 1);
  ASSERT_EQ(worker.Wait(kJoinMs), 1);
  EXPECT_EQ(worker.GetProcessStatus(), 0u);
  worker.StopProcess();
  EXPECT_EQ(worker.GetProcessStatus(), 10u);
}

TEST(SizeClassifier, AStopInAFlatFolderEndsFailedThenIdle) {
  KEL_SizeReport report(nullptr, nullptr);
  // All the files lie in one folder with no subfolder, so the stop has to be noticed between two
  // files and not just between two folders.
  for (int i = 0; i < 20000; ++i) Add(&report, {"/flat", "f" + std::to_string(i) + ".x", 1});
  KEL_SizeClassifier worker(nullptr, nullptr, nullptr);
  ASSERT_EQ(worker.ClassifySizeTree(&report, Dir(&report, "/flat"), KEL_SIZECAT_EXTENSION), 1);
  // This only asks for the stop and doesn't wait for it. The state is final after Wait(), so
  // reading it earlier could still show a running worker.
  worker.RequestStop();
  ASSERT_EQ(worker.Wait(kJoinMs), 1);
  // A run that saw the stop fails; one that ended first finished whole.
  const uint32_t state = worker.GetProcessStatus();
  EXPECT_TRUE(state == 0u || (state == 1u && worker.GetProcessedFiles() == 20000u)) << state;
  worker.StopProcess();
  EXPECT_EQ(worker.GetProcessStatus(), 10u);
}

TEST(SizeClassifier, AgesOfEachDateAcrossYearAndMonthEnds) {
  // Each run's "today" at noon; the file's date of the mode under test.
  struct Run {
    int16_t y, m, d;
    int mode;
    const char* prefix;
    std::vector<std::pair<tagKEL_DATE_TIME, const char*>> rows;
  };
  // The rows come in pairs around the band limits, with the distance in days beside them. The
  // bands count days and not calendar months: from 31 March to 30 April is 30 days and still "15 -
  // 30 Days Ago", while 30 March is one day more and falls into the months. In the leap year 2024
  // the year's band likewise starts at 366.
  const Run runs[] = {
      {2025, 1, 1, KEL_SIZECAT_ACCESSED, "Last Accessed ",
       {{{2024, 12, 31, 23, 59, 0}, "Yesterday"},
        {{2024, 12, 25, 0, 0, 0}, "2 - 7 Days Ago"},       // 7 days
        {{2024, 12, 24, 0, 0, 0}, "8 - 14 Days Ago"},      // 8
        {{2024, 12, 2, 0, 0, 0}, "15 - 30 Days Ago"},      // 30
        {{2024, 12, 1, 0, 0, 0}, "1 - 3 Months Ago"},      // 31
        {{2024, 1, 2, 0, 0, 0}, "6 - 12 Months Ago"},      // 365 (leap year)
        {{2024, 1, 1, 0, 0, 0}, "1 - 2 Years Ago"},        // 366
        {{2025, 1, 2, 0, 0, 0}, "in the Future"}}},
      {2025, 4, 30, KEL_SIZECAT_CREATED, "Created ",
       {{{2025, 4, 30, 0, 0, 1}, "Today"},
        {{2025, 4, 29, 12, 0, 0}, "Yesterday"},
        {{2025, 3, 31, 0, 0, 0}, "15 - 30 Days Ago"},       // 30
        {{2025, 3, 30, 0, 0, 0}, "1 - 3 Months Ago"},       // 31
        {{2020, 5, 1, 0, 0, 0}, "3 - 5 Years Ago"},         // 1,825
        {{2020, 4, 30, 0, 0, 0}, "More Than 5 Years Ago"}}},  // 1,826
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.prefix);
    // Lives for one pass of the loop. Its destructor clears the clock before the next pass sets
    // another day, so two of them never overlap.
    TestClock clock(run.y, run.m, run.d);
    KEL_SizeReport report(nullptr, nullptr);
    Cats want;
    for (size_t i = 0; i < run.rows.size(); ++i) {
      Add(&report, {"/d", "f" + std::to_string(i), i + 1});
      // Only the date the mode reads differs from today.
      tagKEL_SIZE_LIST_ITEM* item = nullptr;
      ASSERT_EQ(Dir(&report, "/d")->GetItem(("f" + std::to_string(i)).c_str(), &item), 1);
      const tagKEL_DATE_TIME now{run.y, run.m, run.d, 12, 0, 0};
      // First all three dates become today, then the next line moves the one under test. The order
      // matters. A mode that read the wrong date would put every file under "Today" and fail the
      // comparison.
      item->times.modified = item->times.accessed = item->times.created = now;
      (run.mode == KEL_SIZECAT_ACCESSED ? item->times.accessed : item->times.created) = run.rows[i].first;
      // The map's key is the prefix and the row's text joined, such as "Last Accessed " and
      // "Yesterday". operator[] creates a missing entry with zeros, so the additions below need no
      // special first case.
      auto& c = want[std::string(run.prefix) + run.rows[i].second];
      c.first += 1;
      c.second += i + 1;
    }
    KEL_SizeClassifier worker(nullptr, nullptr, nullptr);
    EXPECT_EQ(Classify(worker, &report, Dir(&report, "/d"), run.mode), want);
  }
}

TEST(SizeClassifier, AFolderOfEmptyFoldersFinishesEmpty) {
  KEL_SizeReport report(nullptr, nullptr);
  Add(&report, {"/d", "a.txt", 1});
  KEL_SizeTree* hollow = nullptr;
  // The folders are made directly in the tree because Add() can't make one without a file.
  // "hollow" holds just the subfolder "e", so the walk has a folder to enter but no file to count.
  ASSERT_EQ(Dir(&report, "/d")->AddTree(report.GetMemPool(), "hollow", 0, 0, 0, 0x10, 0, nullptr, &hollow), 1);
  ASSERT_EQ(hollow->AddTree(report.GetMemPool(), "e", 0, 0, 0, 0x10, 0, nullptr, nullptr), 1);
  KEL_SizeClassifier worker(nullptr, nullptr, nullptr);
  // Steps through the mode numbers from extension to owner with one worker. Classify() also
  // expects progress 100, which can't come from counting files here because there are none: an
  // empty branch has to end as finished, not as failed or stuck at 0.
  for (int mode = KEL_SIZECAT_EXTENSION; mode <= KEL_SIZECAT_OWNER; ++mode) {
    SCOPED_TRACE(mode);
    EXPECT_TRUE(Classify(worker, &report, hollow, mode).empty());  // state 1, progress 100
    EXPECT_EQ(worker.GetProcessedFiles(), 0u);
  }
}

TEST(SizeClassifier, PluginModeCountsTopGroupsOfTheDefaultPlugin) {
  KEL_QuorUserData user(nullptr);
  KEL_ClsModuleInfo header;
  // The worker finds the plug-in by this exact name, the same one that appears in the error
  // message checked at the end of the test. The header only names the XML file, which is read from
  // the source tree.
  header.SetModuleName("Default File Classification Plugin");
  header.SetFileName(
      (std::string(QRX_SOURCE_DIR) + "/resources/plugins/xml/Default File Classification Plugin.xml").c_str());
  ASSERT_EQ(user.GetModuleList()->AddModule(&header), 1);
  KEL_SizeReport report(nullptr, nullptr);
  Add(&report, {"/d", "a.txt", 10});
  Add(&report, {"/d/s", "b.LOG", 20});
  Add(&report, {"/d", "c.jpg", 30});
  Add(&report, {"/d/s", "zz_noext", 40});
  KEL_SizeClassifier worker(nullptr, &user, nullptr);
  // Documents holds a.txt and b.LOG (10 + 20), so the plug-in's match ignores case and reaches the
  // subfolder. A file that fits no group goes to "Unknown Files", which isn't the same label as
  // the "Unknown" of the owner mode.
  const Cats want = {{"Documents", {2, 30}}, {"Images", {1, 30}}, {"Unknown Files", {1, 40}}};
  EXPECT_EQ(Classify(worker, &report, Dir(&report, "/d"), KEL_SIZECAT_PLUGIN), want);
  // Loaded once and kept: a second run gives the same.
  EXPECT_EQ(Classify(worker, &report, Dir(&report, "/d"), KEL_SIZECAT_PLUGIN), want);
  // Without the plug-in in the user's list the run fails, reported.
  qrxtest::ReportCapture reports;
  KEL_QuorUserData bare(nullptr);
  KEL_SizeClassifier other(nullptr, &bare, nullptr);
  // As without user data, the start returns 1 and the run fails later. The report capture was
  // created before this line so that it is in place when the worker writes its message.
  ASSERT_EQ(other.ClassifySizeTree(&report, Dir(&report, "/d"), KEL_SIZECAT_PLUGIN), 1);
  ASSERT_EQ(other.Wait(kJoinMs), 1);
  EXPECT_EQ(other.GetProcessStatus(), 0u);
  EXPECT_TRUE(reports.Has("Invalid plugin name - Default File Classification Plugin"));
}

TEST(SizeClassifier, AStopInAMillionFileFolderEndsTheWalkEarly) {
  KEL_SizeReport report(nullptr, nullptr);
  Add(&report, {"/flat", "seed.x", 1});
  KEL_SizeTree* flat = Dir(&report, "/flat");
  constexpr uint32_t kFiles = 1000000;
  char name[32];
  // Counts from 1 because seed.x is already in the folder: 999,999 more files make exactly one
  // million.
  for (uint32_t i = 1; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "f%u.x", i);
    ASSERT_EQ(flat->AddFile(report.GetMemPool(), name, 1, 0x20, 0, nullptr), 1);
  }
  // The files went straight into the folder's list and not through the report, so the folder's
  // total is set by hand to match them, the seed included.
  flat->SetTotalFiles(kFiles);
  KEL_SizeClassifier worker(nullptr, nullptr, nullptr);
  for (int mode : {KEL_SIZECAT_EXTENSION, KEL_SIZECAT_MODIFIED}) {
    SCOPED_TRACE(mode);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(worker.ClassifySizeTree(&report, flat, mode), 1);
    // Stop in the middle of the folder, once the walk is under way.
    while (worker.GetProcessStatus() == 11u && worker.GetProcessedFiles() < 1000) {
    }
    // The loop above also ends when the state leaves 11, so a run that fails or finishes early
    // can't hang the test. In the normal case at least 1000 files have been counted here, which
    // places the stop inside the folder.
    worker.RequestStop();
    ASSERT_EQ(worker.Wait(kJoinMs), 1);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The walk asks after every file: it ends long before the folder's end.
    EXPECT_EQ(worker.GetProcessStatus(), 0u);
    // Strictly less: a count equal to kFiles would mean that the walk went through the whole
    // folder in spite of the stop.
    EXPECT_LT(worker.GetProcessedFiles(), kFiles);
    // The time is printed for information only. No check depends on it, so a slow machine can't
    // fail the test here.
    std::printf("stop after %u of %u files, %.1f ms\n", worker.GetProcessedFiles(), kFiles, ms);
    worker.StopProcess();
    EXPECT_EQ(worker.GetProcessStatus(), 10u);
  }
}

TEST(SizeWorkers, PollingWhileTheyRunSeesProgressRiseToTheEnd) {
  // The window's timer reads the state, progress and counters while the
  // worker writes them (the sanitizer build checks the reads are clean).
  KEL_SizeReport report(nullptr, nullptr);
  // 20 folders of 1000 files with 3 bytes each give the 20000 files and 60000 bytes that the poll
  // below uses as its limits.
  for (int f = 0; f < 20; ++f)
    for (int i = 0; i < 1000; ++i) Add(&report, {"/p/d" + std::to_string(f), "f" + std::to_string(i) + ".log", 3});
  KEL_SizeTree* branch = Dir(&report, "/p");
  // Takes the common base class, so the classifier and the filter go through the same checks. Call
  // it right after a successful start. It returns once the state has left 11 and so takes the
  // place of Wait().
  auto poll = [&](KEL_SizeTreeWorker& worker, uint32_t* polls) {
    uint32_t last = 0, files = 0;
    while (worker.GetProcessStatus() == 11u) {
      const uint32_t p = worker.GetProgress();
      const uint32_t n = worker.GetProcessedFiles();
      // Each value is compared only with its own previous reading. Progress and file count are
      // read one after the other while the worker moves on, so they needn't belong to the same
      // moment.
      EXPECT_GE(p, last);
      EXPECT_GE(n, files);
      EXPECT_LE(worker.GetProcessedSpace(), uint64_t{3} * 20000);
      last = p;
      files = n;
      ++*polls;
    }
    EXPECT_EQ(worker.GetProcessStatus(), 1u);
    EXPECT_EQ(worker.GetProgress(), 100u);
    EXPECT_EQ(worker.GetProcessedFiles(), 20000u);
  };
  KEL_SizeClassifier classifier(nullptr, nullptr, nullptr);
  uint32_t polls = 0;
  ASSERT_EQ(classifier.ClassifySizeTree(&report, branch, KEL_SIZECAT_EXTENSION), 1);
  poll(classifier, &polls);
  classifier.StopProcess();
  EXPECT_EQ(classifier.GetCategories()->Find("LOG Files")->count, 20000u);

  KEL_SearchRuleFactory factory;
  // The rules are declared before the filter that uses them, so they are destroyed after it. The
  // order of use is import, Init(), then SetFilter().
  KEL_SearchRuleList rules;
  ASSERT_EQ(ruletest::ImportText("<rules><extension>LOG</extension></rules>", &rules, &factory), 1);
  ASSERT_EQ(rules.Init(nullptr, nullptr, nullptr), 1);
  KEL_SizeFilter filter(nullptr, nullptr, nullptr);
  ASSERT_EQ(filter.SetFilter(&report, branch, &rules), 1);
  poll(filter, &polls);
  filter.StopProcess();
  EXPECT_EQ(branch->GetFilterFiles(), 20000u);
  // Counts the polls of both workers together. At least one of them has to be caught running,
  // otherwise the checks inside the loop were never made and the test would prove nothing about
  // polling.
  EXPECT_GT(polls, 0u);
}

// A real analysis of files on disk: sparse files of every size band,
// modification and access dates set N local days before the run's day, and
// names of each extension case.
TEST(SizeClassifier, ARealAnalysisOfSparseFilesAndSetDates) {
  TestClock clock(2025, 1, 1);
  qrxtest::TempDir dir;
  const uint64_t sizes[] = {0, 1, 1023, 1024, 102400, 10485760, 104857600, 1073741824, 5000000000ull};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const std::string path = dir.WriteFile("root/sizes/s" + std::to_string(i) + ".bin", "");
    // Growing an empty file with truncate() sets its length without writing data, so on a file
    // system with sparse files the 5 GB one takes hardly any room. The expected bands therefore go
    // by the length and not by the blocks in use.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(sizes[i])), 0) << path;
  }
  struct Age {
    int days;  // before 1 January 2025; negative: after it
    const char* label;
  };
  const Age ages[] = {{0, "Today"},
                      {1, "Yesterday"},
                      {7, "2 - 7 Days Ago"},
                      {8, "8 - 14 Days Ago"},
                      {30, "15 - 30 Days Ago"},
                      {31, "1 - 3 Months Ago"},
                      {365, "6 - 12 Months Ago"},
                      {366, "1 - 2 Years Ago"},
                      {1825, "3 - 5 Years Ago"},
                      {1826, "More Than 5 Years Ago"},
                      {-1, "in the Future"}};
  Cats modified, accessed;
  for (const Age& age : ages) {
    // The + 1 keeps the minus sign out of the name: the file dated one day ahead is a0, today's is
    // a1 and the oldest is a1827.
    const std::string path = dir.WriteFile("root/ages/a" + std::to_string(age.days + 1), "x");
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 1 - age.days;  // mktime carries over month and year ends
    local.tm_hour = 9;
    // With -1 mktime() decides by itself whether summer time applies on that date. A fixed value
    // could shift the hour on dates in the other half of the year.
    local.tm_isdst = -1;
    // utimensat() takes the access time first and the modification time second. The first mktime()
    // call normalises local, and the second gets the same moment from the normalised fields.
    const struct timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    modified[std::string("Last Modified ") + age.label].first += 1;
    modified[std::string("Last Modified ") + age.label].second += 1;
    // The labels differ from each other, so each category holds one file of 1 byte. Both maps have
    // equal numbers and differ only in the prefix. The access dates set here must still stand when
    // the analysis reads them.
    accessed[std::string("Last Accessed ") + age.label] = modified[std::string("Last Modified ") + age.label];
  }
  for (const char* name : {"a.txt", "B.TXT", "README"}) dir.WriteFile(std::string("root/names/") + name, "abc");

  KEL_QuorUserData user(nullptr);
  user.InitDefaultAdvancedOptions();
  KEL_SizeOperation op(&user);
  KEL_SizeManager engine(nullptr, &user);
  KEL_List<uint32_t> inputs;
  qrxtest::PathList(&inputs, {dir / "root"}, KEL_INPUT_DIRECTORY);
  ASSERT_EQ(engine.Init(nullptr, &op, &inputs, nullptr), 1);
  ASSERT_EQ(engine.StartProcess(), 1);
  // The report is fetched and classified only after the engine has run to its end, so the tree no
  // longer changes under the worker.
  ASSERT_TRUE(sizefix::RunToEnd(&engine));
  KEL_SizeReport* report = engine.GetSizeReport();

  KEL_SizeClassifier worker(nullptr, &user, nullptr);
  const Cats bands = Classify(worker, report, Dir(report, (dir / "root/sizes").c_str()), KEL_SIZECAT_SIZE);
  const Cats wantBands = {
      {"Zero-Length Files", {1, 0}},
      {"Tiny Files (1 Byte ... 1 KB)", {2, 1024}},
      {"Small Files (1 KB ... 100 KB)", {1, 1024}},
      {"Medium-Sized Files (100 KB ... 10 MB)", {1, 102400}},
      {"Large Files (10 MB ... 100 MB)", {1, 10485760}},
      {"Very Large Files (100 MB ... 1 GB)", {1, 104857600}},
      {"Huge Files (More Than 1 GB)", {2, 1073741824ull + 5000000000ull}},
  };
  EXPECT_EQ(bands, wantBands);
  KEL_SizeTree* agesDir = Dir(report, (dir / "root/ages").c_str());
  EXPECT_EQ(Classify(worker, report, agesDir, KEL_SIZECAT_MODIFIED), modified);
  EXPECT_EQ(Classify(worker, report, agesDir, KEL_SIZECAT_ACCESSED), accessed);
  KEL_SizeTree* names = Dir(report, (dir / "root/names").c_str());
  EXPECT_EQ(Classify(worker, report, names, KEL_SIZECAT_EXTENSION),
            (Cats{{"TXT Files", {2, 6}}, {"NOEXT Files", {1, 3}}}));
  ASSERT_EQ(worker.ClassifySizeTree(report, names, KEL_SIZECAT_EXTENSION), 1);
  ASSERT_EQ(worker.Wait(kJoinMs), 1);
  worker.StopProcess();
  ASSERT_NE(worker.GetCategories()->Find("NOEXT Files"), nullptr);
  EXPECT_EQ(std::string(worker.GetCategories()->Find("NOEXT Files")->samplePath), dir / "root/names/README");
}

// Sums the matches of each folder here, independently of the filter.
void ExpectTotals(KEL_SizeTree* node, uint32_t* files, uint64_t* space,
                  const std::function<bool(const tagKEL_SIZE_LIST_ITEM*)>& match) {
  // Sums for this folder and all below it. They start at zero on each call, are compared with the
  // folder's own totals and are then added to the caller's, so each level is checked separately.
  uint32_t f = 0;
  uint64_t s = 0;
  for (const tagKEL_SIZE_LIST_ITEM* item = node->GetItemList()->first; item; item = item->next) {
    // An entry with a subtree is a folder. Its mark isn't checked; its matches count through the
    // recursion.
    if (item->subtree) {
      ExpectTotals(item->subtree, &f, &s, match);
    } else {
      EXPECT_EQ(item->filterMark, match(item) ? 1 : 0) << item->name;
      if (match(item)) {
        ++f;
        s += item->size;
      }
    }
  }
  EXPECT_EQ(node->GetFilterFiles(), f) << node->FullName();
  EXPECT_EQ(node->GetFilterSpace(), s) << node->FullName();
  *files += f;
  *space += s;
}

TEST(SizeFilter, MarksAndFolderTotalsEqualTheSumsOfTheMatches) {
  KEL_SizeReport report(nullptr, nullptr);
  Add(&report, {"/v", "a.log", 10});
  Add(&report, {"/v/x", "b.LOG", 20});
  // Together with edge.bin this tests the size limit: 2000000 is above 1048576 and matches, while
  // edge.bin has exactly 1048576 bytes and doesn't, because GT excludes the limit itself.
  Add(&report, {"/v/x", "big.bin", 2000000});
  Add(&report, {"/v/x", "edge.bin", 1048576});
  Add(&report, {"/v/y/z", "c.txt", 5});
  Add(&report, {"/v/y/z", "d.log", 7});
  // Lies outside the branch /v. The filter must not visit it, or its processed count would be 7
  // and not the 6 files of the branch.
  Add(&report, {"/w", "e.txt", 1});
  KEL_SearchRuleFactory factory;
  struct Case {
    const char* rules;
    std::function<bool(const tagKEL_SIZE_LIST_ITEM*)> match;
  };
  // For the first case the matches are a.log, b.LOG, big.bin and d.log, which gives /v a total of
  // 4 files and 2000037 bytes. The second case matches nothing and runs on the same report, so it
  // also proves that marks and totals of the previous run are reset to 0.
  const Case cases[] = {
      {"<rules logic='or'><extension>LOG</extension><size op='GT'>MBytes(1)</size></rules>",
       [](const tagKEL_SIZE_LIST_ITEM* i) {
         const std::string n = i->name;
         const bool log = n.size() > 4 && (n.substr(n.size() - 4) == ".log" ||
                                                  n.substr(n.size() - 4) == ".LOG");
         return log || i->size > 1048576;
       }},
      {"<rules><extension>NONE</extension></rules>",
       [](const tagKEL_SIZE_LIST_ITEM*) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    KEL_SearchRuleList rules;
    ASSERT_EQ(ruletest::ImportText(c.rules, &rules, &factory), 1);
    ASSERT_EQ(rules.Init(nullptr, nullptr, nullptr), 1);
    KEL_SizeTree* branch = Dir(&report, "/v");
    KEL_SizeFilter filter(nullptr, nullptr, nullptr);
    ASSERT_EQ(filter.SetFilter(&report, branch, &rules), 1);
    ASSERT_EQ(filter.Wait(kJoinMs), 1);
    EXPECT_EQ(filter.GetProcessStatus(), 1u);
    EXPECT_EQ(filter.GetProgress(), 100u);
    // The processed count covers every file looked at, whether it matches or not, so it equals the
    // branch's total and not the number of marked files.
    EXPECT_EQ(filter.GetProcessedFiles(), branch->GetTotalFiles());
    filter.StopProcess();
    uint32_t files = 0;
    uint64_t space = 0;
    ExpectTotals(branch, &files, &space, c.match);
  }
}

}  // namespace
