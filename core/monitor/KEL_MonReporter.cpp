/*
 * Turns a monitor's change report into an HTML, text or CSV document, or passes it to its native
 * file or database form. KEL_MonReporter supplies the two jobs: RunDatabase saves or loads, while
 * WriteDocument saves the native form or creates a KEL_MonExporter for the other formats. The
 * exporter writes summary, categories and changes in that order, and a section returning 0 keeps
 * the later ones from running. Sections read the shared report under its lock, keep their own
 * copies, and format and write after releasing it.
 */
#include "core/monitor/KEL_MonReporter.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/config/libquor.h"
#include "core/report/KEL_ReportStyle.h"
#include "core/report/KEL_ReportSummary.h"
#include "core/base/KEL_StringList.h"
#include "core/base/KEL_ProcessState.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

// The list types leave out the native form because WriteDocument saves that form to a path and
// does not look at the list.
constexpr KEL_ReportThreadTexts kTexts = {
    .name = "KEL_MonReporter",
    .threadError = "Cannot start process thread",
    .listThreadError = "Cannot start update thread",
    .fileTypes = KEL_ReportTypes({KEL_MON_EXPORT_HTML, KEL_MON_EXPORT_TEXT, KEL_MON_EXPORT_CSV,
                                  KEL_MON_EXPORT_NATIVE}),
    .listTypes = KEL_ReportTypes({KEL_MON_EXPORT_HTML, KEL_MON_EXPORT_TEXT, KEL_MON_EXPORT_CSV}),
};

}  // namespace

// --- reporter ----------------------------------------------------------------

KEL_MonReporter::KEL_MonReporter() : KEL_CategoryReporterOf(kTexts) {}

// The thread has to end here, not in a base destructor: by then this class's members would be gone
// and its overrides could no longer be reached by a running job.
KEL_MonReporter::~KEL_MonReporter() { EndThread(); }

int KEL_MonReporter::RunDatabase(KEL_SqlManager* manager, uint32_t mode, uint32_t reportId) {
  // The lock spans the whole save or load, so the report cannot change halfway through. The
  // reporter passes itself along as the progress interface, through which the report can ask for
  // the limit, the file mode and a stop. An unknown mode returns 0.
  KEL_MonReportLock lock(m_report);
  switch (mode) {
    case KEL_MON_DB_SAVE: return m_report->Save(manager, this);
    case KEL_MON_DB_LOAD: return m_report->Load(manager, this, reportId);
    default: return 0;
  }
}

int KEL_MonReporter::WriteDocument(uint32_t type, const char* path) {
  // The native form must be handled before the cast below, since value 3 has no counterpart in
  // KEL_MonExporter::Format.
  if (type == KEL_MON_EXPORT_NATIVE) {
    KEL_MonReportLock lock(m_report);
    return m_report->Save(path, this);
  }
  // The cast relies on both enums using the same numbers: 0 for HTML, 1 for text, 2 for CSV.
  // Change them together. When a list is set it takes precedence and the path is ignored.
  KEL_MonExporter exporter(this, static_cast<KEL_MonExporter::Format>(type));
  return GetList() ? exporter.Export(m_report, GetList()) : exporter.Export(m_report, path);
}

// --- exporters ---------------------------------------------------------------

namespace {

// The change table's own padding, and a coloured box per kind of change.
const char* const kStyleTail[] = {
    "table.changes th { padding: 10px 0px 10px 12px; color: #202020; background: #f0f0f0; "
    "text-align: left;}",
    "table.changes td { padding: 2px 0px 2px 12px; color: #000000; text-align: left; }",
    "td.c0 div { background: #A0FFA0; border: 1px solid #20A020; width: 12px; height: 12px; }",
    "td.c1 div { background: #FFB0B0; border: 1px solid #B05050; width: 12px; height: 12px; }",
    "td.c2 div { background: #FFFFA0; border: 1px solid #B08040; width: 12px; height: 12px; }",
    "td.c3 div { background: #C0E0F0; border: 1px solid #6080A0; width: 12px; height: 12px; }",
    "td.c4 div { background: #C0E0F0; border: 1px solid #6080A0; width: 12px; height: 12px; }",
};
constexpr const char* kRule =
    "--------------------------------------------------------------------------------"
    "----------";
constexpr const char* kEmptyRow = "<tr><td></td></tr>";

// What a change row needs, copied out of the report under its lock.
struct ChangeRow {
  // Also becomes the number in the HTML cell class, so kind 2 takes its box colour from "td.c2
  // div".
  uint32_t kind;
  // May be KEL_MON_UNKNOWN_SIZE, which is printed as "---" and not formatted as a number.
  uint64_t size;
  std::string owner;  // empty: none
  std::string path;
  tagKEL_DATE date;
  tagKEL_TIME time;
};

}  // namespace

KEL_MonExporter::KEL_MonExporter(KEL_MonReporter* reporter, Format format)
    : KEL_ReportExporter(reporter, KEL_EXPORT_GZIP | KEL_EXPORT_STRING_LIST),
      m_reporter(reporter),
      m_format(format) {
  // Each optional column widens the change table by 100 pixels, so showing both size and owner
  // gives 980 + 100 + 100 = 1180. The options are read once here, so they must be set before the
  // exporter is made.
  m_pageWidth = 980;
  if (m_reporter->GetShowFileSize()) m_pageWidth += 100;
  if (m_reporter->GetShowUserName()) m_pageWidth += 100;
}

int KEL_MonExporter::Export(KEL_MonReport* report, const char* path) {
  // The report is stored before the export starts because the section writers read it from the
  // member. A null report yields 0 without starting any output.
  m_report = report;
  return report ? ExportToFile(path) : 0;
}

int KEL_MonExporter::Export(KEL_MonReport* report, KEL_StringList* list) {
  m_report = report;
  return report ? ExportToList(list) : 0;
}

int KEL_MonExporter::WriteHeader() {
  // Text and CSV have no head, and 1 lets their export carry on.
  if (m_format != kHtml) return 1;
  std::vector<std::string> styles = KEL_ReportStyleSheet({.bodyFontSize = "12px"});
  // This rule is built at run time because its width depends on the optional columns. The category
  // table shares the class, but its inline 800px width overrides this one.
  styles.push_back("table.changes { width: " + std::to_string(m_pageWidth) +
                   "px; border: 1px solid #c0c0c0; background: #ffffff; margin-bottom: 10px;}");
  styles.insert(styles.end(), std::begin(kStyleTail), std::end(kStyleTail));
  styles.emplace_back(KEL_STYLE_BAR);
  styles.emplace_back(KEL_STYLE_SELECTED_ROW);
  return WriteHtmlHead("Quorix Disk Monitoring Report", styles);
}

int KEL_MonExporter::WriteFooter() { return m_format == kHtml ? WriteHtmlEnd() : 1; }

int KEL_MonExporter::WriteContent() {
  return WriteSummary() && WriteCategorySection() && WriteChangeSection();
}

int KEL_MonExporter::WriteSummary() {
  KEL_ReportSummary summary;
  std::string title;
  {
    KEL_MonReportLock lock(m_report);
    title = m_report->GetReportTitle();
    // Title and summary are taken under one lock so they describe the same state of the report.
    // The output itself happens after the lock is released.
    summary = KEL_ReportSummary::Of(m_report->GetResults());
  }
  KEL_SummaryLayout layout = KEL_SummaryFilter(m_reporter->IsFilterActive());
  layout.csvDates = 0;
  return summary.Write(this, static_cast<KEL_SummaryForm>(m_format), title, layout);
}

int KEL_MonExporter::WriteCategorySection() {
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* table = m_reporter->GetCategories();
  // Without a category table the section is simply left out, which counts as success.
  if (!table) return 1;
  // The classifier counts into its table under the report's lock: copy
  // the records under it, then sort and write the copies.
  std::vector<tagKEL_CLS_CATEGORY> copies;
  // Copying a record copies only its name pointer, so the text is kept separately here, at the
  // same index as its record in copies.
  std::vector<std::string> names;
  std::vector<tagKEL_CLS_CATEGORY*> all;
  try {
    KEL_MonReportLock lock(m_report);
    for (uint32_t b = 0; b < KEL_NAME_HASH_BUCKETS; ++b) {
      const KEL_List<tagKEL_CLS_CATEGORY*>* bucket = table->GetBucket(b);
      for (auto* node = bucket ? bucket->GetHead() : nullptr; node; node = node->GetNext()) {
        if (!node->GetItem()) continue;
        copies.push_back(*node->GetItem());
        names.emplace_back(node->GetItem()->name ? node->GetItem()->name : "");
      }
    }
    // Pointers are set in a second pass, once both vectors have stopped growing. Taken during the
    // first pass, they could dangle after a reallocation, which moves the records and also any
    // short text stored inside the string objects.
    for (size_t i = 0; i < copies.size(); ++i) {
      copies[i].name = names[i].data();
      // The sample path's text is not copied, so the pointer is cleared to keep it from being
      // followed after the lock is gone.
      copies[i].samplePath = nullptr;
      all.push_back(&copies[i]);
    }
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc category list");
    return 0;
  }
  if (all.empty()) return 1;
  // Only the pointers are reordered; the records stay in place, so each still matches its name
  // text.
  std::qsort(all.data(), all.size(), sizeof(tagKEL_CLS_CATEGORY*), KEL_ClsCompareCategoryFiles);
  KEL_List<tagKEL_CLS_CATEGORY*> chosen;
  char caption[256] = "";
  if (!m_reporter->FillExpCats(all.data(), static_cast<uint32_t>(all.size()), &chosen, caption,
                               sizeof caption)) {
    return 0;
  }
  const uint32_t whole = m_reporter->GetCatFiles();
  int ok = 1;
  switch (m_format) {
    case kHtml:
      ok = WriteFormat("<div class='caption'>%s</div>", caption) &&
           WriteString("<table style='width: 800px;' class='changes' border=0 margin=0 "
                       "padding=0 cellpadding=0 cellspacing=0>") &&
           WriteString("<tr><th>Category</th><th width='80px'>Space</th><th "
                       "width='80px'>Files</th><th width='80px'>Files (%)</th><th "
                       "width='104px'></th></tr>") &&
           WriteString(kEmptyRow);
      break;
    case kText:
      ok = WriteString("") && WriteString(kRule) && WriteString("") && WriteString(caption) &&
           WriteString("");
      break;
    case kCsv: ok = WriteString("") && WriteString(caption) && WriteString(""); break;
  }
  for (auto* node = chosen.GetHead(); ok && node; node = node->GetNext()) {
    const tagKEL_CLS_CATEGORY* cat = node->GetItem();
    const std::string name = cat->name ? cat->name : "";
    // Either count being zero gives 0.0 and avoids the division. For example, 25 files of 200 give
    // 100.0 * 25 / 200 = 12.5, and the HTML bar below is then 12 pixels wide because the cast
    // drops the fraction.
    const double percent = (cat->count && whole) ? 100.0 * cat->count / whole : 0.0;
    const std::string size = KEL_FormatSizeString(cat->space);
    char files[64];
    std::snprintf(files, sizeof files, "%ld File%s", static_cast<long>(cat->count),
                  cat->count > 1 ? "s" : "");
    const std::string percentText = KEL_FormatPercentString(percent);
    const char* mark = cat->selected ? "* " : "  ";
    switch (m_format) {
      case kHtml:
        // The name is shortened before it is escaped; the other way round, the cut could fall
        // inside an HTML entity. The percentage doubles as the bar's pixel width, so a full 100
        // fits the 104px column.
        ok = WriteFormat("<tr%s><td>%s</td><td>%s</td><td>%s</td><td>%s</td><td><div "
                         "class='bar' style='width: %ldpx;'></div></td></tr>",
                         cat->selected ? " class='selected'" : "",
                         KEL_HtmlEscape(KEL_BuildShortName(name, 40)).c_str(), size.c_str(), files,
                         percentText.c_str(), static_cast<long>(percent));
        break;
      case kText:
        ok = WriteFormat("%s%-44s %-18s %-14s %s", mark, name.c_str(), size.c_str(), files,
                         percentText.c_str());
        break;
      case kCsv:
        // The selection mark is joined to the name before KEL_CsvField, so both end up in one
        // field.
        ok = WriteFormat("%s,%s,%s,%s", KEL_CsvField(mark + name).c_str(), size.c_str(),
                         files, percentText.c_str());
        break;
    }
  }
  if (ok && m_format == kHtml) ok = WriteString(kEmptyRow) && WriteString("</table>");
  return ok;
}

int KEL_MonExporter::WriteChangeSection() {
  const bool filter = m_reporter->IsFilterActive() != 0;
  const uint32_t limit = m_reporter->GetMaxChange();
  std::vector<ChangeRow> rows;
  uint32_t count = 0;
  {
    // One batch under the report's lock: pick the newest qualifying changes
    // and copy what the rows show.
    KEL_MonReportLock lock(m_report);
    count = m_report->GetChangeCount();
    const uint32_t n = filter ? m_reporter->GetFilteredChanges() : count;
    // The smaller number wins: 300 filtered changes with a limit of 100 give 100 rows, and 40 give
    // 40. With a filter, the count comes from the option set by the caller, not from the list.
    const uint32_t want = n < limit ? n : limit;
    KEL_QuorPathHash* paths = m_report->GetPathHash();
    // Starting at the last change and following the older links makes the limit keep the newest
    // entries. Unmarked changes are skipped without using up the limit.
    for (const tagKEL_MONITOR_CHANGE* c = m_report->GetChangeList()->last;
         c && rows.size() < want; c = c->older) {
      if (filter && !c->filterMark) continue;
      // A stopped document is thrown away: no need to gather the rest.
      if (IsStopRequested()) return 0;
      // The folder is looked up and joined while the lock is held, and the row owns the resulting
      // text. A missing folder or name counts as empty, so an unknown folder gives "/name".
      const char* dir = paths->GetPath(c->dirId);
      ChangeRow row{c->kind, c->size, c->owner ? c->owner : "",
                    std::string(dir ? dir : "") + "/" + (c->name ? c->name : ""), c->date,
                    c->time};
      rows.push_back(std::move(row));
    }
  }
  char caption[128];
  // With a limit of 10000 and 12500 changes the caption reads "Last 10000 File System Changes";
  // with exactly 10000 it drops "Last".
  if (limit < count) {
    std::snprintf(caption, sizeof caption, "Last %ld File System Changes",
                  static_cast<long>(limit));
  } else {
    std::snprintf(caption, sizeof caption, "%ld File System Changes", static_cast<long>(count));
  }
  const bool showSize = m_reporter->GetShowFileSize() != 0;
  const bool showOwner = m_reporter->GetShowUserName() != 0;
  switch (m_format) {
    case kCsv:
      if (!WriteString("") || !WriteFormat("%s:", caption) || !WriteString("")) return 0;
      break;
    case kText:
      if (!WriteString("") || !WriteString(kRule) || !WriteString("") ||
          !WriteFormat("%s:", caption) || !WriteString("")) {
        return 0;
      }
      break;
    case kHtml:
      // The optional headings depend on the same two flags as the row cells further down, and the
      // column order must match there too.
      if (!WriteFormat("<div class='caption'>%s</div>", caption) ||
          !WriteString("<table class='changes' border=0 margin=0 padding=0 cellpadding=0 "
                       "cellspacing=0>") ||
          !WriteString("<tr><th width='14px' style='padding-right: 0px;'></th><th "
                       "width='80px'>Date</th><th width='72px'>Time</th><th "
                       "width='80px'>Operation</th>") ||
          (showSize && !WriteString("<th>Size</th>")) ||
          (showOwner && !WriteString("<th>Owner</th>")) || !WriteString("<th>Name</th></tr>") ||
          !WriteString(kEmptyRow)) {
        return 0;
      }
      break;
  }
  const size_t total = rows.size();
  size_t written = 0;
  // Oldest first: the rows were collected newest first.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const ChangeRow& row = *it;
    char date[64] = "";
    char time[64] = "";
    KEL_QuorBuildDateString(&row.date, date, sizeof date);
    KEL_QuorBuildTimeString(&row.time, time, sizeof time);
    const char* word = KEL_MonReport::GetChangeDescription(row.kind);
    const std::string size =
        row.size == KEL_MON_UNKNOWN_SIZE ? std::string("---") : KEL_FormatSizeString(row.size);
    const std::string owner = row.owner.empty() ? std::string("---") : row.owner;
    std::string line;
    char head[256];
    switch (m_format) {
      case kCsv:
        // The fixed buffer takes only the short leading columns; the path, which can be long, is
        // appended to the string instead.
        std::snprintf(head, sizeof head, "%s,%s,%s,", date, time, word);
        line = head;
        if (showSize) line += size + ",";
        // The "---" of an unknown owner is the report's own mark, not a name.
        if (showOwner) line += (row.owner.empty() ? owner : KEL_CsvField(owner)) + ",";
        line += KEL_CsvField(row.path);
        break;
      case kText:
        std::snprintf(head, sizeof head, "%s %s %-12s", date, time, word);
        line = head;
        if (showSize) {
          std::snprintf(head, sizeof head, "%-12s", size.c_str());
          line += head;
        }
        if (showOwner) {
          // The width is a minimum: a short owner is padded to 16 characters, while a longer one
          // pushes the path to the right.
          std::snprintf(head, sizeof head, "%-16s", owner.c_str());
          line += head;
        }
        // A line break in a name must not start a line of its own.
        line += KEL_TextName(row.path);
        break;
      case kHtml:
        std::snprintf(head, sizeof head,
                      "<tr><td class='c%ld'><div></div></td><td>%s</td><td>%s</td><td>%s</td>",
                      static_cast<long>(row.kind), date, time, word);
        line = head;
        if (showSize) line += "<td>" + size + "</td>";
        if (showOwner) line += "<td>" + KEL_HtmlEscape(owner) + "</td>";
        // Here too the shortening, to 92, comes before the escaping.
        line += "<td>" + KEL_HtmlEscape(KEL_BuildShortName(row.path, 92)) + "</td></tr>";
        break;
    }
    if (!WriteString(line)) return 0;
    SetProgress(++written, total);
    // A stop during writing leaves the loop but not the method, so an HTML table still gets its
    // closing tag and the section returns 1. A stop while gathering rows returns 0 instead.
    if (IsStopRequested()) break;
  }
  if (m_format == kHtml) return WriteString(kEmptyRow) && WriteString("</table>");
  return 1;
}
