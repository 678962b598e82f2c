#include "core/pipeline/KEL_FileScanWorker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kFreeTaskWaitMs = 200;
// Shared folders of other workers one worker walks on top of its own
// while it waits for its own: each nests a walk on its stack.
constexpr uint32_t kMaxHelp = 2;
constexpr uint32_t kFullQueueWaitMs = 10;
// Threads that read files' statuses for a sequential walk: up to 3, and
// a core left for the walk itself.
unsigned StatHelperCount() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(3u, cores - 1);
}
// Paths of nesting errors are logged shortened to this many bytes.
constexpr size_t kShortPathLength = 246;

constexpr uint32_t kErrDirRecord = 100;
constexpr uint32_t kErrAccessDenied = 109;
constexpr uint32_t kErrFileNotFound = 113;
constexpr uint32_t kErrFileNameTooLong = 114;
constexpr uint32_t kErrParsingAborted = 116;
constexpr uint32_t kErrCanceled = 123;
constexpr uint32_t kErrDirNameTooLong = 125;
constexpr uint32_t kErrAccessingFile = 126;
constexpr uint32_t kErrTooDeep = 135;

void JoinInto(const char* dir, const char* name, std::string* path) {
  path->assign(dir);
  if (path->empty() || path->back() != '/') path->push_back('/');
  path->append(name);
}

std::string Join(const char* dir, const char* name) {
  std::string path;
  JoinInto(dir, name, &path);
  return path;
}

// Keeps the start and the end of a long path around "...".
std::string ShortenPath(const std::string& path, size_t length) {
  if (path.size() <= length) return path;
  const size_t head = length / 3;
  const size_t tail = length - head - 3;
  return path.substr(0, head) + "..." + path.substr(path.size() - tail);
}

// The record of a directory named by an input: a mount point gets the
// disk-root flag and no times; any other path must be readable.
int BuildDirRecord(const std::string& path, tagKEL_QUOR_DIR_INFO* record) {
  if (path.empty() || path.size() >= sizeof record->path) return 0;
  std::memcpy(record->path, path.c_str(), path.size() + 1);
  record->shortName[0] = '\0';
  record->attributes = 0;
  record->times = tagKEL_FILE_DATE{};
  record->diskRoot = 0;
  record->hasOwner = 0;
  if (KEL_IsDiskRoot(path.c_str())) {
    record->diskRoot = 1;
    return 1;
  }
  tagKEL_FILE_INFO info{};
  if (!KEL_GetFileInfo(path.c_str(), &info)) return 0;
  record->attributes = info.attributes;
  record->times = info.times;
  return 1;
}

const KEL_WorkerFrame kFrame{.owner = "KEL_FileScanWorker"};

}  // namespace

KEL_FileScanWorker::KEL_FileScanWorker(KEL_FileTaskQueue* input, KEL_FileTaskQueue* output,
                                       const std::vector<std::string>* excludeList,
                                       KEL_FileScanner* scanner)
    : KEL_WorkerThread(kFrame),
      m_input(input),
      m_output(output),
      m_scanner(scanner),
      m_log(scanner->GetProcessLog()) {
  if (excludeList) m_excluded.insert(excludeList->begin(), excludeList->end());
  KEL_QuorConfigUser* config = scanner->GetUserConfig();
  m_followLinks = config ? config->GetAdvancedOption(KEL_ADVOPT_FOLLOW_LINKS) : 0;
  m_abortOnCritical = config ? config->GetAdvancedOption(KEL_ADVOPT_ABORT_ON_CRITICAL) : 0;
  m_submitDirs = scanner->GetSubmitDirs();
  m_submitDirLinks = scanner->GetSubmitDirLinks();
  m_recordScanIdentity = scanner->GetRecordScanIdentity();
  m_holdFolders = scanner->GetHoldFolders();
  m_submitLinkInputs = scanner->GetSubmitLinkInputs();
  m_logRepeatedInputs = scanner->GetLogRepeatedInputs();
  m_submitSpecialFiles = scanner->GetSubmitSpecialFiles();
  m_mountPoints = scanner->GetMountPoints();
  m_showErrors = scanner->GetShowScanningErrors();
  m_parseFlags = scanner->GetParseDirFlags();
  if (scanner->GetFileStatusOnDemand()) {
    m_pendingStatus = m_parseFlags & (KEL_PARSE_FILE_ATTRIBUTES | KEL_PARSE_FILE_TIMES |
                                      KEL_PARSE_FILE_SIZE);
  }
  m_fileDelay = scanner->GetFileDelay();
  m_checkInputFiles = scanner->HasInputFileIds() != 0;
  m_batch = m_fileDelay ? 1 : scanner->GetHandOffBatch();
  if (scanner->GetFolderPool()->IsEnabled()) m_pool = scanner->GetFolderPool();
  // Parallel walks read side by side already; runs that check a file is
  // still the scanned one before they change it keep reading its status on
  // the walking thread, right where it is listed.
  const bool walkReads =
      (m_parseFlags & (KEL_PARSE_FILE_ATTRIBUTES | KEL_PARSE_FILE_TIMES | KEL_PARSE_FILE_SIZE)) &&
      (!m_pendingStatus || scanner->GetPendingStatusAhead());
  if (!m_pool && walkReads && scanner->GetFileStatusAhead() && !m_recordScanIdentity)
    m_ahead = std::make_unique<KEL_StatAhead>(StatHelperCount());
  m_pendingAhead = m_ahead && m_pendingStatus;
  m_stash.reserve(m_batch);
  m_filled.reserve(m_batch);
  if (!m_input || !m_output) m_valid = 0;
}

KEL_FileScanWorker::~KEL_FileScanWorker() { Unlock("KEL_FileScanWorker::~KEL_FileScanWorker"); }

int KEL_FileScanWorker::OnStart() {
  m_submitted.store(0);
  m_error.store(0);
  m_lastErrorCode.store(UINT32_MAX);
  return 1;
}

uint32_t KEL_FileScanWorker::WalkFlags() const {
  // One listing per directory gives subdirectories, then masked files.
  uint32_t flags = m_parseFlags & ~static_cast<uint32_t>(KEL_PARSE_DIRS_ONLY | KEL_PARSE_FILES_ONLY |
                                                         KEL_PARSE_FOLLOW_LINKS);
  // Pending statuses are read ahead all the same when helpers read them.
  if (m_pendingAhead)
    flags |= KEL_PARSE_STATUS_LATER;
  else
    flags &= ~m_pendingStatus;
  if (m_followLinks) flags |= KEL_PARSE_FOLLOW_LINKS;
  if (m_submitSpecialFiles) flags |= KEL_PARSE_SPECIAL;
  if (m_mountPoints == KEL_SCAN_MOUNTS_ENTER) flags |= KEL_PARSE_ENTER_MOUNTS;
  if (m_logRepeatedInputs) flags |= KEL_PARSE_TELL_REVISITS;
  return flags;
}

uint32_t KEL_FileScanWorker::ThreadFunc() {
  uint32_t code = 0;
  int ok = !m_inputFiles || SubmitInputFiles(&code);
  if (ok) ok = WalkInputDirectories(&code);
  // What the walk filled goes on before the worker says it has finished.
  if (ok) ok = FlushFilled(&code);
  ReturnHeld();
  if (m_pool) {
    // A failure ends the others' walks too, as it ends a single walk.
    if (!ok && code != kErrCanceled) m_pool->Fail();
    if (m_poolBusy) m_pool->Leave();
  }
  if (!ok && code != kErrCanceled) {
    m_error.store(1);
    SetStatus(0);
    return 0;
  }
  SetStatus(1);
  return 1;
}

int KEL_FileScanWorker::SubmitInputFiles(uint32_t* code) {
  std::string lastDir;
  // (device, inode) of the files submitted so far: one file, one task.
  KEL_DirVisitSet given;
  auto record = std::make_unique<tagKEL_QUOR_DIR_INFO>();
  for (const std::string& name : *m_inputFiles) {
    if (name.size() >= kMaxNameLength) {
      if (!HandleError(kErrFileNameTooLong, name, code)) return 0;
      continue;
    }
    size_t slash = name.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash ? slash : 1);
    if (dir != lastDir || lastDir.empty()) {
      lastDir.clear();
      if (dir.empty() || !BuildDirRecord(dir, record.get())) {
        HandleError(kErrDirRecord, dir, code);
        return 0;
      }
      lastDir = dir;
    }
    tagKEL_FILE_INFO info{};
    const bool gotInfo = KEL_GetFileInfo(name.c_str(), &info) != 0;
    if (gotInfo && m_submitLinkInputs && info.isLink && info.type == KEL_ENTRY_DIRECTORY) {
      // The link itself, with its own status, never the folder it names.
      struct stat st {};
      if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        info.type = KEL_ENTRY_FILE;
        info.size = static_cast<uint64_t>(st.st_size);
        info.device = st.st_dev;
        info.inode = st.st_ino;
        info.linkCount = static_cast<uint32_t>(st.st_nlink);
        info.attributes = (info.attributes & ~static_cast<uint32_t>(KEL_FILE_ATTRIBUTE_DIRECTORY)) |
                          KEL_FILE_ATTRIBUTE_REPARSE_POINT;
      }
    }
    if (!gotInfo) {
      if (!HandleError(kErrAccessingFile, name, code)) return 0;
    } else if ((info.type == KEL_ENTRY_FILE ||
                (info.type == KEL_ENTRY_OTHER && m_submitSpecialFiles && !info.isLink)) &&
               given.Visit(info.device, info.inode)) {
      // Directories, and FIFOs, sockets and devices named as files unless
      // the engine recreates them, are skipped: reading a FIFO's content
      // would block the run. A link is a link
      // entry (its own status), never the file it names.
      KEL_FileTask* task = TakeFreeTask(code);
      if (!task) return 0;
      task->SetDirInfo(record.get());
      task->SetFullName(name.c_str());
      task->SetFileName(KEL_GetFileName(name.c_str()));
      task->SetFileDate(&info.times);
      task->SetSize(info.size);
      task->SetAttributes(info.attributes);
      task->SetLinkFile(info.isLink);
      task->SetSpecialFile(info.type == KEL_ENTRY_OTHER ? 1 : 0);
      task->SetFileIdentity(info.device, info.inode);
      task->SetLinkCount(info.linkCount);
      RecordScanIdentity(task, name.c_str());
      task->SetDirName(dir.c_str());
      task->SetScanRoot(dir.c_str());
      task->ExtractFileExtension();
      task->SetScanMode(1);
      task->SetDirectScan(1);
      task->SetLastFileInDirectory(0);
      task->SetStatus(1);
      if (!PushTask(task, code)) return 0;
    }
    if (!WaitFileDelay()) {
      *code = kErrCanceled;
      return 0;
    }
  }
  return 1;
}

int KEL_FileScanWorker::WalkInputDirectories(uint32_t* code) {
  std::string path;
  std::string mask;
  auto record = std::make_unique<tagKEL_QUOR_DIR_INFO>();
  while (m_scanner->NextInputDirectory(&path, &mask, &m_visited)) {
    m_currentMask = mask;
    m_currentInputPath = path;
    if (path.size() >= kMaxNameLength) {
      if (!HandleError(kErrDirNameTooLong, path, code)) return 0;
      continue;
    }
    if (!BuildDirRecord(path, record.get())) {
      if (!HandleError(kErrDirRecord, path, code)) return 0;
      continue;
    }
    // An input another input (or a link from one) has already walked in
    // this run gives nothing new.
    if (m_visited->VisitPath(path.c_str()) == 0) {
      if (m_logRepeatedInputs && m_log)
        m_log->AddError(KEL_PROCOP_SCAN, path.c_str(), "Skipped Directory (Already Scanned)");
      continue;
    }
    // The input is listed from the folder the run holds, never looked up
    // again by its path (unless it could not be held).
    const KEL_PinnedDir* pinned = m_scanner->GetPinnedInputs().Find(path.c_str());
    const bool held = pinned && pinned->IsOpen();
    if (!ProcessPath(held ? pinned->Fd() : AT_FDCWD, held ? "." : path.c_str(), path, 0, *record,
                     false, code)) {
      return 0;
    }
    if (StopRequested()) {
      *code = kErrCanceled;
      return 0;
    }
  }
  if (!m_pool) return 1;
  // Nothing of its own left: the worker walks what the others share.
  for (;;) {
    // What it filled goes on, and the free tasks it holds go back, before
    // it waits.
    if (!FlushFilled(code)) return 0;
    ReturnHeld();
    std::unique_ptr<KEL_ScanFolderJob> job = m_pool->TakeIdle(GetStopEvent());
    if (!job) break;
    if (!RunJob(std::move(job), code)) return 0;
  }
  m_poolBusy = false;
  if (Halted()) {
    *code = kErrCanceled;
    return 0;
  }
  return 1;
}

int KEL_FileScanWorker::RunJob(std::unique_ptr<KEL_ScanFolderJob> job, uint32_t* code) {
  // The walk this worker may be waiting in goes on afterwards.
  std::string mask = std::move(m_currentMask);
  std::string input = std::move(m_currentInputPath);
  KEL_DirVisitSet* visited = m_visited;
  m_currentMask = job->mask;
  m_currentInputPath = job->root;
  m_visited = job->visited;
  uint32_t walkCode = 0;
  int ok = ProcessPath(job->parent->Fd(), job->name.c_str(), job->path, job->depth, *job->record,
                       job->viaLink, &walkCode);
  // The subtree is in the output queue before the folder's own files.
  if (ok) ok = FlushFilled(&walkCode);
  m_currentMask = std::move(mask);
  m_currentInputPath = std::move(input);
  m_visited = visited;
  std::shared_ptr<KEL_ScanJoin> join = std::move(job->join);
  job.reset();
  if (!walkCode && !ok) walkCode = kErrParsingAborted;
  m_pool->Done(join.get(), ok ? 0 : walkCode, ok ? UINT32_MAX : m_lastErrorCode.load());
  if (!ok && walkCode == kErrCanceled) {
    *code = kErrCanceled;
    return 0;
  }
  return 1;
}

int KEL_FileScanWorker::ShareFolder(Frame* frame, const char* name, const std::string& path,
                                    unsigned long depth,
                                    std::unique_ptr<tagKEL_QUOR_DIR_INFO> record, bool viaLink,
                                    uint32_t* code) {
  // What this worker found so far (the folder's own task among it) goes on
  // before anything another worker finds below it.
  if (!FlushFilled(code)) return 0;
  auto job = std::make_unique<KEL_ScanFolderJob>();
  job->parent = frame->folder;
  job->name = name;
  job->path = path;
  job->depth = depth;
  job->record = std::move(record);
  job->viaLink = viaLink;
  job->root = m_currentInputPath;
  job->mask = m_currentMask;
  job->visited = m_visited;
  if (!frame->join) frame->join = std::make_shared<KEL_ScanJoin>();
  job->join = frame->join;
  m_pool->Share(std::move(job));
  return 1;
}

int KEL_FileScanWorker::JoinShared(Frame* frame, uint32_t* code) {
  if (!frame->join) return 1;
  const std::shared_ptr<KEL_ScanJoin> join = std::move(frame->join);
  if (!FlushFilled(code)) return 0;
  ReturnHeld();
  for (;;) {
    std::unique_ptr<KEL_ScanFolderJob> job;
    if (!m_pool->WaitJoin(join.get(), m_helping < kMaxHelp, GetStopEvent(), &job)) {
      *code = kErrCanceled;
      return 0;
    }
    if (!job) break;
    const bool own = job->join == join;
    if (!own) ++m_helping;
    const int ok = RunJob(std::move(job), code);
    if (!own) --m_helping;
    if (!ok) return 0;
  }
  // Every job of the join has ended: nothing writes it any more.
  if (join->code) {
    if (join->lastError != UINT32_MAX) m_lastErrorCode.store(join->lastError);
    *code = join->code;
    return 0;
  }
  return 1;
}

int KEL_FileScanWorker::ProcessPath(int atFd, const char* open, const std::string& path,
                                    unsigned long depth, const tagKEL_QUOR_DIR_INFO& record,
                                    bool viaLink, uint32_t* code) {
  if (path.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FileScanWorker::ProcessPath: input path is empty");
    *code = kErrParsingAborted;
    return 0;
  }
  if (m_submitDirs) {
    KEL_FileTask* task = TakeFreeTask(code);
    if (!task) return 0;
    task->SetTaskType(KEL_FileTaskKind::kDirectory);
    task->SetDirInfo(&record);
    task->SetDirName(path.c_str());
    task->SetScanRoot(m_currentInputPath.c_str());
    task->SetScanMode(0);
    task->SetSize(0);
    task->SetAttributes(0);
    task->SetLastFileInDirectory(0);
    task->SetStatus(1);
    if (!PushTask(task, code)) return 0;
  }
  if (!WaitFileDelay()) {
    *code = kErrCanceled;
    return 0;
  }
  uint32_t error = 0;
  Frame frame;
  frame.record = &record;
  frame.viaLink = viaLink;
  auto visitor = KEL_DirVisitorOf(
      [this, &frame](const tagKEL_DIR_ENTRY& entry, unsigned long level, uint32_t* walkError) {
        return OnEntry(&entry, level, &frame, walkError);
      });
  int listed = KEL_ParseDirAt(atFd, open, path.c_str(), m_currentMask.c_str(), WalkFlags(), depth,
                              &error, visitor, m_visited, &frame.fd, m_ahead.get());
  // A folder without files waits here for the subfolders it shared.
  if (listed && frame.join && !JoinShared(&frame, &error)) listed = 0;
  // The walk's reference goes; tasks keep the folder as long as they need it.
  if (!frame.folder && frame.fd >= 0) ::close(frame.fd);
  if (!listed) return HandleError(error, path, code);
  return 1;
}

const KEL_HeldFolderRef& KEL_FileScanWorker::HeldFolderOf(Frame* frame) {
  if (!frame->folder && !frame->adoptTried && m_holdFolders) {
    frame->adoptTried = true;
    frame->folder = KEL_HeldFolder::Adopt(frame->fd, frame->viaLink);
  }
  return frame->folder;
}

int KEL_FileScanWorker::OnEntry(const tagKEL_DIR_ENTRY* entry, unsigned long depth, Frame* frame,
                                uint32_t* error) {
  if (entry->type == KEL_ENTRY_DIRECTORY && entry->isRevisit) {
    // A mount point leading back into what this walk already covers, or a
    // folder another input (a bind mount of it) has walked already: its
    // files come with that input, under that input's name.
    if (m_log && entry->dirPath && entry->name)
      m_log->AddError(KEL_PROCOP_SCAN, Join(entry->dirPath, entry->name).c_str(),
                      entry->isRevisit == 2 ? "Skipped Directory (Already Scanned)"
                                            : "Skipped Directory Cycle");
    return 1;
  }
  if (entry->type == KEL_ENTRY_DIRECTORY && entry->isMount && entry->isLink && !m_followLinks) {
    // A mount point the walk does not enter.
    if (m_mountPoints == KEL_SCAN_MOUNTS_LOG && m_log && entry->dirPath && entry->name)
      m_log->AddError(KEL_PROCOP_SCAN, Join(entry->dirPath, entry->name).c_str(),
                      "Skipped Mount Point");
    return 1;
  }
  if (entry->type == KEL_ENTRY_DIRECTORY && entry->isLink && !m_followLinks && m_submitDirLinks) {
    return OnDirectoryLink(entry, frame, error);
  }
  if (entry->type == KEL_ENTRY_DIRECTORY) return OnDirectory(entry, depth, frame, error);
  // The files come after the subfolders: those left to other workers are
  // walked first.
  if (frame->join && !JoinShared(frame, error)) return 0;
  if (entry->type == KEL_ENTRY_FILE || (entry->type == KEL_ENTRY_OTHER && m_submitSpecialFiles)) {
    // A file an input file already gave (the same node) is not given again.
    if (m_checkInputFiles && IsInputFile(entry, *frame)) return 1;
    return OnFile(entry, frame, error);
  }
  return 1;
}

int KEL_FileScanWorker::OnDirectory(const tagKEL_DIR_ENTRY* entry, unsigned long depth,
                                    Frame* frame, uint32_t* error) {
  if (Halted()) {
    *error = kErrCanceled;
    return 0;
  }
  if (entry->isLink && !m_followLinks) return 1;
  if (!entry->dirPath || !entry->dirPath[0]) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid path for directory - %s", entry->name);
    *error = kErrParsingAborted;
    return 0;
  }
  if (!entry->name || !entry->name[0]) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid directory name at %s", entry->dirPath);
    *error = kErrParsingAborted;
    return 0;
  }
  std::string path = Join(entry->dirPath, entry->name);
  uint32_t code = 0;
  if (path.size() >= kMaxNameLength) {
    // Left out, and said so: an engine that removes trees may still reach
    // it through descriptors.
    m_scanner->AddTooLong(m_currentInputPath, entry->dirPath, entry->name, true);
    if (m_scanner->GetReachTooLong()) return 1;
    if (HandleError(kErrDirNameTooLong, path, &code)) return 1;
    *error = code;
    return 0;
  }
  if (m_excluded.count(path)) return 1;
  // On the heap: the walk nests one of these per level.
  auto record = std::make_unique<tagKEL_QUOR_DIR_INFO>();
  std::memcpy(record->path, path.c_str(), path.size() + 1);
  record->shortName[0] = '\0';
  record->attributes = entry->attributes;
  record->times = entry->times;
  record->diskRoot = 0;
  // The folder's own owner, read with its status; a link or mount entry's
  // status may not be the folder's own.
  record->hasOwner = !entry->isLink && entry->inode != 0 ? 1 : 0;
  record->ownerId = record->hasOwner ? entry->uid : 0;
  // From the folder being listed: a subfolder swapped for a link since the
  // listing is not entered (unless links are followed).
  const bool viaLink = frame->viaLink || (entry->isLink && !entry->isMount);
  if (m_pool && m_pool->IsHungry()) {
    // Another worker has nothing to walk: it takes this subfolder, listed
    // from this folder held open for it.
    if (!frame->folder) frame->folder = KEL_HeldFolder::Adopt(frame->fd, frame->viaLink);
    if (frame->folder) {
      if (ShareFolder(frame, entry->name, path, depth + 1, std::move(record), viaLink, &code))
        return 1;
      *error = code;
      return 0;
    }
  }
  if (!ProcessPath(frame->fd, entry->name, path, depth + 1, *record, viaLink, &code)) {
    *error = code;
    return 0;
  }
  return 1;
}

int KEL_FileScanWorker::OnDirectoryLink(const tagKEL_DIR_ENTRY* entry, Frame* frame,
                                        uint32_t* error) {
  // Only a symbolic link is an entry of its own; a mount point is a folder
  // the walk leaves alone.
  if (!entry->dirPath || !entry->name) return 1;
  struct stat st;
  if (::fstatat(frame->fd, entry->name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
    return 1;
  tagKEL_DIR_ENTRY link = *entry;
  link.type = KEL_ENTRY_FILE;
  link.size = static_cast<uint64_t>(st.st_size);
  link.uid = static_cast<uint32_t>(st.st_uid);
  link.linkCount = static_cast<uint32_t>(st.st_nlink);
  link.attributes = (entry->attributes & ~static_cast<uint32_t>(KEL_FILE_ATTRIBUTE_DIRECTORY)) |
                    KEL_FILE_ATTRIBUTE_REPARSE_POINT;
  link.isLast = 0;
  // Its status is read in full here, whatever the walk left out.
  const uint32_t pending = m_pendingStatus;
  m_pendingStatus = 0;
  const int ok = OnFile(&link, frame, error);
  m_pendingStatus = pending;
  return ok;
}

int KEL_FileScanWorker::OnFile(const tagKEL_DIR_ENTRY* entry, Frame* frame, uint32_t* error) {
  if (!entry->dirPath || !entry->dirPath[0] || !entry->name || !entry->name[0]) {
    if (!entry->dirPath || !entry->dirPath[0]) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid directory name for file - %s",
                 entry->name ? entry->name : "");
    } else {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid file name in directory %s", entry->dirPath);
    }
    *error = kErrParsingAborted;
    return 1;
  }
  std::string& path = m_filePath;
  JoinInto(entry->dirPath, entry->name, &path);
  if (path.size() >= kMaxNameLength) {
    uint32_t code = 0;
    m_scanner->AddTooLong(m_currentInputPath, entry->dirPath, entry->name, false);
    if (!m_scanner->GetReachTooLong() && !HandleError(kErrFileNameTooLong, path, &code)) {
      *error = code;
      return 0;
    }
  } else {
    uint32_t code = 0;
    KEL_FileTask* task = TakeFreeTask(&code);
    if (!task) {
      *error = code;
      return 0;
    }
    task->SetDirInfo(frame->record);
    task->SetFullName(path.c_str());
    task->SetFileName(entry->name);
    task->SetDirName(entry->dirPath);
    task->SetScanRoot(m_currentInputPath.c_str());
    task->SetScanMode(0);
    task->SetSize(entry->size);
    task->SetAttributes(entry->attributes);
    task->SetFileDate(&entry->times);
    task->SetLastFileInDirectory(entry->isLast);
    task->SetLinkFile(entry->isLink);
    task->SetSpecialFile(entry->type == KEL_ENTRY_OTHER ? 1 : 0);
    task->SetFileIdentity(entry->device, entry->inode);
    task->SetLinkCount(entry->linkCount);
    // The walk left out the status of a file (a link entry's too, though it
    // read it to tell the link's kind): the owner comes with it later.
    if (m_pendingStatus && entry->type == KEL_ENTRY_FILE) {
      task->SetPendingStatus(m_pendingStatus);
      // Read by the stat helpers already: the task keeps what they read.
      if (entry->readAhead || entry->readAheadError)
        task->SetStatusReadAhead(entry->readAhead, entry->readAheadError);
    } else if ((m_parseFlags & KEL_PARSE_FILE_ATTRIBUTES) && entry->inode != 0) {
      // The walk read the owner with the status (a link's own, as lstat).
      task->SetOwnerId(entry->uid);
    }
    RecordScanIdentityAt(task, frame->fd, entry);
    // Set after the names (naming a task drops its folder).
    if (m_holdFolders) task->SetHeldFolder(HeldFolderOf(frame));
    task->SetStatus(1);
    task->ExtractFileExtension();
    if (!PushTask(task, &code)) {
      *error = code;
      return 0;
    }
  }
  if (!WaitFileDelay()) {
    *error = kErrCanceled;
    return 0;
  }
  return 1;
}

bool KEL_FileScanWorker::IsInputFile(const tagKEL_DIR_ENTRY* entry, const Frame& frame) const {
  uint64_t device = entry->device;
  uint64_t inode = entry->inode;
  if (inode == 0) {
    if (!entry->name) return false;
    // The walk read no status for this file: only runs with input files
    // as well as input folders pay for one here. A link entry is its own
    // node, as the walk gives it.
    struct stat st {};
    if (::fstatat(frame.fd, entry->name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    device = st.st_dev;
    inode = st.st_ino;
  }
  return m_visited && m_visited->Contains(device, inode);
}

void KEL_FileScanWorker::LogDirectoryError(uint32_t error, const std::string& path) {
  if (!m_log) return;
  char text[256];
  KEL_QuorGetErrorDescr(error, text, sizeof text);
  m_log->AddError(KEL_PROCOP_SCAN, path.c_str(), "Cannot Parse Directory (%s)", text);
}

int KEL_FileScanWorker::HandleError(uint32_t error, const std::string& path, uint32_t* code) {
  *code = error;
  switch (error) {
    case kErrAccessDenied:
      if (path.find("System Volume Information") != std::string::npos) return 1;
      m_scanner->AddDeniedDir();
      if (m_showErrors) LogDirectoryError(error, path);
      return 1;
    case kErrFileNotFound:
      return 1;
    case kErrParsingAborted:
    case kErrCanceled:
      return 0;
    case kErrTooDeep:
      m_lastErrorCode.store(error);
      LogDirectoryError(error, ShortenPath(path, kShortPathLength));
      *code = kErrParsingAborted;
      return 0;
    default:
      m_lastErrorCode.store(error);
      LogDirectoryError(error, path);
      *code = kErrParsingAborted;
      return m_abortOnCritical ? 0 : 1;
  }
}

void KEL_FileScanWorker::RecordScanIdentity(KEL_FileTask* task, const char* path) const {
  if (!m_recordScanIdentity) return;
  KEL_FileIdentity id;
  if (KEL_FileIdentityOfPath(path, &id, nullptr)) task->SetScanIdentity(id);
}

void KEL_FileScanWorker::RecordScanIdentityAt(KEL_FileTask* task, int dirFd,
                                              const tagKEL_DIR_ENTRY* entry) const {
  if (!m_recordScanIdentity) return;
  // The status the walk read for the entry is the one it was taken for; a
  // link's is its target's when it leads to a folder, so links are read
  // again on their own.
  KEL_FileIdentity fromWalk;
  if (!entry->isLink && KEL_FileIdentityOfStamp(entry->device, entry->inode, entry->linkCount,
                                                entry->stamp, &fromWalk)) {
    task->SetScanIdentity(fromWalk);
    return;
  }
  // A file the walk left for the engine to read: with its status.
  if (task->GetPendingStatus()) {
    task->SetScanIdentityPending();
    return;
  }
  struct stat st {};
  if (::fstatat(dirFd, entry->name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  KEL_FileIdentity id;
  KEL_FileIdentityOf(st, &id);
  task->SetScanIdentity(id);
}

KEL_FileTask* KEL_FileScanWorker::TakeFreeTask(uint32_t* code) {
  while (m_stash.empty()) {
    // The consumers return tasks only once they have them.
    if (!FlushFilled(code)) return nullptr;
    m_stash.resize(m_batch);
    const uint32_t got = m_input->GetBatch(m_stash.data(), m_batch, kFreeTaskWaitMs);
    m_stash.resize(got);
    // The stash is used from its end: keep the queue's order.
    std::reverse(m_stash.begin(), m_stash.end());
    while (!m_stash.empty() && !m_stash.back()) m_stash.pop_back();
    if (m_stash.empty() && StopRequested()) {
      *code = kErrCanceled;
      return nullptr;
    }
  }
  KEL_FileTask* task = m_stash.back();
  m_stash.pop_back();
  task->Reset(KEL_FileTaskKind::kScan);
  return task;
}

int KEL_FileScanWorker::PushTask(KEL_FileTask* task, uint32_t* code) {
  m_filled.push_back(task);
  if (m_filled.size() < m_batch) return 1;
  return FlushFilled(code);
}

int KEL_FileScanWorker::FlushFilled(uint32_t* code) {
  // The engine sizes the output queue for its whole pool, so this stores at
  // once; should it ever be full, wait for room, but never past a stop.
  size_t done = 0;
  while (done < m_filled.size()) {
    const uint32_t stored =
        m_output->PutBatch(m_filled.data() + done, static_cast<uint32_t>(m_filled.size() - done));
    done += stored;
    m_submitted.fetch_add(stored, std::memory_order_relaxed);
    if (done == m_filled.size()) break;
    if (StopRequested()) {
      m_filled.erase(m_filled.begin(), m_filled.begin() + static_cast<std::ptrdiff_t>(done));
      *code = kErrCanceled;
      return 0;
    }
    KEL_Sleep(kFullQueueWaitMs);
  }
  m_filled.clear();
  return 1;
}

void KEL_FileScanWorker::ReturnHeld() {
  for (KEL_FileTask* task : m_filled) m_input->PutData(task);
  for (KEL_FileTask* task : m_stash) m_input->PutData(task);
  m_filled.clear();
  m_stash.clear();
}

int KEL_FileScanWorker::WaitFileDelay() {
  return GetStopEvent()->Wait(m_fileDelay) == KEL_WAIT_SIGNALLED ? 0 : 1;
}
