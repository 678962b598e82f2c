// The main window's list editors: the dialogs of the Details columns and the
// file types.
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
#include "gui/foundation/KEL_AppContext.h"
#include "gui/viewer/KEL_EditColumnsDlg.h"
#include "gui/viewer/KEL_FileTypesDlg.h"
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
