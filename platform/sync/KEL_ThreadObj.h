#pragma once
// Base of every worker, reporter and manager thread: Lock starts ThreadFunc
// on a new thread, Unlock sets the stop event and waits for the thread.
//
// Threads: the owner calls Lock, Unlock and Wait (never concurrently with each
// other); ThreadFunc runs on the new thread and watches GetStopEvent() with
// bounded waits. GetStatus may be read from any thread.
//
// A derived class must call Unlock in its own destructor: by the time this
// base destructor runs, ThreadFunc's object is already gone. The base
// destructor still stops and collects a thread left running, as a last line.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/base/KEL_Object.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Thread.h"

class KEL_ThreadObj : public KEL_Object {
 public:
  // `needWindowsCom` is kept for callers that pass it; it changes nothing here.
  explicit KEL_ThreadObj(int needWindowsCom = 0);
  ~KEL_ThreadObj() override;
  KEL_ThreadObj(const KEL_ThreadObj&) = delete;
  KEL_ThreadObj& operator=(const KEL_ThreadObj&) = delete;

  // Starts ThreadFunc with the stop event cleared. 1 when it runs (also when
  // it was running already); 0 when no thread could be made or started.
  virtual int Lock();
  // Sets the stop event and waits for the thread (see KEL_Thread for what
  // happens after 1000 ms). `caller` names the stopping code. 1; called on
  // the object's own thread it only sets the stop event and returns 0 with
  // a report (the owner collects the thread later).
  virtual int Unlock(const char* caller);
  // The thread body.
  virtual uint32_t ThreadFunc() = 0;

  // 1 when the thread ended, 15 timed out; 0 when there is no thread.
  int Wait(uint32_t ms) { return (m_thread && m_thread->IsValid()) ? m_thread->Wait(ms) : 0; }
  KEL_Event* GetStopEvent() { return &m_stopEvent; }
  uint32_t GetStatus() const { return m_status.load(std::memory_order_acquire); }
  int NeedWindowsCOM() const { return m_needWindowsCom; }

 protected:
  void SetStatus(uint32_t status) { m_status.store(status, std::memory_order_release); }

 private:
  static uint32_t Trampoline(void* self);

  std::unique_ptr<KEL_Thread> m_thread;
  KEL_Event m_stopEvent{1, 0};  // manual reset: every wait after Unlock sees it
  std::atomic<uint32_t> m_status{0};
  int m_needWindowsCom;
};
