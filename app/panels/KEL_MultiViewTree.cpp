/*
 * Builds the folder tree from two sources: the volume list gives the top rows at once, and the
 * worker's replies add the folders later. Adding a volume row queues a read of its folders, and
 * expanding a row queues reads for its children, so the next level is usually on hand before it is
 * opened. The panel owns the rows, while m_rows only points at them; keys are therefore dropped
 * before their rows are deleted. Path ids are valid only until m_paths is emptied, which happens
 * after the rows are cleared.
 */
#include "app/panels/KEL_MultiViewTree.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>

#include "app/panels/KEL_MultiViewFactory.h"
#include "app/panels/KEL_PanelHost.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kFolderIcon = ":/images/quor_folder_16px.png";

// A child folder's path: the parent's, "/" and the name ("/" and "etc" give
// "/etc").
std::string JoinPath(const std::string& parent, const std::string& name) {
  if (!parent.empty() && parent.back() == '/') return parent + name;
  return parent + "/" + name;
}

}  // namespace

KEL_MultiViewTree::KEL_MultiViewTree(KEL_PanelHost* host, QTreeWidget* panel,
                                     KEL_ExpManager* reader, KEL_AppContext& context)
    : KEL_MultiViewDropTarget(host, panel, reader, context) {}

KEL_MultiViewTree::~KEL_MultiViewTree() {
  // The thread has to end before the queues are emptied, or it could still add a reply afterwards.
  m_worker.StopProcess();
  m_worker.ClearAll();
  // The rows stay with the panel until the next handler clears them; none
  // of them is looked up again.
  m_rows.clear();
}

uint32_t KEL_MultiViewTree::GetViewType() const { return KEL_MVIEW_COMPUTER; }

int KEL_MultiViewTree::InitView() {
  ClearRows();
  m_panel->setColumnCount(0);
  m_panel->setRootIsDecorated(true);
  m_panel->setItemsExpandable(true);
  m_panel->setColumnCount(1);
  m_panel->header()->resizeSection(0, 100);
  m_panel->setHeaderLabels({"Computer"});
  if (!InitVolumeList()) return 0;
  // The worker must run before FillVolumes, because GetDirInfo refuses requests while it is
  // stopped.
  if (!m_worker.StartProcess()) return 0;
  FillVolumes();
  return 1;
}

int KEL_MultiViewTree::InitVolumeList() {
  m_volumes.clear();
  m_paths.ClearAll();
  if (!KEL_GetDiskVolumeList(&m_volumes)) return 0;
  // Sorting by bytes gives the rows a fixed order with parents ahead of nested mount points: "/"
  // comes before "/home", and that before "/home/data".
  std::sort(m_volumes.begin(), m_volumes.end(),
            [](const tagKEL_DISK_VOLUME& a, const tagKEL_DISK_VOLUME& b) {
              return std::strcmp(a.rootPath, b.rootPath) < 0;
            });
  if (m_volumes.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MultiViewTree::InitVolumeList: no disk volumes detected");
    return 0;
  }
  return 1;
}

QTreeWidgetItem* KEL_MultiViewTree::AddRow(QTreeWidgetItem* parent, const QString& text,
                                           const char* icon, uint32_t pathId) {
  auto* row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_panel);
  row->setText(0, text);
  row->setIcon(0, KEL_ImageIcon(icon));
  // Sub-folders are fetched ahead of expansion, so the arrow can depend on the children really
  // present.
  row->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  row->setData(0, Qt::UserRole, pathId);
  // A path cannot identify a row, since the same folder may appear both as a volume and below
  // another one. The counter is not reset by a rebuild, so a late reply cannot match a new row by
  // its key.
  const uint64_t key = m_nextRowKey++;
  row->setData(0, kRowKeyRole, static_cast<qulonglong>(key));
  // The panel has a single column, so data in column 1 is kept with the row but not displayed.
  row->setData(1, Qt::UserRole, kNotAskedMarker);
  m_rows[key] = row;
  return row;
}

int KEL_MultiViewTree::AskForSubFolders(QTreeWidgetItem* row) {
  const std::string path = RowPath(row);
  if (path.empty()) return 0;
  if (!m_worker.GetDirInfo(path, row->data(0, Qt::UserRole).toUInt(),
                           row->data(0, kRowKeyRole).toULongLong())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MultiViewTree: Cannot send update request");
    return 0;
  }
  return 1;
}

void KEL_MultiViewTree::ClearRows() {
  ForgetDropHighlight();
  m_rows.clear();
  m_panel->clear();
}

void KEL_MultiViewTree::ForgetRows(QTreeWidgetItem* row) {
  // Reads the key and the children from the row itself, so it must run while the whole branch
  // still exists.
  m_rows.erase(row->data(0, kRowKeyRole).toULongLong());
  for (int i = 0; i < row->childCount(); ++i) ForgetRows(row->child(i));
}

int KEL_MultiViewTree::FillVolumes() {
  ClearRows();
  // Ids are handed out anew from here; ClearRows has just removed the rows that carried the old
  // ones.
  m_paths.ClearAll();
  for (const tagKEL_DISK_VOLUME& volume : m_volumes) {
    if (volume.ready != 1 || volume.kind == KEL_VOLUME_OPTICAL || volume.kind == KEL_VOLUME_FLOPPY) {
      continue;
    }
    const uint32_t id = m_paths.GetPathId(volume.rootPath);
    const char* format = nullptr;
    const char* icon = ":/images/quor_errors_16px.png";
    switch (volume.kind) {
      case KEL_VOLUME_LOCAL:
        format = "Local Disk %1", icon = ":/images/quor_hard_disk_16px.png";
        break;
      case KEL_VOLUME_REMOVABLE:
        format = "Removable Disk %1", icon = ":/images/quor_removable_disk_16px.png";
        break;
      case KEL_VOLUME_NETWORK:
        format = "Network Drive %1", icon = ":/images/quor_network_drive_16px.png";
        break;
      case KEL_VOLUME_RAMDISK:
        format = "RAM Disk %1", icon = ":/images/quor_ram_disk_16px.png";
        break;
      default:
        break;
    }
    const QString root = QString::fromUtf8(volume.rootPath);
    QTreeWidgetItem* row = AddRow(nullptr, format ? QString(format).arg(root) : root, icon, id);
    if (!AskForSubFolders(row)) return 0;
  }
  return 1;
}

// A null row and an unknown id both give an empty path, so callers need a single check for either.
std::string KEL_MultiViewTree::RowPath(const QTreeWidgetItem* row) const {
  if (!row) return {};
  const char* path = m_paths.GetPath(row->data(0, Qt::UserRole).toUInt());
  return path ? path : "";
}

int KEL_MultiViewTree::PollUpdates() {
  QTreeWidgetItem* remembered = SelectedCurrentRow();
  int counted = 0;
  bool added = false;
  std::unique_ptr<KEL_MultiViewTreeReq> reply;
  // A wait of 0 keeps the GUI thread from waiting for a reply. The limit counts replies, not rows:
  // one reply with 300 names uses up one of the 50, and skipped replies use up none.
  while (counted < kMaxRepliesPerTick && m_worker.GetReply(&reply, 0)) {
    if (reply->Kind != KEL_MultiViewTreeReq::kRead || reply->Status != KEL_MultiViewTreeReq::kDone ||
        reply->Names.empty()) {
      continue;
    }
    auto found = m_rows.find(reply->RowKey);
    if (found == m_rows.end()) continue;  // the row went away meanwhile
    QTreeWidgetItem* row = found->second;
    // Ids restart on every rebuild: the row must still stand for the path read.
    const char* rowPath = m_paths.GetPath(row->data(0, Qt::UserRole).toUInt());
    if (row->data(0, Qt::UserRole).toUInt() != reply->PathId || !rowPath ||
        reply->Path != rowPath) {
      continue;
    }
    for (const std::string& name : reply->Names) {
      // The worker sorts the names and AddRow appends, so the children appear in name order.
      const uint32_t childId = m_paths.GetPathId(JoinPath(reply->Path, name).c_str());
      AddRow(row, QString::fromUtf8(name.c_str()), kFolderIcon, childId);
    }
    added = true;
    ++counted;
  }
  if (added) {
    m_panel->clearSelection();
    m_panel->setCurrentItem(nullptr);
    // The pointer taken at the start is still good, as the loop above adds rows but deletes none.
    if (remembered) {
      m_panel->setCurrentItem(remembered);
      remembered->setSelected(true);
    }
  }
  return 1;
}

QTreeWidgetItem* KEL_MultiViewTree::SelectedCurrentRow() const {
  QTreeWidgetItem* row = m_panel->currentItem();
  // Qt can have a current item that is not selected, for example after clearSelection(), so both
  // are required.
  return row && row->isSelected() ? row : nullptr;
}

int KEL_MultiViewTree::ItemSelected(QTreeWidgetItem* /*item*/, int /*column*/) {
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (!row) return 0;
  // Selecting a closed row with children opens it and closes its open siblings, so one branch per
  // level stays open this way. A row without children leaves its siblings alone.
  if (row->childCount() > 0 && !row->isExpanded()) {
    QTreeWidgetItem* parent = row->parent();
    const int siblings = parent ? parent->childCount() : m_panel->topLevelItemCount();
    for (int i = 0; i < siblings; ++i) {
      QTreeWidgetItem* sibling = parent ? parent->child(i) : m_panel->topLevelItem(i);
      if (sibling != row && sibling->isExpanded()) sibling->setExpanded(false);
    }
    row->setExpanded(true);
  }
  const std::string path = RowPath(row);
  if (path.empty()) return 0;
  return m_host->OpenFolder(path.c_str()) ? 1 : 0;
}

int KEL_MultiViewTree::ItemExpanded(QTreeWidgetItem* row) {
  // Asking twice would show the same folders twice, because PollUpdates appends names without
  // looking for existing rows.
  if (!row || row->data(1, Qt::UserRole).toInt() == kAskedMarker) return 1;
  row->setData(1, Qt::UserRole, kAskedMarker);
  for (int i = 0; i < row->childCount(); ++i) {
    if (RowPath(row->child(i)).empty()) return 0;
    if (!AskForSubFolders(row->child(i))) return 0;
  }
  return 1;
}

// Drops the rows two levels down and below but keeps the direct children, so the row can be opened
// again. Resetting the marker makes the next expansion read those folders afresh.
int KEL_MultiViewTree::ItemCollapsed(QTreeWidgetItem* row) {
  if (!row) return 1;
  ForgetDropHighlight();
  int grandchildren = 0;
  for (int i = 0; i < row->childCount(); ++i) {
    row->child(i)->setExpanded(false);
    grandchildren += row->child(i)->childCount();
  }
  if (grandchildren == 0) {
    row->setData(1, Qt::UserRole, kNotAskedMarker);
    return 1;
  }
  // The children keep their keys, so a reply still on its way would find them and add rows again.
  // The flush discards such replies first; if it fails, the rows and the marker stay as they are.
  if (!m_worker.Flush()) return 0;
  for (int i = 0; i < row->childCount(); ++i) {
    QTreeWidgetItem* child = row->child(i);
    for (int j = 0; j < child->childCount(); ++j) ForgetRows(child->child(j));
    // takeChildren() detaches the rows and hands over their ownership, so they must be deleted
    // here.
    qDeleteAll(child->takeChildren());
  }
  row->setData(1, Qt::UserRole, kNotAskedMarker);
  return 1;
}

QMenu* KEL_MultiViewTree::BuildContextMenu() {
  auto* menu = new QMenu(m_panel);
  QTreeWidgetItem* row = SelectedCurrentRow();
  if (row && row->childCount() > 0) {
    if (row->isExpanded()) {
      menu->addAction("Collapse", this, &KEL_MultiViewTree::CollapseTree);
    } else {
      menu->addAction("Expand", this, &KEL_MultiViewTree::ExpandTree);
    }
    menu->addSeparator();
  }
  menu->addAction(KEL_ImageIcon(":/images/quor_sync_16px.png"), "Refresh All", this,
                  &KEL_MultiViewTree::ResetTree);
  menu->addAction(KEL_ImageIcon(":/images/quor_close_16px.png"), "Collapse All", this,
                  &KEL_MultiViewTree::ResetTree);
  if (row) {
    menu->addSeparator();
    menu->addAction("Properties ...", this, &KEL_MultiViewTree::DirProperties);
  }
  return menu;
}

int KEL_MultiViewTree::ContextMenu(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  menu->exec(event->globalPos());
  // exec() returns once the menu is closed. Without the delete, the menu would live on as a child
  // of the panel after every right click.
  delete menu;
  return 1;
}

void KEL_MultiViewTree::ResetTree() {
  ForgetDropHighlight();
  // A flush that times out leaves replies in flight; they find no row by
  // their key after the rebuild and are dropped.
  m_worker.Flush();
  // Goes before InitVolumeList, which empties the path table and would leave the old rows with ids
  // that name nothing.
  ClearRows();
  if (InitVolumeList()) FillVolumes();
}

void KEL_MultiViewTree::ExpandTree() {
  if (QTreeWidgetItem* row = SelectedCurrentRow()) row->setExpanded(true);
}

void KEL_MultiViewTree::CollapseTree() {
  if (QTreeWidgetItem* row = SelectedCurrentRow()) row->setExpanded(false);
}

void KEL_MultiViewTree::DirProperties() {
  QTreeWidgetItem* row = SelectedCurrentRow();
  const std::string path = RowPath(row);
  if (path.empty()) return;
  auto* dialog = new KEL_FilePropDlg(m_host ? m_host->PanelDialogParent() : nullptr, m_user);
  if (dialog->Init(path.c_str(), 1)) dialog->exec();
  KEL_Destroy(dialog);
}

// Accepts a row without looking at its path; DropLocation is what turns down a row whose path is
// unknown.
bool KEL_MultiViewTree::AcceptsDropOn(QTreeWidgetItem* /*row*/) { return true; }

bool KEL_MultiViewTree::DropLocation(QTreeWidgetItem* row, std::string* path) {
  *path = RowPath(row);
  return !path->empty();
}
