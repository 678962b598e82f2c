#pragma once
// The settings of one delete run: which files under the inputs go (an
// optional file-name mask for the walk and the rules), how the inputs are
// walked, whether emptied folders are removed in a partial run, and the
// process options (workers, delays, progress, wiping).
//
// Forms: the configuration object holds "UseFileFilter", "FileFilter",
// "ScanningMode" and "DeleteEmptyDirs" and then the base's content; the XML
// form inside a saved command holds only the PROCESS and RULES elements, so
// an imported command has the four fields' defaults.
//
// Threads: built and changed on one thread; a run reads its own copy.

#include <cstdint>
#include <string>

#include "core/tasks/KEL_Operation.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

// Longest file filter kept, in bytes.
inline constexpr size_t KEL_DEL_FILTER_MAX = 255;

class KEL_DelOperation : public KEL_Operation {
 public:
  explicit KEL_DelOperation(KEL_QuorConfigUser* user);
  ~KEL_DelOperation() override = default;
  KEL_DelOperation(const KEL_DelOperation&) = default;
  KEL_DelOperation& operator=(const KEL_DelOperation&) = default;

  // Filter "*", filter off, the default profile's scanning mode and worker
  // count, progress shown. 1.
  int InitDefaultOptions();
  // Copies `other` through its configuration form. 0 when a step fails.
  int SetContent(const KEL_DelOperation* other);
  // 0 after "KEL_DelOperation::Serialize: invalid config object." for none.
  int Serialize(KEL_ConfigObj* object) const;
  // 0 for none; an absent field keeps its value.
  int Deserialize(const KEL_ConfigObj* object);
  // The PROCESS element with every option group and, with rules, an empty
  // line and the RULES element. 1 (0 for no exporter).
  int ExportXml(KEL_XmlExporter* exporter) const;
  // Resets the four fields to their defaults and reads the optional PROCESS
  // and RULES elements. 0 when one of them cannot be read.
  int ImportXml(const KEL_XmlElement* command);

  int GetUseFileFilter() const { return m_useFileFilter; }
  void SetUseFileFilter(int value) { m_useFileFilter = value; }
  const char* GetFileFilter() const { return m_fileFilter.c_str(); }
  // Keeps at most KEL_DEL_FILTER_MAX bytes (never a split UTF-8 sequence).
  void SetFileFilter(const char* filter);
  uint32_t GetScanningMode() const { return m_scanningMode; }
  void SetScanningMode(uint32_t value) { m_scanningMode = value; }
  int GetDeleteEmptyDirs() const { return m_deleteEmptyDirs; }
  void SetDeleteEmptyDirs(int value) { m_deleteEmptyDirs = value; }

 private:
  void ResetOwnFields();

  int m_useFileFilter = 0;
  std::string m_fileFilter = "*";
  uint32_t m_scanningMode = 0;
  int m_deleteEmptyDirs = 0;
};
