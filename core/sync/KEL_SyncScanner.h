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
// Walk: the folder pairs are walked by a pool of threads (the operation's
// stream count, at most kMaxWalkers), each pair deciding from the two
// listings of its folders: both are opened from the parent pair's folder
// descriptors without following a link (a folder swapped for a link since
// its parent was listed is not walked, but logged and counted), and every
// status is read relative to the listed folder. Each pair writes its
// decisions into its own slot of the output; the scanner's thread hands
// them on in the depth-first order above, so the result is the one a
// single walk gives. Walks run at most kMaxAhead decisions ahead of what
// was handed on (the slot being handed on is never held back), so memory
// stays bounded on any tree.
//
// Times: two files are equally new when their modification times (whole
// seconds since the epoch, never a local-time key) differ by 2 or less; a
// file is newer when its time is larger by 3 or more, which keeps
// destinations with 2-second time stamps from being copied again on every
// run. Equally new files of different sizes are not the same: the source
// wins one way, the later one two ways.
//
// Links are compared and copied as links (their text, their own times); a
// folder link that is not followed is a link too. A mount point the walk
// does not enter (links not followed: no file system crossed) is logged
// ("Skipped Mount Point") and counted on either side, and nothing under its
// name changes on the other side (a source folder facing a destination
// mount point is not walked: nothing is copied into it or deleted in it).
// In the modes that delete, a destination link (to a folder or not), file
// or special file where the source has a folder is deleted, relative to
// its listed parent, right before the folder is made in its place and
// filled, in the same run. FIFOs, sockets and device
// nodes are recreated as what they are. In the compressing modes a source
// "a" beside a source "a.gz" is left out with an error (both would land on
// "a.gz").
//
// Roots: both must be folders (a root that is a link is followed once, and
// the walks and actions work on the real folder; a preview's destination
// still to be made is an empty side: the source root is planned as a
// folder made anew, its own folder action first), neither may lie inside
// the other unless the inner one is empty (KEL_SyncRoots), and a deleting
// streamed run refuses an empty source root beside a destination that
// holds something; the run then ends before any action. A folder whose
// path no longer leads to the folder reached from the held roots without
// following a link (swapped since) is not walked, but logged and counted.
//
// Excludes name an entry of either side (a folder, a file, a link); the
// pair of that relative path is left alone on both sides, whatever either
// side holds there and whether the other side has it or not. The file
// mask holds in every folder, those only one side has included.
//
// Errors (per folder walk): 109 is logged ("System Volume Information" paths
// silently) and the walk goes on; 113 is ignored; 116 and 123 stop; 135
// stops and logs the path cut to 246 characters; any other code is logged
// and stops only with "Abort Operation on Critical Errors". A stop travels
// up through the walks; the thread then ends failed (status 0, aborted 1)
// without an end marker, and GetLastError tells why.
//
// Threads: Start and Stop on the owner's thread (the manager); the hand-on
// on the scanner's own thread, the walks on its pool (and on the scanner's
// thread when it would otherwise wait for a pair nobody walks yet). Only
// the scanner's thread takes records from the host, adds to the report's
// path table (under the report's lock) and pushes to the queue; the walks
// add to TotalFiles and TotalSpace (atomics) and log into the process log
// (under its lock). The walks block on the pause event between folders.
// The operation, the host, the queue, the pause event and the report are
// borrowed and must outlive the scanner.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

struct tagKEL_SYNC_SLOT;
struct tagKEL_SYNC_JOB;
struct tagKEL_SYNC_PENDING;

// One folder level being walked. `sourceHeld` and `destHeld` are the held
// folders of the two sides while their listings are decided (none for a
// side not opened); `slot` takes the pair's decisions.
struct tagKEL_SYNC_DIR_PAIR {
  tagKEL_SYNC_DIR_PAIR() = default;
  tagKEL_SYNC_DIR_PAIR(const tagKEL_SYNC_DIR_PAIR* parentPair, unsigned long level,
                       std::string sourcePath, std::string destPath)
      : parent(parentPair), depth(level), source(std::move(sourcePath)), dest(std::move(destPath)) {}

  const tagKEL_SYNC_DIR_PAIR* parent = nullptr;
  unsigned long depth = 0;
  std::string source;
  std::string dest;
  std::shared_ptr<KEL_PinnedDir> sourceHeld;
  std::shared_ptr<KEL_PinnedDir> destHeld;
  tagKEL_SYNC_SLOT* slot = nullptr;
  // Subfolder walks queued while the source listing is decided, handed to
  // the pool when it is (the first subfolder walked first).
  std::vector<tagKEL_SYNC_JOB*>* queued = nullptr;
  int SourceFd() const { return sourceHeld ? sourceHeld->Fd() : -1; }
  int DestFd() const { return destHeld ? destHeld->Fd() : -1; }
  // The entries of the source listing (name to index in `sourceList`) and
  // of the destination listing, for the decisions of the other side.
  struct Listing;
  const Listing* sourceList = nullptr;
  const Listing* destList = nullptr;
  // Entries a removed folder walk leaves in place (refused by the mask or
  // the rules, excluded, unreadable): their folders stay.
  uint64_t* keptInRemoved = nullptr;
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
  // Threads walking folder pairs; decisions buffered ahead of the hand-on.
  static constexpr uint32_t kMaxWalkers = 8;
  static constexpr int64_t kMaxAhead = 4096;
  // Records pushed to the queue at once in a streamed run.
  static constexpr size_t kBatch = 32;

 private:
  // The walk pool.
  void WalkerLoop();
  // Queues a walk of `pair` (its folders the entries `sourceName` /
  // `destName` of the parent's held folders) into a new slot appended to
  // `into`. 0 when the slot cannot be made.
  // `isNew`: a folder only one side holds (the pair's source side), made
  // anew on the other; else a pair both sides hold.
  int QueuePair(int isNew, tagKEL_SYNC_DIR_PAIR&& pair, const tagKEL_SYNC_DIR_PAIR& parent,
                const std::string& sourceName, const std::string& destName, int swapped);
  // Hands the pair's queued subfolder walks to the pool.
  void ReleaseQueued(std::vector<tagKEL_SYNC_JOB*>* queued);
  // Releases what a folder's walk still queues when the walk leaves it,
  // however it leaves.
  struct QueuedRelease {
    KEL_SyncScanner* self;
    std::vector<tagKEL_SYNC_JOB*>* queued;
    ~QueuedRelease() { self->ReleaseQueued(queued); }
  };
  // Runs a queued job on this thread; its slot is complete afterwards.
  void RunJob(tagKEL_SYNC_JOB* job);
  // Appends the walk's stop (code `error`) to `slot`.
  void AddStop(tagKEL_SYNC_SLOT* slot, uint32_t error);
  // Hands the decisions of `slot` and its subslots on in order. 0 when the
  // walk stopped there (with the code in *error) or the hand-on failed.
  int HandOn(tagKEL_SYNC_SLOT* slot, uint32_t* error);
  // Ends the walks: every waiting walk gives up, the pool is joined.
  void StopWalkers();
  // 1 when the walks must end (a stop of the run or of another walk).
  int WalkStopped();

  static int IsCopyInFlight(const tagKEL_DIR_ENTRY* entry);
  int OnSourceEntry(const tagKEL_SYNC_DIR_PAIR& pair, const tagKEL_DIR_ENTRY* entry,
                    uint32_t* error);
  int OnDestEntry(const tagKEL_SYNC_DIR_PAIR& pair, const tagKEL_DIR_ENTRY* entry,
                  uint32_t* error);
  int OnNewEntry(const tagKEL_SYNC_DIR_PAIR& pair, const tagKEL_DIR_ENTRY* entry, uint32_t* error);
  // `folder`: the removed folder being listed (its held descriptor as
  // destHeld, its kept count and the slot of the walk).
  int OnRemovedEntry(const tagKEL_SYNC_DIR_PAIR& folder, const tagKEL_DIR_ENTRY* entry,
                     unsigned long depth, uint32_t* error);

  // 1 for the modes that delete what only the destination holds.
  int DeletesInDest() const;
  // 1 when the source folder `source` of the pair takes the place of what
  // the destination holds under its name (a link, to a folder or not, a
  // file or a special file): that entry is deleted and the folder made
  // anew in the same run. Only the deleting modes do so.
  int ReplacesDestEntry(const tagKEL_SYNC_DIR_PAIR& pair, const tagKEL_DIR_ENTRY* source) const;
  // 1 when the source folder of the pair being compared holds a file (or a
  // file link) of that name, as its walk delivered it.
  int HasSourceFile(const tagKEL_SYNC_DIR_PAIR& pair, const std::string& name) const;
  // Lists both folders of `pair` (the entries `sourceName` and `destName`
  // of `sourceParent` and `destParent`) and decides them.
  int ProcessDirectories(tagKEL_SYNC_DIR_PAIR& pair, int sourceParent, const char* sourceName,
                         int destParent, const char* destName, uint32_t* error);
  // `pair.source` is the folder the copies read (the destination side in
  // mode 4), the entry `name` of `parentFd`.
  int ProcessNewDirectory(tagKEL_SYNC_DIR_PAIR& pair, int parentFd, const char* name,
                          uint32_t* error);
  // The destination-only folder `name` of the held folder `parentFd`.
  int ProcessRemovedDirectory(tagKEL_SYNC_SLOT* slot, unsigned long depth, int parentFd,
                              const std::string& path, const char* name, uint64_t* kept,
                              uint32_t* error);
  // Lists the folder `name` of `parentFd` (shown as `path`) into `out`,
  // keeping its descriptor in *fd. 0 with *code when it cannot be listed;
  // a folder swapped for a link or a file since its parent was listed is
  // then logged and counted (*swapped 1), never walked.
  int ListFolder(int parentFd, const char* name, const std::string& path, const char* mask,
                 unsigned long depth, tagKEL_SYNC_DIR_PAIR::Listing* out, int* fd,
                 uint32_t* code, int* swapped);
  // 1 to continue, 0 to stop (with the code to pass up in *errorOut).
  int HandleError(const std::string& path, uint32_t code, uint32_t* errorOut);
  void LogError(uint32_t code, const std::string& path);
  // A mount point of the folder `dir` the walk does not enter (it does not
  // cross file systems): logged and counted, so the run never reads as a
  // plain success; nothing under its name changes on either side.
  // Logs (and counts) the destination entry `dest`, no folder, that holds
  // the name of the source folder to be made at `path` where the mode
  // replaces nothing.
  void LogNameHeld(const tagKEL_DIR_ENTRY* dest, const std::string& path);
  void LogMountPoint(const tagKEL_DIR_ENTRY* entry, const std::string& dir);

  // Makes and pushes one action. 0 with *error set when no record came
  // (stop) or it cannot be stored.
  // `originFd`: the held folder the copy reads `name` from (-1 none).
  int PushAction(tagKEL_SYNC_SLOT* slot, uint32_t type, const std::string* sourceDir,
                 const std::string& destDir, const char* name, uint64_t size, int link, int gz,
                 const tagKEL_SYNC_TARGET& target, int originFd, const char* unit,
                 uint32_t* error, const KEL_PinnedDir* sourceHeld = nullptr,
                 const KEL_PinnedDir* destHeld = nullptr);
  // Both roots must be folders; a deleting streamed run refuses an empty
  // source root beside a destination that holds something. 0 after logging
  // the reason (GetLastError tells it).
  int CheckRoots(const tagKEL_SYNC_DIR_PAIR& root);
  // 1 for a folder link that is not followed: synchronised as a link.
  int IsFolderLink(const tagKEL_DIR_ENTRY* entry, int dirFd) const;
  // 0 a file, 1 a link (copied as a link), 2 a FIFO, socket or device node.
  int KindOf(const tagKEL_DIR_ENTRY* entry) const;
  // 1 when `name` passes the operation's file mask.
  int MatchesFilter(const char* name) const;
  void LogCollision(const std::string& path, const std::string& other);
  tagKEL_SYNC_ACTION* GetFreeAction(uint32_t* error);
  // Pushes the records made so far in one batch, waiting while the queue
  // has no room for them. 0 with *error when the scanner is stopped first.
  int FlushBatch(uint32_t* error);
  // Takes over the item a walk decided and pushes it to the queue.
  int HandOnAction(const tagKEL_SYNC_PENDING& item, uint32_t* error);
  // 1 when the entry passes the rules (always without rules).
  int MatchesRules(const tagKEL_DIR_ENTRY* entry);
  // The end of every callback: the per-file delay, watching the stop event.
  int EndEntry(uint32_t delayMs, uint32_t* error);
  // 1 when the entry `path` (of either side, folder or not) is a pair an
  // exclude entry names on either side.
  int IsExcluded(const std::string& path) const;
  // Resolves the exclude entry once, before the walks: matched by its
  // spelling under either root (as given or real), and by identity (the
  // folder it lies in with its own name below, and the folder it leads
  // to), the pairs below the roots kept; an entry under neither root is
  // reported. Following a link only finds more names, never drops one.
  void AddExcludedPair(const std::string& entry);
  // IsExcluded for the entry `name` of the folder `dir`, cheap for names no
  // exclude ends with.
  int IsExcludedName(const std::string& dir, const char* name) const;
  // 1 when two files of the same content differ in what the copies carry
  // (m_compareMode, m_compareOwner).
  int MetaDiffers(const tagKEL_FILE_STAMP& source, const tagKEL_FILE_STAMP& dest) const;
  // Where folders take their source's times, tells the host of the
  // destination folder `path` whose modification time differs from its
  // source's: set when the run ends, whether or not anything is written
  // into it.
  void NoteFolderTimes(const tagKEL_FILE_STAMP& source, const tagKEL_FILE_STAMP& dest,
                       const std::string& path);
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
  // What a copy carries beside the content and the scan compares of two
  // files of equal content: the permission bits, and owner and group.
  int m_compareMode = 0;
  int m_compareOwner = 0;
  // Folders take their source's times (files keep theirs).
  int m_folderTimes = 0;
  uint32_t m_parseFlags = 0;
  uint32_t m_syncMode = 0;
  uint32_t m_fileDelay = 0;
  int m_recursive = 1;
  std::string m_filter;
  std::unordered_set<std::string> m_excluded;
  // The excluded folder pairs: paths relative to the roots.
  std::unordered_set<std::string> m_excludedPairs;
  // The path ids whose folder identity the hand-on noted last (source,
  // destination); used by the hand-on thread only.
  uint32_t m_notedFolder[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  // The last names of m_excludedPairs (views into its nodes).
  std::unordered_set<std::string_view> m_excludedNames;
  const KEL_SyncRoots* m_roots = nullptr;
  KEL_SyncRoots m_ownRoots;
  std::atomic<int> m_aborted{0};
  std::atomic<uint32_t> m_lastError{0xFFFFFFFFu};
  KEL_DirVisitSet m_visited;
  uint32_t m_walkers = 1;
  // Records made and not yet pushed (the scanner's thread only).
  std::vector<tagKEL_SYNC_ACTION*> m_batch;
  size_t m_batchSize = 1;
  // The pool: its queue of jobs (the last queued first, the first subfolder
  // of a pair on top), the number of decisions not handed on yet and the
  // slot being handed on. m_walkLock guards the job stack and every slot's
  // items; m_walkReady wakes the pool and the hand-on.
  std::mutex m_walkLock;
  std::condition_variable m_walkReady;
  std::condition_variable m_jobReady;
  std::condition_variable m_aheadReady;
  std::vector<tagKEL_SYNC_JOB*> m_jobs;
  // Slots left when the hand-on ended early, freed once the pool is joined.
  std::vector<std::unique_ptr<tagKEL_SYNC_SLOT>> m_retired;
  std::vector<std::thread> m_pool;
  int m_poolEnd = 0;  // guarded by m_walkLock
  std::atomic<int> m_walkStop{0};
  std::atomic<int64_t> m_ahead{0};
  std::atomic<tagKEL_SYNC_SLOT*> m_head{nullptr};
};
