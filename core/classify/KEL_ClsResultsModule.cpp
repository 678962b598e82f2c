/*
 * Collects what a classification run found in one class list and a tree of groups, and answers
 * queries, merges and console listings from them. A file goes through one locked path: its result
 * class is found or made, a new class is referred to from mirrors of the plug-in groups holding
 * it, then the file is counted in the class, the groups and last the root. Queries by path walk
 * the tree level by level and end at either a group or a class. Names tie everything together:
 * nodes are found by name, and merging matches classes and groups by name, classes first.
 */
#include "core/classify/KEL_ClsResultsModule.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/classify/KEL_ClsClass.h"
#include "core/classify/KEL_ClsClassGroup.h"
#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/libcls.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_UserList.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

// How many classes the console listing of a module without groups shows.
constexpr uint32_t kTopClasses = 20;

// The count and its word are joined first so that they pad as one column: 12 files give "12
// Files," filled up to 14 characters, and the sizes line up below each other.
void ShowLine(const char* name, uint32_t files, uint64_t space) {
  char count[64];
  std::snprintf(count, sizeof count, "%ld Files,", static_cast<long>(files));
  std::printf("%-40s - %-14s %s\n", name, count, KEL_FormatSizeString(space).c_str());
}

}  // namespace

KEL_ClsResultsModule::KEL_ClsResultsModule(KEL_QuorConfigUser* user) : m_user(user) {
  m_valid = 1;
}

KEL_ClsResultsModule::~KEL_ClsResultsModule() { ClearAll(); }

// --- adding files -------------------------------------------------------------

int KEL_ClsResultsModule::AddFile(const KEL_ClsOperation* operation, KEL_ClsModule* plugin,
                                  const KEL_ClsClass* pluginClass, KEL_MemPool* pool,
                                  KEL_QuorPathHash* paths, KEL_UserList* users,
                                  const KEL_FileTask* task, KEL_ClsResultsGroup** group) {
  // Cleared before the first check, because UpdateClassGroups writes it only on a match; a failed
  // call thus leaves none here.
  if (group) *group = nullptr;
  if (!plugin || !pluginClass || !task) return 0;
  // The facts are taken from the task before the lock is requested, which keeps that work out of
  // the serialised part.
  const KEL_QuorFileFacts file = KEL_QuorFileFacts::Of(task);
  // std::mutex is not recursive: AddClass and AddFileLocked run under this hold and must not lock
  // m_lock themselves.
  std::lock_guard<std::mutex> lock(m_lock);
  KEL_ClsResultsClass* cls = nullptr;
  if (!AddClass(plugin, pluginClass, &cls)) return 0;
  return AddFileLocked(operation, cls, pool, paths, users, file, group);
}

uint32_t KEL_ClsResultsModule::AddFiles(const KEL_ClsOperation* operation, KEL_ClsModule* plugin,
                                        KEL_MemPool* pool, KEL_QuorPathHash* paths,
                                        KEL_UserList* users, const FileClass* entries,
                                        uint32_t count) {
  if (!plugin || !entries) return 0;
  std::lock_guard<std::mutex> lock(m_lock);
  // Files of one class mostly come together: its result class is looked up
  // once for them.
  const KEL_ClsClass* lastClass = nullptr;
  // Keeping this pointer from one entry to the next is sound only because the lock is held for the
  // whole loop, so no other worker changes the class list in between.
  KEL_ClsResultsClass* cls = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const FileClass& entry = entries[i];
    // The index doubles as the number of entries done: a stop at index 3 returns 3, with entries 0
    // to 2 added. This check also keeps null away from the comparison with lastClass, so the first
    // entry always looks its class up.
    if (!entry.pluginClass) return i;
    if (entry.pluginClass != lastClass) {
      if (!AddClass(plugin, entry.pluginClass, &cls)) return i;
      lastClass = entry.pluginClass;
    }
    if (!AddFileLocked(operation, cls, pool, paths, users, entry.file, nullptr)) return i;
  }
  return count;
}

// Expects m_lock to be held and `cls` to be in m_classes. The root is counted last, so a file the
// class refuses changes neither the groups nor the root totals.
int KEL_ClsResultsModule::AddFileLocked(const KEL_ClsOperation* operation,
                                        KEL_ClsResultsClass* cls, KEL_MemPool* pool,
                                        KEL_QuorPathHash* paths, KEL_UserList* users,
                                        const KEL_QuorFileFacts& file,
                                        KEL_ClsResultsGroup** group) {
  if (!cls->AddFile(operation, pool, paths, users, file)) return 0;
  if (!UpdateClassGroups(cls, file.size, group)) return 0;
  CountFile(file.size);
  return 1;
}

// Group placement happens only when the name is new to this module; a class already listed is
// returned with the groups it has. Takes no lock itself: the adding calls hold it already.
int KEL_ClsResultsModule::AddClass(KEL_ClsModule* plugin, const KEL_ClsClass* pluginClass,
                                   KEL_ClsResultsClass** out) {
  if (!plugin || !pluginClass) return 0;
  const char* name = pluginClass->GetClassNameA();
  KEL_ClsResultsClass* cls = nullptr;
  if (GetClass(name, &cls)) {
    if (out) *out = cls;
    return 1;
  }
  if (!AddClass(name, &cls)) return 0;
  // One plug-in class may sit in several plug-in groups, so every holder is collected and each
  // gets its mirror and a reference to the same result class.
  KEL_List<KEL_ClsClassGroup*> holders;
  plugin->GetClassGroups(pluginClass, &holders);
  for (auto* node = holders.GetHead(); node; node = node->GetNext()) {
    KEL_ClsResultsGroup* mirror = nullptr;
    if (!ValidateGroupTree(node->GetItem(), &mirror) || !mirror->AddClass(cls)) return 0;
  }
  if (out) *out = cls;
  return 1;
}

// Finds or makes, so a known name is not an error here, unlike in AddGroup. MergeClassList relies
// on this.
int KEL_ClsResultsModule::AddClass(const char* name, KEL_ClsResultsClass** out) {
  if (!name || !*name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid class name");
    return 0;
  }
  KEL_ClsResultsClass* cls = nullptr;
  if (!GetClass(name, &cls)) {
    // The pointer owns the new class until the list has taken it, so each early return below frees
    // it.
    std::unique_ptr<KEL_ClsResultsClass> made(new (std::nothrow) KEL_ClsResultsClass);
    if (!made) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_ClsResultsClass");
      return 0;
    }
    if (!made->Init(KEL_CLS_ALL_FILES)) return 0;
    // The name must be set before appending: KEL_ClsAppendNumbered names the list node after the
    // item, and GetClass searches by that node name.
    made->SetClassName(name);
    if (!KEL_ClsAppendNumbered(&m_classes, made.get())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_ClsResultsClass");
      return 0;
    }
    cls = made.release();
  }
  if (out) *out = cls;
  return 1;
}

// Works from the top down by recursion. For a plug-in group "Plain" under "Docs" it first gets the
// mirror of "Docs", then asks that mirror for its subgroup "Plain". The subgroup form of AddGroup
// returns an existing group, so repeated calls lead to the same mirror.
int KEL_ClsResultsModule::ValidateGroupTree(const KEL_ClsClassGroup* pluginGroup,
                                            KEL_ClsResultsGroup** out) {
  if (!pluginGroup) return 0;
  if (const KEL_ClsClassGroup* parent = pluginGroup->GetParentGroup()) {
    KEL_ClsResultsGroup* mirroredParent = nullptr;
    if (!ValidateGroupTree(parent, &mirroredParent)) return 0;
    return mirroredParent->AddGroup(pluginGroup->GetGroupName(), out);
  }
  // The module's own AddGroup reports a duplicate as an error, so a top-level group has to be
  // looked up first.
  if (GetGroup(pluginGroup->GetGroupName(), out)) return 1;
  return AddGroup(pluginGroup->GetGroupName(), out);
}

// Every top-level group is asked, without stopping at the first match, because a class can lie
// below several of them and each counts the file. `group` is overwritten on each match, so the
// last one stays.
int KEL_ClsResultsModule::UpdateClassGroups(const KEL_ClsResultsClass* cls, uint64_t size,
                                            KEL_ClsResultsGroup** group) {
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext()) {
    if (node->GetItem()->Update(cls, size) && group) *group = node->GetItem();
  }
  return 1;
}

// --- classes and groups ---------------------------------------------------------

int KEL_ClsResultsModule::DeleteClass(const char* name) {
  if (!name || !*name) return 0;
  auto* node = m_classes.GetNodeByName(name);
  if (!node) return 0;
  KEL_ClsResultsClass* cls = node->GetItem();
  // Groups only refer to the class: drop every reference first so no walk,
  // export or merge meets it after it is gone.
  for (auto* g = m_groups.GetHead(); g; g = g->GetNext()) g->GetItem()->UnlinkClass(cls);
  m_classes.DeleteListItem(node);
  delete cls;
  return 1;
}

int KEL_ClsResultsModule::AddGroup(const char* name, KEL_ClsResultsGroup** out) {
  if (!name || !*name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid Group name");
    return 0;
  }
  // Passing no output makes this a plain test for existence.
  if (GetGroup(name, nullptr)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate class group - %s", name);
    return 0;
  }
  std::unique_ptr<KEL_ClsResultsGroup> made(new (std::nothrow)
                                                KEL_ClsResultsGroup(this, nullptr));
  // Named before it is appended, since the list node takes its name from the group and later
  // lookups depend on it.
  if (made) made->SetGroupName(name);
  if (!made || !KEL_ClsAppendNumbered(&m_groups, made.get())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_ClsClassGroup");
    return 0;
  }
  if (out) *out = made.get();
  made.release();
  return 1;
}

// The node is named from the group as it is now, so its name has to be set before the call. On 0
// the caller still owns the group.
int KEL_ClsResultsModule::AddGroup(KEL_ClsResultsGroup* group) {
  if (!group) return 0;
  return KEL_ClsAppendNumbered(&m_groups, group);
}

// Only the group tree shrinks: the classes the group referred to stay in m_classes, and the root
// totals are not reduced.
int KEL_ClsResultsModule::DeleteGroup(const char* name) {
  auto* node = m_groups.GetNodeByName(name);
  if (!node) return 0;
  KEL_ClsResultsGroup* group = node->GetItem();
  m_groups.DeleteListItem(node);
  delete group;
  return 1;
}

// Appends to what `list` already holds; a caller wanting only this class's groups passes an empty
// list.
int KEL_ClsResultsModule::GetClassGroups(const KEL_ClsResultsClass* cls, GroupList* list) {
  if (!list) return 0;
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext())
    node->GetItem()->GetClassGroups(cls, list);
  return 1;
}

// Top-level groups are asked in their current list order, so sorting them can change which group
// comes first.
int KEL_ClsResultsModule::GetFirstClassGroup(const KEL_ClsResultsClass* cls,
                                             KEL_ClsResultsGroup** out) {
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext())
    if (node->GetItem()->GetFirstClassGroup(cls, out)) return 1;
  return 0;
}

int KEL_ClsResultsModule::GetClass(const char* name, KEL_ClsResultsClass** out) const {
  return m_classes.GetItemByName(name, out);
}

int KEL_ClsResultsModule::GetClass(uint32_t id, KEL_ClsResultsClass** out) const {
  return m_classes.GetItemById(id, out);
}

int KEL_ClsResultsModule::GetGroup(const char* name, KEL_ClsResultsGroup** out) const {
  return m_groups.GetItemByName(name, out);
}

int KEL_ClsResultsModule::GetGroup(uint32_t id, KEL_ClsResultsGroup** out) const {
  return m_groups.GetItemById(id, out);
}

// Groups win over classes: a class is looked up only when no group at any depth has the name, so
// at most one output is filled.
int KEL_ClsResultsModule::GetResult(const char* name, KEL_ClsResultsGroup** group,
                                    KEL_ClsResultsClass** cls) {
  if (group) *group = nullptr;
  if (cls) *cls = nullptr;
  if (!name) return 0;
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext())
    if (node->GetItem()->FindGroup(name, group)) return 1;
  return GetClass(name, cls);
}

// --- totals and owners by path ----------------------------------------------------

int KEL_ClsResultsModule::Resolve(const char* groupPath, const char* className,
                                  const KEL_ClsResultsGroup** group,
                                  const KEL_ClsResultsClass** cls) const {
  *group = nullptr;
  *cls = nullptr;
  // A null and an empty class name mean the same: the group itself is wanted.
  const bool wantClass = className && *className;
  // With no path there is no group to return, as the root is not a KEL_ClsResultsGroup; only a
  // class from the module's own list can be resolved.
  if (!groupPath || !*groupPath) {
    if (!wantClass) return 0;
    KEL_ClsResultsClass* found = nullptr;
    if (!GetClass(className, &found)) return 0;
    *cls = found;
    return 1;
  }
  // `level` is the list the next name is searched in. For "\x04Docs\x04Plain" it starts as the
  // top-level groups, where "Docs" is found, then becomes the subgroups of "Docs", where "Plain"
  // is found.
  const GroupList* level = &m_groups;
  const KEL_ClsResultsGroup* current = nullptr;
  size_t position = 0;
  std::string name;
  while (KEL_GetToken(groupPath, &position, &name, '\x04')) {
    KEL_ClsResultsGroup* next = nullptr;
    if (!level->GetItemByName(name.c_str(), &next)) return 0;
    current = next;
    level = current->GetGroupList();
  }
  // Reached without a group when the path was not empty but gave no name at all.
  if (!current) return 0;
  if (wantClass) {
    KEL_ClsResultsClass* found = nullptr;
    if (!current->GetClass(className, &found)) return 0;
    *cls = found;
    return 1;
  }
  *group = current;
  return 1;
}

int KEL_ClsResultsModule::GetResults(const char* groupPath, const char* className,
                                     uint64_t* space, uint32_t* files) const {
  if (space) *space = 0;
  if (files) *files = 0;
  const KEL_ClsResultsGroup* group = nullptr;
  const KEL_ClsResultsClass* cls = nullptr;
  if (!Resolve(groupPath, className, &group, &cls)) return 0;
  // Resolve sets exactly one of the two on success, so no `cls` means `group` is valid. A class
  // has one set of totals shared by all groups referring to it, so its numbers do not depend on
  // the path used.
  if (space) *space = cls ? cls->GetTotalSize() : group->GetTotalSize();
  if (files) *files = cls ? cls->GetFileCount() : group->GetFileCount();
  return 1;
}

int KEL_ClsResultsModule::GetUsers(const char* groupPath, const char* className,
                                   const KEL_UserList* reportUsers, KEL_UserList* out) const {
  if (!out) return 0;
  // Emptied before resolving, so an unknown path leaves an empty list instead of the owners from
  // an earlier call.
  out->ClearAll();
  const KEL_ClsResultsGroup* group = nullptr;
  const KEL_ClsResultsClass* cls = nullptr;
  if (!Resolve(groupPath, className, &group, &cls)) return 0;
  return cls ? cls->GetUsers(reportUsers, out) : group->GetUsers(reportUsers, out);
}

// --- removing and merging -----------------------------------------------------------

int KEL_ClsResultsModule::RemoveFile(int filtered, const tagKEL_QUOR_FILE_EX* entry) {
  // The zero check comes before any subtraction, so the unsigned file count cannot wrap below 0.
  if (!entry || GetFileCount() == 0) return 0;
  TakeOffFile(filtered, entry->size);
  return 1;
}

int KEL_ClsResultsModule::MergeResults(const KEL_ClsResultsModule* other) {
  if (!other) return 0;
  // The root totals are added as they stand, not summed up from classes or groups, where a file
  // may be counted at several levels. Steps done before a later failure are not undone.
  AddTotals(*other);
  // Classes first: the groups refer to them by name.
  return MergeClassList(other) && MergeGroupList(other) ? 1 : 0;
}

int KEL_ClsResultsModule::MergeClassList(const KEL_ClsResultsModule* other) {
  for (auto* node = other->m_classes.GetHead(); node; node = node->GetNext()) {
    KEL_ClsResultsClass* ours = nullptr;
    // Classes made here are in no group yet; MergeGroupList adds the references afterwards.
    if (!AddClass(node->GetItem()->GetClassNameA(), &ours)) return 0;
    ours->MergeResults(node->GetItem());
  }
  return 1;
}

int KEL_ClsResultsModule::MergeGroupList(const KEL_ClsResultsModule* other) {
  for (auto* node = other->m_groups.GetHead(); node; node = node->GetNext()) {
    const KEL_ClsResultsGroup* theirs = node->GetItem();
    KEL_ClsResultsGroup* ours = nullptr;
    // Looked up first because AddGroup refuses a name that exists. Only the top level is matched
    // here; the group's own MergeResults continues with the levels below.
    if (!GetGroup(theirs->GetGroupName(), &ours) && !AddGroup(theirs->GetGroupName(), &ours))
      return 0;
    if (!ours->MergeResults(theirs)) return 0;
  }
  return 1;
}

// --- sorting, clearing, listings ------------------------------------------------------

int KEL_ClsResultsModule::SortClassListBySize() {
  // The 0 selects the total space; the filtered space is not used for this order.
  return KEL_ClsSortClassesBySize(&m_classes, 0);
}

int KEL_ClsResultsModule::SortClassListByFiles() {
  return KEL_ClsSortClassList(&m_classes, &KEL_ClsCompareClassFiles);
}

int KEL_ClsResultsModule::SortGroupListBySize(int filtered) {
  return KEL_ClsSortGroupsBySize(&m_groups, filtered);
}

int KEL_ClsResultsModule::SortGroupListByFiles() {
  return KEL_ClsSortGroupList(&m_groups, &KEL_ClsCompareGroupFiles);
}

void KEL_ClsResultsModule::ClearAll() {
  // Groups refer to classes: they go first.
  m_groups.ClearAll();
  m_classes.ClearAll();
  // The root totals are held apart from both lists, so emptying those does not reset them.
  ZeroAll();
}

// Prints in the current list order and does not sort; a caller wanting an order sorts first.
void KEL_ClsResultsModule::ShowClasses() const {
  for (auto* node = m_classes.GetHead(); node; node = node->GetNext()) {
    const KEL_ClsResultsClass* cls = node->GetItem();
    if (cls->GetFileCount() == 0) continue;
    std::printf("%-40s - %ld Files, %s\n", cls->GetClassNameA(),
                static_cast<long>(cls->GetFileCount()),
                KEL_FormatSizeString(cls->GetTotalSize()).c_str());
  }
}

// Picks one of three listings: the subgroups of a single top-level group, the classes of a single
// group without subgroups, or the top-level groups. It is not const because the first two sort the
// group's own list, and that order remains afterwards.
void KEL_ClsResultsModule::ShowGroups() {
  if (m_groups.GetCount() == 1) {
    KEL_ClsResultsGroup* only = m_groups.GetHead()->GetItem();
    if (only->GetGroupCount() > 0) {
      only->SortGroupListBySize(0);
      for (auto* node = only->GetGroupList()->GetHead(); node; node = node->GetNext()) {
        const KEL_ClsResultsGroup* g = node->GetItem();
        if (g->GetFileCount()) ShowLine(g->GetGroupName(), g->GetFileCount(), g->GetTotalSize());
      }
      return;
    }
    // A group without subgroups: its largest classes.
    only->SortClassListBySize(0);
    // The heading appears only when the list is cut: 25 classes print it and stop after 20, while
    // exactly 20 print without it.
    if (only->GetClassCount() > kTopClasses)
      std::printf("\nTop %ld File Classes:\n\n", static_cast<long>(kTopClasses));
    // Counts the classes visited, not the lines printed; one without files uses up a place, so
    // fewer than 20 lines may appear.
    uint32_t seen = 0;
    for (auto* node = only->GetClassList()->GetHead(); node && seen < kTopClasses;
         node = node->GetNext(), ++seen) {
      const KEL_ClsResultsClass* c = node->GetItem();
      if (c->GetFileCount()) ShowLine(c->GetClassNameA(), c->GetFileCount(), c->GetTotalSize());
    }
    return;
  }
  // Reached with no top-level group, which prints nothing, or with several, which are shown in
  // their current order without sorting.
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext()) {
    const KEL_ClsResultsGroup* g = node->GetItem();
    if (g->GetFileCount()) ShowLine(g->GetGroupName(), g->GetFileCount(), g->GetTotalSize());
  }
}
