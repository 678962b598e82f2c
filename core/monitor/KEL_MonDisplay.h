#pragma once
// Feeds a live view with the changes of a change report: a thread of its
// own follows the report by change id, optionally filters each change
// (change type, owner, or a rule list standing for extension, size or
// plug-in categories), copies each passing change into a record of its own
// and puts it into the output queue; the view takes records from there and
// gives each back with ReleaseChange. Only 64 records circulate, so the
// view's pace bounds the thread and its memory. Filtering also sets the
// report's own filter marks, which lets exports write only those changes.
//
// Locking: the run may trim the report's oldest changes while the thread
// follows it, under the report's lock (KEL_MonReport::GetReady). Each round
// copies its changes out under that lock, judges them outside it (rules
// may open files), and sets the filter marks under it again; the records
// handed to the view never point into the report.
//
// Threads: the owner (the view) calls StartProcess, StopProcess and
// ClearAll, never at the same time, and fills the filters only while the
// display is stopped; any thread may take from the output queue and call
// ReleaseChange. Records the view still holds become invalid at ClearAll
// (and so at StopProcess and every start): the view empties its list
// first.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/monitor/KEL_MonReport.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "platform/containers/KEL_DataQueue.h"
#include "platform/mem/KEL_MemPool3.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_ConfigObj;
class KEL_QuorConfig;
class KEL_QuorConfigUser;

enum : uint32_t {
  KEL_MONDISP_FILTER_TYPE = 1,
  KEL_MONDISP_FILTER_USER = 2,
  KEL_MONDISP_FILTER_RULES = 3,  // any value but 1 and 2
};

// Records circulating between the thread and the view.
inline constexpr uint32_t KEL_MONDISP_RECORDS = 64;

class KEL_MonDisplay : public KEL_ThreadObj {
 public:
  using Queue = KEL_DataQueue<tagKEL_MONITOR_CHANGE*>;

  // None of the three is owned; they initialise the rule filter.
  KEL_MonDisplay(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* params);
  ~KEL_MonDisplay() override;
  KEL_MonDisplay(const KEL_MonDisplay&) = delete;
  KEL_MonDisplay& operator=(const KEL_MonDisplay&) = delete;

  // Starts following `report` (borrowed; it must outlive the display's use
  // of it, as a window's task reference ensures) from its oldest change.
  // With filtering on and a filter type other than 1 and 2 the rule filter
  // must hold a rule and initialise. 0 when it does not, when the records
  // cannot be made ("Cannot alloc %ld bytes of memory") or no thread starts.
  int StartProcess(KEL_MonReport* report, int filterActive, uint32_t filterType);
  // Unless idle: stops the thread, state 1, ClearAll(clearFilters). 1.
  int StopProcess(int clearFilters);
  // Stops the thread, empties both queues, returns every record and string
  // to the pool; next id and submitted 0. A non-zero argument also clears
  // the filters (off, type -1, no rule, type switches 0, no owner). 1.
  int ClearAll(int clearFilters);
  // Gives a record taken from the output queue back. 1 (0 for none).
  int ReleaseChange(tagKEL_MONITOR_CHANGE* record);

  // 10 idle, 11 running, 1 stopped.
  uint32_t GetProcessStatus() const { return m_state.load(); }
  void SetProcessStatus(uint32_t state) { m_state.store(state); }
  Queue* GetOutputQueue() { return &m_output; }
  uint32_t GetLastStopId() const { return m_nextId.load(); }
  uint32_t GetSubmittedChanges() const { return m_submitted.load(); }
  int GetClsFilterActive() const { return m_filterActive; }
  uint32_t GetClsFilterType() const { return m_filterType; }
  KEL_SearchRuleList* GetClsFilter() { return &m_rules; }
  // Five switches, one per change kind 0 to 4.
  int* GetClsTypeFilter() { return m_typeFilter; }
  // Accepted owners, compared exactly; "Unknown" stands for no owner.
  std::vector<std::string>* GetClsUserFilter() { return &m_owners; }

 protected:
  uint32_t ThreadFunc() override;

 private:
  struct Item {
    uint32_t id;
    uint32_t kind;
    uint32_t dirId;
    uint64_t size;
    std::string name;
    std::string owner;
    int hasOwner;
    std::string dir;
    tagKEL_DATE date;
    tagKEL_TIME time;
    int passes;
  };

  void StopThread();
  uint32_t StopId();
  // One round of up to `n` changes from next id on.
  int ProcessChanges(uint32_t n);
  int Passes(const Item& item) const;
  int CopyChange(const Item& item, tagKEL_MONITOR_CHANGE* record);
  char* PoolString(const std::string& text);
  void ReleaseStrings(tagKEL_MONITOR_CHANGE* record);

  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  KEL_ConfigObj* m_params;
  std::atomic<uint32_t> m_state{10};
  std::mutex m_poolLock;  // guards m_pool (the thread copies, the view releases)
  KEL_MemPool3 m_pool;
  KEL_MonReport* m_report = nullptr;  // borrowed
  Queue m_free{2 * KEL_MONDISP_RECORDS};
  Queue m_output{2 * KEL_MONDISP_RECORDS};
  std::atomic<uint32_t> m_nextId{0};
  std::atomic<uint32_t> m_submitted{0};
  // The filters: set by the owner while the thread is stopped.
  int m_filterActive = 0;
  uint32_t m_filterType = 0xFFFFFFFFu;
  KEL_SearchRuleList m_rules;
  int m_typeFilter[5] = {0, 0, 0, 0, 0};
  std::vector<std::string> m_owners;
};
