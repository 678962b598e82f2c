/*
 * Writes the results of a search report as text, CSV, HTML or a bare list of paths, into a file or
 * a string list, and reads such a path list back. Both exports store the report before they start
 * the base class's export, since the header, summary and rows are all taken from that stored
 * pointer. The format chosen at construction decides which parts appear: HTML has a head and an
 * end, and the bare list has rows alone. Rows are written in the report's index order, with
 * progress and a stop check after each.
 */
#include "core/search/KEL_SearchExporter.h"

#include <utility>
#include <vector>

#include "core/config/libquor.h"
#include "core/report/KEL_ReportStyle.h"
#include "core/report/KEL_ReportSummary.h"
#include "core/search/KEL_SearchReport.h"
#include "core/search/KEL_SearchReporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

constexpr const char* kEmptyRow = "<tr><td></td></tr>";
// Longest path shown in an HTML row.
constexpr size_t kHtmlPathChars = 90;

// Puts one slash at the join: "/data" and "a.txt" give "/data/a.txt", while "/" gives "/a.txt". A
// null or empty directory also yields a leading slash.
std::string JoinPath(const char* dir, const char* name) {
  std::string path = dir ? dir : "";
  if (path.empty() || path.back() != '/') path += '/';
  return path + (name ? name : "");
}

}  // namespace

KEL_SearchExporter::KEL_SearchExporter(KEL_SearchReporter* reporter, Format format)
    : KEL_ReportExporter(reporter, KEL_EXPORT_GZIP | KEL_EXPORT_STRING_LIST),
      m_reporter(reporter),
      m_format(format) {}

int KEL_SearchExporter::Export(KEL_SearchReport* report, const char* path) {
  m_report = report;
  return report ? ExportToFile(path) : 0;
}

int KEL_SearchExporter::Export(KEL_SearchReport* report, KEL_StringList* list) {
  m_report = report;
  return report ? ExportToList(list) : 0;
}

int KEL_SearchExporter::WriteHeader() {
  if (m_format != kHtml) return 1;
  return WriteHtmlHead(m_report->GetReportTitle(),
                       KEL_ReportStyleSheet({.listing = "results", .listingWidth = 1000}));
}

int KEL_SearchExporter::WriteFooter() { return m_format == kHtml ? WriteHtmlEnd() : 1; }

// The bare list gets no summary, because ReadResultList takes each line as a path.
int KEL_SearchExporter::WriteContent() {
  if (m_format != kList && !WriteSummary()) return 0;
  return WriteResults();
}

int KEL_SearchExporter::WriteSummary() {
  if (m_format == kList) return 1;
  // Only the HTML summary tells whether the file filter was on.
  const KEL_SummaryLayout layout =
      m_format == kHtml ? KEL_SummaryFilterActive(m_reporter->IsFilterActive()) : KEL_SummaryLayout{};
  // The cast needs Format and KEL_SummaryForm to keep the same numeric values for text, CSV and
  // HTML.
  return KEL_ReportSummary::Of(m_report->GetResults())
      .Write(this, static_cast<KEL_SummaryForm>(m_format), m_report->GetReportTitle(), layout);
}

int KEL_SearchExporter::WriteResults() {
  switch (m_format) {
    case kText:
    case kCsv:
      if (!WriteString("") || !WriteString("Results:") || !WriteString("")) return 0;
      break;
    case kHtml:
      if (!WriteString("<div class='caption'>Search Results</div>") ||
          !WriteString("<table class='results' border=0 margin=0 padding=0 cellpadding=0 "
                       "cellspacing=0>") ||
          !WriteString("<tr><th width='100px'>File Size</th><th width='168px'>Last "
                       "Modified</th><th>File Name</th></tr>") ||
          !WriteString(kEmptyRow)) {
        return 0;
      }
      break;
    case kList: break;
  }
  KEL_QuorPathHash* paths = m_report->GetPathHash();
  const uint32_t count = m_report->GetResultCount();
  for (uint32_t i = 0; i < count; ++i) {
    tagKEL_FILE_FIND_RESULT r{};
    if (!m_report->GetResult(i, &r)) return 0;
    // A removed result keeps its index, so progress counts slots and not written rows: with the
    // third of ten removed, it goes from 2 to 4 of 10.
    if (!r.name) continue;  // removed from a result window
    const std::string path = JoinPath(paths->GetPath(r.dirId), r.name);
    int ok = 0;
    if (m_format == kList) {
      // One line per path: a name holding a line break (or a "\") is
      // written in the line store's escaped form, which ReadResultList
      // takes back exactly.
      ok = WriteString(KEL_StringStor::EscapeName(path.data(), path.size()));
    } else {
      char size[64] = "";
      char date[64] = "";
      char time[64] = "";
      KEL_FormatSize(r.size, size, sizeof size);
      const tagKEL_DATE day{r.modified.year, r.modified.month, r.modified.day, 0};
      const tagKEL_TIME clock{r.modified.hour, r.modified.minute, r.modified.second};
      KEL_QuorBuildDateString(&day, date, sizeof date);
      KEL_QuorBuildTimeString(&clock, time, sizeof time);
      switch (m_format) {
        case kText:
          ok = WriteFormat("%-16s %-16s %-16s %s", size, date, time, KEL_TextName(path).c_str());
          break;
        case kCsv:
          ok = WriteFormat("%s,%s,%s,%s", size, date, time, KEL_CsvField(path).c_str());
          break;
        case kHtml:
          // The path is shortened before it is escaped; the other way round, the cut could split
          // an entity such as &amp; and the limit would count markup.
          ok = WriteFormat("<tr><td>%s</td><td>%s %s</td><td>%s</td></tr>", size, date, time,
                           KEL_HtmlEscape(KEL_BuildShortName(path, kHtmlPathChars)).c_str());
          break;
        case kList: break;
      }
    }
    if (!ok) return 0;
    SetProgress(i + 1, count);
    // A stop is honoured only after a whole row, and the code below still closes the HTML table
    // and returns success, whereas a failed write returns 0 at once.
    if (IsStopRequested()) break;
  }
  if (m_format == kHtml) return WriteString(kEmptyRow) && WriteString("</table>");
  return 1;
}

// The vector is cleared first and filled as lines are read, so after a 0 it may hold only part of
// the list.
int KEL_SearchExporter::ReadResultList(const char* path, std::vector<std::string>* paths) {
  if (!path || !paths) return 0;
  paths->clear();
  KEL_StringStor store;
  if (!store.Open(path)) return 0;
  std::string line;
  while (store.GetNextString(&line)) {
    std::string name;
    if (!KEL_StringStor::UnescapeName(line.data(), line.size(), &name)) return 0;
    paths->push_back(std::move(name));
  }
  // A read error or an over-long line stops the loop before the end.
  return store.IsEof();
}
