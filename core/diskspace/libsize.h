#pragma once
// Sorting of a disk-space node's items, largest first.
#include <cstdint>

struct tagKEL_SIZE_LIST;

// Mode 0 compares item sizes; any other mode the filtered value (a
// subdirectory's filter space, a marked file's size, else 0). Lists of 0 or 1
// items stay as they are. 0 only when the work array cannot be allocated.
int KEL_SortSizeItems(tagKEL_SIZE_LIST* list, uint32_t mode);
