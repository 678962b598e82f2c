#pragma once
// The thread that walks the source and the destination tree of a
// synchronisation side by side and decides, per file and per folder, what
// must happen for the destination to agree with the source under the
// operation's mode. Each decision is one action record pushed to the output
// queue in the order it was made; a completed scan ends with a type 0
// record. The scanner copies and deletes nothing.
//
// Order: a folder pair's source walk comes first, with each subfolder's
// pair handled depth-first as the walk meets it; the pair's
// destination-only entries follow. A removed tree lists its deepest
// entries first, each folder's type 8 after everything below it.
//
// Times: two files are equally new when their modification times (whole
// seconds since the epoch, never a local-time key) differ by 2 or less; a
// file is newer when its time is larger by 3 or more, which keeps
// destinations with 2-second time stamps from being copied again on every
// run. Equally new files of different sizes are not the same: the source
// wins one way, the later one two ways.
//
// Links are compared and copied as links (their text, their own times); a
// folder link that is not followed is a link too. FIFOs, sockets and device
// nodes are recreated as what they are. In the compressing modes a source
// "a" beside a source "a.gz" is left out with an error (both would land on
// "a.gz").
//
// Roots: both must be folders (a root that is a link is followed once, and
// the walks and actions work on the real folder), neither may lie inside
// the other unless the inner one is empty (KEL_SyncRoots), and a deleting
// streamed run refuses an empty source root beside a destination that
// holds something; the run then ends before any action. A folder whose
// path no longer leads to the folder reached from the held roots without
// following a link (swapped since) is not walked, but logged and counted.
//
// Excludes name a folder of either side; the pair of that relative path is
// left alone on both sides, whether the other side has it or not. The file
// mask holds in every folder, those only one side has included.
//
// Errors (per folder walk): 109 is logged ("System Volume Information" paths
// silently) and the walk goes on; 113 is ignored; 116 and 123 stop; 135
// stops and logs the path cut to 246 characters; any other code is logged
// and stops only with "Abort Operation on Critical Errors". A stop travels
// up through the walks; the thread then ends failed (status 0, aborted 1)
// without an end marker, and GetLastError tells why.
//
// Threads: Start and Stop on the owner's thread (the manager); the walk on
// the scanner's own thread. While it runs the scanner adds to the report's
// path table (under the report's lock), fills the report's pool and adds to
// TotalFiles and TotalSpace; it blocks on the pause event between folders.
// The operation, the host, the queue, the pause event and the report are
// borrowed and must outlive the scanner.

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "core/sync/KEL_SyncRoots.h"
#include "platform/dir/KEL_DirVisitSet.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_Event;
class KEL_SearchRuleList;
class KEL_SyncActionQueue;
class KEL_SyncOperation;
class KEL_SyncReport;
class KEL_SyncScannerHost;
class KEL_QuorConfigUser;
struct tagKEL_SYNC_ACTION;

// The file an action would replace or delete, as the scan found it.
struct tagKEL_SYNC_TARGET {
  int state = 0;  // 1 present, 0 none
  KEL_FileIdentity id;
};

// One folder level being walked.
struct tagKEL_SYNC_DIR_PAIR {
  const tagKEL_SYNC_DIR_PAIR* parent;
  unsigned long depth;
  std::string source;
  std::string dest;
};

class KEL_SyncScanner : public KEL_ThreadObj {
 public:
  // Reads the three advanced options of `user` and the rule count; idle
  // (status 10).
  KEL_SyncScanner(KEL_SyncScannerHost* host, const KEL_SyncOperation* operation,
                  KEL_QuorConfigUser* user, KEL_SyncActionQueue* queue, KEL_Event* pauseEvent,
                  KEL_SyncReport* report);
  ~KEL_SyncScanner() override;

  // Starts the walk (status 11). 0 with a report while it runs or when the
  // thread cannot start.
  int Start();
  // Stops a running scanner and waits for its thread; status 10. 0 with a
  // report when it is not running.
  int Stop();
  uint32_t ThreadFunc() override;
  // The run's roots, opened by the manager (borrowed; must outlive the
  // scanner). Without them the scanner opens the operation's roots itself.
  void SetRoots(const KEL_SyncRoots* roots) { m_roots = roots; }

  int IsAborted() const { return m_aborted.load(); }
  // Code of the last error that ended or was counted against the walk; -1
  // (all bits) when none.
  uint32_t GetLastError() const { return m_lastError.load(); }
  uint32_t GetParseFlags() const { return m_parseFlags; }

  // Whole seconds of a file's modification time; equal within 2, newer by
  // 3 or more.
  static constexpr int64_t kSameTimeSeconds = 2;

 private:
  static int IsCopyInFlight(const tagKEL_DIR_ENTRY* entry);
  static int SourceDirCallback(const tagKEL_DIR_ENTRY* entry, unsigned long depth, uint32_t* error,
                               void* context, void* context2);
  static int DestDirCallback(const tagKEL_DIR_ENTRY* entry, unsigned long depth, uint32_t* error,
                             void* context, void* context2);
  static int NewDirCallback(const tagKEL_DIR_ENTRY* entry, unsigned long depth, uint32_t* error,
                            void* context, void* context2);
  static int RemovedDirCallback(const tagKEL_DIR_ENTRY* entry, unsigned long depth,
                                uint32_t* error, void* context, void* context2);

  int OnSourceEntry(const tagKEL_SYNC_DIR_PAIR& pair, const tagKEL_DIR_ENTRY* entry,
                    uint32_t* error);
  int OnDestEntry(const tagKEL_SYNC_DIR_PAIR& pair, const tagKEL_DIR_ENTRY* entry,
                  uint32_t* error);
  int OnNewEntry(const tagKEL_SYNC_DIR_PAIR& pair, const tagKEL_DIR_ENTRY* entry, uint32_t* error);
  int OnRemovedEntry(const tagKEL_DIR_ENTRY* entry, unsigned long depth, uint32_t* error);

  // 1 when the source folder of the pair being compared holds a file (or a
  // file link) of that name, as its walk delivered it.
  int HasSourceFile(const std::string& name) const;
  int ProcessDirectories(const tagKEL_SYNC_DIR_PAIR& pair, uint32_t* error);
  int ProcessNewDirectory(const tagKEL_SYNC_DIR_PAIR& pair, const std::string& from,
                          const std::string& to, uint32_t* error);
  int ProcessRemovedDirectory(unsigned long depth, const std::string& path, uint32_t* error);
  // 1 when the folder `path` is the one the held roots lead to, no link
  // followed (or is gone, which its walk reports); else 0 after logging
  // and counting it: a folder swapped for a link is not walked. A run that
  // enters folder links follows them on both ways: a root swapped is still
  // refused.
  int IsHeldFolder(const std::string& path);
  // 1 to continue, 0 to stop (with the code to pass up in *errorOut).
  int HandleError(const std::string& path, uint32_t code, uint32_t* errorOut);
  void LogError(uint32_t code, const std::string& path);

  // Makes and pushes one action. 0 with *error set when no record came
  // (stop) or it cannot be stored.
  int PushAction(uint32_t type, const std::string* sourceDir, const std::string& destDir,
                 const char* name, uint64_t size, int link, int gz,
                 const tagKEL_SYNC_TARGET& target, const char* unit, uint32_t* error);
  // Both roots must be folders; a deleting streamed run refuses an empty
  // source root beside a destination that holds something. 0 after logging
  // the reason (GetLastError tells it).
  int CheckRoots(const tagKEL_SYNC_DIR_PAIR& root);
  // 1 for a folder link that is not followed: synchronised as a link.
  int IsFolderLink(const tagKEL_DIR_ENTRY* entry) const;
  // 0 a file, 1 a link (copied as a link), 2 a FIFO, socket or device node.
  int KindOf(const tagKEL_DIR_ENTRY* entry) const;
  // 1 when `name` passes the operation's file mask.
  int MatchesFilter(const char* name) const;
  void LogCollision(const std::string& path, const std::string& other);
  tagKEL_SYNC_ACTION* GetFreeAction(uint32_t* error);
  // 1 when the entry passes the rules (always without rules).
  int MatchesRules(const tagKEL_DIR_ENTRY* entry);
  // The end of every callback: the per-file delay, watching the stop event.
  int EndEntry(uint32_t delayMs, uint32_t* error);
  // 1 when the folder `path` (of either side) is a pair an exclude entry
  // names on either side.
  int IsExcluded(const std::string& path) const;
  int EntersDirectory(const tagKEL_DIR_ENTRY* entry) const;
  // The gz decision of a source file in the gz modes.
  int IsGzCopy(const tagKEL_DIR_ENTRY* entry) const;

  KEL_SyncScannerHost* m_host;
  const KEL_SyncOperation* m_operation;
  KEL_SyncActionQueue* m_queue;
  KEL_Event* m_pauseEvent;
  KEL_SyncReport* m_report;
  const KEL_SearchRuleList* m_rules;
  int m_hasRules = 0;
  int m_abortOnCritical = 0;
  int m_processLinks = 0;
  uint32_t m_parseFlags = 0;
  uint32_t m_syncMode = 0;
  uint32_t m_fileDelay = 0;
  int m_recursive = 1;
  std::string m_filter;
  std::unordered_set<std::string> m_excluded;
  // The excluded folder pairs: paths relative to the roots.
  std::unordered_set<std::string> m_excludedPairs;
  const KEL_SyncRoots* m_roots = nullptr;
  KEL_SyncRoots m_ownRoots;
  std::atomic<int> m_aborted{0};
  std::atomic<uint32_t> m_lastError{0xFFFFFFFFu};
  KEL_DirVisitSet m_visited;
  KEL_FileTask m_task;  // the rule input, reused per file (scanner thread)
  // The file names the source walk of the folder pair being compared
  // delivered; the destination walk looks them up instead of asking the
  // file system once more for each destination file.
  std::unordered_set<std::string>* m_sourceNames = nullptr;
  // Entries a removed folder walk leaves in place (refused by the mask or
  // the rules, excluded, unreadable): their folders stay.
  uint64_t m_keptInRemoved = 0;
};
