/*
 * Holds one column's settings and copies them to and from a configuration object. Serialize and
 * Deserialize meet only through the four key strings, so a key changed in one must change in the
 * other.
 */
#include "core/config/KEL_InfoField.h"

#include "platform/config/KEL_ConfigObj.h"
#include "platform/text/KEL_Text.h"

KEL_InfoField::KEL_InfoField() { m_valid = 1; }

void KEL_InfoField::SetName(const char* name) { KEL_StrnCpy(m_name, name, sizeof m_name); }

int KEL_InfoField::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  return object->AddField("Name", m_name) && object->AddField("Type", m_type) &&
                 object->AddField("Width", m_width) &&
                 object->AddField("Enabled", static_cast<int32_t>(m_enabled))
             ? 1
             : 0;
}

int KEL_InfoField::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  object->GetField("Name", m_name, sizeof m_name);
  object->GetField("Type", &m_type);
  object->GetField("Width", &m_width);
  int32_t enabled = 0;
  // Stored only on a successful read, so a missing field keeps the flag already set.
  if (object->GetField("Enabled", &enabled)) m_enabled = enabled;
  return 1;
}
