#pragma once
// The GUI library's action controller: a result window that runs follow-up
// actions itself hands this to the core, and each action is carried out
// with a modal dialog so that the user sees it happen.
//
// GUI thread only: every operation blocks the caller until its dialog ends
// or the mail is sent (at most the notification time-out per server reply).

#include "core/tasks/KEL_ActionCtrl.h"

class KEL_QuorixManager;
class QWidget;

class KEL_GuiActionCtrl : public KEL_ActionCtrl {
 public:
  // Neither parent nor manager is owned. decorate: every dialog gets the
  // product icon and is centred on the screen.
  KEL_GuiActionCtrl(QWidget* parent, KEL_QuorixManager* manager, int decorate);
  ~KEL_GuiActionCtrl() override = default;

  // Runs the saved command with the caller's lists as its inputs (inputs
  // mode 1), whatever start mode was asked for.
  int ExecuteUserCommand(const char* commandName, const std::vector<std::string>* dirs,
                         const std::vector<std::string>* files, uint32_t startMode) override;
  // 1 when the command ended, 0 when it could not start or was cancelled
  // (the child then keeps running).
  int ExecuteCustomCommand(const char* commandLine) override;
  // The same with `args` passed to the typed command as arguments of their
  // own (see KEL_ExecDlg::ExecuteCommand).
  int ExecuteCustomCommandArgs(const char* command, const std::vector<std::string>& args) override;
  // Shows the progress of `progress` until the user closes the dialog; 1
  // when it was closed accepted.
  int ExecuteAction(KEL_ProgressObj* progress) override;
  int SendTextNotification(KEL_QuorConfigUser* config, const char* recipient, const char* subject,
                           KEL_StringList* lines) override;
  int SendHtmlNotification(KEL_QuorConfigUser* config, const char* recipient, const char* subject,
                           KEL_StringList* lines) override;

  // Product icon, and centred on the available geometry of its screen. 1.
  static int DecorateDialog(QWidget* widget);

 private:
  int SendNotification(KEL_QuorConfigUser* config, const char* recipient, const char* subject,
                       KEL_StringList* lines, uint32_t format);

  QWidget* m_parent;
  KEL_QuorixManager* m_manager;
  int m_decorate;
};
