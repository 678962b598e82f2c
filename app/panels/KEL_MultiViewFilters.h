#pragma once
// The Filters panel: the file extensions of the folder the main view lists,
// "<count> - <name> File(s)", with "All" first; a click shows only the files
// of that extension (or all of them) by refilling the view from the listing
// without reading the folder again. Empty at the computer root, emptied when
// another location opens and refilled by the window when its listing ends.
// No drops. GUI thread only.

#include "app/panels/KEL_MultiViewHandler.h"

class KEL_AppContext;

class KEL_MultiViewFilters : public KEL_MultiViewHandler {
  Q_OBJECT

 public:
  KEL_MultiViewFilters(KEL_PanelHost* host, QTreeWidget* panel, KEL_ExpManager* reader,
                       KEL_AppContext& context);

  int InitView() override;
  // 0 when there is no listed location; 1 otherwise (also at the computer
  // root, where the panel stays empty).
  int RefreshContent() override;
  int ResetLocationContent() override;
  int ItemSelected(QTreeWidgetItem* item, int column) override;
  uint32_t GetViewType() const override;
};
