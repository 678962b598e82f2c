#pragma once
// Drag and drop of the central view's two item views: items are dragged
// with the program's own format and an empty payload (what is dropped is
// always the host's selection); a drop on a folder row of the view
// copies (Alt held) or moves the selection into it through the copy or
// move dialog, which still asks. The folder under the cursor is
// highlighted while the drag is over it. GUI thread only.

#include <QColor>
#include <QPersistentModelIndex>

class QAbstractItemView;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class KEL_NavigatorHost;

inline constexpr const char* KEL_QUORIX_MIME = "application/x-quorix";
// A drop target's background, and what a removed highlight leaves.
inline const QColor KEL_DROP_TARGET_COLOUR{0xB6, 0xDA, 0xE8};

class KEL_ViewDragDrop {
 public:
  // Both are borrowed.
  KEL_ViewDragDrop(QAbstractItemView* view, KEL_NavigatorHost* host);

  // The payload of a drag from the view (the caller owns it).
  static QMimeData* MakeDragData();
  // Copy while Alt is held, else move.
  static Qt::DropAction DropAction(Qt::KeyboardModifiers modifiers);

  void StartDrag();
  void DragEnter(QDragEnterEvent* event);
  void DragMove(QDragMoveEvent* event);
  void DragLeave(QDragLeaveEvent* event);
  void Drop(QDropEvent* event);
  // The highlighted row goes back to white.
  void ClearHighlight();
  QModelIndex GetHighlighted() const { return m_target; }

 private:
  // The row's first column under `position`, when it can take a drop: a
  // folder that is not one of the dragged (selected) rows.
  QModelIndex TargetAt(const QPoint& position, int* isFile) const;

  QAbstractItemView* m_view;
  KEL_NavigatorHost* m_host;
  QPersistentModelIndex m_target;
};
