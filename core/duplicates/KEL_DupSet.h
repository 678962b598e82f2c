#pragma once
// A duplicate set: files of one size and one digest. The set names one file
// the original (the file actions keep), marks which of the others are
// selected for the set's action or for removal, and carries that action
// (links to the original, delete, move, compress, compress and move) with
// its destination folder.
//
// Order by date. SortFiles orders the files by their real modification time
// (seconds from the local date and time), oldest or newest first; that order
// picks the original the actions keep, so it has to be a true time order
// across month and year ends and before 1980. Files of the same second
// compare equal and keep no defined order among themselves.
//
// Stored forms (the report writes them, see KEL_DupReport):
//  - line store: "<set id> <size> <original id> <action> <value>", a count
//    line, then per file "<id> <selected> <created> <modified> <accessed>
//    <user id> <path id> [<known> <device> <inode> <mtime s> <mtime ns>]
//    <name>" with six numbers per time (the bracketed identity in reports
//    of version 1.1 and later, known 0 when not recorded); the value and
//    the name are the line's last item in the line store's escaped form, so
//    empty values, blanks and line breaks come back exactly. "No original"
//    and "no action" are 4294967295.
//  - database rows of the schemas "DupSets" and "DupFiles".
//
// Ownership: a set owns its files. Not thread-safe; one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"
#include "platform/dir/KEL_FileInfo.h"

class KEL_QuorPathHash;
class KEL_SqlRowWriter;
class KEL_StringStor;
class KEL_DupOperation;

inline constexpr uint32_t KEL_DUP_NO_ID = 0xFFFFFFFFu;
inline constexpr uint32_t KEL_DUP_NO_ACTION = 0xFFFFFFFFu;

// Which file a report entry was at scan time, to the nanosecond: a file
// rewritten in the same second, or with its time put back, has a new
// change time. Kept beside the local date-times, which are whole seconds.
// `known` 0: not recorded (a report read back from a stored form).
struct tagKEL_DUP_IDENTITY {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t mtimeSec = 0;
  int64_t ctimeSec = 0;
  uint32_t mtimeNsec = 0;
  uint32_t ctimeNsec = 0;
  int known = 0;
  // Read back from a stored form, which keeps no change time: it is not
  // compared.
  int noCtime = 0;
};

// The identity a stored report keeps of a file (no change time).
tagKEL_DUP_IDENTITY KEL_DupStoredIdentity(uint64_t device, uint64_t inode, int64_t mtimeSec,
                                          uint32_t mtimeNsec);

enum : uint32_t {
  KEL_DUP_SORT_OLDEST = 0,
  KEL_DUP_SORT_NEWEST = 1,
};

class KEL_DupFile : public KEL_Object {
 public:
  KEL_DupFile() { m_valid = 1; }
  ~KEL_DupFile() override = default;
  KEL_DupFile(const KEL_DupFile&) = default;
  KEL_DupFile& operator=(const KEL_DupFile&) = default;

  // An empty or null name leaves no name.
  void SetName(const char* name) { m_name = name ? name : ""; }
  const char* GetName() const { return m_name.c_str(); }
  void SetDate(const tagKEL_FILE_DATE& date) { m_date = date; }
  const tagKEL_FILE_DATE& GetDate() const { return m_date; }
  const tagKEL_DATE_TIME& GetCreated() const { return m_date.created; }
  const tagKEL_DATE_TIME& GetModified() const { return m_date.modified; }
  const tagKEL_DATE_TIME& GetAccessed() const { return m_date.accessed; }
  int GetSelected() const { return m_selected; }
  void SetSelected(int selected) { m_selected = selected; }
  int IsFiltered() const { return m_filtered; }
  void SetFiltered(int filtered) { m_filtered = filtered; }
  uint64_t GetFileSize() const { return m_fileSize; }
  void SetFileSize(uint64_t size) { m_fileSize = size; }
  uint32_t GetFileId() const { return m_fileId; }
  void SetFileId(uint32_t id) { m_fileId = id; }
  uint32_t GetPathId() const { return m_pathId; }
  void SetPathId(uint32_t id) { m_pathId = id; }
  uint32_t GetUserId() const { return m_userId; }
  void SetUserId(uint32_t id) { m_userId = id; }
  const tagKEL_DUP_IDENTITY& GetIdentity() const { return m_identity; }
  void SetIdentity(const tagKEL_DUP_IDENTITY& identity) { m_identity = identity; }

 private:
  std::string m_name;
  int m_selected = 0;
  int m_filtered = 0;
  tagKEL_FILE_DATE m_date{};
  uint64_t m_fileSize = 0;
  uint32_t m_fileId = KEL_DUP_NO_ID;
  uint32_t m_pathId = KEL_DUP_NO_ID;
  uint32_t m_userId = 0;
  tagKEL_DUP_IDENTITY m_identity{};
};

class KEL_DupSet : public KEL_Object {
 public:
  using Files = std::vector<std::unique_ptr<KEL_DupFile>>;

  KEL_DupSet() { m_valid = 1; }
  ~KEL_DupSet() override = default;
  KEL_DupSet(const KEL_DupSet&) = delete;
  KEL_DupSet& operator=(const KEL_DupSet&) = delete;

  // Deletes every file; the next file id returns to 0. 1.
  int ClearAll();
  // Appends a new file with id `fileId` (KEL_DUP_NO_ID: the next id); the
  // next id rises above the id. 1 and the file (the set's).
  int AddFile(uint32_t fileId, KEL_DupFile** file);
  // First file in set order with that id; 0 when none.
  int GetFile(uint32_t fileId, KEL_DupFile** file) const;
  // Removes and deletes the first file with that id (the original too, which
  // leaves the set without one). 0 when none.
  int RemoveFile(uint32_t fileId);
  const Files& GetFileList() const { return m_files; }
  uint32_t GetFileCount() const { return static_cast<uint32_t>(m_files.size()); }
  uint32_t GetSelectedFileCount() const;

  uint32_t GetSetId() const { return m_setId; }
  void SetSetId(uint32_t id) { m_setId = id; }
  uint64_t GetFileSize() const { return m_fileSize; }
  void SetFileSize(uint64_t size) { m_fileSize = size; }
  uint64_t GetWastedSpace() const { return m_wastedSpace; }
  void SetWastedSpace(uint64_t space) { m_wastedSpace = space; }
  const char* GetSignature() const { return m_signature.c_str(); }
  void SetSignature(const char* signature) { m_signature = signature ? signature : ""; }
  KEL_DupFile* GetOriginalFile() const { return m_original; }
  void SetOriginalFile(KEL_DupFile* file) { m_original = file; }
  uint32_t GetOriginalFileId() const { return m_originalFileId; }
  void SetOriginalFileId(uint32_t id) { m_originalFileId = id; }
  int IsFiltered() const { return m_filtered; }
  void SetFiltered(int filtered) { m_filtered = filtered; }
  uint32_t GetActionType() const { return m_actionType; }
  void SetActionType(uint32_t type) { m_actionType = type; }
  const char* GetActionValue() const { return m_actionValue.c_str(); }
  void SetActionValue(const char* value) { m_actionValue = value ? value : ""; }
  uint32_t GetSortMode() const { return m_sortMode; }
  uint32_t GetNextFileId() const { return m_nextFileId; }

  // The icon of an action type, and its description ("Link To: <original's
  // path>", "Delete", "Move To: <value>", ...; "Link" without an original),
  // cut to fit `length` bytes. 0 for no buffer.
  static const char* GetActionTypeIcon(uint32_t type);
  int BuildActionTypeDescr(const KEL_QuorPathHash* paths, char* buffer, size_t length) const;

  // The order key of a time: seconds since the epoch of the local date and
  // time. Never stored.
  static int64_t CalcWriteTime(const tagKEL_DATE_TIME& time);
  // -1, 0 or 1 by the modification times under `mode` (oldest or newest
  // first); 0 for another mode.
  static int Compare(const KEL_DupFile& a, const KEL_DupFile& b, uint32_t mode);
  // Orders the files by modification time. 1.
  int SortFiles(uint32_t mode);

  // After a run: the oldest file becomes the original and is unselected.
  int Init(const KEL_DupOperation* operation);
  // The oldest file is the original, every newer one is selected.
  int SelectNewestDuplicates();
  // The newest file is the original, every older one is selected.
  int SelectOldestDuplicates();
  // Every file but the original selected / every file unselected. 1.
  int SelectAll();
  int UnselectAll();

  // Writes the set's lines. 0 when a line cannot be written.
  int Serialize(KEL_StringStor* store) const;
  // Reads the set's lines into this (empty) set; `withIds` for lines that
  // carry the files' identities. 0 after a report on a missing or damaged
  // line.
  int Deserialize(KEL_StringStor* store, int withIds = 0);
  // Reads six numbers at `*position` of `text` into `time`. 0 when one is
  // missing.
  static int GetDateTime(const char* text, size_t* position, tagKEL_DATE_TIME* time);
  // Appends the set's row (id `rowId`) and its files' rows to the writers.
  int Serialize(uint32_t rowId, KEL_SqlRowWriter* sets, KEL_SqlRowWriter* files) const;

 private:
  int DoSelect(uint32_t mode);

  uint32_t m_setId = KEL_DUP_NO_ID;
  uint64_t m_fileSize = 0;
  uint64_t m_wastedSpace = 0;
  std::string m_signature;
  KEL_DupFile* m_original = nullptr;
  uint32_t m_originalFileId = KEL_DUP_NO_ID;
  uint32_t m_sortMode = KEL_DUP_NO_ID;
  uint32_t m_nextFileId = 0;
  int m_filtered = 0;
  Files m_files;
  uint32_t m_actionType = KEL_DUP_NO_ACTION;
  std::string m_actionValue;
};
