/*
 * Turns category names, as the list shows them, back into search rules that match the files of
 * those categories. Each name gives one rule: the kind picks the rule type, the factory makes the
 * rule, and Fill sets its values by reading the name. The names are thus the only link to the
 * classifier, and their wording must agree on both sides.
 */
#include "gui/categories/KEL_CategoryRules.h"

#include <cstring>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_SearchRuleClass.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "core/rules/KEL_SearchRuleTime.h"
#include "core/rules/KEL_SearchRuleUser.h"
#include "gui/categories/KEL_CategoryTable.h"

namespace {

// Sizes are in bytes. `size2` is the upper bound of a range and stays 0 where the operator needs
// one value.
struct SizeBand {
  const char* name;
  uint32_t op;
  uint64_t size1;
  uint64_t size2;
};

// The bands meet without gap or overlap: 1023 bytes is still tiny, 1024 is small. A name must
// equal the listed text exactly to be found.
const SizeBand kSizeBands[] = {
    {"Zero-Length Files", KEL_RULE_OP_EQ, 0, 0},
    {"Tiny Files (1 Byte ... 1 KB)", KEL_RULE_OP_IN, 1, 1023},
    {"Small Files (1 KB ... 100 KB)", KEL_RULE_OP_IN, 1024, 102399},
    {"Medium-Sized Files (100 KB ... 10 MB)", KEL_RULE_OP_IN, 102400, 10485759},
    {"Large Files (10 MB ... 100 MB)", KEL_RULE_OP_IN, 10485760, 104857599},
    {"Very Large Files (100 MB ... 1 GB)", KEL_RULE_OP_IN, 104857600, 1073741823},
    {"Huge Files (More Than 1 GB)", KEL_RULE_OP_GE, 1073741824, 0},
};

// Must agree with the casts in Fill, which rely on the factory having made the class that belongs
// to this type.
uint32_t RuleType(KEL_CatRuleKind kind) {
  switch (kind) {
    case KEL_CatRuleKind::kSize: return KEL_RULE_TYPE_SIZE;
    case KEL_CatRuleKind::kAccessed: return KEL_RULE_TYPE_ATIME;
    case KEL_CatRuleKind::kModified: return KEL_RULE_TYPE_MTIME;
    case KEL_CatRuleKind::kCreated: return KEL_RULE_TYPE_CTIME;
    case KEL_CatRuleKind::kOwner: return KEL_RULE_TYPE_USER;
    case KEL_CatRuleKind::kExtension: return KEL_RULE_TYPE_EXTENSION;
    case KEL_CatRuleKind::kPlugin: return KEL_RULE_TYPE_CATEGORY;
  }
  return KEL_RULE_TYPE_LIST;
}

const char* AgePrefix(KEL_CatRuleKind kind) {
  switch (kind) {
    case KEL_CatRuleKind::kAccessed: return "Last Accessed ";
    case KEL_CatRuleKind::kModified: return "Last Modified ";
    case KEL_CatRuleKind::kCreated: return "Created ";
    default: return nullptr;
  }
}

// Returns 0 when the name cannot be read for its kind, which makes the whole build fail.
int Fill(KEL_CatRuleKind kind, const std::string& name, KEL_SearchRule* rule) {
  switch (kind) {
    case KEL_CatRuleKind::kSize: {
      auto* size = static_cast<KEL_SearchRuleSize*>(rule);
      for (const SizeBand& band : kSizeBands) {
        if (name != band.name) continue;
        size->SetOperator(band.op);
        size->SetUnits(0);
        size->SetSize1(band.size1);
        size->SetSize2(band.size2);
      }
      return 1;  // another name keeps the rule as made
    }
    case KEL_CatRuleKind::kAccessed:
    case KEL_CatRuleKind::kModified:
    case KEL_CatRuleKind::kCreated: {
      // Not null for these three kinds. For "Last Modified " the length is 14, and the rest of the
      // name is looked up as the age class. A name with another kind's prefix is refused.
      const char* prefix = AgePrefix(kind);
      const size_t length = std::strlen(prefix);
      if (name.compare(0, length, prefix) != 0) return 0;
      const tagKEL_AGE_CLASS* age = KEL_CatAgeClassByName(name.c_str() + length);
      if (!age) return 0;
      auto* time = static_cast<KEL_SearchRuleTime*>(rule);
      time->SetOperator(age->op);
      time->SetTime1(age->time1);
      time->SetTime2(age->time2);
      time->SetUnits(KEL_RULE_TIME_DAYS);
      return 1;
    }
    case KEL_CatRuleKind::kOwner:
      // Owners are told apart by case, as the categories were counted.
      static_cast<KEL_SearchRuleUser*>(rule)->SetExactValue(name.c_str());
      return 1;
    case KEL_CatRuleKind::kExtension: {
      // Only the text before the first space is the extension: "PDF Document" gives "PDF". Without
      // a space the whole name is taken, and "NOEXT" becomes an empty extension.
      const std::string first = name.substr(0, name.find(' '));
      static_cast<KEL_SearchRuleExt*>(rule)->SetExtData(first == "NOEXT" ? "" : first.c_str());
      return 1;
    }
    case KEL_CatRuleKind::kPlugin: {
      auto* category = static_cast<KEL_SearchRuleClass*>(rule);
      category->SetModuleName(KEL_DUPCAT_PLUGIN_NAME);
      // The plug-in's group of files no class takes is matched by its bare
      // name; every other group by its path.
      category->SetGroupName(name == KEL_CLS_UNKNOWN_GROUP
                                 ? name.c_str()
                                 : (KEL_CLS_GROUP_SEPARATOR + name).c_str());
      category->SetDisplayName(name.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

// Appends to `rules` without clearing them, so the caller empties the list first. On 0 the rules
// added so far remain. No names at all gives 1 and adds nothing.
int KEL_CatBuildRules(KEL_CatRuleKind kind, const std::vector<std::string>& names,
                      KEL_QuorConfigUser* user, KEL_SearchRuleList* rules) {
  KEL_SearchRuleFactory factory(user, 1);
  for (const std::string& name : names) {
    KEL_SearchRule* rule = nullptr;
    if (!rules->AddRule(&factory, RuleType(kind), &rule, KEL_RULE_POSITION_END) || !rule)
      return 0;
    if (!Fill(kind, name, rule)) return 0;
  }
  // A file needs to match just one of the chosen categories. With AND, selecting both zero-length
  // and huge files could match nothing.
  rules->SetRuleLogic(KEL_RULE_LOGIC_OR);
  return 1;
}
