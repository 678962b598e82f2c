#pragma once
// What the central view, its two item views, their drag and drop, the
// navigation bar and the disk tiles need of the window around them: the
// parent of their dialogs, the selection model, the keys and menus of the
// command table, the start of an engine, the directory reader, the end of an
// in-place rename, and the openings the navigation bar asks for. The main
// window implements it; a test may put in its own. GUI thread only.

#include <string>
#include <vector>

class QAction;
class QContextMenuEvent;
class QKeyEvent;
class QMenu;
class QString;
class QWidget;
class KEL_ExpManager;
class KEL_SelectionModel;
enum class KEL_DiskEngine;

class KEL_NavigatorHost {
 public:
  virtual ~KEL_NavigatorHost() = default;

  // The parent of the dialogs opened from the view (a disk's properties).
  virtual QWidget* DialogParent() = 0;
  // The selection of the view: presses and key moves recount it, a drop
  // hands it to the copy or move dialog, a disk tile's actions run on it.
  virtual KEL_SelectionModel* Selection() = 0;
  // Starts `engine` the way the launcher does, over `dirs` as the input
  // folders and `files` as the input files (a disk tile's engines). 1 when
  // it started.
  virtual int LaunchEngine(KEL_DiskEngine engine, const std::vector<std::string>& dirs,
                           const std::vector<std::string>& files) = 0;
  // The reader of the shown location (a drop names a folder of it).
  virtual KEL_ExpManager* DirectoryReader() = 0;

  // The command table's answers to the item views: a key (1 when it was
  // bound to an entry and handled), the item context menu, and the
  // entries of the History popup.
  virtual int HandleViewKey(QKeyEvent* event) = 0;
  virtual void ShowItemMenu(QContextMenuEvent* event) = 0;
  virtual void FillHistoryMenu(QMenu* menu) = 0;

  // An in-place rename's editor closed; `accept` when it closed with Enter.
  virtual void EditorClosed(int accept) = 0;

  // The navigation bar's openings: a segment's path (the segments are kept
  // as they are), the computer root, the address line's text, one step back
  // or forward in the history, and a History popup entry.
  virtual void OpenSegment(const char* path) = 0;
  virtual void OpenHome() = 0;
  virtual void OpenTypedText(const QString& text) = 0;
  virtual void StepBack() = 0;
  virtual void StepForward() = 0;
  virtual void OpenHistoryAction(QAction* action) = 0;
};
