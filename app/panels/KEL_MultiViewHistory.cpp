/*
 * Fills the panel from the field names of the user's history object and turns a chosen or
 * dropped-on row back into a path. RefreshContent stores the full path with the row; selection and
 * both drop checks read it back through RowPath. InitView adds no rows, so the list stays empty
 * until RefreshContent runs.
 */
#include "app/panels/KEL_MultiViewHistory.h"

#include <QTreeWidget>

#include "app/panels/KEL_MultiViewFactory.h"
#include "app/panels/KEL_PanelHost.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/text/KEL_DisplayText.h"

namespace {

constexpr const char* kHistoryComputerRoot = "\\";

}  // namespace

KEL_MultiViewHistory::KEL_MultiViewHistory(KEL_PanelHost* host, QTreeWidget* panel,
                                           KEL_ExpManager* reader, KEL_AppContext& context)
    : KEL_MultiViewDropTarget(host, panel, reader, context) {}

uint32_t KEL_MultiViewHistory::GetViewType() const { return KEL_MVIEW_HISTORY; }

int KEL_MultiViewHistory::InitView() {
  InitListView("History");
  return 1;
}

int KEL_MultiViewHistory::RefreshContent() {
  // Must come before clear(), which deletes the rows that a highlight could refer to.
  ForgetDropHighlight();
  m_panel->clear();
  KEL_ConfigObj* history = m_user ? m_user->GetHistory() : nullptr;
  if (!history) return 1;
  for (size_t i = 0; i < history->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    // Skipped fields get no row, so a row's position can differ from its history index; lookups
    // therefore go by path.
    if (!history->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
    const std::string path = field->GetName();
    auto* row = new QTreeWidgetItem(m_panel);
    if (path == kHistoryComputerRoot) {
      row->setText(0, "Computer Home");
      row->setIcon(0, KEL_ImageIcon(":/images/quor_home_16px.png"));
    } else {
      row->setText(0, QString::fromUtf8(KEL_BuildShortName(path, 60).c_str()));
      row->setIcon(0, KEL_ImageIcon(":/images/quor_folder_16px.png"));
    }
    // Stored as raw bytes because a file name need not be valid UTF-8, and a round trip through
    // QString would then change the path.
    row->setData(0, Qt::UserRole, QByteArray(path.data(), static_cast<int>(path.size())));
  }
  return 1;
}

std::string KEL_MultiViewHistory::RowPath(const QTreeWidgetItem* row) {
  if (!row) return {};
  // A row without stored data gives an empty array and so an empty path, which the callers refuse.
  const QByteArray bytes = row->data(0, Qt::UserRole).toByteArray();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

int KEL_MultiViewHistory::ItemSelected(QTreeWidgetItem* /*item*/, int /*column*/) {
  ClearDropHighlight();
  QTreeWidgetItem* row = m_panel->currentItem();
  if (!row || !row->isSelected()) return 0;
  const std::string path = RowPath(row);
  if (path.empty()) return 0;
  // As the History menu does: the position moves to the entry.
  return m_host->OpenHistoryEntry(path.c_str());
}

bool KEL_MultiViewHistory::AcceptsDropOn(QTreeWidgetItem* row) {
  const std::string path = RowPath(row);
  return !path.empty() && path != kHistoryComputerRoot;
}

bool KEL_MultiViewHistory::DropLocation(QTreeWidgetItem* row, std::string* path) {
  *path = RowPath(row);
  // The path is written even when the drop is refused, so callers must go by the return value.
  return !path->empty() && *path != kHistoryComputerRoot;
}
