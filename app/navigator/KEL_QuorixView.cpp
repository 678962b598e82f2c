/*
 * Builds two stacked item views over a file model and a disk model, shows one of them at a time,
 * and settles the selection before an item menu opens. The list is left on the file model, while
 * ShowDiskModel switches the tree between the two. SetViewMode chooses the visible view and then
 * empties both models, so rows have to be filled in after the switch, not before. OpenItemMenu is
 * static and keeps no state here: it adjusts the given view's selection, has the host's selection
 * model count it, and only then passes the event to the host.
 */
#include "app/navigator/KEL_QuorixView.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_NavigatorHost.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_SelectionModel.h"

#include "platform/report/KEL_Report.h"

KEL_QuorixView::KEL_QuorixView(QWidget* parent, KEL_NavigatorHost* host)
    : QWidget(parent), m_layout(new QVBoxLayout(this)), m_host(host) {
  m_layout->setSpacing(0);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_fileModel = new KEL_ExpModel(this);
  m_fileModel->SetPaletteSource(this);
  m_diskModel = new QStandardItemModel(this);
  m_tree = new KEL_QuorixTreeWidget(this, host);
  m_tree->setModel(m_diskModel);
  m_list = new KEL_QuorixListWidget(this, host);
  m_list->setModel(m_fileModel);
  // Framed in the highlight colour while it has the keyboard, as the side
  // panels are: a folder just opened has no current row to show the focus.
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_tree), static_cast<QAbstractItemView*>(m_list)}) {
    view->setStyleSheet("QAbstractItemView:focus { border: 1px solid palette(highlight); }");
  }
  m_layout->addWidget(m_tree, 1);
  m_layout->addWidget(m_list, 1);
  m_valid = 1;
}

KEL_QuorixView::~KEL_QuorixView() = default;

void KEL_QuorixView::OpenItemMenu(QAbstractItemView* view, KEL_NavigatorHost* host, QContextMenuEvent* event) {
  if (!view || !host || !event) return;
  KEL_SelectionModel* counted = host->Selection();
  QItemSelectionModel* selection = view->selectionModel();
  const QModelIndex index = view->indexAt(event->pos());
  if (!counted) {
    // A host without the window's selection steps: its menu as it is.
  } else if (event->reason() == QContextMenuEvent::Keyboard) {
    counted->UpdateSelectStatus();
  } else if (!selection || !index.isValid()) {
    // Only the selection and its counters go: the first 0 keeps the input lists and a pending copy
    // or cut, the 1 rewrites the status line.
    counted->ClearSelection(0, 1);
  } else {
    // The clicked row becomes current too, so the menu's item is the one
    // under the pointer.
    const QItemSelectionModel::SelectionFlags how =
        selection->isRowSelected(index.row(), index.parent())
            ? QItemSelectionModel::NoUpdate
            : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    // With rows 2, 3 and 5 selected, a click on 3 gives NoUpdate: all three stay selected and 3
    // becomes current. A click on 4 leaves row 4 alone selected.
    selection->setCurrentIndex(index.siblingAtColumn(0), how);
    counted->UpdateSelectStatus();
  }
  host->ShowItemMenu(event);
}

void KEL_QuorixView::ShowDiskModel(int diskList) {
  QAbstractItemModel* model = diskList ? static_cast<QAbstractItemModel*>(m_diskModel)
                                       : static_cast<QAbstractItemModel*>(m_fileModel);
  // Setting a model gives the view a new selection model, so a tree that already shows the right
  // one is left alone and keeps its selection.
  if (m_tree->model() != model) m_tree->setModel(model);
}

int KEL_QuorixView::SetViewMode(int diskList, long mode) {
  QWidget* focus = nullptr;
  if (diskList) {
    ShowDiskModel(1);
    m_tree->setDragEnabled(false);
    m_tree->setDropIndicatorShown(false);
    m_list->hide();
    m_tree->show();
    focus = m_tree;
  } else {
    switch (mode) {
      case KEL_VIEW_DETAILS:
        ShowDiskModel(0);
        m_list->hide();
        m_tree->show();
        m_tree->setDragEnabled(true);
        m_tree->setDropIndicatorShown(true);
        focus = m_tree;
        break;
      case KEL_VIEW_LIST:
        m_tree->hide();
        m_list->show();
        m_list->setViewMode(QListView::ListMode);
        m_list->setFlow(QListView::TopToBottom);
        // An empty size turns off the 80 by 80 grid that the Icons mode sets.
        m_list->setGridSize(QSize());
        m_list->setWordWrap(false);
        m_list->setSpacing(0);
        m_list->setIconSize(QSize(16, 16));
        // Qt switches drag and drop with the view mode and the movement, so free movement and the
        // drag settings follow setViewMode.
        m_list->setMovement(QListView::Free);
        m_list->setDragEnabled(true);
        m_list->setDropIndicatorShown(true);
        m_list->setDragDropMode(QAbstractItemView::DragDrop);
        m_list->setAcceptDrops(true);
        focus = m_list;
        break;
      case KEL_VIEW_ICONS:
        m_tree->hide();
        m_list->show();
        m_list->setViewMode(QListView::IconMode);
        m_list->setFlow(QListView::LeftToRight);
        m_list->setGridSize(QSize(80, 80));
        m_list->setWordWrap(true);
        m_list->setSpacing(0);
        m_list->setIconSize(QSize(32, 32));
        focus = m_list;
        break;
      case KEL_VIEW_THUMBNAILS:
        m_tree->hide();
        m_list->show();
        m_list->setViewMode(QListView::IconMode);
        m_list->setFlow(QListView::LeftToRight);
        m_list->setGridSize(QSize());
        m_list->setSpacing(16);
        m_list->setWordWrap(true);
        m_list->setIconSize(QSize(96, 96));
        focus = m_list;
        break;
      default:
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixView::SetViewMode: invalid mode - %ld", mode);
        // Left before the models are cleared and the focus is moved, so a wrong mode keeps the
        // view as it was.
        return 0;
    }
  }
  m_fileModel->Clear();
  m_diskModel->removeRows(0, m_diskModel->rowCount());
  focus->setFocus(Qt::OtherFocusReason);
  return 1;
}
