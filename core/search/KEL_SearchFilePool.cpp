/*
 * Keeps search results as fixed-size records on linked pages and turns them into text lines and
 * back. Both AddResult forms take one path: NextSlot finds the place, CopyText puts the strings
 * into the memory pool, and Publish raises the count that makes the record visible. Lookups go
 * through Slot, which works out list, page and record from the index alone. Deserialize empties
 * the pool and feeds each parsed record through the load form of AddResult. Names, owners and
 * pages all lie in the caller's memory pool, so that pool must outlive the records.
 */
#include "core/search/KEL_SearchFilePool.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_QuorPathHash.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/mem/KEL_MemPool.h"
#include "platform/report/KEL_Report.h"

// The sum is the page link, two 32-bit words (the used count and room for padding) and the 256
// records. A larger record can break the limit; a smaller page would also need new shifts and
// masks in Slot, which assume 256 slots.
static_assert(sizeof(void*) + 2 * sizeof(uint32_t) +
                      256 * sizeof(tagKEL_FILE_FIND_RESULT) <= KEL_POOL_PAGE_DATA,
              "a result page must fit one memory pool buffer");

KEL_SearchFilePool::~KEL_SearchFilePool() { ClearAll(); }

void KEL_SearchFilePool::ClearAll() {
  // Pages live in the memory pool and go back with it.
  for (auto& slot : m_lists) delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

// The count drops first, so a lookup is refused by its index before the lists go. After ClearAll
// alone the old count stands and a lookup reports a missing list instead.
void KEL_SearchFilePool::Reset() {
  m_count.store(0, std::memory_order_release);
  ClearAll();
}

// The length includes the terminator. A text too long for one pool buffer fails the same way as a
// refused allocation. Copies are not given back one by one: those of an abandoned record stay in
// the pool. `text` must not be null.
const char* KEL_SearchFilePool::CopyText(KEL_MemPool* pool, const char* text) {
  const size_t length = std::strlen(text) + 1;
  char* copy = length <= KEL_POOL_PAGE_DATA
                   ? static_cast<char*>(pool->AllocBuffer(static_cast<uint32_t>(length)))
                   : nullptr;
  if (!copy) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc memory buffer");
    return nullptr;
  }
  std::memcpy(copy, text, length);
  return copy;
}

// The current count is the index of the next result. Result 70000 (0x11170) goes to list 0x70,
// which already holds 273 records, so it gets slot 17 of the second page. Nothing is reserved
// here: until Publish runs, the next call returns the same slot, and a record given up halfway is
// simply overwritten.
tagKEL_FILE_FIND_RESULT* KEL_SearchFilePool::NextSlot(KEL_MemPool* pool, Page** page) {
  // Relaxed is enough, as the one writer is also the one that raises the count.
  const uint32_t index = m_count.load(std::memory_order_relaxed);
  std::atomic<List*>& slot = m_lists[index & 0xff];
  List* list = slot.load(std::memory_order_relaxed);
  if (!list) {
    list = new (std::nothrow) List;
    if (!list) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create hash list object");
      return nullptr;
    }
    slot.store(list, std::memory_order_release);
  }
  Page* tail = list->tail;
  if (!tail || tail->used == kPageSlots) {
    Page* fresh = static_cast<Page*>(pool->AllocBuffer(sizeof(Page)));
    if (!fresh) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
                 static_cast<long>(sizeof(Page)));
      return nullptr;
    }
    // The used count must start at 0. The link is then constructed in place, because zeroed bytes
    // alone are not a live atomic object.
    std::memset(static_cast<void*>(fresh), 0, sizeof(Page));
    new (&fresh->next) std::atomic<Page*>(nullptr);
    // Readers find the page only through these links, and only look at
    // slots below the published count.
    if (tail)
      tail->next.store(fresh, std::memory_order_release);
    else
      list->head.store(fresh, std::memory_order_release);
    list->tail = fresh;
    tail = fresh;
  }
  *page = tail;
  return &tail->results[tail->used];
}

// The page's own count decides the writer's next slot and the shared count decides what readers
// may see, so both must rise together, once per finished record.
void KEL_SearchFilePool::Publish(Page* page) {
  ++page->used;
  // The record is complete before the count includes it.
  m_count.fetch_add(1, std::memory_order_release);
}

// Publish comes last, so every earlier return of 0 leaves the count and the visible results
// unchanged.
int KEL_SearchFilePool::AddResult(KEL_MemPool* pool, KEL_QuorPathHash* paths,
                                  KEL_FileTask* task) {
  if (!pool || !paths || !task) return 0;
  Page* page = nullptr;
  tagKEL_FILE_FIND_RESULT* record = NextSlot(pool, &page);
  if (!record) return 0;
  record->name = CopyText(pool, task->GetFileName());
  if (!record->name) return 0;
  // The slot can still hold the owner of an abandoned record, so it is cleared before the lookup.
  record->owner = nullptr;
  // A failed or empty owner lookup only leaves the owner unknown; running out of memory for the
  // copy fails the whole result.
  if (task->UpdateUserName() && task->GetUserName()[0]) {
    record->owner = CopyText(pool, task->GetUserName());
    if (!record->owner) return 0;
  }
  record->dirId = paths->GetPathId(task->GetDirName());
  if (record->dirId == KEL_NO_PATH_ID) return 0;
  record->size = task->GetSize();
  record->modified = task->GetFileDate()->modified;
  Publish(page);
  return 1;
}

// The directory id is stored as given, without a look at a path table. A null date is stored as
// all zeros.
int KEL_SearchFilePool::AddResult(KEL_MemPool* pool, const char* name, const char* owner,
                                  uint32_t dirId, uint64_t size,
                                  const tagKEL_DATE_TIME* modified) {
  if (!pool || !name) return 0;
  Page* page = nullptr;
  tagKEL_FILE_FIND_RESULT* record = NextSlot(pool, &page);
  if (!record) return 0;
  record->name = CopyText(pool, name);
  if (!record->name) return 0;
  record->owner = nullptr;
  if (owner && *owner) {
    record->owner = CopyText(pool, owner);
    if (!record->owner) return 0;
  }
  record->dirId = dirId;
  record->size = size;
  record->modified = modified ? *modified : tagKEL_DATE_TIME{};
  Publish(page);
  return 1;
}

// For index 70000 this gives list 112, page 1 and slot 17, the same place NextSlot chose. The
// acquire load of the count pairs with the release in Publish, so a record that passes the test is
// complete.
tagKEL_FILE_FIND_RESULT* KEL_SearchFilePool::Slot(uint32_t index) const {
  if (index >= m_count.load(std::memory_order_acquire)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid result index - %ld", static_cast<long>(index));
    return nullptr;
  }
  const List* list = m_lists[index & 0xff].load(std::memory_order_acquire);
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR,
               "KEL_SearchFilePool::GetResult: Invalid hash list object for result index %ld",
               static_cast<long>(index));
    return nullptr;
  }
  const uint32_t pageIndex = index >> 16;
  Page* page = list->head.load(std::memory_order_acquire);
  for (uint32_t i = 0; page && i < pageIndex; ++i) page = page->next.load(std::memory_order_acquire);
  if (!page) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchFilePool::GetResult: Invalid page index - %ld",
               static_cast<long>(pageIndex));
    return nullptr;
  }
  return &page->results[(index >> 8) & 0xff];
}

// The copied pointers still point into the memory pool. Removal does not touch the text, so a name
// fetched just before it stays readable.
int KEL_SearchFilePool::GetResult(uint32_t index, tagKEL_FILE_FIND_RESULT* out) const {
  if (!out) return 0;
  tagKEL_FILE_FIND_RESULT* slot = Slot(index);
  if (!slot) return 0;
  // Field by field: the name alone may change after publication.
  out->name = std::atomic_ref<const char*>(slot->name).load(std::memory_order_acquire);
  out->owner = slot->owner;
  out->dirId = slot->dirId;
  out->size = slot->size;
  out->modified = slot->modified;
  return 1;
}

// Only the pointer is cleared, so the other results keep their indexes. Removing the same result
// twice returns 1 both times.
int KEL_SearchFilePool::RemoveResult(uint32_t index) {
  tagKEL_FILE_FIND_RESULT* slot = Slot(index);
  if (!slot) return 0;
  std::atomic_ref<const char*>(slot->name).store(nullptr, std::memory_order_release);
  return 1;
}

// The first 65536 results need one page in each list; result 65536 opens the second page of list
// 0.
uint32_t KEL_SearchFilePool::GetPageCount(uint32_t list) const {
  if (list >= kLists) return 0;
  const List* l = m_lists[list].load(std::memory_order_acquire);
  uint32_t pages = 0;
  for (const Page* p = l ? l->head.load(std::memory_order_acquire) : nullptr; p;
       p = p->next.load(std::memory_order_acquire))
    ++pages;
  return pages;
}

// Two lines per result:
//   <dir id> <size> YYYY/MM/DD HH:MM:SS <owner, "-" for none>
//   <name>
// both texts in the line store's escaped form, so blanks, apostrophes and
// line breaks come back exactly.
int KEL_SearchFilePool::Serialize(KEL_StringStor* store) const {
  // Removed results are left out; the count written is what follows.
  const uint32_t count = GetResultCount();
  // The number of records is written ahead of them, so a first pass has to count the results still
  // named. Results added after the count was read are not written.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    tagKEL_FILE_FIND_RESULT r{};
    if (!GetResult(i, &r)) return 0;
    if (r.name) ++kept;
  }
  if (!store->WriteString("%" PRIu32, kept)) return 0;
  uint32_t written = 0;
  for (uint32_t i = 0; i < count && written < kept; ++i) {
    tagKEL_FILE_FIND_RESULT r{};
    if (!GetResult(i, &r)) return 0;
    if (!r.name) continue;
    const tagKEL_DATE_TIME& t = r.modified;
    if (!store->WriteNamedString(r.owner ? r.owner : "-",
                                 "%" PRIu32 " %" PRIu64 " %.4d/%.2d/%.2d %.2d:%.2d:%.2d",
                                 r.dirId, r.size, t.year, t.month, t.day, t.hour, t.minute,
                                 t.second) ||
        !store->WriteNamedString(r.name, nullptr))
      return 0;
    ++written;
  }
  // A result removed between the two passes leaves a line short.
  return written == kept;
}

namespace {

// Unsigned decimal digits at `*p` (at least one), advancing past them.
bool Number(const char*& p, uint64_t max, uint64_t* value) {
  // At least one digit is required, so an empty field fails instead of reading as 0.
  if (*p < '0' || *p > '9') return false;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    // Checked after each digit: with a limit of 12, "13" fails at the 3, while "007" passes as 7.
    if (v > max) return false;
  }
  *value = v;
  return true;
}

bool Expect(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

// Reads eight numbers by table, each with its upper limit and the character that must follow, then
// the owner. "7 2048 0000/00/00 00:00:00 -" gives directory 7, size 2048, a zero date and no
// owner. Lower limits are not tested, so a result stored without a date loads again.
bool ParseRecord(const std::string& line, uint32_t* dirId, uint64_t* size, tagKEL_DATE_TIME* t,
                 std::string* owner) {
  const char* p = line.c_str();
  uint64_t n[8] = {};
  const uint64_t max[8] = {0xFFFFFFFFu, UINT64_MAX, 9999, 12, 31, 23, 59, 60};
  // The last entry means no separator is consumed: `p` stays right behind the seconds, where
  // ReadName takes over.
  const char after[8] = {' ', ' ', '/', '/', ' ', ':', ':', '\0'};
  for (int i = 0; i < 8; ++i) {
    if (!Number(p, max[i], &n[i])) return false;
    if (after[i] && !Expect(p, after[i])) return false;
  }
  *dirId = static_cast<uint32_t>(n[0]);
  *size = n[1];
  *t = {static_cast<int16_t>(n[2]), static_cast<int16_t>(n[3]), static_cast<int16_t>(n[4]),
        static_cast<int16_t>(n[5]), static_cast<int16_t>(n[6]), static_cast<int16_t>(n[7])};
  if (!KEL_StringStor::ReadName(line.c_str(), line.size(),
                                static_cast<size_t>(p - line.c_str()), owner))
    return false;
  if (*owner == "-") owner->clear();
  // CopyText measures with strlen and would cut the owner at an embedded NUL, so such a line is
  // refused.
  return owner->find('\0') == std::string::npos;
}

}  // namespace

// Needs the same exclusion of readers as Reset. On a failure the records loaded before the bad
// line stay in the pool, so the caller has to go by the result and not by the count.
int KEL_SearchFilePool::Deserialize(KEL_StringStor* store, KEL_MemPool* pool) {
  Reset();
  std::string line;
  uint64_t count = 0;
  if (!store->GetNextString(&line)) return 0;
  const char* p = line.c_str();
  // The count must be the whole line; anything after the digits fails the load.
  if (!Number(p, 0xFFFFFFFFu, &count) || *p) return 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t dirId = 0;
    uint64_t size = 0;
    tagKEL_DATE_TIME modified{};
    std::string owner, name;
    if (!store->GetNextString(&line) || !ParseRecord(line, &dirId, &size, &modified, &owner))
      return 0;
    if (!store->GetNextString(&line) ||
        !KEL_StringStor::ReadName(line.c_str(), line.size(), 0, &name) || name.empty() ||
        name.find('\0') != std::string::npos)
      return 0;
    if (!AddResult(pool, name.c_str(), owner.empty() ? nullptr : owner.c_str(), dirId, size,
                   &modified))
      return 0;
  }
  return 1;
}
