#pragma once
// The drop-target behaviour that the Bookmarks, Commands, History and
// Computer panels share: a drag counts only when it carries the format of
// the program's own views ("application/x-quorix"; its payload is empty,
// the drop always acts on the main view's selection); the row under the
// cursor is painted as target when the handler's rule accepts it and
// returned to white when the drag moves on or leaves; a location drop copies
// the selection into the row's folder, or moves it while Alt is held.
// GUI thread only.

#include <QTreeWidgetItem>

#include <string>

#include "app/panels/KEL_MultiViewHandler.h"

class KEL_AppContext;
class QDropEvent;

class KEL_MultiViewDropTarget : public KEL_MultiViewHandler {
  Q_OBJECT

 public:
  static constexpr const char* kMimeFormat = "application/x-quorix";

  // Switches drops on for the panel.
  KEL_MultiViewDropTarget(KEL_PanelHost* host, QTreeWidget* panel, KEL_ExpManager* reader,
                          KEL_AppContext& context);

  // Paints the highlighted row's column 0 white and forgets it. 1.
  int ClearDropHighlight();
  // Forgets the highlighted row without painting it (its row is going away).
  void ForgetDropHighlight() { m_highlighted = nullptr; }
  QTreeWidgetItem* GetHighlightedRow() const { return m_highlighted; }

  int DragEnter(QDragEnterEvent* event) override;
  int DragLeave(QDragLeaveEvent* event) override;
  int DragMove(QDragMoveEvent* event) override;
  int Drop(QDropEvent* event) override;

 protected:
  // Whether `row` may take a drop (the handler's rule).
  virtual bool AcceptsDropOn(QTreeWidgetItem* row) = 0;
  // The location a drop on `row` goes to; false when there is none (the
  // drop is ignored).
  virtual bool DropLocation(QTreeWidgetItem* row, std::string* path) = 0;
  // Copy, or move while Alt is held.
  virtual Qt::DropAction DropActionFor(Qt::KeyboardModifiers modifiers) const;

 private:
  QTreeWidgetItem* m_highlighted = nullptr;
};
