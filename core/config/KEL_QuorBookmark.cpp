/*
 * Stores one bookmark, exchanges it with a configuration object and writes it out as one line of
 * XML. Text arrives by two routes with different limits handling: the setters go through SetText,
 * which refuses what is too long, while Deserialize goes through ReadText, which shortens it. The
 * type alone decides the form of the exported line.
 */
#include "core/config/KEL_QuorBookmark.h"

#include <cstring>

#include "core/config/KEL_XmlExporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// Reads a text field into `member`, cut to `max` bytes.
void ReadText(const KEL_ConfigObj* object, const char* name, std::string* member, size_t max) {
  char buffer[KEL_BOOKMARK_ADDRESS_MAX + 1];
  // The length passed on includes the terminator: a maximum of 255 gives 256, and 4,095 gives the
  // whole buffer of 4,096.
  const size_t length = max < KEL_BOOKMARK_ADDRESS_MAX ? max + 1 : sizeof buffer;
  if (object->GetField(name, buffer, length)) *member = buffer;
}

}  // namespace

KEL_QuorBookmark::KEL_QuorBookmark() { m_valid = 1; }

int KEL_QuorBookmark::SetText(std::string* member, const char* text, size_t max) {
  if (!text) return 0;
  const size_t length = std::strlen(text);
  if (length > max) return 0;
  member->assign(text, length);
  return 1;
}

void KEL_QuorBookmark::MakeSeparator() {
  m_type = KEL_BOOKMARK_SEPARATOR;
  m_name.assign(36, '-');
  m_address = m_name;
  m_shortcut.clear();
}

int KEL_QuorBookmark::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  // The chain stops at the first failure, leaving the fields already added in the object.
  return object->AddField("Id", m_id) && object->AddField("Type", m_type) &&
         object->AddField("Name", m_name) && object->AddField("Address", m_address) &&
         object->AddField("Shortcut", m_shortcut);
}

int KEL_QuorBookmark::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  object->GetField("Id", &m_id);
  object->GetField("Type", &m_type);
  ReadText(object, "Name", &m_name, KEL_BOOKMARK_NAME_MAX);
  ReadText(object, "Address", &m_address, KEL_BOOKMARK_ADDRESS_MAX);
  ReadText(object, "Shortcut", &m_shortcut, KEL_BOOKMARK_SHORTCUT_MAX);
  return 1;
}

int KEL_QuorBookmark::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  if (m_type != KEL_BOOKMARK_LOCATION) return exporter->AddString(level, "%s", "<separator/>");
  // Name and shortcut stand inside single quotes and the address is element text, so a raw quote
  // or "<" would break the line.
  const std::string name = KEL_XmlEscape(m_name);
  const std::string address = KEL_XmlEscape(m_address);
  if (!m_shortcut.empty()) {
    // The temporary string from KEL_XmlEscape lives until the call ends, so its c_str() stays
    // valid while the line is formatted.
    return exporter->AddString(level, "<bookmark name='%s' shortcut='%s'>%s</bookmark>",
                               name.c_str(), KEL_XmlEscape(m_shortcut).c_str(), address.c_str());
  }
  return exporter->AddString(level, "<bookmark name='%s'>%s</bookmark>", name.c_str(),
                             address.c_str());
}
