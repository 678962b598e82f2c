/*
 * Supplies dialog captions and filters by document type, asks where a report goes and follows a
 * running export. An export passes through here twice: first for its path, then, once the exporter
 * has been started on that path, for the progress dialog. In between, a 0 from either step ends
 * the sequence.
 */
#include "gui/foundation/KEL_PreviewExport.h"

#include <QFile>
#include <QString>

#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

// By document type (0 HTML, 1 text, 2 CSV; any other: HTML): the preview
// windows' captions and named filters, then the signature windows' ones
// with bare patterns.
constexpr KEL_PreviewExportKind kKinds[2][3] = {
    {
        {"Save HTML Report", "HTML Files (*.html)"},
        {"Save Text Report", "Text Files (*.txt)"},
        {"Save Excel CSV Report", "Excel CSV Files (*.csv)"},
    },
    {
        {"Save Html Report", "*.html"},
        {"Save Text Report", "*.txt"},
        {"Save CSV Report", "*.csv"},
    },
};

}  // namespace

// Types from 3 up fall back to entry 0, so type 7 gets the HTML caption and filter.
const KEL_PreviewExportKind& KEL_PreviewExportKindOf(uint32_t type) { return kKinds[0][type < 3 ? type : 0]; }

const KEL_PreviewExportKind& KEL_PatternExportKindOf(uint32_t type) { return kKinds[1][type < 3 ? type : 0]; }

int KEL_AskPreviewExportPath(QWidget* parent, const char* caption, const char* filter,
                             std::string* path) {
  QString selected = QString::fromUtf8(filter);
  const QString chosen = KEL_GuiPrompt::GetSaveFileName(
      parent, QString::fromUtf8(caption), QFile::decodeName(KEL_GetUserDirString().c_str()),
      QString::fromUtf8(filter), &selected);
  if (chosen.isEmpty()) return 0;
  // The path is assigned whether or not normalising succeeds, so a caller must go by the return
  // value and not by the string.
  int ok = 0;
  *path = KEL_NormalizePathString(QFile::encodeName(chosen).toStdString(), 0, &ok);
  return ok ? 1 : 0;
}

int KEL_AskReportFilePath(QWidget* parent, const char* caption, const char* filter, char* path,
                          size_t size) {
  QString selected = filter;
  const QString answer = KEL_GuiPrompt::GetSaveFileName(
      parent, caption, QString::fromStdString(KEL_GetUserDirString()), filter, &selected);
  if (answer.isEmpty()) return 0;
  const QByteArray typed = answer.toUtf8();
  // A name that fails here is reported, whereas a cancelled dialog returned silently above.
  if (!KEL_NormalizePath(typed.constData(), path, size, 0)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid report file name - %s", typed.constData());
    return 0;
  }
  return 1;
}

int KEL_FollowPreviewExport(QWidget* parent, KEL_ProgressObj* exporter) {
  KEL_ProgressDlg progress(parent, exporter, 0);
  if (!progress.StartProcess()) return 0;
  // Blocks until the dialog closes, so the exporter must live at least that long. The result is
  // dropped: the 1 below says the dialog ran, not that a file was written.
  progress.exec();
  return 1;
}
