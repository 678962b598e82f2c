/*
 * Maps a results mode to its chart word and turns selected category names into an initialised
 * search rule list.
 */
#include "gui/diskspace/KEL_SizeCategoryRules.h"

#include <iterator>

#include "core/rules/KEL_SearchRuleList.h"
#include "gui/categories/KEL_CategoryRules.h"
#include "gui/diskspace/KEL_SizeCategoryWorkers.h"

const char* KEL_SizeCategoryWord(int mode) {
  switch (mode) {
    case KEL_SIZECAT_EXTENSION: return "Extension";
    case KEL_SIZECAT_SIZE: return "File Size";
    case KEL_SIZECAT_OWNER: return "User Name";
    default: return "Category";
  }
}

int KEL_SizeBuildFilter(int mode, const std::vector<std::string>& names, KEL_QuorConfig* config,
                        KEL_QuorConfigUser* user, KEL_ConfigObj* object, KEL_SearchRuleList* rules) {
  // Indexed by the mode, so the order must follow the mode values: mode 0 gives kExtension, mode 5
  // kOwner. A new mode needs its entry at the same position.
  static const KEL_CatRuleKind kKinds[] = {
      KEL_CatRuleKind::kExtension, KEL_CatRuleKind::kSize,    KEL_CatRuleKind::kAccessed,
      KEL_CatRuleKind::kModified,  KEL_CatRuleKind::kCreated, KEL_CatRuleKind::kOwner,
      KEL_CatRuleKind::kPlugin};
  if (!rules || mode < 0 || mode >= static_cast<int>(std::size(kKinds))) return 0;
  // Init runs only when the rules could be built.
  return KEL_CatBuildRules(kKinds[mode], names, user, rules) && rules->Init(config, user, object) ? 1 : 0;
}
