#pragma once
// Evaluation of a disk-space operation's conditions on a finished report:
// each condition is tested on the folders it names (each input folder, the
// direct subfolders of its folder, or its folder itself; the root is never
// tested) and every hit becomes a pending result of the report.
//
// Runs on the run's manager thread after the walk has ended, or on a view's
// thread on a loaded report; nothing else may change the report meanwhile.
#include <cstdint>

#include "platform/containers/KEL_List.h"

class KEL_SizeOperation;
class KEL_SizeReport;

class KEL_SizeAnalyzer {
 public:
  // `inputs` are the run's input folders (key 0; other keys are ignored).
  // 1 when every test could be made; 0 at the first that could not (the
  // results found so far stay).
  static int AnalyzeSizeReport(const KEL_List<uint32_t>* inputs,
                               const KEL_SizeOperation* operation, KEL_SizeReport* report);
};
