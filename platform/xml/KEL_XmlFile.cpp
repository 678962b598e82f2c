/*
 * Finds an element by exact name, looking no deeper than the root's children.
 */
#include "platform/xml/KEL_XmlFile.h"

#include <cstring>

KEL_XmlElement* KEL_XmlFile::GetElement(const char* name) const {
  if (!m_root || !name) return nullptr;
  if (std::strcmp(m_root->GetName(), name) == 0) return m_root.get();
  return m_root->GetElement(name);
}
