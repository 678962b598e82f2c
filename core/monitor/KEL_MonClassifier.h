#pragma once
// Sorts the changes of a change report into named categories on a thread of
// its own, in batches of 1000, and keeps following the report while the
// monitor adds changes. A category counts its changes and sums their sizes.
// The live monitor window starts it with a category mode and lists the
// category table; the reporter lists the categories in exports.
//
// Modes: 0 extension ("TXT Files", "NOEXT Files"), 1 change type, 2 owner,
// 3 size band, 4 the groups of the installed "Default File Classification
// Plugin" (only changes in at least one class are counted).
//
// Locking: the report may still be growing and the run trims its oldest
// changes under the report's lock (KEL_MonReport::GetReady). Each batch is
// copied out under that lock, classified outside it (the plug-in's rules
// may open files), and counted into the category table under it again. So
// the category table changes only while the report's lock is held: a
// reader on another thread (a window, an export) holds the same lock while
// it walks the table. ClearAll and StartProcess run on the owner's thread
// and clear the table under the lock too.
//
// Threads: the owner calls StartProcess, StopProcess, ClearAll and Init
// (never at the same time); the counters are atomics for any thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/classify/libcls.h"
#include "platform/containers/KEL_NameHashTable.h"
#include "platform/mem/KEL_MemPool1.h"
#include "platform/sync/KEL_ThreadObj.h"
#include "platform/time/KEL_Clock.h"

class KEL_ConfigObj;
class KEL_MonReport;
class KEL_QuorConfig;
class KEL_QuorConfigUser;

enum : uint32_t {
  KEL_MONCLS_EXTENSION = 0,
  KEL_MONCLS_CHANGE_TYPE = 1,
  KEL_MONCLS_USER = 2,
  KEL_MONCLS_SIZE = 3,
  KEL_MONCLS_PLUGIN = 4,
};

inline constexpr const char* KEL_MONCLS_PLUGIN_NAME = "Default File Classification Plugin";

class KEL_MonClassifier : public KEL_ThreadObj {
 public:
  // None of the three is owned; any may be none (mode 4 needs the user
  // configuration's plug-in list).
  KEL_MonClassifier(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* params);
  ~KEL_MonClassifier() override;
  KEL_MonClassifier(const KEL_MonClassifier&) = delete;
  KEL_MonClassifier& operator=(const KEL_MonClassifier&) = delete;

  // Date = today, then ClearAll.
  int Init();
  // Stops a running classifier, empties the results module, the category
  // table and the pool; idle, counters and next id 0. 0 when the pool
  // cannot be made ready again.
  int ClearAll();
  // Starts again from the report's oldest change in `mode`. The report is
  // borrowed and must outlive the run (a window holds its task); the
  // previous one is no longer used, not even to clear the table. 0 when
  // the thread cannot start.
  int StartProcess(KEL_MonReport* report, uint32_t mode);
  // Unless idle, stops the thread; idle. 1.
  int StopProcess();

  // 10 idle, 11 running, 1 ended, 0 failed (mode 4 without its plug-in).
  uint32_t GetProcessStatus() const { return m_state.load(); }
  uint32_t GetClsMode() const { return m_mode.load(); }
  // The id of the next change to classify.
  uint32_t GetLastStopId() const { return m_nextId.load(); }
  // Batches classified.
  uint32_t GetUpdateId() const { return m_batches.load(); }
  uint32_t GetTotalFiles() const { return m_files.load(); }
  uint64_t GetTotalSpace() const { return m_space.load(); }
  const tagKEL_DATE& GetDate() const { return m_date; }
  KEL_ClsModule* GetModule() { return &m_module; }
  KEL_ClsOperation* GetClsOperation() { return &m_options; }
  KEL_ClsResultsModule* GetResultsModule() { return &m_results; }
  // Read it under the classified report's lock (see above).
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* GetCatHash() { return &m_categories; }

 protected:
  uint32_t ThreadFunc() override;

 private:
  // What a batch needs of one change, copied under the report's lock.
  struct Item {
    uint32_t kind;
    uint32_t isDir;
    uint64_t size;
    std::string name;
    std::string owner;  // empty: none
    std::string dir;
    // Categories the change falls into (mode 4: one per group; else one).
    std::vector<std::string> categories;
  };

  int DoClassify();
  int InitModule();
  // The report's stop id, read under its lock.
  uint32_t StopId();
  // One batch of up to `n` changes from next id on; 0 when none is there.
  int ClassifyChanges(uint32_t n);
  // Mode 4: the groups of the change's classes, through the results module.
  int ClassifyByPlugin(Item* item);
  int UpdateCategory(const std::string& name, const Item& item, int keepPath);
  void ClearCategories();
  char* PoolString(const std::string& text);

  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  KEL_ConfigObj* m_params;
  std::atomic<uint32_t> m_state{10};
  std::atomic<uint32_t> m_mode{0xFFFFFFFFu};
  KEL_MonReport* m_report = nullptr;  // borrowed; set while idle
  std::atomic<uint32_t> m_nextId{0};
  std::atomic<uint32_t> m_batches{0};
  std::atomic<uint32_t> m_files{0};
  std::atomic<uint64_t> m_space{0};
  KEL_ClsModule m_module;
  KEL_ClsOperation m_options;
  KEL_ClsResultsModule m_results;
  // The categories, their records and texts: changed under the report's
  // lock (see above).
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*> m_categories;
  KEL_MemPool1 m_pool;
  tagKEL_DATE m_date{};
};
