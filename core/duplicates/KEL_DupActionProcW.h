#pragma once
// One worker of the duplicate action processor: takes action records from
// the processor's process queue and carries each out (link, delete or
// move; see KEL_DupActionProc for what is guaranteed), logs a failed step
// in the run's process log and reports every record back (ReleaseAction).
// A stop record (type 0) ends it; once the run is aborted it hands the
// records it still gets back untouched.
//
// Threads: the processor thread calls Start and Stop; ThreadFunc runs on
// the worker's own thread and touches only the record it holds, its copy
// buffer, its pinned folders and open original, and the processor's
// thread-safe members.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/duplicates/KEL_DupReport.h"
#include "core/fileops/KEL_CopyBuffer.h"
#include "core/pipeline/KEL_WorkerThread.h"

#include "core/duplicates/KEL_DupFileCheck.h"

class KEL_DupActionProc;

// The copy fallback's block (one buffer per worker).
inline constexpr uint32_t KEL_DUP_PROC_COPY_BLOCK = 262144;

// Worker states.
enum : uint32_t {
  KEL_DUPW_FAILED = 0,
  KEL_DUPW_ENDED = 1,
  KEL_DUPW_IDLE = 10,
  KEL_DUPW_RUNNING = 11,
};

class KEL_DupActionProcW : public KEL_WorkerThread {
 public:
  KEL_DupActionProcW(KEL_DupActionProc* processor, uint32_t number);
  ~KEL_DupActionProcW() override;

  // Start: 0 (quietly) when the copy buffer is missing or no thread could
  // be made. Stop: the stop event and a join; the state is what the thread
  // left.
  uint32_t ThreadFunc() override;

  // Test hook: called with each record just before a worker carries it
  // out (a test changes the files there). None by default; any thread.
  static void SetBeforeActionHook(void (*hook)(const tagKEL_DUP_ACTION* action));

  uint32_t GetState() const { return GetStatus(); }
  uint32_t GetActionCount() const { return m_actionCount.load(); }

 private:
  int OnStart() override { return m_valid; }
  // 1 when the action succeeded.
  int DoAction(tagKEL_DUP_ACTION* action);
  int DoLink(const tagKEL_DUP_ACTION& action, const std::string& folder,
             const std::string& originalFolder, const std::string& source);
  int DoDelete(const tagKEL_DUP_ACTION& action, const std::string& folder,
               const std::string& originalFolder, const std::string& source);
  int DoMove(const tagKEL_DUP_ACTION& action, const std::string& folder,
             const std::string& originalFolder, const std::string& source);
  // Copies the checked duplicate to the first free name for its name in
  // the held folder `into` (`folder` names it in the log; owner,
  // permissions and times kept, flushed with the folder), then deletes the
  // source. 1 when both happened.
  int CopyAndDelete(const tagKEL_DUP_ACTION& action, const std::string& source,
                    const KEL_PinnedDir& into, const std::string& folder,
                    KEL_DupPinnedFile* dup);
  // Opens the duplicate and the original (inside their folders, no link
  // followed) into `dup` and m_kept: 1 when both are still the regular
  // files the report recorded, two different files, and with `compare`
  // equal byte for byte; 0 after logging why not (`failText` when the
  // duplicate is gone).
  int CheckFiles(const tagKEL_DUP_ACTION& action, const std::string& folder,
                 const std::string& originalFolder, const std::string& source,
                 const char* failText, int compare, KEL_DupPinnedFile* dup,
                 int keptCheckedLater = 0);
  // The folder `folder` pinned from the run's inputs in one call (no link
  // followed). The last few pinned are kept: within one batch of records
  // (a file delay hands them one by one) one is used again as it is until
  // a pause; in a later batch only the open kept file's folder is, while
  // its path from its input still leads to it with no link on the way
  // (confirmed once in every batch that uses it); any other is pinned
  // anew, which costs less than the confirmation. Null with
  // *result the KEL_DUP_PIN_* code KEL_DupPinnedFile::Open gives.
  std::shared_ptr<const KEL_PinnedDir> PinFolder(const std::string& folder, int* result);
  // Opens the set's original into m_kept: the one still open from the last
  // action of the same set is taken again while its folder is the one
  // PinFolder gives and its name still leads to it, unchanged (with
  // `checkLater`, that last is left to the caller's check just before the
  // change; m_keptReused then says it was taken again).
  int OpenKept(const tagKEL_DUP_ACTION& action, const std::string& originalFolder,
               int checkLater = 0);
  // After the duplicate's own name went (deleted, moved, or replaced by a
  // link to `target`), the file's other names inside the input folders go
  // the same way (a moved file's are removed, as a deleted file's are),
  // each confirmed to be this very file, as it is after the last change,
  // right before it is changed. `ownNames` is how many names the action
  // itself leaves the file (1 for a file renamed into the destination).
  // 1 when no other name of the file is left (its space is freed); else 0
  // after logging that it is not.
  int OtherNamesDone(const KEL_DupPinnedFile& dup, const std::string& source,
                     const std::string* target, uint32_t ownNames = 0);
  // 1 when `path` (followed as the kernel follows it, the last name not)
  // leads now to the open kept file's device and inode: confirms, right
  // before a change that names the kept file by its path or relies on it
  // being there, what the held folder alone cannot.
  int KeptStillAt(const std::string& path) const;
  // Logs a failed step for `object` (non-fatal, code 101 and the like).
  void LogError(const char* text, const std::string& object);
  // Logs a fatal step and aborts the run with `code`.
  void LogFatal(const char* text, const std::string& object, uint32_t code);

  KEL_DupActionProc* m_processor;  // borrowed; outlives the worker
  uint32_t m_number;
  KEL_CopyBuffer m_buffer{KEL_DUP_PROC_COPY_BLOCK};
  uint64_t m_linkCounter = 0;  // worker thread only
  // Worker thread only: the folders pinned last (most recent last), and
  // the original of the last action with what it was opened for.
  struct PinnedFolder {
    std::string path;
    std::shared_ptr<const KEL_PinnedDir> dir;
    uint64_t confirmedAt = 0;  // m_checks when it was pinned or last confirmed
  };
  std::vector<PinnedFolder> m_folders;
  // Counts the batches taken and the pauses seen: a kept folder is used
  // as it is only within the count it was pinned or confirmed in.
  uint64_t m_checks = 0;
  KEL_DupPinnedFile m_kept;
  std::string m_keptFolder;
  std::string m_keptName;
  uint64_t m_keptSize = 0;
  tagKEL_DUP_IDENTITY m_keptIdentity{};
  int m_keptReused = 0;  // OpenKept took m_kept again
  std::atomic<uint32_t> m_actionCount{0};
};
