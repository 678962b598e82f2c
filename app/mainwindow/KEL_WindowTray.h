#pragma once
// The main window in the notification area. With "Minimize To System
// Tray" on, minimising replaces the window by a tray icon whose menu shows
// the window again, starts a saved command with its stored inputs, or
// quits through the window's close prompt. The icon mirrors the tasks
// state of the status bar and raises a balloon when a task failed.
//
// Only where the desktop has a notification area: without one, minimising
// only minimises (a hidden window with no icon could not be brought back).
//
// The window owns it and tells it of its state changes and of the tasks
// state its timer reads; the icon and its menu are the window's Qt
// children while they exist. The window and its context are borrowed and
// outlive it. GUI thread only.

#include <QObject>
#include <QSystemTrayIcon>

#include <string>

class QAction;
class KEL_AppContext;
class QWidget;
struct KEL_QuorixGuiHooks;

class KEL_WindowTray : public QObject {
  Q_OBJECT

 public:
  // `window` is the window it hides and shows, and closes from its menu.
  KEL_WindowTray(QWidget& window, KEL_AppContext& context, KEL_QuorixGuiHooks& hooks);
  ~KEL_WindowTray() override;
  KEL_WindowTray(const KEL_WindowTray&) = delete;
  KEL_WindowTray& operator=(const KEL_WindowTray&) = delete;

  // Makes the tray icon with its menu and hides the window 50 ms later. 1
  // when made, 0 when there is one already or the desktop has no tray.
  int CreateTrayIcon();
  // The main timer's tasks state (1 completed, 3 idle, 4 running, 5 failed)
  // and its text; the icon follows when it exists. 1.
  int UpdateTrayStatus(unsigned long state, const char* text);
  // Picture and tool tip by the tray state; with `notify`, a failed state
  // raises a balloon. 1.
  int UpdateTrayIcon(int notify);
  // The window's state changed from `oldState`: with the option on, a
  // minimised window goes into the tray.
  void WindowStateChanged(int oldState);
  // The "Minimize To System Tray" option.
  void SetMinimiseToTray(int on) { m_minimiseToTray = on; }

  QSystemTrayIcon* GetTrayIcon() const { return m_trayIcon; }
  unsigned long GetTrayState() const { return m_trayState; }
  const std::string& GetTrayText() const { return m_trayText; }

 public slots:
  void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);
  // Shows the window as it was before it went into the tray and drops the
  // icon; nothing without one.
  void SysTrayShowWindow();
  void SysTrayStartCommand(QAction* action);

 private:
  // Whether the desktop shows tray icons (a hook may answer instead).
  bool IsTrayAvailable() const;

  QWidget& m_window;
  KEL_AppContext& m_context;
  KEL_QuorixGuiHooks& m_hooks;
  QSystemTrayIcon* m_trayIcon = nullptr;  // a Qt child of the window while it exists
  int m_previousWindowState = 0;
  unsigned long m_trayState = 3;
  std::string m_trayText = "Quorix";
  int m_minimiseToTray = 0;
};
