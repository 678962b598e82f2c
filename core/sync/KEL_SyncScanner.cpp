#include "core/sync/KEL_SyncScanner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncActionQueue.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "core/sync/KEL_SyncReport.h"
#include "core/sync/KEL_SyncScannerHost.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/dir/KEL_FileMask.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_DisplayText.h"

namespace {

constexpr size_t kMaxPath = 4096;
constexpr size_t kShortPathChars = 246;
constexpr uint32_t kFreeActionWaitMs = 100;
constexpr uint32_t kPauseWaitMs = 100;

constexpr uint32_t kErrAccessDenied = 109;
constexpr uint32_t kErrFileNotFound = 113;
constexpr uint32_t kErrFileNameTooLong = 114;
constexpr uint32_t kErrParsingAborted = 116;
constexpr uint32_t kErrCanceled = 123;
constexpr uint32_t kErrDirNameTooLong = 125;
constexpr uint32_t kErrTooDeep = 135;

// "/" joins without doubling.
std::string Join(const std::string& dir, const char* name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path += name;
  return path;
}


}  // namespace

// The entries of one folder listing, kept for the decisions of the pair.
struct tagKEL_SYNC_DIR_PAIR::Listing {
  std::vector<tagKEL_DIR_ENTRY> entries;  // in the order the walk gave them
  std::string names;                      // their names, each ended by '\0'
  std::vector<size_t> offsets;
  std::unordered_map<std::string_view, size_t> index;

  // Fixes the name pointers once the listing is complete.
  void Seal() {
    index.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].name = names.data() + offsets[i];
      index.emplace(std::string_view(entries[i].name), i);
    }
  }
  const tagKEL_DIR_ENTRY* Find(std::string_view name) const {
    const auto it = index.find(name);
    return it == index.end() ? nullptr : &entries[it->second];
  }
};

// One decision of a walk waiting for its turn, a subfolder's slot, or the
// point where the walk stopped.
struct tagKEL_SYNC_PENDING {
  uint32_t type = 0;
  const char* unit = "";  // the unit named in a report
  int hasSource = 0;
  std::string sourceDir;
  std::string destDir;
  int hasName = 0;
  std::string name;
  uint64_t size = 0;
  int link = 0;
  int gz = 0;
  tagKEL_SYNC_TARGET target;
  tagKEL_SYNC_TARGET origin;
  std::unique_ptr<tagKEL_SYNC_SLOT> child;
  int isStop = 0;
  uint32_t stop = 0;
  // The identity of the source and destination folders as listed.
  int folderKnown[2] = {0, 0};
  uint64_t folderDevice[2] = {0, 0};
  uint64_t folderInode[2] = {0, 0};
};

// The decisions of one folder pair (and, through child items, of its
// subfolders) in hand-on order. Guarded by the scanner's walk lock.
struct tagKEL_SYNC_SLOT {
  std::deque<tagKEL_SYNC_PENDING> items;
  int done = 0;
  tagKEL_SYNC_JOB* job = nullptr;  // its walk while nobody has taken it
};

// A queued walk of one folder pair: its folders are the entries
// `sourceName` and `destName` of the parent's held folders.
struct tagKEL_SYNC_JOB {
  int isNew = 0;
  tagKEL_SYNC_DIR_PAIR pair;
  std::shared_ptr<KEL_PinnedDir> sourceParent;
  std::shared_ptr<KEL_PinnedDir> destParent;
  std::string sourceName;
  std::string destName;
  tagKEL_SYNC_SLOT* slot = nullptr;
  int started = 0;  // guarded by the walk lock
};

namespace {

// A held folder shared by the walks of its subfolders.
std::shared_ptr<KEL_PinnedDir> Held(int fd) {
  return fd >= 0 ? std::make_shared<KEL_PinnedDir>(fd) : nullptr;
}

// The walk visitor that keeps every entry of a listing.
class ListingCollector final : public KEL_DirVisitor {
 public:
  explicit ListingCollector(tagKEL_SYNC_DIR_PAIR::Listing* list) : m_list(list) {}
  int Visit(const tagKEL_DIR_ENTRY& entry, unsigned long /*depth*/, uint32_t* /*error*/) override {
    m_list->offsets.push_back(m_list->names.size());
    m_list->names.append(entry.name);
    m_list->names.push_back('\0');
    m_list->entries.push_back(entry);
    return 1;
  }

 private:
  tagKEL_SYNC_DIR_PAIR::Listing* m_list;
};

}  // namespace

KEL_SyncScanner::KEL_SyncScanner(KEL_SyncScannerHost* host, const KEL_SyncOperation* operation,
                                 KEL_QuorConfigUser* user, KEL_SyncActionQueue* queue,
                                 KEL_Event* pauseEvent, KEL_SyncReport* report)
    : m_host(host),
      m_operation(operation),
      m_queue(queue),
      m_pauseEvent(pauseEvent),
      m_report(report),
      m_rules(operation ? operation->GetSearchRules() : nullptr) {
  SetStatus(10);
  m_abortOnCritical = user ? user->GetAdvancedOption(KEL_ADVOPT_ABORT_ON_CRITICAL) : 0;
  m_processLinks = user ? user->GetAdvancedOption(KEL_ADVOPT_FOLLOW_LINKS) : 0;
  m_folderTimes = user ? user->GetAdvancedOption(KEL_ADVOPT_COPY_TIMESTAMPS) : 0;
  const int systemFiles =
      user ? user->GetAdvancedOption(KEL_ADVOPT_COPY_SYSTEM_FILES) : 0;
  m_hasRules = m_rules && m_rules->GetRuleCount() > 0;
  // File times are always read: every comparison needs the modification
  // time, and the size already costs the same status read.
  m_parseFlags = KEL_PARSE_DIR_INFO | KEL_PARSE_FILE_SIZE | KEL_PARSE_FILE_TIMES;
  if (systemFiles) m_parseFlags |= KEL_PARSE_SYSTEM;
  if (m_hasRules) m_parseFlags |= KEL_PARSE_FILE_ATTRIBUTES | KEL_PARSE_FILE_TIMES;
  if (m_processLinks) m_parseFlags |= KEL_PARSE_FOLLOW_LINKS;
  // FIFOs, sockets and device nodes are synchronised as what they are.
  m_parseFlags |= KEL_PARSE_SPECIAL;
  if (operation) {
    m_syncMode = operation->GetSyncMode();
    // With permissions synchronised, a change of mode alone is a change; of
    // owner or group alone where the copies carry them.
    m_compareMode = operation->GetSyncPermissions() ? 1 : 0;
    m_compareOwner = KEL_SyncCarriesOwner(*operation);
    m_recursive = operation->GetRecursive();
    m_filter = operation->GetFileFilter();
    m_fileDelay = operation->GetProcessOptions()->GetFileDelay();
    // A streamed run's records are few and the queue holds them all; a
    // preview's host holds the scanner back by the queue's fill, so its
    // records go one by one.
    m_batchSize = operation->GetProcessMode() == KEL_SYNC_STREAM ? kBatch : 1;
    m_walkers = operation->GetProcessOptions()->GetStreamCount();
    if (m_walkers == 0) m_walkers = 1;
    if (m_walkers > kMaxWalkers) m_walkers = kMaxWalkers;
    const KEL_ConfigObj* excludes = operation->GetExcludeDirs();
    for (size_t i = 0; i < excludes->GetFieldCount(); ++i) {
      KEL_Field* field = nullptr;
      if (excludes->GetFieldByIndex(i, &field) && field && field->GetName())
        m_excluded.insert(field->GetName());
    }
  }
}

KEL_SyncScanner::~KEL_SyncScanner() { Unlock("KEL_SyncScanner::~KEL_SyncScanner"); }

int KEL_SyncScanner::Start() {
  if (GetStatus() == 11) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_SyncScanner::Start: Already running");
    return 0;
  }
  m_aborted.store(0);
  m_lastError.store(0xFFFFFFFFu);
  SetStatus(11);
  if (!m_host || !m_operation || !m_queue || !m_report || !Lock()) {
    SetStatus(10);
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start sync process thread");
    return 0;
  }
  return 1;
}

int KEL_SyncScanner::Stop() {
  if (GetStatus() == 10) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_SyncScanner::Stop: Not running");
    return 0;
  }
  Unlock("KEL_SyncScanner::Stop");
  SetStatus(10);
  return 1;
}

uint32_t KEL_SyncScanner::ThreadFunc() {
  tagKEL_SYNC_DIR_PAIR root{nullptr, 0, {}, {}};
  if (!*m_operation->GetSourceDirectory() || !*m_operation->GetDestDirectory()) {
    // An empty root would stand for the current folder.
    m_lastError.store(kErrDirNameTooLong);
    m_aborted.store(1);
    SetStatus(0);
    return 0;
  }
  if (!m_roots) {
    uint32_t code = 0;
    std::string failed;
    if (!m_ownRoots.Open(m_operation->GetSourceDirectory(), m_operation->GetDestDirectory(), &code,
                         &failed)) {
      m_lastError.store(code);
      KEL_LogSyncRootError(m_host ? m_host->GetProcessLog() : nullptr, code, failed);
      m_aborted.store(1);
      SetStatus(0);
      return 0;
    }
    m_roots = &m_ownRoots;
  }
  // The walks and every action work on the real folders.
  root.source = m_roots->Source();
  root.dest = m_roots->Dest();
  m_excludedPairs.clear();
  m_excludedNames.clear();
  m_notedFolder[0] = m_notedFolder[1] = KEL_NO_PATH_ID;
  for (const std::string& entry : m_excluded) AddExcludedPair(entry);
  // Both roots are marked, so neither walk enters the other root when one
  // lies inside the other.
  m_visited.Clear();
  m_visited.VisitPath(root.source.c_str());
  m_visited.VisitPath(root.dest.c_str());

  if (!CheckRoots(root)) {
    m_aborted.store(1);
    SetStatus(0);
    return 0;
  }
  // The root pair is walked from the held roots themselves. A root that
  // cannot be held for the walk (no descriptor left) ends the run: a walk
  // without it would see two empty sides and end as if all were the same.
  std::shared_ptr<KEL_PinnedDir> heldRoots[2];
  // A destination still to be made (a preview) is an empty side: the
  // source root is walked as a folder made anew.
  const int destPending = m_roots->DestPending();
  for (int side = 0; side < 2; ++side) {
    if (side == 1 && destPending) break;
    const int fd = ::fcntl(m_roots->Held(side).Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      const uint32_t code = KEL_MapErrno(errno);
      m_lastError.store(code);
      LogError(code, side ? root.dest : root.source);
      m_aborted.store(1);
      SetStatus(0);
      return 0;
    }
    heldRoots[side] = Held(fd);
  }
  tagKEL_SYNC_SLOT rootSlot;
  uint32_t error = 0;
  int walked = 0;
  {
    auto* job = new tagKEL_SYNC_JOB;
    job->isNew = destPending;
    job->pair = root;
    job->sourceParent = std::move(heldRoots[0]);
    job->destParent = std::move(heldRoots[1]);
    job->sourceName.assign(1, '.');
    job->destName.assign(1, '.');
    job->slot = &rootSlot;
    rootSlot.job = job;
    {
      std::lock_guard<std::mutex> lock(m_walkLock);
      m_poolEnd = 0;
      m_jobs.push_back(job);
    }
    m_walkStop.store(0);
    m_ahead.store(0);
    for (uint32_t i = 1; i < m_walkers; ++i) m_pool.emplace_back([this] { WalkerLoop(); });
    m_batch.clear();
    walked = HandOn(&rootSlot, &error);
    StopWalkers();
    // What was decided before a stop still goes on, as it would one by one.
    uint32_t ignored = 0;
    if (!FlushBatch(&ignored)) walked = 0;
  }
  if (!walked) {
    m_aborted.store(1);
    SetStatus(0);
    return 0;
  }
  tagKEL_SYNC_ACTION* end = GetFreeAction(&error);
  if (!end) {
    m_aborted.store(1);
    SetStatus(0);
    return 0;
  }
  end->type = KEL_SYNC_CANCEL;
  end->selected = 1;
  end->sourceId = -1;
  end->destId = -1;
  end->gz = 0;
  end->link = 0;
  end->name = nullptr;
  end->size = 0;
  m_batch.push_back(end);
  if (!FlushBatch(&error)) {
    m_aborted.store(1);
    SetStatus(0);
    return 0;
  }
  SetStatus(1);
  return 1;
}

// --- the walk pool -----------------------------------------------------------------

int KEL_SyncScanner::WalkStopped() {
  return m_walkStop.load() || GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED;
}

void KEL_SyncScanner::WalkerLoop() {
  std::unique_lock<std::mutex> lock(m_walkLock);
  for (;;) {
    m_jobReady.wait(lock, [this] { return m_poolEnd || !m_jobs.empty(); });
    if (m_poolEnd) return;
    tagKEL_SYNC_JOB* job = m_jobs.back();
    m_jobs.pop_back();
    job->started = 1;
    lock.unlock();
    RunJob(job);
    lock.lock();
  }
}

void KEL_SyncScanner::StopWalkers() {
  m_walkStop.store(1);
  {
    std::lock_guard<std::mutex> lock(m_walkLock);
    m_poolEnd = 1;
  }
  m_jobReady.notify_all();
  m_aheadReady.notify_all();
  for (std::thread& thread : m_pool) thread.join();
  m_pool.clear();
  // Walks nobody took (the run stopped first).
  for (tagKEL_SYNC_JOB* job : m_jobs) delete job;
  m_jobs.clear();
  m_retired.clear();
}

void KEL_SyncScanner::AddStop(tagKEL_SYNC_SLOT* slot, uint32_t error) {
  m_walkStop.store(1);
  tagKEL_SYNC_PENDING item;
  item.isStop = 1;
  item.stop = error;
  {
    std::lock_guard<std::mutex> lock(m_walkLock);
    slot->items.push_back(std::move(item));
  }
  m_walkReady.notify_all();
  m_aheadReady.notify_all();
}

void KEL_SyncScanner::RunJob(tagKEL_SYNC_JOB* job) {
  tagKEL_SYNC_DIR_PAIR& pair = job->pair;
  pair.slot = job->slot;
  if (!WalkStopped()) {
    uint32_t code = 0, error = 0;
    int ok;
    if (job->isNew) {
      pair.sourceHeld = job->sourceParent;  // the parent, until its own folder is open
      pair.destHeld = job->destParent;      // where the folder is made
      ok = ProcessNewDirectory(pair, job->sourceParent ? job->sourceParent->Fd() : -1,
                               job->sourceName.c_str(), &code);
    } else {
      ok = ProcessDirectories(pair, job->sourceParent ? job->sourceParent->Fd() : -1,
                              job->sourceName.c_str(), job->destParent ? job->destParent->Fd() : -1,
                              job->destName.c_str(), &code);
    }
    if (!ok && !HandleError(pair.source, code, &error)) AddStop(job->slot, error);
  }
  {
    std::lock_guard<std::mutex> lock(m_walkLock);
    job->slot->done = 1;
    job->slot->job = nullptr;
  }
  m_walkReady.notify_all();
  delete job;
}

int KEL_SyncScanner::QueuePair(int isNew, tagKEL_SYNC_DIR_PAIR&& pair,
                               const tagKEL_SYNC_DIR_PAIR& parent, const std::string& sourceName,
                               const std::string& destName, int swapped) {
  auto slot = std::make_unique<tagKEL_SYNC_SLOT>();
  auto* job = new tagKEL_SYNC_JOB;
  job->isNew = isNew;
  job->pair = std::move(pair);
  job->pair.parent = nullptr;
  // In mode 4 a new folder is read from the destination side.
  job->sourceParent = swapped ? parent.destHeld : parent.sourceHeld;
  job->destParent = swapped ? parent.sourceHeld : parent.destHeld;
  job->sourceName = sourceName;
  job->destName = destName;
  job->slot = slot.get();
  slot->job = job;
  tagKEL_SYNC_PENDING item;
  item.child = std::move(slot);
  {
    std::lock_guard<std::mutex> lock(m_walkLock);
    parent.slot->items.push_back(std::move(item));
  }
  if (parent.queued) {
    parent.queued->push_back(job);
  } else {
    {
      std::lock_guard<std::mutex> lock(m_walkLock);
      m_jobs.push_back(job);
    }
    m_jobReady.notify_one();
  }
  m_walkReady.notify_all();
  return 1;
}

void KEL_SyncScanner::ReleaseQueued(std::vector<tagKEL_SYNC_JOB*>* queued) {
  if (queued->empty()) return;
  {
    std::lock_guard<std::mutex> lock(m_walkLock);
    // The last pushed is walked first: the first subfolder goes on top.
    for (auto it = queued->rbegin(); it != queued->rend(); ++it) m_jobs.push_back(*it);
  }
  queued->clear();
  m_jobReady.notify_all();
  m_walkReady.notify_all();
}

int KEL_SyncScanner::HandOn(tagKEL_SYNC_SLOT* slot, uint32_t* error) {
  for (;;) {
    tagKEL_SYNC_PENDING item;
    {
      std::unique_lock<std::mutex> lock(m_walkLock);
      if (m_head.load() != slot) {
        m_head.store(slot);
        m_aheadReady.notify_all();  // the walk of this slot may go on
      }
      if (slot->items.empty() && !slot->done && !m_batch.empty()) {
        // Nothing more at hand: what is decided goes on before waiting.
        lock.unlock();
        if (!FlushBatch(error)) return 0;
        lock.lock();
        continue;
      }
      while (slot->items.empty() && !slot->done) {
        if (slot->job && !slot->job->started) {
          // Handed to the pool but taken by nobody yet: walked here rather
          // than waited for. (One its parent still holds back is handed on
          // before the parent decides any file.)
          tagKEL_SYNC_JOB* job = slot->job;
          const auto it = std::find(m_jobs.begin(), m_jobs.end(), job);
          if (it != m_jobs.end()) {
            m_jobs.erase(it);
            job->started = 1;
            lock.unlock();
            RunJob(job);
            lock.lock();
            continue;
          }
        }
        if (GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED) {
          *error = kErrCanceled;
          return 0;
        }
        m_walkReady.wait_for(lock, std::chrono::milliseconds(kPauseWaitMs));
      }
      if (slot->items.empty()) return 1;  // complete and handed on
      item = std::move(slot->items.front());
      slot->items.pop_front();
    }
    if (item.child) {
      const int ok = HandOn(item.child.get(), error);
      if (!ok) {
        // Its walk may still be writing into it: freed after the pool.
        std::lock_guard<std::mutex> lock(m_walkLock);
        m_retired.push_back(std::move(item.child));
        return 0;
      }
      continue;
    }
    if (item.isStop) {
      *error = item.stop;
      return 0;
    }
    if (m_ahead.fetch_sub(1) == kMaxAhead + 1) m_aheadReady.notify_all();
    if (!HandOnAction(item, error)) return 0;
  }
}

// --- roots -----------------------------------------------------------------------

namespace {

// 1 when `path` is a folder (a link to one counts); else 0 with the code.
int IsFolder(const std::string& path, uint32_t* code) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    *code = errno == ENOENT || errno == ENOTDIR ? kErrFileNotFound : KEL_MapErrno(errno);
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    *code = kErrFileNotFound;
    return 0;
  }
  return 1;
}

// 1 when the folder lists no entry at all.
int IsEmptyFolder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return 0;
  int empty = 1;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = 0;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

}  // namespace

int KEL_SyncScanner::CheckRoots(const tagKEL_SYNC_DIR_PAIR& root) {
  // A missing root is never an empty side: mirroring from it would delete
  // the whole destination, into it would build a tree nobody asked for.
  uint32_t code = 0;
  for (const std::string* side : {&root.source, &root.dest}) {
    if (side == &root.dest && m_roots->DestPending()) continue;  // made by the run
    if (!IsFolder(*side, &code)) {
      m_lastError.store(code);
      LogError(code, *side);
      return 0;
    }
  }
  // A source root that lists nothing beside a destination that holds files
  // is most likely a mount point whose disk is not there: a run nobody
  // watches must not empty the destination for it. A preview lists the
  // deletions for the user to confirm instead.
  if (DeletesInDest() && m_operation->GetProcessMode() == KEL_SYNC_STREAM && IsEmptyFolder(root.source) &&
      !IsEmptyFolder(root.dest)) {
    m_lastError.store(KEL_ERROR_SOURCE_DIR_EMPTY);
    LogError(KEL_ERROR_SOURCE_DIR_EMPTY, root.source);
    return 0;
  }
  return 1;
}

// --- folders ---------------------------------------------------------------------

int KEL_SyncScanner::ListFolder(int parentFd, const char* name, const std::string& path,
                                const char* mask, unsigned long depth,
                                tagKEL_SYNC_DIR_PAIR::Listing* out, int* fd, uint32_t* code,
                                int* swapped) {
  *swapped = 0;
  *fd = -1;
  if (parentFd < 0) {
    *code = kErrFileNotFound;
    return 0;
  }
  ListingCollector collector(out);
  if (KEL_ParseDirAt(parentFd, name, path.c_str(), mask, m_parseFlags, depth, code, collector,
                     &m_visited, fd)) {
    out->Seal();
    return 1;
  }
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
  // A folder that is a link or no folder now (swapped since its parent was
  // listed) is not walked: the walks never leave the held roots.
  struct stat st {};
  if (!m_processLinks && std::strcmp(name, ".") != 0 &&
      ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
    LogError(KEL_PINNED_ERR_CHANGED, path);
    if (m_host) m_host->AddRefusedFolder();
    *swapped = 1;
  }
  return 0;
}

int KEL_SyncScanner::ProcessDirectories(tagKEL_SYNC_DIR_PAIR& pair, int sourceParent,
                                        const char* sourceName, int destParent,
                                        const char* destName, uint32_t* error) {
  if (pair.source.size() >= kMaxPath) return HandleError(pair.source, kErrDirNameTooLong, error);
  if (pair.dest.size() >= kMaxPath) return HandleError(pair.dest, kErrDirNameTooLong, error);
  uint32_t code = 0;
  int swapped = 0, fd = -1;
  tagKEL_SYNC_DIR_PAIR::Listing sources, dests;
  // Both folders are listed whole: the decisions of one side ask whether
  // the other holds a name, whatever the mask says of it.
  if (!ListFolder(sourceParent, sourceName, pair.source, "*", pair.depth, &sources, &fd, &code,
                  &swapped))
    return swapped ? EndEntry(m_fileDelay, error) : HandleError(pair.source, code, error);
  pair.sourceHeld = Held(fd);
  if (!ListFolder(destParent, destName, pair.dest, "*", pair.depth, &dests, &fd, &code,
                  &swapped))
    return swapped ? EndEntry(m_fileDelay, error) : HandleError(pair.dest, code, error);
  pair.destHeld = Held(fd);
  pair.sourceList = &sources;
  pair.destList = &dests;
  // The roots' own times, read through what was listed (the other folders'
  // come as entries of their parents).
  if (pair.depth == 0 && m_folderTimes && m_syncMode <= KEL_SYNC_MODE_SAD && pair.sourceHeld &&
      pair.destHeld) {
    struct stat from {}, to {};
    if (::fstat(pair.sourceHeld->Fd(), &from) == 0 && ::fstat(pair.destHeld->Fd(), &to) == 0) {
      auto stamp = [](const struct stat& st) {
        tagKEL_FILE_STAMP out{};
        out.mtimeSec = st.st_mtim.tv_sec;
        out.mtimeNsec = st.st_mtim.tv_nsec;
        out.mode = st.st_mode;
        return out;
      };
      NoteFolderTimes(stamp(from), stamp(to), pair.dest);
    }
  }
  std::vector<tagKEL_SYNC_JOB*> queued;
  QueuedRelease release{this, &queued};
  pair.queued = &queued;
  for (const tagKEL_DIR_ENTRY& entry : sources.entries) {
    if (entry.type != KEL_ENTRY_DIRECTORY) {
      ReleaseQueued(&queued);
      if (!MatchesFilter(entry.name)) continue;
    }
    if (IsCopyInFlight(&entry)) continue;
    code = 0;
    if (!OnSourceEntry(pair, &entry, &code)) return HandleError(pair.source, code ? code : 116, error);
  }
  ReleaseQueued(&queued);
  pair.queued = nullptr;
  for (const tagKEL_DIR_ENTRY& entry : dests.entries) {
    if (IsCopyInFlight(&entry)) continue;
    if (entry.type != KEL_ENTRY_DIRECTORY && !MatchesFilter(entry.name)) continue;
    code = 0;
    if (!OnDestEntry(pair, &entry, &code)) return HandleError(pair.dest, code ? code : 116, error);
  }
  while (m_pauseEvent && m_pauseEvent->Wait(kPauseWaitMs) != KEL_WAIT_SIGNALLED) {
    if (GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED) {
      *error = kErrCanceled;
      return 0;
    }
  }
  return EndEntry(m_fileDelay, error);
}

int KEL_SyncScanner::ProcessNewDirectory(tagKEL_SYNC_DIR_PAIR& pair, int parentFd,
                                         const char* name, uint32_t* error) {
  const std::string& from = pair.source;
  const std::string& to = pair.dest;
  if (from.size() >= kMaxPath || to.size() >= kMaxPath) {
    *error = kErrDirNameTooLong;
    return 0;
  }
  if (IsExcluded(from) || IsExcluded(to)) return 1;
  uint32_t code = 0;
  int swapped = 0, fd = -1;
  tagKEL_SYNC_DIR_PAIR::Listing entries;
  if (!ListFolder(parentFd, name, from, "*", pair.depth, &entries, &fd, &code, &swapped)) {
    if (swapped) return 1;
    // The folder is made even when it cannot be read, as its walk fails.
    if (!PushAction(pair.slot, KEL_SYNC_CREATE_DEST_DIR, &from, to, nullptr, 0, 0, 0,
                    tagKEL_SYNC_TARGET{}, -1, "KEL_SyncScanner::DestDirCallback", error,
                    nullptr, pair.destHeld.get()))
      return 0;
    *error = code;
    return 0;
  }
  pair.sourceHeld = Held(fd);
  // The folder it is made in, as listed, goes with the action.
  if (!PushAction(pair.slot, KEL_SYNC_CREATE_DEST_DIR, &from, to, nullptr, 0, 0, 0,
                  tagKEL_SYNC_TARGET{}, -1, "KEL_SyncScanner::DestDirCallback", error, nullptr,
                  pair.destHeld.get()))
    return 0;
  pair.destHeld = nullptr;
  std::vector<tagKEL_SYNC_JOB*> queued;
  QueuedRelease release{this, &queued};
  pair.queued = &queued;
  for (const tagKEL_DIR_ENTRY& entry : entries.entries) {
    if (entry.type != KEL_ENTRY_DIRECTORY) ReleaseQueued(&queued);
    if (IsCopyInFlight(&entry)) continue;
    code = 0;
    if (!OnNewEntry(pair, &entry, &code)) {
      *error = code ? code : 116;
      return 0;
    }
  }
  return 1;
}

int KEL_SyncScanner::ProcessRemovedDirectory(tagKEL_SYNC_SLOT* slot, unsigned long depth,
                                             int parentFd, const std::string& path,
                                             const char* name, uint64_t* kept, uint32_t* error) {
  if (path.size() >= kMaxPath) {
    *error = kErrDirNameTooLong;
    return 0;
  }
  if (IsExcluded(path)) {
    ++*kept;
    return 1;
  }
  uint32_t code = 0;
  int swapped = 0, fd = -1;
  tagKEL_SYNC_DIR_PAIR::Listing entries;
  if (!ListFolder(parentFd, name, path, "*", depth, &entries, &fd, &code, &swapped)) {
    ++*kept;
    return swapped ? 1 : HandleError(path, code, error);
  }
  const uint64_t keptBefore = *kept;
  tagKEL_SYNC_DIR_PAIR folder{nullptr, depth, {}, path};
  folder.destHeld = Held(fd);
  folder.keptInRemoved = kept;
  folder.slot = slot;
  for (const tagKEL_DIR_ENTRY& entry : entries.entries) {
    if (IsCopyInFlight(&entry)) continue;
    code = 0;
    if (!OnRemovedEntry(folder, &entry, depth, &code)) {
      ++*kept;
      return HandleError(path, code ? code : 116, error);
    }
  }
  // A folder that keeps something stays, with what it keeps.
  if (*kept != keptBefore) return 1;
  return PushAction(slot, KEL_SYNC_DELETE_DEST_DIR, nullptr, path, nullptr, 0, 0, 0,
                    tagKEL_SYNC_TARGET{}, -1, "KEL_SyncScanner::DestDirCallback", error);
}

// --- entries ---------------------------------------------------------------------

// The workers write every copy under a temporary name in the folder it
// goes to while the walks still read that folder (the destination walk of a
// folder follows its source walk and the copies it started; a copy to the
// source side lands in folders being read). Such a file is a copy in flight,
// never data of either side: deleting it would break the copy, copying it
// would carry a partial file across.
int KEL_SyncScanner::IsCopyInFlight(const tagKEL_DIR_ENTRY* entry) {
  return KEL_IsTempDestName(entry->name);
}

namespace {

// The text of the symbolic link `name` in the folder `fd`; empty when it
// cannot be read.
std::string LinkText(int fd, const char* name) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlinkat(fd, name, buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// 1 when both entries hold the same kind of special file (FIFO, socket,
// device node with the same number).
int SameSpecial(int fdA, const char* a, int fdB, const char* b) {
  struct stat sa {}, sb {};
  if (::fstatat(fdA, a, &sa, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(fdB, b, &sb, AT_SYMLINK_NOFOLLOW) != 0)
    return 0;
  if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) return 0;
  return S_ISCHR(sa.st_mode) || S_ISBLK(sa.st_mode) ? sa.st_rdev == sb.st_rdev : 1;
}

// The entry `name` of the held folder `fd` as it is now, no link
// followed; none when absent.
tagKEL_SYNC_TARGET TargetAt(int fd, const char* name) {
  tagKEL_SYNC_TARGET target;
  struct stat st {};
  if (fd >= 0 && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    KEL_FileIdentityOf(st, &target.id);
    target.state = 1;
  }
  return target;
}

// 1 when the entry `name` of the held folder `fd` exists.
int ExistsAt(int fd, const std::string& name) {
  struct stat st {};
  return fd >= 0 && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

int KEL_SyncScanner::IsFolderLink(const tagKEL_DIR_ENTRY* entry, int dirFd) const {
  if (entry->type != KEL_ENTRY_DIRECTORY || !entry->isLink || m_processLinks) return 0;
  // A mount point is reported like a link but is a folder of its own.
  struct stat st {};
  return ::fstatat(dirFd, entry->name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? 1
                                                                                            : 0;
}

int KEL_SyncScanner::KindOf(const tagKEL_DIR_ENTRY* entry) const {
  if (entry->type == KEL_ENTRY_OTHER) return 2;
  return entry->isLink ? 1 : 0;
}

int KEL_SyncScanner::MatchesFilter(const char* name) const {
  return m_filter.empty() || m_filter == "*" || m_filter == "*.*" ||
         KEL_MatchFileMask(name, m_filter.c_str());
}

void KEL_SyncScanner::LogCollision(const std::string& path, const std::string& other) {
  KEL_ProcessLog* log = m_host ? m_host->GetProcessLog() : nullptr;
  if (log) log->AddError(KEL_PROCOP_SYNC, path.c_str(), "Destination Name Taken By %s", other.c_str());
}

int KEL_SyncScanner::OnSourceEntry(const tagKEL_SYNC_DIR_PAIR& pair, const tagKEL_DIR_ENTRY* entry,
                                   uint32_t* error) {
  if (entry->type == KEL_ENTRY_DIRECTORY && !IsFolderLink(entry, pair.SourceFd())) {
    if (!m_recursive) return EndEntry(m_fileDelay, error);
    if (!EntersDirectory(entry)) {
      // Its destination counterpart stays (HasSourceFile, the folder pair
      // below): what lies under it is not known.
      LogMountPoint(entry, pair.source);
      return EndEntry(m_fileDelay, error);
    }
    const tagKEL_DIR_ENTRY* counterpart = pair.destList ? pair.destList->Find(entry->name) : nullptr;
    // A destination mount point the walk does not enter is neither filled
    // nor emptied: its own entry logs it once (OnDestEntry).
    if (counterpart && counterpart->type == KEL_ENTRY_DIRECTORY && counterpart->isMount &&
        !EntersDirectory(counterpart))
      return EndEntry(m_fileDelay, error);
    tagKEL_SYNC_DIR_PAIR child{&pair, pair.depth + 1, Join(pair.source, entry->name),
                               Join(pair.dest, entry->name)};
    if (child.source.size() >= kMaxPath || child.dest.size() >= kMaxPath) {
      if (!HandleError(child.source.size() >= kMaxPath ? child.source : child.dest,
                       kErrDirNameTooLong, error))
        return 0;
    } else if (!IsExcluded(child.source)) {
      if (counterpart && !IsCopyInFlight(counterpart) &&
          (counterpart->type != KEL_ENTRY_DIRECTORY || IsFolderLink(counterpart, pair.DestFd())) &&
          !ReplacesDestEntry(pair, entry)) {
        // A link, file or special file holds the folder's name in a mode
        // that deletes nothing in the destination: left as it is (a link
        // never written through), the folder not made, told once here.
        LogNameHeld(counterpart, child.dest);
        return EndEntry(m_fileDelay, error);
      }
      int isNew = pair.destList && !counterpart;
      const bool kept = counterpart && counterpart->type == KEL_ENTRY_DIRECTORY &&
                        !counterpart->isLink && m_syncMode <= KEL_SYNC_MODE_SAD;
      if (kept) NoteFolderTimes(entry->stamp, counterpart->stamp, child.dest);
      if (kept && (m_compareMode || m_compareOwner) &&
          MetaDiffers(entry->stamp, counterpart->stamp)) {
        // A folder both sides hold under another mode, owner or group: only
        // those go, through the folder action, made in the folder listed.
        if (!PushAction(pair.slot, KEL_SYNC_CREATE_DEST_DIR, &child.source, child.dest, nullptr, 0,
                        0, KEL_SYNC_META_ONLY, tagKEL_SYNC_TARGET{}, -1,
                        "KEL_SyncScanner::SourceDirCallback", error, nullptr,
                        pair.destHeld.get()))
          return 0;
      }
      if (counterpart && ReplacesDestEntry(pair, entry)) {
        // A link, file or special file holds the folder's name: removed
        // (the link itself, never what it leads to) before the folder is
        // made in its place and filled.
        if (!PushAction(pair.slot, KEL_SYNC_DELETE_DEST, &pair.source, pair.dest, entry->name,
                        counterpart->size, KindOf(counterpart), 0,
                        TargetAt(pair.DestFd(), entry->name), pair.DestFd(),
                        "KEL_SyncScanner::SourceDirCallback", error, pair.sourceHeld.get(),
                        pair.destHeld.get()))
          return 0;
        m_report->AddTotalFiles();
        m_report->AddTotalSpace(counterpart->size);
        isNew = 1;
      }
      // Walked by the pool: a pair both sides hold, or a folder made anew.
      QueuePair(isNew, std::move(child), pair, entry->name, entry->name, 0);
    }
    return EndEntry(m_fileDelay, error);
  }
  // A folder link that is not followed is a link like any other: it goes
  // across as a link.
  if (entry->type == KEL_ENTRY_DIRECTORY && !MatchesFilter(entry->name))
    return EndEntry(0, error);
  // An excluded name is left alone on both sides, whatever either holds.
  if (IsExcludedName(pair.source, entry->name)) return EndEntry(0, error);
  const int kind = KindOf(entry);
  if (m_hasRules && !MatchesRules(entry)) return EndEntry(0, error);
  const int gz = kind == 0 && IsGzCopy(entry);
  const std::string sourceName = Join(pair.source, entry->name);
  std::string destName = Join(pair.dest, entry->name);
  if (gz) destName += ".gz";
  if (destName.size() >= kMaxPath) {
    if (!HandleError(destName, kErrFileNameTooLong, error)) return 0;
    return EndEntry(m_fileDelay, error);
  }
  if (gz) {
    // "a" would be stored as "a.gz", where the source's own "a.gz" goes:
    // one would replace the other. The compressed file keeps its name and
    // this one is left out, with an error.
    const std::string other = sourceName + ".gz";
    if (ExistsAt(pair.SourceFd(), std::string(entry->name) + ".gz")) {
      LogCollision(sourceName, other);
      m_report->AddTotalFiles();
      m_report->AddTotalSpace(entry->size);
      return EndEntry(m_fileDelay, error);
    }
  }
  // The source's own status: a folder link is reported with its target's.
  int64_t sourceTime = entry->modifiedEpoch;
  uint64_t sourceSize = entry->size;
  const int sourceFd = pair.SourceFd(), destFd = pair.DestFd();
  if (kind == 1) {
    struct stat st {};
    if (::fstatat(sourceFd, entry->name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      sourceTime = st.st_mtime;
      sourceSize = static_cast<uint64_t>(st.st_size);
    }
  }
  // The destination as its folder's listing found it.
  const std::string destLeaf = gz ? std::string(entry->name) + ".gz" : std::string(entry->name);
  uint32_t type = KEL_SYNC_CANCEL;  // none
  const tagKEL_DIR_ENTRY* dest = pair.destList ? pair.destList->Find(destLeaf) : nullptr;
  const int haveDest = dest != nullptr;
  if (!haveDest) {
    type = KEL_SYNC_UPDATE_DEST;
  } else {
    int64_t target = dest->modifiedEpoch;
    int differs;
    if (kind == 1) {
      struct stat st {};
      const int destLink = ::fstatat(destFd, destLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISLNK(st.st_mode);
      if (destLink) target = st.st_mtime;
      differs = !destLink || LinkText(sourceFd, entry->name) != LinkText(destFd, destLeaf.c_str());
    } else if (kind == 2) {
      differs = !SameSpecial(sourceFd, entry->name, destFd, destLeaf.c_str());
    } else {
      // A compressed copy has a size of its own.
      differs = !gz && (dest->isLink || dest->size != sourceSize);
    }
    if (kind != 0 && !differs) {
      type = KEL_SYNC_CANCEL;  // the same link or special file
    } else if (sourceTime - target > kSameTimeSeconds) {
      if (m_syncMode <= KEL_SYNC_MODE_SAD_GZ) type = KEL_SYNC_UPDATE_DEST;
    } else if (target - sourceTime > kSameTimeSeconds) {
      switch (m_syncMode) {
        case KEL_SYNC_MODE_SD:
        case KEL_SYNC_MODE_SD_GZ: type = KEL_SYNC_UPDATE_DEST; break;
        case KEL_SYNC_MODE_STW:
        case KEL_SYNC_MODE_STA: type = KEL_SYNC_UPDATE_SOURCE; break;
        default: break;
      }
    } else if (differs) {
      // Equally new but not the same file (a copy cut short while the
      // source grew, a rewrite within the tolerance): the source wins one
      // way; two ways the later one does, the source when neither is.
      if (m_syncMode == KEL_SYNC_MODE_STW || m_syncMode == KEL_SYNC_MODE_STA)
        type = target > sourceTime ? KEL_SYNC_UPDATE_SOURCE : KEL_SYNC_UPDATE_DEST;
      else if (m_syncMode <= KEL_SYNC_MODE_SAD_GZ)
        type = KEL_SYNC_UPDATE_DEST;
    }
  }
  int gzField = gz;
  if (type == KEL_SYNC_CANCEL && haveDest && kind != 1 && !gz && !dest->isLink &&
      (m_compareMode || m_compareOwner) && m_syncMode <= KEL_SYNC_MODE_SAD &&
      MetaDiffers(entry->stamp, dest->stamp)) {
    // The same content under another mode, owner or group: only those go.
    type = KEL_SYNC_UPDATE_DEST;
    gzField = KEL_SYNC_META_ONLY;
  }
  if (type != KEL_SYNC_CANCEL) {
    // The file the copy will replace, as it is at this decision.
    const tagKEL_SYNC_TARGET replaced =
        type == KEL_SYNC_UPDATE_SOURCE
            ? TargetAt(sourceFd, entry->name)
            : (haveDest ? TargetAt(destFd, destLeaf.c_str()) : tagKEL_SYNC_TARGET{});
    if (!PushAction(pair.slot, type, &pair.source, pair.dest, entry->name, sourceSize, kind,
                    gzField, replaced, type == KEL_SYNC_UPDATE_DEST ? sourceFd : destFd,
                    "KEL_SyncScanner::SourceDirCallback", error, pair.sourceHeld.get(),
                    pair.destHeld.get()))
      return 0;
  }
  m_report->AddTotalFiles();
  m_report->AddTotalSpace(entry->size);
  return EndEntry(m_fileDelay, error);
}

int KEL_SyncScanner::OnDestEntry(const tagKEL_SYNC_DIR_PAIR& pair, const tagKEL_DIR_ENTRY* entry,
                                 uint32_t* error) {
  const int gzMode = m_syncMode >= KEL_SYNC_MODE_SD_GZ && m_syncMode <= KEL_SYNC_MODE_SAD_GZ;
  if (entry->type == KEL_ENTRY_DIRECTORY && !IsFolderLink(entry, pair.DestFd())) {
    if (!m_recursive) return EndEntry(m_fileDelay, error);
    if (!EntersDirectory(entry)) {
      LogMountPoint(entry, pair.dest);  // left as it is, whatever the source holds
      return EndEntry(m_fileDelay, error);
    }
    const std::string destChild = Join(pair.dest, entry->name);
    const std::string sourceChild = Join(pair.source, entry->name);
    if (destChild.size() >= kMaxPath || sourceChild.size() >= kMaxPath) {
      if (!HandleError(destChild.size() >= kMaxPath ? destChild : sourceChild, kErrDirNameTooLong,
                       error))
        return 0;
      return EndEntry(m_fileDelay, error);
    }
    if (IsExcluded(destChild) || (pair.sourceList && pair.sourceList->Find(entry->name)))
      return EndEntry(m_fileDelay, error);
    uint32_t code = 0;
    switch (m_syncMode) {
      case KEL_SYNC_MODE_SD:
      case KEL_SYNC_MODE_SUD:
      case KEL_SYNC_MODE_STW:
      case KEL_SYNC_MODE_SD_GZ:
      case KEL_SYNC_MODE_SUD_GZ: {
        uint64_t kept = 0;
        if (!ProcessRemovedDirectory(pair.slot, pair.depth, pair.DestFd(), destChild,
                                     entry->name, &kept, &code) &&
            !HandleError(destChild, code, error))
          return 0;
        break;
      }
      case KEL_SYNC_MODE_STA: {
        // Recreated on the source side: the pair's sides are exchanged, so
        // its actions create the source folder and copy from the
        // destination.
        tagKEL_SYNC_DIR_PAIR child{&pair, pair.depth + 1, destChild, sourceChild};
        QueuePair(1, std::move(child), pair, entry->name, entry->name, 1);
        break;
      }
      default:
        break;
    }
    return EndEntry(m_fileDelay, error);
  }
  if (entry->type == KEL_ENTRY_DIRECTORY && !MatchesFilter(entry->name))
    return EndEntry(0, error);
  if (IsExcludedName(pair.dest, entry->name)) return EndEntry(0, error);
  // Replaced by the source's folder of that name (its source entry), or,
  // where nothing in the destination is deleted, left and told there.
  if (const tagKEL_DIR_ENTRY* source = pair.sourceList ? pair.sourceList->Find(entry->name) : nullptr)
    if (!IsCopyInFlight(source) &&
        (ReplacesDestEntry(pair, source) ||
         (!DeletesInDest() && m_recursive && source->type == KEL_ENTRY_DIRECTORY &&
          !IsFolderLink(source, pair.SourceFd()) && EntersDirectory(source) &&
          !IsExcluded(Join(pair.source, source->name)))))
      return EndEntry(0, error);

  const char* name = entry->name;
  const size_t length = std::strlen(name);
  const char* ext = KEL_GetExtension(name);
  int found = 0;
  if (gzMode && ext && std::strcmp(ext, "gz") == 0 && length > 3) {
    const std::string shortName = Join(pair.source, std::string(name, length - 3).c_str());
    if (shortName.size() + 3 >= kMaxPath) {
      if (!HandleError(shortName + ".gz", kErrFileNameTooLong, error)) return 0;
      return EndEntry(m_fileDelay, error);
    }
    found = HasSourceFile(pair, std::string(name, length - 3)) || HasSourceFile(pair, name);
  } else {
    const std::string sourceName = Join(pair.source, name);
    if (sourceName.size() >= kMaxPath) {
      if (!HandleError(sourceName, kErrFileNameTooLong, error)) return 0;
      return EndEntry(m_fileDelay, error);
    }
    found = HasSourceFile(pair, name);
  }
  if (found) return EndEntry(m_fileDelay, error);
  // A destination-only file the rules refuse takes no part at all.
  if (m_hasRules && !MatchesRules(entry)) return EndEntry(0, error);
  uint32_t type = KEL_SYNC_CANCEL;  // none
  switch (m_syncMode) {
    case KEL_SYNC_MODE_SD:
    case KEL_SYNC_MODE_SUD:
    case KEL_SYNC_MODE_STW:
    case KEL_SYNC_MODE_SD_GZ:
    case KEL_SYNC_MODE_SUD_GZ: type = KEL_SYNC_DELETE_DEST; break;
    case KEL_SYNC_MODE_STA: type = KEL_SYNC_UPDATE_SOURCE; break;
    default: break;
  }
  if (type != KEL_SYNC_CANCEL) {
    const tagKEL_SYNC_TARGET replaced =
        type == KEL_SYNC_DELETE_DEST ? TargetAt(pair.DestFd(), name) : tagKEL_SYNC_TARGET{};
    if (!PushAction(pair.slot, type, &pair.source, pair.dest, name, entry->size, KindOf(entry), 0,
                    replaced, pair.DestFd(), "KEL_SyncScanner::DestDirCallback", error,
                    pair.sourceHeld.get(), pair.destHeld.get()))
      return 0;
  }
  m_report->AddTotalFiles();
  m_report->AddTotalSpace(entry->size);
  return EndEntry(m_fileDelay, error);
}

int KEL_SyncScanner::OnNewEntry(const tagKEL_SYNC_DIR_PAIR& pair, const tagKEL_DIR_ENTRY* entry,
                                uint32_t* error) {
  if (entry->type == KEL_ENTRY_DIRECTORY && !IsFolderLink(entry, pair.SourceFd())) {
    // A new folder is created whole, whatever Recursive says.
    if (!EntersDirectory(entry)) {
      LogMountPoint(entry, pair.source);
      return EndEntry(m_fileDelay, error);
    }
    tagKEL_SYNC_DIR_PAIR child{&pair, pair.depth + 1, Join(pair.source, entry->name),
                               Join(pair.dest, entry->name)};
    QueuePair(1, std::move(child), pair, entry->name, entry->name, 0);
    return EndEntry(m_fileDelay, error);
  }
  // The mask holds in a folder only one side has as in shared ones.
  if (!MatchesFilter(entry->name)) return EndEntry(0, error);
  if (IsExcludedName(pair.source, entry->name)) return EndEntry(0, error);
  if (m_hasRules && !MatchesRules(entry)) return EndEntry(0, error);
  const size_t length = std::strlen(entry->name);
  if (length + pair.source.size() >= kMaxPath || length + pair.dest.size() >= kMaxPath) {
    if (!HandleError(Join(pair.source, entry->name), kErrFileNameTooLong, error)) return 0;
    return EndEntry(m_fileDelay, error);
  }
  const int kind = KindOf(entry);
  const int gz = kind == 0 && IsGzCopy(entry);
  if (gz) {
    const std::string sourceName = Join(pair.source, entry->name);
    if (ExistsAt(pair.SourceFd(), std::string(entry->name) + ".gz")) {
      LogCollision(sourceName, sourceName + ".gz");
      m_report->AddTotalFiles();
      m_report->AddTotalSpace(entry->size);
      return EndEntry(m_fileDelay, error);
    }
  }
  if (!PushAction(pair.slot, KEL_SYNC_UPDATE_DEST, &pair.source, pair.dest, entry->name,
                  entry->type == KEL_ENTRY_DIRECTORY ? 0 : entry->size, kind, gz,
                  tagKEL_SYNC_TARGET{}, pair.SourceFd(), "KEL_SyncScanner::DestDirCallback",
                  error, pair.sourceHeld.get()))
    return 0;
  m_report->AddTotalFiles();
  m_report->AddTotalSpace(entry->size);
  return EndEntry(m_fileDelay, error);
}

int KEL_SyncScanner::OnRemovedEntry(const tagKEL_SYNC_DIR_PAIR& folder,
                                    const tagKEL_DIR_ENTRY* entry, unsigned long depth,
                                    uint32_t* error) {
  const std::string& dir = folder.dest;
  uint64_t& kept = *folder.keptInRemoved;
  if (entry->type == KEL_ENTRY_DIRECTORY && !IsFolderLink(entry, folder.DestFd())) {
    if (!EntersDirectory(entry)) {
      ++kept;  // a mount point stays, so its folder stays
      LogMountPoint(entry, dir);
      return EndEntry(m_fileDelay, error);
    }
    const std::string child = Join(dir, entry->name);
    uint32_t code = 0;
    if (!ProcessRemovedDirectory(folder.slot, depth + 1, folder.DestFd(), child, entry->name,
                                 &kept, &code) &&
        !HandleError(child, code, error))
      return 0;
    return EndEntry(m_fileDelay, error);
  }
  // What the mask or the rules leave out is never touched, inside a removed
  // folder as anywhere else; the folder then stays with it.
  if (!MatchesFilter(entry->name) || (m_hasRules && !MatchesRules(entry)) ||
      IsExcludedName(dir, entry->name)) {
    ++kept;
    return EndEntry(0, error);
  }
  if (std::strlen(entry->name) + dir.size() >= kMaxPath) {
    ++kept;
    if (!HandleError(Join(dir, entry->name), kErrFileNameTooLong, error)) return 0;
    return EndEntry(m_fileDelay, error);
  }
  if (!PushAction(folder.slot, KEL_SYNC_DELETE_DEST, nullptr, dir, entry->name, entry->size,
                  KindOf(entry), 0, TargetAt(folder.DestFd(), entry->name), folder.DestFd(),
                  "KEL_SyncScanner::DestDirCallback", error, nullptr, folder.destHeld.get()))
    return 0;
  m_report->AddTotalFiles();
  m_report->AddTotalSpace(entry->size);
  return EndEntry(m_fileDelay, error);
}

// --- helpers ---------------------------------------------------------------------

int KEL_SyncScanner::HandleError(const std::string& path, uint32_t code, uint32_t* errorOut) {
  switch (code) {
    case kErrAccessDenied:
      if (path.find("System Volume Information") == std::string::npos) LogError(code, path);
      return 1;
    case kErrFileNotFound:
      return 1;
    case kErrParsingAborted:
    case kErrCanceled:
      *errorOut = code;
      return 0;
    case kErrTooDeep:
      m_lastError.store(code);
      LogError(code, KEL_BuildShortName(path, kShortPathChars));
      *errorOut = kErrParsingAborted;
      return 0;
    default:
      m_lastError.store(code);
      LogError(code, path);
      *errorOut = kErrParsingAborted;
      return m_abortOnCritical ? 0 : 1;
  }
}

void KEL_SyncScanner::LogMountPoint(const tagKEL_DIR_ENTRY* entry, const std::string& dir) {
  if (!entry->isMount || !m_host) return;
  if (KEL_ProcessLog* log = m_host->GetProcessLog())
    log->AddError(KEL_PROCOP_SCAN, Join(dir, entry->name).c_str(), "Skipped Mount Point");
  m_host->AddRefusedFolder();
}

void KEL_SyncScanner::LogNameHeld(const tagKEL_DIR_ENTRY* dest, const std::string& path) {
  if (!m_host) return;
  if (KEL_ProcessLog* log = m_host->GetProcessLog())
    log->AddError(KEL_PROCOP_SCAN, path.c_str(), "Cannot Create Directory (%s)",
                  dest->isLink ? "Destination is a Link, Left As It Is"
                               : "Destination is Not a Directory, Left As It Is");
  m_host->AddRefusedFolder();
}

void KEL_SyncScanner::LogError(uint32_t code, const std::string& path) {
  KEL_ProcessLog* log = m_host ? m_host->GetProcessLog() : nullptr;
  if (!log) return;
  char text[256];
  KEL_QuorGetErrorDescr(code, text, sizeof text);
  log->AddError(KEL_PROCOP_SCAN, path.c_str(), "Cannot Parse Directory (%s)", text);
}

int KEL_SyncScanner::FlushBatch(uint32_t* error) {
  if (m_batch.empty()) return 1;
  // A queue that cannot take the whole batch yet is drained by its taker.
  while (!m_queue->PushBatch(m_batch.data(), static_cast<uint32_t>(m_batch.size()))) {
    if (GetStopEvent()->Wait(1) == KEL_WAIT_SIGNALLED) {
      m_batch.clear();
      *error = kErrCanceled;
      return 0;
    }
  }
  m_batch.clear();
  return 1;
}

tagKEL_SYNC_ACTION* KEL_SyncScanner::GetFreeAction(uint32_t* error) {
  // A record at hand goes into the batch; before waiting for one, the
  // batch goes on, so its records come back.
  if (!m_batch.empty()) {
    if (tagKEL_SYNC_ACTION* action = m_host->GetAction(0)) return action;
    if (!FlushBatch(error)) return nullptr;
  }
  while (GetStopEvent()->Wait(0) != KEL_WAIT_SIGNALLED) {
    if (tagKEL_SYNC_ACTION* action = m_host->GetAction(kFreeActionWaitMs)) return action;
  }
  *error = kErrCanceled;
  return nullptr;
}

int KEL_SyncScanner::PushAction(tagKEL_SYNC_SLOT* slot, uint32_t type,
                                const std::string* sourceDir, const std::string& destDir,
                                const char* name, uint64_t size, int link, int gz,
                                const tagKEL_SYNC_TARGET& target, int originFd, const char* unit,
                                uint32_t* error, const KEL_PinnedDir* sourceHeld,
                                const KEL_PinnedDir* destHeld) {
  // Held back while the hand-on is far behind, unless it waits for this.
  if (m_ahead.load() >= kMaxAhead && m_head.load() != slot) {
    std::unique_lock<std::mutex> lock(m_walkLock);
    while (m_ahead.load() >= kMaxAhead && m_head.load() != slot) {
      if (WalkStopped()) {
        *error = kErrCanceled;
        return 0;
      }
      m_aheadReady.wait_for(lock, std::chrono::milliseconds(kPauseWaitMs));
    }
  }
  tagKEL_SYNC_PENDING item;
  item.type = type;
  item.unit = unit;
  item.hasSource = sourceDir != nullptr;
  if (sourceDir) item.sourceDir = *sourceDir;
  item.destDir = destDir;
  item.hasName = name != nullptr;
  if (name) item.name = name;
  item.size = size;
  item.link = link;
  item.gz = gz;
  item.target = target;
  // The folders as listed: a later action there is refused once another
  // folder (a mount over it, one put in its place) holds the path.
  const KEL_PinnedDir* held[2] = {sourceHeld, destHeld};
  for (int side = 0; side < 2; ++side) {
    if (held[side] && held[side]->IsOpen())
      item.folderKnown[side] =
          held[side]->FolderStatus(&item.folderDevice[side], &item.folderInode[side]);
  }
  // The file the copy will read, as it is at this decision.
  if (name && (type == KEL_SYNC_UPDATE_DEST || type == KEL_SYNC_UPDATE_SOURCE))
    item.origin = TargetAt(originFd, name);
  {
    std::lock_guard<std::mutex> lock(m_walkLock);
    slot->items.push_back(std::move(item));
  }
  m_ahead.fetch_add(1);
  m_walkReady.notify_one();
  return 1;
}

int KEL_SyncScanner::HandOnAction(const tagKEL_SYNC_PENDING& item, uint32_t* error) {
  const char* unit = item.unit;
  tagKEL_SYNC_ACTION* action = GetFreeAction(error);
  if (!action) return 0;
  const uint32_t sourceId =
      item.hasSource ? m_report->GetPathId(item.sourceDir.c_str()) : KEL_NO_PATH_ID;
  const uint32_t destId = m_report->GetPathId(item.destDir.c_str());
  const char* name = item.hasName ? item.name.c_str() : nullptr;
  const size_t length = name ? item.name.size() : 0;
  if ((item.hasSource && sourceId == KEL_NO_PATH_ID) || destId == KEL_NO_PATH_ID ||
      !m_report->SetActionName(action, name, length)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: Cannot alloc %ld bytes of memory", unit,
               static_cast<long>(length + 1));
    *error = kErrParsingAborted;
    return 0;
  }
  // Once per folder: the actions of one folder come one after another.
  if (item.folderKnown[0] && item.hasSource && sourceId != m_notedFolder[0]) {
    m_report->NoteFolderIdentity(sourceId, item.folderDevice[0], item.folderInode[0]);
    m_notedFolder[0] = sourceId;
  }
  if (item.folderKnown[1] && item.type == KEL_SYNC_CREATE_DEST_DIR) {
    // A new folder's action is checked against the folder it is made in.
    std::string parent, child;
    if (KEL_SplitPinnedPath(item.destDir.c_str(), &parent, &child)) {
      const uint32_t parentId = m_report->GetPathId(parent.c_str());
      if (parentId != KEL_NO_PATH_ID)
        m_report->NoteFolderIdentity(parentId, item.folderDevice[1], item.folderInode[1]);
    }
  } else if (item.folderKnown[1] && destId != m_notedFolder[1]) {
    m_report->NoteFolderIdentity(destId, item.folderDevice[1], item.folderInode[1]);
    m_notedFolder[1] = destId;
  }
  action->type = item.type;
  action->selected = 1;
  action->sourceId = static_cast<int32_t>(sourceId);
  action->destId = static_cast<int32_t>(destId);
  action->gz = item.gz;
  action->link = item.link;
  action->size = item.size;
  action->targetState = item.target.state;
  action->target = item.target.id;
  action->originState = item.origin.state;
  action->origin = item.origin.id;
  m_batch.push_back(action);
  return m_batch.size() < m_batchSize || FlushBatch(error);
}

int KEL_SyncScanner::DeletesInDest() const {
  return m_syncMode == KEL_SYNC_MODE_SD || m_syncMode == KEL_SYNC_MODE_SUD ||
         m_syncMode == KEL_SYNC_MODE_STW || m_syncMode == KEL_SYNC_MODE_SD_GZ ||
         m_syncMode == KEL_SYNC_MODE_SUD_GZ;
}

int KEL_SyncScanner::ReplacesDestEntry(const tagKEL_SYNC_DIR_PAIR& pair,
                                       const tagKEL_DIR_ENTRY* source) const {
  if (!DeletesInDest() || !m_recursive || !pair.destList) return 0;
  if (source->type != KEL_ENTRY_DIRECTORY || IsFolderLink(source, pair.SourceFd()) ||
      !EntersDirectory(source))
    return 0;
  const tagKEL_DIR_ENTRY* dest = pair.destList->Find(source->name);
  if (!dest || IsCopyInFlight(dest)) return 0;
  // A folder (a mount point too) is no entry to replace.
  if (dest->type == KEL_ENTRY_DIRECTORY && !IsFolderLink(dest, pair.DestFd())) return 0;
  const std::string from = Join(pair.source, source->name);
  return from.size() < kMaxPath && Join(pair.dest, source->name).size() < kMaxPath &&
         !IsExcluded(from);
}

int KEL_SyncScanner::HasSourceFile(const tagKEL_SYNC_DIR_PAIR& pair,
                                   const std::string& name) const {
  // What the source walk decided on: a file, link or special file the mask
  // takes (a folder only as a link that is not followed).
  const tagKEL_DIR_ENTRY* entry = pair.sourceList ? pair.sourceList->Find(name) : nullptr;
  if (!entry || IsCopyInFlight(entry)) return 0;
  // A mount point the walk does not enter keeps its name on the other side.
  if (entry->type == KEL_ENTRY_DIRECTORY && entry->isMount && !EntersDirectory(entry)) return 1;
  if (!MatchesFilter(entry->name)) return 0;
  return entry->type != KEL_ENTRY_DIRECTORY || IsFolderLink(entry, pair.SourceFd());
}

int KEL_SyncScanner::MatchesRules(const tagKEL_DIR_ENTRY* entry) {
  // The rule input, reused per file by each walking thread.
  thread_local KEL_FileTask task;
  const std::string full = Join(entry->dirPath, entry->name);
  task.Reset(KEL_FileTaskKind::kScan);
  task.SetFullName(full.c_str());
  task.SetFileName(entry->name);
  task.SetDirName(entry->dirPath);
  task.ExtractFileExtension();
  task.SetAttributes(entry->attributes);
  task.SetSize(entry->size);
  task.SetFileDate(&entry->times);
  task.SetLinkFile(entry->isLink);
  return m_rules->Evaluate(&task, GetStopEvent());
}

int KEL_SyncScanner::EndEntry(uint32_t delayMs, uint32_t* error) {
  if (m_walkStop.load() || GetStopEvent()->Wait(delayMs) == KEL_WAIT_SIGNALLED) {
    *error = kErrCanceled;
    return 0;
  }
  return 1;
}

void KEL_SyncScanner::AddExcludedPair(const std::string& entry) {
  int ok = 0;
  std::string path = KEL_NormalizePathString(entry, 1, &ok);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!ok || path.empty() || path[0] != '/') {
    KEL_REPORT(KEL_LEVEL_WARNING, "Exclude Entry Outside Both Folders: %s", entry.c_str());
    return;
  }
  const auto addPair = [this](const std::string& rel) {
    const auto added = m_excludedPairs.insert(rel);
    if (added.second) {
      const std::string& kept = *added.first;
      m_excludedNames.insert(std::string_view(kept).substr(kept.rfind('/') + 1));
    }
  };
  int matched = 0;
  // As the user spelled it, under a root's given or real name: whatever
  // the entry is (a link included), it keeps its name.
  for (int side = 0; m_roots && side < 2; ++side) {
    std::string rel;
    if (!m_roots->Relative(side, path, &rel)) continue;
    matched = 1;
    if (!rel.empty()) addPair(rel);
  }
  // By identity, twice: the folder the entry lies in with the entry's own
  // name below it (a link named there stays the link), and the folder the
  // entry leads to. Links on the way are other spellings of the same
  // place; any name of a folder of either root counts. Where an entry does
  // not exist, its deepest existing folder and the names below it.
  for (int leaf = 1; m_roots && leaf >= 0; --leaf) {
    std::string folder = path, tail;
    if (leaf) {
      if (path == "/") continue;
      const size_t slash = path.rfind('/');
      tail = path.substr(slash + 1);
      folder = slash == 0 ? "/" : path.substr(0, slash);
    }
    int fd = -1;
    for (;;) {
      fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0 || folder == "/") break;
      const size_t slash = folder.rfind('/');
      const std::string name = folder.substr(slash + 1);
      tail = tail.empty() ? name : name + "/" + tail;
      folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    KEL_FolderPlace place;
    const int located = fd >= 0 && KEL_LocateFolder(fd, &place);
    if (fd >= 0) ::close(fd);
    for (int side = 0; located && side < 2; ++side) {
      std::string rel;
      if (!KEL_FolderWithin(place, m_roots->Place(side), &rel)) continue;
      matched = 1;
      if (!tail.empty()) rel = rel.empty() ? tail : rel + "/" + tail;
      if (!rel.empty()) addPair(rel);
    }
  }
  if (!matched)
    KEL_REPORT(KEL_LEVEL_WARNING, "Exclude Entry Outside Both Folders: %s", entry.c_str());
}

int KEL_SyncScanner::IsExcluded(const std::string& path) const {
  if (m_excludedPairs.empty() || !m_roots) return 0;
  std::string rel;
  for (int side = 0; side < 2; ++side) {
    if (m_roots->Relative(side, path, &rel) && m_excludedPairs.count(rel)) return 1;
  }
  return 0;
}

int KEL_SyncScanner::MetaDiffers(const tagKEL_FILE_STAMP& source,
                                 const tagKEL_FILE_STAMP& dest) const {
  if (source.mode == 0 || dest.mode == 0) return 0;  // a status not read
  if (m_compareMode && (source.mode & 07777) != (dest.mode & 07777)) return 1;
  return m_compareOwner && (source.uid != dest.uid || source.gid != dest.gid) ? 1 : 0;
}

void KEL_SyncScanner::NoteFolderTimes(const tagKEL_FILE_STAMP& source,
                                      const tagKEL_FILE_STAMP& dest, const std::string& path) {
  if (!m_folderTimes || !m_host || source.mode == 0 || dest.mode == 0) return;
  if (source.mtimeSec != dest.mtimeSec || source.mtimeNsec != dest.mtimeNsec)
    m_host->NoteFolderTimes(path);
}

int KEL_SyncScanner::IsExcludedName(const std::string& dir, const char* name) const {
  // Most names are no excluded pair's last name: one look-up decides.
  if (m_excludedNames.empty() || !m_excludedNames.count(std::string_view(name))) return 0;
  return IsExcluded(Join(dir, name));
}

int KEL_SyncScanner::EntersDirectory(const tagKEL_DIR_ENTRY* entry) const {
  return !entry->isLink || m_processLinks;
}

int KEL_SyncScanner::IsGzCopy(const tagKEL_DIR_ENTRY* entry) const {
  return m_syncMode >= KEL_SYNC_MODE_SD_GZ && m_syncMode <= KEL_SYNC_MODE_SAD_GZ &&
         !entry->isLink && !KEL_IsCompressedFile(entry->name);
}
