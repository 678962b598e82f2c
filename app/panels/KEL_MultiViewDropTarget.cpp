/*
 * Handles drags from the program's own views over a panel. DragMove asks the derived class's
 * AcceptsDropOn about the row under the cursor and paints it; Drop asks DropLocation for the path,
 * hands it to KEL_PanelDropSink and starts the copy or move there. At most one row is painted, the
 * one in m_highlighted, so a derived class must call ForgetDropHighlight before it deletes its
 * rows.
 */
#include "app/panels/KEL_MultiViewDropTarget.h"

#include <QBrush>
#include <QColor>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPalette>
#include <QTreeWidget>
#include <QVariant>

#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_ViewDragDrop.h"
#include "app/panels/KEL_PanelDropSink.h"

namespace {

bool HasOurFormat(const QDropEvent* event) {
  return event->mimeData() && event->mimeData()->hasFormat(KEL_MultiViewDropTarget::kMimeFormat);
}

}  // namespace

KEL_MultiViewDropTarget::KEL_MultiViewDropTarget(KEL_PanelHost* host, QTreeWidget* panel,
                                                 KEL_ExpManager* reader, KEL_AppContext& context)
    : KEL_MultiViewHandler(host, panel, reader, context) {
  m_panel->setAcceptDrops(true);
}

int KEL_MultiViewDropTarget::ClearDropHighlight() {
  if (m_highlighted) {
    // The row's own look again, from the palette: a fixed white would
    // leave light text on white under a dark one.
    m_highlighted->setData(0, Qt::BackgroundRole, QVariant());
    m_highlighted->setData(0, Qt::ForegroundRole, QVariant());
    m_highlighted = nullptr;
  }
  return 1;
}

int KEL_MultiViewDropTarget::DragEnter(QDragEnterEvent* event) {
  m_panel->clearSelection();
  ClearDropHighlight();
  if (HasOurFormat(event)) {
    // Accepted for the panel as a whole; whether a given row may take the drop is decided in
    // DragMove.
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
  return 1;
}

int KEL_MultiViewDropTarget::DragLeave(QDragLeaveEvent* /*event*/) {
  ClearDropHighlight();
  KEL_PanelDropSink::SetPresetDestination(m_host, "");
  return 1;
}

int KEL_MultiViewDropTarget::DragMove(QDragMoveEvent* event) {
  if (!HasOurFormat(event)) {
    event->ignore();
    return 1;
  }
  QTreeWidgetItem* row = m_panel->itemAt(event->position().toPoint());
  if (!row) {
    ClearDropHighlight();
    event->ignore();
    return 1;
  }
  // An accepted row is asked about once, when the cursor reaches it. A refused row is not
  // remembered, so it is asked about again at each move over it.
  if (row != m_highlighted) {
    ClearDropHighlight();
    if (!AcceptsDropOn(row)) {
      event->ignore();
      return 0;
    }
    // The view's drop colour as it shows on the panel's palette, with a
    // text that reads on it.
    const QPalette& palette = m_panel->palette();
    const QColor background = KEL_RowColourOnPalette(KEL_DROP_TARGET_COLOUR, palette);
    row->setBackground(0, QBrush(background));
    row->setForeground(0, QBrush(KEL_RowTextOnPalette(QColor(), background, palette)));
    m_highlighted = row;
  }
  // Set on each accepted move, so that pressing or releasing Alt over the same row shows at the
  // next move.
  event->setDropAction(DropActionFor(event->modifiers()));
  event->accept();
  return 1;
}

int KEL_MultiViewDropTarget::Drop(QDropEvent* event) {
  ClearDropHighlight();
  // The row is found from the drop position and not from the highlight, which has just been
  // cleared.
  QTreeWidgetItem* row = HasOurFormat(event) ? m_panel->itemAt(event->position().toPoint()) : nullptr;
  std::string path;
  if (!row || !DropLocation(row, &path)) {
    event->ignore();
    return 0;
  }
  event->setDropAction(DropActionFor(event->modifiers()));
  event->accept();
  // Must come before StartCopyOrMove, which is passed no path.
  KEL_PanelDropSink::SetPresetDestination(m_host, path);
  // The drop's own modifiers: the user may have let go of Alt since the
  // last move.
  const bool move = (event->modifiers() & Qt::AltModifier) != 0;
  return KEL_PanelDropSink::StartCopyOrMove(m_host, move ? 1 : 0);
}

Qt::DropAction KEL_MultiViewDropTarget::DropActionFor(Qt::KeyboardModifiers modifiers) const {
  return (modifiers & Qt::AltModifier) ? Qt::MoveAction : Qt::CopyAction;
}
