#pragma once
// What the side panels need of the window they sit in: the parent of their
// dialogs, the view's extension filter and its refill, the places a row
// opens (a folder, a bookmark, a history entry), the launcher and the
// command editors their entries hand over to, and word of a changed list of
// saved commands. The main window implements it; a test may put in its own.
// GUI thread only.

#include <functional>
#include <string>

class QObject;
class QWidget;
class KEL_CommandEditors;
class KEL_Launcher;

class KEL_PanelHost {
 public:
  virtual ~KEL_PanelHost() = default;

  // The parent of the panels' dialogs (a folder's properties).
  virtual QWidget* PanelDialogParent() = 0;

  // The view's extension filter: cleared when a panel changes its type or
  // a Filters row is clicked, then set to that row's extension.
  virtual void ClearViewFilter() = 0;
  virtual void SetViewFilter(const std::string& extension) = 0;
  // Ends a running fill of the view (its rows so far stay), and refills
  // the view from the listed location without reading the folder again.
  virtual void StopViewFill() = 0;
  virtual void RefillView() = 0;

  // What a click on a row opens; the opening's result (1 when a location
  // opened). A folder opens with the address bar's segments rebuilt; a
  // history entry moves the history position to itself.
  virtual int OpenFolder(const char* path) = 0;
  virtual int OpenBookmarkAddress(const char* address) = 0;
  virtual int OpenHistoryEntry(const char* path) = 0;

  // The launcher a panel runs saved commands through and hands a drop's
  // copy or move to.
  virtual KEL_Launcher* PanelLauncher() = 0;
  // The editors behind the Commands panel's menu entries.
  virtual KEL_CommandEditors* PanelCommandEditors() = 0;

  // Calls `listener` each time the saved commands changed, at once, from
  // within the change, for as long as `receiver` lives.
  virtual void ListenToCommandList(QObject* receiver, std::function<void()> listener) = 0;
};
