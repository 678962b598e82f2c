#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/containers/KEL_List.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/mem/KEL_MemArena.h"
#include "platform/mem/KEL_MemPool2.h"
#include "platform/report/KEL_Report.h"
#include "tests/support/TestEnv.h"

namespace test_arena {

// Buffers of many lengths (a large one among them): each aligned, each
// keeping its bytes while the others are written, the arena growing by
// chunks of bounded slack; ClearAll gives everything back.
TEST(MemArena, BuffersStayApartAlignedAndTheArenaHoldsLittleMoreThanItGave) {
  KEL_MemArena arena;
  ASSERT_EQ(arena.Init(), 1);
  EXPECT_EQ(arena.GetChunkCount(), 0u) << "nothing is mapped before the first buffer";
  struct Cut {
    unsigned char* at;
    uint32_t length;
  };
  std::vector<Cut> cuts;
  uint64_t asked = 0;
  for (uint32_t i = 0; i < 60000; ++i) {
    const uint32_t length = i == 777 ? 5u << 20 : (i * 37) % 300;
    auto* at = static_cast<unsigned char*>(arena.AllocBuffer(length));
    ASSERT_NE(at, nullptr) << i;
    ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % 8, 0u);
    std::memset(at, static_cast<int>(i & 0xFF), length);
    cuts.push_back({at, length});
    asked += length;
  }
  for (size_t i = 0; i < cuts.size(); ++i) {
    for (uint32_t b = 0; b < cuts[i].length; b += 97)
      ASSERT_EQ(cuts[i].at[b], static_cast<unsigned char>(i & 0xFF)) << i;
  }
  EXPECT_EQ(arena.GetAllocatedLength(), asked);
  // Chunks grow with the arena, up to their largest; the buffer larger than
  // a chunk got one of its own.
  EXPECT_GT(arena.GetChunkCount(), 2u);
  EXPECT_LT(arena.GetReservedLength(), asked + asked / 2 + KEL_MemArena::kLargestChunk);
  EXPECT_EQ(arena.ReleaseBuffer(cuts[5].at), 0) << "buffers live until the arena is cleared";
  arena.ClearAll();
  EXPECT_EQ(arena.GetChunkCount(), 0u);
  EXPECT_EQ(arena.GetReservedLength(), 0u);
  EXPECT_EQ(arena.GetAllocatedLength(), 0u);
  EXPECT_NE(arena.AllocBuffer(0), arena.AllocBuffer(0)) << "an empty buffer is still its own";
}

TEST(MemArena, ARefusedChunkIsReportedAndChangesNothing) {
  KEL_MemArena arena;
  ASSERT_NE(arena.AllocBuffer(100), nullptr);
  const uint64_t reserved = arena.GetReservedLength();
  qrxtest::ReportCapture capture;
  KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM);
  EXPECT_EQ(arena.AllocBuffer(KEL_MemArena::kFirstChunk), nullptr) << "needs a second chunk";
  KEL_FaultDisarmAll();
  EXPECT_EQ(arena.GetAllocatedLength(), 100u);
  EXPECT_EQ(arena.GetReservedLength(), reserved);
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_TRUE(capture.HasSubstring("Cannot alloc"));
  EXPECT_NE(arena.AllocBuffer(KEL_MemArena::kFirstChunk), nullptr) << "the next try succeeds";
}

// A list given a pool takes its nodes there: a node taken out goes back to
// a pool that reuses memory, a named add is refused, the source is fixed
// while the list holds nodes, and the list can be emptied and destroyed
// after its pool was cleared.
TEST(MemArena, ListsTakeTheirNodesFromAPool) {
  KEL_MemPool2 reusing;
  ASSERT_EQ(reusing.Init(), 1);
  {
    KEL_List<int> list;
    ASSERT_EQ(list.SetNodeSource(&reusing), 1);
    for (int i = 0; i < 4; ++i) ASSERT_NE(list.AddNumberedItem(i), KEL_NO_ID);
    EXPECT_EQ(reusing.GetAllocCount(), 4u);
    EXPECT_EQ(list.AddItem(9, "named"), 0) << "pooled nodes carry no names";
    EXPECT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list.SetNodeSource(nullptr), 0) << "not while nodes are in the list";
    int tail = -1;
    ASSERT_EQ(list.TakeTail(&tail), 1);
    EXPECT_EQ(tail, 3);
    ASSERT_EQ(list.DeleteListItem(list.GetHead()), 1);
    ASSERT_EQ(list.AddItemToHead(7), 1);
    EXPECT_EQ(reusing.GetReuseCount(), 1u) << "a node taken out was handed out again";
    ASSERT_EQ(list.MoveToHead(list.GetTail()), 1);
    std::vector<int> items;
    for (auto* node = list.GetHead(); node; node = node->GetNext()) items.push_back(node->GetItem());
    EXPECT_EQ(items, (std::vector<int>{2, 7, 1}));
  }
  KEL_MemArena arena;
  auto* list = new KEL_List<int>;
  ASSERT_EQ(list->SetNodeSource(&arena), 1);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(list->AddItemToHead(i), 1);
  EXPECT_EQ(list->GetHead()->GetItem(), 999);
  arena.ClearAll();
  list->RemoveAll();  // touches no node
  EXPECT_EQ(list->GetCount(), 0u);
  delete list;
}

}  // namespace test_arena
