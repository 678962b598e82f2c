/*
 * Runs one analysis of stored reports on a worker thread and publishes its outcome through an
 * atomic state. A start records mode and type, marks the object running and launches the thread,
 * which loads the report lists, builds their summaries and drops those without results. The state
 * is stored last, with release order, so a caller that reads a final state through
 * GetProcessStatus also sees the finished lists. Stopping is cooperative: the worker polls the
 * stop event between lists and once more at the end.
 */
#include "core/reportdb/KEL_SqlAnalyzer.h"

#include <algorithm>
#include <new>

#include "core/base/KEL_ProcessState.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"

namespace {
constexpr const char* kSourceName = "KEL_SqlAnalyzer";
}

KEL_SqlAnalyzer::KEL_SqlAnalyzer(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                                 KEL_SqlManager* manager)
    : m_config(config), m_user(user), m_manager(manager) {}

KEL_SqlAnalyzer::~KEL_SqlAnalyzer() {
  // The thread has to be gone before the members are destroyed, as it works on the lists. StopAll
  // acts only in the running state, so the direct Unlock also covers a thread that has already
  // stored its final state.
  StopAll();
  Unlock(kSourceName);
  ClearOpList();
}

std::string KEL_SqlAnalyzer::GetStatusString() {
  std::lock_guard<std::mutex> lock(m_textLock);
  // Returns a copy made under the lock, so the worker can replace the text while the caller still
  // uses its own.
  return m_status;
}

void KEL_SqlAnalyzer::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_status = text ? text : "";
}

// A zero timeout makes this a poll that does not block the worker.
int KEL_SqlAnalyzer::IsStopRequested() { return GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED; }

int KEL_SqlAnalyzer::AnalyzeHosts(uint32_t type) { return StartProcess(KEL_SQL_ANALYZE_HOSTS, type); }

int KEL_SqlAnalyzer::AnalyzeUsers(uint32_t type) { return StartProcess(KEL_SQL_ANALYZE_USERS, type); }

int KEL_SqlAnalyzer::StartProcess(uint32_t mode, uint32_t type) {
  // Both outcomes leave the pending state for good, so a finished or failed object refuses another
  // start as well.
  if (m_state.load() != KEL_STATE_PENDING) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlAnalyzer::StartExport: already running.");
    return 0;
  }
  m_mode = mode;
  m_type = type;
  SetStatusString("Analysis In Progress, Please Wait ...");
  // Mode, type and state must be set before the thread starts; storing the running state
  // afterwards could overwrite the result of a thread that finished quickly.
  m_state.store(KEL_STATE_RUNNING);
  if (Lock()) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start process thread");
  SetStatusString("Error");
  m_state.store(KEL_STATE_FAILED);
  return 0;
}

int KEL_SqlAnalyzer::StopAll() {
  if (m_state.load() == KEL_STATE_RUNNING) Unlock(kSourceName);
  return 1;
}

uint32_t KEL_SqlAnalyzer::ThreadFunc() {
  SetStatusString("Analysis In Progress, Please Wait ...");
  int ok = 0;
  if (m_mode == KEL_SQL_ANALYZE_HOSTS || m_mode == KEL_SQL_ANALYZE_USERS) {
    // The last test turns a stop that arrived during the final list into a failure, even though
    // the summaries were built.
    ok = m_manager && DoAnalyze(m_mode == KEL_SQL_ANALYZE_USERS) && !IsStopRequested();
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlAnalyzer::ThreadFunc: unsupported process mode - %ld",
               static_cast<long>(m_mode));
  }
  if (ok) {
    m_progress.store(100);
    SetStatusString("Analysis Successfully Completed");
    // Progress and text come before this store, so whoever sees the final state does not find the
    // old ones with it.
    m_state.store(KEL_STATE_COMPLETED, std::memory_order_release);
    return 1;
  }
  SetStatusString("Operation Failed");
  m_progress.store(0);
  m_state.store(KEL_STATE_FAILED, std::memory_order_release);
  return 0;
}

void KEL_SqlAnalyzer::ClearOpList() { m_lists.clear(); }

std::unique_ptr<KEL_SqlReportListEx> KEL_SqlAnalyzer::LoadList(uint32_t type) {
  auto list = std::unique_ptr<KEL_SqlReportListEx>(new (std::nothrow)
                                                       KEL_SqlReportListEx(m_config, m_user, type));
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create report list object");
    return nullptr;
  }
  // Complete reports only: an unfinished row may have part of its tables.
  if (!list->Load(m_manager, type, 1, 0)) return nullptr;
  return list;
}

int KEL_SqlAnalyzer::DoLoadReports(uint32_t type) {
  std::unique_ptr<KEL_SqlReportListEx> list = LoadList(type);
  if (!list) return 0;
  // Added only after a successful load, so m_lists holds no empty pointers.
  m_lists.emplace_back(type, std::move(list));
  return 1;
}

int KEL_SqlAnalyzer::DoAnalyze(int users) {
  m_totalReports = 0;
  ClearOpList();
  if (m_type == KEL_SQL_ANY) {
    for (uint32_t type : {KEL_SQL_REPORT_CLASSIFICATION, KEL_SQL_REPORT_DISK_SPACE,
                          KEL_SQL_REPORT_DUPLICATES})
      if (!DoLoadReports(type)) return 0;
  } else if (!DoLoadReports(m_type)) {
    return 0;
  }
  // Counted before lists are dropped: with 10, 5 and 2 reports the total stays 17 even if the last
  // list is removed below.
  for (const auto& entry : m_lists) m_totalReports += static_cast<uint32_t>(entry.second->GetCount());
  // erase() returns the following entry, so the iterator advances only when the list is kept.
  // Dropping all lists still ends in success.
  for (auto it = m_lists.begin(); it != m_lists.end();) {
    if (IsStopRequested()) return 0;
    KEL_SqlReportListEx* list = it->second.get();
    const int ok = users ? list->AnalyzeUsers(this) : list->AnalyzeHosts(this);
    const bool empty = users ? list->GetUsers().empty() : list->GetHosts().empty();
    if (!ok || empty)
      it = m_lists.erase(it);
    else
      ++it;
  }
  return 1;
}

int KEL_SqlAnalyzer::GetInputList(uint32_t type, const KEL_SqlReportListEx::Inputs** inputs) const {
  for (const auto& entry : m_lists) {
    if (entry.first != type) continue;
    // The pointer refers into a list owned by m_lists and is valid only while that list stays
    // there.
    if (inputs) *inputs = &entry.second->GetInputList();
    return 1;
  }
  return 0;
}

uint32_t KEL_SqlAnalyzer::GetMaxHostCount() const {
  size_t most = 0;
  // The largest single list counts, not the sum: 3, 5 and 2 hosts give 5, and no lists give 0.
  for (const auto& entry : m_lists) most = std::max(most, entry.second->GetHosts().size());
  return static_cast<uint32_t>(most);
}

uint32_t KEL_SqlAnalyzer::GetMaxUserCount() const {
  size_t most = 0;
  for (const auto& entry : m_lists) most = std::max(most, entry.second->GetUsers().size());
  return static_cast<uint32_t>(most);
}
