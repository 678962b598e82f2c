/*
 * Asks the update server in the background for a product descriptor and signals a newer version,
 * or opens the update dialog on request. Start creates the manager and gives it the record to
 * fill. Poll leaves that record alone while the manager still runs, then compares it and drops the
 * manager. The manager's existence is what marks a check as running, so Start refuses a second one
 * until Poll has removed the first.
 */
#include "app/mainwindow/KEL_UpdateCheck.h"

#include "gui/foundation/KEL_AppContext.h"
#include "gui/update/KEL_QuorUpdateDlg.h"
#include "platform/text/KEL_Text.h"

KEL_UpdateCheck::KEL_UpdateCheck(KEL_AppContext& context, QWidget* dialogParent)
    : m_context(context), m_dialogParent(dialogParent) {}

KEL_UpdateCheck::~KEL_UpdateCheck() = default;

int KEL_UpdateCheck::Start() {
  if (m_manager || !m_context.GetConfig()->GetCheckUpdates() ||
      m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_CHECK_UPDATES) == 0) {
    return 0;
  }
  m_manager = std::make_unique<KEL_QuorUpdateManager>(
      KEL_QuorUpdateDlg::MakeSettings(m_context));
  if (!m_manager->IsValid() ||
      !m_manager->GetUpdate(m_context.GetConfig()->GetUpdateServerName(),
                            m_context.GetConfig()->GetUpdatePortNumber(),
                            m_context.GetConfig()->GetUpdateResourceName(), &m_record)) {
    // Dropping the manager here makes a refused request look like no check at all: Poll returns at
    // once and Start may be called again.
    m_manager.reset();
    return 0;
  }
  return 1;
}

void KEL_UpdateCheck::Poll() {
  if (!m_manager) return;
  const uint32_t status = m_manager->GetProcessStatus();
  if (status == KEL_UPDATE_STATUS_RUNNING) return;
  // Another product's descriptor is no update of this one.
  if (status == KEL_UPDATE_STATUS_COMPLETED &&
      m_record.GetProductType() == m_context.GetConfig()->GetProductType() &&
      m_record.GetAbsVersion() > KEL_GetAbsVersion(KEL_QUOR_PRODUCT_VERSION)) {
    emit UpdateFound(QString::fromUtf8(m_record.GetProductName()),
                     QString::fromUtf8(m_record.GetVersion()));
  }
  m_manager->StopAll();
  m_manager.reset();
}

void KEL_UpdateCheck::CheckForUpdates() {
  KEL_QuorUpdateDlg dialog(m_dialogParent, m_context);
  if (!dialog.CheckForUpdates()) return;
  if (m_dialogHook) m_dialogHook(&dialog);
  // The dialog never runs a package: it ends when the user closes it, and
  // the window stays.
  dialog.exec();
}

void KEL_UpdateCheck::UpdateClicked(QString /*link*/) { CheckForUpdates(); }
