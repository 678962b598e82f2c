#include "core/organizer/KEL_HsmActionRunner.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/fileops/KEL_CopySteps.h"
#include "core/fileops/KEL_DestName.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/organizer/KEL_HsmDestDirs.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/file/KEL_BlockFile.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_GZFile.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/path/KEL_Path.h"
#include "platform/process/KEL_Process.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"

namespace {

constexpr uint32_t kStep = 100;  // ms of the command wait
constexpr const char* kOwner = "KEL_HsmWorker";
// A destination level that is no longer the folder the run found there.
constexpr const char* kDestLevelChanged = "Destination Directory Changed, Not Processed";

bool IsSet(KEL_Event* event) { return event && event->GetState() == 1; }

// The entry `name` (the last name of the path `full` when `name` is null)
// of the open folder `dir`, as a path that stays in that folder.
std::string Through(const KEL_PinnedDir& dir, const char* full, const char* name = nullptr) {
  std::string leaf = name ? name : "";
  if (!name && full) {
    const char* slash = std::strrchr(full, '/');
    leaf = slash ? slash + 1 : full;
  }
  return "/proc/self/fd/" + std::to_string(dir.Fd()) + "/" + leaf;
}

bool RemovesSource(uint32_t type) {
  return type == KEL_HSM_MOVE_TO || type == KEL_HSM_MOVE_AND_LINK || type == KEL_HSM_DELETE ||
         type == KEL_HSM_COMPRESS || type == KEL_HSM_COMPRESSED_MOVE;
}

bool Exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// 1 when the folder path `path` leads now to the folder (device, inode).
bool LeadsTo(const std::string& path, uint64_t device, uint64_t inode) {
  struct stat named;
  return stat(path.c_str(), &named) == 0 && static_cast<uint64_t>(named.st_dev) == device &&
         static_cast<uint64_t>(named.st_ino) == inode;
}

// The (device, inode) of the held folder `dir`.
bool HeldIdentity(const KEL_PinnedDir& dir, uint64_t* device, uint64_t* inode) {
  KEL_FileIdentity held;
  if (!dir.IsOpen() || !dir.Stat(nullptr, &held, nullptr)) return false;
  *device = held.device;
  *inode = held.inode;
  return true;
}

// 1 when the folder path `path` names now is the held folder `dir` (a
// level swapped for a link since it was reached names another one).
bool NamesHeldFolder(const KEL_PinnedDir& dir, const std::string& path) {
  KEL_FileIdentity held;
  struct stat named;
  return dir.IsOpen() && dir.Stat(nullptr, &held, nullptr) && stat(path.c_str(), &named) == 0 &&
         held.device == static_cast<uint64_t>(named.st_dev) &&
         held.inode == static_cast<uint64_t>(named.st_ino);
}

KEL_WriteThreadVariant HsmVariant() {
  KEL_WriteThreadVariant variant;
  variant.owner = kOwner;
  variant.acceptDigest = 1;
  variant.deleteUnfinishedAtEnd = 1;
  // The engine counts a file as a whole when it is released.
  return variant;
}

}  // namespace

KEL_HsmActionRunner::KEL_HsmActionRunner(tagKEL_HSM_RUN_SERVICES services)
    : m_services(std::move(services)), m_io(HsmVariant()) {
  // A copy that is not verified needs no bytes in user space: the kernel
  // copies it through the one open of the source.
  m_io.SetKernelCopy(1);
}

KEL_HsmActionRunner::~KEL_HsmActionRunner() { Stop(); }

int KEL_HsmActionRunner::NextFreeName(KEL_FileTask* task) const {
  std::string name;
  const char* base = m_genBase.empty() ? task->GetDestFileName() : m_genBase.c_str();
  if (!KEL_GenerateUniqueDestName(base, &name)) return 0;
  task->SetDestFileName(name.c_str());
  return 1;
}

uint32_t KEL_HsmActionRunner::BlockDelay(const KEL_HsmOperation* op) const {
  return m_services.blockDelay ? m_services.blockDelay(op) : op->GetOptions()->GetBlockDelay();
}

int KEL_HsmActionRunner::Run(KEL_FileTask* task, const KEL_HsmOperation* op, uint32_t n,
                             KEL_Event* stop, int folderPinned) {
  task->SetStatus(1);
  task->SetRetryOperation(0);
  task->SetDestError(0);
  m_genBase.clear();
  m_toChecked = 0;
  // (A folder pinned ahead ran it there.)
  if (m_services.beforeAction && !folderPinned) m_services.beforeAction(task->GetFullName());
  if (!PinScanned(task, folderPinned)) return 0;
  const uint32_t type = op->GetAction()->GetType();
  // A file mounted onto its name (a bind mount) belongs to another tree:
  // an action that removes the source leaves it before anything is read.
  if (RemovesSource(type) && m_from.IsMountPoint(m_fromName.c_str(), nullptr, nullptr)) {
    KEL_FailFileTask(task, "Cannot Delete File (%s)", KEL_PINNED_ERR_MOUNT, task->GetFullName(),
                     0, 0);
    return 0;
  }
  switch (type) {
    case KEL_HSM_COPY_TO:
    case KEL_HSM_MOVE_TO:
    case KEL_HSM_MOVE_AND_LINK:
      return DoCopyAction(task, op, type, n, stop);
    case KEL_HSM_DELETE:
      return DoDelete(task, op, stop);
    case KEL_HSM_EXECUTE:
      return DoExecute(task, op, stop);
    case KEL_HSM_COMPRESS:
      return DoCompress(task, op, stop);
    case KEL_HSM_COMPRESSED_COPY:
    case KEL_HSM_COMPRESSED_MOVE:
      return DoCompressedCopy(task, op, type, n, stop);
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HSM Action Type - %ld", static_cast<long>(type));
      KEL_FailFileTask(task, "Invalid HSM Action Type (%s)", 119, task->GetFullName(), 0, 0);
      return 0;
  }
}

int KEL_HsmActionRunner::SkipSpecialFile(KEL_FileTask* task) {
  if (!task || !task->IsSpecialFile()) return 0;
  KEL_FailFileTask(task, "Special File Skipped", 101, task->GetFullName(), 0, 0);
  return 1;
}

int KEL_HsmActionRunner::PinScanned(KEL_FileTask* task, int folderPinned) {
  m_hasScanned = 0;
  if (const KEL_FileIdentity* id = task->GetScanIdentity()) {
    m_scanned = *id;
    m_hasScanned = 1;
  }
  uint32_t error = 0;
  const int opened = folderPinned ? m_from.IsOpen() : PinFolderOf(task, &error);
  // The caller read the file's status in this folder a moment ago.
  if (opened && m_hasScanned && folderPinned == KEL_HSM_FILE_CHECKED) return 1;
  return CheckScanned(task, opened, error);
}

const KEL_PinnedDir* KEL_HsmActionRunner::PinSourceFolder(KEL_FileTask* task, uint32_t* error) {
  *error = 0;
  if (m_services.beforeAction) m_services.beforeAction(task->GetFullName());
  if (PinFolderOf(task, error)) return &m_from;
  m_from.Close();
  m_fromKey.clear();
  m_fromWalked.reset();
  return nullptr;
}

int KEL_HsmActionRunner::PinFolderOf(KEL_FileTask* task, uint32_t* errorOut) {
  m_fromName.clear();
  std::string folder;
  uint32_t error = 0;
  int opened = 0;
  if (KEL_SplitPinnedPath(task->GetFullName(), &folder, &m_fromName)) {
    // From the root the file was found under, nothing below it followed;
    // a run that enters folder links opens the file's own folder.
    std::string root = task->GetScanRoot();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const bool under = !root.empty() && root[0] == '/' &&
                       (root == folder ||
                        (folder.compare(0, root.size(), root) == 0 &&
                         (root == "/" || folder[root.size()] == '/')));
    const KEL_PinnedDir* held = nullptr;
    if (under && m_services.heldRoots) {
      const auto it = m_services.heldRoots->find(root);
      if (it != m_services.heldRoots->end() && it->second.IsOpen()) held = &it->second;
    }
    // A run that enters folder links found the file beyond them: they are
    // followed again on the way down from the root.
    const int follow = m_services.followDirLinks;
    std::string key = (follow ? "F" : "R") + root;
    key.push_back('\0');
    key += folder;
    // The files of one folder come one after another: its folder stays
    // held while its path still leads to it; else the chain is opened
    // again from the root, where a level swapped for a link fails.
    // The path is followed as a new pin would follow it: below the root
    // without a link, unless the run enters folder links.
    // The walk's own descriptor of the folder came with the file: it is
    // taken instead of opening the chain from the root, while its path from
    // the held root leads to it without a link (checked for every file: a
    // folder moved out of the tree since the last one is not acted in).
    const KEL_HeldFolderRef& walked = task->GetHeldFolder();
    if (walked && !walked->ViaLink() && !follow && under && held && !m_services.inputPins &&
        task->GetFileName()[0] && m_fromName == task->GetFileName()) {
      if (m_from.IsOpen() && m_fromWalked == walked && key == m_fromKey) {
        opened = KEL_PinnedLeadsTo(held->Fd(), folder.substr(root.size()), m_fromDevice,
                                   m_fromInode);
        if (!opened) error = KEL_PINNED_ERR_CHANGED;
      } else {
        m_from.Close();
        m_fromKey.clear();
        m_fromWalked.reset();
        opened = AdoptWalked(walked, *held, folder.substr(root.size()), &error);
        if (opened) {
          m_fromKey = key;
          m_fromWalked = walked;
        }
      }
      *errorOut = error;
      return opened;
    }
    // An earlier scan's folder is confirmed from the held input that
    // holds it, never from the root opened again by its path.
    const bool still =
        m_services.inputPins && !follow
            ? m_services.inputPins->LeadsTo(folder, m_fromDevice, m_fromInode)
        : follow || !under ? LeadsTo(folder, m_fromDevice, m_fromInode)
        : held ? KEL_PinnedLeadsTo(held->Fd(), folder.substr(root.size()), m_fromDevice,
                                   m_fromInode)
               : KEL_PinnedPathLeadsTo(root, folder, m_fromDevice, m_fromInode);
    if (m_from.IsOpen() && key == m_fromKey && still) {
      opened = 1;
    } else {
      m_from.Close();
      m_fromKey.clear();
      m_fromWalked.reset();
      if (m_services.inputPins)
        opened = m_services.inputPins->PinFolder(folder, &m_from, &error, follow);
      else if (!under)
        opened = m_from.OpenRoot(folder.c_str(), &error);
      else if (held && follow)
        opened = m_from.OpenBelowFollowing(*held, root.c_str(), folder.c_str(), &error);
      else if (follow)
        opened = m_from.OpenRoot(folder.c_str(), &error);
      else if (held)
        opened = m_from.OpenBelow(*held, root.c_str(), folder.c_str(), &error);
      else
        opened = m_from.OpenPath(root.c_str(), folder.c_str(), &error);
      if (opened && HeldIdentity(m_from, &m_fromDevice, &m_fromInode)) m_fromKey = key;
    }
  } else {
    error = KEL_PINNED_ERR_OUTSIDE;
  }
  *errorOut = error;
  return opened;
}

int KEL_HsmActionRunner::AdoptWalked(const KEL_HeldFolderRef& walked, const KEL_PinnedDir& root,
                                     const std::string& rel, uint32_t* error) {
  // A descriptor of the runner's own: the walk's closes with its last task.
  const int fd = ::fcntl(walked->Fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    *error = KEL_MapErrno(errno);
    return 0;
  }
  m_from = KEL_PinnedDir(fd);
  // The folder the walk listed must still be the one its path names below
  // the held root, no link on the way: a folder renamed away, or a level
  // swapped for a link since, is not acted in.
  if (HeldIdentity(m_from, &m_fromDevice, &m_fromInode) &&
      KEL_PinnedLeadsTo(root.Fd(), rel, m_fromDevice, m_fromInode))
    return 1;
  m_from.Close();
  *error = KEL_PINNED_ERR_CHANGED;
  return 0;
}

int KEL_HsmActionRunner::CheckScanned(KEL_FileTask* task, int opened, uint32_t error) {
  const char* source = task->GetFullName();
  if (opened && m_hasScanned) {
    opened = m_from.IsScanned(m_fromName.c_str(), m_scanned, &error);
    if (!opened && error == KEL_PINNED_ERR_CHANGED && OnlyAnotherNameWent()) opened = 1;
  }
  if (opened) return 1;
  m_from.Close();
  m_fromKey.clear();
  m_fromWalked.reset();
  KEL_FailFileTask(task, "File Changed Since Scan", error ? error : KEL_PINNED_ERR_CHANGED, source,
                   0, 0);
  return 0;
}

void KEL_HsmActionRunner::NoteNameTaken() {
  if (m_hasScanned && m_scanned.links > 1 && m_services.destDirs)
    m_services.destDirs->NoteNameTaken(m_scanned.device, m_scanned.inode);
}

int KEL_HsmActionRunner::OnlyAnotherNameWent() {
  if (!m_hasScanned || m_scanned.links < 2 || !m_services.destDirs || !m_from.IsOpen()) return 0;
  KEL_FileIdentity now;
  uint32_t error = 0;
  if (!m_from.Stat(m_fromName.c_str(), &now, &error) || !KEL_SameInode(m_scanned, now) ||
      now.size != m_scanned.size || now.mtimeSec != m_scanned.mtimeSec ||
      now.mtimeNsec != m_scanned.mtimeNsec ||
      !m_services.destDirs->WasNameTaken(now.device, now.inode))
    return 0;
  m_scanned = now;
  return 1;
}

int KEL_HsmActionRunner::CopiedTheScanned(KEL_FileTask* task, const KEL_FileIdentity* now) {
  if (!m_hasScanned || !now || KEL_SameScannedFile(m_scanned, *now)) return 1;
  KEL_FailFileTask(task, "File Changed Since Scan", KEL_PINNED_ERR_CHANGED, task->GetFullName(), 0,
                   0);
  return 0;
}

int KEL_HsmActionRunner::PinnedMove(KEL_FileTask* task, int replace,
                                    const std::function<int(KEL_FileTask*)>& nextName,
                                    int* failed) {
  *failed = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    std::string folder, name;
    uint32_t error = 0;
    // Into the destination folder held since the check before the action.
    if (!KEL_SplitPinnedPath(task->GetDestFileName(), &folder, &name) || !m_to) return 0;
    const KEL_PinnedDir& to = m_to->dir;
    NoteNameTaken();
    if (m_from.Rename(m_fromName.c_str(), to, name.c_str(), m_hasScanned ? &m_scanned : nullptr,
                      replace ? 0 : 1, &error))
      return 1;
    // Errors without a code of their own (a move across file systems among
    // them) share the code of a changed file: only the file itself tells.
    uint32_t changed = 0;
    if (error == KEL_PINNED_ERR_CHANGED && m_hasScanned &&
        !m_from.IsScanned(m_fromName.c_str(), m_scanned, &changed)) {
      if (OnlyAnotherNameWent()) continue;
      *failed = 1;
      KEL_FailFileTask(task, "File Changed Since Scan", KEL_PINNED_ERR_CHANGED,
                       task->GetFullName(), 0, 0);
      return 0;
    }
    if (!(error == 128 && nextName && nextName(task))) return 0;
  }
  return 0;
}

int KEL_HsmActionRunner::PickDest(KEL_FileTask* task, const KEL_HsmOperation* op,
                                  const char* suffix, int* skip) {
  *skip = 0;
  const std::string actionDir = op->GetAction()->GetNormalizedValue();
  const char* source = task->GetFullName();
  const uint32_t mode = op->GetOptions()->GetOverwriteMode();
  std::string dest;
  if (mode == KEL_OVERWRITE_GEN_NAME) {
    // Flat into the action folder; no folder is made.
    dest = (actionDir == "/" ? "" : actionDir) + "/" + task->GetFileName() + suffix;
    task->SetDestFileName(dest.c_str());
    m_genBase = dest;
    if (dest.size() >= KEL_DEST_NAME_MAX) {
      KEL_FailFileTask(task, "Cannot Create File (%s)", 114, source, 0, 1);
      return 0;
    }
    if (Exists(dest.c_str()) && !NextFreeName(task)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmActionRunner::PickDest: error generating unique dest name.");
      KEL_FailFileTask(task, "Cannot Create File (%s)", 128, dest.c_str(), 0, 1);
      return 0;
    }
    return 1;
  }
  if (!KEL_BuildDestFileName(actionDir.c_str(), task->GetScanRoot(), task->GetDirName(),
                             task->GetFileName(), task->IsDirectScan(), &dest) ||
      dest.size() + std::strlen(suffix) >= KEL_DEST_NAME_MAX) {
    KEL_FailFileTask(task, "Cannot Create File (%s)", 114, source, 0, 1);
    return 0;
  }
  dest += suffix;
  // Never onto its own source: by name, and by identity (a destination that
  // names the source through a link or a second hard link).
  auto sameAsSource = [&] {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s", m_services.sameNameReport);
    KEL_FailFileTask(task, "Cannot Create File (%s)", 112, source, 0, 0);
    return 0;
  };
  if (dest == source) return sameAsSource();
  // The folders first: a claim names the destination's folder itself.
  uint32_t code = 0;
  if (!m_services.destDirs->ValidateDestPath(dest.c_str(), actionDir.c_str(), &code)) {
    if (code == KEL_HSM_DEST_CHANGED)
      KEL_FailFileTask(task, kDestLevelChanged, code, dest.c_str(), 0, 1);
    else if (code == KEL_PINNED_ERR_NOT_FOLDER)
      KEL_FailFileTask(task, "Cannot Create Directory (A Destination Folder Is A Link Or No Folder)",
                       code, source, 0, 0);
    else
      KEL_FailFileTask(task, "Cannot Create Directory (%s)", code, source, 0, 0);
    return 0;
  }
  // The folder is held now, while its path leads to it: the name is looked
  // up there, and the claim takes the held folder's identity.
  task->SetDestFileName(dest.c_str());
  if (!HoldDestFolder(task, op)) return 0;
  m_toChecked = 1;
  const char* leaf = std::strrchr(dest.c_str(), '/') + 1;
  struct stat there {};
  // A name that does not exist names nothing.
  int exists = ::fstatat(m_to->dir.Fd(), leaf, &there, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
  if (exists && KEL_IsSameFile(source, dest.c_str())) return sameAsSource();
  // Another file of this run has this destination already (two inputs
  // whose folders share a last name, two operations sending files to one
  // folder named two ways): this one takes the next numbered name,
  // whatever the overwrite mode, so neither replaces the other.
  if (!m_services.destDirs->ClaimDestIn(*m_to, leaf, source)) {
    std::string numbered;
    if (!m_services.destDirs->ClaimNumbered(dest, source, &numbered)) {
      KEL_FailFileTask(task, "Cannot Create File (%s)", 128, dest.c_str(), 0, 1);
      return 0;
    }
    // Not an error (the run still completes), but the file is not where the
    // user would look for it: an information message, not a process-log entry.
    KEL_REPORT(KEL_LEVEL_INFO, "%s - Destination Name Taken - Stored As %s", source,
               numbered.c_str());
    dest = std::move(numbered);
    exists = Exists(dest.c_str()) ? 1 : 0;
  }
  task->SetDestFileName(dest.c_str());
  if (exists) {
    if (mode == KEL_OVERWRITE_SKIP ||
        (mode == KEL_OVERWRITE_IF_NEWER && !KEL_IsSourceNewer(source, dest.c_str()))) {
      *skip = 1;
      return 1;
    }
  }
  return 1;
}

int KEL_HsmActionRunner::HoldDestFolder(KEL_FileTask* task, const KEL_HsmOperation* op) {
  const std::string actionDir = op->GetAction()->GetNormalizedValue();
  std::string folder, name;
  uint32_t error = 0;
  const bool split = KEL_SplitPinnedPath(task->GetDestFileName(), &folder, &name);
  std::string key = actionDir;
  key.push_back('\0');
  key += folder;
  // The folder the path names now must be the one reached from the action
  // folder: a level swapped for a link since it was made is not written
  // through. The folder of the last file stays held while that holds; a
  // folder another worker reached is taken from the run's held ones.
  // (Checked once for the file: PickDest held it a moment ago.)
  const int checked = m_toChecked;
  m_toChecked = 0;
  if (split && m_to && key == m_toKey && (checked || m_to->LeadsTo())) return 1;
  m_to.reset();
  m_toKey.clear();
  if (split) {
    m_to = m_services.destDirs->HoldFolder(task->GetDestFileName(), actionDir.c_str(), &error);
    if (m_to) {
      m_toKey = std::move(key);
      return 1;
    }
  }
  if (error == KEL_HSM_DEST_CHANGED)
    KEL_FailFileTask(task, kDestLevelChanged, error, task->GetDestFileName(), 0, 1);
  else
    KEL_FailFileTask(task, "Cannot Create File (%s)",
                     error > 1 ? error : KEL_PINNED_ERR_NOT_FOLDER, task->GetDestFileName(), 0, 1);
  return 0;
}

int KEL_HsmActionRunner::Link(KEL_FileTask* task) {
  uint32_t error = 0;
  // In the source's pinned folder, never through its path again.
  const std::string at =
      m_from.IsOpen() ? Through(m_from, nullptr, m_fromName.c_str()) : task->GetFullName();
  if (!KEL_CreateLink(task->GetDestFileName(), at.c_str(), &error)) {
    // The moved file stays where it is now.
    KEL_FailFileTask(task, "Cannot Create Link File (%s)", error, task->GetFullName(), 0, 1);
    return 0;
  }
  return 1;
}

int KEL_HsmActionRunner::DoCopyAction(KEL_FileTask* task, const KEL_HsmOperation* op,
                                      uint32_t type, uint32_t n, KEL_Event* stop) {
  const KEL_ProcessOptions* options = op->GetOptions();
  const bool move = type != KEL_HSM_COPY_TO;
  // In GEN-NAME mode nothing is replaced; SKIP replaces nothing either,
  // also a file that appeared after the test.
  const uint32_t mode = options->GetOverwriteMode();
  const int replace = mode == KEL_OVERWRITE_GEN_NAME || mode == KEL_OVERWRITE_SKIP ? 0 : 1;
  std::function<int(KEL_FileTask*)> nextName;
  if (mode == KEL_OVERWRITE_GEN_NAME) nextName = [this](KEL_FileTask* t) { return NextFreeName(t); };
  if (task->GetTryCount() == 0) {
    int skip = 0;
    if (!PickDest(task, op, "", &skip)) return 0;
    if (skip) return 1;
  }
  if (!HoldDestFolder(task, op)) return 0;
  if (move) {
    int failed = 0;
    if (PinnedMove(task, replace, nextName, &failed))
      return type == KEL_HSM_MOVE_AND_LINK ? Link(task) : 1;
    if (failed) return 0;
    // Another file system (or a refused rename): copy, then remove.
  }
  KEL_NodeId linkMade;
  if (task->IsLinkFile()) {
    // Read as the entry of the pinned source folder and made in the held
    // destination folder, never through either path.
    if (!KEL_CopyLinkToTemp(task, task->GetDestFileName(), options->GetDoVerify() ? 1 : 0,
                            &m_linkTemp, 0, m_from.IsOpen() ? m_from.Fd() : -1,
                            m_from.IsOpen() ? m_fromName.c_str() : nullptr, 0, nullptr,
                            m_to->dir.Fd(), &linkMade))
      return 0;
    if (!CopiedTheScanned(task, task->GetScanIdentity())) {
      KEL_RemoveMadeAt(m_to->dir.Fd(), m_linkTemp.c_str(), linkMade);
      m_linkTemp.clear();
      return 0;
    }
  } else {
    const int verify = m_services.verify && options->GetDoVerify() ? 1 : 0;
    // Read through the folder pinned from the scan root: a folder on the
    // way swapped for a link since the scan cannot lead the copy elsewhere.
    m_io.SetSourceAt(m_from.Fd(), m_fromName.c_str());
    // Made in the destination folder held since the check before the action.
    m_io.SetDestAt(m_to->dir.Fd());
    if (!KEL_CopyToPending(&m_io, task, n, stop, BlockDelay(op), verify, kOwner,
                           m_services.beforeVerify))
      return 0;
    // What the copy read must be the scanned file (the copy records what
    // it read in the task).
    if (!CopiedTheScanned(task, task->GetScanIdentity())) {
      m_io.DiscardFile();
      return 0;
    }
    if (!KEL_CopyPendingMetaData(&m_io, task, options->GetCopyMetaData())) return 0;
  }
  const bool linkCopy = !m_linkTemp.empty();
  if (!KEL_CommitPendingCopy(&m_io, task, &m_linkTemp, replace, nextName, m_to->dir.Fd(),
                             linkCopy ? &linkMade : nullptr))
    return 0;
  if (!move) return 1;
  NoteNameTaken();
  if (!KEL_DeleteMovedSource(task, options, stop, m_services.log, 8, "Cannot Delete File (%s)",
                             &m_from, m_fromName.c_str()))
    return SourceStayed(task);
  return type == KEL_HSM_MOVE_AND_LINK ? Link(task) : 1;
}

int KEL_HsmActionRunner::SourceStayed(KEL_FileTask* task) {
  if (!m_services.moveDoneWhenSourceStays) return 0;
  if (m_services.log) {
    m_services.log->AddError(KEL_PROCOP_HSM, task->GetErrorObjectName(), "%s",
                             task->GetErrorDescription());
  }
  task->SetStatus(1);
  return 1;
}

int KEL_HsmActionRunner::DoDelete(KEL_FileTask* task, const KEL_HsmOperation* op,
                                  KEL_Event* stop) {
  uint32_t error = 0;
  // A link goes itself: its attributes are its target's.
  const uint32_t attributes = task->IsLinkFile() ? 0 : task->GetAttributes();
  // A FIFO or socket holds nothing to wipe.
  const KEL_ProcessOptions* options = task->IsSpecialFile() ? nullptr : op->GetOptions();
  NoteNameTaken();
  for (int tries = 0; tries < 2; ++tries) {
    error = 0;
    if (KEL_PinnedDeleteAt(m_from, m_fromName.c_str(), task->GetFullName(),
                           m_hasScanned ? &m_scanned : nullptr, attributes, options, stop, &error,
                           m_services.log, 8))
      return 1;
    if (error != KEL_PINNED_ERR_CHANGED || !OnlyAnotherNameWent()) break;
  }
  if (error == KEL_PINNED_ERR_CHANGED) {
    KEL_FailFileTask(task, "File Changed Since Scan", error, task->GetFullName(), 0, 0);
    return 0;
  }
  KEL_FailFileTask(task, "Cannot Delete File (%s)", error, task->GetFullName(),
                   error == 109 ? 1 : 0, 0);
  return 0;
}

int KEL_HsmActionRunner::DoExecute(KEL_FileTask* task, const KEL_HsmOperation* op,
                                   KEL_Event* stop) {
  std::vector<std::string> argv;
  // The file is one word of its own, whatever its name holds.
  if (KEL_SplitCommandLine(op->GetAction()->GetValue(), &argv)) {
    argv.emplace_back(task->GetFullName());
    KEL_Process process(argv);  // reports "Cannot create process - %s"
    if (process.IsValid()) {
      while (!IsSet(stop) && process.Wait(KEL_PROCESS_WAIT_END, kStep) == KEL_WAIT_TIMEOUT) {
      }
      return 1;
    }
  } else {
    KEL_REPORT(2, "Cannot create process - %s", op->GetAction()->GetValue());
  }
  KEL_FailFileTask(task, "Cannot Execute Command (%s)", 100, task->GetFullName(), 0, 0);
  return 0;
}

int KEL_HsmActionRunner::DoCompress(KEL_FileTask* task, const KEL_HsmOperation* op,
                                    KEL_Event* stop) {
  // A link is never opened; a compressed file stays as it is.
  if (task->IsLinkFile() || KEL_IsCompressedFile(task->GetFileName())) return 1;
  const std::string dest = std::string(task->GetFullName()) + ".gz";
  if (dest.size() >= KEL_DEST_NAME_MAX) {
    KEL_FailFileTask(task, "Cannot Create Dest File (%s)", 114, task->GetFullName(), 0, 1);
    return 0;
  }
  task->SetDestFileName(dest.c_str());
  // Written beside the file: its folder's path must still name the folder
  // the file was reached through.
  std::string folder, name;
  if (!KEL_SplitPinnedPath(dest.c_str(), &folder, &name) || !NamesHeldFolder(m_from, folder)) {
    KEL_FailFileTask(task, "File Changed Since Scan", KEL_PINNED_ERR_CHANGED, task->GetFullName(),
                     0, 0);
    return 0;
  }
  return GzipCopy(task, op, m_from, 1, 1, stop);
}

int KEL_HsmActionRunner::DoCompressedCopy(KEL_FileTask* task, const KEL_HsmOperation* op,
                                          uint32_t type, uint32_t n, KEL_Event* stop) {
  if (task->IsLinkFile() || KEL_IsCompressedFile(task->GetFileName()))
    return DoCopyAction(task, op, type == KEL_HSM_COMPRESSED_COPY ? KEL_HSM_COPY_TO : KEL_HSM_MOVE_TO,
                        n, stop);
  // Picked again on every try.
  int skip = 0;
  if (!PickDest(task, op, ".gz", &skip)) return 0;
  if (skip) return 1;
  if (!HoldDestFolder(task, op)) return 0;
  const uint32_t mode = op->GetOptions()->GetOverwriteMode();
  const int replace = mode == KEL_OVERWRITE_GEN_NAME || mode == KEL_OVERWRITE_SKIP ? 0 : 1;
  return GzipCopy(task, op, m_to->dir, replace, type == KEL_HSM_COMPRESSED_MOVE ? 1 : 0, stop);
}

int KEL_HsmActionRunner::GzipCopy(KEL_FileTask* task, const KEL_HsmOperation* op,
                                  const KEL_PinnedDir& into, int replace, int deleteSource,
                                  KEL_Event* stop) {
  // Written into the held folder, never through the destination's path.
  auto target = [&] {
    return into.IsOpen() ? Through(into, task->GetDestFileName())
                         : std::string(task->GetDestFileName());
  };
  const char* source = task->GetFullName();
  uint32_t code = 0;
  // Read through the folder pinned from the scan root, the last name not
  // followed: what is compressed is the entry that was checked.
  KEL_BlockFile in(m_from.IsOpen() ? m_from.Fd() : AT_FDCWD,
                   m_from.IsOpen() ? m_fromName.c_str() : source, source, KEL_COPY_READ_MODE,
                   &code, 1);
  uint64_t remaining = 0;
  if (!in.IsValid() || !in.GetLength(&remaining)) {
    KEL_FailFileTask(task, "Cannot Open Source File (%s)", code ? code : KEL_GetLastError(), source,
                     1, 0);
    return 0;
  }
  KEL_TempDestFile temp;
  std::unique_ptr<KEL_GZFile> out;
  const int sourceMode = static_cast<int>(in.GetOpenStatus()->st_mode & 0777);
  // Only in a held folder: a destination named by its path alone gets nothing.
  if (!into.IsOpen()) code = KEL_PINNED_ERR_CHANGED;
  if (into.IsOpen() && temp.CreateIn(into.Fd(), task->GetDestFileName(), 0, &code, sourceMode)) {
    // Written through the file made, never reopened by its name.
    out = std::make_unique<KEL_GZFile>(temp.GetFd(), "wb", &code);
    if (!out->IsValid()) temp.Abort();
  }
  if (!out || !out->IsValid()) {
    KEL_FailFileTask(task, "Cannot Create Dest File (%s)", code, task->GetDestFileName(), 0, 1);
    return 0;
  }
  KEL_CopyBuffer* buffer = m_io.GetEmbeddedBuffer();
  uint64_t position = 0;
  while (remaining > 0) {
    if (IsSet(stop)) {
      out.reset();
      temp.Abort();
      task->SetStatus(0);
      task->SetStatusCode(120);
      return 0;
    }
    const uint32_t length = static_cast<uint32_t>(
        remaining < buffer->GetBufferLength() ? remaining : buffer->GetBufferLength());
    uint32_t count = 0;
    const int read = in.ReadAt(position, buffer->GetDataBuffer(), length, &count);
    if (!read || count != length) {
      // A file that ends before its length is as unreadable as a failed read.
      const uint32_t why = read ? KEL_ERROR_END_OF_FILE : KEL_GetLastError();
      out.reset();
      temp.Abort();
      KEL_FailFileTask(task, "Cannot Read Source File (%s)", why, source, 1, 0);
      return 0;
    }
    if (!out->Write(buffer->GetDataBuffer(), count)) {
      out.reset();
      temp.Abort();
      KEL_FailFileTask(task, "Cannot Write Dest File (%s)", KEL_GZ_WRITE_ERROR,
                       task->GetDestFileName(), 0, 1);
      return 0;
    }
    position += count;
    remaining -= count;
  }
  KEL_FileIdentity read;
  struct stat readStatus {};
  const int readKnown = ::fstat(in.GetDescriptor(), &readStatus) == 0;
  if (readKnown) KEL_FileIdentityOf(readStatus, &read);
  // `in` stays open for the metadata: read from the very file compressed.
  const int closed = out->Close();
  out.reset();
  // What was read must be the scanned file, and its name still hold it.
  uint32_t changed = 0;
  if (closed && m_hasScanned &&
      ((readKnown && !KEL_SameScannedFile(m_scanned, read)) ||
       (m_from.IsOpen() && !m_from.IsScanned(m_fromName.c_str(), m_scanned, &changed)))) {
    if (!changed) changed = KEL_PINNED_ERR_CHANGED;
    temp.Abort();
    KEL_FailFileTask(task, "File Changed Since Scan", changed, source, 0, 0);
    return 0;
  }
  if (!closed) {
    temp.Abort();
    KEL_FailFileTask(task, "Cannot Write Dest File (%s)", KEL_GZ_WRITE_ERROR,
                     task->GetDestFileName(), 0, 1);
    return 0;
  }
  // The metadata of the file that was read, from its open descriptor.
  const uint32_t bits = op->GetOptions()->GetCopyMetaData();
  if (bits && !(readKnown ? KEL_CopyFileMetaDataFdFromStatus(in.GetDescriptor(), readStatus,
                                                             temp.GetFd(), bits, &code)
                          : KEL_CopyFileMetaDataFdFrom(in.GetDescriptor(), temp.GetFd(), bits,
                                                       &code))) {
    temp.Abort();
    KEL_FailFileTask(task, "Cannot Copy Meta Data (%s)", code, task->GetDestFileName(), 0, 1);
    return 0;
  }
  for (int tries = 0;; ++tries) {
    code = 0;
    if (temp.CommitAs(target().c_str(), replace, &code)) break;
    if (tries >= 1000 || code != 128 ||
        op->GetOptions()->GetOverwriteMode() != KEL_OVERWRITE_GEN_NAME || !NextFreeName(task)) {
      temp.Abort();
      KEL_FailFileTask(task, "Cannot Create Dest File (%s)", code, task->GetDestFileName(), 0, 1);
      return 0;
    }
  }
  if (!deleteSource) return 1;
  // The source goes only while it is the file that was read.
  if (m_hasScanned) task->SetScanIdentity(m_scanned);
  NoteNameTaken();
  return KEL_DeleteMovedSource(task, op->GetOptions(), stop, m_services.log, 8,
                               "Cannot Delete Source File (%s)", &m_from, m_fromName.c_str());
}
