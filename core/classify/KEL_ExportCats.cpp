#include "core/classify/KEL_ExportCats.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/containers/KEL_NameHashTable.h"
#include "platform/report/KEL_Report.h"

int KEL_FillExpCats(int filterActive, tagKEL_CLS_CATEGORY** categories, uint32_t count,
                    KEL_List<tagKEL_CLS_CATEGORY*>* out, char* caption, size_t length) {
  if (caption && length) *caption = 0;
  if (!categories) count = 0;
  uint32_t chosen = 0;
  int ok = 1;
  if (!filterActive) {
    const uint32_t n = count < 10 ? count : 10;
    for (uint32_t i = 0; i < n; ++i) {
      if (out && !out->AddItem(categories[i])) ok = 0;
      ++chosen;
    }
    if (caption && length)
      std::snprintf(caption, length, "%s%ld File Categor%s", n < count ? "Top " : "",
                    static_cast<long>(n), n == 1 ? "y" : "ies");
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      if (!categories[i] || !categories[i]->selected) continue;
      if (out && !out->AddItem(categories[i])) ok = 0;
      ++chosen;
    }
    if (caption && length)
      std::snprintf(caption, length, "%ld Selected File Categor%s", static_cast<long>(chosen),
                    chosen == 1 ? "y" : "ies");
  }
  return ok;
}

int KEL_CollectExpCats(const KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* table,
                       std::vector<tagKEL_CLS_CATEGORY*>* out) {
  out->clear();
  if (!table) return 1;
  try {
    for (uint32_t b = 0; b < KEL_NAME_HASH_BUCKETS; ++b) {
      const KEL_List<tagKEL_CLS_CATEGORY*>* bucket = table->GetBucket(b);
      for (auto* node = bucket ? bucket->GetHead() : nullptr; node; node = node->GetNext())
        if (node->GetItem()) out->push_back(node->GetItem());
    }
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc category list");
    out->clear();
    return 0;
  }
  if (out->size() > 1)
    std::qsort(out->data(), out->size(), sizeof(tagKEL_CLS_CATEGORY*),
               KEL_ClsCompareCategorySpace);
  return 1;
}
