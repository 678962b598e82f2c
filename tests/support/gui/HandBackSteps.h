#pragma once
// A results window's launcher for tests: the window's hand-back split by
// its command type into the launcher's steps (classification, disk-space
// analysis, copy or move, delete), each of which a test's launcher
// overrides to record or run what it was handed (by default refused). A
// copy handed back as the wrong one of copy and move is refused.

#include "core/classify/KEL_ClsManager.h"
#include "core/delete/KEL_DelManager.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/fileops/KEL_CopyManager.h"
#include "gui/foundation/KEL_QuorixManager.h"

namespace qrxtest {

class HandBackSteps : public KEL_QuorixManager {
 public:
  int HandBack(const KEL_HandBack& back) override {
    switch (back.commandType) {
      case 2:
        return DoClassify(back.dirs, back.files,
                          static_cast<KEL_ClsCommandOperation*>(back.operation)->GetOperation());
      case 3:
        return DoAnalyze(back.dirs, back.files,
                         static_cast<KEL_SizeCommandOperation*>(back.operation)->GetOperation(), back.title);
      case 6:
      case 7: {
        KEL_CopyOperation* copy = static_cast<KEL_CopyCommandOperation*>(back.operation)->GetOperation();
        if ((back.commandType == 7) != (copy->GetProcessOptions()->GetDoMove() != 0)) return 0;
        return SubmitCopy(copy, back.dirs, back.files, back.destination, back.title, back.startMode);
      }
      case 8:
        return SubmitDelete(static_cast<KEL_DelCommandOperation*>(back.operation)->GetOperation(), back.dirs,
                            back.files, back.title, back.confirm, back.startMode);
      default:
        return 0;
    }
  }
  int ExecuteUserCommand(const char*, uint32_t, const KEL_PathList*, const KEL_PathList*) override { return 0; }

  virtual int DoAnalyze(const KEL_PathList*, const KEL_PathList*, KEL_SizeOperation*, const char*) { return 0; }
  virtual int DoClassify(const KEL_PathList*, const KEL_PathList*, KEL_ClsOperation*) { return 0; }
  virtual int SubmitCopy(KEL_CopyOperation*, const KEL_PathList*, const KEL_PathList*, const char*, const char*,
                         int) {
    return 0;
  }
  virtual int SubmitDelete(KEL_DelOperation*, const KEL_PathList*, const KEL_PathList*, const char*, int, int) {
    return 0;
  }
};

}  // namespace qrxtest
