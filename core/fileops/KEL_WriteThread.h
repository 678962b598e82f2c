#pragma once
// The block-copy machinery every copying worker shares: four copy buffers,
// the free and write queues, the write thread that writes (or digests) the
// blocks its worker's thread reads, and the reading side for one file.
//
// A file of KEL_LARGE_FILE_SIZE bytes or more is read by the worker's thread
// in blocks of 262144 bytes and written by the write thread, so reading and
// writing overlap; a smaller file is copied by the worker's thread alone
// through the embedded buffer. Either way the destination is written under a
// temporary name beside its final name (KEL_TempDestFile) and stays pending
// until the worker commits it (after verification and metadata) or discards
// it; a failed, abandoned or stopped file leaves nothing behind.
//
// What differs between the workers is a variant: whether digest blocks are
// accepted, how a failed file is reported, whether an unfinished file is
// removed at the end command, and the processed-bytes counter.
//
// Threads: the owning worker's thread calls every member except the
// constructor and destructor (its owner's); the write thread runs inside.
// The write thread never waits on a stop event and ends only through the end
// command that Stop queues behind every waiting block; every wait of the
// reading side is bounded and watches the worker's stop event.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/fileops/KEL_CopyBuffer.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_DataQueue.h"
#include "platform/file/KEL_File.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Thread.h"

class KEL_BlockFile;
class KEL_Digest;
class KEL_FileTask;
class KEL_TempDestFile;

inline constexpr uint32_t KEL_COPY_BUFFER_LENGTH = 262144;
inline constexpr uint32_t KEL_COPY_BUFFER_COUNT = 4;
inline constexpr uint64_t KEL_LARGE_FILE_SIZE = 1048576;
// Open modes of the copy: read 1546 and create 1684, 0x20 added for the
// direct handle of whole blocks.
inline constexpr uint32_t KEL_COPY_READ_MODE = 0x60A;
inline constexpr uint32_t KEL_COPY_WRITE_MODE = 0x694;
// Error code of a source that yields fewer bytes than its length.
inline constexpr uint32_t KEL_ERROR_END_OF_FILE = 133;
// Error code of a source that changed while it was read (a read error:
// "Error Reading Source File"); SourceChanged() then tells the two apart.
inline constexpr uint32_t KEL_ERROR_SOURCE_CHANGED = 102;

// Test hook: called on the copying thread with the source's path after its
// last block was read and before it is checked for changes.
using KEL_CopyReadEndHook = void (*)(void* context, const char* source);
void KEL_SetCopyReadEndHook(KEL_CopyReadEndHook hook, void* context);

struct KEL_WriteThreadVariant {
  // Class name the messages carry ("KEL_CopyWorker::Stop: ...").
  const char* owner = "KEL_CopyWorker";
  // Command 1 (digest blocks) is accepted; else it ends the thread as an
  // unsupported command.
  int acceptDigest = 1;
  // At the end command a file still unfinished is removed (else it stays
  // pending for the worker to discard).
  int deleteUnfinishedAtEnd = 0;
  // The worker's own report of a failed file (the block in hand, the file's
  // final name, message, system error code); when empty the file task of the block is filled: status code, error
  // description "%s (%s)", error object name, destination-error flag.
  std::function<void(KEL_CopyBuffer* buffer, const char* destName, const char* message,
                     uint32_t code)>
      reportFailure;
  // A destination is made only in the folder SetDestAt gave (never looked
  // up by its path): without one the copy fails.
  int requireDestAt = 0;
  // Adds written bytes to the worker's processed counter (under its own
  // lock); empty for a worker without a counter.
  std::function<void(uint64_t bytes)> addProcessed;
};

// Outcome of copying or digesting one file.
enum KEL_CopyResult : int {
  KEL_COPY_FAILED = 0,        // buffers or queues failed (reported)
  KEL_COPY_DONE = 1,          // written; the destination waits for Commit/Discard
  KEL_COPY_SOURCE_ERROR = 2,  // the source could not be opened
  KEL_COPY_READ_ERROR = 3,    // a read failed or ended early; the file was abandoned
  KEL_COPY_DEST_ERROR = 4,    // the destination could not be made or written (reported)
  KEL_COPY_STOPPED = 5,       // the stop event ended the copy; the file was abandoned
};

class KEL_WriteThread : public KEL_Object {
 public:
  explicit KEL_WriteThread(KEL_WriteThreadVariant variant);
  ~KEL_WriteThread() override;
  KEL_WriteThread(const KEL_WriteThread&) = delete;
  KEL_WriteThread& operator=(const KEL_WriteThread&) = delete;

  // Starts the write thread. 0 when it runs already or cannot be started
  // ("Cannot start write thread", level 5).
  int Start();
  // Queues the end command behind every waiting block and waits, in bounded
  // steps, until the write thread has handled them and ended. After the
  // exit time-out (5000 ms) "<owner>::Stop: write thread exit timeout !!!"
  // is reported once at level 4 and the wait goes on. 0 when it was not
  // running.
  int Stop();
  int IsRunning();
  void SetExitTimeout(uint32_t ms) { m_exitTimeout = ms; }
  // New destinations start with the source's permission bits less the
  // umask; with this set they take the mode of the file they replace (a run
  // that copies no permissions), never wider than the source's bits.
  void SetReplacedMode(int value) { m_replacedMode = value; }
  // Whole blocks go through unbuffered (O_DIRECT) handles where the file
  // system allows (default 1); 0 keeps every access in the page cache.
  // Set before a file is copied.
  void SetUnbuffered(int value) { m_unbuffered.store(value ? 1 : 0); }
  // With this on, a copy whose bytes nobody needs in user space (no source
  // digest asked for) goes through the kernel (copy_file_range, falling back
  // to read/write where the file systems refuse it) on the worker's thread.
  // Off by default. Holes of a sparse source are kept on every path.
  void SetKernelCopy(int value) { m_kernelCopy = value ? 1 : 0; }
  int GetUnbuffered() const { return m_unbuffered.load(); }

  // Queue access for a reading side of its own.
  KEL_CopyBuffer* GetFreeBuffer(uint32_t ms);
  int QueueBuffer(KEL_CopyBuffer* buffer);
  void ReturnFreeBuffer(KEL_CopyBuffer* buffer);
  KEL_CopyBuffer* GetEmbeddedBuffer() { return m_embedded.get(); }

  KEL_Event* GetWriteDoneEvent() { return &m_writeDone; }
  KEL_Event* GetWriteErrorEvent() { return &m_writeError; }
  KEL_Event* GetWriteEndedEvent() { return &m_writeEnded; }
  // Resets write-done and write-error before a large file.
  void BeginFile();
  // Resets write-done before a verification pass.
  void BeginVerify();
  // The last digest the write thread finished: 64 upper-case hex digits.
  const char* GetDigest() const { return m_digestText; }

  // Gives up the file of `taskId`: an abandon command goes behind its
  // queued blocks; once the write thread has dropped them, closed its
  // handles and removed the temporary file, the call returns.
  int AbandonFile(uint32_t taskId);

  // Copies `source` to `dest` (see the class comment): through the write
  // thread when large, else through the embedded buffer. `blockDelay` ms
  // pass between blocks (watching `stop`). *error gets the system error code
  // of a failure (133 "End Of File" for a source that ends before its
  // length). A failed destination is reported through the variant. Every
  // block read is added to `sourceDigest` when given (started by the
  // caller), so a verification needs no second read of the source.
  KEL_CopyResult CopyFile(const char* source, const char* dest, KEL_FileTask* task,
                          uint32_t taskId, KEL_Event* stop, uint32_t blockDelay,
                          uint32_t* error = nullptr, KEL_Digest* sourceDigest = nullptr);
  // The next CopyFile reads its source as the entry `name` of the folder
  // open as `dirFd` (no link followed) instead of by its full name: a caller
  // that pinned the scanned file's folder reads that very file. The
  // descriptor stays the caller's; CopyFile forgets both when it returns.
  void SetSourceAt(int dirFd, const char* name);
  // The next CopyFile makes its temporary file in the folder open as
  // `dirFd` (the folder of its destination, which the caller holds open
  // until the copy is committed or discarded) instead of opening the
  // destination's folder by its name. Forgotten when CopyFile returns.
  void SetDestAt(int dirFd);
  // SHA-256 of a file through the write thread (command 1); the digest in
  // GetDigest() when KEL_COPY_DONE.
  KEL_CopyResult DigestFile(const char* path, uint32_t taskId, KEL_Event* stop,
                            uint32_t* error = nullptr);
  // The same for the pending copy, read back through the descriptor it was
  // created with (never looked up by its name again).
  KEL_CopyResult DigestPending(uint32_t taskId, KEL_Event* stop, uint32_t* error = nullptr);
  // SHA-256 (64 upper-case hex digits into `text`) of the pending copy read
  // back on the calling thread through its descriptor. 0 when it cannot be
  // read.
  int HashPending(char* text, size_t length);

  // 1 when the last CopyFile failed because the source changed while it was
  // read (its size, modification or change time differ from the open's, or
  // it grew past what was read). The file then counts as a read error.
  int SourceChanged() const { return m_sourceChanged; }
  // The source as the last KEL_COPY_DONE read it (fstat of the still-open
  // file after its last read): what a move compares before it removes the
  // source. Also stored in the task given to CopyFile (SetScanIdentity).
  const KEL_FileIdentity& GetSourceIdentity() const { return m_sourceIdentity; }
  // The status of that read (the same fstat), for the copy's metadata.
  const struct stat& GetSourceStatus() const { return m_sourceStatus; }

  // The pending destination of the last KEL_COPY_DONE (its temporary file,
  // for metadata), its commit to the final name and its removal.
  const char* GetPendingTempPath();
  // The pending destination as it was created (held open until it is
  // committed or discarded), -1 when there is none: its metadata is set
  // through it without a name looked up again.
  int GetPendingFd();
  // The source the last KEL_COPY_DONE read, still open (until the next
  // CopyFile, Commit or Discard): its metadata is read from the very file
  // whose bytes were copied. -1 when there is none.
  int GetSourceFd() const { return m_heldSource; }
  // `finalName`, when given, replaces the name the copy was made for.
  int CommitFile(int replace, uint32_t* error = nullptr, const char* finalName = nullptr);
  void DiscardFile();

  // Counters, for tests and benchmarks.
  struct Stats {
    std::atomic<uint64_t> fullBlocks{0};    // written as whole buffers
    std::atomic<uint64_t> shortBlocks{0};   // short last blocks, buffered
    std::atomic<uint64_t> directBlocks{0};  // whole buffers that went O_DIRECT
    std::atomic<uint64_t> lastBlocks{0};    // blocks flagged last
    std::atomic<uint64_t> filesDone{0};     // files the write thread finished
    std::atomic<uint64_t> kernelFiles{0};   // files copied through the kernel
    std::atomic<uint64_t> holeBlocks{0};    // zero pages of sparse sources left as holes
  };
  const Stats& GetStats() const { return m_stats; }

 private:
  static uint32_t ThreadEntry(void* self);
  uint32_t WriteThreadFunc();
  void HandleWrite(KEL_CopyBuffer* buffer);
  void HandleDigest(KEL_CopyBuffer* buffer);
  void FailFile(KEL_CopyBuffer* buffer, const char* message, uint32_t code);
  void ReportFailedFile(KEL_CopyBuffer* buffer, const char* destName, const char* message,
                        uint32_t code);
  void WriteJobClose(int remove);
  // `in` is the open source (or the file digested).
  KEL_CopyResult ReadLarge(KEL_BlockFile& in, const char* source, const char* dest,
                           KEL_FileTask* task, uint32_t taskId, uint32_t command,
                           KEL_Event* stop, uint32_t blockDelay, uint32_t* error,
                           KEL_Digest* sourceDigest);
  KEL_CopyResult CopySmall(KEL_BlockFile& in, const char* source, const char* dest,
                           KEL_FileTask* task, uint32_t taskId, KEL_Event* stop,
                           uint32_t* error, KEL_Digest* sourceDigest);
  // Creates the temporary file of `dest` in the folder SetDestAt gave, else
  // in the folder its name leads to.
  int CreatePending(KEL_TempDestFile* temp, const char* dest, uint32_t* code);
  int WaitWriteDone(KEL_Event* stop);
  // `status` is the open source's (fstat at its open).
  KEL_CopyResult CopyKernel(KEL_BlockFile* in, const struct stat& status, const char* source,
                            const char* dest, KEL_FileTask* task,
                            uint32_t taskId, KEL_Event* stop, uint32_t blockDelay,
                            uint32_t* error);
  // After the last read of `fd` (`bytes` read, `opened` its state at the
  // open): 1 when unchanged (identity kept, task updated), else 0 with
  // SourceChanged() set.
  int CheckSourceUnchanged(int fd, const char* source, const KEL_FileIdentity& opened,
                           uint64_t bytes, KEL_FileTask* task);

  KEL_WriteThreadVariant m_variant;
  std::unique_ptr<KEL_CopyBuffer> m_embedded;
  std::unique_ptr<KEL_CopyBuffer> m_buffers[KEL_COPY_BUFFER_COUNT];
  KEL_DataQueue<KEL_CopyBuffer*> m_writeQueue{64};
  KEL_DataQueue<KEL_CopyBuffer*> m_freeQueue{64};
  std::unique_ptr<KEL_Thread> m_thread;
  KEL_Event m_writeDone{1, 1};
  KEL_Event m_writeError{1, 1};
  KEL_Event m_writeEnded{1, 1};
  KEL_Event m_abandoned{0, 0};  // auto reset: one abandon handled
  char m_digestText[65] = {};
  uint32_t m_exitTimeout = 5000;
  int m_replacedMode = 0;
  int m_kernelCopy = 0;
  // The file being written came from a sparse source: zero pages
  // are skipped (left as holes) and the length set at the end. Set by the
  // reading side before the file's first block is queued.
  std::atomic<int> m_sparseSource{0};
  std::atomic<int> m_unbuffered{1};
  // Permission bits of the source being copied: its destination is created
  // no wider (set by the reading side before the file's first block).
  std::atomic<int> m_sourceMode{0600};
  uint32_t DirectMode() const { return m_unbuffered.load() ? KEL_FILE_UNBUFFERED : 0u; }

  // The write thread's own state (its handles, position, failed id).
  std::unique_ptr<KEL_BlockFile> m_dest;
  std::unique_ptr<KEL_Digest> m_digest;
  uint64_t m_position = 0;
  uint32_t m_failedId = KEL_COPYBUF_NO_TASK;
  uint32_t m_currentId = KEL_COPYBUF_NO_TASK;
  std::string m_destName;  // final name of the file being written
  // The reading side's view of the last source (worker thread only).
  int m_sourceChanged = 0;
  struct timespec m_sourceOpenAtime {};  // its access time at the open
  // SetSourceAt's folder (-1: none) and entry, for the next CopyFile.
  int m_sourceDir = -1;
  // SetDestAt's folder (-1: none); read by the write thread too.
  std::atomic<int> m_destDir{-1};
  std::string m_sourceName;
  // The source of the pending copy, open (see GetSourceFd).
  int m_heldSource = -1;
  void HoldSource(int fd);
  int SourceDir() const;
  const char* SourceName(const char* source) const;
  KEL_FileIdentity m_sourceIdentity;
  struct stat m_sourceStatus {};

  // The destination's temporary file: the write thread makes and removes it,
  // the worker commits it after write-done; the mutex keeps the two apart.
  std::mutex m_tempMutex;
  std::unique_ptr<KEL_TempDestFile> m_temp;
  // The small-file path's own pending destination (worker thread only).
  std::unique_ptr<KEL_TempDestFile> m_smallTemp;
  int m_pendingSmall = 0;

  Stats m_stats;
};
