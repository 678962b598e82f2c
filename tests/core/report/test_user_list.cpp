/*
 * Checks a list of file owners, each with an id, a file count and a total size, by filling it,
 * writing it out and reading it into a second list. Two stored forms are covered: a text block
 * between SOU and EOU lines, and a configuration object saved to a file. Owners() turns a list
 * into plain values, so that two lists can be compared whole, order and ids included. The tests
 * also pin down how ids continue after a delete or a read, and what is left in a list when a block
 * is refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/report/KEL_UserList.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"
#include "tests/support/TestEnv.h"

namespace {

struct Owner {
  uint32_t id;
  uint32_t files;
  uint64_t space;
  std::string name;
  bool operator==(const Owner&) const = default;
};

// Walks from head to tail, so comparing two results also compares the order of the owners.
std::vector<Owner> Owners(const KEL_UserList& list) {
  std::vector<Owner> out;
  for (auto* node = list.GetHead(); node; node = node->GetNext()) {
    const KEL_UserInfo* u = node->GetItem();
    out.push_back({u->GetUserId(), u->GetTotalFiles(), u->GetTotalSpace(), u->GetUserName()});
  }
  return out;
}

// Writes raw lines (the text block as another writer left it) to a file.
std::string WriteLines(const qrxtest::TempDir& dir, const std::string& text) {
  return dir.WriteFile("block", text);
}

// Returns -1 when the file cannot be opened, so that a missing file is not mistaken for a refused
// block, which gives 0.
int ReadUserBlock(const std::string& path, KEL_UserList* list) {
  KEL_StringStor store;
  if (!store.Open(path.c_str())) return -1;
  return list->Deserialize(&store);
}

// Names a file system can give: blanks, leading blanks, line breaks,
// backslashes, non-ASCII bytes.
const char* const kNames[] = {"root", "John Smith", "  lead", "a\nb\r\\n", "DOMAIN\\x",
                              "\xC3\xA9t\xE9", "Unknown", ""};

// Gives each owner two files, of size n and 3n, so its total is 4n: 4 for "root", then 4 * 1007 =
// 4028 for "John Smith". The totals differ, so a mix-up between owners would show, and they soon
// outgrow 32 bits.
void FillUsers(KEL_UserList* list) {
  uint64_t size = 1;
  for (const char* name : kNames) {
    KEL_UserInfo* user = nullptr;
    ASSERT_EQ(list->AddUser(name, &user), 1);
    user->AddFile(size);
    user->AddFile(size * 3);
    size = size * 1000 + 7;
  }
}

}  // namespace

TEST(UserList, AddUserFindsByNameAndNumbersNewOwners) {
  KEL_UserList list;
  KEL_UserInfo* a = nullptr;
  KEL_UserInfo* again = nullptr;
  KEL_UserInfo* b = nullptr;
  ASSERT_EQ(list.AddUser("alice", &a), 1);
  ASSERT_EQ(list.AddUser("alice", &again), 1);
  ASSERT_EQ(list.AddUser("bob", &b), 1);
  EXPECT_EQ(a, again);
  EXPECT_EQ(list.GetCount(), 2u);
  EXPECT_EQ(a->GetUserId(), 0u);
  EXPECT_EQ(b->GetUserId(), 1u);

  KEL_UserInfo* found = nullptr;
  // The unsigned argument picks the lookup by id; a string picks the one by name.
  EXPECT_EQ(list.GetUserInfo(1u, &found), 1);
  EXPECT_EQ(found, b);
  EXPECT_EQ(list.GetUserInfo("alice", &found), 1);
  EXPECT_EQ(found, a);
  EXPECT_EQ(list.GetUserInfo("carol", &found), 0);

  EXPECT_EQ(list.DeleteUser("carol"), 0);
  EXPECT_EQ(list.DeleteUser(nullptr), 0);
  EXPECT_EQ(list.DeleteUser("alice"), 1);
  EXPECT_EQ(list.IsUserExists("alice"), 0);
  // "alice" had id 0 and "bob" still has 1. With one owner left, an id taken from the count would
  // be 1 and clash with "bob"; the new entry gets 2.
  KEL_UserInfo* c = nullptr;
  ASSERT_EQ(list.AddUser("alice", &c), 1);
  EXPECT_EQ(c->GetUserId(), 2u) << "ids are never reused";
}

TEST(UserList, IsValidNeedsAnOwnerOtherThanUnknown) {
  KEL_UserList list;
  EXPECT_EQ(list.IsValid(), 0);
  list.AddUser("Unknown", nullptr);
  EXPECT_EQ(list.IsValid(), 0);
  list.AddUser("root", nullptr);
  EXPECT_EQ(list.IsValid(), 1);
}

TEST(UserList, TextBlockRoundTripsNamesExactly) {
  qrxtest::TempDir dir;
  KEL_UserList list;
  FillUsers(&list);
  KEL_UserInfo* nameless = nullptr;
  // FillUsers() has already added the empty name, so this finds that owner and gives it a third
  // file.
  ASSERT_EQ(list.AddUser("", &nameless), 1);
  nameless->AddFile(5);
  const std::string path = dir / "report";
  {
    // The block is written between two other lines to show that reading starts at the current line
    // and consumes nothing beyond EOU. The store is closed before the file is opened again.
    KEL_StringStor store;
    ASSERT_EQ(store.Create(path.c_str()), 1);
    ASSERT_EQ(store.WriteString("before"), 1);
    ASSERT_EQ(list.Serialize(&store), 1);
    ASSERT_EQ(store.WriteString("after"), 1);
    ASSERT_EQ(store.Close(), 1);
  }
  KEL_UserList back;
  KEL_StringStor store;
  ASSERT_EQ(store.Open(path.c_str()), 1);
  std::string line;
  // Skips "before": Deserialize() expects SOU as the very next line.
  ASSERT_EQ(store.GetNextString(&line), 1);
  ASSERT_EQ(back.Deserialize(&store), 1);
  EXPECT_EQ(Owners(back), Owners(list));
  ASSERT_EQ(store.GetNextString(&line), 1);
  EXPECT_EQ(line, "after") << "the block ends at its own last line";
  KEL_UserInfo* found = nullptr;
  EXPECT_EQ(back.AddUser("a\nb\r\\n", &found), 1);
  EXPECT_EQ(found->GetTotalFiles(), 2u) << "names read back are found again";
  EXPECT_EQ(back.GetCount(), list.GetCount());
}

TEST(UserList, ReadingContinuesIdsAfterTheHighestStored) {
  qrxtest::TempDir dir;
  KEL_UserList list;
  // A line holds id, files, space and then the name, which runs to the end of the line and may
  // contain blanks. The file has two backslashes in the name, which read back as one. The highest
  // id, 5, comes first, so continuing from the last line's 2 would wrongly give 3.
  ASSERT_EQ(ReadUserBlock(WriteLines(dir, "SOU\n5 1 10 five\n2 3 2048 DOMAIN\\\\John Smith\nEOU\n"),
                      &list),
            1);
  EXPECT_EQ(Owners(list), (std::vector<Owner>{{5, 1, 10, "five"},
                                              {2, 3, 2048, "DOMAIN\\John Smith"}}));
  KEL_UserInfo* fresh = nullptr;
  ASSERT_EQ(list.AddUser("new", &fresh), 1);
  EXPECT_EQ(fresh->GetUserId(), 6u);
}

TEST(UserList, DamagedTextBlocksAreRefusedWithTheirMessage) {
  // kept is the number of owners left after the refusal. "left over" is gone even when SOU is
  // missing, so the list is emptied before the block is checked, and owners read ahead of the bad
  // line stay. 4294967296 is 2^32, one more than a 32-bit id can hold.
  struct Case {
    const char* text;
    const char* message;
    size_t kept;
  } cases[] = {
      {"", "KEL_UserList::Deserialize: cannot find start-of-ulist", 0},
      {"SOH\nEOU\n", "KEL_UserList::Deserialize: cannot find start-of-ulist", 0},
      {"SOU\n1 2 3 a\n", "KEL_UserList::Deserialize: unexpected end-of-data", 1},
      {"SOU\n1 2 3 a\n3 10 2048\nEOU\n", "KEL_UserList::Deserialize: invalid data format", 1},
      {"SOU\n1 2\nEOU\n", "KEL_UserList::Deserialize: invalid data format", 0},
      {"SOU\nx 2 3 a\nEOU\n", "KEL_UserList::Deserialize: invalid data format", 0},
      {"SOU\n4294967296 2 3 a\nEOU\n", "KEL_UserList::Deserialize: invalid data format", 0},
      {"SOU\n1 2 3 bad\\escape\nEOU\n", "KEL_UserList::Deserialize: invalid data format", 0},
  };
  for (const Case& c : cases) {
    qrxtest::TempDir dir;
    KEL_UserList list;
    list.AddUser("left over", nullptr);
    qrxtest::ReportCapture capture;
    EXPECT_EQ(ReadUserBlock(WriteLines(dir, c.text), &list), 0) << c.text;
    EXPECT_EQ(capture.texts(), std::vector<std::string>{c.message}) << c.text;
    EXPECT_EQ(list.GetCount(), c.kept) << c.text;
  }
}

TEST(UserList, ConfigurationObjectRoundTripsThroughAFile) {
  qrxtest::TempDir dir;
  KEL_UserList list;
  FillUsers(&list);
  KEL_ConfigObj report("Report");
  ASSERT_EQ(list.Serialize(&report), 1);
  const std::string path = dir / "r.qzn";
  ASSERT_EQ(report.Save(path.c_str()), 1);
  KEL_ConfigObj loaded("Report");
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  KEL_UserList back;
  back.AddUser("left over", nullptr);
  ASSERT_EQ(back.Deserialize(&loaded), 1);
  EXPECT_EQ(Owners(back), Owners(list));
  KEL_UserInfo* fresh = nullptr;
  ASSERT_EQ(back.AddUser("next", &fresh), 1);
  EXPECT_EQ(fresh->GetUserId(), list.GetNextId());

  // Unlike a text block without SOU, an object that holds no owners is not an error: the call
  // succeeds and leaves the list empty.
  KEL_ConfigObj none("Report");
  EXPECT_EQ(back.Deserialize(&none), 1);
  EXPECT_EQ(back.GetCount(), 0u);
}
