#pragma once
// Carries out one organiser action on one file: the part every organiser
// worker shares (the direct engine's workers, the preview processor's).
//
//  - COPY-TO, MOVE-TO, MOVE-AND-LINK: the destination is picked by the
//    operation's overwrite mode (GEN-NAME puts the file flat into the action
//    folder under a free "_copy(n)" name; the other modes keep the scanned
//    folder's name and the relative path and make the folders; a
//    destination another file of the run has taken gets the next numbered
//    name, so one run never writes one destination twice). A move on
//    one file system is one rename; otherwise the file is copied (through
//    the write thread from KEL_LARGE_FILE_SIZE bytes on), verified, its
//    metadata copied, and only then renamed into place, after which the
//    source of a move goes. MOVE-AND-LINK then leaves a symbolic link at
//    the source pointing to the destination's absolute path (a failed link
//    keeps the moved file). A symbolic link is copied as a link.
//  - DELETE removes the file (a link itself, never its target); retried
//    only when the failure was access denied.
//  - EXECUTE runs the action's value split into words (KEL_SplitCommandLine)
//    with the file's full path as one more word, without a shell, and waits
//    for it in 100 ms steps watching the stop event; the exit code is not
//    looked at.
//  - COMPRESS writes "<file>.gz" beside the file (replacing one of that
//    name) and removes the file; compressed files and links are left alone.
//  - COMPRESSED-COPY, COMPRESSED-MOVE: as the copy actions but to
//    "<destination>.gz"; a compressed file or a link is copied or moved as
//    it is.
//
// Every action acts on the file the scan found, and on nothing else: the
// file's folder is opened from the root it was found under without
// following a link (KEL_PinnedDir), and when the task carries the scanned
// identity the file must still have it (device, inode, size, times) before
// it is read, renamed or deleted, and again before a copy replaces its
// destination; a file replaced, written to or reached through a folder
// swapped for a link since fails with "File Changed Since Scan". A direct
// run reaches every file from its input folder held open since the run
// began (heldRoots); a file that comes with the folder its walk listed it
// in, held open, is acted on in that folder while the folder's path below
// the held input leads to it without a link (checked for every file).
// Destinations: the levels below the action folder are
// made and opened from it without following a link, and a file is written
// or moved into its folder only while the folder's path still names the
// folder so reached. Both held folders are kept for the next file of the
// same folders while their paths still lead to them (one status read
// instead of opening the chain again). A FIFO, socket or device node is
// skipped and counted; a file mounted onto its name (a bind mount) is never
// moved, compressed away or deleted ("Cannot Delete File", File In Use).
//
// Failures never cost an existing file: every destination is written under
// a temporary name and renamed over its final name only when complete; a
// source goes only after its destination is in place, and when it cannot
// go the file fails while the destination stays.
//
// A failed action fills the file task (status 0, code, description, object,
// retry and destination-error flags) and returns 0.
//
// Threads: one runner per worker; Run is called by that worker's thread
// only, the write thread runs inside. The services are shared by all
// workers of a run (their own locks guard them).

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/fileops/KEL_WriteThread.h"
#include "core/organizer/KEL_HsmDestDirs.h"
#include "core/pipeline/KEL_HeldFolder.h"
#include "core/pipeline/KEL_InputPins.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/file/KEL_FileOps.h"

class KEL_Event;
class KEL_FileTask;
class KEL_HsmOperation;
class KEL_ProcessLog;

// What the run gives the actions.
struct tagKEL_HSM_RUN_SERVICES {
  KEL_ProcessLog* log = nullptr;       // the run's process log (moves' wipe notes)
  KEL_HsmDestDirs* destDirs = nullptr; // destination folders of the run (required)
  // The block delay of an operation's copies; empty: the operation's own.
  std::function<uint32_t(const KEL_HsmOperation*)> blockDelay;
  // 0 leaves verification out whatever the operations ask.
  int verify = 1;
  // Tests: runs with a copy's temporary file before it is verified.
  std::function<void(const char* tempPath)> beforeVerify;
  // Reported when a destination would be its own source.
  const char* sameNameReport =
      "KEL_CopyManager::BuildDestFileName: source and destination file names are equal.";
  // 1: a MOVE-TO or MOVE-AND-LINK whose copy is in place but whose source
  // cannot be removed logs that (the run's log) and counts as done, both
  // files kept and no link made; 0: the file fails.
  int moveDoneWhenSourceStays = 0;
  // 1 when the run enters folder links: its files may lie beyond one, so
  // a file's folder is then opened by its path, links followed.
  int followDirLinks = 0;
  // The run's input folders, opened when the run began (path as the scan
  // records it as its root -> the folder): a file is reached from the one
  // its scan root names, so an input swapped for a link during the run
  // leads nowhere. Without one the root is opened by its path.
  const std::map<std::string, KEL_PinnedDir>* heldRoots = nullptr;
  // The roots of an earlier scan, held since its state was loaded: a file's
  // folder is opened from the one that holds it, and a file under none of
  // them is refused. Takes the place of heldRoots.
  const KEL_InputPins* inputPins = nullptr;
  // Tests: runs on the worker just before the file's folder is pinned for
  // its action, with the file's path.
  std::function<void(const char* path)> beforeAction;
};

// Run's `folderPinned` when the file was checked in its pinned folder too.
inline constexpr int KEL_HSM_FILE_CHECKED = 2;

class KEL_HsmActionRunner {
 public:
  explicit KEL_HsmActionRunner(tagKEL_HSM_RUN_SERVICES services);
  ~KEL_HsmActionRunner();
  KEL_HsmActionRunner(const KEL_HsmActionRunner&) = delete;
  KEL_HsmActionRunner& operator=(const KEL_HsmActionRunner&) = delete;

  int IsValid() const { return m_io.IsValid() && m_services.destDirs ? 1 : 0; }
  int FollowsDirLinks() const { return m_services.followDirLinks; }
  // The write thread. Start: 0 when it cannot start (reported). Stop waits
  // for the blocks queued before it.
  int Start() { return m_io.Start(); }
  int Stop() { return m_io.IsRunning() ? m_io.Stop() : 1; }
  int IsRunning() { return m_io.IsRunning(); }

  // Carries out `operation`'s action on the task's file. A retried task
  // (try count above 0) keeps the destination stored in it for the copy
  // actions. `fileNumber` tells the files of the write thread apart. 1 when
  // done or nothing was to be done (a skipped file), 0 when failed; an
  // action type above 7 fails ("Invalid HSM Action Type - %ld").
  // `folderPinned`: PinSourceFolder pinned the task's folder just before;
  // KEL_HSM_FILE_CHECKED: and the caller has just read the file's status
  // there and set it as the task's scanned identity (not read again here:
  // each step that reads, moves or removes the file checks it anew).
  int Run(KEL_FileTask* task, const KEL_HsmOperation* operation, uint32_t fileNumber,
          KEL_Event* stop, int folderPinned = 0);
  // The folder of the task's file as Run reaches it (the last file's
  // folder kept while its path still leads to it), for a caller that checks
  // the file against its own record before Run; null with *error.
  const KEL_PinnedDir* PinSourceFolder(KEL_FileTask* task, uint32_t* error);
  // A FIFO, socket or device node of the inputs is nothing the actions can
  // move, copy or compress: the task fails as skipped ("Special File
  // Skipped"), so the run counts it and never reads as plain success. 1
  // when `task` is one.
  static int SkipSpecialFile(KEL_FileTask* task);

 private:
  int DoCopyAction(KEL_FileTask* task, const KEL_HsmOperation* op, uint32_t type, uint32_t n,
                   KEL_Event* stop);
  int DoDelete(KEL_FileTask* task, const KEL_HsmOperation* op, KEL_Event* stop);
  int DoExecute(KEL_FileTask* task, const KEL_HsmOperation* op, KEL_Event* stop);
  int DoCompress(KEL_FileTask* task, const KEL_HsmOperation* op, KEL_Event* stop);
  int DoCompressedCopy(KEL_FileTask* task, const KEL_HsmOperation* op, uint32_t type, uint32_t n,
                       KEL_Event* stop);
  // Picks the destination (into the task) by the overwrite mode; `suffix`
  // is added to the name. *skip set when the mode leaves the file alone.
  int PickDest(KEL_FileTask* task, const KEL_HsmOperation* op, const char* suffix, int* skip);
  // Compresses the source into the task's destination name in the open
  // folder `into` (the source's own for COMPRESS, the held destination
  // folder for the compressed copies).
  int GzipCopy(KEL_FileTask* task, const KEL_HsmOperation* op, const KEL_PinnedDir& into,
               int replace, int deleteSource, KEL_Event* stop);
  int Link(KEL_FileTask* task);
  // Holds the task's destination folder (m_to): reached from the action
  // folder, no link below it followed, while its path still leads to it
  // (KEL_HsmDestDirs::HoldFolder); else the task fails ("Cannot Create
  // File").
  int HoldDestFolder(KEL_FileTask* task, const KEL_HsmOperation* op);
  // After a moved file's source could not be removed (the task failed).
  int SourceStayed(KEL_FileTask* task);
  uint32_t BlockDelay(const KEL_HsmOperation* op) const;
  // Opens the task's folder (m_from; kept from PinSourceFolder when
  // `folderPinned`) and checks its file is the scanned one; on a change the
  // task fails ("File Changed Since Scan").
  int PinScanned(KEL_FileTask* task, int folderPinned);
  // The folder part of it: m_from and m_fromName for the task's file. 1 when
  // open, else 0 with *error.
  int PinFolderOf(KEL_FileTask* task, uint32_t* error);
  // Takes the walk's held folder of the file as m_from (a descriptor of its
  // own) when the path `rel` below the held input `root` leads to it.
  int AdoptWalked(const KEL_HeldFolderRef& walked, const KEL_PinnedDir& root,
                  const std::string& rel, uint32_t* error);
  // The end of PinScanned: the entry must be the scanned file.
  int CheckScanned(KEL_FileTask* task, int opened, uint32_t error);
  // 1 when `now` (the identity a copy read) is the scanned file's; else the
  // task fails as changed.
  int CopiedTheScanned(KEL_FileTask* task, const KEL_FileIdentity* now);
  // A move within one file system through the pinned folders. 1 moved; 0
  // with *failed set when the task failed, else (another file system, a
  // refused rename) the caller copies.
  int PinnedMove(KEL_FileTask* task, int replace,
                 const std::function<int(KEL_FileTask*)>& nextName, int* failed);
  // Before a name of the scanned file is moved or removed: a file with
  // other names is noted in the run's set (see KEL_HsmDestDirs).
  void NoteNameTaken();
  // The scanned file's entry changed only in its change time, and this run
  // moved or removed another name of that file: m_scanned takes the
  // current identity and 1 is returned.
  int OnlyAnotherNameWent();
  // GEN-NAME: the next free numbered name, counted from the file's own name
  // (another worker may have taken the one picked before).
  int NextFreeName(KEL_FileTask* task) const;

  tagKEL_HSM_RUN_SERVICES m_services;
  KEL_WriteThread m_io;
  std::string m_linkTemp;  // a copied link waiting for its final name
  std::string m_genBase;   // GEN-NAME: the destination before numbering
  KEL_PinnedDir m_from;    // the current file's folder
  KEL_HsmHeldDestRef m_to;  // its destination's folder (the run's)
  // What each held folder was opened for (its root and path) and its
  // (device, inode): kept for the next file of the same folder.
  std::string m_fromKey, m_toKey;
  // PickDest held m_to for the current file just now (HoldDestFolder takes
  // it without a second look).
  int m_toChecked = 0;
  uint64_t m_fromDevice = 0, m_fromInode = 0;
  std::string m_fromName;  // and its name there
  // The walk's folder m_from was taken from (kept so that its files are
  // known by it), null when m_from was pinned from the root.
  KEL_HeldFolderRef m_fromWalked;
  KEL_FileIdentity m_scanned;
  int m_hasScanned = 0;
};
