#pragma once
// A bounded list of compact file entries for result views and exports: each
// entry names its directory by a path-table id and its owner by an owner-list
// id, and its record and name text live in the caller's memory pool.
//
// New entries go to the front; when the list grows past its maximum the entry
// at the end is dropped and its memory returned to the pool, so the list
// keeps the newest entries. SortFileList orders it by size, largest first.
//
// Ownership: entries, names and the list's nodes all live in the memory
// pool passed with them (always the same pool for one file pool); ClearAll,
// Reset and the destructor drop the list without touching its nodes and
// leave everything to the pool, whose owner frees it as a whole.
//
// Thread safety: none; the owner adds and removes under its own lock.

#include <cstdint>

#include "core/pipeline/KEL_FileTask.h"
#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"
#include "platform/dir/KEL_FileInfo.h"

class KEL_MemPool;
class KEL_QuorPathHash;
class KEL_UserList;

// Which file an entry was when scanned: device and inode (`known` 1), and
// its modification time to the nanosecond too (`known` 2). `known` 0: not
// recorded (a report written before it was).
struct tagKEL_QUOR_FILE_ID {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t mtimeSec = 0;
  uint32_t mtimeNsec = 0;
  uint32_t known = 0;
};

// One kept file, taken from a memory pool.
struct tagKEL_QUOR_FILE_EX {
  char* name;            // the file name, a copy in the same pool
  uint32_t dirId;        // the directory's id in the path table
  uint32_t ownerId;      // the owner's id in the owner list; 0 when unknown
  uint32_t attributes;
  uint64_t size;
  tagKEL_FILE_DATE times;
  uint32_t filterMark;   // non-zero when a view's filter kept the file; 0 when added
  tagKEL_QUOR_FILE_ID id;  // the scan's identity of the file
};

// What an entry is made from, as the caller has it: a task's record or a
// copy of it taken before the task went back to its pool. The strings are
// the caller's; `owner` may be null or empty (no owner).
struct KEL_QuorFileFacts {
  const char* dirName = nullptr;
  const char* name = nullptr;
  const char* owner = nullptr;
  uint64_t size = 0;
  uint32_t attributes = 0;
  tagKEL_FILE_DATE times{};
  tagKEL_QUOR_FILE_ID id;

  // The task's directory, name, owner, size, attributes, times and scan
  // identity (the scanned one when recorded, else its device and inode).
  static KEL_QuorFileFacts Of(const KEL_FileTask* task);
};

class KEL_QuorFilePool : public KEL_Object {
 public:
  using Node = KEL_ListItem<tagKEL_QUOR_FILE_EX*>;

  explicit KEL_QuorFilePool(uint32_t maximum);
  ~KEL_QuorFilePool() override;
  KEL_QuorFilePool(const KEL_QuorFilePool&) = delete;
  KEL_QuorFilePool& operator=(const KEL_QuorFilePool&) = delete;

  // Adds the file of the task's file record. Its directory gets its id from
  // `paths` (added there when new); when the task has an owner name and
  // `users` is given, the owner is found or added there and counts the file.
  // 0 (nothing added, nothing counted) when the pool or a table refuses.
  int AddFile(KEL_MemPool* pool, KEL_QuorPathHash* paths, KEL_UserList* users,
              const KEL_FileTask* task);
  // The same for a file's facts.
  int AddFile(KEL_MemPool* pool, KEL_QuorPathHash* paths, KEL_UserList* users,
              const KEL_QuorFileFacts& file);
  // Adds a file from stored values (reading saved results); `id` may be
  // null (not recorded). 0 when the pool refuses.
  int AddFile(KEL_MemPool* pool, uint32_t dirId, const char* name, uint32_t sizeLow,
              uint32_t sizeHigh, uint32_t attributes, uint32_t ownerId,
              const tagKEL_FILE_DATE* times, const tagKEL_QUOR_FILE_ID* id = nullptr);

  // The entry at that 0-based position from the front; 0 past the end.
  int GetFile(uint32_t index, tagKEL_QUOR_FILE_EX** entry) const;
  // Unlinks and deletes the node; the entry stays with the caller. A null
  // node does nothing. Always 1.
  int RemoveFile(Node* node);
  // Unlinks and deletes the node and returns the entry and its name to the
  // pool. Always 1.
  int DeleteFile(KEL_MemPool* pool, Node* node);
  // Orders the list by size, largest first (equal sizes keep their order).
  // 0 with a report when memory runs out (the list is then unchanged).
  int SortFileList();
  int ClearAll();
  int Reset() { return ClearAll(); }

  uint32_t GetCount() const { return m_list.GetCount(); }
  uint32_t GetMaximum() const { return m_maximum; }
  Node* GetHead() const { return m_list.GetHead(); }

 private:
  int Insert(KEL_MemPool* pool, uint32_t dirId, const char* name, uint64_t size,
             uint32_t attributes, uint32_t ownerId, const tagKEL_FILE_DATE* times,
             const tagKEL_QUOR_FILE_ID* id);
  static void Release(KEL_MemPool* pool, tagKEL_QUOR_FILE_EX* entry);

  KEL_List<tagKEL_QUOR_FILE_EX*> m_list;
  uint32_t m_maximum;
};
