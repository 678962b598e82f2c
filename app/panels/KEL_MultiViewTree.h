#pragma once
// The Computer panel: the computer's data volumes as top-level rows and
// their folders as a tree below them, read one level ahead of what the user
// expanded by the directory worker (KEL_MultiViewTreeCtrl) and collected on
// the main window's 500 ms tick, at most 50 replies that add rows per tick.
//
// Rows carry numeric path ids (column 0, user role; the panel's path table
// maps them to paths), a row key that is never handed out twice (column 0,
// user role + 1) and the request marker (column 1, user role: 10 = the
// sub-folders of the row's children have not been asked for, 1 = asked).
// Replies find their row by its key and are dropped when the row is gone or
// its id no longer names the reply's path, so a rebuild may delete rows
// while the worker still reads (a flush that timed out on a hung mount).
//
// Volume rows: ready volumes of kind local, removable, network and RAM disk
// with their label and icon; CD/DVD and floppy drives get none; any other
// kind the errors icon and the mount point. Mount points nest: "/home" is a
// volume row and a folder under "/" alike. GUI thread only.

#include <QTreeWidgetItem>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/panels/KEL_MultiViewDropTarget.h"
#include "app/panels/KEL_MultiViewTreeCtrl.h"
#include "core/report/KEL_QuorPathHash.h"
#include "platform/disk/KEL_DiskVolume.h"

class KEL_AppContext;
class QMenu;

class KEL_MultiViewTree : public KEL_MultiViewDropTarget {
  Q_OBJECT

 public:
  static constexpr int kMaxRepliesPerTick = 50;
  static constexpr int kAskedMarker = 1;
  static constexpr int kNotAskedMarker = 10;
  static constexpr int kRowKeyRole = Qt::UserRole + 1;

  KEL_MultiViewTree(KEL_PanelHost* host, QTreeWidget* panel, KEL_ExpManager* reader,
                    KEL_AppContext& context);
  ~KEL_MultiViewTree() override;

  int InitView() override;
  int PollUpdates() override;
  int ItemSelected(QTreeWidgetItem* item, int column) override;
  int ContextMenu(QContextMenuEvent* event) override;
  int ItemExpanded(QTreeWidgetItem* item) override;
  int ItemCollapsed(QTreeWidgetItem* item) override;
  uint32_t GetViewType() const override;

  // Reads and sorts the volumes, empties the path table. 0 when there are
  // none (reported) or they cannot be read.
  int InitVolumeList();
  // Rebuilds the volume rows and asks for their sub-folders. 1, or 0 when a
  // request could not be queued (the later volumes get no row).
  int FillVolumes();
  // The context menu's entries for the current state (the caller owns it).
  QMenu* BuildContextMenu();

  // The folder a row stands for; empty when its id is unknown.
  std::string RowPath(const QTreeWidgetItem* row) const;
  KEL_MultiViewTreeCtrl* GetWorker() { return &m_worker; }
  const std::vector<tagKEL_DISK_VOLUME>& GetVolumes() const { return m_volumes; }

 public slots:
  // "Refresh All" and "Collapse All": the volume rows rebuilt, collapsed.
  void ResetTree();
  void ExpandTree();
  void CollapseTree();
  void DirProperties();

 protected:
  bool AcceptsDropOn(QTreeWidgetItem* row) override;
  bool DropLocation(QTreeWidgetItem* row, std::string* path) override;

 private:
  QTreeWidgetItem* AddRow(QTreeWidgetItem* parent, const QString& text, const char* icon,
                          uint32_t pathId);
  int AskForSubFolders(QTreeWidgetItem* row);
  // Clears the panel and forgets every row key.
  void ClearRows();
  // Forgets the keys of `row` and everything below it.
  void ForgetRows(QTreeWidgetItem* row);
  QTreeWidgetItem* SelectedCurrentRow() const;

  std::vector<tagKEL_DISK_VOLUME> m_volumes;
  KEL_QuorPathHash m_paths;
  KEL_MultiViewTreeCtrl m_worker;
  std::unordered_map<uint64_t, QTreeWidgetItem*> m_rows;  // by row key
  uint64_t m_nextRowKey = 1;
};
