/*
 * Fills, checks, copies and writes out the header of a classification plug-in. Headers come in
 * from a configuration object (Deserialize) or an XML element (ImportXml); both routes store texts
 * other than the file path through SetText and finish by deriving the absolute versions from the
 * version texts. SetContent copies one header into another by chaining Serialize and Deserialize.
 * A read that fails part-way returns 0 but keeps the fields stored up to then, so a header is
 * complete only after a result of 1.
 */
#include "core/classify/KEL_ClsModuleInfo.h"

#include <cstring>

#include "core/classify/KEL_ClsClass.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/config/libquor.h"
#include "platform/time/KEL_Clock.h"
#include "platform/xml/KEL_XmlText.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

// A new header starts out requiring the running program's own version, so one read from an object
// without a version key still passes the check in Deserialize.
KEL_ClsModuleInfo::KEL_ClsModuleInfo() : m_quorVersion(GetProgramVersion()) { m_valid = 1; }

const char* KEL_ClsModuleInfo::GetProgramVersion() { return KEL_QUOR_PRODUCT_VERSION; }

void KEL_ClsModuleInfo::SetText(std::string* member, const char* text) {
  member->assign(text ? text : "");
  if (member->size() > KEL_CLS_TEXT_MAX) {
    // The byte at index 255 is the first to go. If it is a UTF-8 continuation byte (binary
    // 10xxxxxx), the cut moves back to the lead byte, which goes as well. With a two-byte
    // character at 254 and 255 the cut stops at 254, so no half character is left.
    size_t cut = KEL_CLS_TEXT_MAX;
    while (cut > 0 && (static_cast<unsigned char>((*member)[cut]) & 0xC0) == 0x80) --cut;
    member->resize(cut);
  }
}

const char* KEL_ClsModuleInfo::GetPlatformName(uint32_t type) {
  switch (type) {
    case KEL_CLS_PLATFORM_WINDOWS:
      return "WINDOWS";
    case KEL_CLS_PLATFORM_UNIX:
      return "UNIX";
    // Covers 0 and unknown values, so the result is never null. The names returned here have to
    // match the table in ImportXml, or an exported header could not be read back.
    default:
      return "ALL";
  }
}

const char* KEL_ClsModuleInfo::GetModeName(uint32_t type) {
  switch (type) {
    case KEL_CLS_MODE_AUTO_EXTENSION:
      return "AUTO-EXTENSION";
    case KEL_CLS_MODE_AUTO_USER:
      return "AUTO-USER";
    default:
      return "MANUAL";
  }
}

int KEL_ClsModuleInfo::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  // The chain stops at the first field that cannot be added, and the earlier ones stay in the
  // object. The program version goes under two keys, and Deserialize accepts either.
  int ok = object->AddField("Name", m_moduleName) &&
           object->AddField("Version", m_moduleVersion) &&
           object->AddField("Quor", m_quorVersion) &&
           object->AddField("QuorVersion", m_quorVersion) &&
           object->AddField("Date", m_moduleDate) && object->AddField("Time", m_moduleTime) &&
           object->AddField("Server", m_serverName) && object->AddField("File", m_fileName) &&
           object->AddField("Help", m_helpFileName) && object->AddField("Url", m_url) &&
           object->AddField("MinVersionType", m_minVersionType) &&
           object->AddField("MatchCount", m_matchCount) &&
           object->AddField("Protected", int32_t{m_protected}) &&
           object->AddField("Author", m_moduleAuthor) &&
           object->AddField("Platform", m_platform) && object->AddField("Mode", m_mode) &&
           object->AddField("IconName", m_iconName);
  return ok ? 1 : 0;
}

int KEL_ClsModuleInfo::Deserialize(const KEL_ConfigObj* object, int checkVersion) {
  if (!object) return 0;
  std::string text;
  auto readText = [&](const char* key, std::string* member) {
    // The member is touched only when the key is found, which is how a missing key leaves its
    // field. The scratch text is shared by the reads, so each value is stored before the next one.
    if (object->GetField(key, &text)) SetText(member, text.c_str());
  };
  readText("Name", &m_moduleName);
  readText("Version", &m_moduleVersion);
  if (object->GetField("Quor", &text) || object->GetField("QuorVersion", &text)) {
    SetText(&m_quorVersion, text.c_str());
  }
  readText("Date", &m_moduleDate);
  readText("Time", &m_moduleTime);
  readText("Server", &m_serverName);
  if (object->GetField("File", &text)) m_fileName = text;
  readText("Help", &m_helpFileName);
  readText("Url", &m_url);
  object->GetField("MinVersionType", &m_minVersionType);
  object->GetField("MatchCount", &m_matchCount);
  object->GetField("Protected", &m_protected);
  readText("Author", &m_moduleAuthor);
  object->GetField("Platform", &m_platform);
  object->GetField("Mode", &m_mode);
  readText("IconName", &m_iconName);
  const uint32_t required = KEL_GetAbsVersion(m_quorVersion.c_str());
  // Equal versions pass. On a refusal the fields read above are already replaced, while both
  // absolute versions keep their former values.
  if (checkVersion && KEL_GetAbsVersion(GetProgramVersion()) < required) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to load plugin '%s'", m_moduleName.c_str());
    KEL_REPORT(KEL_LEVEL_ERROR, "Quorix Version %s or newer required.", m_quorVersion.c_str());
    return 0;
  }
  m_absModuleVersion = KEL_GetAbsVersion(m_moduleVersion.c_str());
  m_absQuorVersion = required;
  return 1;
}

int KEL_ClsModuleInfo::SetContent(const KEL_ClsModuleInfo* other) {
  if (!other) return 0;
  // The copy carries just what Serialize writes: m_moduleStatus is not among its keys, so the
  // target keeps its own status. The absolute versions are worked out again from the copied texts.
  KEL_ConfigObj object("ModuleInfo");
  if (!other->Serialize(&object)) return 0;
  return Deserialize(&object, 0);
}

int KEL_ClsModuleInfo::Validate() {
  if (m_moduleName.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Module name is missing");
    return 0;
  }
  // The name becomes a file name in the plug-in folders.
  if (!KEL_ClsIsValidName(m_moduleName)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s - plugin name contains invalid characters.",
               m_moduleName.c_str());
    return 0;
  }
  if (m_moduleVersion.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Module version is missing");
    return 0;
  }
  if (m_quorVersion.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Quor version is missing");
    return 0;
  }
  return 1;
}

int KEL_ClsModuleInfo::ImportXml(const KEL_XmlElement* plugin) {
  if (!plugin) return 0;
  KEL_XmlImporter importer;
  char text[KEL_CLS_TEXT_MAX + 1] = {};
  m_moduleDate.clear();
  m_moduleTime.clear();
  m_helpFileName.clear();
  if (!importer.GetStringProperty(plugin, "NAME", nullptr, text, sizeof text)) return 0;
  SetText(&m_moduleName, text);
  if (!importer.GetStringValue(plugin, "VERSION", nullptr, text, sizeof text)) return 0;
  SetText(&m_moduleVersion, text);
  if (!importer.GetStringValue(plugin, "QUORIX", nullptr, text, sizeof text)) return 0;
  SetText(&m_quorVersion, text);
  // Needs m_moduleName and m_quorVersion stored first: the report prints both, and the comparison
  // reads the second.
  auto checkVersion = [this]() {
    if (KEL_GetAbsVersion(GetProgramVersion()) < KEL_GetAbsVersion(m_quorVersion.c_str())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to load plugin '%s'", m_moduleName.c_str());
      KEL_REPORT(KEL_LEVEL_ERROR, "Quorix Version %s or newer required.", m_quorVersion.c_str());
      return 0;
    }
    return 1;
  };
  if (!checkVersion()) return 0;
  char now[64] = {};
  tagKEL_DATE date{};
  KEL_GetCurrentDate(&date);
  KEL_QuorBuildDateString(&date, now, sizeof now);
  if (!importer.GetStringValue(plugin, "DATE", now, text, sizeof text)) return 0;
  SetText(&m_moduleDate, text);
  tagKEL_TIME time{};
  KEL_GetCurrentTime(&time);
  KEL_QuorBuildTimeString(&time, now, sizeof now);
  if (!importer.GetStringValue(plugin, "TIME", now, text, sizeof text)) return 0;
  SetText(&m_moduleTime, text);
  char path[4096] = {};
  // Has its own larger buffer and bypasses SetText, since a path must not be shortened to 255
  // bytes.
  if (!importer.GetStringValue(plugin, "FILE", "", path, sizeof path)) return 0;
  m_fileName = path;
  if (!importer.GetStringValue(plugin, "HELP", "quorcls.html", text, sizeof text)) return 0;
  SetText(&m_helpFileName, text);
  // These two defaults mirror ExportXml, which leaves out a match count of 1 and a minimum version
  // type of 0; both come back here with the same value.
  if (!importer.GetNumValue(plugin, "MATCH", uint32_t{1}, &m_matchCount)) return 0;
  if (!importer.GetNumValue(plugin, "MVT", uint32_t{0}, &m_minVersionType)) return 0;
  if (!importer.GetBoolValue(plugin, "PROTECTED", 1, &m_protected)) return 0;
  if (!importer.GetStringValue(plugin, "AUTHOR", "Morvanta", text, sizeof text)) return 0;
  SetText(&m_moduleAuthor, text);
  // UNIX and LINUX both give 2, and GetPlatformName turns 2 into UNIX, so a plug-in read as LINUX
  // is exported as UNIX.
  static const tagKEL_XML_ENUM kPlatforms[] = {{KEL_CLS_PLATFORM_ALL, "ALL"},
                                               {KEL_CLS_PLATFORM_WINDOWS, "WINDOWS"},
                                               {KEL_CLS_PLATFORM_UNIX, "UNIX"},
                                               {KEL_CLS_PLATFORM_UNIX, "LINUX"},
                                               {0, nullptr}};
  static const tagKEL_XML_ENUM kModes[] = {{KEL_CLS_MODE_MANUAL, "MANUAL"},
                                           {KEL_CLS_MODE_AUTO_EXTENSION, "AUTO-EXTENSION"},
                                           {KEL_CLS_MODE_AUTO_USER, "AUTO-USER"},
                                           {0, nullptr}};
  if (!importer.GetEnumValue(plugin, "PLATFORM", kPlatforms, KEL_CLS_PLATFORM_ALL, &m_platform))
    return 0;
  if (!importer.GetEnumValue(plugin, "MODE", kModes, KEL_CLS_MODE_MANUAL, &m_mode)) return 0;
  // The known platforms are 0, 1 and 2, so anything above 2 is refused. A platform added to the
  // enum needs this bound moved too.
  if (m_platform > KEL_CLS_PLATFORM_UNIX) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to load plugin '%s'", m_moduleName.c_str());
    KEL_REPORT(KEL_LEVEL_ERROR, "Required platform - %s", GetPlatformName(m_platform));
    KEL_REPORT(KEL_LEVEL_ERROR, "Current platform - %s", "LINUX");
    return 0;
  }
  if (!checkVersion()) return 0;
  m_absModuleVersion = KEL_GetAbsVersion(m_moduleVersion.c_str());
  m_absQuorVersion = KEL_GetAbsVersion(m_quorVersion.c_str());
  return 1;
}

int KEL_ClsModuleInfo::ExportXml(uint32_t depth, KEL_XmlExporter* exporter,
                                 uint32_t withSource) const {
  if (!exporter) return 0;
  auto text = [&](const char* element, const std::string& value) {
    // Values are escaped because an ampersand or angle bracket in a text would break the element.
    // The element names are fixed literals and need no escaping.
    return exporter->AddString(depth, "<%s>%s</%s>", element, KEL_XmlEscape(value).c_str(),
                               element);
  };
  // These three are written whatever they hold. The plug-in name, date, time and icon name are not
  // written here.
  int ok = text("version", m_moduleVersion) && text("quorix", m_quorVersion) &&
           text("protected", m_protected ? "yes" : "no");
  if (ok && m_platform != 0) ok = text("platform", GetPlatformName(m_platform));
  if (ok && m_mode != 0) ok = text("mode", GetModeName(m_mode));
  if (ok && !m_moduleAuthor.empty()) ok = text("author", m_moduleAuthor);
  if (ok && !m_helpFileName.empty()) ok = text("help", m_helpFileName);
  // A count of 3 is written as 3, whereas 0 and 1 write nothing.
  if (ok && m_matchCount > 1) ok = exporter->AddString(depth, "<match>%u</match>", m_matchCount);
  if (ok && m_minVersionType != 0)
    ok = exporter->AddString(depth, "<mvt>%u</mvt>", m_minVersionType);
  if (ok && withSource == 1) {
    if (ok && !m_serverName.empty()) ok = text("server", m_serverName);
    if (ok && !m_fileName.empty()) ok = text("file", m_fileName);
    if (ok && !m_url.empty()) ok = text("url", m_url);
  }
  return ok ? 1 : 0;
}
