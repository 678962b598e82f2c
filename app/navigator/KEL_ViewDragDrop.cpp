/*
 * Turns the drag and drop events of one item view into a copy or move of the host's selection. A
 * drag carries only a format marker, so enter, move and drop first test for that format and ignore
 * other drags. Move and drop then ask the same function which row can take the drop, and while the
 * drag hovers one persistent index remembers the highlighted row. A drop resolves the row to a
 * folder path and queues the selection's drop action with it.
 */
#include "app/navigator/KEL_ViewDragDrop.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>

#include <string>

#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_NavigatorHost.h"
#include "app/navigator/KEL_SelectionModel.h"

KEL_ViewDragDrop::KEL_ViewDragDrop(QAbstractItemView* view, KEL_NavigatorHost* host)
    : m_view(view), m_host(host) {}

QMimeData* KEL_ViewDragDrop::MakeDragData() {
  auto* data = new QMimeData;
  data->setData(KEL_QUORIX_MIME, QByteArray());
  return data;
}

Qt::DropAction KEL_ViewDragDrop::DropAction(Qt::KeyboardModifiers modifiers) {
  // Read again at every move and at the drop: the user may press or
  // release Alt on the way.
  const Qt::KeyboardModifiers held = modifiers | QApplication::keyboardModifiers();
  // Alt counts when either the event or the application reports it: an event without modifiers
  // still gives a copy while the application sees Alt down.
  return (held & Qt::AltModifier) ? Qt::CopyAction : Qt::MoveAction;
}

void KEL_ViewDragDrop::StartDrag() {
  auto* drag = new QDrag(m_view);
  drag->setMimeData(MakeDragData());
  // Runs its own event loop until the drag ends, so the handlers below can be called before this
  // returns.
  drag->exec(Qt::CopyAction | Qt::MoveAction);
}

void KEL_ViewDragDrop::ClearHighlight() {
  // The persistent index follows its row when rows move and turns invalid when the row is removed,
  // in which case there is no background left to restore.
  if (!m_target.isValid()) {
    m_target = QPersistentModelIndex();
    return;
  }
  if (auto* model = qobject_cast<KEL_ExpModel*>(m_view->model())) {
    // The row's own look again, from the palette (a fixed white would leave
    // light text on white under a dark one).
    model->SetRowBackground(m_target.row(), QColor());
  }
  m_target = QPersistentModelIndex();
}

// Returns an invalid index for empty space, a selected row or a file; only the file case sets
// isFile. The index is moved to column 0, so hovering any cell of a row gives the same target.
QModelIndex KEL_ViewDragDrop::TargetAt(const QPoint& position, int* isFile) const {
  *isFile = 0;
  const QModelIndex index = m_view->indexAt(position);
  if (!index.isValid()) return {};
  const QModelIndex first = index.siblingAtColumn(0);
  if (m_view->selectionModel() && m_view->selectionModel()->isRowSelected(first.row(), QModelIndex())) {
    return {};
  }
  if (first.data(KEL_ROLE_ITEM_TYPE).toInt() == KEL_EXP_ITEM_FILE) {
    *isFile = 1;
    return {};
  }
  return first;
}

void KEL_ViewDragDrop::DragEnter(QDragEnterEvent* event) {
  ClearHighlight();
  if (!event->mimeData()->hasFormat(KEL_QUORIX_MIME)) {
    event->ignore();
    return;
  }
  event->setDropAction(DropAction(event->modifiers()));
  event->accept();
}

void KEL_ViewDragDrop::DragMove(QDragMoveEvent* event) {
  const Qt::DropAction action = DropAction(event->modifiers());
  if (!event->mimeData()->hasFormat(KEL_QUORIX_MIME)) {
    event->ignore();
    return;
  }
  int isFile = 0;
  const QModelIndex target = TargetAt(event->position().toPoint(), &isFile);
  if (!target.isValid()) {
    ClearHighlight();
    event->ignore();
    return;
  }
  // Repaints only when the row changes: going from row 4 to row 5 restores 4, then colours 5,
  // while moves within row 5 leave the model alone.
  if (target != QModelIndex(m_target)) {
    ClearHighlight();
    if (auto* model = qobject_cast<KEL_ExpModel*>(m_view->model())) {
      model->SetRowBackground(target.row(), KEL_DROP_TARGET_COLOUR);
    }
    m_target = target;
  }
  event->setDropAction(action);
  event->accept();
}

void KEL_ViewDragDrop::DragLeave(QDragLeaveEvent* event) {
  ClearHighlight();
  event->accept();
}

void KEL_ViewDragDrop::Drop(QDropEvent* event) {
  const Qt::DropAction action = DropAction(event->modifiers());
  ClearHighlight();
  if (!event->mimeData()->hasFormat(KEL_QUORIX_MIME)) {
    event->ignore();
    return;
  }
  int isFile = 0;
  // The row is worked out afresh from the drop position, since the highlight that marked it has
  // just been cleared.
  const QModelIndex target = TargetAt(event->position().toPoint(), &isFile);
  if (!target.isValid()) {
    event->ignore();
    return;
  }
  event->setDropAction(action);
  event->accept();
  // A disk row of the computer root takes the drop but names no folder of
  // a listed location.
  KEL_ExpLocation* location = m_host->DirectoryReader()->GetLocation();
  if (location->IsComputerRoot()) return;
  const auto* item = static_cast<const tagKEL_EXP_ITEM*>(target.data(KEL_ROLE_RECORD).value<void*>());
  if (!item) return;
  char path[KEL_EXP_PATH_SIZE];
  if (!location->BuildAbsLocation(item->name, path, sizeof path)) return;
  // The queued call runs after this function has returned, so it captures its own copy of the path
  // and not the stack buffer or the row's record.
  const std::string destination = path;
  const int copy = action == Qt::CopyAction;
  // The dialog opens once the drag has ended, not inside it.
  KEL_SelectionModel* selection = m_host->Selection();
  // With the selection model as the receiver, Qt discards the queued call if that object is
  // destroyed first.
  QMetaObject::invokeMethod(
      selection,
      [selection, destination, copy] { selection->DropSelection(destination.c_str(), copy); },
      Qt::QueuedConnection);
}
