#include "gui/foundation/KEL_PreviewExport.h"

#include <QFile>
#include <QString>

#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "platform/path/KEL_Path.h"
#include "platform/sys/KEL_System.h"

const KEL_PreviewExportKind& KEL_PreviewExportKindOf(uint32_t type) {
  static const KEL_PreviewExportKind kinds[] = {
      {"Save HTML Report", "HTML Files (*.html)"},
      {"Save Text Report", "Text Files (*.txt)"},
      {"Save Excel CSV Report", "Excel CSV Files (*.csv)"},
  };
  return kinds[type < 3 ? type : 0];
}

int KEL_AskPreviewExportPath(QWidget* parent, const char* caption, const char* filter,
                             std::string* path) {
  QString selected = QString::fromUtf8(filter);
  const QString chosen = KEL_GuiPrompt::GetSaveFileName(
      parent, QString::fromUtf8(caption), QFile::decodeName(KEL_GetUserDirString().c_str()),
      QString::fromUtf8(filter), &selected);
  if (chosen.isEmpty()) return 0;
  int ok = 0;
  *path = KEL_NormalizePathString(QFile::encodeName(chosen).toStdString(), 0, &ok);
  return ok ? 1 : 0;
}

int KEL_FollowPreviewExport(QWidget* parent, KEL_ProgressObj* exporter) {
  KEL_ProgressDlg progress(parent, exporter, 0);
  if (!progress.StartProcess()) return 0;
  progress.exec();
  return 1;
}
