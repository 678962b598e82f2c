#pragma once
// The category workers of the disk-space results window: the classifier
// sorts every file below a folder of the size tree into categories (by
// extension, size band, age of access, modification or creation, owner, or
// the top groups of the default classification plug-in); the filter
// evaluates a rule list on every file below a folder, marks the matches and
// gives each folder the totals of the matching files of its subtree.
//
// Threads: see KEL_CategoryTable.h. State, progress, the two counters and
// the mode are atomics the window may read while a run goes on; the table
// and the tree's filter fields only after the state left 11 and Stop
// joined the thread. Nothing may change the tree while a worker walks it:
// the window stops the worker before it sorts or removes items.

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsOperation.h"
#include "gui/categories/KEL_CategoryTable.h"

class KEL_ClsResultsModule;
class KEL_ConfigObj;
class KEL_FileTask;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SearchRuleList;
class KEL_SizeReport;
class KEL_SizeTree;
class KEL_UserList;
struct tagKEL_SIZE_LIST_ITEM;

enum : int {
  KEL_SIZECAT_EXTENSION = 0,
  KEL_SIZECAT_SIZE = 1,
  KEL_SIZECAT_ACCESSED = 2,
  KEL_SIZECAT_MODIFIED = 3,
  KEL_SIZECAT_CREATED = 4,
  KEL_SIZECAT_OWNER = 5,
  KEL_SIZECAT_PLUGIN = 6,
};

// What both workers share: the branch, its owners and its walk.
class KEL_SizeTreeWorker : public KEL_CategoryWorker {
 public:
  KEL_SizeTreeWorker(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object)
      : m_config(config), m_user(user), m_object(object) {}

  uint32_t GetProcessedFiles() const { return m_files.load(std::memory_order_relaxed); }
  uint64_t GetProcessedSpace() const { return m_space.load(std::memory_order_relaxed); }
  uint32_t GetTotalFiles() const { return m_totalFiles; }

 protected:
  void SetBranch(KEL_SizeReport* report, KEL_SizeTree* branch);
  void ClearCounters() {
    m_totalFiles = 0;
    m_files.store(0, std::memory_order_relaxed);
    m_space.store(0, std::memory_order_relaxed);
  }
  // Indexes the owners by id; once per run, on the worker's thread.
  void IndexOwners();
  // The owner's name, "Unknown" when the report has no such id.
  const char* OwnerName(uint32_t ownerId) const;
  // Folder path + "/" + name; 0 when it does not fit.
  static int JoinPath(const char* dir, const char* name, char* buffer, size_t length);
  // Fills `task` with what the rules read of one file.
  void FillTask(KEL_SizeTree* node, const char* dir, const tagKEL_SIZE_LIST_ITEM* item,
                KEL_FileTask* task) const;
  void Done(uint64_t size) {
    const uint32_t files = m_files.load(std::memory_order_relaxed) + 1;
    m_files.store(files, std::memory_order_relaxed);
    m_space.store(m_space.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
    SetProgress(files, m_totalFiles);
  }

  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  KEL_ConfigObj* m_object;
  KEL_UserList* m_owners = nullptr;
  KEL_SizeTree* m_branch = nullptr;
  uint32_t m_totalFiles = 0;
  std::unordered_map<uint32_t, const char*> m_ownerIndex;

 private:
  std::atomic<uint32_t> m_files{0};
  std::atomic<uint64_t> m_space{0};
};

class KEL_SizeClassifier : public KEL_SizeTreeWorker {
 public:
  KEL_SizeClassifier(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object);
  ~KEL_SizeClassifier() override;

  // Stops a run, empties the table and classifies the files below `branch`
  // by `mode`. 1 started; 0 when the thread cannot start (state failed). A
  // mode above 6 makes no category and finishes.
  int ClassifySizeTree(KEL_SizeReport* report, KEL_SizeTree* branch, int mode);
  // Stops a run; empties the table; idle, counters 0. 0 when the pool cannot
  // be made ready (counters kept).
  int ClearAll();
  int StopProcess() { return Stop(); }

  // The mode of the last run, -1 before the first.
  int GetMode() const { return m_mode.load(std::memory_order_relaxed); }
  // Read only after the state was 1 or 0 and StopProcess returned.
  KEL_CategoryTable* GetCategories() { return &m_table; }
  KEL_CategoryHash* GetCategoryTable() { return m_table.GetTable(); }

 protected:
  uint32_t ThreadFunc() override;

 private:
  int Walk(KEL_SizeTree* node);
  int DoFile(KEL_SizeTree* node, const tagKEL_SIZE_LIST_ITEM* item);
  int ClassifyByPlugin();
  int WalkPlugin(KEL_SizeTree* node, KEL_ClsResultsModule* results, KEL_FileTask* task);
  int LoadPlugin();

  std::atomic<int> m_mode{-1};
  tagKEL_DATE m_today{};
  KEL_ClsModule m_module;
  KEL_ClsOperation m_operation;
  KEL_CategoryTable m_table;
};

class KEL_SizeFilter : public KEL_SizeTreeWorker {
 public:
  KEL_SizeFilter(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object);
  ~KEL_SizeFilter() override;

  // Stops a run and filters the files below `branch` with `rules`
  // (borrowed, initialised by the caller). 1 started; 0 when the thread
  // cannot start (state failed).
  int SetFilter(KEL_SizeReport* report, KEL_SizeTree* branch, KEL_SearchRuleList* rules);
  int ClearAll();
  int StopProcess() { return Stop(); }

 protected:
  uint32_t ThreadFunc() override;

 private:
  int Walk(KEL_SizeTree* node);

  KEL_SearchRuleList* m_rules = nullptr;
  std::unique_ptr<KEL_FileTask> m_task;  // while the walk runs
};
