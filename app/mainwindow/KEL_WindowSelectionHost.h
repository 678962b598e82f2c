#pragma once
// The main window's side of its selection model: the shown view, the status
// bar, the message boxes and the window's openers and dialogs.
//
// Made with the window's view host, before the parts it forwards to; the
// window wires those in (Wire) right after they are made, and they outlive
// it. GUI thread only.

#include "app/navigator/KEL_SelectionHost.h"

class KEL_Launcher;
class KEL_LocationController;
class KEL_NewItems;
class KEL_WindowCommands;
class KEL_WindowStatusBar;
struct KEL_WindowWidgets;

class KEL_WindowSelectionHost final : public KEL_SelectionHost {
 public:
  // What it forwards to, made after it.
  struct Parts {
    KEL_WindowCommands* commands = nullptr;
    KEL_WindowStatusBar* statusBar = nullptr;
    KEL_LocationController* location = nullptr;
    KEL_Launcher* launcher = nullptr;
    KEL_NewItems* newItems = nullptr;
  };

  // `window` is the parent of its dialogs; `widgets` holds the shown view.
  KEL_WindowSelectionHost(QWidget& window, KEL_QuorixGuiHooks& hooks, const KEL_WindowWidgets& widgets);
  void Wire(const Parts& parts) { m_parts = parts; }

  QWidget* DialogParent() override;
  int ViewMode() override;
  QAbstractItemView* TreeView() override;
  QAbstractItemView* ListView() override;
  KEL_ExpModel* FileModel() override;
  QAbstractItemModel* DiskModel() override;

  void ShowStatus(int kind, const std::string& text) override;
  void ShowMessage(int level, const std::string& text) override;
  int ShowRecentTaskEnd() override;

  KEL_QuorixGuiHooks& Hooks() override;
  void ClearSidePanelSelection() override;
  int OpenLocation(const char* path) override;
  void RefreshLocation() override;
  int OpenReportFile(const char* path) override;
  int ViewImage(const char* path) override;
  int ShowExif(const char* path) override;
  int CopyTo(const char* destination) override;
  int MoveTo(const char* destination) override;

 private:
  QWidget& m_window;
  KEL_QuorixGuiHooks& m_hooks;
  const KEL_WindowWidgets& m_widgets;
  Parts m_parts;
};
