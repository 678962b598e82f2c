/*
 * Carries out follow-up actions under modal dialogs and turns each outcome into 1 or 0 for the
 * caller. Custom commands and progress actions follow one pattern: build the dialog on the stack,
 * decorate it if asked, start the work, and enter exec() only if the start succeeded. Both mail
 * variants meet in SendNotification, which has no event loop of its own and blocks while the mail
 * goes out. Saved commands are passed on to the manager.
 */
#include "gui/actions/KEL_GuiActionCtrl.h"

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QWidget>

#include "core/net/KEL_SmtpClient.h"
#include "core/tasks/KEL_TaskActionCtrl.h"
#include "gui/actions/KEL_ExecDlg.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "gui/icons/KEL_ImageIcon.h"

KEL_GuiActionCtrl::KEL_GuiActionCtrl(QWidget* parent, KEL_QuorixManager* manager, int decorate)
    : m_parent(parent), m_manager(manager), m_decorate(decorate) {
  m_valid = 1;
}

int KEL_GuiActionCtrl::ExecuteUserCommand(const char* commandName,
                                          const std::vector<std::string>* dirs,
                                          const std::vector<std::string>* files,
                                          uint32_t /*startMode*/) {
  // The manager is optional; without one a saved command cannot be run and the call fails quietly.
  if (!m_manager) return 0;
  return m_manager->ExecuteUserCommand(commandName, 1, dirs, files);
}

int KEL_GuiActionCtrl::ExecuteCustomCommand(const char* commandLine) {
  return ExecuteCustomCommandArgs(commandLine, {});
}

int KEL_GuiActionCtrl::ExecuteCustomCommandArgs(const char* command,
                                                const std::vector<std::string>& args) {
  // The 1 lets the dialog close itself when the command ends, so exec() returns without a click
  // from the user.
  KEL_ExecDlg dlg(m_parent, 1);
  if (m_decorate) DecorateDialog(&dlg);
  if (!dlg.ExecuteCommand(command, args)) return 0;
  return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

int KEL_GuiActionCtrl::ExecuteAction(KEL_ProgressObj* progress) {
  KEL_ProgressDlg dlg(m_parent, progress, 0);
  dlg.setModal(true);
  if (m_decorate) DecorateDialog(&dlg);
  if (!dlg.StartProcess()) return 0;
  return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

int KEL_GuiActionCtrl::SendNotification(KEL_QuorConfigUser* config, const char* recipient,
                                        const char* subject, KEL_StringList* lines,
                                        uint32_t format) {
  // Declared outside the inner block because that block ends the life of the wait dialog: it is
  // gone before the warning below can open on top of it.
  int sent = 0;
  {
    KEL_WaitDlg wait(m_parent, "Please Wait ...", 13, 0, nullptr);
    wait.SetStatusString(4, "Sending E-Mail Notification ...");
    if (m_decorate) DecorateDialog(&wait);
    wait.show();
    // show() only queues the painting, and the send below keeps this thread busy. Handling the
    // pending events here gives the window its chance to appear first.
    QGuiApplication::processEvents();
    sent = KEL_SendNotificationMail(config, recipient, subject, lines, format, nullptr);
  }
  if (!sent) {
    // Names the recipient only: the account and its password stay out of it.
    const QString text =
        QString::fromUtf8("Unable to send e-mail notification to - %1\nPlease, open the options dialog and "
                          "verify e-mail account settings.")
            .arg(QString::fromUtf8(recipient ? recipient : ""));
    KEL_GuiPrompt::Message(m_parent, KEL_GuiPrompt::Warning, "Message", text, QMessageBox::Ok);
  }
  return sent;
}

int KEL_GuiActionCtrl::SendTextNotification(KEL_QuorConfigUser* config, const char* recipient,
                                            const char* subject, KEL_StringList* lines) {
  return SendNotification(config, recipient, subject, lines, KEL_SmtpClient::FORMAT_TEXT);
}

int KEL_GuiActionCtrl::SendHtmlNotification(KEL_QuorConfigUser* config, const char* recipient,
                                            const char* subject, KEL_StringList* lines) {
  return SendNotification(config, recipient, subject, lines, KEL_SmtpClient::FORMAT_HTML);
}

// Reads the widget's size as it is at the call, so set the size first: a later resize leaves it
// off centre. Without any screen the icon is still set and the position stays as it was.
int KEL_GuiActionCtrl::DecorateDialog(QWidget* widget) {
  widget->setWindowIcon(KEL_ImageIcon(":/images/quorix_16px.png"));
  QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  if (!screen) return 1;
  const QRect desktop = screen->availableGeometry();
  // Both halves are rounded up. On an area 1920 wide starting at 0, a widget 441 wide gets x = 960
  // - 221 = 739. Adding desktop.x() keeps the widget on its own screen when that one does not
  // start at 0.
  const int x = desktop.x() + (desktop.width() + 1) / 2 - (widget->width() + 1) / 2;
  const int y = desktop.y() + (desktop.height() + 1) / 2 - (widget->height() + 1) / 2;
  widget->move(x, y);
  return 1;
}
