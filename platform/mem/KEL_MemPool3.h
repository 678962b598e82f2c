#pragma once
// A pool that gives pages back early: every buffer carries a back reference
// to its page (an 8-byte word in front of it), each page counts its live
// buffers, and when the last buffer of a page that is no longer current is
// released the page returns to the heap. Buffers of up to 16,376 bytes.
// Page: number, used, free and live counts (16 bytes) followed by 16,384 data
// bytes, 16,400 bytes in all. See KEL_MemPool.h for threads and alignment.

#include <cstdint>
#include <map>

#include "platform/containers/KEL_List.h"
#include "platform/mem/KEL_MemPool.h"

class KEL_MemPool3 : public KEL_MemPool {
 public:
  struct Page {
    uint32_t number;
    uint32_t used;
    uint32_t free;
    uint32_t live;  // buffers cut from this page and not yet released
    alignas(8) unsigned char data[KEL_POOL_PAGE_DATA];
  };

  static constexpr uint32_t kMaxBuffer = KEL_POOL_PAGE_DATA - 8;

  KEL_MemPool3();
  ~KEL_MemPool3() override;

  int Init() override;
  void ClearAll() override;
  int Reset() override;
  void* AllocBuffer(uint32_t length) override;
  // 1 for every buffer of this pool in use; 0 for none, and with a report
  // for a buffer released already or not cut from this pool.
  int ReleaseBuffer(void* buffer) override;
  // Sum of the lengths asked for; a release does not lower it.
  uint64_t GetAllocatedLength() override { return m_allocatedLength; }

  int AddPage();
  // Pages held × the page size.
  uint64_t GetUsedMemory() const { return uint64_t{m_pages.GetCount()} * sizeof(Page); }
  uint32_t GetPageCount() const { return m_pages.GetCount(); }

 private:
  KEL_List<Page*> m_pages;
  std::map<const unsigned char*, Page*> m_byData;  // pages by data address
  Page* m_current = nullptr;
  uint64_t m_allocatedLength = 0;
};
