#pragma once
// The Bookmarks panel: one row per location bookmark of the user
// configuration, in list order (separators give no row). A single click
// opens the row's bookmark in the main view, as its menu entry does; items
// of the main view dropped on a row are copied to its address (moved while
// Alt is held), except on the computer root "\", which refuses drops.
// A row carries no data: its bookmark is the one whose name equals the row
// text byte for byte, so a row whose bookmark went away behind the panel is
// reported ("Invalid bookmark name - %s") and does nothing. GUI thread only.

#include <string>

#include "app/panels/KEL_MultiViewDropTarget.h"

class KEL_AppContext;
class KEL_QuorBookmark;

class KEL_MultiViewBookmarks : public KEL_MultiViewDropTarget {
  Q_OBJECT

 public:
  KEL_MultiViewBookmarks(KEL_PanelHost* host, QTreeWidget* panel, KEL_ExpManager* reader,
                         KEL_AppContext& context);

  int InitView() override;
  int RefreshContent() override;
  int ItemSelected(QTreeWidgetItem* item, int column) override;
  uint32_t GetViewType() const override;

 protected:
  bool AcceptsDropOn(QTreeWidgetItem* row) override;
  bool DropLocation(QTreeWidgetItem* row, std::string* path) override;

 private:
  // The row's bookmark; null, reported, when none has its name.
  KEL_QuorBookmark* RowBookmark(const QTreeWidgetItem* row) const;
};
