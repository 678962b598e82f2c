#include "core/duplicates/KEL_DupActionProcW.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/config/libquor.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupFileCheck.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/file/KEL_File.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr uint32_t kLoopWaitMs = 100;
const KEL_WorkerFrame kFrame{.owner = "KEL_DupActionProcW",
                             .alreadyRunning = nullptr,
                             .notRunning = nullptr,
                             .stoppedState = KEL_WORKER_KEEP_STATE,
                             .runningUntilStopped = true};
constexpr uint32_t kCodeCreate = 103;   // "Error Accessing Destination File"
constexpr uint32_t kCodeExists = 128;   // "File Already Exists"
constexpr long kMaxNumberedName = 999999;
// Folders a worker keeps pinned.
constexpr size_t kKeptFolders = 4;
std::atomic<void (*)(const tagKEL_DUP_ACTION*)> g_beforeAction{nullptr};

bool SameIdentity(const tagKEL_DUP_IDENTITY& a, const tagKEL_DUP_IDENTITY& b) {
  return a.known == b.known && a.noCtime == b.noCtime && a.device == b.device &&
         a.inode == b.inode && a.mtimeSec == b.mtimeSec && a.mtimeNsec == b.mtimeNsec &&
         a.ctimeSec == b.ctimeSec && a.ctimeNsec == b.ctimeNsec;
}

// Folder and name joined by one "/".
std::string Join(const char* dir, const std::string& name) {
  std::string full = dir ? dir : "";
  if (full.empty() || full.back() != '/') full += '/';
  return full + name;
}

// "<name>(<n>).<ext>", or "<name>(<n>)" for a name without extension (a
// leading dot does not start one).
std::string NumberedName(const std::string& name, long n) {
  const size_t dot = name.rfind('.');
  const std::string number = "(" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

}  // namespace

KEL_DupActionProcW::KEL_DupActionProcW(KEL_DupActionProc* processor, uint32_t number)
    : KEL_WorkerThread(kFrame), m_processor(processor), m_number(number) {
  m_valid = m_buffer.IsValid();
}

KEL_DupActionProcW::~KEL_DupActionProcW() {
  if (IsStarted()) Stop();
}

uint32_t KEL_DupActionProcW::ThreadFunc() {
  KEL_FastDataQueue<tagKEL_DUP_ACTION*>* queue = m_processor->GetProcessQueue();
  KEL_Event* abort = m_processor->GetAbortEvent();
  KEL_Event* runStop = m_processor->GetStopEvent();
  tagKEL_DUP_ACTION* batch[KEL_DUP_PROC_BATCH];
  bool end = false;
  while (!end && !GetStopEvent()->GetState()) {
    const uint32_t got = queue->GetBatch(batch, KEL_DUP_PROC_BATCH, kLoopWaitMs);
    // The folders kept from earlier batches are confirmed again in this one.
    if (got) ++m_checks;
    uint32_t tokens = 0;
    for (uint32_t i = 0; i < got; ++i) {
      tagKEL_DUP_ACTION* action = batch[i];
      if (!action) continue;
      if (action->actionType == 0) {
        // A stop record: what else this batch holds is for the others (their
        // stop records among it).
        for (uint32_t k = i + 1; k < got; ++k) queue->PutData(batch[k]);
        end = true;
        break;
      }
      ++tokens;
      // Once the run is aborted, what is still queued stays untouched.
      if (abort->GetState()) {
        m_processor->ReleaseAction(action, 0);
        continue;
      }
      // A stop leaves the rest of the batch as it is: neither done nor failed.
      if (runStop->GetState()) {
        m_processor->ReleaseUntouched(1);
        continue;
      }
      const int ok = DoAction(action);
      action->outcome = ok ? KEL_DUP_OUTCOME_DONE : KEL_DUP_OUTCOME_FAILED;
      m_processor->ReleaseAction(action, ok);
      m_actionCount.fetch_add(1);
      // Waits only when it sees the pause; whatever moved while the run
      // stood still, the rest of the batch confirms its folders again.
      KEL_Event* pause = m_processor->GetPauseEvent();
      const bool paused = pause->Wait(0) != KEL_WAIT_SIGNALLED;
      if (paused) ++m_checks;
      if (paused && !WaitWhilePaused(pause, kLoopWaitMs)) {
        // Stopped while paused: the rest of the batch is left untouched.
        for (uint32_t k = i + 1; k < got; ++k) {
          if (!batch[k]) continue;
          if (batch[k]->actionType == 0) {
            queue->PutData(batch[k]);
          } else {
            ++tokens;
            m_processor->ReleaseUntouched(1);
          }
        }
        end = true;
        break;
      }
    }
    if (tokens) m_processor->ReturnTokens(tokens);
  }
  m_kept.Close();
  m_folders.clear();
  SetStatus(KEL_DUPW_ENDED);
  return 1;
}

namespace {

// The link just made as `temp` in `dir`: its identity, taken right after
// it was made, so that it is renamed into place or removed only while the
// name still holds it (a link or file another user put there stays).
bool TakeMadeLink(const KEL_PinnedDir& dir, const std::string& temp, KEL_FileIdentity* made) {
  uint32_t error = 0;
  const bool link = dir.Stat(temp.c_str(), made, &error) && S_ISLNK(made->mode);
  KEL_TempMadeNotify(("/proc/self/fd/" + std::to_string(dir.Fd()) + "/" + temp).c_str());
  return link;
}

}  // namespace

void KEL_DupActionProcW::SetBeforeActionHook(void (*hook)(const tagKEL_DUP_ACTION* action)) {
  g_beforeAction.store(hook);
}

int KEL_DupActionProcW::DoAction(tagKEL_DUP_ACTION* action) {
  if (auto* hook = g_beforeAction.load(std::memory_order_relaxed)) hook(action);
  const KEL_QuorPathHash* paths = m_processor->GetPathHash();
  const char* folder = paths->GetPath(action->pathId);
  const char* originalFolder = paths->GetPath(action->originalPathId);
  const std::string source = Join(folder, action->name);
  if (!folder || !originalFolder) {
    LogError("Invalid Action", source);
    return 0;
  }
  switch (action->actionType) {
    case KEL_DUP_ACTION_LINK:
      return DoLink(*action, folder, originalFolder, source);
    case KEL_DUP_ACTION_DELETE:
      return DoDelete(*action, folder, originalFolder, source);
    case KEL_DUP_ACTION_MOVE_TO:
      return DoMove(*action, folder, originalFolder, source);
    default:
      // A record this processor cannot carry out fails alone; the run goes
      // on with the others.
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupActionProcW::ThreadFunc: invalid action type - %ld",
                 static_cast<long>(action->actionType));
      LogError("Invalid Action", source);
      return 0;
  }
}

void KEL_DupActionProcW::LogError(const char* text, const std::string& object) {
  if (KEL_ProcessLog* log = m_processor->GetProcessLog())
    log->AddError(KEL_PROCOP_DUP, object.c_str(), "%s", text);
}

void KEL_DupActionProcW::LogFatal(const char* text, const std::string& object, uint32_t code) {
  LogError(text, object);
  m_processor->SetFatalError(code);
}

std::shared_ptr<const KEL_PinnedDir> KEL_DupActionProcW::PinFolder(const std::string& folder,
                                                                   int* result) {
  const KEL_InputPins* pins = &m_processor->GetInputPins();
  const std::string where = folder.empty() ? "/" : folder;
  for (size_t i = 0; i < m_folders.size(); ++i) {
    if (m_folders[i].path != where) continue;
    PinnedFolder entry = std::move(m_folders[i]);
    m_folders.erase(m_folders.begin() + static_cast<std::ptrdiff_t>(i));
    // A report without inputs names its folders by their own paths: those
    // are pinned anew for every action.
    if (!pins->GetCount()) break;
    // Confirmed once in every batch that uses it (and again after a
    // pause). Pinning anew costs less than confirming, so only the folder
    // of the open kept file, which is worth keeping, is confirmed; any
    // other is pinned again.
    if (entry.confirmedAt != m_checks) {
      if (entry.dir != m_kept.GetDirRef() || !pins->LeadsTo(where, *entry.dir)) break;
      entry.confirmedAt = m_checks;
    }
    m_folders.push_back(std::move(entry));
    *result = KEL_DUP_PIN_OK;
    return m_folders.back().dir;
  }
  auto dir = std::make_shared<KEL_PinnedDir>();
  uint32_t error = 0;
  const int opened = pins->GetCount() ? pins->PinFolderBeneath(where, dir.get(), &error)
                                      : dir->OpenRoot(where.c_str(), &error);
  if (!opened) {
    *result = error == KEL_PINNED_ERR_NOT_FOLDER ? KEL_DUP_PIN_CHANGED : KEL_DUP_PIN_MISSING;
    return nullptr;
  }
  *result = KEL_DUP_PIN_OK;
  if (!pins->GetCount()) return dir;
  if (m_folders.size() >= kKeptFolders) m_folders.erase(m_folders.begin());
  m_folders.push_back(PinnedFolder{where, dir, m_checks});
  return dir;
}

int KEL_DupActionProcW::OpenKept(const tagKEL_DUP_ACTION& action,
                                 const std::string& originalFolder, int checkLater) {
  int result = KEL_DUP_PIN_OK;
  m_keptReused = 0;
  std::shared_ptr<const KEL_PinnedDir> dir = PinFolder(originalFolder, &result);
  if (!dir) {
    m_kept.Close();
    return result;
  }
  if (m_kept.GetFd() >= 0 && m_kept.GetDirRef() == dir && m_keptFolder == originalFolder &&
      m_keptName == action.originalName && m_keptSize == action.fileSize &&
      SameIdentity(m_keptIdentity, action.originalIdentity) &&
      (checkLater || m_kept.IsStillNamed())) {
    m_keptReused = 1;
    return KEL_DUP_PIN_OK;
  }
  result = m_kept.OpenIn(std::move(dir), action.originalName, action.fileSize,
                         action.originalIdentity);
  if (result != KEL_DUP_PIN_OK) {
    m_kept.Close();
    return result;
  }
  m_keptFolder = originalFolder;
  m_keptName = action.originalName;
  m_keptSize = action.fileSize;
  m_keptIdentity = action.originalIdentity;
  return KEL_DUP_PIN_OK;
}

int KEL_DupActionProcW::CheckFiles(const tagKEL_DUP_ACTION& action, const std::string& folder,
                                   const std::string& originalFolder, const std::string& source,
                                   const char* failText, int compare, KEL_DupPinnedFile* dup,
                                   int keptCheckedLater) {
  KEL_DupPinnedFile* kept = &m_kept;
  int found = KEL_DUP_PIN_OK;
  std::shared_ptr<const KEL_PinnedDir> dir = PinFolder(folder, &found);
  if (dir) found = dup->OpenIn(std::move(dir), action.name, action.fileSize, action.identity);
  if (found == KEL_DUP_PIN_MISSING) {
    LogError(failText, source);
    return 0;
  }
  if (found != KEL_DUP_PIN_OK || !KEL_DupSameRecordedTime(dup->GetStat(), action.identity, action.modified)) {
    LogError("Duplicate File Has Changed", source);
    return 0;
  }
  if (OpenKept(action, originalFolder, keptCheckedLater) != KEL_DUP_PIN_OK ||
      !KEL_DupSameRecordedTime(kept->GetStat(), action.originalIdentity, action.originalModified) ||
      (kept->GetStat().st_dev == dup->GetStat().st_dev &&
       kept->GetStat().st_ino == dup->GetStat().st_ino)) {
    LogError("Original File Missing Or Changed", source);
    return 0;
  }
  if (!compare) return 1;
  // Equal digests are not equal files: the last copy of a content must not
  // go for a collision or for a change the recorded times cannot show. The
  // linking and the deletion confirm both files unchanged since their
  // opening (size and times) after this, which also shows one that grew.
  // The kept file is read again for every duplicate, through its held
  // descriptor: a change written through a shared mapping moves none of
  // its times, so bytes read for an earlier duplicate prove nothing now.
  const int same = KEL_DupSameContent(dup->GetFd(), kept->GetFd(), action.fileSize,
                                      m_buffer.GetDataBuffer(), KEL_DUP_PROC_COPY_BLOCK, 0);
  if (same < 0) {
    LogError("Error Reading File", source);
    return 0;
  }
  if (!same) {
    // A kept file taken again unchecked is looked at now: a change of its
    // own is told as such.
    const bool keptChanged = m_keptReused && !m_kept.IsStillNamed();
    if (keptChanged) m_kept.Close();
    LogError(keptChanged ? "Original File Missing Or Changed" : "Duplicate File Has Changed",
             source);
    return 0;
  }
  return 1;
}

int KEL_DupActionProcW::KeptStillAt(const std::string& path) const {
  struct stat st {};
  return m_kept.GetFd() >= 0 && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_dev == m_kept.GetStat().st_dev && st.st_ino == m_kept.GetStat().st_ino;
}

int KEL_DupActionProcW::DoDelete(const tagKEL_DUP_ACTION& action, const std::string& folder,
                                 const std::string& originalFolder, const std::string& source) {
  KEL_DupPinnedFile dup;
  // The kept file still open from the last action is taken again without
  // its own check: the one just before the unlink covers it. When that one
  // fails for a kept file taken again, the action is checked once more
  // from the start with the kept file opened anew, as a new one would be.
  for (int again = 0;; again = 1) {
    if (!CheckFiles(action, folder, originalFolder, source, "Cannot Delete File", 1, &dup,
                    !again))
      return 0;
    if (m_kept.IsStillNamed()) break;
    if (again || !m_keptReused) {
      LogError("Duplicate File Has Changed", source);
      return 0;
    }
    m_kept.Close();
  }
  // Unlink itself checks that the opened duplicate is unchanged and that its
  // name still leads to it, right before the name goes.
  uint32_t error = 0;
  if (!dup.Unlink(&error)) {
    // The code of a changed file is also that of every failure without a
    // code of its own: only the file tells which one this was.
    LogError(error == KEL_PINNED_ERR_CHANGED && !dup.IsStillNamed() ? "Duplicate File Has Changed"
                                                                    : "Cannot Delete File",
             source);
    return 0;
  }
  if (OtherNamesDone(dup, source, nullptr)) m_processor->AddTotalSpace(action.fileSize);
  m_processor->CloseDeleted(dup.Release());
  return 1;
}

int KEL_DupActionProcW::OtherNamesDone(const KEL_DupPinnedFile& dup, const std::string& source,
                                       const std::string* target, uint32_t ownNames) {
  // A file with one name (the common case) costs nothing more.
  if (dup.GetStat().st_nlink < 2) return 1;
  const auto names = m_processor->GetOtherNames(static_cast<uint64_t>(dup.GetStat().st_dev),
                                                static_cast<uint64_t>(dup.GetStat().st_ino));
  struct stat now {};
  for (const auto& [folder, name] : names) {
    // The file as it is after this run's own change of its last name: each
    // removal moves its change time, and any other change is refused.
    if (::fstat(dup.GetFd(), &now) != 0 || now.st_nlink <= ownNames) break;
    KEL_FileIdentity held;
    KEL_FileIdentityOf(now, &held);
    int result = KEL_DUP_PIN_OK;
    std::shared_ptr<const KEL_PinnedDir> dir = PinFolder(folder, &result);
    uint32_t error = 0;
    // A name that leads elsewhere now (the duplicate's own, already
    // changed, among them) is not one of this file's.
    KEL_FileIdentity there;
    if (!dir || !dir->Stat(name.c_str(), &there, &error) || !KEL_SameInode(there, held)) continue;
    const std::string full = Join(folder.c_str(), name);
    if (!target) {
      if (!dir->Unlink(name.c_str(), &held, &error)) LogError("Cannot Delete File", full);
      continue;
    }
    std::string temp;
    for (int attempt = 0;; ++attempt) {
      char tempName[96];
      std::snprintf(tempName, sizeof tempName, ".qrx%x.%" PRIu32 ".%" PRIu64 ".lnk",
                    static_cast<unsigned>(::getpid()), m_number, m_linkCounter++);
      temp = tempName;
      if (::symlinkat(target->c_str(), dir->Fd(), temp.c_str()) == 0) break;
      if (errno != EEXIST || attempt >= 16) {
        temp.clear();
        break;
      }
    }
    if (temp.empty()) {
      LogError("Cannot Create Link", full);
      continue;
    }
    KEL_FileIdentity made;
    if (!TakeMadeLink(*dir, temp, &made)) {
      LogError("Destination Changed, Not Processed", full);
      continue;
    }
    // The link goes over the name only while it still leads to this file,
    // and its target to the kept one.
    const bool checked = m_kept.IsStillNamed() && KeptStillAt(*target) &&
                         dir->IsScanned(name.c_str(), held, &error);
    if (!checked || !dir->Rename(temp.c_str(), *dir, name.c_str(), &made, 0, &error)) {
      // The link's own name taken over meanwhile is said as such.
      const bool taken = checked && error == KEL_PINNED_ERR_CHANGED;
      dir->Unlink(temp.c_str(), &made, &error);
      LogError(taken ? "Destination Changed, Not Processed" : "Cannot Create Link", full);
    }
  }
  if (::fstat(dup.GetFd(), &now) == 0 && now.st_nlink <= ownNames) return 1;
  // Still reachable by a name outside the scanned folders, or by one that
  // could not be changed: its space is not freed.
  if (KEL_ProcessLog* log = m_processor->GetProcessLog())
    log->AddError(KEL_PROCOP_DUP, source.c_str(), "%s",
                  "Space Not Freed - the file has other hard links");
  m_processor->AddErrorFile();
  return 0;
}

int KEL_DupActionProcW::DoLink(const tagKEL_DUP_ACTION& action, const std::string& folder,
                               const std::string& originalFolder, const std::string& source) {
  KEL_DupPinnedFile dup;
  if (!CheckFiles(action, folder, originalFolder, source, "Cannot Create Link", 1, &dup))
    return 0;
  int ok = 0;
  const std::string target =
      KEL_NormalizePathString(Join(originalFolder.c_str(), action.originalName), 0, &ok);
  if (!ok) {
    LogError("Cannot Create Link", source);
    return 0;
  }
  // The link is made beside the duplicate and renamed over it: the
  // duplicate goes only when its link is in place.
  std::string temp;
  for (int attempt = 0;; ++attempt) {
    char name[96];
    std::snprintf(name, sizeof name, ".qrx%x.%" PRIu32 ".%" PRIu64 ".lnk",
                  static_cast<unsigned>(::getpid()), m_number, m_linkCounter++);
    temp = name;
    int err = KEL_FaultHit(KEL_FAULT_LINK);
    if (!err && ::symlinkat(target.c_str(), dup.GetDir().Fd(), temp.c_str()) == 0) break;
    if (!err) err = errno;
    if (err != EEXIST || attempt >= 16) {
      LogError("Cannot Create Link", source);
      return 0;
    }
  }
  uint32_t error = 0;
  KEL_FileIdentity made;
  if (!TakeMadeLink(dup.GetDir(), temp, &made)) {
    LogError("Destination Changed, Not Processed", source);
    return 0;
  }
  if (!dup.IsStillNamed() || !m_kept.IsStillNamed()) {
    dup.GetDir().Unlink(temp.c_str(), &made, &error);
    LogError("Duplicate File Has Changed", source);
    return 0;
  }
  // The link names the kept file by its path: that path must still lead
  // to the file held, whatever happened to its folder since it was pinned.
  if (!KeptStillAt(target)) {
    dup.GetDir().Unlink(temp.c_str(), &made, &error);
    LogError("Original File Missing Or Changed", source);
    return 0;
  }
  if (!dup.GetDir().Rename(temp.c_str(), dup.GetDir(), action.name.c_str(), &made, 0, &error)) {
    const bool changed = error == KEL_PINNED_ERR_CHANGED;
    dup.GetDir().Unlink(temp.c_str(), &made, &error);
    LogError(changed ? "Destination Changed, Not Processed" : "Cannot Create Link", source);
    return 0;
  }
  if (OtherNamesDone(dup, source, &target)) m_processor->AddTotalSpace(action.fileSize);
  m_processor->CloseDeleted(dup.Release());
  return 1;
}

int KEL_DupActionProcW::DoMove(const tagKEL_DUP_ACTION& action, const std::string& folder,
                               const std::string& originalFolder, const std::string& source) {
  int ok = 0;
  const std::string dest = KEL_NormalizePathString(action.actionValue, 1, &ok);
  if (!ok) {
    LogFatal("Cannot Create File", Join(action.actionValue.c_str(), action.name), kCodeCreate);
    return 0;
  }
  // A move keeps the content, so the bytes are not compared; the file
  // moved must still be the one scanned, and not the original by another
  // name.
  KEL_DupPinnedFile dup;
  if (!CheckFiles(action, folder, originalFolder, source, "Cannot Open File", 0, &dup))
    return 0;
  KEL_PinnedDir destDir;
  uint32_t error = 0;
  if (!destDir.OpenRoot(dest.c_str(), &error)) {
    LogFatal("Cannot Create File", Join(dest.c_str(), action.name), kCodeCreate);
    return 0;
  }
  // A duplicate moved into the scanned tree frees nothing: it would only
  // sit beside its original under another name.
  if (m_processor->GetInputPins().Contains(destDir)) {
    LogError("Destination Is Inside The Scanned Folders", source);
    return 0;
  }
  // Never over another file: a taken name gives way to the next numbered
  // one. The rename goes only while the name is still the file checked.
  // A duplicate leaves the tree only while its original is still where the
  // user will look for it: the kept file's path is confirmed before each
  // step, not only once for the batch its folder was pinned in.
  const std::string keptPath = Join(originalFolder.c_str(), action.originalName);
  for (long n = 0; n <= kMaxNumberedName; ++n) {
    const std::string name = n ? NumberedName(action.name, n) : action.name;
    if (!m_kept.IsStillNamed() || !KeptStillAt(keptPath)) {
      LogError("Original File Missing Or Changed", source);
      return 0;
    }
    if (!dup.IsStillNamed()) {
      LogError("Duplicate File Has Changed", source);
      return 0;
    }
    if (dup.GetDir().Rename(action.name.c_str(), destDir, name.c_str(), &dup.GetOpened(), 1,
                            &error)) {
      // The file is now the destination's; its names left in the scanned
      // folders go, and one still held elsewhere frees nothing.
      if (OtherNamesDone(dup, source, nullptr, 1)) m_processor->AddTotalSpace(action.fileSize);
      return 1;
    }
    if (error != kCodeExists) break;
  }
  return CopyAndDelete(action, source, destDir, dest, &dup);
}

int KEL_DupActionProcW::CopyAndDelete(const tagKEL_DUP_ACTION& action, const std::string& source,
                                      const KEL_PinnedDir& into, const std::string& folder,
                                      KEL_DupPinnedFile* dup) {
  const std::string target = Join(folder.c_str(), action.name);
  uint32_t error = 0;
  const uint64_t length = action.fileSize;
  // Written under a temporary name in the folder held since it was checked
  // (never looked up again by its path): a failed copy leaves nothing, and
  // the commit below never replaces a file.
  KEL_TempDestFile temp;
  if (!temp.CreateIn(into.Fd(), target.c_str(), 0, &error, KEL_SourceModeOfFd(dup->GetFd()))) {
    LogFatal("Cannot Create File", target, kCodeCreate);
    return 0;
  }
  uint64_t added = 0;  // freed space this copy added, taken back on failure
  uint32_t lost = 0;   // metadata the copy could not keep
  auto fail = [&]() {
    m_processor->SubTotalSpace(added);
    temp.Abort();
    return 0;
  };
  {
    // Written through the file Create made, never reopened by its name.
    KEL_File out(temp.GetFd(), KEL_FILE_MODE_WRITE, &error);
    if (!out.IsValid()) {
      LogFatal("Cannot Create File", target, kCodeCreate);
      return fail();
    }
    // The copy is read from the file that was checked, not from its name.
    unsigned char* block = m_buffer.GetDataBuffer();
    uint64_t left = length;
    while (left > 0) {
      const size_t want = static_cast<size_t>(
          left < KEL_DUP_PROC_COPY_BLOCK ? left : KEL_DUP_PROC_COPY_BLOCK);
      ssize_t got = -1;
      if (!KEL_FaultHit(KEL_FAULT_READ)) {
        do {
          got = ::pread(dup->GetFd(), block, want, static_cast<off_t>(length - left));
        } while (got < 0 && errno == EINTR);
      }
      if (got <= 0) {
        LogError("Error Reading File", source);
        return fail();
      }
      if (!out.Write(block, static_cast<uint32_t>(got))) {
        LogFatal("Error Writing File", target, KEL_GetLastError());
        return fail();
      }
      left -= static_cast<uint64_t>(got);
      added += static_cast<uint64_t>(got);
      m_processor->AddTotalSpace(static_cast<uint64_t>(got));
    }
    // What a move keeps (mode, owner, times, ACLs, extended attributes),
    // from the very file checked; a mode it could not keep fails the file,
    // anything else is logged once the copy is in place. Then its data
    // reaches the disk before the source may go.
    const int fd = out.GetDescriptor();
    KEL_KeepFileMetaDataFdFromStatus(dup->GetFd(), dup->GetStat(), fd, KEL_META_ALL_MOVE, &lost,
                                     &error);
    if (lost & (KEL_META_PERMISSIONS | KEL_META_ATTRIBUTES)) {
      LogFatal("Cannot Copy Meta Data", target, error);
      return fail();
    }
    if (::fsync(fd) != 0) {
      LogFatal("Error Writing File", target, KEL_GetLastError());
      return fail();
    }
    if (!out.Close()) {
      LogFatal("Error Writing File", target, KEL_GetLastError());
      return fail();
    }
  }
  // What the commit puts in place: a copy taken back goes only while its
  // name still holds it.
  struct stat copied {};
  if (::fstat(temp.GetFd(), &copied) != 0) {
    LogFatal("Error Writing File", target, KEL_GetLastError());
    return fail();
  }
  KEL_NodeId copy;
  copy.device = static_cast<uint64_t>(copied.st_dev);
  copy.inode = static_cast<uint64_t>(copied.st_ino);
  copy.type = S_IFREG;
  std::string made;
  for (long n = 0; n <= kMaxNumberedName && made.empty(); ++n) {
    const std::string name = Join(folder.c_str(), n ? NumberedName(action.name, n) : action.name);
    if (temp.CommitAs(name.c_str(), 0, &error)) {
      made = name;
    } else if (error != kCodeExists) {
      break;
    }
  }
  if (made.empty()) {
    // Another entry under the temporary name: this file is refused, it and
    // the entry stay where they are.
    if (error == KEL_ERR_DEST_CHANGED) {
      LogError("Destination Changed, Not Processed", target);
      return fail();
    }
    LogFatal("Cannot Create File", target, kCodeCreate);
    return fail();
  }
  // The new name is on disk before the old one goes.
  const bool synced = ::fsync(into.Fd()) == 0;
  if (!synced || !dup->Unlink(&error)) {
    // The source stays where it was; the copy this action made goes again
    // (from the held folder, only while the name is still that copy).
    LogError("Cannot Delete File", source);
    KEL_RemoveMadeAt(into.Fd(), made.c_str() + made.rfind('/') + 1, copy);
    m_processor->SubTotalSpace(added);
    return 0;
  }
  // The copy holds the content now: the file's other names in the scanned
  // folders go as the moved one did, and one still held elsewhere frees
  // nothing.
  if (!OtherNamesDone(*dup, source, nullptr)) m_processor->SubTotalSpace(added);
  if (lost) {
    m_processor->AddErrorFile();
    if (KEL_ProcessLog* log = m_processor->GetProcessLog())
      log->AddError(KEL_PROCOP_DUP, made.c_str(), "Cannot Copy Meta Data (%s)",
                    KEL_LostMetaDataNames(lost).c_str());
  }
  return 1;
}
