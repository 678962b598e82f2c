// The main window's layouts, its saved and restored geometry and its fit
// into the work area.
#include "app/mainwindow/KEL_WindowLayout.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>
#include <QSplitter>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/mainwindow/KEL_WindowWidgets.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/panels/KEL_MultiView.h"
#include "gui/foundation/KEL_AppContext.h"

namespace {

// The part of the primary screen windows may use (the whole virtual desktop
// may span screens a window should not straddle).
QRect AvailableArea() {
  // With no screen attached Qt returns null here, and the fixed 1024 by 768 area keeps the sums
  // below from working on nothing.
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// "%d " per size.
std::string SizesText(const QList<int>& sizes) {
  // Sizes 400 and 160 give "400 160 ". The trailing blank does no harm, as ReadSizes skips it.
  std::string text;
  for (int size : sizes) text += std::to_string(size) + " ";
  return text;
}

// Reads blank-separated sizes; 0 when one is 0 or no number (the window then
// takes its defaults). *count = sizes read.
int ReadSizes(const char* text, QList<int>* sizes) {
  sizes->clear();
  const char* p = text;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    // Ends the loop on trailing blanks. Without it the empty token would read as 0 and the whole
    // text would be refused.
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    const std::string token(start, p);
    // strtol gives 0 for a token that doesn't start with a number, so the range test below refuses
    // it too. A token such as "12px" counts as 12.
    const long value = std::strtol(token.c_str(), nullptr, 10);
    if (value <= 0 || value > INT_MAX) return 0;
    sizes->append(static_cast<int>(value));
  }
  return 1;
}

// Keeps the widget's size unless the area is smaller. A 1000 by 600 widget in a 1920 by 1040 area
// at 0,0 goes to 460,220.
void CentreOnScreen(QWidget* widget) {
  const QRect area = AvailableArea();
  const int width = std::min(widget->width(), area.width());
  const int height = std::min(widget->height(), area.height());
  widget->resize(width, height);
  widget->move(area.x() + area.width() / 2 - width / 2, area.y() + area.height() / 2 - height / 2);
}

}  // namespace

KEL_WindowLayout::KEL_WindowLayout(QWidget& window, KEL_AppContext& context, KEL_WindowWidgets& widgets,
                                   KEL_ExpManager& reader, KEL_PanelHost& panelHost)
    : m_window(window), m_context(context), m_widgets(widgets), m_reader(reader), m_panelHost(panelHost) {}

// Only stores the pointers. An ApplyLayout made before this call recorded its id but placed
// nothing, so it has to be called again afterwards.
void KEL_WindowLayout::SetSplitters(QSplitter* mainSplitter, QSplitter* panelSplitter) {
  m_mainSplitter = mainSplitter;
  m_panelSplitter = panelSplitter;
}

void KEL_WindowLayout::SwitchLayout() {
  uint32_t next = m_layoutId + 1;
  if (next >= kLayoutCount) next = 0;
  ApplyLayout(next);
}

void KEL_WindowLayout::ApplyLayout(uint32_t layout) {
  if (layout >= kLayoutCount) layout = 0;
  // Stored before the splitters are tested, so GetLayoutId and SwitchLayout follow the chosen id
  // even while nothing can be placed yet.
  m_layoutId = layout;
  if (!m_mainSplitter || !m_panelSplitter) return;
  // Deleting the panel also takes it out of the main splitter, which leaves two widgets there to
  // match the two sizes the other layouts set.
  if (layout != 4 && m_widgets.thirdPanel) {
    // Its type is not kept: the next layout 4 starts from "SMultiView".
    delete m_widgets.thirdPanel;
    m_widgets.thirdPanel = nullptr;
  }
  if (layout == 4 && !m_widgets.thirdPanel) {
    // Made without a place in the window. The insertWidget call under layout 4 makes the main
    // splitter its parent.
    m_widgets.thirdPanel = new KEL_MultiView(nullptr, &m_panelHost, m_context.GetConfigUser()->GetSMultiView(),
                                             &m_reader, m_context);
  }
  QSplitter* main = m_mainSplitter;
  QSplitter* panels = m_panelSplitter;
  KEL_QuorixView* view = m_widgets.view;
  KEL_MultiView* left = m_widgets.leftPanel;
  KEL_MultiView* right = m_widgets.rightPanel;
  // insertWidget moves a widget that already sits in this or another splitter, so each case can
  // start from any earlier layout. Every case inserts in rising index order, which pushes
  // leftovers of the old order behind. The sizes act as weights: 400 and 160 share the real length
  // 5 to 2.
  switch (layout) {
    case 0:
      main->setOrientation(Qt::Vertical);
      panels->setOrientation(Qt::Horizontal);
      main->insertWidget(0, view);
      main->insertWidget(1, panels);
      panels->insertWidget(0, left);
      panels->insertWidget(1, right);
      main->setSizes({400, 160});
      panels->setSizes({50, 50});
      break;
    case 1:
      main->setOrientation(Qt::Horizontal);
      panels->setOrientation(Qt::Vertical);
      main->insertWidget(0, panels);
      main->insertWidget(1, view);
      panels->insertWidget(0, left);
      panels->insertWidget(1, right);
      main->setSizes({80, 620});
      panels->setSizes({50, 50});
      break;
    case 2:
      main->setOrientation(Qt::Horizontal);
      panels->setOrientation(Qt::Vertical);
      main->insertWidget(0, view);
      main->insertWidget(1, panels);
      panels->insertWidget(0, left);
      panels->insertWidget(1, right);
      main->setSizes({620, 80});
      panels->setSizes({50, 50});
      break;
    // The one layout that swaps the roles: the left panel sits in the main splitter and the view
    // in the panel splitter. The other cases fetch both back by inserting them again.
    case 3:
      main->setOrientation(Qt::Horizontal);
      panels->setOrientation(Qt::Vertical);
      main->insertWidget(0, left);
      main->insertWidget(1, panels);
      panels->insertWidget(0, view);
      panels->insertWidget(1, right);
      main->setSizes({80, 620});
      panels->setSizes({400, 160});
      break;
    // Only layout 4 gets here, as larger ids became 0 above, so thirdPanel is set.
    default:
      main->setOrientation(Qt::Horizontal);
      panels->setOrientation(Qt::Vertical);
      main->insertWidget(0, m_widgets.thirdPanel);
      main->insertWidget(1, view);
      main->insertWidget(2, panels);
      panels->insertWidget(0, left);
      panels->insertWidget(1, right);
      main->setSizes({140, 600, 140});
      panels->setSizes({50, 50});
      break;
  }
}

int KEL_WindowLayout::SaveGeometry() {
  // Only the word is stored for a maximised window. Its normal size is not kept, and
  // RestoreGeometry centres the window at whatever size it has then.
  if (m_window.isMaximized()) {
    m_context.GetConfigUser()->SetGuiGeometry("Maximized");
  } else {
    // The corner inside the frame, which is what setGeometry takes on restoring. The frame's
    // corner would shift the window by the frame's width at each save and restore.
    const QPoint origin = m_window.mapToGlobal(QPoint(0, 0));
    char text[256];
    std::snprintf(text, sizeof text, "%d %d %d %d", origin.x(), origin.y(), m_window.width(), m_window.height());
    m_context.GetConfigUser()->SetGuiGeometry(text);
  }
  if (m_mainSplitter) m_context.GetConfigUser()->SetSplitterSizes(SizesText(m_mainSplitter->sizes()).c_str());
  if (m_panelSplitter) m_context.GetConfigUser()->SetViewSizes(SizesText(m_panelSplitter->sizes()).c_str());
  return 1;
}

// Call it after ApplyLayout, which sets sizes of its own and would overwrite the restored ones. It
// doesn't maximise the window itself, but only reports that through *maximised.
int KEL_WindowLayout::RestoreGeometry(int* maximised) {
  *maximised = 0;
  const std::string geometry = m_context.GetConfigUser()->GetGuiGeometry();
  if (geometry.empty()) return 0;
  const QRect area = AvailableArea();
  if (geometry == "Maximized") {
    CentreOnScreen(&m_window);
    *maximised = 1;
  } else {
    unsigned long x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(geometry.c_str(), "%lu %lu %lu %lu", &x, &y, &w, &h) != 4) return 0;
    if (w == 0 || h == 0) return 0;
    // Kept on the primary screen: a size or place from another, larger or
    // since removed screen would leave the window out of reach.
    const int width = static_cast<int>(std::min<unsigned long>(w, area.width()));
    // The size is cut before the place is worked out: the clamps below need an upper bound that is
    // not under the lower one.
    const int height = static_cast<int>(std::min<unsigned long>(h, area.height()));
    long left = static_cast<long>(std::min<unsigned long>(x, INT_MAX));
    long top = static_cast<long>(std::min<unsigned long>(y, INT_MAX));
    // QRect's right() is the last pixel inside, hence the + 1. With an area of 0 to 1919 and a
    // width of 800, left ends at 1120 at most, so a stored 3000 becomes 1120.
    left = std::clamp<long>(left, area.left(), area.right() + 1 - width);
    top = std::clamp<long>(top, area.top(), area.bottom() + 1 - height);
    m_window.setGeometry(static_cast<int>(left), static_cast<int>(top), width, height);
  }
  const char* splitter = m_context.GetConfigUser()->GetSplitterSizes();
  // An empty text skips the step and leaves the sizes as they are. Unreadable text returns 0
  // although the window has already been placed, so the default then replaces that place.
  if (*splitter) {
    QList<int> sizes;
    if (!ReadSizes(splitter, &sizes) || sizes.isEmpty()) return 0;
    if (m_mainSplitter) m_mainSplitter->setSizes(sizes);
  }
  const char* view = m_context.GetConfigUser()->GetViewSizes();
  if (*view) {
    QList<int> sizes;
    if (!ReadSizes(view, &sizes)) return 0;
    if (!sizes.isEmpty() && m_panelSplitter) m_panelSplitter->setSizes(sizes);
  }
  return 1;
}

int KEL_WindowLayout::DefaultGeometry() {
  CentreOnScreen(&m_window);
  return 1;
}

int KEL_WindowLayout::FitIntoWorkArea() {
  // Returns before the frame is recorded, so a window first shown maximised stays "not yet fitted"
  // for RefitOnNewFrame.
  if (!m_window.isWindow() || m_window.isMaximized() || m_window.isFullScreen() || m_window.isMinimized()) return 0;
  QScreen* screen = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : AvailableArea();
  const QRect inner = m_window.geometry();
  const QRect outer = m_window.frameGeometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom());
  // Recorded before the resize and move below, whose events lead back to RefitOnNewFrame: it then
  // finds the frame unchanged and stops.
  m_fittedFrame = frame;
  // Never below the least the screen has room for.
  const QSize room(std::max(1, area.width() - frame.left() - frame.right()),
                   std::max(1, area.height() - frame.top() - frame.bottom()));
  // Qt won't resize a window below its minimum, so the minimum gives way first. One of 1200 by 900
  // in a room of 1024 by 700 becomes 1024 by 700, and nothing here raises it again.
  if (m_window.minimumWidth() > room.width() || m_window.minimumHeight() > room.height()) {
    m_window.setMinimumSize(m_window.minimumSize().boundedTo(room));
  }
  const QSize size = inner.size().boundedTo(room);
  const int outerWidth = size.width() + frame.left() + frame.right();
  const int outerHeight = size.height() + frame.top() + frame.bottom();
  // The inner max keeps the clamp's bounds in order when the frame alone is wider than the area;
  // the left edge then wins.
  const int left = std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outerWidth));
  const int top = std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outerHeight));
  // Nothing is touched when the window already fits, so the events this function causes come to
  // rest.
  if (size == inner.size() && left == outer.left() && top == outer.top()) return 0;
  m_window.resize(size);
  // A window's position is its frame's.
  m_window.move(left, top);
  return 1;
}

void KEL_WindowLayout::RefitOnNewFrame() {
  // The desktop decorates a window after it showed: the frame it adds may
  // push the window out of the work area. A move by the user leaves the
  // frame as it was, and the window where the user put it.
  if (!m_window.isVisible() || m_fittedFrame == QMargins(-1, -1, -1, -1)) return;
  const QRect inner = m_window.geometry();
  const QRect outer = m_window.frameGeometry();
  const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom());
  // If the window is maximised by now, the fit declines and records nothing, so the difference
  // remains and the next event tries again.
  if (frame != m_fittedFrame) FitIntoWorkArea();
}
