// The keyboard of the main window: its keys go to the dispatcher of the
// command table (KEL_MainActions); here are the item moves the key commands
// use.
#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include <algorithm>
#include <string>

#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "platform/report/KEL_Report.h"

void KEL_QuorixGui::keyPressEvent(QKeyEvent* event) {
  m_actions->HandleKeyPress(event);
  // Nothing else sees the key, bound or not.
  event->accept();
}

QAbstractItemView* KEL_QuorixGui::KeyView(const char* caller) {
  if (m_expManager->GetLocation()->IsComputerRoot() || m_viewMode == KEL_VIEW_DETAILS) {
    return m_treeWidget;
  }
  if (m_viewMode >= 1 && m_viewMode <= 3) return m_listWidget;
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixGui::%s: invalid view mode - %ld", caller,
             static_cast<long>(m_viewMode));
  return nullptr;
}

int KEL_QuorixGui::MoveToRow(QAbstractItemView* view, int row) {
  const QModelIndex index = view->model()->index(row, 0);
  view->clearSelection();
  view->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(index, QAbstractItemView::EnsureVisible);
  view->setFocus(Qt::OtherFocusReason);
  if (view == m_treeWidget) {
    m_selection->TreeItemSelected();
  } else {
    m_selection->ListItemSelected();
  }
  return 1;
}

namespace {

// The current row when it exists and is selected, else -1.
int SelectedCurrentRow(QAbstractItemView* view) {
  const QModelIndex current = view->currentIndex();
  if (!current.isValid() || !view->selectionModel()->isSelected(current.siblingAtColumn(0))) {
    return -1;
  }
  return current.row();
}

}  // namespace

int KEL_QuorixGui::SelectFirstItem() {
  QAbstractItemView* view = KeyView("SelectFirstItem");
  if (!view) return 0;
  if (view->model()->rowCount() == 0) {
    view->clearSelection();
    return 0;
  }
  return MoveToRow(view, 0);
}

int KEL_QuorixGui::SelectLastItem() {
  QAbstractItemView* view = KeyView("SelectLastItem");
  if (!view) return 0;
  const int rows = view->model()->rowCount();
  if (rows == 0) {
    view->clearSelection();
    return 0;
  }
  return MoveToRow(view, rows - 1);
}

int KEL_QuorixGui::SelectPreviousItem() {
  QAbstractItemView* view = KeyView("SelectPreviousItem");
  if (!view) return 0;
  const int row = SelectedCurrentRow(view);
  if (row < 0) return SelectFirstItem();
  if (row == 0) return 1;
  return MoveToRow(view, row - 1);
}

int KEL_QuorixGui::SelectNextItem() {
  QAbstractItemView* view = KeyView("SelectNextItem");
  if (!view) return 0;
  const int row = SelectedCurrentRow(view);
  if (row < 0) return SelectFirstItem();
  if (row + 1 >= view->model()->rowCount()) return 1;
  return MoveToRow(view, row + 1);
}

int KEL_QuorixGui::SelectAll() {
  if (m_expManager->GetLocation()->IsComputerRoot()) return 0;
  QAbstractItemView* view = KeyView("SelectAll");
  if (!view) return 0;
  QAbstractItemModel* model = view->model();
  if (!view->currentIndex().isValid() && model->rowCount() > 0) {
    view->selectionModel()->setCurrentIndex(model->index(0, 0), QItemSelectionModel::NoUpdate);
  }
  view->selectAll();
  view->setFocus(Qt::OtherFocusReason);
  if (view == m_treeWidget) {
    m_selection->TreeItemSelected();
  } else {
    m_selection->ListItemSelected();
  }
  return 1;
}

int KEL_QuorixGui::JumpToItem(const char* key) {
  // The shown view: at the computer root the disk list, whatever the mode.
  QAbstractItemView* view = KeyView("JumpToItem");
  if (!view || !key || !*key) return 1;
  QAbstractItemModel* model = view->model();
  const int column =
      (view == m_treeWidget && !m_expManager->GetLocation()->IsComputerRoot()) ? 1 : 0;
  // Characters typed within the desktop's key interval of each other make
  // one prefix; a pause starts a new one. A blank starts none: alone it
  // keeps the view's own meaning.
  const QString typed = QString::fromUtf8(key);
  const bool fresh = !m_typeAheadClock.isValid() ||
                     m_typeAheadClock.elapsed() > QApplication::keyboardInputInterval();
  if (fresh && typed.trimmed().isEmpty()) return 0;
  m_typeAheadClock.start();
  m_typeAhead = fresh ? typed : m_typeAhead + typed;
  // One letter typed again and again steps through the names starting with
  // it; a new prefix also starts after the current row, a longer one at it.
  const bool sameKey =
      m_typeAhead.size() > 1 && m_typeAhead.count(m_typeAhead.back(), Qt::CaseInsensitive) == m_typeAhead.size();
  const QString search = sameKey ? typed : m_typeAhead;
  const int rows = model->rowCount();
  const QModelIndex current = view->currentIndex();
  int start = current.isValid() ? current.row() : 0;
  if (current.isValid() && (fresh || sameKey)) start = (start + 1) % std::max(rows, 1);
  QModelIndexList found;
  if (rows > 0) {
    found = model->match(model->index(start, column), Qt::DisplayRole, search, 1,
                         Qt::MatchStartsWith | Qt::MatchWrap);
  }
  if (found.isEmpty()) {
    // A longer prefix that matches nothing keeps the row its start found.
    if (m_typeAhead.size() == 1) view->clearSelection();
  } else {
    const QModelIndex index = model->index(found.first().row(), 0);
    view->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(index, QAbstractItemView::EnsureVisible);
    view->setFocus(Qt::OtherFocusReason);
  }
  if (view == m_treeWidget) {
    m_selection->TreeItemSelected();
  } else {
    m_selection->ListItemSelected();
  }
  return 1;
}
