/*
 * Writes the sets of a duplicate report as HTML, text or CSV through one class that branches on
 * its format. Export must come first: it stores the report and works out the filter, the limit and
 * the counts that the writing methods read, then hands over to the frame's ExportToFile. The
 * header, content and footer overrides produce the document, and ForEachListedSet is the one walk
 * that decides which sets appear. The write methods return 0 on failure, which ends the document,
 * except for the category section.
 */
#include "core/duplicates/KEL_DupExporter.h"

#include <cstdlib>
#include <iterator>
#include <new>
#include <vector>

#include "core/classify/KEL_ExportCats.h"
#include "core/classify/libcls.h"
#include "core/config/libquor.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupReporter.h"
#include "core/duplicates/KEL_DupSet.h"
#include "core/report/KEL_ReportStyle.h"
#include "core/report/KEL_ReportSummary.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

const std::string kRule(90, '-');

constexpr const char* kTableOpen =
    "<table class='dir' border=0 margin=0 padding=0 cellpadding=0 cellspacing=0>";
constexpr const char* kEmptyRow = "<tr><td></td></tr>";

// part x 100 / whole, cut to an integer; 0 when either is 0. Wide enough for
// any 64-bit sizes.
long Share(uint64_t part, uint64_t whole) {
  // The zero test also keeps the division from a zero whole. The product is formed in 128 bits, as
  // part x 100 passes 64 bits once part is above about 1.8e17.
  if (!part || !whole) return 0;
  return static_cast<long>(static_cast<unsigned __int128>(part) * 100 / whole);
}

// One percent becomes one pixel. The fixed text has 42 characters and a 64-bit number at most 20,
// so 96 bytes are enough.
std::string Bar(long width) {
  char text[96];
  std::snprintf(text, sizeof text, "<div class='bar' style='width: %ldpx;'></div>", width);
  return text;
}

// A category's share of the whole space, and its bar (not capped).
double CatShare(uint64_t space, uint64_t whole) {
  return space && whole ? static_cast<double>(space) * 100.0 / static_cast<double>(whole) : 0.0;
}

// The fraction is dropped: 37.9 percent gives a bar of 37 pixels.
std::string CatBar(double percent) { return Bar(static_cast<long>(percent)); }

}  // namespace

KEL_DupExporter::KEL_DupExporter(KEL_DupReporter* reporter, Format format)
    : KEL_ReportExporter(reporter, KEL_EXPORT_GZIP), m_dup(reporter), m_format(format) {}

KEL_DupExporter::~KEL_DupExporter() = default;

int KEL_DupExporter::Export(KEL_DupReport* report, const char* path) {
  if (!report || !path) return 0;
  m_report = report;
  m_filter = m_dup ? m_dup->IsFilterActive() : 0;
  m_maxSet = m_dup ? m_dup->GetMaxSet() : 1000;
  const uint32_t sets = static_cast<uint32_t>(report->GetSetList().size());
  // With the filter on, the count comes from the reporter, while the walk goes by each set's own
  // mark. The two must agree, because the captions print the count before any set is written.
  m_total = m_filter ? (m_dup ? m_dup->GetFilteredSets() : 0) : sets;
  // With a limit of 1000 and 2500 sets, 1000 are listed and the caption begins with "Top"; with 40
  // sets all 40 are listed and "Top" is left out.
  m_listed = m_maxSet < m_total ? m_maxSet : m_total;
  return ExportToFile(path);
}

// Text format gets its names back unchanged here; WriteSetsText passes them through KEL_TextName
// instead.
std::string KEL_DupExporter::Esc(const std::string& text) const {
  switch (m_format) {
    case kHtml: return KEL_HtmlEscape(text);
    case kCsv: return KEL_CsvField(text);
    default: return text;
  }
}

std::string KEL_DupExporter::FullName(const KEL_DupFile* file) const {
  const char* dir = m_report->GetPathHash()->GetPath(file->GetPathId());
  std::string name = dir ? dir : "";
  if (name.empty() || name.back() != '/') name += '/';
  return name + file->GetName();
}

// Falls back to the first file for a set that has no original yet, so the HTML caption and the "O"
// mark still have a file to show. Null only for a set without files.
const KEL_DupFile* KEL_DupExporter::Original(const KEL_DupSet* set) const {
  if (set->GetOriginalFile()) return set->GetOriginalFile();
  return set->GetFileList().empty() ? nullptr : set->GetFileList().front().get();
}

template <class Fn>
int KEL_DupExporter::ForEachListedSet(int progress, Fn write) {
  const size_t inReport = m_report->GetSetList().size();
  // Without the filter, looked goes up with each set written, so progress ends exactly at this
  // value: 1000 for a limit of 1000 and 2500 sets.
  const uint64_t whole = m_maxSet < inReport ? m_maxSet : inReport;
  uint32_t written = 0;
  uint64_t looked = 0;
  for (const auto& set : m_report->GetSetList()) {
    // The limit is tested before the next set is looked at, so the walk ends right after the last
    // listed set instead of running through the rest of the report.
    if (written >= m_listed || IsStopRequested()) break;
    ++looked;
    if (!m_filter || set->IsFiltered()) {
      // The number handed on counts only written sets, from 1: if the second of three sets is
      // filtered out, the third is number 2.
      if (!write(*set, ++written)) return 0;
    }
    if (progress) SetProgress(looked, whole);
  }
  return 1;
}

int KEL_DupExporter::WriteHeader() {
  // Text and CSV have no head, and 1 lets the export go on.
  if (m_format != kHtml) return 1;
  return WriteHtmlHead(m_report->GetReportTitle(),
                       KEL_ReportStyleSheet({.cellFontRules = 0, .listing = "dir"},
                                            {KEL_STYLE_SELECTED_ROW, KEL_STYLE_BAR}));
}

int KEL_DupExporter::WriteFooter() { return m_format == kHtml ? WriteHtmlEnd() : 1; }

int KEL_DupExporter::WriteContent() {
  if (!WriteSummary()) return 0;
  WriteCategorySection();
  return m_format == kHtml ? WriteSetsHtml() : WriteSetsText();
}

int KEL_DupExporter::WriteSummary() {
  // The format is cast straight to the summary's form, here and in the category section, so the
  // values of the two enums must stay in step.
  return KEL_ReportSummary::Of(m_report->GetResults())
      .Write(this, static_cast<KEL_SummaryForm>(m_format), m_report->GetReportTitle(),
             KEL_SummaryFilter(m_filter));
}

void KEL_DupExporter::WriteCategorySection() {
  std::vector<tagKEL_CLS_CATEGORY*> all;
  // Without a reporter, or with no categories collected, nothing is written, not even a heading.
  if (!m_dup || !KEL_CollectExpCats(m_dup->GetCategories(), &all) || all.empty()) return;
  KEL_WriteCatSection(this, static_cast<KEL_SummaryForm>(m_format), m_dup->IsFilterActive(), &all,
                      m_dup->GetCatSpace(), {kTableOpen, 0, CatShare, CatBar});
}

int KEL_DupExporter::WriteSetsText() {
  const bool text = m_format == kText;
  if (!WriteString("")) return 0;
  if (text && !(WriteString(kRule) && WriteString(""))) return 0;
  if (!WriteFormat("%s%ld Duplicate File Sets:", m_listed < m_total ? "Top " : "",
                   static_cast<long>(m_listed)))
    return 0;
  // The file index starts again at 1 in each set. A CSV set gives lines such as "Set,2,Wasted
  // Space - ..." and "File,1,/data/a". Names are given in full here, while the HTML tables shorten
  // them.
  return ForEachListedSet(1, [&](const KEL_DupSet& set, uint32_t number) {
    const std::string wasted = KEL_FormatSizeString(set.GetWastedSpace());
    const int head =
        text ? WriteFormat("Duplicate Set %5ld : Wasted Space - %s", static_cast<long>(number),
                           wasted.c_str())
             : WriteFormat("Set,%ld,Wasted Space - %s", static_cast<long>(number),
                           wasted.c_str());
    if (!WriteString("") || !head || !WriteString("")) return 0;
    long index = 0;
    for (const auto& file : set.GetFileList()) {
      const std::string name = text ? KEL_TextName(FullName(file.get())) : Esc(FullName(file.get()));
      if (!(text ? WriteFormat("%3ld : %s", ++index, name.c_str())
                 : WriteFormat("File,%ld,%s", ++index, name.c_str())))
        return 0;
    }
    return 1;
  });
}

int KEL_DupExporter::WriteSetsHtml() {
  // Besides leaving out an empty table, this guards front() below: without the filter, a listed
  // count above 0 means that the report has a first set.
  if (m_listed == 0) return 1;
  const auto& sets = m_report->GetSetList();
  // The wasted space that stands for a bar of 100 pixels. If the first set wastes 800 MB, a set
  // wasting 200 MB gets 25 pixels. Bars stay within 100 as long as no listed set wastes more than
  // this.
  const uint64_t reference =
      m_filter ? (m_dup ? m_dup->GetMaxFilteredSpace() : 0) : sets.front()->GetWastedSpace();
  if (!WriteFormat("<div class='caption'>%s%ld Duplicate File Sets:</div>",
                   m_listed < m_total ? "Top " : "", static_cast<long>(m_listed)) ||
      !WriteString(kTableOpen) ||
      !WriteString("<tr><th>Original File</th><th width='80px'>Duplicates</th><th "
                   "width='100px'>Wasted Space</th><th width='104px'></th></tr>") ||
      !WriteString(kEmptyRow))
    return 0;
  // This first pass passes 0 for progress, because the second pass walks the same sets and reports
  // them; otherwise progress would run through twice.
  if (!ForEachListedSet(0, [&](const KEL_DupSet& set, uint32_t) {
        const KEL_DupFile* original = Original(&set);
        // Shortened first and escaped after: cutting escaped text could split an entity such as
        // "&amp;".
        const std::string name =
            original ? Esc(KEL_BuildShortName(FullName(original), 52)) : std::string();
        return WriteFormat("<tr><td><a href='#%lu'>%s</a></td><td>%lu</td><td>%s</td><td>%s</td></tr>",
                           static_cast<unsigned long>(set.GetSetId()), name.c_str(),
                           static_cast<unsigned long>(set.GetFileCount()),
                           KEL_FormatSizeString(set.GetWastedSpace()).c_str(),
                           Bar(Share(set.GetWastedSpace(), reference)).c_str());
      }))
    return 0;
  if (!WriteString(kEmptyRow) || !WriteString("</table>")) return 0;
  return ForEachListedSet(1, [&](const KEL_DupSet& set, uint32_t) {
    const KEL_DupFile* original = Original(&set);
    const std::string caption =
        original ? Esc(KEL_BuildShortName(FullName(original), 60)) : std::string();
    // The anchor has to be the same set id that the overview table links to with "#", or the links
    // lead nowhere.
    if (!WriteFormat("<div class='caption'><a name='%ld'>%s</a></div>",
                     static_cast<long>(set.GetSetId()), caption.c_str()) ||
        !WriteString(kTableOpen) ||
        !WriteString("<tr><th width='10px'></th><th>File Name</th><th width='80px'>Size</th><th "
                     "width='160px'>Last Modified</th></tr>") ||
        !WriteString(kEmptyRow))
      return 0;
    // One size serves all rows, since it is kept for the set and not read from each file.
    const std::string size = KEL_FormatSizeString(set.GetFileSize());
    for (const auto& file : set.GetFileList()) {
      char modified[64] = "";
      KEL_QuorBuildDateTimeString(&file->GetModified(), modified, sizeof modified);
      if (!WriteFormat("<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>",
                       file.get() == original ? "O" : "",
                       Esc(KEL_BuildShortName(FullName(file.get()), 62)).c_str(), size.c_str(),
                       modified))
        return 0;
    }
    return WriteString(kEmptyRow) && WriteString("</table>") ? 1 : 0;
  });
}
