#pragma once
// A group of a classification's results: mirrors one group of the plug-in's
// group tree, with owned subgroups, references to the result classes its
// plug-in group holds, and the files and bytes of every file whose class
// lies in the group or below it (once per file however many subgroups hold
// the class).
//
// Renderings of a group's place, top level first (each builder writes into
// a caller's buffer and gives the length written):
//   BuildFullGroupId   "0/3/1"            group ids
//   BuildFullPath      "/A/B"
//   BuildFullName      "\x04A\x04B"       the key of group paths
//   BuildFullFilePath  "/A/B"             appended to a destination folder
//
// Ownership: a group owns its subgroups; the class references belong to the
// results module. Names are held whole and compared byte by byte.
//
// Threads: Update and AddGroup run under the results module's lock while
// workers add files; everything else only while none adds.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/classify/KEL_ClsResultsClass.h"
#include "core/report/KEL_QuorFilePool.h"
#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

class KEL_ClsResultsModule;
class KEL_FileTask;
class KEL_UserList;

class KEL_ClsResultsGroup : public KEL_Object, public KEL_ClsResultTotals {
 public:
  using ClassList = KEL_List<KEL_ClsResultsClass*>;
  using GroupList = KEL_List<KEL_ClsResultsGroup*>;

  // `module` and `parent` (none at the top level) are borrowed.
  KEL_ClsResultsGroup(KEL_ClsResultsModule* module, KEL_ClsResultsGroup* parent)
      : m_module(module), m_parent(parent) {
    m_valid = 1;
  }
  ~KEL_ClsResultsGroup() override { ClearAll(); }
  KEL_ClsResultsGroup(const KEL_ClsResultsGroup&) = delete;
  KEL_ClsResultsGroup& operator=(const KEL_ClsResultsGroup&) = delete;

  const char* GetGroupName() const { return m_name.c_str(); }
  void SetGroupName(const char* name) { m_name = name ? name : ""; }
  uint32_t GetGroupId() const { return m_id; }
  void SetGroupId(uint32_t id) { m_id = id; }
  // The forms KEL_ClsAppendNumbered uses.
  const char* GetName() const { return GetGroupName(); }
  void SetId(uint32_t id) { m_id = id; }
  KEL_ClsResultsGroup* GetParentGroup() const { return m_parent; }
  KEL_ClsResultsModule* GetResultsModule() const { return m_module; }
  ClassList* GetClassList() { return &m_classes; }
  const ClassList* GetClassList() const { return &m_classes; }
  GroupList* GetGroupList() { return &m_groups; }
  const GroupList* GetGroupList() const { return &m_groups; }
  uint32_t GetClassCount() const { return m_classes.GetCount(); }
  uint32_t GetGroupCount() const { return m_groups.GetCount(); }

  // The subgroup of that name, made (next running id) when missing. 0 after
  // "Invalid group name" (null or empty) or "Cannot create
  // KEL_ClsResultsGroup".
  int AddGroup(const char* name, KEL_ClsResultsGroup** out);
  // Deletes the subgroup of that name with its subtree. 0 when absent.
  int DeleteGroup(const char* name);
  // Refers to `cls` unless a class of its name is listed already. 1; 0 for
  // no class or when memory runs out.
  int AddClass(KEL_ClsResultsClass* cls);
  // Drops the reference of that name. 1, also when absent.
  int DeleteClass(const char* name);
  // Drops every reference to `cls` here and below (before the class is
  // deleted). 1.
  int UnlinkClass(const KEL_ClsResultsClass* cls);

  // Counts one file of `cls` (of `size` bytes) here when the class lies in
  // this group or below: 1 when counted, 0 when the class is not in this
  // subtree.
  int Update(const KEL_ClsResultsClass* cls, uint64_t size);
  // Appends every group of the subtree whose own list holds `cls`, depth
  // first with subgroups before their group. 1.
  int GetClassGroups(const KEL_ClsResultsClass* cls, GroupList* list);
  // The first group of that order. 0 when there is none.
  int GetFirstClassGroup(const KEL_ClsResultsClass* cls, KEL_ClsResultsGroup** out);

  int GetClass(const char* name, KEL_ClsResultsClass** out) const;
  int GetGroup(const char* name, KEL_ClsResultsGroup** out) const;
  int GetGroup(uint32_t id, KEL_ClsResultsGroup** out) const;
  // 1 when a class of that name is listed here or in any subgroup.
  int IsClassInGroup(const char* name) const;
  // Class references here and in every subgroup.
  uint32_t GetTotalClassCount() const;
  // This group when named so, else the first match below (depth first).
  int FindGroup(const char* name, KEL_ClsResultsGroup** out);

  // Takes one file of `entry`'s size away from this group, its ancestors
  // and the root (see KEL_ClsResultsModule::RemoveFile). 1; 0 for no entry.
  int RemoveFile(int filtered, const tagKEL_QUOR_FILE_EX* entry);
  // Adds the other group's totals, merges subgroups of the same name,
  // creates the ones only the other has, and refers to the other's classes
  // (looked up by name in this group's module). 0 after "KEL_ClsResultsGroup
  // ::MergeResults: invalid class name - %s".
  int MergeResults(const KEL_ClsResultsGroup* other);
  // Owners of the kept files of every class of every subgroup (depth
  // first), then of this group's own classes; a class referred to twice
  // counts twice. 1, or 0 when an owner cannot be added.
  int GetUsers(const KEL_UserList* reportUsers, KEL_UserList* out) const;

  // Drops every class reference and deletes every subgroup (the running id
  // of subgroups stays).
  void ClearAll();
  // Zeroes file count and space here and below (filtered totals stay).
  void Reset();

  // A non-zero `filtered` sorts by the filtered space.
  int SortClassListBySize(int filtered);
  int SortClassListByFiles();
  int SortGroupListBySize(int filtered);
  int SortGroupListByFiles();
  // Each subgroup with files as "%-44s - %ld Files, %s\n" on standard output.
  void ShowGroups() const;

  // 0 when the text and its terminator do not fit (the buffer then holds an
  // empty text); `written` (optional) gets the length.
  int BuildFullGroupId(char* buffer, size_t length, size_t* written) const;
  int BuildFullPath(char* buffer, size_t length, size_t* written) const;
  int BuildFullName(char* buffer, size_t length, size_t* written) const;
  int BuildFullFilePath(char* buffer, size_t length, size_t* written) const;
  // The same renderings as strings.
  std::string GetFullGroupId() const;
  std::string GetFullPath() const { return Render('/', false); }
  std::string GetFullName() const;

 private:
  std::string Render(char separator, bool ids) const;

  KEL_ClsResultsModule* m_module;      // borrowed
  KEL_ClsResultsGroup* m_parent;       // borrowed; none at the top level
  std::string m_name;
  uint32_t m_id = KEL_CLS_NO_RESULT_ID;
  ClassList m_classes;                 // references (node id = class id)
  GroupList m_groups;                  // owned (node id = group id)
};

// Appends `item` (a result class or group) to one of the tree's own lists
// under the list's next running id, named after the item, and gives the item
// that id. 0, with the list and its running id unchanged and the item not
// taken, when memory runs out.
template <class Item>
int KEL_ClsAppendNumbered(KEL_List<Item*>* list, Item* item) {
  const uint32_t id = list->AddNumberedItem(item);
  if (id == KEL_NO_ID) return 0;
  const char* name = item->GetName();
  if (*name && !list->GetTail()->SetName(name)) {
    list->DeleteListItem(list->GetTail());
    list->SetNextId(id);
    return 0;
  }
  item->SetId(id);
  return 1;
}

// Copies `text` into the buffer when it fits with its terminator; else
// leaves an empty text there and gives 0.
int KEL_ClsCopyRendering(const std::string& text, char* buffer, size_t length, size_t* written);
