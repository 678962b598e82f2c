#pragma once
// The registry of a side panel's view types and the maker of their
// handlers. Each panel has its own factory; the six types are registered by
// the constructor in menu order (Computer, Commands, Bookmarks, History,
// Filters, Status). The handler classes register a maker once per process
// (KEL_MultiViewFactory::SetHandlerMaker); a type without a maker makes no
// handler, silently, and its panel stays empty. GUI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class QTreeWidget;
class KEL_ExpManager;
class KEL_MultiViewHandler;
class KEL_PanelHost;

// View types (the user configuration's "LMultiView", "RMultiView",
// "SMultiView").
enum : uint32_t {
  KEL_MVIEW_FILTERS = 0,
  KEL_MVIEW_BOOKMARKS = 1,
  KEL_MVIEW_COMPUTER = 2,
  KEL_MVIEW_STATUS = 3,
  KEL_MVIEW_COMMANDS = 4,
  KEL_MVIEW_HISTORY = 5,
};

struct tagKEL_MULTI_VIEW_TYPE {
  uint32_t ViewType = 0;
  std::string Name;  // menu text
  std::string Icon;  // resource path of the icon
};

class KEL_MultiViewFactory : public KEL_Object {
 public:
  using Maker = std::function<KEL_MultiViewHandler*(KEL_PanelHost*, QTreeWidget*, KEL_ExpManager*,
                                                    KEL_AppContext&)>;

  // All borrowed; handed to every handler made.
  KEL_MultiViewFactory(KEL_PanelHost* host, QTreeWidget* panel, KEL_ExpManager* reader,
                       KEL_AppContext& context);
  ~KEL_MultiViewFactory() override;

  // 0 with a report for a type registered before.
  int RegisterViewType(uint32_t type, const char* name, const char* icon);
  // A new handler owned by the caller, or none: no maker for the type (a
  // type outside the six makes the Computer handler), or the handler failed
  // or names a type not registered (reported).
  KEL_MultiViewHandler* CreateMultiViewHandler(uint32_t type);
  const std::vector<tagKEL_MULTI_VIEW_TYPE>& GetRegistry() const { return m_registry; }

  // The maker of `type`'s handler class, for the whole process (an empty
  // one removes it). GUI thread, before panels are built.
  static void SetHandlerMaker(uint32_t type, Maker maker);

 private:
  std::vector<tagKEL_MULTI_VIEW_TYPE> m_registry;
  KEL_PanelHost* m_host;
  QTreeWidget* m_panel;
  KEL_ExpManager* m_reader;
  KEL_AppContext& m_context;
};
