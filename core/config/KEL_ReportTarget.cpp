/*
 * Settles where a report goes: the path the user gave, or a made-up name that appears in its
 * folder only at Commit. m_isMade carries that choice from Make to Commit.
 */
#include "core/config/KEL_ReportTarget.h"

#include "core/config/libquor.h"
#include "platform/report/KEL_Report.h"

namespace {

// New report files are as readable as any document the user saves.
constexpr unsigned kReportFileMode = 0666;

}  // namespace

int KEL_ReportTarget::Make(uint32_t format, const char* title, const char* location) {
  m_made.Abort();
  m_isMade = 0;
  char path[4096] = "";
  if (!KEL_QuorBuildReportFileName(format, title, location, path, sizeof path)) return 0;
  m_path = path;
  if (!KEL_QuorIsReportNameMadeUp(location)) return 1;
  const size_t slash = m_path.rfind('/');
  if (slash == std::string::npos) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ReportTarget::Make: no folder in - %s", m_path.c_str());
    return 0;
  }
  // For "/a.html" the slash is at 0 and substr(0, 0) would be empty, so the root folder is spelled
  // out.
  if (!m_made.Open(slash == 0 ? std::string("/") : m_path.substr(0, slash),
                   m_path.substr(slash + 1), kReportFileMode))
    return 0;
  m_isMade = 1;
  return 1;
}

int KEL_ReportTarget::Commit() {
  if (!m_isMade) return 1;
  m_isMade = 0;
  return m_made.Commit();
}
