#pragma once
// The settings of one folder synchronisation: source and destination roots,
// the file mask, whether subfolders are walked, the process mode (preview
// scan, processing of a previewed list, or both at once), the
// synchronisation mode and which metadata travels with a copied file. The
// base contributes the command name, the process options, the excluded
// folders and the rule list.
//
// Stored forms:
//  - configuration object: "SourceDirectory" ... "SyncSACL", then the base's
//    fields; a missing field keeps its value;
//  - XML elements inside a saved command's element: source, dest, mode,
//    filter, recursive, preview, then the base's excludes, rules and process
//    options. Modes 5 to 7 are written "SD-GZ", "SUD-GZ" and "SAD-GZ", and
//    recursive is written "no" when off (absent reads as on).
//
// Texts are held whole. A root of 4096 bytes or more, or a mask of 256 or
// more, read from either form is refused ("%s value is too long"): a cut
// root would name another folder.
//
// Ownership and threads: a plain value (copies are deep); built and changed
// on one thread, read by a run's scanner and workers while nothing changes
// it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/tasks/KEL_Operation.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

inline constexpr size_t KEL_SYNC_PATH_SIZE = 4096;
inline constexpr size_t KEL_SYNC_FILTER_SIZE = 256;

class KEL_SyncOperation : public KEL_Operation {
 public:
  explicit KEL_SyncOperation(KEL_QuorConfigUser* user);
  ~KEL_SyncOperation() override = default;
  KEL_SyncOperation(const KEL_SyncOperation&) = default;
  KEL_SyncOperation& operator=(const KEL_SyncOperation&) = default;

  // Takes over every setting of `other` through the stored form. 1 or 0.
  int SetContent(const KEL_SyncOperation* other);
  // Adds this class's fields to `object`, then the base's. 0 for no object
  // (reported) or when a field cannot be added.
  int Serialize(KEL_ConfigObj* object) const;
  // Reads every field present, then the base's form, whose result it gives.
  // 0 for no object or an over-long text (reported).
  int Deserialize(const KEL_ConfigObj* object);
  // Writes the settings' elements at depth 1. The process options' metadata
  // word is set from the five metadata fields first. 1, or 0 when the
  // exporter runs out of memory.
  int ExportXml(KEL_XmlExporter* exporter);
  // Reads the settings from a command element (names in capitals). 0 after
  // a report at the first missing or invalid value; the fields read before
  // it keep their new values.
  int ImportXml(const KEL_XmlElement* command);

  // The metadata word of the five fields: 0x1 attributes, 0x2 owner, 0x8
  // ACL, 0x20 SACL, 0x200 permissions. File times (0x4) are never in it.
  uint32_t GetCopyMetaData() const;
  // Each field gets its bit of `flags` (the masked value as it is).
  void SetCopyMetaData(uint32_t flags);
  // "SD", "SUD", "SAD", "STW", "STA" for modes 0 to 4, else "".
  const char* GetSyncModeName() const;
  // The XML keyword of a mode (modes 5 to 7 included), or none.
  static const char* GetSyncModeKeyword(uint32_t mode);

  const char* GetSourceDirectory() const { return m_sourceDirectory.c_str(); }
  void SetSourceDirectory(const char* path) { m_sourceDirectory = path ? path : ""; }
  const char* GetDestDirectory() const { return m_destDirectory.c_str(); }
  void SetDestDirectory(const char* path) { m_destDirectory = path ? path : ""; }
  const char* GetFileFilter() const { return m_fileFilter.c_str(); }
  void SetFileFilter(const char* filter) { m_fileFilter = filter ? filter : ""; }
  int GetRecursive() const { return m_recursive; }
  void SetRecursive(int recursive) { m_recursive = recursive; }
  uint32_t GetProcessMode() const { return m_processMode; }
  void SetProcessMode(uint32_t mode) { m_processMode = mode; }
  uint32_t GetSyncMode() const { return m_syncMode; }
  void SetSyncMode(uint32_t mode) { m_syncMode = mode; }
  int GetSyncAttributes() const { return m_syncAttributes; }
  void SetSyncAttributes(int value) { m_syncAttributes = value; }
  int GetSyncPermissions() const { return m_syncPermissions; }
  void SetSyncPermissions(int value) { m_syncPermissions = value; }
  int GetSyncOwner() const { return m_syncOwner; }
  void SetSyncOwner(int value) { m_syncOwner = value; }
  int GetSyncDACL() const { return m_syncDACL; }
  void SetSyncDACL(int value) { m_syncDACL = value; }
  int GetSyncSACL() const { return m_syncSACL; }
  void SetSyncSACL(int value) { m_syncSACL = value; }

 private:
  uint32_t m_processMode = 0;
  uint32_t m_syncMode = 0;
  std::string m_sourceDirectory;
  std::string m_destDirectory;
  std::string m_fileFilter = "*";
  int m_recursive = 1;
  int m_syncAttributes = 0;
  int m_syncPermissions = 0;
  int m_syncOwner = 0;
  int m_syncDACL = 0;
  int m_syncSACL = 0;
};

// 1 when the copies of a run carry owner and group: with the owner option,
// or with permissions synchronised by a run that may set any owner (as
// root), as a mirror that keeps permissions is expected to.
int KEL_SyncCarriesOwner(const KEL_SyncOperation& operation);
