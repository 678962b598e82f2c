#pragma once
// Turns a rule keyword (as stored in configuration objects and used as XML
// element name) or a rule type id (as used by the rule editors) into a new
// rule of the right class. The one place where the set of rule kinds is
// listed.
//
// Threads: a factory is built, used and destroyed on one thread; creating a
// rule changes no factory state.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/rules/KEL_SearchRule.h"

class KEL_SearchRuleFactory;

// One registry entry.
struct tagKEL_SEARCH_RULE_FACTORY {
  using Creator = std::unique_ptr<KEL_SearchRule> (KEL_SearchRuleFactory::*)(const char* name) const;
  Creator creator;
  std::string name;
  uint32_t type;
};

class KEL_SearchRuleFactory : public KEL_Object {
 public:
  // Registers every rule kind; the valid flag is 1 only when all were
  // registered. `user` is borrowed (handed to rules that need it); `flags`
  // is not used.
  explicit KEL_SearchRuleFactory(KEL_QuorConfigUser* user = nullptr, uint32_t flags = 1);
  ~KEL_SearchRuleFactory() override = default;
  KEL_SearchRuleFactory(const KEL_SearchRuleFactory&) = default;
  KEL_SearchRuleFactory& operator=(const KEL_SearchRuleFactory&) = default;

  // A new rule of the first entry whose name equals `name` exactly (case
  // matters), carrying that entry's name and type; null for a null or
  // unknown name (not reported: the caller reports) or a failed creation.
  std::unique_ptr<KEL_SearchRule> CreateRule(const char* name) const;
  // The same by type id.
  std::unique_ptr<KEL_SearchRule> CreateRule(uint32_t type) const;

  // The registry in registration order.
  const std::vector<tagKEL_SEARCH_RULE_FACTORY>& GetRuleList() const { return m_registry; }
  // Empties the registry. 1.
  int ClearAll();

  // The category rule lives with the classification plug-ins, above this
  // folder: its file sets its maker once, when the library loads. Without
  // a maker CreateRuleClass reports "Cannot create KEL_SearchRuleClass".
  using CategoryRuleMaker = std::unique_ptr<KEL_SearchRule> (*)();
  static void SetCategoryRuleMaker(CategoryRuleMaker maker);

 protected:
  // Appends an entry; 0 with a report for an empty or already registered
  // name.
  int RegisterRule(const char* name, uint32_t type, tagKEL_SEARCH_RULE_FACTORY::Creator creator);

  std::unique_ptr<KEL_SearchRule> CreateRuleName(const char* name) const;
  std::unique_ptr<KEL_SearchRule> CreateRuleExt(const char* name) const;
  std::unique_ptr<KEL_SearchRule> CreateRuleSize(const char* name) const;
  std::unique_ptr<KEL_SearchRule> CreateRuleTime(const char* name) const;
  std::unique_ptr<KEL_SearchRule> CreateRuleDate(const char* name) const;
  std::unique_ptr<KEL_SearchRule> CreateRuleUser(const char* name) const;
  std::unique_ptr<KEL_SearchRule> CreateRuleLength(const char* name) const;
  std::unique_ptr<KEL_SearchRule> CreateRuleAttr(const char* name) const;
  std::unique_ptr<KEL_SearchRule> CreateRulePattern(const char* name) const;
  std::unique_ptr<KEL_SearchRule> CreateRuleText(const char* name) const;
  std::unique_ptr<KEL_SearchRule> CreateRuleExif(const char* name) const;
  std::unique_ptr<KEL_SearchRule> CreateRuleClass(const char* name) const;

 private:
  std::unique_ptr<KEL_SearchRule> Create(const tagKEL_SEARCH_RULE_FACTORY& entry) const;

  KEL_QuorConfigUser* m_user;  // borrowed
  std::vector<tagKEL_SEARCH_RULE_FACTORY> m_registry;
};
