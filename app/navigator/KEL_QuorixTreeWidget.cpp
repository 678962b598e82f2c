#include "app/navigator/KEL_QuorixTreeWidget.h"

#include <QMouseEvent>

#include "app/mainwindow/KEL_QuorixGui.h"

KEL_QuorixTreeWidget::KEL_QuorixTreeWidget(QWidget* parent, KEL_QuorixGui* owner)
    : QTreeView(parent), m_owner(owner) {
  setDragEnabled(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setAcceptDrops(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void KEL_QuorixTreeWidget::mousePressEvent(QMouseEvent* event) {
  QTreeView::mousePressEvent(event);
  if (m_owner) m_owner->MousePressEvent(event);
}

void KEL_QuorixTreeWidget::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTreeView::closeEditor(editor, hint);
  if (m_owner) m_owner->FinishEditing(hint == QAbstractItemDelegate::SubmitModelCache ? 1 : 0);
}
