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

namespace {
// The thread object whose body runs on this thread. Unlock asks it instead
// of m_thread: the owner may still be storing m_thread (Lock) or clearing it
// (its own Unlock) while the body stops itself.
thread_local const KEL_ThreadObj* t_runningObj = nullptr;
}  // namespace

uint32_t KEL_ThreadObj::Trampoline(void* self) {
  auto* obj = static_cast<KEL_ThreadObj*>(self);
  t_runningObj = obj;
  uint32_t rc = obj->ThreadFunc();
  t_runningObj = nullptr;
  return rc;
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
  if (t_runningObj == this) {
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
