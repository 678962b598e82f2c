#pragma once
// The category workers of the classification results window: the
// classifier sorts the files of a scope (the whole report, a group with its
// subgroups, or one class) into categories by size, age of access,
// modification or creation, owner or extension; the filter evaluates a
// rule list on every file of a scope, marks the matches and sums the
// filtered totals of every class and group of the scope.
//
// Threads: see KEL_CategoryTable.h. The report, its tree and the rule list
// are borrowed and must not change while a worker runs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "gui/categories/KEL_CategoryTable.h"
#include "gui/categories/KEL_FilterSnapshot.h"

class KEL_ClsReport;
class KEL_ClsResultsClass;
class KEL_ClsResultsGroup;
class KEL_ClsResultsModule;
class KEL_ConfigObj;
class KEL_FileTask;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorPathHash;
class KEL_SearchRuleList;
class KEL_UserList;
struct tagKEL_QUOR_FILE_EX;

enum : int {
  KEL_CLSCAT_SIZE = 0,
  KEL_CLSCAT_ACCESSED = 1,
  KEL_CLSCAT_MODIFIED = 2,
  KEL_CLSCAT_CREATED = 3,
  KEL_CLSCAT_OWNER = 4,
  KEL_CLSCAT_EXTENSION = 5,
};

// What the two classification workers share: the scope and its walk.
class KEL_ClsScopeWorker : public KEL_CategoryWorker {
 public:
  KEL_ClsScopeWorker(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object)
      : m_config(config), m_user(user), m_object(object) {}

  uint32_t GetProcessedFiles() const { return m_files; }
  uint64_t GetProcessedSpace() const { return m_space; }

 protected:
  // Takes the report's tables and the scope; total files of the scope.
  void SetScope(KEL_ClsReport* report, KEL_ClsResultsGroup* group, KEL_ClsResultsClass* cls);
  // Walks the scope (groups: subgroups first, then classes). 0 when a file
  // step failed or a stop was asked.
  int WalkScope();
  virtual int BeginGroup(KEL_ClsResultsGroup*) { return 1; }
  virtual void EndGroup(KEL_ClsResultsGroup*) {}
  virtual void BeginClass(KEL_ClsResultsClass*) {}
  virtual int DoFile(KEL_ClsResultsClass* cls, tagKEL_QUOR_FILE_EX* file) = 0;
  // `parent`: the group the class was reached through; none at class scope.
  virtual void EndClass(KEL_ClsResultsClass*, KEL_ClsResultsGroup* /*parent*/) {}
  // Counts one file done for the progress.
  void Done(uint64_t size) {
    ++m_files;
    m_space += size;
    SetProgress(m_files, m_totalFiles);
  }
  // The owner's name, "Unknown" when the owner list has no such id.
  const char* OwnerName(uint32_t ownerId) const;
  // Directory path + "/" + name; 0 when it does not fit.
  int FullPath(const tagKEL_QUOR_FILE_EX* file, char* buffer, size_t length) const;

  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  KEL_ConfigObj* m_object;
  KEL_UserList* m_owners = nullptr;
  KEL_QuorPathHash* m_paths = nullptr;
  KEL_ClsResultsModule* m_module = nullptr;
  KEL_ClsResultsGroup* m_group = nullptr;
  KEL_ClsResultsClass* m_class = nullptr;
  uint32_t m_totalFiles = 0;
  uint32_t m_files = 0;
  uint64_t m_space = 0;

 private:
  int WalkGroup(KEL_ClsResultsGroup* group);
  int WalkClass(KEL_ClsResultsClass* cls, KEL_ClsResultsGroup* parent);
};

class KEL_ClsClassifier : public KEL_ClsScopeWorker {
 public:
  KEL_ClsClassifier(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object);
  ~KEL_ClsClassifier() override;

  // Stops a run, resets, and classifies the scope (no group and no class:
  // the whole report) by `mode`. 1 started; 0 when the thread cannot start
  // (state failed). A mode above 5 makes no category and finishes.
  int ClassifySizeTree(KEL_ClsReport* report, KEL_ClsResultsGroup* group, KEL_ClsResultsClass* cls,
                       int mode);
  // Stops a run; empties the table. 0 when the pool cannot be made ready.
  int Reset();

  // Tests only: every run's thread calls `gate` before it walks (a test
  // holds a run there to see the window while it classifies). Set it
  // before the first run of the process; it stays.
  static void SetRunGateForTest(std::function<void()> gate);

  // Read these only after the state was 1 or 0, and before the next run.
  int GetMode() const { return m_mode; }
  KEL_CategoryTable* GetCategories() { return &m_table; }
  KEL_CategoryHash* GetCategoryTable() { return m_table.GetTable(); }

 protected:
  uint32_t ThreadFunc() override;
  int DoFile(KEL_ClsResultsClass* cls, tagKEL_QUOR_FILE_EX* file) override;

 private:
  int m_mode = -1;
  tagKEL_DATE m_today{};
  KEL_CategoryTable m_table;
};

class KEL_ClsFilter : public KEL_ClsScopeWorker {
 public:
  KEL_ClsFilter(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object);
  ~KEL_ClsFilter() override;

  // Stops a run and filters the scope with `rules` (borrowed, initialised
  // by the caller). 1 started; 0 when the thread cannot start.
  int SetClsFilter(KEL_ClsReport* report, KEL_ClsResultsGroup* group, KEL_ClsResultsClass* cls,
                   KEL_SearchRuleList* rules);
  int Reset() { return Stop(); }

 protected:
  uint32_t ThreadFunc() override;
  int BeginGroup(KEL_ClsResultsGroup* group) override;
  void EndGroup(KEL_ClsResultsGroup* group) override;
  void BeginClass(KEL_ClsResultsClass* cls) override;
  void EndClass(KEL_ClsResultsClass* cls, KEL_ClsResultsGroup* parent) override;
  int DoFile(KEL_ClsResultsClass* cls, tagKEL_QUOR_FILE_EX* file) override;

 private:
  KEL_SearchRuleList* m_rules = nullptr;
  std::unique_ptr<KEL_FileTask> m_task;  // while the walk runs
};

// What a filter run over a scope overwrites (file marks, the filtered
// totals of its classes and groups, and of the module for the whole
// report), kept so a cancelled run can be undone. Saved and restored in the
// GUI thread while no worker walks the scope; the scope must not change in
// between.
class KEL_ClsFilterSnapshot : public KEL_ClsScopeWorker {
 public:
  KEL_ClsFilterSnapshot() : KEL_ClsScopeWorker(nullptr, nullptr, nullptr) {}

  void Save(KEL_ClsReport* report, KEL_ClsResultsGroup* group, KEL_ClsResultsClass* cls);
  // Puts the saved state back; 0 when nothing was saved.
  int Restore();
  void Clear();

 protected:
  uint32_t ThreadFunc() override { return 0; }
  int BeginGroup(KEL_ClsResultsGroup* group) override;
  void BeginClass(KEL_ClsResultsClass* cls) override;
  int DoFile(KEL_ClsResultsClass* cls, tagKEL_QUOR_FILE_EX* file) override;

 private:
  KEL_FilterSnapshot m_state;
};
