/*
 * Walks a report's sets and marks in each what is to be done with its files; no file is linked,
 * moved or deleted here. AnalyzeDuplicates tries the operation's actions in list order, so an
 * earlier action takes precedence over a later one. ActionMatchSet first has MatchOriginal find
 * the file to keep, then has MatchFile put the files through the select rules, and
 * ApplyActionToSet stores the outcome in the set. The set carries all results.
 */
#include "core/duplicates/KEL_DupAnalyzer.h"

#include <cstring>
#include <string>

#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupSet.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_QuorPathHash.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

// The slash is added only where it is lacking: "/data" and "a" give "/data/a", "/" and "a" give
// "/a". A path id with no directory gives "/a" too.
std::string FullName(const KEL_QuorPathHash* paths, const KEL_DupFile* file) {
  const char* dir = paths ? paths->GetPath(file->GetPathId()) : nullptr;
  std::string full = dir ? dir : "";
  if (full.empty() || full.back() != '/') full += '/';
  return full + file->GetName();
}

}  // namespace

KEL_DupAnalyzer::KEL_DupAnalyzer(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                                 KEL_ConfigObj* params)
    : m_config(config), m_user(user), m_params(params) {
  m_valid = 1;
}

int KEL_DupAnalyzer::AnalyzeDuplicates(KEL_DupOperation* operation, KEL_DupReport* report) {
  if (!operation || !report) return 0;
  KEL_DupActionList* actions = operation->GetActionList();
  // Tested before Init because Init can create a destination folder: with no set or no action the
  // disk stays as it is.
  if (report->GetSetList().empty() || actions->GetActionCount() == 0) return 1;
  if (!actions->Init(m_config, m_params)) return 0;
  const KEL_QuorPathHash* paths = report->GetPathHash();
  for (const auto& owned : report->GetSetList()) {
    KEL_DupSet* set = owned.get();
    // Clears the selection of an earlier analysis, which would otherwise stay on a set that no
    // action matches this time.
    set->UnselectAll();
    for (uint32_t i = 0; i < actions->GetActionCount(); ++i) {
      const KEL_DupAction* action = actions->GetActionAt(i);
      KEL_DupFile* original = nullptr;
      if (action && ActionMatchSet(paths, action, set, &original)) {
        ApplyActionToSet(action, set, original);
        break;
      }
    }
  }
  return 1;
}

int KEL_DupAnalyzer::ActionMatchSet(const KEL_QuorPathHash* paths, const KEL_DupAction* action,
                                    KEL_DupSet* set, KEL_DupFile** original) {
  // The original may already be filled in when the rules then refuse the set, so the caller may
  // use it only after a 1.
  if (!MatchOriginal(paths, action, set, original)) return 0;
  if (action->GetSelectRules()->GetRuleCount() == 0) return 1;
  const uint32_t mode = action->GetSelectMode();
  for (const auto& file : set->GetFileList()) {
    // For files that pass, fail and pass, mode all gives 0 at the second file and mode any gives 1
    // at the first. Each call reads the file's status from disk, so leaving early also saves
    // reads.
    const int match = MatchFile(paths, action, file.get());
    if (mode == KEL_DUP_SELECT_ALL && !match) return 0;
    if (mode == KEL_DUP_SELECT_ANY && match) return 1;
  }
  return mode == KEL_DUP_SELECT_ANY ? 0 : 1;
}

int KEL_DupAnalyzer::MatchOriginal(const KEL_QuorPathHash* paths, const KEL_DupAction* action,
                                   KEL_DupSet* set, KEL_DupFile** original) {
  *original = nullptr;
  switch (action->GetOriginalMode()) {
    case KEL_DUP_ORIGINAL_OLDEST:
    case KEL_DUP_ORIGINAL_NEWEST:
      // The front file is the answer only because of this sort. The new order stays in the set, so
      // a location action tried later takes its first match in date order.
      set->SortFiles(action->GetOriginalMode() == KEL_DUP_ORIGINAL_OLDEST ? KEL_DUP_SORT_OLDEST
                                                                          : KEL_DUP_SORT_NEWEST);
      if (set->GetFileList().empty()) return 0;
      *original = set->GetFileList().front().get();
      return 1;
    case KEL_DUP_ORIGINAL_LOCATION: {
      int ok = 0;
      std::string location = KEL_NormalizePathString(action->GetOriginalLocation(), 1, &ok);
      if (!ok || location.empty()) return 0;
      // Whole components only: the folder itself or anything below it.
      const std::string below = location == "/" ? location : location + "/";
      // Root keeps its single slash, since "//" would not match "/a". The equality test lets a
      // location that names a file itself match that file.
      for (const auto& file : set->GetFileList()) {
        const std::string full = FullName(paths, file.get());
        if (full == location || full.compare(0, below.size(), below) == 0) {
          *original = file.get();
          return 1;
        }
      }
      return 0;
    }
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid original selection mode - %ld",
                 static_cast<long>(action->GetOriginalMode()));
      return 0;
  }
}

int KEL_DupAnalyzer::MatchFile(const KEL_QuorPathHash* paths, const KEL_DupAction* action,
                               const KEL_DupFile* file) {
  const std::string full = FullName(paths, file);
  tagKEL_FILE_INFO info{};
  // Under mode all, one unreadable file therefore keeps the action off the whole set; under mode
  // any, another file can still match.
  if (!KEL_GetFileInfo(full.c_str(), &info)) return 0;
  const char* dir = paths ? paths->GetPath(file->GetPathId()) : nullptr;
  KEL_FileTask task(KEL_FileTaskKind::kScan);
  tagKEL_QUOR_DIR_INFO dirInfo{};
  KEL_StrnCpy(dirInfo.path, dir ? dir : "", sizeof dirInfo.path);
  task.SetDirInfo(&dirInfo);
  task.SetFullName(full.c_str());
  task.SetFileName(file->GetName());
  task.SetDirName(dir ? dir : "");
  task.ExtractFileExtension();
  task.SetSize(file->GetFileSize());
  task.SetAttributes(info.attributes);
  task.SetFileDate(&info.times);
  task.SetLinkFile(info.isLink);
  task.SetFileIdentity(info.device, info.inode);
  task.SetScanMode(0);
  task.SetStatus(1);
  return action->GetSelectRules()->Evaluate(&task, nullptr) ? 1 : 0;
}

int KEL_DupAnalyzer::ApplyActionToSet(const KEL_DupAction* action, KEL_DupSet* set,
                                      KEL_DupFile* original) {
  // SelectAll takes no argument, so the file to be spared must be in the set before it runs.
  set->SetOriginalFile(original);
  set->SetOriginalFileId(original ? original->GetFileId() : KEL_DUP_NO_ID);
  set->SelectAll();
  set->SetActionType(action->GetActionType());
  set->SetActionValue(action->GetActionValue());
  return 1;
}
