#include "gui/foundation/KEL_AppContext.h"

// The log keeps the last 500 messages.
KEL_AppContext::KEL_AppContext()
    : m_configUser(&m_config), m_taskManager(&m_config, &m_configUser, &m_params), m_log(500, 0) {}
