/*
 * Tests the three memory pools, first for what they share and then for how each treats released
 * buffers. Kinds lets the shared tests run the same steps on each pool through KEL_MemPool: size
 * limit, alignment, Reset and ClearAll, and a failed page allocation. The later tests fix the
 * differences: pool 1 takes nothing back, pool 2 files released buffers by length for reuse, and
 * pool 3 frees a page once its last buffer is released. Page and length counters show what
 * happened inside, and armed allocation faults check that a failure leaves them unchanged.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/mem/KEL_MemPool1.h"
#include "platform/mem/KEL_MemPool2.h"
#include "platform/mem/KEL_MemPool3.h"
#include "platform/report/KEL_Report.h"
#include "tests/support/TestEnv.h"

namespace {

bool Aligned8(const void* p) { return reinterpret_cast<uintptr_t>(p) % 8 == 0; }

// `make` builds a new pool for each test, so no counter carries over. `largest` is the longest
// buffer the pool gives, and `unit` is the source its reports must name.
struct PoolKind {
  const char* name;
  std::function<std::unique_ptr<KEL_MemPool>()> make;
  uint32_t largest;
  const char* unit;
};

// The limit of pool 3 is 16384 less the 8-byte back reference kept with each buffer, which gives
// 16376.
std::vector<PoolKind> Kinds() {
  return {
      {"KEL_MemPool1", [] { return std::make_unique<KEL_MemPool1>(); }, 16384, "KEL_MemPool1"},
      {"KEL_MemPool2", [] { return std::make_unique<KEL_MemPool2>(); }, 16376, "KEL_MemPool2"},
      {"KEL_MemPool3", [] { return std::make_unique<KEL_MemPool3>(); }, 16376, "KEL_MemPool3"},
  };
}

}  // namespace

TEST(Pools, LargestBufferFitsOneLargerIsRefusedWithItsMessage) {
  for (const PoolKind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    auto pool = kind.make();
    ASSERT_EQ(pool->IsValid(), 1);
    ASSERT_EQ(pool->Init(), 1);
    qrxtest::ReportCapture capture;
    void* largest = pool->AllocBuffer(kind.largest);
    ASSERT_NE(largest, nullptr);
    EXPECT_TRUE(Aligned8(largest));
    EXPECT_EQ(pool->AllocBuffer(kind.largest + 1), nullptr);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.Has(std::string(kind.name) + ": Unsupported buffer length - " +
                                std::to_string(kind.largest + 1),
                            KEL_LEVEL_ERROR));
    EXPECT_EQ(capture.reports()[0].unit, kind.unit);
    EXPECT_EQ(pool->GetAllocatedLength(), kind.largest) << "a refusal changes nothing";
  }
}

TEST(Pools, BuffersAreAlignedDistinctAndSurviveUntilReset) {
  for (const PoolKind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    auto pool = kind.make();
    ASSERT_EQ(pool->Init(), 1);
    std::vector<unsigned char*> buffers;
    uint64_t asked = 0;
    // The lengths add up to 17134, more than one page holds, so the buffers spread over two pages.
    // Most are no multiple of 8, so alignment has to come from the pool, while the allocated
    // length still counts the bytes asked for.
    for (uint32_t length : {1u, 3u, 8u, 13u, 100u, 5000u, 7u, 12000u, 2u}) {
      auto* b = static_cast<unsigned char*>(pool->AllocBuffer(length));
      ASSERT_NE(b, nullptr);
      EXPECT_TRUE(Aligned8(b)) << length;
      // Each buffer is filled over its whole length with its own number, 1 to 9. A later buffer
      // overlapping the start of an earlier one would change the first byte checked below.
      std::memset(b, static_cast<int>(buffers.size() + 1), length);
      buffers.push_back(b);
      asked += length;
    }
    EXPECT_EQ(pool->GetAllocatedLength(), asked);
    // No buffer overwrote another one or a pool header.
    for (size_t i = 0; i < buffers.size(); ++i) EXPECT_EQ(buffers[i][0], i + 1);
    ASSERT_EQ(pool->Reset(), 1);
    EXPECT_EQ(pool->GetAllocatedLength(), 0u);
    EXPECT_NE(pool->AllocBuffer(16), nullptr) << "usable again after Reset";
    pool->ClearAll();
    EXPECT_NE(pool->AllocBuffer(16), nullptr) << "a pool without a page makes one";
  }
}

TEST(Pools, PageThatCannotBeAllocatedIsReported) {
  struct Case {
    PoolKind kind;
    // The size the report must give for the page that could not be allocated.
    long pageBytes;
  };
  auto kinds = Kinds();
  const Case cases[] = {{kinds[0], static_cast<long>(sizeof(KEL_MemPool1::Page))},
                        {kinds[1], static_cast<long>(sizeof(KEL_MemPool2::Page))},
                        {kinds[2], 16400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.name);
    auto pool = c.kind.make();
    ASSERT_EQ(pool->Init(), 1);
    ASSERT_NE(pool->AllocBuffer(10000), nullptr);
    // The fault is armed only after the first page exists. 10000 + 10000 is more than a page
    // holds, so the next buffer needs a new page and that allocation is the one refused.
    qrxtest::ReportCapture capture;
    KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM);
    EXPECT_EQ(pool->AllocBuffer(10000), nullptr) << "needs a second page";
    KEL_FaultDisarmAll();
    EXPECT_EQ(pool->GetAllocatedLength(), 10000u);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.Has("Cannot alloc " + std::to_string(c.pageBytes) + " bytes of memory",
                            KEL_LEVEL_ERROR));
    EXPECT_NE(pool->AllocBuffer(10000), nullptr) << "the next try succeeds";
  }
}

TEST(MemPool1, BuffersThatDoNotFitStartANewPageAndAreNeverReleased) {
  KEL_MemPool1 pool;
  ASSERT_EQ(pool.Init(), 1);
  auto* first = static_cast<unsigned char*>(pool.AllocBuffer(10000));
  auto* second = static_cast<unsigned char*>(pool.AllocBuffer(10000));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(pool.GetPageCount(), 2u);
  // The rest of the first page stays empty: the next small buffer comes from
  // the second page, right after the second buffer.
  auto* third = static_cast<unsigned char*>(pool.AllocBuffer(6000));
  // The first page still has 16384 - 10000 = 6384 bytes, enough for 6000, yet the pool does not go
  // back to it. 10000 is a multiple of 8, so no padding comes before the third buffer.
  EXPECT_EQ(third, second + 10000);
  EXPECT_EQ(pool.GetPageCount(), 2u);
  EXPECT_EQ(pool.ReleaseBuffer(first), 0);
  // 10000 + 10000 + 6000: the refused release took nothing off.
  EXPECT_EQ(pool.GetAllocatedLength(), 26000u);
}

TEST(MemPool2, ReleasedBufferIsReusedOnlyInItsSlotAndOnlyWhenLargeEnough) {
  struct Case {
    const char* what;
    uint32_t released, asked;
    bool reused;
  };
  // Granularity 64: 80 and 100 and 120 all share slot 1.
  const Case cases[] = {
      {"smaller request, same slot", 100, 80, true},
      {"equal request", 100, 100, true},
      {"larger request, same slot", 100, 120, false},
      {"smaller request, other slot", 100, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The slot is the length divided by 64, rounded down: 80, 100 and 120 give 1, while 40 gives
    // 0. Sharing a slot is not enough: a buffer of 100 cannot serve a request for 120.
    KEL_MemPool2 pool(64);
    ASSERT_EQ(pool.Init(), 1);
    void* buffer = pool.AllocBuffer(c.released);
    ASSERT_EQ(pool.ReleaseBuffer(buffer), 1);
    EXPECT_EQ(pool.GetAllocatedLength(), 0u);
    void* again = pool.AllocBuffer(c.asked);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again == buffer, c.reused);
    EXPECT_EQ(pool.GetReuseCount(), c.reused ? 1u : 0u);
    // Only newly cut buffers count here; a reused one raises the reuse count instead.
    EXPECT_EQ(pool.GetAllocCount(), c.reused ? 1u : 2u);
    if (c.reused) {
      EXPECT_EQ(KEL_MemPool2::GetStoredLength(again), c.released) << "keeps its stored length";
      // Asking for 80 and getting the buffer of 100 back adds 100, the stored length, so that a
      // later release takes off the same amount.
      EXPECT_EQ(pool.GetAllocatedLength(), c.released);
    } else {
      EXPECT_EQ(pool.GetAllocatedLength(), c.asked);
    }
  }
}

TEST(MemPool2, ReleasedPagesGrowPastTwoHundredFiftySixAndVanishWhenEmptied) {
  KEL_MemPool2 pool(64);
  ASSERT_EQ(pool.Init(), 1);
  std::vector<void*> buffers;
  // A released page holds 256 entries, so the 257th release opens a second one. All buffers are
  // taken before the first release, as taking and releasing in turn would hand out the same buffer
  // again and again.
  for (int i = 0; i < 257; ++i) buffers.push_back(pool.AllocBuffer(100));
  for (void* b : buffers) ASSERT_EQ(pool.ReleaseBuffer(b), 1);
  uint32_t lists = 0, pages = 0;
  pool.GetReleasedCounts(&lists, &pages);
  EXPECT_EQ(lists, 1u);
  EXPECT_EQ(pages, 2u);
  for (int i = 0; i < 257; ++i) ASSERT_NE(pool.AllocBuffer(100), nullptr);
  EXPECT_EQ(pool.GetReuseCount(), 257u);
  pool.GetReleasedCounts(&lists, &pages);
  EXPECT_EQ(lists, 0u) << "the emptied list is deleted";
  EXPECT_EQ(pages, 0u);
}

TEST(MemPool2, BookkeepingThatCannotBeAllocatedLeavesTheBufferUnfiled) {
  struct Case {
    const char* what;
    bool listExists;
    std::string message;
  };
  const Case cases[] = {
      {"new slot list", false, "Cannot alloc released buffer list (1)"},
      {"new released page", true,
       "Cannot alloc released buffer page (" +
           std::to_string(sizeof(tagKEL_QUOR_MEMPOOL2_RELEASED_PAGE)) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KEL_MemPool2 pool(64);
    ASSERT_EQ(pool.Init(), 1);
    // Taken before the released page is filled: taken afterwards, it would come out of that page
    // and leave room for its own release, and no new page would be needed.
    void* buffer = pool.AllocBuffer(100);
    if (c.listExists) {  // one full released page in slot 1
      std::vector<void*> full;
      for (int i = 0; i < 256; ++i) full.push_back(pool.AllocBuffer(100));
      for (void* b : full) ASSERT_EQ(pool.ReleaseBuffer(b), 1);
    }
    uint64_t before = pool.GetAllocatedLength();
    qrxtest::ReportCapture capture;
    // The first allocation is the one refused: the slot list when slot 1 has none, otherwise the
    // page needed after the full one.
    KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM);
    EXPECT_EQ(pool.ReleaseBuffer(buffer), 0);
    KEL_FaultDisarmAll();
    EXPECT_TRUE(capture.Has(c.message, KEL_LEVEL_ERROR));
    EXPECT_EQ(pool.GetAllocatedLength(), before) << "an unfiled buffer is still in use";
    uint32_t lists = 0, pages = 0;
    pool.GetReleasedCounts(&lists, &pages);
    EXPECT_EQ(lists, c.listExists ? 1u : 0u) << "no empty list stays behind";
    // The failed release must not have marked the buffer as released, or this second try would be
    // refused as a double release.
    EXPECT_EQ(pool.ReleaseBuffer(buffer), 1) << "filing works once memory is there";
  }
}

// Each buffer takes 5008 bytes: three make 15024, and a fourth would make 20032, beyond the page.
// So `a`, `b` and `c` share the first page, and `d` opens the second, which becomes current.
TEST(MemPool3, PageIsFreedWithItsLastBufferUnlessItIsCurrent) {
  KEL_MemPool3 pool;
  ASSERT_EQ(pool.Init(), 1);
  // Three buffers of 5,000 (plus their 8-byte back references) fill the first
  // page far enough that a fourth needs a new page.
  void* a = pool.AllocBuffer(5000);
  void* b = pool.AllocBuffer(5000);
  void* c = pool.AllocBuffer(5000);
  void* d = pool.AllocBuffer(5000);
  ASSERT_TRUE(a && b && c && d);
  ASSERT_EQ(pool.GetPageCount(), 2u);
  const uint64_t used = pool.GetUsedMemory();
  EXPECT_EQ(used, 2u * 16400u);
  EXPECT_EQ(pool.ReleaseBuffer(a), 1);
  EXPECT_EQ(pool.ReleaseBuffer(b), 1);
  EXPECT_EQ(pool.GetUsedMemory(), used) << "page still has a live buffer";
  EXPECT_EQ(pool.ReleaseBuffer(c), 1);
  // `c` was the last live buffer of a page no longer current, so its 16400 bytes are given back.
  EXPECT_EQ(pool.GetUsedMemory(), used - 16400);
  EXPECT_EQ(pool.ReleaseBuffer(d), 1);
  EXPECT_EQ(pool.GetPageCount(), 1u) << "the current page stays";
  // Four times 5000, unlike pool 2, where a release lowers the allocated length.
  EXPECT_EQ(pool.GetAllocatedLength(), 20000u) << "releases do not lower it";
  void* e = pool.AllocBuffer(5000);
  EXPECT_NE(e, nullptr) << "the kept current page goes on serving";
  EXPECT_EQ(pool.GetPageCount(), 1u);
}

// A buffer released twice must not be filed twice (pool 2 would hand it to
// two owners) nor count its page down twice (pool 3 would free a page still
// in use); a pointer from elsewhere is refused as well.
TEST(Pools, DoubleReleaseIsReportedAndChangesNothing) {
  {
    KEL_MemPool2 pool;
    ASSERT_EQ(pool.Init(), 1);
    void* a = pool.AllocBuffer(100);
    ASSERT_EQ(pool.ReleaseBuffer(a), 1);
    // Already 0 here, so taking the length off a second time would show as a change.
    const uint64_t allocated = pool.GetAllocatedLength();
    qrxtest::ReportCapture capture;
    EXPECT_EQ(pool.ReleaseBuffer(a), 0);
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"KEL_MemPool2::ReleaseBuffer: buffer released twice."});
    EXPECT_EQ(pool.GetAllocatedLength(), allocated);
    // Two requests are needed: had the buffer been filed twice, both would receive the same
    // memory.
    void* b = pool.AllocBuffer(100);
    void* c = pool.AllocBuffer(100);
    EXPECT_EQ(b, a) << "reused once";
    EXPECT_NE(c, a) << "and only once";
    EXPECT_EQ(pool.ReleaseBuffer(b), 1) << "a reused buffer may be released again";
  }
  {
    KEL_MemPool3 pool;
    ASSERT_EQ(pool.Init(), 1);
    // One buffer on the current page, and a full page that goes back to the
    // heap with its last buffer.
    void* current = pool.AllocBuffer(100);
    // The 100-byte buffer and four of 4000 fit the first page; the fifth opens a second page and
    // ends the loop.
    std::vector<void*> early;
    while (pool.GetPageCount() == 1) early.push_back(pool.AllocBuffer(4000));
    // The last buffer is the only one on the new page. It is taken off the list so that the loop
    // below releases buffers of the first page only.
    void* onNewPage = early.back();
    early.pop_back();
    for (void* p : early) ASSERT_EQ(pool.ReleaseBuffer(p), 1);
    // Despite its name, `current` now lies on the older page. It is the last live buffer there, so
    // its release frees the page.
    ASSERT_EQ(pool.ReleaseBuffer(current), 1);
    EXPECT_EQ(pool.GetPageCount(), 1u) << "the first page went back to the heap";
    qrxtest::ReportCapture capture;
    EXPECT_EQ(pool.ReleaseBuffer(current), 0) << "its page is gone";
    EXPECT_EQ(pool.ReleaseBuffer(early.front()), 0);
    ASSERT_EQ(pool.ReleaseBuffer(onNewPage), 1);
    EXPECT_EQ(pool.ReleaseBuffer(onNewPage), 0) << "its page is current and stays";
    // An address on the stack, which no pool ever gave out.
    int local = 0;
    EXPECT_EQ(pool.ReleaseBuffer(&local), 0);
    // One report for each refusal: `current`, early.front(), the second release of `onNewPage`,
    // and the local variable.
    EXPECT_EQ(capture.count(), 4u);
    EXPECT_TRUE(capture.Has("KEL_MemPool3::ReleaseBuffer: buffer released twice."));
    EXPECT_EQ(pool.GetPageCount(), 1u);
    void* again = pool.AllocBuffer(8);
    EXPECT_NE(again, nullptr);
  }
}
