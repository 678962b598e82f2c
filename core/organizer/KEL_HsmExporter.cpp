#include "core/organizer/KEL_HsmExporter.h"

#include <string>
#include <vector>

#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/tasks/KEL_ProcessState.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"

// --- the export thread ---------------------------------------------------------------

KEL_HsmExporter::KEL_HsmExporter() : KEL_ThreadObj(0) {}

KEL_HsmExporter::~KEL_HsmExporter() {
  // Stops and joins a running export; its document is completed up to the
  // entry being written.
  if (m_state.load(std::memory_order_acquire) == KEL_STATE_RUNNING) Unlock("KEL_HsmExporter");
}

std::string KEL_HsmExporter::GetStatusString() {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_status;
}

void KEL_HsmExporter::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_status = text ? text : "";
}

int KEL_HsmExporter::StartExport(KEL_HsmReport* report, uint32_t type, const char* path) {
  if (m_state.load(std::memory_order_acquire) != KEL_STATE_PENDING) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmExporter::StartExport: export manager is already running.");
    return 0;
  }
  m_report = report;
  m_type = type;
  m_path = path ? path : "";
  m_progress.store(0, std::memory_order_relaxed);
  SetStatusString("Export In Progress, Please Wait ...");
  m_state.store(KEL_STATE_RUNNING, std::memory_order_release);
  if (Lock()) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start update thread");
  SetStatusString("Error");
  m_state.store(KEL_STATE_FAILED, std::memory_order_release);
  return 0;
}

uint32_t KEL_HsmExporter::ThreadFunc() {
  // A failed document never replaced the target, so nothing is deleted
  // here: a file at the path is the one that was there before.
  int written = 0;
  KEL_HsmExporterHtml html(this);
  KEL_HsmExporterText text(this, 0);
  KEL_HsmExporterCsv csv(this);
  if (!m_report) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmExporter: no report");
  } else if (m_type == KEL_HSM_EXPORT_HTML) {
    written = html.Export(m_report, m_path.c_str());
  } else if (m_type == KEL_HSM_EXPORT_TEXT) {
    written = text.Export(m_report, m_path.c_str());
  } else if (m_type == KEL_HSM_EXPORT_CSV) {
    written = csv.Export(m_report, m_path.c_str());
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmExporter: invalid report type - %ld",
               static_cast<long>(m_type));
  }
  if (written) {
    m_progress.store(100, std::memory_order_relaxed);
    SetStatusString("Operation Successfully Completed");
    m_state.store(KEL_STATE_COMPLETED, std::memory_order_release);
    return 1;
  }
  SetStatusString("Operation Failed");
  m_progress.store(0, std::memory_order_relaxed);
  m_state.store(KEL_STATE_FAILED, std::memory_order_release);
  return 0;
}

// --- what the writers share -----------------------------------------------------------

namespace {

// An entry's action text, whole (an action value may fill its 4095 bytes).
std::string Description(const tagKEL_HSM_PREVIEW_LIST* entry) {
  if (!entry->operation) return std::string();
  std::vector<char> buffer(KEL_HSM_VALUE_MAX + 256);
  if (!entry->operation->GetAction()->BuildDescription(buffer.data(), buffer.size()))
    return std::string();
  return std::string(buffer.data());
}

std::string FullName(const KEL_HsmReport* report, const tagKEL_HSM_PREVIEW_LIST* entry) {
  std::string path;
  report->BuildFullName(entry->dirId, entry->name ? entry->name : "", &path);
  return path;
}

const char* const kHtmlStyles[] = {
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
    "table.actions { width: 980px; border: 1px solid #c0c0c0; background: #ffffff; "
    "margin-bottom: 10px;}",
    "table.actions th { padding: 10px 10px; color: #202020; background: #f0f0f0; text-align: "
    "left;}",
    "table.actions td { padding: 2px 10px; color: #202020; text-align: left; }",
};

constexpr size_t kHtmlPathChars = 80;
constexpr size_t kHtmlActionChars = 40;

}  // namespace

// --- HTML -------------------------------------------------------------------------------

int KEL_HsmExporterHtml::Export(KEL_HsmReport* report, const char* path) {
  m_report = report;
  return report ? ExportToFile(path) : 0;
}

int KEL_HsmExporterHtml::WriteHeader() {
  return WriteHtmlHead("Quorix File Organizing Preview Report", kHtmlStyles,
                       sizeof kHtmlStyles / sizeof kHtmlStyles[0]);
}

int KEL_HsmExporterHtml::WriteContent() { return WriteSummary() && WriteActions(); }

int KEL_HsmExporterHtml::WriteSummary() {
  if (!WriteFormat("<div class='caption'>%s</div>",
                   KEL_HtmlEscape(m_report->GetReportTitle()).c_str()) ||
      !WriteString("<table class='summary' border=0 margin=0 padding=0 cellpadding=0 "
                   "cellspacing=0>"))
    return 0;
  const KEL_ConfigObj* rows = m_report->GetResults();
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

int KEL_HsmExporterHtml::WriteActions() {
  const uint32_t total = m_report->GetActionCount();
  if (!WriteString("<div class='caption'>File Organizing Actions</div>") ||
      !WriteString("<table class='actions' border=0 margin=0 padding=0 cellpadding=0 "
                   "cellspacing=0>") ||
      !WriteString("<tr><th>Action</th><th>File Name</th></tr>") ||
      !WriteString("<tr><td></td></tr>"))
    return 0;
  uint32_t written = 0;
  for (const tagKEL_HSM_PREVIEW_LIST* entry = m_report->GetFirstAction();
       entry && written < total; entry = KEL_HsmReport::GetNextAction(entry)) {
    // Shortened for the table first, then escaped, so an entity is never cut.
    const std::string path = KEL_BuildShortName(FullName(m_report, entry), kHtmlPathChars);
    const std::string action = KEL_BuildShortName(Description(entry), kHtmlActionChars);
    if (!WriteFormat("<tr><td>%s</td><td>%s</td></tr>", KEL_HtmlEscape(action).c_str(),
                     KEL_HtmlEscape(path).c_str()))
      return 0;
    SetProgress(++written, total);
    if (IsStopRequested()) break;
  }
  return WriteString("<tr><td></td></tr>") && WriteString("</table>");
}

// --- text and CSV ---------------------------------------------------------------------

int KEL_HsmExporterText::Export(KEL_HsmReport* report, const char* path) {
  m_report = report;
  return report ? ExportToFile(path) : 0;
}

std::string KEL_HsmExporterText::Field(const std::string& text) const {
  return m_csv ? KEL_CsvField(text) : text;
}

int KEL_HsmExporterText::WriteSummary() {
  if (!WriteString(Field(m_report->GetReportTitle())) || !WriteString("") ||
      !WriteString("Summary:") || !WriteString(""))
    return 0;
  const KEL_ConfigObj* rows = m_report->GetResults();
  for (size_t i = 0; i < rows->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!rows->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
    if (!WriteFormat(m_csv ? "%s, %s" : "%-16s %s", Field(field->GetName()).c_str(),
                     Field(field->GetText()).c_str()))
      return 0;
  }
  return WriteString("");
}

int KEL_HsmExporterText::WriteActions() {
  const uint32_t total = m_report->GetActionCount();
  if (!WriteString("File Organizing Actions:") || !WriteString("")) return 0;
  uint32_t written = 0;
  for (const tagKEL_HSM_PREVIEW_LIST* entry = m_report->GetFirstAction();
       entry && written < total; entry = KEL_HsmReport::GetNextAction(entry)) {
    if (!WriteFormat(m_csv ? "%s, %s" : "%-40s %s", Field(Description(entry)).c_str(),
                     Field(FullName(m_report, entry)).c_str()))
      return 0;
    SetProgress(++written, total);
    if (IsStopRequested()) break;
  }
  return 1;
}
