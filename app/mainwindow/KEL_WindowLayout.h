#pragma once
// The main window's layout: where the view and the side panels sit in its
// two splitters (five layouts, the id stored as "LayoutId"), the window's
// place and size with the splitters' sizes, saved and restored, and the
// fit of the window into its screen's work area.
//
// The window owns it and hands it the splitters it built; its resize, move
// and show events call RefitOnNewFrame and FitIntoWorkArea. Layout 4 shows
// a third side panel, made and deleted here in the window's widgets. The
// window, its context, its widgets, its reader and the panels' host are
// borrowed and outlive it. GUI thread only.

#include <QMargins>

#include <cstdint>

class QSplitter;
class KEL_AppContext;
class KEL_ExpManager;
class KEL_PanelHost;
class QWidget;
struct KEL_WindowWidgets;

class KEL_WindowLayout {
 public:
  // Layout ids (stored as "LayoutId").
  static constexpr uint32_t kLayoutCount = 5;

  // `widgets` holds the view and the panels the layouts place (the third
  // panel made here with `reader` and `panelHost`).
  KEL_WindowLayout(QWidget& window, KEL_AppContext& context, KEL_WindowWidgets& widgets, KEL_ExpManager& reader,
                   KEL_PanelHost& panelHost);
  KEL_WindowLayout(const KEL_WindowLayout&) = delete;
  KEL_WindowLayout& operator=(const KEL_WindowLayout&) = delete;

  // The splitters the window built: the main one holds the view and the
  // panel splitter, the panel splitter the two side panels.
  void SetSplitters(QSplitter* mainSplitter, QSplitter* panelSplitter);

  // Puts the view and the panels in their places; an unknown id is layout 0.
  void ApplyLayout(uint32_t layout);
  // The next layout (after the last, the first).
  void SwitchLayout();
  // The window's place and size ("Maximized" when it is) and the splitters'
  // sizes into the user configuration. 1.
  int SaveGeometry();
  // What SaveGeometry stored, kept on the primary screen's work area. 0 when
  // nothing or nothing readable is stored (the caller then takes the
  // default); *maximised 1 for a maximised window.
  int RestoreGeometry(int* maximised);
  // Centred on the primary screen. 1.
  int DefaultGeometry();
  // Shrinks and moves a window that is neither maximised nor full screen so
  // that it lies inside the work area of its screen, frame included. 1 when
  // it changed.
  int FitIntoWorkArea();
  // FitIntoWorkArea again when the frame changed since the last fit.
  void RefitOnNewFrame();

  uint32_t GetLayoutId() const { return m_layoutId; }
  QSplitter* GetMainSplitter() const { return m_mainSplitter; }
  QSplitter* GetPanelSplitter() const { return m_panelSplitter; }

 private:
  QWidget& m_window;
  KEL_AppContext& m_context;
  KEL_WindowWidgets& m_widgets;
  KEL_ExpManager& m_reader;
  KEL_PanelHost& m_panelHost;
  uint32_t m_layoutId = 0;
  // The frame around the window when it was last fitted into the work area
  // (-1: not yet): a frame that changes (the desktop decorating the window
  // after it showed) fits it again.
  QMargins m_fittedFrame{-1, -1, -1, -1};
  QSplitter* m_mainSplitter = nullptr;
  QSplitter* m_panelSplitter = nullptr;
};
