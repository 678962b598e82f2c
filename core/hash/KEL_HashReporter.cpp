/*
 * Writes a hash report out as an HTML, text, CSV or bare digest document. WriteDocument picks an
 * exporter by type, and its Export hands the path to the frame, for which the exporter's overrides
 * supply the parts of the document. The HTML, text and CSV exporters share the summary, the
 * heading and the record walk of HashExporter, and differ in how they format a row. The digest
 * exporter has a walk of its own, because it must gather and sort before it can write its first
 * line. Exporters borrow the reporter and the report and change no record.
 */
#include "core/hash/KEL_HashReporter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/config/libquor.h"
#include "core/hash/KEL_HashReport.h"
#include "core/report/KEL_ReportStyle.h"
#include "core/report/KEL_ReportSummary.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"

namespace {

constexpr KEL_ReportThreadTexts kTexts = {
    .name = "KEL_HashReporter",
    .fileTypes = KEL_ReportTypes({KEL_HASH_EXPORT_HTML, KEL_HASH_EXPORT_TEXT, KEL_HASH_EXPORT_CSV,
                                  KEL_HASH_EXPORT_DIGESTS}),
};
// Only the HTML table shortens names; the text and CSV rows are built from the whole path.
constexpr size_t kHtmlNameChars = 60;

// The parts every format shares: the heading, the summary rows and the
// walk over the included records.
class HashExporter : public KEL_ReportExporter {
 public:
  HashExporter(KEL_HashReporter* reporter, KEL_HashReport* report)
      : KEL_ReportExporter(reporter, 0), m_reporter(reporter), m_report(report) {}
  int Export(const char* path) { return ExportToFile(path); }

 protected:
  // A null name becomes empty text, since building a std::string from a null pointer is undefined.
  std::string SignatureName() const {
    const char* name = KEL_QuorGetSignatureName(m_report->GetSignatureType());
    return name ? name : "";
  }
  // For a signature name N the heading is "Ns", or "Selected Ns" when only selected records are
  // exported. ForEachRecord tests the same flag, so heading and rows agree.
  std::string Heading() const {
    return (m_report->GetExportSelected() ? "Selected " : "") + SignatureName() + "s";
  }
  // The summary block; only the HTML one tells whether the file filter was on.
  int WriteSummary(KEL_SummaryForm form) {
    const KEL_SummaryLayout layout = form == KEL_SummaryForm::kHtml
                                         ? KEL_SummaryFilterActive(m_reporter->IsFilterActive())
                                         : KEL_SummaryLayout{};
    return KEL_ReportSummary::Of(m_report->GetResults())
        .Write(this, form, m_report->GetReportTitle(), layout);
  }
  // Visits the included records in index order; a stop request ends the
  // walk (the frame then throws the document away).
  template <class Row>
  int ForEachRecord(Row row) {
    const uint32_t count = m_report->GetSignatureCount();
    const int selectedOnly = m_report->GetExportSelected();
    for (uint32_t i = 0; i < count; ++i) {
      tagKEL_HASH_RECORD* record = nullptr;
      if (!m_report->GetSignature(i, &record)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get signature - %ld", static_cast<long>(i));
        return 0;
      }
      // A skipped record still moves the progress on, and i stays its index in the report: with
      // only records 0 and 2 selected, the rows get the numbers 0 and 2. A row that fails ends the
      // walk with 0.
      if ((!selectedOnly || record->selected) && !row(i, record)) return 0;
      SetProgress(i, count);
      if (IsStopRequested()) break;
    }
    return 1;
  }

  KEL_HashReporter* m_reporter;
  KEL_HashReport* m_report;
};

class HashExporterText : public HashExporter {
 public:
  using HashExporter::HashExporter;

 protected:
  int WriteContent() override {
    if (!(WriteSummary(KEL_SummaryForm::kText) && WriteFormat("%s:", Heading().c_str()) &&
          WriteString("")))
      return 0;
    return ForEachRecord([this](uint32_t i, const tagKEL_HASH_RECORD* record) {
      // The index is padded on the right to eight characters, so the digests line up for indexes
      // up to 99999999.
      return WriteFormat("%-8ld %s   %s", static_cast<long>(i), m_report->DigestText(record).c_str(),
                         KEL_TextName(m_report->FullName(record)).c_str());
    });
  }
};

class HashExporterCsv : public HashExporter {
 public:
  using HashExporter::HashExporter;

 protected:
  int WriteContent() override {
    if (!(WriteSummary(KEL_SummaryForm::kCsv) && WriteFormat("%s:", Heading().c_str()) &&
          WriteString("")))
      return 0;
    // The digest column is not always hexadecimal digits: DigestText gives an error text for a
    // failed record and the target for a link. It therefore goes through KEL_CsvField just as the
    // name does.
    return ForEachRecord([this](uint32_t i, const tagKEL_HASH_RECORD* record) {
      return WriteFormat("%ld,%s,%s", static_cast<long>(i),
                         KEL_CsvField(m_report->DigestText(record)).c_str(),
                         KEL_CsvField(m_report->FullName(record)).c_str());
    });
  }
};

class HashExporterHtml : public HashExporter {
 public:
  using HashExporter::HashExporter;

 protected:
  int WriteHeader() override {
    // The listing name is also the class of the table that WriteContent opens; change both
    // together.
    return WriteHtmlHead("Quorix Hash Signatures Report",
                         KEL_ReportStyleSheet({.listing = "signatures", .listingWidth = 1040}));
  }
  int WriteContent() override {
    if (!WriteSummary(KEL_SummaryForm::kHtml)) return 0;
    if (!WriteFormat("<div class='caption'>%s</div>", Heading().c_str()) ||
        !WriteString("<table class='signatures' border=0 margin=0 padding=0 cellpadding=0 "
                     "cellspacing=0>") ||
        !WriteFormat("<tr><th width='448px'>File Name</th><th>%s</th></tr>",
                     SignatureName().c_str()) ||
        !WriteString("<tr><td></td></tr>"))
      return 0;
    if (!ForEachRecord([this](uint32_t, const tagKEL_HASH_RECORD* record) {
          // The name is shortened before it is escaped. The other way round, the cut could fall
          // inside an entity such as &amp;amp; and the added characters would count towards the
          // limit.
          const std::string name = KEL_BuildShortName(m_report->FullName(record), kHtmlNameChars);
          return WriteFormat("<tr><td>%s</td><td>%s</td></tr>", KEL_HtmlEscape(name).c_str(),
                             KEL_HtmlEscape(m_report->DigestText(record)).c_str());
        }))
      return 0;
    return WriteString("<tr><td></td></tr>") && WriteString("</table>");
  }
  int WriteFooter() override { return WriteHtmlEnd(); }
};

class HashExporterDigests : public HashExporter {
 public:
  using HashExporter::HashExporter;

 protected:
  // The selected flag is not looked at here, unlike in ForEachRecord. The digests are all held in
  // memory until they are sorted.
  int WriteContent() override {
    const uint32_t count = m_report->GetSignatureCount();
    std::vector<std::string> digests;
    for (uint32_t i = 0; i < count; ++i) {
      tagKEL_HASH_RECORD* record = nullptr;
      if (!m_report->GetSignature(i, &record)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get signature - %ld", static_cast<long>(i));
        return 0;
      }
      // For any other status DigestText returns an error text or a link target, which would end up
      // sorted in among the digests.
      if (record->status == 1) digests.push_back(m_report->DigestText(record));
      // A stopped document is thrown away: no need to gather and sort it.
      if (IsStopRequested()) return 0;
    }
    // In lower-case hexadecimal the characters 0-9 sort below a-f, so for digests of equal length
    // the text order is also the byte order. Equal digests come out on neighbouring lines.
    std::sort(digests.begin(), digests.end());
    for (size_t i = 0; i < digests.size(); ++i) {
      if (!WriteString(digests[i])) return 0;
      SetProgress(i, count);
      if (IsStopRequested()) break;
    }
    return 1;
  }
};

}  // namespace

KEL_HashReporter::KEL_HashReporter() : KEL_ReportThreadOf(kTexts) {}

// The export thread calls WriteDocument, a virtual method of this class. It has to end while the
// object is still a whole KEL_HashReporter; in a base destructor the override would already be
// gone.
KEL_HashReporter::~KEL_HashReporter() { EndThread(); }

// The exporter is a temporary that lives until Export returns. Any type not named in a case, 6
// included, gets the digest list.
int KEL_HashReporter::WriteDocument(uint32_t type, const char* path) {
  switch (type) {
    case KEL_HASH_EXPORT_HTML: return HashExporterHtml(this, m_report).Export(path);
    case KEL_HASH_EXPORT_TEXT: return HashExporterText(this, m_report).Export(path);
    case KEL_HASH_EXPORT_CSV: return HashExporterCsv(this, m_report).Export(path);
    default: return HashExporterDigests(this, m_report).Export(path);
  }
}
