// Threads and queues of one disk-space analysis:
//
//   free queue --> scanner threads --> output queue --> engine thread
//       ^                                                   |
//       |                                     rules, owner, size tree
//       +---------------------------------------------------+
//
// 64 tasks go round; the engine thread alone takes them from the output
// queue, writes the tree and hands each task straight back. The run is over
// when the scanner has finished and the engine has taken every task it
// submitted.

#include "core/diskspace/KEL_SizeManager.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/config/KEL_ReportTarget.h"
#include "core/diskspace/KEL_SizeActionCtrl.h"
#include "core/diskspace/KEL_SizeAnalyzer.h"
#include "core/diskspace/KEL_SizeReporter.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "core/reportdb/KEL_SqlReportType.h"
#include "core/tasks/KEL_ActionCtrl.h"
#include "core/tasks/KEL_EngineGlue.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_FileMask.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

// The loop looks at the scanner's end after each wait: a short wait ends
// the run soon after the scanner's last task.
constexpr uint32_t kQueueWaitMs = 10;
// Most tasks the engine takes from the output queue at once.
constexpr uint32_t kHandOffBatch = 16;
constexpr uint64_t kRateStepMs = 100;
// How long a stop waits for the engine thread: it looks at its stop event
// at least every queue wait.
constexpr uint32_t kStopWaitMs = 5000;
constexpr uint32_t kReportPollMs = 100;
constexpr const char* kRunningText = "Scanning In Progress, Please Wait ...";

constexpr KEL_EngineFrame kSizeFrame{.runningText = kRunningText,
                                     .startError = "Error Starting Scanning Process",
                                     .delays = &KEL_ENGINE_SCAN_DELAYS,
                                     .statusRows = KEL_ENGINE_STATUS_ROWS,
                                     .statusCount = 4,
                                     .threadResultOne = true};

}  // namespace

KEL_SizeManager::KEL_SizeManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser)
    : KEL_EngineBase(config, configUser, kSizeFrame),
      m_scanner(configUser, GetProcessLog()),
      m_operation(configUser),
      m_report(config, configUser) {
  m_tally.progress.store(0xFFFFFFFFu);  // no count of the files to expect yet
  if (!m_pauseEvent.IsValid() || !m_outputQueue.IsValid() || !m_freeQueue.IsValid() ||
      !m_report.IsValid()) {
    m_valid = 0;
  }
}

KEL_SizeManager::~KEL_SizeManager() {
  m_pauseEvent.Set();
  StopEngineThread(kStopWaitMs, "KEL_SizeManager::~KEL_SizeManager");
  m_scanner.ClearAll();
  DrainQueues();
  m_tasks.clear();
}

// --- preparing a run -----------------------------------------------------------

int KEL_SizeManager::Init(KEL_ConfigObj* params, const KEL_SizeOperation* operation,
                          const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files) {
  ResetAll();
  // A second Init starts from a fresh set of tasks.
  ClearWorkingData();
  if (!operation || !m_operation.SetContent(operation)) return 0;
  m_scanner.SetParams(params);
  if (!m_operation.SetInputs(dirs, files)) return 0;
  m_workerCount = 1;
  m_scanner.ClearAll();
  m_scanner.SetScanMode(m_operation.GetScanningMode());

  const std::string mask = m_operation.GetUseFileFilter() ? m_operation.GetFileFilter() : "*";
  m_fileMask = mask;
  m_inputFileCount = files ? files->GetCount() : 0;
  if (dirs) {
    for (auto* node = dirs->GetHead(); node; node = node->GetNext()) {
      const char* dir = node->GetName() ? node->GetName() : "";
      if (!KEL_IsPathExists(dir)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "The specified input directory (%s) does not exist", dir);
        return 0;
      }
      if (!m_scanner.AddInputDirectory(dir, mask.c_str())) return 0;
      if (!m_inputList.AddItem(KEL_INPUT_DIRECTORY, dir)) return 0;
    }
  }
  if (files && files->GetCount() > 0) {
    std::vector<std::string> names;
    for (auto* node = files->GetHead(); node; node = node->GetNext())
      names.emplace_back(node->GetName() ? node->GetName() : "");
    if (!m_scanner.AddInputFiles(names)) return 0;
  }

  if (!m_scanner.AddRunExcludes(params, m_operation.GetExcludeDirs())) return 0;

  if (!m_operation.GetSearchRules()->Init(GetConfig(), GetConfigUser(), params)) return 0;

  KEL_QuorConfigUser* user = GetConfigUser();
  m_scanner.SetShowScanningErrors(
      user && user->GetAdvancedOption(KEL_ADVOPT_SHOW_SCAN_ERRORS) != 0 ? 1 : 0);
  m_scanner.SetFileDelay(m_operation.GetProcessOptions()->GetFileDelay());
  m_scanner.SetInputQueue(&m_freeQueue);
  m_scanner.SetOutputQueue(&m_outputQueue);
  m_showUsers =
      user && user->GetAdvancedOption(KEL_ADVOPT_SHOW_USER_NAMES) != 0 ? 1 : 0;

  if (!KEL_FileTask::MakePool(KEL_SIZE_TASK_COUNT, &m_freeQueue, &m_tasks)) {
    ClearWorkingData();
    return 0;
  }
  return 1;
}

// --- the run -----------------------------------------------------------------

void KEL_SizeManager::AddProcessTime(uint64_t ms) {
  uint64_t total = m_tally.processTime.load() + ms;
  if (total == 0) total = 1;
  m_tally.processTime.store(total);
  const uint32_t files = m_tally.totalFiles.load();
  m_tally.filesPerSec.store(files ? files / (static_cast<double>(total) * 0.001) : 0.0);
}

void KEL_SizeManager::TakeTask(KEL_FileTask* task) {
  const KEL_SearchRuleList* rules = m_operation.GetSearchRules();
  const int accepted = rules->GetRuleCount() > 0 ? rules->EvaluateEx(task, GetStopEvent()) : 1;
  if (accepted < 0) {
    // Its rules could not read it: neither in the totals nor filtered out.
    if (GetStopEvent()->Wait(0) != KEL_WAIT_SIGNALLED)
      GetProcessLog()->AddError(KEL_PROCOP_SIZE, task->GetFullName(), "File Access Error");
  } else if (!accepted) {
    m_filteredFiles.store(m_filteredFiles.load() + 1);
  } else if (task->GetFileInode() == 0 || (!m_seeEveryFile && task->GetLinkCount() == 1) ||
             m_seenFiles.Visit(task->GetFileDevice(), task->GetFileInode())) {
    // A file reached by a second name (a hard link, a bind mount) holds no
    // more space: it is counted where it was met first. A file of one name
    // can come twice only through a bind mount or a followed link: without
    // those it needs no record.
    if (m_showUsers) task->UpdateUserName();
    // The tree is this thread's alone during the run.
    if (m_report.AddFile(&m_operation, task)) {
      m_tally.totalFiles.store(m_tally.totalFiles.load() + 1);
      m_tally.totalSpace.store(m_tally.totalSpace.load() + task->GetSize());
    }
  }
  m_processedFiles.store(m_processedFiles.load() + 1);
}

namespace {

// The quick count reads names only, on descriptors of its own: it shares
// nothing with the scan (neither its visited set nor its opens). It walks
// from the run's held input folders, each folder opened relative to its
// parent (no link followed, no other device entered), so no path is looked
// up again; a folder keeps its descriptor while its subfolders are counted
// (one per level, bounded by the depth).
struct QuickCount {
  const std::atomic<bool>* stop;
  const char* mask;
  uint64_t files = 0;
  // One listing buffer for the whole count: a folder's names are taken out
  // of it before its subfolders are counted.
  std::vector<char> buffer = std::vector<char>(32 * 1024);
};

constexpr unsigned kCountDepth = 256;

// The layout of a getdents64 record.
struct RawEntry {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// Counts the folder open on `fd` (taken over) and the folders below it.
// The names come straight from getdents64: no directory stream to set up
// per folder.
void CountFolder(int fd, dev_t device, unsigned depth, QuickCount* count) {
  struct stat own {};
  if (depth >= kCountDepth || count->stop->load() || ::fstat(fd, &own) != 0 ||
      own.st_dev != device) {
    ::close(fd);
    return;
  }
  std::vector<std::string> folders;
  bool stopped = false;
  while (!stopped) {
    const ssize_t got = ::getdents64(fd, count->buffer.data(), count->buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const RawEntry*>(count->buffer.data() + at);
      at += entry->reclen;
      if (count->stop->load()) {
        stopped = true;
        break;
      }
      const char* name = entry->name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      unsigned char type = entry->type;
      struct stat st {};
      if (type == DT_UNKNOWN && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG
                                            : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        folders.emplace_back(name);
      } else if (type == DT_LNK) {
        // A link to a folder is not entered; a link to anything else, even a
        // dangling one, is an entry the scan takes.
        if ((::fstatat(fd, name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) &&
            KEL_MatchFileMask(name, count->mask)) {
          ++count->files;
        }
      } else if (type == DT_REG && KEL_MatchFileMask(name, count->mask)) {
        ++count->files;
      }
    }
  }
  for (const std::string& folder : folders) {
    if (count->stop->load()) break;
    const int child =
        ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // An unreadable folder only leaves its files out.
    if (child >= 0) CountFolder(child, device, depth + 1, count);
  }
  ::close(fd);
}

}  // namespace

uint64_t KEL_SizeManager::CountFolderFiles(int folderFd, const char* mask,
                                           const std::atomic<bool>* stop) {
  QuickCount count{stop, mask ? mask : "*"};
  struct stat own {};
  if (::fstat(folderFd, &own) != 0 || !S_ISDIR(own.st_mode)) return 0;
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) CountFolder(fd, own.st_dev, 0, &count);
  return count.files;
}

void KEL_SizeManager::CountInputFiles() {
  const KEL_PinnedInputs& inputs = m_scanner.GetPinnedInputs();
  uint64_t files = m_inputFileCount;
  for (auto* node = m_inputList.GetHead(); node; node = node->GetNext()) {
    const char* path = node->GetName() ? node->GetName() : "";
    // The input as the run holds it: one the run could not open is not
    // walked by the scan either.
    const KEL_PinnedDir* input = path[0] ? inputs.Find(path) : nullptr;
    if (!input || !input->IsOpen()) continue;
    files += CountFolderFiles(input->Fd(), m_fileMask.c_str(), &m_countStop);
    if (m_countStop.load()) return;
  }
  m_expectedFiles.store(files);
}

void KEL_SizeManager::UpdateProgress() {
  const uint64_t expected = m_expectedFiles.load();
  if (expected == 0) return;
  const uint64_t done = m_processedFiles.load();
  m_tally.progress.store(static_cast<uint32_t>(std::min<uint64_t>(99, done * 100 / expected)));
}

bool KEL_SizeManager::MayMeetFileTwice() const {
  KEL_QuorConfigUser* user = GetConfigUser();
  if (m_inputFileCount > 0 || !user || user->GetAdvancedOption(KEL_ADVOPT_FOLLOW_LINKS) != 0)
    return true;
  std::vector<std::string> roots;
  for (auto* node = m_inputList.GetHead(); node; node = node->GetNext()) {
    char* real = ::realpath(node->GetName() ? node->GetName() : "", nullptr);
    if (!real) return true;
    std::string root(real);
    std::free(real);
    if (root.back() != '/') root.push_back('/');
    roots.push_back(std::move(root));
  }
  FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
  if (!mounts) return true;
  bool twice = false;
  char* line = nullptr;
  size_t capacity = 0;
  while (!twice && ::getline(&line, &capacity, mounts) > 0) {
    // The fifth field is the mount point.
    const char* field = line;
    for (int i = 0; i < 4 && field; ++i) {
      field = std::strchr(field, ' ');
      if (field) ++field;
    }
    if (!field) continue;
    const char* end = std::strpbrk(field, " \n");
    const std::string point =
        KEL_UnescapeMountField(std::string(field, end ? static_cast<size_t>(end - field)
                                                       : std::strlen(field)));
    struct stat st {};
    if (::lstat(point.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    for (const std::string& root : roots)
      if (point.compare(0, root.size(), root) == 0) twice = true;
  }
  std::free(line);
  std::fclose(mounts);
  return twice;
}

int KEL_SizeManager::DoProcess() {
  m_seeEveryFile = MayMeetFileTwice();
  if (!m_scanner.StartProcess()) return 0;
  // The total the percentage needs, counted beside the scan; ended and
  // joined on every way out of the loop.
  m_countStop.store(false);
  m_expectedFiles.store(0);
  std::thread counter([this] { CountInputFiles(); });
  struct Join {
    std::atomic<bool>* stop;
    std::thread* thread;
    ~Join() {
      stop->store(true);
      thread->join();
    }
  } join{&m_countStop, &counter};
  uint64_t mark = KEL_GetTickCount64();
  KEL_Event* stop = GetStopEvent();
  for (;;) {
    // Every submitted task has come back once the engine took as many as
    // the scanner submitted; a failed walk submits nothing more, so its
    // end (status 0) ends the scan too.
    if (m_scanner.GetProcessStatus() != KEL_STATE_RUNNING &&
        m_processedFiles.load() >= m_scanner.GetTaskCount())
      break;
    // The scanner hands its tasks over in batches: they are taken, and
    // given back, a batch at a time (one lock and wake-up each way).
    KEL_FileTask* tasks[kHandOffBatch];
    const uint32_t taken = m_outputQueue.GetBatch(tasks, kHandOffBatch, kQueueWaitMs);
    for (uint32_t i = 0; i < taken; ++i) TakeTask(tasks[i]);
    if (taken) m_freeQueue.PutBatch(tasks, taken);
    const uint64_t now = KEL_GetTickCount64();
    if (now - mark >= kRateStepMs) {
      AddProcessTime(now - mark);
      UpdateProgress();
      mark = now;
    }
    m_pauseEvent.Wait(KEL_INFINITE);
    if (stop->Wait(0) == KEL_WAIT_SIGNALLED) {
      SetInterrupted(1);
      break;
    }
  }
  AddProcessTime(KEL_GetTickCount64() - mark);

  if (m_scanner.GetProcessStatus() == KEL_STATE_FAILED && m_scanner.IsAborted()) {
    SetAbortError(static_cast<int>(m_scanner.GetAbortStatusCode()));
    SetAbort(1);
  }
  if (!IsInterrupted() && !IsAbort() && m_outputQueue.GetCount() != 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Pending tasks in queues: Output - %ld",
               static_cast<long>(m_outputQueue.GetCount()));
  }
  return 1;
}

void KEL_SizeManager::DrainQueues() {
  KEL_FastDataQueue<KEL_FileTask*>* queues[] = {&m_outputQueue, &m_freeQueue};
  for (auto* queue : queues) {
    KEL_FileTask* task = nullptr;
    while (queue->GetData(&task, 0)) {
    }
  }
}

int KEL_SizeManager::StopProcess(int canceled) {
  SetStopping(1);
  // No loop may stay held by a pause.
  m_pauseEvent.Set();
  // A thread that did not stop in time still owns the scanner, the queues
  // and the tree: they are left to the destructor.
  const int ended = StopEngineThread(kStopWaitMs, "KEL_SizeManager::StopProcess");
  if (canceled) SetInterrupted(1);
  if (ended) {
    m_scanner.StopAll();
    DrainQueues();
    // Folders the walk could not read are left out of every total.
    SetLeftOutCount(m_scanner.GetDeniedDirCount());
    m_report.SetSkippedDirs(m_scanner.GetDeniedDirCount());
    m_report.UpdateResults(&m_operation, m_tally.totalFiles.load(), m_tally.totalSpace.load(),
                           m_tally.processTime.load(), m_tally.filesPerSec.load());
    ClearWorkingData();
  }
  // A run that failed (its scanner did not start) stays failed.
  SetFinalStatus(IsInterrupted());
  // The conditions are tested on whatever was found, after a cancel too;
  // never while a thread that did not stop may still write the tree.
  if (ended && m_operation.GetActionList()->GetCount() > 0 &&
      !KEL_SizeAnalyzer::AnalyzeSizeReport(&m_inputList, &m_operation, &m_report)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeManager::StopProcess: the conditions could not be evaluated");
  }
  m_actionCount.store(m_report.GetActionCount());
  SetStopping(0);
  return 1;
}

int KEL_SizeManager::ResetAll() {
  SetStopping(0);
  SetInterrupted(0);
  SetAbort(0);
  SetAbortError(-1);
  SetProcessStatus(KEL_STATE_PENDING);
  m_tally.progress.store(0xFFFFFFFFu);
  m_expectedFiles.store(0);
  m_tally.totalFiles.store(0);
  m_tally.totalSpace.store(0);
  m_processedFiles.store(0);
  m_filteredFiles.store(0);
  m_actionCount.store(0);
  m_tally.processTime.store(0);
  m_tally.filesPerSec.store(0);
  m_inputList.RemoveAll();
  m_seenFiles.Clear();
  m_report.ClearAll();
  if (GetProcessLog()) GetProcessLog()->Clear();
  return 1;
}

int KEL_SizeManager::ClearWorkingData() {
  DrainQueues();
  m_tasks.clear();
  m_seenFiles.Clear();
  m_scanner.ClearWorkingData();
  return 1;
}

int KEL_SizeManager::ClearSizeTree() {
  m_report.ClearAll();
  return 1;
}

int KEL_SizeManager::ClearAll() {
  ClearWorkingData();
  return ClearSizeTree();
}

// --- state files ---------------------------------------------------------------

int KEL_SizeManager::SaveState(const char* path) {
  if (!m_report.Save(path, nullptr)) return 0;
  return ClearState();
}

int KEL_SizeManager::LoadState(const char* path) {
  ClearState();
  return m_report.Load(path);
}

int KEL_SizeManager::ClearState() {
  m_report.ClearData();
  return 1;
}

// --- settings and counters -------------------------------------------------------

int KEL_SizeManager::UpdateCounters(tagKEL_QUOR_COUNTERS* counters) {
  if (!counters) return 0;
  *counters = tagKEL_QUOR_COUNTERS{};
  counters->TotalFiles = m_tally.totalFiles.load();
  counters->TotalSpace = m_tally.totalSpace.load();
  counters->ActionCount = m_actionCount.load();
  return 1;
}

KEL_ConfigObj* KEL_SizeManager::GetResults() {
  // The report's own object; nobody changes it through this pointer.
  return const_cast<KEL_ConfigObj*>(m_report.GetResults());
}

int KEL_SizeManager::UpdateStatusString() {
  char text[256];
  std::snprintf(text, sizeof text, "Total: %s, Files: %lu",
                KEL_FormatSizeString(m_tally.totalSpace.load()).c_str(),
                static_cast<unsigned long>(m_tally.totalFiles.load()));
  SetStatusString(text);
  return 1;
}

int KEL_SizeManager::GetStatusValue(uint32_t row, char* buffer, size_t length) {
  return FormatStatusRow(row, m_tally.totalFiles.load(), m_tally.totalSpace.load(),
                         m_tally.filesPerSec.load(), "Files/Sec", m_tally.processTime.load(),
                         buffer, length);
}

// --- end of the task ---------------------------------------------------------------

KEL_Event* KEL_SizeManager::TaskStopEvent() const {
  KEL_ActionCtrl* ctrl = GetActionCtrl();
  KEL_Task* task = ctrl ? ctrl->GetTask() : nullptr;
  return task ? task->GetStopEvent() : nullptr;
}

int KEL_SizeManager::SaveReport() {
  if (m_operation.GetReportType() == KEL_SIZE_EXPORT_DATABASE) return SaveToDatabase();
  return SaveReport(m_operation.GetReportType(), m_operation.GetReportFile());
}

int KEL_SizeManager::SaveReport(uint32_t type, const char* file) {
  KEL_ReportTarget target;  // outlives the writer
  if (!target.Make(type, "Disk Space Analysis", file)) return 0;
  KEL_SizeReporter reporter;
  reporter.SetExportLevels(m_operation.GetExportLevels());
  reporter.SetFilesPerDir(m_operation.GetExportPerLevel());
  reporter.SetCompress(0);
  reporter.SetFilterActive(0);
  if (!reporter.StartExport(&m_report, type, target.GetWriterPath())) return 0;
  return reporter.WaitForEnd(kReportPollMs, TaskStopEvent()) == KEL_STATE_COMPLETED
             ? target.Commit()
             : 0;
}

int KEL_SizeManager::SaveToDatabase() {
  KEL_QuorConfigUser* user = GetConfigUser();
  if (!user || !user->GetEnableOdbc()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "The ODBC database interface is disabled.");
    KEL_REPORT(KEL_LEVEL_ERROR, "Open the options dialog and specify an ODBC datasource.");
    return 0;
  }
  KEL_SqlManager sql;
  if (!sql.Connect(user->GetOdbcDataSource(), user->GetOdbcUser(), user->GetOdbcPassword())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to connect to the specified ODBC data source.");
    return 0;
  }
  if (sql.IsReportExists(KEL_SIZE_REPORT_TYPE, KEL_SqlReportDate(m_report.GetDate()).c_str(),
                         m_report.GetTime(), m_report.GetHostName(),
                         KEL_SqlReportKeyOf(m_report).c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "This report is already in the database.");
    return 0;
  }
  KEL_SizeReporter reporter;
  reporter.SetExportLevels(m_operation.GetExportLevels());
  reporter.SetFilesPerDir(m_operation.GetExportPerLevel());
  reporter.SetCompress(0);
  reporter.SetFilterActive(0);
  if (!reporter.StartProcess(&sql, &m_report, 0xFFFFFFFFu, KEL_SIZE_DB_SAVE)) return 0;
  if (reporter.WaitForEnd(kReportPollMs, TaskStopEvent()) != KEL_STATE_COMPLETED) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s", reporter.GetStatusString().c_str());
    return 0;
  }
  return 1;
}

void KEL_SizeManager::OnTaskEnd(KEL_TaskManager* /*manager*/, KEL_Task* task, int canceled) {
  if (task) {
    task->SetShowResults(1);
    task->SetResultCount(GetTotalFiles());
  }
  if (canceled) return;
  // A report that could not be written is a failed end, not a success; the
  // actions still run, as they do not depend on it.
  if (m_operation.GetSaveReport() && !SaveReport()) SetProcessStatus(KEL_STATE_FAILED);
  if (m_operation.GetActionList()->GetActionsMode() != KEL_SIZE_ACTIONS_EXECUTE) return;
  bool pending = false;
  for (auto* n = m_report.GetActionsResultList()->GetHead(); n && !pending; n = n->GetNext())
    pending = n->GetItem()->GetProcessStatus() == 1;
  if (!pending) return;
  KEL_SizeActionCtrl actions(GetConfig(), GetConfigUser());
  uint32_t started = 0;
  if (!actions.ExecuteActions(&m_report, GetActionCtrl(), &started))
    SetProcessStatus(KEL_STATE_FAILED);
  if (task && started) task->SetStartedCommands(1);
}

// --- the saved command and the starter ---------------------------------------------

int KEL_SizeCommandOperation::ExportXml(KEL_XmlExporter* exporter, uint32_t /*level*/) const {
  return m_operation.ExportXml(exporter);
}

int KEL_SizeCommandOperation::ImportXml(const KEL_XmlElement* element, KEL_Command* /*command*/) {
  return m_operation.ImportXml(element);
}

int KEL_SizeCommandOperation::InitDefaultOptions() {
  const KEL_SizeActionList actions = *m_operation.GetActionList();
  m_operation = KEL_SizeOperation(m_user);
  *m_operation.GetActionList() = actions;
  return m_operation.InitDefaultOptions();
}

int KEL_SizeCommandOperation::IsChangingFiles() const {
  const KEL_SizeActionList* list = m_operation.GetActionList();
  if (list->GetActionsMode() != KEL_SIZE_ACTIONS_EXECUTE) return 0;
  for (auto* n = list->GetHead(); n; n = n->GetNext()) {
    const uint32_t type = n->GetItem()->GetActionType();
    if (type != KEL_SIZE_ACTION_EMAIL_HTML && type != KEL_SIZE_ACTION_EMAIL_TEXT) return 1;
  }
  return 0;
}

int KEL_DoAnalyze(KEL_TaskManager* manager, const KEL_SizeCommandOperation* operation,
                  const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, const char* name,
                  KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl) {
  return KEL_StartEngineTask<KEL_TASK_ANALYZE>(manager, "Analyze Command ...", operation, dirs,
                                               files, name, out, startMode, ctrl);
}

namespace {
constexpr char kEngineClass[] = "KEL_SizeManager";
constexpr char kEngineName[] = "disk space analysis";
}  // namespace

// The walk only reads files; a command's actions are judged per command
// (KEL_SizeCommandOperation::IsChangingFiles), so a damaged command without
// file-changing actions may still run with default settings.
const tagKEL_ENGINE_DESCRIPTOR KEL_SizeEngineDescriptor =
    KEL_DescribeEngine<KEL_SizeCommandOperation, KEL_DoAnalyze>(
        kEngineName, KEL_TASK_ANALYZE, 3,
        KEL_BuildOperationEngine<KEL_SizeCommandOperation, KEL_SizeManager, kEngineClass,
                                 kEngineName>,
        0);

void KEL_SizeManager::OnBodyEnd(int ok) {
  if (ok) {
    // A stop that comes right at the end is seen before the status says so.
    GetStopEvent()->Wait(100);
    if (!IsInterrupted()) m_tally.progress.store(100);
  } else {
    // Cleared before the status tells the task manager the run is over.
    ClearAll();
  }
}
