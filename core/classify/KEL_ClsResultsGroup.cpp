/*
 * Builds and walks one branch of the results tree, where a group holds its subgroups and merely
 * refers to classes that the results module owns. A new file travels down: Update visits the
 * subgroups, and each group that has the class in its branch counts the file once. A removed file
 * travels up, from the group it is called on through the parents to the module. Adding and merging
 * match groups and classes by name within one group, so the same name may occur again elsewhere in
 * the tree.
 */
#include "core/classify/KEL_ClsResultsGroup.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/classify/KEL_ClsResultsModule.h"
#include "core/classify/libcls.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

int KEL_ClsCopyRendering(const std::string& text, char* buffer, size_t length, size_t* written) {
  if (written) *written = 0;
  if (!buffer || length == 0) return 0;
  // Copies all or nothing: a text of 5 characters needs a length of 6 for its closing zero; with a
  // length of 5 the buffer becomes an empty string and `written` stays 0.
  if (text.size() + 1 > length) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  if (written) *written = text.size();
  return 1;
}

int KEL_ClsResultsGroup::AddGroup(const char* name, KEL_ClsResultsGroup** out) {
  if (!name || !*name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid group name");
    return 0;
  }
  KEL_ClsResultsGroup* group = nullptr;
  // A name already among the direct subgroups is no error: the existing group is handed back,
  // which lets MergeResults use this call for groups that both trees have.
  if (!GetGroup(name, &group)) {
    std::unique_ptr<KEL_ClsResultsGroup> made(new (std::nothrow)
                                                  KEL_ClsResultsGroup(m_module, this));
    if (made) made->SetGroupName(name);
    if (!made || !KEL_ClsAppendNumbered(&m_groups, made.get())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_ClsResultsGroup");
      return 0;
    }
    // Ownership passes to the list only once the append has worked; until then a failure frees the
    // new group.
    group = made.release();
  }
  if (out) *out = group;
  return 1;
}

int KEL_ClsResultsGroup::DeleteGroup(const char* name) {
  auto* node = m_groups.GetNodeByName(name);
  if (!node) return 0;
  // The group is read from the node before the node goes, as it is deleted separately afterwards.
  KEL_ClsResultsGroup* group = node->GetItem();
  m_groups.DeleteListItem(node);
  delete group;
  return 1;
}

int KEL_ClsResultsGroup::AddClass(KEL_ClsResultsClass* cls) {
  if (!cls) return 0;
  // A class of the same name counts as already added, even when it is a different object.
  if (GetClass(cls->GetClassNameA(), nullptr)) return 1;
  ClassList::Node* node = nullptr;
  if (!m_classes.AddItemWithId(cls, cls->GetClassId(), &node)) return 0;
  // Lookups go by the name on the node, so a node that could not be named is taken out again
  // rather than left where GetClass would miss it.
  if (*cls->GetClassNameA() && !node->SetName(cls->GetClassNameA())) {
    m_classes.DeleteListItem(node);
    return 0;
  }
  return 1;
}

int KEL_ClsResultsGroup::DeleteClass(const char* name) {
  // Drops the reference only; the class stays with the module, and an unknown name still gives 1.
  if (auto* node = m_classes.GetNodeByName(name)) m_classes.DeleteListItem(node);
  return 1;
}

// Compares pointers, not names, and goes through all subgroups, so that no reference to this
// object is left in the branch.
int KEL_ClsResultsGroup::UnlinkClass(const KEL_ClsResultsClass* cls) {
  for (auto* node = m_classes.GetHead(); node;) {
    // The successor is read first because the current node may be deleted.
    auto* next = node->GetNext();
    if (node->GetItem() == cls) m_classes.DeleteListItem(node);
    node = next;
  }
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext())
    node->GetItem()->UnlinkClass(cls);
  return 1;
}

int KEL_ClsResultsGroup::Update(const KEL_ClsResultsClass* cls, uint64_t size) {
  if (!cls) return 0;
  uint32_t counted = 0;
  // All subgroups are visited without an early stop, as several may refer to the class. If two do,
  // a file of 10 bytes adds 1 file and 10 bytes to each of them, but also just 1 file and 10 bytes
  // here.
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext())
    counted += node->GetItem()->Update(cls, size) ? 1 : 0;
  // The group's own list matters only when no subgroup counted the file. A 0 tells the parent that
  // the class is not in this branch, and nothing is counted.
  if (counted == 0 && !GetClass(cls->GetClassNameA(), nullptr)) return 0;
  CountFile(size);
  return 1;
}

int KEL_ClsResultsGroup::GetClassGroups(const KEL_ClsResultsClass* cls, GroupList* list) {
  if (!list) return 0;
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext())
    node->GetItem()->GetClassGroups(cls, list);
  for (auto* node = m_classes.GetHead(); node; node = node->GetNext()) {
    if (node->GetItem() == cls) {
      list->AddItem(this, GetGroupName());
      break;
    }
  }
  return 1;
}

int KEL_ClsResultsGroup::GetFirstClassGroup(const KEL_ClsResultsClass* cls,
                                            KEL_ClsResultsGroup** out) {
  GroupList list;
  GetClassGroups(cls, &list);
  if (!list.GetHead()) return 0;
  if (out) *out = list.GetHead()->GetItem();
  return 1;
}

int KEL_ClsResultsGroup::GetClass(const char* name, KEL_ClsResultsClass** out) const {
  return m_classes.GetItemByName(name, out);
}

int KEL_ClsResultsGroup::GetGroup(const char* name, KEL_ClsResultsGroup** out) const {
  return m_groups.GetItemByName(name, out);
}

int KEL_ClsResultsGroup::GetGroup(uint32_t id, KEL_ClsResultsGroup** out) const {
  return m_groups.GetItemById(id, out);
}

int KEL_ClsResultsGroup::IsClassInGroup(const char* name) const {
  if (GetClass(name, nullptr)) return 1;
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext())
    if (node->GetItem()->IsClassInGroup(name)) return 1;
  return 0;
}

// Counts references, not distinct classes: a class listed in two subgroups adds 2.
uint32_t KEL_ClsResultsGroup::GetTotalClassCount() const {
  uint32_t count = m_classes.GetCount();
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext())
    count += node->GetItem()->GetTotalClassCount();
  return count;
}

// Searches depth first, starting with this group itself. When a name occurs in two branches, the
// earlier branch wins, however deep the match lies.
int KEL_ClsResultsGroup::FindGroup(const char* name, KEL_ClsResultsGroup** out) {
  if (!name) return 0;
  if (m_name == name) {
    if (out) *out = this;
    return 1;
  }
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext())
    if (node->GetItem()->FindGroup(name, out)) return 1;
  return 0;
}

int KEL_ClsResultsGroup::RemoveFile(int filtered, const tagKEL_QUOR_FILE_EX* entry) {
  if (!entry) return 0;
  // The call climbs to the root and on to the module, and each group takes the file off once.
  // Calling it on two groups with a common parent for the same file would take it off that parent
  // twice.
  if (m_parent) {
    m_parent->RemoveFile(filtered, entry);
  } else if (m_module) {
    m_module->RemoveFile(filtered, entry);
  }
  TakeOffFile(filtered, entry->size);
  return 1;
}

int KEL_ClsResultsGroup::MergeResults(const KEL_ClsResultsGroup* other) {
  if (!other) return 0;
  // Totals go in before the subgroups and classes, and nothing is rolled back, so after a 0 this
  // group may hold part of the other's results.
  AddTotals(*other);
  for (auto* node = other->m_groups.GetHead(); node; node = node->GetNext()) {
    const KEL_ClsResultsGroup* theirs = node->GetItem();
    KEL_ClsResultsGroup* ours = nullptr;
    if (!AddGroup(theirs->GetGroupName(), &ours) || !ours->MergeResults(theirs)) return 0;
  }
  for (auto* node = other->m_classes.GetHead(); node; node = node->GetNext()) {
    const char* name = node->GetItem()->GetClassNameA();
    if (GetClass(name, nullptr)) continue;
    KEL_ClsResultsClass* cls = nullptr;
    // The reference must be to this tree's own class, not to the other report's object, so the
    // module needs to hold the other's classes before groups are merged.
    if (!m_module || !m_module->GetClass(name, &cls)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsResultsGroup::MergeResults: invalid class name - %s",
                 name);
      return 0;
    }
    if (!AddClass(cls)) return 0;
  }
  return 1;
}

int KEL_ClsResultsGroup::GetUsers(const KEL_UserList* reportUsers, KEL_UserList* out) const {
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext())
    if (!node->GetItem()->GetUsers(reportUsers, out)) return 0;
  for (auto* node = m_classes.GetHead(); node; node = node->GetNext())
    if (!node->GetItem()->GetUsers(reportUsers, out)) return 0;
  return 1;
}

void KEL_ClsResultsGroup::ClearAll() {
  // Classes are only taken off the list, as they belong to the module.
  m_classes.RemoveAll();
  m_groups.ClearAll();
}

void KEL_ClsResultsGroup::Reset() {
  // Filtered totals, subgroups and class references stay; only file counts and space are zeroed,
  // here and in the whole branch below.
  ZeroCounts();
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext()) node->GetItem()->Reset();
}

int KEL_ClsResultsGroup::SortClassListBySize(int filtered) {
  return KEL_ClsSortClassesBySize(&m_classes, filtered);
}

int KEL_ClsResultsGroup::SortClassListByFiles() {
  return KEL_ClsSortClassList(&m_classes, &KEL_ClsCompareClassFiles);
}

int KEL_ClsResultsGroup::SortGroupListBySize(int filtered) {
  return KEL_ClsSortGroupsBySize(&m_groups, filtered);
}

int KEL_ClsResultsGroup::SortGroupListByFiles() {
  return KEL_ClsSortGroupList(&m_groups, &KEL_ClsCompareGroupFiles);
}

void KEL_ClsResultsGroup::ShowGroups() const {
  for (auto* node = m_groups.GetHead(); node; node = node->GetNext()) {
    const KEL_ClsResultsGroup* group = node->GetItem();
    if (group->GetFileCount() == 0) continue;
    std::printf("%-44s - %ld Files, %s\n", group->GetGroupName(),
                static_cast<long>(group->GetFileCount()),
                KEL_FormatSizeString(group->GetTotalSize()).c_str());
  }
}

std::string KEL_ClsResultsGroup::Render(char separator, bool ids) const {
  std::vector<const KEL_ClsResultsGroup*> chain;
  // The chain is gathered from this group up to the root and then read backwards, so the root
  // comes first.
  for (const KEL_ClsResultsGroup* g = this; g; g = g->m_parent) chain.push_back(g);
  std::string text;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // Ids get a separator only between them: 1, 4 and 7 give "1/4/7". Names get one in front of
    // each, the root's included, so the text begins with a separator.
    if (ids) {
      if (it != chain.rbegin()) text += separator;
      text += std::to_string((*it)->m_id);
    } else {
      text += separator;
      text += (*it)->m_name;
    }
  }
  return text;
}

std::string KEL_ClsResultsGroup::GetFullGroupId() const { return Render('/', true); }

std::string KEL_ClsResultsGroup::GetFullName() const { return Render('\x04', false); }

int KEL_ClsResultsGroup::BuildFullGroupId(char* buffer, size_t length, size_t* written) const {
  return KEL_ClsCopyRendering(GetFullGroupId(), buffer, length, written);
}

int KEL_ClsResultsGroup::BuildFullPath(char* buffer, size_t length, size_t* written) const {
  return KEL_ClsCopyRendering(GetFullPath(), buffer, length, written);
}

int KEL_ClsResultsGroup::BuildFullName(char* buffer, size_t length, size_t* written) const {
  return KEL_ClsCopyRendering(GetFullName(), buffer, length, written);
}

int KEL_ClsResultsGroup::BuildFullFilePath(char* buffer, size_t length, size_t* written) const {
  // One "/" per level on this system, as the folder path.
  return BuildFullPath(buffer, length, written);
}
