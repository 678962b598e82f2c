/*
 * Builds a small row of buttons for one disk and turns their clicks into requests to the host. The
 * engine entries go through Launch(), which starts them at once, by the installed launcher if
 * there is one and else by the host. Ejecting, disconnecting and resetting statistics go through
 * QueueDiskAction(), which defers them to the event loop because they may destroy the tile.
 * Properties takes neither path and opens a modal dialog here. All three work from the tile's own
 * copy of the volume.
 */
#include "app/navigator/KEL_DiskControlItem.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "app/navigator/KEL_NavigatorHost.h"
#include "app/navigator/KEL_QuorixNavigator.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/properties/KEL_FilePropDlg.h"

namespace {

// One launcher shared by every tile, made on the first call; it starts empty, which Launch() reads
// as "use the host's".
KEL_DiskControlItem::Launcher& InstalledLauncher() {
  static KEL_DiskControlItem::Launcher launcher;
  return launcher;
}

}  // namespace

// `volume` is dereferenced at once and must not be null; it need not outlive the call. The
// buttons, the menu and the layout are children of the tile, so Qt deletes them with it and no
// destructor code is needed.
KEL_DiskControlItem::KEL_DiskControlItem(QWidget* parent, KEL_NavigatorHost* host,
                                         KEL_AppContext& context, const tagKEL_DISK_VOLUME* volume)
    : QWidget(parent),
      m_host(host),
      m_configUser(context.GetConfigUser()),
      m_volume(*volume),
      m_layout(new QHBoxLayout(this)),
      m_tools(new QToolButton(this)),
      m_menu(new QMenu(this)) {
  m_layout->setContentsMargins(2, 2, 2, 2);

  m_tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_tools->setIcon(QIcon(":/images/commands_16px.png"));
  m_tools->setStyleSheet(QString(KEL_NAV_STYLE_NORMAL) +
                         " QToolButton::menu-indicator { background: none; }");
  m_tools->setText(QString());
  m_tools->setToolTip("Tools");
  m_tools->setPopupMode(QToolButton::InstantPopup);
  m_tools->setFixedSize(24, 20);
  // Disabling the button closes the whole menu, Properties included, to a disk that is not ready.
  m_tools->setEnabled(m_volume.ready == 1);

  const uint32_t kind = m_volume.kind;
  // Kinds outside these four, such as optical or floppy, get a menu with Properties alone.
  if (kind == KEL_VOLUME_LOCAL || kind == KEL_VOLUME_REMOVABLE || kind == KEL_VOLUME_NETWORK ||
      kind == KEL_VOLUME_RAMDISK) {
    m_menu->addAction(QIcon(":/images/quor_search.png"), "Search Files ...", this,
                      &KEL_DiskControlItem::SearchFiles);
    m_menu->addSeparator();
    m_menu->addAction(QIcon(":/images/quorsize.png"), "Analyze Disk Space Usage ...", this,
                      &KEL_DiskControlItem::AnalyzeDiskSpace);
    m_menu->addAction(QIcon(":/images/quorcls.png"), "Classify and Categorize ...", this,
                      &KEL_DiskControlItem::ClassifyFiles);
    m_menu->addAction(QIcon(":/images/quordup.png"), "Find Duplicate Files ...", this,
                      &KEL_DiskControlItem::FindDuplicates);
    m_menu->addAction(QIcon(":/images/quor_organize_16px.png"), "Organize Files ...", this,
                      &KEL_DiskControlItem::OrganizeFiles);
    m_menu->addSeparator();
    m_menu->addAction(QIcon(":/images/quor_monitor_16px.png"), "Disk Change Monitor ...", this,
                      &KEL_DiskControlItem::FileSystemMonitor);
    m_menu->addSeparator();
    m_menu->addAction("Reset Statistics", this, &KEL_DiskControlItem::ResetStatistics);
  }
  m_menu->addAction("Properties ...", this, &KEL_DiskControlItem::DiskProperties);
  m_tools->setMenu(m_menu);
  m_layout->addWidget(m_tools, 0, Qt::AlignLeft | Qt::AlignVCenter);

  struct ActionLook {
    uint32_t kind;
    const char* icon;
    const char* tip;
    void (KEL_DiskControlItem::*slot)();
  };
  static const ActionLook kActions[] = {
      {KEL_VOLUME_OPTICAL, ":/images/quor_eject_16px.png", "Eject", &KEL_DiskControlItem::EjectMedia},
      {KEL_VOLUME_REMOVABLE, ":/images/quor_eject_removable_16px.png", "Safely Remove Disk",
       &KEL_DiskControlItem::EjectRemovableDisk},
      {KEL_VOLUME_NETWORK, ":/images/clear_16px.png", "Disconnect",
       &KEL_DiskControlItem::DisconnectNetworkDrive},
  };
  // The kind picks the button's icon, tip and slot from the table. A kind without an entry leaves
  // m_action null, so callers of GetActionButton() must check it.
  for (const ActionLook& look : kActions) {
    if (look.kind != kind) continue;
    // A volume that is not ready can still be ejected or disconnected.
    m_action = new QToolButton(this);
    m_action->setStyleSheet(
        "QToolButton { border: none; background-color: none; } QToolButton:hover { border: 1px "
        "solid #8f8f91; border-radius: 2px; background-color: #fdfdfd; }");
    m_action->setFixedSize(20, 20);
    m_action->setAutoRaise(true);
    m_action->setIcon(QIcon(look.icon));
    m_action->setToolTip(look.tip);
    connect(m_action, &QToolButton::clicked, this, look.slot);
    m_layout->addWidget(m_action, 0, Qt::AlignLeft | Qt::AlignVCenter);
  }
  setMinimumWidth(40);
  // Takes up the spare width, so the buttons stay together at the left.
  m_layout->addStretch(1);
  m_valid = 1;
}

void KEL_DiskControlItem::SetLauncher(Launcher launcher) { InstalledLauncher() = std::move(launcher); }

int KEL_DiskControlItem::LaunchOnWindow(KEL_NavigatorHost* host, KEL_DiskEngine engine,
                                        const std::vector<std::string>& dirs,
                                        const std::vector<std::string>& files) {
  return host ? host->LaunchEngine(engine, dirs, files) : 0;
}

int KEL_DiskControlItem::Launch(KEL_DiskEngine engine) {
  // Exactly one input folder, the disk's mount point, and no file.
  const std::vector<std::string> dirs = {m_volume.rootPath};
  const std::vector<std::string> files;
  // An empty std::function tests false, so SetLauncher() with an empty launcher brings the host's
  // back.
  if (InstalledLauncher()) return InstalledLauncher()(m_host, engine, dirs, files);
  return LaunchOnWindow(m_host, engine, dirs, files);
}

void KEL_DiskControlItem::SearchFiles() { Launch(KEL_DiskEngine::Search); }
void KEL_DiskControlItem::AnalyzeDiskSpace() { Launch(KEL_DiskEngine::DiskSpace); }
void KEL_DiskControlItem::ClassifyFiles() { Launch(KEL_DiskEngine::Classify); }
void KEL_DiskControlItem::FindDuplicates() { Launch(KEL_DiskEngine::Duplicates); }
void KEL_DiskControlItem::OrganizeFiles() { Launch(KEL_DiskEngine::Organize); }
void KEL_DiskControlItem::FileSystemMonitor() { Launch(KEL_DiskEngine::Monitor); }

// `slot` is a member of the selection model, not of the tile. The current disk is set twice: now,
// and again just before the slot runs. With clicks on tiles A and B before the timers fire, B is
// current when A's call comes, and the second setting puts A back.
void KEL_DiskControlItem::QueueDiskAction(void (KEL_SelectionModel::*slot)()) {
  if (!m_host) return;
  KEL_SelectionModel* selection = m_host->Selection();
  selection->SetCurrentDisk(&m_volume);
  // After the click is handled: the slot may read the location again, which
  // rebuilds the disk list and this tile with it. The slot runs on this
  // tile's disk even when another tile's action came in meanwhile.
  QPointer<KEL_SelectionModel> guard(selection);
  // A copy for the lambda, which captures nothing of the tile: m_volume may be gone when the timer
  // fires.
  const tagKEL_DISK_VOLUME volume = m_volume;
  // With the selection model as the timer's context, Qt drops the call if the model is destroyed
  // first.
  QTimer::singleShot(0, selection, [guard, slot, volume] {
    if (!guard) return;
    guard->SetCurrentDisk(&volume);
    (guard.data()->*slot)();
  });
}

void KEL_DiskControlItem::EjectMedia() { QueueDiskAction(&KEL_SelectionModel::EjectMedia); }
void KEL_DiskControlItem::EjectRemovableDisk() {
  QueueDiskAction(&KEL_SelectionModel::EjectRemovableDisk);
}
void KEL_DiskControlItem::DisconnectNetworkDrive() {
  QueueDiskAction(&KEL_SelectionModel::DisconnectNetworkDrive);
}
void KEL_DiskControlItem::ResetStatistics() {
  QueueDiskAction(&KEL_SelectionModel::ResetDiskStatistics);
}

// Works without a host too, the dialog then having no parent. exec() blocks until the dialog is
// closed, while events go on being handled.
void KEL_DiskControlItem::DiskProperties() {
  KEL_FilePropDlg dialog(m_host ? m_host->DialogParent() : nullptr, m_configUser);
  dialog.Init(m_volume.rootPath, 1);
  dialog.exec();
}
