#pragma once
// The result of a hash run: one record per hashed file (status, selected
// flag, directory id, name, digest), the directory table, a summary for the
// exporters and the run's counters.
//
// Records live in a paged store: record n sits in list n & 0xFF, on page
// n >> 16 of that list, in slot (n >> 8) & 0xFF. Pages, names and digests
// come from a bump memory pool and are freed all at once by ClearData, so
// adding never searches and a lookup touches one list only.
//
// Hash-list file (the task state), a line store:
//   the path table's text block (SOH ... EOH)
//   <signature type> <record count> <version: 2>
//   <status> <path id> <selected> <digest> <name>   one line per record
//   Summary
//   the run's counters (a text-block object "HashTotals": TotalFiles,
//     TotalSpace, ProcessTime, FilesPerSec, MBPerSec)
//   the results object, the summary rows the exports show
//   End <record count> <SHA-256 of every byte before this line>
// The digest is 2 x digest-length upper-case hexadecimal digits for a
// record of status 1, "@" and the target's bytes as hexadecimal digits for
// a symbolic link (status 2) whose target was read, and "*" otherwise; the name is written with the line
// store's escaped name form, so leading blanks and line breaks come back
// exactly. Loading checks every record strictly (exact digest width,
// hexadecimal digits only, every token present, as many records as the
// count says) and the end line after the records (its count and checksum
// must match), and fails with "Error loading results file - %s" otherwise.
// A list of version 2 loads only with a whole end line ("Report File Is
// Damaged" before the failure otherwise); lists without the version (an
// older writer) load without one, and have one checked when they end with
// it.
// A list without the summary lines (an older writer) loads with a summary
// of what its records tell: "Total Files" (its records carry no sizes).
// Title and export-selected flag are not stored.
//
// Thread safety: none. During a run only the manager thread adds records;
// afterwards readers share the report without changing it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/report/KEL_QuorPathHash.h"
#include "platform/base/KEL_Object.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/mem/KEL_MemPool1.h"

class KEL_FileTask;
class KEL_QuorConfig;
class KEL_QuorConfigUser;

// The record status of a symbolic link: listed, never read through.
inline constexpr uint32_t KEL_HASH_LINK_STATUS = 2;

// One hashed file.
struct tagKEL_HASH_RECORD {
  uint32_t status;         // 1 digest valid, 0 hashing failed, 2 a symbolic link
                           // (no digest), else the task's
  int32_t selected;        // set from outside (result window); saved
  uint32_t pathId;         // directory in the report's path table
  char* name;              // the file name, in the report's pool
  unsigned char* digest;   // digest bytes in the pool; none unless status 1
  char* target;            // a link's target text in the pool (status 2), or none
};

class KEL_HashSigPool : public KEL_Object {
 public:
  static constexpr uint32_t kLists = 256;
  static constexpr uint32_t kPageSlots = 256;
  struct Page {
    uint32_t used;
    tagKEL_HASH_RECORD records[kPageSlots];
  };

  KEL_HashSigPool() = default;
  ~KEL_HashSigPool() override { ClearAll(); }
  KEL_HashSigPool(const KEL_HashSigPool&) = default;
  KEL_HashSigPool& operator=(const KEL_HashSigPool&) = default;

  // The record of a hashed task: name and digest copied into `pool`, the
  // directory entered in `paths`. 0 (with a report, counts unchanged) when
  // memory runs out.
  int AddSignature(KEL_MemPool* pool, KEL_QuorPathHash* paths, const KEL_FileTask* task);
  // A zero-filled record, handed out to be filled (reading a file back).
  int AddSignature(KEL_MemPool* pool, tagKEL_HASH_RECORD** record);
  // 0 with "Invalid file index - %ld" for an index not below the count.
  int GetSignature(uint32_t index, tagKEL_HASH_RECORD** record) const;
  // Where record `index` lives (list, page within the list, slot).
  static void Locate(uint32_t index, uint32_t* list, uint32_t* page, uint32_t* slot);
  uint32_t GetPageCount(uint32_t list) const {
    return list < kLists ? static_cast<uint32_t>(m_lists[list].size()) : 0;
  }
  // Forgets every page (the pages themselves go with the memory pool).
  int ClearAll();
  int Reset() { return ClearAll(); }
  uint32_t GetSigCount() const { return m_count; }

 private:
  // The slot for the next record, adding a page when needed; none when
  // memory runs out (reported).
  tagKEL_HASH_RECORD* NextSlot(KEL_MemPool* pool, Page** page);

  std::array<std::vector<Page*>, kLists> m_lists;
  uint32_t m_count = 0;
};

class KEL_HashReport : public KEL_Object {
 public:
  // The configurations are not kept.
  KEL_HashReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user);
  ~KEL_HashReport() override;
  KEL_HashReport(const KEL_HashReport&) = delete;
  KEL_HashReport& operator=(const KEL_HashReport&) = delete;

  // Summary, signature type, counters and records; title and
  // export-selected flag stay.
  int ClearAll();
  // Records, directories and the memory behind them.
  int ClearData();
  // A task's record; an empty file is skipped (1).
  int AddSignature(const KEL_FileTask* task);
  virtual int GetSignature(uint32_t index, tagKEL_HASH_RECORD** record) const {
    return m_sigs.GetSignature(index, record);
  }
  // A zero-filled record for filling from outside (tests, readers).
  int AddEmptySignature(tagKEL_HASH_RECORD** record) { return m_sigs.AddSignature(&m_pool, record); }
  // Copies `length` bytes into the report's memory; none when it runs out.
  void* CopyBytes(const void* data, size_t length);

  // The summary of a finished run ("Date", "Time", "Total Files", "Total
  // Space", "Performance", "Process Time"); "Total Files" counts the records
  // listed, which leave empty files out.
  int UpdateResults(uint32_t signatureType, uint32_t totalFiles, uint64_t totalSpace,
                    uint64_t processTime, double filesPerSec, double mbPerSec);

  int Save(const char* path) const;
  int Load(const char* path);
  // The automatic report: a file name built from `reportFile` (a directory,
  // a file, or empty for the user's directory), exported by a hash reporter
  // and waited for. 1 when the export completed.
  int SaveReport(uint32_t reportType, const char* reportFile);

  // The digest of a record as text in lower-case hexadecimal, as windows
  // and exports show it ("!!! Error Accessing File !!!" unless its status
  // is 1; a link's target for a link).
  std::string DigestText(const tagKEL_HASH_RECORD* record) const;
  // The digest as the saved results hold it (capitals); the same error
  // text as DigestText when there is none.
  std::string StoredDigest(const tagKEL_HASH_RECORD* record) const;
  // Directory and name joined by "/"; the bare name for an unknown id.
  std::string FullName(const tagKEL_HASH_RECORD* record) const;

  uint32_t GetTotalFiles() const { return m_totalFiles; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  uint64_t GetProcessTime() const { return m_processTime; }
  void SetProcessTime(uint64_t ms) { m_processTime = ms; }
  double GetFilesPerSec() const { return m_filesPerSec; }
  void SetFilesPerSec(double value) { m_filesPerSec = value; }
  double GetMBPerSec() const { return m_mbPerSec; }
  void SetMBPerSec(double value) { m_mbPerSec = value; }
  int GetExportSelected() const { return m_exportSelected; }
  void SetExportSelected(int value) { m_exportSelected = value; }
  uint32_t GetSignatureType() const { return m_signatureType; }
  void SetSignatureType(uint32_t type) { m_signatureType = type; }
  const char* GetReportTitle() const { return m_title.c_str(); }
  void SetReportTitle(const char* title);
  KEL_ConfigObj* GetResults() { return &m_results; }
  const KEL_ConfigObj* GetResults() const { return &m_results; }
  KEL_QuorPathHash* GetPathHash() { return &m_paths; }
  const KEL_QuorPathHash* GetPathHash() const { return &m_paths; }
  KEL_HashSigPool* GetSignatureList() { return &m_sigs; }
  uint32_t GetSignatureCount() const { return m_sigs.GetSigCount(); }

 private:
  // Reads the count line and the records; *version gets the list's version
  // as soon as the count line names one ("" for a list before it).
  int LoadRecords(class KEL_StringStor* store, std::string* version);
  // The summary lines after the records; reading takes them when the next
  // line starts them and rebuilds what the records tell otherwise.
  int SaveSummary(KEL_StringStor* store) const;
  int LoadSummary(KEL_StringStor* store);

  int m_valid = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  uint64_t m_processTime = 0;
  double m_filesPerSec = 0;
  double m_mbPerSec = 0;
  int m_exportSelected = 0;
  uint32_t m_signatureType = 0xFFFFFFFFu;
  std::string m_title = "Quorix Hash Signatures Report";
  KEL_ConfigObj m_results{"Results"};
  KEL_QuorPathHash m_paths;
  KEL_HashSigPool m_sigs;
  KEL_MemPool1 m_pool;
};
