#pragma once
// The central view of the main window: one holder with two item views
// stacked in it, a tree for the Details mode and the computer root's disk
// list, and a list for the List, Icons and Thumbnails modes. Only one of
// them is visible at a time. The file rows live in one model that both
// views show; the disk list has a model of its own, shown by the tree at
// the computer root. GUI thread only.

#include <QWidget>

#include "platform/base/KEL_Object.h"

class QAbstractItemView;
class QContextMenuEvent;
class QStandardItemModel;
class QVBoxLayout;
class KEL_ExpModel;
class KEL_NavigatorHost;
class KEL_QuorixListWidget;
class KEL_QuorixTreeWidget;

// View modes (the user configuration's "ViewMode").
enum : int {
  KEL_VIEW_DETAILS = 0,
  KEL_VIEW_LIST = 1,
  KEL_VIEW_ICONS = 2,
  KEL_VIEW_THUMBNAILS = 3,
};

class KEL_QuorixView : public QWidget, public KEL_Object {
  Q_OBJECT

 public:
  // `host` is borrowed: the item views' host for the parts that need it.
  KEL_QuorixView(QWidget* parent, KEL_NavigatorHost* host);
  ~KEL_QuorixView() override;

  // Shows the tree (disk list or Details) or the list set up for `mode`,
  // clears both models and gives the shown one the focus. 0 with a report for a
  // mode other than 0 to 3 (nothing changes).
  int SetViewMode(int diskList, long mode);

  // The tree shows the disk rows (1) or the file rows (0).
  void ShowDiskModel(int diskList);

  // The item menu of `view` through `host`: a click on an item that is not
  // selected selects that item alone first (a click on a selected one keeps
  // the selection), one on empty space clears it; a menu asked for by key
  // keeps the selection as it is. The menu's entries follow the selection
  // counted then, not the one counted at the last left click.
  static void OpenItemMenu(QAbstractItemView* view, KEL_NavigatorHost* host, QContextMenuEvent* event);

  KEL_QuorixTreeWidget* GetTreeWidget() const { return m_tree; }
  KEL_QuorixListWidget* GetListWidget() const { return m_list; }
  KEL_ExpModel* GetFileModel() const { return m_fileModel; }
  QStandardItemModel* GetDiskModel() const { return m_diskModel; }
  KEL_NavigatorHost* GetHost() const { return m_host; }

 private:
  QVBoxLayout* m_layout;
  KEL_NavigatorHost* m_host;
  KEL_QuorixTreeWidget* m_tree;
  KEL_QuorixListWidget* m_list;
  KEL_ExpModel* m_fileModel;         // a Qt child of the holder
  QStandardItemModel* m_diskModel;   // a Qt child of the holder
};
