/*
 * Walks the operation's conditions in list order, picks the folders each one names and lets the
 * folder's tree node test itself. Hits are appended to the report's own result list, which the
 * action controller later works through. A folder absent from the report is skipped, while a test
 * that fails ends the analysis with 0.
 */
#include "core/diskspace/KEL_SizeAnalyzer.h"

#include <string>

#include "core/diskspace/KEL_SizeOperation.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/tasks/KEL_Operation.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

int KEL_SizeAnalyzer::AnalyzeSizeReport(const KEL_List<uint32_t>* inputs,
                                        const KEL_SizeOperation* operation,
                                        KEL_SizeReport* report) {
  if (!operation || !report) return 0;
  KEL_List<KEL_SizeActionResult*>* results = report->GetActionsResultList();
  for (auto* node = operation->GetActionList()->GetHead(); node; node = node->GetNext()) {
    const KEL_SizeAction* action = node->GetItem();
    KEL_SizeTree* dir = nullptr;
    switch (action->GetCondMode()) {
      case KEL_SIZE_MODE_EACH_INPUT:
        for (auto* in = inputs ? inputs->GetHead() : nullptr; in; in = in->GetNext()) {
          if (in->GetItem() != KEL_INPUT_DIRECTORY || !in->GetName()) continue;
          // Cleared for each input so that a folder found for the previous one cannot be tested
          // again.
          dir = nullptr;
          if (report->GetDirectory(in->GetName(), &dir) && dir &&
              !dir->EvaluateAction(action, results))
            return 0;
        }
        break;
      case KEL_SIZE_MODE_EACH_UNDER:
      case KEL_SIZE_MODE_DIRECTORY: {
        int ok = 0;
        const std::string path = KEL_NormalizePathString(action->GetCondDir(), 1, &ok);
        // This leaves the switch only: the condition yields no hit and the next one is still
        // evaluated.
        if (!ok || !report->GetDirectory(path.c_str(), &dir) || !dir) break;
        if (action->GetCondMode() == KEL_SIZE_MODE_DIRECTORY) {
          if (!dir->EvaluateAction(action, results)) return 0;
          break;
        }
        // Files have no subtree and are passed over; deeper levels are not entered.
        for (auto* it = dir->GetItemList()->first; it; it = it->next)
          if (it->subtree && !it->subtree->EvaluateAction(action, results)) return 0;
        break;
      }
      default:
        KEL_REPORT(KEL_LEVEL_ERROR,
                   "KEL_SizeAnalyzer::EvaluateSizeActions: invalid condition mode - %ld",
                   static_cast<long>(action->GetCondMode()));
        return 0;
    }
  }
  return 1;
}
