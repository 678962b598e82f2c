/*
 * Forwards Lock and Unlock to the platform mutex; a failed creation is reported once, in the
 * constructor, and both then return 0.
 */
#include "platform/sync/KEL_Mutex.h"

#include "platform/report/KEL_Report.h"

KEL_Mutex::KEL_Mutex() : m_mutex(KEL_CreateMutex()) {
  if (!m_mutex) {
    KEL_GetReportFunction("KEL_Sync", __LINE__)(KEL_LEVEL_ERROR, "Cannot create KEL_VirtualMutex");
    return;
  }
  m_valid = 1;
}

KEL_Mutex::~KEL_Mutex() = default;

int KEL_Mutex::Lock(uint32_t ms) { return m_mutex ? m_mutex->Lock(ms) : 0; }
int KEL_Mutex::Unlock() { return m_mutex ? m_mutex->Unlock() : 0; }
