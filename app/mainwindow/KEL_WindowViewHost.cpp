// The window as the host of its central view, the item views, the
// navigation bar, the disk tiles, the view's controller, the side panels and
// the location controller.
#include "app/mainwindow/KEL_WindowViewHost.h"

#include <QAction>
#include <QTimer>

#include <cstring>
#include <utility>

#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_MainActions.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/mainwindow/KEL_WindowSelectionHost.h"
#include "app/mainwindow/KEL_WindowWidgets.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_DiskControlItem.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "app/panels/KEL_MultiView.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/icons/KEL_ImageIcon.h"

// Only references are stored here. The widgets struct may still be empty, because its pointers are
// read at each call, and m_parts holds null pointers until Wire.
KEL_WindowViewHost::KEL_WindowViewHost(QWidget& window, KEL_ExpManager& reader, KEL_MainActions& actions,
                                       KEL_QuorixGuiHooks& hooks, const KEL_WindowWidgets& widgets)
    : m_window(window),
      m_reader(reader),
      m_actions(actions),
      m_widgets(widgets),
      m_selectionHost(std::make_unique<KEL_WindowSelectionHost>(window, hooks, widgets)) {}

KEL_WindowViewHost::~KEL_WindowViewHost() = default;

// Copies the pointers, and passes the selection host its share by position, so the order in the
// braces has to match that host's own struct. Most calls below use a part without a null check, so
// this has to run before the view, the panels or the controllers call in.
void KEL_WindowViewHost::Wire(const Parts& parts) {
  m_parts = parts;
  m_selectionHost->Wire({parts.commands, parts.statusBar, parts.location, parts.launcher, parts.newItems});
}

KEL_SelectionHost& KEL_WindowViewHost::SelectionHost() { return *m_selectionHost; }

QWidget* KEL_WindowViewHost::DialogParent() { return &m_window; }

// --- KEL_NavigatorHost -----------------------------------------------------------

KEL_SelectionModel* KEL_WindowViewHost::Selection() { return m_parts.selection; }

// Turns the tile's engine into an entry name and starts the first entry that has this name and a
// startAt function. The result is what startAt returns, or 0 when no entry fits. The launcher is
// dereferenced there, so it has to be wired by then.
int KEL_WindowViewHost::LaunchEngine(KEL_DiskEngine engine, const std::vector<std::string>& dirs,
                                     const std::vector<std::string>& files) {
  KEL_Launcher* launcher = m_parts.launcher;
  // The entry of each tile's engine, by its name.
  const char* name = nullptr;
  // The names have to equal those in the engine entries letter for letter, for example "organizer"
  // for Organize. A value outside the cases leaves `name` null and the loop starts nothing.
  switch (engine) {
    case KEL_DiskEngine::Search: name = "search"; break;
    case KEL_DiskEngine::DiskSpace: name = "disk space"; break;
    case KEL_DiskEngine::Classify: name = "classify"; break;
    case KEL_DiskEngine::Duplicates: name = "duplicates"; break;
    case KEL_DiskEngine::Monitor: name = "monitor"; break;
    case KEL_DiskEngine::Organize: name = "organizer"; break;
  }
  for (const KEL_EngineEntry* entry : KEL_GetEngineEntries()) {
    if (name && entry->startAt && std::strcmp(entry->name, name) == 0)
      return entry->startAt(*launcher, &dirs, &files);
  }
  return 0;
}

KEL_ExpManager* KEL_WindowViewHost::DirectoryReader() { return &m_reader; }

int KEL_WindowViewHost::HandleViewKey(QKeyEvent* event) {
  return m_actions.HandleKeyPress(event);
}

void KEL_WindowViewHost::ShowItemMenu(QContextMenuEvent* event) {
  m_actions.ShowContextMenu(event);
}

void KEL_WindowViewHost::FillHistoryMenu(QMenu* menu) { m_actions.FillHistoryMenu(menu); }

// The end of an in-place edit goes to the controller, which renames when `accept` is set and puts
// the old text back otherwise. It ignores the call when no edit is open.
void KEL_WindowViewHost::EditorClosed(int accept) { m_parts.viewController->FinishEditing(accept); }

void KEL_WindowViewHost::OpenSegment(const char* path) { m_parts.location->GoToLocation(path); }

void KEL_WindowViewHost::OpenHome() { m_parts.location->GoHome(); }

void KEL_WindowViewHost::OpenTypedText(const QString& text) { m_parts.location->OpenTypedAddress(text); }

void KEL_WindowViewHost::StepBack() { m_parts.location->HistoryBack(); }

void KEL_WindowViewHost::StepForward() { m_parts.location->HistoryForward(); }

void KEL_WindowViewHost::OpenHistoryAction(QAction* action) { m_parts.location->HistorySelected(action); }

// --- KEL_DirViewHost ---------------------------------------------------------------

int KEL_WindowViewHost::ShownViewMode() const { return m_parts.commands->GetViewMode(); }

// This runs the event loop until the fill has wound down, so other queued work may run before it
// returns. Callers use it before they touch the listing the fill walks.
void KEL_WindowViewHost::StopViewFill() { m_parts.viewController->StopReadingDirectory(); }

// Returns before the first row is there: the controller only prepares the model, and the rows come
// in slices from the event loop.
void KEL_WindowViewHost::RefillView() { m_parts.viewController->StartLocationView(); }

QFont KEL_WindowViewHost::NameFont() const { return m_window.font(); }

// The options are read at each call, so a changed setting holds for the next row or rename without
// any notice to the view.
int KEL_WindowViewHost::HideExtensions() const { return m_parts.commands->GetOptions().hideExtensions; }

int KEL_WindowViewHost::RenameWithExtensions() const { return m_parts.commands->GetOptions().renameWithExtensions; }

void KEL_WindowViewHost::ShowViewStatus(int kind, const char* text) {
  // The text goes through "%s" because it can hold file names, and a percent sign in one would
  // otherwise be read as a format.
  m_parts.statusBar->ShowStatusMessage(kind, "%s", text);
}

// Changes only the words and the picture of the Refresh action; the action itself stays the same
// object. The controller asks for "Stop" when a fill shows its first slice and for "Refresh" when
// the fill ends.
void KEL_WindowViewHost::ShowStopButton(bool stop) {
  QAction* action = m_actions.GetRefreshAction();
  if (!action) return;
  action->setText(stop ? "Stop" : "Refresh");
  action->setIcon(KEL_ImageIcon(stop ? ":/images/quor_stop.png" : ":/images/quor_refresh.png"));
}

// Refreshes the side panels whose view type is 0, and leaves the others as they are.
void KEL_WindowViewHost::RefreshFilterPanels() { RefreshPanels(0); }

const std::string& KEL_WindowViewHost::ExtensionFilter() const { return m_parts.location->GetExtensionFilter(); }

// --- KEL_PanelHost -------------------------------------------------------------------

QWidget* KEL_WindowViewHost::PanelDialogParent() { return &m_window; }

void KEL_WindowViewHost::ClearViewFilter() { m_parts.location->ClearExtensionFilter(); }

void KEL_WindowViewHost::SetViewFilter(const std::string& extension) {
  m_parts.location->SetExtensionFilter(extension);
}

int KEL_WindowViewHost::OpenFolder(const char* path) { return m_parts.location->OpenLocation(path, 1, 1); }

int KEL_WindowViewHost::OpenBookmarkAddress(const char* address) {
  return m_parts.location->OpenBookmarkLocation(address);
}

int KEL_WindowViewHost::OpenHistoryEntry(const char* path) { return m_parts.location->GoToHistoryEntry(path, 1); }

KEL_Launcher* KEL_WindowViewHost::PanelLauncher() { return m_parts.launcher; }

KEL_CommandEditors* KEL_WindowViewHost::PanelCommandEditors() { return m_parts.editors; }

// A listener on the window's word (its signal), with `receiver` as its context: on the
// GUI thread it is called within the emission, in the order the listeners
// came, and the connection ends with the receiver.
void KEL_WindowViewHost::ListenToCommandList(QObject* receiver, std::function<void()> listener) {
  // The function comes with Wire; calling it while it is still empty would throw
  // std::bad_function_call.
  m_parts.listenToCommandList(receiver, std::move(listener));
}

// --- KEL_LocationHost ----------------------------------------------------------------

KEL_QuorixView* KEL_WindowViewHost::View() { return m_widgets.view; }

int KEL_WindowViewHost::DirectoryButtons() const { return m_parts.commands->GetOptions().directoryButtons; }

QAction* KEL_WindowViewHost::UpAction() { return m_actions.GetUpAction(); }

QAction* KEL_WindowViewHost::RefreshAction() { return m_actions.GetRefreshAction(); }

void KEL_WindowViewHost::RebuildHistoryMenu() { m_actions.UpdateHistoryMenu(); }

void KEL_WindowViewHost::RebuildBookmarksMenu() { m_actions.UpdateBookmarksMenu(); }

void KEL_WindowViewHost::RebuildBookmarksMenuLater() {
  // Runs once control is back in the event loop, so a menu is not rebuilt under the handler that
  // asked for it. With m_actions as the context, the call is dropped if that object is gone by
  // then.
  QTimer::singleShot(0, &m_actions, &KEL_MainActions::UpdateBookmarksMenu);
}

void KEL_WindowViewHost::ResetPanelSelection() {
  // A panel can be missing: the third exists only in the layout that shows it, and none does
  // before the interface is built. The two loops below check for the same reason.
  for (KEL_MultiView* panel : {m_widgets.leftPanel, m_widgets.rightPanel, m_widgets.thirdPanel}) {
    if (panel) panel->ResetSelection();
  }
}

void KEL_WindowViewHost::ResetPanelLocations() {
  for (KEL_MultiView* panel : {m_widgets.leftPanel, m_widgets.rightPanel, m_widgets.thirdPanel}) {
    if (panel) panel->ResetLocationContent();
  }
}

void KEL_WindowViewHost::RefreshPanels(uint32_t viewType) {
  for (KEL_MultiView* panel : {m_widgets.leftPanel, m_widgets.rightPanel, m_widgets.thirdPanel}) {
    // A panel showing another view type is skipped; it is not switched to `viewType`.
    if (panel && panel->GetViewType() == viewType) panel->RefreshContent();
  }
}
