/*
 * Drives the write thread of a copying worker: the test thread reads a source and fills buffers,
 * the worker's own thread writes them to a temporary destination, and a separate commit gives the
 * copy its final name. Most tests go through a small wrapper that joins copy and commit; others
 * fill the queue by hand to control flags, timing and commands. Results are judged by file
 * contents, block counters, captured reports and what is left in the folder. Injected faults and
 * the file open hook are process-wide, so each test has to clear what it sets. A worker is started
 * before its first copy and stopped after its last.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config/libquor.h"
#include "core/fileops/KEL_CopyBuffer.h"
#include "core/fileops/KEL_WriteThread.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_BlockFile.h"
#include "platform/file/KEL_File.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/hash/KEL_Sha256File.h"
#include "platform/report/KEL_Report.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReadFile;
using qrxtest::ReportCapture;
using qrxtest::TempDir;

constexpr uint32_t B = KEL_COPY_BUFFER_LENGTH;

// Disarms on scope exit, so a test that leaves early through a failed ASSERT does not hand its
// armed fault to the next test.
struct FaultGuard {
  ~FaultGuard() { KEL_FaultDisarmAll(); }
};

// Repeatable filler bytes: the same size and seed give the same string, so expected content can be
// made again instead of kept. The unsigned arithmetic wraps at 32 bits by design. With seed 0, x
// starts at 1, becomes 0x41C67EA6 and the first byte is 0x41.
std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after short periods,
    // which could hide swapped blocks.
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// Descriptors of this process open on anything under `dir`.
int OpenHandlesUnder(const std::string& dir) {
  int n = 0;
  for (const std::string& fd : qrxtest::ListDir("/proc/self/fd")) {
    char target[PATH_MAX] = {};
    // readlink adds no terminating zero, so the length it returns bounds the string below. A
    // descriptor closed since the listing gives -1 and is skipped.
    const ssize_t len = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof(target) - 1);
    // The slash is part of the prefix, so a sibling such as "out2" does not count as being under
    // "out".
    if (len > 0 && std::string(target, len).rfind(dir + "/", 0) == 0) ++n;
  }
  return n;
}

// A test worker: the test thread reads, the write thread writes; each file
// is committed once written, as the copying workers do.
struct Worker {
  explicit Worker(KEL_WriteThreadVariant variant = {}) : io(std::move(variant)) {}
  // Commits only after KEL_COPY_DONE; any other result goes back to the caller with nothing
  // committed. A failed commit is recorded as a test failure but does not change the result
  // returned.
  KEL_CopyResult Copy(const std::string& src, const std::string& dst, KEL_FileTask* task,
                      uint32_t id, uint32_t* error = nullptr) {
    const KEL_CopyResult r = io.CopyFile(src.c_str(), dst.c_str(), task, id, &stop, 0, error);
    if (r == KEL_COPY_DONE) {
      EXPECT_EQ(1, io.CommitFile(0));
    }
    return r;
  }
  KEL_WriteThread io;
  // Passed to the copy and digest calls as their stop event. No test sets it, so none of these
  // copies is cancelled by its caller.
  KEL_Event stop{1, 0};
};

// Checks the buffer alone, then a worker's construction with each of its allocations failing in
// turn.
TEST(CopyBuffer, AlignedMemoryAndRefusedBuffers) {
  FaultGuard guard;
  ReportCapture reports;
  KEL_CopyBuffer buffer(B);
  ASSERT_TRUE(buffer.IsValid());
  // Unbuffered file access needs aligned memory, so the address itself has to be a multiple of
  // 4096.
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer.GetDataBuffer()) % 4096);
  EXPECT_EQ(B, buffer.GetBufferLength());
  EXPECT_EQ(KEL_COPYBUF_NO_TASK, buffer.GetTaskId());
  std::memset(buffer.GetDataBuffer(), 0xAB, B);  // the whole length is usable

  KEL_CopyBuffer empty(0);
  EXPECT_FALSE(empty.IsValid());
  EXPECT_TRUE(reports.Has("KEL_CopyBuffer: Invalid data buffer length", 5));
  KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM);
  KEL_CopyBuffer failed(4096);
  EXPECT_FALSE(failed.IsValid());
  // The size reported is that of the whole allocation, not the length asked for: 4096 bytes
  // requested give 12288, that is 8192 more.
  EXPECT_TRUE(reports.Has("KEL_CopyBuffer: cannot alloc 12288 bytes of memory", 5));
  // A worker whose buffers cannot be made is invalid: fail each allocation
  // its construction makes in turn (events and queues allocate too).
  KEL_FaultArm(KEL_FAULT_ALLOC, 1u << 30, ENOMEM);
  { KEL_WriteThread counted({}); }
  // The fault was armed for call 2^30, far more than one construction makes, so nothing failed and
  // the counter holds the number of allocations to go through below.
  const uint32_t calls = KEL_FaultCalls(KEL_FAULT_ALLOC);
  int bufferFailures = 0;
  for (uint32_t k = 1; k <= calls; ++k) {
    // Reports of the previous round would otherwise satisfy the check below and count a buffer
    // failure twice.
    reports.Clear();
    KEL_FaultArm(KEL_FAULT_ALLOC, k, ENOMEM);
    KEL_WriteThread io({});
    // Only rounds that hit a buffer are judged here; a failed event or queue allocation reports
    // something else and is passed over.
    if (reports.Has("Cannot create KEL_CopyBuffer", 5)) {
      ++bufferFailures;
      EXPECT_FALSE(io.IsValid());
      EXPECT_EQ(0, io.Start());
    }
  }
  EXPECT_EQ(5, bufferFailures);  // the embedded buffer and the four
}

// Copies sizes on both sides of the block and large-file limits, once with O_DIRECT as the file
// system offers it and once with it refused. Content has to match in both passes; only the direct
// counter may differ.
TEST(WriteThread, CopiesEverySizeByteExactDirectOrNot) {
  FaultGuard guard;
  // The build tree lives on a disk file system, where O_DIRECT works.
  TempDir dir;
  // Asks the file system itself whether direct access works, so the counter check further down
  // also holds where it does not.
  KEL_BlockFile probe((dir / "probe").c_str(), KEL_FILE_MODE_CREATE_SEQ | KEL_FILE_UNBUFFERED);
  const bool directAvailable = probe.IsDirect();
  probe.Close();
  const uint64_t sizes[] = {0,           1,           4095,        262143,      262144,     1048575,
                            1048576,     1048577,     5ull * B,    5ull * B + 1};
  for (int refused : {0, 1}) {
    SCOPED_TRACE(refused ? "O_DIRECT refused" : "O_DIRECT");
    if (refused) KEL_FaultArm(KEL_FAULT_DIRECT, 1, EINVAL, 0);
    Worker w;
    ASSERT_TRUE(w.io.IsValid());
    ASSERT_EQ(1, w.io.Start());
    uint32_t id = 0;
    for (uint64_t size : sizes) {
      SCOPED_TRACE(size);
      const std::string content = Pattern(size, static_cast<unsigned>(size));
      // Both passes share one folder, so the pass number in the name keeps the second from meeting
      // files of the first.
      const std::string name = std::to_string(refused) + "-" + std::to_string(size);
      const std::string src = dir.WriteFile("src-" + name, content);
      const KEL_WriteThread::Stats& s = w.io.GetStats();
      // The counters add up over the worker's whole life and s refers to the live ones, so the
      // values before this copy are saved and only differences are compared.
      const uint64_t full = s.fullBlocks, shortB = s.shortBlocks, last = s.lastBlocks,
                     direct = s.directBlocks;
      KEL_FileTask task;
      ASSERT_EQ(KEL_COPY_DONE, w.Copy(src, dir / ("dst-" + name), &task, id++));
      EXPECT_EQ(content, ReadFile(dir / ("dst-" + name)));
      if (size < KEL_LARGE_FILE_SIZE) {
        EXPECT_EQ(full, s.fullBlocks.load());  // never reached the write thread
        EXPECT_EQ(shortB, s.shortBlocks.load());
        continue;
      }
      // A file of 5 * B + 1 bytes adds five full blocks, one short block and one last block. With
      // exactly 5 * B bytes there is no short block, and the fifth full block is the last one.
      EXPECT_EQ(full + size / B, s.fullBlocks.load());
      EXPECT_EQ(shortB + (size % B ? 1 : 0), s.shortBlocks.load());
      EXPECT_EQ(last + 1, s.lastBlocks.load());
      // Only whole blocks can go direct, so the short tail is left out: 5 * B + 1 bytes add five
      // direct blocks, or none when direct access is refused or not available.
      if (refused || !directAvailable)
        EXPECT_EQ(direct, s.directBlocks.load());
      else
        EXPECT_EQ(direct + size / B, s.directBlocks.load());
    }
    EXPECT_EQ(1, w.io.Stop());
    KEL_FaultDisarmAll();
  }
  // Nothing but sources and destinations is left.
  for (const std::string& name : qrxtest::ListDir(dir.path()))
    EXPECT_TRUE(name.rfind("src-", 0) == 0 || name.rfind("dst-", 0) == 0 || name == "probe")
        << name;
}

// Takes the description from the library's own table, so the tests pin the message and its code
// but not the wording in the brackets.
std::string ExpectedText(const char* message, uint32_t code) {
  char text[256];
  KEL_QuorGetErrorDescr(code, text, sizeof(text));
  return std::string(message) + " (" + text + ")";
}

// One worker copies three files and the middle one fails, either at creation or at its second
// block. The files before and after it have to come out whole, with no restart of the thread
// between them.
TEST(WriteThread, AFailedDestinationFailsOnlyItsFile) {
  FaultGuard guard;
  const uint64_t size = 5ull * B + 1;  // six blocks
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind ? "write fails mid-file" : "create fails");
    TempDir dir;
    Worker w;
    ASSERT_EQ(1, w.io.Start());
    const std::string content = Pattern(size, 9);
    const std::string src = dir.WriteFile("src", content);
    dir.WriteFile("out/keep", "");
    // For the create case the second path lies in a folder that is never made; for the write case
    // it is an ordinary path and the armed fault does the work.
    std::string dst[3] = {dir / "out/f0", dir / (kind ? "out/f1" : "missing/f1"), dir / "out/f2"};
    KEL_FileTask tasks[3];
    ASSERT_EQ(KEL_COPY_DONE, w.Copy(src, dst[0], &tasks[0], 0));
    // Read after the first file is done, so the difference below belongs to the failing file
    // alone.
    const uint64_t fullBefore = w.io.GetStats().fullBlocks;
    // File 1's second block meets a full disk.
    if (kind) KEL_FaultArm(KEL_FAULT_WRITE, 2, ENOSPC);
    uint32_t error = 0;
    EXPECT_EQ(KEL_COPY_DEST_ERROR, w.Copy(src, dst[1], &tasks[1], 1, &error));
    KEL_FaultDisarmAll();
    const uint32_t code = kind ? 106u : 113u;  // Disk Full; the folder is missing
    EXPECT_EQ(code, tasks[1].GetStatusCode());
    EXPECT_EQ(ExpectedText(kind ? "Cannot Write File" : "Cannot Create File", code),
              tasks[1].GetErrorDescription());
    EXPECT_EQ(dst[1], tasks[1].GetErrorObjectName());
    EXPECT_EQ(1, tasks[1].IsDestError());
    // Its later blocks were dropped: only the one before the failure went.
    EXPECT_EQ(fullBefore + (kind ? 1 : 0), w.io.GetStats().fullBlocks.load());
    // The same thread takes the next file, which shows that the failure was tied to its own task
    // and did not stay with the worker.
    ASSERT_EQ(KEL_COPY_DONE, w.Copy(src, dst[2], &tasks[2], 2));
    EXPECT_EQ(content, ReadFile(dst[2]));
    EXPECT_EQ(0, tasks[2].IsDestError());
    EXPECT_EQ(1, w.io.Stop());
    // Nothing of file 1 remains, not even its temporary file.
    EXPECT_EQ((std::vector<std::string>{"f0", "f2", "keep"}), qrxtest::ListDir(dir / "out"));
  }
}

// The source fails while blocks of it are already with the write thread. Both a read error and a
// short read have to end in KEL_COPY_READ_ERROR, with the unfinished destination closed and
// deleted by the time the copy returns.
TEST(WriteThread, AReadErrorAbandonsTheFile) {
  FaultGuard guard;
  for (KEL_FaultKind kind : {KEL_FAULT_READ, KEL_FAULT_SHORTREAD}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    const std::string src = dir.WriteFile("src", Pattern(5ull * B, 3));
    dir.WriteFile("out/keep", "");
    Worker w;
    ASSERT_EQ(1, w.io.Start());
    KEL_FileTask task;
    // The third block fails after two were queued.
    KEL_FaultArm(kind, 3, EIO);
    uint32_t error = 0;
    EXPECT_EQ(KEL_COPY_READ_ERROR, w.Copy(src, dir / "out/dst", &task, 0, &error));
    KEL_FaultDisarmAll();
    EXPECT_NE(0u, error);
    // Released: no handle on it, no file of it.
    EXPECT_EQ(0, OpenHandlesUnder(dir / "out"));
    EXPECT_EQ(std::vector<std::string>{"keep"}, qrxtest::ListDir(dir / "out"));
    EXPECT_EQ(1, w.io.Stop());
  }
}

// Queues one file of `blocks` whole blocks straight into the write queue.
void QueueFile(KEL_WriteThread& io, const std::string& dst, int blocks, uint32_t id,
               std::string* content) {
  for (int i = 0; i < blocks; ++i) {
    // A failed ASSERT in this helper returns from the helper only; the calling test goes on with
    // the blocks queued so far.
    KEL_CopyBuffer* buffer = io.GetFreeBuffer(5000);
    ASSERT_NE(nullptr, buffer);
    // Each block gets its own seed, so blocks written in the wrong order change the content. File
    // 0 uses seeds 0, 1, 2 and so on; ids stay apart up to ten blocks.
    const std::string part = Pattern(B, id * 10 + i);
    std::memcpy(buffer->GetDataBuffer(), part.data(), B);
    *content += part;
    buffer->SetCommand(KEL_COPYBUF_WRITE);
    buffer->SetTaskId(id);
    buffer->SetTask(nullptr);
    buffer->SetActiveLength(B);
    // The flags mark where the file begins and ends in the queue; a file of one block carries both
    // on the same buffer. Only the first block names the destination.
    buffer->SetFirstBuffer(i == 0);
    buffer->SetLastBuffer(i == blocks - 1);
    if (i == 0) buffer->SetDestFileName(dst.c_str());
    ASSERT_EQ(1, io.QueueBuffer(buffer));
  }
}

TEST(WriteThread, StopWritesQueuedBlocksInOrderFirst) {
  TempDir dir;
  KEL_WriteThreadVariant variant;
  // Declared before the worker, so it outlives the thread whose callback holds a reference to it.
  std::atomic<uint64_t> processed{0};
  variant.addProcessed = [&](uint64_t bytes) {
    // Slows each block down so that some are still queued when Stop is called; otherwise the test
    // could pass without Stop having anything to finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    processed += bytes;
  };
  KEL_WriteThread io(variant);
  ASSERT_EQ(1, io.Start());
  std::string content;
  QueueFile(io, dir / "dst", 4, 0, &content);
  EXPECT_EQ(1, io.Stop());
  EXPECT_EQ(0, io.IsRunning());
  EXPECT_EQ(4ull * B, processed.load());
  EXPECT_EQ(1u, io.GetStats().filesDone.load());
  // Stop ends the thread but leaves the finished file under its temporary name, so the commit
  // still has to follow.
  ASSERT_EQ(1, io.CommitFile(0));
  EXPECT_EQ(content, ReadFile(dir / "dst"));
}

TEST(WriteThread, ASlowWriteThreadIsReportedOnceAndJoined) {
  TempDir dir;
  ReportCapture reports;
  KEL_WriteThreadVariant variant;
  variant.addProcessed = [](uint64_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  KEL_WriteThread io(variant);
  // Three blocks at 300 ms each keep the thread busy for about 900 ms, far past this limit. Stop
  // has to report that once, keep waiting until the thread has ended and still return 1.
  io.SetExitTimeout(50);
  ASSERT_EQ(1, io.Start());
  std::string content;
  QueueFile(io, dir / "dst", 3, 0, &content);
  EXPECT_EQ(1, io.Stop());
  EXPECT_EQ(0, io.IsRunning());
  int timeouts = 0;
  for (const auto& r : reports.reports())
    if (r.text == "KEL_CopyWorker::Stop: write thread exit timeout !!!" && r.level == 4) ++timeouts;
  EXPECT_EQ(1, timeouts);
  EXPECT_EQ(3u, io.GetStats().fullBlocks.load());
}

TEST(WriteThread, DigestMatchesTheToolAndUnknownCommandsEndTheThread) {
  TempDir dir;
  ReportCapture reports;
  const std::string src = dir.WriteFile("src", Pattern(5ull * B + 1, 5));
  Worker w;
  ASSERT_EQ(1, w.io.Start());
  KEL_Event stop(1, 0);
  ASSERT_EQ(KEL_COPY_DONE, w.io.DigestFile(src.c_str(), 0, &stop));
  const std::string digest = w.io.GetDigest();
  EXPECT_EQ(64u, digest.size());
  // Two independent references: the system's tool guards against an error shared by both of the
  // program's own digest paths.
  EXPECT_EQ(qrxtest::ToolSum("sha256sum", src), digest);
  char own[65];
  ASSERT_EQ(1, KEL_CalcFileSHA256Ex(src.c_str(), own, sizeof(own), 1));
  EXPECT_EQ(std::string(own), digest);
  EXPECT_EQ(0u, w.io.GetStats().fullBlocks.load());  // nothing was written

  // A worker without digests refuses command 1 like any unknown command.
  for (uint32_t command : {7u, 1u}) {
    KEL_WriteThreadVariant variant;
    // Command 7 is refused although digests are accepted, and command 1 only because they are
    // switched off here.
    variant.acceptDigest = command == 7 ? 1 : 0;
    KEL_WriteThread io(variant);
    ASSERT_EQ(1, io.Start());
    KEL_CopyBuffer* buffer = io.GetFreeBuffer(5000);
    ASSERT_NE(nullptr, buffer);
    buffer->SetCommand(command);
    buffer->SetTaskId(1);
    ASSERT_EQ(1, io.QueueBuffer(buffer));
    // The thread has to end by itself on the bad command, so this waits for its event before Stop
    // is called.
    ASSERT_EQ(1, io.GetWriteEndedEvent()->Wait(10000));
    EXPECT_TRUE(reports.Has("KEL_CopyWorker::WriteThreadFunc: unsupported buffer command - " +
                                std::to_string(command),
                            5));
    io.Stop();
    uint32_t code = 1;
    EXPECT_EQ(0, io.IsRunning());
    (void)code;
  }
}

// Every open of file contents, by path (the open hook sees each one).
struct OpenCounter {
  // Static because the hook is a plain function pointer; the counter comes back through context.
  // The lock is there because files may be opened on the test thread and on the write thread.
  static void Hook(void* context, const char* path) {
    auto* self = static_cast<OpenCounter*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->opens[path];
  }
  int Of(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    // A path never opened gets a new entry of zero, so asking for it is harmless and returns 0.
    return opens[path];
  }
  // Adds up opens, not files: one temporary file opened twice counts as 2.
  int Temporary() {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const auto& [path, count] : opens)
      if (path.find("/.qrx") != std::string::npos) n += count;
    return n;
  }
  std::mutex mutex;
  std::map<std::string, int> opens;
};

TEST(WriteThread, EachCopyOpensItsSourceOnceAndReadsItsCopyBackThroughItsDescriptor) {
  FaultGuard guard;
  TempDir dir;
  struct Case {
    const char* what;
    uint64_t size;
    int kernel;
    int verify;
    int sourceOpens;  // the direct handle of a large file read in blocks is one more
    int tempOpens;    // likewise for its copy
  } cases[] = {
      {"small", 1000, 0, 0, 1, 1},
      {"small through the kernel", 1000, 1, 0, 1, 1},
      {"small verified", 1000, 1, 1, 1, 1},
      {"large", 5ull * B + 5, 0, 0, 2, 2},
      {"large through the kernel", 5ull * B + 5, 1, 0, 1, 1},
      {"large verified", 5ull * B + 5, 1, 1, 2, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = Pattern(c.size, static_cast<unsigned>(++n));
    const std::string src = dir.WriteFile("src" + std::to_string(n), content);
    const std::string dst = dir / ("dst" + std::to_string(n));
    Worker w;
    w.io.SetKernelCopy(c.kernel);
    ASSERT_EQ(1, w.io.Start());
    OpenCounter counter;
    // Installed after the source is written and the worker started, so only opens made by the copy
    // and its check are counted.
    KEL_SetFileOpenHook(&OpenCounter::Hook, &counter);
    KEL_Digest digest(KEL_DIGEST_SHA256);
    if (c.verify) digest.Starts();
    KEL_FileTask task;
    // Called directly and not through Worker::Copy, since the copy has to stay uncommitted until
    // it has been read back.
    const KEL_CopyResult r = w.io.CopyFile(src.c_str(), dst.c_str(), &task, 1, &w.stop, 0,
                                           nullptr, c.verify ? &digest : nullptr);
    ASSERT_EQ(KEL_COPY_DONE, r);
    if (c.verify) {
      // Read back through the descriptor the copy was made with.
      char back[65] = "";
      // Small files are hashed on the calling thread's side by HashPending; large ones go through
      // DigestPending, which leaves its result in GetDigest.
      if (c.size < KEL_LARGE_FILE_SIZE) {
        ASSERT_EQ(1, w.io.HashPending(back, sizeof back));
      } else {
        ASSERT_EQ(KEL_COPY_DONE, w.io.DigestPending(2, &w.stop));
        std::strcpy(back, w.io.GetDigest());
      }
      // The hook has to go before the source is hashed for comparison, as that opens the source
      // again and would raise its count.
      KEL_SetFileOpenHook(nullptr, nullptr);
      char own[65] = "";
      ASSERT_EQ(1, KEL_CalcFileSHA256Ex(src.c_str(), own, sizeof own, 1));
      EXPECT_EQ(0, strcasecmp(own, back));
    }
    KEL_SetFileOpenHook(nullptr, nullptr);
    // The verified large copy asks for the kernel path too, yet expects two opens of each file,
    // like the copy in blocks.
    EXPECT_EQ(c.sourceOpens, counter.Of(src));
    EXPECT_EQ(c.tempOpens, counter.Temporary());
    // The copy's metadata comes from the status its last check read.
    EXPECT_EQ(static_cast<uint64_t>(w.io.GetSourceStatus().st_size), c.size);
    ASSERT_EQ(1, w.io.CommitFile(0));
    EXPECT_EQ(content, ReadFile(dst));
    EXPECT_EQ(1, w.io.Stop());
  }
}

}  // namespace
