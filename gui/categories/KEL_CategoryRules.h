#pragma once
// Turns selected categories into a filter: one rule per category, joined
// with OR, each matching exactly the files its category counted.
//
// Kinds follow what the category was made of; the age kinds take the name
// with its prefix ("Last Modified Yesterday") and take their bounds from the
// classifiers' class table, so a filtered total equals the category's.

#include <cstdint>
#include <string>
#include <vector>

class KEL_QuorConfigUser;
class KEL_SearchRuleList;

enum class KEL_CatRuleKind {
  kSize,
  kAccessed,
  kModified,
  kCreated,
  kOwner,
  kExtension,
  kPlugin,  // top-level groups of the default classification plug-in
};

// The default classification plug-in, by its module name.
inline constexpr const char* KEL_DUPCAT_PLUGIN_NAME = "Default File Classification Plugin";

// Appends the rules of `names` to `rules` and sets its logic to OR. With no
// name it succeeds and adds nothing. 0 when a rule cannot be made, or an age
// name is not one of the classes under its kind's prefix (the rules added
// before stay; the caller clears the list before the next build).
int KEL_CatBuildRules(KEL_CatRuleKind kind, const std::vector<std::string>& names,
                      KEL_QuorConfigUser* user, KEL_SearchRuleList* rules);
