#include "core/signatures/KEL_SigManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/pipeline/KEL_FileSig.h"
#include "core/report/KEL_ReportSummary.h"
#include "core/signatures/KEL_SigStorageFile.h"
#include "core/signatures/libsig.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

// The engine notices its stop event within one turn; the workers within one
// digest chunk.
constexpr uint32_t kStopWaitMs = 10000;
constexpr uint32_t kLoopWaitMs = 100;
// Between two looks for the end of a running sign or verify: the run's
// last files are done within this much of it (a whole run can take less
// than a second).
constexpr uint32_t kEndLookMs = 5;
constexpr uint64_t kRateStepMs = 200;
// "Error Writing Destination File": a storage or change output that could
// not write ends the run with it.
constexpr int kWriteErrorCode = 104;

// A parameter as a number, from its text form too (command lines give
// text). 0 when absent or not a number.
int ParamNumber(KEL_ConfigObj* params, const char* name, uint64_t* value) {
  if (!params) return 0;
  std::string text;
  if (params->GetField(name, &text) && !text.empty()) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (end && *end == '\0') {
      *value = v;
      return 1;
    }
    return 0;
  }
  uint64_t number = 0;
  if (params->GetField(name, &number)) {
    *value = number;
    return 1;
  }
  return 0;
}

std::string HexText(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

uint32_t ClampWorkers(uint64_t count) {
  return count == 0 || count > KEL_SIG_MAX_WORKERS ? 1 : static_cast<uint32_t>(count);
}

int IsKnownType(int32_t type) { return type >= 0 && type <= 2; }

int AdvancedOption(KEL_QuorConfigUser* user, const char* name) {
  if (!user) return 0;
  int32_t value = 0;
  return user->GetAdvancedOptions()->GetField(name, &value) && value ? 1 : 0;
}

constexpr KEL_EngineFrame kSigFrame{.startError = "Unable to start process",
                                    .delays = &KEL_ENGINE_COPY_DELAYS,
                                    .statusRows = KEL_ENGINE_STATUS_ROWS,
                                    .statusCount = 4};

}  // namespace

KEL_SigManager::KEL_SigManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kSigFrame), m_scanner(configUser, GetProcessLog()) {
  if (!m_pauseEvent.IsValid() || !m_freeQueue.IsValid() || !m_processQueue.IsValid() ||
      !m_outputQueue.IsValid() || !GetProcessLog()) {
    m_valid = 0;
  }
}

KEL_SigManager::~KEL_SigManager() {
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_SigManager::~KEL_SigManager");
  ClearAll();
}

// --- the signature list ------------------------------------------------------------

int KEL_SigManager::LoadSigList() {
  KEL_QuorConfigUser* user = GetConfigUser();
  if (!KEL_SigValidateDataDir(user)) return 0;
  if (!m_sigList.LoadSignatureList(user->GetDataDirectory())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading signature list");
    return 0;
  }
  return 1;
}

int KEL_SigManager::AddSignature(const KEL_QuorConfigUser* configUser, const char* name,
                                 int32_t type, int32_t* id) {
  KEL_SigDescriptorFile* descriptor = nullptr;
  if (!m_sigList.AddSignature(configUser, name, type, &descriptor) || !descriptor) return 0;
  if (id) *id = descriptor->GetSignatureId();
  return 1;
}

int KEL_SigManager::GetSignatureId(const char* name, int32_t* id) const {
  KEL_SigDescriptorFile* descriptor = nullptr;
  if (!name || !m_sigList.GetSignature(name, &descriptor) || !descriptor) return 0;
  if (id) *id = descriptor->GetSignatureId();
  return 1;
}

int KEL_SigManager::SaveSignature(int32_t id) {
  KEL_SigDescriptorFile* descriptor = nullptr;
  if (!m_sigList.GetSignature(id, &descriptor) || !descriptor) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid signature id - %ld", static_cast<long>(id));
    return 0;
  }
  KEL_ConfigObj* props = descriptor->GetProperties();
  props->Clear();
  props->SetName("Props");
  for (size_t i = 0; i < m_results.GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!m_results.GetFieldByIndex(i, &field) || !field) continue;
    KEL_Field* copy = field->Clone();
    if (!copy || !props->AddField(copy)) delete copy;
  }
  if (m_processMode == 0 && m_dataDigest.size() == 64) {
    descriptor->SetDataCheck(m_dataRecords, m_dataDigest);
  }
  if (m_processMode == 0) {
    std::vector<std::string> folders;
    for (const KEL_SigRoots::Root& root : m_roots.GetRoots()) {
      folders.push_back(KEL_SigRoots::Encode(root));
    }
    descriptor->SetInputFolders(std::move(folders));
  }
  if (!descriptor->Save()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to save signature descriptor.");
    m_sigList.DeleteSignature(id);
    return 0;
  }
  return 1;
}

// --- preparing a run -------------------------------------------------------------

void KEL_SigManager::SetWorkerCount(uint32_t count) {
  m_workerCount = ClampWorkers(count);
  m_processor.SetWorkerCount(m_workerCount);
}

int KEL_SigManager::Init(int32_t mode, int32_t id, KEL_ConfigObj* params,
                         const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files) {
  KEL_SigDescriptorFile* descriptor = nullptr;
  if (!m_sigList.GetSignature(id, &descriptor) || !descriptor) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid signature id - %ld", static_cast<long>(id));
    return 0;
  }
  return Init(mode, descriptor, params, dirs, files);
}

int KEL_SigManager::AllocTasks() {
  if (KEL_FileTask::MakePool(KEL_SIG_TASK_COUNT, &m_freeQueue, &m_tasks)) return 1;
  ClearWorkingData();
  return 0;
}

int KEL_SigManager::Init(int32_t mode, KEL_SigDescriptorFile* descriptor, KEL_ConfigObj* params,
                         const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files) {
  if (!IsValid()) return 0;
  // A previous run's threads and working data go first.
  ClearAll();
  ResetAll();
  m_processMode = -1;
  m_scanner.ClearAll();
  KEL_QuorConfigUser* user = GetConfigUser();
  m_signatureType = user ? static_cast<int32_t>(user->GetDefaultProfile()->GetSignatureType()) : 0;
  if (user) m_scanner.SetScanMode(user->GetDefaultProfile()->GetFileScannerMode());
  m_processMode = mode;
  m_params = params;
  m_dataFile.clear();
  m_hasDataCheck = 0;
  m_dataRecords = 0;
  m_dataDigest.clear();
  m_signedTotal = 0;
  m_damaged.store(0);
  m_rootsReplaced = 0;
  m_folders.clear();
  m_roots.Clear();
  m_folders.resize(KEL_SIG_MAX_WORKERS + 1);
  m_results.Clear();
  m_results.SetName("Results");

  if (!AllocTasks()) return 0;
  if (!descriptor) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Signature descriptor is missing");
    return 0;
  }
  m_storage.reset(KEL_SigCreateStorage(this, params));
  if (!m_storage) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to create signature storage");
    return 0;
  }
  uint64_t workers = 0;
  if (ParamNumber(params, "workers", &workers)) m_workerCount = ClampWorkers(workers);
  m_processor.SetWorkerCount(m_workerCount);
  switch (mode) {
    case 0: return PrepareSign(descriptor, params, dirs, files);
    case 1: return PrepareVerify(descriptor, params);
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SigManager::Init - invalid init mode - %ld",
                 static_cast<long>(mode));
      return 0;
  }
}

int KEL_SigManager::PrepareSign(KEL_SigDescriptorFile* descriptor, KEL_ConfigObj* params,
                                const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files) {
  std::string type;
  if (params && params->GetField("signature_type", &type)) {
    if (type.size() > 256) type.resize(256);
    const uint32_t value = KEL_QuorGetSignatureType(type.c_str());
    if (!IsKnownType(static_cast<int32_t>(value))) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid signature type - %s", type.c_str());
      return 0;
    }
    m_signatureType = static_cast<int32_t>(value);
  }
  if (!IsKnownType(m_signatureType)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported signature type - %ld",
               static_cast<long>(m_signatureType));
    return 0;
  }
  m_scanner.SetParams(params);
  for (auto* node = dirs ? dirs->GetHead() : nullptr; node; node = node->GetNext()) {
    const char* dir = node->GetName() ? node->GetName() : "";
    if (!KEL_IsPathExists(dir)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "The specified input directory (%s) does not exist", dir);
      return 0;
    }
    // "*.*" matches every name, names without a dot included.
    if (!m_scanner.AddInputDirectory(dir, "*.*")) return 0;
    // Held open: every file below is read from it with no link followed.
    if (!m_roots.AddInputFolder(dir)) return 0;
  }
  std::vector<std::string> names;
  for (auto* node = files ? files->GetHead() : nullptr; node; node = node->GetNext()) {
    if (node->GetName() && *node->GetName()) names.emplace_back(node->GetName());
  }
  if (!names.empty() && !m_scanner.AddInputFiles(names)) return 0;

  KEL_QuorConfigUser* excludeUser = GetConfigUser();
  if (!m_scanner.AddRunExcludes(
          params, excludeUser ? excludeUser->GetDefaultProfile()->GetExcludeDirs() : nullptr)) {
    return 0;
  }
  m_scanner.SetShowScanningErrors(AdvancedOption(GetConfigUser(), KEL_ADVOPT_SHOW_SCAN_ERRORS));
  m_scanner.SetFileDelay(m_fileDelay.load());

  m_scanner.SetInputQueue(&m_freeQueue);
  m_scanner.SetOutputQueue(&m_processQueue);
  m_scanner.SetHoldFolders(1);
  // The walk lists files without reading their status: each worker reads a
  // file's length from the descriptor it opens for the digest, so one walk
  // does not pay a status call per file for every worker.
  m_scanner.SetFileStatusOnDemand(1);
  m_processor.SetInputQueue(&m_processQueue);
  m_processor.SetOutputQueue(&m_outputQueue);
  m_storage->SetInputQueue(&m_outputQueue);
  m_storage->SetOutputQueue(&m_freeQueue);
  descriptor->SetSignatureType(m_signatureType);
  m_storage->SetSignatureType(m_signatureType);
  if (!m_storage->Create(descriptor->GetDataFileName(), params)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create quorsig data file");
    return 0;
  }
  return 1;
}

int KEL_SigManager::PrepareVerify(KEL_SigDescriptorFile* descriptor, KEL_ConfigObj* params) {
  m_dataFile = descriptor->GetDataFileName();
  m_hasDataCheck = descriptor->HasDataCheck();
  m_dataRecords = descriptor->GetDataRecords();
  m_dataDigest = descriptor->GetDataDigest();
  m_signedTotal = 0;
  std::string total;
  if (descriptor->GetProperties()->GetField("Total Files", &total)) {
    m_signedTotal = std::strtoull(total.c_str(), nullptr, 10);
  }
  if (!m_storage->Open(descriptor->GetDataFileName(), params)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot open quorsig data file - %s", descriptor->GetDataFileName());
    return 0;
  }
  m_signatureType = descriptor->GetSignatureType();
  // Every worker would refuse such a set's files: the run is refused here.
  if (!IsKnownType(m_signatureType)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported signature type - %ld",
               static_cast<long>(m_signatureType));
    return 0;
  }
  m_storage->SetSignatureType(m_signatureType);
  if (descriptor->HasInputFolders()) {
    for (const std::string& text : descriptor->GetInputFolders()) {
      KEL_SigRoots::Root root;
      if (KEL_SigRoots::Decode(text, &root)) {
        m_roots.AddRecorded(root.path, root.device, root.inode, root.link);
      }
    }
    std::vector<std::string> moved;
    m_roots.OpenRecorded(&moved);
    m_rootsReplaced = static_cast<uint32_t>(moved.size());
    // Its files are still verified one by one; that the folder itself is
    // another one is said once.
    for (const std::string& path : moved) {
      KEL_REPORT(KEL_LEVEL_WARNING, "Input folder is not the folder signed - %s", path.c_str());
      if (GetProcessLog()) {
        GetProcessLog()->AddError(KEL_PROCOP_SIG, path.c_str(), "Input Folder Replaced");
      }
    }
  } else {
    KEL_REPORT(KEL_LEVEL_WARNING,
               "Signature set has no recorded input folders, signed by an older version: "
               "links on the way to its files are not checked - %s",
               descriptor->GetDataFileName());
  }
  m_output.reset(KEL_SigCreateOutput(this, params));
  if (!m_output) return 0;
  m_storage->SetInputQueue(&m_freeQueue);
  m_storage->SetOutputQueue(&m_processQueue);
  m_processor.SetInputQueue(&m_processQueue);
  m_processor.SetOutputQueue(&m_outputQueue);
  m_output->SetInputQueue(&m_outputQueue);
  m_output->SetOutputQueue(&m_freeQueue);
  return m_output->Init(params);
}

// --- the run ---------------------------------------------------------------------

void KEL_SigManager::RefreshRates(uint64_t* mark) {
  const uint64_t now = KEL_GetTickCount64();
  const uint64_t time = m_tally.processTime.load() + (now - *mark);
  *mark = now;
  m_tally.processTime.store(time);
  if (time == 0) return;
  const double seconds = static_cast<double>(time) * 0.001;
  m_tally.filesPerSec.store(static_cast<double>(m_tally.totalFiles.load()) / seconds);
  m_mbPerSec.store(static_cast<double>(m_tally.totalSpace.load()) * (1.0 / 1024000.0) / seconds);
}

void KEL_SigManager::FinishRates(uint64_t mark) {
  RefreshRates(&mark);
  if (m_tally.processTime.load() == 0) m_tally.processTime.store(1);
  if (m_tally.totalFiles.load() == 0) {
    m_tally.filesPerSec.store(0);
    m_mbPerSec.store(0);
    return;
  }
  mark = KEL_GetTickCount64();
  RefreshRates(&mark);  // adds nothing: the rates over the whole time
}

void KEL_SigManager::ReportPending() {
  if (m_canceled.load() || IsAbort()) return;
  const uint32_t output = m_outputQueue.GetCount();
  const uint32_t process = m_processQueue.GetCount();
  if (output || process) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Pending tasks in queues: Output - %ld, Process - %ld",
               static_cast<long>(output), static_cast<long>(process));
  }
}

namespace {

// Holds a paused run here, watching the stop event; 1 when it is set.
int WaitWhilePaused(KEL_Event* pause, KEL_Event* stop) {
  while (pause->Wait(kLoopWaitMs) != KEL_WAIT_SIGNALLED) {
    if (stop->GetState()) return 1;
  }
  return 0;
}

}  // namespace

int KEL_SigManager::DoSignProcess() {
  if (!m_storage->Start()) return 0;
  if (!m_processor.StartProcess(&m_pauseEvent, &KEL_SigManager::ProcessTask, this)) return 0;
  if (!m_scanner.StartProcess()) return 0;
  uint64_t mark = KEL_GetTickCount64();
  KEL_Event* stop = GetStopEvent();
  for (;;) {
    if (KEL_GetTickCount64() - mark >= kRateStepMs) RefreshRates(&mark);
    // 0 once a scan worker failed, 1 when all have finished.
    const uint32_t state = m_scanner.GetProcessStatus();
    m_tally.totalFiles.store(m_scanner.GetTaskCount());
    if (state == KEL_STATE_FAILED) {
      SetAbortError(static_cast<int>(m_scanner.GetAbortStatusCode()));
      SetAbort(1);
      break;
    }
    // The writer stopped on a write failure: nothing will come home again.
    if (m_storage->GetStatus() == KEL_STATE_FAILED) {
      SetAbortError(kWriteErrorCode);
      SetAbort(1);
      break;
    }
    if (state == KEL_STATE_COMPLETED && m_storage->GetRecordCount() == m_tally.totalFiles.load() &&
        AllTasksHome()) {
      m_canceled.store(0);
      break;
    }
    if (WaitWhilePaused(&m_pauseEvent, stop) || stop->Wait(kEndLookMs) == KEL_WAIT_SIGNALLED) {
      m_canceled.store(1);
      break;
    }
  }
  m_tally.totalFiles.store(m_scanner.GetTaskCount());
  m_progress.store(100);
  FinishRates(mark);
  ReportPending();
  return 1;
}

int KEL_SigManager::CheckDataFile() {
  if (!m_hasDataCheck) {
    KEL_REPORT(KEL_LEVEL_WARNING,
               "Signature data file has no recorded check, signed by an older version - %s",
               m_dataFile.c_str());
    return 1;
  }
  uint32_t lines = 0;
  unsigned char digest[32];
  if (!KEL_SigStorageFile::MeasureDataFile(m_dataFile.c_str(), &lines, digest)) return 0;
  return lines == m_dataRecords && HexText(digest, sizeof digest) == m_dataDigest ? 1 : 0;
}

void KEL_SigManager::ReportDamagedDataFile() {
  m_damaged.store(1);
  KEL_REPORT(KEL_LEVEL_ERROR, "Signature Data File Damaged - %s", m_dataFile.c_str());
  if (GetProcessLog()) {
    GetProcessLog()->AddError(KEL_PROCOP_SIG, m_dataFile.c_str(), "Signature Data File Damaged");
  }
}

int KEL_SigManager::DoVerifyProcess() {
  // Nothing is verified against records that cannot be trusted.
  if (!CheckDataFile()) {
    ReportDamagedDataFile();
    return 0;
  }
  if (!m_output->Start()) return 0;
  if (!m_processor.StartProcess(&m_pauseEvent, &KEL_SigManager::ProcessTask, this)) return 0;
  if (!m_storage->Start()) return 0;
  uint64_t mark = KEL_GetTickCount64();
  KEL_Event* stop = GetStopEvent();
  for (;;) {
    if (KEL_GetTickCount64() - mark >= kRateStepMs) RefreshRates(&mark);
    m_progress.store(m_storage->GetProgress());
    m_tally.totalFiles.store(m_storage->GetRecordCount());
    m_changedFiles.store(m_output->GetChangedFiles());
    m_changedSpace.store(m_output->GetChangedSpace());
    if (m_storage->GetStatus() == KEL_STATE_FAILED) {
      // A line that is not a record, a cut last line included.
      ReportDamagedDataFile();
      return 0;
    }
    // The output ended by itself: it could not write a change.
    if (m_output->Wait(0) == KEL_WAIT_SIGNALLED) {
      SetAbortError(kWriteErrorCode);
      SetAbort(1);
      break;
    }
    if (m_storage->GetStatus() == KEL_STATE_COMPLETED &&
        m_storage->GetRecordCount() == m_output->GetProcessedFiles() && AllTasksHome()) {
      // The file read must be the file checked: as many records as signed
      // (a set from before the check: no more than it counted).
      const uint32_t read = m_storage->GetRecordCount();
      if (m_hasDataCheck ? read != m_dataRecords : (m_signedTotal && read > m_signedTotal)) {
        ReportDamagedDataFile();
        return 0;
      }
      m_canceled.store(0);
      break;
    }
    if (WaitWhilePaused(&m_pauseEvent, stop) || stop->Wait(kEndLookMs) == KEL_WAIT_SIGNALLED) {
      m_canceled.store(1);
      break;
    }
  }
  m_tally.totalFiles.store(m_storage->GetRecordCount());
  m_progress.store(100);
  FinishRates(mark);
  ReportPending();
  return 1;
}

// --- the workers -----------------------------------------------------------------

int KEL_SigManager::ProcessTask(unsigned long workerNumber, KEL_FileTask* task, void* data) {
  return static_cast<KEL_SigManager*>(data)->Work(workerNumber, task);
}

int KEL_SigManager::ProgressCallback(uint64_t bytes, void* data) {
  static_cast<KEL_SigManager*>(data)->m_tally.totalSpace.fetch_add(bytes);
  return 1;
}

void KEL_SigManager::MarkChanged(KEL_FileTask* task) {
  // One byte never equals a stored digest, nor the "same target" byte of a
  // link record, nor the empty signature of an empty file.
  static const unsigned char kOther = 0;
  task->SetSignature(&kOther, 1);
}

void KEL_SigManager::MarkMissing(KEL_FileTask* task) {
  task->SetTaskType(KEL_FileTaskKind::kSigFailed);
}

int KEL_SigManager::Work(unsigned long workerNumber, KEL_FileTask* task) {
  KEL_Event* stop = GetStopEvent();
  // The folder is not needed once the file is read.
  KEL_TaskFolderRelease release(task);
  WaitWhilePaused(&m_pauseEvent, stop);
  // The file's folder, reached from its root with no link followed.
  KEL_SigRoots::Folder spare;
  KEL_SigRoots::Folder* folder =
      workerNumber < m_folders.size() ? &m_folders[workerNumber] : &spare;
  int dirFd = -1;
  const char* name = task->GetFullName();
  const KEL_SigRoots::Way way = m_roots.ResolveTask(folder, task, &dirFd, &name);
  if (way == KEL_SigRoots::kLinkOnWay || way == KEL_SigRoots::kGone) {
    if (m_processMode == 0) {
      task->SetStatus(0);
      GetProcessLog()->AddError(KEL_PROCOP_SIG, task->GetFullName(), "File Access Error");
      return 1;
    }
    // A link where a signed folder was: what lies behind it is not the
    // signed content. A folder gone (or a file in its place): missing.
    task->SetStatus(1);
    if (way == KEL_SigRoots::kLinkOnWay) {
      MarkChanged(task);
    } else {
      MarkMissing(task);
    }
    return 1;
  }
  if (task->IsLinkFile()) return WorkLink(task, dirFd, name);
  // A file the walk only listed: its length is the one the open reads, so
  // the record's size and digest describe the same opened file.
  const bool pending = task->GetPendingStatus() != 0;
  if (!pending && task->GetSize() == 0) {
    task->SetSignature(nullptr, 0);
    task->SetStatus(1);
    if (m_processMode == 1) {
      // Signed empty: a folder or anything but a file there now is that
      // file missing; a link or content there is a change.
      struct stat info {};
      if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
          (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))) {
        MarkMissing(task);
      } else if (S_ISLNK(info.st_mode) || info.st_size > 0) {
        MarkChanged(task);
      }
    }
    return 1;
  }
  KEL_FileSig sig(stop, KEL_FileSig::kChunkSize, 0, m_blockDelay.load());
  sig.SetProgressCallback(&KEL_SigManager::ProgressCallback, this);
  // A link is never read through: what it points to is not in the set.
  sig.SetNoFollow(1);
  sig.SetOpenAt(dirFd, name);
  uint64_t opened = 0;
  if (pending) sig.SetOpenedLength(&opened);
  int ok = 0;
  switch (m_signatureType) {
    case 0: ok = sig.CalcSHA256(task); break;
    case 1: ok = sig.CalcSHA1(task); break;
    case 2: ok = sig.CalcMD5(task); break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported signature type - %ld",
                 static_cast<long>(m_signatureType));
      return 0;
  }
  if (!ok && stop->GetState()) {
    // Cut by the stop: the file was not reached.
    task->SetStatus(0);
    task->SetTaskType(KEL_FileTaskKind::kSigCut);
  } else if (m_processMode == 0) {
    if (pending) {
      const int sized = task->SettleOpenedSize(ok, opened);
      // Empty when its open failed: signed empty, as a listed empty file is
      // (without an open).
      if (!ok && sized && task->GetSize() == 0) {
        task->SetSignature(nullptr, 0);
        ok = 1;
      }
    }
    task->SetStatus(ok ? 1 : 0);
    if (!ok) GetProcessLog()->AddError(KEL_PROCOP_SIG, task->GetFullName(), "File Access Error");
  } else {
    // The output reads a file without a new digest as missing; a file now
    // empty, or a link standing in its place, has content other than the
    // signed one (an empty digest never equals a stored one).
    task->SetStatus(1);
    if (!ok) {
      struct stat info {};
      const bool changed = ::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                           (S_ISLNK(info.st_mode) || (S_ISREG(info.st_mode) && info.st_size == 0));
      if (changed) {
        task->SetSignature(nullptr, 0);
      } else {
        MarkMissing(task);
      }
    }
  }
  return 1;
}

int KEL_SigManager::WorkLink(KEL_FileTask* task, int dirFd, const char* name) {
  char target[sizeof task->GetRefFileInfo()->fullName];
  const ssize_t length = ::readlinkat(dirFd, name, target, sizeof target - 1);
  const int err = length < 0 ? errno : 0;
  if (m_processMode == 0) {
    if (length < 0) {
      task->SetStatus(0);
      GetProcessLog()->AddError(KEL_PROCOP_SIG, task->GetFullName(), "File Access Error");
      return 1;
    }
    target[length] = '\0';
    std::memcpy(task->GetRefFileInfo()->fullName, target, static_cast<size_t>(length) + 1);
    task->SetSize(static_cast<uint64_t>(length));
    task->SetSignature(nullptr, 0);
    task->SetStatus(1);
    return 1;
  }
  // Verify: the same target is the reference byte 1; another target, or a
  // file or folder now standing there, is a change of content; nothing
  // there is a missing file.
  task->SetStatus(1);
  static const unsigned char kSame = 1;
  if (length < 0) {
    if (err == EINVAL) {
      MarkChanged(task);
    } else {
      MarkMissing(task);
    }
    return 1;
  }
  target[length] = '\0';
  if (std::strcmp(target, task->GetRefFileInfo()->fullName) == 0) {
    task->SetSignature(&kSame, 1);
  } else {
    MarkChanged(task);
  }
  return 1;
}

// --- stopping ----------------------------------------------------------------------

void KEL_SigManager::StopStages() {
  m_scanner.StopAll();  // 0, quietly, when it is not running
  if (m_storage) {
    m_storage->Stop();
    m_storage->Close();
  }
  if (m_processor.GetProcessStatus() == KEL_STATE_RUNNING) m_processor.StopAll();
  // The workers are gone: their folders and the roots close (the roots'
  // names stay for the descriptor).
  for (KEL_SigRoots::Folder& folder : m_folders) folder.Close();
  m_roots.Close();
  if (m_output) {
    m_output->Stop();
    m_output->Close();
  }
}

void KEL_SigManager::DrainQueues() {
  // Only the processor's cancel tasks are loose; the 64 live in m_tasks.
  KEL_FileTask* task = nullptr;
  while (m_processQueue.GetData(&task, 0)) {
    bool own = false;
    for (const auto& t : m_tasks) own = own || t.get() == task;
    if (!own) delete task;
  }
}

void KEL_SigManager::ClearWorkingData() {
  DrainQueues();
  KEL_FileTask* task = nullptr;
  while (m_freeQueue.GetData(&task, 0)) {
  }
  while (m_outputQueue.GetData(&task, 0)) {
  }
  m_tasks.clear();
  m_scanner.ClearWorkingData();
}

void KEL_SigManager::ClearAll() {
  StopStages();
  ClearWorkingData();
  m_storage.reset();
  m_output.reset();
}

void KEL_SigManager::FillResults() {
  char size[64] = "";
  char time[64] = "";
  char perf[64];
  m_results.AddField("Total Files", std::to_string(m_tally.totalFiles.load()), 1);
  if (m_processMode == 1) m_results.AddField("Changed Files", std::to_string(m_changedFiles.load()), 1);
  KEL_FormatSize(m_tally.totalSpace.load(), size, sizeof size);
  m_results.AddField("Total Space", size, 1);
  if (m_processMode == 1) {
    KEL_FormatSize(m_changedSpace.load(), size, sizeof size);
    m_results.AddField("Changed Space", size, 1);
  }
  KEL_FormatTime(m_tally.processTime.load(), time, sizeof time);
  m_results.AddField("Process Time", time, 1);
  std::snprintf(perf, sizeof perf, "%.2f MB/Sec", m_mbPerSec.load());
  m_results.AddField("Performance", perf, 1);
  if (m_processMode == 0) {
    const char* name = IsKnownType(m_signatureType)
                           ? KEL_QuorGetSignatureSName(static_cast<uint32_t>(m_signatureType))
                           : "";
    m_results.AddField("Signature Type", name ? name : "", 1);
  }
}

int KEL_SigManager::StopProcess(int canceled) {
  if (m_stopped) return 1;
  if (m_processMode != 0 && m_processMode != 1) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SigManager::StopAll: invalid process mode - %ld",
               static_cast<long>(m_processMode));
    return 0;
  }
  if (canceled) m_canceled.store(1);
  SetStopping(1);
  m_pauseEvent.Set();
  if (!StopEngineThread(kStopWaitMs, "KEL_SigManager::StopProcess")) {
    // The thread still owns the working data: leave it alone.
    SetProcessStatus(KEL_STATE_FAILED);
    SetStatusString("Operation Failed");
    SetStopping(0);
    return 1;
  }
  // Only a verification that checked every file keeps its text report.
  if (m_output && !m_canceled.load() && !IsAbort() && !m_damaged.load()) m_output->MarkComplete();
  StopStages();
  ClearWorkingData();
  if (m_processMode == 0) {
    // What the writer wrote, for the descriptor: a verification trusts no
    // data file that differs from it.
    auto* file = dynamic_cast<KEL_SigStorageFile*>(m_storage.get());
    unsigned char digest[32];
    if (file && file->GetDataDigest(digest)) {
      m_dataRecords = file->GetLinesWritten();
      m_dataDigest = HexText(digest, sizeof digest);
    }
  }
  m_storage.reset();
  if (m_processMode == 1 && m_output) {
    // Read after the output stopped: a change found in the loop's last turn
    // counts too.
    m_changedFiles.store(m_output->GetChangedFiles());
    m_changedSpace.store(m_output->GetChangedSpace());
  }
  FillResults();
  SetInterrupted(m_canceled.load());
  if (m_processMode == 0) {
    SetFinalStatus(m_canceled.load());
  } else {
    const uint32_t status = GetProcessStatus();
    SetFinalStatus(m_canceled.load(), m_changedFiles.load() ? KEL_STATE_COMPLETED_FINDINGS
                                                            : KEL_STATE_COMPLETED);
    if (m_damaged.load()) {
      SetProcessStatus(KEL_STATE_FAILED);
      SetStatusString("Signature Data File Damaged");
    } else if (status != KEL_STATE_FAILED && !m_canceled.load() && !IsAbort()) {
      // A signed folder replaced by another is no plain success, even when
      // every file in it matches.
      SetStatusString(m_changedFiles.load() || m_rootsReplaced
                          ? "Verification Completed"
                          : "Verification Successfully Completed");
    }
  }
  SetStopping(0);
  m_stopped = 1;
  return 1;
}

int KEL_SigManager::ResetAll() {
  SetProcessStatus(KEL_STATE_PENDING);
  m_canceled.store(0);
  SetInterrupted(0);
  SetAbort(0);
  SetAbortError(-1);
  SetStopping(0);
  m_stopped = 0;
  m_workerCount = 1;
  m_tally.errorFiles.store(0);
  m_tally.totalSpace.store(0);
  m_tally.totalFiles.store(0);
  m_changedFiles.store(0);
  m_changedSpace.store(0);
  m_mbPerSec.store(0);
  m_tally.filesPerSec.store(0);
  m_tally.processTime.store(0);
  m_progress.store(0);
  if (GetProcessLog()) GetProcessLog()->Clear();
  return 1;
}

// --- state, settings and status --------------------------------------------------------

int KEL_SigManager::SaveState(const char* path) {
  if (m_output && m_processMode == 1 && m_output->GetChangeCount() != 0) {
    KEL_StringStor store;
    if (!path || !store.Create(path)) return 0;
    if (!m_output->SaveChanges(&store)) {
      store.Close();
      return 0;
    }
    if (!store.Close()) return 0;
  }
  return ClearState();
}

int KEL_SigManager::LoadState(const char* path) {
  ClearState();
  if (!m_output || m_processMode != 1 || !path || !KEL_IsFileExists(path)) return 1;
  // A verification that found nothing writes no list into its (empty)
  // state file: that loads as no changes, not as damage.
  struct stat st {};
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return 1;
  KEL_StringStor store;
  if (!store.Open(path)) return 0;
  if (!m_output->LoadChanges(&store)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading task state from - %s", path);
    store.Close();
    return 0;
  }
  return store.Close() ? 1 : 0;
}

int KEL_SigManager::ClearState() {
  if (m_output) m_output->ClearChanges();
  return 1;
}

int KEL_SigManager::UpdateStatusString() {
  char text[256];
  switch (m_processMode) {
    case 0:
      std::snprintf(text, sizeof text, "Files %ld, Space %s, Perf %.1f MB/Sec ... ",
                    static_cast<long>(m_tally.totalFiles.load()),
                    KEL_FormatSizeString(m_tally.totalSpace.load()).c_str(), m_mbPerSec.load());
      break;
    case 1:
      std::snprintf(text, sizeof text, "Total %s, Changed Files %ld, Perf %.1f MB/Sec ... ",
                    KEL_FormatSizeString(m_tally.totalSpace.load()).c_str(),
                    static_cast<long>(m_changedFiles.load()), m_mbPerSec.load());
      break;
    default: std::snprintf(text, sizeof text, "Invalid Process Mode"); break;
  }
  SetStatusString(text);
  return 1;
}

int KEL_SigManager::BuildProgressString(char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  const bool verify = m_processMode == 1;
  const uint32_t count = verify ? m_changedFiles.load() : m_tally.totalFiles.load();
  const uint64_t space = verify ? (m_output ? m_output->GetChangedSpace() : m_changedSpace.load())
                                : m_tally.totalSpace.load();
  std::snprintf(buffer, length, "%s: %ld File%s, %s", verify ? "Changed" : "Total",
                static_cast<long>(count), count == 1 ? "" : "s",
                KEL_FormatSizeString(space).c_str());
  return 1;
}

int KEL_SigManager::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  return FormatStatusRow(row, m_tally.totalFiles.load(), m_tally.totalSpace.load(),
                         m_mbPerSec.load(), "MB/Sec", m_tally.processTime.load(), buffer, length);
}

// --- end of the task ------------------------------------------------------------------

void KEL_SigManager::OnTaskEnd(KEL_TaskManager* /*manager*/, KEL_Task* task, int canceled) {
  if (task)
    task->SetResultCount(m_processMode == 1 ? m_changedFiles.load() : m_tally.totalFiles.load());
  if (m_processMode != 0) {
    // A verification's changes can be viewed once it has ended; without
    // the flag neither the launcher nor the task list would ever show them.
    if (task && m_processMode == 1 && !canceled && !m_canceled.load()) task->SetShowResults(1);
    return;
  }
  if (canceled || m_canceled.load() || GetTotalFiles() == 0) {
    m_sigList.DeleteSignature(m_signatureId);
    return;
  }
  // A data file whose check could not be made could never be verified.
  if (m_dataDigest.size() != 64) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to save signature descriptor.");
    m_sigList.DeleteSignature(m_signatureId);
    SetProcessStatus(KEL_STATE_FAILED);
    return;
  }
  // The set is gone when its descriptor cannot be saved: the run failed.
  if (!SaveSignature(m_signatureId)) SetProcessStatus(KEL_STATE_FAILED);
}

// --- registration ---------------------------------------------------------------------

namespace {

KEL_SigManager* CreateSigEngine(KEL_TaskManager* manager) {
  auto* engine = new (std::nothrow) KEL_SigManager(manager->GetConfig(), manager->GetConfigUser());
  if (engine && !engine->IsValid()) {
    delete engine;
    return nullptr;
  }
  return engine;
}

int InitSigEngine(KEL_SigManager* engine, KEL_TaskManager* manager,
                  const tagKEL_STARTER_ARGS& args) {
  return engine->Init(static_cast<int32_t>(args.phase), static_cast<int32_t>(args.signatureId),
                      manager->GetParams(), args.dirs, args.files);
}

// Adds a new set named `name` with the signature type of the user's default
// profile; 1 and its id in *id.
int AddSigEngineSet(KEL_SigManager* engine, KEL_QuorConfigUser* user, const char* name,
                    uint32_t* id) {
  if (!user) return 0;
  int32_t newId = -1;
  if (!engine->AddSignature(user, name,
                            static_cast<int32_t>(user->GetDefaultProfile()->GetSignatureType()),
                            &newId)) {
    return 0;
  }
  if (id) *id = static_cast<uint32_t>(newId);
  return 1;
}

// Type 15 (and a type-14 run of an existing set): the set's own engine.
KEL_QuorProcessManager* BuildSig(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args) {
  std::unique_ptr<KEL_SigManager> engine(CreateSigEngine(manager));
  if (!engine) return nullptr;
  tagKEL_STARTER_ARGS typed = args;
  typed.phase = args.taskType == KEL_TASK_SIGNATURE ? 0 : 1;
  if (!engine->LoadSigList() || !InitSigEngine(engine.get(), manager, typed)) return nullptr;
  engine->SetSignatureId(static_cast<int32_t>(args.signatureId));
  return engine.release();
}

}  // namespace

const tagKEL_ENGINE_DESCRIPTOR KEL_SigEngineDescriptor = {
    .name = "signatures",
    .taskTypes = KEL_ENGINE_TYPE(KEL_TASK_SIGNATURE) | KEL_ENGINE_TYPE(KEL_TASK_VERIFY),
    .commandTypes = 0,
    .builder = BuildSig,
    .runner = nullptr,
    .operationFactory = nullptr,
    .changesFiles = 0,
};

int KEL_DoSign(KEL_TaskManager* manager, const char* signatureName,
               const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, const char* name,
               KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  if (!manager) return 0;
  KEL_REPORT(KEL_LEVEL_INFO, "Sign Command ...");
  // A sign run starts only where the signature engine serves its type.
  if (!KEL_GetEngineBuilder(KEL_TASK_SIGNATURE)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskManager: no engine for task type %lu",
               static_cast<unsigned long>(KEL_TASK_SIGNATURE));
    return 0;
  }
  // The new set is added between making the engine and its Init, so this
  // starter makes the engine itself instead of going through the builder.
  std::unique_ptr<KEL_SigManager> engine(CreateSigEngine(manager));
  if (!engine) return 0;
  uint32_t id = KEL_NO_SIGNATURE_ID;
  if (!engine->LoadSigList() ||
      !AddSigEngineSet(engine.get(), manager->GetConfigUser(), signatureName ? signatureName : "",
                       &id)) {
    return 0;
  }
  tagKEL_STARTER_ARGS args;
  args.taskType = KEL_TASK_SIGNATURE;
  args.dirs = dirs;
  args.files = files;
  KEL_AbsoluteInputs absolute;
  absolute.Apply(&args);
  args.phase = 0;
  args.signatureId = id;
  if (InitSigEngine(engine.get(), manager, args)) {
    engine->SetSignatureId(static_cast<int32_t>(id));
    if (manager->StartTask(KEL_TASK_SIGNATURE, engine.get(), name, startMode, ctrl, out)) {
      engine.release();  // the task's now
      return 1;
    }
  }
  // Leave no set behind for a run that never happens.
  engine->DeleteSignature(static_cast<int32_t>(id));
  return 0;
}

int KEL_DoSigVerify(KEL_TaskManager* manager, uint32_t id, const char* name, KEL_TaskRef* out,
                    uint32_t startMode, KEL_ActionCtrl* ctrl) {
  tagKEL_STARTER_ARGS args;
  args.phase = 1;
  args.signatureId = id;
  return KEL_StartEngineTask<KEL_TASK_VERIFY>(manager, "Sig Verify Command ...", args, name, out,
                                              startMode, ctrl);
}

int KEL_SigManager::RunBody() {
  switch (m_processMode) {
    case 0:
      return DoSignProcess();
    case 1:
      return DoVerifyProcess();
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SigManager::ThreadFunc: invalid process mode - %ld",
                 static_cast<long>(m_processMode));
      return 0;
  }
}

void KEL_SigManager::OnBodyEnd(int ok) {
  if (!ok) ClearAll();
}

std::string KEL_SigManager::RunningText() const {
  return std::string(m_processMode == 0 ? "Signing" : "Verification") +
         " In Progress, Please Wait ...";
}
