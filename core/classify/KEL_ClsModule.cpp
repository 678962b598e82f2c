/*
 * Keeps one classification plug-in in memory and decides which classes a file falls into. Load
 * turns a configuration or XML file into classes and then groups, checks names and nesting, and
 * picks the master group for the automatic modes. InitRules must follow before files are
 * classified. DoClassify then either evaluates the rules class by class or builds a class name
 * from the file's extension or owner. Worker threads share the class list and its name index, both
 * changed under m_classLock, and classes missing for a file are created on the spot. Save and the
 * exports write the same tree back out.
 */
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
  // A null extension becomes an empty word, which callers turn into "NOEXT". Otherwise "Jpg" and
  // "jpg" both give "JPG" and so share one class, as do two long extensions that agree in their
  // first 16 characters.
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
  // Writing no list at all is the counterpart of ForEachChildObject, which reads a missing list as
  // an empty one, so an empty plug-in survives saving and loading.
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
    // A failing item ends the list at once and adds no report here; the children written so far
    // stay in the object, so the caller has to drop it as a whole.
    if (!item->Serialize(child)) return 0;
  }
  return 1;
}

// Hands every object field of the child `listName` to `read` (name, object)
// in file order; stops at the first 0. A missing list reads as empty. The
// list is walked by its links (a lookup by position walks from the head).
template <class Read>
int ForEachChildObject(const KEL_ConfigObj* object, const char* listName, Read read) {
  const KEL_ConfigObj* list = object->GetChildObj(listName);
  if (!list) return 1;
  for (const KEL_Field* field = list->GetFieldList()->GetHead(); field;
       field = field->GetNextField()) {
    // Plain value fields of the list object are passed over, not treated as errors.
    if (!field->IsObject()) continue;
    if (!read(field->GetName(), field->AsObject())) return 0;
  }
  return 1;
}

// Plug-ins whose rules are being initialised on this thread, outermost
// first: a category rule that leads back to one of them would load it
// again without end.
thread_local std::vector<std::string> t_initialising;

}  // namespace

// The plug-in counts as valid exactly when its rule factory does.
KEL_ClsModule::KEL_ClsModule(KEL_QuorConfigUser* user) : m_user(user), m_factory(user) {
  m_valid = m_factory.IsValid();
}

// The destructor body runs before the members are destroyed, so groups go before the classes they
// refer to, and classes go while m_factory still exists. Left to member order, m_factory would go
// first, being declared last.
KEL_ClsModule::~KEL_ClsModule() { ClearAll(); }

// Makes no check for duplicates: the caller holds m_classLock and has already looked the name up.
// Ids only count upwards until ClearAll, so after ids 0, 1 and 2 a deleted 1 is not handed out
// again; the next class gets 3.
KEL_ClsClass* KEL_ClsModule::AddClassLocked(const std::string& name, uint32_t type) {
  auto cls = std::make_unique<KEL_ClsClass>();
  cls->SetClassName(name.c_str());
  cls->SetClassType(type);
  cls->SetClassId(m_nextClassId++);
  // The index takes its pointer before the move empties `cls`. The pointer stays good when
  // m_classes grows, because only the owning pointers move, not the class objects.
  m_classIndex.emplace(name, cls.get());
  m_classes.push_back(std::move(cls));
  return m_classes.back().get();
}

KEL_ClsClass* KEL_ClsModule::FindClassLocked(const char* name) const {
  const auto found = m_classIndex.find(name);
  return found == m_classIndex.end() ? nullptr : found->second;
}

// Takes m_classLock itself, so the caller must not hold it. On a clash the index is left as it
// was, with the class still under `oldName`, which lets Deserialize remove it again by that name.
int KEL_ClsModule::RenameClass(KEL_ClsClass* cls, const std::string& oldName) {
  const std::string name = cls->GetClassNameA();
  if (name == oldName) return 1;
  std::lock_guard<std::mutex> lock(m_classLock);
  if (FindClassLocked(name.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate class name - %s", name.c_str());
    return 0;
  }
  m_classIndex.erase(oldName);
  m_classIndex.emplace(name, cls);
  return 1;
}

// Works like RenameClass but without a lock, since top-level groups are changed only outside a
// run. A refused group likewise stays filed under `oldName`.
int KEL_ClsModule::RenameGroup(KEL_ClsClassGroup* group, const std::string& oldName) {
  const std::string name = group->GetGroupName();
  if (name == oldName) return 1;
  if (GetGroup(name.c_str(), nullptr)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate class group - %s", name.c_str());
    return 0;
  }
  m_groupIndex.erase(oldName);
  m_groupIndex.emplace(name, group);
  return 1;
}

int KEL_ClsModule::AddClass(const char* name, KEL_ClsClass** out) {
  if (!name || !*name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid class name");
    return 0;
  }
  // Lookup and append share one lock, so two threads cannot both find the name free.
  // FindClassLocked is used because GetClass would lock the same non-recursive mutex again.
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
  KEL_ClsClass* cls = FindClassLocked(name);
  if (!cls) return 0;
  // The index entry goes first: `name` may point into the class itself and would dangle once the
  // class is destroyed.
  m_classIndex.erase(name);
  std::erase_if(m_classes, [cls](const auto& c) { return c.get() == cls; });
  return 1;
}

int KEL_ClsModule::AddGroup(const char* name, KEL_ClsClassGroup** out) {
  if (!name || !*name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid Group name");
    return 0;
  }
  auto group = std::make_unique<KEL_ClsClassGroup>(this, nullptr);
  group->SetGroupName(name);  // the name as kept (a long one is cut)
  // The lookup uses the kept name, so two long names that are cut to the same text count as
  // duplicates. A refused group is freed on return and uses up no id.
  if (GetGroup(group->GetGroupName(), nullptr)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate class group - %s", name);
    return 0;
  }
  group->SetGroupId(m_nextGroupId++);
  m_groupIndex.emplace(group->GetGroupName(), group.get());
  m_groups.push_back(std::move(group));
  if (out) *out = m_groups.back().get();
  return 1;
}

int KEL_ClsModule::DeleteGroup(const char* name) {
  KEL_ClsClassGroup* group = nullptr;
  if (!GetGroup(name, &group)) return 0;
  // m_master points into m_groups, so it has to be dropped along with its group; DoClassifyAuto
  // then refuses files instead of following a dead pointer.
  if (group == m_master) m_master = nullptr;
  m_groupIndex.erase(name);
  std::erase_if(m_groups, [group](const auto& g) { return g.get() == group; });
  return 1;
}

// The lock covers only the lookup. The returned pointer stays usable afterwards because a run only
// appends classes; DeleteClass and ClearAll end its life. `cls` may be null to ask just whether
// the name exists.
int KEL_ClsModule::GetClass(const char* name, KEL_ClsClass** cls) const {
  if (!name) return 0;
  std::lock_guard<std::mutex> lock(m_classLock);
  KEL_ClsClass* found = FindClassLocked(name);
  if (!found) return 0;
  if (cls) *cls = found;
  return 1;
}

// Takes no lock, which is why DoClassifyManual can call it while holding m_classLock. On 0,
// `*group` is left unchanged.
int KEL_ClsModule::GetGroup(const char* name, KEL_ClsClassGroup** group) const {
  if (!name) return 0;
  const auto found = m_groupIndex.find(name);
  if (found == m_groupIndex.end()) return 0;
  if (group) *group = found->second;
  return 1;
}

int KEL_ClsModule::GetClassGroups(const KEL_ClsClass* cls, KEL_List<KEL_ClsClassGroup*>* list) {
  // Workers add "Unknown Files (EXT)" and generated classes to the groups'
  // class lists under the class lock while others walk them here.
  std::lock_guard<std::mutex> lock(m_classLock);
  for (const auto& g : m_groups) g->GetClassGroups(cls, list);
  return 1;
}

uint32_t KEL_ClsModule::CalcClassRefCount(const char* name) const {
  uint32_t count = 0;
  for (const auto& g : m_groups) count += g->CalcClassRefCount(name);
  return count;
}

// Groups are destroyed before the classes they refer to. Both id counters restart at 0, so every
// load numbers its classes and groups afresh. Pointers handed out earlier are dead afterwards.
void KEL_ClsModule::ClearAll() {
  m_master = nullptr;
  m_groups.clear();
  m_groupIndex.clear();
  m_nextGroupId = 0;
  std::lock_guard<std::mutex> lock(m_classLock);
  m_classes.clear();
  m_classIndex.clear();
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
  // Rules are evaluated on a copy of the list, without the lock, so workers do not wait for each
  // other's file reading. The copied pointers hold because classes are not deleted during a run.
  std::vector<KEL_ClsClass*> snapshot;
  {
    std::lock_guard<std::mutex> lock(m_classLock);
    snapshot.reserve(m_classes.size());
    for (const auto& c : m_classes) snapshot.push_back(c.get());
  }
  uint32_t matched = 0;
  int undecided = 0;
  for (KEL_ClsClass* cls : snapshot) {
    // Classes generated for unknown files carry the other type and are passed over, so they can
    // neither match by rule nor use up the match count.
    if (cls->GetClassType() != KEL_CLS_CLASS_RULES) continue;
    // The answer has three outcomes: 1 is a match, a negative value means the file could not be
    // judged, and anything else is no match.
    const int own = cls->EvaluateEx(task, stop);
    if (own < 0) undecided = 1;
    if (own != 1) continue;
    out->AddItem(cls, cls->GetClassNameA());
    // Plug-in order acts as priority: with a match count of 2, the second match ends the loop and
    // later classes are not evaluated.
    if (++matched >= GetMatchCount()) break;
  }
  // A class that could not read the file might have taken it: neither its
  // other classes nor the unknown class are sure, so the file is an error.
  if (undecided && matched < GetMatchCount()) {
    out->RemoveAll();
    return -1;
  }
  if (matched > 0) return 1;

  // No class took the file, so one is named after its extension: "pdf" gives "Unknown Files
  // (PDF)", no extension gives "Unknown Files (NOEXT)".
  const std::string ext = ExtensionWord(task->GetFileExt());
  const std::string name = "Unknown Files (" + (ext.empty() ? std::string("NOEXT") : ext) + ")";
  KEL_ClsClass* cls = nullptr;
  {
    // Looking up and adding under one lock makes workers that meet the same new extension together
    // end up with a single class.
    std::lock_guard<std::mutex> lock(m_classLock);
    cls = FindClassLocked(name.c_str());
    if (!cls) {
      cls = AddClassLocked(name, KEL_CLS_CLASS_UNKNOWN);
      KEL_ClsClassGroup* unknown = nullptr;
      // A plug-in without this group still gets the class, and the file is still classified; the
      // class just belongs to no group.
      if (GetGroup(KEL_CLS_UNKNOWN_GROUP, &unknown)) unknown->AddClass(cls);
    }
  }
  out->AddItem(cls, cls->GetClassNameA());
  return 1;
}

int KEL_ClsModule::DoClassifyAuto(const KEL_FileTask* task, KEL_List<KEL_ClsClass*>* out) {
  // Load sets the master group in the automatic modes; a plug-in filled through Deserialize alone
  // has none and stops here.
  if (!m_master) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsModule::DoClassifyAuto: master group is not set");
    return 0;
  }
  std::string name;
  if (GetMode() == KEL_CLS_MODE_AUTO_EXTENSION) {
    const std::string ext = ExtensionWord(task->GetFileExt());
    // For example "pdf" becomes "PDF Files", and a file without extension goes to "NOEXT Files".
    name = (ext.empty() ? std::string("NOEXT") : ext) + " Files";
  } else if (GetMode() == KEL_CLS_MODE_AUTO_USER) {
    char owner[256] = {};
    // Both a failed owner lookup and an empty owner name end up in the class "Unknown".
    name = task->GetOwnerName(owner, sizeof owner) && *owner ? owner : "Unknown";
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsModule::GenerateClassName: invalid classification mode - %ld",
               static_cast<long>(GetMode()));
    return 0;
  }
  // Leading blanks are cut so that " anna" and "anna" share a class. A name of blanks alone leaves
  // nothing to file under and fails.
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
      // Only a newly made class is put into the master group, still under the lock, so it is
      // entered once however many files share it.
      m_master->AddClass(cls);
    }
  }
  out->AddItem(cls, cls->GetClassNameA());
  return 1;
}

// --- files ---------------------------------------------------------------------

int KEL_ClsModule::Load(const char* file) {
  // The folder part is cut off before the dot is sought, so a dot in a folder name is not taken
  // for an extension: "rules.v2/plug" is refused, and so are "plug." and a null path.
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
  if (!KEL_ClsIsValidName(GetModuleName())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s - plugin name contains invalid characters.", GetModuleName());
    return 0;
  }
  // Checks the parts directly and not through Validate, so a manual plug-in without classes or
  // groups gets through here although Validate refuses it.
  for (const auto& c : m_classes)
    if (!c->Validate()) return 0;
  for (const auto& g : m_groups)
    if (!g->Validate()) return 0;
  if (!CheckNesting()) return 0;
  if (GetMode() != KEL_CLS_MODE_MANUAL) {
    // The master group bears the plug-in's name. It is looked up first because saving writes it
    // out with the other groups; adding it again after the next load would fail as a duplicate.
    if (!GetGroup(GetModuleName(), &m_master) && !AddGroup(GetModuleName(), &m_master)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create master group - %s", GetModuleName());
      return 0;
    }
  }
  return 1;
}

int KEL_ClsModule::InitRules(KEL_QuorConfig* config, KEL_QuorConfigUser* user) {
  const std::string name = GetModuleName();
  // If A's category rule names B and B's names A, the list holds A and B when the second copy of A
  // arrives, and that copy is refused. Two plug-ins that both name D are fine, since D leaves the
  // list when its own preparation ends.
  for (const std::string& outer : t_initialising) {
    if (outer == name) {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s - plugin refers to itself through a file category.",
                 name.c_str());
      return 0;
    }
  }
  t_initialising.push_back(name);
  // Removes the name on every way out, failures included; a name left behind would make this
  // thread refuse the plug-in from then on. It is declared after the push, so the refusal above
  // pops nothing.
  struct Pop {
    ~Pop() { t_initialising.pop_back(); }
  } pop;
  // Classes are not added while rules are prepared (no run is going on).
  for (const auto& cls : m_classes) {
    // The caller's user takes precedence; the one given to the constructor serves when it is null.
    if (!cls->GetRuleList()->Init(config, user ? user : m_user, nullptr)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to init class %s of plugin %s", cls->GetClassNameA(),
                 name.c_str());
      return 0;
    }
  }
  return 1;
}

int KEL_ClsModule::CheckNesting() const {
  for (const auto& g : m_groups) {
    // The limit itself is allowed: a depth of 16 passes and 17 is refused.
    if (g->GetDepth() > KEL_CLS_GROUP_DEPTH_MAX) {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s - class groups nested deeper than %u levels.",
                 GetModuleName(), static_cast<unsigned>(KEL_CLS_GROUP_DEPTH_MAX));
      return 0;
    }
  }
  for (const auto& c : m_classes) {
    if (c->GetRuleList()->GetDepth() > KEL_RULE_LIST_DEPTH_MAX) {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s - rule lists of class %s nested deeper than %u levels.",
                 GetModuleName(), c->GetClassNameA(),
                 static_cast<unsigned>(KEL_RULE_LIST_DEPTH_MAX));
      return 0;
    }
  }
  return 1;
}

int KEL_ClsModule::SaveTo(const char* file) const {
  // The object carries the same name that Load gives its own object for this format.
  KEL_ConfigObj object("QznClsModule");
  if (!file || !Serialize(&object)) return 0;
  return object.Save(file);
}

int KEL_ClsModule::Save(const char* file) {
  if (!SaveTo(file)) return 0;
  // The plug-in takes on the new file name only once the file is written; Export writes the same
  // content but leaves the name alone.
  SetFileName(file);
  return 1;
}

int KEL_ClsModule::Export(const char* file) { return SaveTo(file); }

int KEL_ClsModule::ExportXml(const char* file) {
  KEL_XmlExporter exporter;
  // The whole document is built in the exporter first, so a failure there leaves the target file
  // untouched.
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

// Replaces the present classes and groups. Classes are read before groups, although Serialize
// writes groups first, because groups refer to classes. A failure stops the reading and keeps the
// entries already read until the next ClearAll.
int KEL_ClsModule::Deserialize(const KEL_ConfigObj* object) {
  ClearAll();
  if (!KEL_ClsModuleInfo::Deserialize(object, 1)) return 0;
  const int classesRead = ForEachChildObject(
      object, "ClassList", [this](const char* name, const KEL_ConfigObj* child) {
        KEL_ClsClass* cls = nullptr;
        if (!AddClass(name, &cls)) return 0;
        // The class takes its name from its own "Name" field.
        if (!cls->Deserialize(child, &m_factory) || !RenameClass(cls, name)) {
          DeleteClass(name);
          return 0;
        }
        return 1;
      });
  if (!classesRead) return 0;
  return ForEachChildObject(
      object, "GroupList", [this](const char* name, const KEL_ConfigObj* child) {
        KEL_ClsClassGroup* group = nullptr;
        if (!AddGroup(name, &group)) return 0;
        if (!group->Deserialize(child) || !RenameGroup(group, name)) {
          DeleteGroup(name);
          return 0;
        }
        return 1;
      });
}

// Goes over the elements twice, classes first, so a group may stand before its classes in the
// document. Elements with other names are skipped in both passes.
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
  // The name is escaped because it stands inside a quoted attribute, where a quote or "&" would
  // break the document.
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

// Without a group path the class is sought in the whole plug-in. With one, the path is walked down
// and either the named class of the last group or, with no class name, that group's class list is
// added.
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
    // The first level is sought among the top-level groups and each later one inside the group
    // just found, so levels "Docs" and "Old" lead to the subgroup Old of Docs.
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
  // The automatic modes may start out empty, since their classes are made while files are
  // classified.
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
  return CheckNesting();
}
