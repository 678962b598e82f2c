// The main window's tray icon: its menu, its picture and tool tip by the
// tasks state, and the window shown again from it.
#include "app/mainwindow/KEL_WindowTray.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <mutex>

#include "app/navigator/KEL_QuorixGuiHooks.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/libquor.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// The longest tool tip kept, in bytes.
constexpr size_t kTrayTextMax = 255;
// The tray states this code names; UpdateTrayIcon also compares with 1 and 4 written out. The
// values have to stay those of the status bar's tasks state, since UpdateTrayStatus stores what it
// is given unchanged.
constexpr unsigned long kStateFailed = 5;
constexpr unsigned long kStateIdle = 3;

}  // namespace

KEL_WindowTray::KEL_WindowTray(QWidget& window, KEL_AppContext& context, KEL_QuorixGuiHooks& hooks)
    : m_window(window), m_context(context), m_hooks(hooks) {}

KEL_WindowTray::~KEL_WindowTray() = default;

bool KEL_WindowTray::IsTrayAvailable() const {
  if (m_hooks.trayAvailable) return m_hooks.trayAvailable();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void KEL_WindowTray::WindowStateChanged(int oldState) {
  if (!m_minimiseToTray) return;
  // Kept at each state change while the option is on, since SysTrayShowWindow chooses between
  // maximized and normal by it. A maximized window that is minimised arrives here with the
  // maximized flag in `oldState`, so it comes back maximized.
  m_previousWindowState = oldState;
  if (!m_trayIcon && (m_window.windowState() & Qt::WindowMinimized)) CreateTrayIcon();
}

int KEL_WindowTray::CreateTrayIcon() {
  if (m_trayIcon || !IsTrayAvailable()) return 0;
  m_trayIcon = new QSystemTrayIcon(&m_window);
  connect(m_trayIcon, &QSystemTrayIcon::activated, this, &KEL_WindowTray::TrayIconActivated);

  // The menu goes with the icon: the window owns it only until then.
  auto* menu = new QMenu(&m_window);
  connect(m_trayIcon, &QObject::destroyed, menu, &QObject::deleteLater);
  connect(menu->addAction(KEL_ImageIcon(":/images/quorix_16px.png"),
                          QString("&Show %1").arg(KEL_QUOR_PRODUCT_NAME)),
          &QAction::triggered, this, &KEL_WindowTray::SysTrayShowWindow);
  menu->addSeparator();
  QMenu* commands = menu->addMenu(KEL_ImageIcon(":/images/quor_filter_all_16px.png"), "&Commands");
  connect(commands, &QMenu::triggered, this, &KEL_WindowTray::SysTrayStartCommand);
  {
    // The list is walked under its lock, and the menu is a snapshot: a command added later appears
    // only in the menu of the next tray icon. Each action therefore carries the command's id, not
    // a pointer, and SysTrayStartCommand looks it up again.
    std::lock_guard<std::recursive_mutex> lock(m_context.GetConfigUser()->GetListsLock());
    KEL_CommandList* list = m_context.GetConfigUser()->GetCommandList();
    for (auto* node = list->GetHead(); node; node = node->GetNext()) {
      const KEL_CommandInfo* info = node->GetItem();
      if (!info) continue;
      // A "&" in a name is shown, not taken as a mnemonic.
      QString text = QString::fromUtf8(info->GetName());
      text.replace('&', "&&");
      QAction* action =
          commands->addAction(KEL_ImageIcon(KEL_CommandInfo::GetIconName(info->GetType())), text);
      action->setData(QVariant::fromValue<qulonglong>(info->GetId()));
    }
  }
  menu->addSeparator();
  connect(menu->addAction(KEL_ImageIcon(":/images/quor_close_16px.png"), "&Quit"),
          &QAction::triggered, &m_window, &QWidget::close);
  m_trayIcon->setContextMenu(menu);
  // Picture and tool tip are set before the icon is shown. The 0 keeps a failure from an earlier
  // tasks state from raising a balloon just because the window was minimised.
  UpdateTrayIcon(0);
  m_trayIcon->show();
  QTimer::singleShot(50, this, [this] {
    // Shown again meanwhile (a double click within the 50 ms): stay.
    if (m_trayIcon) m_window.hide();
  });
  return 1;
}

void KEL_WindowTray::TrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
  if (m_trayIcon && reason == QSystemTrayIcon::DoubleClick) SysTrayShowWindow();
}

void KEL_WindowTray::SysTrayShowWindow() {
  if (!m_trayIcon) return;
  // The window is shown while m_trayIcon is still set, so a state change reported meanwhile cannot
  // make a second icon in WindowStateChanged. The pointer is cleared afterwards, which also tells
  // the delayed hide in CreateTrayIcon to leave the window alone.
  if (m_previousWindowState & Qt::WindowMaximized) {
    m_window.showMaximized();
  } else {
    m_window.showNormal();
  }
  m_window.activateWindow();
  QSystemTrayIcon* icon = m_trayIcon;
  m_trayIcon = nullptr;
  icon->hide();
  // Later: this may run from the icon's own menu.
  icon->deleteLater();
}

void KEL_WindowTray::SysTrayStartCommand(QAction* action) {
  if (!action) return;
  bool converted = false;
  const qulonglong id = action->data().toULongLong(&converted);
  std::string name;
  {
    // The lock covers the lookup and the copy of the name only. It is released before
    // ExecuteCommand, which gets the copy and so does not depend on the list entry still being
    // there.
    std::lock_guard<std::recursive_mutex> lock(m_context.GetConfigUser()->GetListsLock());
    KEL_CommandInfo* info = nullptr;
    if (!m_context.GetConfigUser()->GetCommandList()->GetCommandInfo(static_cast<uint32_t>(converted ? id : 0),
                                                       &info) ||
        !info) {
      return;
    }
    // A running command is not started twice.
    if (info->IsRunning()) return;
    name = info->GetName();
  }
  m_context.GetTaskManager()->ExecuteCommand(name.c_str(), nullptr, nullptr, 0);
}

int KEL_WindowTray::UpdateTrayStatus(unsigned long state, const char* text) {
  m_trayState = state;
  if (state == kStateIdle) {
    m_trayText = KEL_QUOR_PRODUCT_NAME;
  } else {
    m_trayText = std::string(KEL_QUOR_PRODUCT_NAME) + " - " + (text ? text : "");
  }
  if (m_trayText.size() > kTrayTextMax) {
    // Cut on a character boundary: the tip is shown as UTF-8.
    size_t cut = kTrayTextMax;
    while (cut > 0 && (static_cast<unsigned char>(m_trayText[cut]) & 0xC0) == 0x80) --cut;
    // With a three-byte character in bytes 254 to 256, the cut moves from 255 back to its lead
    // byte at 254, and 254 bytes stay.
    m_trayText.resize(cut);
  }
  if (m_trayIcon) UpdateTrayIcon(1);
  return 1;
}

int KEL_WindowTray::UpdateTrayIcon(int notify) {
  if (!m_trayIcon) return 1;
  // The idle picture is only the fallback, for example for state 2. State 3, idle, shares the
  // ready picture with state 1.
  const char* icon = ":/images/quorix_idle_16px.png";
  if (m_trayState == 1 || m_trayState == kStateIdle) icon = ":/images/quorix_ready_16px.png";
  if (m_trayState == 4) icon = ":/images/quorix_warning_16px.png";
  if (m_trayState == kStateFailed) icon = ":/images/quorix_error_16px.png";
  m_trayIcon->setIcon(KEL_ImageIcon(icon));
  m_trayIcon->setProperty("qrxIcon", icon);
  const QString tip = QString::fromUtf8(m_trayText.c_str());
  m_trayIcon->setToolTip(tip);
  // The balloon comes with each notifying call in the failed state, not only with the change into
  // it, so how often it shows depends on how often UpdateTrayStatus is called.
  if (notify && m_trayState == kStateFailed) {
    if (m_hooks.trayBalloon) {
      m_hooks.trayBalloon(KEL_QUOR_PRODUCT_NAME, tip);
    } else {
      m_trayIcon->showMessage(KEL_QUOR_PRODUCT_NAME, tip, QSystemTrayIcon::Critical, 2000);
    }
  }
  return 1;
}
