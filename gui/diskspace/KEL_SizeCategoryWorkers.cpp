/*
 * Walks a branch of a finished size report on a worker thread, either to sum its files by category
 * or to mark those that match a rule list. Both workers share the base's branch, owner index,
 * counters and path helpers. The classifier collects its sums in a table, while the filter writes
 * marks and totals into the tree itself. A start first stops the previous run, then sets the
 * inputs, then launches the thread; the thread reports its outcome through End. Report, branch and
 * rules are borrowed and must outlive the run.
 */
#include "gui/diskspace/KEL_SizeCategoryWorkers.h"

#include <cstring>
#include <string>

#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_UserInfo.h"
#include "core/report/KEL_UserList.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "platform/report/KEL_Report.h"

namespace {
// 4352 bytes, including the terminator.
constexpr size_t kPathMax = 4096 + 256;
constexpr const char* kPluginName = "Default File Classification Plugin";
}  // namespace

// Call only while no run is active, since the thread reads these fields without a lock; both
// callers stop the worker first. The total is set after ClearCounters so that the clearing cannot
// wipe it.
void KEL_SizeTreeWorker::SetBranch(KEL_SizeReport* report, KEL_SizeTree* branch) {
  m_owners = report->GetUserList();
  m_branch = branch;
  ClearCounters();
  m_totalFiles = branch->GetTotalFiles();
}

// Builds a lookup by user id, so that naming a file's owner needs no walk through the user list.
// The first entry wins for a repeated id. The index holds name pointers, not copies, and is valid
// only as long as the list's names are.
void KEL_SizeTreeWorker::IndexOwners() {
  m_ownerIndex.clear();
  if (!m_owners) return;
  for (auto* node = m_owners->GetHead(); node; node = node->GetNext()) {
    KEL_UserInfo* owner = node->GetItem();
    if (owner) m_ownerIndex.emplace(owner->GetUserId(), owner->GetUserName());
  }
}

const char* KEL_SizeTreeWorker::OwnerName(uint32_t ownerId) const {
  auto it = m_ownerIndex.find(ownerId);
  return it != m_ownerIndex.end() && it->second && *it->second ? it->second : "Unknown";
}

// Joins with exactly one slash if the folder ends in at most one: "/a" and "b" need 2 + 1 + 1 + 1
// = 5 bytes with the terminator, "/" and "b" need 3. An empty folder gives "/b". When the buffer
// is too small it stays untouched and the result is 0.
int KEL_SizeTreeWorker::JoinPath(const char* dir, const char* name, char* buffer,
                                 size_t length) {
  const size_t dirLength = std::strlen(dir);
  const bool slash = dirLength == 0 || dir[dirLength - 1] != '/';
  const size_t need = dirLength + (slash ? 1 : 0) + std::strlen(name) + 1;
  if (need > length) return 0;
  std::memcpy(buffer, dir, dirLength);
  size_t at = dirLength;
  if (slash) buffer[at++] = '/';
  std::memcpy(buffer + at, name, std::strlen(name) + 1);
  return 1;
}

// Fills the reused task from the tree's data alone, without touching the disk. The reset comes
// first so that nothing of the previous file remains; a path too long for the buffer leaves the
// full name unset while the other fields are still filled. Owner names need IndexOwners to have
// run.
void KEL_SizeTreeWorker::FillTask(KEL_SizeTree*, const char* dir,
                                  const tagKEL_SIZE_LIST_ITEM* item, KEL_FileTask* task) const {
  char path[kPathMax];
  task->Reset(KEL_FileTaskKind::kScan);
  if (JoinPath(dir, item->name, path, sizeof path)) task->SetFullName(path);
  task->SetFileName(item->name);
  task->SetDirName(dir);
  task->ExtractFileExtension();
  task->SetSize(item->size);
  task->SetFileDate(&item->times);
  task->SetAttributes(item->attributes);
  task->SetUserName(OwnerName(item->ownerId));
}

KEL_SizeClassifier::KEL_SizeClassifier(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                                       KEL_ConfigObj* object)
    : KEL_SizeTreeWorker(config, user, object), m_module(user), m_operation(user) {
  m_operation.SetFilesPerClass(0);
}

// The thread uses members of this class, so it must end before they are destroyed; a stop in the
// base destructor would come too late.
KEL_SizeClassifier::~KEL_SizeClassifier() {
  Stop();
  m_module.ClearAll();
}

// Empties the table but keeps the loaded plugin module, which the next plugin run uses again.
int KEL_SizeClassifier::ClearAll() {
  Stop();
  if (!m_table.Reset()) return 0;
  ClearCounters();
  return 1;
}

// Earlier results are cleared even when a null argument then prevents the start.
int KEL_SizeClassifier::ClassifySizeTree(KEL_SizeReport* report, KEL_SizeTree* branch,
                                         int mode) {
  ClearAll();
  if (!report || !branch) return 0;
  SetBranch(report, branch);
  m_mode.store(mode, std::memory_order_relaxed);
  return Start("KEL_SizeClassifier::ClassifySizeTree");
}

uint32_t KEL_SizeClassifier::ThreadFunc() {
  const int mode = m_mode.load(std::memory_order_relaxed);
  // An unknown mode ends as a success with nothing counted.
  if (mode < 0 || mode > KEL_SIZECAT_PLUGIN) {
    End(1);
    return 1;
  }
  if (mode == KEL_SIZECAT_PLUGIN) {
    End(ClassifyByPlugin());
    return 1;
  }
  // Taken once per run, so every file is aged against the same day even if the run passes
  // midnight.
  KEL_GetCurrentDate(&m_today);
  if (mode == KEL_SIZECAT_OWNER) IndexOwners();
  End(Walk(m_branch));
  return 1;
}

// Goes depth first. A zero from a file or a stop request unwinds through all levels and ends the
// run as failed; sums counted so far stay in the table.
int KEL_SizeClassifier::Walk(KEL_SizeTree* node) {
  for (const tagKEL_SIZE_LIST_ITEM* item = node->GetItemList()->first; item; item = item->next) {
    if (item->subtree) {
      if (!Walk(item->subtree)) return 0;
    } else if (!DoFile(node, item)) {
      return 0;
    }
    // After each file, not only each folder: a flat folder of a million
    // files must still stop at once.
    if (StopAsked()) return 0;
  }
  return 1;
}

int KEL_SizeClassifier::DoFile(KEL_SizeTree* node, const tagKEL_SIZE_LIST_ITEM* item) {
  static const char* const kPrefixes[] = {"Last Accessed ", "Last Modified ", "Created "};
  const int mode = m_mode.load(std::memory_order_relaxed);
  std::string name;
  const char* firstPath = nullptr;
  char path[kPathMax];
  switch (mode) {
    case KEL_SIZECAT_EXTENSION:
      KEL_CatExtensionName(item->name, &name);
      // The path is built only for the first file of an extension, which spares the string work
      // for the rest.
      if (!m_table.Find(name.c_str())) {
        const std::string dir = node->FullName();
        if (JoinPath(dir.c_str(), item->name, path, sizeof path)) firstPath = path;
      }
      break;
    case KEL_SIZECAT_SIZE:
      name = KEL_CatSizeClass(item->size);
      break;
    case KEL_SIZECAT_ACCESSED:
    case KEL_SIZECAT_MODIFIED:
    case KEL_SIZECAT_CREATED: {
      const tagKEL_DATE_TIME& date = mode == KEL_SIZECAT_ACCESSED   ? item->times.accessed
                                     : mode == KEL_SIZECAT_MODIFIED ? item->times.modified
                                                                    : item->times.created;
      const tagKEL_AGE_CLASS* age = KEL_CatAgeClass(date, m_today);
      if (!age) return 0;
      // The prefix index relies on the accessed, modified and created modes being consecutive:
      // accessed gives 0, created 2.
      name = std::string(kPrefixes[mode - KEL_SIZECAT_ACCESSED]) + age->name;
      break;
    }
    // Only the owner mode gets here, as ThreadFunc has sorted out the plugin and unknown modes.
    default:
      name = OwnerName(item->ownerId);
      break;
  }
  if (!m_table.Count(name.c_str(), item->size, firstPath)) return 0;
  Done(item->size);
  return 1;
}

// Every failure leaves the module cleared, so that ClassifyByPlugin does not take a half-loaded
// one for ready and tries the load again next time.
int KEL_SizeClassifier::LoadPlugin() {
  m_module.ClearAll();
  KEL_ClsModuleInfo* header = nullptr;
  KEL_ClsModuleList* modules = KEL_ClsModuleList::Of(m_user);
  if (!modules || !modules->GetModule(kPluginName, &header) || !header) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid plugin name - %s", kPluginName);
    return 0;
  }
  if (!m_module.Load(header->GetFileName()) || !m_module.InitRules(m_config, m_user)) {
    m_module.ClearAll();
    return 0;
  }
  return 1;
}

// Classifies into a temporary result tree first and copies its top groups to the table only after
// a complete walk, so a stopped or failed plugin run adds no rows.
int KEL_SizeClassifier::ClassifyByPlugin() {
  if (m_module.GetClassList().empty() && !LoadPlugin()) return 0;
  IndexOwners();
  KEL_ClsResultsModule results(m_user);
  auto task = std::make_unique<KEL_FileTask>();
  int ok = WalkPlugin(m_branch, &results, task.get());
  // Each top group as it is: names are not merged.
  for (auto* node = results.GetGroupList()->GetHead(); node && ok; node = node->GetNext()) {
    KEL_ClsResultsGroup* group = node->GetItem();
    ok = m_table.Count(group->GetGroupName(), group->GetTotalSize(), nullptr,
                       group->GetFileCount(), 0);
  }
  results.ClearAll();
  return ok;
}

int KEL_SizeClassifier::WalkPlugin(KEL_SizeTree* node, KEL_ClsResultsModule* results,
                                   KEL_FileTask* task) {
  const std::string dir = node->FullName();
  KEL_List<KEL_ClsClass*> classes;
  for (const tagKEL_SIZE_LIST_ITEM* item = node->GetItemList()->first; item; item = item->next) {
    if (item->subtree) {
      if (!WalkPlugin(item->subtree, results, task)) return 0;
    } else {
      FillTask(node, dir.c_str(), item, task);
      // The list is reused within a folder, so the previous file's classes must go first. A file
      // is then added once for each class found, but counts once for the progress.
      classes.RemoveAll();
      if (!m_module.DoClassify(task, GetStopEvent(), &classes)) return 0;
      int ok = 1;
      for (auto* c = classes.GetHead(); c && ok; c = c->GetNext())
        ok = results->AddFile(&m_operation, &m_module, c->GetItem(), nullptr, nullptr, nullptr,
                              task);
      if (!ok) return 0;
      // Only a file some class took counts for the progress.
      if (classes.GetCount()) Done(item->size);
    }
    if (StopAsked()) return 0;
  }
  classes.RemoveAll();
  return 1;
}

KEL_SizeFilter::KEL_SizeFilter(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                               KEL_ConfigObj* object)
    : KEL_SizeTreeWorker(config, user, object) {}

// Stops the thread while the task and rule pointer it uses still exist.
KEL_SizeFilter::~KEL_SizeFilter() { Stop(); }

int KEL_SizeFilter::ClearAll() {
  Stop();
  ClearCounters();
  return 1;
}

// The rule list must be initialised already, and must not be changed or freed before the run has
// ended.
int KEL_SizeFilter::SetFilter(KEL_SizeReport* report, KEL_SizeTree* branch,
                              KEL_SearchRuleList* rules) {
  ClearAll();
  if (!report || !branch || !rules) return 0;
  SetBranch(report, branch);
  m_rules = rules;
  return Start("KEL_SizeFilter::SetFilter");
}

uint32_t KEL_SizeFilter::ThreadFunc() {
  IndexOwners();
  // One task for the run: a task is tens of kilobytes, cleared in full
  // only when made; each file resets what the rules read.
  m_task = std::make_unique<KEL_FileTask>();
  const int ok = Walk(m_branch);
  m_task.reset();
  End(ok);
  return 1;
}

// Totals are cleared on entry and grow from the bottom up: a subfolder with 2 matches of 30 bytes
// plus one own match of 10 gives 3 files and 40 bytes. After a stop, parents lack the sums of
// unfinished subfolders, and folders not yet reached keep their former values.
int KEL_SizeFilter::Walk(KEL_SizeTree* node) {
  node->SetFilterFiles(0);
  node->SetFilterSpace(0);
  const std::string dir = node->FullName();
  for (tagKEL_SIZE_LIST_ITEM* item = const_cast<tagKEL_SIZE_LIST_ITEM*>(node->GetItemList()->first);
       item; item = item->next) {
    if (item->subtree) {
      if (!Walk(item->subtree)) return 0;
      node->AddFilterFiles(item->subtree->GetFilterFiles());
      node->AddFilterSpace(item->subtree->GetFilterSpace());
    } else {
      FillTask(node, dir.c_str(), item, m_task.get());
      // Any result other than 1 counts as no match, and the mark is written either way so that one
      // from an earlier filter cannot survive.
      const int match = m_rules->Evaluate(m_task.get(), GetStopEvent()) == 1;
      item->filterMark = match ? 1 : 0;
      if (match) {
        node->AddFilterFiles(1);
        node->AddFilterSpace(item->size);
      }
      Done(item->size);
    }
    if (StopAsked()) return 0;
  }
  return 1;
}
