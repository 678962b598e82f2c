/*
 * Sorts the linked lists of result classes and groups, and supplies the comparison functions for
 * them and for category arrays. A list is sorted by copying its item pointers to an array, running
 * qsort on that and rebuilding the list with the same ids and names. The small getter functions
 * let one template serve both item types, and the public comparers are thin wrappers that pick a
 * key.
 */
#include "core/classify/libcls.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "core/classify/KEL_ClsResultsClass.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "platform/report/KEL_Report.h"

namespace {

// Largest first on an unsigned key.
template <class Key>
int Descending(Key first, Key second) {
  // Compares instead of subtracting, because the difference of two 64-bit sizes need not fit in an
  // int. For 5000000000 and 1 the result is -1, which puts the larger first.
  if (first > second) return -1;
  return first < second ? 1 : 0;
}

template <class Item, class Key>
int CompareBy(const void* first, const void* second, Key (*key)(const Item*)) {
  // qsort passes the address of an array element, and the elements are themselves pointers, hence
  // the double indirection. An array of the items themselves must not be sorted with these
  // comparers.
  const Item* a = *static_cast<const Item* const*>(first);
  const Item* b = *static_cast<const Item* const*>(second);
  return Descending(key(a), key(b));
}

template <class Item>
int SortList(KEL_List<Item*>* list, KEL_ClsCompareFunc compare, uint32_t (*idOf)(const Item*),
             const char* (*nameOf)(const Item*)) {
  if (!list || !compare) return 0;
  const uint32_t count = list->GetCount();
  // Nothing to reorder, so the list keeps its nodes and no memory is needed.
  if (count < 2) return 1;
  // Allocated before the list is touched, so a failure here leaves the list as it was.
  std::unique_ptr<Item*[]> items(new (std::nothrow) Item*[count]);
  if (!items) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(count * sizeof(Item*)));
    return 0;
  }
  uint32_t n = 0;
  for (auto* node = list->GetHead(); node; node = node->GetNext()) items[n++] = node->GetItem();
  // Read before the list is emptied and put back on both ways out, so ids handed out after a sort
  // carry on from the same point.
  const uint32_t nextId = list->GetNextId();
  // From here on the array alone holds the order and the item pointers, and the nodes are built
  // anew. Node pointers kept by a caller from before the sort must not be used afterwards.
  list->RemoveAll();
  std::qsort(items.get(), n, sizeof(Item*), compare);
  for (uint32_t i = 0; i < n; ++i) {
    typename KEL_List<Item*>::Node* node = nullptr;
    // Only when memory runs out: the items not yet placed drop out of the
    // list (reported).
    if (!list->AddItemWithId(items[i], idOf(items[i]), &node)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
                 static_cast<long>(sizeof(*node)));
      list->SetNextId(nextId);
      return 0;
    }
    // The new node does not have the old one's name, so it is set again from the item; an empty
    // name is not set.
    const char* name = nameOf(items[i]);
    if (name && *name) node->SetName(name);
  }
  list->SetNextId(nextId);
  return 1;
}

uint32_t ClassId(const KEL_ClsResultsClass* c) { return c->GetClassId(); }
const char* ClassName(const KEL_ClsResultsClass* c) { return c->GetClassNameA(); }
uint32_t GroupId(const KEL_ClsResultsGroup* g) { return g->GetGroupId(); }
const char* GroupName(const KEL_ClsResultsGroup* g) { return g->GetGroupName(); }

uint64_t ClassSpace(const KEL_ClsResultsClass* c) { return c->GetTotalSize(); }
uint64_t ClassFilterSpace(const KEL_ClsResultsClass* c) { return c->GetFilterSpace(); }
uint32_t ClassFiles(const KEL_ClsResultsClass* c) { return c->GetFileCount(); }
uint64_t GroupSpace(const KEL_ClsResultsGroup* g) { return g->GetTotalSize(); }
uint64_t GroupFilterSpace(const KEL_ClsResultsGroup* g) { return g->GetFilterSpace(); }
uint32_t GroupFiles(const KEL_ClsResultsGroup* g) { return g->GetFileCount(); }
uint64_t CategorySpace(const tagKEL_CLS_CATEGORY* c) { return c->space; }
uint32_t CategoryFiles(const tagKEL_CLS_CATEGORY* c) { return c->count; }

}  // namespace

// The comparer receives pointers to list items, so it must be one of the class comparers; a group
// comparer would read the wrong type.
int KEL_ClsSortClassList(KEL_List<KEL_ClsResultsClass*>* list, KEL_ClsCompareFunc compare) {
  return SortList(list, compare, &ClassId, &ClassName);
}

int KEL_ClsSortGroupList(KEL_List<KEL_ClsResultsGroup*>* list, KEL_ClsCompareFunc compare) {
  return SortList(list, compare, &GroupId, &GroupName);
}

// A non-zero `filtered` orders by the space of the filtered files, otherwise by the total size.
int KEL_ClsSortClassesBySize(KEL_List<KEL_ClsResultsClass*>* list, int filtered) {
  return KEL_ClsSortClassList(list,
                              filtered ? &KEL_ClsCompareClassFilterSpace : &KEL_ClsCompareClassSpace);
}

int KEL_ClsSortGroupsBySize(KEL_List<KEL_ClsResultsGroup*>* list, int filtered) {
  return KEL_ClsSortGroupList(list,
                              filtered ? &KEL_ClsCompareGroupFilterSpace : &KEL_ClsCompareGroupSpace);
}

int KEL_ClsCompareClassSpace(const void* a, const void* b) { return CompareBy(a, b, &ClassSpace); }
int KEL_ClsCompareClassFilterSpace(const void* a, const void* b) {
  return CompareBy(a, b, &ClassFilterSpace);
}
int KEL_ClsCompareClassFiles(const void* a, const void* b) { return CompareBy(a, b, &ClassFiles); }
int KEL_ClsCompareGroupSpace(const void* a, const void* b) { return CompareBy(a, b, &GroupSpace); }
int KEL_ClsCompareGroupFilterSpace(const void* a, const void* b) {
  return CompareBy(a, b, &GroupFilterSpace);
}
int KEL_ClsCompareGroupFiles(const void* a, const void* b) { return CompareBy(a, b, &GroupFiles); }
// Also used outside this file, to sort a plain array of category pointers directly with qsort.
int KEL_ClsCompareCategorySpace(const void* a, const void* b) {
  return CompareBy(a, b, &CategorySpace);
}
int KEL_ClsCompareCategoryFiles(const void* a, const void* b) {
  return CompareBy(a, b, &CategoryFiles);
}
