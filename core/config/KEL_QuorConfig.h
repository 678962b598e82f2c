#pragma once
// The product configuration: what the installation fixes for every user of
// the computer (product type, product root and plug-ins folder, update and
// web server, help addresses). It lives in one file next to the program
// ("<program folder>/<name>.qzn"), written by the build or the installer, and
// is read once at start-up.
//
// Lifecycle: construct -> Init (file path known) -> LoadConfig (values known).
// The start-up code fills it on the GUI thread before any worker starts;
// afterwards it is only read, from any thread, and it outlives everything
// that holds its pointer. SaveConfig and SaveAs are for tools that write the
// file; the program never calls them.
//
// Texts: every text member holds at most KEL_QUOR_TEXT_MAX bytes. A setter
// given a longer text refuses it (0) and keeps the old value; a load cuts a
// longer stored text to that width without splitting a UTF-8 sequence. The
// configuration file path is a path of any length.

#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;

// Width of the configuration's texts, without the terminator.
inline constexpr size_t KEL_QUOR_TEXT_MAX = 255;

// Product types the program tells apart.
enum : uint32_t {
  KEL_QUOR_PRODUCT_STANDARD = 1,
  KEL_QUOR_PRODUCT_SERVER = 16,
  KEL_QUOR_PRODUCT_CLIENT = 17,
  KEL_QUOR_PRODUCT_UNKNOWN = 0xFFFFFFFFu,
};

// The product version: the one definition, sent in the User-Agent and mail
// headers, written into every save, descriptor and export.
inline constexpr const char* KEL_QUOR_PRODUCT_VERSION = "5.0.25";
// The product's display name: the main window's title and the name in the
// GUI's pause and resume reports.
inline constexpr const char* KEL_QUOR_PRODUCT_NAME = "Quorix";

class KEL_QuorConfig : public KEL_Object {
 public:
  explicit KEL_QuorConfig(uint32_t productType = KEL_QUOR_PRODUCT_UNKNOWN);
  ~KEL_QuorConfig() override = default;
  KEL_QuorConfig(const KEL_QuorConfig&) = default;
  KEL_QuorConfig& operator=(const KEL_QuorConfig&) = default;

  // Sets the configuration file path to "<folder of the running program>/
  // <name>.qzn" and returns 1; the file is not read. 0 with the level-5
  // report "Cannot get executable file name" when the program's path cannot
  // be had (the path then stays empty); 0 without a report when its folder
  // does not exist or `name` is empty or holds a "/".
  int Init(const char* name);

  // Loads the file at the configuration file path and reads it. 0, without a
  // report, when the file is missing, unreadable or damaged: every member then
  // keeps its value (the caller reports and stops).
  int LoadConfig();
  // Saves to the configuration file path / to `path`. 1, or 0 after the save
  // reported its failure.
  int SaveConfig() const;
  int SaveAs(const char* path) const;

  // Adds "Platform", "ProductType", "Version" (always the program version),
  // "RootDir", the web and update server fields, "CheckUpdates", the help
  // addresses and "UpdatePublicKey", in that order. 1, or 0 when memory
  // runs out.
  int Serialize(KEL_ConfigObj* object) const;
  // Reads the stored fields back; a missing field leaves its member as it
  // is. The plug-ins folder is then "<root>/plugins" (also "/plugins" for an
  // empty root). Always 1.
  int Deserialize(const KEL_ConfigObj* object);

  // Installation kinds that hide some choices in the GUI.
  int IsServer() const { return m_productType == KEL_QUOR_PRODUCT_SERVER; }
  int IsClient() const { return m_productType == KEL_QUOR_PRODUCT_CLIENT; }

  // --- accessors --------------------------------------------------------
  // Text setters: 1 when stored, 0 for a null or over-long text (unchanged).
  const char* GetConfigFileName() const { return m_configFileName.c_str(); }
  int SetConfigFileName(const char* path);
  uint32_t GetProductType() const { return m_productType; }
  void SetProductType(uint32_t type) { m_productType = type; }
  const char* GetSavedProductVersion() const { return m_savedVersion.c_str(); }
  int GetSavedProductVersion(const char* version) { return SetText(&m_savedVersion, version); }
  const char* GetRootDir() const { return m_rootDir.c_str(); }
  int SetRootDir(const char* dir) { return SetText(&m_rootDir, dir); }
  const char* GetPluginsDirectory() const { return m_pluginsDir.c_str(); }
  int SetPluginsDirectory(const char* dir) { return SetText(&m_pluginsDir, dir); }
  const char* GetWebServerName() const { return m_webServerName.c_str(); }
  int SetWebServerName(const char* name) { return SetText(&m_webServerName, name); }
  const char* GetWebDirectory() const { return m_webDirectory.c_str(); }
  int SetWebDirectory(const char* dir) { return SetText(&m_webDirectory, dir); }
  uint16_t GetWebPortNumber() const { return m_webPort; }
  void SetWebPortNumber(uint16_t port) { m_webPort = port; }
  const char* GetUpdateServerName() const { return m_updateServerName.c_str(); }
  int SetUpdateServerName(const char* name) { return SetText(&m_updateServerName, name); }
  uint16_t GetUpdatePortNumber() const { return m_updatePort; }
  void SetUpdatePortNumber(uint16_t port) { m_updatePort = port; }
  const char* GetUpdateResourceName() const { return m_updateResourceName.c_str(); }
  int SetUpdateResourceName(const char* name) { return SetText(&m_updateResourceName, name); }
  int GetCheckUpdates() const { return m_checkUpdates; }
  void SetCheckUpdates(int check) { m_checkUpdates = check; }
  const char* GetOnlineHelpUrl() const { return m_onlineHelpUrl.c_str(); }
  int SetOnlineHelpUrl(const char* url) { return SetText(&m_onlineHelpUrl, url); }
  const char* GetReleaseNotesUrl() const { return m_releaseNotesUrl.c_str(); }
  int SetReleaseNotesUrl(const char* url) { return SetText(&m_releaseNotesUrl, url); }
  const char* GetProductPageUrl() const { return m_productPageUrl.c_str(); }
  int SetProductPageUrl(const char* url) { return SetText(&m_productPageUrl, url); }
  const char* GetPluginsHelpUrl() const { return m_pluginsHelpUrl.c_str(); }
  int SetPluginsHelpUrl(const char* url) { return SetText(&m_pluginsHelpUrl, url); }
  // The Ed25519 public key (64 hexadecimal digits) that update descriptors
  // must be signed with; set by the build from the publisher's key, empty
  // (no descriptor accepted) unless the build names one. There is no
  // built-in key. 0 for anything but empty or 64 hexadecimal digits.
  const char* GetUpdatePublicKey() const { return m_updatePublicKey.c_str(); }
  int SetUpdatePublicKey(const char* key);

 private:
  static int SetText(std::string* member, const char* text);

  std::string m_configFileName;
  uint32_t m_productType;
  std::string m_savedVersion;
  std::string m_rootDir;
  std::string m_pluginsDir;
  std::string m_webServerName;
  std::string m_webDirectory;
  uint16_t m_webPort = 0;
  std::string m_updateServerName;
  std::string m_updateResourceName;
  uint16_t m_updatePort = 0;
  int m_checkUpdates = 0;
  std::string m_onlineHelpUrl;
  std::string m_releaseNotesUrl;
  std::string m_productPageUrl;
  std::string m_pluginsHelpUrl;
  std::string m_updatePublicKey;
};
