// The main window's disk actions: ejecting media, removing a removable disk
// safely, disconnecting and connecting network shares, and restarting a
// disk's kept statistics. A disk tile makes its volume the current disk and
// queues one of these slots; every action ends by reading the location
// again, so the disk list shows the new state (a failed safe removal keeps
// the list and the current disk as they were).
#include <QApplication>
#include <QEventLoop>

#include <string>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "core/config/KEL_DiskList.h"
#include "gui/dialogs/KEL_ConnectNetworkDriveDlg.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "platform/disk/KEL_DiskActions.h"

void KEL_QuorixGui::SetCurrentDisk(const tagKEL_DISK_VOLUME* volume) {
  if (volume) {
    m_currentDisk = *volume;
  } else {
    m_currentDisk.reset();
  }
}

int KEL_QuorixGui::RunWithWaitBox(const char* text, const std::function<int()>& call) {
  auto* wait = new KEL_WaitDlg(this, "Please Wait ...", 13, 0, nullptr);
  wait->SetStatusString(4, text);
  wait->show();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  KEL_DiskActions* actions = KEL_GetDiskActions();
  // The helper runs in a child process: the window keeps painting meanwhile.
  actions->SetIdle([] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  const int result = call();
  actions->SetIdle({});
  wait->close();
  delete wait;
  return result;
}

void KEL_QuorixGui::EjectMedia() {
  if (!m_currentDisk) return;
  const std::string root = m_currentDisk->rootPath;
  RunWithWaitBox("Please Wait, Ejecting Media ...",
                 [&] { return KEL_GetDiskActions()->EjectMedia(root.c_str()); });
  m_currentDisk.reset();
  RefreshLocation();
}

void KEL_QuorixGui::EjectRemovableDisk() {
  if (!m_currentDisk) return;
  const std::string root = m_currentDisk->rootPath;
  const int removed = RunWithWaitBox("Please Wait, Disconnecting Removable Disk ...", [&] {
    return KEL_GetDiskActions()->EjectRemovableDisk(root.c_str());
  });
  if (removed) {
    m_currentDisk.reset();
    RefreshLocation();
    return;
  }
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message",
                         "Unable to disconnect the removable disk.\nPotentially, one or more "
                         "files are locked.\nClose all open applications and try again.");
}

void KEL_QuorixGui::DisconnectNetworkDrive() {
  if (!m_currentDisk) return;
  const std::string root = m_currentDisk->rootPath;
  if (!KEL_GetDiskActions()->DisconnectNetworkDrive(root.c_str(), 0)) {
    KEL_GuiPrompt::Message(
        this, KEL_GuiPrompt::Information, "Message",
        "Unable to disconnect network drive.\nOne or more files or directories may be in use.");
  }
  m_currentDisk.reset();
  RefreshLocation();
}

void KEL_QuorixGui::ResetDiskStatistics() {
  if (!m_currentDisk) return;
  if (KEL_DiskList* disks = m_context.GetConfigUser()->GetDiskList()) disks->ResetStatistics(*m_currentDisk);
  m_currentDisk.reset();
  const std::string path = m_expManager.GetLocation()->GetPath();
  OpenLocation(path.c_str(), 1, 1);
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
    RefreshLocation();
    return;
  }
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                         "Unable to connect to the specified network share.\nVerify that the "
                         "specified network share is properly\nconfigured and you have "
                         "permissions to access it.");
}
