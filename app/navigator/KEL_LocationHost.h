#pragma once
// What the location controller needs of the window around it: the parent of
// its messages and wait box, the view, the shown mode and the segments
// option, the status bar, the toolbar's Up and
// Refresh, the History and Bookmarks menus and the side panels. The main
// window implements it; a test may put in its own. GUI thread only.

#include <cstdint>

class QAction;
class QWidget;
class KEL_QuorixView;

class KEL_LocationHost {
 public:
  virtual ~KEL_LocationHost() = default;

  // The parent of the messages, the wait box and the bookmark dialogs.
  virtual QWidget* DialogParent() = 0;
  // The view; none before the window's interface is built.
  virtual KEL_QuorixView* View() = 0;
  // The shown mode (KEL_VIEW_DETAILS .. KEL_VIEW_THUMBNAILS).
  virtual int ShownViewMode() const = 0;
  // "Show directory buttons" (advanced options): the navigation bar's
  // segments.
  virtual int DirectoryButtons() const = 0;
  // A status-bar message of `kind` (as the window's status bar takes it).
  virtual void ShowViewStatus(int kind, const char* text) = 0;
  // The toolbar's Up and Refresh (none when not made), disabled while a
  // location opens.
  virtual QAction* UpAction() = 0;
  virtual QAction* RefreshAction() = 0;
  // The History menu rebuilt from the history; the Bookmarks menu rebuilt
  // at once, or later from the event loop.
  virtual void RebuildHistoryMenu() = 0;
  virtual void RebuildBookmarksMenu() = 0;
  virtual void RebuildBookmarksMenuLater() = 0;
  // The side panels: every one drops its selection and focus; every one
  // follows a new location; those of `viewType` refill.
  virtual void ResetPanelSelection() = 0;
  virtual void ResetPanelLocations() = 0;
  virtual void RefreshPanels(uint32_t viewType) = 0;
};
