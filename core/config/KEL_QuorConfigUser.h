#pragma once
// Everything that belongs to one user: the per-user folders, the GUI's view
// and layout, log and error limits, proxy, e-mail, database and server
// settings, the default processing profile and the lists the user builds up
// (bookmarks, view columns, file types, user commands, disk history,
// keyboard shortcuts, navigation history, advanced options, EXIF tags).
// The user's saved commands, installed classification plug-ins and periodic
// jobs are owned above the configuration and stored in its file as attached
// parts (KEL_ConfigUserPart); a part not attached is kept as it was read, so
// saving never drops it.
//
// Files: the configuration folder is "$XDG_CONFIG_HOME/Morvanta/<product
// name>" (0700), holding the configuration file "<short name>[suffix].qzn"
// (0600, saved atomically with the previous file kept as ".bak"), the
// "plugins" folder and the "data" folder with "tasks" below it. A
// configuration that cannot be loaded is moved aside to "<file>.damaged[.N]"
// first, so the caller's reset to defaults never destroys the user's data;
// when even that fails, the run goes on without ever saving over the file.
//
// Several runs of the program may share the file (the window and headless
// command runs): every load and save holds an advisory lock on
// "<file>.lock" beside it (waited for at most a few seconds; then a save
// fails with a report and a load goes on without it, as a save replaces
// the file whole), and a save that finds the file changed by another
// run since this object last loaded or saved it merges: each top-level
// setting this object changed since then is written as it holds it, every
// other one is taken from the file as it is now; the default processing
// profile merges option by option. The bookmarks, the saved commands and
// the periodic jobs merge entry by entry, each entry told apart by its own
// number (bookmark id, command id, job id) and merged field by field: a
// field this object changed is written as it holds it (the later save's),
// every other one as the other run left it. An entry one run removed stays
// removed unless the other changed it (a saved command removed stays
// removed: its file went with it); a job's running mark and next start
// never count as such a change. A number both runs gave to a new entry
// makes two entries, this object's renumbered. Afterwards names and keys
// are unique again: this object's new or renamed entry whose name another
// entry holds gets the next free one ("Work (2)"), and a key it took that
// another entry or binding holds is cleared, each with a report. The
// command ids' high-water mark merges as the larger, so no run hands out
// an id another run used. The navigation history keeps the places neither
// run visited or dropped in their order, then the other run's visits and
// this object's, and at most KEL_HISTORY_MAX places. After a merged save
// this object holds the merged values and the file as written is what its
// next save compares against. State that was never loaded from the file
// (defaults after a damaged or missing file) counts as unchanged, so it
// never replaces what another run saved.
//
// Secrets: the e-mail, database and server passwords live only in the
// configuration file. They are never reported and never written into the
// XML exchange of the mail and database settings; an import without them
// keeps the current ones.
//
// Lifecycle: construct on the product configuration, SetProductType, Init
// (makes the folders; writes a default file when there is none), then
// LoadConfig. When LoadConfig fails the caller resets: Init, InitDefConfig,
// SaveConfig. Dialogs edit a Clone and copy it back with SetConfig.
//
// Threads: the GUI thread changes and saves it; engine threads read
// settings that change only when the user confirms a dialog. The command
// store and the job list are shared with the task thread and engine
// threads: GetListsLock() guards both, and Serialize, Deserialize (so
// SetConfig and SaveConfig) hold it.
//
// Results: 1 success, 0 failure after a level-5 report (the messages are
// given with each operation).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/config/KEL_ConfigUserPart.h"
#include "core/config/KEL_DiskList.h"
#include "core/config/KEL_FileTypeList.h"
#include "core/config/KEL_InfoFieldList.h"
#include "core/config/KEL_KeyCommand.h"
#include "core/config/KEL_QuorBookmark.h"
#include "core/config/KEL_QuorConfigProfile.h"
#include "platform/base/KEL_Object.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"
#include "platform/disk/KEL_DiskVolume.h"

class KEL_QuorConfig;
class KEL_XmlElement;
class KEL_XmlExporter;

// Section bits of Deserialize.
enum : uint32_t {
  KEL_UCFG_ADVANCED_OPTIONS = 0x001,
  KEL_UCFG_SHORTCUTS = 0x002,
  KEL_UCFG_COMMANDS = 0x004,
  KEL_UCFG_JOBS = 0x008,
  KEL_UCFG_PLUGINS = 0x010,
  KEL_UCFG_BOOKMARKS = 0x020,
  KEL_UCFG_COLUMNS = 0x040,
  KEL_UCFG_FILE_TYPES = 0x080,
  KEL_UCFG_DISK_HISTORY = 0x100,
  KEL_UCFG_HISTORY = 0x200,
  KEL_UCFG_EXIF_TAGS = 0x400,
  KEL_UCFG_ALL = 0xFFFFFFFFu,
};

// Number of default keyboard bindings; fewer held at load triggers the
// repair.
inline constexpr uint32_t KEL_DEFAULT_SHORTCUT_COUNT = 34;

// The advanced options: the names of the on/off fields of
// "AdvancedOptions". The names are stored in every configuration file, so
// they never change; the defaults are in InitDefaultAdvancedOptions.
inline constexpr const char* KEL_ADVOPT_SHOW_MAIN_TOOLBAR = "Show Main Toolbar";
inline constexpr const char* KEL_ADVOPT_SHOW_NAVIGATION_BAR = "Show Navigation Bar";
inline constexpr const char* KEL_ADVOPT_SHOW_DIRECTORY_BUTTONS =
    "Show Directories' Buttons on Navigation Bar";
inline constexpr const char* KEL_ADVOPT_CONFIRM_DELETE = "Show Delete Confirmation Dialog";
inline constexpr const char* KEL_ADVOPT_MINIMIZE_TO_TRAY = "Minimize To System Tray";
inline constexpr const char* KEL_ADVOPT_START_MINIMIZED = "Start Minimized";
inline constexpr const char* KEL_ADVOPT_TASKS_IN_TITLE = "Show Tasks Info on Window Title";
inline constexpr const char* KEL_ADVOPT_TASKS_IN_STATUS_BAR = "Show Tasks Info on Status Bar";
inline constexpr const char* KEL_ADVOPT_CLOSE_COMPLETED = "Close Successfully Completed Operations";
inline constexpr const char* KEL_ADVOPT_CHECK_UPDATES = "Automatically Check For Product Updates";
inline constexpr const char* KEL_ADVOPT_INTERNAL_IMAGE_VIEWER = "Use Internal Image Viewer";
inline constexpr const char* KEL_ADVOPT_COPY_ATTRIBUTES = "Copy File Attributes";
inline constexpr const char* KEL_ADVOPT_COPY_TIMESTAMPS = "Copy File Timestamps";
inline constexpr const char* KEL_ADVOPT_COPY_SYSTEM_FILES = "Copy, Sync System Files and Directories";
// Follow links to folders (and mount points) while scanning.
inline constexpr const char* KEL_ADVOPT_FOLLOW_LINKS = "Process Directory Links and Junctions";
inline constexpr const char* KEL_ADVOPT_SHOW_USER_NAMES = "Process and Show Files' User Names";
inline constexpr const char* KEL_ADVOPT_HIDE_EXTENSIONS = "Hide File Extensions";
inline constexpr const char* KEL_ADVOPT_RENAME_WITH_EXTENSIONS = "Rename Files With Extensions";
// Show hidden files (names starting with a dot).
inline constexpr const char* KEL_ADVOPT_SHOW_HIDDEN_FILES = "Show Protected System Files";
inline constexpr const char* KEL_ADVOPT_SHOW_SCAN_ERRORS = "Show Scanning Access Denied Errors";
inline constexpr const char* KEL_ADVOPT_SHOW_UNKNOWN_EXIF = "Show Unknown EXIF Tags";
inline constexpr const char* KEL_ADVOPT_ABORT_ON_CRITICAL = "Abort Operation on Critical Errors";
inline constexpr const char* KEL_ADVOPT_SCRAMBLE_LOG_NAMES = "Scramble File Names in Error Logs";

// The navigation history holds at most this many places (the oldest go).
inline constexpr size_t KEL_HISTORY_MAX = 10;

// Where InitDefConfig takes the disk volume list from (tests give a fixed
// one). Same contract as KEL_GetDiskVolumeList.
using KEL_VolumeListFunction = int (*)(std::vector<tagKEL_DISK_VOLUME>* volumes);

class KEL_QuorConfigUser : public KEL_Object {
 public:
  using BookmarkList = KEL_List<KEL_QuorBookmark*>;
  using ShortcutList = KEL_List<KEL_KeyCommand*>;

  // Every member at its default, every list empty; `config` is borrowed and
  // must outlive this object.
  explicit KEL_QuorConfigUser(KEL_QuorConfig* config);
  ~KEL_QuorConfigUser() override;
  KEL_QuorConfigUser(const KEL_QuorConfigUser&) = delete;
  KEL_QuorConfigUser& operator=(const KEL_QuorConfigUser&) = delete;

  // --- file and copy protocol ------------------------------------------
  // Finds or makes the folders and names the file; with no file yet, resets
  // to the defaults and saves them. Never loads or writes an existing file.
  int Init(const char* suffix = nullptr);
  // Loads the file and Deserialize's it with every section. On failure an
  // existing file is first moved aside to a backup beside it.
  int LoadConfig();
  // Saves into the file (1 and nothing written without a file path, or
  // after a load whose unreadable file could not be moved aside).
  int SaveConfig();
  // Reads the file into `object` when another run saved it since this
  // object last loaded or saved it (1); else 0 and nothing read.
  int ReadChangedFile(KEL_ConfigObj* object);
  // The report of a key cleared because another entry holds it.
  static void ReportKeyCleared(const char* key, const char* name);
  int Serialize(KEL_ConfigObj* object);
  int Deserialize(const KEL_ConfigObj* object, uint32_t sections);
  // The "Platform" text Serialize writes (a restore compares it exactly).
  static const char* GetPlatformTag();
  // Reset to defaults (see the implementation for which settings stay).
  int InitDefConfig();
  // A copy on the same product configuration without a file path (the
  // caller owns it), or none after "Cannot create KEL_QuorConfigUser". It
  // owns copies of the attached parts.
  KEL_QuorConfigUser* Clone();
  // Copies `other` into this object through the stored form; this object's
  // file path and product configuration stay, its parts take over what
  // `other`'s hold outside the file (CopyUnstored).
  int SetConfig(KEL_QuorConfigUser* other);
  // The path of the backup LoadConfig made last (empty when none).
  const char* GetDamagedBackupName() const { return m_damagedBackup.c_str(); }

  // The product's names that name the configuration folder and file.
  const char* GetProductName() const;
  const char* GetProductShortName() const;
  KEL_QuorConfig* GetProductConfig() const { return m_config; }
  int IsChanged() const { return m_changed; }
  void SetChanged(int changed) { m_changed = changed; }

  // Test hook: the volume list source of InitDefConfig (none restores the
  // platform's).
  static void SetVolumeListFunction(KEL_VolumeListFunction function);
  // Test hook: how long a load or save waits for another run's lock on the
  // file before it fails (milliseconds; 0 restores the default).
  static void SetFileLockWait(uint32_t milliseconds);

  // --- advanced options -------------------------------------------------
  int GetAdvancedOption(const char* name) const;
  int SetAdvancedOption(const char* name, int value);
  KEL_ConfigObj* GetAdvancedOptions() { return &m_advancedOptions; }
  int InitDefaultAdvancedOptions();

  // --- EXIF tags --------------------------------------------------------
  // The name of the first entry for that tag number, or "Unknown".
  const char* GetExifTagDescription(uint32_t tag) const;
  KEL_ConfigObj* GetExifTags() { return &m_exifTags; }
  int InitDefaultExifTags();

  // --- bookmarks --------------------------------------------------------
  int AddBookmark(const char* name, const char* address, const char* shortcut);
  int AddBookmarkSeparator();
  int GetBookmark(const char* name, KEL_QuorBookmark** bookmark) const;
  int GetBookmark(uint32_t id, KEL_QuorBookmark** bookmark) const;
  int IsBookmarkExists(const char* name) const { return GetBookmark(name, nullptr); }
  int GetBookmarkByKey(const char* key, KEL_QuorBookmark** bookmark) const;
  int DeleteBookmark(uint32_t id);
  int ClearBookmarks();
  BookmarkList* GetBookmarks() { return &m_bookmarks; }
  uint32_t GetNextBookmarkId() const { return m_nextBookmarkId; }

  // --- navigation history -----------------------------------------------
  KEL_ConfigObj* GetHistory() { return &m_history; }

  // --- keyboard shortcuts -----------------------------------------------
  int AddShortcut(uint32_t cmdId, const char* key, int testDuplicates);
  int ValidateShortcut(uint32_t cmdId, const char* key, int reset);
  int ValidateShortcuts(int reset);
  int IsKeyboardShortcutExists(uint32_t cmdId) const;
  int IsShortcutInUse(const char* key) const;
  int ClearShortcuts();
  ShortcutList* GetKeyboardShortcuts() { return &m_shortcuts; }
  int SerializeShortcuts(KEL_ConfigObj* object) const;
  int DeserializeShortcuts(const KEL_ConfigObj* object);

  // --- plug-in folders -------------------------------------------------
  // The folder that user-installed plug-ins live in: "<user directory>/
  // <product name>/plugins". With `create` the missing folders are made
  // ("Cannot get user directory", "Cannot create product directory - %s",
  // "Cannot create plugins directory - %s"; 0).
  int GetUserPluginsDirectory(std::string* dir, int create) const;
  // The folder of the plug-ins that come with the product.
  std::string GetProductPluginsDirectory() const;

  // --- attached lists ---------------------------------------------------
  // Attaches `part` (borrowed; none detaches) at its place in the stored
  // file. The owner attaches its lists before loading and detaches them
  // before they go.
  void SetPart(KEL_UserPartId id, KEL_ConfigUserPart* part);
  KEL_ConfigUserPart* GetPart(KEL_UserPartId id) const;
  // Every attached part's version step (see Deserialize).
  int ValidateVersionChange();

  // --- XML exchange of the mail and database settings -------------------
  int ExportXml(KEL_XmlExporter* exporter);
  int ExportEmailConfig(KEL_XmlExporter* exporter);
  int ExportOdbcConfig(KEL_XmlExporter* exporter);
  int ImportXml(const KEL_XmlElement* element);
  int ImportEmailConfig(const KEL_XmlElement* email);
  int ImportOdbcConfig(const KEL_XmlElement* database);

  // --- lists ------------------------------------------------------------
  KEL_QuorConfigProfile* GetDefaultProfile() { return &m_profile; }
  KEL_ConfigObj* GetInputDirs() { return m_profile.GetInputDirs(); }
  KEL_ConfigObj* GetExcludeDirs() { return m_profile.GetExcludeDirs(); }
  KEL_InfoFieldList* GetDetailedColumns() { return &m_columns; }
  KEL_FileTypeList* GetFileTypeList() { return &m_fileTypes; }
  // Empty the list and install the defaults. 1 (0 when memory runs out).
  int InitDefaultFileTypes();
  int InitDefaultDetailedColumns();
  KEL_DiskList* GetDiskList() { return &m_disks; }
  // The one lock of the command store and the job list (recursive).
  std::recursive_mutex& GetListsLock() const { return m_listsLock; }

  // --- settings ---------------------------------------------------------
  int IsFirstStart() const { return m_firstStart; }
  void SetFirstStart(int v) { m_firstStart = v; }
  const char* GetConfigFileName() const { return m_configFileName.c_str(); }
  void SetConfigFileName(const char* v) { m_configFileName.assign(v ? v : ""); }
  uint32_t GetProductType() const { return m_productType; }
  void SetProductType(uint32_t v) { m_productType = v; }
  const char* GetSavedProductVersion() const { return m_savedVersion.c_str(); }
  void GetSavedProductVersion(const char* v) { m_savedVersion.assign(v ? v : ""); }
  const char* GetDataDirectory() const { return m_dataDir.c_str(); }
  void SetDataDirectory(const char* v) { m_dataDir.assign(v ? v : ""); }
  const char* GetPluginsDirectory() const { return m_pluginsDir.c_str(); }
  void SetPluginsDirectory(const char* v) { m_pluginsDir.assign(v ? v : ""); }
  const char* GetTasksDirectory() const { return m_tasksDir.c_str(); }
  void SetTasksDirectory(const char* v) { m_tasksDir.assign(v ? v : ""); }
  const char* GetHttpdDirectory() const { return m_httpdDir.c_str(); }
  void SetHttpdDirectory(const char* v) { m_httpdDir.assign(v ? v : ""); }
  const char* GetTemplatesDirectory() const { return m_templatesDir.c_str(); }
  void SetTemplatesDirectory(const char* v) { m_templatesDir.assign(v ? v : ""); }
  uint32_t GetViewMode() const { return m_viewMode; }
  void SetViewMode(uint32_t v) { m_viewMode = v; }
  uint32_t GetLayoutId() const { return m_layoutId; }
  void SetLayoutId(uint32_t v) { m_layoutId = v; }
  uint32_t GetRMultiView() const { return m_rMultiView; }
  void SetRMultiView(uint32_t v) { m_rMultiView = v; }
  uint32_t GetLMultiView() const { return m_lMultiView; }
  void SetLMultiView(uint32_t v) { m_lMultiView = v; }
  uint32_t GetSMultiView() const { return m_sMultiView; }
  void SetSMultiView(uint32_t v) { m_sMultiView = v; }
  uint32_t GetMaxTaskCount() const { return m_maxTaskCount; }
  void SetMaxTaskCount(uint32_t v) { m_maxTaskCount = v; }
  uint32_t GetMaxLogMessage() const { return m_maxLogMessage; }
  void SetMaxLogMessage(uint32_t v) { m_maxLogMessage = v; }
  uint32_t GetErrorMode() const { return m_errorMode; }
  void SetErrorMode(uint32_t v) { m_errorMode = v; }
  uint32_t GetMaxTotalErrors() const { return m_maxTotalErrors; }
  void SetMaxTotalErrors(uint32_t v) { m_maxTotalErrors = v; }
  uint32_t GetMaxConsErrors() const { return m_maxConsErrors; }
  void SetMaxConsErrors(uint32_t v) { m_maxConsErrors = v; }
  int GetSaveLogFile() const { return m_saveLogFile; }
  void SetSaveLogFile(int v) { m_saveLogFile = v; }
  uint32_t GetMaxLogSize() const { return m_maxLogSize; }
  void SetMaxLogSize(uint32_t v) { m_maxLogSize = v; }
  const char* GetLogFileName() const { return m_logFileName.c_str(); }
  void SetLogFileName(const char* v) { m_logFileName.assign(v ? v : ""); }
  int GetSaveProcessLogs() const { return m_saveProcessLogs; }
  void SetSaveProcessLogs(int v) { m_saveProcessLogs = v; }
  const char* GetProcessLogsDirectory() const { return m_processLogsDir.c_str(); }
  void SetProcessLogsDirectory(const char* v) { m_processLogsDir.assign(v ? v : ""); }
  uint32_t GetConnectMode() const { return m_connectMode; }
  void SetConnectMode(uint32_t v) { m_connectMode = v; }
  const char* GetProxyServer() const { return m_proxyServer.c_str(); }
  void SetProxyServer(const char* v) { m_proxyServer.assign(v ? v : ""); }
  uint16_t GetProxyPort() const { return m_proxyPort; }
  void SetProxyPort(uint16_t v) { m_proxyPort = v; }
  const char* GetServerUserName() const { return m_serverUserName.c_str(); }
  void SetServerUserName(const char* v) { m_serverUserName.assign(v ? v : ""); }
  const char* GetServerPassword() const { return m_serverPassword.c_str(); }
  void SetServerPassword(const char* v) { m_serverPassword.assign(v ? v : ""); }
  uint16_t GetServerControlPort() const { return m_serverControlPort; }
  void SetServerControlPort(uint16_t v) { m_serverControlPort = v; }
  uint16_t GetServerDataPort() const { return m_serverDataPort; }
  void SetServerDataPort(uint16_t v) { m_serverDataPort = v; }
  const char* GetServerConnectHost() const { return m_serverConnectHost.c_str(); }
  void SetServerConnectHost(const char* v) { m_serverConnectHost.assign(v ? v : ""); }
  const char* GetServerConnectUser() const { return m_serverConnectUser.c_str(); }
  void SetServerConnectUser(const char* v) { m_serverConnectUser.assign(v ? v : ""); }
  const char* GetServerConnectPassword() const { return m_serverConnectPassword.c_str(); }
  void SetServerConnectPassword(const char* v) { m_serverConnectPassword.assign(v ? v : ""); }
  uint16_t GetServerConnectPort() const { return m_serverConnectPort; }
  void SetServerConnectPort(uint16_t v) { m_serverConnectPort = v; }
  const char* GetGuiGeometry() const { return m_guiGeometry.c_str(); }
  void SetGuiGeometry(const char* v) { m_guiGeometry.assign(v ? v : ""); }
  const char* GetSplitterSizes() const { return m_splitterSizes.c_str(); }
  void SetSplitterSizes(const char* v) { m_splitterSizes.assign(v ? v : ""); }
  const char* GetViewSizes() const { return m_viewSizes.c_str(); }
  void SetViewSizes(const char* v) { m_viewSizes.assign(v ? v : ""); }
  int GetEnableEmail() const { return m_enableEmail; }
  void SetEnableEmail(int v) { m_enableEmail = v; }
  const char* GetEmailServer() const { return m_emailServer.c_str(); }
  void SetEmailServer(const char* v) { m_emailServer.assign(v ? v : ""); }
  uint32_t GetEmailServerPort() const { return m_emailServerPort; }
  void SetEmailServerPort(uint32_t v) { m_emailServerPort = v; }
  const char* GetEmailAccount() const { return m_emailAccount.c_str(); }
  void SetEmailAccount(const char* v) { m_emailAccount.assign(v ? v : ""); }
  const char* GetEmailPassword() const { return m_emailPassword.c_str(); }
  void SetEmailPassword(const char* v) { m_emailPassword.assign(v ? v : ""); }
  const char* GetEmailAddress() const { return m_emailAddress.c_str(); }
  void SetEmailAddress(const char* v) { m_emailAddress.assign(v ? v : ""); }
  int GetEnableOdbc() const { return m_enableOdbc; }
  void SetEnableOdbc(int v) { m_enableOdbc = v; }
  const char* GetOdbcDataSource() const { return m_odbcDataSource.c_str(); }
  void SetOdbcDataSource(const char* v) { m_odbcDataSource.assign(v ? v : ""); }
  const char* GetOdbcUser() const { return m_odbcUser.c_str(); }
  void SetOdbcUser(const char* v) { m_odbcUser.assign(v ? v : ""); }
  const char* GetOdbcPassword() const { return m_odbcPassword.c_str(); }
  void SetOdbcPassword(const char* v) { m_odbcPassword.assign(v ? v : ""); }
  int GetMonitorFileSize() const { return m_monitorFileSize; }
  void SetMonitorFileSize(int v) { m_monitorFileSize = v; }
  int GetMonitorUserName() const { return m_monitorUserName; }
  void SetMonitorUserName(int v) { m_monitorUserName = v; }

 private:
  int LoadBookmarks(const KEL_ConfigObj* object);
  int SaveBookmarks(KEL_ConfigObj* object) const;
  int AppendBookmark(std::unique_ptr<KEL_QuorBookmark> bookmark);
  int KeepDamagedFile();
  // The lock shared by every run on the file (see the header comment);
  // nested calls on one object count up. 0 after a report when it cannot
  // be taken in time.
  int LockFile();
  void UnlockFile();
  // Remembers the file as it is on disk now, and `base` as what this
  // object held then (none: the object's state did not come from a file).
  void RememberDisk(std::unique_ptr<KEL_ConfigObj> base);
  // After a save that merged another run's changes into `merged` (written
  // to the file): this object takes the merged settings and reads again the
  // lists of `sections` (those the merge changed), and `merged` becomes its
  // base.
  int TakeMerged(uint32_t sections, std::unique_ptr<KEL_ConfigObj> merged);
  // Writes or reads the part at `id` at its place in the stored object; a
  // part not attached is written back as it was read.
  int SavePart(KEL_UserPartId id, KEL_ConfigObj* object) const;
  int LoadPart(KEL_UserPartId id, const KEL_ConfigObj* object);
  // The next bookmark id that no bookmark holds (m_nextBookmarkId moved on).
  uint32_t NextFreeBookmarkId();
  // Calls visit(key, member[, width]) for every plain field, in file order.
  template <class Visitor>
  void VisitPlainFields(Visitor&& visit);

  KEL_QuorConfig* m_config;  // borrowed
  uint32_t m_nextBookmarkId = 0;
  int m_changed = 0;
  // Set when an unreadable file could not be moved aside: SaveConfig then
  // writes nothing for the rest of the run.
  int m_saveBlocked = 0;
  int m_firstStart = 1;
  std::string m_configFileName;
  uint32_t m_productType;
  std::string m_savedVersion;
  std::string m_dataDir;
  std::string m_pluginsDir;
  std::string m_tasksDir;
  std::string m_httpdDir;
  std::string m_templatesDir;
  uint32_t m_viewMode = 1;
  uint32_t m_layoutId = 4;
  uint32_t m_rMultiView = 4;
  uint32_t m_lMultiView = 1;
  uint32_t m_sMultiView = 2;
  uint32_t m_maxTaskCount = 10;
  uint32_t m_maxLogMessage = 500;
  uint32_t m_errorMode = 0;
  uint32_t m_maxTotalErrors = 1000;
  uint32_t m_maxConsErrors = 100;
  int m_saveLogFile = 0;
  uint32_t m_maxLogSize = 1024000;
  std::string m_logFileName;
  int m_saveProcessLogs = 0;
  std::string m_processLogsDir;
  uint32_t m_connectMode = 1;
  std::string m_proxyServer;
  uint16_t m_proxyPort = 8080;
  std::string m_serverUserName = "vexlit";
  std::string m_serverPassword = "vexlit";
  uint16_t m_serverControlPort = 8092;
  uint16_t m_serverDataPort = 8093;
  std::string m_serverConnectHost;
  std::string m_serverConnectUser = "vexlit";
  std::string m_serverConnectPassword = "vexlit";
  uint16_t m_serverConnectPort = 8092;
  std::string m_guiGeometry;
  std::string m_splitterSizes;
  std::string m_viewSizes;
  int m_enableEmail = 0;
  std::string m_emailServer;
  uint32_t m_emailServerPort = 25;
  std::string m_emailAccount;
  std::string m_emailPassword;
  std::string m_emailAddress;
  int m_enableOdbc = 0;
  std::string m_odbcDataSource;
  std::string m_odbcUser;
  std::string m_odbcPassword;
  int m_monitorFileSize = 0;
  int m_monitorUserName = 0;
  KEL_QuorConfigProfile m_profile;
  BookmarkList m_bookmarks;
  KEL_InfoFieldList m_columns{"DetailedColumns"};
  KEL_FileTypeList m_fileTypes;
  KEL_DiskList m_disks;
  ShortcutList m_shortcuts;
  KEL_ConfigObj m_history{"History"};
  KEL_ConfigObj m_advancedOptions{"AdvancedOptions"};
  KEL_ConfigObj m_exifTags{"ExifTags"};
  std::string m_damagedBackup;
  // The file as this object last loaded or saved it: whether that is known,
  // whether the file existed, and its identity and times then.
  struct DiskState {
    bool known = false;
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtimeNs = 0, ctimeNs = 0;
    bool operator==(const DiskState&) const = default;
  };
  static DiskState StatFile(const std::string& path);
  DiskState m_disk;
  // What this object held at that moment, in its stored form (the base the
  // next save compares against).
  std::unique_ptr<KEL_ConfigObj> m_base;
  int m_lockFd = -1;
  int m_lockDepth = 0;
  mutable std::recursive_mutex m_listsLock;
  KEL_ConfigUserPart* m_parts[KEL_USER_PART_COUNT] = {};
  // A clone's own parts (see Clone).
  std::unique_ptr<KEL_ConfigUserPart> m_ownedParts[KEL_USER_PART_COUNT];
  // What the file held for a part not attached.
  std::unique_ptr<KEL_ConfigObj> m_keptParts[KEL_USER_PART_COUNT];
};
