#pragma once
// The category workers of the duplicate results window: the classifier
// sorts every file of every set into categories (extension, size, age of
// access, modification or creation, owner from the report's owner totals,
// or the top-level groups of the default classification plug-in); the
// filter marks each set that holds a file matching a rule list.
//
// A walk that is asked to stop ends as finished with what it gathered.
//
// Threads: see KEL_CategoryTable.h. The report and the rule list are
// borrowed and must not change while a worker runs.

#include <cstdint>
#include <functional>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsOperation.h"
#include "gui/categories/KEL_CategoryRules.h"
#include "gui/categories/KEL_CategoryTable.h"

class KEL_ConfigObj;
class KEL_DupFile;
class KEL_DupReport;
class KEL_FileTask;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SearchRuleList;

enum : int {
  KEL_DUPCAT_EXTENSION = 0,
  KEL_DUPCAT_SIZE = 1,
  KEL_DUPCAT_ACCESSED = 2,
  KEL_DUPCAT_MODIFIED = 3,
  KEL_DUPCAT_CREATED = 4,
  KEL_DUPCAT_OWNER = 5,
  KEL_DUPCAT_PLUGIN = 6,
};

class KEL_DupClassifier : public KEL_CategoryWorker {
 public:
  KEL_DupClassifier(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object);
  ~KEL_DupClassifier() override;

  // Stops a run, resets and classifies the report by `mode`. 1 started; 0
  // when the thread cannot start. A mode above 6 makes nothing and finishes.
  int Classify(KEL_DupReport* report, int mode);
  // Stops a run; empties the table. 0 when the pool cannot be made ready.
  int Reset();

  // Tests only: every run's thread calls `gate` before it walks (a test
  // holds a run there to see the window while it classifies). An empty
  // gate removes it.
  static void SetRunGateForTest(std::function<void()> gate);

  // Read these only after the state was 1 or 0, and before the next run.
  int GetMode() const { return m_mode; }
  uint32_t GetFileCount() const { return m_files; }
  uint64_t GetTotalSpace() const { return m_space; }
  KEL_CategoryTable* GetCategories() { return &m_table; }
  KEL_CategoryHash* GetCategoryTable() { return m_table.GetTable(); }

 protected:
  uint32_t ThreadFunc() override;

 private:
  int DoClassify();
  int ClassifyOwners();
  int ClassifyByPlugin();
  int LoadPlugin();

  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  KEL_ConfigObj* m_object;
  KEL_DupReport* m_report = nullptr;
  int m_mode = -1;
  uint32_t m_files = 0;
  uint64_t m_space = 0;
  tagKEL_DATE m_today{};
  KEL_ClsModule m_module;
  KEL_ClsOperation m_operation;
  KEL_CategoryTable m_table;
};

class KEL_DupFilter : public KEL_CategoryWorker {
 public:
  KEL_DupFilter(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object);
  ~KEL_DupFilter() override;

  // Stops a run and marks the report's sets against `rules` (borrowed,
  // initialised by the caller). 1 started; 0 when the thread cannot start.
  int SetFilter(KEL_DupReport* report, KEL_SearchRuleList* rules);
  int Reset();

  // Read these only after the filter has ended.
  uint32_t GetMatchingSets() const { return m_sets; }
  uint64_t GetLargestWastedSpace() const { return m_largest; }

 protected:
  uint32_t ThreadFunc() override;

 private:
  // Marks the file when it matches (filling `task` from it); 1 when it does.
  int EvaluateFile(KEL_DupFile* file, KEL_FileTask* task);

  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  KEL_ConfigObj* m_object;
  KEL_DupReport* m_report = nullptr;
  KEL_SearchRuleList* m_rules = nullptr;
  uint32_t m_sets = 0;
  uint64_t m_largest = 0;
};

// Fills a scan task from a duplicate file: paths from the report's path
// table, name, extension, size and dates; the owner only when `owner` is
// given.
void KEL_DupFillTask(KEL_DupReport* report, const KEL_DupFile* file, const char* owner,
                     KEL_FileTask* task);
