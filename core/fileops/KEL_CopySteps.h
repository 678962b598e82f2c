#pragma once
// The steps every worker that copies or moves a file into a destination
// takes around the block copy of KEL_WriteThread: reporting a failed file,
// copying a symbolic link as a link, verifying the pending copy, putting it
// in place under its final name and removing the source of a move.
//
// The copy stays pending under its temporary name until
// KEL_CommitPendingCopy renames it; each step that fails discards what it
// made, so a failure never touches a file already at the final name.
//
// Threads: the calling worker's thread; `io` is that worker's.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/file/KEL_FileOps.h"

class KEL_Event;
class KEL_PinnedDir;
class KEL_FileTask;
class KEL_QuorConfigUser;
class KEL_ProcessLog;
class KEL_ProcessOptions;
class KEL_WriteThread;

// Fills a failed file: status 0, `code`, `format` with the code's text put
// in for its one "%s", the object's name and the retry and
// destination-error flags.
void KEL_FailFileTask(KEL_FileTask* task, const char* format, uint32_t code, const char* object,
                      int retry, int destError);

// Makes a symbolic link with the content of the link `task` names, under a
// temporary name beside `finalName` (*temp); with `verify` the new link is
// read back and compared; with `keepTimes` the new link gets the source
// link's own access and modification times, with `keepOwner` its own owner
// and group (never the target's). The source link is read as the entry
// `name` of the pinned folder `dirFd` when given, else by the task's full
// name. 0 with the task failed. With `lost` given an owner that could not
// be kept does not fail the link: *lost gets KEL_META_OWNER instead.
// With `destDirFd` (the final name's folder, held open by the caller) the
// link is made in that folder and *temp is its bare name there; *made, when
// given, gets the link's identity for the commit.
int KEL_CopyLinkToTemp(KEL_FileTask* task, const char* finalName, int verify, std::string* temp,
                       int keepTimes = 0, int dirFd = -1, const char* name = nullptr,
                       int keepOwner = 0, uint32_t* lost = nullptr, int destDirFd = -1,
                       KEL_NodeId* made = nullptr);

// Recreates the FIFO, socket or device node `task` names (its type, mode
// and device number) under a temporary name beside `finalName` in the
// folder the caller holds open as `destDirFd` (KEL_MakeNodeAt: *temp gets
// the bare name there, *made the node's identity for the commit), with the
// metadata `bits` of the source. Its data is never read. The node is read
// as the entry `name` of the pinned folder `dirFd` when given (else by the
// task's full name), never through a link, and only while it is the node
// the walk recorded. 0 with the task failed. With `lost` given, a bit
// other than the mode that cannot be kept goes into *lost instead.
int KEL_CopySpecialToTemp(KEL_FileTask* task, const char* finalName, uint32_t bits,
                          std::string* temp, int dirFd, const char* name, int destDirFd,
                          KEL_NodeId* made, uint32_t* lost = nullptr);

// Copies the task's source to a pending copy of its destination (the task's
// destination name) through `io`, checked by SHA-256 when `verify` (see
// KEL_VerifyPendingCopy). `blockDelay` ms pass between the blocks of a
// large file. 0 with the task failed: "Cannot Open File (%s)" and "Cannot
// Read File (%s)" ("Error Reading File (%s)" for a large file) are
// retryable and name the source; the write side's failures name the
// destination; a stop gives status code 120. Nothing is left pending then.
int KEL_CopyToPending(KEL_WriteThread* io, KEL_FileTask* task, uint32_t fileNumber,
                      KEL_Event* stop, uint32_t blockDelay, int verify, const char* owner,
                      const std::function<void(const char* tempPath)>& beforeVerify);

// Copies the metadata `bits` of the task's source (the file the copy read,
// still open in `io`) onto the pending copy (through the descriptor it was
// created with).
// 0 with the pending copy removed and the task failed ("Cannot Copy Meta
// Data (%s)", the destination as object). With `lost` given, every bit that
// can be applied is and *lost gets those that could not; only a mode that
// could not be kept fails the file then.
int KEL_CopyPendingMetaData(KEL_WriteThread* io, KEL_FileTask* task, uint32_t bits,
                            uint32_t* lost = nullptr);

// Checks the pending copy of `io` against the SHA-256 text of the source's
// blocks (`sourceDigest`): small files are hashed here, large ones through
// the write thread. `beforeVerify`, when set, runs first with the temporary
// file (tests damage it). `owner` names the worker class in reports. 0 with
// the task failed ("Verification Error" 105/104 for small files, "Error
// Verifying Destination File" 104 for large ones, 120 when stopped).
int KEL_VerifyPendingCopy(KEL_WriteThread* io, KEL_FileTask* task, uint32_t fileNumber,
                          KEL_Event* stop, const char* sourceDigest, const char* owner,
                          const std::function<void(const char* tempPath)>& beforeVerify);

// The text of a file or folder whose destination folder is no longer the
// one the run made or found (a level renamed away, a link put in its
// place): nothing is written there.
inline constexpr const char* KEL_DEST_DIR_CHANGED_TEXT =
    "Destination Directory Changed, Not Processed";

// Renames the pending copy (the link in *linkTemp when not empty, else the
// file pending in `io`) to the task's destination. `replace` 0 never
// replaces a file: when the name was taken meanwhile, `nextName` (when set)
// gives the task another name and the commit is tried again. 0 with the
// pending copy removed and the task failed ("Cannot Create File (%s)", or
// "Cannot Create File (A Directory Of That Name Exists)" when a folder holds
// the name).
// A link is an entry of the held folder `destDirFd`, renamed there and
// removed after a failure only while it is the entry `made`; a link given
// without that folder or identity is refused and its name left alone.
int KEL_CommitPendingCopy(KEL_WriteThread* io, KEL_FileTask* task, std::string* linkTemp,
                          int replace, const std::function<int(KEL_FileTask*)>& nextName,
                          int destDirFd, const KEL_NodeId* made);

// Removes the source of a moved file (its attributes cleared first, wiped
// when the options say so; a link's attributes are never touched). Wiping
// destroys the data, so it starts only when the name can go too. 0 with the
// task failed by `message` (a format with one "%s"), the source as object.
// With `pinned` (an open folder) and `name`, the source is that entry of the
// folder the caller pinned (the one the copy read), not found by its path.
int KEL_DeleteMovedSource(KEL_FileTask* task, const KEL_ProcessOptions* options, KEL_Event* stop,
                          KEL_ProcessLog* log, uint32_t logType, const char* message,
                          const KEL_PinnedDir* pinned = nullptr, const char* name = nullptr);

// --- what the managers of copying runs share ------------------------------

// One failed file waiting for its retry: what the next try needs of the
// file task that failed.
struct tagKEL_PENDING_FILE {
  std::string source;
  std::string dest;
  std::string errorObject;
  std::string errorDescription;
  uint64_t created = 0;  // retry clock, ms
  uint32_t retryTimeOut = 0;
  uint32_t tryCount = 0;  // tries made, the failed one included
  uint64_t size = 0;
  uint32_t attributes = 0;
  int isLink = 0;
  uint32_t actionId = 0xFFFFFFFFu;  // the operation that failed (organiser)
  std::string scanRoot;
  std::string dirName;
  int directScan = 0;
};

// The record of a failed `task` made at `now` (ms of the run's retry clock).
tagKEL_PENDING_FILE KEL_MakePendingFile(const KEL_FileTask* task, uint64_t now,
                                        uint32_t retryTimeOut);
// 1 when more than the record's time-out (whole seconds) has passed at `now`.
int KEL_IsPendingFileReady(const tagKEL_PENDING_FILE& record, uint64_t now);
// Fills a reset file task for the next try of `record`.
void KEL_FillPendingTask(const tagKEL_PENDING_FILE& record, KEL_FileTask* task);

// The code that aborts a run after a file failed for good: 130 for more
// failed files than the user's MaxTotalErrors, else 131 for more failures
// in a row than MaxConsErrors, else 106 for a full disk; 0 when the run
// goes on.
uint32_t KEL_GetErrorLimitAbortCode(const KEL_QuorConfigUser* user, uint32_t statusCode,
                                    uint32_t errorFiles, uint32_t consecutiveErrors);
