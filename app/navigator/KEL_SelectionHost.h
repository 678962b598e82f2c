#pragma once
// What the selection model needs of the window around it: the shown view's
// widgets and models, the status bar and message boxes, and the places an
// item action hands over to (opening a location, a saved report, a picture,
// the copy and move dialogs). The window implements it; a test may put in
// its own. GUI thread only.

#include <string>

class QAbstractItemModel;
class QAbstractItemView;
class QWidget;
class KEL_ExpModel;
struct KEL_QuorixGuiHooks;

class KEL_SelectionHost {
 public:
  virtual ~KEL_SelectionHost() = default;

  // The parent of the model's message boxes and dialogs.
  virtual QWidget* DialogParent() = 0;
  // The view mode (KEL_VIEW_*) and the view's widgets and models; none
  // before the window's interface is built.
  virtual int ViewMode() = 0;
  virtual QAbstractItemView* TreeView() = 0;
  virtual QAbstractItemView* ListView() = 0;
  virtual KEL_ExpModel* FileModel() = 0;
  virtual QAbstractItemModel* DiskModel() = 0;

  // A status-bar line (kinds as the window's status messages), a message
  // box of `level`, and the last run's end line shown again (1 when it was).
  virtual void ShowStatus(int kind, const std::string& text) = 0;
  virtual void ShowMessage(int level, const std::string& text) = 0;
  virtual int ShowRecentTaskEnd() = 0;

  // The item actions' hand-overs.
  virtual KEL_QuorixGuiHooks& Hooks() = 0;
  virtual void ClearSidePanelSelection() = 0;
  virtual int OpenLocation(const char* path) = 0;
  // The shown location opened again (a disk action changed the disks).
  virtual void RefreshLocation() = 0;
  virtual int OpenReportFile(const char* path) = 0;
  virtual int ViewImage(const char* path) = 0;
  virtual int ShowExif(const char* path) = 0;
  virtual int CopyTo(const char* destination) = 0;
  virtual int MoveTo(const char* destination) = 0;
};
