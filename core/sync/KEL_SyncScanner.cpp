#include "core/sync/KEL_SyncScanner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// The pair of a folder's context (the walk hands it through context2).
const tagKEL_SYNC_DIR_PAIR& PairOf(void* context2) {
  return *static_cast<const tagKEL_SYNC_DIR_PAIR*>(context2);
}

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
  m_abortOnCritical = user ? user->GetAdvancedOption("Abort Operation on Critical Errors") : 0;
  m_processLinks = user ? user->GetAdvancedOption("Process Directory Links and Junctions") : 0;
  const int systemFiles =
      user ? user->GetAdvancedOption("Copy, Sync System Files and Directories") : 0;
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
    m_recursive = operation->GetRecursive();
    m_filter = operation->GetFileFilter();
    m_fileDelay = operation->GetProcessOptions()->GetFileDelay();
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
  for (const std::string& entry : m_excluded) {
    int ok = 0;
    const std::string path = KEL_NormalizePathString(entry, 1, &ok);
    std::string rel;
    for (int side = 0; ok && side < 2; ++side) {
      if (m_roots->Relative(side, path, &rel) && !rel.empty()) m_excludedPairs.insert(rel);
    }
  }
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
  uint32_t error = 0;
  if (!ProcessDirectories(root, &error)) {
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
  if (!m_queue->Push(end)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncScanner::ProcessDirectories: output queue push error");
    m_aborted.store(1);
    SetStatus(0);
    return 0;
  }
  SetStatus(1);
  return 1;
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
  const int deletes = m_syncMode == KEL_SYNC_MODE_SD || m_syncMode == KEL_SYNC_MODE_SUD ||
                      m_syncMode == KEL_SYNC_MODE_STW || m_syncMode == KEL_SYNC_MODE_SD_GZ ||
                      m_syncMode == KEL_SYNC_MODE_SUD_GZ;
  if (deletes && m_operation->GetProcessMode() == KEL_SYNC_STREAM && IsEmptyFolder(root.source) &&
      !IsEmptyFolder(root.dest)) {
    m_lastError.store(KEL_ERROR_SOURCE_DIR_EMPTY);
    LogError(KEL_ERROR_SOURCE_DIR_EMPTY, root.source);
    return 0;
  }
  return 1;
}

// --- folders ---------------------------------------------------------------------

int KEL_SyncScanner::IsHeldFolder(const std::string& path) {
  if (!m_roots) return 1;
  struct stat now {}, held {};
  // A run that enters folder links names folders beyond them: the links
  // are followed, from the held root too.
  if ((m_processLinks ? ::stat(path.c_str(), &now) : ::lstat(path.c_str(), &now)) != 0) return 1;
  KEL_PinnedDir dir;
  uint32_t code = 0;
  if (m_roots->PinFolder(path, m_processLinks, 0, &dir, &code) && ::fstat(dir.Fd(), &held) == 0 &&
      now.st_dev == held.st_dev && now.st_ino == held.st_ino)
    return 1;
  LogError(KEL_PINNED_ERR_CHANGED, path);
  if (m_host) m_host->AddRefusedFolder();
  return 0;
}

int KEL_SyncScanner::ProcessDirectories(const tagKEL_SYNC_DIR_PAIR& pair, uint32_t* error) {
  if (pair.source.size() >= kMaxPath) return HandleError(pair.source, kErrDirNameTooLong, error);
  if (pair.dest.size() >= kMaxPath) return HandleError(pair.dest, kErrDirNameTooLong, error);
  if (!IsHeldFolder(pair.source) || !IsHeldFolder(pair.dest)) return EndEntry(m_fileDelay, error);
  uint32_t code = 0;
  if (KEL_IsPathExists(pair.dest.c_str())) {
    // The names of this pair's source files; the walks of the subfolders
    // (inside the source walk) keep their own.
    std::unordered_set<std::string> names;
    struct Restore {
      std::unordered_set<std::string>** slot;
      std::unordered_set<std::string>* outer;
      ~Restore() { *slot = outer; }
    } restore{&m_sourceNames, m_sourceNames};
    m_sourceNames = &names;
    if (!KEL_ParseDirEx(pair.source.c_str(), m_filter.c_str(), m_parseFlags, pair.depth, &code,
                        SourceDirCallback, this, const_cast<tagKEL_SYNC_DIR_PAIR*>(&pair),
                        &m_visited))
      return HandleError(pair.source, code, error);
    if (!KEL_ParseDirEx(pair.dest.c_str(), m_filter.c_str(), m_parseFlags, pair.depth, &code,
                        DestDirCallback, this, const_cast<tagKEL_SYNC_DIR_PAIR*>(&pair),
                        &m_visited))
      return HandleError(pair.dest, code, error);
  } else if (!ProcessNewDirectory(pair, pair.source, pair.dest, &code)) {
    return HandleError(pair.source, code, error);
  }
  while (m_pauseEvent && m_pauseEvent->Wait(kPauseWaitMs) != KEL_WAIT_SIGNALLED) {
    if (GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED) {
      *error = kErrCanceled;
      return 0;
    }
  }
  return EndEntry(m_fileDelay, error);
}

int KEL_SyncScanner::ProcessNewDirectory(const tagKEL_SYNC_DIR_PAIR& pair, const std::string& from,
                                         const std::string& to, uint32_t* error) {
  if (from.size() >= kMaxPath || to.size() >= kMaxPath) {
    *error = kErrDirNameTooLong;
    return 0;
  }
  if (IsExcluded(from) || IsExcluded(to)) return 1;
  if (!IsHeldFolder(from)) return 1;
  if (!PushAction(KEL_SYNC_CREATE_DEST_DIR, &from, to, nullptr, 0, 0, 0, tagKEL_SYNC_TARGET{},
                  "KEL_SyncScanner::DestDirCallback", error))
    return 0;
  return KEL_ParseDirEx(from.c_str(), "*", m_parseFlags, pair.depth, error, NewDirCallback, this,
                        const_cast<tagKEL_SYNC_DIR_PAIR*>(&pair), &m_visited);
}

int KEL_SyncScanner::ProcessRemovedDirectory(unsigned long depth, const std::string& path,
                                             uint32_t* error) {
  if (path.size() >= kMaxPath) {
    *error = kErrDirNameTooLong;
    return 0;
  }
  if (IsExcluded(path) || !IsHeldFolder(path)) {
    ++m_keptInRemoved;
    return 1;
  }
  const uint64_t keptBefore = m_keptInRemoved;
  uint32_t code = 0;
  if (!KEL_ParseDirEx(path.c_str(), "*", m_parseFlags, depth, &code, RemovedDirCallback, this,
                      nullptr, &m_visited)) {
    ++m_keptInRemoved;
    return HandleError(path, code, error);
  }
  // A folder that keeps something stays, with what it keeps.
  if (m_keptInRemoved != keptBefore) return 1;
  return PushAction(KEL_SYNC_DELETE_DEST_DIR, nullptr, path, nullptr, 0, 0, 0,
                    tagKEL_SYNC_TARGET{}, "KEL_SyncScanner::DestDirCallback", error);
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

int KEL_SyncScanner::SourceDirCallback(const tagKEL_DIR_ENTRY* entry, unsigned long /*depth*/,
                                       uint32_t* error, void* context, void* context2) {
  if (IsCopyInFlight(entry)) return 1;
  return static_cast<KEL_SyncScanner*>(context)->OnSourceEntry(PairOf(context2), entry, error);
}

int KEL_SyncScanner::DestDirCallback(const tagKEL_DIR_ENTRY* entry, unsigned long /*depth*/,
                                     uint32_t* error, void* context, void* context2) {
  if (IsCopyInFlight(entry)) return 1;
  return static_cast<KEL_SyncScanner*>(context)->OnDestEntry(PairOf(context2), entry, error);
}

int KEL_SyncScanner::NewDirCallback(const tagKEL_DIR_ENTRY* entry, unsigned long /*depth*/,
                                    uint32_t* error, void* context, void* context2) {
  if (IsCopyInFlight(entry)) return 1;
  return static_cast<KEL_SyncScanner*>(context)->OnNewEntry(PairOf(context2), entry, error);
}

int KEL_SyncScanner::RemovedDirCallback(const tagKEL_DIR_ENTRY* entry, unsigned long depth,
                                        uint32_t* error, void* context, void* /*context2*/) {
  if (IsCopyInFlight(entry)) return 1;
  return static_cast<KEL_SyncScanner*>(context)->OnRemovedEntry(entry, depth, error);
}

namespace {

// The text a symbolic link holds; empty when it cannot be read.
std::string LinkText(const std::string& path) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// 1 when both paths hold the same kind of special file (FIFO, socket,
// device node with the same number).
int SameSpecial(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return 0;
  if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) return 0;
  return S_ISCHR(sa.st_mode) || S_ISBLK(sa.st_mode) ? sa.st_rdev == sb.st_rdev : 1;
}

// The file at `path` as it is now, no link followed; none when absent.
tagKEL_SYNC_TARGET TargetOf(const std::string& path) {
  tagKEL_SYNC_TARGET target;
  uint32_t code = 0;
  if (KEL_FileIdentityOfPath(path.c_str(), &target.id, &code)) target.state = 1;
  return target;
}

}  // namespace

int KEL_SyncScanner::IsFolderLink(const tagKEL_DIR_ENTRY* entry) const {
  if (entry->type != KEL_ENTRY_DIRECTORY || !entry->isLink || m_processLinks) return 0;
  // A mount point is reported like a link but is a folder of its own.
  struct stat st {};
  const std::string path = Join(entry->dirPath, entry->name);
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? 1 : 0;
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
  if (entry->type == KEL_ENTRY_DIRECTORY && !IsFolderLink(entry)) {
    if (!m_recursive || !EntersDirectory(entry)) return EndEntry(m_fileDelay, error);
    tagKEL_SYNC_DIR_PAIR child{&pair, pair.depth + 1, Join(pair.source, entry->name),
                               Join(pair.dest, entry->name)};
    if (child.source.size() >= kMaxPath || child.dest.size() >= kMaxPath) {
      if (!HandleError(child.source.size() >= kMaxPath ? child.source : child.dest,
                       kErrDirNameTooLong, error))
        return 0;
    } else if (!IsExcluded(child.source)) {
      uint32_t code = 0;
      if (!ProcessDirectories(child, &code) && !HandleError(child.source, code, error)) return 0;
    }
    return EndEntry(m_fileDelay, error);
  }
  // A folder link that is not followed is a link like any other: it goes
  // across as a link.
  if (entry->type == KEL_ENTRY_DIRECTORY && !MatchesFilter(entry->name))
    return EndEntry(0, error);
  const int kind = KindOf(entry);
  if (m_sourceNames) m_sourceNames->insert(entry->name);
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
    struct stat st {};
    const std::string other = sourceName + ".gz";
    if (::lstat(other.c_str(), &st) == 0) {
      LogCollision(sourceName, other);
      m_report->AddTotalFiles();
      m_report->AddTotalSpace(entry->size);
      return EndEntry(m_fileDelay, error);
    }
  }
  // The source's own status: a folder link is reported with its target's.
  int64_t sourceTime = entry->modifiedEpoch;
  uint64_t sourceSize = entry->size;
  if (kind == 1) {
    struct stat st {};
    if (::lstat(sourceName.c_str(), &st) == 0) {
      sourceTime = st.st_mtime;
      sourceSize = static_cast<uint64_t>(st.st_size);
    }
  }
  uint32_t type = KEL_SYNC_CANCEL;  // none
  tagKEL_FILE_INFO dest{};
  const int haveDest = KEL_GetFileInfo(destName.c_str(), &dest);
  if (!haveDest) {
    type = KEL_SYNC_UPDATE_DEST;
  } else {
    int64_t target = dest.modifiedEpoch;
    int differs;
    if (kind == 1) {
      struct stat st {};
      const int destLink = ::lstat(destName.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      if (destLink) target = st.st_mtime;
      differs = !destLink || LinkText(sourceName) != LinkText(destName);
    } else if (kind == 2) {
      differs = !SameSpecial(sourceName, destName);
    } else {
      // A compressed copy has a size of its own.
      differs = !gz && (dest.isLink || dest.size != sourceSize);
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
  if (type != KEL_SYNC_CANCEL) {
    // The file the copy will replace, as it is at this decision.
    const tagKEL_SYNC_TARGET replaced =
        type == KEL_SYNC_UPDATE_SOURCE ? TargetOf(sourceName)
                                       : (haveDest ? TargetOf(destName) : tagKEL_SYNC_TARGET{});
    if (!PushAction(type, &pair.source, pair.dest, entry->name, sourceSize, kind, gz, replaced,
                    "KEL_SyncScanner::SourceDirCallback", error))
      return 0;
  }
  m_report->AddTotalFiles();
  m_report->AddTotalSpace(entry->size);
  return EndEntry(m_fileDelay, error);
}

int KEL_SyncScanner::OnDestEntry(const tagKEL_SYNC_DIR_PAIR& pair, const tagKEL_DIR_ENTRY* entry,
                                 uint32_t* error) {
  const int gzMode = m_syncMode >= KEL_SYNC_MODE_SD_GZ && m_syncMode <= KEL_SYNC_MODE_SAD_GZ;
  if (entry->type == KEL_ENTRY_DIRECTORY && !IsFolderLink(entry)) {
    if (!m_recursive || !EntersDirectory(entry)) return EndEntry(m_fileDelay, error);
    const std::string destChild = Join(pair.dest, entry->name);
    const std::string sourceChild = Join(pair.source, entry->name);
    if (destChild.size() >= kMaxPath || sourceChild.size() >= kMaxPath) {
      if (!HandleError(destChild.size() >= kMaxPath ? destChild : sourceChild, kErrDirNameTooLong,
                       error))
        return 0;
      return EndEntry(m_fileDelay, error);
    }
    if (IsExcluded(destChild) || KEL_IsPathExists(sourceChild.c_str()))
      return EndEntry(m_fileDelay, error);
    uint32_t code = 0;
    switch (m_syncMode) {
      case KEL_SYNC_MODE_SD:
      case KEL_SYNC_MODE_SUD:
      case KEL_SYNC_MODE_STW:
      case KEL_SYNC_MODE_SD_GZ:
      case KEL_SYNC_MODE_SUD_GZ:
        if (!ProcessRemovedDirectory(pair.depth, destChild, &code) &&
            !HandleError(destChild, code, error))
          return 0;
        break;
      case KEL_SYNC_MODE_STA: {
        // Recreated on the source side: the pair's sides are exchanged, so
        // its actions create the source folder and copy from the
        // destination.
        tagKEL_SYNC_DIR_PAIR child{&pair, pair.depth + 1, destChild, sourceChild};
        if (!ProcessNewDirectory(child, destChild, sourceChild, &code) &&
            !HandleError(destChild, code, error))
          return 0;
        break;
      }
      default:
        break;
    }
    return EndEntry(m_fileDelay, error);
  }
  if (entry->type == KEL_ENTRY_DIRECTORY && !MatchesFilter(entry->name))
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
    found = HasSourceFile(std::string(name, length - 3)) || HasSourceFile(name);
  } else {
    const std::string sourceName = Join(pair.source, name);
    if (sourceName.size() >= kMaxPath) {
      if (!HandleError(sourceName, kErrFileNameTooLong, error)) return 0;
      return EndEntry(m_fileDelay, error);
    }
    found = HasSourceFile(name);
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
    const tagKEL_SYNC_TARGET replaced = type == KEL_SYNC_DELETE_DEST
                                            ? TargetOf(Join(pair.dest, name))
                                            : tagKEL_SYNC_TARGET{};
    if (!PushAction(type, &pair.source, pair.dest, name, entry->size, KindOf(entry), 0, replaced,
                    "KEL_SyncScanner::DestDirCallback", error))
      return 0;
  }
  m_report->AddTotalFiles();
  m_report->AddTotalSpace(entry->size);
  return EndEntry(m_fileDelay, error);
}

int KEL_SyncScanner::OnNewEntry(const tagKEL_SYNC_DIR_PAIR& pair, const tagKEL_DIR_ENTRY* entry,
                                uint32_t* error) {
  if (entry->type == KEL_ENTRY_DIRECTORY && !IsFolderLink(entry)) {
    // A new folder is created whole, whatever Recursive says.
    if (!EntersDirectory(entry)) return EndEntry(m_fileDelay, error);
    tagKEL_SYNC_DIR_PAIR child{&pair, pair.depth + 1, Join(pair.source, entry->name),
                               Join(pair.dest, entry->name)};
    uint32_t code = 0;
    if (!ProcessNewDirectory(child, child.source, child.dest, &code) &&
        !HandleError(child.source, code, error))
      return 0;
    return EndEntry(m_fileDelay, error);
  }
  // The mask holds in a folder only one side has as in shared ones.
  if (!MatchesFilter(entry->name)) return EndEntry(0, error);
  if (m_hasRules && !MatchesRules(entry)) return EndEntry(0, error);
  const size_t length = std::strlen(entry->name);
  if (length + pair.source.size() >= kMaxPath || length + pair.dest.size() >= kMaxPath) {
    if (!HandleError(Join(pair.source, entry->name), kErrFileNameTooLong, error)) return 0;
    return EndEntry(m_fileDelay, error);
  }
  const int kind = KindOf(entry);
  const int gz = kind == 0 && IsGzCopy(entry);
  if (gz) {
    struct stat st {};
    const std::string sourceName = Join(pair.source, entry->name);
    if (::lstat((sourceName + ".gz").c_str(), &st) == 0) {
      LogCollision(sourceName, sourceName + ".gz");
      m_report->AddTotalFiles();
      m_report->AddTotalSpace(entry->size);
      return EndEntry(m_fileDelay, error);
    }
  }
  if (!PushAction(KEL_SYNC_UPDATE_DEST, &pair.source, pair.dest, entry->name,
                  entry->type == KEL_ENTRY_DIRECTORY ? 0 : entry->size, kind, gz,
                  tagKEL_SYNC_TARGET{}, "KEL_SyncScanner::DestDirCallback", error))
    return 0;
  m_report->AddTotalFiles();
  m_report->AddTotalSpace(entry->size);
  return EndEntry(m_fileDelay, error);
}

int KEL_SyncScanner::OnRemovedEntry(const tagKEL_DIR_ENTRY* entry, unsigned long depth,
                                    uint32_t* error) {
  const std::string dir = entry->dirPath;
  if (entry->type == KEL_ENTRY_DIRECTORY && !IsFolderLink(entry)) {
    if (!EntersDirectory(entry)) {
      ++m_keptInRemoved;  // a mount point stays, so its folder stays
      return EndEntry(m_fileDelay, error);
    }
    const std::string child = Join(dir, entry->name);
    uint32_t code = 0;
    if (!ProcessRemovedDirectory(depth + 1, child, &code) && !HandleError(child, code, error))
      return 0;
    return EndEntry(m_fileDelay, error);
  }
  // What the mask or the rules leave out is never touched, inside a removed
  // folder as anywhere else; the folder then stays with it.
  if (!MatchesFilter(entry->name) || (m_hasRules && !MatchesRules(entry))) {
    ++m_keptInRemoved;
    return EndEntry(0, error);
  }
  if (std::strlen(entry->name) + dir.size() >= kMaxPath) {
    ++m_keptInRemoved;
    if (!HandleError(Join(dir, entry->name), kErrFileNameTooLong, error)) return 0;
    return EndEntry(m_fileDelay, error);
  }
  if (!PushAction(KEL_SYNC_DELETE_DEST, nullptr, dir, entry->name, entry->size, KindOf(entry), 0,
                  TargetOf(Join(dir, entry->name)),
                  "KEL_SyncScanner::DestDirCallback", error))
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

void KEL_SyncScanner::LogError(uint32_t code, const std::string& path) {
  KEL_ProcessLog* log = m_host ? m_host->GetProcessLog() : nullptr;
  if (!log) return;
  char text[256];
  KEL_QuorGetErrorDescr(code, text, sizeof text);
  log->AddError(KEL_PROCOP_SCAN, path.c_str(), "Cannot Parse Directory (%s)", text);
}

tagKEL_SYNC_ACTION* KEL_SyncScanner::GetFreeAction(uint32_t* error) {
  while (GetStopEvent()->Wait(0) != KEL_WAIT_SIGNALLED) {
    if (tagKEL_SYNC_ACTION* action = m_host->GetAction(kFreeActionWaitMs)) return action;
  }
  *error = kErrCanceled;
  return nullptr;
}

int KEL_SyncScanner::PushAction(uint32_t type, const std::string* sourceDir,
                                const std::string& destDir, const char* name, uint64_t size,
                                int link, int gz, const tagKEL_SYNC_TARGET& target,
                                const char* unit, uint32_t* error) {
  tagKEL_SYNC_ACTION* action = GetFreeAction(error);
  if (!action) return 0;
  const uint32_t sourceId = sourceDir ? m_report->GetPathId(sourceDir->c_str()) : KEL_NO_PATH_ID;
  const uint32_t destId = m_report->GetPathId(destDir.c_str());
  const size_t length = name ? std::strlen(name) : 0;
  if ((sourceDir && sourceId == KEL_NO_PATH_ID) || destId == KEL_NO_PATH_ID ||
      !m_report->SetActionName(action, name, length)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: Cannot alloc %ld bytes of memory", unit,
               static_cast<long>(length + 1));
    *error = kErrParsingAborted;
    return 0;
  }
  action->type = type;
  action->selected = 1;
  action->sourceId = static_cast<int32_t>(sourceId);
  action->destId = static_cast<int32_t>(destId);
  action->gz = gz;
  action->link = link;
  action->size = size;
  action->targetState = target.state;
  action->target = target.id;
  // The file the copy will read, as it is at this decision.
  action->originState = 0;
  action->origin = KEL_FileIdentity{};
  if (name && (type == KEL_SYNC_UPDATE_DEST || type == KEL_SYNC_UPDATE_SOURCE)) {
    const tagKEL_SYNC_TARGET origin =
        TargetOf(Join(type == KEL_SYNC_UPDATE_DEST && sourceDir ? *sourceDir : destDir, name));
    action->originState = origin.state;
    action->origin = origin.id;
  }
  if (!m_queue->Push(action)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncScanner::ProcessDirectories: output queue push error");
    *error = kErrParsingAborted;
    return 0;
  }
  return 1;
}

int KEL_SyncScanner::HasSourceFile(const std::string& name) const {
  return m_sourceNames && m_sourceNames->count(name) != 0;
}

int KEL_SyncScanner::MatchesRules(const tagKEL_DIR_ENTRY* entry) {
  const std::string full = Join(entry->dirPath, entry->name);
  m_task.Reset(KEL_TASK_SCAN);
  m_task.SetFullName(full.c_str());
  m_task.SetFileName(entry->name);
  m_task.SetDirName(entry->dirPath);
  m_task.ExtractFileExtension();
  m_task.SetAttributes(entry->attributes);
  m_task.SetSize(entry->size);
  m_task.SetFileDate(&entry->times);
  m_task.SetLinkFile(entry->isLink);
  return m_rules->Evaluate(&m_task, GetStopEvent());
}

int KEL_SyncScanner::EndEntry(uint32_t delayMs, uint32_t* error) {
  if (GetStopEvent()->Wait(delayMs) == KEL_WAIT_SIGNALLED) {
    *error = kErrCanceled;
    return 0;
  }
  return 1;
}

int KEL_SyncScanner::IsExcluded(const std::string& path) const {
  if (m_excludedPairs.empty() || !m_roots) return 0;
  std::string rel;
  for (int side = 0; side < 2; ++side) {
    if (m_roots->Relative(side, path, &rel) && m_excludedPairs.count(rel)) return 1;
  }
  return 0;
}

int KEL_SyncScanner::EntersDirectory(const tagKEL_DIR_ENTRY* entry) const {
  return !entry->isLink || m_processLinks;
}

int KEL_SyncScanner::IsGzCopy(const tagKEL_DIR_ENTRY* entry) const {
  return m_syncMode >= KEL_SYNC_MODE_SD_GZ && m_syncMode <= KEL_SYNC_MODE_SAD_GZ &&
         !entry->isLink && !KEL_IsCompressedFile(entry->name);
}
