#pragma once
// The change output that keeps the changes in memory as the change list
// (the default "reporter", "log"). See KEL_SigOutput.

#include "core/signatures/KEL_SigOutput.h"

class KEL_SigOutputLog : public KEL_SigOutput {
 public:
  explicit KEL_SigOutputLog(KEL_SigRunContext* manager);
  ~KEL_SigOutputLog() override;

  // Zeroes the changed counters and empties the list. 1.
  int Init(KEL_ConfigObj* params) override;
  // Stops the thread; the list stays. 1.
  int Close() override;
  // 0 when running ("KEL_SigOutputLog::Start: already running.") or when
  // the thread cannot start.
  int Start() override;

 protected:
  int RecordChange(KEL_FileTask* task) override;
};
