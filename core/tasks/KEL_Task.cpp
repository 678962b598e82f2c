/*
 * Implements the shared state of a task: its stop signal, its state file, its stored form, its
 * event callback and the texts shown for its type and status. The engine does the actual saving,
 * loading and progress reporting, and the task forwards to it and copes with having none. Status
 * tests and display texts are computed from the atomic status on each call, so nothing derived
 * from it has to be kept in step. Texts and the callback each have their own mutex, and neither
 * mutex is held while the callback or the engine runs.
 */
#include "core/tasks/KEL_Task.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "core/tasks/KEL_ActionCtrl.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_Text.h"

namespace {

// The texts of one task type; a row's position in kTaskTypes is its type number.
struct TaskTypeRow {
  const char* description;
  const char* name;
};

// Rows must stay in the order of the task type numbers. "File Move" fills index 7, which has no
// type constant, so that KEL_TASK_DELETE (8) still finds "File Delete".
constexpr TaskTypeRow kTaskTypes[] = {
    {"File Search", "search"},
    {"File Organizing", "organize"},
    {"File Classification", "classify"},
    {"Disk Space Analysis", "analyze"},
    {"Duplicate Files Search", "duplicates"},
    {"File Hashing", "hash"},
    {"File Copy", "copy"},
    {"File Move", "move"},
    {"File Delete", "delete"},
    {"File Synchronization", "sync"},
    {"Disk Monitor", "monitor"},
    {"Duplicates Process", "duplicates"},
    {"Organize Preview Scanning", "organize"},
    {"Organize Preview Process", "organize"},
    {"File System Signature", "signatures"},
    {"File System Verification", "signatures"},
    {"Disk Cleaner Scanning", "cleaner"},
    {"Disk Cleaner Process", "cleaner"},
};
// Catches a missing or surplus row, but not two rows that were swapped.
static_assert(sizeof(kTaskTypes) / sizeof(kTaskTypes[0]) == KEL_SHIPPED_TASK_TYPES);

}  // namespace

KEL_Task::KEL_Task(KEL_TaskManager* manager) : m_manager(manager) {
  if (m_ready.IsValid() && m_stop.IsValid()) m_valid = 1;
}

void KEL_Task::RequestStop() {
  // The flag goes first, so a thread woken by the event already finds IsStopRequested true.
  m_stopFlag.store(1);
  m_stop.Set();
}

KEL_Task::~KEL_Task() {
  // The engine may still point at the controller while it goes.
  delete m_processManager;
  if (m_actionCtrl) m_actionCtrl->Destroy();
}

int KEL_Task::Init(KEL_ActionCtrl* ctrl) {
  // Passing the current controller again keeps it. Passing null on a second call destroys the
  // current one, and a new one is made below.
  if (m_actionCtrl && m_actionCtrl != ctrl) m_actionCtrl->Destroy();
  m_actionCtrl = ctrl ? ctrl : KEL_CreateTaskActionCtrl();
  if (!m_actionCtrl) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create task action controller");
    return 0;
  }
  if (m_processManager) m_processManager->SetActionCtrl(m_actionCtrl);
  m_actionCtrl->SetTask(this);
  m_ready.Reset();
  return 1;
}

int KEL_Task::BuildTaskFileName(const char* directory, char* buffer, size_t length) const {
  std::string name = BuildTaskFileName(directory);
  // The extra 1 is the terminator: a path of 20 characters needs a length of 21. A path that does
  // not fit gives an empty string instead of a cut one, which could name another file.
  if (!buffer || name.empty() || name.size() + 1 > length) {
    if (buffer && length) buffer[0] = 0;
    return 0;
  }
  KEL_StrnCpy(buffer, name.c_str(), length);
  return 1;
}

std::string KEL_Task::BuildTaskFileName(const char* directory) const {
  // Two numbers of up to 10 digits, the underscore, the extension and the terminator take at most
  // 26 bytes. Process 812 with task 5 gives "812_5.qzn". Since the task id is part of the name,
  // changing it after SaveState makes LoadState and DeleteState look for a different file.
  char name[64];
  std::snprintf(name, sizeof(name), "%" PRIu32 "_%" PRIu32 ".qzn", KEL_GetProcessId(),
                GetTaskId());
  std::string path = std::string(directory ? directory : "") + "/" + name;
  int ok = 0;
  std::string normalized = KEL_NormalizePathString(path, 0, &ok);
  return ok ? normalized : std::string();
}

int KEL_Task::SaveState(const char* directory) {
  if (!m_processManager) return 0;
  std::string path = BuildTaskFileName(directory);
  if (path.empty()) return 0;
  // Made 0600 before the engine writes into it, and set again afterwards for
  // writers that replace the file instead of rewriting it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // The descriptor is closed at once because the engine is given the path, not the descriptor. An
  // existing file keeps its content and mode up to here, as there is no O_TRUNC and the 0600
  // applies to a newly created file. A failed open does not end the save; the result is the
  // engine's alone.
  if (fd >= 0) ::close(fd);
  int saved = m_processManager->SaveState(path.c_str()) ? 1 : 0;
  ::chmod(path.c_str(), 0600);
  return saved;
}

int KEL_Task::LoadState(const char* directory) {
  if (!m_processManager) return 0;
  std::string path = BuildTaskFileName(directory);
  if (path.empty()) return 0;
  return m_processManager->LoadState(path.c_str());
}

// Needs no engine, unlike saving and loading, and returns 1 even when there was nothing to delete.
int KEL_Task::DeleteState(const char* directory) {
  std::string path = BuildTaskFileName(directory);
  if (!path.empty() && KEL_IsFileExists(path.c_str())) KEL_DeleteFile(path.c_str());
  return 1;
}

int KEL_Task::ClearState() { return m_processManager ? m_processManager->ClearState() : 0; }

int KEL_Task::Serialize(KEL_ConfigObj* object) {
  if (!object) return 0;
  // Writes the fresh values into the task itself, so serializing changes it. A task read back with
  // ErrorCount 3 and given no engine is stored again with 0. This has to run before the lock
  // below, because SetProgressString takes the same non-recursive mutex.
  if (m_processManager) {
    SetErrorCount(m_processManager->GetProcessLogErrorCount());
    char progress[256];
    progress[0] = 0;
    m_processManager->BuildProgressString(progress, sizeof(progress));
    SetProgressString(progress);
  } else {
    SetErrorCount(0);
    SetProgressString("");
  }
  std::string commandName, statusString, progressString;
  {
    std::lock_guard<std::mutex> lock(m_textMutex);
    // Takes the member as it is: GetCommandName would lock m_textMutex a second time, and would
    // store the type's description as if it were a name.
    commandName = m_commandName;
    statusString = m_statusString;
    progressString = m_progressString;
  }
  // The chain stops at the first field that cannot be added, so on 0 the object may hold part of
  // the fields.
  int ok = object->AddField("TaskId", GetTaskId()) && object->AddField("TaskType", GetTaskType()) &&
           object->AddField("StartMode", GetStartMode()) &&
           object->AddField("Status", GetStatus()) &&
           object->AddField("LastStatus", GetLastStatus()) &&
           object->AddField("ErrorCount", GetErrorCount()) &&
           object->AddField("Paused", static_cast<int32_t>(GetPaused())) &&
           object->AddField("UserCommand", static_cast<int32_t>(IsUserCommand())) &&
           object->AddField("CommandName", commandName) &&
           object->AddField("StatusString", statusString) &&
           object->AddField("ProgressString", progressString);
  return ok ? 1 : 0;
}

int KEL_Task::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  auto readNumber = [object](const char* key, std::atomic<uint32_t>* member) {
    // Starts from the current value and stores only after a successful read, so a missing key
    // changes nothing.
    uint32_t value = member->load();
    if (object->GetField(key, &value)) member->store(value);
  };
  auto readFlag = [object](const char* key, std::atomic<int>* member) {
    int32_t value = member->load();
    if (object->GetField(key, &value)) member->store(value);
  };
  readNumber("TaskId", &m_taskId);
  readNumber("TaskType", &m_taskType);
  readNumber("StartMode", &m_startMode);
  readNumber("Status", &m_status);
  readNumber("LastStatus", &m_lastStatus);
  readNumber("ErrorCount", &m_errorCount);
  readFlag("Paused", &m_paused);
  readFlag("UserCommand", &m_userCommand);
  std::lock_guard<std::mutex> lock(m_textMutex);
  object->GetField("CommandName", &m_commandName);
  object->GetField("StatusString", &m_statusString);
  object->GetField("ProgressString", &m_progressString);
  return 1;
}

void KEL_Task::SetEventCallback(KEL_TaskEventCallback callback, void* data) {
  std::unique_lock<std::mutex> lock(m_callbackMutex);
  m_callback = callback;
  m_callbackData = data;
  // The caller may free what the old callback reaches once this returns:
  // wait for calls in progress, except one on this very thread (a callback
  // that changes the callback itself would otherwise wait for itself).
  const std::thread::id self = std::this_thread::get_id();
  // The new callback is already in place, so calls that start from now on use it. Waiting releases
  // the mutex, which lets ExecuteEventCallback lower the count. When this is called from inside
  // the callback, the count is 1 and the thread matches, so there is no wait.
  m_callbackIdle.wait(lock, [&] {
    return m_callbacksRunning == 0 ||
           (m_callbacksRunning == 1 && m_callbackThread == self);
  });
}

int KEL_Task::ExecuteEventCallback(uint32_t event) {
  KEL_TaskEventCallback callback;
  void* data;
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    callback = m_callback;
    data = m_callbackData;
    if (!callback) return 1;
    // Counted under the same lock that copied the callback. Otherwise SetEventCallback could see
    // no call in progress and return while this thread is about to use the old data.
    ++m_callbacksRunning;
    m_callbackThread = std::this_thread::get_id();
  }
  // Runs without the mutex, so the callback may itself call SetEventCallback.
  const int result = callback(event, data);
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (--m_callbacksRunning == 0) m_callbackThread = std::thread::id();
  }
  // Waiters test the count again under the mutex, so waking them after it is released loses
  // nothing.
  m_callbackIdle.notify_all();
  return result;
}

int KEL_Task::IsRunning() const {
  // Read once, so both comparisons judge the same status even if another thread changes it
  // meanwhile.
  uint32_t s = GetStatus();
  return s == KEL_STATE_RUNNING || s == KEL_STATE_PAUSED;
}

// Pending is tested first: in the other order, a task that went from pending to running between
// the two reads would look inactive.
int KEL_Task::IsActive() const { return GetStatus() == KEL_STATE_PENDING || IsRunning(); }

// A canceled task counts as completed, not as failed; an aborted one counts as failed.
int KEL_Task::IsCompleted() const {
  uint32_t s = GetStatus();
  return s == KEL_STATE_COMPLETED || s == KEL_STATE_CANCELED ||
         s == KEL_STATE_COMPLETED_ERRORS || s == KEL_STATE_COMPLETED_FINDINGS;
}

int KEL_Task::IsFailed() const {
  uint32_t s = GetStatus();
  return s == KEL_STATE_FAILED || s == KEL_STATE_ABORTED;
}

// The match works one way, from a general code to its special cases. A paused task (12) matches
// 11, but a running task (11) does not match 12. Pending does not match running here, although
// IsActive covers both.
int KEL_Task::CheckStatus(uint32_t code) const {
  uint32_t s = GetStatus();
  if (s == code) return 1;
  if (code == KEL_STATE_RUNNING) return s == KEL_STATE_PAUSED;
  if (code == KEL_STATE_FAILED) return s == KEL_STATE_ABORTED;
  if (code == KEL_STATE_COMPLETED) {
    return s == KEL_STATE_CANCELED || s == KEL_STATE_COMPLETED_ERRORS ||
           s == KEL_STATE_COMPLETED_FINDINGS;
  }
  return 0;
}

std::string KEL_Task::GetCommandName() const {
  {
    std::lock_guard<std::mutex> lock(m_textMutex);
    if (!m_commandName.empty()) return m_commandName;
  }
  return GetTaskTypeDescription(GetTaskType());
}

const char* KEL_Task::GetTaskTypeDescription(uint32_t type) {
  // The bound is checked before indexing. A larger number, including the 0xFFFFFFFF of a task
  // whose type was not set yet, goes to the engine registry, and a registered type without a
  // description gets the fallback as well.
  if (type < KEL_SHIPPED_TASK_TYPES) return kTaskTypes[type].description;
  const tagKEL_TASK_TYPE_TEXT* text = KEL_GetTaskTypeText(type);
  return text && text->description ? text->description : "Invalid Task Type";
}

// Names are not unique: types 4 and 11 both give "duplicates", so a name cannot be turned back
// into a type.
const char* KEL_Task::GetTaskTypeName(uint32_t type) {
  if (type < KEL_SHIPPED_TASK_TYPES) return kTaskTypes[type].name;
  const tagKEL_TASK_TYPE_TEXT* text = KEL_GetTaskTypeText(type);
  return text && text->name ? text->name : "process";
}

// Pending has no case of its own and shares level 3 with unknown codes. The levels do not follow
// IsCompleted: canceled and completed with errors sit at 4, beside running and paused.
uint32_t KEL_Task::GetRepStatus() const {
  switch (GetStatus()) {
    case KEL_STATE_FAILED:
    case KEL_STATE_ABORTED: return 5;
    case KEL_STATE_COMPLETED:
    case KEL_STATE_COMPLETED_FINDINGS: return 1;
    case KEL_STATE_RUNNING:
    case KEL_STATE_PAUSED:
    case KEL_STATE_CANCELED:
    case KEL_STATE_COMPLETED_ERRORS: return 4;
    default: return 3;
  }
}

// Returns string literals, so the pointer stays valid after the status changes, though its text
// may then be out of date.
const char* KEL_Task::GetRepStatusString() const {
  switch (GetStatus()) {
    case KEL_STATE_FAILED:
    case KEL_STATE_ABORTED: return "Operation Failed";
    case KEL_STATE_COMPLETED: return "Operation Successfully Completed";
    case KEL_STATE_PENDING: return "Pending, Press 'Continue' To Resume ...";
    case KEL_STATE_RUNNING: return "Operation In Progress, Please Wait ...";
    case KEL_STATE_PAUSED: return "Paused, Press 'Continue' To Resume ...";
    case KEL_STATE_CANCELED: return "Operation Canceled";
    case KEL_STATE_COMPLETED_ERRORS: return "Operation Completed With Errors";
    case KEL_STATE_COMPLETED_FINDINGS: return "Operation Completed";
    default: return "Invalid Operation Status";
  }
}

// Findings and errors share one text here, while GetRepStatusString words them differently.
const char* KEL_Task::GetShortRepStatusString() const {
  switch (GetStatus()) {
    case KEL_STATE_FAILED:
    case KEL_STATE_ABORTED: return "Failed";
    case KEL_STATE_COMPLETED: return "Completed";
    case KEL_STATE_PENDING: return "Pending";
    case KEL_STATE_RUNNING: return "Running";
    case KEL_STATE_PAUSED: return "Paused";
    case KEL_STATE_CANCELED: return "Canceled";
    case KEL_STATE_COMPLETED_ERRORS:
    case KEL_STATE_COMPLETED_FINDINGS: return "Completed With Errors";
    default: return "Invalid Status";
  }
}

// A null or empty name clears it, and GetCommandName then falls back to the type's description.
void KEL_Task::SetCommandName(const char* name) {
  std::lock_guard<std::mutex> lock(m_textMutex);
  m_commandName.assign(name ? name : "");
}

std::string KEL_Task::GetStatusString() const {
  // The copy is made before the lock is released, so a writer cannot change the text while it is
  // being read.
  std::lock_guard<std::mutex> lock(m_textMutex);
  return m_statusString;
}

void KEL_Task::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textMutex);
  m_statusString.assign(text ? text : "");
}

std::string KEL_Task::GetProgressString() const {
  std::lock_guard<std::mutex> lock(m_textMutex);
  return m_progressString;
}

// A text set here lasts until the next Serialize, which replaces it with the engine's progress, or
// with an empty text when there is no engine.
void KEL_Task::SetProgressString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textMutex);
  m_progressString.assign(text ? text : "");
}
