#include "gui/diskspace/KEL_SizeCategoryRules.h"

#include <iterator>

#include "core/rules/KEL_SearchRuleList.h"
#include "gui/categories/KEL_CategoryRules.h"
#include "gui/diskspace/KEL_SizeCategoryWorkers.h"
#include "gui/icons/KEL_ImageIcon.h"

std::vector<KEL_CategorySupplier::Mode> KEL_SizeCategoryModes() {
  return {{"Categorize By Extension", KEL_ImageIcon(":/images/quor_filter_all_16px.png")},
          {"Categorize By File Size", KEL_ImageIcon(":/images/quor_size_16px.png")},
          {"Categorize By Access Time", KEL_ImageIcon(":/images/quor_time_16px.png")},
          {"Categorize By Modification Time", KEL_ImageIcon(":/images/quor_time_16px.png")},
          {"Categorize By Creation Time", KEL_ImageIcon(":/images/quor_time_16px.png")},
          {"Categorize By User Name", KEL_ImageIcon(":/images/quor_user_16px.png")},
          {"Categorize By Type", KEL_ImageIcon(":/images/quor_plugin_16px.png")}};
}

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
  static const KEL_CatRuleKind kKinds[] = {
      KEL_CatRuleKind::kExtension, KEL_CatRuleKind::kSize,    KEL_CatRuleKind::kAccessed,
      KEL_CatRuleKind::kModified,  KEL_CatRuleKind::kCreated, KEL_CatRuleKind::kOwner,
      KEL_CatRuleKind::kPlugin};
  if (!rules || mode < 0 || mode >= static_cast<int>(std::size(kKinds))) return 0;
  return KEL_CatBuildRules(kKinds[mode], names, user, rules) && rules->Init(config, user, object) ? 1 : 0;
}
