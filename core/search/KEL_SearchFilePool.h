#pragma once
// The results of a file search: an append-only pool of result records in
// 256 lists of pages of 256 records each. Result i lives in list i & 0xff,
// page i >> 16 of that list, slot (i >> 8) & 0xff; a lookup walks at most
// i >> 16 pages of one short list. Names and owners are copied into the
// report's memory pool; only a list object and a page per 256 results cost
// an allocation.
//
// One writer (the search engine's worker, or a report load) adds results
// while readers (the live search window) may read every result below the
// count at the same time: a record, its page link and its list slot are
// complete and published (release) before the count that includes them is
// raised (release), and readers load the count and the links with acquire.
// Pages never move. ClearAll and Reset must not run while anyone reads.
#include <atomic>
#include <cstdint>

#include "platform/time/KEL_Clock.h"

class KEL_ConfigObj;
class KEL_FileTask;
class KEL_MemPool;
class KEL_QuorPathHash;
class KEL_SqlManager;
class KEL_StringStor;
class KEL_SearchReport;

struct tagKEL_FILE_FIND_RESULT {
  // In the memory pool; null once the result was removed (its file moved or
  // deleted from a result window). Read and cleared atomically, since a
  // reporter may read while the window removes.
  const char* name;
  const char* owner;  // in the memory pool, or null when unknown
  uint32_t dirId;     // id in the report's path table
  uint64_t size;
  tagKEL_DATE_TIME modified;
};

class KEL_SearchFilePool {
 public:
  static constexpr uint32_t kLists = 256;
  static constexpr uint32_t kPageSlots = 256;

  KEL_SearchFilePool() = default;
  ~KEL_SearchFilePool();
  KEL_SearchFilePool(const KEL_SearchFilePool&) = delete;
  KEL_SearchFilePool& operator=(const KEL_SearchFilePool&) = delete;

  // Engine form: the task's file name, its owner (the task's cached lookup),
  // its directory (added to `paths` when new), size and modification time.
  int AddResult(KEL_MemPool* pool, KEL_QuorPathHash* paths, KEL_FileTask* task);
  // Load form: stored values; an empty owner is kept as none.
  int AddResult(KEL_MemPool* pool, const char* name, const char* owner, uint32_t dirId,
                uint64_t size, const tagKEL_DATE_TIME* modified);
  // Copies result `index` into `out`. 0 with a report for an index not
  // below the count or a list or page that is not there.
  int GetResult(uint32_t index, tagKEL_FILE_FIND_RESULT* out) const;
  uint32_t GetResultCount() const { return m_count.load(std::memory_order_acquire); }
  // Marks result `index` removed: its name becomes null, so it is listed,
  // exported and stored no more; the count stays. Any thread; 0 for an index
  // not below the count.
  int RemoveResult(uint32_t index);
  // Pages list `list` holds (0 when the list does not exist).
  uint32_t GetPageCount(uint32_t list) const;

  // Line store form: the count, then two lines per result.
  int Serialize(KEL_StringStor* store) const;
  int Deserialize(KEL_StringStor* store, KEL_MemPool* pool);

  // Destroys the lists; the count stays.
  void ClearAll();
  // Count 0, then ClearAll.
  void Reset();

 private:
  struct Page {
    std::atomic<Page*> next;
    uint32_t used;  // writer only
    tagKEL_FILE_FIND_RESULT results[kPageSlots];
  };
  struct List {
    std::atomic<Page*> head{nullptr};
    Page* tail = nullptr;  // writer only
  };
  // The record of the next result, its page taken when needed; null after a
  // report.
  tagKEL_FILE_FIND_RESULT* NextSlot(KEL_MemPool* pool, Page** page);
  void Publish(Page* page);
  tagKEL_FILE_FIND_RESULT* Slot(uint32_t index) const;
  static const char* CopyText(KEL_MemPool* pool, const char* text);

  std::atomic<List*> m_lists[kLists] = {};
  std::atomic<uint32_t> m_count{0};
};
