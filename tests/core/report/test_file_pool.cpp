/*
 * Exercises KEL_QuorFilePool, a list of file records that puts new entries at the head and holds
 * no more than the bound given at construction. Tests feed it either a KEL_FileTask, whose
 * directory and owner become ids through the path hash and the user list, or plain values with the
 * directory id already chosen. The records take their memory from a pool passed in by the caller,
 * so the pool's allocated length shows whether dropped ones were handed back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/report/KEL_QuorFilePool.h"
#include "core/report/KEL_QuorPathHash.h"
#include "core/report/KEL_UserList.h"
#include "platform/mem/KEL_MemPool2.h"
#include "platform/mem/KEL_MemPool3.h"

namespace {

class FilePoolTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on a pool that failed to
  // start.
  void SetUp() override { ASSERT_EQ(pool_.Init(), 1); }

  KEL_FileTask Task(const char* dir, const char* name, uint64_t size, const char* owner) {
    KEL_FileTask task;
    task.SetDirName(dir);
    task.SetFileName(name);
    task.SetSize(size);
    task.SetAttributes(0x20);
    task.SetUserName(owner);
    return task;
  }

  std::vector<std::string> Names(const KEL_QuorFilePool& files) {
    std::vector<std::string> out;
    tagKEL_QUOR_FILE_EX* entry = nullptr;
    // GetFile returns 0 past the last entry, which ends the loop. The names are copied into
    // strings, so the result stays valid after entries are dropped.
    for (uint32_t i = 0; files.GetFile(i, &entry); ++i) out.push_back(entry->name);
    return out;
  }

  // Lists that draw on this pool are locals of a test body and are destroyed before the fixture,
  // so the pool outlives them.
  KEL_MemPool3 pool_;
  KEL_QuorPathHash paths_;
  KEL_UserList users_;
};

}  // namespace

TEST_F(FilePoolTest, KeepsTheNewestEntriesUpToItsBoundAndReturnsDroppedOnes) {
  KEL_MemPool2 pool2;
  ASSERT_EQ(pool2.Init(), 1);
  KEL_QuorFilePool files(2);
  uint64_t twoEntries = 0;
  for (const char* name : {"A", "B", "C", "D"}) {
    KEL_FileTask task = Task("/d", name, 10, "");
    ASSERT_EQ(files.AddFile(&pool2, &paths_, &users_, &task), 1);
    // The reading is taken once, when B fills the list. The count is 2 again after C and D, and
    // the second condition keeps those adds from overwriting it. One-letter names keep the records
    // alike in size, so the totals can be compared exactly.
    if (files.GetCount() == 2 && !twoEntries) twoEntries = pool2.GetAllocatedLength();
  }
  EXPECT_EQ(Names(files), (std::vector<std::string>{"D", "C"}));
  // Each dropped record and name went back to the pool.
  EXPECT_EQ(pool2.GetAllocatedLength(), twoEntries);

  // With a bound of 0 the add still reports success, but the entry is dropped at once and its
  // memory returned.
  KEL_QuorFilePool none(0);
  KEL_FileTask task = Task("/d", "X", 1, "");
  ASSERT_EQ(none.AddFile(&pool2, &paths_, &users_, &task), 1);
  EXPECT_EQ(none.GetCount(), 0u);
  EXPECT_EQ(pool2.GetAllocatedLength(), twoEntries);
}

TEST_F(FilePoolTest, TasksShareDirectoryIdsAndCountTheirOwners) {
  KEL_QuorFilePool files(100);
  struct Row {
    const char* dir;
    const char* name;
    uint64_t size;
    const char* owner;
  } rows[] = {
      {"/data", "a", 100, "alice"},
      {"/data", "b", 5000000000ull, "bob"},
      {"/other", "c", 7, "alice"},
      {"/data", "d", 1, ""},
  };
  for (const Row& r : rows) {
    KEL_FileTask task = Task(r.dir, r.name, r.size, r.owner);
    ASSERT_EQ(files.AddFile(&pool_, &paths_, &users_, &task), 1);
  }
  EXPECT_EQ(paths_.GetPathCount(), 2u);
  EXPECT_EQ(users_.GetCount(), 2u) << "a file without owner leaves the list alone";
  KEL_UserInfo* alice = nullptr;
  ASSERT_EQ(users_.GetUserInfo("alice", &alice), 1);
  // Alice owns "a" and "c", so 100 + 7 = 107 bytes in 2 files.
  EXPECT_EQ(alice->GetTotalFiles(), 2u);
  EXPECT_EQ(alice->GetTotalSpace(), 107u);

  tagKEL_QUOR_FILE_EX* entry = nullptr;
  ASSERT_EQ(files.GetFile(0, &entry), 1);
  EXPECT_STREQ(entry->name, "d");
  EXPECT_EQ(entry->ownerId, 0u);
  EXPECT_EQ(entry->dirId, paths_.GetPathId("/data"));
  // Newest first, the indexes run d, c, b, a, so 2 is "b" and 4 lies past the end. Its size needs
  // more than 32 bits, which would expose a truncated field.
  ASSERT_EQ(files.GetFile(2, &entry), 1);
  EXPECT_STREQ(entry->name, "b");
  EXPECT_EQ(entry->size, 5000000000ull);
  EXPECT_EQ(entry->attributes, 0x20u);
  KEL_UserInfo* bob = nullptr;
  ASSERT_EQ(users_.GetUserInfo("bob", &bob), 1);
  EXPECT_EQ(entry->ownerId, bob->GetUserId());
  EXPECT_EQ(files.GetFile(4, &entry), 0);

  // Without an owner list the owner id stays 0.
  KEL_QuorFilePool plain(10);
  KEL_FileTask task = Task("/data", "e", 1, "carol");
  ASSERT_EQ(plain.AddFile(&pool_, &paths_, nullptr, &task), 1);
  ASSERT_EQ(plain.GetFile(0, &entry), 1);
  EXPECT_EQ(entry->ownerId, 0u);
}

TEST_F(FilePoolTest, SortPutsTheLargestFirst) {
  KEL_QuorFilePool files(100);
  const struct {
    const char* name;
    uint32_t low;
    uint32_t high;
  } rows[] = {{"small", 5, 0}, {"huge", 0, 2}, {"mid", 0xFFFFFFFFu, 0}, {"big", 1, 1},
              {"tiny", 0, 0}};
  // This overload takes the size as low and high 32-bit halves: "big" is 2^32 + 1 and "mid" 2^32 -
  // 1. Sorting by the low half alone would wrongly put "mid" first.
  for (const auto& r : rows) {
    ASSERT_EQ(files.AddFile(&pool_, 3, r.name, r.low, r.high, 0, 0, nullptr), 1);
  }
  ASSERT_EQ(files.SortFileList(), 1);
  EXPECT_EQ(Names(files), (std::vector<std::string>{"huge", "big", "mid", "small", "tiny"}));
  tagKEL_QUOR_FILE_EX* first = nullptr;
  ASSERT_EQ(files.GetFile(0, &first), 1);
  EXPECT_EQ(first->size, 2ull << 32);
  EXPECT_EQ(first->dirId, 3u);

  // Nothing was added, so this sorts an empty list, which counts as success.
  KEL_QuorFilePool one(5);
  EXPECT_EQ(one.SortFileList(), 1);
}

TEST_F(FilePoolTest, RemoveKeepsTheEntryAndDeleteReturnsIt) {
  KEL_MemPool2 pool2;
  ASSERT_EQ(pool2.Init(), 1);
  KEL_QuorFilePool files(10);
  ASSERT_EQ(files.AddFile(&pool2, 0, "keep", 1, 0, 0, 0, nullptr), 1);
  ASSERT_EQ(files.AddFile(&pool2, 0, "drop", 2, 0, 0, 0, nullptr), 1);
  const uint64_t before = pool2.GetAllocatedLength();
  // The head is the newest entry, "drop", so "keep" is the one left.
  ASSERT_EQ(files.DeleteFile(&pool2, files.GetHead()), 1);
  EXPECT_LT(pool2.GetAllocatedLength(), before);
  // The item is fetched before RemoveFile, which unlinks the node but leaves the record allocated
  // in pool2.
  tagKEL_QUOR_FILE_EX* kept = files.GetHead()->GetItem();
  ASSERT_EQ(files.RemoveFile(files.GetHead()), 1);
  EXPECT_EQ(files.GetCount(), 0u);
  EXPECT_STREQ(kept->name, "keep") << "the entry stays with the caller";
  EXPECT_EQ(files.RemoveFile(nullptr), 1);
}
