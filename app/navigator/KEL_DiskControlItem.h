#pragma once
// The tile in a disk row of the computer root: a "Tools" menu that starts an
// engine on the whole disk, restarts its kept statistics or shows its
// properties, and by the disk's kind one button to eject a CD or DVD, to
// remove a removable disk safely or to disconnect a network drive. The tile
// does no work itself: engines start through its host's launcher with the
// disk's mount point as the one input folder, and disk actions are queued on
// the host's selection model (0 ms timer) with the disk as its current disk.
//
// The tile keeps a copy of its volume, so it never points into a disk list
// that a later listing rebuilds. GUI thread only.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"
#include "platform/disk/KEL_DiskVolume.h"

class QHBoxLayout;
class QMenu;
class QToolButton;
class KEL_AppContext;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_NavigatorHost;
class KEL_SelectionModel;

// The engines a tile starts.
enum class KEL_DiskEngine {
  Search,
  DiskSpace,
  Classify,
  Duplicates,
  Organize,
  Monitor,
};

class KEL_DiskControlItem : public QWidget, public KEL_Object {
  Q_OBJECT

 public:
  // How an engine starts for the host: its launcher for `engine`, with
  // `dirs` as the input folders and `files` as the input files.
  using Launcher = std::function<int(KEL_NavigatorHost* host, KEL_DiskEngine engine,
                                     const std::vector<std::string>& dirs,
                                     const std::vector<std::string>& files)>;

  // `host` and the context's configurations are borrowed; the volume is
  // copied. Without a host the tile starts nothing and queues nothing.
  KEL_DiskControlItem(QWidget* parent, KEL_NavigatorHost* host, KEL_AppContext& context,
                      const tagKEL_DISK_VOLUME* volume);
  ~KEL_DiskControlItem() override = default;

  QToolButton* GetToolsButton() const { return m_tools; }
  QMenu* GetToolsMenu() const { return m_menu; }
  // None for kinds without one.
  QToolButton* GetActionButton() const { return m_action; }
  const tagKEL_DISK_VOLUME& GetVolume() const { return m_volume; }

  // Tests put their own launcher in (an empty one restores the host's).
  static void SetLauncher(Launcher launcher);
  // The host's launcher of each engine (0 without a host).
  static int LaunchOnWindow(KEL_NavigatorHost* host, KEL_DiskEngine engine,
                            const std::vector<std::string>& dirs,
                            const std::vector<std::string>& files);

 public slots:
  void DiskProperties();
  void ResetStatistics();
  void SearchFiles();
  void AnalyzeDiskSpace();
  void ClassifyFiles();
  void FindDuplicates();
  void OrganizeFiles();
  void FileSystemMonitor();
  void EjectMedia();
  void EjectRemovableDisk();
  void DisconnectNetworkDrive();

 private:
  int Launch(KEL_DiskEngine engine);
  // Makes the volume the selection model's current disk and queues `slot`
  // on the model.
  void QueueDiskAction(void (KEL_SelectionModel::*slot)());

  KEL_NavigatorHost* m_host;
  KEL_QuorConfigUser* m_configUser;
  tagKEL_DISK_VOLUME m_volume;
  QHBoxLayout* m_layout;
  QToolButton* m_tools;
  QMenu* m_menu;
  QToolButton* m_action = nullptr;
};
