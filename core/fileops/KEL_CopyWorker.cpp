#include "core/fileops/KEL_CopyWorker.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "core/config/libquor.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopySteps.h"
#include "core/fileops/KEL_DestName.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/hash/KEL_Sha256File.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"

namespace {

constexpr uint32_t kStep = 100;  // ms of every bounded wait

bool IsSet(KEL_Event* event) { return event && event->GetState() == 1; }

std::atomic<void (*)(const KEL_FileTask*)> g_beforeSourcePinned{nullptr};
std::atomic<void (*)(const KEL_FileTask*)> g_afterSourceRemoved{nullptr};

// 1 when the file `name` in `dirFd` (no link followed) holds the same bytes
// as the file `copyName` in `copyDirFd`; 0 when they differ or either
// cannot be read.
int SameBytes(int dirFd, const char* name, int copyDirFd, const char* copyName) {
  const int source = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const int copy =
      source < 0 ? -1 : ::openat(copyDirFd, copyName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat a {}, b {};
  int same = 0;
  if (copy >= 0 && ::fstat(source, &a) == 0 && ::fstat(copy, &b) == 0 && S_ISREG(a.st_mode) &&
      S_ISREG(b.st_mode) && a.st_size == b.st_size) {
    constexpr size_t kBlock = 1u << 16;
    std::vector<char> x(kBlock), y(kBlock);
    same = 1;
    // Read to the end of both: a file that grew meanwhile is no match.
    for (off_t at = 0; same;) {
      const ssize_t got = ::pread(source, x.data(), kBlock, at);
      const ssize_t want = got < 0 ? -1 : ::pread(copy, y.data(), kBlock, at);
      same = got >= 0 && got == want && std::memcmp(x.data(), y.data(), static_cast<size_t>(got)) == 0;
      if (got <= 0) break;
      at += got;
    }
  }
  if (copy >= 0) ::close(copy);
  if (source >= 0) ::close(source);
  return same;
}

const KEL_WorkerFrame kFrame{.owner = "KEL_CopyWorker",
                             .startFailure = "Cannot start file scanning thread",
                             .stoppedState = 1};

KEL_WriteThreadVariant CopyVariant(KEL_CopyManager* manager) {
  KEL_WriteThreadVariant variant;
  variant.owner = "KEL_CopyWorker";
  variant.acceptDigest = 1;
  variant.deleteUnfinishedAtEnd = 1;
  variant.requireDestAt = 1;
  variant.addProcessed = [manager](uint64_t bytes) { manager->AddTotalSpace(bytes); };
  return variant;
}

}  // namespace

KEL_CopyWorker::KEL_CopyWorker(KEL_CopyManager* manager, KEL_FileTaskQueue* input,
                               KEL_Event* pause, const KEL_ProcessOptions* options)
    : KEL_WorkerThread(kFrame),
      m_manager(manager),
      m_input(input),
      m_pause(pause),
      m_options(options),
      m_io(CopyVariant(manager)) {
  m_valid = m_io.IsValid() && manager && input && pause && options ? 1 : 0;
  // Without permissions to copy, a replaced file keeps its own mode (a
  // move always takes its source's).
  m_io.SetReplacedMode(options && !options->GetDoMove() &&
                               !(options->GetCopyMetaData() & KEL_COPY_META_PERM)
                           ? 1
                           : 0);
  // Without verification no byte is needed here: the kernel copies them.
  m_io.SetKernelCopy(options && !options->GetDoVerify() ? 1 : 0);
}

KEL_CopyWorker::~KEL_CopyWorker() {
  Unlock("KEL_CopyWorker::~KEL_CopyWorker");
  if (m_io.IsRunning()) m_io.Stop();
}

int KEL_CopyWorker::OnStart() {
  return m_io.Start();  // "Cannot start write thread" reported
}

void KEL_CopyWorker::StopHelper() {
  if (m_io.IsRunning()) m_io.Stop();
}

uint32_t KEL_CopyWorker::ThreadFunc() {
  KEL_Event* stop = GetStopEvent();
  uint32_t n = 0;
  while (!IsSet(stop)) {
    KEL_FileTask* task = nullptr;
    if (m_input->GetData(&task, kStep)) {
      if (task->GetTaskType() == KEL_FileTaskKind::kCancel) break;  // the manager's; it owns it
      if (m_options->GetOverwriteMode() == KEL_OVERWRITE_GEN_NAME &&
          KEL_IsFileExists(task->GetDestFileName()) &&
          !m_manager->GenerateUniqueDestName(task)) {
        KEL_REPORT(KEL_LEVEL_ERROR,
                   "KEL_CopyWorker::ThreadFunc: error generating unique dest name.");
        // The task goes back failed so the run can end; the run fails.
        Fail(task, "Cannot Create File (%s)", 128, task->GetDestFileName(), 0, 1);
        m_manager->SetWorkerFailed();
        m_manager->ReleaseTask(task);
        m_io.Stop();
        SetStatus(1);
        return 0;
      }
      ProcessTask(task, n);
      if (task->GetStatus() == 0 && IsSet(stop)) {
        task->SetStatusCode(120);
        m_manager->ReleaseTask(task);
        break;
      }
      m_manager->ReleaseTask(task);
      ++n;
    }
    // A paused run finishes the file in hand and holds here.
    while (m_pause->Wait(kStep) != KEL_WAIT_SIGNALLED && !IsSet(stop)) {
    }
  }
  m_io.Stop();
  SetStatus(1);
  return 1;
}

void KEL_CopyWorker::Fail(KEL_FileTask* task, const char* format, uint32_t code,
                          const char* object, int retry, int destError) {
  KEL_FailFileTask(task, format, code, object, retry, destError);
}

void KEL_CopyWorker::ProcessTask(KEL_FileTask* task, uint32_t n) {
  task->SetStatus(1);
  task->SetRetryOperation(0);
  task->SetDestError(0);
  if (!PinSource(task) || !PinDest(task)) return;
  if (task->IsLinkFile()) {
    uint32_t lost = 0;
    if (CopyLink(task, &lost) && CommitDest(task)) {
      m_manager->ReportLostMetaData(task->GetDestFileName(), lost);
      if (DeleteSource(task)) task->SetStatus(1);
    }
    return;
  }
  const uint32_t bits = m_manager->GetFileMetaBits();
  if (task->IsSpecialFile()) {
    // Recreated like a link, never opened: a FIFO would block a reader.
    uint32_t lost = 0;
    if (KEL_CopySpecialToTemp(task, task->GetDestFileName(), bits, &m_linkTemp,
                              m_source ? m_source->Fd() : -1, m_sourceName.c_str(),
                              m_destHeld->Fd(), &m_linkMade,
                              m_options->GetDoMove() ? &lost : nullptr) &&
        CommitDest(task)) {
      m_manager->ReportLostMetaData(task->GetDestFileName(), lost);
      if (DeleteSource(task)) task->SetStatus(1);
    }
    return;
  }
  // A further name of a file already copied in this run becomes a hard
  // link to that copy, as cp -a makes it.
  const uint64_t device = task->GetFileDevice(), inode = task->GetFileInode();
  const bool linked = task->GetLinkCount() > 1 && inode != 0;
  if (linked || (inode != 0 && m_options->GetDoMove())) {
    std::string first;
    KEL_FileIdentity copied;
    KEL_NodeId firstNode;
    const int claim = m_manager->ClaimHardLink(device, inode, GetStopEvent(), &first, &copied,
                                               linked ? 0 : 1, &firstNode);
    if (claim == 2) {
      // The names after this one are checked against the file as this
      // name's removal leaves it.
      KEL_FileIdentity expect = copied;
      const int made = LinkToCopy(task, first, copied, firstNode);
      if (made > 0 && CommitDest(task)) DeleteSource(task, &expect);
      m_manager->FinishHardLink(device, inode, first.c_str(), made > 0 ? expect : copied,
                                firstNode);
      if (made != 0) return;
      // Not the file that was copied (another file under the name), or no
      // link possible there: this name is copied on its own.
    } else if (claim == 1) {
      KEL_FileIdentity expect =
          task->GetScanIdentity() ? *task->GetScanIdentity() : KEL_FileIdentity{};
      const int committed = CopyRegular(task, n, bits, &expect);
      m_manager->FinishHardLink(device, inode, committed ? task->GetDestFileName() : nullptr,
                                expect, m_committed);
      return;
    }
  }
  CopyRegular(task, n, bits);
}

int KEL_CopyWorker::CopyRegular(KEL_FileTask* task, uint32_t n, uint32_t bits,
                                KEL_FileIdentity* expect) {
  m_io.SetSourceAt(m_source->Fd(), m_sourceName.c_str());
  m_io.SetDestAt(m_destHeld->Fd());
  if (!KEL_CopyToPending(&m_io, task, n, GetStopEvent(), m_manager->GetBlockDelay(),
                         m_options->GetDoVerify() ? 1 : 0, "KEL_CopyWorker",
                         [this](const char* temp) { m_manager->RunBeforeVerifyHook(temp); }))
    return 0;
  // A move keeps all it can; what it could not keep is reported once the
  // copy is in place (a mode it could not keep fails the file instead).
  uint32_t lost = 0;
  if (!KEL_CopyPendingMetaData(&m_io, task, bits, m_options->GetDoMove() ? &lost : nullptr))
    return 0;
  // A file with further names: its copy as made, which they are linked to.
  m_committed = KEL_NodeId{};
  struct stat made {};
  if (task->GetLinkCount() > 1 && ::fstat(m_io.GetPendingFd(), &made) == 0) {
    m_committed = KEL_NodeId{static_cast<uint64_t>(made.st_dev),
                             static_cast<uint64_t>(made.st_ino), static_cast<uint32_t>(S_IFREG)};
  }
  if (!CommitDest(task)) return 0;
  m_manager->ReportLostMetaData(task->GetDestFileName(), lost);
  DeleteSource(task, expect);
  return 1;
}

int KEL_CopyWorker::LinkToCopy(KEL_FileTask* task, const std::string& first,
                               const KEL_FileIdentity& copied, const KEL_NodeId& firstNode) {
  // Still the file that was copied: same node, length, modification and
  // change time (the one the removal of the names moved before left).
  KEL_FileIdentity now;
  if (!m_source || !m_source->Stat(m_sourceName.c_str(), &now, nullptr) || !S_ISREG(now.mode) ||
      now.device != copied.device || now.inode != copied.inode) {
    return 0;
  }
  if (now.size != copied.size || now.mtimeSec != copied.mtimeSec ||
      now.mtimeNsec != copied.mtimeNsec || now.ctimeSec != copied.ctimeSec ||
      now.ctimeNsec != copied.ctimeNsec) {
    // Written to since it was copied: a copy takes this name on its own; a
    // move leaves it, as it leaves a file of one name changed meanwhile.
    if (!m_options->GetDoMove()) return 0;
    Fail(task, "Source File Changed During Copy", KEL_PINNED_ERR_CHANGED, task->GetFullName(), 0,
         0);
    return -1;
  }
  std::string temp = KEL_TempDestPath(task->GetDestFileName());
  temp.erase(0, temp.rfind('/') + 1);
  // Made in the held destination folder; the commit checks it is still
  // this entry.
  const int at = m_destHeld->Fd();
  struct stat made {};
  // The first name is reached from the destination the run holds, one
  // folder at a time without following a link.
  std::string firstFolder, firstName;
  KEL_NodeId firstFolderId;
  uint32_t error = 0;
  std::shared_ptr<const KEL_PinnedDir> firstHeld;
  if (!KEL_SplitPinnedPath(first.c_str(), &firstFolder, &firstName) ||
      !(firstHeld = m_manager->HoldDestFolder(firstFolder, &firstFolderId, &error)) ||
      ::linkat(firstHeld->Fd(), firstName.c_str(), at, temp.c_str(), 0) != 0)
    return 0;
  // Only the copy made of the first name is linked, never what was put
  // under that name since.
  if (::fstatat(at, temp.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(made.st_mode) ||
      (firstNode.inode && (static_cast<uint64_t>(made.st_dev) != firstNode.device ||
                           static_cast<uint64_t>(made.st_ino) != firstNode.inode))) {
    // The name made goes only while it holds what the link made there.
    KEL_NodeId linked;
    linked.device = static_cast<uint64_t>(made.st_dev);
    linked.inode = static_cast<uint64_t>(made.st_ino);
    linked.type = static_cast<uint32_t>(made.st_mode & S_IFMT);
    if (linked.inode) KEL_RemoveMadeAt(at, temp.c_str(), linked);
    return 0;
  }
  // A move removes this name once it is linked: the bytes must be the
  // copy's too. A rewrite right after an earlier name went is already in
  // the change time recorded then, and only the bytes tell.
  if (m_options->GetDoMove() &&
      !SameBytes(m_source->Fd(), m_sourceName.c_str(), at, temp.c_str())) {
    KEL_NodeId stale;
    stale.device = static_cast<uint64_t>(made.st_dev);
    stale.inode = static_cast<uint64_t>(made.st_ino);
    stale.type = static_cast<uint32_t>(S_IFREG);
    KEL_RemoveMadeAt(at, temp.c_str(), stale);
    Fail(task, "Source File Changed During Copy", KEL_PINNED_ERR_CHANGED, task->GetFullName(), 0,
         0);
    return -1;
  }
  m_linkMade.device = static_cast<uint64_t>(made.st_dev);
  m_linkMade.inode = static_cast<uint64_t>(made.st_ino);
  m_linkMade.type = static_cast<uint32_t>(S_IFREG);
  task->SetScanIdentity(now);
  m_linkTemp = temp;
  return 1;
}

int KEL_CopyWorker::PinSource(KEL_FileTask* task) {
  // The source is reached from the input the run holds, one folder at a
  // time without following a link, and read only while it is the file the
  // walk saw: a folder swapped for a link is never read through.
  const char* source = task->GetFullName();
  const std::string root = KEL_PinnedRootOf(task->GetScanRoot(), source);
  std::string folder;
  uint32_t error = KEL_PINNED_ERR_OUTSIDE;
  m_source = nullptr;
  if (!root.empty() && KEL_SplitPinnedPath(source, &folder, &m_sourceName))
    m_source = m_sources.Get(m_manager->GetPinnedInputs(), root, folder, &error,
                             m_options->GetDoMove() ? 0 : 1);
  // A move takes only the very file scanned; a copy takes the same file
  // (device and inode) even when it was written to since.
  RunBeforeSourceCheckHook(task);
  const KEL_FileIdentity* scanned = task->GetScanIdentity();
  KEL_FileIdentity now;
  if (m_source && !scanned) return 1;
  // Taking one name of a file with several changes its change time for the
  // others: those are still the scanned file (KEL_StillScannedFile).
  if (m_source && m_source->Stat(m_sourceName.c_str(), &now, &error)) {
    if (m_options->GetDoMove() ? KEL_StillScannedFile(*scanned, now) : KEL_SameInode(*scanned, now))
      return 1;
    error = KEL_PINNED_ERR_CHANGED;
  }
  m_source = nullptr;
  Fail(task, "Cannot Open File (%s)", error, source, 0, 0);
  return 0;
}

void KEL_CopyWorker::SetBeforeSourceCheckHook(void (*hook)(const KEL_FileTask* task)) {
  g_beforeSourcePinned.store(hook);
}

void KEL_CopyWorker::SetAfterSourceRemovedHook(void (*hook)(const KEL_FileTask* task)) {
  g_afterSourceRemoved.store(hook);
}

void KEL_CopyWorker::RunBeforeSourceCheckHook(const KEL_FileTask* task) {
  if (auto* hook = g_beforeSourcePinned.load()) hook(task);
}

int KEL_CopyWorker::CopyLink(KEL_FileTask* task, uint32_t* lost) {
  // A move keeps the link's own times and owner as it keeps a file's; a
  // copy those its options name.
  const bool move = m_options->GetDoMove() != 0;
  const uint32_t meta = m_options->GetCopyMetaData();
  const int keepTimes = move || (meta & KEL_META_TIMES) ? 1 : 0;
  const int keepOwner = move || (meta & KEL_META_OWNER) ? 1 : 0;
  return KEL_CopyLinkToTemp(task, task->GetDestFileName(), m_options->GetDoVerify() ? 1 : 0,
                            &m_linkTemp, keepTimes, m_source ? m_source->Fd() : -1,
                            m_sourceName.c_str(), keepOwner, move ? lost : nullptr,
                            m_destHeld->Fd(), &m_linkMade);
}

int KEL_CopyWorker::PinDest(KEL_FileTask* task) {
  const char* dest = task->GetDestFileName();
  std::string folder, name;
  if (m_destHeld && std::strncmp(dest, m_destFolder.c_str(), m_destFolder.size()) == 0 &&
      dest[m_destFolder.size()] == '/' && !std::strchr(dest + m_destFolder.size() + 1, '/')) {
    return 1;  // the folder of the last task, still held
  }
  m_destHeld.reset();
  m_destFolder.clear();
  uint32_t error = 0;
  if (!KEL_SplitPinnedPath(dest, &folder, &name) ||
      !(m_destHeld = m_manager->HoldDestFolder(folder, &m_destId, &error))) {
    Fail(task, KEL_DEST_DIR_CHANGED_TEXT, error ? error : KEL_PINNED_ERR_CHANGED, dest, 0, 1);
    return 0;
  }
  m_destFolder = folder;
  return 1;
}

int KEL_CopyWorker::CommitDest(KEL_FileTask* task) {
  // Only while the held folder is still the one at its place: a level
  // renamed away (a link put there) since gets nothing more.
  if (!m_manager->DestFolderUnchanged(m_destFolder, m_destId)) {
    if (!m_linkTemp.empty()) {
      KEL_RemoveMadeAt(m_destHeld->Fd(), m_linkTemp.c_str(), m_linkMade);
      m_linkTemp.clear();
    } else {
      m_io.DiscardFile();
    }
    Fail(task, KEL_DEST_DIR_CHANGED_TEXT, KEL_PINNED_ERR_CHANGED, task->GetDestFileName(), 0, 1);
    m_destHeld.reset();
    m_destFolder.clear();
    return 0;
  }
  const bool genName = m_options->GetOverwriteMode() == KEL_OVERWRITE_GEN_NAME;
  // In GEN-NAME mode a name taken meanwhile (by another worker) is never
  // replaced: the next free one is taken.
  const std::string pending = m_linkTemp;
  const int ok = KEL_CommitPendingCopy(
      &m_io, task, &m_linkTemp, genName ? 0 : 1,
      [this](KEL_FileTask* t) { return m_manager->GenerateUniqueDestName(t); }, m_destHeld->Fd(),
      pending.empty() ? nullptr : &m_linkMade);
  // A name that already was this very node takes nothing from a rename:
  // the hard link made for it goes.
  if (ok && !pending.empty()) KEL_RemoveMadeAt(m_destHeld->Fd(), pending.c_str(), m_linkMade);
  return ok;
}

int KEL_CopyWorker::DeleteSource(KEL_FileTask* task, KEL_FileIdentity* expect) {
  if (expect && task->GetScanIdentity()) *expect = *task->GetScanIdentity();
  if (!m_options->GetDoMove()) return 1;
  if (expect && task->GetScanIdentity()) {
    // This name goes only while the file is exactly what was copied, its
    // change time too: no other name of it went since (the names of one
    // file go one at a time), so a moved change time means it was written
    // to, as for a file of one name.
    KEL_FileIdentity exact = *task->GetScanIdentity();
    exact.links = 1;
    task->SetScanIdentity(exact);
  }
  // A file of several names is held across the removal of this one: the
  // change time it then shows is what its other names must still show.
  const int held = expect && m_source && m_source->IsOpen()
                       ? ::openat(m_source->Fd(), m_sourceName.c_str(),
                                  O_PATH | O_NOFOLLOW | O_CLOEXEC)
                       : -1;
  const int deleted =
      KEL_DeleteMovedSource(task, m_options, GetStopEvent(), m_manager->GetProcessLog(), 5,
                            "Cannot Delete File (%s)", m_source, m_sourceName.c_str());
  if (deleted)
    if (auto* hook = g_afterSourceRemoved.load()) hook(task);
  if (held >= 0) {
    struct stat after {};
    if (deleted && ::fstat(held, &after) == 0 &&
        static_cast<uint64_t>(after.st_dev) == expect->device &&
        static_cast<uint64_t>(after.st_ino) == expect->inode) {
      expect->ctimeSec = static_cast<int64_t>(after.st_ctim.tv_sec);
      expect->ctimeNsec = static_cast<int64_t>(after.st_ctim.tv_nsec);
    }
    ::close(held);
  }
  return deleted;
}
