/*
 * Cuts buffers from the current page by advancing its used count; when a request does not fit, a
 * new page becomes current and the old one's remaining bytes stay unused. All pages remain in
 * m_pages until ClearAll frees them.
 */
#include "platform/mem/KEL_MemPool1.h"

#include <new>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

#define POOL_REPORT KEL_GetReportFunction("KEL_MemPool1", __LINE__)

KEL_MemPool1::KEL_MemPool1() = default;

KEL_MemPool1::~KEL_MemPool1() { ClearAll(); }

int KEL_MemPool1::AddPage() {
  Page* page = NewPage(m_pages, "KEL_MemPool1");
  if (!page) return 0;
  page->used = 0;
  page->free = KEL_POOL_PAGE_DATA;
  m_current = page;
  return 1;
}

int KEL_MemPool1::Init() {
  if (m_current) return 1;
  return AddPage();
}

void KEL_MemPool1::ClearAll() {
  FreePages(m_pages);
  // The page is gone; a pointer left here would make Init report a ready pool without adding one.
  m_current = nullptr;
  m_allocatedLength = 0;
}

int KEL_MemPool1::Reset() {
  ClearAll();
  return Init();
}

void* KEL_MemPool1::AllocBuffer(uint32_t length) {
  // Checked before rounding, so Aligned cannot wrap for huge lengths.
  if (length > KEL_POOL_PAGE_DATA) {
    POOL_REPORT(KEL_LEVEL_ERROR, "KEL_MemPool1: Unsupported buffer length - %ld",
                static_cast<long>(length));
    return nullptr;
  }
  // Space is taken rounded, but the total below counts the length asked for: 13 bytes use 16 and
  // count as 13.
  uint32_t need = Aligned(length);
  // A pool used before Init gets its first page here instead of failing.
  if ((!m_current || m_current->free < need) && !AddPage()) return nullptr;
  void* buffer = m_current->data + m_current->used;
  m_current->used += need;
  m_current->free -= need;
  m_allocatedLength += length;
  return buffer;
}

int KEL_MemPool1::ReleaseBuffer(void* buffer) {
  (void)buffer;  // buffers of this pool live until ClearAll
  return 0;
}
