#pragma once
// What the category workers of the result windows share: the category
// names (size bands, age classes in calendar days, extensions), the table
// of named categories with its page pool, and the worker base that the
// filter-wait dialog and the windows' timers follow.
//
// Ages: a file's age is the number of local calendar days from its date to
// today (the foundation clock, so tests can fix today), counted as the age
// rules count it; the class table below is also what a category's filter is
// built from, so a filter matches exactly the files its category counted.
//
// Threads: a worker alone writes its table and counters while it runs
// (state 11); the window reads them only after it has seen state 1 or 0,
// which the worker publishes last (release), and stops the worker before the
// next run. State, progress and the stop request are atomics.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/classify/libcls.h"
#include "gui/foundation/KEL_ProcessStatusObj.h"
#include "platform/containers/KEL_NameHashTable.h"
#include "platform/mem/KEL_MemPool1.h"
#include "platform/sync/KEL_ThreadObj.h"
#include "platform/time/KEL_Clock.h"

using KEL_CategoryHash = KEL_NameHashTable<tagKEL_CLS_CATEGORY*>;

// One age class: the days it spans (`low` to `high`, both counted) and the
// age-rule form that matches exactly those days.
struct tagKEL_AGE_CLASS {
  const char* name;
  int64_t low;
  int64_t high;    // INT64_MAX: no upper end
  uint32_t op;     // rule operator (Equals, In Range, More Than, in the Future)
  uint32_t time1;  // rule numbers, in days
  uint32_t time2;
};

// The size band of a file size.
const char* KEL_CatSizeClass(uint64_t size);
// The age classes in order, "Today" first and "in the Future" last.
const std::vector<tagKEL_AGE_CLASS>& KEL_CatAgeClasses();
// The class of a date against today; none for a date no calendar holds.
const tagKEL_AGE_CLASS* KEL_CatAgeClass(const tagKEL_DATE_TIME& date, const tagKEL_DATE& today);
// The class of that name (without prefix); none when there is none.
const tagKEL_AGE_CLASS* KEL_CatAgeClassByName(const char* name);
// "TXT Files" for a.txt and a.TXT, "NOEXT Files" without an extension.
void KEL_CatExtensionName(const char* fileName, std::string* out);

// The categories of one run: records and texts from one page pool that is
// reset whole; the table is the shared 256-bucket name table, which callers
// walk. Lookups go through a side index by name: the table's buckets are
// keyed by the byte sum of a name, and names that differ only in digits
// ("E1234 Files") crowd a few buckets, so a run over thousands of
// categories spent its time walking them.
class KEL_CategoryTable {
 public:
  KEL_CategoryTable();
  ~KEL_CategoryTable();
  KEL_CategoryTable(const KEL_CategoryTable&) = delete;
  KEL_CategoryTable& operator=(const KEL_CategoryTable&) = delete;

  // Counts one file (or `files` files) under `name`, making the record when
  // it is new; a new record keeps `firstPath` when one is given. With
  // `merge` 0 a record is always made (no lookup). 0 when the pool or the
  // table refuses.
  int Count(const char* name, uint64_t space, const char* firstPath = nullptr,
            uint32_t files = 1, int merge = 1);
  // Empties the table and the pool. 0 when the pool cannot be made ready.
  int Reset();
  KEL_CategoryHash* GetTable() { return &m_table; }
  uint32_t GetCount() const { return m_count; }
  // Every record, largest space first.
  std::vector<tagKEL_CLS_CATEGORY*> Sorted() const;
  // The record of that name, or none.
  tagKEL_CLS_CATEGORY* Find(const char* name) const;

 private:
  char* PoolString(const char* text);

  KEL_CategoryHash m_table;
  std::unordered_map<std::string_view, tagKEL_CLS_CATEGORY*> m_index;  // names in the pool
  KEL_MemPool1 m_pool;
  uint32_t m_count = 0;
};

// Base of the category workers: a thread with the worker protocol.
class KEL_CategoryWorker : public KEL_ThreadObj, public KEL_ProcessStatusObj {
 public:
  enum : uint32_t { kFailed = 0, kFinished = 1, kIdle = 10, kRunning = 11 };

  KEL_CategoryWorker() = default;
  ~KEL_CategoryWorker() override = default;

  uint32_t GetProcessStatus() override { return m_state.load(std::memory_order_acquire); }
  uint32_t GetProgress() override { return m_progress.load(std::memory_order_relaxed); }
  void Destroy() override { delete this; }
  // Unless idle: asks the walk to stop, joins the thread; idle. 1.
  int Stop();
  // Asks the walk to stop without waiting for it; the run then ends as the
  // worker ends a stopped walk (see the workers). The owner still calls Stop.
  void RequestStop();

 protected:
  // Starts the thread (state running first). 0 with a report naming
  // `caller` when it cannot start; the state is then failed.
  int Start(const char* caller);
  // The walk asks after every file, class, group or set.
  bool StopAsked() const { return m_stop.load(std::memory_order_relaxed); }
  void SetProgress(uint64_t done, uint64_t total) {
    m_progress.store(total ? static_cast<uint32_t>(done >= total ? 100 : done * 100 / total) : 0,
                     std::memory_order_relaxed);
  }
  // Ends the run: progress 100 and finished, or 0 and failed.
  void End(int ok) {
    m_progress.store(ok ? 100 : 0, std::memory_order_relaxed);
    m_state.store(ok ? kFinished : kFailed, std::memory_order_release);
  }
  void SetIdle() {
    m_progress.store(0, std::memory_order_relaxed);
    m_state.store(kIdle, std::memory_order_release);
  }

 private:
  std::atomic<uint32_t> m_state{kIdle};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<bool> m_stop{false};
};
