#pragma once
// The process log of one engine run: the operations that failed on single
// files and directories, oldest first, each a KEL_ProcessOp.
//
// Bound: the log keeps at most twice the user configuration's maximum total
// errors; an append beyond that drops the oldest entry first, on both append
// paths, so a run with millions of failures stays bounded.
//
// Threads: scanners, workers and the run's manager append with
// AddError(type, name, format, ...) at the same time; m_mutex guards the
// list on every append, count, clear and load. CopyOperationList and
// SaveTextReport take a copy under it, so a window may read or save the log
// while the run still appends. Walking the list itself (GetOperationList)
// and Show are for after the run, when no worker appends.
//
// Ownership: the log owns its entries; AddError(entry) takes the entry over.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/KEL_ProcessOp.h"
#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;

// Formatted descriptions keep at most this many bytes.
inline constexpr size_t KEL_PROCLOG_DESCR_MAX = 4095;

class KEL_ProcessLog : public KEL_Object {
 public:
  using OperationList = KEL_List<KEL_ProcessOp*>;

  // An empty log bounded by twice `config`'s maximum total errors, masking
  // names when its option "Scramble File Names in Error Logs" is on. The
  // configuration is borrowed and read only here.
  explicit KEL_ProcessLog(KEL_QuorConfigUser* config);
  ~KEL_ProcessLog() override;
  KEL_ProcessLog(const KEL_ProcessLog&) = delete;
  KEL_ProcessLog& operator=(const KEL_ProcessLog&) = delete;

  // Any thread. No or empty format: nothing is logged, 1. Otherwise appends
  // an entry with the formatted description (cut at
  // KEL_PROCLOG_DESCR_MAX bytes) and the (masked) name. 1, or 0 after
  // "Cannot create operation object".
  int AddError(uint32_t type, const char* name, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  int AddErrorV(uint32_t type, const char* name, const char* format, va_list args)
      __attribute__((format(printf, 4, 0)));
  // Appends `entry` (taken over). 1; 0 for none.
  int AddError(KEL_ProcessOp* entry);
  // Deletes every entry. 1.
  int Clear();

  OperationList* GetOperationList() { return &m_operations; }
  // Copies of the entries, oldest first, taken under m_mutex: safe while
  // workers append.
  std::vector<KEL_ProcessOp> CopyOperationList() const;
  uint32_t GetOperationCount() const;
  uint32_t GetErrorCount() const { return GetOperationCount(); }
  // Entries appended since the last Clear, those the bound dropped since
  // included: what a run logged, however long.
  uint64_t GetAddedCount() const;
  uint32_t GetMaxOperation() const;
  void SetMaxOperation(uint32_t maximum);
  int IsMaskingNames() const { return m_maskNames; }

  // One line per entry, oldest first, into a 0600 file at `path`. The lines
  // go to a temporary file beside it that replaces `path` only when complete,
  // so a failed save leaves the folder as it was (an existing file of that
  // name untouched). 0 after "Cannot create debug report file - %s" (the
  // temporary file cannot be made) or "Cannot save debug log - %s".
  int SaveTextReport(const char* path) const;
  // Sum over the entries of name length + description length + 30.
  size_t CalcDataLength() const;
  // The text forms, without line ends, one after the other, terminated. 0
  // after "Not enough space to copy operation log" when `length` is below
  // CalcDataLength.
  int FillBuffer(char* buffer, size_t length) const;
  // One child "%ld" (position) per entry, in order. 0 after "Cannot create
  // process log operation object" (children made so far stay).
  int Serialize(KEL_ConfigObj* object) const;
  // Replaces the log with the stored entries (no bound applied). 0 as soon
  // as an entry cannot be made or read; the entries before it stay.
  int Deserialize(const KEL_ConfigObj* object);
  // Prints every entry to standard output. 1.
  int Show() const;

 private:
  // Appends under m_mutex held by the caller, dropping the oldest entries
  // beyond the maximum.
  void AppendLocked(KEL_ProcessOp* entry);
  void ClearLocked();

  KEL_QuorConfigUser* m_config;   // borrowed
  mutable std::mutex m_mutex;     // guards m_operations, m_maxOperations and m_added
  OperationList m_operations;
  uint64_t m_added = 0;
  uint32_t m_maxOperations;
  int m_maskNames;
};
