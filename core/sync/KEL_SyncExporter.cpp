/*
 * Turns the action chain of a preview report into the rows of an HTML table or the lines of a text
 * or CSV file. Both writers read the action count once, walk the chain from its first action, let
 * PathsOf resolve the record's folder ids into two paths, and pick the layout by the action's
 * type. Progress moves after the row is written. A write that fails ends the walk with 0, while a
 * stop request leaves the loop after the current action without an error of its own.
 */
#include "core/sync/KEL_SyncExporter.h"

#include <string>

#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncActionPath.h"
#include "core/sync/KEL_SyncReport.h"
#include "platform/text/KEL_DisplayText.h"

// --- what the writers share -----------------------------------------------------------

namespace {

constexpr size_t kHtmlPathChars = 60;

// The two paths of an action as the documents list them: files joined
// from folder and plain name (a compressed copy under its plain name),
// folders alone.
struct ActionPaths {
  std::string source;
  std::string dest;
};

// Both sides of a file action get the same name, so only their folders differ: name x with folders
// /s and /d gives /s/x and /d/x. Both paths are filled for every type, and the writers choose the
// one a row needs.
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

int KEL_SyncExporterHtml::WriteHeader() {
  return WritePreviewHtmlHead("Quorix File Sync Preview Report", 1024);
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
  // The count read before the loop bounds the walk as well as the end of the chain, so the
  // progress can't pass the total.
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
    // The source stays in the second column and the destination in the fourth, whichever way the
    // copy goes; the arrow cell alone tells the direction.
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
        // The two empty cells keep the destination under its own heading, as a deletion has no
        // source to show.
        ok = WriteFormat("<tr><td>%s</td><td></td><td></td><td>%s</td></tr>", "Delete",
                         dest.c_str());
        break;
      default:
        ok = WriteString("");
        break;
    }
    if (!ok) return 0;
    // An action that gives no visible row still counts here, so a full listing ends with the
    // progress at the total.
    SetProgress(++written, total);
    if (IsStopRequested()) break;
  }
  return WriteString("<tr><td></td></tr>") && WriteString("</table>");
}

// --- text and CSV ---------------------------------------------------------------------

int KEL_SyncExporterText::WriteActions() {
  const uint32_t total = m_report->GetActionCount();
  uint32_t written = 0;
  for (const tagKEL_SYNC_ACTION* action = m_report->GetFirstAction(); action && written < total;
       action = KEL_SyncReport::GetNextAction(action)) {
    const ActionPaths paths = PathsOf(m_report, action);
    // Field prepares each path before it enters the format, because the CSV formats below put bare
    // commas between the cells and add no quotes themselves.
    const std::string source = Field(paths.source);
    const std::string dest = Field(paths.dest);
    int ok = 1;
    switch (action->type) {
      case KEL_SYNC_UPDATE_DEST:
      case KEL_SYNC_UPDATE_SOURCE: {
        // The arrow is a cell like any other: its leading "-" is guarded.
        const std::string arrow = Field(action->type == KEL_SYNC_UPDATE_DEST ? "-->" : "<--");
        // The text form pads the verb to 16 places and adds a blank, so the first path starts in
        // column 18 on each kind of line.
        ok = WriteFormat(m_csv ? "%s,%s,%s,%s" : "%-16s %s %s %s", "Copy:", source.c_str(),
                         arrow.c_str(), dest.c_str());
        break;
      }
      case KEL_SYNC_CREATE_SOURCE_DIR:
        // A created folder is listed alone, with the path of the side it is made on. Such a CSV
        // line has two cells where a copy has four.
        ok = WriteFormat(m_csv ? "%s,%s" : "%-16s %s", "Create:", source.c_str());
        break;
      case KEL_SYNC_CREATE_DEST_DIR:
        ok = WriteFormat(m_csv ? "%s,%s" : "%-16s %s", "Create:", dest.c_str());
        break;
      case KEL_SYNC_DELETE_DEST:
      case KEL_SYNC_DELETE_DEST_DIR:
        ok = WriteFormat(m_csv ? "%s,%s" : "%-16s %s", "Delete:", dest.c_str());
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
