#include "core/userdata/KEL_QuorUserData.h"

KEL_QuorUserData::KEL_QuorUserData(KEL_QuorConfig* config) : KEL_QuorConfigUser(config) {
  SetPart(KEL_USER_PART_COMMANDS, &m_commands);
  SetPart(KEL_USER_PART_PLUGINS, &m_modules);
  SetPart(KEL_USER_PART_JOBS, &m_jobs);
}

KEL_QuorUserData::~KEL_QuorUserData() {
  // The lists go before the configuration: nothing may reach them through it.
  for (uint32_t id = 0; id < KEL_USER_PART_COUNT; ++id) SetPart(static_cast<KEL_UserPartId>(id), nullptr);
}
