// The main window's viewers: the image viewer and the EXIF viewer.
#include <QDialog>

#include <cstring>
#include <memory>
#include <string>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_QuorixView.h"
#include "core/config/libquor.h"
#include "core/exif/KEL_ExifReader.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/viewer/KEL_ExifViewerDlg.h"
#include "gui/viewer/KEL_ImageViewer.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

int KEL_QuorixGui::ViewImage(const char* path) {
  if (!path || !*path) return 0;
  if (!m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_INTERNAL_IMAGE_VIEWER)) return 0;
  if (!KEL_IsImagePreviewSupported(path)) return 0;
  KEL_ExifReader reader;
  {
    KEL_ImageViewer viewer(this, m_context, nullptr, &reader, -1);
    viewer.LoadDirectory(path);
    viewer.exec();
  }
  return 1;
}

int KEL_QuorixGui::ShowExif(const char* path) {
  if (!path || !*path) return 0;
  std::string normal = KEL_NormalizePathString(path, 0);
  if (normal.empty()) normal = path;
  const char* slash = std::strrchr(normal.c_str(), '/');
  const char* name = slash ? slash + 1 : normal.c_str();
  KEL_ExifReader reader;
  KEL_ExifViewerDlg dialog(this, m_context, &reader);
  dialog.setWindowTitle(QString("EXIF Viewer - %1").arg(QString::fromUtf8(name)));
  if (!dialog.LoadExifTags(normal.c_str())) {
    KEL_REPORT(5, "Error reading EXIF data from - %s", normal.c_str());
    return 0;
  }
  dialog.exec();
  return 1;
}
