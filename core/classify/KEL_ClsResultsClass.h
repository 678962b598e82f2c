#pragma once
// One class of a classification's results: how many files the class
// received and their bytes, the totals a view's filter kept, and a list of
// kept files (at most the operation's files-per-class of them).
//
// Ownership: the results module owns every result class; result groups only
// refer to them. The class owns its kept-file list (nodes only: entries and
// their names live in the report's memory pool).
//
// Threads: AddFile runs under the results module's lock; everything else
// only while no worker adds (after a run, on a loaded report, or on one GUI
// thread).

#include <cstdint>
#include <memory>
#include <string>

#include "core/report/KEL_QuorFilePool.h"
#include "platform/base/KEL_Object.h"

class KEL_ClsOperation;
class KEL_FileTask;
class KEL_MemPool;
class KEL_QuorPathHash;
class KEL_UserList;

inline constexpr uint32_t KEL_CLS_NO_RESULT_ID = 0xFFFFFFFFu;

// Files and bytes counted at one place of the results tree (a class, a
// group, the root), and the part of them that a view's filter kept (set and
// added by the views).
class KEL_ClsResultTotals {
 public:
  uint32_t GetFileCount() const { return m_files; }
  void SetFileCount(uint32_t count) { m_files = count; }
  uint64_t GetTotalSize() const { return m_space; }
  void SetTotalSize(uint64_t space) { m_space = space; }
  uint32_t GetFilterFiles() const { return m_filterFiles; }
  void SetFilterFiles(uint32_t count) { m_filterFiles = count; }
  void AddFilterFiles(uint32_t count) { m_filterFiles += count; }
  uint64_t GetFilterSpace() const { return m_filterSpace; }
  void SetFilterSpace(uint64_t space) { m_filterSpace = space; }
  void AddFilterSpace(uint64_t space) { m_filterSpace += space; }

 protected:
  void CountFile(uint64_t size) {
    ++m_files;
    m_space += size;
  }
  // Adds the other's file count and space (not its filtered totals).
  void AddTotals(const KEL_ClsResultTotals& other) {
    m_files += other.m_files;
    m_space += other.m_space;
  }
  // One file of `size` bytes off: the count (never below 0) and the space,
  // and with `filtered` the filtered totals while their count is not 0.
  // Space never goes below 0 (totals read back from a damaged report may be
  // smaller than the files listed).
  void TakeOffFile(int filtered, uint64_t size);
  void ZeroCounts() {
    m_files = 0;
    m_space = 0;
  }
  void ZeroAll() {
    ZeroCounts();
    m_filterFiles = 0;
    m_filterSpace = 0;
  }

 private:
  uint32_t m_files = 0;
  uint64_t m_space = 0;
  uint32_t m_filterFiles = 0;
  uint64_t m_filterSpace = 0;
};

class KEL_ClsResultsClass : public KEL_Object, public KEL_ClsResultTotals {
 public:
  KEL_ClsResultsClass() { m_valid = 1; }
  ~KEL_ClsResultsClass() override = default;
  KEL_ClsResultsClass(const KEL_ClsResultsClass&) = delete;
  KEL_ClsResultsClass& operator=(const KEL_ClsResultsClass&) = delete;

  // A null or empty name leaves the name as it is.
  void SetClassName(const char* name) {
    if (name && *name) m_name = name;
  }
  const char* GetClassNameA() const { return m_name.c_str(); }
  uint32_t GetClassId() const { return m_id; }
  void SetClassId(uint32_t id) { m_id = id; }
  // The forms KEL_ClsAppendNumbered uses.
  const char* GetName() const { return GetClassNameA(); }
  void SetId(uint32_t id) { m_id = id; }

  // The kept files, or none before Init.
  KEL_QuorFilePool* GetFilePool() const { return m_pool.get(); }

  // Zeroes the counts and replaces the kept-file list by an empty one that
  // holds at most `maxFiles`. 0 after "Cannot create file pool".
  int Init(uint32_t maxFiles);
  // Zeroes file count and space and empties the kept files. 1.
  int Reset();
  // Drops the kept-file list. 1.
  int ClearAll();

  // Counts one file: while fewer files than the operation's files-per-class
  // were counted, the file is also kept (its directory added to `paths`,
  // its owner, when the file names one and `users` is given, to `users`).
  // Without a memory pool, a path table or a kept-file list the file is
  // counted only. 0, with nothing counted, when keeping it fails.
  int AddFile(const KEL_ClsOperation* operation, KEL_MemPool* pool, KEL_QuorPathHash* paths,
              KEL_UserList* users, const KEL_QuorFileFacts& file);
  // Takes one kept file away: file count -1 and its size off the space (and
  // off the filtered totals when `filtered` is set and they are not 0); the
  // node is unlinked (the entry stays in the pool). 0 for no node or when
  // the count is already 0, changing nothing.
  int RemoveFile(int filtered, KEL_QuorFilePool::Node* node);
  // Adds the other class's file count and space (kept files are not
  // merged). 1.
  int MergeResults(const KEL_ClsResultsClass* other);
  // Adds each kept file's owner (looked up by id in the report's owner
  // list) by name to `out`, with one file and the file's size. 1.
  int GetUsers(const KEL_UserList* reportUsers, KEL_UserList* out) const;

 private:
  std::string m_name;
  uint32_t m_id = KEL_CLS_NO_RESULT_ID;
  std::unique_ptr<KEL_QuorFilePool> m_pool;
};

