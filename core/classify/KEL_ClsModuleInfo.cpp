#include "core/classify/KEL_ClsModuleInfo.h"

#include <cstring>

#include "core/config/KEL_QuorConfig.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

// A plug-in name becomes a file name in the plug-in folders: it must be one
// plain path component.
int IsValidFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return 0;
  return name.find('/') == std::string::npos ? 1 : 0;
}

}  // namespace

KEL_ClsModuleInfo::KEL_ClsModuleInfo() : m_quorVersion(GetProgramVersion()) { m_valid = 1; }

const char* KEL_ClsModuleInfo::GetProgramVersion() { return KEL_QUOR_PRODUCT_VERSION; }

void KEL_ClsModuleInfo::SetText(std::string* member, const char* text) {
  member->assign(text ? text : "");
  if (member->size() > KEL_CLS_TEXT_MAX) {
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
  KEL_ConfigObj object("ModuleInfo");
  if (!other->Serialize(&object)) return 0;
  return Deserialize(&object, 0);
}

int KEL_ClsModuleInfo::Validate() {
  if (m_moduleName.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Module name is missing");
    return 0;
  }
  if (!IsValidFileName(m_moduleName)) {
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
