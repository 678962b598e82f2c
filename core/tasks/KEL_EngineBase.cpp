/*
 * Runs an engine from start to final status and serves its speed settings and status rows, taking
 * what differs per engine from m_frame and the virtual hooks. StartProcess opens the pause event
 * and publishes the running state before the thread begins; ThreadFunc then runs the body and
 * publishes the outcome. Speed settings are kept in atomics and, when the engine supplies them,
 * also in its options object under its mutex. Without delay presets or status rows in the frame,
 * those calls go to the base class.
 */
#include "core/tasks/KEL_EngineBase.h"

#include <cstdio>

#include "core/base/KEL_ProcessOptions.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

int KEL_EngineBase::StartProcess() {
  BeforeStart();
  m_pauseEvent.Set();
  // Set before Lock(), because a short run may reach its final status at once and a later write
  // here would overwrite it.
  SetProcessStatus(KEL_STATE_RUNNING);
  SetStatusString(RunningText().c_str());
  if (!CanStart() || !Lock()) {
    if (m_frame.startError) {
      SetProcessStatus(KEL_STATE_FAILED);
      SetStatusString(m_frame.startError);
    } else {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s::StartProcess: Cannot start process thread",
                 GetClassName());
      SetProcessStatus(KEL_STATE_FAILED);
    }
    return 0;
  }
  return 1;
}

int KEL_EngineBase::Pause() {
  m_pauseEvent.Reset();
  OnPauseChange(true);
  if (const char* text = PausedText()) SetStatusString(text);
  return 1;
}

int KEL_EngineBase::Continue() {
  // The hook runs before the event is set, so its work is done before waiting threads resume.
  OnPauseChange(false);
  m_pauseEvent.Set();
  if (PausedText()) SetStatusString(RunningText().c_str());
  return 1;
}

uint32_t KEL_EngineBase::ThreadFunc() {
  const int ok = RunBody();
  OnBodyEnd(ok);
  SetProcessStatus(ok ? KEL_STATE_COMPLETED : KEL_STATE_FAILED);
  // threadResultOne changes only the exit code: a failed body then returns 1 but still ends as
  // KEL_STATE_FAILED.
  return (m_frame.threadResultOne || ok) ? 1 : 0;
}

int KEL_EngineBase::SetPerformanceMode(uint32_t mode, uint32_t fileDelay, uint32_t blockDelay) {
  if (!m_frame.delays) return KEL_QuorProcessManager::SetPerformanceMode(mode, fileDelay, blockDelay);
  if (mode > 3) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s::SetPerformanceMode: invalid performance mode - %ld",
               GetClassName(), static_cast<long>(mode));
    return 0;
  }
  // Modes 0 to 2 ignore the caller's delays: with KEL_ENGINE_COPY_DELAYS, mode 2 gives file 50 and
  // block 20. Mode 3 must not index the table, which has three rows.
  const uint32_t file = mode < 3 ? (*m_frame.delays)[mode][0] : fileDelay;
  const uint32_t block = mode < 3 ? (*m_frame.delays)[mode][1] : blockDelay;
  {
    std::unique_lock<std::mutex> lock;
    if (std::mutex* mutex = SpeedOptionsMutex()) lock = std::unique_lock<std::mutex>(*mutex);
    if (KEL_ProcessOptions* options = SpeedOptions()) {
      options->SetFileDelay(file);
      options->SetBlockDelay(block);
      if (m_frame.modeInOptions) options->SetPerfMode(mode);
    }
    // The engine's threads read these on every file and block.
    m_fileDelay.store(file);
    m_blockDelay.store(block);
    m_perfMode.store(mode);
  }
  // Called after the lock is released, so an override may take the same mutex.
  SetScanDelay(file);
  return 1;
}

uint32_t KEL_EngineBase::GetPerformanceMode(uint32_t* fileDelay, uint32_t* blockDelay) {
  if (!m_frame.delays) return KEL_QuorProcessManager::GetPerformanceMode(fileDelay, blockDelay);
  std::unique_lock<std::mutex> lock;
  if (std::mutex* mutex = SpeedOptionsMutex()) lock = std::unique_lock<std::mutex>(*mutex);
  // Options, when present, take precedence over the atomics.
  if (const KEL_ProcessOptions* options = SpeedOptions()) {
    if (fileDelay) *fileDelay = options->GetFileDelay();
    if (blockDelay) *blockDelay = options->GetBlockDelay();
    return m_frame.modeInOptions ? options->GetPerfMode() : m_perfMode.load();
  }
  if (fileDelay) *fileDelay = m_fileDelay.load();
  if (blockDelay) *blockDelay = m_blockDelay.load();
  return m_perfMode.load();
}

uint32_t KEL_EngineBase::GetStatusCount() {
  return m_frame.statusRows ? m_frame.statusCount : KEL_QuorProcessManager::GetStatusCount();
}

int KEL_EngineBase::GetStatusInfo(uint32_t row, char* name, char* initialValue) {
  if (!m_frame.statusRows) return KEL_QuorProcessManager::GetStatusInfo(row, name, initialValue);
  if (row >= m_frame.statusCount) return 0;
  // Without this flag a null buffer is skipped and the row still counts as found.
  if (m_frame.statusNeedsBuffers && (!name || !initialValue)) return 0;
  if (name) KEL_StrnCpy(name, m_frame.statusRows[row], 256);
  if (initialValue) KEL_StrnCpy(initialValue, "0", 256);
  return 1;
}

int KEL_EngineBase::FormatStatusRow(uint32_t row, uint64_t files, uint64_t space, double speed,
                                    const char* speedUnit, uint64_t timeMs, char* buffer,
                                    size_t length) {
  if (!buffer || length == 0) return 0;
  switch (row) {
    case 0: std::snprintf(buffer, length, "%lu", static_cast<unsigned long>(files)); return 1;
    case 1: return KEL_FormatSize(space, buffer, length);
    // A speed of 12.5 with unit "MB/s" gives "12.50 MB/s"; longer text is cut to the buffer.
    case 2: std::snprintf(buffer, length, "%.2f %s", speed, speedUnit); return 1;
    case 3: return KEL_FormatTime(timeMs, buffer, length);
    default: return 0;
  }
}
