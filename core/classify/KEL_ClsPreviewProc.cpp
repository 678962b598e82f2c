// Threads and queues of one run:
//
//   GUI thread: Init, StartProcess, Pause/Continue, StopProcess (the dialog)
//
//   feeder (ThreadFunc) --work queue--> worker 1 .. N --blocks--> write thread 1 .. N
//        ^                                 |   (large files, KEL_WriteThread)
//        +------ free queue <-- ReleaseItem +
//
// Every item in circulation sits in one of the two queues or in a worker's
// hands; both queues can hold them all, so a put never fails. Workers name
// destinations one at a time under the naming lock (an auto-reset event)
// and take moved or deleted files out of the results under m_resultsMutex,
// which the feeder also holds while it steps through a class's file pool.

#include "core/classify/KEL_ClsPreviewProc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>
#include <string>

#include "core/base/KEL_ProcessOptions.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsResultsClass.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "core/pipeline/KEL_QuorDeleteFile.h"
#include "core/report/KEL_QuorPathHash.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/mem/KEL_MemPool.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kStep = 100;        // ms of every bounded wait
constexpr uint32_t kRateStepMs = 200;  // timing and progress at most this often
constexpr uint32_t kItemsPerWorker = 16;
constexpr uint32_t kStopWaitMs = 5000;
constexpr uint32_t kLogType = 8;
constexpr const char* kInProgress = "Operation In Progress, Please Wait ...";

bool IsSet(KEL_Event* event) { return event && event->GetState() == 1; }

bool ValidMode(uint32_t mode) { return (mode >= 1 && mode <= 4) || mode == 6; }

constexpr const char* kChanged = "Source File Changed Since It Was Scanned, Not Processed";

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// 1 when `now` (a regular file) is the file the report recorded: its size,
// and its device, inode and nanosecond modification time as far as the
// report knows them; a report without them gives the modification time to
// the second (local time), as it shows it.
bool IsRecordedFile(const tagKEL_QUOR_FILE_EX& file, const KEL_FileIdentity& now) {
  if (!S_ISREG(now.mode) || now.size != file.size) return false;
  const tagKEL_QUOR_FILE_ID& id = file.id;
  if (id.known >= 1 && (now.device != id.device || now.inode != id.inode)) return false;
  if (id.known >= 2)
    return now.mtimeSec == id.mtimeSec && static_cast<uint32_t>(now.mtimeNsec) == id.mtimeNsec;
  if (id.known == 1) return true;
  const tagKEL_DATE_TIME& m = file.times.modified;
  if (m.year == 0 && m.month == 0 && m.day == 0) return true;
  struct tm local {};
  const time_t seconds = now.mtimeSec;
  if (!::localtime_r(&seconds, &local)) return false;
  return m.year == local.tm_year + 1900 && m.month == local.tm_mon + 1 &&
         m.day == local.tm_mday && m.hour == local.tm_hour && m.minute == local.tm_min &&
         m.second == local.tm_sec;
}

// The key of one file of the report: its folder id and name.
std::string FileKey(const tagKEL_QUOR_FILE_EX* file) {
  return std::to_string(file->dirId) + "/" + (file->name ? file->name : "");
}

// The folder path of a result group: one folder name per level, top first.
std::string GroupFolderPath(const KEL_ClsResultsGroup* group) {
  std::string path;
  for (const KEL_ClsResultsGroup* g = group; g; g = g->GetParentGroup())
    path = "/" + KEL_ClsFolderName(g->GetGroupName()) + path;
  return path;
}

}  // namespace

// --- the worker ------------------------------------------------------------

namespace {
const KEL_WorkerFrame kWorkerFrame{.owner = "KEL_ClsPreviewProcW",
                                   .startFailure = "Cannot start CLS preview process thread",
                                   .runningUntilStopped = true};
}  // namespace

KEL_ClsPreviewProcW::KEL_ClsPreviewProcW(KEL_ClsPreviewProc* processor)
    : KEL_WorkerThread(kWorkerFrame),
      m_processor(processor),
      m_writer(KEL_WriteThreadVariant{
          .owner = "KEL_ClsPreviewProcW",
          .acceptDigest = 0,
          .deleteUnfinishedAtEnd = 1,
          .reportFailure =
              [this](KEL_CopyBuffer*, const char*, const char* message, uint32_t code) {
                std::lock_guard<std::mutex> lock(m_failMutex);
                m_failMessage = message ? message : "";
                m_failCode = code;
              },
          .addProcessed = [processor](uint64_t bytes) { processor->AddProcessedSpace(bytes); }}) {
  if (!m_writer.IsValid()) KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_CopyBuffer");
  m_valid = processor && m_writer.IsValid() ? 1 : 0;
}

KEL_ClsPreviewProcW::~KEL_ClsPreviewProcW() {
  if (IsStarted()) Stop();
  Unlock("KEL_ClsPreviewProcW::~KEL_ClsPreviewProcW");
}

int KEL_ClsPreviewProcW::StartHelper() {
  m_items = 0;
  return m_writer.Start();  // "Cannot start write thread" reported
}

void KEL_ClsPreviewProcW::StopHelper() {
  // The worker's thread ended its write thread on its way out; one that
  // never got there is ended here, never killed.
  if (m_writer.IsRunning()) m_writer.Stop();
}

uint32_t KEL_ClsPreviewProcW::StoppedState(uint32_t before) const { return before == 1 ? 1 : 10; }

void KEL_ClsPreviewProcW::ReportError(const char* message, const char* object, uint32_t code,
                                      int fatal) {
  m_processor->GetProcessLog()->AddError(kLogType, object ? object : "", "%s", message);
  if (fatal) m_processor->AbortRun(code);
}

KEL_ClsFailReport KEL_ClsPreviewProcW::Reporter() {
  return [this](const char* message, const char* object, uint32_t code, int fatal) {
    ReportError(message, Shown(object ? object : "").c_str(), code, fatal);
  };
}

std::string KEL_ClsPreviewProcW::Shown(const std::string& path) const {
  if (m_toPath.empty() || path.compare(0, m_toPath.size(), m_toPath) != 0 ||
      (path.size() > m_toPath.size() && path[m_toPath.size()] != '/'))
    return path;
  return m_toShown + path.substr(m_toPath.size());
}

int KEL_ClsPreviewProcW::SourceChangedOn(uint32_t error, const KEL_FileIdentity& scanned) const {
  if (error != KEL_PINNED_ERR_CHANGED) return 0;
  // The code of a changed file is also that of every failure without a
  // code of its own: only the entry tells which one this was.
  uint32_t now = 0;
  return m_from.IsScanned(m_fromName.c_str(), scanned, &now) ? 0 : 1;
}

void KEL_ClsPreviewProcW::ReportChanged(tagKEL_CLS_WORK_ITEM* item) {
  m_processor->GetProcessLog()->AddError(kLogType, item->source.c_str(), "%s", kChanged);
}

int KEL_ClsPreviewProcW::PinSource(tagKEL_CLS_WORK_ITEM* item) {
  m_fromName = item->file->name ? item->file->name : "";
  const char* dir = m_processor->GetReport()->GetPathHash()->GetPath(item->file->dirId);
  uint32_t error = 0;
  const KEL_InputPins& pins = m_processor->GetInputPins();
  // The folder pinned for the last file serves the next file of it while
  // its path from the input still leads to it with no link on the way;
  // else it is opened again from the input.
  bool pinned = dir && m_from.IsOpen() && m_fromFolder == dir && pins.LeadsTo(dir, m_from);
  if (!pinned) {
    m_from.Close();
    m_fromFolder.clear();
    pinned = dir && pins.PinFolder(dir, &m_from, &error);
    if (pinned) m_fromFolder = dir;
  }
  KEL_FileIdentity now;
  if (pinned && m_from.Stat(m_fromName.c_str(), &now, &error) && IsRecordedFile(*item->file, now)) {
    m_identity = now;
    // The names of a file of several names, found before any of them goes
    // (a name found later may already be its file's last).
    m_otherNames.clear();
    const uint32_t mode = m_processor->GetOperation()->GetProcessMode();
    if (now.links > 1 && (mode == 6 || mode == KEL_CLS_PROCESS_MOVE ||
                          mode == KEL_CLS_PROCESS_MOVE_AND_LINK))
      m_otherNames = m_processor->NamesOf(now.device, now.inode);
    return 1;
  }
  m_from.Close();
  m_fromFolder.clear();
  ReportChanged(item);
  return 0;
}

void KEL_ClsPreviewProcW::ReleaseNamingLock() { m_processor->GetNamingLock()->Set(); }

uint32_t KEL_ClsPreviewProcW::ThreadFunc() {
  KEL_ClsWorkQueue* queue = m_processor->GetWorkQueue();
  KEL_Event* pause = m_processor->GetPauseEvent();
  const uint32_t mode = m_processor->GetOperation()->GetProcessMode();
  while (!StopRequested()) {
    tagKEL_CLS_WORK_ITEM* item = nullptr;
    if (queue->GetData(&item, kStep)) {
      if (item->command == 0) break;  // the end item
      if (!ValidMode(mode)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Invalid CLS Process Mode - %ld", static_cast<long>(mode));
        break;
      }
      int done = 0;
      switch (mode) {
        case KEL_CLS_PROCESS_LINK: done = DoLink(item); break;
        case 6: done = DoDelete(item); break;
        default: done = DoCopy(item, mode); break;
      }
      // The other names of a file of several names stay where they are.
      const bool moved = mode == KEL_CLS_PROCESS_MOVE || mode == KEL_CLS_PROCESS_MOVE_AND_LINK;
      if (done && (moved || mode == 6) && m_identity.links > 1) TellLeftNames(item, mode);
      m_items.fetch_add(1);
      m_processor->ReleaseItem(item, done);
      if (!done && IsSet(m_processor->GetAbortEvent())) break;
    }
    // A paused run finishes the item in hand and holds here.
    while (pause->Wait(kStep) != KEL_WAIT_SIGNALLED && !StopRequested()) {
    }
  }
  // Blocks still queued are written first; a file in progress is removed.
  m_writer.Stop();
  SetStatus(1);
  return 1;
}

int KEL_ClsPreviewProcW::BuildSource(tagKEL_CLS_WORK_ITEM* item) {
  const char* dir = m_processor->GetReport()->GetPathHash()->GetPath(item->file->dirId);
  if (!dir) {
    item->source = item->file->name;
    return 0;
  }
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  item->source = path + item->file->name;
  return 1;
}

int KEL_ClsPreviewProcW::BuildNames(tagKEL_CLS_WORK_ITEM* item, int link, std::string* folder) {
  m_to.Close();
  m_toPath.clear();
  m_toShown.clear();
  if (!BuildSource(item)) {
    ReportError("Cannot Open File", item->source.c_str(), 101, 0);
    return 0;
  }
  if (!PinSource(item)) return 0;
  KEL_Event* lock = m_processor->GetNamingLock();
  while (lock->Wait(kStep) != KEL_WAIT_SIGNALLED) {
    if (StopRequested()) return 0;
  }
  std::string shown;
  if (!KEL_ClsBuildClassFolder(
          m_processor->GetDestination(), GroupFolderPath(item->group),
          item->cls->GetClassNameA(), 1,
          [this](const char* path, uint32_t* err) {
            return m_processor->CreateDestDir(path, &m_to, err);
          },
          Reporter(), &shown)) {
    ReleaseNamingLock();
    return 0;
  }
  // Every name below is made through the open class folder.
  m_toShown = shown;
  m_toPath = FdPath(m_to.Fd());
  *folder = m_toPath;
  if (!link) item->dest = KEL_ClsFirstFreeName(*folder, item->file->name);
  return 1;
}

int KEL_ClsPreviewProcW::DoLink(tagKEL_CLS_WORK_ITEM* item) {
  std::string folder;
  if (!BuildNames(item, 1, &folder)) return 0;
  const int made =
      KEL_ClsMakeLink(folder, item->file->name, 1, item->source.c_str(), Reporter(), &item->dest);
  ReleaseNamingLock();
  item->dest = Shown(item->dest);
  if (!made) return 0;
  m_processor->AddProcessedSpace(item->file->size);
  return 1;
}

int KEL_ClsPreviewProcW::DoCopy(tagKEL_CLS_WORK_ITEM* item, uint32_t mode) {
  std::string folder;
  if (!BuildNames(item, 0, &folder)) return 0;
  item->work = 0;
  // The commit refuses a name taken meanwhile, so the lock need not cover
  // the copy itself.
  ReleaseNamingLock();
  const bool move = mode == KEL_CLS_PROCESS_MOVE || mode == KEL_CLS_PROCESS_MOVE_AND_LINK;
  if (move) {
    const int renamed = RenameInto(item, folder);
    if (renamed >= 0) return renamed;
  }
  {
    std::lock_guard<std::mutex> lock(m_failMutex);
    m_failMessage.clear();
    m_failCode = 0;
  }
  const KEL_ProcessOptions* options = m_processor->GetOperation()->GetProcessOptions();
  const bool large = item->file->size >= KEL_LARGE_FILE_SIZE;
  uint32_t error = 0;
  // Whole blocks of a large file bypass the page cache; a small file is
  // copied through it (an unbuffered write of a few KiB waits for the disk).
  m_writer.SetUnbuffered(large ? 1 : 0);
  // The source is read as the entry of its pinned folder.
  m_writer.SetSourceAt(m_from.Fd(), m_fromName.c_str());
  const KEL_CopyResult result =
      m_writer.CopyFile(item->source.c_str(), item->dest.c_str(), nullptr, m_items.load(),
                        GetStopEvent(), options->GetBlockDelay(), &error);
  switch (result) {
    case KEL_COPY_DONE:
      if (!KEL_SameScannedFile(m_identity, m_writer.GetSourceIdentity())) {
        m_writer.DiscardFile();
        ReportChanged(item);
        return 0;
      }
      break;
    case KEL_COPY_SOURCE_ERROR:
      ReportError(large ? "Error Accessing Source File" : "Cannot Open File", item->source.c_str(),
                  101, 0);
      return 0;
    case KEL_COPY_READ_ERROR:
      ReportError(m_writer.SourceChanged()
                      ? kChanged
                      : (large ? "Error Reading Source File" : "Error Reading File"),
                  item->source.c_str(), 102, 0);
      return 0;
    case KEL_COPY_STOPPED:
      return 0;  // the run is stopping; nothing is left of the file
    default: {
      std::string message;
      uint32_t code = 0;
      {
        std::lock_guard<std::mutex> lock(m_failMutex);
        message = m_failMessage;
        code = m_failCode;
      }
      const std::string dest = Shown(item->dest);
      if (message == "Cannot Create File" || message.empty()) {
        ReportError(large ? "Cannot create destination file" : "Cannot Create File",
                    dest.c_str(), 103, 1);
      } else {
        ReportError("Error Writing File", dest.c_str(), code ? code : error, 1);
      }
      return 0;
    }
  }
  // A moved file is the same file in a new place: it keeps what a move
  // keeps (mode, owner, times, ACLs, extended attributes); what it could
  // not keep is logged once it is in place.
  const uint32_t meta = options->GetCopyMetaData() | (move ? KEL_META_ALL_MOVE : 0);
  uint32_t lost = 0;
  if (!KEL_ClsCopyMetaData(&m_writer, -1, meta, move ? &lost : nullptr, &error)) {
    m_writer.DiscardFile();
    ReportError("Cannot Copy Meta Data", Shown(item->dest).c_str(), error, 1);
    return 0;
  }
  const int committed =
      KEL_ClsCommitUnique(&m_writer, folder, item->file->name, Reporter(), &item->dest);
  item->dest = Shown(item->dest);
  if (!committed) return 0;
  if (lost) {
    m_processor->GetProcessLog()->AddError(kLogType, item->dest.c_str(),
                                           "Cannot Copy Meta Data (%s)",
                                           KEL_LostMetaDataNames(lost).c_str());
  }
  if (!move) return 1;
  // The source goes only while it is still the file that was copied, from
  // its pinned folder.
  if (!KEL_PinnedDeleteAt(m_from, m_fromName.c_str(), item->source.c_str(),
                          &m_writer.GetSourceIdentity(), 0, options, GetStopEvent(), &error,
                          m_processor->GetProcessLog(), kLogType)) {
    ReportError(SourceChangedOn(error, m_writer.GetSourceIdentity()) ? kChanged
                                                                     : "Error Deleting Source File",
                item->source.c_str(), error, 0);
    return 0;
  }
  return FinishMove(item, mode);
}

int KEL_ClsPreviewProcW::FinishMove(tagKEL_CLS_WORK_ITEM* item, uint32_t mode) {
  if (mode != KEL_CLS_PROCESS_MOVE_AND_LINK) return 1;
  // The link takes the source's place in its pinned folder.
  const size_t slash = item->source.rfind('/');
  const std::string sourceDir = slash == 0 ? "/" : item->source.substr(0, slash);
  const std::string pinned = FdPath(m_from.Fd());
  std::string link;
  const int made = KEL_ClsMakeLink(
      pinned, item->file->name, 1, item->dest.c_str(),
      [&](const char* message, const char* object, uint32_t code, int fatal) {
        std::string shown = object ? object : "";
        if (shown.compare(0, pinned.size(), pinned) == 0)
          shown = sourceDir + shown.substr(pinned.size());
        ReportError(message, shown.c_str(), code, fatal);
      },
      &link);
  if (made && item->run) item->run->linkName = link.substr(link.rfind('/') + 1);
  return made;
}

int KEL_ClsPreviewProcW::RenameInto(tagKEL_CLS_WORK_ITEM* item, const std::string& folder) {
  // Within one file system the file itself moves: a rename from its pinned
  // folder, only while the name still holds the regular file just looked
  // at, and never onto a taken name. Anything else goes the copy's way.
  uint32_t error = 0;
  const uint32_t mode = m_processor->GetOperation()->GetProcessMode();
  std::string candidate = item->dest;
  for (uint32_t n = 1; n <= KEL_CLS_MAX_UNIQUE + 1; ++n) {
    const std::string leaf = candidate.substr(candidate.rfind('/') + 1);
    if (m_from.Rename(m_fromName.c_str(), m_to, leaf.c_str(), &m_identity, 1, &error)) {
      item->dest = Shown(candidate);
      m_processor->AddProcessedSpace(m_identity.size);
      return FinishMove(item, mode);
    }
    if (error == 128) {
      candidate = KEL_ClsCandidate(folder, item->file->name, 0, n);
      continue;
    }
    // Another device (or a file system that cannot rename): copied
    // instead, while the name is still the scanned file.
    uint32_t now = 0;
    if (!m_from.IsScanned(m_fromName.c_str(), m_identity, &now)) {
      ReportChanged(item);
      return 0;
    }
    return -1;
  }
  return -1;
}

int KEL_ClsPreviewProcW::DoDelete(tagKEL_CLS_WORK_ITEM* item) {
  if (!BuildSource(item)) {
    ReportError("Error Accessing File", item->source.c_str(), 109, 0);
    return 0;
  }
  // Only the file the report lists is deleted, reached from its input and
  // still the scanned file (a link or another file put under its name, or
  // a folder on the way swapped for a link, is left alone).
  if (!PinSource(item)) return 0;
  uint32_t error = 0;
  const KEL_ProcessOptions* options = m_processor->GetOperation()->GetProcessOptions();
  if (!KEL_PinnedDeleteAt(m_from, m_fromName.c_str(), item->source.c_str(), &m_identity, 0,
                          options, GetStopEvent(), &error, m_processor->GetProcessLog(),
                          kLogType)) {
    ReportError(SourceChangedOn(error, m_identity) ? kChanged : "Error Deleting File",
                item->source.c_str(), error, 0);
    return 0;
  }
  // Space another name still holds is not freed.
  if (m_identity.links <= 1) m_processor->AddProcessedSpace(item->file->size);
  return 1;
}

void KEL_ClsPreviewProcW::TellLeftNames(tagKEL_CLS_WORK_ITEM* item, uint32_t mode) {
  const std::string what = std::string(mode == 6 ? "Not Deleted" : "Not Moved") +
                           ": Hard Link of " + item->source;
  for (const std::string& name : m_otherNames) {
    if (name == item->source) continue;
    // Only a name that still shows the file (one another row of this run
    // took since is not left).
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_dev) != m_identity.device ||
        static_cast<uint64_t>(st.st_ino) != m_identity.inode)
      continue;
    m_processor->GetProcessLog()->AddError(kLogType, name.c_str(), "%s", what.c_str());
    m_processor->CountLeftName();
  }
}

// --- the processor ---------------------------------------------------------

namespace {

constexpr KEL_EngineFrame kClsProcFrame{.runningText = kInProgress,
                                        .statusRows = KEL_ENGINE_STATUS_ROWS,
                                        .statusCount = 4,
                                        .statusNeedsBuffers = true,
                                        .threadResultOne = true};

}  // namespace

KEL_ClsPreviewProc::KEL_ClsPreviewProc(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kClsProcFrame) {
  SetProcessStatus(KEL_STATE_PENDING);
  m_valid = GetProcessLog() ? 1 : 0;
}

KEL_ClsPreviewProc::~KEL_ClsPreviewProc() {
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_ClsPreviewProc::~KEL_ClsPreviewProc");
  Unlock("KEL_ClsPreviewProc::~KEL_ClsPreviewProc");
  StopWorkers();
}

namespace {

// Adds every regular file of several names below the open folder `dirFd`
// (shown as `path`) to *out by (device, inode): no link followed, no other
// file system than `device` entered.
void CollectLinkedNames(int dirFd, uint64_t device, const std::string& path, int depth,
                        std::map<std::pair<uint64_t, uint64_t>, std::vector<std::string>>* out) {
  if (depth > 256) return;
  const int listFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!listing) {
    if (listFd >= 0) ::close(listFd);
    return;
  }
  std::vector<std::string> folders;
  while (const dirent* e = ::readdir(listing)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        static_cast<uint64_t>(st.st_dev) != device)
      continue;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(name);
    } else if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
      (*out)[{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}].push_back(
          path + "/" + name);
    }
  }
  ::closedir(listing);
  for (const std::string& name : folders) {
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    CollectLinkedNames(fd, device, path + "/" + name, depth + 1, out);
    ::close(fd);
  }
}

}  // namespace

std::vector<std::string> KEL_ClsPreviewProc::NamesOf(uint64_t device, uint64_t inode) {
  std::lock_guard<std::mutex> lock(m_namesMutex);
  if (!m_namesWalked) {
    m_namesWalked = true;
    for (auto* node = m_report->GetInputs()->GetHead(); node; node = node->GetNext()) {
      if (node->GetItem() == KEL_INPUT_FILE || !node->GetName()) continue;
      std::string path = node->GetName();
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      KEL_PinnedDir dir;
      uint32_t error = 0;
      struct stat st {};
      if (!m_inputPins.PinFolder(path, &dir, &error) || ::fstat(dir.Fd(), &st) != 0) continue;
      CollectLinkedNames(dir.Fd(), static_cast<uint64_t>(st.st_dev), path == "/" ? "" : path, 0,
                         &m_names);
    }
    // Nested inputs list a name twice.
    for (auto& entry : m_names) {
      std::sort(entry.second.begin(), entry.second.end());
      entry.second.erase(std::unique(entry.second.begin(), entry.second.end()),
                         entry.second.end());
    }
  }
  const auto it = m_names.find({device, inode});
  return it == m_names.end() ? std::vector<std::string>{} : it->second;
}

int KEL_ClsPreviewProc::ResetAll() {
  SetProcessStatus(KEL_STATE_PENDING);
  SetStatusString(KEL_PENDING_STATUS_TEXT);
  SetAbort(0);
  SetAbortError(-1);
  for (auto* counter : {&m_submittedFiles, &m_processedFiles, &m_errorFiles, &m_queued,
                        &m_released, &m_progress, &m_removedFiles, &m_selectFiles})
    counter->store(0);
  for (auto* counter : {&m_submittedSpace, &m_processedSpace, &m_timeMs, &m_removedSpace,
                        &m_selectSpace})
    counter->store(0);
  m_perf.store(0);
  {
    std::lock_guard<std::mutex> lock(m_namesMutex);
    m_namesWalked = false;
    m_names.clear();
  }
  m_results.Clear();
  if (GetProcessLog()) GetProcessLog()->Clear();
  m_inputPins.Clear();
  m_destDirs.Clear();
  m_destTried = 0;
  m_runs.clear();
  m_followers.clear();
  tagKEL_CLS_WORK_ITEM* item = nullptr;
  if (m_workQueue) {
    while (m_workQueue->GetData(&item, 0)) {
    }
  }
  m_abortEvent.Reset();
  return 1;
}

int KEL_ClsPreviewProc::Init(KEL_ClsOperation* operation, KEL_ClsReport* report,
                             tagKEL_CLS_SELECT* select) {
  ResetAll();
  if (!operation || !report || !select) return 0;
  m_operation = operation;
  m_report = report;
  m_select = select;
  m_destination = operation->GetActionValue();
  while (m_destination.size() > 1 && m_destination.back() == '/') m_destination.pop_back();
  m_selectFiles.store(select->fileCount > 0 ? static_cast<uint32_t>(select->fileCount) : 0);
  m_selectSpace.store(select->totalSpace);
  m_namingLock.Set();
  return 1;
}

bool KEL_ClsPreviewProc::StopSet() { return IsSet(GetStopEvent()); }

void KEL_ClsPreviewProc::HoldWhilePaused() {
  while (m_pauseEvent.Wait(kStep) != KEL_WAIT_SIGNALLED && !StopSet()) {
  }
}

void KEL_ClsPreviewProc::Tick(bool force) {
  const uint64_t now = KEL_GetTickCount64();
  if (!force && now - m_watch < kRateStepMs) return;
  m_timeMs.fetch_add(now - m_watch);
  m_watch = now;
  const uint64_t ms = m_timeMs.load();
  const uint32_t files = m_submittedFiles.load();
  m_perf.store(ms && files ? files / (static_cast<double>(ms) * 0.001) : 0.0);
  // By bytes; by files when the selection holds only empty files.
  const uint64_t space = m_selectSpace.load();
  const uint64_t count = m_selectFiles.load();
  uint64_t progress = 0;
  if (space > 0) {
    progress = m_processedSpace.load() * 100 / space;
  } else if (count > 0) {
    progress = static_cast<uint64_t>(m_processedFiles.load()) * 100 / count;
  }
  m_progress.store(static_cast<uint32_t>(progress > 100 ? 100 : progress));
}

int KEL_ClsPreviewProc::DoPreviewProc() {
  uint32_t workers = m_operation->GetProcessOptions()->GetStreamCount();
  if (workers == 0) workers = 1;
  // Items circulate between the two queues; each queue holds every one.
  const uint32_t count = workers * kItemsPerWorker;
  m_items.clear();
  m_freeQueue = std::make_unique<KEL_ClsWorkQueue>(count + workers);
  m_workQueue = std::make_unique<KEL_ClsWorkQueue>(count + workers);
  for (uint32_t i = 0; i < count + workers; ++i) {
    auto item = std::unique_ptr<tagKEL_CLS_WORK_ITEM>(new (std::nothrow) tagKEL_CLS_WORK_ITEM);
    if (!item) return 0;
    m_items.push_back(std::move(item));
  }
  for (uint32_t i = 0; i < count; ++i) m_freeQueue->PutData(m_items[i].get());

  for (uint32_t i = 0; i < workers; ++i) {
    auto worker = std::unique_ptr<KEL_ClsPreviewProcW>(new (std::nothrow) KEL_ClsPreviewProcW(this));
    if (!worker || !worker->IsValid() || !worker->Start()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsPreviewProc::DoPreviewProc: Cannot start process threads");
      StopWorkers();
      return 0;
    }
    worker->SetIndex(static_cast<int>(i));
    m_workers.push_back(std::move(worker));
  }

  // The inputs are held for the run; the destination is opened at its
  // first use.
  m_inputPins.Clear();
  m_report->AddInputPins(&m_inputPins);
  m_inputPins.Open();
  m_destDirs.Clear();
  m_destTried = 0;

  m_watch = KEL_GetTickCount64();
  KEL_ClsResultsGroup* firstGroup =
      m_select->groups.GetHead() ? m_select->groups.GetHead()->GetItem() : nullptr;
  switch (m_select->mode) {
    case 1: {
      KEL_ClsResultsClass* cls =
          m_select->classes.GetHead() ? m_select->classes.GetHead()->GetItem() : nullptr;
      if (!firstGroup) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Parent group is not selected.");
      } else if (!cls) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Parent class is not selected.");
      } else {
        for (auto* n = m_select->files.GetHead(); n; n = n->GetNext()) {
          if (!FeedFile(n->GetItem(), cls, firstGroup)) break;
        }
      }
      break;
    }
    case 2:
      if (!firstGroup) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Parent group is not selected.");
        StopWorkers();
        return 0;
      }
      FeedClasses(firstGroup, &m_select->classes);
      break;
    case 3:
      for (auto* n = m_select->groups.GetHead(); n; n = n->GetNext()) {
        if (!FeedGroup(n->GetItem())) break;
      }
      break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsPreviewProc::DoPreviewProc: invalid select mode - %ld",
                 static_cast<long>(m_select->mode));
      StopWorkers();
      return 0;
  }

  // Every item handed out comes back before the workers are let go.
  if (!StopSet()) {
    while (m_workQueue->GetCount() != 0 || m_released.load() < m_queued.load()) {
      if (IsSet(&m_abortEvent)) {
        SetAbort(1);
        break;
      }
      if (GetStopEvent()->Wait(kStep) == KEL_WAIT_SIGNALLED) break;
      Tick(false);
    }
  }
  StopWorkers();
  ApplyFollowers();
  if (IsSet(&m_abortEvent)) SetAbort(1);
  Tick(true);
  if (m_timeMs.load() == 0) m_timeMs.store(1);
  const uint64_t ms = m_timeMs.load();
  const uint32_t files = m_submittedFiles.load();
  m_perf.store(ms && files ? files / (static_cast<double>(ms) * 0.001) : 0.0);
  m_progress.store(IsAbort() ? 0 : 100);
  return IsAbort() ? 0 : 1;
}

int KEL_ClsPreviewProc::FeedGroup(KEL_ClsResultsGroup* group) {
  for (auto* n = group->GetGroupList()->GetHead(); n; n = n->GetNext()) {
    KEL_ClsResultsGroup* child = n->GetItem();
    if (m_select->filtered && child->GetFilterFiles() == 0) continue;
    if (!FeedGroup(child)) return 0;
  }
  if (group->GetClassCount() == 0) return 1;
  return FeedClasses(group, group->GetClassList());
}

int KEL_ClsPreviewProc::FeedClasses(KEL_ClsResultsGroup* group,
                                    KEL_List<KEL_ClsResultsClass*>* classes) {
  for (auto* n = classes->GetHead(); n; n = n->GetNext()) {
    KEL_ClsResultsClass* cls = n->GetItem();
    if (m_select->filtered && cls->GetFilterFiles() == 0) continue;
    if (!FeedClass(group, cls)) return 0;
  }
  return 1;
}

int KEL_ClsPreviewProc::FeedClass(KEL_ClsResultsGroup* group, KEL_ClsResultsClass* cls) {
  KEL_QuorFilePool* pool = cls->GetFilePool();
  if (!pool) return 1;
  KEL_QuorFilePool::Node* node = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    node = pool->GetHead();
  }
  while (node) {
    // Workers unlink the nodes already fed; the next one, not fed yet,
    // stays, and its link is read under their lock.
    KEL_QuorFilePool::Node* next = nullptr;
    bool skip = false;
    {
      std::lock_guard<std::mutex> lock(m_resultsMutex);
      next = node->GetNext();
      skip = m_select->filtered && node->GetItem()->filterMark == 0;
    }
    if (!skip && !FeedFile(node, cls, group)) return 0;
    node = next;
  }
  return 1;
}

int KEL_ClsPreviewProc::FeedFile(KEL_QuorFilePool::Node* node, KEL_ClsResultsClass* cls,
                                 KEL_ClsResultsGroup* group) {
  tagKEL_QUOR_FILE_EX* file = node->GetItem();
  // A file listed under several classes is acted on once; its other rows
  // follow its outcome at the end.
  tagKEL_CLS_FILE_RUN* run = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    auto [at, added] = m_runs.try_emplace(FileKey(file));
    run = &at->second;
    if (!added) {
      m_followers.push_back(Follower{node, cls, group, run});
      return 1;
    }
  }
  bool queued = false;
  while (!StopSet()) {
    tagKEL_CLS_WORK_ITEM* item = nullptr;
    if (!m_freeQueue->GetData(&item, kStep)) {
      if (IsSet(&m_abortEvent)) {
        SetAbort(1);
        return 0;
      }
      continue;
    }
    item->command = 1;
    item->node = node;
    item->file = file;
    item->cls = cls;
    item->group = group;
    item->source.clear();
    item->dest.clear();
    item->work = 0;
    item->run = run;
    m_queued.fetch_add(1);
    m_workQueue->PutData(item);
    queued = true;
    break;
  }
  if (!queued) return 0;
  m_submittedFiles.fetch_add(1);
  m_submittedSpace.fetch_add(file->size);
  Tick(false);
  HoldWhilePaused();
  const uint32_t delay = m_operation->GetProcessOptions()->GetFileDelay();
  if (delay ? GetStopEvent()->Wait(delay) == KEL_WAIT_SIGNALLED : StopSet()) return 0;
  if (IsSet(&m_abortEvent)) {
    SetAbort(1);
    return 0;
  }
  return 1;
}

void KEL_ClsPreviewProc::StopWorkers() {
  if (m_workQueue) {
    // One end item per worker, from the items kept for it.
    const size_t first = m_items.size() - m_workers.size();
    for (size_t i = 0; i < m_workers.size(); ++i) {
      tagKEL_CLS_WORK_ITEM* end = m_items[first + i].get();
      end->command = 0;
      m_workQueue->PutData(end);
    }
  }
  for (auto& worker : m_workers) worker->Stop();
  m_workers.clear();
  tagKEL_CLS_WORK_ITEM* item = nullptr;
  if (m_workQueue) {
    // Items still queued after a stop stay unprocessed (their files listed).
    while (m_workQueue->GetData(&item, 0)) {
    }
  }
}

void KEL_ClsPreviewProc::RemoveRow(KEL_QuorFilePool::Node* node, KEL_ClsResultsClass* cls,
                                   KEL_ClsResultsGroup* group) {
  const int filtered = m_select->filtered ? 1 : 0;
  tagKEL_QUOR_FILE_EX* file = node->GetItem();
  group->RemoveFile(filtered, file);
  if (cls->GetFileCount() != 0 && cls->GetFilePool()) cls->RemoveFile(filtered, node);
  m_removedFiles.fetch_add(1);
  m_removedSpace.fetch_add(file->size);
}

// The link's name in a row: a new name from the report's pool.
namespace {
void RenameRow(KEL_MemPool* pool, tagKEL_QUOR_FILE_EX* file, const std::string& name) {
  if (!pool || name.empty() || name.size() >= UINT32_MAX) return;
  auto* copy = static_cast<char*>(pool->AllocBuffer(static_cast<uint32_t>(name.size() + 1)));
  if (!copy) return;
  std::memcpy(copy, name.c_str(), name.size() + 1);
  file->name = copy;  // the old name stays with the pool until it is reset
  file->id = tagKEL_QUOR_FILE_ID{};
}
}  // namespace

void KEL_ClsPreviewProc::ApplyFollowers() {
  const uint32_t mode = m_operation->GetProcessMode();
  std::lock_guard<std::mutex> lock(m_resultsMutex);
  for (const Follower& f : m_followers) {
    if (!f.run->done) continue;
    if (mode == KEL_CLS_PROCESS_MOVE || mode == 6) {
      RemoveRow(f.node, f.cls, f.group);
    } else if (mode == KEL_CLS_PROCESS_MOVE_AND_LINK && !f.run->linkName.empty() &&
               f.run->linkName != f.node->GetItem()->name) {
      RenameRow(m_report->GetMemPool(), f.node->GetItem(), f.run->linkName);
    }
  }
  m_followers.clear();
}

void KEL_ClsPreviewProc::ReleaseItem(tagKEL_CLS_WORK_ITEM* item, int success) {
  const uint32_t mode = m_operation->GetProcessMode();
  {
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    if (item->run) item->run->done = success ? 1 : 0;
    if (success && (mode == KEL_CLS_PROCESS_MOVE || mode == 6)) {
      // The file is gone from where the report lists it: out of the results.
      RemoveRow(item->node, item->cls, item->group);
    } else if (success && mode == KEL_CLS_PROCESS_MOVE_AND_LINK && item->run &&
               !item->run->linkName.empty() && item->run->linkName != item->file->name) {
      // Only the link is left where the file was.
      RenameRow(m_report->GetMemPool(), item->file, item->run->linkName);
    }
  }
  if (success) {
    m_processedFiles.fetch_add(1);
  } else {
    m_errorFiles.fetch_add(1);
  }
  m_released.fetch_add(1);
  m_freeQueue->PutData(item);
}

int KEL_ClsPreviewProc::CreateDestDir(const char* path, KEL_PinnedDir* out, uint32_t* made) {
  *made = 0;
  // Every level below the destination is made and opened from the folder
  // opened at the start, never through a link, and must still be the
  // folder this run made or found there: a level swapped since an earlier
  // file is refused, and nothing is written through it.
  uint32_t error = 0;
  if (!m_destTried) {
    // Once per run: made when missing (through links in its own path: it is
    // what the user chose), then held.
    m_destTried = 1;
    if (!m_destDirs.HoldRoot(m_destination, &error)) {
      for (size_t slash = m_destination.find('/', 1);; slash = m_destination.find('/', slash + 1)) {
        if (KEL_FaultHit(KEL_FAULT_MKDIR)) break;
        ::mkdir(m_destination.substr(0, slash).c_str(), 0755);
        if (slash == std::string::npos) break;
      }
      m_destDirs.HoldRoot(m_destination, &error);
    }
    error = 0;
  }
  std::string failed;
  if (!m_destDirs.Open(path ? path : "", out, nullptr, &error, &failed)) {
    char text[256] = {};
    KEL_QuorGetErrorDescr(error, text, sizeof text);
    GetProcessLog()->AddError(0, failed.c_str(), "Cannot Create Directory (%s)",
                              KEL_IsLinkLevel(error, failed) ? "It Is A Link" : text);
    *made = error;
    return 0;
  }
  *made = 1;
  return 1;
}

void KEL_ClsPreviewProc::AbortRun(uint32_t code) {
  SetAbortError(static_cast<int>(code));
  m_abortEvent.Set();
}

int KEL_ClsPreviewProc::StopProcess(int canceled) {
  SetStopping(1);
  m_pauseEvent.Set();
  // The feeder stops its workers before it ends; a thread slow to end is
  // reported and waited for once more, never killed.
  while (!StopEngineThread(kStopWaitMs, "KEL_ClsPreviewProc::StopProcess")) {
  }
  if (IsSet(&m_abortEvent)) SetAbort(1);
  m_results.Clear();
  char total[64] = "", processed[64] = "", time[64] = "", perf[64];
  KEL_FormatSize(m_submittedSpace.load(), total, sizeof total);
  KEL_FormatSize(m_processedSpace.load(), processed, sizeof processed);
  KEL_FormatTime(m_timeMs.load(), time, sizeof time);
  std::snprintf(perf, sizeof perf, "%.2f Files/Sec", m_perf.load());
  m_results.AddField("Total Files", m_submittedFiles.load());
  m_results.AddField("Total Space", total);
  m_results.AddField("Processed Files", m_processedFiles.load());
  m_results.AddField("Processed Space", processed);
  m_results.AddField("Process Time", time);
  m_results.AddField("Performance", perf);
  SetFinalStatus(canceled);
  SetStopping(0);
  return 1;
}

int KEL_ClsPreviewProc::UpdateStatusString() {
  char text[256];
  std::snprintf(text, sizeof text, "Total Files: %ld, Processed: %ld, Perf: %.2f Files/sec",
                static_cast<long>(m_submittedFiles.load()),
                static_cast<long>(m_processedFiles.load()), m_perf.load());
  SetStatusString(text);
  return 1;
}

int KEL_ClsPreviewProc::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  switch (row) {
    case 0:
      std::snprintf(buffer, length, "%lu", static_cast<unsigned long>(m_submittedFiles.load()));
      return 1;
    case 1:
      return KEL_FormatSize(m_submittedSpace.load(), buffer, length);
    case 2:
      std::snprintf(buffer, length, "%.2f Files/Sec", m_perf.load());
      return 1;
    case 3:
      return KEL_FormatTime(m_timeMs.load(), buffer, length);
    default:
      return 0;
  }
}
