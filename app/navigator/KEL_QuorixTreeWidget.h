#pragma once
// The tree view of the central view (Details mode and the computer root's
// disk list): a thin view over the file rows' model or the disk rows that
// hands mouse presses on to its host, so a press on empty space
// clears the selection, the context menu, and
// dragging the selection onto a folder row. GUI thread only.

#include <QTreeView>

#include "app/navigator/KEL_ViewDragDrop.h"

class KEL_NavigatorHost;

class KEL_QuorixTreeWidget : public QTreeView {
  Q_OBJECT

 public:
  // `host` is borrowed; without one the view keeps its own handling.
  KEL_QuorixTreeWidget(QWidget* parent, KEL_NavigatorHost* host);
  ~KEL_QuorixTreeWidget() override = default;

  KEL_ViewDragDrop* GetDragDrop() { return &m_dragDrop; }

 signals:
  // The viewport changed size (the window fits the columns or cells to it).
  void ViewportResized();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // Every key goes to the host's keyboard dispatcher; a key bound to
  // nothing keeps the view's own meaning.
  void keyPressEvent(QKeyEvent* event) override;
  // An in-place rename ends: the host renames (Enter) or restores.
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  KEL_NavigatorHost* m_host;
  KEL_ViewDragDrop m_dragDrop;
};
