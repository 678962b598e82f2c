#pragma once
// A queue of action records (the scanner's output, the workers' input, the
// free records of a streamed run), taken in the order they were pushed.
// Its places are fixed when it is made (64 unless told).
//
// Records go one by one or in batches (one lock and one wake-up for
// several). Push never waits: a full queue refuses the record (the producers are
// bounded so that it never fills: a preview scan is held back while all
// places but one are taken, a streamed run has no more records than
// places). Pop waits up to its time-out.
//
// Thread safety: any thread may push and pop; m_mutex guards the ring.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

struct tagKEL_SYNC_ACTION;

class KEL_SyncActionQueue {
 public:
  static constexpr uint32_t kCapacity = 64;

  explicit KEL_SyncActionQueue(uint32_t capacity = kCapacity)
      : m_ring(capacity ? capacity : 1) {}
  KEL_SyncActionQueue(const KEL_SyncActionQueue&) = delete;
  KEL_SyncActionQueue& operator=(const KEL_SyncActionQueue&) = delete;

  // 1 when stored; 0 when all places are taken.
  int Push(tagKEL_SYNC_ACTION* action);
  // The oldest record, waiting up to `ms`; none on time-out.
  tagKEL_SYNC_ACTION* Pop(uint32_t ms);
  // Stores `count` records in their order, all or none (0 when the places
  // left are fewer), with one wake-up of the takers.
  int PushBatch(tagKEL_SYNC_ACTION* const* actions, uint32_t count);
  // The oldest records, up to `max` of them, waiting up to `ms` for the
  // first; the count taken (0 on time-out).
  uint32_t PopBatch(tagKEL_SYNC_ACTION** out, uint32_t max, uint32_t ms);
  uint32_t GetCount() const;
  uint32_t GetCapacity() const { return static_cast<uint32_t>(m_ring.size()); }
  // Forgets every record (they stay their owners').
  void Clear();

 private:
  mutable std::mutex m_mutex;  // guards the ring below
  std::condition_variable m_ready;
  std::vector<tagKEL_SYNC_ACTION*> m_ring;  // its size never changes
  uint32_t m_read = 0;
  uint32_t m_count = 0;
};
