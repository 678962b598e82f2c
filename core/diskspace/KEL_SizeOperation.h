#pragma once
// The settings of one disk-space analysis: the optional file-name filter,
// the scanning mode, whether and how a report is saved when the run ends,
// how deep and how wide reports of the tree are written, and the conditions
// with their actions. The base contributes the filter rules, the process
// options, the excluded directories and the command name.
//
// Stored forms:
//  - configuration object: "UseFileFilter" ... "ExportPerLevel", the base's
//    fields, then the child "ActionList"; a missing field keeps its value and
//    a missing "ActionList" keeps the current conditions;
//  - XML elements inside a saved command's element: only what differs from
//    the defaults is written. The scanning mode is written as
//    "<scanning>PARALLEL</scanning>", the word the import reads.
//
// Ownership and threads: as the base; copies are deep. Built and changed on
// one thread; a run only reads it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/report/KEL_ReportChoice.h"
#include "core/diskspace/KEL_SizeAction.h"
#include "core/tasks/KEL_Operation.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

// Export levels and items per level that mean "no limit".
inline constexpr uint32_t KEL_SIZE_NO_EXPORT_LIMIT = 1000000;
inline constexpr size_t KEL_SIZE_OP_NAME_MAX = 255;

class KEL_SizeOperation : public KEL_Operation,
                          public KEL_ReportAccess<KEL_REPORT_NO_LIMIT, KEL_SIZE_OP_NAME_MAX> {
 public:
  explicit KEL_SizeOperation(KEL_QuorConfigUser* user);
  ~KEL_SizeOperation() override = default;
  KEL_SizeOperation(const KEL_SizeOperation&) = default;
  KEL_SizeOperation& operator=(const KEL_SizeOperation&) = default;

  // File filter off with the mask "*"; scanning mode, stream count and
  // excluded directories from the user's default profile. 1.
  int InitDefaultOptions();
  // Takes over every setting of `other` through the stored form.
  int SetContent(const KEL_SizeOperation* other);
  int Serialize(KEL_ConfigObj* object) const;
  int Deserialize(const KEL_ConfigObj* object);
  int ExportXml(KEL_XmlExporter* exporter) const;
  int ImportXml(const KEL_XmlElement* command);

  int GetUseFileFilter() const { return m_useFileFilter; }
  void SetUseFileFilter(int use) { m_useFileFilter = use; }
  const char* GetFileFilter() const { return m_fileFilter.c_str(); }
  void SetFileFilter(const char* filter) { m_fileFilter = filter ? filter : ""; }
  uint32_t GetScanningMode() const { return m_scanningMode; }
  void SetScanningMode(uint32_t mode) { m_scanningMode = mode; }
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(uint32_t levels) { m_exportLevels = levels; }
  uint32_t GetExportPerLevel() const { return m_exportPerLevel; }
  void SetExportPerLevel(uint32_t items) { m_exportPerLevel = items; }
  KEL_SizeActionList* GetActionList() { return &m_actionList; }
  const KEL_SizeActionList* GetActionList() const { return &m_actionList; }

 private:
  int m_useFileFilter = 0;
  std::string m_fileFilter = "*";
  uint32_t m_scanningMode = 0;
  uint32_t m_exportLevels = KEL_SIZE_NO_EXPORT_LIMIT;
  uint32_t m_exportPerLevel = KEL_SIZE_NO_EXPORT_LIMIT;
  KEL_SizeActionList m_actionList;
};
