#pragma once
// The categories of the disk-space results window's modes (in the order of
// its mode combo, which is the classifier's mode): the word a chart names
// them by, and the filter of the categories selected under one of them: one
// rule per category, joined with OR, each matching exactly the files the
// classifier put into it.
// GUI thread only.
#include <string>
#include <vector>

#include "gui/categories/KEL_CategoryPanel.h"

class KEL_ConfigObj;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SearchRuleList;

// The word a chart names the categories of `mode` by: "Extension",
// "File Size", "User Name", else "Category".
const char* KEL_SizeCategoryWord(int mode);

// Appends the rules of the categories `names` of `mode` to `rules` (logic
// OR; no name: an empty list, which matches nothing) and initialises the
// list for a run. 0 for a mode outside 0-6, a name that is not one of the
// mode's categories (ages), a rule that cannot be made, or a failed Init.
int KEL_SizeBuildFilter(int mode, const std::vector<std::string>& names, KEL_QuorConfig* config,
                        KEL_QuorConfigUser* user, KEL_ConfigObj* object, KEL_SearchRuleList* rules);
