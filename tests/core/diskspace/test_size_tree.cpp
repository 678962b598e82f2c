// The disk-space tree: adding files, totals, paths and ids, lookups, sorting,
// deleting items and the text form.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_UserList.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/mem/KEL_MemPool1.h"
#include "tests/support/TestEnv.h"

namespace {

struct FileSpec {
  const char* dir;
  const char* name;
  uint64_t size;
  const char* owner;
};

class SizeTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pool_.Init(), 1); }

  int Add(const FileSpec& f, uint32_t dirAttributes = 0x10) {
    KEL_FileTask task;
    tagKEL_QUOR_DIR_INFO dir{};
    std::snprintf(dir.path, sizeof dir.path, "%s", f.dir);
    dir.attributes = dirAttributes;
    dir.times.modified = tagKEL_DATE_TIME{2025, 3, 4, 5, 6, 7};
    task.SetDirInfo(&dir);
    task.SetFileName(f.name);
    task.SetDirName(f.dir);
    task.SetSize(f.size);
    task.SetAttributes(0x20);
    tagKEL_FILE_DATE times{};
    times.created = tagKEL_DATE_TIME{2024, 1, 2, 3, 4, 5};
    task.SetFileDate(&times);
    task.SetUserName(f.owner);
    // As the engine adds: along the folders of the file before.
    return root_.AddFile(&pool_, &users_, f.dir, 0, &task, &chain_);
  }

  // Every node's totals equal the sums below it; directory item sizes equal
  // their subtree's space; direct files count file items.
  static void CheckSums(const KEL_SizeTree* node) {
    uint32_t files = 0, direct = 0;
    uint64_t space = 0;
    uint32_t count = 0;
    for (auto* it = node->GetItemList()->first; it; it = it->next, ++count) {
      if (it->subtree) {
        CheckSums(it->subtree);
        EXPECT_EQ(it->size, it->subtree->GetTotalSpace()) << it->name;
        EXPECT_EQ(it->subtree->GetParentTree(), node);
        files += it->subtree->GetTotalFiles();
      } else {
        ++files;
        ++direct;
      }
      space += it->size;
    }
    EXPECT_EQ(count, node->GetItemList()->count);
    EXPECT_EQ(node->GetTotalFiles(), files) << node->FullName();
    EXPECT_EQ(node->GetTotalSpace(), space) << node->FullName();
    EXPECT_EQ(node->GetFileCount(), direct) << node->FullName();
  }

  static std::vector<std::string> Names(const KEL_SizeTree* node) {
    std::vector<std::string> names;
    for (auto* it = node->GetItemList()->first; it; it = it->next) names.push_back(it->name);
    return names;
  }

  KEL_SizeTree* Dir(const char* path) {
    KEL_SizeTree* node = nullptr;
    EXPECT_EQ(root_.GetDirectory(path, &node), 1) << path;
    return node;
  }

  KEL_MemPool1 pool_;
  KEL_UserList users_;
  KEL_SizeTree root_;
  KEL_SizeTree::FolderChain chain_;
};

const FileSpec kFiles[] = {
    {"/", "top", 10, "ann"},
    {"/home/ann", "x", 5, "ann"},
    {"/home/ann", "y", 7, "bob"},
    {"/home/bob/deep/er", "z", 3, ""},
    {"/var", "log", 100, "bob"},
};

TEST_F(SizeTreeTest, AddingFilesKeepsTotalsPathsAndOwners) {
  for (const auto& f : kFiles) ASSERT_EQ(Add(f), 1) << f.name;
  CheckSums(&root_);
  EXPECT_EQ(root_.GetTotalFiles(), 5u);
  EXPECT_EQ(root_.GetTotalSpace(), 125u);
  EXPECT_EQ(root_.GetItemList()->count, 1u);  // only "/"

  KEL_SizeTree* slash = Dir("/");
  ASSERT_NE(slash, nullptr);
  EXPECT_EQ(slash->GetFileCount(), 1u);
  EXPECT_EQ(Names(slash), (std::vector<std::string>{"top", "home", "var"}));
  KEL_SizeTree* ann = Dir("/home/ann");
  ASSERT_NE(ann, nullptr);
  tagKEL_SIZE_LIST_ITEM* annItem = nullptr;
  ASSERT_EQ(Dir("/home")->GetItem("ann", &annItem), 1);
  EXPECT_EQ(annItem->size, 12u);
  // A folder made on the way takes its attributes and dates from the file's
  // directory record.
  EXPECT_EQ(annItem->attributes, 0x10u);
  EXPECT_EQ(annItem->times.modified.year, 2025);

  // Owners: files counted per owner, a file without owner counts for nobody.
  KEL_UserInfo* user = nullptr;
  ASSERT_EQ(users_.GetUserInfo("ann", &user), 1);
  EXPECT_EQ(user->GetTotalFiles(), 2u);
  EXPECT_EQ(user->GetTotalSpace(), 15u);
  ASSERT_EQ(users_.GetUserInfo("bob", &user), 1);
  EXPECT_EQ(user->GetTotalFiles(), 2u);
  EXPECT_EQ(user->GetTotalSpace(), 107u);
  tagKEL_SIZE_LIST_ITEM* y = nullptr;
  ASSERT_EQ(ann->GetItem("y", &y), 1);
  EXPECT_EQ(y->ownerId, user->GetUserId());

  // Names and ids of the root, the first level and a deep node.
  struct {
    KEL_SizeTree* node;
    const char* name;
    const char* id;
  } cases[] = {{&root_, "", ""}, {slash, "/", "0"}, {ann, "/home/ann", "0/0/0"},
               {Dir("/home/bob/deep/er"), "/home/bob/deep/er", "0/0/1/0/0"},
               {Dir("/var"), "/var", "0/1"}};
  for (const auto& c : cases) {
    char buffer[256];
    size_t length = 99;
    ASSERT_EQ(c.node->BuildFullName(buffer, sizeof buffer, &length), 1);
    EXPECT_STREQ(buffer, c.name);
    EXPECT_EQ(length, std::strlen(c.name));
    ASSERT_EQ(c.node->BuildFullNameEx(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, c.name);
    ASSERT_EQ(c.node->BuildFullLink(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, c.name);
    ASSERT_EQ(c.node->BuildFullId(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, c.id);
    KEL_SizeTree* found = nullptr;
    EXPECT_EQ(root_.GetDirectoryById(c.id, &found), 1) << c.id;
    EXPECT_EQ(found, c.node);
    EXPECT_EQ(c.node->CalcLevel(), static_cast<uint32_t>(c.node == &root_ ? 0 : std::count(c.id, c.id + std::strlen(c.id), '/') + 1));
  }
  char small[4];
  EXPECT_EQ(ann->BuildFullName(small, sizeof small), 0);

  // Byte-for-byte lookups: no case folding, no trailing separator.
  KEL_SizeTree* none = nullptr;
  EXPECT_EQ(root_.GetDirectory("/HOME", &none), 0);
  EXPECT_EQ(root_.GetDirectory("/home/", &none), 0);
  EXPECT_EQ(root_.GetDirectoryById("0/9", &none), 0);
  EXPECT_EQ(none, nullptr);
  // The number form looks at direct children only and always succeeds.
  KEL_SizeTree* byId = nullptr;
  EXPECT_EQ(slash->GetDirectoryById(1u, &byId), 1);
  EXPECT_EQ(byId, Dir("/var"));
  byId = nullptr;
  EXPECT_EQ(slash->GetDirectoryById(7u, &byId), 1);
  EXPECT_EQ(byId, nullptr);
  EXPECT_EQ(root_.CalcTotalItems(), 12u);

  // Sorting: by size, then by filtered size.
  ASSERT_EQ(slash->SortItemsBySize(0), 1);
  EXPECT_EQ(Names(slash), (std::vector<std::string>{"var", "home", "top"}));
  EXPECT_EQ(slash->GetItemList()->last->next, nullptr);
  EXPECT_STREQ(slash->GetItemList()->last->name, "top");
  Dir("/home")->SetFilterSpace(1);
  slash->GetItemList()->last->filterMark = 1;
  ASSERT_EQ(slash->SortItemsBySize(1), 1);
  EXPECT_EQ(Names(slash), (std::vector<std::string>{"top", "home", "var"}));
  CheckSums(&root_);
}

// A folder made on the way is owned by the owner the walk read with the
// folder's status; only a record without one (an input folder) has its
// owner read from the folder's path, and a path that cannot be read leaves
// the folder without owner.
TEST_F(SizeTreeTest, FolderOwnersComeFromTheWalksRecordElseFromThePath) {
  qrxtest::TempDir real;
  real.WriteFile("d/f", "x");
  char mine[256] = "";
  KEL_GetUserNameOfId(static_cast<uint32_t>(::getuid()), mine, sizeof mine);
  ASSERT_NE(mine[0], '\0');
  char rootName[256] = "";
  KEL_GetUserNameOfId(0, rootName, sizeof rootName);
  ASSERT_NE(rootName[0], '\0');
  struct Case {
    std::string dir;  // the file's folder (and the record's path)
    int hasOwner;
    uint32_t ownerId;
    const char* owner;  // the folder item's owner name, "" for none
  } cases[] = {
      // The record's owner wins over the path, which is not even there.
      {"/nowhere-" + std::to_string(::getpid()) + "/a", 1, 0, rootName},
      // No owner in the record: read from the path.
      {real / "d", 0, 0, mine},
      // Neither: no owner.
      {"/nowhere-" + std::to_string(::getpid()) + "/b", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    KEL_FileTask task;
    tagKEL_QUOR_DIR_INFO dir{};
    std::snprintf(dir.path, sizeof dir.path, "%s", c.dir.c_str());
    dir.hasOwner = static_cast<uint32_t>(c.hasOwner);
    dir.ownerId = c.ownerId;
    task.SetDirInfo(&dir);
    task.SetFileName("f");
    task.SetDirName(c.dir.c_str());
    task.SetSize(1);
    ASSERT_EQ(root_.AddFile(&pool_, &users_, c.dir.c_str(), 0, &task), 1);
    const size_t slash = c.dir.rfind('/');
    KEL_SizeTree* parent = Dir(c.dir.substr(0, slash).c_str());
    ASSERT_NE(parent, nullptr);
    tagKEL_SIZE_LIST_ITEM* item = nullptr;
    ASSERT_EQ(parent->GetItem(c.dir.substr(slash + 1).c_str(), &item), 1);
    if (!c.owner[0]) {
      EXPECT_EQ(item->ownerId, 0u);
      continue;
    }
    KEL_UserInfo* user = nullptr;
    ASSERT_EQ(users_.GetUserInfo(c.owner, &user), 1);
    EXPECT_EQ(item->ownerId, user->GetUserId());
  }
}

TEST_F(SizeTreeTest, FolderOfManyFilesFindsItsSubfolders) {
  char name[32];
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(name, sizeof name, "f%d", i);
    ASSERT_EQ(Add({"/big", name, 1, ""}), 1);
    ASSERT_EQ(Add({"/big/sub", name, 2, ""}), 1);
  }
  KEL_SizeTree* big = Dir("/big");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->GetItemList()->count, 2001u);
  EXPECT_EQ(big->GetFileCount(), 2000u);
  EXPECT_STREQ(big->GetItemList()->first->name, "f0");
  EXPECT_STREQ(big->GetItemList()->first->next->name, "sub");  // insertion order
  CheckSums(&root_);
}

TEST_F(SizeTreeTest, DeletingItemsKeepsTheListAndCounters) {
  struct Case {
    std::vector<const char*> files;  // in "/d"
    const char* subdir;              // a folder "/d/<subdir>" with one 4-byte file, or none
    const char* remove;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, nullptr, "c"},  // last
      {{"a", "b", "c"}, nullptr, "a"},  // first
      {{"a", "b", "c"}, nullptr, "b"},  // middle
      {{"a"}, nullptr, "a"},            // only
      {{"a"}, "s", "s"},                // a folder, last
      {{}, "s", "s"},                   // a folder, only
  };
  for (const auto& c : cases) {
    root_.ClearAll();
    pool_.Reset();
    for (const char* f : c.files) ASSERT_EQ(Add({"/d", f, 10, ""}), 1);
    if (c.subdir) {
      ASSERT_EQ(Add({(std::string("/d/") + c.subdir).c_str(), "in", 4, ""}), 1);
    }
    KEL_SizeTree* d = Dir("/d");
    ASSERT_NE(d, nullptr);
    const uint32_t before = d->GetItemList()->count;
    EXPECT_EQ(d->DeleteItem("missing"), 0);
    ASSERT_EQ(d->DeleteItem(c.remove), 1) << c.remove;
    EXPECT_EQ(d->DeleteItem(c.remove), 0);
    EXPECT_EQ(d->GetItemList()->count, before - 1);
    CheckSums(d);
    // Adding again reaches every item through the list and the index.
    ASSERT_EQ(Add({"/d", "new", 1, ""}), 1);
    ASSERT_EQ(Add({"/d/s", "again", 1, ""}), 1);
    d = Dir("/d");
    std::vector<std::string> names = Names(d);
    EXPECT_EQ(names.size(), d->GetItemList()->count);
    EXPECT_EQ(d->GetItemList()->last->next, nullptr);
    EXPECT_NE(std::find(names.begin(), names.end(), "new"), names.end());
    EXPECT_NE(Dir("/d/s"), nullptr);
    CheckSums(d);
  }
}

// The next file of the folder of the file added last goes along that file's
// folders; a folder gone in between (or the whole tree) is made again.
TEST_F(SizeTreeTest, AFolderGoneBetweenTwoFilesOfItIsMadeAgain) {
  const std::vector<std::pair<const char*, std::function<void()>>> removals = {
      {"DeleteItem", [this] { EXPECT_EQ(Dir("/d")->DeleteItem("s"), 1); }},
      {"DeleteItems",
       [this] {
         EXPECT_EQ(Dir("/")->DeleteItems(
                       [](const tagKEL_SIZE_LIST_ITEM& item) { return std::strcmp(item.name, "d") == 0; }),
                   1u);
       }},
      {"ClearAll",
       [this] {
         root_.ClearAll();
         pool_.Reset();
       }},
  };
  for (const auto& [what, remove] : removals) {
    SCOPED_TRACE(what);
    root_.ClearAll();
    pool_.Reset();
    ASSERT_EQ(Add({"/d", "a", 1, ""}), 1);
    ASSERT_EQ(Add({"/d/s", "x", 2, ""}), 1);
    ASSERT_EQ(Add({"/d/s", "y", 4, ""}), 1);
    remove();
    ASSERT_EQ(Add({"/d/s", "z", 8, ""}), 1);
    ASSERT_EQ(Add({"/d/s", "w", 16, ""}), 1);
    KEL_SizeTree* s = Dir("/d/s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Names(s), (std::vector<std::string>{"z", "w"}));
    EXPECT_EQ(s->GetTotalSpace(), 24u);
    CheckSums(s);
  }
}

std::string WriteTree(const KEL_SizeTree& root, const std::string& path, uint32_t levels,
                      uint32_t perLevel) {
  KEL_StringStor store;
  EXPECT_EQ(store.Create(path.c_str()), 1);
  EXPECT_EQ(root.Serialize(&store, 0, levels, perLevel, nullptr), 1);
  EXPECT_EQ(store.Close(), 1);
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

TEST_F(SizeTreeTest, TextFormRoundTripsOddNames) {
  const char* odd[] = {"with blank", "it's", "  leading", "line\nbreak", "back\\slash", "T start"};
  for (const char* n : odd) {
    ASSERT_EQ(Add({"/srv/it's here", n, std::strlen(n), "ann"}), 1);
    ASSERT_EQ(Add({(std::string("/srv/") + n).c_str(), "f", 1, ""}), 1);
  }
  qrxtest::TempDir dir;
  const std::string first = WriteTree(root_, dir / "tree.txt", KEL_SIZE_NO_LIMIT, KEL_SIZE_NO_LIMIT);

  KEL_StringStor store;
  ASSERT_EQ(store.Open((dir / "tree.txt").c_str()), 1);
  std::string line;
  ASSERT_EQ(store.GetNextString(&line), 1);
  EXPECT_EQ(line, "T ROOT");
  KEL_MemPool1 pool;
  ASSERT_EQ(pool.Init(), 1);
  KEL_SizeTree loaded;
  tagKEL_SIZE_LIST_ITEM rootItem{};
  ASSERT_EQ(loaded.Deserialize(&store, &pool, &rootItem), 1);
  CheckSums(&loaded);
  EXPECT_EQ(loaded.GetTotalSpace(), root_.GetTotalSpace());
  EXPECT_EQ(WriteTree(loaded, dir / "again.txt", KEL_SIZE_NO_LIMIT, KEL_SIZE_NO_LIMIT), first);
  KEL_SizeTree* node = nullptr;
  ASSERT_EQ(loaded.GetDirectory("/srv/it's here", &node), 1);
  std::vector<std::string> names = Names(node);
  EXPECT_EQ(names, std::vector<std::string>(std::begin(odd), std::end(odd)));
  for (const char* n : odd) EXPECT_EQ(loaded.GetDirectory((std::string("/srv/") + n).c_str(), &node), 1) << n;
  EXPECT_EQ(loaded.GetNextChildId(), 0u);  // counters as stored, next ids not rebuilt

  // A truncated record fails the read.
  const std::string cut = first.substr(0, first.size() / 2);
  std::string cutPath = dir.WriteFile("cut.txt", cut);
  KEL_StringStor bad;
  ASSERT_EQ(bad.Open(cutPath.c_str()), 1);
  ASSERT_EQ(bad.GetNextString(&line), 1);
  KEL_SizeTree partial;
  EXPECT_EQ(partial.Deserialize(&bad, &pool, &rootItem), 0);
}

TEST_F(SizeTreeTest, ExportLimitsGiveTheirShapes) {
  const uint64_t sizes[] = {3, 50, 1, 20, 7};
  char name[8];
  for (int i = 0; i < 5; ++i) {
    std::snprintf(name, sizeof name, "f%d", i);
    ASSERT_EQ(Add({"/five", name, sizes[i], ""}), 1);
  }
  ASSERT_EQ(Add({"/other", "o", 4, ""}), 1);
  qrxtest::TempDir dir;
  const std::string dates = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
  const std::string dirDates = "0 0 0 0 0 0 2025 3 4 5 6 7 0 0 0 0 0 0";
  // Levels 0: the root lists its first level with totals and no items.
  EXPECT_EQ(WriteTree(root_, dir / "l0.txt", 0, KEL_SIZE_NO_LIMIT),
            "T ROOT\n0 0 6 85 0 0 0 " + dates + "\n1\nT /\n0 0 6 85 0 16 0 " + dirDates + "\n0\n");
  // Two items per level: the two largest, and the live list stays sorted.
  const std::string two = WriteTree(root_, dir / "p2.txt", KEL_SIZE_NO_LIMIT, 2);
  EXPECT_NE(two.find("T five\n0 5 5 81 0 16 0 " + dirDates + "\n2\n50 32 0 2024 1 2 3 4 5 " +
                     "0 0 0 0 0 0 0 0 0 0 0 0 f1\n20 32 0 2024 1 2 3 4 5 0 0 0 0 0 0 0 0 0 0 0 0 f3\n"),
            std::string::npos)
      << two;
  EXPECT_EQ(Names(Dir("/five")), (std::vector<std::string>{"f1", "f3", "f4", "f0", "f2"}));
}

}  // namespace
