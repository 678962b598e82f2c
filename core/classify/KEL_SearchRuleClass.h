#pragma once
// Category rule (CATEGORY): matches files by the classes of an installed
// classification plug-in, either one class, every class of a group path
// (levels each introduced by "\x04"), or, with the exact group name
// "Unknown Files" and no class, the files no enabled class accepts.
//
// Init loads a private copy of the plug-in named ModuleName from the user
// configuration's installed list; the rule is usable only after it.
//
// Threads: see KEL_SearchRule; DoProcess only reads the loaded plug-in.

#include <memory>
#include <string>
#include <vector>

#include "core/rules/KEL_SearchRule.h"

class KEL_ClsClass;
class KEL_ClsModule;

class KEL_SearchRuleClass : public KEL_SearchRule {
 public:
  KEL_SearchRuleClass();
  ~KEL_SearchRuleClass() override;
  KEL_SearchRuleClass(const KEL_SearchRuleClass&) = delete;
  KEL_SearchRuleClass& operator=(const KEL_SearchRuleClass&) = delete;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) { m_op = op; }
  const char* GetModuleName() const { return m_moduleName.c_str(); }
  void SetModuleName(const char* v) { Set(&m_moduleName, v); }
  const char* GetGroupName() const { return m_groupName.c_str(); }
  void SetGroupName(const char* v) { Set(&m_groupName, v); }
  const char* GetClassName() const { return m_className.c_str(); }
  void SetClassName(const char* v) { Set(&m_className, v); }
  const char* GetDisplayName() const { return m_displayName.c_str(); }
  void SetDisplayName(const char* v) { Set(&m_displayName, v); }
  int IsUnknownMode() const { return m_unknownMode; }

  // "%sCategorized As - %s"; 1.
  int BuildDescription(std::string* text) const override;
  // Loads the plug-in, initialises its rules (KEL_ClsModule::InitRules) and
  // selects the classes. 0 after "Cannot create classification plugin",
  // "Invalid module name - %s" or the plug-in's own reports.
  int Init(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object) override;
  using KEL_SearchRule::Init;
  int Serialize(KEL_ConfigObj* object) const override;
  int Deserialize(const KEL_XmlElement* element) override;
  int Deserialize(const KEL_ConfigObj* object) override;
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const override;
  // A stop requested during the evaluation leaves the file unmatched. 0 (an
  // evaluation error) until a successful Init.
  int DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                tagKEL_SEARCH_RESULT* result) const override;
  void GetFileInfoFlags(uint32_t*) const override {}

 private:
  static void Set(std::string* member, const char* value);

  uint32_t m_op = KEL_RULE_OP_EQ;
  std::string m_moduleName;
  std::string m_groupName;
  std::string m_className;
  std::string m_displayName;
  int m_unknownMode = 0;
  int m_ready = 0;  // set by a successful Init
  std::unique_ptr<KEL_ClsModule> m_module;
  std::vector<KEL_ClsClass*> m_classes;  // owned by m_module
};
