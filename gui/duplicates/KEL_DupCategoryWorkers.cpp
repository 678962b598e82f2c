/*
 * Sorts the files of a duplicate report into categories, or marks the sets that match a rule list,
 * on a worker thread. Classify and SetFilter stop any earlier run, store their arguments and start
 * the thread, whose ThreadFunc walks the report and hands the outcome to End. Categories come from
 * the files themselves, the report's owner totals or a plug-in. The running thread writes the
 * totals and the table without a lock here, so callers read them after it has ended.
 */
#include "gui/duplicates/KEL_DupCategoryWorkers.h"

#include <memory>
#include <string>

#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupSet.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_QuorPathHash.h"
#include "core/report/KEL_UserInfo.h"
#include "core/report/KEL_UserList.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "platform/report/KEL_Report.h"

namespace {
constexpr size_t kDupPathMax = 4096 + 256;
}

// Callers reuse one task for many files, so it is reset before filling. When the full name cannot
// be built, the task keeps what Reset left there; a null owner leaves the user name alone in the
// same way.
void KEL_DupFillTask(KEL_DupReport* report, const KEL_DupFile* file, const char* owner,
                     KEL_FileTask* task) {
  char path[kDupPathMax];
  task->Reset(KEL_FileTaskKind::kScan);
  KEL_QuorPathHash* paths = report->GetPathHash();
  if (paths->BuildFullName(file->GetPathId(), file->GetName(), path, sizeof path))
    task->SetFullName(path);
  task->SetFileName(file->GetName());
  const char* dir = paths->GetPath(file->GetPathId());
  task->SetDirName(dir ? dir : "");
  task->ExtractFileExtension();
  task->SetSize(file->GetFileSize());
  task->SetFileDate(&file->GetDate());
  if (owner) task->SetUserName(owner);
}

KEL_DupClassifier::KEL_DupClassifier(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                                     KEL_ConfigObj* object)
    : m_config(config), m_user(user), m_object(object), m_module(user), m_operation(user) {}

// The thread works on m_module and m_table, so it must end before they are cleared and destroyed;
// the base destructor would come too late.
KEL_DupClassifier::~KEL_DupClassifier() {
  Stop();
  m_module.ClearAll();
}

int KEL_DupClassifier::Reset() {
  Stop();
  m_files = 0;
  m_space = 0;
  return m_table.Reset();
}

// A null report gives 0, but the earlier results are already gone by then. Report and mode are
// stored before Start because the new thread reads them.
int KEL_DupClassifier::Classify(KEL_DupReport* report, int mode) {
  Reset();
  if (!report) return 0;
  m_report = report;
  m_mode = mode;
  return Start("KEL_DupClassifier::Classify");
}

namespace {
std::function<void()>& DupRunGate() {
  static std::function<void()> gate;
  return gate;
}
}  // namespace

void KEL_DupClassifier::SetRunGateForTest(std::function<void()> gate) { DupRunGate() = std::move(gate); }

// End receives 1 for a finished or stopped walk and 0 for a failed one; the thread's own return
// value is 1 either way.
uint32_t KEL_DupClassifier::ThreadFunc() {
  if (DupRunGate()) DupRunGate()();
  End(DoClassify());
  return 1;
}

int KEL_DupClassifier::DoClassify() {
  if (m_mode < 0 || m_mode > KEL_DUPCAT_PLUGIN) return 1;
  if (m_mode == KEL_DUPCAT_OWNER) return ClassifyOwners();
  if (m_mode == KEL_DUPCAT_PLUGIN) return ClassifyByPlugin();
  // Taken once, so a run that passes midnight still ages its files against one day.
  KEL_GetCurrentDate(&m_today);
  // The order must follow the modes from KEL_DUPCAT_ACCESSED on: mode 3 gives index 3 - 2 = 1,
  // "Last Modified ".
  static const char* const kPrefixes[] = {"Last Accessed ", "Last Modified ", "Created "};
  const KEL_DupReport::Sets& sets = m_report->GetSetList();
  const size_t total = sets.size();
  size_t done = 0;
  std::string name;
  char path[kDupPathMax];
  for (const auto& set : sets) {
    for (const auto& file : set->GetFileList()) {
      const char* firstPath = nullptr;
      switch (m_mode) {
        case KEL_DUPCAT_EXTENSION:
          KEL_CatExtensionName(file->GetName(), &name);
          // Only the first file of an extension supplies a path, so the full name is built just
          // while the table has no such entry.
          if (!m_table.Find(name.c_str()) &&
              m_report->GetPathHash()->BuildFullName(file->GetPathId(), file->GetName(), path,
                                                     sizeof path))
            firstPath = path;
          break;
        case KEL_DUPCAT_SIZE:
          name = KEL_CatSizeClass(file->GetFileSize());
          break;
        default: {
          const tagKEL_DATE_TIME& date = m_mode == KEL_DUPCAT_ACCESSED   ? file->GetAccessed()
                                         : m_mode == KEL_DUPCAT_MODIFIED ? file->GetModified()
                                                                         : file->GetCreated();
          const tagKEL_AGE_CLASS* age = KEL_CatAgeClass(date, m_today);
          if (!age) return 0;
          name = std::string(kPrefixes[m_mode - KEL_DUPCAT_ACCESSED]) + age->name;
          break;
        }
      }
      if (!m_table.Count(name.c_str(), file->GetFileSize(), firstPath)) return 0;
      ++m_files;
      m_space += file->GetFileSize();
    }
    SetProgress(++done, total);
    // Checked between sets, so a stop still counts the current set in full.
    if (StopAsked()) break;
  }
  return 1;
}

// Uses the totals kept per user instead of walking files, so one Count call stands for all files
// of an owner. When a name is already in the table the entry is skipped, and the first one's
// totals stand.
int KEL_DupClassifier::ClassifyOwners() {
  for (auto* node = m_report->GetUserList()->GetHead(); node; node = node->GetNext()) {
    const KEL_UserInfo* owner = node->GetItem();
    if (!owner || owner->GetTotalFiles() == 0) continue;
    const char* name = owner->GetUserName();
    // An owner with no name has no category to be listed under.
    if (!name || !*name || m_table.Find(name)) continue;
    if (!m_table.Count(name, owner->GetTotalSpace(), nullptr, owner->GetTotalFiles())) return 0;
    m_files += owner->GetTotalFiles();
    m_space += owner->GetTotalSpace();
  }
  return 1;
}

// A failed load is cleared again because ClassifyByPlugin takes a non-empty class list as a loaded
// module and then skips loading.
int KEL_DupClassifier::LoadPlugin() {
  m_module.ClearAll();
  KEL_ClsModuleInfo* header = nullptr;
  KEL_ClsModuleList* modules = KEL_ClsModuleList::Of(m_user);
  if (!modules || !modules->GetModule(KEL_DUPCAT_PLUGIN_NAME, &header) ||
      !header) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid plugin name - %s", KEL_DUPCAT_PLUGIN_NAME);
    return 0;
  }
  if (!m_module.Load(header->GetFileName()) || !m_module.InitRules(m_config, m_user)) {
    m_module.ClearAll();
    return 0;
  }
  return 1;
}

int KEL_DupClassifier::ClassifyByPlugin() {
  if (m_module.GetClassList().empty() && !LoadPlugin()) return 0;
  KEL_ClsResultsModule results(m_user);
  const KEL_DupReport::Sets& sets = m_report->GetSetList();
  const size_t total = sets.size();
  size_t done = 0;
  KEL_FileTask task;
  KEL_List<KEL_ClsClass*> classes;
  int ok = 1;
  for (const auto& set : sets) {
    for (const auto& file : set->GetFileList()) {
      KEL_DupFillTask(m_report, file.get(), nullptr, &task);
      classes.RemoveAll();
      if (!m_module.DoClassify(&task, GetStopEvent(), &classes)) {
        ok = StopAsked();  // a stop mid-file ends the walk, not the run
        break;
      }
      // A file without a class stays out of m_files and m_space. One with two classes goes into
      // the results twice but is counted here once.
      if (!classes.GetCount()) continue;
      for (auto* node = classes.GetHead(); node && ok; node = node->GetNext())
        ok = results.AddFile(&m_operation, &m_module, node->GetItem(), nullptr, nullptr, nullptr,
                             &task);
      if (!ok) break;
      ++m_files;
      m_space += file->GetFileSize();
    }
    classes.RemoveAll();
    // The breaks above leave only the file loop; this one ends the walk over the sets, before an
    // interrupted set is reported as done.
    if (!ok || StopAsked()) break;
    SetProgress(++done, total);
  }
  // The table is filled only now, from the finished groups, so a failed walk adds nothing to it
  // while a stopped one adds what it gathered.
  if (ok) {
    for (auto* node = results.GetGroupList()->GetHead(); node && ok; node = node->GetNext()) {
      KEL_ClsResultsGroup* group = node->GetItem();
      ok = m_table.Count(group->GetGroupName(), group->GetTotalSize(), nullptr,
                         group->GetFileCount(), 0);
    }
  }
  results.ClearAll();
  return ok;
}

KEL_DupFilter::KEL_DupFilter(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                             KEL_ConfigObj* object)
    : m_config(config), m_user(user), m_object(object) {}

KEL_DupFilter::~KEL_DupFilter() { Stop(); }

// Clears only the totals. The marks in the report stay until the next run reaches each set.
int KEL_DupFilter::Reset() {
  Stop();
  m_sets = 0;
  m_largest = 0;
  return 1;
}

int KEL_DupFilter::SetFilter(KEL_DupReport* report, KEL_SearchRuleList* rules) {
  Reset();
  if (!report || !rules) return 0;
  m_report = report;
  m_rules = rules;
  return Start("KEL_DupFilter::SetFilter");
}

// An owner missing from the user list is matched as "Unknown". Only a result of exactly 1 from
// Evaluate counts as a match.
int KEL_DupFilter::EvaluateFile(KEL_DupFile* file, KEL_FileTask* task) {
  file->SetFiltered(0);
  KEL_UserInfo* owner = nullptr;
  const char* name =
      m_report->GetUserList()->GetUserInfo(file->GetUserId(), &owner) && owner ? owner->GetUserName()
                                                                               : "Unknown";
  KEL_DupFillTask(m_report, file, name, task);
  const int match = m_rules->Evaluate(task, GetStopEvent()) == 1;
  file->SetFiltered(match);
  return match;
}

// One matching file is enough to mark a set, so the rest of its files are not evaluated and keep
// their earlier marks. Matching sets that waste 10, 40 and 25 bytes leave m_sets at 3 and
// m_largest at 40.
uint32_t KEL_DupFilter::ThreadFunc() {
  const KEL_DupReport::Sets& sets = m_report->GetSetList();
  const size_t total = sets.size();
  size_t done = 0;
  // One task for the run: a task is tens of kilobytes, cleared in full
  // only when made; filling it resets what the rules read.
  const auto task = std::make_unique<KEL_FileTask>();
  for (const auto& set : sets) {
    set->SetFiltered(0);
    for (const auto& file : set->GetFileList()) {
      if (EvaluateFile(file.get(), task.get())) {
        set->SetFiltered(1);
        ++m_sets;
        if (set->GetWastedSpace() > m_largest) m_largest = set->GetWastedSpace();
        break;
      }
    }
    SetProgress(++done, total);
    if (StopAsked()) break;
  }
  End(1);
  return 1;
}
