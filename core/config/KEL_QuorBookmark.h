#pragma once
// One bookmark of the file navigator: a named location (type 1) or a
// separator line between bookmarks (type 0). The user configuration keeps
// the list and assigns ids; this record only stores and exchanges itself.
//
// Texts: the name and the shortcut hold at most 255 bytes, the address (a
// path, or "\" for the computer root) at most 4,095. A setter given a longer
// text refuses it (0) and keeps the old value; Deserialize cuts a longer
// stored text to that width without splitting a UTF-8 sequence.
//
// Filled and read on the GUI thread; no lock.

#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;
class KEL_XmlExporter;

inline constexpr uint32_t KEL_BOOKMARK_SEPARATOR = 0;
inline constexpr uint32_t KEL_BOOKMARK_LOCATION = 1;
inline constexpr size_t KEL_BOOKMARK_NAME_MAX = 255;
inline constexpr size_t KEL_BOOKMARK_SHORTCUT_MAX = 255;
inline constexpr size_t KEL_BOOKMARK_ADDRESS_MAX = 4095;

class KEL_QuorBookmark : public KEL_Object {
 public:
  KEL_QuorBookmark();
  ~KEL_QuorBookmark() override = default;
  KEL_QuorBookmark(const KEL_QuorBookmark&) = default;
  KEL_QuorBookmark& operator=(const KEL_QuorBookmark&) = default;

  // Makes this bookmark a separator: type 0 and a row of 36 hyphens as both
  // name and address (the shortcut is cleared).
  void MakeSeparator();

  // Adds "Id", "Type", "Name", "Address", "Shortcut" in this order. 1, or 0
  // when memory runs out.
  int Serialize(KEL_ConfigObj* object) const;
  // Reads the same fields, each only when present. Always 1.
  int Deserialize(const KEL_ConfigObj* object);

  // Adds one line at `level`: "<separator/>" (a whole element, so the export
  // parses) for any type other than 1, else
  // "<bookmark name='...' shortcut='...'>address</bookmark>" (the shortcut
  // attribute only when there is one). Values are XML-escaped so that any
  // name or path reads back exactly. 1, or 0 when the line cannot be added.
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const;

  uint32_t GetId() const { return m_id; }
  void SetId(uint32_t id) { m_id = id; }
  uint32_t GetType() const { return m_type; }
  void SetType(uint32_t type) { m_type = type; }
  const char* GetName() const { return m_name.c_str(); }
  int SetName(const char* name) { return SetText(&m_name, name, KEL_BOOKMARK_NAME_MAX); }
  const char* GetShortcut() const { return m_shortcut.c_str(); }
  int SetShortcut(const char* shortcut) {
    return SetText(&m_shortcut, shortcut, KEL_BOOKMARK_SHORTCUT_MAX);
  }
  const char* GetAddress() const { return m_address.c_str(); }
  int SetAddress(const char* address) {
    return SetText(&m_address, address, KEL_BOOKMARK_ADDRESS_MAX);
  }

 private:
  static int SetText(std::string* member, const char* text, size_t max);

  uint32_t m_id = 0xFFFFFFFFu;
  uint32_t m_type = KEL_BOOKMARK_LOCATION;
  std::string m_name;
  std::string m_shortcut;
  std::string m_address;
};
