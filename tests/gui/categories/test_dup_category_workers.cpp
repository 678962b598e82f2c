// The duplicate window's category workers: categories per mode over a
// duplicate report, the owner mode from the owner totals, the plug-in
// mode, and that filtering by one category marks exactly the sets that
// hold one of its files.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/report/KEL_UserInfo.h"
#include "core/report/KEL_UserList.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/categories/KEL_CategoryRules.h"
#include "gui/duplicates/KEL_DupCategoryWorkers.h"
#include "platform/time/KEL_Clock.h"
#include "tests/gui/categories/CategoryFixtures.h"

using cattest::Cats;

namespace {

constexpr uint32_t kJoinMs = 60000;

// One file of the fixture's report. Rows of the same set must stand together, because the
// constructor opens a new set whenever the number changes, and they share a size, because the set
// takes its size from its first row.
struct Row {
  int set;
  const char* name;
  uint64_t size;
  int daysAgo;
  int owner;  // index into kOwners; -1: an id no owner has
};

// The position in this list is what Row::owner refers to, and ids_ is filled in the same order.
const char* const kOwners[] = {"alice", "Bob", "carol"};

// Four sets with nine files, whose ages fall into nine different classes. The two files of set 2
// have 2^31 bytes each, so their sum of 2^32 no longer fits into 32 bits and a narrow total would
// be noticed.
const Row kRows[] = {
    {0, "a.txt", 100, 0, 0},        {0, "b.TXT", 100, 3, 1},     {0, "c.jpg", 100, 400, 0},
    {1, "noext", 0, 1, -1},         {1, "d", 0, 40, 2},          {2, "e.zip", 1ull << 31, -1, 1},
    {2, "f.zip", 1ull << 31, 2000, 1}, {3, "g.docx", 5000, 181, 2}, {3, "h.tar.gz", 5000, 8, 0},
};

// gtest builds a new fixture for each test, so a test may add owners or set filter flags on the
// report without affecting the others.
class DupCats : public ::testing::Test {
 protected:
  DupCats() {
    now_ = KEL_SetTestClockLocal(2028, 3, 1, 12, 0, 0);
    const uint32_t dir = report_.GetPathHash()->GetPathId("/data/dups");
    for (const char* name : kOwners) {
      KEL_UserInfo* user = nullptr;
      report_.GetUserList()->AddUser(name, &user);
      ids_.push_back(user->GetUserId());
    }
    KEL_DupSet* set = nullptr;
    // Matches no set number, so the first row opens a set before set is used.
    int current = -1;
    for (const Row& r : kRows) {
      if (r.set != current) {
        report_.AddSet(&set);
        set->SetFileSize(r.size);
        // Gives 100, 0, 3 * 2^31 and 20000 for sets 0 to 3, so the largest wasted space a filter
        // reports tells which set it came from.
        set->SetWastedSpace(r.size * (r.set + 1));  // distinct per set
        current = r.set;
      }
      KEL_DupFile* f = nullptr;
      set->AddFile(KEL_DUP_NO_ID, &f);
      f->SetName(r.name);
      f->SetPathId(dir);
      f->SetFileSize(r.size);
      f->SetUserId(r.owner < 0 ? 999 : ids_[r.owner]);
      const tagKEL_DATE_TIME d = cattest::DaysAgo(now_, r.daysAgo);
      // The three dates of a file are the same, so the accessed, modified and created modes form
      // the same groups.
      f->SetDate(tagKEL_FILE_DATE{d, d, d});
      // Owner totals are kept in the user list, apart from the files, and have to be added here by
      // hand. The owner mode reads these totals, while the owner filter goes by the user id of the
      // file.
      if (r.owner >= 0) {
        KEL_UserInfo* user = nullptr;
        report_.GetUserList()->GetUserInfo(ids_[r.owner], &user);
        user->AddFile(r.size);
      }
    }
    // Must agree with the sets in kRows; change it when a set is added there.
    report_.SetDupSets(4);
  }
  ~DupCats() override { KEL_ClearTestClock(); }

  // Waits for the run and reads its table before stopping. The state argument lets a test expect a
  // failed run (0) in place of a finished one (1).
  Cats Classify(KEL_DupClassifier& worker, int mode, uint32_t state = 1) {
    EXPECT_EQ(worker.Classify(&report_, mode), 1);
    EXPECT_EQ(worker.Wait(kJoinMs), 1);
    EXPECT_EQ(worker.GetProcessStatus(), state);
    Cats cats = cattest::Table(worker.GetCategories());
    worker.Stop();
    return cats;
  }

  // Registers the plug-in's name and its XML file from the source tree in user_, where the plug-in
  // mode looks it up. The ASSERT leaves just this helper, so a caller goes on after a failure
  // here.
  void UseDefaultPlugin() {
    KEL_ClsModuleInfo header;
    header.SetModuleName(KEL_DUPCAT_PLUGIN_NAME);
    header.SetFileName((std::string(QRX_SOURCE_DIR) +
                        "/resources/plugins/xml/Default File Classification Plugin.xml")
                           .c_str());
    ASSERT_EQ(user_.GetModuleList()->AddModule(&header), 1);
  }

  int64_t now_;
  KEL_QuorUserData user_{nullptr};
  KEL_DupReport report_{nullptr, nullptr};
  std::vector<uint32_t> ids_;
};

// Traces kRows through the modes that look at single files. The file d has no extension and joins
// noext under NOEXT Files, with 2 files and 0 bytes; both zip files give 2^32 bytes; the two files
// of 5000 bytes make 10000 in Small Files.
TEST_F(DupCats, CategoriesOfEachFileMode) {
  KEL_DupClassifier worker(nullptr, &user_, nullptr);
  EXPECT_EQ(Classify(worker, KEL_DUPCAT_EXTENSION),
            (Cats{{"TXT Files", {2, 200}}, {"JPG Files", {1, 100}}, {"NOEXT Files", {2, 0}},
                  {"ZIP Files", {2, 1ull << 32}}, {"DOCX Files", {1, 5000}},
                  {"GZ Files", {1, 5000}}}));
  EXPECT_EQ(worker.GetFileCount(), 9u);
  EXPECT_EQ(Classify(worker, KEL_DUPCAT_SIZE),
            (Cats{{"Tiny Files (1 Byte ... 1 KB)", {3, 300}},
                  {"Zero-Length Files", {2, 0}},
                  {"Huge Files (More Than 1 GB)", {2, 1ull << 32}},
                  {"Small Files (1 KB ... 100 KB)", {2, 10000}}}));
  EXPECT_EQ(Classify(worker, KEL_DUPCAT_MODIFIED),
            (Cats{{"Last Modified Today", {1, 100}},
                  {"Last Modified 2 - 7 Days Ago", {1, 100}},
                  {"Last Modified 1 - 2 Years Ago", {1, 100}},
                  {"Last Modified Yesterday", {1, 0}},
                  {"Last Modified 1 - 3 Months Ago", {1, 0}},
                  {"Last Modified in the Future", {1, 1ull << 31}},
                  {"Last Modified More Than 5 Years Ago", {1, 1ull << 31}},
                  {"Last Modified 6 - 12 Months Ago", {1, 5000}},
                  {"Last Modified 8 - 14 Days Ago", {1, 5000}}}));
  // The three time modes read their own date of the file.
  const Cats accessed = Classify(worker, KEL_DUPCAT_ACCESSED);
  const Cats created = Classify(worker, KEL_DUPCAT_CREATED);
  EXPECT_EQ(accessed.count("Last Accessed Today"), 1u);
  EXPECT_EQ(created.count("Created Today"), 1u);
  // One class for each of the nine files, as in the modified table above.
  EXPECT_EQ(accessed.size(), 9u);
  EXPECT_EQ(created.size(), 9u);
  // A mode above six makes nothing and finishes.
  EXPECT_EQ(Classify(worker, 7), Cats{});
}

TEST_F(DupCats, OwnerModeWalksTheOwnerTotalsKeepingTheFirstOfOneName) {
  // A fourth owner under an existing name, and one without files.
  KEL_UserInfo* twin = nullptr;
  ASSERT_EQ(report_.GetUserList()->AddUser("twin", &twin), 1);
  // Added under another name and then renamed, which leaves two entries called Bob in the list.
  // The later one, with its 7 bytes, must be neither merged with the first nor put in its place.
  twin->SetUserName("Bob");
  twin->AddFile(7);
  KEL_UserInfo* idle = nullptr;
  ASSERT_EQ(report_.GetUserList()->AddUser("idle", &idle), 1);
  KEL_DupClassifier worker(nullptr, nullptr, nullptr);
  // alice has a.txt, c.jpg and h.tar.gz, 100 + 100 + 5000 = 5200 bytes. The owner idle has no
  // files and gets no category.
  EXPECT_EQ(Classify(worker, KEL_DUPCAT_OWNER),
            (Cats{{"alice", {3, 5200}}, {"Bob", {3, 100 + (1ull << 32)}}, {"carol", {2, 5000}}}));
  EXPECT_EQ(worker.GetFileCount(), 8u);  // no "Unknown": the file of no owner is not there
}

TEST_F(DupCats, PluginModeCountsAFileOnceUnderTheTopLevelGroups) {
  UseDefaultPlugin();
  KEL_DupClassifier worker(nullptr, &user_, nullptr);
  const Cats cats = Classify(worker, KEL_DUPCAT_PLUGIN);
  EXPECT_EQ(cats.count("Documents"), 1u);
  EXPECT_EQ(cats.count("Images"), 1u);
  EXPECT_EQ(cats.count("Archives"), 1u);
  EXPECT_EQ(cats.at("Images"), (std::pair<uint32_t, uint64_t>{1, 100}));
  // Files no class takes fall into the plug-in's own group for them; each
  // file counts once.
  EXPECT_EQ(cats.at("Unknown Files"), (std::pair<uint32_t, uint64_t>{2, 0}));
  // All nine files are accounted for, the two without a class included.
  EXPECT_EQ(worker.GetFileCount(), 9u);
  // The plug-in stays loaded: a second run gives the same.
  EXPECT_EQ(Classify(worker, KEL_DUPCAT_PLUGIN), cats);
}

TEST_F(DupCats, PluginModeWithoutThePluginFailsEmpty) {
  // Set up before the run so that it catches the message the worker gives about the plug-in that
  // was not registered.
  qrxtest::ReportCapture reports;
  KEL_DupClassifier worker(nullptr, &user_, nullptr);
  EXPECT_EQ(Classify(worker, KEL_DUPCAT_PLUGIN, 0), Cats{});
  EXPECT_TRUE(reports.Has("Invalid plugin name - Default File Classification Plugin"));
}

// The file modes have nothing to walk, yet must end as finished at 100 percent. The owner mode
// does not need sets, as it takes its numbers from the user list, so alice appears with her 10
// bytes.
TEST_F(DupCats, AReportWithoutSetsFinishesEmptyButListsOwners) {
  KEL_DupReport empty(nullptr, nullptr);
  KEL_UserInfo* user = nullptr;
  empty.GetUserList()->AddUser("alice", &user);
  user->AddFile(10);
  KEL_DupClassifier worker(nullptr, nullptr, nullptr);
  for (int mode = KEL_DUPCAT_EXTENSION; mode <= KEL_DUPCAT_CREATED; ++mode) {
    ASSERT_EQ(worker.Classify(&empty, mode), 1);
    ASSERT_EQ(worker.Wait(kJoinMs), 1);
    EXPECT_EQ(worker.GetProcessStatus(), 1u);
    EXPECT_EQ(worker.GetProgress(), 100u);
    EXPECT_EQ(worker.GetCategories()->GetCount(), 0u);
  }
  ASSERT_EQ(worker.Classify(&empty, KEL_DUPCAT_OWNER), 1);
  ASSERT_EQ(worker.Wait(kJoinMs), 1);
  EXPECT_EQ(cattest::Table(worker.GetCategories()), (Cats{{"alice", {1, 10}}}));
}

// Indexed by mode without a range check. The order differs from that of the classification window:
// extension comes first, owner is 5 and the plug-in is 6, so the two tables cannot be exchanged.
KEL_CatRuleKind KindOf(int mode) {
  static const KEL_CatRuleKind kinds[] = {
      KEL_CatRuleKind::kExtension, KEL_CatRuleKind::kSize,    KEL_CatRuleKind::kAccessed,
      KEL_CatRuleKind::kModified,  KEL_CatRuleKind::kCreated, KEL_CatRuleKind::kOwner,
      KEL_CatRuleKind::kPlugin};
  return kinds[mode];
}

// The expected sets are worked out without the filter. Each set is copied into a report of its own
// and classified there; if the category turns up, the filter has to mark that set, and no other.
TEST_F(DupCats, EachCategoryMarksExactlyTheSetsHoldingItsFiles) {
  UseDefaultPlugin();
  KEL_DupClassifier worker(nullptr, &user_, nullptr);
  // Mode 5, the owner mode, is left out: it reads owner totals, which the one-set copies below do
  // not have. The next test covers owners.
  const int modes[] = {0, 1, 2, 3, 4, 6};
  for (int mode : modes) {
    const Cats cats = Classify(worker, mode);
    ASSERT_FALSE(cats.empty()) << mode;
    for (const auto& [name, totals] : cats) {
      // Which sets hold a file of the category: classify each set alone.
      std::set<uint32_t> expected;
      uint64_t largest = 0;
      for (const auto& set : report_.GetSetList()) {
        KEL_DupReport one(nullptr, nullptr);
        // Enters the same folder as the first path of the copy, because the files below take over
        // their path ids from the fixture's report.
        one.GetPathHash()->GetPathId("/data/dups");
        KEL_DupSet* copy = nullptr;
        one.AddSet(&copy);
        for (const auto& f : set->GetFileList()) {
          KEL_DupFile* c = nullptr;
          copy->AddFile(KEL_DUP_NO_ID, &c);
          c->SetName(f->GetName());
          c->SetPathId(f->GetPathId());
          c->SetFileSize(f->GetFileSize());
          c->SetDate(f->GetDate());
        }
        KEL_DupClassifier alone(nullptr, &user_, nullptr);
        ASSERT_EQ(alone.Classify(&one, mode), 1);
        ASSERT_EQ(alone.Wait(kJoinMs), 1);
        if (alone.GetCategories()->Find(name.c_str())) {
          expected.insert(set->GetSetId());
          // Taken from the original set, as the copy has no wasted space set. For NOEXT Files just
          // set 1 matches and the largest value stays 0; for TXT Files it is 100.
          largest = std::max(largest, set->GetWastedSpace());
        }
      }
      KEL_SearchRuleList rules;
      // The rule builder and Init both get user_, since the plug-in mode needs the module list
      // registered there.
      ASSERT_EQ(KEL_CatBuildRules(KindOf(mode), {name}, &user_, &rules), 1);
      ASSERT_EQ(rules.Init(nullptr, &user_, nullptr), 1);
      KEL_DupFilter filter(nullptr, &user_, nullptr);
      ASSERT_EQ(filter.SetFilter(&report_, &rules), 1);
      ASSERT_EQ(filter.Wait(kJoinMs), 1);
      EXPECT_EQ(filter.GetProcessStatus(), 1u);
      std::set<uint32_t> marked;
      for (const auto& set : report_.GetSetList())
        if (set->IsFiltered()) marked.insert(set->GetSetId());
      EXPECT_EQ(marked, expected) << mode << " " << name;
      EXPECT_EQ(filter.GetMatchingSets(), expected.size());
      EXPECT_EQ(filter.GetLargestWastedSpace(), largest);
    }
  }
}

// A set counts once however many files the owner has in it: alice has two files in set 0 and one
// in set 3, which makes 2 sets. Unknown finds set 1 through noext with id 999, although the owner
// classification lists no such category.
TEST_F(DupCats, OwnerFilterMarksSetsOfThatOwnerAndUnknown) {
  const struct {
    const char* owner;
    size_t sets;
  } rows[] = {{"alice", 2}, {"Bob", 2}, {"carol", 2}, {"Unknown", 1}};
  for (const auto& r : rows) {
    KEL_SearchRuleList rules;
    ASSERT_EQ(KEL_CatBuildRules(KEL_CatRuleKind::kOwner, {r.owner}, nullptr, &rules), 1);
    ASSERT_EQ(rules.Init(nullptr, nullptr, nullptr), 1);
    KEL_DupFilter filter(nullptr, nullptr, nullptr);
    ASSERT_EQ(filter.SetFilter(&report_, &rules), 1);
    ASSERT_EQ(filter.Wait(kJoinMs), 1);
    EXPECT_EQ(filter.GetMatchingSets(), r.sets) << r.owner;
  }
}

TEST_F(DupCats, TheFilterStopsAtASetsFirstMatchingFile) {
  KEL_SearchRuleList rules;
  ASSERT_EQ(KEL_CatBuildRules(KEL_CatRuleKind::kExtension, {"TXT Files"}, nullptr, &rules), 1);
  ASSERT_EQ(rules.Init(nullptr, nullptr, nullptr), 1);
  // The flags are set to 1 beforehand, so a 0 afterwards shows that the filter judged that file
  // and rejected it, as it does with noext in set 1.
  for (const auto& set : report_.GetSetList())
    for (const auto& f : set->GetFileList()) f->SetFiltered(1);
  KEL_DupFilter filter(nullptr, nullptr, nullptr);
  ASSERT_EQ(filter.SetFilter(&report_, &rules), 1);
  ASSERT_EQ(filter.Wait(kJoinMs), 1);
  const auto& first = report_.GetSetList()[0]->GetFileList();
  EXPECT_EQ(first[0]->IsFiltered(), 1);
  EXPECT_EQ(first[1]->IsFiltered(), 1);  // never evaluated: the set was marked at a.txt
  EXPECT_EQ(report_.GetSetList()[1]->GetFileList()[0]->IsFiltered(), 0);
  EXPECT_EQ(filter.GetMatchingSets(), 1u);
  EXPECT_EQ(filter.GetLargestWastedSpace(), 100u);
}

}  // namespace

namespace {

// A stopped run of this classifier still reports state 1, unlike KEL_ClsClassifier, which reports
// 0. A caller therefore cannot tell from the status whether the table is complete.
TEST(DupClassifierStop, AStopMidWalkEndsAsFinishedWithWhatItGathered) {
  KEL_DupReport report(nullptr, nullptr);
  const uint32_t dir = report.GetPathHash()->GetPathId("/d");
  // Makes 200000 files, so that the walk is still going when the stop is requested directly after
  // the start. The check on the file count below relies on that.
  const uint32_t kSets = 100000;
  for (uint32_t i = 0; i < kSets; ++i) {
    KEL_DupSet* set = nullptr;
    report.AddSet(&set);
    for (int j = 0; j < 2; ++j) {
      KEL_DupFile* f = nullptr;
      set->AddFile(KEL_DUP_NO_ID, &f);
      f->SetName("a.txt");
      f->SetPathId(dir);
      f->SetFileSize(3);
    }
  }
  KEL_DupClassifier worker(nullptr, nullptr, nullptr);
  ASSERT_EQ(worker.Classify(&report, KEL_DUPCAT_EXTENSION), 1);
  worker.RequestStop();
  ASSERT_EQ(worker.Wait(kJoinMs), 1);
  EXPECT_EQ(worker.GetProcessStatus(), 1u);
  EXPECT_LT(worker.GetFileCount(), 2 * kSets);
  const tagKEL_CLS_CATEGORY* txt = worker.GetCategories()->Find("TXT Files");
  // The files are all named a.txt, so this one category must hold exactly what was counted. If the
  // stop came before the first file there is no category, and the null pointer is taken as 0.
  EXPECT_EQ(txt ? txt->count : 0u, worker.GetFileCount());
}

}  // namespace
