#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/containers/KEL_DataQueue.h"
#include "platform/containers/KEL_FastDataQueue.h"
#include "platform/containers/KEL_Queue.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace {

void* AsItem(uintptr_t value) { return reinterpret_cast<void*>(value); }
uintptr_t AsValue(void* item) { return reinterpret_cast<uintptr_t>(item); }

}  // namespace

TEST(RingQueue, SixtyFourFitTheSixtyFifthIsRefusedAndOrderHolds) {
  KEL_Queue<> ring(64);
  ASSERT_TRUE(ring.IsValid());
  uintptr_t next = 1;
  for (int i = 0; i < 64; ++i) ASSERT_EQ(ring.Put(AsItem(next++)), 1) << i;
  EXPECT_EQ(ring.Put(AsItem(999)), 0) << "65th";
  void* item = nullptr;
  ASSERT_EQ(ring.Get(&item), 1);
  EXPECT_EQ(AsValue(item), 1u);
  EXPECT_EQ(ring.Put(AsItem(next++)), 1) << "one place free again";
  EXPECT_EQ(ring.Put(AsItem(999)), 0);
  // Several laps around the ring keep the order.
  uintptr_t expected = 2;
  for (int lap = 0; lap < 200; ++lap) {
    ASSERT_EQ(ring.Get(&item), 1);
    ASSERT_EQ(AsValue(item), expected++);
    ASSERT_EQ(ring.Put(AsItem(next++)), 1);
  }
  while (ring.Get(&item)) ASSERT_EQ(AsValue(item), expected++);
  EXPECT_EQ(expected, next);
  EXPECT_EQ(ring.GetCount(), 0u);
  EXPECT_EQ(ring.Get(&item), 0);
}

TEST(RingQueue, RingThatCannotBeAllocatedIsInvalidAndRefusesAll) {
  qrxtest::ReportCapture capture;
  KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM);
  KEL_Queue<> ring(64);
  KEL_FaultDisarmAll();
  EXPECT_EQ(ring.IsValid(), 0);
  EXPECT_EQ(ring.Put(AsItem(1)), 0);
  EXPECT_TRUE(capture.Has("MemAlloc error.", KEL_LEVEL_ERROR));
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].unit, "KEL_Queue");
}

TEST(DataQueues, EmptyQueueWithZeroMsGivesNothingAtOnce) {
  KEL_FastDataQueue<> fast(64);
  KEL_DataQueue<> linked(64);
  ASSERT_TRUE(fast.IsValid() && linked.IsValid());
  void* item = AsItem(7);
  uint64_t before = KEL_GetTickCount64();
  EXPECT_EQ(fast.GetData(&item, 0), 0);
  EXPECT_EQ(linked.GetData(&item, 0), 0);
  EXPECT_LT(KEL_GetTickCount64() - before, 1000u);
  EXPECT_EQ(AsValue(item), 7u) << "nothing taken";
  EXPECT_EQ(fast.GetData(&item, 30), 0);
  EXPECT_EQ(linked.GetData(&item, 30), 0);
}

TEST(DataQueues, FastQueueRefusesWhenFullAndDrainsInOrder) {
  KEL_FastDataQueue<> fast(4);
  for (uintptr_t i = 1; i <= 4; ++i) ASSERT_EQ(fast.PutData(AsItem(i)), 1);
  EXPECT_EQ(fast.PutData(AsItem(5)), 0);
  void* item = nullptr;
  for (uintptr_t i = 1; i <= 4; ++i) {
    ASSERT_EQ(fast.GetData(&item, 0), 1);
    EXPECT_EQ(AsValue(item), i);
  }
  EXPECT_EQ(fast.GetData(&item, 0), 0);
}

TEST(DataQueues, LinkedQueueBacklogBeyondItsSemaphoreStaysReachable) {
  // Capacity 2: the semaphore stops at 3 while 50 items wait.
  KEL_DataQueue<> linked(2);
  for (uintptr_t i = 1; i <= 50; ++i) ASSERT_EQ(linked.PutData(AsItem(i)), 1) << "never refuses";
  EXPECT_EQ(linked.GetCount(), 50u);
  void* item = nullptr;
  for (uintptr_t i = 1; i <= 50; ++i) {
    ASSERT_EQ(linked.GetData(&item, 0), 1) << "item " << i << " unreachable";
    EXPECT_EQ(AsValue(item), i);
  }
  EXPECT_EQ(linked.GetData(&item, 0), 0);
  EXPECT_EQ(linked.GetData(&item, 20), 0);
}

namespace {

// 4 producers and 4 consumers move kPerProducer distinct items each through
// `put`/`get`; every item must arrive exactly once. Consumers are held back
// until each producer has put `headStart` items (or found the queue full), so
// a backlog builds first.
void RunStress(const std::function<int(void*)>& put, const std::function<int(void**)>& get,
               const std::function<uint32_t()>& backlog, int headStart, uint32_t minBacklog) {
  constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 5000;
  constexpr int kTotal = kProducers * kPerProducer;
  std::vector<std::atomic<int>> seen(kTotal + 1);
  std::atomic<int> received{0};
  std::atomic<int> headStartDone{0};
  std::atomic<bool> stalled{false};

  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      bool counted = false;
      auto markHeadStart = [&] {
        if (!counted) ++headStartDone;
        counted = true;
      };
      for (int i = 0; i < kPerProducer; ++i) {
        uintptr_t value = static_cast<uintptr_t>(p) * kPerProducer + i + 1;
        while (!put(AsItem(value))) {  // ring full: consumers must run now
          markHeadStart();
          std::this_thread::yield();
        }
        if (i + 1 == headStart) markHeadStart();
      }
      markHeadStart();
    });
  }
  while (headStartDone.load() < kProducers) std::this_thread::yield();
  if (backlog) {
    EXPECT_GE(backlog(), minBacklog) << "no backlog was built";
  }
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&] {
      uint64_t lastProgress = KEL_GetTickCount64();
      while (received.load() < kTotal) {
        void* item = nullptr;
        if (get(&item)) {
          ++seen[AsValue(item)];
          ++received;
          lastProgress = KEL_GetTickCount64();
        } else if (KEL_GetTickCount64() - lastProgress > 10000) {
          stalled = true;  // items left that no consumer can reach
          return;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(stalled.load());
  EXPECT_EQ(received.load(), kTotal);
  int lost = 0, duplicated = 0;
  for (int v = 1; v <= kTotal; ++v) {
    if (seen[v] == 0) ++lost;
    if (seen[v] > 1) ++duplicated;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(duplicated, 0);
}

}  // namespace

TEST(DataQueues, FourProducersFourConsumersThroughFastQueue) {
  KEL_FastDataQueue<> fast(64);
  RunStress([&](void* item) { return fast.PutData(item); },
            [&](void** item) { return fast.GetData(item, 20); }, nullptr, 10, 0);
  void* item = nullptr;
  EXPECT_EQ(fast.GetData(&item, 0), 0);
}

TEST(DataQueues, FourProducersFourConsumersThroughLinkedQueueWithBacklog) {
  KEL_DataQueue<> linked(4);
  RunStress([&](void* item) { return linked.PutData(item); },
            [&](void** item) { return linked.GetData(item, 20); },
            [&] { return linked.GetCount(); }, 1000, 4000);
  void* item = nullptr;
  EXPECT_EQ(linked.GetData(&item, 0), 0);
}

TEST(DataQueues, FastQueueBatchesKeepOrderFitWhatRoomThereIsAndSplitByShare) {
  KEL_FastDataQueue<> fast(8);
  void* in[10];
  for (uintptr_t i = 0; i < 10; ++i) in[i] = AsItem(i + 1);
  EXPECT_EQ(fast.PutBatch(in, 10), 8u) << "the first eight fit, the rest are refused";
  EXPECT_EQ(fast.PutBatch(in + 8, 2), 0u);
  void* out[16] = {};
  // A share of 4 takes a quarter of the eight waiting, then of the six left.
  EXPECT_EQ(fast.GetBatch(out, 16, 0, 4), 2u);
  EXPECT_EQ(fast.GetBatch(out + 2, 16, 0, 4), 2u);
  // One taker takes what waits, up to its maximum.
  EXPECT_EQ(fast.GetBatch(out + 4, 3, 0), 3u);
  EXPECT_EQ(fast.GetBatch(out + 7, 16, 0), 1u);
  for (uintptr_t i = 0; i < 8; ++i) EXPECT_EQ(AsValue(out[i]), i + 1) << "order at " << i;
  EXPECT_EQ(fast.GetBatch(out, 16, 0), 0u);
  EXPECT_EQ(fast.GetBatch(out, 16, 20), 0u);
}

TEST(DataQueues, BatchIntoAnEmptyQueueWakesASleepingConsumerAtOnce) {
  // The consumer sleeps with a long limit; a batch (not a single item) put
  // into the empty queue must wake it, not leave it to its time limit.
  KEL_FastDataQueue<> fast(64);
  std::atomic<uint32_t> got{0};
  std::atomic<uint64_t> tookMs{0};
  std::thread consumer([&] {
    void* out[16];
    const uint64_t start = KEL_GetTickCount64();
    got = fast.GetBatch(out, 16, 20000);
    tookMs = KEL_GetTickCount64() - start;
  });
  KEL_Sleep(200);  // the consumer is past its spin and asleep by now
  void* in[8];
  for (uintptr_t i = 0; i < 8; ++i) in[i] = AsItem(i + 1);
  const uint64_t put = KEL_GetTickCount64();
  ASSERT_EQ(fast.PutBatch(in, 8), 8u);
  consumer.join();
  EXPECT_EQ(got.load(), 8u);
  EXPECT_LT(KEL_GetTickCount64() - put, 10000u) << "woken by its time limit, not by the batch";
}

TEST(DataQueues, WakeAllHasEverySleepingConsumerTakeAnItemPutOneAtATime) {
  // Four consumers asleep with a long limit; four single items wake one of
  // them at most (the others are thought on their way), WakeAll the rest:
  // each takes one item, none waits for its time limit.
  KEL_FastDataQueue<> fast(64);
  constexpr int kConsumers = 4;
  std::atomic<int> got{0};
  std::vector<std::thread> consumers;
  for (int i = 0; i < kConsumers; ++i) {
    consumers.emplace_back([&] {
      void* out = nullptr;
      if (fast.GetData(&out, 20000)) got.fetch_add(1);
    });
  }
  KEL_Sleep(200);  // the consumers are past their spin and asleep by now
  const uint64_t put = KEL_GetTickCount64();
  for (uintptr_t i = 0; i < kConsumers; ++i) ASSERT_EQ(fast.PutData(AsItem(i + 1)), 1);
  fast.WakeAll();
  for (std::thread& t : consumers) t.join();
  EXPECT_EQ(got.load(), kConsumers);
  EXPECT_LT(KEL_GetTickCount64() - put, 10000u) << "a consumer was left to its time limit";
}

TEST(DataQueues, FourProducersFourConsumersThroughFastQueueInBatches) {
  // Producers put runs of five, consumers take a quarter of what waits (up
  // to eight): every item arrives exactly once.
  KEL_FastDataQueue<> fast(64);
  // Each thread's own run, kept by the test and freed with it: a thread (a
  // producer or a consumer, never both) takes the next slot on its first call.
  std::array<std::vector<void*>, 4> pendingSlots, takenSlots;
  std::atomic<size_t> producers{0}, consumers{0};
  auto slotOf = [](std::atomic<size_t>& next, auto& slots) -> std::vector<void*>& {
    thread_local size_t slot = SIZE_MAX;
    if (slot == SIZE_MAX) slot = next++;
    return slots.at(slot);
  };
  RunStress(
      [&](void* item) {
        std::vector<void*>& pending = slotOf(producers, pendingSlots);
        auto flush = [&] {
          const uint32_t n = fast.PutBatch(pending.data(), static_cast<uint32_t>(pending.size()));
          pending.erase(pending.begin(), pending.begin() + n);
        };
        if (pending.size() >= 5) {
          flush();
          if (pending.size() >= 5) return 0;  // full: this item is not taken
        }
        pending.push_back(item);
        if (pending.size() >= 5) flush();
        // A producer's last item: nothing may stay behind.
        while (AsValue(item) % 5000 == 0 && !pending.empty()) {
          flush();
          if (!pending.empty()) std::this_thread::yield();
        }
        return 1;
      },
      [&](void** item) {
        std::vector<void*>& taken = slotOf(consumers, takenSlots);
        if (taken.empty()) {
          void* out[8];
          const uint32_t n = fast.GetBatch(out, 8, 20, 4);
          taken.assign(out, out + n);
          std::reverse(taken.begin(), taken.end());
        }
        if (taken.empty()) return 0;
        *item = taken.back();
        taken.pop_back();
        return 1;
      },
      nullptr, 10, 0);
  void* item = nullptr;
  EXPECT_EQ(fast.GetData(&item, 0), 0);
}
