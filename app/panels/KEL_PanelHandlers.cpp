/*
 * Hands the panel factory one maker for each of six panel kinds, and each maker builds that kind's
 * handler from the host, tree widget, reader and context it is called with.
 */
#include "app/panels/KEL_PanelHandlers.h"

#include "app/panels/KEL_MultiViewBookmarks.h"
#include "app/panels/KEL_MultiViewCommands.h"
#include "app/panels/KEL_MultiViewFactory.h"
#include "app/panels/KEL_MultiViewFilters.h"
#include "app/panels/KEL_MultiViewHistory.h"
#include "app/panels/KEL_MultiViewStatus.h"
#include "app/panels/KEL_MultiViewTree.h"

namespace {

template <typename Handler>
KEL_MultiViewFactory::Maker MakerOf() {
  // The handler class is fixed by the template argument, so the lambda captures nothing. It
  // returns a raw pointer from new and keeps no copy, so deleting the handler falls to whoever
  // calls the maker.
  return [](KEL_PanelHost* host, QTreeWidget* panel, KEL_ExpManager* reader,
            KEL_AppContext& context) -> KEL_MultiViewHandler* {
    return new Handler(host, panel, reader, context);
  };
}

}  // namespace

void KEL_RegisterPanelHandlers() {
  KEL_MultiViewFactory::SetHandlerMaker(KEL_MVIEW_COMPUTER, MakerOf<KEL_MultiViewTree>());
  KEL_MultiViewFactory::SetHandlerMaker(KEL_MVIEW_FILTERS, MakerOf<KEL_MultiViewFilters>());
  KEL_MultiViewFactory::SetHandlerMaker(KEL_MVIEW_STATUS, MakerOf<KEL_MultiViewStatus>());
  KEL_MultiViewFactory::SetHandlerMaker(KEL_MVIEW_HISTORY, MakerOf<KEL_MultiViewHistory>());
  KEL_MultiViewFactory::SetHandlerMaker(KEL_MVIEW_BOOKMARKS, MakerOf<KEL_MultiViewBookmarks>());
  KEL_MultiViewFactory::SetHandlerMaker(KEL_MVIEW_COMMANDS, MakerOf<KEL_MultiViewCommands>());
}
