/*
 * Lists the user's location bookmarks as panel rows and turns a row back into its bookmark on
 * demand. RefreshContent rebuilds the rows; opening a row, testing it for a drop and finding the
 * drop's target then go through RowBookmark, which looks the row's text up afresh, so no bookmark
 * pointer is kept between calls. The base class drives the drops: it asks AcceptsDropOn while
 * dragging and DropLocation at the drop.
 */
#include "app/panels/KEL_MultiViewBookmarks.h"

#include <QTreeWidget>

#include "app/panels/KEL_MultiViewFactory.h"
#include "app/panels/KEL_PanelHost.h"
#include "core/config/KEL_QuorBookmark.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/report/KEL_Report.h"

namespace {

// One backslash, compared with the whole address: an address that merely begins with it is still a
// valid target.
constexpr const char* kBookmarkComputerRoot = "\\";

}  // namespace

KEL_MultiViewBookmarks::KEL_MultiViewBookmarks(KEL_PanelHost* host, QTreeWidget* panel,
                                               KEL_ExpManager* reader, KEL_AppContext& context)
    : KEL_MultiViewDropTarget(host, panel, reader, context) {}

uint32_t KEL_MultiViewBookmarks::GetViewType() const { return KEL_MVIEW_BOOKMARKS; }

int KEL_MultiViewBookmarks::InitView() {
  InitListView("Bookmarks");
  return 1;
}

int KEL_MultiViewBookmarks::RefreshContent() {
  // clear() deletes the rows, so the highlighted one must be forgotten first, or the base class
  // would later repaint a dead item.
  ForgetDropHighlight();
  m_panel->clear();
  if (!m_user) return 1;
  const QIcon icon = KEL_ImageIcon(":/images/quor_bookmark_16px.png");
  for (auto* node = m_user->GetBookmarks()->GetHead(); node; node = node->GetNext()) {
    const KEL_QuorBookmark* bookmark = node->GetItem();
    if (bookmark->GetType() == KEL_BOOKMARK_SEPARATOR) continue;
    if (bookmark->GetType() != KEL_BOOKMARK_LOCATION) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported bookmark type - %ld",
                 static_cast<long>(bookmark->GetType()));
      continue;
    }
    auto* row = new QTreeWidgetItem(m_panel);
    row->setText(0, QString::fromUtf8(bookmark->GetName()));
    row->setIcon(0, icon);
    // Replaces the default flags, which would also let a row be dragged.
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
  }
  return 1;
}

KEL_QuorBookmark* KEL_MultiViewBookmarks::RowBookmark(const QTreeWidgetItem* row) const {
  if (!row || !m_user) return nullptr;
  const std::string name = row->text(0).toUtf8().toStdString();
  KEL_QuorBookmark* bookmark = nullptr;
  if (!m_user->GetBookmark(name.c_str(), &bookmark) || !bookmark) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid bookmark name - %s", name.c_str());
    return nullptr;
  }
  return bookmark;
}

int KEL_MultiViewBookmarks::ItemSelected(QTreeWidgetItem* /*item*/, int /*column*/) {
  ClearDropHighlight();
  QTreeWidgetItem* row = m_panel->currentItem();
  // A row can stay current after its selection was cleared, as DragEnter does; such a row opens
  // nothing.
  if (!row || !row->isSelected()) return 0;
  KEL_QuorBookmark* bookmark = RowBookmark(row);
  if (!bookmark) return 0;
  // A copy: opening the location may refresh the panels and the list.
  const std::string address = bookmark->GetAddress();
  m_host->OpenBookmarkAddress(address.c_str());
  return 1;
}

bool KEL_MultiViewBookmarks::AcceptsDropOn(QTreeWidgetItem* row) {
  const KEL_QuorBookmark* bookmark = RowBookmark(row);
  return bookmark && std::string(bookmark->GetAddress()) != kBookmarkComputerRoot;
}

bool KEL_MultiViewBookmarks::DropLocation(QTreeWidgetItem* row, std::string* path) {
  const KEL_QuorBookmark* bookmark = RowBookmark(row);
  // Drop does not call AcceptsDropOn, so the root has to be refused here as well.
  if (!bookmark || std::string(bookmark->GetAddress()) == kBookmarkComputerRoot) return false;
  *path = bookmark->GetAddress();
  return true;
}
