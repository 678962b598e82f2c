#include "core/net/KEL_QuorUpdate.h"

#include <new>

#include "core/net/KEL_HttpClient.h"
#include "core/net/KEL_HttpPart.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/text/KEL_Text.h"

namespace {

void ReadText(const KEL_ConfigObj* object, const char* key, std::string* field) {
  std::string value;
  if (object->GetField(key, &value)) *field = KEL_HttpFieldText(value.c_str());
}

}  // namespace

void KEL_QuorUpdate::SetPlatformName(const char* text) { m_platformName = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetProductName(const char* text) { m_productName = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetVersion(const char* text) { m_version = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetDate(const char* text) { m_date = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetServerName(const char* text) { m_serverName = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetUrl(const char* text) { m_url = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetReleaseNotesUrl(const char* text) { m_releaseNotesUrl = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetSHA256(const char* text) { m_sha256 = KEL_HttpFieldText(text); }

int KEL_QuorUpdate::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  return object->AddField("PackageType", m_packageType) && object->AddField("PlatformName", m_platformName) &&
         object->AddField("ProductName", m_productName) && object->AddField("ProductType", m_productType) &&
         object->AddField("Version", m_version) && object->AddField("Date", m_date) &&
         object->AddField("Server", m_serverName) && object->AddField("PortNumber", m_portNumber) &&
         object->AddField("Url", m_url) && object->AddField("ReleaseNotesUrl", m_releaseNotesUrl) &&
         object->AddField("FileSize", m_fileSize) && object->AddField("SHA256", m_sha256);
}

int KEL_QuorUpdate::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  object->GetField("PackageType", &m_packageType);
  ReadText(object, "PlatformName", &m_platformName);
  ReadText(object, "ProductName", &m_productName);
  object->GetField("ProductType", &m_productType);
  ReadText(object, "Version", &m_version);
  ReadText(object, "Date", &m_date);
  ReadText(object, "Server", &m_serverName);
  object->GetField("PortNumber", &m_portNumber);
  ReadText(object, "Url", &m_url);
  ReadText(object, "ReleaseNotesUrl", &m_releaseNotesUrl);
  object->GetField("FileSize", &m_fileSize);
  ReadText(object, "SHA256", &m_sha256);
  m_absVersion = KEL_GetAbsVersion(m_version.c_str());
  return 1;
}

int KEL_QuorUpdate::SetContent(const KEL_QuorUpdate& other) {
  KEL_ConfigObj object("Update");
  if (!other.Serialize(&object)) return 0;
  return Deserialize(&object);
}

KEL_QuorUpdate* KEL_QuorUpdate::Clone() const {
  KEL_QuorUpdate* copy = new (std::nothrow) KEL_QuorUpdate();
  if (copy && !copy->SetContent(*this)) {
    delete copy;
    return nullptr;
  }
  return copy;
}

int KEL_QuorUpdate::Load(const char* path) {
  KEL_ConfigObj object("QuorCfg");
  if (!path || !object.Load(path)) return 0;
  return Deserialize(&object);
}

int KEL_QuorUpdate::Save(const char* path) const {
  KEL_ConfigObj object("QuorCfg");
  if (!path || !Serialize(&object)) return 0;
  return object.Save(path);
}

int KEL_QuorUpdate::Init() {
  m_platformName = "Morvanta";
  m_version = KEL_QUOR_PRODUCT_VERSION;
  m_absVersion = KEL_GetAbsVersion(m_version.c_str());
  char date[32];
  if (!KEL_GetDateString(date, sizeof(date))) return 0;
  m_date = date;
  return 1;
}
