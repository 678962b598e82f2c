#pragma once
// The main window's side of the launcher, the saved-command editors and the
// configuration tools, and the owner of those three. It answers from the
// window's parts: the parent of their dialogs is the window, the selection
// and the shown location are the window's selection model and reader, and
// the restart after a restore ends the window's saving of its settings.
//
// Made in the window's constructor after the view's controller; the window
// wires in its parts (Wire) once the last of them is made, and they and the
// window outlive it. The tools, the editors and the launcher are made in
// this order and go in the reverse one, the launcher first. GUI thread only.

#include <functional>
#include <memory>
#include <string>

#include "app/commands/KEL_CommandEditorHost.h"
#include "app/launchers/KEL_LaunchHost.h"
#include "app/mainwindow/KEL_ConfigToolsHost.h"

class KEL_AppContext;
class KEL_CommandEditors;
class KEL_ConfigTools;
class KEL_DirViewController;
class KEL_ExpManager;
class KEL_Launcher;
class KEL_LocationController;
class KEL_SelectionModel;
class KEL_WindowStatusBar;
struct KEL_QuorixGuiHooks;
struct KEL_WindowWidgets;

class KEL_WindowHosts final : public KEL_LaunchHost,
                              public KEL_CommandEditorHost,
                              public KEL_ConfigToolsHost {
 public:
  // What it forwards to.
  struct Parts {
    KEL_SelectionModel* selection = nullptr;
    KEL_ExpManager* reader = nullptr;
    KEL_DirViewController* viewController = nullptr;
    KEL_LocationController* location = nullptr;
    KEL_WindowStatusBar* statusBar = nullptr;
    KEL_QuorixGuiHooks* hooks = nullptr;
    // The side panels.
    const KEL_WindowWidgets* widgets = nullptr;
    // 1 once the window's interface is built.
    const int* interfaceBuilt = nullptr;
    // The window stops saving its settings; then, unless a hook restarts
    // the program, it tells its listeners of the restart.
    std::function<void()> stopSavingSettings;
    std::function<void()> announceRestart;
  };

  // `window` is the parent of the dialogs.
  KEL_WindowHosts(QWidget& window, KEL_AppContext& context);
  void Wire(const Parts& parts) { m_parts = parts; }
  ~KEL_WindowHosts() override;
  KEL_WindowHosts(const KEL_WindowHosts&) = delete;
  KEL_WindowHosts& operator=(const KEL_WindowHosts&) = delete;

  KEL_Launcher* GetLauncher() const { return m_launcher.get(); }
  // Puts in another launcher (tests put in one that records); none keeps
  // the one there is.
  void SetLauncher(std::unique_ptr<KEL_Launcher> launcher);
  KEL_CommandEditors* GetCommandEditors() const { return m_commandEditors.get(); }
  KEL_ConfigTools* GetConfigTools() const { return m_configTools.get(); }

  // KEL_LaunchHost: the selection, the shown location and the window's
  // answers to a launch.
  QWidget* DialogParent() override;
  int TakeSelection(int showMessage, int useLocationIfNone) override;
  KEL_PathList* SelectedDirs() override;
  KEL_PathList* SelectedFiles() override;
  int SelectedFoldersText(char* buffer, size_t size) override;
  void SelectionLaunched() override;
  void EndPendingClipboard() override;
  KEL_ExpLocation* ShownLocation() override;
  void KeepRowAfterSelection(int keep) override;
  void RunCanceled(const KEL_TaskRef& task) override;
  // After a task that changed files: the location again, or its parent
  // when it went away.
  void ReReadLocation() override;
  void DecorateCommandDialog(QWidget* dialog) override;
  void SummariseRun(const KEL_TaskRef& task) override;
  void CommandsChanged() override;

  // KEL_CommandEditorHost: the window as the parent of the editors'
  // dialogs, its Commands side panels and the launcher as the runner of
  // saved commands.
  QWidget* EditorParent() override;
  void RefreshCommandPanels() override;
  KEL_QuorixManager* CommandRunner() override;

  // KEL_ConfigToolsHost: the window as the parent of the tools' dialogs,
  // and the restart after a restore.
  QWidget* ToolsParent() override;
  void RestartWithRestoredConfig(const std::string& program) override;

 private:
  QWidget& m_window;
  Parts m_parts;
  std::unique_ptr<KEL_ConfigTools> m_configTools;
  // Before the launcher, which may tell the editors of a changed command.
  std::unique_ptr<KEL_CommandEditors> m_commandEditors;
  // Last: goes first, before the editors and the tools.
  std::unique_ptr<KEL_Launcher> m_launcher;
};
