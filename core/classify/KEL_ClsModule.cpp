#include "core/classify/KEL_ClsModule.h"

#include <algorithm>
#include <cstring>

#include "core/config/KEL_XmlExporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlParser.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// The first 16 characters of an extension, a to z in capitals.
std::string ExtensionWord(const char* extension) {
  std::string word(extension ? extension : "");
  if (word.size() > 16) word.resize(16);
  for (char& c : word)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return word;
}


// Writes one child object per item under a new `listName` object; nothing
// when there are no items. `unit` and `what` name the failure in the report.
template <class List, class NameOf>
int SerializeList(KEL_ConfigObj* object, const List& items, const char* listName,
                  const char* unit, const char* what, NameOf nameOf) {
  if (items.empty()) return 1;
  KEL_ConfigObj* list = object->AddChildObj(listName);
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsModule::%s: unable to create %s list", unit, what);
    return 0;
  }
  for (const auto& item : items) {
    KEL_ConfigObj* child = list->AddChildObj(nameOf(*item));
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsModule::%s: unable to create %s object", unit, what);
      return 0;
    }
    if (!item->Serialize(child)) return 0;
  }
  return 1;
}

// Hands every object field of the child `listName` to `read` (name, object)
// in file order; stops at the first 0. A missing list reads as empty.
template <class Read>
int ForEachChildObject(const KEL_ConfigObj* object, const char* listName, Read read) {
  const KEL_ConfigObj* list = object->GetChildObj(listName);
  if (!list) return 1;
  for (size_t i = 0; i < list->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!list->GetFieldByIndex(i, &field) || !field->IsObject()) continue;
    if (!read(field->GetName(), field->AsObject())) return 0;
  }
  return 1;
}

}  // namespace

KEL_ClsModule::KEL_ClsModule(KEL_QuorConfigUser* user) : m_user(user), m_factory(user) {
  m_valid = m_factory.IsValid();
}

KEL_ClsModule::~KEL_ClsModule() { ClearAll(); }

KEL_ClsClass* KEL_ClsModule::AddClassLocked(const std::string& name, uint32_t type) {
  auto cls = std::make_unique<KEL_ClsClass>();
  cls->SetClassName(name.c_str());
  cls->SetClassType(type);
  cls->SetClassId(m_nextClassId++);
  m_classes.push_back(std::move(cls));
  return m_classes.back().get();
}

KEL_ClsClass* KEL_ClsModule::FindClassLocked(const char* name) const {
  for (const auto& c : m_classes) {
    if (std::strcmp(c->GetClassNameA(), name) == 0) return c.get();
  }
  return nullptr;
}

int KEL_ClsModule::AddClass(const char* name, KEL_ClsClass** out) {
  if (!name || !*name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid class name");
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_classLock);
  if (FindClassLocked(name)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate class name - %s", name);
    return 0;
  }
  KEL_ClsClass* cls = AddClassLocked(name, KEL_CLS_CLASS_RULES);
  if (out) *out = cls;
  return 1;
}

int KEL_ClsModule::DeleteClass(const char* name) {
  if (!name || !*name) return 0;
  std::lock_guard<std::mutex> lock(m_classLock);
  auto it = std::find_if(m_classes.begin(), m_classes.end(),
                         [&](const auto& c) { return std::strcmp(c->GetClassNameA(), name) == 0; });
  if (it == m_classes.end()) return 0;
  m_classes.erase(it);
  return 1;
}

int KEL_ClsModule::AddGroup(const char* name, KEL_ClsClassGroup** out) {
  if (!name || !*name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid Group name");
    return 0;
  }
  if (GetGroup(name, nullptr)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate class group - %s", name);
    return 0;
  }
  auto group = std::make_unique<KEL_ClsClassGroup>(this, nullptr);
  group->SetGroupName(name);
  group->SetGroupId(m_nextGroupId++);
  m_groups.push_back(std::move(group));
  if (out) *out = m_groups.back().get();
  return 1;
}

int KEL_ClsModule::DeleteGroup(const char* name) {
  if (!name) return 0;
  auto it = std::find_if(m_groups.begin(), m_groups.end(),
                         [&](const auto& g) { return std::strcmp(g->GetGroupName(), name) == 0; });
  if (it == m_groups.end()) return 0;
  if (it->get() == m_master) m_master = nullptr;
  m_groups.erase(it);
  return 1;
}

int KEL_ClsModule::GetClass(const char* name, KEL_ClsClass** cls) const {
  if (!name) return 0;
  std::lock_guard<std::mutex> lock(m_classLock);
  KEL_ClsClass* found = FindClassLocked(name);
  if (!found) return 0;
  if (cls) *cls = found;
  return 1;
}

int KEL_ClsModule::GetGroup(const char* name, KEL_ClsClassGroup** group) const {
  if (!name) return 0;
  for (const auto& g : m_groups) {
    if (std::strcmp(g->GetGroupName(), name) == 0) {
      if (group) *group = g.get();
      return 1;
    }
  }
  return 0;
}

int KEL_ClsModule::GetClassGroups(const KEL_ClsClass* cls, KEL_List<KEL_ClsClassGroup*>* list) {
  for (const auto& g : m_groups) g->GetClassGroups(cls, list);
  return 1;
}

uint32_t KEL_ClsModule::CalcClassRefCount(const char* name) const {
  uint32_t count = 0;
  for (const auto& g : m_groups) count += g->CalcClassRefCount(name);
  return count;
}

void KEL_ClsModule::ClearAll() {
  m_master = nullptr;
  m_groups.clear();
  m_nextGroupId = 0;
  std::lock_guard<std::mutex> lock(m_classLock);
  m_classes.clear();
  m_nextClassId = 0;
}

// --- classification ----------------------------------------------------------

int KEL_ClsModule::DoClassify(const KEL_FileTask* task, KEL_Event* stop,
                              KEL_List<KEL_ClsClass*>* out) {
  if (!task || !out) return 0;
  if (GetMode() == KEL_CLS_MODE_MANUAL) return DoClassifyManual(task, stop, out);
  return DoClassifyAuto(task, out);
}

int KEL_ClsModule::DoClassifyManual(const KEL_FileTask* task, KEL_Event* stop,
                                    KEL_List<KEL_ClsClass*>* out) {
  std::vector<KEL_ClsClass*> snapshot;
  {
    std::lock_guard<std::mutex> lock(m_classLock);
    snapshot.reserve(m_classes.size());
    for (const auto& c : m_classes) snapshot.push_back(c.get());
  }
  uint32_t matched = 0;
  for (KEL_ClsClass* cls : snapshot) {
    if (cls->GetClassType() != KEL_CLS_CLASS_RULES || !cls->Evaluate(task, stop)) continue;
    out->AddItem(cls, cls->GetClassNameA());
    if (++matched >= GetMatchCount()) break;
  }
  if (matched > 0) return 1;

  const std::string ext = ExtensionWord(task->GetFileExt());
  const std::string name = "Unknown Files (" + (ext.empty() ? std::string("NOEXT") : ext) + ")";
  KEL_ClsClass* cls = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_classLock);
    cls = FindClassLocked(name.c_str());
    if (!cls) {
      cls = AddClassLocked(name, KEL_CLS_CLASS_UNKNOWN);
      for (const auto& g : m_groups) {
        if (std::strcmp(g->GetGroupName(), KEL_CLS_UNKNOWN_GROUP) == 0) {
          g->AddClass(cls);
          break;
        }
      }
    }
  }
  out->AddItem(cls, cls->GetClassNameA());
  return 1;
}

int KEL_ClsModule::DoClassifyAuto(const KEL_FileTask* task, KEL_List<KEL_ClsClass*>* out) {
  if (!m_master) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsModule::DoClassifyAuto: master group is not set");
    return 0;
  }
  std::string name;
  if (GetMode() == KEL_CLS_MODE_AUTO_EXTENSION) {
    const std::string ext = ExtensionWord(task->GetFileExt());
    name = (ext.empty() ? std::string("NOEXT") : ext) + " Files";
  } else if (GetMode() == KEL_CLS_MODE_AUTO_USER) {
    char owner[256] = {};
    name = KEL_GetFileUser(task->GetFullName(), owner, sizeof owner) && *owner ? owner : "Unknown";
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsModule::GenerateClassName: invalid classification mode - %ld",
               static_cast<long>(GetMode()));
    return 0;
  }
  const size_t start = name.find_first_not_of(" \t");
  if (start == std::string::npos) {
    KEL_REPORT(KEL_LEVEL_ERROR,
               "KEL_ClsModule::DoClassifyAuto: cannot generate class name for file - %s",
               task->GetFileName());
    return 0;
  }
  name.erase(0, start);
  KEL_ClsClass* cls = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_classLock);
    cls = FindClassLocked(name.c_str());
    if (!cls) {
      cls = AddClassLocked(name, KEL_CLS_CLASS_RULES);
      m_master->AddClass(cls);
    }
  }
  out->AddItem(cls, cls->GetClassNameA());
  return 1;
}

// --- files ---------------------------------------------------------------------

int KEL_ClsModule::Load(const char* file) {
  const char* slash = file ? std::strrchr(file, '/') : nullptr;
  const char* base = slash ? slash + 1 : file;
  const char* dot = base ? std::strrchr(base, '.') : nullptr;
  if (!dot || !dot[1]) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid CLS Plugin file - %s", file ? file : "");
    return 0;
  }
  const std::string ext = ExtensionWord(dot + 1);
  if (ext == "QZN") {
    KEL_ConfigObj object("QznClsModule");
    if (!object.Load(file)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error loading plugin file - %s", file);
      return 0;
    }
    if (!Deserialize(&object)) return 0;
  } else if (ext == "XML") {
    KEL_XmlParser parser(1, 1);
    KEL_XmlFile document;
    if (!parser.LoadXmlFile(file, &document)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error loading plugin file - %s", file);
      return 0;
    }
    KEL_XmlElement* root = document.GetFirstElement();
    KEL_XmlElement* plugin =
        root && std::strcmp(root->GetName(), "PLUGIN") == 0 ? root : document.GetElement("PLUGIN");
    if (!plugin) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error loading plugin file - %s", file);
      KEL_REPORT(KEL_LEVEL_ERROR, "XML plugin definition is missing.");
      return 0;
    }
    if (!Deserialize(plugin)) return 0;
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported CLS plugin format - %s", ext.c_str());
    return 0;
  }
  SetFileName(file);
  // Names become folder and file names: refuse what cannot be one.
  const std::string moduleName = GetModuleName();
  if (moduleName.empty() || moduleName == "." || moduleName == ".." ||
      moduleName.find('/') != std::string::npos) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s - plugin name contains invalid characters.", GetModuleName());
    return 0;
  }
  for (const auto& c : m_classes)
    if (!c->Validate()) return 0;
  for (const auto& g : m_groups)
    if (!g->Validate()) return 0;
  if (GetMode() != KEL_CLS_MODE_MANUAL) {
    if (!GetGroup(GetModuleName(), &m_master) && !AddGroup(GetModuleName(), &m_master)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create master group - %s", GetModuleName());
      return 0;
    }
  }
  return 1;
}

int KEL_ClsModule::SaveTo(const char* file) const {
  KEL_ConfigObj object("QznClsModule");
  if (!file || !Serialize(&object)) return 0;
  return object.Save(file);
}

int KEL_ClsModule::Save(const char* file) {
  if (!SaveTo(file)) return 0;
  SetFileName(file);
  return 1;
}

int KEL_ClsModule::Export(const char* file) { return SaveTo(file); }

int KEL_ClsModule::ExportXml(const char* file) {
  KEL_XmlExporter exporter;
  if (!ExportXml(&exporter)) return 0;
  return exporter.SaveFile(file, 1556);
}

int KEL_ClsModule::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_ClsModuleInfo::Serialize(object)) return 0;
  if (!SerializeList(object, m_groups, "GroupList", "SerializeGroupList", "Group",
                     [](const KEL_ClsClassGroup& g) { return g.GetGroupName(); }))
    return 0;
  std::lock_guard<std::mutex> lock(m_classLock);
  return SerializeList(object, m_classes, "ClassList", "SerializeClassList", "Class",
                       [](const KEL_ClsClass& c) { return c.GetClassNameA(); });
}

int KEL_ClsModule::Deserialize(const KEL_ConfigObj* object) {
  ClearAll();
  if (!KEL_ClsModuleInfo::Deserialize(object, 1)) return 0;
  const int classesRead = ForEachChildObject(
      object, "ClassList", [this](const char* name, const KEL_ConfigObj* child) {
        KEL_ClsClass* cls = nullptr;
        if (!AddClass(name, &cls)) return 0;
        if (!cls->Deserialize(child, &m_factory)) {
          DeleteClass(cls->GetClassNameA());
          return 0;
        }
        return 1;
      });
  if (!classesRead) return 0;
  return ForEachChildObject(
      object, "GroupList", [this](const char* name, const KEL_ConfigObj* child) {
        KEL_ClsClassGroup* group = nullptr;
        if (!AddGroup(name, &group)) return 0;
        if (!group->Deserialize(child)) {
          DeleteGroup(group->GetGroupName());
          return 0;
        }
        return 1;
      });
}

int KEL_ClsModule::Deserialize(const KEL_XmlElement* plugin) {
  ClearAll();
  if (!plugin || !ImportXml(plugin)) return 0;
  for (size_t i = 0; i < plugin->GetElementCount(); ++i) {
    const KEL_XmlElement* child = plugin->GetElementAt(i);
    if (std::strcmp(child->GetName(), "CLASS") != 0) continue;
    const char* name = child->GetAttribute("NAME");
    if (!name || !*name) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Class name is missing");
      return 0;
    }
    KEL_ClsClass* cls = nullptr;
    if (!AddClass(name, &cls)) return 0;
    if (!cls->Deserialize(child, &m_factory)) {
      DeleteClass(name);
      KEL_REPORT(KEL_LEVEL_ERROR, "Error loading class - %s", name);
      return 0;
    }
  }
  for (size_t i = 0; i < plugin->GetElementCount(); ++i) {
    const KEL_XmlElement* child = plugin->GetElementAt(i);
    if (std::strcmp(child->GetName(), "GROUP") != 0) continue;
    const char* name = child->GetAttribute("NAME");
    if (!name || !*name) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Group name is missing");
      return 0;
    }
    KEL_ClsClassGroup* group = nullptr;
    if (!AddGroup(name, &group)) return 0;
    if (!group->Deserialize(child)) {
      DeleteGroup(name);
      return 0;
    }
  }
  return 1;
}

int KEL_ClsModule::ExportXml(KEL_XmlExporter* exporter) const {
  if (!exporter->AddString(0, "<plugin name='%s'>", KEL_XmlEscape(GetModuleName()).c_str()))
    return 0;
  if (!KEL_ClsModuleInfo::ExportXml(0, exporter, 0)) return 0;
  {
    std::lock_guard<std::mutex> lock(m_classLock);
    for (const auto& c : m_classes)
      if (!c->ExportXml(1, exporter)) return 0;
  }
  exporter->AddString(0, "%s", "");
  for (const auto& g : m_groups)
    if (!g->ExportXml(1, exporter)) return 0;
  exporter->AddString(0, "%s", "");
  return exporter->AddString(0, "</plugin>");
}

int KEL_ClsModule::BuildClassList(const char* groupName, const char* className,
                                  KEL_List<KEL_ClsClass*>* list) {
  if (!list) return 0;
  const char* wanted = className ? className : "";
  if (!groupName || !*groupName) {
    KEL_ClsClass* cls = nullptr;
    if (!GetClass(wanted, &cls)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid class name - %s", wanted);
      return 0;
    }
    list->AddItem(cls, cls->GetClassNameA());
    return 1;
  }
  size_t position = 0;
  std::string level;
  KEL_ClsClassGroup* group = nullptr;
  while (KEL_GetToken(groupName, &position, &level, KEL_CLS_GROUP_SEPARATOR)) {
    if (!group) {
      if (!GetGroup(level.c_str(), &group)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Invalid group name - %s", level.c_str());
        return 0;
      }
    } else if (!group->GetGroup(level.c_str(), &group)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid subgroup name - %s", level.c_str());
      return 0;
    }
  }
  if (!group) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Class group name is missing.");
    return 0;
  }
  if (!*wanted) return group->BuildClassList(list);
  KEL_ClsClass* cls = nullptr;
  if (!group->GetClass(wanted, &cls)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid class name - %s", wanted);
    return 0;
  }
  list->AddItem(cls, cls->GetClassNameA());
  return 1;
}

int KEL_ClsModule::Validate() {
  if (!KEL_ClsModuleInfo::Validate()) return 0;
  if (GetMode() == KEL_CLS_MODE_MANUAL) {
    if (m_classes.empty()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "No classes defined in plugin - %s", GetModuleName());
      return 0;
    }
    if (m_groups.empty()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "No class groups defined in plugin - %s", GetModuleName());
      return 0;
    }
  }
  for (const auto& c : m_classes)
    if (!c->Validate()) return 0;
  for (const auto& g : m_groups)
    if (!g->Validate()) return 0;
  return 1;
}
