// The main window's bookmarks: opening a bookmark address, bookmarking the
// current location, the manage dialog over a copy of the user
// configuration and the bookmark side panels (the Bookmarks menu is
// KEL_MainActions').
#include <QMenu>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_QuorExpBookmark.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/panels/KEL_MultiView.h"
#include "core/config/KEL_QuorBookmark.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/bookmarks/KEL_BookmarkDlg.h"
#include "gui/bookmarks/KEL_BookmarksDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kComputerRoot = "\\";
// The side panels' type that shows bookmarks.
constexpr uint32_t kBookmarksPanelType = 1;

}  // namespace

int KEL_QuorixGui::OpenBookmark(KEL_QuorExpBookmark* action) {
  if (!action) return 0;
  return OpenBookmarkLocation(action->GetBookmarkAddress());
}

int KEL_QuorixGui::OpenBookmarkLocation(const char* address) {
  const std::string text = address ? address : "";
  if (!text.empty() && text != kComputerRoot) {
    int ok = 0;
    const std::string path = KEL_NormalizePathString(text, 1, &ok);
    // A location that cannot be normalised is opened as stored: OpenLocation
    // then tells the user it cannot be opened.
    return OpenLocation(ok && !path.empty() ? path.c_str() : text.c_str(), 1, 1);
  }
  if (m_expManager->GetLocation()->IsComputerRoot()) return 1;
  return OpenLocation(kComputerRoot, 1, 1) ? 1 : 0;
}

int KEL_QuorixGui::RefreshBookmarkViews() {
  for (KEL_MultiView* panel : {m_leftPanel, m_rightPanel, m_thirdPanel}) {
    if (panel && panel->GetViewType() == kBookmarksPanelType) panel->RefreshContent();
  }
  return 1;
}

void KEL_QuorixGui::AddBookmark() {
  KEL_ExpLocation* location = m_expManager->GetLocation();
  const int root = location->IsComputerRoot();
  const std::string path = root ? std::string(kComputerRoot) : std::string(location->GetPath());
  const std::string name =
      KEL_BookmarkDefaultName(root, root ? 0 : KEL_IsDiskRoot(path.c_str()), path.c_str());
  KEL_BookmarkDlg dialog(this, m_context.GetConfigUser(), name.c_str(), path.c_str(), nullptr);
  if (dialog.exec() != QDialog::Accepted) return;
  // A refusal is reported by the configuration; the rest runs all the same.
  m_context.GetConfigUser()->AddBookmark(dialog.GetName().c_str(), path.c_str(), nullptr);
  m_context.GetConfigUser()->SaveConfig();
  m_actions->UpdateBookmarksMenu();
  RefreshBookmarkViews();
}

void KEL_QuorixGui::EditBookmarks() {
  std::unique_ptr<KEL_QuorConfigUser> copy(m_context.GetConfigUser()->Clone());
  if (!copy) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot copy user configuration");
    return;
  }
  KEL_BookmarksDlg dialog(this, copy.get());
  if (dialog.exec() != QDialog::Accepted) return;
  m_context.GetConfigUser()->SetConfig(copy.get());
  m_context.GetConfigUser()->SaveConfig();
  copy.reset();
  RefreshBookmarkViews();
  // Rebuilt from the event loop, not inside the menu action that is still
  // running this dialog.
  QTimer::singleShot(0, m_actions, &KEL_MainActions::UpdateBookmarksMenu);
}
