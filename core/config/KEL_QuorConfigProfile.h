#pragma once
// The default processing profile of a user: the settings new operations
// start from (signature type, scanner mode, limits, worker count) and two
// directory lists. A directory list is a configuration object with one
// field per directory, the field name being the path: exclude directories
// carry an empty value, input directories a text shown after the path.
//
// Part of the user configuration; copied only through its stored form
// (a member-wise copy would share the two lists' fields). Used by the user
// configuration's owner thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"
#include "platform/config/KEL_ConfigObj.h"

class KEL_QuorConfigProfile : public KEL_Object {
 public:
  KEL_QuorConfigProfile();
  ~KEL_QuorConfigProfile() override = default;
  KEL_QuorConfigProfile(const KEL_QuorConfigProfile&) = delete;
  KEL_QuorConfigProfile& operator=(const KEL_QuorConfigProfile&) = delete;

  // Back to the defaults, both lists emptied. 1.
  int InitDefConfig();
  // Adds "ProfileId", "ProfileName", "SignatureType", "FileScannerMode",
  // "MaxDupSet", "FilesPerClass", "WorkerCount", "ProcessMode", then copies
  // of "InputDirs" and "ExcludeDirs". 1 (0 when memory runs out).
  int Serialize(KEL_ConfigObj* object) const;
  // Empties both lists, reads each key that is present and copies the two
  // child lists when present. 1 (0 for none).
  int Deserialize(const KEL_ConfigObj* object);
  // "path (value)" / "path" per input directory, joined by "; ", cut to the
  // buffer (never split inside a character). 1.
  int BuildInputDirList(char* buffer, size_t length) const;

  const char* GetProfileName() const { return m_profileName.c_str(); }
  void SetProfileName(const char* name);
  uint32_t GetProfileId() const { return m_profileId; }
  void SetProfileId(uint32_t v) { m_profileId = v; }
  uint32_t GetSignatureType() const { return m_signatureType; }
  void SetSignatureType(uint32_t v) { m_signatureType = v; }
  uint32_t GetFileScannerMode() const { return m_fileScannerMode; }
  void SetFileScannerMode(uint32_t v) { m_fileScannerMode = v; }
  uint32_t GetMaxDupSet() const { return m_maxDupSet; }
  void SetMaxDupSet(uint32_t v) { m_maxDupSet = v; }
  uint32_t GetMaxChange() const { return m_maxChange; }
  void SetMaxChange(uint32_t v) { m_maxChange = v; }
  uint32_t GetFilesPerClass() const { return m_filesPerClass; }
  void SetFilesPerClass(uint32_t v) { m_filesPerClass = v; }
  uint32_t GetWorkerCount() const { return m_workerCount; }
  void SetWorkerCount(uint32_t v) { m_workerCount = v; }
  uint32_t GetProcessMode() const { return m_processMode; }
  void SetProcessMode(uint32_t v) { m_processMode = v; }
  KEL_ConfigObj* GetInputDirs() { return &m_inputDirs; }
  const KEL_ConfigObj* GetInputDirs() const { return &m_inputDirs; }
  KEL_ConfigObj* GetExcludeDirs() { return &m_excludeDirs; }
  const KEL_ConfigObj* GetExcludeDirs() const { return &m_excludeDirs; }

 private:
  int BuildList(char* buffer, size_t length, int withValues) const;

  std::string m_profileName;
  uint32_t m_profileId = 0xFFFFFFFFu;
  uint32_t m_signatureType = 0;
  uint32_t m_fileScannerMode = 0;
  uint32_t m_maxDupSet = 1000;
  uint32_t m_maxChange = 1000;  // not stored
  uint32_t m_filesPerClass = 100;
  uint32_t m_workerCount = 1;
  uint32_t m_processMode = 0xFFFFFFFFu;
  KEL_ConfigObj m_inputDirs{"InputDirs"};
  KEL_ConfigObj m_excludeDirs{"ExcludeDirs"};
};
