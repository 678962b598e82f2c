/*
 * Turns the choice of a menu entry into a SetViewType call on the panel that owns the action.
 */
#include "app/panels/KEL_MultiViewAction.h"

#include "app/panels/KEL_MultiView.h"

KEL_MultiViewAction::KEL_MultiViewAction(const QIcon& icon, const QString& text,
                                         uint32_t viewType, KEL_MultiView* panel)
    : QAction(icon, text, panel), m_viewType(viewType),
      m_panel(panel) {
  // Two slots share this name, so qOverload picks the one whose bool matches the signal.
  connect(this, &QAction::triggered, this,
          qOverload<bool>(&KEL_MultiViewAction::actionTriggered));
  m_valid = 1;
}

void KEL_MultiViewAction::actionTriggered(bool /*checked*/) { actionTriggered(); }

void KEL_MultiViewAction::actionTriggered() {
  if (m_panel) m_panel->SetViewType(m_viewType);
}
