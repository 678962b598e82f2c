#pragma once
// The two-column list ("Status", "Value") of the rows an engine manager
// describes about itself (files, space, speed, time ...). Each row keeps
// the manager's row index as user data of column 0, so Update asks the
// manager for exactly the rows Init made. GUI thread only.

#include <QTreeWidget>

class KEL_QuorProcessManager;

class KEL_QuorStatusList : public QTreeWidget {
 public:
  KEL_QuorStatusList(QWidget* parent, unsigned long firstColumnWidth);
  ~KEL_QuorStatusList() override = default;

  // Rebuilds the rows from the manager. 0 when the manager refuses a row
  // (the rows made before it stay), else 1.
  int Init(KEL_QuorProcessManager* manager);
  // The look of the system's flat lists: no root decoration, uniform rows,
  // no sorting, nothing to expand, focus across all columns.
  static void MakeFlat(QTreeWidget* list);

  // Refreshes every row's value in list order. 0 when the manager refuses a
  // value (later rows keep their old values), else 1.
  int Update(KEL_QuorProcessManager* manager);
};
