#pragma once
// The widgets the main window builds in InitInterface and its parts work
// with: the central view with its two item views, the side panels and the
// two toolbars. The window owns the struct and fills it; a part holds a
// reference to it and finds none (nullptr) before the interface is built.
// The layout makes and deletes the third panel here. GUI thread only.

class KEL_MultiView;
class KEL_QuorixListWidget;
class KEL_QuorixTreeWidget;
class KEL_QuorixView;
class QToolBar;

struct KEL_WindowWidgets {
  KEL_QuorixView* view = nullptr;
  KEL_QuorixTreeWidget* tree = nullptr;
  KEL_QuorixListWidget* list = nullptr;
  // The side panels: left and right from the start, the third only in
  // the layout that shows it.
  KEL_MultiView* leftPanel = nullptr;
  KEL_MultiView* rightPanel = nullptr;
  KEL_MultiView* thirdPanel = nullptr;
  QToolBar* toolBar = nullptr;
  QToolBar* navigationBar = nullptr;
};
