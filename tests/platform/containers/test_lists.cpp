/*
 * Checks the linked list and the two hash tables through their public calls, with small integers
 * or destruction-counting objects as items. The list tests compare walks from the head and from
 * the tail, so a link broken in one direction shows up. They also pin down who deletes the items:
 * ClearAll does, RemoveAll leaves them to the caller. The hash table tests pick keys that share a
 * bucket, so a lookup has to compare the whole key and not just its hash.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/containers/KEL_IdHashTable.h"
#include "platform/containers/KEL_List.h"
#include "platform/containers/KEL_NameHashTable.h"

namespace {

using IntList = KEL_List<int>;

std::vector<int> Items(const IntList& list) {
  std::vector<int> out;
  for (auto* node = list.GetHead(); node; node = node->GetNext()) out.push_back(node->GetItem());
  return out;
}

// Walks the prev links but inserts at the front, so a sound list gives the same vector as Items
// and both can be compared with one expected value.
std::vector<int> ItemsBackwards(const IntList& list) {
  std::vector<int> out;
  for (auto* node = list.GetTail(); node; node = node->GetPrev()) out.insert(out.begin(), node->GetItem());
  return out;
}

// Counts its own destruction so tests can tell which operations delete items.
struct Tracked {
  // The counter belongs to the test and must outlive each object that points to it.
  explicit Tracked(int* deaths) : m_deaths(deaths) {}
  ~Tracked() { ++*m_deaths; }
  int* m_deaths;
};

}  // namespace

TEST(List, IdsFollowFirstIdAndResetOnlyOnRemoveAll) {
  struct Case {
    const char* name;
    uint32_t firstId;
    bool clearInstead;  // ClearAll instead of RemoveAll between the rounds
    std::vector<uint32_t> firstRound, secondRound;
  };
  const Case cases[] = {
      {"first id 0, RemoveAll", 0, false, {0, 1, 2}, {0, 1}},
      {"first id 1, RemoveAll", 1, false, {1, 2, 3}, {1, 2}},
      {"first id 1, ClearAll keeps next id", 1, true, {1, 2, 3}, {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the list, so it is still alive when the list is destroyed.
    int deaths = 0;
    KEL_List<Tracked*> list(c.firstId);
    std::vector<uint32_t> got;
    for (size_t i = 0; i < c.firstRound.size(); ++i) {
      uint32_t out = 0;
      // The new id comes back twice, as the return value and through the pointer, and both must
      // agree.
      got.push_back(list.AddNumberedItem(new Tracked(&deaths), &out));
      EXPECT_EQ(out, got.back());
    }
    EXPECT_EQ(got, c.firstRound);
    std::vector<Tracked*> keep;
    // After RemoveAll the list no longer knows its items, so the pointers are saved here for the
    // test to delete. After ClearAll they dangle and are not touched again.
    for (auto* node = list.GetHead(); node; node = node->GetNext()) keep.push_back(node->GetItem());
    if (c.clearInstead) {
      list.ClearAll();
      EXPECT_EQ(deaths, 3) << "ClearAll deletes the items";
    } else {
      list.RemoveAll();
      EXPECT_EQ(deaths, 0) << "RemoveAll leaves the items";
      for (Tracked* t : keep) delete t;
    }
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
    got.clear();
    // Null items will do, as this round looks at the ids alone: after 1, 2, 3 the numbering goes
    // on with 4 in a cleared list and starts again at 1 in one emptied by RemoveAll.
    for (size_t i = 0; i < c.secondRound.size(); ++i) got.push_back(list.AddNumberedItem(nullptr));
    EXPECT_EQ(got, c.secondRound);
    list.RemoveAll();
  }
}

TEST(List, LookupsGiveTheFirstMatchFromTheHead) {
  IntList list(1);
  ASSERT_EQ(list.AddItem(10, "alpha"), 1);
  // The one numbered item among five. AddItem uses up no id, so this one gets the first id, 1,
  // though it is second in the list.
  ASSERT_EQ(list.AddNumberedItem(20), 1u);
  ASSERT_EQ(list.AddItem(30), 1);
  ASSERT_EQ(list.AddItem(40, "alpha"), 1);
  ASSERT_EQ(list.AddItem(50, ""), 1);
  auto byName = [&](const char* name) {
    // -1 is no item of the list, so a miss that wrote to the output would be noticed.
    int item = -1;
    int r = list.GetItemByName(name, &item);
    return std::pair<int, int>(r, item);
  };
  auto byId = [&](uint32_t id) {
    int item = -1;
    int r = list.GetItemById(id, &item);
    return std::pair<int, int>(r, item);
  };
  EXPECT_EQ(byName("alpha"), std::make_pair(1, 10)) << "first of equal names";
  EXPECT_EQ(byName("Alpha"), std::make_pair(0, -1)) << "names are case-sensitive";
  EXPECT_EQ(byName("alph"), std::make_pair(0, -1));
  EXPECT_EQ(byName(nullptr), std::make_pair(0, -1));
  EXPECT_EQ(byName(""), std::make_pair(0, -1)) << "an empty name gives no name";
  EXPECT_EQ(byId(1), std::make_pair(1, 20));
  EXPECT_EQ(byId(2), std::make_pair(0, -1));
  EXPECT_EQ(byId(KEL_NO_ID), std::make_pair(1, 10)) << "first node added without an id";
  EXPECT_EQ(list.GetNodeById(KEL_NO_ID)->GetId(), KEL_NO_ID);
}

TEST(List, DeleteKeepsBothDirectionsLinkedWherever) {
  struct Case {
    const char* where;
    size_t index;  // of the node to delete among 1..4
    std::vector<int> left;
  };
  const Case cases[] = {
      {"head", 0, {2, 3, 4}},
      {"middle", 2, {1, 2, 4}},
      {"tail", 3, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    IntList list;
    for (int i = 1; i <= 4; ++i) list.AddItem(i);
    auto* node = list.GetHead();
    // Index 2 takes two steps from the head to item 3, which leaves 1, 2, 4.
    for (size_t i = 0; i < c.index; ++i) node = node->GetNext();
    EXPECT_EQ(list.DeleteListItem(node), 1);
    EXPECT_EQ(Items(list), c.left);
    EXPECT_EQ(ItemsBackwards(list), c.left);
    EXPECT_EQ(list.GetCount(), 3u);
  }
  // With a single node the head and the tail must both be reset by the same deletion.
  IntList single;
  single.AddItem(7);
  EXPECT_EQ(single.DeleteListItem(single.GetHead()), 1);
  EXPECT_EQ(single.GetHead(), nullptr);
  EXPECT_EQ(single.GetTail(), nullptr);
  EXPECT_EQ(single.DeleteListItem(nullptr), 0);
}

TEST(List, HeadInsertsAndNodeNames) {
  IntList list;
  list.AddItem(2);
  list.AddItemToHead(1);
  // Appending after a head insert shows that the tail still points to 2: the list goes from 2 to
  // 1, 2 and then 1, 2, 3.
  list.AddItem(3);
  EXPECT_EQ(Items(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ItemsBackwards(list), (std::vector<int>{1, 2, 3}));

  auto* node = list.GetHead();
  EXPECT_EQ(node->GetName(), nullptr);
  EXPECT_EQ(node->SetName(""), 0);
  EXPECT_EQ(node->SetName(nullptr), 0);
  EXPECT_EQ(node->SetName("one"), 1);
  EXPECT_EQ(node->SetName(""), 0);
  EXPECT_STREQ(node->GetName(), "one") << "a refused name keeps the old one";
  int item = 0;
  // The name was set after the item was added, so the lookup has to see the node's present name.
  EXPECT_EQ(list.GetItemByName("one", &item), 1);
  EXPECT_EQ(item, 1);
}

TEST(HashTables, CollidingKeysAreAllFound) {
  KEL_NameHashTable<int> names;
  const char utf8[] = "\xC3\xA9t\xC3\xA9";  // "été": bytes above 127
  struct NameCase {
    const char* name;
    int item;
  };
  // The hash is the byte sum modulo 256. "ab" and "ba" give 195, the UTF-8 name 844 & 0xFF = 76
  // and both "dup" entries 329 & 0xFF = 73, which makes three buckets for five items.
  const NameCase nameCases[] = {{"ab", 1}, {"ba", 2}, {utf8, 3}, {"dup", 4}, {"dup", 5}};
  for (const NameCase& c : nameCases) ASSERT_EQ(names.AddItem(c.item, c.name), 1) << c.name;
  EXPECT_EQ(KEL_NameHashTable<int>::HashName("ab"), KEL_NameHashTable<int>::HashName("ba"));
  EXPECT_EQ(KEL_NameHashTable<int>::HashName(utf8), (0xC3u + 0xA9 + 't' + 0xC3 + 0xA9) & 0xFF);
  EXPECT_EQ(names.GetBucketCount(), 3u) << "ab and ba share one bucket";
  // "dup" was added as 4 and then as 5; the earlier one is found.
  const NameCase lookups[] = {{"ab", 1}, {"ba", 2}, {utf8, 3}, {"dup", 4}};
  for (const NameCase& c : lookups) {
    int item = 0;
    EXPECT_EQ(names.FindItem(c.name, &item), 1) << c.name;
    EXPECT_EQ(item, c.item) << c.name;
  }
  int item = 0;
  EXPECT_EQ(names.FindItem("abc", &item), 0);
  EXPECT_EQ(names.FindItem(nullptr, &item), 0);
  EXPECT_EQ(names.AddItem(9, nullptr), 0);
  EXPECT_EQ(names.AddItem(9, ""), 0);
  KEL_ListItem<int>* node = nullptr;
  ASSERT_EQ(names.AddItem(6, "node", &node), 1);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetId(), KEL_NO_ID);
  EXPECT_STREQ(node->GetName(), "node");
  names.ClearAll();
  EXPECT_EQ(names.GetBucketCount(), 0u);
  EXPECT_EQ(names.FindItem("ab", &item), 0);

  KEL_IdHashTable<int> ids;
  struct IdCase {
    uint32_t id;
    int item;
  };
  // Ids 1024 apart collide: 1029 = 1024 + 5 joins 5, and 1024 joins 0. The second 5 is a duplicate
  // and must not hide the first.
  const IdCase idCases[] = {{5, 1}, {1029, 2}, {0, 3}, {1024, 4}, {KEL_NO_ID, 5}, {5, 6}};
  for (const IdCase& c : idCases) ASSERT_EQ(ids.AddItem(c.item, c.id), 1);
  EXPECT_EQ(ids.GetBucketCount(), 3u) << "5/1029, 0/1024 and 1023 buckets";
  const IdCase idLookups[] = {{5, 1}, {1029, 2}, {0, 3}, {1024, 4}, {KEL_NO_ID, 5}};
  for (const IdCase& c : idLookups) {
    EXPECT_EQ(ids.FindItem(c.id, &item), 1) << c.id;
    EXPECT_EQ(item, c.item) << c.id;
  }
  // 2053 = 2 * 1024 + 5 falls into the bucket already holding 5 and 1029, so the miss depends on
  // comparing full ids.
  EXPECT_EQ(ids.FindItem(2053, &item), 0);
  ids.ClearAll();
  EXPECT_EQ(ids.FindItem(5, &item), 0);
}
