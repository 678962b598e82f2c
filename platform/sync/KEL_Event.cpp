/*
 * Forwards calls to the platform event made by KEL_CreateEvent. If none was made, the constructor
 * reports it and returns before setting m_valid, and the null checks turn later calls into a 0
 * result.
 */
#include "platform/sync/KEL_Event.h"

#include "platform/report/KEL_Report.h"

KEL_Event::KEL_Event(int manualReset, int initialState)
    : m_event(KEL_CreateEvent(manualReset, initialState)) {
  if (!m_event) {
    KEL_GetReportFunction("KEL_Sync", __LINE__)(KEL_LEVEL_ERROR, "Cannot create KEL_VirtualEvent");
    return;
  }
  m_valid = 1;
}

KEL_Event::~KEL_Event() = default;

int KEL_Event::Wait(uint32_t ms) { return m_event ? m_event->Wait(ms) : 0; }
int KEL_Event::Set() { return m_event ? m_event->Set() : 0; }
int KEL_Event::GetState() { return m_event ? m_event->GetState() : 0; }
int KEL_Event::Reset() { return m_event ? m_event->Reset() : 0; }
