#include "core/report/KEL_PreviewExporter.h"

#include <string>

#include "core/report/KEL_ReportStyle.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"
#include "platform/report/KEL_Report.h"

// --- the documents' head and summary --------------------------------------------------

int KEL_PreviewDocument::WritePreviewHtmlHead(const char* title, int tableWidth) {
  return WriteHtmlHead(title, KEL_ReportStyleSheet({.listing = "actions", .listingWidth = tableWidth}));
}

std::string KEL_PreviewDocument::Field(const std::string& text) const {
  return m_csv ? KEL_CsvField(text) : KEL_TextName(text);
}

int KEL_PreviewDocument::WriteHtmlSummary(const char* title, const KEL_ConfigObj* rows) {
  if (!WriteFormat("<div class='caption'>%s</div>", KEL_HtmlEscape(title).c_str()) ||
      !WriteString("<table class='summary' border=0 margin=0 padding=0 cellpadding=0 "
                   "cellspacing=0>"))
    return 0;
  const size_t count = rows->GetFieldCount();
  for (size_t i = 0; i < count; ++i) {
    KEL_Field* field = nullptr;
    if (!rows->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
    // The first row keeps its space above, the last its space below; a
    // single row counts as the first.
    const char* style = i == 0           ? " style='padding-top: 10px;'"
                        : i + 1 == count ? " style='padding-bottom: 10px;'"
                                         : "";
    if (!WriteFormat("<tr><td%s>%s</td><td%s>%s</td></tr>", style,
                     KEL_HtmlEscape(field->GetName()).c_str(), style,
                     KEL_HtmlEscape(field->GetText()).c_str()))
      return 0;
  }
  return WriteString("<tr><td></td><td></td></tr>") && WriteString("</table>");
}

int KEL_PreviewDocument::WriteTextSummary(const char* title, const KEL_ConfigObj* rows) {
  if (!WriteString(Field(title)) || (!m_csv && !WriteString(KEL_TEXT_NAMES_NOTE)) ||
      !WriteString("") || !WriteString("Summary:") || !WriteString(""))
    return 0;
  for (size_t i = 0; i < rows->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!rows->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
    if (!WriteFormat(m_csv ? "%s,%s" : "%-16s %s", Field(field->GetName()).c_str(),
                     Field(field->GetText()).c_str()))
      return 0;
  }
  return WriteString("");
}
