// The classification results tree: counting classified files per class,
// group and root with real file tasks and a fixture plug-in, kept files and
// owners, totals by group path, removing, merging, sorting and deleting.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/classify/libcls.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_QuorPathHash.h"
#include "core/report/KEL_UserList.h"
#include "platform/mem/KEL_MemPool1.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace {

// Docs holds Notes in two subgroups and Data itself; Media holds Pics;
// Loose is in no group.
const char* kPluginXml = R"(<?xml version='1.0'?>
<plugin name='Results Fixture'>
<version>1.0</version>
<quorix>1.0.0</quorix>
	<class name='Notes'><rules><extension>TXT</extension></rules></class>
	<class name='Data'><rules><extension>DAT</extension></rules></class>
	<class name='Loose'><rules><extension>BIN</extension></rules></class>
	<class name='Pics'><rules><extension>JPG</extension></rules></class>
	<group name='Docs'>
		<group name='Plain'><class>Notes</class></group>
		<group name='Rich'><class>Notes</class></group>
		<class>Data</class>
	</group>
	<group name='Media'><class>Pics</class></group>
</plugin>
)";

// In a group path, each group name is preceded by the byte 4, the form that GetResults and
// GetUsers are given. The literals are split because a hex escape takes in every hex digit that
// follows: written in one piece, the D of Docs would become part of the escape.
const std::string kDocs = "\x04" "Docs";
const std::string kPlain = "\x04" "Docs\x04" "Plain";

using Totals = std::map<std::string, std::pair<uint32_t, uint64_t>>;

// Goes down through the subgroups and adds one entry per group under its path. A class reference
// gets an entry with zero numbers, so a comparison tests that the reference exists and leaves its
// counts to the class entry.
void CollectGroups(const KEL_ClsResultsGroup::GroupList* list, Totals* out) {
  for (auto* node = list->GetHead(); node; node = node->GetNext()) {
    const KEL_ClsResultsGroup* g = node->GetItem();
    (*out)[g->GetFullPath()] = {g->GetFileCount(), g->GetTotalSize()};
    for (auto* c = g->GetClassList()->GetHead(); c; c = c->GetNext())
      (*out)[g->GetFullPath() + " refers " + c->GetItem()->GetClassNameA()] = {0, 0};
    CollectGroups(g->GetGroupList(), out);
  }
}

// Every count of a tree: groups by path, classes by name, the root.
Totals Snapshot(const KEL_ClsResultsModule& results) {
  // The map is ordered by its keys, so two trees compare equal even if their lists hold the same
  // groups and classes in a different order.
  Totals out;
  out["root"] = {results.GetTotalFiles(), results.GetTotalSpace()};
  for (auto* node = results.GetClassList()->GetHead(); node; node = node->GetNext())
    out[std::string("class ") + node->GetItem()->GetClassNameA()] = {
        node->GetItem()->GetFileCount(), node->GetItem()->GetTotalSize()};
  CollectGroups(results.GetGroupList(), &out);
  return out;
}

// Keeps the list's order, because the tests also check that the newest file comes first.
std::vector<std::string> KeptNames(const KEL_ClsResultsClass* cls) {
  std::vector<std::string> names;
  for (auto* node = cls->GetFilePool()->GetHead(); node; node = node->GetNext())
    names.push_back(node->GetItem()->name);
  return names;
}

// One report's worth of state: the plug-in, the options, the pool, path
// table, owner list and the tree, filled from real files.
class Tree {
 public:
  // The plug-in is borrowed, not owned: several trees of one test share it, and it has to outlive
  // them.
  explicit Tree(KEL_ClsModule* plugin, uint32_t filesPerClass = KEL_CLS_ALL_FILES)
      : plugin_(plugin), operation_(nullptr), results_(nullptr) {
    operation_.SetFilesPerClass(filesPerClass);
    // Fatal assertions cannot be used in a constructor, so a failed pool setup is recorded here
    // and the test goes on.
    EXPECT_EQ(pool_.Init(), 1);
  }

  // Classifies the file and adds it under each of its classes; the top
  // group the last class was counted in.
  KEL_ClsResultsGroup* Add(const std::string& path) {
    KEL_FileTask task;
    EXPECT_TRUE(ruletest::FillTask(&task, path));
    // Done before the file is added, because the owner list counts a file under this name.
    task.UpdateUserName();
    return Add(&task);
  }
  KEL_ClsResultsGroup* Add(KEL_FileTask* task) {
    KEL_List<KEL_ClsClass*> classes;
    EXPECT_EQ(plugin_->DoClassify(task, nullptr, &classes), 1);
    // Overwritten by each AddFile call, so the last class decides. It stays null when the file's
    // class is in no group, which the test with d.bin relies on.
    KEL_ClsResultsGroup* group = nullptr;
    for (auto* node = classes.GetHead(); node; node = node->GetNext())
      EXPECT_EQ(results_.AddFile(&operation_, plugin_, node->GetItem(), &pool_, &paths_, &users_,
                                 task, &group),
                1);
    return group;
  }

  KEL_ClsResultsModule& results() { return results_; }
  KEL_UserList& users() { return users_; }
  KEL_QuorPathHash& paths() { return paths_; }
  KEL_ClsResultsClass* Class(const char* name) {
    KEL_ClsResultsClass* cls = nullptr;
    EXPECT_EQ(results_.GetClass(name, &cls), 1) << name;
    return cls;
  }

 private:
  KEL_ClsModule* plugin_;
  KEL_ClsOperation operation_;
  KEL_MemPool1 pool_;
  KEL_QuorPathHash paths_;
  KEL_UserList users_;
  // Declared last and therefore destroyed first, while the pool, the path table and the owner list
  // it was filled with still exist.
  KEL_ClsResultsModule results_;
};

class ClsResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xml = dir_.WriteFile("fixture.xml", kPluginXml);
    // A fatal failure in SetUp skips the test body, so no test runs with a plug-in that did not
    // load.
    ASSERT_EQ(plugin_.Load(xml.c_str()), 1);
  }
  // A file of `size` bytes below the test folder.
  std::string File(const std::string& name, size_t size) {
    return dir_.WriteFile(name, std::string(size, 'x'));
  }

  qrxtest::TempDir dir_;
  KEL_ClsModule plugin_{nullptr};
};

}  // namespace

TEST_F(ClsResultsTest, CountsEveryLevelOnceAndKeepsFilesAndOwners) {
  Tree tree(&plugin_);
  // Notes sits in Plain and Rich, yet the group handed back is their parent Docs, the top-level
  // one.
  EXPECT_STREQ(tree.Add(File("a.txt", 10))->GetGroupName(), "Docs");
  tree.Add(File("sub/b.txt", 20));
  EXPECT_STREQ(tree.Add(File("c.dat", 100))->GetGroupName(), "Docs");
  EXPECT_EQ(tree.Add(File("d.bin", 5)), nullptr);  // a class in no group
  EXPECT_STREQ(tree.Add(File("e.jpg", 7))->GetGroupName(), "Media");

  // The root holds 10 + 20 + 100 + 5 + 7 = 142 bytes in five files. Docs holds 10 + 20 + 100 =
  // 130, although Plain and Rich show 30 each for the same two files, so a parent's total is not
  // the sum of its subgroups and its own classes.
  const Totals expected = {
      {"root", {5, 142}},
      {"class Notes", {2, 30}},
      {"class Data", {1, 100}},
      {"class Loose", {1, 5}},
      {"class Pics", {1, 7}},
      {"/Docs", {3, 130}},  // the Notes files once, not once per subgroup
      {"/Docs refers Data", {0, 0}},
      {"/Docs/Plain", {2, 30}},
      {"/Docs/Plain refers Notes", {0, 0}},
      {"/Docs/Rich", {2, 30}},
      {"/Docs/Rich refers Notes", {0, 0}},
      {"/Media", {1, 7}},
      {"/Media refers Pics", {0, 0}},
  };
  EXPECT_EQ(Snapshot(tree.results()), expected);

  // Classes were numbered in order of creation; the kept files name their
  // folders through the path table.
  EXPECT_EQ(tree.Class("Notes")->GetClassId(), 0u);
  // The files came as txt, txt, dat, bin and jpg, so the classes were created as Notes 0, Data 1,
  // Loose 2 and Pics 3.
  EXPECT_EQ(tree.Class("Pics")->GetClassId(), 3u);
  EXPECT_EQ(KeptNames(tree.Class("Notes")), (std::vector<std::string>{"b.txt", "a.txt"}));
  const tagKEL_QUOR_FILE_EX* kept = tree.Class("Notes")->GetFilePool()->GetHead()->GetItem();
  EXPECT_STREQ(tree.paths().GetPath(kept->dirId), (dir_.path() + "/sub").c_str());

  // Owners: every kept file counted for its owner.
  KEL_FileTask probe;
  // Reads a.txt again just to learn the name of the account that owns the test's files, which is
  // the key for the owner list.
  ASSERT_TRUE(ruletest::FillTask(&probe, dir_ / "a.txt"));
  ASSERT_EQ(probe.UpdateUserName(), 1);
  KEL_UserInfo* owner = nullptr;
  ASSERT_EQ(tree.users().GetUserInfo(probe.GetUserName(), &owner), 1);
  EXPECT_EQ(owner->GetTotalFiles(), 5u);
  EXPECT_EQ(owner->GetTotalSpace(), 142u);

  // Group paths in their four renderings.
  KEL_ClsResultsGroup* plain = nullptr;
  ASSERT_EQ(tree.results().GetResult("Plain", &plain, nullptr), 1);
  char text[64];
  size_t written = 0;
  EXPECT_EQ(plain->BuildFullPath(text, sizeof text, &written), 1);
  EXPECT_STREQ(text, "/Docs/Plain");
  EXPECT_EQ(written, 11u);
  EXPECT_EQ(plain->BuildFullFilePath(text, sizeof text, nullptr), 1);
  EXPECT_STREQ(text, "/Docs/Plain");
  EXPECT_EQ(plain->BuildFullName(text, sizeof text, nullptr), 1);
  EXPECT_EQ(std::string(text), kPlain);
  EXPECT_EQ(plain->BuildFullGroupId(text, sizeof text, nullptr), 1);
  // Groups are numbered within their own list: Docs is the first group of the root and Plain the
  // first of Docs, which gives 0/0.
  EXPECT_STREQ(text, "0/0");
  // "/Docs/Plain" has 11 characters and needs a twelfth byte for the terminator. With 11 bytes the
  // call fails and leaves an empty text, not a cut one.
  EXPECT_EQ(plain->BuildFullPath(text, 11, &written), 0);
  EXPECT_STREQ(text, "");
}

TEST_F(ClsResultsTest, FilesPerClassBoundsTheKeptFilesOnly) {
  for (uint32_t limit : {0u, 3u}) {
    SCOPED_TRACE(limit);
    Tree tree(&plugin_, limit);
    // The sizes run from 1 to 5 and add up to 15. With a limit of 3 the first three files to
    // arrive are kept, not the three largest: n4 and n5 are bigger but are just counted.
    for (int i = 1; i <= 5; ++i) tree.Add(File("n" + std::to_string(i) + ".txt", i));
    KEL_ClsResultsClass* notes = tree.Class("Notes");
    EXPECT_EQ(notes->GetFileCount(), 5u);
    EXPECT_EQ(notes->GetTotalSize(), 15u);
    const std::vector<std::string> firstThree = {"n3.txt", "n2.txt", "n1.txt"};  // newest first
    EXPECT_EQ(KeptNames(notes), limit == 0 ? std::vector<std::string>{} : firstThree);
    // Summed over all owners, so the test needs no account name. Owners are counted per kept file,
    // which makes the sum equal the limit and not the five files added.
    uint32_t ownerFiles = 0;
    for (auto* node = tree.users().GetHead(); node; node = node->GetNext())
      ownerFiles += node->GetItem()->GetTotalFiles();
    EXPECT_EQ(ownerFiles, limit);
    // No file kept, no folder either: the class holds counters only.
    if (limit == 0) {
      EXPECT_EQ(tree.paths().GetPathCount(), 0u);
    }
  }
}

TEST_F(ClsResultsTest, WithoutPoolPathsOrOwnersFilesAreCountedOnly) {
  KEL_ClsOperation operation(nullptr);
  KEL_ClsResultsModule results(nullptr);
  KEL_FileTask task;
  ASSERT_TRUE(ruletest::FillTask(&task, File("x.txt", 9)));
  KEL_ClsClass* notes = nullptr;
  ASSERT_EQ(plugin_.GetClass("Notes", &notes), 1);
  KEL_ClsResultsGroup* group = nullptr;
  // The three nulls stand for the pool, the path table and the owner list. Class, group and root
  // still count the file, but it is not kept in the class's list.
  ASSERT_EQ(results.AddFile(&operation, &plugin_, notes, nullptr, nullptr, nullptr, &task, &group),
            1);
  EXPECT_STREQ(group->GetGroupName(), "Docs");
  KEL_ClsResultsClass* cls = nullptr;
  ASSERT_EQ(results.GetClass("Notes", &cls), 1);
  EXPECT_EQ(cls->GetFileCount(), 1u);
  EXPECT_EQ(cls->GetFilePool()->GetCount(), 0u);
  EXPECT_EQ(results.GetTotalSpace(), 9u);
}

// A worker hands a batch of files over at once: the tree counts them as it
// counts them one by one, and a batch stops at the first entry it cannot
// add, keeping the ones before it and leaving the rest out.
TEST_F(ClsResultsTest, ABatchCountsAsItsFilesOneByOneAndStopsAtTheFirstItCannotAdd) {
  const std::vector<std::string> names = {"a.txt", "b.dat", "c.jpg", "d.txt", "e.bin"};
  // The vector has its full size from the start, so the tasks keep their addresses while the facts
  // in entries are built from them.
  std::vector<KEL_FileTask> tasks(names.size());
  std::vector<KEL_ClsResultsModule::FileClass> entries;
  Tree single(&plugin_);
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(ruletest::FillTask(&tasks[i], File(names[i], 10 * (i + 1))));
    single.Add(&tasks[i]);
    KEL_List<KEL_ClsClass*> classes;
    ASSERT_EQ(plugin_.DoClassify(&tasks[i], nullptr, &classes), 1);
    for (auto* node = classes.GetHead(); node; node = node->GetNext())
      entries.push_back({node->GetItem(), KEL_QuorFileFacts::Of(&tasks[i])});
  }
  KEL_ClsOperation operation(nullptr);
  KEL_ClsResultsModule batched(nullptr);
  const auto count = static_cast<uint32_t>(entries.size());
  // AddFiles returns how many entries it added, so a full batch gives back its own count.
  EXPECT_EQ(batched.AddFiles(&operation, &plugin_, nullptr, nullptr, nullptr, entries.data(), count),
            count);
  // The single tree also keeps files and owners while the batch has neither. Snapshot reads
  // counters and references alone, so the two can still be equal.
  EXPECT_EQ(Snapshot(batched), Snapshot(single.results()));

  // An entry without its class: the two before it count, nothing after it.
  std::vector<KEL_ClsResultsModule::FileClass> broken(entries.begin(), entries.begin() + 3);
  // Each file matches one class, so entry 2 is c.jpg. Without its class the batch ends there with
  // a.txt and b.dat counted, 10 + 20 bytes, and the valid d.txt entry after it is left out.
  broken[2].pluginClass = nullptr;
  broken.push_back(entries[3]);
  KEL_ClsResultsModule partial(nullptr);
  EXPECT_EQ(partial.AddFiles(&operation, &plugin_, nullptr, nullptr, nullptr, broken.data(),
                             static_cast<uint32_t>(broken.size())),
            2u);
  EXPECT_EQ(partial.GetTotalFiles(), 2u);
  EXPECT_EQ(partial.GetTotalSpace(), tasks[0].GetSize() + tasks[1].GetSize());
}

TEST_F(ClsResultsTest, EightThreadsGiveExactTotalsAndMakeEachClassOnce) {
  constexpr int kThreads = 8;
  constexpr int kFilesEach = 10000;
  // The limit of 3 has to hold while eight threads add to the same class; the pool counts below
  // check it.
  Tree tree(&plugin_, 3);
  const std::vector<std::pair<std::string, uint64_t>> files = {
      {"t.txt", 3}, {"t.dat", 5}, {"t.bin", 7}, {"t.jpg", 11}};
  std::vector<KEL_FileTask> prototypes(files.size());
  // The tasks are filled and their owner names looked up once, before the threads start, so the
  // workers need not go to the disk for them.
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(ruletest::FillTask(&prototypes[i], File(files[i].first, files[i].second)));
    prototypes[i].UpdateUserName();
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // DoClassify and AddFile take a task by non-const pointer, so two threads must not work on
      // the same one.
      std::vector<KEL_FileTask> tasks = prototypes;  // one set per worker
      for (int i = 0; i < kFilesEach; ++i) tree.Add(&tasks[i % tasks.size()]);
    });
  }
  // The tree is read without further care below, so every worker has to be finished first.
  for (auto& thread : threads) thread.join();

  // Each thread cycles through four files, 2500 rounds of each, so a class gets 8 * 10000 / 4 =
  // 20000. Docs takes Notes and Data: 40000 files and 20000 * (3 + 5) = 160000 bytes.
  constexpr uint32_t kPerClass = kThreads * kFilesEach / 4;
  const Totals expected = {
      {"root", {kThreads * kFilesEach, kPerClass * (3 + 5 + 7 + 11)}},
      {"class Notes", {kPerClass, kPerClass * 3ull}},
      {"class Data", {kPerClass, kPerClass * 5ull}},
      {"class Loose", {kPerClass, kPerClass * 7ull}},
      {"class Pics", {kPerClass, kPerClass * 11ull}},
      {"/Docs", {2 * kPerClass, kPerClass * 8ull}},
      {"/Docs refers Data", {0, 0}},
      {"/Docs/Plain", {kPerClass, kPerClass * 3ull}},
      {"/Docs/Plain refers Notes", {0, 0}},
      {"/Docs/Rich", {kPerClass, kPerClass * 3ull}},
      {"/Docs/Rich refers Notes", {0, 0}},
      {"/Media", {kPerClass, kPerClass * 11ull}},
      {"/Media refers Pics", {0, 0}},
  };
  EXPECT_EQ(Snapshot(tree.results()), expected);
  std::set<uint32_t> ids;
  for (auto* node = tree.results().GetClassList()->GetHead(); node; node = node->GetNext()) {
    ids.insert(node->GetItem()->GetClassId());
    EXPECT_EQ(node->GetItem()->GetFilePool()->GetCount(), 3u);
  }
  EXPECT_EQ(ids, (std::set<uint32_t>{0, 1, 2, 3}));
  // Several threads may find the same class missing at once. The ids 0 to 3 without a gap and a
  // next id of 4 show that no number was spent on a second copy.
  EXPECT_EQ(tree.results().GetClassList()->GetNextId(), 4u);
}

TEST_F(ClsResultsTest, TotalsAndOwnersByGroupPath) {
  Tree tree(&plugin_);
  tree.Add(File("a.txt", 10));
  tree.Add(File("b.txt", 20));
  const std::string owned = File("c.dat", 100);
  // The owner is changed before the file is added, because the tree counts it for the owner it has
  // at that moment.
  ASSERT_EQ(chown(owned.c_str(), 1, 1), 0);  // tests run as root: a second owner
  tree.Add(owned);
  tree.Add(File("d.bin", 5));

  struct Case {
    std::string path;
    const char* cls;
    int result;
    uint32_t files;
    uint64_t space;
  } cases[] = {
      {kDocs, nullptr, 1, 3, 130},
      {kPlain, nullptr, 1, 2, 30},
      {kPlain, "Notes", 1, 2, 30},
      {kDocs, "Data", 1, 1, 100},
      {kDocs, "Notes", 0, 0, 0},  // not in Docs' own list
      {"", "Loose", 1, 1, 5},
      {"", "Missing", 0, 0, 0},
      {"\x04" "Docs\x04" "Gone", nullptr, 0, 0, 0},
      {"\x04" "Gone\x04" "Plain", nullptr, 0, 0, 0},
      {"", nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + (c.cls ? c.cls : "-"));
    // Both outputs start at 99, so the zeros expected from a failed lookup prove that GetResults
    // sets them even when it returns 0.
    uint64_t space = 99;
    uint32_t files = 99;
    // A path alone asks for the group's totals. A path with a class looks in that group's own
    // list, so Notes is not found directly under Docs. An empty path with a class looks at the
    // tree's classes, which finds Loose; an empty path without a class is refused.
    EXPECT_EQ(tree.results().GetResults(c.path.c_str(), c.cls, &space, &files), c.result);
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(space, c.space);
  }

  KEL_FileTask probe;
  ASSERT_TRUE(ruletest::FillTask(&probe, dir_ / "a.txt"));
  probe.UpdateUserName();
  // Copied into a string because probe is filled again for the second file.
  const std::string me = probe.GetUserName();
  ASSERT_TRUE(ruletest::FillTask(&probe, owned));
  probe.UpdateUserName();
  const std::string other = probe.GetUserName();
  // With equal names the two owners would fall into one entry and the expected maps below could
  // not match.
  ASSERT_NE(me, other);

  auto owners = [&](const std::string& path, const char* cls) {
    KEL_UserList out;
    // An entry that belongs to no result. It is missing from the expected maps, also for the path
    // that is not found, so GetUsers must empty the list before it can fail.
    out.AddUser("stale", nullptr);
    std::map<std::string, std::pair<uint32_t, uint64_t>> seen;
    // Goes by references, so under Docs the Notes files are met through Plain and again through
    // Rich: 2 * 2 files and 2 * 30 bytes make 4 and 60. GetResults counts the same files once.
    const int ok = tree.results().GetUsers(path.c_str(), cls, &tree.users(), &out);
    for (auto* node = out.GetHead(); node; node = node->GetNext())
      seen[node->GetItem()->GetUserName()] = {node->GetItem()->GetTotalFiles(),
                                              node->GetItem()->GetTotalSpace()};
    return std::make_pair(ok, seen);
  };
  using Owners = std::map<std::string, std::pair<uint32_t, uint64_t>>;
  // Docs: Notes once per subgroup that refers to it, then Data.
  EXPECT_EQ(owners(kDocs, nullptr),
            std::make_pair(1, Owners{{me, {4, 60}}, {other, {1, 100}}}));
  EXPECT_EQ(owners(kPlain, "Notes"), std::make_pair(1, Owners{{me, {2, 30}}}));
  EXPECT_EQ(owners("", "Loose"), std::make_pair(1, Owners{{me, {1, 5}}}));
  EXPECT_EQ(owners("\x04" "Nope", nullptr), std::make_pair(0, Owners{}));
}

TEST_F(ClsResultsTest, RemovingFilesAdjustsAncestorsAndRootAndStopsAtZero) {
  Tree tree(&plugin_);
  tree.Add(File("a.txt", 10));
  tree.Add(File("b.txt", 20));
  KEL_ClsResultsClass* notes = tree.Class("Notes");
  KEL_ClsResultsGroup* plain = nullptr;
  ASSERT_EQ(tree.results().GetResult("Plain", &plain, nullptr), 1);
  // Chosen so that taking off one file of 20 bytes gives checkable remainders: the group goes from
  // 1 and 25 to 0 and 5, the root from 2 and 30 to 1 and 10.
  plain->SetFilterFiles(1);
  plain->SetFilterSpace(25);
  tree.results().SetFilterFiles(2);
  tree.results().SetFilterSpace(30);

  auto* node = notes->GetFilePool()->GetHead();  // b.txt, 20 bytes
  const tagKEL_QUOR_FILE_EX* entry = node->GetItem();
  // The group's call adjusts Plain, its parent Docs and the root, and the class's call adjusts the
  // class and its kept files, so both are needed. The group goes first because entry belongs to
  // the node that the class then removes.
  EXPECT_EQ(plain->RemoveFile(1, entry), 1);
  EXPECT_EQ(notes->RemoveFile(1, node), 1);
  EXPECT_EQ(plain->GetFileCount(), 1u);
  EXPECT_EQ(plain->GetTotalSize(), 10u);
  EXPECT_EQ(plain->GetFilterFiles(), 0u);
  EXPECT_EQ(plain->GetFilterSpace(), 5u);
  KEL_ClsResultsGroup* docs = plain->GetParentGroup();
  EXPECT_EQ(docs->GetFileCount(), 1u);
  EXPECT_EQ(docs->GetTotalSize(), 10u);
  EXPECT_EQ(tree.results().GetTotalFiles(), 1u);
  EXPECT_EQ(tree.results().GetTotalSpace(), 10u);
  EXPECT_EQ(tree.results().GetFilterFiles(), 1u);
  EXPECT_EQ(tree.results().GetFilterSpace(), 10u);
  EXPECT_EQ(notes->GetFileCount(), 1u);
  EXPECT_EQ(KeptNames(notes), (std::vector<std::string>{"a.txt"}));

  // A class at 0 refuses and changes nothing; so does the root.
  auto* last = notes->GetFilePool()->GetHead();
  // Forces the count to 0 while a.txt is still kept. The refusal has to come before anything is
  // unlinked or subtracted, which is why the pool and the size are checked afterwards.
  notes->SetFileCount(0);
  EXPECT_EQ(notes->RemoveFile(0, last), 0);
  EXPECT_EQ(notes->GetFilePool()->GetCount(), 1u);
  EXPECT_EQ(notes->GetTotalSize(), 10u);
  tree.results().SetTotalFiles(0);
  EXPECT_EQ(tree.results().RemoveFile(0, last->GetItem()), 0);
  EXPECT_EQ(tree.results().GetTotalSpace(), 10u);
}

TEST_F(ClsResultsTest, MergingTwoTreesGivesTheTreeOfBothFileSets) {
  // The sizes are powers of two, so a total tells which files went into it: Docs must end with 1 +
  // 2 + 8 = 11. Notes occurs in both sets, Data and Loose in the first alone, Pics with its group
  // Media in the second alone.
  const std::vector<std::string> first = {File("a.txt", 1), File("b.dat", 2), File("c.bin", 4)};
  const std::vector<std::string> second = {File("d.txt", 8), File("e.jpg", 16), File("f.jpg", 32)};
  Tree one(&plugin_), two(&plugin_), both(&plugin_);
  for (const auto& f : first) one.Add(f), both.Add(f);
  for (const auto& f : second) two.Add(f), both.Add(f);
  ASSERT_EQ(one.results().MergeResults(&two.results()), 1);
  EXPECT_EQ(Snapshot(one.results()), Snapshot(both.results()));

  // A group that refers to a class the merged tree lacks is refused.
  KEL_ClsResultsModule stray(nullptr);
  KEL_ClsResultsGroup* group = nullptr;
  KEL_ClsResultsClass* cls = nullptr;
  ASSERT_EQ(stray.AddGroup("Docs", &group), 1);
  // Lives on the stack and is in no module's class list; the group merely refers to it.
  KEL_ClsResultsClass orphan;
  orphan.SetClassName("Orphan");
  ASSERT_EQ(group->AddClass(&orphan), 1);
  qrxtest::ReportCapture reports;
  KEL_ClsResultsModule target(nullptr);
  ASSERT_EQ(target.AddClass("Other", &cls), 1);
  EXPECT_EQ(target.GetGroupList()->GetCount(), 0u);
  // The target now has the group Docs and the class Other but no Orphan, so the merge can fail on
  // nothing but the class name.
  ASSERT_EQ(target.AddGroup("Docs", nullptr), 1);
  KEL_ClsResultsGroup* docs = nullptr;
  ASSERT_EQ(target.GetGroup("Docs", &docs), 1);
  EXPECT_EQ(docs->MergeResults(group), 0);
  EXPECT_TRUE(reports.Has("KEL_ClsResultsGroup::MergeResults: invalid class name - Orphan", 5));
  // orphan is declared after stray and is destroyed before it, so the reference is taken out while
  // the class still exists.
  group->DeleteClass("Orphan");
}

TEST_F(ClsResultsTest, DeletingAClassLeavesNoReferenceBehind) {
  Tree tree(&plugin_);
  tree.Add(File("a.txt", 10));
  tree.Add(File("b.dat", 20));
  tree.Add(File("c.jpg", 30));
  // Plain and Rich both refer to Notes, so deleting the class has to reach the references in the
  // subgroups as well as the class list.
  ASSERT_EQ(tree.results().DeleteClass("Notes"), 1);
  EXPECT_EQ(tree.results().DeleteClass("Notes"), 0);
  EXPECT_EQ(tree.results().DeleteClass(""), 0);
  EXPECT_EQ(tree.results().DeleteClass(nullptr), 0);

  // Walks, sorts, merges, owners and listings after the delete.
  KEL_ClsResultsGroup* docs = nullptr;
  ASSERT_EQ(tree.results().GetGroup("Docs", &docs), 1);
  // Data is what remains. The total includes the subgroups, so a reference left in Plain or Rich
  // would raise it.
  EXPECT_EQ(docs->GetTotalClassCount(), 1u);
  EXPECT_EQ(docs->IsClassInGroup("Notes"), 0);
  EXPECT_EQ(docs->SortClassListBySize(0), 1);
  EXPECT_EQ(docs->SortGroupListByFiles(), 1);
  EXPECT_EQ(tree.results().SortGroupListBySize(1), 1);
  EXPECT_EQ(tree.results().SortClassListByFiles(), 1);
  KEL_UserList owners;
  EXPECT_EQ(tree.results().GetUsers(kDocs.c_str(), nullptr, &tree.users(), &owners), 1);
  EXPECT_EQ(owners.GetCount(), 1u);
  // A reference left to Notes would make this merge fail, since a group that refers to a class
  // missing from the merged tree is refused.
  KEL_ClsResultsModule merged(nullptr);
  ASSERT_EQ(merged.MergeResults(&tree.results()), 1);
  KEL_ClsResultsModule::GroupList holders;
  EXPECT_EQ(merged.GetClassGroups(nullptr, &holders), 1);
  testing::internal::CaptureStdout();
  tree.results().ShowClasses();
  tree.results().ShowGroups();
  docs->ShowGroups();
  const std::string listing = testing::internal::GetCapturedStdout();
  EXPECT_EQ(listing.find("Notes"), std::string::npos);
  char line[128];
  std::snprintf(line, sizeof line, "%-40s - %ld Files, %s\n", "Data", 1L, "20 Bytes");
  EXPECT_NE(listing.find(line), std::string::npos) << listing;
  // Docs still shows two files and 30 bytes, the 10 of a.txt and the 20 of b.dat: deleting the
  // class removed its references but left the totals of the group as they were.
  std::snprintf(line, sizeof line, "%-40s - %-14s %s\n", "Docs", "2 Files,", "30 Bytes");
  EXPECT_NE(listing.find(line), std::string::npos) << listing;
}

TEST_F(ClsResultsTest, SortingOrdersLargestFirstAndKeepsIdsNamesAndRunningId) {
  KEL_ClsResultsModule results(nullptr);
  const std::vector<std::pair<const char*, uint64_t>> classes = {
      {"small", 1}, {"big", 500}, {"tieA", 40}, {"tieB", 40}, {"huge", 1ull << 40}};
  for (const auto& [name, space] : classes) {
    KEL_ClsResultsClass* cls = nullptr;
    ASSERT_EQ(results.AddClass(name, &cls), 1);
    cls->SetTotalSize(space);
    // Gives file counts that do not follow the sizes: 1, 3, 5, 5 and 2. A sort by files would put
    // the two ties first, so it could not pass for the sort by size.
    cls->SetFileCount(static_cast<uint32_t>(space % 7));
  }
  const uint32_t nextId = results.GetClassList()->GetNextId();
  ASSERT_EQ(results.SortClassListBySize(), 1);
  std::vector<std::string> order;
  for (auto* node = results.GetClassList()->GetHead(); node; node = node->GetNext()) {
    order.push_back(node->GetName());
    // A list node carries the class id as well, so sorting has to move the two together.
    EXPECT_EQ(node->GetId(), node->GetItem()->GetClassId());
  }
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 2),
            (std::vector<std::string>{"huge", "big"}));
  EXPECT_EQ(std::set<std::string>(order.begin() + 2, order.begin() + 4),
            (std::set<std::string>{"tieA", "tieB"}));  // ties in no set order
  EXPECT_EQ(order.back(), "small");
  // Sorting must not restart the numbering, or the class added next would get the id of an
  // existing one.
  EXPECT_EQ(results.GetClassList()->GetNextId(), nextId);
  KEL_ClsResultsClass* fresh = nullptr;
  ASSERT_EQ(results.AddClass("fresh", &fresh), 1);
  EXPECT_EQ(fresh->GetClassId(), nextId);

  // Comparators: -1, 1, 0 on unsigned keys, high word first.
  tagKEL_CLS_CATEGORY a{}, b{};
  // The low 32 bits of 1 << 33 are all 0, so a comparison that missed the high word would rank 5
  // above it.
  a.space = 1ull << 33;
  b.space = 5;
  a.count = 1;
  // Read as a signed number this would be -1 and sort behind 1; as an unsigned count it is the
  // larger one, so b comes first.
  b.count = 0xFFFFFFFFu;
  // The comparators take the address of a pointer, as when an array of pointers is sorted.
  const tagKEL_CLS_CATEGORY* pa = &a;
  const tagKEL_CLS_CATEGORY* pb = &b;
  EXPECT_EQ(KEL_ClsCompareCategorySpace(&pa, &pb), -1);
  EXPECT_EQ(KEL_ClsCompareCategorySpace(&pb, &pa), 1);
  EXPECT_EQ(KEL_ClsCompareCategorySpace(&pa, &pa), 0);
  EXPECT_EQ(KEL_ClsCompareCategoryFiles(&pa, &pb), 1);

  // One item: nothing changes.
  KEL_ClsResultsGroup* only = nullptr;
  ASSERT_EQ(results.AddGroup("Only", &only), 1);
  EXPECT_EQ(results.SortGroupListByFiles(), 1);
  EXPECT_EQ(results.GetGroupList()->GetHead()->GetItem(), only);
}

TEST_F(ClsResultsTest, GroupCreationRulesAndClearAllKeepsRunningIds) {
  qrxtest::ReportCapture reports;
  KEL_ClsResultsModule results(nullptr);
  KEL_ClsResultsGroup* top = nullptr;
  ASSERT_EQ(results.AddGroup("Top", &top), 1);
  EXPECT_EQ(results.AddGroup("Top", nullptr), 0);
  EXPECT_TRUE(reports.Has("Duplicate class group - Top", 5));
  EXPECT_EQ(results.AddGroup("", nullptr), 0);
  EXPECT_TRUE(reports.Has("Invalid Group name", 5));
  KEL_ClsResultsGroup* sub = nullptr;
  KEL_ClsResultsGroup* again = nullptr;
  ASSERT_EQ(top->AddGroup("Sub", &sub), 1);
  // A group hands back the subgroup it already has and returns 1, while the module refused a
  // second Top with 0 and a report. Callers have to treat the two differently.
  ASSERT_EQ(top->AddGroup("Sub", &again), 1);
  EXPECT_EQ(sub, again);
  EXPECT_EQ(top->AddGroup(nullptr, &again), 0);
  EXPECT_TRUE(reports.Has("Invalid group name", 5));

  KEL_ClsResultsClass* cls = nullptr;
  ASSERT_EQ(results.AddClass("One", &cls), 1);
  ASSERT_EQ(sub->AddClass(cls), 1);
  // Adding the same class again succeeds and changes nothing; the group keeps one reference.
  ASSERT_EQ(sub->AddClass(cls), 1);
  EXPECT_EQ(sub->GetClassCount(), 1u);
  KEL_ClsResultsGroup* holder = nullptr;
  // Top holds no class itself, so finding sub shows that the search goes down into subgroups.
  ASSERT_EQ(results.GetFirstClassGroup(cls, &holder), 1);
  EXPECT_EQ(holder, sub);

  results.SetFilterFiles(3);
  // Empties the lists and the filter numbers but lets the numbering go on: One and the first Top
  // had id 0, so the next class and the next group get 1. cls and top are filled again before they
  // are used.
  results.ClearAll();
  EXPECT_EQ(results.GetGroupList()->GetCount(), 0u);
  EXPECT_EQ(results.GetClassList()->GetCount(), 0u);
  EXPECT_EQ(results.GetFilterFiles(), 0u);
  ASSERT_EQ(results.AddClass("Two", &cls), 1);
  EXPECT_EQ(cls->GetClassId(), 1u);
  ASSERT_EQ(results.AddGroup("Top", &top), 1);
  EXPECT_EQ(top->GetGroupId(), 1u);
}
