#include "core/report/KEL_PreviewExporter.h"

#include <string>

#include "core/report/KEL_ReportStyle.h"
#include "core/report/KEL_ReportSummary.h"
#include "platform/report/KEL_Report.h"

// --- the documents' head and summary --------------------------------------------------

int KEL_PreviewDocument::WritePreviewHtmlHead(const char* title, int tableWidth) {
  return WriteHtmlHead(title, KEL_ReportStyleSheet({.listing = "actions", .listingWidth = tableWidth}));
}

std::string KEL_PreviewDocument::Field(const std::string& text) const {
  return m_csv ? KEL_CsvField(text) : KEL_TextName(text);
}

// The preview documents write every text of their summary in the text
// export's name form and keep stored dates as they are; their HTML table
// ends open, without a filter row.
int KEL_PreviewDocument::WriteHtmlSummary(const char* title, const KEL_ConfigObj* rows) {
  return KEL_ReportSummary::Of(rows).Write(this, KEL_SummaryForm::kHtml, title ? title : "",
                                           {.htmlOpenEnd = 1});
}

int KEL_PreviewDocument::WriteTextSummary(const char* title, const KEL_ConfigObj* rows) {
  return KEL_ReportSummary::Of(rows).Write(this, m_csv ? KEL_SummaryForm::kCsv : KEL_SummaryForm::kText,
                                           title ? title : "", {.csvDates = 0, .textNames = 1});
}
