#pragma once
// The main window's own commands and options: the view mode, the option
// flags it reads from the user configuration, the message console, the
// dialogs of the View, Tools and Help menus (columns, file types, periodic
// jobs, report database, options, about, the web pages), the first-start
// dialog and the product update's check.
//
// The window owns it; the menus' entries and the window's timer call it.
// The window, its context, its "interface built" flag, its hooks and its
// widgets are borrowed and outlive it; the window wires in the parts made
// after it (Wire) right after they are made. GUI thread only.

#include <cstdint>
#include <memory>

class KEL_AppContext;
class KEL_DirViewController;
class KEL_ExpManager;
class KEL_Launcher;
class KEL_LocationController;
class KEL_MainActions;
class KEL_UpdateCheck;
class KEL_WindowStatusBar;
class KEL_WindowTray;
class QWidget;
struct KEL_QuorixGuiHooks;
struct KEL_WindowWidgets;

// The advanced options the window reads once and keeps (ReadAdvancedFlags).
struct KEL_WindowOptions {
  int directoryButtons = 1;
  int hideExtensions = 1;
  int renameWithExtensions = 0;
};

class KEL_WindowCommands {
 public:
  // What it works with, made after it.
  struct Parts {
    KEL_MainActions* actions = nullptr;
    KEL_ExpManager* reader = nullptr;
    KEL_DirViewController* viewController = nullptr;
    KEL_LocationController* location = nullptr;
    KEL_WindowStatusBar* statusBar = nullptr;
    KEL_WindowTray* tray = nullptr;
    KEL_Launcher* launcher = nullptr;
  };

  // `window` is the parent of the dialogs and of the update check.
  KEL_WindowCommands(QWidget& window, KEL_AppContext& context, const int& interfaceBuilt,
                     KEL_QuorixGuiHooks& hooks, const KEL_WindowWidgets& widgets);
  void Wire(const Parts& parts) { m_parts = parts; }
  ~KEL_WindowCommands();
  KEL_WindowCommands(const KEL_WindowCommands&) = delete;
  KEL_WindowCommands& operator=(const KEL_WindowCommands&) = delete;

  // --- view mode ---------------------------------------------------------
  // The mode the user configuration holds, taken without showing it.
  void ReadViewMode();
  void SetDetailedView();
  void SetListView();
  void SetIconView();
  void SetThumbnailView();
  int GetViewMode() const { return m_viewMode; }

  // --- options -------------------------------------------------------------
  // Option flags and the log's size from the user configuration. 1.
  int ReadAdvancedFlags();
  const KEL_WindowOptions& GetOptions() const { return m_options; }
  // Toolbar, navigation bar and tasks label follow their advanced options.
  void ApplyVisibilityOptions();
  void AdvancedOptions();

  // --- message console --------------------------------------------------------
  void ViewMessageConsole();
  // The timer's step: new errors open the console once; errors that come
  // while it is open count as seen.
  void ShowNewErrors();
  int IsConsoleOpen() const { return m_consoleOpen; }

  // --- dialogs and web pages ---------------------------------------------------
  void EditDetailedColumns();
  void EditFileTypes();
  void ManagePeriodicJobs();
  void OpenReportDatabase();
  void About();
  void OnlineHelp();
  void ReleaseNotes();
  void ProductWebPage();
  void ShowFirstStartDialog();

  // The start-up check and the update dialog; the status bar shows the
  // "Update" link when the check found a newer version.
  KEL_UpdateCheck* GetUpdateCheck() const { return m_updateCheck.get(); }

 private:
  void SetViewModeTo(int mode);
  // The one place the job editor and the periodic job list open from.
  void OpenJobDialogs();
  // Opens `address` in the desktop's web browser; when none opens it, a
  // message says so and names the address. 1 when it opened.
  int OpenAddress(const char* address);

  QWidget& m_window;
  KEL_AppContext& m_context;
  const int& m_interfaceBuilt;
  KEL_QuorixGuiHooks& m_hooks;
  const KEL_WindowWidgets& m_widgets;
  Parts m_parts;
  int m_viewMode = 1;
  KEL_WindowOptions m_options;
  int m_consoleOpen = 0;
  uint32_t m_seenErrors = 0;
  std::unique_ptr<KEL_UpdateCheck> m_updateCheck;
};
