#pragma once
// Applies a duplicate search's actions to the sets of its report: for each
// set the first action that matches decides the file kept (the original),
// selects every other file of the set and records the action type and its
// value in the set. A set no action matches is left with nothing selected
// and its original and action as they were.
//
// An action matches a set when it finds an original (the oldest file, the
// newest file, or the first file, in set order, at or below a folder) and,
// when it has select rules, when every file (select mode all) or at least
// one file (select mode any) of the set passes them. The rules judge each
// file as it is on disk now, with the size the report recorded; a file that
// can no longer be read does not pass.
//
// A folder location matches on whole path components and with case kept:
// "/data" takes "/data" and "/data/x", never "/data2/x" (a looser prefix
// would keep a file of a sibling folder and act on the one the user meant
// to keep).
//
// Threads: one thread at a time (the task manager's when a run ends, or the
// GUI's); the configurations and parameters are borrowed.

#include <cstdint>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;
class KEL_DupAction;
class KEL_DupFile;
class KEL_DupOperation;
class KEL_DupReport;
class KEL_DupSet;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorPathHash;

class KEL_DupAnalyzer : public KEL_Object {
 public:
  KEL_DupAnalyzer(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* params);
  ~KEL_DupAnalyzer() override = default;
  KEL_DupAnalyzer(const KEL_DupAnalyzer&) = default;
  KEL_DupAnalyzer& operator=(const KEL_DupAnalyzer&) = default;

  // Applies the operation's actions to every set of `report`, in report
  // order. 1 when there is nothing to do (no set, no action) or when every
  // set was tried; 0 when an action's Init fails (reported by the action),
  // before any set changes. Init of a MOVE-TO action creates its missing
  // destination folder.
  int AnalyzeDuplicates(KEL_DupOperation* operation, KEL_DupReport* report);

 protected:
  // 1 with the original when `action` applies to `set` (see the header).
  int ActionMatchSet(const KEL_QuorPathHash* paths, const KEL_DupAction* action, KEL_DupSet* set,
                     KEL_DupFile** original);
  // 1 with the file the action keeps. The oldest and newest modes sort the
  // set's files by date first, also when the action then does not match.
  int MatchOriginal(const KEL_QuorPathHash* paths, const KEL_DupAction* action, KEL_DupSet* set,
                    KEL_DupFile** original);
  // 1 when the file as it is now passes the action's rules.
  int MatchFile(const KEL_QuorPathHash* paths, const KEL_DupAction* action,
                const KEL_DupFile* file);
  // The original, every other file selected, the action's type and value.
  int ApplyActionToSet(const KEL_DupAction* action, KEL_DupSet* set, KEL_DupFile* original);

 private:
  KEL_QuorConfig* m_config;     // borrowed
  KEL_QuorConfigUser* m_user;   // borrowed
  KEL_ConfigObj* m_params;      // borrowed
};
