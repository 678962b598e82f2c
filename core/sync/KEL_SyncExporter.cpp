#include "core/sync/KEL_SyncExporter.h"

#include <string>

#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncActionPath.h"
#include "core/sync/KEL_SyncReport.h"
#include "core/tasks/KEL_ProcessState.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"

// --- the export thread ---------------------------------------------------------------

KEL_SyncExporter::KEL_SyncExporter() : KEL_ThreadObj(0) {}

KEL_SyncExporter::~KEL_SyncExporter() {
  // Stops and joins a running export; its document is completed up to the
  // action being written.
  if (m_state.load(std::memory_order_acquire) == KEL_STATE_RUNNING) Unlock("KEL_SyncExporter");
}

std::string KEL_SyncExporter::GetStatusString() {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_status;
}

void KEL_SyncExporter::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_status = text ? text : "";
}

int KEL_SyncExporter::StartExport(KEL_SyncReport* report, uint32_t type, const char* path) {
  if (m_state.load(std::memory_order_acquire) != KEL_STATE_PENDING) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncExporter::StartExport: export manager is already running.");
    return 0;
  }
  m_report = report;
  m_type = type;
  m_path = path ? path : "";
  m_progress.store(0, std::memory_order_relaxed);
  SetStatusString("Export In Progress, Please Wait ...");
  m_state.store(KEL_STATE_RUNNING, std::memory_order_release);
  if (Lock()) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start process thread");
  SetStatusString("Error");
  m_state.store(KEL_STATE_FAILED, std::memory_order_release);
  return 0;
}

uint32_t KEL_SyncExporter::ThreadFunc() {
  // A failed document never replaced the target, so nothing is deleted
  // here: a file at the path is the one that was there before.
  int written = 0;
  KEL_SyncExporterHtml html(this);
  KEL_SyncExporterText text(this, 0);
  KEL_SyncExporterCsv csv(this);
  if (!m_report) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncExporter: no report");
  } else if (m_type == KEL_SYNC_EXPORT_HTML) {
    written = html.Export(m_report, m_path.c_str());
  } else if (m_type == KEL_SYNC_EXPORT_TEXT) {
    written = text.Export(m_report, m_path.c_str());
  } else if (m_type == KEL_SYNC_EXPORT_CSV) {
    written = csv.Export(m_report, m_path.c_str());
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncExporter: invalid report type - %ld",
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
    "table.actions { width: 1024px; border: 1px solid #c0c0c0; background: #ffffff; "
    "margin-bottom: 10px;}",
    "table.actions th { padding: 10px 10px; color: #202020; background: #f0f0f0; text-align: "
    "left;}",
    "table.actions td { padding: 2px 10px; color: #202020; text-align: left; }",
};

constexpr size_t kHtmlPathChars = 60;

// The two paths of an action as the documents list them: files joined
// from folder and plain name (a compressed copy under its plain name),
// folders alone.
struct ActionPaths {
  std::string source;
  std::string dest;
};

ActionPaths PathsOf(const KEL_SyncReport* report, const tagKEL_SYNC_ACTION* action) {
  ActionPaths paths;
  if (KEL_IsSyncFileAction(action->type)) {
    paths.source = KEL_SyncFilePath(report, action->sourceId, action->name);
    paths.dest = KEL_SyncFilePath(report, action->destId, action->name);
  } else {
    paths.source = KEL_SyncDirPath(report, action->sourceId);
    paths.dest = KEL_SyncDirPath(report, action->destId);
  }
  return paths;
}

}  // namespace

// --- HTML -------------------------------------------------------------------------------

int KEL_SyncExporterHtml::Export(KEL_SyncReport* report, const char* path) {
  m_report = report;
  return report ? ExportToFile(path) : 0;
}

int KEL_SyncExporterHtml::WriteHeader() {
  return WriteHtmlHead("Quorix File Sync Preview Report", kHtmlStyles,
                       sizeof kHtmlStyles / sizeof kHtmlStyles[0]);
}

int KEL_SyncExporterHtml::WriteSummary() {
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

int KEL_SyncExporterHtml::WriteActions() {
  const uint32_t total = m_report->GetActionCount();
  if (!WriteString("<div class='caption'>File Synchronization Actions</div>") ||
      !WriteString("<table class='actions' border=0 margin=0 padding=0 cellpadding=0 "
                   "cellspacing=0>") ||
      !WriteString("<tr><th>Action</th><th>Source</th><th>Direction</th><th>Destination</th></tr>") ||
      !WriteString("<tr><td></td></tr>"))
    return 0;
  uint32_t written = 0;
  for (const tagKEL_SYNC_ACTION* action = m_report->GetFirstAction(); action && written < total;
       action = KEL_SyncReport::GetNextAction(action)) {
    const ActionPaths paths = PathsOf(m_report, action);
    // Shortened for the table first, then escaped, so an entity is never cut.
    const std::string source = KEL_HtmlEscape(KEL_BuildShortName(paths.source, kHtmlPathChars));
    const std::string dest = KEL_HtmlEscape(KEL_BuildShortName(paths.dest, kHtmlPathChars));
    auto row = [this](const char* verb, const std::string& from, const char* arrow,
                      const std::string& to) {
      return WriteFormat("<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>", verb,
                         from.c_str(), arrow, to.c_str());
    };
    int ok = 1;
    switch (action->type) {
      case KEL_SYNC_UPDATE_DEST:
        ok = row("Copy", source, "--&#062;", dest);
        break;
      case KEL_SYNC_UPDATE_SOURCE:
        ok = row("Copy", source, "--&#060;", dest);
        break;
      case KEL_SYNC_CREATE_SOURCE_DIR:
        ok = row("Create", source, "--&#060;", dest);
        break;
      case KEL_SYNC_CREATE_DEST_DIR:
        ok = row("Create", source, "--&#062;", dest);
        break;
      case KEL_SYNC_DELETE_DEST:
      case KEL_SYNC_DELETE_DEST_DIR:
        ok = WriteFormat("<tr><td>%s</td><td></td><td></td><td>%s</td></tr>", "Delete",
                         dest.c_str());
        break;
      default:
        ok = WriteString("");
        break;
    }
    if (!ok) return 0;
    SetProgress(++written, total);
    if (IsStopRequested()) break;
  }
  return WriteString("<tr><td></td></tr>") && WriteString("</table>");
}

// --- text and CSV ---------------------------------------------------------------------

int KEL_SyncExporterText::Export(KEL_SyncReport* report, const char* path) {
  m_report = report;
  return report ? ExportToFile(path) : 0;
}

std::string KEL_SyncExporterText::Field(const std::string& text) const {
  return m_csv ? KEL_CsvField(text) : text;
}

int KEL_SyncExporterText::WriteSummary() {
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

int KEL_SyncExporterText::WriteActions() {
  const uint32_t total = m_report->GetActionCount();
  uint32_t written = 0;
  for (const tagKEL_SYNC_ACTION* action = m_report->GetFirstAction(); action && written < total;
       action = KEL_SyncReport::GetNextAction(action)) {
    const ActionPaths paths = PathsOf(m_report, action);
    const std::string source = Field(paths.source);
    const std::string dest = Field(paths.dest);
    int ok = 1;
    switch (action->type) {
      case KEL_SYNC_UPDATE_DEST:
      case KEL_SYNC_UPDATE_SOURCE: {
        const char* arrow = action->type == KEL_SYNC_UPDATE_DEST ? "-->" : "<--";
        ok = WriteFormat(m_csv ? "%s, %s, %s, %s" : "%-16s %s %s %s", "Copy:", source.c_str(),
                         arrow, dest.c_str());
        break;
      }
      case KEL_SYNC_CREATE_SOURCE_DIR:
        ok = WriteFormat(m_csv ? "%s, %s" : "%-16s %s", "Create:", source.c_str());
        break;
      case KEL_SYNC_CREATE_DEST_DIR:
        ok = WriteFormat(m_csv ? "%s, %s" : "%-16s %s", "Create:", dest.c_str());
        break;
      case KEL_SYNC_DELETE_DEST:
      case KEL_SYNC_DELETE_DEST_DIR:
        ok = WriteFormat(m_csv ? "%s, %s" : "%-16s %s", "Delete:", dest.c_str());
        break;
      default:
        break;  // no line
    }
    if (!ok) return 0;
    SetProgress(++written, total);
    if (IsStopRequested()) break;
  }
  return 1;
}
