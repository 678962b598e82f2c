/*
 * Forwards calls to the platform semaphore, which KEL_CreateSemaphore also refuses to make for
 * impossible counts; the constructor reports that.
 */
#include "platform/sync/KEL_Semaphore.h"

#include "platform/report/KEL_Report.h"

KEL_Semaphore::KEL_Semaphore(int32_t initialCount, int32_t maximumCount)
    : m_semaphore(KEL_CreateSemaphore(initialCount, maximumCount)) {
  if (!m_semaphore) {
    KEL_GetReportFunction("KEL_Sync", __LINE__)(KEL_LEVEL_ERROR,
                                                "Cannot create KEL_VirtualSemaphore");
    return;
  }
  m_valid = 1;
}

KEL_Semaphore::~KEL_Semaphore() = default;

int KEL_Semaphore::Wait(uint32_t ms) { return m_semaphore ? m_semaphore->Wait(ms) : 0; }
int KEL_Semaphore::Release(int32_t count, int32_t* previous) {
  return m_semaphore ? m_semaphore->Release(count, previous) : 0;
}
// A 0 is ambiguous: no units are left, or the object is invalid.
int32_t KEL_Semaphore::GetCount() { return m_semaphore ? m_semaphore->GetCount() : 0; }
