#pragma once
// A small engine for the task tests that can be told to run until finished,
// fail to start, fail its run, collect process-log errors, hang (ignore its
// stop event) or block the task-manager thread inside StartProcess, and that
// acts as a change monitor when its task has type 10.

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

#include "core/base/KEL_ProgressObj.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/tasks/KEL_ActionCtrl.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/tasks/KEL_Task.h"
#include "platform/sync/KEL_Event.h"

namespace qrxtest {

class TaskTestEngine : public KEL_QuorProcessManager {
 public:
  explicit TaskTestEngine(KEL_QuorConfigUser* user, std::atomic<int>* alive = nullptr)
      : KEL_QuorProcessManager(nullptr, user), m_alive(alive) {
    if (m_alive) m_alive->fetch_add(1);
  }
  ~TaskTestEngine() override {
    m_finish.Set();
    m_release->Set();
    m_startGate.Set();
    Unlock("TaskTestEngine");
    if (m_alive) m_alive->fetch_sub(1);
  }

  // --- what the test tells it -------------------------------------------
  void FailStart() { m_failStart = true; }
  void FailRun() { m_failRun = true; }
  void Hang() { m_hang = true; }
  void BlockStart() { m_startGate.Reset(); }
  void ReleaseStart() { m_startGate.Set(); }
  void Finish() { m_finish.Set(); }
  // The run is over as soon as it started (no thread at all): the task
  // thread ends the task in the same turn that started it.
  void EndAtStart() { m_endAtStart = true; }
  // The engine may be destroyed (by another thread) as soon as its thread
  // ends, so the event is kept alive here until Set returned.
  void ReleaseHang() {
    std::shared_ptr<KEL_Event> release = m_release;
    release->Set();
  }
  void RequireAction() { m_actionRequired = true; }
  void AddLogError(const char* name) {
    GetProcessLog()->AddError(1, name, "cannot read %s", name);
  }

  // --- what the test reads ---------------------------------------------------
  std::atomic<bool> inStart{false};
  std::atomic<bool> ranToEnd{false};  // the thread returned on its own
  std::atomic<int> pauses{0}, continues{0}, actions{0}, resets{0}, stops{0}, ends{0};
  std::atomic<int> lastCanceled{-1}, endCanceled{-1};
  std::atomic<KEL_ProgressObj*> actionExport{nullptr};  // not owned
  std::atomic<int> actionResult{-1};

  uint32_t ThreadFunc() override {
    for (;;) {
      if (m_finish.Wait(2) == KEL_WAIT_SIGNALLED) {
        SetProcessStatus(m_failRun ? KEL_STATE_FAILED : KEL_STATE_COMPLETED);
        break;
      }
      if (GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED) {
        if (!m_hang) break;
        m_release->Wait(KEL_INFINITE);
        break;
      }
    }
    ranToEnd = true;
    return 1;
  }
  int ResetAll() override { return 1; }
  int StartProcess() override {
    inStart = true;
    m_startGate.Wait(5000);
    if (m_failStart) {
      SetProcessStatus(KEL_STATE_FAILED);
      SetStatusString("Cannot start");
      return 0;
    }
    if (m_endAtStart) {
      SetProcessStatus(KEL_STATE_COMPLETED);
      return 1;
    }
    SetProcessStatus(KEL_STATE_RUNNING);
    SetStatusString("Running test");
    return Lock();
  }
  int StopProcess(int canceled) override {
    SetStopping(1);
    stops++;
    lastCanceled = canceled;
    StopEngineThread(30, "TaskTestEngine::StopProcess");
    SetFinalStatus(canceled);
    SetStopping(0);
    return 1;
  }
  int Pause() override { return ++pauses, 1; }
  int Continue() override { return ++continues, 1; }
  uint32_t GetProgress() override { return 0; }
  int IsProgressReported() override { return 0; }
  int UpdateStatusString() override { return 1; }
  uint32_t GetErrorFiles() override { return GetProcessLogErrorCount(); }
  uint32_t GetTotalFiles() override { return 7; }
  uint64_t GetTotalSpace() override { return 2048; }
  KEL_ConfigObj* GetResults() override { return nullptr; }
  int IsActionRequired() override { return m_actionRequired.load() ? 1 : 0; }
  int ExecuteAction() override {
    actions++;
    m_actionRequired = false;
    // A follow-up action that waits for a report export, as a change
    // monitor's does, through the task's controller.
    if (KEL_ProgressObj* progress = actionExport.load()) {
      actionResult = GetActionCtrl()->ExecuteAction(progress);
    }
    return 1;
  }
  int Reset() override { return ++resets, 1; }
  int SaveState(const char* path) override {
    std::ofstream(path, std::ios::trunc) << "state";
    return 1;
  }
  void OnTaskEnd(KEL_TaskManager*, KEL_Task* task, int canceled) override {
    ends++;
    endCanceled = canceled;
    task->SetShowResults(1);
    task->SetResultCount(GetTotalFiles());
  }

 private:
  std::atomic<int>* m_alive;
  std::atomic<bool> m_failStart{false}, m_failRun{false}, m_hang{false}, m_endAtStart{false};
  std::atomic<bool> m_actionRequired{false};
  KEL_Event m_finish{1, 0};
  std::shared_ptr<KEL_Event> m_release = std::make_shared<KEL_Event>(1, 0);
  KEL_Event m_startGate{1, 1};
};

// A controller that only records that it was deleted.
class TaskTestCtrl : public KEL_ActionCtrl {
 public:
  explicit TaskTestCtrl(std::atomic<int>* alive = nullptr) : m_alive(alive) {
    if (m_alive) m_alive->fetch_add(1);
  }
  ~TaskTestCtrl() override {
    if (m_alive) m_alive->fetch_sub(1);
  }
  int ExecuteUserCommand(const char*, const std::vector<std::string>*,
                         const std::vector<std::string>*, uint32_t) override {
    return 1;
  }
  int ExecuteCustomCommand(const char*) override { return 1; }
  int ExecuteAction(KEL_ProgressObj*) override { return 1; }
  int SendTextNotification(KEL_QuorConfigUser*, const char*, const char*,
                           KEL_StringList*) override {
    return 1;
  }
  int SendHtmlNotification(KEL_QuorConfigUser*, const char*, const char*,
                           KEL_StringList*) override {
    return 1;
  }

 private:
  std::atomic<int>* m_alive;
};

}  // namespace qrxtest
