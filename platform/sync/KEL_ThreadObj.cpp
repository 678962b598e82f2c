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
  m_stopEvent.Set();
  if (m_thread && m_thread->IsCurrentThread()) {
    // The thread cannot wait for itself, and letting it go here would leave
    // the owner nothing to wait for before it frees this object. The stop
    // event ends the thread; the owner's Unlock or destructor collects it.
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_ThreadObj::Unlock: %s stops its own thread; it ends when "
               "it returns and its owner collects it", caller ? caller : "a thread");
    return 0;
  }
  m_thread.reset();  // the timeout report of KEL_Thread names a slow thread
  return 1;
}
