#pragma once
// A node of a plug-in's group tree: a name, owned subgroups and references
// to classes of the plug-in (one class may appear in several groups).
// Names are compared exactly, byte by byte.
//
// A group's place in the tree has three renderings, top level first:
// BuildFullPath "/A/B", BuildFullName "\x04A\x04B" (the key reports, results
// and category rules use) and BuildFullFilePath "/A/B" appended to a
// destination folder (one "/" per level on this system).
//
// Threads: built and loaded on one thread; read-only during a run except
// the unknown-files and master groups, which the plug-in changes under its
// class lock.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

class KEL_ClsClass;
class KEL_ClsModule;
class KEL_ConfigObj;
class KEL_XmlElement;
class KEL_XmlExporter;

inline constexpr char KEL_CLS_GROUP_SEPARATOR = '\x04';

class KEL_ClsClassGroup : public KEL_Object {
 public:
  using GroupList = std::vector<std::unique_ptr<KEL_ClsClassGroup>>;
  using ClassRefs = std::vector<KEL_ClsClass*>;

  // `module` owns the classes this group refers to; both are borrowed.
  KEL_ClsClassGroup(KEL_ClsModule* module, KEL_ClsClassGroup* parent)
      : m_module(module), m_parent(parent) {
    m_valid = 1;
  }
  ~KEL_ClsClassGroup() override = default;
  KEL_ClsClassGroup(const KEL_ClsClassGroup&) = delete;
  KEL_ClsClassGroup& operator=(const KEL_ClsClassGroup&) = delete;

  const char* GetGroupName() const { return m_name.c_str(); }
  // At most 255 bytes are kept. Names a group before it joins a tree: the
  // parent finds its subgroups by the name they had when they joined.
  void SetGroupName(const char* name);
  uint32_t GetGroupId() const { return m_id; }
  void SetGroupId(uint32_t id) { m_id = id; }
  KEL_ClsClassGroup* GetParentGroup() const { return m_parent; }
  const ClassRefs& GetClassList() const { return m_classes; }
  const GroupList& GetGroupList() const { return m_groups; }
  uint32_t GetClassCount() const { return static_cast<uint32_t>(m_classes.size()); }
  uint32_t GetGroupCount() const { return static_cast<uint32_t>(m_groups.size()); }

  // The subgroup of that name, made when missing (next id). 0 after
  // "Invalid group name" for a null or empty name.
  int AddGroup(const char* name, KEL_ClsClassGroup** out);
  // 1 when a subgroup of that name was destroyed (with its subtree).
  int DeleteGroup(const char* name);
  // Adds a reference unless one of that name exists; 1.
  int AddClass(KEL_ClsClass* cls);
  // Removes the reference of that name; 1 (also when absent).
  int DeleteClass(const char* name);
  int GetClass(const char* name, KEL_ClsClass** cls) const;
  int GetGroup(const char* name, KEL_ClsClassGroup** group) const;

  uint32_t GetTotalClassCount() const;
  // Levels of this subtree: 1 for a group without subgroups.
  uint32_t GetDepth() const;
  int IsClassInGroup(const char* name) const;
  uint32_t CalcClassRefCount(const char* name) const;
  // Appends every group of the subtree referring to `cls` (subgroups first,
  // depth-first, this group last). 1.
  int GetClassGroups(const KEL_ClsClass* cls, KEL_List<KEL_ClsClassGroup*>* list);
  // Appends every class of the subtree (subgroups first, then this group's
  // own), duplicates kept. 1.
  int BuildClassList(KEL_List<KEL_ClsClass*>* list) const;

  std::string BuildFullPath() const { return Render('/'); }
  std::string BuildFullName() const { return Render(KEL_CLS_GROUP_SEPARATOR); }
  std::string BuildFullFilePath() const { return Render('/'); }

  // Destroys every subgroup and drops every reference.
  void ClearAll();

  int Serialize(KEL_ConfigObj* object) const;
  // Unknown class references are reported and skipped.
  int Deserialize(const KEL_ConfigObj* object);
  // Stops at the first error (missing names, unknown classes).
  int Deserialize(const KEL_XmlElement* element);
  int ExportXml(uint32_t depth, KEL_XmlExporter* exporter) const;
  // Names of this group and every subgroup: "Group name is missing" for an
  // empty one, "Invalid character in group name - %s" for one with "/" or
  // "\" or one that is "." or "..".
  int Validate() const;

 private:
  std::string Render(char separator) const;
  KEL_ClsClassGroup* NewSubgroup(const char* name);
  // Appends a subgroup read whole; the first of two with one name is the
  // one found by name.
  KEL_ClsClassGroup* Adopt(std::unique_ptr<KEL_ClsClassGroup> group);

  std::string m_name;
  uint32_t m_id = UINT32_MAX;
  uint32_t m_nextId = 0;
  KEL_ClsModule* m_module;      // borrowed
  KEL_ClsClassGroup* m_parent;  // borrowed; null at the top level
  ClassRefs m_classes;          // not owned
  GroupList m_groups;
  // By name, so that groups of many classes load and answer in constant
  // time a lookup.
  std::unordered_map<std::string, KEL_ClsClass*> m_classIndex;
  std::unordered_map<std::string, KEL_ClsClassGroup*> m_groupIndex;
};
