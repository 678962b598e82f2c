// The main window's disk side: connecting a network share the user names,
// and the disk the selection model's queued disk action works on (the
// actions themselves are the selection model's).
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "gui/dialogs/KEL_ConnectNetworkDriveDlg.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "platform/disk/KEL_DiskActions.h"

const tagKEL_DISK_VOLUME* KEL_QuorixGui::GetCurrentDisk() const {
  return m_selection->GetCurrentDisk();
}

void KEL_QuorixGui::ConnectNetworkDrive() {
  KEL_ConnectNetworkDriveDlg dialog(this);
  if (dialog.exec() != QDialog::Accepted) return;
  char disk[KEL_NETWORK_DATA_SIZE] = {};
  char share[KEL_NETWORK_DATA_SIZE] = {};
  char user[KEL_NETWORK_DATA_SIZE] = {};
  char password[KEL_NETWORK_DATA_SIZE] = {};
  dialog.GetData(disk, share, user, password);
  const int connected = KEL_GetDiskActions()->ConnectNetworkDrive(
      disk, share, user[0] ? user : nullptr, password[0] ? password : nullptr);
  // The password leaves no copy behind in this frame.
  volatile char* wipe = password;
  for (size_t i = 0; i < sizeof password; ++i) wipe[i] = 0;
  if (connected) {
    m_location->RefreshLocation();
    return;
  }
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                         "Unable to connect to the specified network share.\nVerify that the "
                         "specified network share is properly\nconfigured and you have "
                         "permissions to access it.");
}
