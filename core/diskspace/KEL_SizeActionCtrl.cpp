/*
 * Works through the pending results of a report in list order and turns each into a mail, a
 * started command or a saved document. ExecuteActions finds the result's folder in the size tree
 * and hands it on by setting the report's export tree, which both the mail and the file path then
 * write from. Each document is produced by a KEL_SizeReporter that must finish before its lines
 * are sent or its file is committed. A return of 0 from a step ends the whole call, so later
 * results stay pending for another call.
 */
#include "core/diskspace/KEL_SizeActionCtrl.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_StringList.h"
#include "core/config/libquor.h"
#include "core/diskspace/KEL_SizeAction.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeReporter.h"
#include "core/tasks/KEL_ActionCtrl.h"
#include "core/tasks/KEL_Task.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/file/KEL_NewNameFile.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "platform/time/KEL_Clock.h"

int KEL_SizeActionCtrl::ExecuteActions(KEL_SizeReport* report, KEL_ActionCtrl* ctrl,
                                       uint32_t* userCommands) {
  if (!ctrl) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeActionCtrl::ExecuteActions: action controller is not set");
    return 0;
  }
  if (!report) return 0;
  uint32_t started = 0;
  for (auto* n = report->GetActionsResultList()->GetHead(); n; n = n->GetNext()) {
    KEL_SizeActionResult* result = n->GetItem();
    // Status 1 is pending and 0 is done, so calling again on the same report passes over what has
    // already run.
    if (result->GetProcessStatus() != 1) continue;
    KEL_SizeTree* node = nullptr;
    // The lookup comes before the status change: a result whose folder is not in the tree ends the
    // call and is still pending.
    if (!report->GetDirectory(result->GetDirName(), &node) || !node) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access size tree - %s", result->GetDirName());
      return 0;
    }
    // Done before it runs: a failure below never runs it again.
    result->SetProcessStatus(0);
    int ok = 0;
    switch (result->GetActionType()) {
      case KEL_SIZE_ACTION_EMAIL_HTML:
      case KEL_SIZE_ACTION_EMAIL_TEXT:
        ok = SendEmailNotification(report, result, node,
                                   result->GetActionType() == KEL_SIZE_ACTION_EMAIL_HTML ? 0 : 1,
                                   ctrl);
        break;
      case KEL_SIZE_ACTION_USER_CMD: {
        // The command gets exactly one folder and an empty file list. Only this case raises
        // `started`; custom commands are not counted.
        const std::vector<std::string> dirs = {result->GetDirName()};
        const std::vector<std::string> files;
        ok = ctrl->ExecuteUserCommand(result->GetActionValue(), &dirs, &files, 0);
        if (ok) ++started;
        break;
      }
      case KEL_SIZE_ACTION_CUSTOM_CMD:
        // The folder goes to the command as an argument of its own, never
        // pasted into its command line.
        ok = ctrl->ExecuteCustomCommandArgs(result->GetActionValue(), {result->GetDirName()});
        break;
      case KEL_SIZE_ACTION_REPORT_HTML:
      case KEL_SIZE_ACTION_REPORT_TEXT:
      case KEL_SIZE_ACTION_REPORT_CSV:
        // SaveReport takes no folder argument and writes from the export tree, so the tree has to
        // be set first.
        report->SetExportTree(node);
        // The subtraction turns the action type into the report type and relies on the three
        // report actions being consecutive: KEL_SIZE_ACTION_REPORT_TEXT is 5, 5 - 4 = 1, which
        // selects "txt" in SaveReport.
        ok = SaveReport(report, result->GetActionType() - KEL_SIZE_ACTION_REPORT_HTML,
                        result->GetActionValue(), ctrl);
        break;
      default:
        KEL_REPORT(KEL_LEVEL_ERROR, "Invalid action type - %ld",
                   static_cast<long>(result->GetActionType()));
        return 0;
    }
    if (!ok) return 0;
  }
  // Reached only when no result failed; on an early return the caller's variable is left
  // untouched.
  if (userCommands) *userCommands = started;
  return 1;
}

// Relies on ExecuteActions having checked `ctrl`, which is used here without a test. `format` is 0
// for HTML and 1 for text, and the result's action value is the recipient.
int KEL_SizeActionCtrl::SendEmailNotification(KEL_SizeReport* report,
                                              const KEL_SizeActionResult* result,
                                              KEL_SizeTree* node, uint32_t format,
                                              KEL_ActionCtrl* ctrl) {
  report->SetExportTree(node);
  char subject[8192] = "";
  if (!result->BuildResultDescription("Quorix Notification: ", subject, sizeof subject)) return 0;
  // Declared before the reporter, so it is destroyed after it: the reporter fills this list and
  // must not outlive it.
  KEL_StringList lines;
  KEL_SizeReporter reporter;
  // The lines become a mail body, so they are kept uncompressed. One export level limits the
  // document to the hit folder's own section, because the exporter's tree walk returns at depth 1,
  // and that section visits at most 100 items. With the filter off the total counters are shown.
  reporter.SetCompress(0);
  reporter.SetFilterActive(0);
  reporter.SetExportLevels(1);
  reporter.SetFilesPerDir(100);
  if (!reporter.StartExport(report, format, &lines)) return 0;
  // On the task-manager thread: a task stopped meanwhile sends nothing.
  KEL_Event* stop = ctrl->GetTask() ? ctrl->GetTask()->GetStopEvent() : nullptr;
  // StartExport only starts the writing; the lines may be read once the state is completed. Every
  // other outcome, a stop included, returns before anything is sent.
  if (reporter.WaitForEnd(200, stop) != KEL_STATE_COMPLETED) return 0;
  const int sent = format == 1 ? ctrl->SendTextNotification(m_user, result->GetActionValue(),
                                                            subject, &lines)
                               : ctrl->SendHtmlNotification(m_user, result->GetActionValue(),
                                                            subject, &lines);
  if (!sent) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to send e-mail notification to - %s",
               result->GetActionValue());
    KEL_REPORT(KEL_LEVEL_ERROR,
               "Please, open the options dialog and verify e-mail account settings.");
    return 0;
  }
  return 1;
}

// Chooses between two ways of writing. With "/srv/r.csv" naming no folder, that file is written
// directly; with "/srv/out" an existing folder, or with no target, a new file with a generated
// name is made and committed at the end.
int KEL_SizeActionCtrl::SaveReport(KEL_SizeReport* report, uint32_t type, const char* target,
                                   KEL_ActionCtrl* ctrl) {
  if (!ctrl) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeActionCtrl::SaveReport: action controller is not set");
    return 0;
  }
  static const char* const kExtensions[] = {"html", "txt", "csv"};
  // Guards the index into the three extensions. The type is unsigned, so a negative difference
  // from a caller would wrap to a large number and be refused here too.
  if (type > 2) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeActionCtrl::SaveReport: invalid report type - %ld",
               static_cast<long>(type));
    return 0;
  }
  if (!report) return 0;
  std::string path;
  if (target && *target) {
    int ok = 0;
    path = KEL_NormalizePathString(target, 0, &ok);
    if (!ok) path = target;
  }
  tagKEL_FILE_INFO info{};
  // A path whose information cannot be read counts as not being a folder, which is the normal case
  // for a file yet to be created.
  const bool isFolder = !path.empty() && KEL_GetFileInfo(path.c_str(), &info) &&
                        (info.attributes & KEL_FILE_ATTRIBUTE_DIRECTORY);
  // The slash is looked for in the target as given, not in the normalized path. `target` cannot be
  // null here, since the path is non-empty only when it came from it.
  if (!path.empty() && !isFolder && target[std::strlen(target) - 1] == '/') {
    // A folder that is not there now: never a file of its name.
    KEL_REPORT(KEL_LEVEL_ERROR, "The report folder %s does not exist", target);
    return 0;
  }
  const bool folder = path.empty() || isFolder;
  // The file outlives its writer: a writer left running by a stop ends
  // before an unfinished file is removed.
  KEL_NewNameFile file;
  KEL_SizeReporter reporter;
  if (!folder) {
    // A file the user named: saved over it, as any save does.
    if (!reporter.StartExport(report, type, path.c_str())) return 0;
    return ctrl->ExecuteAction(&reporter) ? 1 : 0;
  }
  // A name made up here: created new in the folder (a taken name, or a
  // link put under it, gives the next free one) and written through the
  // descriptor that made it.
  if (path.empty()) path = KEL_GetUserDirString();
  tagKEL_DATE_TIME now{};
  KEL_GetCurrentDateTime(&now);
  char stamp[64] = "";
  KEL_QuorBuildDateTimeStringFs(&now, stamp, sizeof stamp);
  if (!file.Open(path, std::string("quorix_analysis_") + stamp + "." + kExtensions[type],
                 0666))
    return 0;
  if (!reporter.StartExport(report, type, file.GetWriterPath()) ||
      !ctrl->ExecuteAction(&reporter))
    return 0;
  // Commit comes only after the reporter has finished successfully; the earlier returns leave the
  // file uncommitted.
  return file.Commit();
}
