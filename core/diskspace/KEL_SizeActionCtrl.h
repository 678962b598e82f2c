#pragma once
// Carries out the pending results of a disk-space report through an action
// controller: e-mail notifications (the report below the hit folder as an
// HTML or text body), the user's saved commands and custom commands (the
// folder as their input, as one argument of its own), and saved reports of
// the hit folder.
//
// A result is marked done before its action runs, so each runs once even
// when a later one fails; the first failing action ends the call. The
// report's export tree stays at the last folder an action set.
//
// Runs on the task-manager thread at the end of a run, or on a view's
// thread; nothing else may use the report meanwhile.
#include <cstdint>

class KEL_ActionCtrl;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SizeActionResult;
class KEL_SizeReport;
class KEL_SizeTree;

class KEL_SizeActionCtrl {
 public:
  KEL_SizeActionCtrl(KEL_QuorConfig* config, KEL_QuorConfigUser* user)
      : m_config(config), m_user(user) {}

  // Runs every pending result in list order. `userCommands` (optional)
  // receives how many user commands were started. 1 when all ran.
  int ExecuteActions(KEL_SizeReport* report, KEL_ActionCtrl* ctrl, uint32_t* userCommands);
  // Writes the report from its export tree as an HTML (0), text (1) or CSV
  // (2) document to `target`: a file, an existing folder, or nothing (the
  // user's folder); the last two get "quorix_analysis_<date>_<time>.<ext>".
  int SaveReport(KEL_SizeReport* report, uint32_t type, const char* target, KEL_ActionCtrl* ctrl);

 protected:
  int SendEmailNotification(KEL_SizeReport* report, const KEL_SizeActionResult* result,
                            KEL_SizeTree* node, uint32_t format, KEL_ActionCtrl* ctrl);

 private:
  KEL_QuorConfig* m_config;    // borrowed
  KEL_QuorConfigUser* m_user;  // borrowed
};
