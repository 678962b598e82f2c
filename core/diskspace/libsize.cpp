/*
 * Reorders a node's linked item list largest first: the item pointers are gathered in an array,
 * the array is sorted and the links are rewritten from it, so items stay where they are in memory
 * and only their next pointers change.
 */
#include "core/diskspace/libsize.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/diskspace/KEL_SizeTree.h"
#include "platform/report/KEL_Report.h"

namespace {

uint64_t FilteredValue(const tagKEL_SIZE_LIST_ITEM* item) {
  if (item->subtree) return item->subtree->GetFilterSpace();
  return item->filterMark ? item->size : 0;
}

}  // namespace

int KEL_SortSizeItems(tagKEL_SIZE_LIST* list, uint32_t mode) {
  if (!list || list->count < 2) return 1;
  std::vector<tagKEL_SIZE_LIST_ITEM*> work;
  try {
    work.reserve(list->count);
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(list->count * sizeof(tagKEL_SIZE_LIST_ITEM*)));
    return 0;
  }
  for (auto* item = list->first; item; item = item->next) work.push_back(item);
  // Both sorts are stable, so equal items keep their earlier order: sizes 5, 9, 5 become 9, 5, 5
  // with the first 5 still ahead.
  if (mode == 0)
    std::stable_sort(work.begin(), work.end(),
                     [](const auto* a, const auto* b) { return a->size > b->size; });
  else
    std::stable_sort(work.begin(), work.end(), [](const auto* a, const auto* b) {
      return FilteredValue(a) > FilteredValue(b);
    });
  for (size_t i = 0; i + 1 < work.size(); ++i) work[i]->next = work[i + 1];
  work.back()->next = nullptr;
  list->first = work.front();
  list->last = work.back();
  list->count = static_cast<uint32_t>(work.size());
  return 1;
}
