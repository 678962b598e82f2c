// The window's locations: opening one and waiting for the reader's answer,
// Up, Refresh/Stop and Home, the navigation bar's segments and address
// line, the history of the last ten locations with Back, Forward, the
// History menu and the History button's popup, and the bookmarks (the
// Bookmarks menu itself is the command table's).
#include "app/navigator/KEL_LocationController.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_LocationHost.h"
#include "app/navigator/KEL_QuorixNavigator.h"
#include "app/navigator/KEL_QuorixView.h"
#include "core/config/KEL_QuorBookmark.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/bookmarks/KEL_BookmarkDlg.h"
#include "gui/bookmarks/KEL_BookmarksDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "platform/config/KEL_Field.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kViewLockMs = 100;
constexpr uint32_t kAnswerWaitMs = 200;
constexpr size_t kHistorySize = KEL_HISTORY_MAX;
constexpr int kHistoryMenuDelayMs = 10;
constexpr const char* kComputerRoot = "\\";
// The side panels' types that show the bookmarks and the history.
constexpr uint32_t kBookmarksPanelType = 1;
constexpr uint32_t kHistoryPanelType = 5;

}  // namespace

KEL_LocationController::KEL_LocationController(KEL_LocationHost& host, KEL_AppContext& context,
                                               KEL_ExpManager& reader, KEL_DirViewController& view)
    : m_host(host), m_context(context), m_reader(reader), m_view(view) {}

KEL_LocationController::~KEL_LocationController() = default;

// --- opening a location ------------------------------------------------------------

int KEL_LocationController::OpenLocation(const char* path, int /*unused*/, int rebuildLinks) {
  // An open rename ends with its old name.
  if (m_view.GetEditMode()) m_view.EndEditing(1);
  if (m_viewLockEvent.Wait(kViewLockMs) != KEL_WAIT_SIGNALLED) return 0;
  // The path may be the location's own buffer, which the reader rewrites.
  const std::string target = path ? path : "";
  const int wasComputerRoot = m_reader.GetLocation()->IsComputerRoot();
  m_view.StopReadingDirectory();
  // The reader drops its busy flag just after its last answer or batch; a
  // refusal for "operation in progress" must not come from that instant.
  for (int i = 0; i < 200 && m_reader.IsBusy(); ++i) KEL_Sleep(1);
  // The rows point at the location's item records, which the reader frees
  // as soon as it takes the command: they go first, or a repaint while the
  // answer is awaited would read freed records.
  KEL_QuorixView* shown = m_host.View();
  shown->GetFileModel()->Clear();
  tagKEL_EXP_COMMAND* command = nullptr;
  int answer = 0;
  if (m_reader.OpenAbsLocation(target.c_str(), m_host.ShownViewMode(), &command)) {
    answer = WaitForLocation(command);
  }
  if (answer == 1) {
    KEL_ExpLocation* location = m_reader.GetLocation();
    if (location->IsComputerRoot()) {
      m_view.SetupDiskListColumns();
      shown->SetViewMode(1, m_host.ShownViewMode());
    } else if (wasComputerRoot) {
      m_view.SetupDetailsColumns();
      shown->SetViewMode(0, m_host.ShownViewMode());
    }
    LocationChanged(rebuildLinks);
    AddToHistory(location->IsComputerRoot() ? KEL_EXP_COMPUTER_ROOT : location->GetPath());
    m_view.StartDirectoryView();
    m_viewLockEvent.Set();
    return 1;
  }
  // A refused open leaves the listed folder as it was: its rows come back
  // (the disk list of the computer root was never cleared).
  for (int i = 0; i < 200 && m_reader.IsBusy(); ++i) KEL_Sleep(1);
  if (!m_reader.IsBusy() && !m_reader.GetLocation()->IsComputerRoot()) {
    m_view.StartLocationView();
    while (m_view.IsReading()) {
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                  QEventLoop::WaitForMoreEvents);
    }
  }
  if (answer == KEL_EXP_ACCESS_DENIED) {
    // An everyday refusal: said where the user looks, nothing to dismiss.
    m_host.ShowViewStatus(5, ("Access denied: " + target).c_str());
  } else {
    KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Critical, "Message",
                           QString::asprintf("Cannot open location: %s", target.c_str()));
  }
  m_viewLockEvent.Set();
  return 0;
}

int KEL_LocationController::RefreshLocation() {
  const std::string path = m_reader.GetLocation()->GetPath();
  OpenLocation(path.c_str(), 1, 1);
  return 1;
}

void KEL_LocationController::Rvsu() {
  if (m_view.IsReading()) {
    m_view.StopReadingDirectory();
  } else {
    RefreshLocation();
  }
}

int KEL_LocationController::LocationChanged(int rebuildLinks) {
  if (rebuildLinks) UpdateNavigatorLinks();
  m_activeFilter.clear();
  m_host.ResetPanelLocations();
  // Every folder opens in the sort the user chose last.
  m_view.ShowSortIndicator();
  return 1;
}

int KEL_LocationController::WaitForLocation(tagKEL_EXP_COMMAND* command) {
  QAction* up = m_host.UpAction();
  QAction* refresh = m_host.RefreshAction();
  if (up) up->setEnabled(false);
  if (refresh) refresh->setEnabled(false);
  if (command->doneEvent->Wait(kAnswerWaitMs) != KEL_WAIT_SIGNALLED) {
    auto* wait = new KEL_WaitDlg(m_host.DialogParent(), "Please Wait ...", 13, 0, nullptr);
    wait->SetStatusString(4, "Reading Directory ...");
    wait->show();
    do {
      QApplication::processEvents(QEventLoop::AllEvents);
    } while (command->doneEvent->Wait(kAnswerWaitMs) != KEL_WAIT_SIGNALLED);
    wait->close();
    delete wait;
  }
  if (up) up->setEnabled(!m_reader.GetLocation()->IsComputerRoot());
  if (refresh) refresh->setEnabled(true);
  const int result = command->result.load();
  return result == 1 || result == KEL_EXP_ACCESS_DENIED ? result : 0;
}

void KEL_LocationController::GoUp() {
  ClearSidePanelSelection();
  if (m_reader.GetLocation()->IsComputerRoot()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_LocationController::GoUp: Current Location is ROOT");
    return;
  }
  // "/" goes to the computer root; any other folder, a mount point too, to
  // the folder above it.
  char parent[KEL_EXP_PATH_SIZE];
  if (m_reader.GetLocation()->GetParentLocation(parent, sizeof parent)) {
    // The folder left is the current row of its parent (a disk's row at
    // the computer root keeps the list's own start).
    std::string left = m_reader.GetLocation()->GetPath();
    while (left.size() > 1 && left.back() == '/') left.pop_back();
    const size_t slash = left.find_last_of('/');
    m_view.KeepFolderLeft(slash == std::string::npos ? std::string() : left.substr(slash + 1));
    if (!OpenLocation(parent, 1, 1)) m_view.DropKeptRow();
  }
}

// --- navigation bar -------------------------------------------------------------

int KEL_LocationController::ClearSidePanelSelection() {
  m_host.ResetPanelSelection();
  return 1;
}

int KEL_LocationController::UpdateNavigatorLinks() {
  KEL_QuorixNavigator* navigator = m_navigator;
  KEL_QuorixView* shown = m_host.View();
  if (!navigator || !shown) return 0;
  KEL_ExpLocation* location = m_reader.GetLocation();
  const int root = location->IsComputerRoot();
  const int space = shown->width() - KEL_NAV_RESERVED_WIDTH;
  navigator->GetAddressLine()->setText(root ? QString() : QString::fromUtf8(location->GetPath()));
  navigator->ClearLinks();
  if (!m_host.DirectoryButtons()) {
    navigator->SetHomeCurrent(1);
    return 1;
  }
  if (!root) {
    std::vector<tagKEL_DISK_VOLUME> volumes = m_reader.GetVolumeList();
    // The reader lists the disks when it shows the computer root; a start
    // in a folder has not done that yet.
    if (volumes.empty()) KEL_GetDiskVolumeList(&volumes);
    std::vector<KEL_QuorixNavigatorLink> links;
    int total = 0;
    const QFontMetrics metrics(navigator->GetSegmentFont());
    if (!KEL_BuildNavigatorLinks(location->GetPath(), volumes, metrics, &links, &total)) return 0;
    if (!KEL_CollapseNavigatorLinks(&links, total, space)) return 0;
    for (const KEL_QuorixNavigatorLink& link : links) navigator->AddLink(link);
  }
  navigator->SetHomeCurrent(root);
  return 1;
}

int KEL_LocationController::GoHome() {
  ClearSidePanelSelection();
  if (m_reader.GetLocation()->IsComputerRoot()) return 1;
  return OpenLocation(KEL_EXP_COMPUTER_ROOT, 1, 1);
}

int KEL_LocationController::GoToLocation(const char* path) {
  ClearSidePanelSelection();
  if (!OpenLocation(path, 1, 0)) return 0;
  KEL_ExpLocation* location = m_reader.GetLocation();
  if (KEL_QuorixNavigator* navigator = m_navigator) {
    navigator->GetAddressLine()->setText(
        location->IsComputerRoot() ? QString() : QString::fromUtf8(location->GetPath()));
  }
  return 1;
}

int KEL_LocationController::OpenTypedAddress(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // A line break or a NUL can never be part of a path the user meant; a
  // colon is an ordinary name byte here.
  if (bytes.contains('\n') || bytes.contains('\r') || bytes.contains('\0')) {
    if (KEL_QuorixNavigator* navigator = m_navigator) navigator->GetAddressLine()->clear();
    KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Information, "Message",
                           "The specified file system location is invalid.");
    return 0;
  }
  std::string path = KEL_EXP_COMPUTER_ROOT;
  if (!bytes.isEmpty()) {
    char normal[KEL_EXP_PATH_SIZE];
    if (!KEL_NormalizePath(bytes.constData(), normal, sizeof normal, 1)) {
      if (KEL_QuorixNavigator* navigator = m_navigator) navigator->GetAddressLine()->clear();
      KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Information, "Message",
                             "The specified file system location is invalid.");
      return 0;
    }
    if (normal[0]) path = normal;
  }
  ClearSidePanelSelection();
  // A refused path leaves the keyboard in the line to mend it.
  if (!OpenLocation(path.c_str(), 1, 1)) return 0;
  KEL_ExpLocation* location = m_reader.GetLocation();
  if (KEL_QuorixNavigator* navigator = m_navigator) {
    navigator->GetAddressLine()->setText(
        location->IsComputerRoot() ? QString() : QString::fromUtf8(location->GetPath()));
  }
  // The folder opened: the next keys move in it, as in any file manager.
  if (QAbstractItemView* view = m_view.KeyView("OpenTypedAddress")) view->setFocus(Qt::OtherFocusReason);
  return 1;
}

// --- history --------------------------------------------------------------------

int KEL_LocationController::AddToHistory(const char* path) {
  if (m_historyNavigating) {
    m_historyNavigating = 0;
    return 1;
  }
  m_historyPosition = 0;
  KEL_FieldList* list = m_context.GetConfigUser()->GetHistory()->GetFieldList();
  KEL_Field* found = nullptr;
  for (KEL_Field* field = list->GetHead(); field; field = field->GetNextField()) {
    if (field->GetName() && std::strcmp(field->GetName(), path) == 0) {
      found = field;
      break;
    }
  }
  if (found && found == list->GetTail()) {
    UpdateHistoryButtons();
    return 1;
  }
  if (found) {
    list->RemoveListItem(found);
    list->AddItemToTail(found);
  } else {
    m_context.GetConfigUser()->GetHistory()->AddField(path, static_cast<int32_t>(0));
    while (list->GetCount() > kHistorySize) list->DeleteHeadItem();
  }
  UpdateHistoryButtons();
  RefreshHistoryViews();
  return 1;
}

unsigned long KEL_LocationController::GetHistoryIndex(const char* path) {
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

int KEL_LocationController::GoToHistoryEntry(KEL_Field* field, int setPosition) {
  if (!field || !field->GetName()) return 0;
  // The field may go while the location opens (it is the newest again).
  const std::string path = field->GetName();
  return GoToHistoryEntry(path.c_str(), setPosition);
}

int KEL_LocationController::GoToHistoryEntry(const char* path, int setPosition) {
  if (setPosition) {
    m_historyPosition = GetHistoryIndex(path);
    UpdateHistoryButtons();
  }
  const std::string target = path ? path : "";
  m_historyNavigating = 1;
  int result = 1;
  if (!target.empty() && target != KEL_EXP_COMPUTER_ROOT) {
    result = OpenLocation(target.c_str(), 1, 1);
  } else if (!m_reader.GetLocation()->IsComputerRoot()) {
    OpenLocation(KEL_EXP_COMPUTER_ROOT, 1, 1);
  }
  // Cleared whatever the opening did: a failed step or the root already
  // shown must not keep the next ordinary navigation out of the history.
  m_historyNavigating = 0;
  return result;
}

int KEL_LocationController::HistoryBack() {
  const KEL_FieldList* list = m_context.GetConfigUser()->GetHistory()->GetFieldList();
  const size_t count = list->GetCount();
  const size_t position = m_historyPosition;
  if (position + 1 >= count) return 0;
  m_historyPosition = position + 1;
  const char* name = list->GetNameByPos(count - position - 2);
  const std::string path = name ? name : "";
  const int result = GoToHistoryEntry(path.c_str(), 0);
  UpdateHistoryButtons();
  return result;
}

int KEL_LocationController::HistoryForward() {
  const KEL_FieldList* list = m_context.GetConfigUser()->GetHistory()->GetFieldList();
  const size_t count = list->GetCount();
  const size_t position = m_historyPosition;
  if (position == 0 || position > count) return 0;
  m_historyPosition = position - 1;
  const char* name = list->GetNameByPos(count - position);
  const std::string path = name ? name : "";
  const int result = GoToHistoryEntry(path.c_str(), 0);
  UpdateHistoryButtons();
  return result;
}

int KEL_LocationController::UpdateHistoryButtons() {
  KEL_QuorixNavigator* navigator = m_navigator;
  if (!navigator) return 1;
  const size_t count = m_context.GetConfigUser()->GetHistory()->GetFieldList()->GetCount();
  navigator->GetBackButton()->setEnabled(count > 0 && m_historyPosition + 1 < count);
  navigator->GetForwardButton()->setEnabled(m_historyPosition != 0);
  return 1;
}

int KEL_LocationController::RefreshHistoryViews() {
  m_host.RefreshPanels(kHistoryPanelType);
  if (!m_historyMenuPending) {
    m_historyMenuPending = 1;
    QTimer::singleShot(kHistoryMenuDelayMs, this, &KEL_LocationController::UpdateHistoryMenu);
  }
  return 1;
}

void KEL_LocationController::UpdateHistoryMenu() {
  m_historyMenuPending = 0;
  m_host.RebuildHistoryMenu();
}

void KEL_LocationController::HistorySelected(QAction* action) {
  if (!action) return;
  const QByteArray path = action->data().toByteArray();
  if (path.isEmpty()) return;
  GoToHistoryEntry(path.constData(), 1);
}

void KEL_LocationController::ClearHistory() {
  m_context.GetConfigUser()->GetHistory()->GetFieldList()->Clear();
  m_historyPosition = 0;
  UpdateHistoryButtons();
  RefreshHistoryViews();
}

// --- bookmarks ------------------------------------------------------------------

int KEL_LocationController::OpenBookmarkLocation(const char* address) {
  const std::string text = address ? address : "";
  if (!text.empty() && text != kComputerRoot) {
    int ok = 0;
    const std::string path = KEL_NormalizePathString(text, 1, &ok);
    // A location that cannot be normalised is opened as stored: OpenLocation
    // then tells the user it cannot be opened.
    return OpenLocation(ok && !path.empty() ? path.c_str() : text.c_str(), 1, 1);
  }
  if (m_reader.GetLocation()->IsComputerRoot()) return 1;
  return OpenLocation(kComputerRoot, 1, 1) ? 1 : 0;
}

int KEL_LocationController::RefreshBookmarkViews() {
  m_host.RefreshPanels(kBookmarksPanelType);
  return 1;
}

void KEL_LocationController::AddBookmark() {
  KEL_ExpLocation* location = m_reader.GetLocation();
  const int root = location->IsComputerRoot();
  const std::string path = root ? std::string(kComputerRoot) : std::string(location->GetPath());
  const std::string name =
      KEL_BookmarkDefaultName(root, root ? 0 : KEL_IsDiskRoot(path.c_str()), path.c_str());
  KEL_BookmarkDlg dialog(m_host.DialogParent(), m_context.GetConfigUser(), name.c_str(), path.c_str(), nullptr);
  if (dialog.exec() != QDialog::Accepted) return;
  // A refusal is reported by the configuration; the rest runs all the same.
  m_context.GetConfigUser()->AddBookmark(dialog.GetName().c_str(), path.c_str(), nullptr);
  m_context.GetConfigUser()->SaveConfig();
  m_host.RebuildBookmarksMenu();
  RefreshBookmarkViews();
}

void KEL_LocationController::EditBookmarks() {
  std::unique_ptr<KEL_QuorConfigUser> copy(m_context.GetConfigUser()->Clone());
  if (!copy) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot copy user configuration");
    return;
  }
  KEL_BookmarksDlg dialog(m_host.DialogParent(), copy.get());
  if (dialog.exec() != QDialog::Accepted) return;
  m_context.GetConfigUser()->SetConfig(copy.get());
  m_context.GetConfigUser()->SaveConfig();
  copy.reset();
  RefreshBookmarkViews();
  // Rebuilt from the event loop, not inside the menu action that is still
  // running this dialog.
  m_host.RebuildBookmarksMenuLater();
}
