#pragma once
// The descriptor of one signature set: its id, name, the paths of its
// descriptor and data files, the digest type, when it was made and the
// summary rows of the run that signed it. Saved as a configuration object
// "Signature" (the checksummed, atomic, 0600 configuration file) named
// "quorsig_<id>.qzn" next to the set's data file "quorsig_<id>.sig".
//
// Thread safety: none; used by the thread that owns its list.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/time/KEL_Clock.h"

class KEL_SigDescriptorFile : public KEL_Object {
 public:
  KEL_SigDescriptorFile();
  ~KEL_SigDescriptorFile() override = default;
  KEL_SigDescriptorFile(const KEL_SigDescriptorFile&) = delete;
  KEL_SigDescriptorFile& operator=(const KEL_SigDescriptorFile&) = delete;

  // Reads the descriptor file at `path`. 0 after "Unable to load signature
  // descriptor file - %s" when it cannot be loaded.
  int Load(const char* path);
  // Saves to the descriptor file name. 0 when it cannot be saved.
  int Save() const;
  // Puts the descriptor's fields into `object` (and a copy of the
  // properties as its last child "Props"), and reads them back; a field
  // missing from `object` leaves the member as it was.
  int Serialize(KEL_ConfigObj* object) const;
  int Deserialize(const KEL_ConfigObj* object);

  int32_t GetSignatureId() const { return m_signatureId; }
  void SetSignatureId(int32_t id) { m_signatureId = id; }
  const char* GetSignatureName() const { return m_signatureName.c_str(); }
  void SetSignatureName(const char* name) { m_signatureName.assign(name ? name : ""); }
  const char* GetDataFileName() const { return m_dataFileName.c_str(); }
  void SetDataFileName(const char* name) { m_dataFileName.assign(name ? name : ""); }
  const char* GetDescrFileName() const { return m_descrFileName.c_str(); }
  void SetDescrFileName(const char* name) { m_descrFileName.assign(name ? name : ""); }
  uint32_t GetFileType() const { return m_fileType; }
  int32_t GetSignatureType() const { return m_signatureType; }
  void SetSignatureType(int32_t type) { m_signatureType = type; }
  const tagKEL_DATE& GetDate() const { return m_date; }
  void SetDate(const tagKEL_DATE& date) { m_date = date; }
  const tagKEL_TIME& GetTime() const { return m_time; }
  void SetTime(const tagKEL_TIME& time) { m_time = time; }
  // "dd/mm/yyyy" and "hh:mm:ss" as stored.
  std::string GetDateText() const;
  std::string GetTimeText() const;
  // The data file's line count and SHA-256 (64 hex digits) as the signing
  // run wrote it; a set saved before these were kept has none (0).
  int HasDataCheck() const { return m_dataDigest.size() == 64 ? 1 : 0; }
  uint32_t GetDataRecords() const { return m_dataRecords; }
  const std::string& GetDataDigest() const { return m_dataDigest; }
  // The folders the set was signed from ("<device>:<inode>:<path>" each);
  // none recorded by sets signed before folders were recorded.
  int HasInputFolders() const { return m_hasInputFolders ? 1 : 0; }
  const std::vector<std::string>& GetInputFolders() const { return m_inputFolders; }
  void SetInputFolders(std::vector<std::string> folders) {
    m_inputFolders = std::move(folders);
    m_hasInputFolders = true;
  }
  void SetDataCheck(uint32_t records, const std::string& digestHex) {
    m_dataRecords = records;
    m_dataDigest = digestHex;
  }
  KEL_ConfigObj* GetProperties() { return &m_properties; }
  const KEL_ConfigObj* GetProperties() const { return &m_properties; }

 private:
  int32_t m_signatureId = -1;
  std::string m_signatureName;
  std::string m_dataFileName;
  std::string m_descrFileName;
  uint32_t m_fileType = 1000;
  int32_t m_signatureType = -1;
  tagKEL_DATE m_date{};
  tagKEL_TIME m_time{};
  uint32_t m_dataRecords = 0;
  std::string m_dataDigest;
  std::vector<std::string> m_inputFolders;
  bool m_hasInputFolders = false;
  KEL_ConfigObj m_properties{"Props"};
};
