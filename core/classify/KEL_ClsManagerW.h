#pragma once
// One worker of a classification run: a process thread that takes file
// tasks from the run's output queue, filters and classifies each file with
// the run's plug-in and carries out the run's process mode on it (0
// classify, 1 link, 2 copy, 3 move, 4 move and link, 5 execute), and the
// shared write thread (KEL_WriteThread) that writes files of 1 MiB and more,
// so that reading and writing overlap.
//
// Names in class folders are never replaced: a copy is written under a
// temporary name and renamed to the first free "_cls(N)" name without
// replacing (the rename refuses a taken name, so two workers or another
// program cannot both get one name); a link is made at the first name its
// own creation does not find taken. Moving copies into every class folder
// of the file first and deletes the source once, after every copy (and its
// metadata) succeeded. No partial destination stays: a failed, stopped or
// abandoned copy removes its temporary file.
//
// Threads: the manager calls Start and Stop; the process thread runs
// ThreadFunc and uses the write thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsDestName.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/fileops/KEL_WriteThread.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/containers/KEL_List.h"
#include "core/pipeline/KEL_WorkerThread.h"

class KEL_ClsClass;
class KEL_ClsClassGroup;
class KEL_ClsManager;
class KEL_FileTask;

class KEL_ClsManagerW : public KEL_WorkerThread {
 public:
  explicit KEL_ClsManagerW(KEL_ClsManager* manager);
  ~KEL_ClsManagerW() override;

  uint32_t ThreadFunc() override;

  uint32_t GetState() const { return GetStatus(); }
  uint32_t GetWorkerNumber() const { return m_number; }
  void SetWorkerNumber(uint32_t number) { m_number = number; }
  // Files the write thread finished (large copies), for tests and benchmarks.
  uint64_t GetWriteThreadFiles() const { return m_writer.GetStats().filesDone.load(); }

  // Called with each file just before its actions, and in a run that only
  // reports, with each file the walk listed without its status just before
  // the worker reads it (tests change the tree there, between the scan and
  // the worker). None by default.
  static void SetBeforeActionHook(void (*hook)(const KEL_FileTask* task));

 private:
  // The write thread runs with the worker's thread; the worker's thread
  // ends it behind its queued blocks, and a stop ends one it never did.
  int StartHelper() override;
  void StopHelper() override;
  // 1 processed, 0 not, -1 the run ends, -2 the run ends and this worker
  // failed, 3 classified with its facts and classes staged for the report
  // (the task is free to go back; FlushStaged adds them and counts it).
  int ProcessFile(KEL_FileTask* task, KEL_List<KEL_ClsClass*>* classes);
  // Copies what the report keeps of the task's file, under each class.
  void StageFile(const KEL_FileTask* task, const KEL_List<KEL_ClsClass*>& classes);
  // Adds the staged files to the report under one hold of its lock and
  // counts them. The first that cannot be added ends the run (counted as
  // a file not processed); the files after it are left uncounted, as files
  // left in the queue at the end are. 0 then, else 1.
  int FlushStaged();
  // A file whose rules could not read it: logged "File Access Error" (unless
  // the run is stopping) and counted as an error file. 0.
  int ReadError(KEL_FileTask* task);
  // The folder that holds the scanned file (no trailing "/").
  static std::string SourceFolder(const KEL_FileTask* task);
  // MOVE-AND-LINK: 1 when the shortcut "<name>.lnk" can be made beside the
  // file (its name fits the file system, the folder takes new names);
  // else 0 after logging why the file is not moved.
  int CheckLinkPlace(const KEL_FileTask* task);
  // The class folder of `cls` in `group` below the destination (*folder
  // its path for messages), made and held by the manager (*held). 0 after
  // the report; a level changed since the run made or found it is logged
  // KEL_DEST_DIR_CHANGED_TEXT, not fatal. Each action checks the folder is
  // still at its place right before it writes there.
  int BuildClassFolder(const KEL_ClsClassGroup* group, const KEL_ClsClass* cls,
                       std::string* folder, KEL_ClsHeldFolderRef* held);
  // Logs the file's class folder `folder` refused as changed. 0.
  int DestChanged(const std::string& folder);
  // This worker's failure log for the shared naming functions.
  KEL_ClsFailReport Reporter();
  // Makes a link (kind 1: to `target`; kind 2: a copy of the link `target`)
  // in `folder` at the first free name. 1 with the name; 0 after the report.
  // The link is made in the held class folder `held` (`folder` names it),
  // only while its path still leads there.
  int MakeLink(const KEL_ClsHeldFolder& held, const std::string& folder, const char* fileName,
               int kind, const char* target, std::string* made);
  // KEL_ClsMakeLink in the folder open as `dirFd`, which `shown` names for
  // messages and for *made.
  int LinkIn(int dirFd, const std::string& shown, const char* fileName, int kind,
             const char* target, std::string* made);
  // The file an action works on: its folder pinned (the worker's held
  // folder, or `own` for a file outside the run's held inputs), its
  // identity, and (for a regular file) a descriptor whose metadata a copy
  // takes.
  struct Source {
    Source() = default;
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    const KEL_PinnedDir* dir = nullptr;
    KEL_PinnedDir own;
    KEL_FileIdentity identity;
    int fd = -1;
  };
  // 1 when an action on the source that failed with `error` failed because
  // the source is not the scanned file any more; 0 for any other failure,
  // whatever its code.
  static int ChangedOn(uint32_t error, KEL_FileTask* task, const Source* source);
  // Pins the task's folder from its input and checks that its name is still
  // the scanned file (a link still a link). 1, or 0 after logging it as a
  // non-fatal error.
  int PinSource(KEL_FileTask* task, Source* source);
  // The pinned folder `folder` of the task's file: the walk's own
  // descriptor of it, else one opened from the run's held input (the files
  // of one folder reuse it); either only while its path from the held input
  // leads to it with no link on the way. Outside the held inputs the
  // folder is opened into source->own. Null with *error.
  const KEL_PinnedDir* SourceFolderOf(KEL_FileTask* task, const std::string& folder,
                                      Source* source, uint32_t* error);
  // Copies the file into the held class folder `held` (`folder` names it).
  int DoCopy(KEL_FileTask* task, const Source* source, const std::string& folder,
             const KEL_ClsHeldFolder& held, std::string* dest);
  int CommitUnique(KEL_FileTask* task, const std::string& folder, std::string* dest);
  // Removes the source after its whole copy, only while it is still the
  // scanned file. 1, or 0 after the report.
  int FinishMove(KEL_FileTask* task, const Source* source);
  // Moves the file into `folder` at its first free name: a rename where
  // both are on one file system, else a copy and the source's removal.
  int MoveInto(KEL_FileTask* task, Source* source, const std::string& folder,
               const KEL_ClsHeldFolder& held, std::string* dest);
  int DoExecute(KEL_FileTask* task, const KEL_ClsClassGroup* group, const KEL_ClsClass* cls);
  void ReportError(const char* message, const char* object, uint32_t code, int fatal);
  int IsAborted();

  KEL_ClsManager* m_manager;
  uint32_t m_number = 0xFFFFFFFFu;
  uint32_t m_actionCounter = 0;
  // What the write side said about the last failed destination (set on
  // either thread, read by the process thread after the copy returned).
  std::mutex m_failMutex;
  std::string m_failMessage;
  uint32_t m_failCode = 0;
  KEL_WriteThread m_writer;
  // Source folders reached from the held inputs, the chain kept for the
  // files of one folder after another.
  KEL_PinnedFolderCache m_sourceFolders;
  // Classified files waiting to be added to the report together: one entry
  // per class of each file, in the order the files came; their strings
  // live in m_stageText (a folder's path once for the files that follow
  // each other in it) and are pointed to when the entries are handed over.
  struct StagedText {
    uint32_t dir, name, owner;
  };
  struct StagedFile {
    uint32_t entries;
    uint64_t size;
  };
  std::vector<KEL_ClsResultsModule::FileClass> m_pending;
  std::vector<StagedText> m_pendingText;
  std::vector<StagedFile> m_pendingFiles;
  std::string m_stageText;
  // A duplicate of the walk's descriptor of the last source folder, with
  // the input and the folder it was checked for and its device and inode.
  KEL_PinnedDir m_walked;
  std::string m_walkedKey;
  uint64_t m_walkedDevice = 0;
  uint64_t m_walkedInode = 0;
};
