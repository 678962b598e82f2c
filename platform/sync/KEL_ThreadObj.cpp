#include "platform/sync/KEL_ThreadObj.h"

#include "platform/report/KEL_Report.h"

KEL_ThreadObj::KEL_ThreadObj(int needWindowsCom) : m_needWindowsCom(needWindowsCom) {
  if (m_stopEvent.IsValid()) m_valid = 1;
}

KEL_ThreadObj::~KEL_ThreadObj() {
  if (m_thread) {
    m_stopEvent.Set();
    m_thread.reset();
  }
}

uint32_t KEL_ThreadObj::Trampoline(void* self) {
  return static_cast<KEL_ThreadObj*>(self)->ThreadFunc();
}

int KEL_ThreadObj::Lock() {
  if (!m_valid) return 0;
  if (m_thread) {
    if (m_thread->IsRunning()) return 1;
    m_thread.reset();  // a previous run that ended on its own
  }
  m_stopEvent.Reset();
  auto thread = std::make_unique<KEL_Thread>(&KEL_ThreadObj::Trampoline, this);
  if (!thread->IsValid()) return 0;  // reported by KEL_Thread
  if (!thread->Start()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ThreadObj::Lock: cannot start thread");
    return 0;
  }
  m_thread = std::move(thread);
  return 1;
}

int KEL_ThreadObj::Unlock(const char* caller) {
  (void)caller;  // the timeout report of KEL_Thread names the failure
  m_stopEvent.Set();
  m_thread.reset();
  return 1;
}
