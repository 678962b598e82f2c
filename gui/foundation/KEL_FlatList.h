#pragma once
// The flat list of the system's dialogs: a tree widget used as a plain
// table (no root decoration, uniform rows, no sorting, nothing to expand,
// focus drawn across the row), with one column per header label. GUI
// thread only.

#include <QStringList>

class QTreeWidget;
class QWidget;

QTreeWidget* KEL_NewFlatList(QWidget* parent, const QStringList& headers);
