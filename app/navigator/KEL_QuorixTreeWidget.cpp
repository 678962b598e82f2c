/*
 * Adds the host's handling to a standard tree view. Keys are offered to the host first and reach
 * Qt only when it declines them, while mouse presses and closing editors go through Qt first and
 * then to the host. Drag and drop is left to m_dragDrop, which gets the view and the host at
 * construction. The handlers check for a missing host before using it.
 */
#include "app/navigator/KEL_QuorixTreeWidget.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

#include "app/navigator/KEL_NavigatorHost.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"

KEL_QuorixTreeWidget::KEL_QuorixTreeWidget(QWidget* parent, KEL_NavigatorHost* host)
    : QTreeView(parent), m_host(host), m_dragDrop(this, host) {
  setDragEnabled(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setAcceptDrops(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void KEL_QuorixTreeWidget::mousePressEvent(QMouseEvent* event) {
  // Qt goes first, so the selection model is called after the view has applied the press.
  QTreeView::mousePressEvent(event);
  if (m_host) m_host->Selection()->MousePressEvent(event);
}

void KEL_QuorixTreeWidget::keyPressEvent(QKeyEvent* event) {
  if (!m_host) return QTreeView::keyPressEvent(event);
  if (m_host->HandleViewKey(event)) {
    event->accept();
    return;
  }
  // A key bound to nothing keeps the view's own meaning (Shift and Ctrl
  // with the moves, type-ahead); the window counts the new selection.
  QTreeView::keyPressEvent(event);
  m_host->Selection()->UpdateSelectStatus();
}

void KEL_QuorixTreeWidget::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTreeView::closeEditor(editor, hint);
  // Only Enter submits the editor and passes 1; Escape or a lost focus passes 0.
  if (m_host) m_host->EditorClosed(hint == QAbstractItemDelegate::SubmitModelCache ? 1 : 0);
}
void KEL_QuorixTreeWidget::contextMenuEvent(QContextMenuEvent* event) {
  if (m_host) KEL_QuorixView::OpenItemMenu(this, m_host, event);
}

void KEL_QuorixTreeWidget::startDrag(Qt::DropActions /*supportedActions*/) { m_dragDrop.StartDrag(); }

void KEL_QuorixTreeWidget::dragEnterEvent(QDragEnterEvent* event) { m_dragDrop.DragEnter(event); }

void KEL_QuorixTreeWidget::dragMoveEvent(QDragMoveEvent* event) { m_dragDrop.DragMove(event); }

void KEL_QuorixTreeWidget::dragLeaveEvent(QDragLeaveEvent* event) {
  // The base class runs too, so that Qt ends its own drag state.
  m_dragDrop.DragLeave(event);
  QTreeView::dragLeaveEvent(event);
}

void KEL_QuorixTreeWidget::dropEvent(QDropEvent* event) { m_dragDrop.Drop(event); }

void KEL_QuorixTreeWidget::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  // Emitted last, so listeners run after Qt has handled the new size.
  emit ViewportResized();
}
