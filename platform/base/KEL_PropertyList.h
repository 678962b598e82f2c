#pragma once
// A list of named texts, in the order the property pages show them.

#include <string>
#include <utility>
#include <vector>

using KEL_PropertyList = std::vector<std::pair<std::string, std::string>>;
