/*
 * Gathers file categories from a hash table, chooses which of them an export shows, and writes
 * them as an HTML, text or CSV section. KEL_CollectExpCats produces the array sorted by space that
 * KEL_WriteCatSection expects, and KEL_FillExpCats cuts that array down and words the caption. The
 * sort has to come first, because the unfiltered choice simply takes the front of the array. The
 * categories are passed along as pointers and are not copied.
 */
#include "core/classify/KEL_ExportCats.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/report/KEL_ReportExporter.h"
#include "core/report/KEL_ReportSummary.h"
#include "platform/containers/KEL_NameHashTable.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

int KEL_FillExpCats(int filterActive, tagKEL_CLS_CATEGORY** categories, uint32_t count,
                    KEL_List<tagKEL_CLS_CATEGORY*>* out, char* caption, size_t length) {
  // Ended before anything else, so the caller has a valid string whatever follows.
  if (caption && length) *caption = 0;
  // With no array the count is forced to 0, so neither loop touches it and the caption reports 0
  // categories.
  if (!categories) count = 0;
  uint32_t chosen = 0;
  int ok = 1;
  if (!filterActive) {
    // With 25 categories n is 10 and the caption is "Top 10 File Categories"; with exactly 10
    // nothing is left out and "Top " is dropped; with 1 it reads "1 File Category".
    const uint32_t n = count < 10 ? count : 10;
    for (uint32_t i = 0; i < n; ++i) {
      // A refused node only marks the result as failed. The loop goes on, so the caption still
      // counts the whole choice.
      if (out && !out->AddItem(categories[i])) ok = 0;
      ++chosen;
    }
    if (caption && length)
      std::snprintf(caption, length, "%s%ld File Categor%s", n < count ? "Top " : "",
                    static_cast<long>(n), n == 1 ? "y" : "ies");
  } else {
    // No limit of ten applies here: the user's own selection is listed in full, and null entries
    // are passed over.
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
  // Emptied first, so a missing table gives an empty list and success, not the leftovers of an
  // earlier call.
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
    // A partly filled list would look like a complete one, so it is dropped before the failure is
    // returned.
    out->clear();
    return 0;
  }
  // Buckets follow the hash of the names, so the order gathered so far means nothing until this
  // sort. The order of categories with equal space is unspecified, since qsort is not stable.
  if (out->size() > 1)
    std::qsort(out->data(), out->size(), sizeof(tagKEL_CLS_CATEGORY*),
               KEL_ClsCompareCategorySpace);
  return 1;
}

void KEL_WriteCatSection(KEL_ReportExporter* out, KEL_SummaryForm form, int filterActive,
                         std::vector<tagKEL_CLS_CATEGORY*>* all, uint64_t whole,
                         const KEL_CatSectionLook& look) {
  KEL_List<tagKEL_CLS_CATEGORY*> chosen;
  char caption[256] = "";
  // A choice that could not be listed whole leaves the section out, as a
  // category list that cannot be had does.
  if (!KEL_FillExpCats(filterActive, all->data(), static_cast<uint32_t>(all->size()), &chosen,
                       caption, sizeof caption)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc category list");
    return;
  }
  // Escapes by the output form; plain text passes through unchanged. It is used on names and, when
  // the look asks for it, on the caption.
  const auto esc = [form](const std::string& text) {
    switch (form) {
      case KEL_SummaryForm::kHtml: return KEL_HtmlEscape(text);
      case KEL_SummaryForm::kCsv: return KEL_CsvField(text);
      case KEL_SummaryForm::kText: break;
    }
    return text;
  };
  const std::string shownCaption = look.escapeCaption ? esc(caption) : std::string(caption);
  const std::string rule(90, '-');
  const char* emptyRow = "<tr><td></td></tr>";
  // The writes are chained with &&, so the first one that fails skips the rest of the heading, the
  // rows and the closing tag.
  int ok = 1;
  switch (form) {
    case KEL_SummaryForm::kHtml:
      ok = out->WriteFormat("<div class='caption'>%s</div>", shownCaption.c_str()) &&
           out->WriteString(look.tableOpen) &&
           out->WriteString("<tr><th>Category</th><th width='80px'>Files</th><th "
                            "width='80px'>Space</th><th width='80px'>Space (%)</th><th "
                            "width='104px'></th></tr>") &&
           out->WriteString(emptyRow);
      break;
    case KEL_SummaryForm::kText:
      ok = out->WriteString("") && out->WriteString(rule) && out->WriteString("") &&
           out->WriteString(caption) && out->WriteString("");
      break;
    case KEL_SummaryForm::kCsv:
      ok = out->WriteString("") && out->WriteString(shownCaption) && out->WriteString("");
      break;
  }
  for (auto* node = chosen.GetHead(); ok && node; node = node->GetNext()) {
    const tagKEL_CLS_CATEGORY* cat = node->GetItem();
    // A category without a name still gets its row, with an empty name cell.
    const std::string name = cat->name ? cat->name : "";
    const double percent = look.share(cat->space, whole);
    char files[64];
    std::snprintf(files, sizeof files, "%ld File%s", static_cast<long>(cat->count),
                  cat->count == 1 ? "" : "s");
    const std::string size = KEL_FormatSizeString(cat->space);
    const std::string percentText = KEL_FormatPercentString(percent);
    // Used by the text and CSV rows; HTML shows the selection through the row's class instead.
    // Both marks are two characters wide, which keeps the text columns aligned.
    const char* mark = cat->selected ? "* " : "  ";
    switch (form) {
      case KEL_SummaryForm::kHtml:
        ok = out->WriteFormat(
            "<tr%s><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>",
            cat->selected ? " class='selected'" : "", esc(name).c_str(), files, size.c_str(),
            percentText.c_str(), look.bar(percent).c_str());
        break;
      case KEL_SummaryForm::kText:
        // Padded by the columns a name takes, not its bytes.
        ok = out->WriteFormat("%s%s %-18s %-14s %s", mark, KEL_PadToColumns(name, 44).c_str(),
                              files, size.c_str(), percentText.c_str());
        break;
      case KEL_SummaryForm::kCsv:
        // The mark is joined to the name before escaping, so both end up inside the same CSV
        // field.
        ok = out->WriteFormat("%s,%s,%s,%s", esc(mark + name).c_str(), files, size.c_str(),
                              percentText.c_str());
        break;
    }
  }
  if (ok && form == KEL_SummaryForm::kHtml && out->WriteString(emptyRow))
    out->WriteString("</table>");
}
