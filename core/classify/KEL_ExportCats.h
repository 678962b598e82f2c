#pragma once
// The one rule that chooses the categories a report's category section
// lists, shared by every engine's reporter (classification, duplicates,
// disk space, change monitor).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/classify/libcls.h"
#include "platform/containers/KEL_List.h"

// `categories` (count of them) are sorted largest first. With the filter
// off, the first min(count, 10) are appended to `out` and the caption reads
// "[Top ]<n> File Categor(y|ies)" ("Top " only when some were left out);
// with the filter on, every selected category is appended in array order
// and the caption reads "<n> Selected File Categor(y|ies)". The caption is
// cut to `length` - 1 bytes. 1; 0 when `out` refuses a node.
int KEL_FillExpCats(int filterActive, tagKEL_CLS_CATEGORY** categories, uint32_t count,
                    KEL_List<tagKEL_CLS_CATEGORY*>* out, char* caption, size_t length);

template <class T>
class KEL_NameHashTable;
class KEL_ReportExporter;
enum class KEL_SummaryForm : uint32_t;

// Every category of `table` (none: nothing), largest space first, into
// `out`. 0 with the report "Cannot alloc category list" when the list
// cannot be made.
int KEL_CollectExpCats(const KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* table,
                       std::vector<tagKEL_CLS_CATEGORY*>* out);

// The category section's options of a reporter that lists categories: the
// classifier's table (borrowed) and the totals the shares are taken of.
class KEL_CategoryExportOptions {
 public:
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* GetCategories() const { return m_categories; }
  void SetCategories(KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* table) { m_categories = table; }
  uint64_t GetCatSpace() const { return m_catSpace; }
  void SetCatSpace(uint64_t space) { m_catSpace = space; }
  uint32_t GetCatFiles() const { return m_catFiles; }
  void SetCatFiles(uint32_t files) { m_catFiles = files; }

 private:
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* m_categories = nullptr;  // borrowed
  uint64_t m_catSpace = 0;
  uint32_t m_catFiles = 0;
};

// How one engine's export draws its category section.
struct KEL_CatSectionLook {
  // The HTML table's opening tag.
  const char* tableOpen;
  // 1: the caption is escaped in HTML and CSV as names are.
  int escapeCaption;
  // A category's share (percent) of the whole space.
  double (*share)(uint64_t space, uint64_t whole);
  // The HTML bar cell's content for a share.
  std::string (*bar)(double percent);
};

// The category section of an export to `out` in `form`: of `all` (largest
// space first) the categories KEL_FillExpCats chooses under `filterActive`,
// under their caption, one row each (a "* " mark on a selected one in text
// and CSV, the name, "<n> File(s)", the space and its share of `whole`;
// in HTML a table with a bar). Nothing, with the report "Cannot alloc
// category list", when the choice cannot be listed whole; a failed line
// ends the section.
void KEL_WriteCatSection(KEL_ReportExporter* out, KEL_SummaryForm form, int filterActive,
                         std::vector<tagKEL_CLS_CATEGORY*>* all, uint64_t whole,
                         const KEL_CatSectionLook& look);
