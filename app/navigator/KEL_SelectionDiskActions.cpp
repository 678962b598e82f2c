// The selection model's disk actions: ejecting media, removing a removable
// disk safely, disconnecting a network share, and restarting a disk's kept
// statistics. A disk tile makes its volume the current disk and queues one
// of these slots; every action ends by reading the location again, so the
// disk list shows the new state (a failed safe removal keeps the list and
// the current disk as they were).
#include <QApplication>
#include <QEventLoop>

#include <string>

#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_SelectionHost.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/config/KEL_DiskList.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "platform/disk/KEL_DiskActions.h"

void KEL_SelectionModel::SetCurrentDisk(const tagKEL_DISK_VOLUME* volume) {
  if (volume) {
    m_currentDisk = *volume;
  } else {
    m_currentDisk.reset();
  }
}

int KEL_SelectionModel::RunWithWaitBox(const char* text, const std::function<int()>& call) {
  auto* wait = new KEL_WaitDlg(m_host.DialogParent(), "Please Wait ...", 13, 0, nullptr);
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

void KEL_SelectionModel::EjectMedia() {
  if (!m_currentDisk) return;
  const std::string root = m_currentDisk->rootPath;
  RunWithWaitBox("Please Wait, Ejecting Media ...",
                 [&] { return KEL_GetDiskActions()->EjectMedia(root.c_str()); });
  m_currentDisk.reset();
  m_host.RefreshLocation();
}

void KEL_SelectionModel::EjectRemovableDisk() {
  if (!m_currentDisk) return;
  const std::string root = m_currentDisk->rootPath;
  const int removed = RunWithWaitBox("Please Wait, Disconnecting Removable Disk ...", [&] {
    return KEL_GetDiskActions()->EjectRemovableDisk(root.c_str());
  });
  if (removed) {
    m_currentDisk.reset();
    m_host.RefreshLocation();
    return;
  }
  KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Warning, "Message",
                         "Unable to disconnect the removable disk.\nPotentially, one or more "
                         "files are locked.\nClose all open applications and try again.");
}

void KEL_SelectionModel::DisconnectNetworkDrive() {
  if (!m_currentDisk) return;
  const std::string root = m_currentDisk->rootPath;
  if (!KEL_GetDiskActions()->DisconnectNetworkDrive(root.c_str(), 0)) {
    KEL_GuiPrompt::Message(
        m_host.DialogParent(), KEL_GuiPrompt::Information, "Message",
        "Unable to disconnect network drive.\nOne or more files or directories may be in use.");
  }
  m_currentDisk.reset();
  m_host.RefreshLocation();
}

void KEL_SelectionModel::ResetDiskStatistics() {
  if (!m_currentDisk) return;
  if (KEL_DiskList* disks = m_context.GetConfigUser()->GetDiskList()) disks->ResetStatistics(*m_currentDisk);
  m_currentDisk.reset();
  const std::string path = m_expManager.GetLocation()->GetPath();
  m_host.OpenLocation(path.c_str());
}
