/*
 * Holds one owner's totals and copies them to and from a configuration object.
 */
#include "core/report/KEL_UserInfo.h"

#include "platform/config/KEL_ConfigObj.h"

KEL_UserInfo::KEL_UserInfo(const char* name) {
  if (name) m_name = name;
  m_valid = 1;
}

int KEL_UserInfo::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  // Stops at the first field that fails; fields added before it stay in `object`.
  return object->AddTextField("UserName", m_name.data(), m_name.size()) &&
                 object->AddField("UserId", m_userId) &&
                 object->AddField("TotalFiles", m_totalFiles) &&
                 object->AddField("TotalSpace", m_totalSpace)
             ? 1
             : 0;
}

int KEL_UserInfo::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  // Results are ignored on purpose of the contract: absent fields keep their values, so 1 means
  // only that an object was given.
  object->GetField("UserName", &m_name);
  object->GetField("UserId", &m_userId);
  object->GetField("TotalFiles", &m_totalFiles);
  object->GetField("TotalSpace", &m_totalSpace);
  return 1;
}
