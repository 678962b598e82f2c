#pragma once
// One class of a classification plug-in: a name and a rule list. A file
// belongs to the class when the rule list accepts it.
//
// Ownership: the plug-in owns its classes; groups only refer to them. The
// class owns its rule list and is not copyable.
//
// Threads: built and loaded on one thread; Evaluate may then run on several
// worker threads at once (the rule list only reads itself).

#include <cstdint>
#include <string>

#include "core/rules/KEL_SearchRuleList.h"
#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;
class KEL_Event;
class KEL_FileTask;
class KEL_SearchRuleFactory;
class KEL_XmlElement;
class KEL_XmlExporter;

enum : uint32_t {
  KEL_CLS_CLASS_UNKNOWN = 0,  // made during a run for unmatched files; never evaluated
  KEL_CLS_CLASS_RULES = 1,    // a class of the plug-in, evaluated by its rules
};

// The one check of plug-in, class and group names, made when a plug-in is
// loaded, validated and installed: 1 when `name` can be one folder or file
// name: not empty, not "." or "..", no "/", no "\" (kept from the plug-in
// format's own rule) and no control character (such as the group separator
// or a line break).
int KEL_ClsIsValidName(const std::string& name);

class KEL_ClsClass : public KEL_Object {
 public:
  KEL_ClsClass() { m_valid = 1; }
  ~KEL_ClsClass() override = default;
  KEL_ClsClass(const KEL_ClsClass&) = delete;
  KEL_ClsClass& operator=(const KEL_ClsClass&) = delete;

  const char* GetClassNameA() const { return m_name.c_str(); }
  // A null or empty name leaves the name as it is. Names a class before it
  // joins a plug-in: the plug-in and its groups find a class by the name it
  // had when it was added.
  void SetClassName(const char* name) {
    if (name && *name) m_name = name;
  }
  uint32_t GetClassId() const { return m_id; }
  void SetClassId(uint32_t id) { m_id = id; }
  uint32_t GetClassType() const { return m_type; }
  void SetClassType(uint32_t type) { m_type = type; }
  KEL_SearchRuleList* GetRuleList() { return &m_rules; }
  const KEL_SearchRuleList* GetRuleList() const { return &m_rules; }

  // 1 when the rule list accepts the file; 0 otherwise or when stopped.
  int Evaluate(const KEL_FileTask* task, KEL_Event* stop) const;
  // As Evaluate, but -1 when the rules could not be decided for the file.
  int EvaluateEx(const KEL_FileTask* task, KEL_Event* stop) const;

  // "Name" and the rule list in one object.
  int Serialize(KEL_ConfigObj* object) const;
  // Replaces name and rules; 0 after "KEL_ClsClass::Deserialize: class name
  // is missing" or a failed rule list.
  int Deserialize(const KEL_ConfigObj* object, KEL_SearchRuleFactory* factory);
  // Replaces the rules from the RULES child (the name is read by the
  // plug-in); 0 after "%s: File classification rules are missing.".
  int Deserialize(const KEL_XmlElement* element, KEL_SearchRuleFactory* factory);
  int ExportXml(uint32_t depth, KEL_XmlExporter* exporter) const;
  // "Class name is empty", "Invalid character in class name - %s".
  int Validate() const;

 private:
  std::string m_name;
  uint32_t m_id = UINT32_MAX;
  uint32_t m_type = KEL_CLS_CLASS_RULES;
  KEL_SearchRuleList m_rules;
};
