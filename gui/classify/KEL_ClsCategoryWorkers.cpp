/*
 * Walks the files of a report, a group or a class and either sorts them into categories, marks
 * those that match a rule list, or saves and restores the marks. SetScope records what to walk,
 * WalkScope goes through it depth first, and the three workers differ only in the hooks they
 * override. The classifier and the filter walk in their own ThreadFunc and hand the result to End,
 * while the snapshot walks in the calling thread. Filter totals travel upwards: files add to their
 * class, classes to their group, and groups to their parent or the module.
 */
#include "gui/classify/KEL_ClsCategoryWorkers.h"

#include <memory>
#include <string>

#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsResultsClass.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_QuorFilePool.h"
#include "core/report/KEL_QuorPathHash.h"
#include "core/report/KEL_UserInfo.h"
#include "core/report/KEL_UserList.h"
#include "core/rules/KEL_SearchRuleList.h"

namespace {
// Gives 4352 bytes for a joined path. When FullPath returns 0 for a longer one, the file is still
// counted or evaluated, just without its full path.
constexpr size_t kPathMax = 4096 + 256;
}

void KEL_ClsScopeWorker::SetScope(KEL_ClsReport* report, KEL_ClsResultsGroup* group,
                                  KEL_ClsResultsClass* cls) {
  m_owners = report->GetUserList();
  m_paths = report->GetPathHash();
  m_module = report->GetResultsModule();
  m_group = group;
  m_class = cls;
  // The class wins over the group here, in the same order as in WalkScope, so the progress total
  // matches the files really walked.
  m_totalFiles = cls ? cls->GetFileCount() : group ? group->GetFileCount()
                                                   : m_module->GetTotalFiles();
  m_files = 0;
  m_space = 0;
}

// The fallback covers a report without an owner list as well as an unknown id.
const char* KEL_ClsScopeWorker::OwnerName(uint32_t ownerId) const {
  KEL_UserInfo* owner = nullptr;
  if (m_owners && m_owners->GetUserInfo(ownerId, &owner) && owner) return owner->GetUserName();
  return "Unknown";
}

int KEL_ClsScopeWorker::FullPath(const tagKEL_QUOR_FILE_EX* file, char* buffer,
                                 size_t length) const {
  return m_paths && m_paths->BuildFullName(file->dirId, file->name, buffer, length);
}

int KEL_ClsScopeWorker::WalkScope() {
  if (m_class) return WalkClass(m_class, nullptr);
  if (m_group) return WalkGroup(m_group);
  for (auto* node = m_module->GetGroupList()->GetHead(); node; node = node->GetNext()) {
    if (!WalkGroup(node->GetItem())) return 0;
  }
  return 1;
}

// Parents begin before their children and end after them, which lets EndGroup pass on finished
// sums. A stop or a failed step returns at once, so the end hooks of the groups still open are
// skipped and their sums stay partial.
int KEL_ClsScopeWorker::WalkGroup(KEL_ClsResultsGroup* group) {
  if (StopAsked() || !BeginGroup(group)) return 0;
  for (auto* node = group->GetGroupList()->GetHead(); node; node = node->GetNext()) {
    if (!WalkGroup(node->GetItem())) return 0;
  }
  for (auto* node = group->GetClassList()->GetHead(); node; node = node->GetNext()) {
    if (!WalkClass(node->GetItem(), group)) return 0;
  }
  EndGroup(group);
  return !StopAsked();
}

// A class without a file pool still gets both hooks, so its totals are reset even though it has no
// files.
int KEL_ClsScopeWorker::WalkClass(KEL_ClsResultsClass* cls, KEL_ClsResultsGroup* parent) {
  if (StopAsked()) return 0;
  BeginClass(cls);
  KEL_QuorFilePool* pool = cls->GetFilePool();
  if (pool) {
    for (auto* node = pool->GetHead(); node; node = node->GetNext()) {
      if (!DoFile(cls, node->GetItem()) || StopAsked()) return 0;
    }
  }
  EndClass(cls, parent);
  return 1;
}

KEL_ClsClassifier::KEL_ClsClassifier(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                                     KEL_ConfigObj* object)
    : KEL_ClsScopeWorker(config, user, object) {}

// The thread uses m_table and the overrides of this class, so it has to be stopped before they are
// destroyed.
KEL_ClsClassifier::~KEL_ClsClassifier() { Stop(); }

int KEL_ClsClassifier::Reset() {
  Stop();
  m_files = 0;
  m_space = 0;
  m_totalFiles = 0;
  return m_table.Reset();
}

int KEL_ClsClassifier::ClassifySizeTree(KEL_ClsReport* report, KEL_ClsResultsGroup* group,
                                        KEL_ClsResultsClass* cls, int mode) {
  // Runs before the null check, so a call without a report still stops the old run and empties the
  // table.
  Reset();
  if (!report) return 0;
  SetScope(report, group, cls);
  m_mode = mode;
  return Start("KEL_ClsClassifier::ClassifySizeTree");
}

namespace {
// One gate shared by all classifiers, empty unless a test sets it.
std::function<void()>& RunGate() {
  static std::function<void()> gate;
  return gate;
}
}  // namespace

void KEL_ClsClassifier::SetRunGateForTest(std::function<void()> gate) { RunGate() = std::move(gate); }

// The return value is 1 in either case; success or failure is told through End alone.
uint32_t KEL_ClsClassifier::ThreadFunc() {
  if (RunGate()) RunGate()();
  if (m_mode < 0 || m_mode > KEL_CLSCAT_EXTENSION) {
    End(1);
    return 1;
  }
  // Taken once per run, so all files are aged against the same day even if the walk passes
  // midnight.
  KEL_GetCurrentDate(&m_today);
  End(WalkScope());
  return 1;
}

int KEL_ClsClassifier::DoFile(KEL_ClsResultsClass*, tagKEL_QUOR_FILE_EX* file) {
  // Indexed by mode: 2 (modified) gives "Last Modified " followed by the age class name. Entry 0
  // only keeps the positions aligned.
  static const char* const kPrefixes[] = {"", "Last Accessed ", "Last Modified ", "Created "};
  std::string name;
  const char* firstPath = nullptr;
  char path[kPathMax];
  switch (m_mode) {
    case KEL_CLSCAT_SIZE:
      name = KEL_CatSizeClass(file->size);
      break;
    case KEL_CLSCAT_ACCESSED:
    case KEL_CLSCAT_MODIFIED:
    case KEL_CLSCAT_CREATED: {
      const tagKEL_DATE_TIME& date = m_mode == KEL_CLSCAT_ACCESSED   ? file->times.accessed
                                     : m_mode == KEL_CLSCAT_MODIFIED ? file->times.modified
                                                                     : file->times.created;
      const tagKEL_AGE_CLASS* age = KEL_CatAgeClass(date, m_today);
      // A date without an age class ends the whole walk with 0, not just this file.
      if (!age) return 0;
      name = std::string(kPrefixes[m_mode]) + age->name;
      break;
    }
    case KEL_CLSCAT_OWNER:
      name = OwnerName(file->ownerId);
      if (name.empty()) name = "Unknown";
      break;
    default:
      KEL_CatExtensionName(file->name, &name);
      // The path is built only for the first file of an extension, which saves the join for all
      // later ones. It lives in the local buffer, valid until this call returns.
      if (!m_table.Find(name.c_str())) {
        if (FullPath(file, path, sizeof path)) firstPath = path;
      }
      break;
  }
  if (!m_table.Count(name.c_str(), file->size, firstPath)) return 0;
  Done(file->size);
  return 1;
}

KEL_ClsFilter::KEL_ClsFilter(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                             KEL_ConfigObj* object)
    : KEL_ClsScopeWorker(config, user, object) {}

KEL_ClsFilter::~KEL_ClsFilter() { Stop(); }

int KEL_ClsFilter::SetClsFilter(KEL_ClsReport* report, KEL_ClsResultsGroup* group,
                                KEL_ClsResultsClass* cls, KEL_SearchRuleList* rules) {
  Stop();
  if (!report || !rules) return 0;
  SetScope(report, group, cls);
  m_rules = rules;
  return Start("KEL_ClsFilter::SetClsFilter");
}

uint32_t KEL_ClsFilter::ThreadFunc() {
  // The module sums are cleared only for a whole-report run, the only one in which EndGroup adds
  // to them.
  if (!m_class && !m_group) {
    m_module->SetFilterFiles(0);
    m_module->SetFilterSpace(0);
  }
  // One task for the run: a task is tens of kilobytes, cleared in full
  // only when made; each file resets what the rules read.
  m_task = std::make_unique<KEL_FileTask>();
  const int ok = WalkScope();
  m_task.reset();
  End(ok);
  return 1;
}

// Must clear before the children are walked, since they add into these totals.
int KEL_ClsFilter::BeginGroup(KEL_ClsResultsGroup* group) {
  group->SetFilterFiles(0);
  group->SetFilterSpace(0);
  return 1;
}

// Example: the scope is group A with 2 matches in its own class and 3 in subgroup B. B ends first
// and adds 3 to A, the class brings A to 5, and A then returns here without touching its parent.
void KEL_ClsFilter::EndGroup(KEL_ClsResultsGroup* group) {
  // A group's totals go up into its parent, or into the module for a
  // top-level group of a whole-report filter; never above the scope.
  if (group == m_group) return;
  KEL_ClsResultsGroup* parent = group->GetParentGroup();
  if (parent) {
    parent->AddFilterFiles(group->GetFilterFiles());
    parent->AddFilterSpace(group->GetFilterSpace());
  } else if (!m_group) {
    m_module->AddFilterFiles(group->GetFilterFiles());
    m_module->AddFilterSpace(group->GetFilterSpace());
  }
}

void KEL_ClsFilter::BeginClass(KEL_ClsResultsClass* cls) {
  cls->SetFilterFiles(0);
  cls->SetFilterSpace(0);
}

void KEL_ClsFilter::EndClass(KEL_ClsResultsClass* cls, KEL_ClsResultsGroup* parent) {
  // At class scope there is no parent, so the enclosing group keeps its earlier totals.
  if (!parent) return;
  parent->AddFilterFiles(cls->GetFilterFiles());
  parent->AddFilterSpace(cls->GetFilterSpace());
}

int KEL_ClsFilter::DoFile(KEL_ClsResultsClass* cls, tagKEL_QUOR_FILE_EX* file) {
  char path[kPathMax];
  KEL_FileTask& task = *m_task;
  // The task is shared by all files, so it is reset first; otherwise a path that does not fit
  // would leave the previous file's full name in place.
  task.Reset(KEL_FileTaskKind::kScan);
  if (FullPath(file, path, sizeof path)) task.SetFullName(path);
  task.SetFileName(file->name);
  const char* dir = m_paths ? m_paths->GetPath(file->dirId) : nullptr;
  task.SetDirName(dir ? dir : "");
  task.ExtractFileExtension();
  task.SetSize(file->size);
  task.SetFileDate(&file->times);
  task.SetAttributes(file->attributes);
  task.SetUserName(OwnerName(file->ownerId));
  // Only a result of exactly 1 is a match. The mark is written for non-matches too, which clears
  // what an earlier filter left.
  const int match = m_rules->Evaluate(&task, GetStopEvent()) == 1;
  file->filterMark = match ? 1 : 0;
  if (match) {
    cls->AddFilterFiles(1);
    cls->AddFilterSpace(file->size);
  }
  Done(file->size);
  return 1;
}

void KEL_ClsFilterSnapshot::Save(KEL_ClsReport* report, KEL_ClsResultsGroup* group,
                                 KEL_ClsResultsClass* cls) {
  Clear();
  if (!report) return;
  SetScope(report, group, cls);
  m_state.BeginSave();
  // A whole-report run also sums into the module.
  if (!m_class && !m_group && m_module) m_state.Totals(m_module);
  // Save and Restore visit the scope through the same hooks, with the module first, so the saved
  // values come back in the order they were stored. That is why the scope must stay unchanged in
  // between.
  WalkScope();
  m_state.EndSave();
}

int KEL_ClsFilterSnapshot::Restore() {
  // Restore takes no scope: it reuses the one set by the last Save.
  if (!m_state.BeginRestore()) return 0;
  if (!m_class && !m_group && m_module) m_state.Totals(m_module);
  WalkScope();
  m_state.EndRestore();
  return 1;
}

void KEL_ClsFilterSnapshot::Clear() { m_state.Clear(); }

int KEL_ClsFilterSnapshot::BeginGroup(KEL_ClsResultsGroup* group) {
  m_state.Totals(group);
  return 1;
}

void KEL_ClsFilterSnapshot::BeginClass(KEL_ClsResultsClass* cls) { m_state.Totals(cls); }

int KEL_ClsFilterSnapshot::DoFile(KEL_ClsResultsClass*, tagKEL_QUOR_FILE_EX* file) {
  m_state.Mark(file->filterMark);
  return 1;
}
