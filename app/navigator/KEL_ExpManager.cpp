// Threads and queues of the directory reader:
//
//   GUI thread                         reader thread (ThreadFunc)
//   OpenAbsLocation --command (64)-->  take command, empty results and
//                                      tokens, put 128 fresh tokens
//                   <--done event----  answer 1/0 in the command record
//   batch pump      <--results (256)-- batches of 10 items or 100 ms,
//                   --tokens (256)-->  each batch costs one token
//   Cancel          --cancel event-->  the listing stops at the next entry
//                   <--idle event----  command finished (busy cleared first)
#include "app/navigator/KEL_ExpManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/config/KEL_DiskList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

KEL_ExpManager::KEL_ExpManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser,
                               int statistics, std::shared_ptr<KEL_IconSource> iconSource)
    : KEL_ThreadObj(1),
      m_location(config, configUser, statistics, std::move(iconSource)),
      m_configUser(configUser) {
  m_command.doneEvent = &m_doneEvent;
  SetStatus(kStatusIdle);
  m_valid = m_location.IsValid();
}

KEL_ExpManager::~KEL_ExpManager() {
  if (GetStatus() != kStatusIdle) Stop();
  m_volumes.clear();
}

int KEL_ExpManager::Init(int viewMode) {
  m_location.Reset();
  m_location.SetPath(KEL_EXP_COMPUTER_ROOT);
  m_location.SetComputerRoot(1);
  m_viewMode = viewMode;
  return Start();
}

int KEL_ExpManager::Start() {
  if (GetStatus() != kStatusIdle) {
    KEL_REPORT(5, "KEL_ExpManager::Start: already running");
    return 0;
  }
  SetStatus(kStatusRunning);
  if (!Lock()) {
    KEL_REPORT(5, "KEL_ExpManager::Start: Cannot start working thread");
    SetStatus(0);
    return 0;
  }
  return 1;
}

int KEL_ExpManager::Stop() {
  if (GetStatus() == kStatusIdle) {
    KEL_REPORT(5, "KEL_ExpManager::Start: not running");
    return 0;
  }
  // A listing waiting for a token or between entries ends at once.
  m_cancelEvent.Set();
  GetStopEvent()->Set();
  uint32_t waited = 0;
  bool told = false;
  while (Wait(kWaitStepMs) == KEL_WAIT_TIMEOUT) {
    waited += kWaitStepMs;
    if (!told && waited >= kWaitReportMs) {
      KEL_REPORT(4, "KEL_ExpManager::Stop: the reader has not stopped after %u ms; waiting for it",
                 waited);
      told = true;
    }
  }
  Unlock(__FILE__);
  SetStatus(kStatusIdle);
  m_location.Reset();
  m_volumes.clear();
  m_busy.store(0, std::memory_order_release);
  m_idleEvent.Set();
  return 1;
}

int KEL_ExpManager::OpenAbsLocation(const char* path, int viewMode,
                                    tagKEL_EXP_COMMAND** command) {
  if (m_busy.load(std::memory_order_acquire)) {
    KEL_GuiPrompt::Message(nullptr, KEL_GuiPrompt::Critical, "Message",
                           "KEL_ExpManager::OpenAbsLocation: operation in progress");
    return 0;
  }
  if (!path || std::strlen(path) >= sizeof m_command.path) {
    // A cut path would open another folder.
    KEL_REPORT(5, "KEL_ExpManager::OpenAbsLocation: path too long");
    return 0;
  }
  std::memcpy(m_command.path, path, std::strlen(path) + 1);
  m_command.result.store(-1, std::memory_order_release);
  m_doneEvent.Reset();
  m_busy.store(1, std::memory_order_release);
  m_viewMode = viewMode;
  if (!m_commands.PutData(&m_command)) {
    m_busy.store(0, std::memory_order_release);
    KEL_REPORT(5, "KEL_ExpManager::OpenLocation: command queue overflow");
    return 0;
  }
  if (command) *command = &m_command;
  return 1;
}

int KEL_ExpManager::Cancel() {
  uint32_t waited = 0;
  bool told = false;
  for (;;) {
    // Set on every step: a command the reader takes after the first set
    // clears the event when it starts, and must be stopped all the same.
    m_cancelEvent.Set();
    if (m_idleEvent.Wait(kWaitStepMs) == KEL_WAIT_SIGNALLED &&
        !m_busy.load(std::memory_order_acquire)) {
      break;
    }
    if (GetStatus() != kStatusRunning) break;  // no thread to wait for
    waited += kWaitStepMs;
    if (!told && waited >= kWaitReportMs) {
      KEL_REPORT(4,
                 "KEL_ExpManager::Cancel: the reader is still busy after %u ms (a read may hang "
                 "on a slow mount); waiting for it",
                 waited);
      told = true;
    }
  }
  m_results.Drain();
  return 1;
}

uint32_t KEL_ExpManager::ThreadFunc() {
  while (GetStopEvent()->Wait(0) != KEL_WAIT_SIGNALLED) {
    tagKEL_EXP_COMMAND* command = nullptr;
    if (!m_commands.GetData(&command, kCommandWaitMs) || !command) continue;
    m_results.Drain();
    m_tokens.Drain();
    for (uint32_t token = 0; token < kTokensPerCommand; ++token) m_tokens.PutData(token);
    m_idleEvent.Reset();
    m_cancelEvent.Reset();
    Execute(command);
    m_busy.store(0, std::memory_order_release);
    m_idleEvent.Set();
  }
  return 1;
}

void KEL_ExpManager::Answer(tagKEL_EXP_COMMAND* command, int result) {
  command->result.store(result, std::memory_order_release);
  command->doneEvent->Set();
}

void KEL_ExpManager::Execute(tagKEL_EXP_COMMAND* command) {
  if (std::strcmp(command->path, KEL_EXP_COMPUTER_ROOT) == 0) {
    ListComputerRoot(command);
    return;
  }
  for (tagKEL_DISK_VOLUME& volume : m_volumes) {
    if (std::strcmp(volume.rootPath, command->path) == 0) {
      OpenDiskOrFolder(command, &volume);
      return;
    }
  }
  OpenDiskOrFolder(command, nullptr);
}

void KEL_ExpManager::ListComputerRoot(tagKEL_EXP_COMMAND* command) {
  std::vector<tagKEL_DISK_VOLUME> volumes;
  if (!KEL_GetDiskVolumeList(&volumes)) {
    Answer(command, 0);
    return;
  }
  std::sort(volumes.begin(), volumes.end(),
            [](const tagKEL_DISK_VOLUME& a, const tagKEL_DISK_VOLUME& b) {
              return std::strcmp(a.rootPath, b.rootPath) < 0;
            });
  m_volumes = std::move(volumes);
  m_location.Reset();
  m_location.SetPath(command->path);
  m_location.SetComputerRoot(1);
  if (m_configUser) m_configUser->GetDiskList()->UpdateStatistics(m_volumes);
  m_location.SetState(1);
  Answer(command, 1);
}

void KEL_ExpManager::OpenDiskOrFolder(tagKEL_EXP_COMMAND* command, tagKEL_DISK_VOLUME* volume) {
  if (volume) {
    tagKEL_DISK_VOLUME fresh{};
    if (!KEL_GetDiskVolumeInfo(command->path, &fresh)) {
      Answer(command, 0);
      return;
    }
    *volume = fresh;
  } else if (!KEL_IsPathExists(command->path)) {
    Answer(command, 0);
    return;
  }
  // A folder that cannot be read is not entered: the listed location and
  // its rows stay.
  int err = 0;
  if (!KEL_CanListDirectory(command->path, &err) && (err == EACCES || err == EPERM)) {
    Answer(command, KEL_EXP_ACCESS_DENIED);
    return;
  }
  m_location.Reset();
  m_location.SetPath(command->path);
  m_location.SetComputerRoot(0);
  // The answer comes first: the GUI starts pulling batches from here on.
  Answer(command, 1);
  m_location.Read(&m_tokens, &m_results, &m_cancelEvent, m_viewMode);
}
