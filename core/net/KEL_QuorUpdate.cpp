/*
 * Moves an update descriptor between its fields, configuration objects, files and the signed wire
 * form. Serialize and Deserialize do the field work, and copying, file access and signing are
 * built on them. The signed form wraps the serialized bytes as one text beside their signature, so
 * reading it back checks the signature over exactly those bytes before any field is taken.
 */
#include "core/net/KEL_QuorUpdate.h"

#include <cctype>
#include <cstdlib>
#include <new>

#include "core/config/KEL_QuorConfig.h"
#include "core/net/KEL_HttpPart.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/hash/KEL_Ed25519.h"
#include "platform/text/KEL_Text.h"

namespace {

void ReadText(const KEL_ConfigObj* object, const char* key, std::string* field) {
  std::string value;
  if (object->GetField(key, &value)) *field = KEL_HttpFieldText(value.c_str());
}

}  // namespace

void KEL_QuorUpdate::SetPlatformName(const char* text) { m_platformName = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetProductName(const char* text) { m_productName = KEL_HttpFieldText(text); }
// Leaves m_absVersion as it was; Init and Deserialize are what derive it from the text.
void KEL_QuorUpdate::SetVersion(const char* text) { m_version = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetDate(const char* text) { m_date = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetServerName(const char* text) { m_serverName = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetUrl(const char* text) { m_url = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetReleaseNotesUrl(const char* text) { m_releaseNotesUrl = KEL_HttpFieldText(text); }
void KEL_QuorUpdate::SetSHA256(const char* text) { m_sha256 = KEL_HttpFieldText(text); }

// The chain stops at the first field that fails, so after a 0 the object may hold only some of the
// fields. The absolute version is not stored, because Deserialize derives it.
int KEL_QuorUpdate::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  return object->AddField("PackageType", m_packageType) && object->AddField("PlatformName", m_platformName) &&
         object->AddField("ProductName", m_productName) && object->AddField("ProductType", m_productType) &&
         object->AddField("Version", m_version) && object->AddField("Date", m_date) &&
         object->AddField("Server", m_serverName) && object->AddField("PortNumber", m_portNumber) &&
         object->AddField("Url", m_url) && object->AddField("ReleaseNotesUrl", m_releaseNotesUrl) &&
         object->AddField("FileSize", m_fileSize) && object->AddField("SHA256", m_sha256);
}

// Counts the digits of the current part and judges it at the next dot or at the terminator.
// "5.0.25" passes with parts of 1, 1 and 2 digits; "5." fails because the terminator finds no
// digits. Nine digits give at most 999,999,999, which fits in 32 bits.
int KEL_QuorUpdate::IsValidVersion(const char* version) {
  if (!version || !*version) return 0;
  size_t digits = 0;
  for (const char* p = version;; ++p) {
    if (*p >= '0' && *p <= '9') {
      if (++digits > 9) return 0;
    } else if (*p == '.' || *p == 0) {
      if (digits == 0) return 0;  // empty part: "", ".", "5..1", "5."
      if (*p == 0) return 1;
      digits = 0;
    } else {
      return 0;
    }
  }
}

int KEL_QuorUpdate::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  std::string version;
  // Checked before any field is written, so a refusal leaves the descriptor whole. An empty
  // version passes, which lets a descriptor without one be copied or saved and loaded.
  if (object->GetField("Version", &version) && !version.empty() && !IsValidVersion(version.c_str())) return 0;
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

// Copies by way of a temporary object, so the rules of Deserialize apply: a malformed version in
// the source is refused, and the absolute version is recomputed rather than copied.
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

// The date comes last; when it cannot be had, the platform name and version are already set
// although the result is 0.
int KEL_QuorUpdate::Init() {
  m_platformName = "Morvanta";
  m_version = KEL_QUOR_PRODUCT_VERSION;
  m_absVersion = KEL_GetAbsVersion(m_version.c_str());
  char date[32];
  if (!KEL_GetDateString(date, sizeof(date))) return 0;
  m_date = date;
  return 1;
}

int KEL_QuorUpdate::SerializeSigned(const char* privateKeyFile, std::string* bytes) const {
  if (!bytes) return 0;
  KEL_ConfigObj object("Update");
  std::string descriptor;
  std::string signature;
  if (!Serialize(&object) || !object.SerializeToBuffer(&descriptor) ||
      !KEL_Ed25519::Sign(privateKeyFile, descriptor.data(), descriptor.size(), &signature))
    return 0;
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type keeps both table indexes within 0 to 15: byte 0xA7 gives "a" and "7".
  for (unsigned char b : signature) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  KEL_ConfigObj envelope("Update");
  return envelope.AddField("Descriptor", descriptor) && envelope.AddField("Signature", hex) &&
         envelope.SerializeToBuffer(bytes);
}

int KEL_QuorUpdate::DeserializeSigned(const void* data, size_t length, const char* publicKeyHex) {
  KEL_ConfigObj envelope("Update");
  std::string descriptor;
  std::string hex;
  // Each signature byte takes two digits, so any other text length is refused before decoding.
  if (!data || !envelope.DeserializeFromBuffer(data, length) || !envelope.GetField("Descriptor", &descriptor) ||
      !envelope.GetField("Signature", &hex) || hex.size() != 2 * KEL_Ed25519::SIGNATURE_SIZE)
    return 0;
  std::string signature;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    char* end = nullptr;
    const unsigned long b = std::strtoul(pair.c_str(), &end, 16);
    // strtoul skips leading blanks and takes a sign, so " 5" and "+5" would pass the end check
    // alone; testing the first character refuses them. A bad second character, as in "5g", leaves
    // the end pointer short.
    if (!end || *end || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return 0;
    signature.push_back(static_cast<char>(b));
  }
  if (!KEL_Ed25519::Verify(publicKeyHex, descriptor.data(), descriptor.size(), signature)) return 0;
  // Only bytes the publisher signed are read from here on.
  KEL_ConfigObj object("Update");
  std::string version;
  // Stricter than Deserialize, which lets a missing or empty version through: a published
  // descriptor must name one.
  if (!object.DeserializeFromBuffer(descriptor.data(), descriptor.size()) ||
      !object.GetField("Version", &version) || !IsValidVersion(version.c_str()))
    return 0;
  return Deserialize(&object);
}
