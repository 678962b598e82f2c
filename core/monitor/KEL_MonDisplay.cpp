/*
 * Moves report changes to the view in rounds on the display's thread. ThreadFunc compares the next
 * id with the report's stop id, and ProcessChanges copies, judges, marks and hands over a bounded
 * number of changes. The next id moves past a copied change once that change is rejected or
 * queued, so a round cut short resumes at the same change. Records go from the free queue to the
 * output queue and back through ReleaseChange, while their texts are allocated for each change
 * under the pool lock.
 */
#include "core/monitor/KEL_MonDisplay.h"

#include <cstring>
#include <new>

#include "core/base/KEL_ProcessState.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"

namespace {

constexpr const char* kSourceName = "KEL_MonDisplay";
// Bounds how many changes are copied during one hold of the report's lock, and so how long a round
// keeps the monitor from adding.
constexpr uint32_t kRound = 100;
constexpr uint32_t kIdleWaitMs = 100;
constexpr uint32_t kRecordWaitMs = 100;

}  // namespace

KEL_MonDisplay::KEL_MonDisplay(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                               KEL_ConfigObj* params)
    : m_config(config), m_user(user), m_params(params) {
  if (!m_pool.Init() || !m_free.IsValid() || !m_output.IsValid()) m_valid = 0;
}

// Calls Unlock directly because StopThread depends on the state, which SetProcessStatus can change
// while the thread runs.
KEL_MonDisplay::~KEL_MonDisplay() {
  // The thread uses the members: it ends before they go.
  Unlock(kSourceName);
}

void KEL_MonDisplay::StopThread() {
  if (m_state.load() == KEL_STATE_RUNNING) Unlock(kSourceName);
}

uint32_t KEL_MonDisplay::StopId() {
  KEL_MonReportLock lock(m_report);
  return m_report->GetStopId();
}

int KEL_MonDisplay::StartProcess(KEL_MonReport* report, int filterActive, uint32_t filterType) {
  // The argument 0 keeps the filters, which the owner has filled before this call.
  StopProcess(0);
  if (!report) return 0;
  // Needed besides StopProcess, which does nothing while idle: a start that failed halfway may
  // have left records in the free queue.
  ClearAll(0);
  m_report = report;
  {
    KEL_MonReportLock lock(m_report);
    m_nextId.store(m_report->GetStartId());
  }
  m_filterActive = filterActive;
  m_filterType = filterType;
  if (m_filterActive && m_filterType != KEL_MONDISP_FILTER_TYPE &&
      m_filterType != KEL_MONDISP_FILTER_USER) {
    if (m_rules.GetRuleCount() == 0) return 0;
    if (!m_rules.Init(m_config, m_user, m_params)) return 0;
  }
  {
    std::lock_guard<std::mutex> lock(m_poolLock);
    for (uint32_t i = 0; i < KEL_MONDISP_RECORDS; ++i) {
      auto* record =
          static_cast<tagKEL_MONITOR_CHANGE*>(m_pool.AllocBuffer(sizeof(tagKEL_MONITOR_CHANGE)));
      if (!record) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
                   static_cast<long>(sizeof(tagKEL_MONITOR_CHANGE)));
        return 0;
      }
      // ReleaseStrings tests the text pointers, so a new record must begin with null ones.
      std::memset(record, 0, sizeof *record);
      if (!m_free.PutData(record)) return 0;
    }
  }
  // Set before the thread starts, because StopThread ends a thread only in this state.
  m_state.store(KEL_STATE_RUNNING);
  if (!Lock()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonDisplay::StartProcess: Cannot start process thread");
    m_state.store(KEL_STATE_FAILED);
    return 0;
  }
  return 1;
}

// While idle this returns at once, so clearFilters has no effect then; ClearAll clears the filters
// in any state.
int KEL_MonDisplay::StopProcess(int clearFilters) {
  if (m_state.load() != KEL_STATE_PENDING) {
    StopThread();
    m_state.store(KEL_STATE_COMPLETED);
    ClearAll(clearFilters);
  }
  return 1;
}

int KEL_MonDisplay::ClearAll(int clearFilters) {
  StopThread();
  if (m_state.load() == KEL_STATE_RUNNING) m_state.store(KEL_STATE_COMPLETED);
  tagKEL_MONITOR_CHANGE* record = nullptr;
  // Both queues hold pointers into the pool, so they are emptied before it is reset.
  while (m_free.GetData(&record, 0)) {
  }
  while (m_output.GetData(&record, 0)) {
  }
  {
    std::lock_guard<std::mutex> lock(m_poolLock);
    m_pool.Reset();
  }
  m_nextId.store(0);
  m_submitted.store(0);
  if (clearFilters) {
    m_filterActive = 0;
    m_filterType = 0xFFFFFFFFu;
    m_rules.ClearAll();
    for (int& on : m_typeFilter) on = 0;
    m_owners.clear();
  }
  return 1;
}

void KEL_MonDisplay::ReleaseStrings(tagKEL_MONITOR_CHANGE* record) {
  std::lock_guard<std::mutex> lock(m_poolLock);
  if (record->owner) m_pool.ReleaseBuffer(record->owner);
  if (record->name) m_pool.ReleaseBuffer(record->name);
  record->owner = nullptr;
  record->name = nullptr;
}

// The texts go back first: once the record is in the free queue, the thread may take it and fill
// it again.
int KEL_MonDisplay::ReleaseChange(tagKEL_MONITOR_CHANGE* record) {
  if (!record) return 0;
  ReleaseStrings(record);
  return m_free.PutData(record);
}

uint32_t KEL_MonDisplay::ThreadFunc() {
  for (;;) {
    int pending = 0;
    if (m_nextId.load() < StopId()) {
      ProcessChanges(kRound);
      pending = m_nextId.load() < StopId();
    }
    // With changes left this only polls the stop event. For 250 waiting changes and no filter,
    // rounds of 100, 100 and 50 follow each other while records are available, then the thread
    // sleeps.
    if (GetStopEvent()->Wait(pending ? 0 : kIdleWaitMs) == KEL_WAIT_SIGNALLED) break;
  }
  return 1;
}

int KEL_MonDisplay::Passes(const Item& item) const {
  // The record of lost changes passes every type filter: it speaks for all.
  if (m_filterType == KEL_MONDISP_FILTER_TYPE) {
    return item.kind == 5 || (item.kind < 5 && m_typeFilter[item.kind]);
  }
  if (m_filterType == KEL_MONDISP_FILTER_USER) {
    const std::string owner = item.hasOwner ? item.owner : std::string("Unknown");
    for (const std::string& name : m_owners) {
      if (name == owner) return 1;
    }
    return 0;
  }
  KEL_FileTask task;
  std::string full = item.dir;
  // Adds a separator only where it is missing: "/data" and "a.txt" give "/data/a.txt", "/" gives
  // "/a.txt".
  if (full.empty() || full.back() != '/') full += '/';
  full += item.name;
  task.SetFullName(full.c_str());
  task.SetFileName(item.name.c_str());
  task.SetDirName(item.dir.c_str());
  task.SetSize(item.size);
  task.ExtractFileExtension();  // capitalised, as the rules compare it
  return m_rules.Evaluate(&task, nullptr) == 1;
}

int KEL_MonDisplay::ProcessChanges(uint32_t n) {
  std::vector<Item> items;
  uint32_t firstId = 0;
  {
    // Copy the round out: trimming may free these records once the lock
    // is let go.
    KEL_MonReportLock lock(m_report);
    tagKEL_MONITOR_CHANGE* change = nullptr;
    if (!m_report->GetChangeById(m_nextId.load(), &firstId, &change) || !change) return 0;
    // The id found can be higher than the one asked for when the oldest changes were trimmed;
    // following then goes on from there.
    m_nextId.store(firstId);
    KEL_QuorPathHash* paths = m_report->GetPathHash();
    try {
      items.reserve(n);
      for (uint32_t id = firstId; change && items.size() < n; change = change->newer, ++id) {
        const char* dir = paths->GetPath(change->dirId);
        items.push_back(Item{id, change->kind, change->dirId, change->size,
                             change->name ? change->name : "", change->owner ? change->owner : "",
                             change->owner ? 1 : 0, dir ? dir : "", change->date, change->time,
                             1});
      }
    } catch (const std::bad_alloc&) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonDisplay: Cannot alloc %ld changes", static_cast<long>(n));
      return 0;
    }
  }
  if (m_filterActive) {
    for (Item& item : items) item.passes = Passes(item);
    // Mark the report's own records of those still there.
    KEL_MonReportLock lock(m_report);
    uint32_t id = 0;
    tagKEL_MONITOR_CHANGE* change = nullptr;
    if (m_report->GetChangeById(firstId, &id, &change)) {
      for (const Item& item : items) {
        if (!change) break;
        // If the round began at 500 and the report now begins at 520, items 500 to 519 are skipped
        // and item 520 meets the first record. From there both lists advance together, one id per
        // step.
        if (item.id < id) continue;  // trimmed meanwhile
        change->filterMark = item.passes ? 1 : 0;
        change = change->newer;
      }
    }
  }
  for (const Item& item : items) {
    if (item.passes) {
      tagKEL_MONITOR_CHANGE* record = nullptr;
      // The view has all records: this change is tried again next round.
      if (!m_free.GetData(&record, kRecordWaitMs)) return 1;
      // CopyChange has let go of the pool lock when it returns, so ReleaseChange can take it. A
      // failed copy leaves the next id alone and the change is tried again.
      if (!CopyChange(item, record)) {
        ReleaseChange(record);
        return 1;
      }
      m_output.PutData(record);
      ++m_submitted;
    }
    m_nextId.store(item.id + 1);
  }
  return 1;
}

// The caller holds the pool lock; taking it here again would deadlock.
char* KEL_MonDisplay::PoolString(const std::string& text) {
  const uint32_t length = static_cast<uint32_t>(text.size() + 1);
  auto* copy = static_cast<char*>(m_pool.AllocBuffer(length));
  if (!copy) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonDisplay::CopyChange: Cannot alloc %ld bytes of memory",
               static_cast<long>(length));
    return nullptr;
  }
  std::memcpy(copy, text.c_str(), length);
  return copy;
}

int KEL_MonDisplay::CopyChange(const Item& item, tagKEL_MONITOR_CHANGE* record) {
  record->kind = item.kind;
  record->dirId = item.dirId;
  record->size = item.size;
  record->date = item.date;
  record->date.dayOfWeek = 0;
  record->time = item.time;
  record->filterMark = 0;
  // The report's links are valid only under its lock, so the copy carries none.
  record->newer = nullptr;
  record->older = nullptr;
  std::lock_guard<std::mutex> lock(m_poolLock);
  record->name = PoolString(item.name);
  // Cleared before the first return, so that releasing a half-filled record finds either a valid
  // text or null.
  record->owner = nullptr;
  if (!record->name) return 0;
  if (item.hasOwner) {
    record->owner = PoolString(item.owner);
    if (!record->owner) return 0;
  }
  return 1;
}
