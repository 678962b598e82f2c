#pragma once
// The start/stop frame every engine worker shares: one thread started by
// Start and ended by Stop, a state readable from any thread (10 idle, 11
// running, 1 finished, 0 failed: GetStatus), and the bounded pause wait of
// the run loops. A worker writes its ThreadFunc and, through a small
// table (KEL_WorkerFrame) and a few hooks, only what differs: its names and
// texts, which state a stop leaves, and a helper thread (a write thread)
// started with it and stopped after it.
//
// Start: refused while running (the table says whether running means
// "state 11" or "started and not yet stopped"); OnStart; state 11;
// StartHelper; the thread. A helper that cannot start leaves state 10; a
// thread that cannot start is reported, its helper stopped and the state
// set to the table's start-failed state.
// Stop: refused while not running; Unlock (stop event, join); StopHelper;
// the state StoppedState gives.
//
// Threads: the owner calls Start, Stop and the destructor, never
// concurrently; ThreadFunc runs on the worker's thread. A derived class
// still calls Unlock (or Stop) in its own destructor: ThreadFunc's object
// goes first.

#include <atomic>
#include <cstdint>

#include "platform/sync/KEL_ThreadObj.h"

class KEL_Event;

struct KEL_WorkerFrame {
  // The class's name: "<owner>::Stop" names the stopping code.
  const char* owner = "";
  // Warnings (level 4) "<owner>::Start: <alreadyRunning>" and
  // "<owner>::Stop: <notRunning>"; nullptr: refused silently.
  const char* alreadyRunning = "Already running";
  const char* notRunning = "Not running";
  // Reported (level 5) when the thread cannot start; nullptr: nothing.
  const char* startFailure = nullptr;
  // The state after the thread could not start.
  uint32_t startFailedState = 10;
  // The state Stop leaves (KEL_WORKER_KEEP_STATE: what the thread left).
  uint32_t stoppedState = 10;
  // Running means started and not yet stopped (a finished thread too),
  // instead of state 11.
  bool runningUntilStopped = false;
};

inline constexpr uint32_t KEL_WORKER_KEEP_STATE = UINT32_MAX;

class KEL_WorkerThread : public KEL_ThreadObj {
 public:
  explicit KEL_WorkerThread(const KEL_WorkerFrame& frame);
  ~KEL_WorkerThread() override;

  // 1 with the thread (and its helper) running; 0 as the header says.
  int Start();
  // 1 after the thread ended and its helper stopped; 0 when not running.
  int Stop();
  // Running as the table defines it.
  bool IsStarted() const;

 protected:
  // Before the state says running: 0 refuses the start, nothing changed.
  virtual int OnStart() { return 1; }
  // After the state says running, before the thread: 0 leaves state 10.
  virtual int StartHelper() { return 1; }
  // After the thread could not start, and after Stop's join.
  virtual void StopHelper() {}
  // The state Stop leaves; `before` is the state Stop found.
  virtual uint32_t StoppedState(uint32_t before) const;

  // Holds while `pause` is not set, in steps of `stepMs`. 1 when it is set,
  // 0 as soon as the stop event is.
  int WaitWhilePaused(KEL_Event* pause, uint32_t stepMs);
  bool StopRequested() { return GetStopEvent()->GetState() == 1; }

 private:
  const KEL_WorkerFrame m_frame;
  std::atomic<bool> m_started{false};
};
