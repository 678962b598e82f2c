/*
 * Turns a classification report into an HTML, text or CSV document; the section writers are shared
 * by the three formats and switch on m_format only where the markup differs. Export stores the
 * report and the reporter's options in members, then ExportToFile runs the header, content and
 * footer overrides. The recursive group sections list subgroups and classes and also collect each
 * listed class in m_details; the file section reads that list, so it has to come last. A 0 from a
 * writer is passed up to fail the export, while a stop request only breaks the current loop, so
 * open tables are still closed.
 */
#include "core/classify/KEL_ClsExporter.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>
#include <vector>

#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsReporter.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/classify/KEL_ExportCats.h"
#include "core/classify/libcls.h"
#include "core/report/KEL_ReportStyle.h"
#include "core/report/KEL_ReportSummary.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

const std::string kRule(90, '-');

constexpr const char* kTableOpen =
    "<table class='group' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>";
constexpr const char* kEmptyRow = "<tr><td></td></tr>";

std::string FilesText(uint32_t count) {
  char text[64];
  std::snprintf(text, sizeof text, "%ld File%s", static_cast<long>(count), count > 1 ? "s" : "");
  return text;
}

// Either value being 0 gives 0.0, which also keeps an empty total from being a divisor. A part of
// 25 in a whole of 200 gives 12.5.
double Percent(uint64_t part, uint64_t whole) {
  return part && whole ? static_cast<double>(part) / static_cast<double>(whole) * 100.0 : 0.0;
}

// One pixel stands for one percent, with the fraction cut off: 37.9 becomes 37px. The clamp holds
// the bar to 100px, which fits the 104px column that the table headers reserve for it.
std::string Bar(double percent) {
  long width = static_cast<long>(percent);
  width = std::clamp(width, 0L, 100L);
  char text[96];
  std::snprintf(text, sizeof text, "<div class='bar' style='width: %ldpx;'></div>", width);
  return text;
}

// Tells whether a group section would have any row to offer. The link tests and WriteGroupSection
// both use it, so a name is not linked to a section that is then left out.
bool HasContent(const KEL_ClsResultsGroup* group) {
  return group->GetGroupCount() > 0 || group->GetClassCount() > 0;
}

}  // namespace

KEL_ClsExporter::KEL_ClsExporter(KEL_ClsReporter* reporter, Format format)
    : KEL_ReportExporter(reporter, KEL_EXPORT_GZIP), m_cls(reporter), m_format(format) {}

KEL_ClsExporter::~KEL_ClsExporter() = default;

// The writers use m_report without checking it, so it must be set before ExportToFile runs. The
// class list is emptied on success and failure alike, because it holds pointers into the report's
// results and must not outlast this call.
int KEL_ClsExporter::Export(KEL_ClsReport* report, const char* path) {
  if (!report || !path) return 0;
  m_report = report;
  m_filter = m_cls ? m_cls->IsFilterActive() : 0;
  m_levels = m_cls ? m_cls->GetExportLevels() : KEL_CLS_UNLIMITED;
  m_filesPerClass = m_cls ? m_cls->GetFilesPerClass() : KEL_CLS_UNLIMITED;
  const int ok = ExportToFile(path);
  m_details.RemoveAll();
  return ok;
}

// Classes left from an earlier pass would be listed again by the file section, so the collected
// list starts empty.
void KEL_ClsExporter::ResetContent() {
  m_details.RemoveAll();
  m_detailSpace = 0;
}

// Names are kept raw until they are written and must pass through here once only; a second pass
// would escape the escapes themselves. Text output returns the name unchanged.
std::string KEL_ClsExporter::Esc(const std::string& text) const {
  switch (m_format) {
    case kHtml: return KEL_HtmlEscape(text);
    case kCsv: return KEL_CsvField(text);
    default: return text;
  }
}

// Together with Space, this makes the filter apply throughout: with a filter active, counts,
// shares and the tests that skip empty groups and classes use the filtered totals. An item whose
// files all fail the filter therefore counts as 0 and gets no row.
uint32_t KEL_ClsExporter::Files(const KEL_ClsResultTotals& totals) const {
  return m_filter ? totals.GetFilterFiles() : totals.GetFileCount();
}

uint64_t KEL_ClsExporter::Space(const KEL_ClsResultTotals& totals) const {
  return m_filter ? totals.GetFilterSpace() : totals.GetTotalSize();
}

int KEL_ClsExporter::WriteHeader() {
  if (m_format != kHtml) return 1;
  return WriteHtmlHead(m_report->GetReportTitle(),
                       KEL_ReportStyleSheet({.cellFontRules = 0, .listing = "group"},
                                            {KEL_STYLE_SELECTED_ROW, KEL_STYLE_BAR}));
}

int KEL_ClsExporter::WriteFooter() { return m_format == kHtml ? WriteHtmlEnd() : 1; }

int KEL_ClsExporter::WriteContent() {
  if (!WriteSummary()) return 0;
  KEL_ClsResultsGroup* group = m_report->GetExportGroup();
  if (group) {
    // With a single export group the category section goes into HTML and CSV but not into text.
    // The tree section writes it for the three formats.
    if (!WriteGroupSection(group, 0, m_format != kText)) return 0;
  } else if (!WriteTreeSection()) {
    return 0;
  }
  return WriteFileSection();
}

int KEL_ClsExporter::WriteSummary() {
  // The format is passed on by its number, so KEL_SummaryForm has to keep the same values for
  // HTML, text and CSV as Format does.
  return KEL_ReportSummary::Of(m_report->GetResults())
      .Write(this, static_cast<KEL_SummaryForm>(m_format), m_report->GetReportTitle(),
             KEL_SummaryFilterActive(m_filter));
}

// Writes the text as given, so callers escape it first.
int KEL_ClsExporter::WriteCaption(const std::string& text) {
  switch (m_format) {
    case kHtml: return WriteFormat("<div class='caption'>%s</div>", text.c_str());
    case kText:
      return WriteString("") && WriteString(kRule) && WriteString("") &&
             WriteFormat("%s:", text.c_str()) && WriteString("");
    case kCsv:
      return WriteString("") && WriteString("") && WriteFormat("%s:", text.c_str()) &&
             WriteString("");
  }
  return 0;
}

int KEL_ClsExporter::WriteTableOpen() {
  if (m_format != kHtml) return 1;
  return WriteString(kTableOpen) &&
         WriteString("<tr><th>Name</th><th width='80px'>Files</th><th width='80px'>Space</"
                     "th><th width='80px'>Space (%)</th><th width='104px'></th></tr>") &&
         WriteString(kEmptyRow);
}

int KEL_ClsExporter::WriteTableClose() {
  if (m_format != kHtml) return 1;
  return WriteString(kEmptyRow) && WriteString("</table>");
}

// Takes the name and link raw and escapes them here. The share is taken of the whole passed in,
// which is the total of the enclosing group or module, so each table is measured against its own
// parent. Text columns are padded, not cut: a name over 44 characters pushes the rest of its line
// to the right.
int KEL_ClsExporter::WriteRow(const std::string& name, const std::string& link, uint32_t files,
                              uint64_t space, uint64_t whole) {
  const double percent = Percent(space, whole);
  const std::string filesText = FilesText(files);
  const std::string size = KEL_FormatSizeString(space);
  const std::string percentText = KEL_FormatPercentString(percent);
  switch (m_format) {
    case kHtml: {
      // The link must come out equal to the anchor name written by WriteGroupSection or
      // WriteClassBlock, so both ends are built from the same path or class name and escaped
      // alike.
      const std::string cell = link.empty() ? "<td>" + Esc(name) + "</td>"
                                            : "<td><a href='#" + Esc(link) + "'>" + Esc(name) +
                                                  "</a></td>";
      return WriteFormat("<tr>%s<td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>", cell.c_str(),
                         filesText.c_str(), size.c_str(), percentText.c_str(),
                         Bar(percent).c_str());
    }
    case kText:
      return WriteFormat("%-44s - %-18s %-14s %s", name.c_str(), filesText.c_str(), size.c_str(),
                         percentText.c_str());
    case kCsv:
      return WriteFormat("%s,%s,%s,%s", Esc(name).c_str(), filesText.c_str(), size.c_str(),
                         percentText.c_str());
  }
  return 0;
}

// Gives 0 when there is no reporter or no category table. WriteCategorySection relies on this:
// once the count is above 0 it uses m_cls and the table without further checks.
int KEL_ClsExporter::CountCategories() const {
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* table = m_cls ? m_cls->GetCategories() : nullptr;
  if (!table) return 0;
  int count = 0;
  for (uint32_t b = 0; b < KEL_NAME_HASH_BUCKETS; ++b) {
    const KEL_List<tagKEL_CLS_CATEGORY*>* bucket = table->GetBucket(b);
    if (bucket) count += static_cast<int>(bucket->GetCount());
  }
  return count;
}

void KEL_ClsExporter::WriteCategorySection() {
  const int count = CountCategories();
  if (count <= 0) return;
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* table = m_cls->GetCategories();
  std::vector<tagKEL_CLS_CATEGORY*> all;
  try {
    // Reserving for the full count means the push_back calls below need no further memory, so this
    // is the one allocation to guard.
    all.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc category list");
    return;
  }
  for (uint32_t b = 0; b < KEL_NAME_HASH_BUCKETS; ++b) {
    const KEL_List<tagKEL_CLS_CATEGORY*>* bucket = table->GetBucket(b);
    for (auto* node = bucket ? bucket->GetHead() : nullptr; node; node = node->GetNext())
      if (node->GetItem()) all.push_back(node->GetItem());
  }
  // The comparison function is handed the addresses of the array's elements, so it receives
  // pointers to category pointers.
  std::qsort(all.data(), all.size(), sizeof(tagKEL_CLS_CATEGORY*), KEL_ClsCompareCategorySpace);
  KEL_WriteCatSection(this, static_cast<KEL_SummaryForm>(m_format), m_cls->IsFilterActive(), &all,
                      m_cls->GetCatSpace(), {kTableOpen, 0, Percent, Bar});
}

// Writes the table of top-level groups first and their own sections afterwards, since a section
// opens a table of its own. With one level or none, only the table is written; no class is then
// collected, and the file section stays empty.
int KEL_ClsExporter::WriteTreeSection() {
  if (CountCategories() > 0) WriteCategorySection();
  KEL_ClsResultsModule* results = m_report->GetResultsModule();
  results->SortGroupListBySize(m_filter);
  const KEL_ClsResultsModule::GroupList* groups = results->GetGroupList();
  if (!WriteCaption(Esc(results->GetModuleName()))) return 0;
  const bool table = groups->GetCount() > 0;
  if (table && !WriteTableOpen()) return 0;
  const uint64_t whole = Space(*results);
  for (auto* node = groups->GetHead(); node; node = node->GetNext()) {
    if (IsStopRequested()) break;
    KEL_ClsResultsGroup* group = node->GetItem();
    if (!Files(*group)) continue;
    const std::string link =
        m_levels >= 2 && HasContent(group) ? group->GetFullPath() : std::string();
    if (!WriteRow(group->GetGroupName(), link, Files(*group), Space(*group), whole)) return 0;
  }
  if (table && !WriteTableClose()) return 0;
  if (m_levels <= 1) return 1;
  for (auto* node = groups->GetHead(); node; node = node->GetNext()) {
    if (IsStopRequested()) break;
    if (Files(*node->GetItem()) && !WriteGroupSection(node->GetItem(), 0, 0)) return 0;
  }
  return 1;
}

// Lists one group's subgroups and classes in a table, then calls itself for the subgroups once
// that table is closed. The depth counts from 0 and the call returns at once when it reaches
// m_levels, so classes below that depth are neither listed nor collected.
int KEL_ClsExporter::WriteGroupSection(KEL_ClsResultsGroup* group, uint32_t depth,
                                       int withCategories) {
  if (depth >= m_levels) return 1;
  // This comes before the test for an empty group, so the categories are written even if the group
  // itself has nothing to show.
  if (withCategories && CountCategories() > 0) WriteCategorySection();
  if (!Files(*group) || !HasContent(group)) return 1;
  const std::string name = group->GetGroupName();
  if (m_format == kHtml) {
    if (!WriteFormat("<div class='caption'><a name='%s'>%s</a></div>",
                     Esc(group->GetFullPath()).c_str(), Esc(name).c_str()) ||
        !WriteTableOpen())
      return 0;
  } else if (!WriteCaption(Esc(name))) {
    return 0;
  }
  const uint64_t whole = Space(*group);
  // Sorts the group's own list in place, so the recursion below visits the subgroups in the same
  // order as their rows.
  group->SortGroupListBySize(m_filter);
  for (auto* node = group->GetGroupList()->GetHead(); node; node = node->GetNext()) {
    if (IsStopRequested()) break;
    KEL_ClsResultsGroup* sub = node->GetItem();
    if (!Files(*sub)) continue;
    const std::string link =
        depth + 1 < m_levels && HasContent(sub) ? sub->GetFullPath() : std::string();
    if (!WriteRow(sub->GetGroupName(), link, Files(*sub), Space(*sub), whole)) return 0;
  }
  group->SortClassListBySize(m_filter);
  for (auto* node = group->GetClassList()->GetHead(); node; node = node->GetNext()) {
    if (IsStopRequested()) break;
    KEL_ClsResultsClass* cls = node->GetItem();
    if (!Files(*cls)) continue;
    // With 0 files per class the file section is left out, so there would be nothing to link to.
    // The "class:" prefix keeps class anchors apart from group anchors, which are plain paths.
    const std::string link =
        m_filesPerClass ? std::string("class:") + cls->GetClassNameA() : std::string();
    if (!WriteRow(cls->GetClassNameA(), link, Files(*cls), Space(*cls), whole)) return 0;
    if (!m_details.AddItem(cls)) return 0;
    m_detailSpace += Space(*cls);
  }
  if (!WriteTableClose()) return 0;
  for (auto* node = group->GetGroupList()->GetHead(); node; node = node->GetNext()) {
    if (IsStopRequested()) break;
    if (Files(*node->GetItem()) && !WriteGroupSection(node->GetItem(), depth + 1, 0)) return 0;
  }
  return 1;
}

int KEL_ClsExporter::WriteFileSection() {
  if (!m_details.GetCount() || !m_filesPerClass) return 1;
  // Classes were collected group by group; sorting here puts them in one order across the groups.
  KEL_ClsSortClassesBySize(&m_details, m_filter);
  const uint64_t total = m_details.GetCount();
  uint64_t done = 0;
  for (auto* node = m_details.GetHead(); node; node = node->GetNext()) {
    if (IsStopRequested()) break;
    KEL_ClsResultsClass* cls = node->GetItem();
    if (Files(*cls) && !WriteClassBlock(cls)) return 0;
    // Classes skipped for having no files count as done too, so the progress reaches the total.
    SetProgress(++done, total);
  }
  return 1;
}

int KEL_ClsExporter::WriteClassBlock(KEL_ClsResultsClass* cls) {
  KEL_QuorFilePool* pool = cls->GetFilePool();
  const uint32_t kept = pool ? pool->GetCount() : 0;
  // Without a filter the count is what the pool holds, not the class's own file count. With 250
  // files and a limit of 100, the caption reads "100 of 250 Files".
  const uint32_t c = m_filter ? cls->GetFilterFiles() : kept;
  const uint32_t n = std::min(c, m_filesPerClass);
  // Both tests are needed: with a filter the count comes from the class, so it can be above 0 even
  // when there is no pool.
  if (n == 0 || !pool) return 1;
  // Has to precede the walk below, which takes files from the head and stops at the limit, so the
  // order decides which files are shown.
  pool->SortFileList();
  char count[96];
  std::snprintf(count, sizeof count, "%ld of %ld File%s", static_cast<long>(n),
                static_cast<long>(c), c > 1 ? "s" : "");
  const std::string name = cls->GetClassNameA();
  int ok = 1;
  switch (m_format) {
    case kHtml:
      ok = WriteFormat("<div class='caption'><a name='class:%s'>%s - %s</a></div>",
                       Esc(name).c_str(), Esc(name).c_str(), count) &&
           WriteString(kTableOpen) &&
           WriteString("<tr><th>File</th><th width='80px'>Size</th><th width='80px'>Size "
                       "(%)</th><th width='104px'></th></tr>") &&
           WriteString(kEmptyRow);
      break;
    case kText:
      ok = WriteString("") && WriteString(kRule) &&
           WriteFormat("%s - %s", name.c_str(), count) && WriteString("");
      break;
    case kCsv:
      ok = WriteString("") && WriteFormat("%s,%s", Esc(name).c_str(), count) && WriteString("");
      break;
  }
  if (!ok) return 0;
  const uint64_t whole = Space(*cls);
  const KEL_QuorPathHash* paths = m_report->GetPathHash();
  uint32_t written = 0;
  for (auto* node = pool->GetHead(); node && written < n; node = node->GetNext()) {
    if (IsStopRequested()) break;
    const tagKEL_QUOR_FILE_EX* entry = node->GetItem();
    // Files outside the filter are passed over without counting as written, so they do not use up
    // the limit.
    if (m_filter && !entry->filterMark) continue;
    const char* dir = paths->GetPath(entry->dirId);
    if (!dir) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid path id - %ld for file - %s",
                 static_cast<long>(entry->dirId), entry->name);
      return 0;
    }
    std::string full = dir;
    // Adds the separator only where it is missing: "/" and "a" give "/a", and "/home" and "a" give
    // "/home/a".
    if (full.empty() || full.back() != '/') full += '/';
    full += entry->name;
    const double percent = Percent(entry->size, whole);
    const std::string size = KEL_FormatSizeString(entry->size);
    const std::string percentText = KEL_FormatPercentString(percent);
    switch (m_format) {
      case kHtml:
        // The path is shortened before it is escaped, so the limit of 60 applies to the path
        // itself and the cut cannot fall inside an escape sequence. Text and CSV lines are built
        // from the unshortened path.
        ok = WriteFormat("<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>",
                         Esc(KEL_BuildShortName(full, 60)).c_str(), size.c_str(),
                         percentText.c_str(), Bar(percent).c_str());
        break;
      case kText:
        ok = WriteFormat("%-16s %-16s %s", percentText.c_str(), size.c_str(),
                         KEL_TextName(full).c_str());
        break;
      case kCsv:
        ok = WriteFormat("%s,%s,%s", percentText.c_str(), size.c_str(), Esc(full).c_str());
        break;
    }
    if (!ok) return 0;
    ++written;
  }
  // Reached after a stop as well, so a listing cut short still ends its table or block.
  switch (m_format) {
    case kHtml: return WriteTableClose();
    default: return WriteString("");
  }
}
