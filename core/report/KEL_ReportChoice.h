#pragma once
// What an analysis saves as its report when its run ends, as its command
// settings keep it: whether it saves one, the report type, where it goes
// and its title.

#include <cstdint>
#include <string>

class KEL_ConfigObj;

struct KEL_ReportChoice {
  int save = 0;
  uint32_t type = 0;
  std::string file{};
  std::string title{};

  // Adds "SaveReport", "ReportType", "ReportFile" and (withTitle)
  // "ReportTitle", in that order. 0 when a field cannot be added.
  int AddFields(KEL_ConfigObj* object, bool withTitle = true) const;
};
