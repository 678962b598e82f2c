#include "core/classify/KEL_ClsManagerW.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "core/classify/KEL_ClsClass.h"
#include "core/classify/KEL_ClsClassGroup.h"
#include "core/classify/KEL_ClsDestName.h"
#include "core/classify/KEL_ClsManager.h"
#include "core/fileops/KEL_CopySteps.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/path/KEL_Path.h"
#include "platform/process/KEL_Process.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"

namespace {

constexpr uint32_t kExists = 128;       // File Already Exists
constexpr uint32_t kNameTooLong = 114;  // File Name is Too Long
// Most files a worker takes from the ring at once.
constexpr uint32_t kBatch = 16;
// ProcessFile: classified, its facts and classes staged for the report.
constexpr int kDeferred = 3;
// Files staged before a worker hands them to the report whatever else it has
// to do (a few hundred: the results lock is taken that much less often).
constexpr size_t kStage = 256;

const KEL_WorkerFrame kFrame{.owner = "KEL_ClsManagerW",
                             .startFailure = "Cannot start CLS worker process thread",
                             .runningUntilStopped = true};
// No text: an offset into the stage that is never used.
constexpr uint32_t kNoText = UINT32_MAX;

// The folder of a task, without a trailing "/".
std::string FolderOf(const KEL_FileTask* task) {
  std::string dir = task->GetDirName();
  if (dir.empty()) {
    const std::string full = task->GetFullName();
    const size_t slash = full.rfind('/');
    dir = slash == 0 || slash == std::string::npos ? "/" : full.substr(0, slash);
  }
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::atomic<void (*)(const KEL_FileTask*)> g_beforeAction{nullptr};

bool Taken(int dirFd, const std::string& name) {
  struct stat st;
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

void KEL_ClsManagerW::SetBeforeActionHook(void (*hook)(const KEL_FileTask* task)) {
  g_beforeAction.store(hook);
}

KEL_ClsManagerW::KEL_ClsManagerW(KEL_ClsManager* manager)
    : KEL_WorkerThread(kFrame),
      m_manager(manager),
      m_writer(KEL_WriteThreadVariant{
          .owner = "KEL_ClsManagerW",
          .acceptDigest = 0,
          .deleteUnfinishedAtEnd = 1,
          .reportFailure =
              [this](KEL_CopyBuffer*, const char*, const char* message, uint32_t code) {
                std::lock_guard<std::mutex> lock(m_failMutex);
                m_failMessage = message ? message : "";
                m_failCode = code;
              },
          .requireDestAt = 1,
          .addProcessed = nullptr}) {
  m_valid = manager && m_writer.IsValid() ? 1 : 0;
}

KEL_ClsManagerW::~KEL_ClsManagerW() {
  if (IsStarted()) Stop();
  Unlock("KEL_ClsManagerW::~KEL_ClsManagerW");
}

int KEL_ClsManagerW::StartHelper() {
  if (m_writer.Start()) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start CLS worker write thread");
  return 0;
}

void KEL_ClsManagerW::StopHelper() {
  // A write thread slow to end is reported after 5000 ms and still waited
  // for, never killed.
  if (m_writer.IsRunning()) m_writer.Stop();
}

int KEL_ClsManagerW::IsAborted() {
  return m_manager->GetAbortEvent()->GetState() == 1;
}

void KEL_ClsManagerW::ReportError(const char* message, const char* object, uint32_t code,
                                  int fatal) {
  m_manager->GetProcessLog()->AddError(8, object ? object : "", "%s", message);
  if (fatal) m_manager->AbortRun(code);
}

uint32_t KEL_ClsManagerW::ThreadFunc() {
  KEL_FileTaskQueue* queue = m_manager->GetOutputQueue();
  KEL_Event* stop = GetStopEvent();
  uint32_t result = 1;
  KEL_List<KEL_ClsClass*> classes;
  // Files come a batch at a time; each worker takes its share of those
  // waiting, so the other streams are not left idle.
  KEL_FileTask* batch[kBatch];
  const uint32_t share =
      std::max<uint32_t>(1, m_manager->GetClsOperation()->GetProcessOptions()->GetStreamCount());
  // Tasks done with go back to the scanner a batch at a time; the counts go
  // to this worker's own slot.
  KEL_FileTask* done[kBatch];
  uint32_t doneCount = 0;
  auto release = [&](KEL_FileTask* task, int processed) {
    task->ReleaseFolder();
    m_manager->CountFile(m_number, task, processed);
    done[doneCount++] = task;
  };
  bool end = false;
  // Classified files wait in the stage for the report while their tasks go
  // back at once: the results lock is taken once for a few hundred files,
  // or when this worker would otherwise wait for work or for a pause to end.
  auto flush = [&]() {
    if (!FlushStaged()) {
      result = 0;
      end = true;
    }
  };
  KEL_Event* pause = m_manager->GetPauseEvent();
  while (!end && stop->GetState() != 1) {
    if (!m_pendingFiles.empty() && queue->GetCount() == 0) {
      flush();
      if (end) break;
    }
    // A worker holding staged files waits briefly: files another took
    // first must not keep the run's end waiting for this one's stage.
    const uint32_t got =
        queue->GetBatch(batch, kBatch, m_pendingFiles.empty() ? 100 : 1, share);
    uint32_t next = 0;
    uint32_t staged = 0;
    while (next < got) {
      KEL_FileTask* task = batch[next++];
      if (task->GetTaskType() == KEL_FileTaskKind::kCancel) {  // the cancel task of StopWorkers
        delete task;
        end = true;
        break;
      }
      classes.RemoveAll();  // the plug-in owns its classes
      const int processed = ProcessFile(task, &classes);
      if (processed == kDeferred) {
        // Counted when the report has taken it.
        task->ReleaseFolder();
        done[doneCount++] = task;
        ++staged;
      } else if (processed < 0) {
        release(task, 0);
        if (processed == -2) result = 0;
        end = true;
        break;
      } else {
        release(task, processed);
        if (!processed && IsAborted()) {
          end = true;
          break;
        }
      }
      if (next < got) {
        if (stop->GetState() == 1) {
          end = true;
          break;
        }
        pause->Wait(KEL_INFINITE);
        // A stop ends the pause: it takes no further file.
        if (stop->GetState() == 1) {
          end = true;
          break;
        }
      }
    }
    // The run is not done before the staged files are in the report.
    if (staged) m_manager->HoldForReport(staged);
    m_manager->ReturnTasks(done, doneCount);
    doneCount = 0;
    // Files this worker leaves go to the others (a second cancel task too),
    // and every sleeping one looks at them at once.
    if (next < got) {
      while (next < got) queue->PutData(batch[next++]);
      queue->WakeAll();
    }
    if (m_pendingFiles.size() >= kStage) flush();
    if (!end) {
      if (!m_pendingFiles.empty() && pause->GetState() != 1) flush();
      pause->Wait(KEL_INFINITE);
    }
  }
  flush();
  // Blocks still queued are written first; an unfinished file is removed.
  m_writer.Stop();
  SetStatus(result);
  return result;
}

void KEL_ClsManagerW::StageFile(const KEL_FileTask* task,
                                const KEL_List<KEL_ClsClass*>& classes) {
  auto put = [this](const char* text) {
    const auto at = static_cast<uint32_t>(m_stageText.size());
    m_stageText.append(text ? text : "");
    m_stageText.push_back('\0');
    return at;
  };
  // Offsets, not pointers: the stage's text may move as it grows.
  StagedText text{};
  const char* dir = task->GetDirName() ? task->GetDirName() : "";
  if (!m_pendingText.empty() &&
      std::strcmp(m_stageText.c_str() + m_pendingText.back().dir, dir) == 0) {
    text.dir = m_pendingText.back().dir;
  } else {
    text.dir = put(dir);
  }
  text.name = put(task->GetFileName());
  const char* owner = task->GetUserName();
  text.owner = owner && *owner ? put(owner) : kNoText;
  const KEL_QuorFileFacts file = KEL_QuorFileFacts::Of(task);
  uint32_t entries = 0;
  for (auto* node = classes.GetHead(); node; node = node->GetNext(), ++entries) {
    m_pending.push_back({node->GetItem(), file});
    m_pendingText.push_back(text);
  }
  m_pendingFiles.push_back({entries, task->GetSize()});
}

int KEL_ClsManagerW::FlushStaged() {
  if (m_pendingFiles.empty()) return 1;
  const char* base = m_stageText.c_str();
  for (size_t i = 0; i < m_pending.size(); ++i) {
    const StagedText& text = m_pendingText[i];
    KEL_QuorFileFacts& file = m_pending[i].file;
    file.dirName = base + text.dir;
    file.name = base + text.name;
    file.owner = text.owner == kNoText ? nullptr : base + text.owner;
  }
  KEL_ClsReport* report = m_manager->GetClsReport();
  const uint32_t added = report->GetResultsModule()->AddFiles(
      m_manager->GetClsOperation(), m_manager->GetModule(), report->GetMemPool(),
      report->GetPathHash(), report->GetUserList(), m_pending.data(),
      static_cast<uint32_t>(m_pending.size()));
  int ok = 1;
  size_t entries = 0;
  for (const StagedFile& file : m_pendingFiles) {
    entries += file.entries;
    if (entries > added) {
      // Not every class of this file was added.
      m_manager->CountFile(m_number, file.size, 0);
      m_manager->AbortRun(100);
      ok = 0;
      break;
    }
    m_manager->CountFile(m_number, file.size, 1);
  }
  const auto files = static_cast<uint32_t>(m_pendingFiles.size());
  m_pending.clear();
  m_pendingText.clear();
  m_pendingFiles.clear();
  m_stageText.clear();
  m_manager->ReleaseForReport(files);
  return ok;
}

int KEL_ClsManagerW::ProcessFile(KEL_FileTask* task, KEL_List<KEL_ClsClass*>* classes) {
  KEL_ClsOperation* operation = m_manager->GetClsOperation();
  const uint32_t mode = operation->GetProcessMode();
  if (task->GetPendingStatus()) {
    // Listed without its status: read it before anything counts, tests or
    // records the file. One gone, or no longer a file, since the walk
    // listed it is counted as a file that could not be read, with no size.
    if (auto* hook = g_beforeAction.load()) hook(task);
    int err = 0;
    if (!task->ReadPendingStatus(&err)) {
      task->SetSize(0);
      return ReadError(task);
    }
  }
  // A shortcut this mode leaves behind is never classified again.
  const char* dot = std::strrchr(task->GetFileName(), '.');
  if (mode == KEL_CLS_PROCESS_MOVE_AND_LINK && dot && std::strcmp(dot + 1, "lnk") == 0) return 1;
  if (operation->GetRuleCount() > 0) {
    const int accepted = operation->GetSearchRules()->EvaluateEx(task, GetStopEvent());
    if (accepted < 0) return ReadError(task);
    if (!accepted) return 1;
  }
  std::string firstName;
  if (!m_manager->ClaimFile(task, &firstName)) {
    // Another name of a file this run has met: classified and acted on
    // once, under its first name.
    const char* first = firstName.empty() ? "a File Already Processed" : firstName.c_str();
    if (mode == KEL_CLS_PROCESS_MOVE || mode == KEL_CLS_PROCESS_MOVE_AND_LINK) {
      // The file went under its first name; this name still shows it where
      // it was, so the source tree is not emptied: said in the process log.
      m_manager->GetProcessLog()->AddError(8, task->GetFullName(), "Not Moved: Hard Link of %s",
                                           first);
      m_manager->CountLoggedError();
    } else if (mode != KEL_CLS_PROCESS_CLASSIFY) {
      // Not an error: the run log says where the file went.
      KEL_REPORT(KEL_LEVEL_INFO, "%s: Hard Link of %s", task->GetFullName(), first);
    }
    return 2;
  }
  if (m_manager->GetShowUsers()) task->UpdateUserName();
  const int classified = m_manager->GetModule()->DoClassify(task, GetStopEvent(), classes);
  if (classified < 0) return ReadError(task);
  if (!classified) {
    m_manager->AbortRun(100);
    return -1;
  }
  if (classes->GetCount() == 0) return 1;
  if (mode == KEL_CLS_PROCESS_CLASSIFY) {
    StageFile(task, *classes);
    return kDeferred;
  }
  if (mode > KEL_CLS_PROCESS_EXECUTE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid CLS Process Mode - %lu", static_cast<unsigned long>(mode));
    return -2;
  }
  // The shortcut that will take the file's place is checked before anything
  // moves: a file whose shortcut cannot be made stays where it is.
  if (mode == KEL_CLS_PROCESS_MOVE_AND_LINK && !CheckLinkPlace(task)) return 0;
  // The file counts as processed only when every one of its actions
  // succeeded. A move copies the file into every class folder but the
  // first, then moves it into the first (a rename on one file system, which
  // keeps the file itself and every other name of it).
  const bool move = mode == KEL_CLS_PROCESS_MOVE || mode == KEL_CLS_PROCESS_MOVE_AND_LINK;
  if (auto* hook = g_beforeAction.load()) hook(task);
  Source source;
  if ((move || mode == KEL_CLS_PROCESS_COPY) && !PinSource(task, &source)) return 0;
  int processed = 1;
  std::vector<std::pair<std::string, KEL_ClsHeldFolderRef>> moveFolders;
  KEL_List<KEL_ClsClassGroup*> groups;
  for (auto* node = classes->GetHead(); node && !IsAborted(); node = node->GetNext()) {
    groups.RemoveAll();  // the plug-in owns its groups
    m_manager->GetModule()->GetClassGroups(node->GetItem(), &groups);
    for (auto* g = groups.GetHead(); g && !IsAborted(); g = g->GetNext()) {
      ++m_actionCounter;
      if (mode == KEL_CLS_PROCESS_EXECUTE) {
        if (!DoExecute(task, g->GetItem(), node->GetItem())) processed = 0;
        continue;
      }
      std::string folder;
      KEL_ClsHeldFolderRef held;
      if (!BuildClassFolder(g->GetItem(), node->GetItem(), &folder, &held)) {
        processed = 0;
        continue;
      }
      if (mode == KEL_CLS_PROCESS_LINK) {
        std::string link;
        if (!MakeLink(*held, folder, task->GetFileName(), 1, task->GetFullName(), &link))
          processed = 0;
        continue;
      }
      if (move) {
        moveFolders.emplace_back(folder, std::move(held));
        continue;
      }
      std::string dest;
      if (!DoCopy(task, &source, folder, *held, &dest)) processed = 0;
    }
  }
  if (IsAborted()) processed = 0;
  if (!move || !processed || moveFolders.empty()) return processed;
  // One class folder may be reached through several groups: it gets one file.
  std::vector<std::pair<std::string, KEL_ClsHeldFolderRef>> folders;
  for (auto& f : moveFolders) {
    if (std::find_if(folders.begin(), folders.end(),
                     [&](const auto& known) { return known.first == f.first; }) == folders.end())
      folders.push_back(std::move(f));
  }
  for (size_t i = 1; i < folders.size(); ++i) {
    std::string dest;
    if (!DoCopy(task, &source, folders[i].first, *folders[i].second, &dest)) return 0;
    if (IsAborted()) return 0;
  }
  std::string moved;
  if (!MoveInto(task, &source, folders[0].first, *folders[0].second, &moved)) return 0;
  if (mode != KEL_CLS_PROCESS_MOVE_AND_LINK) return 1;
  // The shortcut takes the source's place and opens the moved file; a name
  // taken meanwhile gets the next free one. It is made in the pinned source
  // folder (through its descriptor), never where the folder's path leads
  // by then; messages name the folder as the user knows it.
  std::string link;
  return LinkIn(source.dir->Fd(), SourceFolder(task), task->GetFileName(), 1, moved.c_str(), &link);
}

int KEL_ClsManagerW::LinkIn(int dirFd, const std::string& shown, const char* fileName, int kind,
                            const char* target, std::string* made) {
  // Made through the held folder's descriptor (the kernel's own name of
  // it), never where the folder's path leads by then; messages and the
  // name made give the folder as the user knows it.
  const std::string pinned = "/proc/self/fd/" + std::to_string(dirFd);
  auto toShown = [&](const char* object) {
    std::string name = object ? object : "";
    if (name.compare(0, pinned.size(), pinned) == 0) name = shown + name.substr(pinned.size());
    return name;
  };
  std::string link;
  const int ok = KEL_ClsMakeLink(
      pinned, fileName, kind, target,
      [&](const char* message, const char* object, uint32_t code, int fatal) {
        ReportError(message, toShown(object).c_str(), code, fatal);
      },
      &link);
  if (ok) *made = toShown(link.c_str());
  return ok;
}

int KEL_ClsManagerW::PinSource(KEL_FileTask* task, Source* source) {
  // The file's folder is reached from the input it was found under without
  // following a link, so a folder swapped for a link since the scan cannot
  // lead outside the tree; a file given directly has only its own folder.
  const std::string folder = FolderOf(task);
  uint32_t error = 0;
  source->dir = SourceFolderOf(task, folder, source, &error);
  KEL_FileIdentity now;
  if (source->dir && source->dir->Stat(task->GetFileName(), &now, &error)) {
    const KEL_FileIdentity* scanned = task->GetScanIdentity();
    bool same = false;
    if (task->IsLinkFile()) {
      same = S_ISLNK(now.mode);
    } else if (scanned) {
      same = S_ISREG(now.mode) && KEL_SameScannedFile(*scanned, now);
    } else {
      same = S_ISREG(now.mode) && now.size == task->GetSize() &&
             (task->GetFileInode() == 0 ||
              (now.device == task->GetFileDevice() && now.inode == task->GetFileInode()));
    }
    if (same) {
      source->identity = scanned && !task->IsLinkFile() ? *scanned : now;
      if (task->IsLinkFile()) return 1;  // a link is copied as a link, never opened
      // Metadata is taken from the pinned file through its descriptor,
      // whatever its name leads to by then.
      source->fd = source->dir->OpenRead(task->GetFileName(), &source->identity, &error);
      if (source->fd >= 0) return 1;
    }
  }
  source->dir = nullptr;
  ReportError("Source File Changed Since It Was Scanned, Not Processed", task->GetFullName(),
              error, 0);
  return 0;
}

const KEL_PinnedDir* KEL_ClsManagerW::SourceFolderOf(KEL_FileTask* task, const std::string& folder,
                                                     Source* source, uint32_t* error) {
  std::string root = task->GetScanRoot() ? task->GetScanRoot() : "";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const bool below = !root.empty() && folder.compare(0, root.size(), root) == 0 &&
                     (folder.size() == root.size() || folder[root.size()] == '/' || root == "/");
  const KEL_PinnedInputs& inputs = m_manager->GetFileScanner()->GetPinnedInputs();
  const KEL_PinnedDir* held = below && root[0] == '/' ? inputs.Find(root.c_str()) : nullptr;
  if (!held) {
    // No held input to start from: the chain from the input's path, or
    // the file's own folder.
    const int opened = below ? source->own.OpenPath(root.c_str(), folder.c_str(), error)
                             : source->own.OpenRoot(folder.c_str(), error);
    return opened ? &source->own : nullptr;
  }
  const std::string rel = folder.substr(root == "/" ? 0 : root.size());
  const KEL_HeldFolderRef& walked = task->GetHeldFolder();
  if (!walked || walked->ViaLink() || !task->GetFileName()[0]) {
    m_walked.Close();
    m_walkedKey.clear();
    return m_sourceFolders.Get(inputs, root, folder, error, 1);
  }
  // The descriptor the walk listed the file in, while its path from the
  // held input still leads to it with no link on the way (checked for every
  // file: a folder moved out of the tree and a link put in its place is
  // neither read nor written through).
  std::string key = root;
  key.push_back('\0');
  key += folder;
  if (!m_walked.IsOpen() || key != m_walkedKey ||
      !KEL_PinnedLeadsTo(held->Fd(), rel, m_walkedDevice, m_walkedInode)) {
    m_walked.Close();
    m_walkedKey.clear();
    const int fd = ::fcntl(walked->Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      *error = KEL_MapErrno(errno);
      return nullptr;
    }
    m_walked = KEL_PinnedDir(fd);
    if (!m_walked.FolderStatus(&m_walkedDevice, &m_walkedInode) ||
        !KEL_PinnedLeadsTo(held->Fd(), rel, m_walkedDevice, m_walkedInode)) {
      m_walked.Close();
      *error = KEL_PINNED_ERR_CHANGED;
      return nullptr;
    }
    m_walkedKey = std::move(key);
  }
  *error = 0;
  return &m_walked;
}

KEL_ClsManagerW::Source::~Source() {
  if (fd >= 0) ::close(fd);
}

int KEL_ClsManagerW::MoveInto(KEL_FileTask* task, Source* source, const std::string& folder,
                              const KEL_ClsHeldFolder& held, std::string* dest) {
  uint32_t error = 0;
  // Renamed into the class folder as the run holds it, and only while its
  // path still leads there.
  const KEL_PinnedDir& to = held.dir;
  if (!m_manager->DestFolderUnchanged(held)) return DestChanged(folder);
  // The first free name; one taken meanwhile is refused by the rename,
  // never replaced, and the next is tried. The rename checks once more that
  // the name is still the scanned file.
  const uint32_t crossDevice = KEL_MapErrno(EXDEV);
  const bool link = task->IsLinkFile();
  bool copyInstead = false;
  for (uint32_t n = 0; n <= KEL_CLS_MAX_UNIQUE; ++n) {
    const std::string name = KEL_ClsCandidate(folder, task->GetFileName(), 0, n);
    const std::string leaf = name.substr(name.rfind('/') + 1);
    if (Taken(to.Fd(), leaf)) continue;
    if (source->dir->Rename(task->GetFileName(), to, leaf.c_str(), link ? nullptr : &source->identity,
                           1, &error)) {
      *dest = name;
      return 1;
    }
    if (error == kExists) continue;
    if (error == crossDevice) {
      copyInstead = true;
      break;
    }
    if (ChangedOn(error, task, source)) {
      ReportError("Source File Changed Since It Was Scanned, Not Processed", task->GetFullName(),
                  error, 0);
      return 0;
    }
    ReportError("Error Moving File", task->GetFullName(), error, error != kNameTooLong);
    return 0;
  }
  if (!copyInstead) {
    ReportError("Error Generating Unique File Name", folder.c_str(), 100, 1);
    return 0;
  }
  // Another file system: a whole copy first, then the source goes, still
  // the file that was scanned.
  if (!DoCopy(task, source, folder, held, dest)) return 0;
  return FinishMove(task, source);
}

int KEL_ClsManagerW::ReadError(KEL_FileTask* task) {
  // A stop may have cut the read short; only a real failure is logged.
  if (GetStopEvent()->GetState() != 1) ReportError("File Access Error", task->GetFullName(), 0, 0);
  return 0;
}

int KEL_ClsManagerW::BuildClassFolder(const KEL_ClsClassGroup* group, const KEL_ClsClass* cls,
                                      std::string* folder, KEL_ClsHeldFolderRef* held) {
  // Group and class names of a plug-in are checked when it loads, generated
  // class names become one folder name each. The folder is the one the run
  // made or found there (each action checks it is still at its place right
  // before it); a level changed since is refused for this file, and the
  // run goes on.
  bool changed = false;
  const KEL_ClsFailReport report = Reporter();
  return KEL_ClsBuildClassFolder(
      m_manager->GetDestination(), group->BuildFullFilePath(), cls->GetClassNameA(), 0,
      [&](const char* path, uint32_t* err) {
        *held = m_manager->HoldDestFolder(path, err);
        changed = !*held && *err == KEL_PINNED_ERR_CHANGED;
        return *held ? 1 : 0;
      },
      [&](const char* message, const char* object, uint32_t code, int fatal) {
        if (changed) {
          DestChanged(object ? object : "");
        } else {
          report(message, object, code, fatal);
        }
      },
      folder);
}

int KEL_ClsManagerW::DestChanged(const std::string& folder) {
  ReportError(KEL_DEST_DIR_CHANGED_TEXT, folder.c_str(), KEL_PINNED_ERR_CHANGED, 0);
  return 0;
}

int KEL_ClsManagerW::MakeLink(const KEL_ClsHeldFolder& held, const std::string& folder,
                              const char* fileName, int kind, const char* target,
                              std::string* made) {
  if (!m_manager->DestFolderUnchanged(held)) return DestChanged(folder);
  return LinkIn(held.dir.Fd(), folder, fileName, kind, target, made);
}

KEL_ClsFailReport KEL_ClsManagerW::Reporter() {
  return [this](const char* message, const char* object, uint32_t code, int fatal) {
    ReportError(message, object, code, fatal);
  };
}

int KEL_ClsManagerW::DoCopy(KEL_FileTask* task, const Source* source, const std::string& folder,
                            const KEL_ClsHeldFolder& held, std::string* dest) {
  if (task->IsLinkFile())
    return MakeLink(held, folder, task->GetFileName(), 2, task->GetFullName(), dest);
  // The first name free now; the commit below refuses it if another takes
  // it meanwhile and the next is tried.
  if (!m_manager->DestFolderUnchanged(held)) return DestChanged(folder);
  const std::string first = KEL_ClsFirstFreeNameAt(held.dir.Fd(), folder, task->GetFileName());
  const bool large = task->GetSize() >= KEL_LARGE_FILE_SIZE;
  {
    std::lock_guard<std::mutex> lock(m_failMutex);
    m_failMessage.clear();
    m_failCode = 0;
  }
  const KEL_ProcessOptions* options = m_manager->GetClsOperation()->GetProcessOptions();
  uint32_t error = 0;
  // The pinned file is read, not whatever its full name leads to now.
  if (source && source->dir) m_writer.SetSourceAt(source->dir->Fd(), task->GetFileName());
  // The temporary file is made in the held class folder.
  m_writer.SetDestAt(held.dir.Fd());
  const KEL_CopyResult result =
      m_writer.CopyFile(task->GetFullName(), first.c_str(), task, m_actionCounter, GetStopEvent(),
                        options->GetBlockDelay(), &error);
  switch (result) {
    case KEL_COPY_DONE:
      // The copy opens the name without following a link at its end; what
      // it read must be the file pinned and checked before it.
      if (!KEL_SameScannedFile(source->identity, m_writer.GetSourceIdentity())) {
        m_writer.DiscardFile();
        ReportError("Source File Changed Since It Was Scanned, Not Processed", task->GetFullName(),
                    KEL_PINNED_ERR_CHANGED, 0);
        return 0;
      }
      break;
    case KEL_COPY_SOURCE_ERROR:
      ReportError(large ? "Error Accessing Source File" : "Cannot Open File", task->GetFullName(),
                  101, 0);
      return 0;
    case KEL_COPY_READ_ERROR:
      ReportError(m_writer.SourceChanged()
                      ? "Source File Changed Since It Was Scanned, Not Processed"
                      : (large ? "Error Reading Source File" : "Error Reading File"),
                  task->GetFullName(), 102, 0);
      return 0;
    case KEL_COPY_STOPPED:
      return 0;  // the run is stopping; the partial file is gone already
    case KEL_COPY_DEST_ERROR:
    case KEL_COPY_FAILED:
    default: {
      std::string message;
      uint32_t code = 0;
      {
        std::lock_guard<std::mutex> lock(m_failMutex);
        message = m_failMessage;
        code = m_failCode;
      }
      if (message == "Cannot Create File" || message.empty()) {
        ReportError(large ? "Cannot create destination file" : "Cannot Create File", first.c_str(),
                    103, 1);
      } else {
        ReportError("Error Writing File", first.c_str(), code ? code : error, 1);
      }
      return 0;
    }
  }
  // A moved file is the same file in a new place, as a rename would leave
  // it: it keeps what a move keeps (mode, owner, times, ACLs, extended
  // attributes); what it could not keep is logged once it is in place.
  const uint32_t mode = m_manager->GetClsOperation()->GetProcessMode();
  const bool move = mode == KEL_CLS_PROCESS_MOVE || mode == KEL_CLS_PROCESS_MOVE_AND_LINK;
  const uint32_t meta = options->GetCopyMetaData() | (move ? KEL_META_ALL_MOVE : 0);
  uint32_t lost = 0;
  if (!KEL_ClsCopyMetaData(&m_writer, source ? source->fd : -1, meta, move ? &lost : nullptr,
                           &error)) {
    m_writer.DiscardFile();
    ReportError("Cannot Copy Meta Data", first.c_str(), error, 1);
    return 0;
  }
  *dest = first;
  // A large copy takes a while: its folder is looked at again before the
  // copy goes in (a small one's was, just before it was written).
  if (large && !m_manager->DestFolderUnchanged(held)) {
    m_writer.DiscardFile();
    return DestChanged(folder);
  }
  if (!CommitUnique(task, folder, dest)) return 0;
  if (lost) {
    m_manager->GetProcessLog()->AddError(8, dest->c_str(), "Cannot Copy Meta Data (%s)",
                                         KEL_LostMetaDataNames(lost).c_str());
  }
  return 1;
}

int KEL_ClsManagerW::CommitUnique(KEL_FileTask* task, const std::string& folder,
                                  std::string* dest) {
  return KEL_ClsCommitUnique(&m_writer, folder, task->GetFileName(), Reporter(), dest);
}

std::string KEL_ClsManagerW::SourceFolder(const KEL_FileTask* task) { return FolderOf(task); }

int KEL_ClsManagerW::CheckLinkPlace(const KEL_FileTask* task) {
  const std::string dir = SourceFolder(task);
  const std::string name = KEL_ClsCandidate(dir, task->GetFileName(), 1, 0);
  const long nameMax = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  const size_t limit = nameMax > 0 ? static_cast<size_t>(nameMax) : 255;
  if (std::strlen(task->GetFileName()) + 4 > limit) {
    ReportError("Error Creating Link File (File Name is Too Long), File Not Moved", name.c_str(),
                kNameTooLong, 0);
    return 0;
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    ReportError("Error Creating Link File (Access Denied), File Not Moved", name.c_str(), 109, 0);
    return 0;
  }
  return 1;
}

int KEL_ClsManagerW::ChangedOn(uint32_t error, KEL_FileTask* task, const Source* source) {
  if (error != KEL_PINNED_ERR_CHANGED) return 0;
  // The code of a changed file is also that of every failure without a
  // code of its own: only the entry tells which one this was.
  uint32_t now = 0;
  return !task->IsLinkFile() && !source->dir->IsScanned(task->GetFileName(), source->identity, &now)
             ? 1
             : 0;
}

int KEL_ClsManagerW::FinishMove(KEL_FileTask* task, const Source* source) {
  uint32_t error = 0;
  const KEL_ClsOperation* operation = m_manager->GetClsOperation();
  // Removed from its pinned folder, and only while it is still the file
  // that was scanned and copied (a link as the link, never what it names).
  if (!KEL_PinnedDeleteAt(*source->dir, task->GetFileName(), task->GetFullName(),
                          task->IsLinkFile() ? nullptr : &source->identity, task->GetAttributes(),
                          operation->GetProcessOptions(), GetStopEvent(), &error)) {
    ReportError(ChangedOn(error, task, source)
                    ? "Source File Changed Since It Was Scanned, Not Processed"
                    : "Error Deleting Source File",
                task->GetFullName(), error, 0);
    return 0;
  }
  return 1;
}

int KEL_ClsManagerW::DoExecute(KEL_FileTask* task, const KEL_ClsClassGroup* group,
                               const KEL_ClsClass* cls) {
  const char* command = m_manager->GetClsOperation()->GetActionValue();
  const std::string classPath = group->BuildFullFilePath() + "/" + cls->GetClassNameA();
  // The user's command runs as typed; the class path and the file reach it
  // as two arguments of their own, never pasted into the command text, so
  // no quote, "$(...)", backquote or line break in a name is ever run.
  KEL_Process process(KEL_ShellCommandArgv(command, {classPath, task->GetFullName()}));
  if (!process.IsValid()) {
    ReportError("Error Error Executing Custom Command", command, 113, 1);
    return 0;
  }
  int ended = 0;
  for (;;) {
    if (process.Wait(KEL_PROCESS_WAIT_END, 100) != KEL_WAIT_TIMEOUT) {
      ended = 1;
      break;
    }
    if (GetStopEvent()->GetState() == 1) break;  // let go, never killed
  }
  int code = 0;
  // The shell answers 126 (not executable) and 127 (not found) for a
  // command it could not start.
  if (ended && process.GetExitCode(&code) && (code == 126 || code == 127)) {
    ReportError("Error Error Executing Custom Command", command, 113, 1);
    return 0;
  }
  return 1;
}
