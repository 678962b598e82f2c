// The main window's navigation: the segments of the navigation bar, the
// address line, Home, and the history of the last ten locations with Back,
// Forward, the History menu and the History button's popup.
#include <QAbstractItemView>
#include <QAction>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowLayout.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_QuorixNavigator.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/panels/KEL_MultiView.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/config/KEL_Field.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

// Keeps the history as a field list in the user's configuration, oldest at the head and newest at
// the tail, while m_historyPosition counts back from the tail, 0 being the newest. Home, typed
// addresses and history steps all go through OpenLocation. A history step raises
// m_historyNavigating first, so that an AddToHistory call during the opening leaves list and
// position alone. Changes to the list then reach the buttons, the history panels and, a moment
// later, the menu.
constexpr size_t kHistorySize = 10;
constexpr int kHistoryMenuDelayMs = 10;
// The side panels' type that shows the history.
constexpr uint32_t kHistoryPanelType = 5;

}  // namespace

// --- navigation bar -------------------------------------------------------------

int KEL_QuorixGui::ClearSidePanelSelection() {
  for (KEL_MultiView* panel : {m_leftPanel, m_rightPanel, m_thirdPanel}) {
    if (panel) panel->ResetSelection();
  }
  return 1;
}

int KEL_QuorixGui::UpdateNavigatorLinks() {
  if (!m_navigator || !m_view) return 0;
  KEL_ExpLocation* location = m_expManager->GetLocation();
  const int root = location->IsComputerRoot();
  const int space = m_view->width() - KEL_NAV_RESERVED_WIDTH;
  // Set before the early returns below, so the address is right even with the segment buttons
  // switched off or the links not built.
  m_navigator->GetAddressLine()->setText(root ? QString() : QString::fromUtf8(location->GetPath()));
  m_navigator->ClearLinks();
  // Without segment buttons Home is the only one left and is marked current wherever the window
  // stands.
  if (!m_commands->GetOptions().directoryButtons) {
    m_navigator->SetHomeCurrent(1);
    return 1;
  }
  if (!root) {
    // This is a copy, so the fallback below fills the local list and leaves the manager's own
    // empty.
    std::vector<tagKEL_DISK_VOLUME> volumes = m_expManager->GetVolumeList();
    // The reader lists the disks when it shows the computer root; a start
    // in a folder has not done that yet.
    if (volumes.empty()) KEL_GetDiskVolumeList(&volumes);
    std::vector<KEL_QuorixNavigatorLink> links;
    int total = 0;
    const QFontMetrics metrics(m_navigator->GetSegmentFont());
    if (!KEL_BuildNavigatorLinks(location->GetPath(), volumes, metrics, &links, &total)) return 0;
    if (!KEL_CollapseNavigatorLinks(&links, total, space)) return 0;
    for (const KEL_QuorixNavigatorLink& link : links) m_navigator->AddLink(link);
  }
  m_navigator->SetHomeCurrent(root);
  return 1;
}

void KEL_QuorixGui::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The room for the segments follows the view's width, so they are collapsed anew on each resize.
  // Resize events can arrive before the interface exists, hence the check.
  if (m_interfaceBuilt) UpdateNavigatorLinks();
  m_layout->RefitOnNewFrame();
}

int KEL_QuorixGui::GoHome() {
  ClearSidePanelSelection();
  // Already at the root nothing is opened, so the history stays as it is.
  if (m_expManager->GetLocation()->IsComputerRoot()) return 1;
  return OpenLocation(KEL_EXP_COMPUTER_ROOT, 1, 1);
}

int KEL_QuorixGui::GoToLocation(const char* path) {
  ClearSidePanelSelection();
  if (!OpenLocation(path, 1, 0)) return 0;
  KEL_ExpLocation* location = m_expManager->GetLocation();
  // The text comes from the location after the opening, not from the argument, so the line shows
  // the path the location itself holds.
  if (m_navigator) {
    m_navigator->GetAddressLine()->setText(
        location->IsComputerRoot() ? QString() : QString::fromUtf8(location->GetPath()));
  }
  return 1;
}

int KEL_QuorixGui::OpenTypedAddress(const QString& text) {
  // The byte array keeps an embedded NUL, but a C string made from it ends there: "/home", NUL,
  // "x" would pass as "/home". The test below therefore looks at the whole array.
  const QByteArray bytes = text.toUtf8();
  // A line break or a NUL can never be part of a path the user meant; a
  // colon is an ordinary name byte here.
  if (bytes.contains('\n') || bytes.contains('\r') || bytes.contains('\0')) {
    if (m_navigator) m_navigator->GetAddressLine()->clear();
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "The specified file system location is invalid.");
    return 0;
  }
  // Stays the target when the line is empty or normalises to nothing.
  std::string path = KEL_EXP_COMPUTER_ROOT;
  if (!bytes.isEmpty()) {
    char normal[KEL_EXP_PATH_SIZE];
    if (!KEL_NormalizePath(bytes.constData(), normal, sizeof normal, 1)) {
      if (m_navigator) m_navigator->GetAddressLine()->clear();
      KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                             "The specified file system location is invalid.");
      return 0;
    }
    if (normal[0]) path = normal;
  }
  ClearSidePanelSelection();
  // A refused path leaves the keyboard in the line to mend it.
  if (!OpenLocation(path.c_str(), 1, 1)) return 0;
  KEL_ExpLocation* location = m_expManager->GetLocation();
  if (m_navigator) {
    m_navigator->GetAddressLine()->setText(
        location->IsComputerRoot() ? QString() : QString::fromUtf8(location->GetPath()));
  }
  // The folder opened: the next keys move in it, as in any file manager.
  if (QAbstractItemView* view = m_dirView->KeyView("OpenTypedAddress")) view->setFocus(Qt::OtherFocusReason);
  return 1;
}

// --- history --------------------------------------------------------------------

int KEL_QuorixGui::AddToHistory(const char* path) {
  // The flag is used up here, so it covers one call only; the position set by the history step is
  // kept.
  if (m_historyNavigating) {
    m_historyNavigating = 0;
    return 1;
  }
  // An ordinary navigation always lands on the newest entry, which ends any walk back through the
  // history.
  m_historyPosition = 0;
  KEL_FieldList* list = m_context.GetConfigUser()->GetHistory()->GetFieldList();
  KEL_Field* found = nullptr;
  for (KEL_Field* field = list->GetHead(); field; field = field->GetNextField()) {
    if (field->GetName() && std::strcmp(field->GetName(), path) == 0) {
      found = field;
      break;
    }
  }
  // Already the newest: the list does not change, but the position may just have been reset, so
  // the buttons still need an update.
  if (found && found == list->GetTail()) {
    UpdateHistoryButtons();
    return 1;
  }
  if (found) {
    // Moved rather than added again, so a path is listed once: A, B, C becomes B, C, A after a
    // visit to A.
    list->RemoveListItem(found);
    list->AddItemToTail(found);
  } else {
    // An eleventh entry pushes out the head, which is the oldest, and the count is back at ten.
    m_context.GetConfigUser()->GetHistory()->AddField(path, static_cast<int32_t>(0));
    while (list->GetCount() > kHistorySize) list->DeleteHeadItem();
  }
  UpdateHistoryButtons();
  RefreshHistoryViews();
  return 1;
}

// Turns a list place into a distance from the newest: in A, B, C, path A gives 3 - 1 - 0 = 2 and C
// gives 0. An unknown path also gives 0.
unsigned long KEL_QuorixGui::GetHistoryIndex(const char* path) {
  const KEL_FieldList* list = m_context.GetConfigUser()->GetHistory()->GetFieldList();
  const size_t count = list->GetCount();
  size_t index = 0;
  for (KEL_Field* field = list->GetHead(); field; field = field->GetNextField(), ++index) {
    if (field->GetName() && path && std::strcmp(field->GetName(), path) == 0) {
      return static_cast<unsigned long>(count - 1 - index);
    }
  }
  return 0;
}

int KEL_QuorixGui::GoToHistoryEntry(KEL_Field* field, int setPosition) {
  if (!field || !field->GetName()) return 0;
  // The field may go while the location opens (it is the newest again).
  const std::string path = field->GetName();
  return GoToHistoryEntry(path.c_str(), setPosition);
}

int KEL_QuorixGui::GoToHistoryEntry(const char* path, int setPosition) {
  // A pick from the menu or a panel has to find its position here; Back and Forward have already
  // set theirs and pass 0.
  if (setPosition) {
    m_historyPosition = GetHistoryIndex(path);
    UpdateHistoryButtons();
  }
  // A null or empty path stands for the computer root, just as the root's own name does.
  const std::string target = path ? path : "";
  m_historyNavigating = 1;
  int result = 1;
  if (!target.empty() && target != KEL_EXP_COMPUTER_ROOT) {
    result = OpenLocation(target.c_str(), 1, 1);
  } else if (!m_expManager->GetLocation()->IsComputerRoot()) {
    OpenLocation(KEL_EXP_COMPUTER_ROOT, 1, 1);
  }
  // Cleared whatever the opening did: a failed step or the root already
  // shown must not keep the next ordinary navigation out of the history.
  m_historyNavigating = 0;
  return result;
}

int KEL_QuorixGui::HistoryBack() {
  const KEL_FieldList* list = m_context.GetConfigUser()->GetHistory()->GetFieldList();
  const size_t count = list->GetCount();
  const size_t position = m_historyPosition;
  // Covers an empty list and the oldest entry alike, and keeps the subtraction below from
  // wrapping.
  if (position + 1 >= count) return 0;
  m_historyPosition = position + 1;
  // The list counts from the head: with 5 entries and position 0 the newest is at 4, and the one
  // before it at 5 - 0 - 2 = 3.
  const char* name = list->GetNameByPos(count - position - 2);
  const std::string path = name ? name : "";
  const int result = GoToHistoryEntry(path.c_str(), 0);
  UpdateHistoryButtons();
  return result;
}

int KEL_QuorixGui::HistoryForward() {
  const KEL_FieldList* list = m_context.GetConfigUser()->GetHistory()->GetFieldList();
  const size_t count = list->GetCount();
  const size_t position = m_historyPosition;
  // A position beyond the count would wrap the unsigned subtraction below.
  if (position == 0 || position > count) return 0;
  m_historyPosition = position - 1;
  // One step nearer the tail: with 5 entries and position 2, which is place 2, the next is at 5 -
  // 2 = 3.
  const char* name = list->GetNameByPos(count - position);
  const std::string path = name ? name : "";
  const int result = GoToHistoryEntry(path.c_str(), 0);
  UpdateHistoryButtons();
  return result;
}

int KEL_QuorixGui::UpdateHistoryButtons() {
  if (!m_navigator) return 1;
  const size_t count = m_context.GetConfigUser()->GetHistory()->GetFieldList()->GetCount();
  // The same limit as in HistoryBack, so the button is enabled exactly when a step back exists.
  m_navigator->GetBackButton()->setEnabled(count > 0 && m_historyPosition + 1 < count);
  m_navigator->GetForwardButton()->setEnabled(m_historyPosition != 0);
  return 1;
}

int KEL_QuorixGui::RefreshHistoryViews() {
  for (KEL_MultiView* panel : {m_leftPanel, m_rightPanel, m_thirdPanel}) {
    if (panel && panel->GetViewType() == kHistoryPanelType) panel->RefreshContent();
  }
  // Changes that come while a rebuild is pending share it, so a burst of them rebuilds the menu
  // once.
  if (!m_historyMenuPending) {
    m_historyMenuPending = 1;
    QTimer::singleShot(kHistoryMenuDelayMs, this, &KEL_QuorixGui::UpdateHistoryMenu);
  }
  return 1;
}

void KEL_QuorixGui::UpdateHistoryMenu() {
  // Cleared before the rebuild, so a change made during it can schedule another.
  m_historyMenuPending = 0;
  m_actions->UpdateHistoryMenu();
}

void KEL_QuorixGui::HistorySelected(QAction* action) {
  if (!action) return;
  // Holds the path's bytes itself, so they stay valid even if the menu's actions are replaced
  // while the location opens.
  const QByteArray path = action->data().toByteArray();
  if (path.isEmpty()) return;
  GoToHistoryEntry(path.constData(), 1);
}

void KEL_QuorixGui::ClearHistory() {
  m_context.GetConfigUser()->GetHistory()->GetFieldList()->Clear();
  // An old position would point past the emptied list and leave Forward enabled.
  m_historyPosition = 0;
  UpdateHistoryButtons();
  RefreshHistoryViews();
}
