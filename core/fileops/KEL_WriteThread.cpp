#include "core/fileops/KEL_WriteThread.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/config/libquor.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_BlockFile.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kStep = 100;  // ms of every bounded wait

bool IsSet(KEL_Event* event) { return event && event->GetState() == 1; }

std::atomic<KEL_CopyReadEndHook> g_readEndHook{nullptr};
std::atomic<void*> g_readEndContext{nullptr};

bool IsAllZero(const unsigned char* data, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (data[i]) return false;
  }
  return true;
}

// Writes the pages of `data` that hold anything but zeros (4096-byte pages,
// runs of them in one write) through `write` (position, data, length; 0 on
// failure): zero pages of a sparse source stay holes. *holes counts the
// pages left out.
template <typename Write>
int WriteSparseWith(const Write& write, uint64_t position, const unsigned char* data,
                    uint32_t length, uint64_t* holes) {
  constexpr uint32_t kPage = 4096;
  uint32_t at = 0;
  while (at < length) {
    uint32_t page = std::min(kPage, length - at);
    if (IsAllZero(data + at, page)) {
      ++*holes;
      at += page;
      continue;
    }
    uint32_t end = at + page;
    while (end < length) {
      page = std::min(kPage, length - end);
      if (IsAllZero(data + end, page)) break;
      end += page;
    }
    if (!write(position + at, data + at, end - at)) return 0;
    at = end;
  }
  return 1;
}

int WriteSparse(KEL_BlockFile* out, uint64_t position, const unsigned char* data,
                uint32_t length, uint64_t* holes) {
  return WriteSparseWith(
      [out](uint64_t at, const unsigned char* bytes, uint32_t n) {
        return out->WriteAt(at, bytes, n);
      },
      position, data, length, holes);
}

// Writes all `length` bytes at `at` through the descriptor `fd`. 0 with the
// last error set on failure.
int WriteAllAt(int fd, uint64_t at, const unsigned char* data, uint32_t length) {
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      KEL_SetLastErrorFromErrno(n < 0 ? errno : ENOSPC);
      return 0;
    }
    at += static_cast<uint64_t>(n);
    data += n;
    length -= static_cast<uint32_t>(n);
  }
  return 1;
}

// 1 when the status is a regular file with fewer blocks than its length
// needs: it has holes.
bool HasHoles(const struct stat& st) {
  return S_ISREG(st.st_mode) &&
         static_cast<uint64_t>(st.st_blocks) * 512 < static_cast<uint64_t>(st.st_size);
}

// The state of the open source as its open read it, or an identity of
// zeros when there is none.
KEL_FileIdentity OpenedIdentity(const KEL_BlockFile& in) {
  KEL_FileIdentity id;
  if (const struct stat* st = in.GetOpenStatus()) KEL_FileIdentityOf(*st, &id);
  return id;
}

// A regular file whose status says it is empty: read until the end of
// file instead of by its size.
bool ReadsToEnd(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_size == 0;
}

}  // namespace

void KEL_SetCopyReadEndHook(KEL_CopyReadEndHook hook, void* context) {
  g_readEndContext.store(context);
  g_readEndHook.store(hook);
}

int KEL_WriteThread::CheckSourceUnchanged(int fd, const char* source,
                                          const KEL_FileIdentity& opened, uint64_t bytes,
                                          KEL_FileTask* task) {
  if (KEL_CopyReadEndHook hook = g_readEndHook.load()) hook(g_readEndContext.load(), source);
  KEL_FileIdentity now;
  // A file that grew, shrank or was written to while it was read is not
  // what the copy holds: the copy fails rather than pass for complete.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    m_sourceChanged = 1;
    return 0;
  }
  KEL_FileIdentityOf(st, &now);
  if (!KEL_SameScannedFile(opened, now) || now.size != bytes) {
    m_sourceChanged = 1;
    return 0;
  }
  m_sourceStatus = st;
  // The access time the source had before this copy read it (the read
  // itself may have moved it): the one a kept time means.
  m_sourceStatus.st_atim = m_sourceOpenAtime;
  m_sourceIdentity = now;
  if (task) task->SetScanIdentity(now);
  return 1;
}

KEL_WriteThread::KEL_WriteThread(KEL_WriteThreadVariant variant)
    : m_variant(std::move(variant)),
      m_digest(std::make_unique<KEL_Digest>(KEL_DIGEST_SHA256)),
      m_temp(std::make_unique<KEL_TempDestFile>()),
      m_smallTemp(std::make_unique<KEL_TempDestFile>()) {
  if (!m_variant.owner) m_variant.owner = "KEL_CopyWorker";
  m_embedded = std::make_unique<KEL_CopyBuffer>(KEL_COPY_BUFFER_LENGTH);
  if (!m_embedded->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_CopyBuffer");
    return;
  }
  if (!m_writeQueue.IsValid() || !m_freeQueue.IsValid() || !m_writeDone.IsValid() ||
      !m_writeError.IsValid() || !m_writeEnded.IsValid() || !m_abandoned.IsValid())
    return;
  for (auto& buffer : m_buffers) {
    buffer = std::make_unique<KEL_CopyBuffer>(KEL_COPY_BUFFER_LENGTH);
    if (!buffer->IsValid()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_CopyBuffer");
      return;
    }
    m_freeQueue.PutData(buffer.get());
  }
  m_valid = 1;
}

KEL_WriteThread::~KEL_WriteThread() {
  if (IsRunning()) Stop();
  // The buffers are owned here wherever they wait; empty the queues without
  // waiting so that no pointer outlives them.
  KEL_CopyBuffer* buffer = nullptr;
  while (m_writeQueue.GetData(&buffer, 0)) {}
  while (m_freeQueue.GetData(&buffer, 0)) {}
  HoldSource(-1);
}

void KEL_WriteThread::HoldSource(int fd) {
  if (m_heldSource >= 0) ::close(m_heldSource);
  m_heldSource = fd;
}

int KEL_WriteThread::IsRunning() { return m_thread && m_thread->IsRunning(); }

int KEL_WriteThread::Start() {
  if (!m_valid || IsRunning()) return 0;
  m_writeEnded.Reset();
  m_thread = std::make_unique<KEL_Thread>(&KEL_WriteThread::ThreadEntry, this);
  if (!m_thread->IsValid() || !m_thread->Start()) {
    m_thread.reset();
    m_writeEnded.Set();
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start write thread");
    return 0;
  }
  return 1;
}

int KEL_WriteThread::Stop() {
  if (!m_thread) return 0;
  const uint64_t start = KEL_GetTickCount64();
  bool reported = false;
  auto noteWait = [&]() {
    if (!reported && KEL_GetTickCount64() - start >= m_exitTimeout) {
      reported = true;
      KEL_REPORT(KEL_LEVEL_WARNING, "%s::Stop: write thread exit timeout !!!", m_variant.owner);
    }
  };
  // The end command goes behind every block still waiting. A thread that
  // already ended (an unsupported command) takes none.
  KEL_CopyBuffer* buffer = nullptr;
  while (m_thread->IsRunning() && !(buffer = GetFreeBuffer(kStep))) noteWait();
  if (buffer) {
    buffer->SetTaskId(KEL_COPYBUF_NO_TASK);
    buffer->SetCommand(KEL_COPYBUF_END);
    buffer->SetFirstBuffer(0);
    buffer->SetLastBuffer(0);
    if (!QueueBuffer(buffer)) ReturnFreeBuffer(buffer);
  }
  // Linux cannot end a thread by force: wait in steps until it ends.
  while (m_thread->Wait(kStep) != KEL_WAIT_SIGNALLED) noteWait();
  m_thread.reset();
  m_writeEnded.Set();
  return 1;
}

KEL_CopyBuffer* KEL_WriteThread::GetFreeBuffer(uint32_t ms) {
  KEL_CopyBuffer* buffer = nullptr;
  return m_freeQueue.GetData(&buffer, ms) ? buffer : nullptr;
}

int KEL_WriteThread::QueueBuffer(KEL_CopyBuffer* buffer) { return m_writeQueue.PutData(buffer); }

void KEL_WriteThread::ReturnFreeBuffer(KEL_CopyBuffer* buffer) {
  if (buffer) m_freeQueue.PutData(buffer);
}

void KEL_WriteThread::BeginFile() {
  m_writeDone.Reset();
  m_writeError.Reset();
}

void KEL_WriteThread::BeginVerify() { m_writeDone.Reset(); }

uint32_t KEL_WriteThread::ThreadEntry(void* self) {
  return static_cast<KEL_WriteThread*>(self)->WriteThreadFunc();
}

void KEL_WriteThread::WriteJobClose(int remove) {
  const bool open = m_dest != nullptr;
  if (m_dest) {
    m_dest->Close();
    m_dest.reset();
  }
  if (remove && open) {
    std::lock_guard<std::mutex> lock(m_tempMutex);
    m_temp->Abort();
  }
}

void KEL_WriteThread::ReportFailedFile(KEL_CopyBuffer* buffer, const char* destName,
                                       const char* message, uint32_t code) {
  if (m_variant.reportFailure) {
    m_variant.reportFailure(buffer, destName, message, code);
  } else if (KEL_FileTask* task = buffer->GetTask()) {
    // The code goes in first: the description is made from it.
    task->SetStatusCode(code);
    char text[256];
    KEL_QuorGetErrorDescr(code, text, sizeof(text));
    task->SetErrorDescription("%s (%s)", message, text);
    task->SetErrorObjectName(destName);
    task->SetDestError(1);
  }
}

void KEL_WriteThread::FailFile(KEL_CopyBuffer* buffer, const char* message, uint32_t code) {
  // Only the first block carries the name; the thread keeps it.
  ReportFailedFile(buffer, m_destName.c_str(), message, code);
  // The final name was never written: only the temporary file goes.
  if (m_dest) {
    m_dest->Close();
    m_dest.reset();
  }
  {
    std::lock_guard<std::mutex> lock(m_tempMutex);
    m_temp->Abort();
  }
  m_failedId = buffer->GetTaskId();
  m_writeError.Set();
}

void KEL_WriteThread::HandleWrite(KEL_CopyBuffer* buffer) {
  if (buffer->IsFirstBuffer()) {
    WriteJobClose(1);  // a file left unfinished before this one
    m_failedId = KEL_COPYBUF_NO_TASK;
    m_position = 0;
    m_currentId = buffer->GetTaskId();
    m_destName = buffer->GetDestFileName();
    uint32_t code = 0;
    {
      std::lock_guard<std::mutex> lock(m_tempMutex);
      if (CreatePending(m_temp.get(), buffer->GetDestFileName(), &code)) {
        // Written through the descriptor the temporary file was created
        // with (its own handle, closed and checked at the last block); only
        // the direct handle for whole blocks is another open, kept only
        // while it holds that same file.
        m_dest = std::make_unique<KEL_BlockFile>();
        if (!m_dest->Adopt(::fcntl(m_temp->GetFd(), F_DUPFD_CLOEXEC, 0))) {
          code = KEL_GetLastError();
          m_dest.reset();
          m_temp->Abort();
        } else if (DirectMode()) {
          // Reopened through the descriptor held, never by the name.
          const std::string held = "/proc/self/fd/" + std::to_string(m_temp->GetFd());
          m_dest->AddDirect(AT_FDCWD, held.c_str(), m_temp->GetTempPath());
        }
      }
    }
    if (!m_dest) {
      FailFile(buffer, "Cannot Create File", code ? code : KEL_GetLastError());
      return;
    }
  }
  if (!m_dest) {
    // Blocks of a file whose first block never came: nothing to write to.
    FailFile(buffer, "Cannot Write File", KEL_MapErrno(EBADF));
    return;
  }
  const uint32_t length = buffer->GetActiveLength();
  const bool whole = length == buffer->GetBufferLength();
  const bool direct = whole && m_dest->IsDirect() &&
                      m_dest->IsAlignedBlock(m_position, buffer->GetDataBuffer(), length);
  uint32_t written = 0;
  if (m_sparseSource.load() && length > 0) {
    // Holes of the source stay holes; the length is set at the end.
    uint64_t holes = 0;
    if (!WriteSparse(m_dest.get(), m_position,
                     static_cast<const unsigned char*>(buffer->GetDataBuffer()), length, &holes)) {
      FailFile(buffer, "Cannot Write File", KEL_GetLastError());
      return;
    }
    written = length;
    m_stats.holeBlocks.fetch_add(holes);
  } else if (!m_dest->WriteAt(m_position, buffer->GetDataBuffer(), length, &written)) {
    const uint32_t code = KEL_GetLastError();
    FailFile(buffer, "Cannot Write File", code);
    return;
  }
  m_position += written;
  (whole ? m_stats.fullBlocks : m_stats.shortBlocks).fetch_add(1);
  if (direct && m_dest->IsDirect()) m_stats.directBlocks.fetch_add(1);
  if (m_variant.addProcessed) m_variant.addProcessed(length);
  if (buffer->IsLastBuffer()) {
    m_stats.lastBlocks.fetch_add(1);
    if (m_sparseSource.load() && !m_dest->SetLength(m_position)) {
      FailFile(buffer, "Cannot Write File", KEL_GetLastError());
      return;
    }
    const int closed = m_dest->Close();
    const uint32_t code = KEL_GetLastError();
    m_dest.reset();
    m_position = 0;
    if (!closed) {
      FailFile(buffer, "Cannot Write File", code);
      return;
    }
    m_stats.filesDone.fetch_add(1);
    m_writeDone.Set();
  }
}

void KEL_WriteThread::HandleDigest(KEL_CopyBuffer* buffer) {
  if (buffer->IsFirstBuffer()) {
    m_failedId = KEL_COPYBUF_NO_TASK;
    m_currentId = buffer->GetTaskId();
    m_digest->Starts();
  }
  m_digest->Update(buffer->GetDataBuffer(), buffer->GetActiveLength());
  if (buffer->IsLastBuffer()) {
    unsigned char bytes[KEL_DIGEST_MAX_LENGTH];
    uint32_t size = 0;
    if (m_digest->Finish(bytes, &size))
      KEL_Digest::ToHex(bytes, size, m_digestText, sizeof(m_digestText));
    else
      m_digestText[0] = 0;
    m_writeDone.Set();
  }
}

uint32_t KEL_WriteThread::WriteThreadFunc() {
  for (;;) {
    KEL_CopyBuffer* buffer = nullptr;
    if (!m_writeQueue.GetData(&buffer, kStep)) continue;
    const uint32_t command = buffer->GetCommand();
    if (command == KEL_COPYBUF_ABANDON) {
      if (buffer->GetTaskId() == m_currentId) WriteJobClose(1);
      {
        std::lock_guard<std::mutex> lock(m_tempMutex);
        if (buffer->GetTaskId() == m_currentId) m_temp->Abort();
      }
      m_failedId = KEL_COPYBUF_NO_TASK;
      ReturnFreeBuffer(buffer);
      m_abandoned.Set();
      continue;
    }
    // The remaining blocks of a failed file are dropped (never the end).
    if (command != KEL_COPYBUF_END && buffer->GetTaskId() == m_failedId) {
      ReturnFreeBuffer(buffer);
      continue;
    }
    if (command == KEL_COPYBUF_WRITE) {
      HandleWrite(buffer);
      ReturnFreeBuffer(buffer);
    } else if (command == KEL_COPYBUF_DIGEST && m_variant.acceptDigest) {
      HandleDigest(buffer);
      ReturnFreeBuffer(buffer);
    } else if (command == KEL_COPYBUF_END) {
      WriteJobClose(m_variant.deleteUnfinishedAtEnd);
      ReturnFreeBuffer(buffer);
      m_writeEnded.Set();
      return 1;
    } else {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s::WriteThreadFunc: unsupported buffer command - %ld",
                 m_variant.owner, static_cast<long>(command));
      WriteJobClose(1);
      ReturnFreeBuffer(buffer);
      m_writeEnded.Set();
      return 0;
    }
  }
}

int KEL_WriteThread::AbandonFile(uint32_t taskId) {
  if (!IsRunning()) return 0;
  KEL_CopyBuffer* buffer = nullptr;
  while (!(buffer = GetFreeBuffer(kStep)))
    if (!IsRunning()) return 0;
  buffer->SetCommand(KEL_COPYBUF_ABANDON);
  buffer->SetTaskId(taskId);
  buffer->SetFirstBuffer(0);
  buffer->SetLastBuffer(0);
  buffer->SetActiveLength(0);
  if (!QueueBuffer(buffer)) {
    ReturnFreeBuffer(buffer);
    return 0;
  }
  // The write thread handles every command in order and never blocks on
  // anything but its queue, so this ends; the steps notice a thread that
  // ended on an unsupported command instead.
  while (m_abandoned.Wait(kStep) != KEL_WAIT_SIGNALLED)
    if (!IsRunning()) return 0;
  return 1;
}

int KEL_WriteThread::WaitWriteDone(KEL_Event* stop) {
  for (;;) {
    if (m_writeDone.Wait(kStep) == KEL_WAIT_SIGNALLED) return 1;
    if (IsSet(&m_writeError) || IsSet(stop) || !IsRunning()) return 0;
  }
}

KEL_CopyResult KEL_WriteThread::ReadLarge(KEL_BlockFile& in, const char* source, const char* dest,
                                          KEL_FileTask* task, uint32_t taskId, uint32_t command,
                                          KEL_Event* stop, uint32_t blockDelay, uint32_t* error,
                                          KEL_Digest* sourceDigest) {
  const struct stat* status = in.GetOpenStatus();
  if (!status) {
    if (error) *error = KEL_MapErrno(EBADF);
    return KEL_COPY_SOURCE_ERROR;
  }
  uint64_t remaining = static_cast<uint64_t>(status->st_size);
  const KEL_FileIdentity opened = OpenedIdentity(in);
  // Every block of this file is queued after this store.
  m_sparseSource.store(command == KEL_COPYBUF_WRITE && HasHoles(*status) ? 1 : 0);
  if (command == KEL_COPYBUF_DIGEST) {
    BeginVerify();
    // Digest blocks cannot fail on the write side: a set write-error belongs
    // to an earlier file.
    m_writeError.Reset();
  } else {
    BeginFile();
  }
  uint64_t position = 0;
  bool first = true;
  auto abandon = [&](KEL_CopyResult result, uint32_t why) {
    in.Close();
    // A file of which nothing was queued has nothing to take back.
    if (!first) AbandonFile(taskId);
    if (error) *error = why;
    return result;
  };
  // An empty file still needs its one (empty) block to be created.
  while (remaining > 0 || first) {
    KEL_CopyBuffer* buffer = GetFreeBuffer(kStep);
    if (!buffer) {
      if (IsSet(stop)) return abandon(KEL_COPY_STOPPED, KEL_MapErrno(ECANCELED));
      if (IsSet(&m_writeError)) return abandon(KEL_COPY_DEST_ERROR, task ? task->GetStatusCode() : 0);
      if (!IsRunning()) return abandon(KEL_COPY_FAILED, 0);
      continue;
    }
    const uint32_t length = static_cast<uint32_t>(
        remaining < buffer->GetBufferLength() ? remaining : buffer->GetBufferLength());
    buffer->SetTaskId(taskId);
    buffer->SetTask(task);
    buffer->SetCommand(command);
    uint32_t count = 0;
    const int read = in.ReadAt(position, buffer->GetDataBuffer(), length, &count);
    if (!read || count != length) {
      // A file that ends before its length is as unreadable as a failed read.
      const uint32_t why = read ? KEL_ERROR_END_OF_FILE : KEL_GetLastError();
      ReturnFreeBuffer(buffer);
      return abandon(KEL_COPY_READ_ERROR, why);
    }
    if (sourceDigest) sourceDigest->Update(buffer->GetDataBuffer(), count);
    buffer->SetFirstBuffer(first ? 1 : 0);
    if (first) buffer->SetDestFileName(dest ? dest : "");
    position += length;
    remaining -= length;
    buffer->SetLastBuffer(remaining == 0 ? 1 : 0);
    buffer->SetActiveLength(count);
    if (!QueueBuffer(buffer)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s::DoDbCopy: WriteQueue Push Error", m_variant.owner);
      ReturnFreeBuffer(buffer);
      return abandon(KEL_COPY_FAILED, 0);
    }
    first = false;
    if (stop && blockDelay && stop->Wait(blockDelay) == KEL_WAIT_SIGNALLED)
      return abandon(KEL_COPY_STOPPED, KEL_MapErrno(ECANCELED));
    if (IsSet(stop)) return abandon(KEL_COPY_STOPPED, KEL_MapErrno(ECANCELED));
    if (IsSet(&m_writeError)) return abandon(KEL_COPY_DEST_ERROR, task ? task->GetStatusCode() : 0);
  }
  if (command == KEL_COPYBUF_WRITE &&
      !CheckSourceUnchanged(in.GetDescriptor(), source, opened, position, task)) {
    return abandon(KEL_COPY_READ_ERROR, KEL_ERROR_SOURCE_CHANGED);
  }
  // The copy's source stays open for its metadata.
  const int held = command == KEL_COPYBUF_WRITE ? in.Release() : -1;
  in.Close();
  if (!WaitWriteDone(stop)) {
    if (held >= 0) ::close(held);
    if (IsSet(&m_writeError)) return abandon(KEL_COPY_DEST_ERROR, task ? task->GetStatusCode() : 0);
    return abandon(IsSet(stop) ? KEL_COPY_STOPPED : KEL_COPY_FAILED, KEL_MapErrno(ECANCELED));
  }
  if (held >= 0) HoldSource(held);
  if (error) *error = 0;
  return KEL_COPY_DONE;
}

KEL_CopyResult KEL_WriteThread::CopySmall(KEL_BlockFile& in, const char* source,
                                          const char* dest, KEL_FileTask* task, uint32_t taskId,
                                          KEL_Event* stop, uint32_t* error,
                                          KEL_Digest* sourceDigest) {
  uint32_t code = 0;
  const struct stat& status = *in.GetOpenStatus();
  uint64_t remaining = static_cast<uint64_t>(status.st_size);
  const KEL_FileIdentity opened = OpenedIdentity(in);
  const bool sparse = HasHoles(status);
  KEL_CopyBuffer* buffer = m_embedded.get();
  buffer->SetTaskId(taskId);
  buffer->SetTask(task);
  buffer->SetDestFileName(dest ? dest : "");
  auto failDest = [&](const char* message, uint32_t why) {
    m_smallTemp->Abort();
    m_pendingSmall = 0;
    ReportFailedFile(buffer, buffer->GetDestFileName(), message, why);
    if (error) *error = why;
    return KEL_COPY_DEST_ERROR;
  };
  auto abandon = [&](KEL_CopyResult result, uint32_t why) {
    m_smallTemp->Abort();
    if (error) *error = why;
    return result;
  };
  if (!CreatePending(m_smallTemp.get(), dest, &code)) return failDest("Cannot Create File", code);
  // Written through the descriptor the temporary file was created with.
  const int outFd = m_smallTemp->GetFd();
  auto writeAt = [outFd](uint64_t at, const unsigned char* data, uint32_t length) {
    if (int injected = KEL_FaultHit(KEL_FAULT_WRITE)) {
      KEL_SetLastErrorFromErrno(injected);
      return 0;
    }
    return WriteAllAt(outFd, at, data, length);
  };
  uint64_t position = 0;
  // A file whose status reads 0 bytes may hold some all the same (the
  // kernel's settings files): it is read to its end.
  const bool toEnd = ReadsToEnd(status);
  while (remaining > 0 || toEnd) {
    if (IsSet(stop)) return abandon(KEL_COPY_STOPPED, KEL_MapErrno(ECANCELED));
    const uint32_t length = static_cast<uint32_t>(
        remaining < buffer->GetBufferLength() && !toEnd ? remaining : buffer->GetBufferLength());
    uint32_t count = 0;
    const int read = in.ReadAt(position, buffer->GetDataBuffer(), length, &count);
    if (!read || (count != length && !toEnd))
      return abandon(KEL_COPY_READ_ERROR, read ? KEL_ERROR_END_OF_FILE : KEL_GetLastError());
    if (count == 0) break;
    if (sourceDigest) sourceDigest->Update(buffer->GetDataBuffer(), count);
    const auto* data = static_cast<const unsigned char*>(buffer->GetDataBuffer());
    uint64_t holes = 0;
    const int wrote = sparse ? WriteSparseWith(writeAt, position, data, count, &holes)
                             : writeAt(position, data, count);
    if (!wrote) return failDest("Cannot Write File", KEL_GetLastError());
    m_stats.holeBlocks.fetch_add(holes);
    if (m_variant.addProcessed) m_variant.addProcessed(count);
    position += count;
    if (!toEnd) remaining -= count;
  }
  // Such a file still reads 0 bytes long when it is unchanged.
  if (!CheckSourceUnchanged(in.GetDescriptor(), source, opened, toEnd ? 0 : position, task))
    return abandon(KEL_COPY_READ_ERROR, KEL_ERROR_SOURCE_CHANGED);
  if (sparse && ::ftruncate(outFd, static_cast<off_t>(position)) != 0)
    return failDest("Cannot Write File", KEL_SetLastErrorFromErrno(errno));
  HoldSource(in.Release());
  m_pendingSmall = 1;
  if (error) *error = 0;
  return KEL_COPY_DONE;
}

KEL_CopyResult KEL_WriteThread::CopyFile(const char* source, const char* dest, KEL_FileTask* task,
                                         uint32_t taskId, KEL_Event* stop, uint32_t blockDelay,
                                         uint32_t* error, KEL_Digest* sourceDigest) {
  if (!m_valid || !source || !dest) {
    if (error) *error = KEL_MapErrno(EINVAL);
    return KEL_COPY_FAILED;
  }
  DiscardFile();  // a previous file neither committed nor discarded
  m_sourceChanged = 0;
  // SetSourceAt holds for this one copy.
  struct ForgetSourceAt {
    KEL_WriteThread* self;
    ~ForgetSourceAt() {
      self->m_sourceDir = -1;
      self->m_sourceName.clear();
      self->m_destDir.store(-1);
    }
  } forget{this};
  HoldSource(-1);
  uint32_t code = 0;
  // The source is opened once (its status read with the open) and every
  // path reads through that handle; only a large file adds a direct one.
  KEL_BlockFile in(SourceDir(), SourceName(source), source, KEL_COPY_READ_MODE, &code, 1);
  if (!in.IsValid()) {
    if (error) *error = code ? code : KEL_GetLastError();
    return KEL_COPY_SOURCE_ERROR;
  }
  const struct stat& st = *in.GetOpenStatus();
  m_sourceOpenAtime = st.st_atim;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // The copy starts no wider than its source (the write thread reads
  // this when it creates a large file's destination).
  m_sourceMode.store(static_cast<int>(st.st_mode & 0777));
  if (m_kernelCopy && !sourceDigest && !KEL_FaultAnyArmed() && !ReadsToEnd(st))
    return CopyKernel(&in, st, source, dest, task, taskId, stop, blockDelay, error);
  if (size < KEL_LARGE_FILE_SIZE)
    return CopySmall(in, source, dest, task, taskId, stop, error, sourceDigest);
  if (!IsRunning()) {
    if (error) *error = KEL_MapErrno(EINVAL);
    return KEL_COPY_FAILED;
  }
  if (DirectMode()) in.AddDirect(SourceDir(), SourceName(source), source);
  return ReadLarge(in, source, dest, task, taskId, KEL_COPYBUF_WRITE, stop, blockDelay, error,
                   sourceDigest);
}

KEL_CopyResult KEL_WriteThread::CopyKernel(KEL_BlockFile* source, const struct stat& status,
                                           const char* sourcePath, const char* dest,
                                           KEL_FileTask* task, uint32_t taskId, KEL_Event* stop,
                                           uint32_t blockDelay, uint32_t* error) {
  uint32_t code = 0;
  KEL_BlockFile& in = *source;
  const int inFd = in.GetDescriptor();
  KEL_FileIdentity opened;
  KEL_FileIdentityOf(status, &opened);
  const bool sparse = S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_blocks) * 512 <
                                                     static_cast<uint64_t>(status.st_size);
  KEL_CopyBuffer* buffer = m_embedded.get();
  buffer->SetTaskId(taskId);
  buffer->SetTask(task);
  buffer->SetDestFileName(dest ? dest : "");
  auto failDest = [&](const char* message, uint32_t why) {
    m_smallTemp->Abort();
    m_pendingSmall = 0;
    ReportFailedFile(buffer, buffer->GetDestFileName(), message, why);
    if (error) *error = why;
    return KEL_COPY_DEST_ERROR;
  };
  if (!CreatePending(m_smallTemp.get(), dest, &code)) return failDest("Cannot Create File", code);
  // Written through the descriptor Create opened: no second open by name.
  const int outFd = m_smallTemp->GetFd();
  auto writeAt = [outFd](uint64_t at, const char* data, uint32_t length) {
    return WriteAllAt(outFd, at, reinterpret_cast<const unsigned char*>(data), length);
  };
  auto abandon = [&](KEL_CopyResult result, uint32_t why) {
    m_smallTemp->Abort();
    if (error) *error = why;
    return result;
  };

  const uint64_t size = opened.size;
  uint64_t position = 0;  // every byte below it is copied or a hole
  bool kernel = true;
  // A run slowed down between blocks keeps the blocks' size.
  const uint64_t kChunk = blockDelay ? KEL_COPY_BUFFER_LENGTH : (64ull << 20);
  while (position < size) {
    if (IsSet(stop)) return abandon(KEL_COPY_STOPPED, KEL_MapErrno(ECANCELED));
    uint64_t start = position;
    uint64_t end = size;
    if (sparse) {
      const off_t data = ::lseek(inFd, static_cast<off_t>(position), SEEK_DATA);
      if (data < 0) {
        if (errno == ENXIO) break;  // only a hole is left
        return abandon(KEL_COPY_READ_ERROR, KEL_MapErrno(errno));
      }
      const off_t hole = ::lseek(inFd, data, SEEK_HOLE);
      start = static_cast<uint64_t>(data);
      end = hole < 0 ? size : std::min<uint64_t>(static_cast<uint64_t>(hole), size);
      if (start >= size) break;
    }
    position = start;
    while (position < end) {
      if (IsSet(stop)) return abandon(KEL_COPY_STOPPED, KEL_MapErrno(ECANCELED));
      const uint64_t want = std::min<uint64_t>(end - position, kChunk);
      ssize_t n = -1;
      if (kernel) {
        loff_t inOff = static_cast<loff_t>(position);
        loff_t outOff = static_cast<loff_t>(position);
        n = ::copy_file_range(inFd, &inOff, outFd, &outOff, static_cast<size_t>(want), 0);
        if (n < 0) {
          if (errno == EINTR) continue;
          if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
              errno == EBADF || errno == EPERM) {
            kernel = false;  // these file systems want the bytes through user space
            continue;
          }
          if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO) {
            return failDest("Cannot Write File", KEL_MapErrno(errno));
          }
          return abandon(KEL_COPY_READ_ERROR, KEL_MapErrno(errno));
        }
      } else {
        const uint32_t length =
            static_cast<uint32_t>(std::min<uint64_t>(want, buffer->GetBufferLength()));
        uint32_t count = 0;
        if (!in.ReadAt(position, buffer->GetDataBuffer(), length, &count))
          return abandon(KEL_COPY_READ_ERROR, KEL_GetLastError());
        if (count > 0 &&
            !writeAt(position, reinterpret_cast<const char*>(buffer->GetDataBuffer()), count))
          return failDest("Cannot Write File", KEL_GetLastError());
        n = static_cast<ssize_t>(count);
      }
      if (n == 0) {
        // The source ended before its length.
        return abandon(KEL_COPY_READ_ERROR, KEL_ERROR_END_OF_FILE);
      }
      position += static_cast<uint64_t>(n);
      if (m_variant.addProcessed) m_variant.addProcessed(static_cast<uint64_t>(n));
      if (stop && blockDelay && stop->Wait(blockDelay) == KEL_WAIT_SIGNALLED)
        return abandon(KEL_COPY_STOPPED, KEL_MapErrno(ECANCELED));
    }
  }
  if (!CheckSourceUnchanged(inFd, sourcePath, opened, size, task))
    return abandon(KEL_COPY_READ_ERROR, KEL_ERROR_SOURCE_CHANGED);
  if (sparse && ::ftruncate(outFd, static_cast<off_t>(size)) != 0)
    return failDest("Cannot Write File", KEL_SetLastErrorFromErrno(errno));
  HoldSource(in.Release());
  m_stats.kernelFiles.fetch_add(1);
  m_pendingSmall = 1;
  if (error) *error = 0;
  return KEL_COPY_DONE;
}

void KEL_WriteThread::SetSourceAt(int dirFd, const char* name) {
  m_sourceDir = dirFd;
  m_sourceName = name ? name : "";
}

void KEL_WriteThread::SetDestAt(int dirFd) { m_destDir.store(dirFd); }

int KEL_WriteThread::CreatePending(KEL_TempDestFile* temp, const char* dest, uint32_t* code) {
  if (int injected = KEL_FaultHit(KEL_FAULT_OPEN)) {
    *code = KEL_SetLastErrorFromErrno(injected);
    return 0;
  }
  const int dirFd = m_destDir.load();
  if (dirFd < 0 && m_variant.requireDestAt) {
    *code = KEL_SetLastErrorFromErrno(EBADF);
    return 0;
  }
  return dirFd >= 0 ? temp->CreateIn(dirFd, dest, m_replacedMode, code, m_sourceMode.load())
                    : temp->Create(dest, m_replacedMode, code, m_sourceMode.load());
}

int KEL_WriteThread::SourceDir() const { return m_sourceDir >= 0 ? m_sourceDir : AT_FDCWD; }

const char* KEL_WriteThread::SourceName(const char* source) const {
  return m_sourceDir >= 0 ? m_sourceName.c_str() : source;
}

KEL_CopyResult KEL_WriteThread::DigestFile(const char* path, uint32_t taskId, KEL_Event* stop,
                                           uint32_t* error) {
  m_sourceDir = -1;  // a digest reads by name
  m_sourceName.clear();
  if (!m_valid || !path || !IsRunning()) {
    if (error) *error = KEL_MapErrno(EINVAL);
    return KEL_COPY_FAILED;
  }
  uint32_t code = 0;
  KEL_BlockFile in(path, KEL_COPY_READ_MODE | DirectMode(), &code, 1);
  if (!in.IsValid()) {
    if (error) *error = code;
    return KEL_COPY_SOURCE_ERROR;
  }
  return ReadLarge(in, path, nullptr, nullptr, taskId, KEL_COPYBUF_DIGEST, stop, 0, error,
                   nullptr);
}

KEL_CopyResult KEL_WriteThread::DigestPending(uint32_t taskId, KEL_Event* stop, uint32_t* error) {
  m_sourceDir = -1;
  m_sourceName.clear();
  const int pending = GetPendingFd();
  if (!m_valid || pending < 0 || !IsRunning()) {
    if (error) *error = KEL_MapErrno(EINVAL);
    return KEL_COPY_FAILED;
  }
  KEL_BlockFile in;
  if (!in.Adopt(::fcntl(pending, F_DUPFD_CLOEXEC, 0))) {
    if (error) *error = KEL_GetLastError();
    return KEL_COPY_SOURCE_ERROR;
  }
  return ReadLarge(in, GetPendingTempPath(), nullptr, nullptr, taskId, KEL_COPYBUF_DIGEST, stop, 0,
                   error, nullptr);
}

int KEL_WriteThread::HashPending(char* text, size_t length) {
  const int fd = GetPendingFd();
  if (fd < 0 || !text || length < 65) return 0;
  KEL_Digest digest(KEL_DIGEST_SHA256);
  if (!digest.Starts()) return 0;
  KEL_CopyBuffer* buffer = m_embedded.get();
  uint64_t position = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer->GetDataBuffer(), buffer->GetBufferLength(),
                              static_cast<off_t>(position));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (n == 0) break;
    digest.Update(buffer->GetDataBuffer(), static_cast<size_t>(n));
    position += static_cast<uint64_t>(n);
  }
  unsigned char bytes[KEL_DIGEST_MAX_LENGTH];
  uint32_t size = 0;
  if (!digest.Finish(bytes, &size)) return 0;
  KEL_Digest::ToHex(bytes, size, text, length);
  return 1;
}

const char* KEL_WriteThread::GetPendingTempPath() {
  if (m_pendingSmall) return m_smallTemp->GetTempPath();
  std::lock_guard<std::mutex> lock(m_tempMutex);
  return m_temp->IsPending() ? m_temp->GetTempPath() : nullptr;
}

int KEL_WriteThread::GetPendingFd() {
  if (m_pendingSmall) return m_smallTemp->GetFd();
  std::lock_guard<std::mutex> lock(m_tempMutex);
  return m_temp->IsPending() ? m_temp->GetFd() : -1;
}

int KEL_WriteThread::CommitFile(int replace, uint32_t* error, const char* finalName) {
  HoldSource(-1);
  // A refused commit leaves the file pending: the caller may discard it.
  if (m_pendingSmall) {
    const int ok = finalName ? m_smallTemp->CommitAs(finalName, replace, error)
                             : m_smallTemp->Commit(replace, error);
    if (ok) m_pendingSmall = 0;
    return ok;
  }
  std::lock_guard<std::mutex> lock(m_tempMutex);
  return finalName ? m_temp->CommitAs(finalName, replace, error) : m_temp->Commit(replace, error);
}

void KEL_WriteThread::DiscardFile() {
  HoldSource(-1);
  m_pendingSmall = 0;
  m_smallTemp->Abort();
  std::lock_guard<std::mutex> lock(m_tempMutex);
  m_temp->Abort();
}
