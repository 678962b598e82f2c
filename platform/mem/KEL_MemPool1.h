#pragma once
// A bump pool: buffers are cut one after the other from the current page and
// are never given back one by one (ReleaseBuffer does nothing and gives 0);
// memory returns to the heap with ClearAll, Reset or destruction. Buffers of
// up to 16,384 bytes. Page: 16,384 data bytes followed by its number, used
// and free byte counts. See KEL_MemPool.h for threads and alignment.

#include <cstdint>

#include "platform/containers/KEL_List.h"
#include "platform/mem/KEL_MemPool.h"

class KEL_MemPool1 : public KEL_MemPool {
 public:
  struct Page {
    alignas(8) unsigned char data[KEL_POOL_PAGE_DATA];
    uint32_t number;  // id of the page in the page list
    uint32_t used;    // the next buffer starts at data + used
    uint32_t free;
  };

  KEL_MemPool1();
  ~KEL_MemPool1() override;

  int Init() override;
  void ClearAll() override;
  int Reset() override;
  void* AllocBuffer(uint32_t length) override;
  int ReleaseBuffer(void* buffer) override;
  uint64_t GetAllocatedLength() override { return m_allocatedLength; }

  // Adds a new page and makes it current; 0 when the heap refuses.
  int AddPage();
  uint32_t GetPageCount() const { return m_pages.GetCount(); }

 private:
  KEL_List<Page*> m_pages;
  Page* m_current = nullptr;
  uint64_t m_allocatedLength = 0;  // sum of the lengths asked for
};
