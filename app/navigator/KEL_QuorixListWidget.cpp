#include "app/navigator/KEL_QuorixListWidget.h"

#include <QMouseEvent>

#include "app/mainwindow/KEL_QuorixGui.h"

KEL_QuorixListWidget::KEL_QuorixListWidget(QWidget* parent, KEL_QuorixGui* owner)
    : QListView(parent), m_owner(owner) {
  setDragEnabled(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setAcceptDrops(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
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
  if (m_owner) m_owner->MousePressEvent(event);
}

void KEL_QuorixListWidget::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QListView::closeEditor(editor, hint);
  if (m_owner) m_owner->FinishEditing(hint == QAbstractItemDelegate::SubmitModelCache ? 1 : 0);
}
