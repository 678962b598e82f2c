// The main window's part of the product update: the silent check at
// start-up, its "Update" link on the status bar and the update dialog.
#include <QLabel>
#include <QStatusBar>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "gui/update/KEL_QuorUpdateDlg.h"
#include "platform/text/KEL_Text.h"

int KEL_QuorixGui::StartUpdateCheck() {
  if (m_updateManager || !m_context.GetConfig()->GetCheckUpdates() ||
      m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_CHECK_UPDATES) == 0) {
    return 0;
  }
  m_updateManager =
      std::make_unique<KEL_QuorUpdateManager>(KEL_QuorUpdateDlg::MakeSettings(m_context.GetConfig(), m_context.GetConfigUser()));
  if (!m_updateManager->IsValid() ||
      !m_updateManager->GetUpdate(m_context.GetConfig()->GetUpdateServerName(), m_context.GetConfig()->GetUpdatePortNumber(),
                                  m_context.GetConfig()->GetUpdateResourceName(), &m_updateRecord)) {
    m_updateManager.reset();
    return 0;
  }
  return 1;
}

void KEL_QuorixGui::PollUpdateCheck() {
  if (!m_updateManager) return;
  const uint32_t status = m_updateManager->GetProcessStatus();
  if (status == KEL_UPDATE_STATUS_RUNNING) return;
  // Another product's descriptor is no update of this one.
  if (status == KEL_UPDATE_STATUS_COMPLETED && !m_updateLink &&
      m_updateRecord.GetProductType() == m_context.GetConfig()->GetProductType() &&
      m_updateRecord.GetAbsVersion() > KEL_GetAbsVersion(KEL_QUOR_PRODUCT_VERSION)) {
    m_updateLink = new QLabel(statusBar());
    m_updateLink->setMinimumWidth(60);
    m_updateLink->setAlignment(Qt::AlignCenter);
    m_updateLink->setTextFormat(Qt::RichText);
    m_updateLink->setText("<a href='#update'>Update</a>");
    m_updateLink->setToolTip(QString("%1 v%2 is Available for Download")
                                 .arg(QString::fromUtf8(m_updateRecord.GetProductName()).toHtmlEscaped(),
                                      QString::fromUtf8(m_updateRecord.GetVersion())));
    connect(m_updateLink, &QLabel::linkActivated, this, &KEL_QuorixGui::UpdateClicked);
    statusBar()->addPermanentWidget(m_updateLink);
  }
  m_updateManager->StopAll();
  m_updateManager.reset();
}

void KEL_QuorixGui::CheckForUpdates() {
  KEL_QuorUpdateDlg dialog(this, m_context.GetConfig(), m_context.GetConfigUser());
  if (!dialog.CheckForUpdates()) return;
  if (m_updateDialogHook) m_updateDialogHook(&dialog);
  // The dialog never runs a package: it ends when the user closes it, and
  // the window stays.
  dialog.exec();
}

void KEL_QuorixGui::UpdateClicked(QString /*link*/) { CheckForUpdates(); }
