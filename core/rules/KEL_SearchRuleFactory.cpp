/*
 * Maps rule names and type ids to the functions that construct the rules. The constructor fills
 * m_registry from a fixed table, both CreateRule forms search it from the front, and Create calls
 * the entry's creator and then stamps type and name on the new rule. Most creators go through
 * Make; the EXIF rule needs the borrowed user configuration, and the category rule comes from a
 * maker held in a process-wide variable. That maker must be set before a category rule is
 * requested, but not before a factory is built.
 */
#include "core/rules/KEL_SearchRuleFactory.h"

#include <atomic>
#include <cstring>

#include "core/rules/KEL_SearchRuleAttr.h"
#include "core/rules/KEL_SearchRuleDate.h"
#include "core/rules/KEL_SearchRuleExif.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleLength.h"
#include "core/rules/KEL_SearchRuleName.h"
#include "core/rules/KEL_SearchRulePattern.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "core/rules/KEL_SearchRuleText.h"
#include "core/rules/KEL_SearchRuleTime.h"
#include "core/rules/KEL_SearchRuleUser.h"
#include "platform/report/KEL_Report.h"

namespace {

// Constructs a rule and hands it out when its valid flag is set; otherwise
// reports `what` and destroys it.
template <class T>
std::unique_ptr<KEL_SearchRule> Make(const char* what) {
  // The check comes before the rule is handed out, so callers get either a valid rule or null.
  auto rule = std::make_unique<T>();
  if (!rule->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create %s", what);
    return nullptr;
  }
  return rule;
}

// Constant-initialised, so it is set before any maker registers.
std::atomic<KEL_SearchRuleFactory::CategoryRuleMaker> g_categoryRuleMaker{nullptr};

}  // namespace

void KEL_SearchRuleFactory::SetCategoryRuleMaker(CategoryRuleMaker maker) {
  // There is one slot for all factories: a later call replaces the earlier maker, and null takes
  // it away.
  g_categoryRuleMaker.store(maker);
}

KEL_SearchRuleFactory::KEL_SearchRuleFactory(KEL_QuorConfigUser* user, uint32_t)
    : m_user(user) {
  using F = KEL_SearchRuleFactory;
  // The registry in its fixed order.
  const struct {
    // Several names may share a creator, because one class serves a family of types. ADATE, CDATE
    // and MDATE all construct KEL_SearchRuleDate and differ only in the type that Create sets.
    const char* name;
    uint32_t type;
    tagKEL_SEARCH_RULE_FACTORY::Creator creator;
  } kinds[] = {
      {"EXTENSION", KEL_RULE_TYPE_EXTENSION, &F::CreateRuleExt},
      {"NAME", KEL_RULE_TYPE_NAME, &F::CreateRuleName},
      {"PATH", KEL_RULE_TYPE_PATH, &F::CreateRuleName},
      {"FULLNAME", KEL_RULE_TYPE_FULLNAME, &F::CreateRuleName},
      {"DIRNAME", KEL_RULE_TYPE_DIRNAME, &F::CreateRuleName},
      {"NAMEONLY", KEL_RULE_TYPE_NAMEONLY, &F::CreateRuleName},
      {"SIZE", KEL_RULE_TYPE_SIZE, &F::CreateRuleSize},
      {"PATTERN", KEL_RULE_TYPE_PATTERN, &F::CreateRulePattern},
      {"CATEGORY", KEL_RULE_TYPE_CATEGORY, &F::CreateRuleClass},
      {"TEXT", KEL_RULE_TYPE_TEXT, &F::CreateRuleText},
      {"EXIF", KEL_RULE_TYPE_EXIF, &F::CreateRuleExif},
      {"ATIME", KEL_RULE_TYPE_ATIME, &F::CreateRuleTime},
      {"CTIME", KEL_RULE_TYPE_CTIME, &F::CreateRuleTime},
      {"MTIME", KEL_RULE_TYPE_MTIME, &F::CreateRuleTime},
      {"ADATE", KEL_RULE_TYPE_ADATE, &F::CreateRuleDate},
      {"CDATE", KEL_RULE_TYPE_CDATE, &F::CreateRuleDate},
      {"MDATE", KEL_RULE_TYPE_MDATE, &F::CreateRuleDate},
      {"USER", KEL_RULE_TYPE_USER, &F::CreateRuleUser},
      {"ATTR", KEL_RULE_TYPE_ATTR, &F::CreateRuleAttr},
      {"NLENGTH", KEL_RULE_TYPE_NLENGTH, &F::CreateRuleLength},
      {"PLENGTH", KEL_RULE_TYPE_PLENGTH, &F::CreateRuleLength},
      {"FLENGTH", KEL_RULE_TYPE_FLENGTH, &F::CreateRuleLength},
  };
  for (const auto& kind : kinds) {
    // The first failure ends the constructor with m_valid not set to 1, while the entries
    // registered so far remain in the list.
    if (!RegisterRule(kind.name, kind.type, kind.creator)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to register rule - %s", kind.name);
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to init rule factory");
      return;
    }
  }
  m_valid = 1;
}

int KEL_SearchRuleFactory::RegisterRule(const char* name, uint32_t type,
                                        tagKEL_SEARCH_RULE_FACTORY::Creator creator) {
  if (!name || !*name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleFactory::RegisterRule: Invalid rule name");
    return 0;
  }
  // Only names must be unique. A type id may be registered twice, and the search by type then
  // finds the earlier entry.
  for (const auto& entry : m_registry) {
    if (entry.name == name) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate rule name - %s", name);
      return 0;
    }
  }
  // The values follow the member order of tagKEL_SEARCH_RULE_FACTORY. The name is copied into a
  // std::string, so the caller's text need not live on. Growth may move the entries, so references
  // into GetRuleList do not survive a registration.
  m_registry.push_back({creator, name, type});
  return 1;
}

std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::Create(
    const tagKEL_SEARCH_RULE_FACTORY& entry) const {
  if (!entry.creator) return nullptr;
  // The creator is a pointer to a member function, so it is called on this factory; that is how
  // CreateRuleExif reaches m_user.
  std::unique_ptr<KEL_SearchRule> rule = (this->*entry.creator)(entry.name.c_str());
  if (!rule) return nullptr;
  // The creators here set neither type nor name. Without the type a date rule could not tell which
  // file date to read, and DoProcess would report an unsupported type.
  rule->SetRuleType(entry.type);
  rule->SetRuleName(entry.name.c_str());
  return rule;
}

std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRule(const char* name) const {
  // Needed before the loop, since comparing a std::string with a null pointer is undefined.
  if (!name) return nullptr;
  for (const auto& entry : m_registry)
    if (entry.name == name) return Create(entry);
  return nullptr;
}

std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRule(uint32_t type) const {
  for (const auto& entry : m_registry)
    if (entry.type == type) return Create(entry);
  return nullptr;
}

int KEL_SearchRuleFactory::ClearAll() {
  // Afterwards both CreateRule forms give null, yet m_valid is not changed. Rules already created
  // are owned by their callers and stay usable.
  m_registry.clear();
  return 1;
}

// Serves five registry names, from NAME to NAMEONLY. The name argument is ignored here and in the
// other creators, because Create sets the name.
std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRuleName(const char*) const {
  return Make<KEL_SearchRuleName>("KEL_SearchRuleName");
}
std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRuleExt(const char*) const {
  return Make<KEL_SearchRuleExt>("KEL_SearchRuleExt");
}
// Shared by NLENGTH, PLENGTH and FLENGTH; the type set by Create later selects the text to
// measure.
std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRuleLength(const char*) const {
  return Make<KEL_SearchRuleLength>("KEL_SearchRuleLength");
}
std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRuleSize(const char*) const {
  return Make<KEL_SearchRuleSize>("KEL_SearchRuleSize");
}
std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRuleUser(const char*) const {
  return Make<KEL_SearchRuleUser>("KEL_SearchRuleUser");
}
std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRuleAttr(const char*) const {
  return Make<KEL_SearchRuleAttr>("KEL_SearchRuleAttr");
}
std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRuleTime(const char*) const {
  return Make<KEL_SearchRuleTime>("KEL_SearchRuleTime");
}
std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRuleDate(const char*) const {
  return Make<KEL_SearchRuleDate>("KEL_SearchRuleDate");
}
std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRulePattern(const char*) const {
  return Make<KEL_SearchRulePattern>("KEL_SearchRulePattern");
}
std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRuleText(const char*) const {
  return Make<KEL_SearchRuleText>("KEL_SearchRuleText");
}
std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRuleExif(const char*) const {
  // Make constructs without arguments, so it cannot pass m_user. The rule keeps this borrowed
  // pointer, so the user configuration must outlive the rule as well as the factory.
  auto rule = std::make_unique<KEL_SearchRuleExif>(m_user);
  if (!rule->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create %s", "KEL_SearchRuleExif");
    return nullptr;
  }
  return rule;
}
std::unique_ptr<KEL_SearchRule> KEL_SearchRuleFactory::CreateRuleClass(const char*) const {
  // Loaded once into a local, so the null test and the call use the same pointer even if the maker
  // is replaced in between.
  const CategoryRuleMaker maker = g_categoryRuleMaker.load();
  std::unique_ptr<KEL_SearchRule> rule = maker ? maker() : nullptr;
  // No maker, a maker that gave null and an invalid rule all end in the same report.
  if (!rule || !rule->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create %s", "KEL_SearchRuleClass");
    return nullptr;
  }
  return rule;
}
