#pragma once
// The connection pages of the application options dialog:
//   "Database" (KEL_QuorixOptionsTabD): the ODBC data source of the report
//     database, "Verify ..." (a connection attempt) and "Clear" (deletes
//     every stored report after two questions);
//   "E-Mail" (KEL_QuorixOptionsTabN): the SMTP account of the notifications
//     and "Verify E-Mail Account ...";
//   "Proxy" (KEL_QuorixOptionsTabP): how web connections reach the Internet.
//
// Passwords are shown only in password-echo edits and go to the
// configuration and to the connection calls, never into a message or a
// report. Verify blocks the GUI thread for as long as the attempt (the ODBC
// login time-out, the SMTP client's time-outs); Clear runs on the report
// database's maintenance thread under a modal progress dialog. GUI thread
// only.

#include <cstdint>

#include <QString>

#include "gui/appoptions/KEL_QuorixOptionsDlg.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

// The decimal number a port text begins with (after leading blanks), 0
// when it does not begin with a digit; capped at 2^32 - 1.
uint32_t KEL_LeadingNumber(const QString& text);

class KEL_QuorixOptionsTabD : public KEL_QuorixOptionsTab {
  Q_OBJECT

 public:
  KEL_QuorixOptionsTabD(QWidget* parent, KEL_ContextView context);

  // Refuses a text too long to be stored whole; with the box checked also
  // an empty data source, user or password.
  int Validate() override;
  int FillDialog() override;
  int UpdateConfig() override;

  QCheckBox* GetEnableBox() const { return m_enable; }
  QLineEdit* GetDataSourceEdit() const { return m_dataSource; }
  QLineEdit* GetUserEdit() const { return m_userName; }
  QLineEdit* GetPasswordEdit() const { return m_password; }
  KEL_DialogButton* GetVerifyButton() const { return m_verify; }
  KEL_DialogButton* GetClearButton() const { return m_clear; }

 public slots:
  void EnableClicked();
  void CheckOdbc();
  void ClearDatabase();

 private:
  QCheckBox* m_enable;
  KEL_DialogButton* m_verify;
  KEL_DialogButton* m_clear;
  QLineEdit* m_dataSource;
  QLineEdit* m_userName;
  QLineEdit* m_password;
};

class KEL_QuorixOptionsTabN : public KEL_QuorixOptionsTab {
  Q_OBJECT

 public:
  KEL_QuorixOptionsTabN(QWidget* parent, KEL_ContextView context);

  // Refuses only a text too long to be stored whole.
  int Validate() override;
  int FillDialog() override;
  int UpdateConfig() override;

  QCheckBox* GetEnableBox() const { return m_enable; }
  QLineEdit* GetServerEdit() const { return m_server; }
  QLineEdit* GetPortEdit() const { return m_port; }
  QLineEdit* GetAccountEdit() const { return m_account; }
  QLineEdit* GetPasswordEdit() const { return m_password; }
  QLineEdit* GetAddressEdit() const { return m_address; }
  KEL_DialogButton* GetVerifyButton() const { return m_verify; }

 public slots:
  void EnableClicked();
  void CheckAccount();

 private:
  QCheckBox* m_enable;
  KEL_DialogButton* m_verify;
  QLineEdit* m_server;
  QLineEdit* m_port;
  QLineEdit* m_account;
  QLineEdit* m_password;
  QLineEdit* m_address;
};

class KEL_QuorixOptionsTabP : public KEL_QuorixOptionsTab {
  Q_OBJECT

 public:
  KEL_QuorixOptionsTabP(QWidget* parent, KEL_ContextView context);

  // Refuses only a host name too long to be stored whole.
  int Validate() override;
  int FillDialog() override;
  // A manual mode without a host or with port 0 (or a port beyond 65535)
  // is warned about and stored as automatic; host and port stay as typed.
  int UpdateConfig() override;

  QRadioButton* GetAutoButton() const { return m_auto; }
  QRadioButton* GetDirectButton() const { return m_direct; }
  QRadioButton* GetManualButton() const { return m_manual; }
  QLineEdit* GetHostEdit() const { return m_host; }
  QLineEdit* GetPortEdit() const { return m_port; }

 public slots:
  void ConnectModeChanged();

 private:
  QRadioButton* m_auto;
  QRadioButton* m_direct;
  QRadioButton* m_manual;
  QLineEdit* m_host;
  QLineEdit* m_port;
};
