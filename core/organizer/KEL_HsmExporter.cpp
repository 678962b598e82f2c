/*
 * Lists the proposed actions of an organiser preview, one row per file with the action text and
 * the full path, as an HTML table or as text or CSV lines. Both WriteActions methods walk the
 * report's entries up to the count read at the start and build their two columns with Description
 * and FullName. A failed write returns 0 at once, while a stop request ends the walk after the row
 * just written.
 */
#include "core/organizer/KEL_HsmExporter.h"

#include <string>
#include <vector>

#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmReport.h"
#include "platform/text/KEL_DisplayText.h"

// --- what the writers share -----------------------------------------------------------

namespace {

// An entry's action text, whole (an action value may fill its 4095 bytes).
std::string Description(const tagKEL_HSM_PREVIEW_LIST* entry) {
  // An entry without an operation gets an empty action column; its path is still listed.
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

// Limits on the shown text before escaping: an ampersand counts as one character here but takes
// five once escaped.
constexpr size_t kHtmlPathChars = 80;
constexpr size_t kHtmlActionChars = 40;

}  // namespace

// --- HTML -------------------------------------------------------------------------------

int KEL_HsmExporterHtml::WriteHeader() {
  return WritePreviewHtmlHead("Quorix File Organizing Preview Report", 980);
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
  // Bounding by `total` keeps the progress from passing its end; with a total of 0 the body, and
  // so SetProgress, is not reached.
  for (const tagKEL_HSM_PREVIEW_LIST* entry = m_report->GetFirstAction();
       entry && written < total; entry = KEL_HsmReport::GetNextAction(entry)) {
    // Shortened for the table first, then escaped, so an entity is never cut.
    const std::string path = KEL_BuildShortName(FullName(m_report, entry), kHtmlPathChars);
    const std::string action = KEL_BuildShortName(Description(entry), kHtmlActionChars);
    if (!WriteFormat("<tr><td>%s</td><td>%s</td></tr>", KEL_HtmlEscape(action).c_str(),
                     KEL_HtmlEscape(path).c_str()))
      return 0;
    SetProgress(++written, total);
    // Leaves the loop rather than the method, so the table is still closed below.
    if (IsStopRequested()) break;
  }
  return WriteString("<tr><td></td></tr>") && WriteString("</table>");
}

// --- text and CSV ---------------------------------------------------------------------

int KEL_HsmExporterText::WriteActions() {
  const uint32_t total = m_report->GetActionCount();
  if (!WriteString("File Organizing Actions:") || !WriteString("")) return 0;
  uint32_t written = 0;
  for (const tagKEL_HSM_PREVIEW_LIST* entry = m_report->GetFirstAction();
       entry && written < total; entry = KEL_HsmReport::GetNextAction(entry)) {
    // Text pads the action to 40 columns but does not cut it: a 10-character action gets 30
    // blanks, a 50-character one pushes its path to the right.
    if (!WriteFormat(m_csv ? "%s,%s" : "%-40s %s", Field(Description(entry)).c_str(),
                     Field(FullName(m_report, entry)).c_str()))
      return 0;
    SetProgress(++written, total);
    if (IsStopRequested()) break;
  }
  // Also reached after a stop, so 1 does not mean that all entries were written.
  return 1;
}
