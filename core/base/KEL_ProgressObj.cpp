/*
 * Turns whatever GetProcessStatus() reports into a display level; failed, paused and unlisted
 * codes share level 5.
 */
#include "core/base/KEL_ProgressObj.h"

#include "core/base/KEL_ProcessState.h"

uint32_t KEL_ProgressObj::GetRepStatus() {
  switch (GetProcessStatus()) {
    case KEL_STATE_COMPLETED: return 1;
    case KEL_STATE_PENDING: return 3;
    case KEL_STATE_RUNNING:
    case KEL_STATE_CANCELED: return 4;
    default: return 5;
  }
}
