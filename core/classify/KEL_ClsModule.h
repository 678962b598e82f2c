#pragma once
// One classification plug-in in memory: its header, its classes (in plug-in
// order), its tree of class groups and the rule factory that builds the
// classes' rules. Answers which classes a file belongs to (DoClassify).
//
// Files: ".qzn" (a configuration object "QznClsModule") or ".xml" (a
// "<plugin name='..'>" document); the extension is compared in capitals.
// Load refuses plug-in, class and group names that cannot be folder or file
// names (KEL_ClsIsValidName), since runs turn them into paths.
//
// Ownership: the plug-in owns groups and classes; groups refer to classes.
// Not copyable.
//
// Threads: loaded, changed and saved on one thread. DoClassify may run on
// several worker threads at once: classes are only appended during a run,
// under the class lock, and walkers take a snapshot of the list under it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/classify/KEL_ClsClass.h"
#include "core/classify/KEL_ClsClassGroup.h"
#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/containers/KEL_List.h"

class KEL_ConfigObj;
class KEL_Event;
class KEL_FileTask;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

inline constexpr const char* KEL_CLS_UNKNOWN_GROUP = "Unknown Files";

// Deepest nesting of class groups (a top-level group is level 1). One limit
// for both plug-in forms, checked when a plug-in is read and validated, so
// that a plug-in that loads can also be saved and installed.
inline constexpr uint32_t KEL_CLS_GROUP_DEPTH_MAX = 16;

class KEL_ClsModule : public KEL_ClsModuleInfo {
 public:
  using ClassList = std::vector<std::unique_ptr<KEL_ClsClass>>;
  using GroupList = std::vector<std::unique_ptr<KEL_ClsClassGroup>>;

  // `user` is borrowed (handed to the rule factory); it may be null.
  explicit KEL_ClsModule(KEL_QuorConfigUser* user);
  ~KEL_ClsModule() override;
  KEL_ClsModule(const KEL_ClsModule&) = delete;
  KEL_ClsModule& operator=(const KEL_ClsModule&) = delete;

  // A new class (type 1, next id) at the end. 0 after "Invalid class name"
  // or "Duplicate class name - %s".
  int AddClass(const char* name, KEL_ClsClass** out);
  // 1 when a class of that name was destroyed. Only while no group refers
  // to it.
  int DeleteClass(const char* name);
  // A new top-level group. 0 after "Invalid Group name" or "Duplicate class
  // group - %s".
  int AddGroup(const char* name, KEL_ClsClassGroup** out);
  int DeleteGroup(const char* name);
  int GetClass(const char* name, KEL_ClsClass** cls) const;
  int GetGroup(const char* name, KEL_ClsClassGroup** group) const;
  // Single-threaded views (no run may be adding classes).
  const ClassList& GetClassList() const { return m_classes; }
  const GroupList& GetGroupList() const { return m_groups; }
  KEL_SearchRuleFactory* GetRuleFactory() { return &m_factory; }
  KEL_ClsClassGroup* GetMasterGroup() const { return m_master; }

  int GetClassGroups(const KEL_ClsClass* cls, KEL_List<KEL_ClsClassGroup*>* list);
  uint32_t CalcClassRefCount(const char* name) const;
  // Destroys every group, then every class; no master group afterwards.
  void ClearAll();

  // Appends the file's classes to `out` (manual mode: matching classes up
  // to the match count, else the "Unknown Files (EXT)" class; automatic
  // modes: the generated class). 0 only on a failure the run treats as
  // fatal; -1 (and `out` empty) when a class's rules could not read the
  // file, so its classes are unknown. Any thread. The classes stay the plug-in's: empty `out` with
  // RemoveAll, never ClearAll (which deletes the items).
  int DoClassify(const KEL_FileTask* task, KEL_Event* stop, KEL_List<KEL_ClsClass*>* out);

  // Reads a plug-in file. Names are checked (see KEL_ClsIsValidName), and
  // groups nested deeper than KEL_CLS_GROUP_DEPTH_MAX or rule lists deeper
  // than KEL_RULE_LIST_DEPTH_MAX are refused with a report naming the
  // plug-in. The rules are not yet initialised (see InitRules).
  int Load(const char* file);
  // Prepares every class's rule list for evaluation (KEL_SearchRuleList::
  // Init): a category rule loads its own copy of the plug-in it names. Call
  // once after Load and before DoClassify or any Evaluate, on the loading
  // thread; an uninitialised category rule fails every evaluation. A
  // plug-in that names itself through category rules, directly or through
  // other plug-ins, is refused ("%s - plugin refers to itself through a
  // file category."), never followed round. 0 after a report naming the
  // class and the plug-in.
  int InitRules(KEL_QuorConfig* config, KEL_QuorConfigUser* user);
  int Save(const char* file);
  int Export(const char* file);
  int ExportXml(const char* file);
  int Serialize(KEL_ConfigObj* object) const;
  int Deserialize(const KEL_ConfigObj* object);
  int Deserialize(const KEL_XmlElement* plugin);
  int ExportXml(KEL_XmlExporter* exporter) const;

  // The classes of a group path (levels each introduced by "\x04") or one
  // class, appended to `list`.
  int BuildClassList(const char* groupName, const char* className, KEL_List<KEL_ClsClass*>* list);
  // Header, then (manual mode) at least one class and one group, then every
  // class and group, then the nesting limits.
  int Validate() override;

 private:
  KEL_ClsClass* AddClassLocked(const std::string& name, uint32_t type);
  // The class named `name`, or null; the caller holds m_classLock.
  KEL_ClsClass* FindClassLocked(const char* name) const;
  // After a load renamed a class or top-level group (its stored "Name"
  // differs from the name it was added under): files it under its new name.
  // 0 after a report when another one has that name already.
  int RenameClass(KEL_ClsClass* cls, const std::string& oldName);
  int RenameGroup(KEL_ClsClassGroup* group, const std::string& oldName);
  // 0 with a report naming the plug-in when groups or rule lists nest deeper
  // than their limits.
  int CheckNesting() const;
  int DoClassifyManual(const KEL_FileTask* task, KEL_Event* stop, KEL_List<KEL_ClsClass*>* out);
  int DoClassifyAuto(const KEL_FileTask* task, KEL_List<KEL_ClsClass*>* out);
  int SaveTo(const char* file) const;

  KEL_QuorConfigUser* m_user;  // borrowed
  mutable std::mutex m_classLock;  // guards appends to m_classes and the
                                   // unknown/master groups during a run
  ClassList m_classes;
  // m_classes by name, so that loads and lookups of large plug-ins take
  // constant time a class; guarded by m_classLock.
  std::unordered_map<std::string, KEL_ClsClass*> m_classIndex;
  uint32_t m_nextClassId = 0;
  GroupList m_groups;
  std::unordered_map<std::string, KEL_ClsClassGroup*> m_groupIndex;  // m_groups by name
  uint32_t m_nextGroupId = 0;
  KEL_ClsClassGroup* m_master = nullptr;  // one of m_groups
  KEL_SearchRuleFactory m_factory;
};
