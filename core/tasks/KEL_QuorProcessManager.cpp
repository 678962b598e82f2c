/*
 * Supplies the behaviour an engine falls back on when it overrides nothing, plus the shared steps
 * that end a run. Counters, progress text and status rows are built from the virtual totals, so an
 * engine that implements those getters gets a working display. SetFinalStatus turns the flags, the
 * current status and the error counts into the final code and text, so these must be in place
 * before it is called.
 */
#include "core/tasks/KEL_QuorProcessManager.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

KEL_QuorProcessManager::KEL_QuorProcessManager(KEL_QuorConfig* config,
                                               KEL_QuorConfigUser* configUser)
    : KEL_ThreadObj(0), m_config(config), m_configUser(configUser) {
  m_processLog.reset(new (std::nothrow) KEL_ProcessLog(configUser));
  if (!m_processLog) m_valid = 0;
}

// Defined here because the unique_ptr needs the complete KEL_ProcessLog to delete it, and the
// header only declares that class.
KEL_QuorProcessManager::~KEL_QuorProcessManager() = default;

int KEL_QuorProcessManager::SaveState(const char*) { return 1; }
int KEL_QuorProcessManager::LoadState(const char*) { return 1; }
int KEL_QuorProcessManager::ClearState() { return 1; }
int KEL_QuorProcessManager::IsActionRequired() { return 0; }
int KEL_QuorProcessManager::ExecuteAction() { return 1; }
// Reset is virtual, so an engine that overrides only Reset gets its own version here too.
int KEL_QuorProcessManager::ActionFailed() { return Reset(); }
int KEL_QuorProcessManager::Reset() { return 1; }
void KEL_QuorProcessManager::OnTaskEnd(KEL_TaskManager*, KEL_Task*, int) {}

int KEL_QuorProcessManager::SetPerformanceMode(uint32_t mode, uint32_t, uint32_t) {
  if (mode > 3) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s::SetPerformanceMode: invalid performance mode - %" PRIu32,
               GetClassName(), mode);
    return 0;
  }
  return 1;
}

uint32_t KEL_QuorProcessManager::GetPerformanceMode(uint32_t* fileDelay, uint32_t* blockDelay) {
  if (fileDelay) *fileDelay = 0;
  if (blockDelay) *blockDelay = 0;
  // Lies outside the modes 0 to 3, so SetPerformanceMode above would refuse it if it were passed
  // back.
  return 0xFFFFFFFFu;
}

// An override that calls this must do so before filling its own fields, since the whole record is
// zeroed here.
int KEL_QuorProcessManager::UpdateCounters(tagKEL_QUOR_COUNTERS* counters) {
  if (!counters) return 0;
  *counters = tagKEL_QUOR_COUNTERS{};
  counters->TotalSpace = GetTotalSpace();
  counters->TotalFiles = GetTotalFiles();
  counters->ErrorFiles = GetErrorFiles();
  return 1;
}

int KEL_QuorProcessManager::BuildProgressString(char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  // Read once, so the number and the plural agree while the engine is still counting: 1 gives "1
  // File", 0 gives "0 Files".
  uint32_t files = GetTotalFiles();
  std::string text = "Total: " + std::to_string(files) + " File" + (files == 1 ? "" : "s") + ", ";
  text += KEL_FormatSizeString(GetTotalSpace());
  KEL_StrnCpy(buffer, text.c_str(), length);
  return 1;
}

// Must match the rows GetStatusInfo and GetStatusValue accept; an engine with more rows overrides
// all three.
uint32_t KEL_QuorProcessManager::GetStatusCount() { return 2; }

int KEL_QuorProcessManager::GetStatusInfo(uint32_t row, char* name, char* initialValue) {
  static const char* const kNames[] = {"Total Files", "Total Space"};
  if (row > 1) return 0;
  if (name) KEL_StrnCpy(name, kNames[row], 256);
  if (initialValue) KEL_StrnCpy(initialValue, "0", 256);
  return 1;
}

int KEL_QuorProcessManager::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  if (!buffer || length == 0 || row > 1) return 0;
  if (row == 0) {
    std::snprintf(buffer, length, "%" PRIu32, GetTotalFiles());
  } else {
    KEL_FormatSize(GetTotalSpace(), buffer, length);
  }
  return 1;
}

std::string KEL_QuorProcessManager::GetStatusString() const {
  std::lock_guard<std::mutex> lock(m_statusMutex);
  return m_statusString;
}

void KEL_QuorProcessManager::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_statusMutex);
  m_statusString.assign(text ? text : "");
}

uint32_t KEL_QuorProcessManager::GetProcessLogErrorCount() const {
  return m_processLog ? m_processLog->GetErrorCount() : 0;
}

void KEL_QuorProcessManager::SetFinalStatus(int canceled, uint32_t successCode) {
  if (canceled) {
    SetProcessStatus(KEL_STATE_CANCELED);
    SetStatusString("Operation Canceled");
  } else if (IsAbort()) {
    char error[256];
    KEL_QuorGetErrorDescr(static_cast<uint32_t>(GetAbortError()), error, sizeof(error));
    SetProcessStatus(KEL_STATE_ABORTED);
    SetStatusString((std::string(error) + ", Operation Aborted").c_str());
  } else if (GetProcessStatus() == KEL_STATE_FAILED) {
    // The one branch that sets no status: the failure code is already stored, and successCode is
    // ignored.
    SetStatusString("Operation Failed");
  } else if (GetProcessLogErrorCount() != 0 || GetLeftOutCount() != 0) {
    SetProcessStatus(KEL_STATE_COMPLETED_ERRORS);
    SetStatusString("Operation Completed With Errors");
  } else {
    SetProcessStatus(successCode);
    SetStatusString(successCode == KEL_STATE_COMPLETED ? "Operation Successfully Completed"
                                                        : "Operation Completed");
  }
}

int KEL_QuorProcessManager::StopEngineThread(uint32_t ms, const char* caller) {
  // Set before the wait, so that a thread watching this event can end within ms.
  GetStopEvent()->Set();
  int waited = Wait(ms);
  if (waited == KEL_WAIT_TIMEOUT) {
    KEL_REPORT(KEL_LEVEL_WARNING, "%s: engine thread did not stop within %" PRIu32 " ms",
               caller ? caller : GetClassName(), ms);
    return 0;
  }
  // Reached only when the wait did not time out; after a timeout the thread still runs and must
  // not be joined here, as that could block without limit.
  Unlock(caller);
  return 1;
}
