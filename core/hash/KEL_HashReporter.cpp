#include "core/hash/KEL_HashReporter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/config/libquor.h"
#include "core/hash/KEL_HashReport.h"
#include "core/report/KEL_ReportStyle.h"
#include "platform/config/KEL_Field.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"

namespace {

constexpr KEL_ReportThreadTexts kTexts = {
    .name = "KEL_HashReporter",
    .fileTypes = KEL_ReportTypes({KEL_HASH_EXPORT_HTML, KEL_HASH_EXPORT_TEXT, KEL_HASH_EXPORT_CSV,
                                  KEL_HASH_EXPORT_DIGESTS}),
};
constexpr size_t kHtmlNameChars = 60;

// The parts every format shares: the heading, the summary rows and the
// walk over the included records.
class HashExporter : public KEL_ReportExporter {
 public:
  HashExporter(KEL_HashReporter* reporter, KEL_HashReport* report)
      : KEL_ReportExporter(reporter, 0), m_reporter(reporter), m_report(report) {}
  int Export(const char* path) { return ExportToFile(path); }

 protected:
  std::string SignatureName() const {
    const char* name = KEL_QuorGetSignatureName(m_report->GetSignatureType());
    return name ? name : "";
  }
  std::string Heading() const {
    return (m_report->GetExportSelected() ? "Selected " : "") + SignatureName() + "s";
  }
  template <class Row>
  int ForEachResult(Row row) const {
    const KEL_ConfigObj* results = m_report->GetResults();
    for (size_t i = 0; i < results->GetFieldCount(); ++i) {
      KEL_Field* field = nullptr;
      if (!results->GetFieldByIndex(i, &field) || !field) continue;
      if (!row(i, field->GetName() ? field->GetName() : "", field->GetText())) return 0;
    }
    return 1;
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
    if (!(WriteString(m_report->GetReportTitle()) && WriteString(KEL_TEXT_NAMES_NOTE) &&
          WriteString("") && WriteString("Summary:") && WriteString("")))
      return 0;
    if (!ForEachResult([this](size_t, const char* name, const std::string& value) {
          return WriteFormat("%-16s %s", name, value.c_str());
        }))
      return 0;
    if (!(WriteString("") && WriteFormat("%s:", Heading().c_str()) && WriteString(""))) return 0;
    return ForEachRecord([this](uint32_t i, const tagKEL_HASH_RECORD* record) {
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
    if (!(WriteString(KEL_CsvField(m_report->GetReportTitle())) && WriteString("") &&
          WriteString("Summary:") && WriteString("")))
      return 0;
    if (!ForEachResult([this](size_t, const char* name, const std::string& value) {
          return WriteFormat("%s,%s", KEL_CsvField(name).c_str(),
                             KEL_CsvSummaryField(name, value).c_str());
        }))
      return 0;
    if (!(WriteString("") && WriteFormat("%s:", Heading().c_str()) && WriteString(""))) return 0;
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
    return WriteHtmlHead("Quorix Hash Signatures Report",
                         KEL_ReportStyleSheet({.listing = "signatures", .listingWidth = 1040}));
  }
  int WriteContent() override {
    if (!WriteFormat("<div class='caption'>%s</div>", KEL_HtmlEscape(m_report->GetReportTitle()).c_str()) ||
        !WriteString("<table class='summary' border=0 margin=0 padding=0 cellpadding=0 "
                     "cellspacing=0>"))
      return 0;
    if (!ForEachResult([this](size_t i, const char* name, const std::string& value) {
          const char* style = i == 0 ? " style='padding-top: 10px;'" : "";
          return WriteFormat("<tr><td%s>%s</td><td%s>%s</td></tr>", style,
                             KEL_HtmlEscape(name).c_str(), style, KEL_HtmlEscape(value).c_str());
        }))
      return 0;
    if (!WriteFormat("<tr><td style='padding-bottom: 10px;'>File Filter Active</td>"
                     "<td style='padding-bottom: 10px;'>%s</td></tr>",
                     m_reporter->IsFilterActive() ? "<b>Yes</b>" : "No") ||
        !WriteString("</table>"))
      return 0;
    if (!WriteFormat("<div class='caption'>%s</div>", Heading().c_str()) ||
        !WriteString("<table class='signatures' border=0 margin=0 padding=0 cellpadding=0 "
                     "cellspacing=0>") ||
        !WriteFormat("<tr><th width='448px'>File Name</th><th>%s</th></tr>",
                     SignatureName().c_str()) ||
        !WriteString("<tr><td></td></tr>"))
      return 0;
    if (!ForEachRecord([this](uint32_t, const tagKEL_HASH_RECORD* record) {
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
  int WriteContent() override {
    const uint32_t count = m_report->GetSignatureCount();
    std::vector<std::string> digests;
    for (uint32_t i = 0; i < count; ++i) {
      tagKEL_HASH_RECORD* record = nullptr;
      if (!m_report->GetSignature(i, &record)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get signature - %ld", static_cast<long>(i));
        return 0;
      }
      if (record->status == 1) digests.push_back(m_report->DigestText(record));
      // A stopped document is thrown away: no need to gather and sort it.
      if (IsStopRequested()) return 0;
    }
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

KEL_HashReporter::~KEL_HashReporter() { EndThread(); }

int KEL_HashReporter::WriteDocument(uint32_t type, const char* path) {
  switch (type) {
    case KEL_HASH_EXPORT_HTML: return HashExporterHtml(this, m_report).Export(path);
    case KEL_HASH_EXPORT_TEXT: return HashExporterText(this, m_report).Export(path);
    case KEL_HASH_EXPORT_CSV: return HashExporterCsv(this, m_report).Export(path);
    default: return HashExporterDigests(this, m_report).Export(path);
  }
}
