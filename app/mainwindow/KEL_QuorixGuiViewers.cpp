// The main window's viewers and list editors: the image viewer, the EXIF
// viewer and the dialogs of the Details columns and the file types.
#include <QDialog>

#include <cstring>
#include <memory>
#include <string>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_QuorixView.h"
#include "core/config/libquor.h"
#include "core/exif/KEL_ExifReader.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/viewer/KEL_EditColumnsDlg.h"
#include "gui/viewer/KEL_ExifViewerDlg.h"
#include "gui/viewer/KEL_FileTypesDlg.h"
#include "gui/viewer/KEL_ImageViewer.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

// Takes an accepted copy over into the live configuration and saves it.
// 0 (reported) when it could not be taken over.
int TakeOver(KEL_QuorConfigUser* live, KEL_QuorConfigUser* copy) {
  if (!live->SetConfig(copy)) {
    KEL_REPORT(5, "Cannot update user configuration");
    return 0;
  }
  if (!live->SaveConfig()) KEL_REPORT(5, "Cannot save user configuration");
  return 1;
}

}  // namespace

void KEL_QuorixGui::EditDetailedColumns() {
  std::unique_ptr<KEL_QuorConfigUser> copy(m_context.GetConfigUser()->Clone());
  if (!copy) {
    KEL_REPORT(5, "Cannot copy user configuration");
    return;
  }
  KEL_EditColumnsDlg dialog(this, copy.get());
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.UpdateColumns();
  if (!TakeOver(m_context.GetConfigUser(), copy.get())) return;
  copy.reset();
  if (!m_interfaceBuilt) return;
  if (!m_expManager->GetLocation()->IsComputerRoot()) {
    // Setting the columns up empties the file rows of every mode, so the
    // folder is read again whatever the mode.
    m_dirView->SetupDetailsColumns();
    m_location->RefreshLocation();
  } else if (m_viewMode == KEL_VIEW_DETAILS) {
    m_location->RefreshLocation();
  }
}

void KEL_QuorixGui::EditFileTypes() {
  std::unique_ptr<KEL_QuorConfigUser> copy(m_context.GetConfigUser()->Clone());
  if (!copy) {
    KEL_REPORT(5, "Cannot copy user configuration");
    return;
  }
  KEL_FileTypesDlg dialog(this, copy.get());
  if (dialog.exec() != QDialog::Accepted) return;
  if (!TakeOver(m_context.GetConfigUser(), copy.get())) return;
  copy.reset();
  // The looks and type texts show only in the Details rows.
  if (m_interfaceBuilt && m_viewMode == KEL_VIEW_DETAILS) m_location->RefreshLocation();
}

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
