#pragma once
// The header of a classification plug-in: name, versions, origin, mode and
// flags. The installed-plug-in list of the user configuration keeps headers
// only; the plug-in itself (its classes and groups) derives from this class
// and is loaded from the header's file when a run needs it.
//
// Texts hold at most 255 bytes: setters and Deserialize cut longer texts at
// a character boundary.
//
// Used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;
class KEL_XmlElement;
class KEL_XmlExporter;

inline constexpr size_t KEL_CLS_TEXT_MAX = 255;

// Platforms a plug-in may require.
enum : uint32_t { KEL_CLS_PLATFORM_ALL = 0, KEL_CLS_PLATFORM_WINDOWS = 1, KEL_CLS_PLATFORM_UNIX = 2 };
// Classification modes.
enum : uint32_t { KEL_CLS_MODE_MANUAL = 0, KEL_CLS_MODE_AUTO_EXTENSION = 1, KEL_CLS_MODE_AUTO_USER = 2 };

class KEL_ClsModuleInfo : public KEL_Object {
 public:
  KEL_ClsModuleInfo();
  ~KEL_ClsModuleInfo() override = default;
  KEL_ClsModuleInfo(const KEL_ClsModuleInfo&) = default;
  KEL_ClsModuleInfo& operator=(const KEL_ClsModuleInfo&) = default;

  // Adds "Name", "Version", "Quor", "QuorVersion", "Date", "Time", "Server",
  // "File", "Help", "Url", "MinVersionType", "MatchCount", "Protected",
  // "Author", "Platform", "Mode", "IconName" in this order. 1 (0 when memory
  // runs out).
  int Serialize(KEL_ConfigObj* object) const;
  // Reads the same keys; a missing key leaves its field. The program version
  // comes from "Quor", else "QuorVersion". With `checkVersion` set, a
  // plug-in that needs a newer program is refused ("Unable to load plugin
  // '%s'", "Quorix Version %s or newer required.", 0).
  int Deserialize(const KEL_ConfigObj* object, int checkVersion);
  // Reads the header from a plug-in element: NAME attribute, VERSION and
  // QUORIX required; date and time default to now, help to "quorcls.html".
  // Refuses a plug-in needing a newer program and one for a platform other
  // than ALL, WINDOWS or UNIX ("LINUX" is read as UNIX): plug-ins are rules
  // only, so both kinds run here.
  int ImportXml(const KEL_XmlElement* plugin);
  // Writes version, quorix, protected, and platform, mode, author, help,
  // match, mvt where they differ from their defaults; server, file and url
  // only with `withSource`. 1 (0 when memory runs out).
  int ExportXml(uint32_t depth, KEL_XmlExporter* exporter, uint32_t withSource) const;
  // Copies `other` through a configuration object "ModuleInfo" (no version
  // check). 0 for none.
  int SetContent(const KEL_ClsModuleInfo* other);
  // Checks the header, first failure wins: "Module name is missing", "%s -
  // plugin name contains invalid characters." (a name that cannot be a file
  // name), "Module version is missing", "Quor version is missing". 1 or 0.
  virtual int Validate();

  static const char* GetPlatformName(uint32_t type);
  static const char* GetModeName(uint32_t type);
  // The running program's version, which plug-ins are checked against.
  static const char* GetProgramVersion();

  const char* GetModuleName() const { return m_moduleName.c_str(); }
  void SetModuleName(const char* v) { SetText(&m_moduleName, v); }
  const char* GetIconName() const { return m_iconName.c_str(); }
  void SetIconName(const char* v) { SetText(&m_iconName, v); }
  const char* GetModuleVersion() const { return m_moduleVersion.c_str(); }
  void SetModuleVersion(const char* v) { SetText(&m_moduleVersion, v); }
  const char* GetQuorVersion() const { return m_quorVersion.c_str(); }
  void SetQuorVersion(const char* v) { SetText(&m_quorVersion, v); }
  const char* GetModuleDate() const { return m_moduleDate.c_str(); }
  void SetModuleDate(const char* v) { SetText(&m_moduleDate, v); }
  const char* GetModuleTime() const { return m_moduleTime.c_str(); }
  void SetModuleTime(const char* v) { SetText(&m_moduleTime, v); }
  const char* GetModuleStatus() const { return m_moduleStatus.c_str(); }
  void SetModuleStatus(const char* v) { SetText(&m_moduleStatus, v); }
  const char* GetModuleAuthor() const { return m_moduleAuthor.c_str(); }
  void SetModuleAuthor(const char* v) { SetText(&m_moduleAuthor, v); }
  const char* GetServerName() const { return m_serverName.c_str(); }
  void SetServerName(const char* v) { SetText(&m_serverName, v); }
  const char* GetUrl() const { return m_url.c_str(); }
  void SetUrl(const char* v) { SetText(&m_url, v); }
  const char* GetFileName() const { return m_fileName.c_str(); }
  // File paths are kept whole: a cut path would name another file.
  void SetFileName(const char* v) { m_fileName.assign(v ? v : ""); }
  const char* GetHelpFileName() const { return m_helpFileName.c_str(); }
  void SetHelpFileName(const char* v) { SetText(&m_helpFileName, v); }
  uint32_t GetMinVersionType() const { return m_minVersionType; }
  void SetMinVersionType(uint32_t v) { m_minVersionType = v; }
  uint32_t GetMatchCount() const { return m_matchCount; }
  void SetMatchCount(uint32_t v) { m_matchCount = v; }
  uint32_t GetAbsModuleVersion() const { return m_absModuleVersion; }
  void SetAbsModuleVersion(uint32_t v) { m_absModuleVersion = v; }
  uint32_t GetAbsQuorVersion() const { return m_absQuorVersion; }
  void SetAbsQuorVersion(uint32_t v) { m_absQuorVersion = v; }
  uint32_t GetPlatform() const { return m_platform; }
  void SetPlatform(uint32_t v) { m_platform = v; }
  int IsProtected() const { return m_protected; }
  void SetProtected(int v) { m_protected = v; }
  uint32_t GetMode() const { return m_mode; }
  void SetMode(uint32_t v) { m_mode = v; }

 protected:
  static void SetText(std::string* member, const char* text);

 private:
  std::string m_moduleName;
  std::string m_iconName;
  std::string m_moduleVersion;
  std::string m_quorVersion;
  std::string m_moduleDate;
  std::string m_moduleTime;
  std::string m_moduleStatus = "Unknown";
  std::string m_moduleAuthor = "Morvanta";
  std::string m_serverName;
  std::string m_url;
  std::string m_fileName;
  std::string m_helpFileName;
  uint32_t m_minVersionType = 0;
  uint32_t m_matchCount = 1;
  uint32_t m_absModuleVersion = 0;
  uint32_t m_absQuorVersion = 0;
  uint32_t m_platform = KEL_CLS_PLATFORM_ALL;
  int m_protected = 1;
  uint32_t m_mode = KEL_CLS_MODE_MANUAL;
};
