#include "app/navigator/KEL_QuorixListWidget.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

#include "app/navigator/KEL_NavigatorHost.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"

KEL_QuorixListWidget::KEL_QuorixListWidget(QWidget* parent, KEL_NavigatorHost* host)
    : QListView(parent), m_host(host), m_dragDrop(this, host) {
  setDragEnabled(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setAcceptDrops(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The rows' model has the Details columns too: a click selects the whole
  // row, so the selection reads the same in both views.
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  // Rows of one model arrive in batches; laying them out in slices keeps
  // the window responsive on large folders.
  setLayoutMode(QListView::Batched);
  setBatchSize(2000);
  setUniformItemSizes(true);
}

void KEL_QuorixListWidget::mousePressEvent(QMouseEvent* event) {
  QListView::mousePressEvent(event);
  if (m_host) m_host->Selection()->MousePressEvent(event);
}

void KEL_QuorixListWidget::keyPressEvent(QKeyEvent* event) {
  if (!m_host) return QListView::keyPressEvent(event);
  if (m_host->HandleViewKey(event)) {
    event->accept();
    return;
  }
  // A key bound to nothing keeps the view's own meaning (Shift and Ctrl
  // with the moves, type-ahead); the window counts the new selection.
  QListView::keyPressEvent(event);
  m_host->Selection()->UpdateSelectStatus();
}

void KEL_QuorixListWidget::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QListView::closeEditor(editor, hint);
  if (m_host) m_host->EditorClosed(hint == QAbstractItemDelegate::SubmitModelCache ? 1 : 0);
}
void KEL_QuorixListWidget::contextMenuEvent(QContextMenuEvent* event) {
  if (m_host) KEL_QuorixView::OpenItemMenu(this, m_host, event);
}

void KEL_QuorixListWidget::startDrag(Qt::DropActions /*supportedActions*/) { m_dragDrop.StartDrag(); }

void KEL_QuorixListWidget::dragEnterEvent(QDragEnterEvent* event) { m_dragDrop.DragEnter(event); }

void KEL_QuorixListWidget::dragMoveEvent(QDragMoveEvent* event) { m_dragDrop.DragMove(event); }

void KEL_QuorixListWidget::dragLeaveEvent(QDragLeaveEvent* event) {
  m_dragDrop.DragLeave(event);
  QListView::dragLeaveEvent(event);
}

void KEL_QuorixListWidget::dropEvent(QDropEvent* event) { m_dragDrop.Drop(event); }

void KEL_QuorixListWidget::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  emit ViewportResized();
}
