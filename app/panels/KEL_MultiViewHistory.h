#pragma once
// The History panel: the locations of the navigation history, oldest first,
// "Computer Home" for the computer root and other paths shortened to 60
// characters; a click goes back to one; items of the main view dropped on a
// folder entry are copied there (moved while Alt is held). The computer
// root refuses drops. Rows carry the entry's full path, never the history
// field itself: the history may change behind the panel. GUI thread only.

#include <string>

#include "app/panels/KEL_MultiViewDropTarget.h"

class KEL_AppContext;

class KEL_MultiViewHistory : public KEL_MultiViewDropTarget {
  Q_OBJECT

 public:
  KEL_MultiViewHistory(KEL_PanelHost* host, QTreeWidget* panel, KEL_ExpManager* reader,
                       KEL_AppContext& context);

  int InitView() override;
  int RefreshContent() override;
  int ItemSelected(QTreeWidgetItem* item, int column) override;
  uint32_t GetViewType() const override;

  // The full path a row stands for.
  static std::string RowPath(const QTreeWidgetItem* row);

 protected:
  bool AcceptsDropOn(QTreeWidgetItem* row) override;
  bool DropLocation(QTreeWidgetItem* row, std::string* path) override;
};
