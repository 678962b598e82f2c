#pragma once
// The list view of the central view (List, Icons and Thumbnails modes): a
// thin view over the file rows' model that hands mouse presses on to the
// host, so a press on empty space clears the selection, the context menu, and
// dragging the selection onto a folder row. GUI thread
// only.

#include <QListView>

#include "app/navigator/KEL_ViewDragDrop.h"

class KEL_NavigatorHost;

class KEL_QuorixListWidget : public QListView {
  Q_OBJECT

 public:
  // `host` is borrowed; without one the view keeps its own handling.
  KEL_QuorixListWidget(QWidget* parent, KEL_NavigatorHost* host);
  ~KEL_QuorixListWidget() override = default;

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
