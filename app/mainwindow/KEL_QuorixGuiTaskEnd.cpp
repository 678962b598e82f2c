// The end of every run on the status bar, and the short summary of the runs
// whose result nothing else shows (a signature set, a sync, a move).
//
// Each tick that saw the task manager change looks for tasks that ended
// since the last look and writes one line for each: the run's own words
// (what was made, how many files) where it has them, else its name and its
// engine's final status text. A stopped, failed or error-ending run never
// gets the ready icon, and its line says how it ended.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "app/launchers/KEL_LaunchSteps.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/signatures/KEL_SigDescriptorFile.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/tasks/KEL_Task.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

using kel_launch::EngineOf;

namespace {

// How long a run's end line wins over the folder's summary read after it.
constexpr uint64_t kEndLineKeepMs = 10000;

// "2,729 files", "1 file".
std::string Files(uint64_t count) {
  std::string digits = std::to_string(count);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits + (count == 1 ? " file" : " files");
}

bool Ended(uint32_t status) {
  return status == KEL_STATE_COMPLETED || status == KEL_STATE_COMPLETED_ERRORS ||
         status == KEL_STATE_COMPLETED_FINDINGS || status == KEL_STATE_CANCELED ||
         status == KEL_STATE_FAILED || status == KEL_STATE_ABORTED;
}

bool Made(uint32_t status) {
  return status == KEL_STATE_COMPLETED || status == KEL_STATE_COMPLETED_ERRORS;
}

// How a run that made nothing ended, in the engine's words when it has some.
std::string HowItEnded(KEL_Task* task) {
  const uint32_t status = task->GetStatus();
  if (status == KEL_STATE_CANCELED) return "Operation Canceled";
  KEL_QuorProcessManager* engine = task->GetProcessManager();
  std::string text = engine ? engine->GetStatusString() : std::string();
  if (text.empty()) text = task->GetRepStatusString();
  return text;
}

const char* WithErrors(uint32_t status) {
  return status == KEL_STATE_COMPLETED_ERRORS ? ", with errors" : "";
}

}  // namespace

std::string KEL_QuorixGui::BuildTaskEndText(KEL_Task* task) {
  if (!task) return {};
  const uint32_t status = task->GetStatus();
  if (auto* sig = EngineOf<KEL_SigManager>(task); sig && sig->GetProcessMode() == 0) {
    // The set is gone again after a stop or a failure: its name then comes
    // from nowhere but the task.
    KEL_SigDescriptorFile* descriptor = nullptr;
    std::string name;
    if (sig->GetSigList()->GetSignature(sig->GetSignatureId(), &descriptor) && descriptor) {
      name = descriptor->GetSignatureName();
    }
    if (Made(status) && !name.empty()) {
      return "Signature '" + name + "' created: " + Files(sig->GetTotalFiles()) +
             WithErrors(status);
    }
    return (name.empty() ? std::string("Signature not created: ")
                         : "Signature '" + name + "' not created: ") +
           HowItEnded(task);
  }
  if (auto* sync = EngineOf<KEL_SyncManager>(task);
      sync && sync->GetProcessMode() != KEL_SYNC_PREVIEW_SCAN) {
    if (Made(status)) {
      return "Synchronization completed: " + Files(sync->GetOutputFiles()) + " synchronized, " +
             KEL_FormatSizeString(sync->GetOutputSpace()) + WithErrors(status);
    }
    return "Synchronization not completed: " + HowItEnded(task);
  }
  if (auto* copy = EngineOf<KEL_CopyManager>(task)) {
    const bool move = copy->GetOperation()->GetProcessOptions()->GetDoMove() != 0;
    const char* what = move ? "Move" : "Copy";
    if (Made(status)) {
      return std::string(what) + " completed: " + Files(copy->GetDoneFiles()) +
             (move ? " moved to " : " copied to ") + copy->GetOperation()->GetDestDirectory() +
             WithErrors(status);
    }
    return std::string(what) + " not completed: " + HowItEnded(task);
  }
  if (EngineOf<KEL_HsmPreviewScan>(task) && Made(status)) {
    // Only the preview is made: said in the sync preview's words, never as
    // the organising's own success.
    return task->GetCommandName() + ": Scanning " +
           (status == KEL_STATE_COMPLETED_ERRORS ? "Completed With Errors" : "Successfully Completed");
  }
  return task->GetCommandName() + ": " + HowItEnded(task);
}

void KEL_QuorixGui::AnnounceEndedTasks() {
  std::unordered_set<uint32_t> present;
  KEL_TaskRef last;
  for (const KEL_TaskRef& task : m_context.GetTaskManager()->GetTaskList()->GetTasks()) {
    const uint32_t id = task->GetTaskId();
    present.insert(id);
    if (!Ended(task->GetStatus()) || m_announcedTasks.count(id)) continue;
    m_announcedTasks.insert(id);
    // Several ends in one tick: the newest one stays on the bar.
    if (!last || id > last->GetTaskId()) last = task;
  }
  // Ids of tasks that are gone are not kept for ever.
  for (auto it = m_announcedTasks.begin(); it != m_announcedTasks.end();) {
    it = present.count(*it) ? std::next(it) : m_announcedTasks.erase(it);
  }
  if (!last) return;
  m_endLine = BuildTaskEndText(last.get());
  // The ready icon for a clean end only; a stop or errors warn, a failure is an error.
  m_endLineKind = static_cast<int>(last->GetRepStatus());
  m_endLineTick = KEL_GetTickCount64();
  ShowStatusMessage(m_endLineKind, "%s", m_endLine.c_str());
}

void KEL_QuorixGui::RunCanceled(const KEL_TaskRef& task) {
  if (!task) return;
  // The task's own end (a scan that completed) is not what the user did.
  m_announcedTasks.insert(task->GetTaskId());
  m_endLine = task->GetCommandName() + ": Operation Canceled";
  m_endLineKind = 4;  // as a stopped run shows
  m_endLineTick = KEL_GetTickCount64();
  ShowStatusMessage(m_endLineKind, "%s", m_endLine.c_str());
}

int KEL_QuorixGui::ShowRecentTaskEnd() {
  if (m_endLineTick == 0 || KEL_GetTickCount64() - m_endLineTick > kEndLineKeepMs) return 0;
  m_endLineTick = 0;
  ShowStatusMessage(m_endLineKind, "%s", m_endLine.c_str());
  return 1;
}

void KEL_QuorixGui::ShowRunSummary(const KEL_TaskRef& task) {
  // A run still going on in the background ends on the status bar.
  if (!task || !Ended(task->GetStatus())) return;
  const uint32_t status = task->GetStatus();
  const std::string text = BuildTaskEndText(task.get());
  KEL_GuiPrompt::Message(this, Made(status) ? KEL_GuiPrompt::Information : KEL_GuiPrompt::Warning,
                         Made(status) ? "Message" : "Warning", QString::fromStdString(text));
}
