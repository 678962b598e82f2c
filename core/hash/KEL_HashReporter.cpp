#include "core/hash/KEL_HashReporter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/config/libquor.h"
#include "core/hash/KEL_HashReport.h"
#include "core/tasks/KEL_ProcessState.h"
#include "platform/config/KEL_Field.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"

namespace {

constexpr const char* kSourceName = "KEL_HashReporter";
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
    if (!(WriteString(m_report->GetReportTitle()) && WriteString("") && WriteString("Summary:") &&
          WriteString("")))
      return 0;
    if (!ForEachResult([this](size_t, const char* name, const std::string& value) {
          return WriteFormat("%-16s %s", name, value.c_str());
        }))
      return 0;
    if (!(WriteString("") && WriteFormat("%s:", Heading().c_str()) && WriteString(""))) return 0;
    return ForEachRecord([this](uint32_t i, const tagKEL_HASH_RECORD* record) {
      return WriteFormat("%-8ld %s   %s", static_cast<long>(i), m_report->DigestText(record).c_str(),
                         m_report->FullName(record).c_str());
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
          return WriteFormat("%s,%s", KEL_CsvField(name).c_str(), KEL_CsvField(value).c_str());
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

const char* const kHtmlHead[] = {
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
    "\"http://www.w3.org/TR/html4/loose.dtd\">",
    "<html>",
    "<head>",
    "<title>Quorix Hash Signatures Report</title>",
    KEL_HTML_CHARSET_META,
    "<style type=\"text/css\"><!--",
    "body { margin: 0; padding: 0; background-color: #FFFFFF; font-family: verdana, arial; "
    "font-size: 0.75em; }",
    "td { font-size: 12px; }",
    "th { font-size: 12px; }",
    "a { color: #305070; font-weight: bold;}",
    "div.caption { width: 800px; font-size: 1.1em; font-weight: bold; margin-top: 20px; "
    "margin-bottom: 20px;}",
    "table.summary { width: 360px; border: 1px solid #c0c0c0; background: #f0f0f0; "
    "margin-bottom: 10px;}",
    "table.summary td { padding: 2px 20px; text-align: left;}",
    "table.signatures { width: 1040px; border: 1px solid #c0c0c0; background: #ffffff; "
    "margin-bottom: 10px;}",
    "table.signatures th { padding: 10px 10px; color: #202020; background: #f0f0f0; "
    "text-align: left;}",
    "table.signatures td { padding: 2px 10px; color: #202020; text-align: left; }",
    "--></style>",
    "</head>",
    "<body>",
    "<center>",
};

class HashExporterHtml : public HashExporter {
 public:
  using HashExporter::HashExporter;

 protected:
  int WriteHeader() override {
    for (const char* line : kHtmlHead)
      if (!WriteString(line)) return 0;
    return 1;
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

KEL_HashReporter::KEL_HashReporter() = default;

KEL_HashReporter::~KEL_HashReporter() {
  StopAll();
  // The thread object's own clean-up runs after this body, when ThreadFunc's
  // object is gone: make sure the thread has ended first.
  Unlock(kSourceName);
}

std::string KEL_HashReporter::GetStatusString() {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_status;
}

void KEL_HashReporter::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_status = text ? text : "";
  if (m_status.size() > 255) m_status.resize(255);
}

int KEL_HashReporter::StartExport(KEL_HashReport* report, uint32_t type, const char* path) {
  if (m_state.load() != KEL_STATE_PENDING) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HashReporter::StartExport: export manager is already running.");
    return 0;
  }
  m_report = report;
  m_type = type;
  m_path = path ? path : "";
  m_operation = "Export";
  m_progress.store(0);
  SetStatusString("Export In Progress, Please Wait ...");
  m_state.store(KEL_STATE_RUNNING);
  if (Lock()) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start export thread");
  SetStatusString("Error");
  m_state.store(KEL_STATE_FAILED);
  return 0;
}

int KEL_HashReporter::StopAll() {
  if (m_state.load() == KEL_STATE_RUNNING) Unlock(kSourceName);
  return 1;
}

int KEL_HashReporter::Run() {
  if (!m_report) return 0;
  switch (m_type) {
    case KEL_HASH_EXPORT_HTML: return HashExporterHtml(this, m_report).Export(m_path.c_str());
    case KEL_HASH_EXPORT_TEXT: return HashExporterText(this, m_report).Export(m_path.c_str());
    case KEL_HASH_EXPORT_CSV: return HashExporterCsv(this, m_report).Export(m_path.c_str());
    case KEL_HASH_EXPORT_DIGESTS: return HashExporterDigests(this, m_report).Export(m_path.c_str());
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HashReporter: invalid report type - %ld",
                 static_cast<long>(m_type));
      return 0;
  }
}

uint32_t KEL_HashReporter::ThreadFunc() {
  // Every output is written through a temporary file that replaces the
  // target only on success, so a failure has nothing to delete: a file that
  // was at the path before stays as it was.
  if (Run()) {
    m_progress.store(100);
    SetStatusString("Operation Successfully Completed");
    m_state.store(KEL_STATE_COMPLETED);
    return 1;
  }
  SetStatusString(KEL_ExportFailText(this));
  m_progress.store(0);
  m_state.store(KEL_STATE_FAILED);
  return 0;
}
