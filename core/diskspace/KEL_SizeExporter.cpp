/*
 * Writes a size report as HTML, text or CSV, one section per folder. Export calls Prepare, which
 * copies the reporter's options and the report pointer into members, and then the inherited export
 * routine; the header, content and footer overrides depend on that state. WriteTree recurses
 * through the folders, with Values choosing the counters for each item and WriteRow laying them
 * out. A failed write returns 0 up through the recursion and ends the document, except in the
 * optional category part.
 */
#include "core/diskspace/KEL_SizeExporter.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "core/classify/KEL_ExportCats.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeReporter.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/report/KEL_ReportStyle.h"
#include "core/report/KEL_ReportSummary.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

const std::string kRule(90, '-');

constexpr const char* kTableOpen =
    "<table class='dir' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>";
constexpr const char* kEmptyRow = "<tr><td></td></tr>";

// The zero test avoids a division by zero for an empty folder. Both sides become doubles before
// dividing, as integer division would give 0 for every part smaller than the whole: 25 of 100
// gives 25.0.
double Share(uint64_t part, uint64_t whole) {
  return part && whole ? static_cast<double>(part) / static_cast<double>(whole) * 100.0 : 0.0;
}

// One pixel per percent, with the fraction cut off: 37.9 gives 37px. The clamp keeps the bar
// within the 104px column that WriteHeading sets up.
std::string BarCell(double percent) {
  const long width = std::clamp(static_cast<long>(percent), 0L, 100L);
  char text[96];
  std::snprintf(text, sizeof text, "<div class='bar' style='width: %ldpx;'></div>", width);
  return text;
}

}  // namespace

// The base class and m_size hold the same reporter; m_size keeps the derived type, through which
// the size options are read.
KEL_SizeExporter::KEL_SizeExporter(KEL_SizeReporter* reporter, Format format)
    : KEL_ReportExporter(reporter, KEL_EXPORT_GZIP | KEL_EXPORT_STRING_LIST),
      m_size(reporter),
      m_format(format) {}

KEL_SizeExporter::~KEL_SizeExporter() = default;

// Must run before any of the Write methods, since they use m_report without a test. The visited
// count restarts here, so one exporter can write several documents in turn.
int KEL_SizeExporter::Prepare(KEL_SizeReport* report) {
  if (!report) return 0;
  m_report = report;
  m_filter = m_size ? m_size->IsFilterActive() : 0;
  m_levels = m_size ? m_size->GetExportLevels() : KEL_SIZE_NO_LIMIT;
  m_perLevel = m_size ? m_size->GetFilesPerDir() : KEL_SIZE_NO_LIMIT;
  // The item total is taken from the same tree WriteContent starts at, so progress is measured
  // against the exported part and not the whole report.
  KEL_SizeTree* top = report->GetExportTree() ? report->GetExportTree() : report->GetSizeTree();
  m_totalItems = top->CalcTotalItems();
  m_visited = 0;
  return 1;
}

int KEL_SizeExporter::Export(KEL_SizeReport* report, const char* path) {
  return path && Prepare(report) ? ExportToFile(path) : 0;
}

int KEL_SizeExporter::Export(KEL_SizeReport* report, KEL_StringList* list) {
  return list && Prepare(report) ? ExportToList(list) : 0;
}

// Text output is returned unchanged; its names go through KEL_TextName where they are written.
std::string KEL_SizeExporter::Esc(const std::string& text) const {
  switch (m_format) {
    case kHtml: return KEL_HtmlEscape(text);
    case kCsv: return KEL_CsvField(text);
    case kText: break;
  }
  return text;
}

int KEL_SizeExporter::WriteHeader() {
  // Text and CSV have no header, and 1 reports success, because 0 would mean a failed write.
  if (m_format != kHtml) return 1;
  return WriteHtmlHead(m_report->GetReportTitle(),
                       KEL_ReportStyleSheet({.listing = "dir"}, {KEL_STYLE_BAR, KEL_STYLE_SELECTED_ROW}));
}

int KEL_SizeExporter::WriteFooter() { return m_format == kHtml ? WriteHtmlEnd() : 1; }

int KEL_SizeExporter::WriteContent() {
  if (!WriteSummary()) return 0;
  KEL_SizeTree* top =
      m_report->GetExportTree() ? m_report->GetExportTree() : m_report->GetSizeTree();
  return WriteTree(top, 0, 1);
}

int KEL_SizeExporter::WriteSummary() {
  // The cast needs Format and KEL_SummaryForm to keep the same numbering, here and in the category
  // part.
  return KEL_ReportSummary::Of(m_report->GetResults())
      .Write(this, static_cast<KEL_SummaryForm>(m_format), m_report->GetReportTitle(),
             KEL_SummaryFilterActive(m_filter));
}

// Writes nothing when there is no reporter, collecting the categories fails or the list is empty.
// Share and BarCell are passed along so that category bars are scaled like those of the folder
// rows.
void KEL_SizeExporter::WriteCategoryPart() {
  std::vector<tagKEL_CLS_CATEGORY*> all;
  if (!m_size || !KEL_CollectExpCats(m_size->GetCategories(), &all) || all.empty()) return;
  KEL_WriteCatSection(this, static_cast<KEL_SummaryForm>(m_format), m_size->IsFilterActive(),
                      &all, m_size->GetCatSpace(), {kTableOpen, 1, Share, BarCell});
}

// For a file, the count is 1, or 0 when the filter is on and the file is not marked. WriteTree
// takes a count of 0 as the sign to leave the item out, which also drops empty folders when the
// filter is off.
void KEL_SizeExporter::Values(const tagKEL_SIZE_LIST_ITEM* item, uint32_t* files,
                              uint64_t* space) const {
  if (item->subtree) {
    *files = m_filter ? item->subtree->GetFilterFiles() : item->subtree->GetTotalFiles();
    *space = m_filter ? item->subtree->GetFilterSpace() : item->subtree->GetTotalSpace();
  } else if (!m_filter || item->filterMark) {
    *files = 1;
    *space = item->size;
  } else {
    *files = 0;
    *space = 0;
  }
}

// In HTML this leaves the table open for the rows; WriteTree closes it after the last one. A node
// with an empty full name is shown as "Size Tree".
int KEL_SizeExporter::WriteHeading(const KEL_SizeTree* node, uint32_t depth) {
  const std::string name = node->FullName();
  const std::string shown = name.empty() ? "Size Tree" : name;
  switch (m_format) {
    case kHtml: {
      int ok;
      if (name.empty() || depth + 1 >= m_levels) {
        ok = WriteFormat("<div class='caption'>%s</div>", Esc(shown).c_str());
      } else {
        std::vector<char> link(name.size() + 1);
        node->BuildFullLink(link.data(), link.size());
        ok = WriteFormat("<div class='caption'><a name='%s'>%s</a></div>", Esc(link.data()).c_str(),
                         Esc(name).c_str());
      }
      return ok && WriteString(kTableOpen) &&
             WriteString("<tr><th>Name</th><th width='80px'>Files</th><th "
                         "width='80px'>Size</th><th width='80px'>Size (%)</th><th "
                         "width='104px'></th></tr>") &&
             WriteString(kEmptyRow);
    }
    case kText:
      return WriteString("") && WriteString(kRule) && WriteString("") &&
             WriteString(KEL_TextName(shown)) && WriteString("");
    case kCsv: return WriteString("") && WriteString(Esc(shown)) && WriteString("");
  }
  return 0;
}

// `whole` is the space of the folder whose section is being written, so percentages are relative
// to that folder and not to the report. CSV carries the size as a plain byte count, while HTML and
// text show it formatted.
int KEL_SizeExporter::WriteRow(const tagKEL_SIZE_LIST_ITEM* item, uint32_t depth,
                               uint32_t files, uint64_t space, uint64_t whole) {
  const double percent = Share(space, whole);
  const std::string percentText = KEL_FormatPercentString(percent);
  switch (m_format) {
    case kHtml: {
      // Shortened first and escaped second: cutting escaped text could split a character entity.
      const std::string name = Esc(KEL_BuildShortName(item->name, 42));
      std::string cell;
      if (!item->subtree) {
        // A file never has a section of its own, so its name is plain.
        cell = "<tr><td>" + name + "</td>";
      } else if (depth + 1 >= m_levels) {
        // The subfolder lies below the last exported level, so there is no section to link to.
        // With one level, a row at depth 0 already gets this form, as WriteTree returns at once
        // for depth 1.
        cell = "<tr><td style='color: #404040;'><b>" + name + "</b></td>";
      } else {
        const std::string link = item->subtree->FullName();
        std::vector<char> text(link.size() + 1);
        item->subtree->BuildFullLink(text.data(), text.size());
        cell = "<tr><td><a href='#" + Esc(text.data()) + "'><b>" + name + "</b></a></td>";
      }
      return WriteFormat("%s<td>%lu</td><td>%s</td><td>%s</td><td>%s</td></tr>", cell.c_str(),
                         static_cast<unsigned long>(files), KEL_FormatSizeString(space).c_str(),
                         percentText.c_str(), BarCell(percent).c_str());
    }
    case kText:
      return WriteFormat("%s%-32s %-10lu%-18s%s", item->subtree ? "D " : "F ",
                         KEL_TextName(item->name).c_str(),
                         static_cast<unsigned long>(files), KEL_FormatSizeString(space).c_str(),
                         percentText.c_str());
    case kCsv:
      return WriteFormat("%s,%s,%lu,%llu,%s", item->subtree ? "D" : "F",
                         Esc(item->name).c_str(), static_cast<unsigned long>(files),
                         static_cast<unsigned long long>(space), percentText.c_str());
  }
  return 0;
}

int KEL_SizeExporter::WriteTree(KEL_SizeTree* node, uint32_t depth, int first) {
  // Ends the recursion without an error. With zero levels not even the category part is written,
  // only the summary.
  if (depth >= m_levels) return 1;
  // `first` is 1 only in the call from WriteContent, so the category part appears once, ahead of
  // the first folder section.
  if (first) WriteCategoryPart();
  if (!WriteHeading(node, depth)) return 0;
  // Sorting has to precede the row loop, because the limit on items per level keeps whatever comes
  // first in the list.
  if (!node->SortItemsBySize(m_filter ? 1 : 0)) return 0;
  const uint64_t whole = m_filter ? node->GetFilterSpace() : node->GetTotalSpace();
  uint32_t counted = 0;
  for (auto* it = node->GetItemList()->first; it && counted < m_perLevel; it = it->next) {
    uint32_t files = 0;
    uint64_t space = 0;
    Values(it, &files, &space);
    if (files != 0) {
      if (!WriteRow(it, depth, files, space, whole)) return 0;
      // With a limit of 3 and items holding 0, 2, 0 and 5 files, CSV writes both rows with files,
      // while HTML and text stop after the third item and write one.
      if (m_format == kCsv) ++counted;
    }
    if (m_format != kCsv) ++counted;
    ++m_visited;
    SetProgress(m_visited, m_totalItems);
    // A stopped document is thrown away: no need to write the rest.
    if (IsStopRequested()) return 0;
  }
  if (m_format == kHtml && !(WriteString(kEmptyRow) && WriteString("</table>"))) return 0;
  // A second pass, so that a folder's table is complete before the sections of its subfolders
  // begin. It has no limit on items, and each child sorts only its own list, so this order is not
  // disturbed.
  for (auto* it = node->GetItemList()->first; it; it = it->next) {
    if (!it->subtree) continue;
    uint32_t files = 0;
    uint64_t space = 0;
    Values(it, &files, &space);
    if (files != 0 && !WriteTree(it->subtree, depth + 1, 0)) return 0;
  }
  return 1;
}
