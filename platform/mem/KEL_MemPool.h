#pragma once
// Page pools: memory for the many small records a run or a report keeps for
// its whole life, cut from 16 KiB heap pages instead of one heap block each.
//
// Byte figures on this 64-bit system: every buffer starts 8-byte aligned, so
// 8-byte fields in pooled records are never misaligned; lengths are rounded
// up to a multiple of 8 when cut from a page. Where a pool keeps a word in
// front of each buffer (the stored length of KEL_MemPool2, the page back
// reference of KEL_MemPool3) that word takes 8 bytes, so their largest buffer
// is 16,376 bytes; KEL_MemPool1 keeps no header and takes up to 16,384.
//
// A pool is not synchronised: its owner uses it from one thread at a time or
// under its own lock. Lifecycle: construct, Init (1 = ready, a current page
// exists), AllocBuffer/ReleaseBuffer, then ClearAll, Reset or destruction free
// every page. A refused allocation reports at level 5 and leaves the pool
// unchanged. Page allocations count as KEL_FAULT_ALLOC for fault injection.

#include <cstdint>
#include <new>

#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"
#include "platform/containers/KEL_NodeSource.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"

inline constexpr uint32_t KEL_POOL_PAGE_DATA = 16384;

// A pool is also a node source: a list given the pool takes its nodes from
// it (KEL_List::SetNodeSource), and a node taken out goes back through
// ReleaseBuffer.
class KEL_MemPool : public KEL_Object, public KEL_NodeSource {
 public:
  KEL_MemPool();
  ~KEL_MemPool() override;
  KEL_MemPool(const KEL_MemPool&) = delete;
  KEL_MemPool& operator=(const KEL_MemPool&) = delete;

  // 1 when the pool has a current page.
  virtual int Init() = 0;
  // Frees every page and every buffer; the allocated length returns to 0.
  virtual void ClearAll() = 0;
  // Back to the state after Init (counters cleared); 1 when ready.
  virtual int Reset() = 0;
  // An 8-byte aligned buffer of `length` bytes, or none.
  virtual void* AllocBuffer(uint32_t length) = 0;
  virtual int ReleaseBuffer(void* buffer) = 0;
  // Bytes handed out, as each pool counts them.
  virtual uint64_t GetAllocatedLength() = 0;

  KEL_Event* GetEvent() { return &m_event; }

  void* AllocNode(size_t length) override {
    return length <= UINT32_MAX ? AllocBuffer(static_cast<uint32_t>(length)) : nullptr;
  }
  void FreeNode(void* node) override { ReleaseBuffer(node); }

 protected:
  // Rounds a length up to the buffer alignment.
  static uint32_t Aligned(uint32_t length) { return (length + 7u) & ~7u; }

  // A new page filed in `pages` (its id in page->number), its other fields
  // left to the caller; none, reported under `unit`, when the heap refuses.
  template <class Page>
  static Page* NewPage(KEL_List<Page*>& pages, const char* unit) {
    Page* page = KEL_FaultHit(KEL_FAULT_ALLOC) ? nullptr : new (std::nothrow) Page;
    if (page && pages.AddNumberedItem(page, &page->number) == KEL_NO_ID) {
      delete page;
      page = nullptr;
    }
    if (!page)
      KEL_GetReportFunction(unit, __LINE__)(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
                                            static_cast<long>(sizeof(Page)));
    return page;
  }
  // Frees every page of `pages` and empties the list.
  template <class Page>
  static void FreePages(KEL_List<Page*>& pages) {
    for (auto* node = pages.GetHead(); node; node = node->GetNext()) delete node->GetItem();
    pages.RemoveAll();
  }

 private:
  KEL_Event m_event{1, 0};  // kept for owners that signal through the pool
};
