#pragma once
// Asks for a free local mount point, a network share and optionally a user
// name and password; the main window then mounts the share. Nothing here
// logs or stores the password. GUI thread only.

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class KEL_DialogButton;

// Bytes of each buffer GetData fills.
inline constexpr size_t KEL_NETWORK_DATA_SIZE = 256;

class KEL_ConnectNetworkDriveDlg : public QDialog {
  Q_OBJECT

 public:
  // `mountPoints`: the free mount points to offer; none asks the platform
  // (KEL_GetAvailableDiskLetters).
  explicit KEL_ConnectNetworkDriveDlg(QWidget* parent,
                                      const std::vector<std::string>* mountPoints = nullptr);

  // The four texts, trimmed, as UTF-8 in buffers of KEL_NETWORK_DATA_SIZE
  // bytes (cut at a character boundary). The share's backslashes become
  // slashes ("\\server\share" is "//server/share"). The user name and
  // password are given as typed, whether or not the box is checked. 1.
  int GetData(char* disk, char* share, char* user, char* password);
  // Fills the selector with `mountPoints`, in order (each shown by its last
  // name, the path kept as the item's data). 1.
  int UpdateAvailableDiskLetters(const std::vector<std::string>& mountPoints);

  QComboBox* GetDiskSelector() const { return m_disk; }
  QLineEdit* GetShareEdit() const { return m_share; }
  QCheckBox* GetUserCheck() const { return m_userCheck; }
  QLineEdit* GetUserEdit() const { return m_user; }
  QLineEdit* GetPasswordEdit() const { return m_password; }

 public slots:
  void Accept();
  void EnableUserName();

 private:
  // The path of the chosen mount point; empty when none is.
  QString SelectedDisk() const;

  QComboBox* m_disk;
  QLineEdit* m_share;
  QCheckBox* m_userCheck;
  QLineEdit* m_user;
  QLineEdit* m_password;
  KEL_DialogButton* m_connect;
  KEL_DialogButton* m_cancel;
};
