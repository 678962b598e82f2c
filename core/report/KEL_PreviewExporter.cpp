#include "core/report/KEL_PreviewExporter.h"

#include <string>

#include "core/tasks/KEL_ProcessState.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"
#include "platform/report/KEL_Report.h"

// --- the export thread ---------------------------------------------------------------

KEL_PreviewExportThread::KEL_PreviewExportThread(const char* name, const char* threadError)
    : KEL_ThreadObj(0), m_name(name), m_threadError(threadError) {}

void KEL_PreviewExportThread::StopExport() {
  // The document is completed up to the entry being written.
  if (m_state.load(std::memory_order_acquire) == KEL_STATE_RUNNING) Unlock(m_name);
}

std::string KEL_PreviewExportThread::GetStatusString() {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_status;
}

void KEL_PreviewExportThread::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_status = text ? text : "";
}

int KEL_PreviewExportThread::IsIdle() {
  if (m_state.load(std::memory_order_acquire) == KEL_STATE_PENDING) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "%s::StartExport: export manager is already running.", m_name);
  return 0;
}

int KEL_PreviewExportThread::StartThread(uint32_t type, const char* path) {
  m_type = type;
  m_path = path ? path : "";
  m_progress.store(0, std::memory_order_relaxed);
  SetStatusString("Export In Progress, Please Wait ...");
  m_state.store(KEL_STATE_RUNNING, std::memory_order_release);
  if (Lock()) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "%s", m_threadError);
  SetStatusString("Error");
  m_state.store(KEL_STATE_FAILED, std::memory_order_release);
  return 0;
}

uint32_t KEL_PreviewExportThread::ThreadFunc() {
  int written = 0;
  if (!HasReport()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: no report", m_name);
  } else if (m_type == KEL_PREVIEW_EXPORT_HTML || m_type == KEL_PREVIEW_EXPORT_TEXT ||
             m_type == KEL_PREVIEW_EXPORT_CSV) {
    written = WriteDocument(m_type, m_path.c_str());
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: invalid report type - %ld", m_name,
               static_cast<long>(m_type));
  }
  if (written) {
    m_progress.store(100, std::memory_order_relaxed);
    SetStatusString("Operation Successfully Completed");
    m_state.store(KEL_STATE_COMPLETED, std::memory_order_release);
    return 1;
  }
  SetStatusString(KEL_ExportFailText(this));
  m_progress.store(0, std::memory_order_relaxed);
  m_state.store(KEL_STATE_FAILED, std::memory_order_release);
  return 0;
}

// --- the documents' head and summary --------------------------------------------------

int KEL_PreviewDocument::WritePreviewHtmlHead(const char* title, int tableWidth) {
  const std::string actions = "table.actions { width: " + std::to_string(tableWidth) +
                              "px; border: 1px solid #c0c0c0; background: #ffffff; "
                              "margin-bottom: 10px;}";
  const char* const styles[] = {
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
      actions.c_str(),
      "table.actions th { padding: 10px 10px; color: #202020; background: #f0f0f0; text-align: "
      "left;}",
      "table.actions td { padding: 2px 10px; color: #202020; text-align: left; }",
  };
  return WriteHtmlHead(title, styles, sizeof styles / sizeof styles[0]);
}

std::string KEL_PreviewDocument::Field(const std::string& text) const {
  return m_csv ? KEL_CsvField(text) : text;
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
  if (!WriteString(Field(title)) || !WriteString("") || !WriteString("Summary:") ||
      !WriteString(""))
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
