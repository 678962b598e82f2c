/*
 * Keeps the run's changes in memory: the comparison loop calls RecordChange, which appends to the
 * base class's list. Close only ends the thread, so the list stays readable until Init or the
 * destructor empties it.
 */
#include "core/signatures/KEL_SigOutputLog.h"

#include "platform/report/KEL_Report.h"

KEL_SigOutputLog::KEL_SigOutputLog(KEL_SigRunContext* manager) : KEL_SigOutput(manager) {
  m_valid = 1;
}

KEL_SigOutputLog::~KEL_SigOutputLog() {
  // The thread must end before the list it appends to is cleared.
  Stop();
  Close();
  ClearChanges();
}

int KEL_SigOutputLog::Init(KEL_ConfigObj* /*params*/) {
  m_changedFiles = 0;
  m_changedSpace = 0;
  ClearChanges();
  return 1;
}

int KEL_SigOutputLog::Close() {
  Stop();
  return 1;
}

int KEL_SigOutputLog::Start() {
  if (IsThreadRunning()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SigOutputLog::Start: already running.");
    return 0;
  }
  m_processedFiles = 0;
  m_changedFiles = 0;
  m_changedSpace = 0;
  return Lock();
}

int KEL_SigOutputLog::RecordChange(KEL_FileTask* task) {
  AddChange(task);  // a change without a record is still counted
  return 1;
}
