/*
 * Moves the installation's settings between members and a file, with a temporary KEL_ConfigObj in
 * between. Init or SetConfigFileName must supply the path first, since LoadConfig and SaveConfig
 * return 0 while it is empty. Loading fills the object from the file and passes it to Deserialize;
 * saving fills one through Serialize and then writes it. The plug-ins folder is not stored but
 * worked out again from the root on each load.
 */
#include "core/config/KEL_QuorConfig.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

constexpr const char* kObjectName = "QuorCfg";
// Written into each save; Deserialize does not read it back.
constexpr const char* kPlatformName = "Morvanta";
constexpr size_t kExePathSize = 4096;

// Reads a text field into `member`, cut to the configuration's width.
void ReadText(const KEL_ConfigObj* object, const char* name, std::string* member) {
  char buffer[KEL_QUOR_TEXT_MAX + 1];
  if (object->GetField(name, buffer, sizeof buffer)) *member = buffer;
}

}  // namespace

KEL_QuorConfig::KEL_QuorConfig(uint32_t productType) : m_productType(productType) {
  m_valid = 1;
}

int KEL_QuorConfig::SetText(std::string* member, const char* text) {
  if (!text) return 0;
  const size_t length = std::strlen(text);
  // Counted in bytes without the terminator: 255 are accepted, 256 are refused and the old value
  // stays.
  if (length > KEL_QUOR_TEXT_MAX) return 0;
  member->assign(text, length);
  return 1;
}

int KEL_QuorConfig::SetConfigFileName(const char* path) {
  if (!path) return 0;
  m_configFileName = path;
  return 1;
}

int KEL_QuorConfig::Init(const char* name) {
  char exePath[kExePathSize];
  if (!KEL_GetExeFileName(exePath, sizeof exePath) || exePath[0] == '\0') {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get executable file name");
    return 0;
  }
  // The name becomes a file name next to the program: it must not lead
  // anywhere else.
  if (!name || !*name || std::strchr(name, '/')) return 0;
  char exeDir[kExePathSize];
  if (!KEL_GetDirName(exePath, exeDir, sizeof exeDir) || !KEL_IsPathExists(exeDir)) return 0;
  std::string path(exeDir);
  // The separator is added only where it is missing: "/opt/app" with the name "main" gives
  // "/opt/app/main.qzn", while "/" gives "/main.qzn".
  if (path.back() != '/') path += '/';
  path += name;
  path += ".qzn";
  // Assigned only after the checks have passed, so a failed Init keeps the path set before.
  m_configFileName = std::move(path);
  return 1;
}

int KEL_QuorConfig::LoadConfig() {
  if (m_configFileName.empty()) return 0;
  KEL_ConfigObj object(kObjectName);
  // The file is loaded into a separate object and Deserialize runs only on success, so a failed
  // load cannot leave the members half changed.
  if (!object.Load(m_configFileName.c_str())) return 0;
  return Deserialize(&object);
}

int KEL_QuorConfig::SaveConfig() const { return SaveAs(m_configFileName.c_str()); }

int KEL_QuorConfig::SaveAs(const char* path) const {
  if (!path || !*path) return 0;
  KEL_ConfigObj object(kObjectName);
  // The object is complete before Save is called, so a failure while building it does not touch
  // the file.
  if (!Serialize(&object)) return 0;
  return object.Save(path);
}

int KEL_QuorConfig::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  return object->AddField("Platform", kPlatformName) &&
         object->AddField("ProductType", m_productType) &&
         object->AddField("Version", KEL_QUOR_PRODUCT_VERSION) &&
         object->AddField("RootDir", m_rootDir) &&
         object->AddField("WebServerName", m_webServerName) &&
         object->AddField("WebDirectory", m_webDirectory) &&
         object->AddField("WebPortNumber", m_webPort) &&
         object->AddField("UpdateServerName", m_updateServerName) &&
         object->AddField("UpdatePortNumber", m_updatePort) &&
         object->AddField("UpdateResourceName", m_updateResourceName) &&
         object->AddField("CheckUpdates", static_cast<int32_t>(m_checkUpdates)) &&
         object->AddField("OnlineHelpUrl", m_onlineHelpUrl) &&
         object->AddField("ReleaseNotesUrl", m_releaseNotesUrl) &&
         object->AddField("ProductPageUrl", m_productPageUrl) &&
         object->AddField("PluginsHelpUrl", m_pluginsHelpUrl) &&
         object->AddField("UpdatePublicKey", m_updatePublicKey);
}

int KEL_QuorConfig::SetUpdatePublicKey(const char* key) {
  if (!key) return 0;
  const std::string text = key;
  if (!text.empty()) {
    // An Ed25519 public key is 32 bytes, and two digits for each byte make 64. An empty text skips
    // the checks and clears the key.
    if (text.size() != 64) return 0;
    // isxdigit is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast in the test.
    for (char c : text)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
  }
  m_updatePublicKey = text;
  return 1;
}

int KEL_QuorConfig::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  object->GetField("ProductType", &m_productType);
  // Kept apart from the program's version: Serialize writes KEL_QUOR_PRODUCT_VERSION, so loading
  // an older file and saving it replaces the version stored there.
  ReadText(object, "Version", &m_savedVersion);
  ReadText(object, "RootDir", &m_rootDir);
  ReadText(object, "WebServerName", &m_webServerName);
  ReadText(object, "WebDirectory", &m_webDirectory);
  object->GetField("WebPortNumber", &m_webPort);
  ReadText(object, "UpdateServerName", &m_updateServerName);
  object->GetField("UpdatePortNumber", &m_updatePort);
  ReadText(object, "UpdateResourceName", &m_updateResourceName);
  // Starts from the current value and is copied back only when the field was read.
  int32_t check = m_checkUpdates;
  if (object->GetField("CheckUpdates", &check)) m_checkUpdates = check;
  ReadText(object, "OnlineHelpUrl", &m_onlineHelpUrl);
  ReadText(object, "ReleaseNotesUrl", &m_releaseNotesUrl);
  ReadText(object, "ProductPageUrl", &m_productPageUrl);
  ReadText(object, "PluginsHelpUrl", &m_pluginsHelpUrl);
  std::string key;
  // Goes through the setter so that a stored key passes the same check as any other. A malformed
  // one is ignored: the previous key stays and the load still returns 1.
  if (object->GetField("UpdatePublicKey", &key)) SetUpdatePublicKey(key.c_str());
  // One separator also after a root that ends in "/" (the root "/" itself).
  m_pluginsDir = m_rootDir;
  // The root "/opt/q" gives "/opt/q/plugins" and "/" gives "/plugins". This runs on each call, so
  // a folder set earlier with SetPluginsDirectory is replaced even when the object has no
  // "RootDir".
  if (m_pluginsDir.empty() || m_pluginsDir.back() != '/') m_pluginsDir += '/';
  m_pluginsDir += "plugins";
  return 1;
}
