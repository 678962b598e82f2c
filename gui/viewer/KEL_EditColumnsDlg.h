#pragma once
// "Customize Detailed Columns": which of the optional columns the Details
// view shows and in which order. Works on a copy of the user configuration:
// moving a row reorders the copy's column list at once; the ticks reach the
// copy only through UpdateColumns (the moves run it themselves, so ticks
// survive a move; the caller runs it after an accepted exec()). Names, types
// and widths stay; no column is added or removed. GUI thread only.

#include <QDialog>

class QTreeWidget;
class QTreeWidgetItem;
class KEL_QuorConfigUser;

class KEL_EditColumnsDlg : public QDialog {
  Q_OBJECT

 public:
  // `configUser`: the copy to edit; not owned, outlives the dialog.
  KEL_EditColumnsDlg(QWidget* parent, KEL_QuorConfigUser* configUser);

  // The ticks into the columns' shown flags, in row order. 1; 0 (reported
  // "Cannot access column field - %s") when a row names no column, leaving
  // the later rows unwritten.
  int UpdateColumns();

  QTreeWidget* GetTree() const { return m_tree; }

 public slots:
  void MoveUp();
  void MoveDown();

 private:
  int FillTree();
  // Exchanges the selected row's column with its neighbour (-1 before, +1
  // after) and selects it again.
  void Move(int direction);
  QTreeWidgetItem* SelectedRow() const;

  KEL_QuorConfigUser* m_configUser;
  QTreeWidget* m_tree;
};
