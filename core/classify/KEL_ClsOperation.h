#pragma once
// The settings of one classification run: the installed plug-in to use,
// what to do with each classified file (the process mode and its
// destination folder or command), the file mask, the scanning mode, how many
// files each result class keeps and how the report is saved when the run
// ends. The base contributes the filter rules, the process options, the
// excluded directories, the inputs and the command name.
//
// Stored forms:
//  - configuration object: the fields "ProcessMode" ... "ExportPerLevel"
//    followed by the base's fields; a missing field keeps its value;
//  - XML elements inside a saved command's element (ExportXml/ImportXml):
//    only what differs from the defaults is written, and an import starts
//    from the fields the caller set (normally the defaults).
//
// Texts are held whole. An XML import refuses a text longer than its stored
// width (255 bytes for the plug-in name, the filter and the title, 4095 for
// the action value and the report file) with a report instead of cutting
// it, since a cut folder or command names something else. The title is the
// one display-only text: setters and stored forms keep at most 255 bytes of
// it (never splitting a UTF-8 sequence).
//
// Ownership and threads: as the base; copies are deep. Built and changed on
// one thread; a run only reads it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/report/KEL_ReportChoice.h"
#include "core/tasks/KEL_Operation.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

// What a run does with each classified file.
enum : uint32_t {
  KEL_CLS_PROCESS_CLASSIFY = 0,
  KEL_CLS_PROCESS_LINK = 1,
  KEL_CLS_PROCESS_COPY = 2,
  KEL_CLS_PROCESS_MOVE = 3,
  KEL_CLS_PROCESS_MOVE_AND_LINK = 4,
  KEL_CLS_PROCESS_EXECUTE = 5,
};

// Files per class that means "keep every file".
inline constexpr uint32_t KEL_CLS_ALL_FILES = 0xFFFFFFFFu;
// Export levels and items per level that mean "no limit".
inline constexpr uint32_t KEL_CLS_NO_EXPORT_LIMIT = 1000000;
// Stored widths (without the terminator).
inline constexpr size_t KEL_CLS_OP_NAME_MAX = 255;
inline constexpr size_t KEL_CLS_OP_PATH_MAX = 4095;

class KEL_ClsOperation : public KEL_Operation,
                         public KEL_ReportAccess<KEL_REPORT_NO_LIMIT, KEL_CLS_OP_NAME_MAX> {
 public:
  explicit KEL_ClsOperation(KEL_QuorConfigUser* user);
  ~KEL_ClsOperation() override = default;
  KEL_ClsOperation(const KEL_ClsOperation&) = default;
  KEL_ClsOperation& operator=(const KEL_ClsOperation&) = default;

  // File filter off with the mask "*"; scanning mode, stream count and
  // excluded directories from the user configuration's default profile
  // (left alone without a user configuration). 1.
  int InitDefaultOptions();
  // Takes over every setting of `other` through the stored form. 1 or 0.
  int SetContent(const KEL_ClsOperation* other);

  // Empties `object`, writes this class's fields, then the base's. The
  // base's result; 0 for no object.
  int Serialize(KEL_ConfigObj* object) const;
  // Reads every field present (missing ones keep their values), then the
  // base's form. 0 for no object or when the base fails.
  int Deserialize(const KEL_ConfigObj* object);

  // Writes the settings' elements at depth 1. 1, or 0 when the exporter
  // runs out of memory.
  int ExportXml(KEL_XmlExporter* exporter) const;
  // Reads the settings from a command element (element names in capitals).
  // 0 after a report at the first missing, invalid or too long value; the
  // fields read before it keep their new values.
  int ImportXml(const KEL_XmlElement* command);

  const char* GetPluginName() const { return m_pluginName.c_str(); }
  void SetPluginName(const char* name) { m_pluginName = name ? name : ""; }
  uint32_t GetProcessMode() const { return m_processMode; }
  void SetProcessMode(uint32_t mode) { m_processMode = mode; }
  // "CLASSIFY", "LINK", "COPY", "MOVE", "MOVE-AND-LINK", "EXECUTE"; any
  // other mode is named "CLASSIFY".
  const char* GetProcessModeName() const;
  const char* GetActionValue() const { return m_actionValue.c_str(); }
  void SetActionValue(const char* value) { m_actionValue = value ? value : ""; }
  int GetUseFileFilter() const { return m_useFileFilter; }
  void SetUseFileFilter(int use) { m_useFileFilter = use; }
  const char* GetFileFilter() const { return m_fileFilter.c_str(); }
  void SetFileFilter(const char* filter) { m_fileFilter = filter ? filter : ""; }
  uint32_t GetScanningMode() const { return m_scanningMode; }
  void SetScanningMode(uint32_t mode) { m_scanningMode = mode; }
  uint32_t GetFilesPerClass() const { return m_filesPerClass; }
  void SetFilesPerClass(uint32_t count) { m_filesPerClass = count; }
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(uint32_t levels) { m_exportLevels = levels; }
  uint32_t GetExportPerLevel() const { return m_exportPerLevel; }
  void SetExportPerLevel(uint32_t items) { m_exportPerLevel = items; }

 private:
  uint32_t m_processMode = KEL_CLS_PROCESS_CLASSIFY;
  std::string m_pluginName;
  std::string m_actionValue;
  int m_useFileFilter = 0;
  std::string m_fileFilter = "*";
  uint32_t m_scanningMode = 0;
  uint32_t m_filesPerClass = KEL_CLS_ALL_FILES;
  uint32_t m_exportLevels = KEL_CLS_NO_EXPORT_LIMIT;
  uint32_t m_exportPerLevel = KEL_CLS_NO_EXPORT_LIMIT;
};
