/*
 * Turns an organizing action into its keyword, display text, icon, configuration fields and XML
 * element, reads the last two back, and checks its destination folder. One table indexed by the
 * type code supplies the words for both export and import, so the two agree on spelling. The type
 * is stored without a range check when it is loaded from a configuration object, so the methods
 * that index the table test it first. Both loading methods finish their checks before changing a
 * member, so a refused load leaves the action as it was.
 */
#include "core/organizer/KEL_HsmAction.h"

#include <cstring>

#include "core/config/KEL_XmlExporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

struct TypeInfo {
  const char* keyword;
  const char* display;
  const char* icon;
};

// The type code is the index, so the rows must keep the order of the KEL_HSM_ codes.
const TypeInfo kTypes[KEL_HSM_ACTION_TYPES] = {
    {"COPY-TO", "Copy To: %s", ":/images/file_copy_16px.png"},
    {"MOVE-TO", "Move To: %s", ":/images/file_move_16px.png"},
    {"DELETE", "Delete", ":/images/file_delete_16px.png"},
    {"EXECUTE", "Execute: %s", ":/images/quor_play_16px.png"},
    {"MOVE-AND-LINK", "Move and Link To: %s", ":/images/quor_link_16px.png"},
    {"COMPRESS", "Compress", ":/images/gzip_file_16px.png"},
    {"COMPRESSED-COPY", "Compress and Copy To: %s", ":/images/gzip_copy_16px.png"},
    {"COMPRESSED-MOVE", "Compress and Move To: %s", ":/images/gzip_move_16px.png"},
};

// The code of an exact keyword, or KEL_HSM_ACTION_TYPES.
uint32_t FindKeyword(const char* word) {
  for (uint32_t i = 0; word && i < KEL_HSM_ACTION_TYPES; ++i)
    if (std::strcmp(word, kTypes[i].keyword) == 0) return i;
  return KEL_HSM_ACTION_TYPES;
}

}  // namespace

int KEL_HsmAction::SetValue(const char* value) {
  // Null counts as an empty value and clears the old one.
  const size_t n = value ? std::strlen(value) : 0;
  if (n > KEL_HSM_VALUE_MAX) return 0;
  m_value.assign(value ? value : "", n);
  return 1;
}

const char* KEL_HsmAction::GetTypeName(uint32_t type) {
  return type < KEL_HSM_ACTION_TYPES ? kTypes[type].keyword : "INV";
}

const char* KEL_HsmAction::GetIconName() const {
  return m_type < KEL_HSM_ACTION_TYPES ? kTypes[m_type].icon : ":/images/quor_organize_16px.png";
}

int KEL_HsmAction::IsFolderType(uint32_t type) {
  return type == KEL_HSM_COPY_TO || type == KEL_HSM_MOVE_TO || type == KEL_HSM_MOVE_AND_LINK ||
                 type == KEL_HSM_COMPRESSED_COPY || type == KEL_HSM_COMPRESSED_MOVE
             ? 1
             : 0;
}

int KEL_HsmAction::BuildDescription(char* buffer, size_t length) const {
  if (!buffer || length == 0) return 0;
  if (m_type >= KEL_HSM_ACTION_TYPES) {
    buffer[0] = '\0';
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmAction::BuildDescription: invalid action type - %ld",
               static_cast<long>(m_type));
    return 0;
  }
  std::string text(kTypes[m_type].display);
  const size_t at = text.find("%s");
  // Replaced as plain text, not run through a printf call, so a percent sign in the value
  // survives: "Copy To: %s" with "/a%s" gives "Copy To: /a%s".
  if (at != std::string::npos) text.replace(at, 2, m_value);
  KEL_StrnCpy(buffer, text.c_str(), length);
  return 1;
}

std::string KEL_HsmAction::GetNormalizedValue() const {
  if (m_value.empty()) return {};
  int ok = 0;
  std::string path = KEL_NormalizePathString(m_value, 1, &ok);
  // An empty value and a failed normalisation look alike to Validate, which treats an empty path
  // as unusable.
  return ok ? path : std::string();
}

int KEL_HsmAction::Validate(int make) const {
  if (!IsFolderType()) return 1;
  const std::string path = GetNormalizedValue();
  if (!path.empty() && KEL_IsPathExists(path.c_str())) return 1;
  if (path == "/") {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s - action directory does not exist", path.c_str());
    return 0;
  }
  // Only its last level is made: what stands in the way is named.
  const std::string fault = path.empty() ? std::string() : KEL_DirPathFault(path);
  // Tested whatever `make` is, so a preview reports a blocked path too.
  if (!fault.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create organizing action directory - %s (%s)",
               path.c_str(), fault.c_str());
    return 0;
  }
  // An empty or unusable value cannot be made either.
  if (path.empty() || (make && !KEL_CreateDirectory(path.c_str()))) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create organizing action directory - %s",
               path.empty() ? m_value.c_str() : path.c_str());
    return 0;
  }
  return 1;
}

int KEL_HsmAction::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  // If the second field fails, "Type" has already been added to the object.
  return object->AddField("Type", m_type) && object->AddField("Value", m_value) ? 1 : 0;
}

int KEL_HsmAction::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  std::string value;
  if (object->GetField("Value", &value)) {
    if (value.size() > KEL_HSM_VALUE_MAX) {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s value is too long", "Value");
      return 0;
    }
    m_value = value;
  }
  // A missing type is no error, and an unknown one is kept: 9 loads, then shows as "INV".
  object->GetField("Type", &m_type);
  return 1;
}

int KEL_HsmAction::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  if (m_type == KEL_HSM_DELETE || m_type == KEL_HSM_COMPRESS)
    return exporter->AddString(level, "<do>%s</do>", GetTypeName());
  // The value is escaped because it stands inside markup; the keyword comes from the table.
  return exporter->AddString(level, "<do mode='%s'>%s</do>", GetTypeName(),
                             KEL_XmlEscape(m_value).c_str());
}

int KEL_HsmAction::ImportXml(const KEL_XmlElement* element) {
  if (!element) return 0;
  const char* text = element->GetValue();
  if (const char* mode = element->GetAttribute("MODE")) {
    const uint32_t type = FindKeyword(mode);
    if (type < KEL_HSM_ACTION_TYPES) {
      const size_t n = text ? std::strlen(text) : 0;
      if (n > KEL_HSM_VALUE_MAX) {
        KEL_REPORT(KEL_LEVEL_ERROR, "%s value is too long", element->GetName());
        return 0;
      }
      m_type = type;
      m_value.assign(text ? text : "", n);
      return 1;
    }
    // An unknown mode is reported but not fatal: mode 'X' around the text DELETE still gives type
    // 2.
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid %s value - %s", "MODE", mode);
  }
  // Without a usable mode the text itself names the type.
  if (!text || !*text) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s value is missing", element->GetName());
    return 0;
  }
  const uint32_t type = FindKeyword(text);
  if (type >= KEL_HSM_ACTION_TYPES) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid %s value - %s", element->GetName(), text);
    return 0;
  }
  m_type = type;
  // This form carries no value, so a bare COPY-TO loads as type 0 with an empty folder, which
  // Validate then refuses.
  m_value.clear();
  return 1;
}
