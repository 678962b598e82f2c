#pragma once
// Kind of an input: the item value of its list node in a run's input lists.

#include <cstdint>

enum : uint32_t {
  KEL_INPUT_DIRECTORY = 0,
  KEL_INPUT_FILE = 1,
};
