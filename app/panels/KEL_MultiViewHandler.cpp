/*
 * Common base of the side panel handlers: it keeps the borrowed pointers, takes both
 * configurations from the application context and offers derived classes a list set-up for their
 * InitView.
 */
#include "app/panels/KEL_MultiViewHandler.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "gui/foundation/KEL_AppContext.h"

KEL_MultiViewHandler::KEL_MultiViewHandler(KEL_PanelHost* host, QTreeWidget* panel,
                                           KEL_ExpManager* reader, KEL_AppContext& context)
    : QObject(nullptr),
      m_host(host),
      m_panel(panel),
      m_config(context.GetConfig()),
      m_user(context.GetConfigUser()),
      m_reader(reader) {
  if (m_panel) m_panel->setAcceptDrops(false);
  m_valid = 1;
}

KEL_MultiViewHandler::~KEL_MultiViewHandler() = default;

int KEL_MultiViewHandler::ResetSelection() {
  // A null panel is tolerated here and in the constructor, but InitListView needs a real one.
  if (m_panel) {
    m_panel->clearSelection();
    m_panel->clearFocus();
  }
  return 1;
}

void KEL_MultiViewHandler::InitListView(const char* title) {
  m_panel->clear();
  m_panel->setColumnCount(1);
  m_panel->setRootIsDecorated(false);
  m_panel->setItemsExpandable(false);
  m_panel->header()->resizeSection(0, 100);
  m_panel->setHeaderLabels({title});
}
