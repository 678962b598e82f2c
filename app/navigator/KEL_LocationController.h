#pragma once
// The window's locations: opening a location in the view and waiting for
// the reader's answer (the view's controller fills the view from it), the
// toolbar's Up and Refresh/Stop, Home, the navigation bar's segments and
// address line, the history of the last ten locations with Back, Forward,
// the History menu and popup, the bookmarks (opening one, bookmarking the
// shown location, the manage dialog), the view lock and the active
// extension filter of the view.
//
// It works with the program's context, the directory reader and the view's
// controller, and asks the rest of its host (KEL_LocationHost); all of them
// outlive it. The window holds one and asks it. GUI thread only.

#include <QObject>
#include <QString>

#include <string>

#include "platform/sync/KEL_Event.h"

class QAction;
class KEL_AppContext;
class KEL_DirViewController;
class KEL_ExpManager;
class KEL_Field;
class KEL_LocationHost;
class KEL_QuorixNavigator;
struct tagKEL_EXP_COMMAND;

class KEL_LocationController : public QObject {
  Q_OBJECT

 public:
  KEL_LocationController(KEL_LocationHost& host, KEL_AppContext& context, KEL_ExpManager& reader,
                         KEL_DirViewController& view);
  ~KEL_LocationController() override;
  KEL_LocationController(const KEL_LocationController&) = delete;
  KEL_LocationController& operator=(const KEL_LocationController&) = delete;

  // The navigation bar the window made (a Qt child of its toolbar): its
  // segments, address line and Back and Forward follow the locations.
  void AttachNavigator(KEL_QuorixNavigator* navigator) { m_navigator = navigator; }
  KEL_QuorixNavigator* GetNavigator() const { return m_navigator; }

  // The view lock is held from the start; the window gives it once its
  // interface is built. Until then no location opens.
  void UnlockView() { m_viewLockEvent.Set(); }

  // --- locations -------------------------------------------------------------
  // Opens a location (a path, or the computer root "\") in the view: 1
  // when it opened and its fill started; 0 when another change holds the
  // view (silently) or it cannot be opened (told; the view keeps the
  // previous location). `unused` has no effect.
  int OpenLocation(const char* path, int unused, int rebuildLinks);
  // Opens the current location again. 1.
  int RefreshLocation();
  // Waits for the reader's answer, with a wait box after 200 ms. 1 when the
  // location opened, KEL_EXP_ACCESS_DENIED for a folder the user may not
  // read, else 0.
  int WaitForLocation(tagKEL_EXP_COMMAND* command);
  // A new location is shown: the active filter is cleared, the side panels
  // are told and the sort state is reset. 1.
  int LocationChanged(int rebuildLinks);
  // The computer root (nothing more when it is shown). 1, or the opening's
  // result.
  int GoHome();
  // Opens a path without rebuilding the segments, then shows it in the
  // address line. 1 when it opened.
  int GoToLocation(const char* path);
  // Rebuilds the segments for the shown location. 0 when none could be
  // made.
  int UpdateNavigatorLinks();
  // The address line's Enter: refuses a line feed, carriage return or NUL;
  // an empty text is the computer root. 1 when a location opened.
  int OpenTypedAddress(const QString& text);
  // Every side panel drops its selection and focus.
  int ClearSidePanelSelection();

  // The active extension filter of the view (the side panels clear it).
  void ClearExtensionFilter() { m_activeFilter.clear(); }
  const std::string& GetExtensionFilter() const { return m_activeFilter; }
  void SetExtensionFilter(const std::string& key) { m_activeFilter = key; }

  // --- history ---------------------------------------------------------------
  // Records a shown location (the computer root as "\"). 1.
  int AddToHistory(const char* path);
  // One step back or forward. 1 when a location opened.
  int HistoryBack();
  int HistoryForward();
  // Opens a history entry by its path; with `setPosition` the position
  // becomes the entry's distance from the newest. The opening's result, or
  // 1 for the computer root already shown.
  int GoToHistoryEntry(const char* path, int setPosition);
  int GoToHistoryEntry(KEL_Field* field, int setPosition);
  // Steps of `path` back from the newest entry, 0 when not found.
  unsigned long GetHistoryIndex(const char* path);
  int UpdateHistoryButtons();
  // Refills the History side panels and rebuilds the menu 10 ms later. 1.
  int RefreshHistoryViews();
  unsigned long GetHistoryPosition() const { return m_historyPosition; }
  int IsHistoryNavigating() const { return m_historyNavigating; }

  // --- bookmarks -------------------------------------------------------------
  // Opens a bookmark address: empty or "\" is the computer root (1 and
  // nothing done when it is already shown). 1 opened, 0 failed.
  int OpenBookmarkLocation(const char* address);
  // Makes every side panel that shows bookmarks refill itself. 1.
  int RefreshBookmarkViews();

 public slots:
  // The toolbar's Refresh/Stop.
  void Rvsu();
  // The toolbar's Up: the parent location.
  void GoUp();
  // History menu and popup.
  void HistorySelected(QAction* action);
  void ClearHistory();
  void UpdateHistoryMenu();
  // Bookmarks: the current location and the manage dialog.
  void AddBookmark();
  void EditBookmarks();

 private:
  KEL_LocationHost& m_host;
  KEL_AppContext& m_context;
  KEL_ExpManager& m_reader;
  KEL_DirViewController& m_view;
  KEL_QuorixNavigator* m_navigator = nullptr;
  // Held until the window is built, and while a location opens.
  KEL_Event m_viewLockEvent{0, 0};
  std::string m_activeFilter;
  unsigned long m_historyPosition = 0;
  int m_historyNavigating = 0;
  int m_historyMenuPending = 0;
};
