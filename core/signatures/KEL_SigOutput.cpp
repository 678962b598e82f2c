#include "core/signatures/KEL_SigOutput.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/dir/KEL_FileInfo.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {
constexpr uint32_t kQueueWaitMs = 100;
// Tasks taken from the workers at once (the whole pool at most).
constexpr uint32_t kOutputBatch = 64;
}

KEL_SigOutput::KEL_SigOutput(KEL_SigRunContext* manager) : m_manager(manager) {}

int KEL_SigOutput::Stop() {
  Unlock("KEL_SigOutput::Stop");
  return 1;
}

uint32_t KEL_SigOutput::ThreadFunc() {
  KEL_Event* stop = GetStopEvent();
  if (stop->Wait(0) == KEL_WAIT_SIGNALLED) return 1;
  // Every task waiting is taken at once and sent home together: one
  // hand-off (and at most one wake-up) for many files.
  KEL_FileTask* taken[kOutputBatch];
  auto sendHome = [this](KEL_FileTask** tasks, uint32_t count) {
    // The free queue holds the whole pool: every task fits.
    for (uint32_t at = 0; m_outputQueue && at < count;) {
      const uint32_t stored = m_outputQueue->PutBatch(tasks + at, count - at);
      if (!stored) break;
      at += stored;
    }
  };
  while (stop->Wait(0) == KEL_WAIT_TIMEOUT) {
    const uint32_t got =
        m_inputQueue ? m_inputQueue->GetBatch(taken, kOutputBatch, kQueueWaitMs) : 0;
    for (uint32_t i = 0; i < got; ++i) {
      KEL_FileTask* task = taken[i];
      // Not reached before the stop: neither checked, changed nor missing.
      if (task->GetTaskType() == KEL_FileTaskKind::kSigCut) continue;
      if (task->GetStatus() == 1) {
        if (IsChanged(task)) {
          if (!RecordChange(task)) {
            sendHome(taken, got);
            return 0;
          }
          m_changedFiles.fetch_add(1, std::memory_order_relaxed);
          m_changedSpace.fetch_add(task->GetSize(), std::memory_order_relaxed);
        }
      } else if (m_manager) {
        m_manager->AddErrorFiles(1);
      }
      m_processedFiles.fetch_add(1, std::memory_order_relaxed);
    }
    sendHome(taken, got);
  }
  return 1;
}

int KEL_SigOutput::IsChanged(KEL_FileTask* task) {
  if (task->GetTaskType() == KEL_FileTaskKind::kSigFailed) return 1;
  if (task->GetSize() == 0) {
    // The workers give an empty file they found changed (a link on the way
    // or in its place, content now) a signature.
    if (task->GetSigLength() != 0) return 1;
    // Looked at without following a link: a folder or anything but a file
    // where the empty file was is that file missing; a link there is new
    // content.
    struct stat info {};
    if (!task->StatFile(&info) ||
        (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))) {
      task->SetTaskType(KEL_FileTaskKind::kSigFailed);
      return 1;
    }
    return S_ISLNK(info.st_mode) || info.st_size > 0 ? 1 : 0;
  }
  const uint32_t length = task->GetSigLength();
  if (length != task->GetRefSigLength()) return 1;
  return std::memcmp(task->GetSignature(), task->GetRefSignature(), length) != 0 ? 1 : 0;
}

void KEL_SigOutput::AppendChange(std::unique_ptr<KEL_SigChange> change) {
  change->changeId = m_nextChangeId++;
  m_changes.push_back(std::move(change));
}

int KEL_SigOutput::AddChange(KEL_FileTask* task) {
  std::unique_ptr<KEL_SigChange> change(new (std::nothrow) KEL_SigChange());
  if (!change || !change->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create change object");
    return 0;
  }
  change->fullPath = task->GetFullName();
  change->fileSize = task->GetSize();
  change->changeType = task->GetTaskType() == KEL_FileTaskKind::kSigFailed ? 1 : 0;
  AppendChange(std::move(change));
  if (m_changes.size() >= m_changeLimit) m_changes.pop_front();
  return 1;
}

void KEL_SigOutput::ClearChanges() {
  m_changes.clear();
  m_nextChangeId = 0;
}

const KEL_SigChange* KEL_SigOutput::GetChange(size_t index) const {
  return index < m_changes.size() ? m_changes[index].get() : nullptr;
}

int KEL_SigOutput::SaveChanges(KEL_StringStor* store) const {
  if (!store) return 0;
  if (!store->WriteString("%zu", m_changes.size())) return 0;
  for (const auto& change : m_changes) {
    if (!store->WriteNamedString(change->fullPath.c_str(), "%ld %" PRIu64,
                                 static_cast<long>(change->changeType), change->fileSize)) {
      return 0;
    }
  }
  return 1;
}

int KEL_SigOutput::LoadChanges(KEL_StringStor* store) {
  ClearChanges();
  if (!store) return 0;
  std::string line;
  if (!store->GetNextString(&line)) return 0;
  const unsigned long count = std::strtoul(line.c_str(), nullptr, 10);
  for (unsigned long i = 0; i < count; ++i) {
    if (!store->GetNextString(&line)) return 0;
    std::unique_ptr<KEL_SigChange> change(new (std::nothrow) KEL_SigChange());
    if (!change || !change->IsValid()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create change object");
      return 0;
    }
    // "<type> <size> <path>"; a missing size reads as 0 and no path as empty.
    const char* text = line.c_str();
    size_t pos = 0;
    while (pos < line.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    const size_t typeStart = pos;
    while (pos < line.size() && text[pos] != ' ' && text[pos] != '\t') ++pos;
    change->changeType = static_cast<int32_t>(std::atol(line.substr(typeStart, pos - typeStart).c_str()));
    while (pos < line.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    const size_t sizeStart = pos;
    while (pos < line.size() && text[pos] != ' ' && text[pos] != '\t') ++pos;
    if (pos > sizeStart) {
      change->fileSize = KEL_AtoUint64(line.substr(sizeStart, pos - sizeStart).c_str());
      std::string path;
      if (!KEL_StringStor::ReadName(text, line.size(), pos, &path)) return 0;
      change->fullPath = std::move(path);
    }
    AppendChange(std::move(change));
  }
  return 1;
}
