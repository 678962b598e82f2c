#pragma once
// The flat list of the system's dialogs: a tree widget used as a plain
// table (no root decoration, uniform rows, no sorting, nothing to expand,
// focus drawn across the row), with one column per header label. GUI
// thread only.

#include <QStringList>

#include <initializer_list>

class QAbstractItemView;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

QTreeWidget* KEL_NewFlatList(QWidget* parent, const QStringList& headers);

// Makes any tree view such a flat list (the columns and the selection are
// the caller's).
void KEL_MakeFlat(QTreeView* view);

// The list's current row when it is also highlighted, else none.
QTreeWidgetItem* KEL_HighlightedCurrent(const QTreeWidget* list);

// Makes `list` (a dialog's own tree widget) the flat list of a manager
// dialog: the user selects any set of rows, the columns keep their order,
// and column i starts `widths[i]` pixels wide.
void KEL_SetUpManagerList(QTreeWidget* list, const QStringList& headers,
                          std::initializer_list<int> widths);

// Gives the view's check boxes a visible frame in any palette (some styles
// draw only the mark, leaving an unchecked row blank). The view owns the
// style it is given.
void KEL_ShowCheckBoxFrames(QAbstractItemView* view);
