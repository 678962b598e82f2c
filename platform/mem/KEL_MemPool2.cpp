/*
 * Serves a request from released buffers first and cuts a new one from the current page only when
 * none fits. The 8 bytes before each buffer link the two paths: the stored length picks the slot
 * on release and decides the fit on reuse, while the mark shows whether the buffer is filed.
 * Released pages hold only pointers into the data pages, so both kinds are freed together in
 * ClearAll. Writing in front of a buffer would break both filing and the byte count.
 */
#include "platform/mem/KEL_MemPool2.h"

#include <cstring>
#include <new>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

#define POOL_REPORT KEL_GetReportFunction("KEL_MemPool2", __LINE__)

namespace {
// In front of each buffer: its stored length, then a word that says whether
// the buffer is filed as released (so a second release is caught).
constexpr uint32_t kHeader = 8;
constexpr uint32_t kReleasedMark = 0x52454C44;  // "RELD"

// The header is the length at buffer - 8 and the mark at buffer - 4; memcpy reads it without
// aliasing trouble.
uint32_t Mark(const void* buffer) {
  uint32_t mark;
  std::memcpy(&mark, static_cast<const unsigned char*>(buffer) - 4, sizeof mark);
  return mark;
}
void SetMark(void* buffer, uint32_t mark) {
  std::memcpy(static_cast<unsigned char*>(buffer) - 4, &mark, sizeof mark);
}
}  // namespace

// GetSlot divides by the granularity, so it must not be 0.
KEL_MemPool2::KEL_MemPool2(uint32_t granularity) : m_granularity(granularity ? granularity : 64) {}

KEL_MemPool2::~KEL_MemPool2() { ClearAll(); }

uint32_t KEL_MemPool2::GetStoredLength(const void* buffer) {
  uint32_t length;
  std::memcpy(&length, static_cast<const unsigned char*>(buffer) - kHeader, sizeof length);
  return length;
}

int KEL_MemPool2::AddPage() {
  Page* page = NewPage(m_pages, "KEL_MemPool2");
  if (!page) return 0;
  page->used = 0;
  page->free = KEL_POOL_PAGE_DATA;
  m_current = page;
  return 1;
}

int KEL_MemPool2::Init() {
  if (m_current) return 1;
  return AddPage();
}

void KEL_MemPool2::ClearAll() {
  for (auto& list : m_released) {
    if (!list) continue;
    // Deletes the bookkeeping pages, not the buffers they list; those lie in the data pages freed
    // below.
    for (auto* node = list->GetHead(); node; node = node->GetNext()) delete node->GetItem();
    list.reset();
  }
  FreePages(m_pages);
  m_current = nullptr;
  m_allocatedLength = 0;
}

int KEL_MemPool2::Reset() {
  ClearAll();
  // ClearAll leaves these two counters alone; only Reset starts them again from 0.
  m_allocCount = 0;
  m_reuseCount = 0;
  return Init();
}

void* KEL_MemPool2::AllocBuffer(uint32_t length) {
  if (length > kMaxBuffer) {
    POOL_REPORT(KEL_LEVEL_ERROR, "KEL_MemPool2: Unsupported buffer length - %ld",
                static_cast<long>(length));
    return nullptr;
  }
  void* buffer = nullptr;
  if (GetReleasedBuffer(length, &buffer)) {
    // The search leaves the mark in place; uncleared, it would make this buffer's next release
    // look like a second one.
    SetMark(buffer, 0);
    ++m_reuseCount;
    // The stored length may exceed the request: a 120-byte buffer reused for 100 bytes counts as
    // 120, which is what its release subtracts.
    m_allocatedLength += GetStoredLength(buffer);
    return buffer;
  }
  // 13 bytes take 8 + 16 = 24; the largest request, 16,376, fills a page exactly.
  uint32_t need = kHeader + Aligned(length);
  if ((!m_current || m_current->free < need) && !AddPage()) return nullptr;
  unsigned char* at = m_current->data + m_current->used;
  // Zeroes the mark along with the length, since a new page's data is not initialised.
  std::memset(at, 0, kHeader);
  std::memcpy(at, &length, sizeof length);
  m_current->used += need;
  m_current->free -= need;
  m_allocatedLength += length;
  ++m_allocCount;
  return at + kHeader;
}

int KEL_MemPool2::GetReleasedBuffer(uint32_t length, void** buffer) {
  std::unique_ptr<ReleasedList>& list = m_released[GetSlot(length)];
  if (!list) return 0;
  for (auto* node = list->GetHead(); node; node = node->GetNext()) {
    ReleasedPage* page = node->GetItem();
    for (void*& entry : page->entries) {
      // A slot covers a range of lengths, so each entry is checked. At granularity 64, buffers of
      // 100 and 120 share slot 1, and a request for 110 passes over the first and takes the
      // second. The first fit is taken, not the closest.
      if (!entry || GetStoredLength(entry) < length) continue;
      *buffer = entry;
      entry = nullptr;
      // An emptied page is unlinked before it is deleted, and an emptied list is dropped, so a
      // slot with a list has something filed. The return follows at once because node and page may
      // be gone.
      if (--page->used == 0) {
        list->DeleteListItem(node);
        delete page;
        if (list->GetCount() == 0) list.reset();
      }
      return 1;
    }
  }
  return 0;
}

int KEL_MemPool2::AddReleasedPage(ReleasedList* list, ReleasedPage** page) {
  // The parentheses zero the page; a null entry means free, so stray values would pass for
  // released buffers.
  ReleasedPage* made = KEL_FaultHit(KEL_FAULT_ALLOC) ? nullptr : new (std::nothrow) ReleasedPage();
  if (made && list->AddNumberedItem(made, &made->number) == KEL_NO_ID) {
    delete made;
    made = nullptr;
  }
  if (!made) {
    POOL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc released buffer page (%ld)",
                static_cast<long>(sizeof(ReleasedPage)));
    return 0;
  }
  *page = made;
  return 1;
}

int KEL_MemPool2::GetReleasedPage(ReleasedList* list, ReleasedPage** page) {
  for (auto* node = list->GetHead(); node; node = node->GetNext()) {
    if (node->GetItem()->used < KEL_POOL2_RELEASED_ENTRIES) {
      *page = node->GetItem();
      return 1;
    }
  }
  return AddReleasedPage(list, page);
}

int KEL_MemPool2::ReleaseBuffer(void* buffer) {
  if (!buffer) return 0;
  if (Mark(buffer) == kReleasedMark) {
    // Filing it twice would hand one buffer to two later owners.
    POOL_REPORT(KEL_LEVEL_ERROR, "KEL_MemPool2::ReleaseBuffer: buffer released twice.");
    return 0;
  }
  const uint32_t stored = GetStoredLength(buffer);
  // Filed by the length it was cut with, not the last one asked for, so repeated reuse never
  // shrinks a buffer.
  const uint32_t slot = GetSlot(stored);
  std::unique_ptr<ReleasedList>& list = m_released[slot];
  if (!list) {
    if (!KEL_FaultHit(KEL_FAULT_ALLOC)) list.reset(new (std::nothrow) ReleasedList(0));
    if (!list) {
      POOL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc released buffer list (%ld)", static_cast<long>(slot));
      return 0;
    }
  }
  ReleasedPage* page = nullptr;
  if (!GetReleasedPage(list.get(), &page)) {
    // Reached when the list was made just above and its first page could not be.
    if (list->GetCount() == 0) list.reset();  // no empty list stays behind
    return 0;
  }
  for (void*& entry : page->entries) {
    if (entry) continue;
    entry = buffer;
    // Marked only once filed, so a release that failed earlier can be tried again.
    SetMark(buffer, kReleasedMark);
    ++page->used;
    m_allocatedLength -= stored;
    return 1;
  }
  POOL_REPORT(KEL_LEVEL_ERROR, "KEL_MemPool2::ReleaseBuffer: internal error.");
  return 0;
}

void KEL_MemPool2::GetReleasedCounts(uint32_t* lists, uint32_t* pages) const {
  uint32_t listCount = 0, pageCount = 0;
  for (const auto& list : m_released) {
    if (!list) continue;
    ++listCount;
    pageCount += list->GetCount();
  }
  if (lists) *lists = listCount;
  if (pages) *pages = pageCount;
}
