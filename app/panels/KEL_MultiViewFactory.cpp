/*
 * Maps view type numbers to menu entries and to the functions that make handlers. The registry
 * belongs to one factory and holds names and icons, while the makers sit in a map shared by the
 * whole process. CreateMultiViewHandler joins the two: it makes the handler through the map, then
 * looks the handler's type up in the registry to give it its icon.
 */
#include "app/panels/KEL_MultiViewFactory.h"

#include <map>

#include "app/panels/KEL_MultiViewHandler.h"
#include "platform/report/KEL_Report.h"

namespace {

std::map<uint32_t, KEL_MultiViewFactory::Maker>& Makers() {
  static std::map<uint32_t, KEL_MultiViewFactory::Maker> makers;
  return makers;
}

}  // namespace

KEL_MultiViewFactory::KEL_MultiViewFactory(KEL_PanelHost* host, QTreeWidget* panel,
                                           KEL_ExpManager* reader, KEL_AppContext& context)
    : m_host(host), m_panel(panel), m_reader(reader), m_context(context) {
  RegisterViewType(KEL_MVIEW_COMPUTER, "Computer", ":/images/mview_system_14px.png");
  RegisterViewType(KEL_MVIEW_COMMANDS, "Commands", ":/images/commands_16px.png");
  RegisterViewType(KEL_MVIEW_BOOKMARKS, "Bookmarks", ":/images/quor_bookmark_16px.png");
  RegisterViewType(KEL_MVIEW_HISTORY, "History", ":/images/mview_dir_14px.png");
  RegisterViewType(KEL_MVIEW_FILTERS, "Filters", ":/images/mview_filter_14px.png");
  RegisterViewType(KEL_MVIEW_STATUS, "Status", ":/images/quor_ram_disk_16px.png");
  m_valid = 1;
}

KEL_MultiViewFactory::~KEL_MultiViewFactory() = default;

void KEL_MultiViewFactory::SetHandlerMaker(uint32_t type, Maker maker) {
  if (maker) {
    Makers()[type] = std::move(maker);
  } else {
    // Erased rather than stored empty: calling an empty std::function would throw, while a missing
    // entry just gives no handler.
    Makers().erase(type);
  }
}

int KEL_MultiViewFactory::RegisterViewType(uint32_t type, const char* name, const char* icon) {
  for (const tagKEL_MULTI_VIEW_TYPE& entry : m_registry) {
    if (entry.ViewType == type) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate multi-view type - %ld", static_cast<long>(type));
      return 0;
    }
  }
  tagKEL_MULTI_VIEW_TYPE entry;
  entry.ViewType = type;
  // A std::string must not be built from a null pointer.
  entry.Name = name ? name : "";
  entry.Icon = icon ? icon : "";
  m_registry.push_back(std::move(entry));
  return 1;
}

KEL_MultiViewHandler* KEL_MultiViewFactory::CreateMultiViewHandler(uint32_t type) {
  // The types run from 0 to 5 without a gap, so one comparison is enough: 5 stays History, 6
  // becomes 2, the Computer type.
  const uint32_t made = type <= KEL_MVIEW_HISTORY ? type : KEL_MVIEW_COMPUTER;
  auto found = Makers().find(made);
  if (found == Makers().end()) return nullptr;  // no maker for that kind
  KEL_MultiViewHandler* handler = found->second(m_host, m_panel, m_reader, m_context);
  if (!handler || !handler->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create view handler - %ld", static_cast<long>(type));
    KEL_Destroy(handler);
    return nullptr;
  }
  for (const tagKEL_MULTI_VIEW_TYPE& entry : m_registry) {
    // Compared with the type the handler names, not the requested one: a request for 9 is made as
    // 2, and 9 itself would match no entry.
    if (entry.ViewType == handler->GetViewType()) {
      handler->SetIcon(entry.Icon);
      return handler;
    }
  }
  KEL_REPORT(KEL_LEVEL_ERROR,
             "KEL_MultiViewFactory::CreateMultiViewHandler: unsupported view type - %ld",
             static_cast<long>(handler->GetViewType()));
  // The handler is not handed out, so it has to be destroyed here.
  KEL_Destroy(handler);
  return nullptr;
}
