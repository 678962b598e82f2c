#include "core/pipeline/KEL_FileScanner.h"

#include <algorithm>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/path/KEL_Path.h"
#include "platform/text/KEL_Text.h"
#include "platform/report/KEL_Report.h"

namespace {
// The description is shown in a 256-byte field: every part must end below it.
constexpr size_t kDescriptionFit = 254;
constexpr size_t kDescriptionMax = 255;
}  // namespace

KEL_FileScanner::KEL_FileScanner(KEL_QuorConfigUser* userConfig, KEL_ProcessLog* processLog)
    : m_userConfig(userConfig), m_processLog(processLog) {
  m_valid = 1;
}

KEL_FileScanner::~KEL_FileScanner() {
  if (m_status == 11) StopAll();
  ClearAll();
}

int KEL_FileScanner::AddInputDirectory(const char* path, const char* mask) {
  int ok = 0;
  std::string normal = KEL_NormalizePathString(path ? path : "", 1, &ok);
  if (!ok) return 0;
  for (const auto& input : m_inputDirs) {
    if (input.first == normal) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate input path - %s", normal.c_str());
      return 0;
    }
  }
  m_inputDirs.emplace_back(std::move(normal), mask ? mask : "");
  return 1;
}

int KEL_FileScanner::AddExcludeDirectory(const char* path) {
  if (!path || !path[0]) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid exclude directory");
    return 0;
  }
  int ok = 0;
  std::string normal = KEL_NormalizePathString(path, 1, &ok);
  if (!ok) return 0;
  m_excludeDirs.push_back(std::move(normal));
  return 1;
}

int KEL_FileScanner::AddRunExcludes(const KEL_ConfigObj* params, const KEL_ConfigObj* fallback) {
  std::string excludes;
  if (params && params->GetField("exclude_dir", &excludes)) {
    size_t position = 0;
    for (std::string dir; KEL_GetToken(excludes.c_str(), &position, &dir);) {
      if (!KEL_IsPathExists(dir.c_str())) {
        KEL_REPORT(KEL_LEVEL_ERROR, "The specified exclude directory (%s) does not exist",
                   dir.c_str());
        return 0;
      }
      if (!AddExcludeDirectory(dir.c_str())) return 0;
    }
    return 1;
  }
  if (!fallback) return 1;
  for (size_t i = 0; i < fallback->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!fallback->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
    if (!field->GetName()[0] || !KEL_IsPathExists(field->GetName())) continue;
    if (!AddExcludeDirectory(field->GetName())) return 0;
  }
  return 1;
}

int KEL_FileScanner::AddInputFiles(const std::vector<std::string>& files) {
  for (const std::string& name : files) {
    int ok = 0;
    std::string normal = KEL_NormalizePathString(name, 0, &ok);
    // A name that cannot be normalised still goes in: its worker reports it
    // through the process log instead of dropping it unseen.
    m_inputFiles.push_back(ok ? std::move(normal) : name);
  }
  return 1;
}

int KEL_FileScanner::ClearWorkingData() {
  m_inputDirs.clear();
  m_inputFiles.clear();
  m_excludeDirs.clear();
  return 1;
}

int KEL_FileScanner::ClearAll() {
  DeleteWorkers();
  m_pinnedInputs.Clear();
  return ClearWorkingData();
}

void KEL_FileScanner::DeleteWorkers() {
  for (auto& worker : m_workers) {
    if (worker->GetStatus() != 10) worker->Stop();
  }
  m_workers.clear();
  // Folders shared and not walked (a stop) are let go with the workers.
  m_folderPool.Clear();
}

void KEL_FileScanner::SetScanDescription(const char* text) {
  m_scanDescription.assign(text ? text : "");
  if (m_scanDescription.size() > kDescriptionMax) m_scanDescription.resize(kDescriptionMax);
}

void KEL_FileScanner::BuildScanDescription() {
  std::string text;
  for (size_t i = 0; i < m_inputDirs.size(); ++i) {
    const std::string& path = m_inputDirs[i].first;
    if (text.size() + path.size() >= kDescriptionFit) break;
    text += path;
    if (i + 1 < m_inputDirs.size()) text += "; ";
  }
  if (!m_inputFiles.empty()) {
    std::string dir;
    const std::string& first = m_inputFiles.front();
    size_t slash = first.rfind('/');
    if (slash != std::string::npos) dir = slash == 0 ? "/" : first.substr(0, slash);
    std::string part = (m_inputDirs.empty() ? "" : "; ") + dir;
    if (text.size() + part.size() < kDescriptionFit) text += part;
  }
  SetScanDescription(text.c_str());
}

int KEL_FileScanner::StartWorker(const std::vector<std::string>* inputFiles) {
  auto worker = std::make_unique<KEL_FileScanWorker>(m_inputQueue, m_outputQueue, &m_excludeDirs,
                                                     this);
  if (!worker->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_FileScanWorker");
    return 0;
  }
  worker->SetInputFileList(inputFiles);
  if (!worker->Start()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start file scanning thread");
    return 0;
  }
  m_workers.push_back(std::move(worker));
  return 1;
}

int KEL_FileScanner::StartProcess() {
  if (m_status == 11) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FileScanner::StartProcess: Already running");
    return 0;
  }
  DeleteWorkers();
  BuildScanDescription();
  m_aborted = 0;
  m_abortStatusCode = UINT32_MAX;

  uint64_t repeats = 1;
  if (m_params) {
    uint64_t value = 0;
    if (m_params->GetField("fsi", &value)) repeats = value;
  }
  m_inputSteps = repeats * m_inputDirs.size();
  m_nextInput.store(0);
  // An input file inside an input directory (or a hard link of one there)
  // is given once: its identity is known before any walk starts.
  m_inputFileIds.clear();
  if (!m_inputDirs.empty()) {
    for (const std::string& name : m_inputFiles) {
      tagKEL_FILE_INFO info{};
      if (KEL_GetFileInfo(name.c_str(), &info) && info.type == KEL_ENTRY_FILE)
        m_inputFileIds.emplace_back(info.device, info.inode);
    }
  }
  // The run holds its inputs from here on: each is opened once, and the
  // engine reaches what it changes or reads from these descriptors.
  m_pinnedInputs.Clear();
  for (const auto& [dir, mask] : m_inputDirs) m_pinnedInputs.Pin(dir.c_str(), nullptr);
  for (const std::string& name : m_inputFiles) {
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
      m_pinnedInputs.Pin(name.substr(0, slash ? slash : 1).c_str(), nullptr);
  }
  m_deniedDirs.store(0);
  {
    std::lock_guard<std::mutex> lock(m_tooLongMutex);
    m_tooLong.clear();
  }
  {
    std::lock_guard<std::mutex> lock(m_visitMutex);
    m_visitSets.clear();
  }
  m_status = 11;

  const std::vector<std::string>* files = m_inputFiles.empty() ? nullptr : &m_inputFiles;
  const uint64_t pool = m_inputQueue ? m_inputQueue->GetCapacity() : 1;
  // One input per worker at most, unless they split the inputs' walks; then
  // as many as leave each a hand-off batch of 2 or more (more walkers than
  // that only fight over the free tasks of a small pool).
  const bool split = m_scanMode == 1 && !m_inputDirs.empty();
  const uint64_t wanted =
      split ? std::max<uint64_t>(2, pool / (8 * 2)) : m_inputDirs.size() + (files ? 1 : 0);
  uint64_t walkers = 1;
  if (m_scanMode == 1) walkers = std::max<uint64_t>(1, std::min<uint64_t>(wanted, m_maxScanWorkers));
  // Every walker holds at most a batch (free tasks and filled ones): an
  // eighth of the pool between them leaves the rest going round.
  m_handOffBatch = static_cast<uint32_t>(std::clamp<uint64_t>(pool / (8 * walkers), 1, kMaxHandOffBatch));
  m_folderPool.Reset(static_cast<uint32_t>(walkers), split && walkers > 1);
  int ok = 1;
  if (m_scanMode == 0) {
    ok = StartWorker(files);
  } else if (m_scanMode == 1) {
    // One worker per input would be hundreds of threads for hundreds of
    // inputs; a few workers drawing from one list give the same tasks.
    const uint64_t count = std::min<uint64_t>(wanted, m_maxScanWorkers);
    // Several walkers share the free tasks and each wants the next one at
    // once: a returned task waiting for a sleeping walker leaves it idle.
    if (count > 1 && m_inputQueue) m_inputQueue->SetBacklogAge(std::chrono::microseconds{0});
    for (uint64_t i = 0; ok && i < count; ++i) ok = StartWorker(i == 0 ? files : nullptr);
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid scan mode - %ld", static_cast<long>(m_scanMode));
    ok = 0;
  }
  if (!ok) {
    DeleteWorkers();
    m_status = 0;
    return 0;
  }
  return 1;
}

int KEL_FileScanner::StopAll() {
  if (m_status != 11) return 0;
  DeleteWorkers();
  m_inputFiles.clear();
  m_status = 10;
  return 1;
}

uint32_t KEL_FileScanner::GetProcessStatus() {
  if (m_status != 11) return m_status;
  bool allFinished = true;
  for (const auto& worker : m_workers) {
    uint32_t status = worker->GetStatus();
    if (status == 0) {
      m_aborted = 1;
      m_abortStatusCode = worker->GetLastErrorCode();
      return 0;
    }
    if (status != 1) allFinished = false;
  }
  return allFinished ? 1 : 11;
}

uint32_t KEL_FileScanner::GetTaskCount() const {
  uint32_t total = 0;
  for (const auto& worker : m_workers) total += worker->GetSubmittedCount();
  return total;
}

uint32_t KEL_FileScanner::GetInputCount() const {
  return static_cast<uint32_t>(m_inputDirs.size() + m_inputFiles.size());
}

std::unique_ptr<KEL_DirVisitSet> KEL_FileScanner::NewVisitSet() const {
  auto set = std::make_unique<KEL_DirVisitSet>();
  for (const auto& [device, inode] : m_inputFileIds) set->Visit(device, inode);
  return set;
}

int KEL_FileScanner::NextInputDirectory(std::string* path, std::string* mask,
                                        KEL_DirVisitSet** visited) {
  if (m_inputDirs.empty()) return 0;
  uint64_t step = m_nextInput.fetch_add(1);
  if (step >= m_inputSteps) return 0;
  const auto& input = m_inputDirs[step % m_inputDirs.size()];
  *path = input.first;
  *mask = input.second;
  const uint64_t repeat = step / m_inputDirs.size();
  std::lock_guard<std::mutex> lock(m_visitMutex);
  while (m_visitSets.size() <= repeat) m_visitSets.push_back(NewVisitSet());
  *visited = m_visitSets[repeat].get();
  return 1;
}

void KEL_FileScanner::AddTooLong(const std::string& root, const char* parent, const char* name,
                                 bool folder) {
  std::lock_guard<std::mutex> lock(m_tooLongMutex);
  m_tooLong.push_back(TooLong{root, parent ? parent : "", name ? name : "", folder});
}

std::vector<KEL_FileScanner::TooLong> KEL_FileScanner::GetTooLong() const {
  std::lock_guard<std::mutex> lock(m_tooLongMutex);
  return m_tooLong;
}
