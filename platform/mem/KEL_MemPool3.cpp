#include "platform/mem/KEL_MemPool3.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

#define POOL_REPORT KEL_GetReportFunction("KEL_MemPool3", __LINE__)

namespace {
// Back reference to the page in front of each buffer; its low bit (pages
// are 8-byte aligned) marks a released buffer.
constexpr uint32_t kHeader = 8;
constexpr uintptr_t kReleasedBit = 1;
}

KEL_MemPool3::KEL_MemPool3() = default;

KEL_MemPool3::~KEL_MemPool3() { ClearAll(); }

int KEL_MemPool3::AddPage() {
  Page* page = NewPage(m_pages, "KEL_MemPool3");
  if (!page) return 0;
  page->used = 0;
  page->free = KEL_POOL_PAGE_DATA;
  page->live = 0;
  m_byData[page->data] = page;
  m_current = page;
  return 1;
}

int KEL_MemPool3::Init() {
  if (m_current) return 1;
  return AddPage();
}

void KEL_MemPool3::ClearAll() {
  FreePages(m_pages);
  m_byData.clear();
  m_current = nullptr;
  m_allocatedLength = 0;
}

int KEL_MemPool3::Reset() {
  ClearAll();
  return Init();
}

void* KEL_MemPool3::AllocBuffer(uint32_t length) {
  if (length > kMaxBuffer) {
    POOL_REPORT(KEL_LEVEL_ERROR, "KEL_MemPool3: Unsupported buffer length - %ld",
                static_cast<long>(length));
    return nullptr;
  }
  uint32_t need = kHeader + Aligned(length);
  if ((!m_current || m_current->free < need) && !AddPage()) return nullptr;
  unsigned char* at = m_current->data + m_current->used;
  Page* page = m_current;
  std::memcpy(at, &page, sizeof page);
  ++m_current->live;
  m_current->used += need;
  m_current->free -= need;
  m_allocatedLength += length;
  return at + kHeader;
}

int KEL_MemPool3::ReleaseBuffer(void* buffer) {
  if (!buffer) return 0;
  // The page is found by address first: a buffer released twice may lie in
  // a page that has gone back to the heap, where its header must not be
  // read.
  auto* at = static_cast<unsigned char*>(buffer);
  auto it = m_byData.upper_bound(at);
  Page* page = nullptr;
  if (it != m_byData.begin()) {
    --it;
    if (at >= it->first + kHeader && at <= it->first + it->second->used) page = it->second;
  }
  uintptr_t word = 0;
  if (page) std::memcpy(&word, at - kHeader, sizeof word);
  if (!page || word != reinterpret_cast<uintptr_t>(page)) {
    POOL_REPORT(KEL_LEVEL_ERROR, "KEL_MemPool3::ReleaseBuffer: %s",
                page && word == (reinterpret_cast<uintptr_t>(page) | kReleasedBit)
                    ? "buffer released twice."
                    : "not a buffer in use of this pool (released twice?).");
    return 0;
  }
  word |= kReleasedBit;
  std::memcpy(at - kHeader, &word, sizeof word);
  if (--page->live == 0 && page != m_current) {
    m_byData.erase(page->data);
    m_pages.DeleteListItem(m_pages.GetNodeById(page->number));
    delete page;
  }
  return 1;
}
