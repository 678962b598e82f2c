#pragma once
// A pool that takes buffers back: each buffer carries the length it was cut
// with (an 8-byte word in front of it), a released buffer is filed by that
// length and handed out again to a later request whose length falls in the
// same slot and is not larger. Buffers of up to 16,376 bytes.
//
// Slot of a length: (length / granularity) & 0xFF. Each of the 256 slots is
// empty or holds a list of released pages (tagKEL_QUOR_MEMPOOL2_RELEASED_PAGE:
// 256 entries of 8 bytes, a count and the page's number, 2,056 bytes). Pages
// of data never go back to the heap before ClearAll, Reset or destruction.
//
// Allocated length: cutting a buffer adds the length asked for, a release
// subtracts the buffer's stored length, and handing a released buffer out
// again adds its stored length back, so the figure is always the sum of the
// stored lengths of the buffers in use. See KEL_MemPool.h for threads.

#include <array>
#include <cstdint>
#include <memory>

#include "platform/containers/KEL_List.h"
#include "platform/mem/KEL_MemPool.h"

inline constexpr uint32_t KEL_POOL2_RELEASED_ENTRIES = 256;

struct tagKEL_QUOR_MEMPOOL2_RELEASED_PAGE {
  void* entries[KEL_POOL2_RELEASED_ENTRIES];  // released buffers, or none
  uint32_t used;                              // entries holding a buffer
  uint32_t number;                            // the page's id in its slot list
};

class KEL_MemPool2 : public KEL_MemPool {
 public:
  using ReleasedPage = tagKEL_QUOR_MEMPOOL2_RELEASED_PAGE;
  using ReleasedList = KEL_List<ReleasedPage*>;

  struct Page {
    alignas(8) unsigned char data[KEL_POOL_PAGE_DATA];
    uint32_t number;
    uint32_t used;
    uint32_t free;
  };

  // Largest buffer: a page less the stored-length word.
  static constexpr uint32_t kMaxBuffer = KEL_POOL_PAGE_DATA - 8;

  // `granularity` maps lengths onto slots (0 is taken as 64).
  explicit KEL_MemPool2(uint32_t granularity = 64);
  ~KEL_MemPool2() override;

  int Init() override;
  void ClearAll() override;
  int Reset() override;
  void* AllocBuffer(uint32_t length) override;
  // Files the buffer for reuse; 0 (buffer not filed) for none, when the
  // bookkeeping cannot be allocated, or for a buffer released already and
  // not handed out again (reported).
  int ReleaseBuffer(void* buffer) override;
  uint64_t GetAllocatedLength() override { return m_allocatedLength; }

  int AddPage();
  // The released-buffer search alone (no counting): 1 and the buffer, or 0.
  int GetReleasedBuffer(uint32_t length, void** buffer);
  // The first page of `list` with a free entry, else a new one appended.
  int GetReleasedPage(ReleasedList* list, ReleasedPage** page);
  // Appends a new zeroed page to `list`; 0 when it cannot be allocated.
  int AddReleasedPage(ReleasedList* list, ReleasedPage** page);

  uint32_t GetAllocCount() const { return m_allocCount; }
  uint32_t GetReuseCount() const { return m_reuseCount; }
  uint32_t GetPageCount() const { return m_pages.GetCount(); }
  // Slots holding a list, and the total of their released pages.
  void GetReleasedCounts(uint32_t* lists, uint32_t* pages) const;
  uint32_t GetSlot(uint32_t length) const { return (length / m_granularity) & 0xFFu; }
  // The length a buffer of this pool was cut with.
  static uint32_t GetStoredLength(const void* buffer);

 private:
  std::array<std::unique_ptr<ReleasedList>, 256> m_released;
  KEL_List<Page*> m_pages;
  Page* m_current = nullptr;
  const uint32_t m_granularity;
  uint32_t m_allocCount = 0;
  uint32_t m_reuseCount = 0;
  uint64_t m_allocatedLength = 0;
};
