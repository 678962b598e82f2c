#pragma once
// Summarises the stored reports for the hosts and owners window: on a
// thread of its own it loads the rows of "reports" per type into
// KEL_SqlReportListEx lists and builds their host summaries (AnalyzeHosts)
// or host and owner summaries (AnalyzeUsers).
//
// Type KEL_SQL_ANY analyses 203, 202 and 201 in that order. A type whose
// rows cannot be loaded fails the analysis (status 0, the lists loaded so
// far kept); a list whose summaries fail or that ends without hosts (or,
// for owners, without owners) is dropped and the analysis goes on.
//
// States: 10 idle, 11 running, 1 completed, 0 failed. One analysis per
// object: a second start is refused.
//
// Threads: the window starts, polls, stops and destroys; the worker writes
// progress, status and status text (readable from any thread) and the
// lists, which the window reads only once the status has left 11. The
// manager is borrowed and must stay connected and unused by others while
// the thread runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/base/KEL_ProgressObj.h"
#include "core/reportdb/KEL_SqlReportListEx.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SqlManager;

enum : uint32_t {
  KEL_SQL_ANALYZE_USERS = 0,
  KEL_SQL_ANALYZE_HOSTS = 1,
};

class KEL_SqlAnalyzer : public KEL_ProgressObj, public KEL_ThreadObj {
 public:
  using Lists = std::vector<std::pair<uint32_t, std::unique_ptr<KEL_SqlReportListEx>>>;

  KEL_SqlAnalyzer(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_SqlManager* manager);
  ~KEL_SqlAnalyzer() override;

  // --- progress interface
  uint32_t GetProgress() override { return m_progress.load(); }
  uint32_t GetProcessStatus() override { return m_state.load(std::memory_order_acquire); }
  std::string GetStatusString() override;
  void Destroy() override { delete this; }

  // Start an analysis of `type` (201, 202, 203 or KEL_SQL_ANY). 1 when the
  // thread runs; 0 "KEL_SqlAnalyzer::StartExport: already running." or
  // "Cannot start process thread".
  int AnalyzeHosts(uint32_t type);
  int AnalyzeUsers(uint32_t type);
  // Stops a running analysis and waits for it. 1.
  int StopAll();

  const Lists& GetOpList() const { return m_lists; }
  // The input list of the report list of `type`; 1 when there is one.
  int GetInputList(uint32_t type, const KEL_SqlReportListEx::Inputs** inputs) const;
  uint32_t GetMaxHostCount() const;
  uint32_t GetMaxUserCount() const;
  uint32_t GetTotalReports() const { return m_totalReports; }

  // --- what the summaries report back (the worker thread)
  KEL_SqlManager* GetSqlManager() const { return m_manager; }
  void SetProgress(uint32_t percent) { m_progress.store(percent > 100 ? 100 : percent); }
  void SetProcessStatus(uint32_t state) { m_state.store(state, std::memory_order_release); }
  void SetStatusString(const char* text);
  // 1 once a stop was asked for.
  int IsStopRequested();

 protected:
  uint32_t ThreadFunc() override;
  int StartProcess(uint32_t mode, uint32_t type);
  // The whole analysis of the thread: every type of m_type.
  int DoAnalyze(int users);
  int DoLoadReports(uint32_t type);
  // A list of `type` with its rows loaded; none when it cannot be made or
  // loaded (reported).
  std::unique_ptr<KEL_SqlReportListEx> LoadList(uint32_t type);
  void ClearOpList();

 private:
  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  KEL_SqlManager* m_manager;  // borrowed
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_state{10};
  mutable std::mutex m_textLock;  // guards m_status
  std::string m_status;
  uint32_t m_mode = 0xFFFFFFFFu;
  uint32_t m_type = 0xFFFFFFFFu;
  uint32_t m_totalReports = 0;
  Lists m_lists;
};
