#pragma once
// What the directory view's controller needs of the window around it: the
// view mode in force, the end of a running fill and a refill of the view
// from the listed location, the font and options the rows' names follow,
// the parent of its messages, the status bar, the toolbar's Refresh/Stop,
// the side panels' filters and the disk tiles' host. The main window implements
// it; a test may put in its own. GUI thread only.

#include <QFont>

#include <string>

class QWidget;
class KEL_NavigatorHost;

class KEL_DirViewHost {
 public:
  virtual ~KEL_DirViewHost() = default;

  // The shown mode (KEL_VIEW_DETAILS .. KEL_VIEW_THUMBNAILS).
  virtual int ShownViewMode() const = 0;
  // Ends a running fill, keeping the rows so far.
  virtual void StopViewFill() = 0;
  // Starts a refill of the view from the listed location.
  virtual void RefillView() = 0;
  // The font a Thumbnails name is fitted to.
  virtual QFont NameFont() const = 0;
  // "Hide extensions" and "Rename with extensions" (advanced options).
  virtual int HideExtensions() const = 0;
  virtual int RenameWithExtensions() const = 0;
  // The parent of a rename's messages.
  virtual QWidget* DialogParent() = 0;
  // A status-bar message of `kind` (as the window's status bar takes it).
  virtual void ShowViewStatus(int kind, const char* text) = 0;
  // The toolbar's Refresh turned into Stop while a fill runs, and back.
  virtual void ShowStopButton(bool stop) = 0;
  // The side panels that show the listing's filters follow a new listing.
  virtual void RefreshFilterPanels() = 0;
  // The extension filter in force (empty: every row).
  virtual const std::string& ExtensionFilter() const = 0;
  // The host of the disk tiles the disk list makes.
  virtual KEL_NavigatorHost* TileHost() = 0;
};
