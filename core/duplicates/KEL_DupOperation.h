#pragma once
// The settings of one duplicate-file search: the digest that proves two
// files identical, how many sets the run keeps, the file mask, the scanning
// mode, the automatic report and the duplicate actions applied to the
// result. The base contributes the rules, process options, excluded
// directories, inputs and command name.
//
// Stored forms:
//  - configuration object: "UseFileFilter" ... "ReportTitle", the base's
//    fields, then a child "ActionList"; a missing field keeps its value;
//  - XML elements inside a saved command's element: only what differs from
//    the defaults is written.
//
// Ownership and threads: as the base; copies are deep.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/report/KEL_ReportChoice.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/tasks/KEL_Operation.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

inline constexpr uint32_t KEL_DUP_DEFAULT_MAX_SETS = 1000;
inline constexpr size_t KEL_DUP_OP_NAME_MAX = 255;

class KEL_DupOperation : public KEL_Operation,
                         public KEL_ReportAccess<KEL_REPORT_NO_LIMIT, KEL_DUP_OP_NAME_MAX> {
 public:
  explicit KEL_DupOperation(KEL_QuorConfigUser* user);
  ~KEL_DupOperation() override = default;
  KEL_DupOperation(const KEL_DupOperation&) = default;
  KEL_DupOperation& operator=(const KEL_DupOperation&) = default;

  // Digest, scanning mode, set limit, stream count and excludes from the
  // user's default profile (left alone without a user); filter "*" off. 1.
  int InitDefaultOptions();
  int SetContent(const KEL_DupOperation* other);

  int Serialize(KEL_ConfigObj* object) const;
  int Deserialize(const KEL_ConfigObj* object);
  int ExportXml(KEL_XmlExporter* exporter) const;
  // 0 after a report at the first missing or invalid value; what was read
  // before stays.
  int ImportXml(const KEL_XmlElement* command);

  // 1 when running it may change files: EXECUTE mode with an action.
  int IsChangingFiles() const {
    return m_actions.GetActionsMode() == KEL_DUP_ACTIONS_EXECUTE && m_actions.GetActionCount() > 0;
  }

  int GetUseFileFilter() const { return m_useFileFilter; }
  void SetUseFileFilter(int use) { m_useFileFilter = use; }
  const char* GetFileFilter() const { return m_fileFilter.c_str(); }
  void SetFileFilter(const char* filter) { m_fileFilter = filter ? filter : ""; }
  int32_t GetProcessMode() const { return m_processMode; }
  void SetProcessMode(int32_t mode) { m_processMode = mode; }
  uint32_t GetSignatureType() const { return m_signatureType; }
  void SetSignatureType(uint32_t type) { m_signatureType = type; }
  uint32_t GetMaxDupFileSet() const { return m_maxDupFileSet; }
  void SetMaxDupFileSet(uint32_t count) { m_maxDupFileSet = count; }
  uint32_t GetScanningMode() const { return m_scanningMode; }
  void SetScanningMode(uint32_t mode) { m_scanningMode = mode; }
  KEL_DupActionList* GetActionList() { return &m_actions; }
  const KEL_DupActionList* GetActionList() const { return &m_actions; }
  uint32_t GetActionCount() const { return m_actions.GetActionCount(); }
  uint32_t GetActionsMode() const { return m_actions.GetActionsMode(); }
  void SetActionsMode(uint32_t mode) { m_actions.SetActionsMode(mode); }

 private:
  int m_useFileFilter = 0;
  std::string m_fileFilter = "*";
  int32_t m_processMode = -1;  // stored and copied, read by nothing
  uint32_t m_signatureType = 0;
  uint32_t m_maxDupFileSet = KEL_DUP_DEFAULT_MAX_SETS;
  uint32_t m_scanningMode = 0;
  KEL_DupActionList m_actions;
};
