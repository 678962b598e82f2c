/*
 * Keeps a tree of named groups in which a parent owns its subgroups and merely points at classes
 * owned by the module. Each node pairs its two vectors, which hold the order, with two hash maps
 * for lookup by name, and the methods that add or remove entries change both together. Most
 * queries recurse through the subgroups and combine their answers with the node's own. Loading
 * resolves class names through the module, so its classes must be there before the groups are
 * read.
 */
#include "core/classify/KEL_ClsClassGroup.h"

#include <algorithm>
#include <cstring>

#include "core/classify/KEL_ClsClass.h"
#include "core/classify/KEL_ClsModule.h"
#include "core/config/KEL_XmlExporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

void KEL_ClsClassGroup::SetGroupName(const char* name) {
  m_name.assign(name ? name : "");
  if (m_name.size() > 255) m_name.resize(255);
}

// Ids count up from 0 in the order of joining and are not reused after a delete. The index entry
// is made before the move, while `group` still points at the object; emplace leaves an existing
// entry of that name alone. The raw pointers stay good when the vector grows, because only the
// unique_ptrs move.
KEL_ClsClassGroup* KEL_ClsClassGroup::Adopt(std::unique_ptr<KEL_ClsClassGroup> group) {
  group->SetGroupId(m_nextId++);
  m_groupIndex.emplace(group->m_name, group.get());
  m_groups.push_back(std::move(group));
  return m_groups.back().get();
}

KEL_ClsClassGroup* KEL_ClsClassGroup::NewSubgroup(const char* name) {
  auto group = std::make_unique<KEL_ClsClassGroup>(m_module, this);
  group->SetGroupName(name);
  return Adopt(std::move(group));
}

int KEL_ClsClassGroup::AddGroup(const char* name, KEL_ClsClassGroup** out) {
  if (!name || !*name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid group name");
    return 0;
  }
  KEL_ClsClassGroup* group = nullptr;
  // An existing subgroup is handed back as it is, so adding "A" twice gives one group and uses one
  // id.
  if (!GetGroup(name, &group)) group = NewSubgroup(name);
  if (out) *out = group;
  return 1;
}

int KEL_ClsClassGroup::DeleteGroup(const char* name) {
  KEL_ClsClassGroup* group = nullptr;
  if (!GetGroup(name, &group)) return 0;
  // `name` may be the group's own text, so it is last read here, before the group is destroyed in
  // the next step.
  m_groupIndex.erase(name);
  std::erase_if(m_groups, [group](const auto& g) { return g.get() == group; });
  // A second subgroup of that name, if any, is now the one found.
  for (const auto& g : m_groups) m_groupIndex.emplace(g->m_name, g.get());
  return 1;
}

int KEL_ClsClassGroup::AddClass(KEL_ClsClass* cls) {
  // The vector grows only when the index took the name, which keeps the two in step. A different
  // class with a name already present is ignored, as is null, and the result is still 1.
  if (cls && m_classIndex.emplace(cls->GetClassNameA(), cls).second) m_classes.push_back(cls);
  return 1;
}

int KEL_ClsClassGroup::DeleteClass(const char* name) {
  if (!name || !m_classIndex.erase(name)) return 1;
  // The index was searched by the name the class had when it was added, this by its present name;
  // a class renamed in between would stay in the vector.
  std::erase_if(m_classes, [&](KEL_ClsClass* c) { return std::strcmp(c->GetClassNameA(), name) == 0; });
  return 1;
}

int KEL_ClsClassGroup::GetClass(const char* name, KEL_ClsClass** cls) const {
  if (!name) return 0;
  const auto found = m_classIndex.find(name);
  if (found == m_classIndex.end()) return 0;
  if (cls) *cls = found->second;
  return 1;
}

int KEL_ClsClassGroup::GetGroup(const char* name, KEL_ClsClassGroup** group) const {
  if (!name) return 0;
  const auto found = m_groupIndex.find(name);
  if (found == m_groupIndex.end()) return 0;
  if (group) *group = found->second;
  return 1;
}

// A leaf gives 0 + 1 = 1; a group whose deepest subgroup gives 2 answers 3.
uint32_t KEL_ClsClassGroup::GetDepth() const {
  uint32_t deepest = 0;
  for (const auto& g : m_groups) deepest = std::max(deepest, g->GetDepth());
  return deepest + 1;
}

// Counts references, not distinct classes: one class listed here and in a subgroup counts as 2.
uint32_t KEL_ClsClassGroup::GetTotalClassCount() const {
  uint32_t total = GetClassCount();
  for (const auto& g : m_groups) total += g->GetTotalClassCount();
  return total;
}

int KEL_ClsClassGroup::IsClassInGroup(const char* name) const {
  if (GetClass(name, nullptr)) return 1;
  for (const auto& g : m_groups)
    if (g->IsClassInGroup(name)) return 1;
  return 0;
}

// A group holds a name at most once, so the sum is the number of groups in this subtree that refer
// to the class.
uint32_t KEL_ClsClassGroup::CalcClassRefCount(const char* name) const {
  uint32_t count = GetClass(name, nullptr) ? 1 : 0;
  for (const auto& g : m_groups) count += g->CalcClassRefCount(name);
  return count;
}

int KEL_ClsClassGroup::GetClassGroups(const KEL_ClsClass* cls, KEL_List<KEL_ClsClassGroup*>* list) {
  if (!cls || !list) return 0;
  for (const auto& g : m_groups) g->GetClassGroups(cls, list);
  // The match is by name, not by pointer, so `cls` need not be the very object the group refers
  // to.
  if (GetClass(cls->GetClassNameA(), nullptr)) list->AddItem(this, m_name.c_str());
  return 1;
}

int KEL_ClsClassGroup::BuildClassList(KEL_List<KEL_ClsClass*>* list) const {
  if (!list) return 0;
  for (const auto& g : m_groups) g->BuildClassList(list);
  for (KEL_ClsClass* c : m_classes) list->AddItem(c, c->GetClassNameA());
  return 1;
}

// The parent renders first and each level puts the separator before its own name. For B below a
// top-level A with '/', A gives "/A" and B gives "/A/B".
std::string KEL_ClsClassGroup::Render(char separator) const {
  std::string prefix = m_parent ? m_parent->Render(separator) : std::string();
  return prefix + separator + m_name;
}

// The group keeps its own name, id and parent, which the loaders rely on when they call this
// first. New subgroups are numbered from 0 again. The classes themselves are not destroyed.
void KEL_ClsClassGroup::ClearAll() {
  m_groups.clear();
  m_groupIndex.clear();
  m_classes.clear();
  m_classIndex.clear();
  m_nextId = 0;
}

// Empty lists are left out, and loading takes a missing list as empty. A failure part way leaves
// what was already added in `object`.
int KEL_ClsClassGroup::Serialize(KEL_ConfigObj* object) const {
  if (!object || !object->AddField("Name", m_name)) return 0;
  if (!m_groups.empty()) {
    KEL_ConfigObj* list = object->AddChildObj("GroupList");
    if (!list) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsClassGroup::SerializeGroupList: unable to create Group list");
      return 0;
    }
    for (const auto& g : m_groups) {
      KEL_ConfigObj* child = list->AddChildObj(g->GetGroupName());
      if (!child) {
        KEL_REPORT(KEL_LEVEL_ERROR,
                   "KEL_ClsClassGroup::SerializeGroupList: unable to create Group object");
        return 0;
      }
      if (!g->Serialize(child)) return 0;
    }
  }
  if (!m_classes.empty()) {
    KEL_ConfigObj* list = object->AddChildObj("ClassList");
    if (!list) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsClassGroup::SerializeClassList: unable to create Class list");
      return 0;
    }
    // Names are unique in a group already: no search for duplicates.
    for (const KEL_ClsClass* c : m_classes)
      if (!list->AddField(c->GetClassNameA(), "")) return 0;
  }
  return 1;
}

// Subgroups read themselves by the same method. When one fails, it is dropped unadopted, while the
// subgroups adopted before it stay in this group.
int KEL_ClsClassGroup::Deserialize(const KEL_ConfigObj* object) {
  ClearAll();
  if (!object) return 0;
  std::string name;
  if (object->GetField("Name", &name)) SetGroupName(name.c_str());
  // The lists are walked by their links: a lookup by position walks from
  // the head every time.
  if (const KEL_ConfigObj* list = object->GetChildObj("GroupList")) {
    for (const KEL_Field* field = list->GetFieldList()->GetHead(); field;
         field = field->GetNextField()) {
      if (!field->IsObject()) continue;
      // Read whole first: the stored "Name" may rename it.
      auto group = std::make_unique<KEL_ClsClassGroup>(m_module, this);
      // The field name serves when the stored object has no "Name", since the ClearAll inside
      // Deserialize leaves the name alone.
      group->SetGroupName(field->GetName());
      if (!group->Deserialize(field->AsObject())) return 0;
      Adopt(std::move(group));
    }
  }
  if (const KEL_ConfigObj* list = object->GetChildObj("ClassList")) {
    for (const KEL_Field* field = list->GetFieldList()->GetHead(); field;
         field = field->GetNextField()) {
      // A class reference is a plain field whose name is the class name; its value is not read.
      if (field->IsObject()) continue;
      KEL_ClsClass* cls = nullptr;
      if (!m_module || !m_module->GetClass(field->GetName(), &cls)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsClassGroup::DeserializeClassList: invalid class name - %s",
                   field->GetName() ? field->GetName() : "");
        continue;
      }
      AddClass(cls);
    }
  }
  return 1;
}

// Two passes read the subgroups first and then the classes, whatever their order in the element.
// Other child elements are ignored. Unlike the config form, an unknown class ends the load here,
// and what was read so far stays in the group.
int KEL_ClsClassGroup::Deserialize(const KEL_XmlElement* element) {
  ClearAll();
  if (!element) return 0;
  for (size_t i = 0; i < element->GetElementCount(); ++i) {
    const KEL_XmlElement* child = element->GetElementAt(i);
    if (std::strcmp(child->GetName(), "GROUP") != 0) continue;
    const char* name = child->GetAttribute("NAME");
    if (!name || !*name) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Group %s: Subgroup name is missing", m_name.c_str());
      return 0;
    }
    auto group = std::make_unique<KEL_ClsClassGroup>(m_module, this);
    // Named before its children are read, so that messages from the nested call can tell which
    // group they concern.
    group->SetGroupName(name);
    if (!group->Deserialize(child)) return 0;
    Adopt(std::move(group));
  }
  for (size_t i = 0; i < element->GetElementCount(); ++i) {
    const KEL_XmlElement* child = element->GetElementAt(i);
    if (std::strcmp(child->GetName(), "CLASS") != 0) continue;
    const char* name = child->GetValue();
    if (!name || !*name) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Group %s: Class name is missing", m_name.c_str());
      return 0;
    }
    KEL_ClsClass* cls = nullptr;
    if (!m_module || !m_module->GetClass(name, &cls)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Group %s: Invalid class name - %s", m_name.c_str(), name);
      return 0;
    }
    AddClass(cls);
  }
  return 1;
}

int KEL_ClsClassGroup::ExportXml(uint32_t depth, KEL_XmlExporter* exporter) const {
  // Names are escaped so that characters such as "&" or a quote in them cannot break the markup.
  if (!exporter->AddString(depth, "<group name='%s'>", KEL_XmlEscape(m_name).c_str())) return 0;
  for (const auto& g : m_groups)
    if (!g->ExportXml(depth + 1, exporter)) return 0;
  for (const KEL_ClsClass* c : m_classes)
    if (!exporter->AddString(depth + 1, "<class>%s</class>",
                             KEL_XmlEscape(c->GetClassNameA()).c_str()))
      return 0;
  return exporter->AddString(depth, "</group>");
}

// Checks this group before its subgroups and stops at the first bad name, so one call reports at
// most one error.
int KEL_ClsClassGroup::Validate() const {
  if (m_name.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Group name is missing");
    return 0;
  }
  if (!KEL_ClsIsValidName(m_name)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid character in group name - %s", m_name.c_str());
    return 0;
  }
  for (const auto& g : m_groups)
    if (!g->Validate()) return 0;
  return 1;
}
