#pragma once
// Sorting helpers of the classification results and the category record
// that result views, reporters and exporters of several engines share.
//
// The comparators have the C sort-callback form: each argument points to an
// item pointer (KEL_ClsResultsClass*, KEL_ClsResultsGroup* or
// tagKEL_CLS_CATEGORY*). All order largest first: -1 when the first key is
// greater, 1 when it is smaller, 0 when equal (unsigned keys).
//
// The sort is not stable: items with equal keys come out in no defined
// order. A sorted list keeps its items and their names; each node is keyed
// by its item's own id again, and the list's running id is what it was.
//
// No locks: callers sort only lists no worker is adding to.

#include <cstdint>

#include "platform/containers/KEL_List.h"

class KEL_ClsResultsClass;
class KEL_ClsResultsGroup;

// A named category of a result view: what a classifier counted under one
// name. Records and their texts live in the owner's memory pool; a record is
// zeroed when it is made.
struct tagKEL_CLS_CATEGORY {
  char* name;         // the category's name
  char* samplePath;   // the full path of a file of the category, or none
  uint32_t kind;      // what created it (the owner's own kinds)
  uint32_t count;     // files (or changes) counted
  uint64_t space;     // their bytes
  uint32_t spare;     // left 0
  int selected;       // set by a view; exporters list the selected ones
};

using KEL_ClsCompareFunc = int (*)(const void*, const void*);

// Re-orders the list with the comparator. A list of 0 or 1 items is left
// alone. 0 with "Cannot alloc %ld bytes of memory" when the work array
// cannot be had (the list is then unchanged); else 1.
int KEL_ClsSortClassList(KEL_List<KEL_ClsResultsClass*>* list, KEL_ClsCompareFunc compare);
int KEL_ClsSortGroupList(KEL_List<KEL_ClsResultsGroup*>* list, KEL_ClsCompareFunc compare);

// By total space, or with `filtered` by the filtered space; largest first.
int KEL_ClsSortClassesBySize(KEL_List<KEL_ClsResultsClass*>* list, int filtered);
int KEL_ClsSortGroupsBySize(KEL_List<KEL_ClsResultsGroup*>* list, int filtered);

int KEL_ClsCompareClassSpace(const void* first, const void* second);
int KEL_ClsCompareClassFilterSpace(const void* first, const void* second);
int KEL_ClsCompareClassFiles(const void* first, const void* second);
int KEL_ClsCompareGroupSpace(const void* first, const void* second);
int KEL_ClsCompareGroupFilterSpace(const void* first, const void* second);
int KEL_ClsCompareGroupFiles(const void* first, const void* second);
int KEL_ClsCompareCategorySpace(const void* first, const void* second);
int KEL_ClsCompareCategoryFiles(const void* first, const void* second);
