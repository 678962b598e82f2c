#pragma once
// The update descriptor: one package's product, version, date, download
// location, size and SHA-256 digest, exchanged as a configuration object
// named "Update" whose fields carry the keys below.
//
// Stored forms: a configuration object (Serialize/Deserialize), a
// configuration file (Save/Load, object "QuorCfg"), and on the wire the
// signed form (SerializeSigned/DeserializeSigned): an object "Update" with
// two text fields, "Descriptor" - the descriptor's object "Update" in its
// binary form (see platform/config/CONFIG_FORMAT.md) - and "Signature" - the
// Ed25519 signature of exactly those bytes as 128 hexadecimal digits, made
// with the publisher's private key and checked against the public key of
// the product configuration. The descriptor arrives over plain HTTP: only
// the signature tells the publisher's descriptor from anybody else's.
//
// A version is dot-separated decimal numbers ("5.1.0"); it names published
// files, so any other text is refused when a descriptor is read.
//
// A plain value: copies copy every field. One thread uses a descriptor at a
// time.

#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;

class KEL_QuorUpdate : public KEL_Object {
 public:
  KEL_QuorUpdate() { m_valid = 1; }
  KEL_QuorUpdate(const KEL_QuorUpdate&) = default;
  KEL_QuorUpdate& operator=(const KEL_QuorUpdate&) = default;
  ~KEL_QuorUpdate() override = default;

  // Adds the twelve keyed fields: "PackageType", "PlatformName",
  // "ProductName", "ProductType", "Version", "Date", "Server", "PortNumber"
  // (16-bit), "Url", "ReleaseNotesUrl", "FileSize" (64-bit), "SHA256".
  // 0 only when memory runs out.
  int Serialize(KEL_ConfigObj* object) const;
  // Reads the same keys (missing keys leave fields unchanged, texts cut to
  // 255 bytes) and recomputes the absolute version. 0, with nothing
  // changed, for a version that is neither empty nor dot-separated numbers.
  int Deserialize(const KEL_ConfigObj* object);
  // The signed wire form of this descriptor, signed with the Ed25519
  // private key in the PEM file `privateKeyFile` (the publisher's, named for
  // this call and kept nowhere). 0 with a report when it cannot be made.
  int SerializeSigned(const char* privateKeyFile, std::string* bytes) const;
  // Reads the signed wire form: 1 only when its signature verifies with
  // `publicKeyHex` (64 hexadecimal digits) and the descriptor inside reads
  // with a non-empty version. 0 otherwise, with nothing changed and
  // nothing reported.
  int DeserializeSigned(const void* data, size_t length, const char* publicKeyHex);
  // 1 for dot-separated decimal numbers of at most 9 digits each ("5.0.25").
  static int IsValidVersion(const char* version);
  int SetContent(const KEL_QuorUpdate& other);
  // A new descriptor with this one's content (the caller owns it); none when
  // memory runs out.
  KEL_QuorUpdate* Clone() const;
  // The descriptor as a configuration file (object "QuorCfg"). Load changes
  // nothing when the file cannot be read.
  int Load(const char* path);
  int Save(const char* path) const;
  // Platform name "Morvanta", version KEL_QUOR_PRODUCT_VERSION, date today
  // ("DD/MM/YYYY").
  int Init();

  uint32_t GetPackageType() const { return m_packageType; }
  void SetPackageType(uint32_t value) { m_packageType = value; }
  const char* GetPlatformName() const { return m_platformName.c_str(); }
  void SetPlatformName(const char* text);
  const char* GetProductName() const { return m_productName.c_str(); }
  void SetProductName(const char* text);
  uint32_t GetProductType() const { return m_productType; }
  void SetProductType(uint32_t value) { m_productType = value; }
  const char* GetVersion() const { return m_version.c_str(); }
  void SetVersion(const char* text);
  uint32_t GetAbsVersion() const { return m_absVersion; }
  void SetAbsVersion(uint32_t value) { m_absVersion = value; }
  const char* GetDate() const { return m_date.c_str(); }
  void SetDate(const char* text);
  const char* GetServerName() const { return m_serverName.c_str(); }
  void SetServerName(const char* text);
  uint16_t GetPortNumber() const { return m_portNumber; }
  void SetPortNumber(uint16_t value) { m_portNumber = value; }
  const char* GetUrl() const { return m_url.c_str(); }
  void SetUrl(const char* text);
  const char* GetReleaseNotesUrl() const { return m_releaseNotesUrl.c_str(); }
  void SetReleaseNotesUrl(const char* text);
  const char* GetSHA256() const { return m_sha256.c_str(); }
  void SetSHA256(const char* text);
  uint64_t GetFileSize() const { return m_fileSize; }
  void SetFileSize(uint64_t value) { m_fileSize = value; }

 private:
  uint32_t m_packageType = 0xFFFFFFFFu;
  std::string m_platformName;
  std::string m_productName;
  uint32_t m_productType = 0xFFFFFFFFu;
  std::string m_version;
  uint32_t m_absVersion = 0;
  std::string m_date;
  std::string m_serverName;
  uint16_t m_portNumber = 0;
  std::string m_url;
  std::string m_releaseNotesUrl;
  std::string m_sha256;
  uint64_t m_fileSize = 0;
};
