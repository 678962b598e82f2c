#pragma once
// A bounded ring queue shared between threads: several producers and several
// consumers, each access to the ring under the queue's lock, and consumers
// that sleep instead of polling when it is empty.
//
// Hand-off: a producer wakes a sleeping consumer only when one is needed:
// when no consumer is spinning for the next item and the items waiting
// outnumber what the consumers already on their way will take: one item for
// each being woken, a few for the consumer that took the last item and will
// be back for more. So the first item into an empty queue wakes a consumer
// at once when none is about. A backlog wakes more only once it has lasted:
// a burst (a folder's files pushed at once) that the running consumers clear
// within a short bound wakes nobody, while work that piles up wakes one more
// sleeper per bound as long as any sleep. A consumer that finds the queue empty first spins briefly
// for the next item (one consumer at a time), then sleeps; one that takes an
// item and sees more waiting passes a wake-up on in the same way. So one
// consumer that keeps up with its producer is left to it (no system call per
// item, whatever the number of consumers), and busy consumers are joined by
// sleeping ones as work piles up. The one woken is the one that went to
// sleep last: the others stay asleep while it keeps up.
//
// Batches (PutBatch, GetBatch) move many items under one lock, with at
// most one wake-up: a producer of many small items hands them on a batch at
// a time, so the lock and the wake-ups are paid per batch, not per item.
//
// The queue never owns its items: whoever empties it (GetData with 0 ms until
// it gives 0) deletes what is left.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_Queue.h"
#include "platform/sync/KEL_Wait.h"

template <class T = void*>
class KEL_FastDataQueue : public KEL_Object {
 public:
  // The valid flag is 1 when the ring exists (it reports its own failure).
  explicit KEL_FastDataQueue(uint32_t capacity) : m_ring(capacity) {
    if (m_ring.IsValid()) m_valid = 1;
  }
  ~KEL_FastDataQueue() override = default;
  KEL_FastDataQueue(const KEL_FastDataQueue&) = delete;
  KEL_FastDataQueue& operator=(const KEL_FastDataQueue&) = delete;

  // 1 when stored; 0 (item not stored) when the ring is full.
  int PutData(T item) {
    if (!m_valid) return 0;
    {
      std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
      Lock(lock);
      if (!m_ring.Put(item)) {
        // A full ring is a backlog too: a producer retrying is the only one
        // left to notice that the consumers need help.
        if (WakeNeeded(0)) WakeLatest();
        return 0;
      }
      m_count.store(m_ring.GetCount(), std::memory_order_release);
      if (WakeNeeded(1)) WakeLatest();
    }
    return 1;
  }

  // Stores items[0..count) in order under one lock, as many as fit; returns
  // how many were stored (the first ones). Wakes as PutData does for the
  // items now waiting: one lock and at most one wake-up for the batch.
  uint32_t PutBatch(const T* items, uint32_t count) {
    if (!m_valid || count == 0) return 0;
    uint32_t stored = 0;
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    Lock(lock);
    while (stored < count && m_ring.Put(items[stored])) ++stored;
    m_count.store(m_ring.GetCount(), std::memory_order_release);
    if (stored > 0 && WakeNeeded(stored)) WakeLatest();
    return stored;
  }

  // Waits up to `ms` for an item, then takes up to `max` of those waiting
  // (oldest first) into items[] under the same lock, but no more than a
  // share of them (rounded up) when `share` consumers split the work: each
  // awake one takes its part, not all of it (the sleeping ones count out).
  // The count taken; 0 with nothing taken.
  uint32_t GetBatch(T* items, uint32_t max, uint32_t ms, uint32_t share = 1) {
    if (!m_valid || max == 0) return 0;
    return Wait(items, max, ms, share ? share : 1);
  }

  // Waits up to `ms` for an item. 1 and the item, or 0 with nothing taken.
  int GetData(T* item, uint32_t ms) {
    if (!m_valid) return 0;
    return Wait(item, 1, ms, 1) ? 1 : 0;
  }

  // Wakes every consumer asleep in GetData or GetBatch: each looks at the
  // items waiting now and takes its part, one that finds none sleeps on.
  // For an owner that hands each of its consumers an end item at once, and
  // a consumer that ends and leaves what it took to the others (PutData
  // wakes one at most).
  void WakeAll() {
    if (!m_valid) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Sleeper* sleeper : m_sleepers) {
      ++m_waking;
      sleeper->woken = true;
      sleeper->cond.notify_one();
    }
    m_sleepers.clear();
  }

  // How long a backlog must last before one more sleeper is woken for it.
  // Zero wakes a sleeper for every item beyond those already on their way:
  // for a queue whose consumers do little with an item before they need the
  // next (a pool of free tasks shared by several producers of work), where
  // every sleeper held back is a thread idling.
  void SetBacklogAge(std::chrono::microseconds age) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_backlogAge = age;
  }

  uint32_t GetCapacity() const { return m_ring.GetCapacity(); }
  // Items queued now (a snapshot; producers and consumers may change it).
  uint32_t GetCount() const { return m_count.load(std::memory_order_acquire); }

 private:
  // Spins of a consumer waiting for the next item before it sleeps (some
  // microseconds: a producer that keeps a consumer busy delivers by then).
  static constexpr uint32_t kSpinRounds = 500;
  // Tries for the lock before blocking on it.
  static constexpr uint32_t kLockTries = 100;
  // Items left to the consumer that took the last one (it is on its way
  // back) before another is woken: a consumer quick enough to keep the queue
  // empty is not joined by sleepers on every short burst.
  static constexpr uint32_t kLeftForTaker = 4;
  // Longest sleep of a consumer without a time limit between two looks.
  static constexpr uint32_t kSleepSliceMs = 100;
  // How long a backlog must last before one more sleeper is woken for it:
  // longer than a running consumer with little to do per item needs to clear
  // a folder's burst, short against the work of a busy one.
  static constexpr std::chrono::microseconds kBacklogAge{200};

  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
  }

  // Takes the lock, trying a little before blocking: it is held for a few
  // instructions only, and a blocked taker costs two system calls (its
  // sleep and the holder's wake-up), more than the whole hand-off.
  void Lock(std::unique_lock<std::mutex>& lock) {
    for (uint32_t i = 0; i < kLockTries; ++i) {
      if (lock.try_lock()) return;
      Relax();
    }
    lock.lock();
  }

  // A consumer asleep in Wait, on its own condition so that the one woken
  // can be chosen.
  struct Sleeper {
    std::condition_variable cond;
    bool woken = false;  // taken off the list by a waker (guarded by m_mutex)
  };

  // With the lock held: wakes the consumer that went to sleep last. It slept
  // the shortest, so its caches and its core are still warm, and the ones
  // asleep longest stay asleep while one consumer keeps up: extra consumers
  // cost nothing until work piles up. Notified under the lock, so a sleeper
  // that times out meanwhile cannot have left.
  void WakeLatest() {
    if (m_sleepers.empty()) {
      // Everyone counted asleep is already on the way up.
      if (m_waking > 0) --m_waking;
      return;
    }
    Sleeper* sleeper = m_sleepers.back();
    m_sleepers.pop_back();
    sleeper->woken = true;
    sleeper->cond.notify_one();
  }

  // With the lock held: takes a sleeper that leaves on its own off the list.
  void Forget(Sleeper* sleeper) {
    for (size_t i = m_sleepers.size(); i-- > 0;) {
      if (m_sleepers[i] == sleeper) {
        m_sleepers.erase(m_sleepers.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

  // With the lock held: whether a sleeper must be woken for the items now
  // waiting; counts the wake-up when so.
  // `added` is how many items the caller has just stored (0 for a taker).
  bool WakeNeeded(uint32_t added) {
    if (m_sleeping <= m_waking || m_spinning.load(std::memory_order_acquire)) return false;
    const uint32_t count = m_ring.GetCount();
    const uint32_t ahead = m_waking + (m_takerOut ? kLeftForTaker : 0u);
    if (count <= ahead) {
      m_backlogSince = {};
      return false;
    }
    // The first items into an empty queue with nobody on the way to them
    // (one item, or one batch): wake one now.
    if (count == added && ahead == 0) {
      ++m_waking;
      return true;
    }
    if (m_backlogAge.count() == 0) {
      ++m_waking;
      return true;
    }
    // A backlog: only once it has lasted, then one more per bound.
    const auto now = std::chrono::steady_clock::now();
    if (m_backlogSince == std::chrono::steady_clock::time_point{}) {
      m_backlogSince = now;
      return false;
    }
    if (now - m_backlogSince < m_backlogAge) return false;
    m_backlogSince = now;
    ++m_waking;
    return true;
  }

  // The wait of GetData and GetBatch: up to `max` items once one is there.
  uint32_t Wait(T* items, uint32_t max, uint32_t ms, uint32_t share) {
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    Lock(lock);
    m_takerOut = false;  // whoever took the last item is back, or this one is here
    if (uint32_t taken = Take(items, max, share, lock)) return taken;
    if (ms == 0) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (!m_spinning.exchange(true, std::memory_order_acq_rel)) {
      lock.unlock();
      for (uint32_t i = 0; i < kSpinRounds; ++i) {
        if (m_count.load(std::memory_order_acquire) > 0) break;
        Relax();
      }
      Lock(lock);
      m_spinning.store(false, std::memory_order_release);
      if (uint32_t taken = Take(items, max, share, lock)) return taken;
    }
    ++m_sleeping;
    bool timedOut = false;
    Sleeper self;
    while (m_ring.GetCount() == 0 && !timedOut) {
      self.woken = false;
      m_sleepers.push_back(&self);
      if (ms == KEL_INFINITE) {
        // In slices: an item left for a taker that never comes back (it
        // ended) is still found without another item to wake anyone.
        self.cond.wait_for(lock, std::chrono::milliseconds(kSleepSliceMs));
      } else {
        timedOut = self.cond.wait_until(lock, deadline) == std::cv_status::timeout;
      }
      if (self.woken) {
        // One wake-up under way has arrived.
        if (m_waking > 0) --m_waking;
      } else {
        // A time limit or a spurious wake-up: still on the list.
        Forget(&self);
      }
    }
    --m_sleeping;
    return Take(items, max, share, lock);
  }

  // With the lock held: takes the oldest items (up to `max`, at most a
  // `share` of those waiting, at least one), passing a
  // wake-up on when more wait; unlocks before it returns. The count taken.
  uint32_t Take(T* items, uint32_t max, uint32_t share, std::unique_lock<std::mutex>& lock) {
    // The share is split among the consumers awake: one that keeps up
    // alone while the others sleep takes the whole batch.
    if (share > 1) share = share > m_sleeping ? share - m_sleeping : 1;
    const uint32_t part = (m_ring.GetCount() + share - 1) / share;
    if (part < max) max = part;
    uint32_t taken = 0;
    while (taken < max && m_ring.Get(&items[taken])) ++taken;
    if (taken == 0) return 0;
    m_count.store(m_ring.GetCount(), std::memory_order_release);
    if (m_ring.GetCount() == 0) {
      m_takerOut = true;
      m_backlogSince = {};
    }
    // This taker is back for more soon: pass a wake-up on only for a backlog
    // beyond what it takes itself.
    if (m_ring.GetCount() > kLeftForTaker && WakeNeeded(0)) WakeLatest();
    lock.unlock();
    return taken;
  }

  std::mutex m_mutex;  // guards m_ring, m_sleepers, m_sleeping, m_waking, m_takerOut, m_backlogSince, m_backlogAge
  std::vector<Sleeper*> m_sleepers;     // consumers asleep, the last one to sleep last
  KEL_Queue<T> m_ring;
  uint32_t m_sleeping = 0;              // consumers in Wait's sleep, woken or not
  uint32_t m_waking = 0;                // notified and not yet up
  bool m_takerOut = false;              // the last item's taker is not back yet
  std::chrono::steady_clock::time_point m_backlogSince{};  // when the backlog began; 0: none
  std::chrono::microseconds m_backlogAge = kBacklogAge;
  std::atomic<uint32_t> m_count{0};     // the ring's count, for spinning consumers
  std::atomic<bool> m_spinning{false};  // one consumer spins before sleeping
};
