/*
 * Copies the context's pointers and command mode once, so a later SetCommandMode does not reach
 * views already made.
 */
#include "gui/foundation/KEL_ContextView.h"

#include "gui/foundation/KEL_AppContext.h"

KEL_ContextView::KEL_ContextView(KEL_AppContext& context)
    : m_params(context.GetParams()),
      m_config(context.GetConfig()),
      m_user(context.GetConfigUser()),
      m_taskManager(context.GetTaskManager()),
      m_log(context.GetLog()),
      m_commandMode(context.IsCommandMode()) {}
