#pragma once
// The settings of one file search: the file-name text to look for, the
// rules a file must pass, how many results to keep, the automatic report and
// the follow-up actions run when the search has found enough files. The base
// contributes the rule list, the process options, the excluded directories,
// the inputs and the command name.
//
// The name test is a plain substring test on the file's name (not its
// directory) with "a" to "z" upper-cased on both sides: the pattern is kept
// upper-case (SetFileNamePattern and ImportXml convert it; the stored form
// is already converted and is taken as it is).
//
// Stored forms:
//  - configuration object: "Name" ... "EmailAddress", then the base's
//    fields. The run flags FileNamePatternActive, FileNameAutoMatch and
//    ConditionsRequired are not stored (so SetContent leaves them alone);
//  - XML lines inside a saved search command (ExportXml/ImportXml): only
//    what differs from the defaults. Scanning is written in the importer's
//    words ("PARALLEL"), so an exported search imports again.
//
// Threads: built and changed on one thread. During a run the engine's worker
// calls Evaluate on the engine's own copy, which nothing else changes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/report/KEL_ReportChoice.h"
#include "core/tasks/KEL_Operation.h"

class KEL_ConfigObj;
class KEL_Event;
class KEL_FileTask;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

inline constexpr uint32_t KEL_SEARCH_DEFAULT_MAX_RESULT = 1000;
inline constexpr uint32_t KEL_SEARCH_DEFAULT_ACTION_COUNT = 100;
// Stored widths (without the terminator).
inline constexpr size_t KEL_SEARCH_TEXT_MAX = 255;
inline constexpr size_t KEL_SEARCH_PATH_MAX = 4095;

class KEL_SearchOperation : public KEL_Operation,
                            public KEL_ReportAccess<KEL_SEARCH_PATH_MAX, KEL_SEARCH_TEXT_MAX> {
 public:
  explicit KEL_SearchOperation(KEL_QuorConfigUser* user);
  ~KEL_SearchOperation() override;
  KEL_SearchOperation(const KEL_SearchOperation&) = default;
  KEL_SearchOperation& operator=(const KEL_SearchOperation&) = default;

  // Deep copy through the stored form; the three run flags stay as they
  // are. 1, or 0 when either side fails.
  int SetContent(const KEL_SearchOperation* other);
  // Prepares a run: the name test is on unless the pattern is empty or
  // exactly "*"; then the rule list is initialised (its result).
  int Init(KEL_QuorConfig* config, KEL_ConfigObj* parameters);
  // 1 when the file matches: the name test first (skipped for a walked file
  // when the scanner already matched the mask), then the rules. -1 when a
  // rule could not read the file (neither a match nor a miss).
  int Evaluate(const KEL_FileTask* task, KEL_Event* stop) const;

  int Serialize(KEL_ConfigObj* object) const;
  int Deserialize(const KEL_ConfigObj* object);
  // Always 1 (a report type without an XML word writes no report element).
  int ExportXml(KEL_XmlExporter* exporter) const;
  // 0 at the first missing or invalid value (reported); fields read before
  // it keep their new values.
  int ImportXml(const KEL_XmlElement* command);

  const char* GetName() const { return m_name.c_str(); }
  void SetName(const char* name);
  const char* GetFileNamePattern() const { return m_pattern.c_str(); }
  // Copies the text with "a" to "z" upper-cased.
  void SetFileNamePattern(const char* pattern);
  uint32_t GetMaxResult() const { return m_maxResult; }
  void SetMaxResult(uint32_t value) { m_maxResult = value; }
  uint32_t GetScanningMode() const { return m_scanningMode; }
  void SetScanningMode(uint32_t value) { m_scanningMode = value; }
  int GetFileNamePatternActive() const { return m_patternActive; }
  int GetFileNameAutoMatch() const { return m_autoMatch; }
  void SetFileNameAutoMatch(int value) { m_autoMatch = value; }
  // 1 when Evaluate decides by the file's name alone (no rules to run), so
  // a file's status is needed only once it matches.
  int DecidesByName() const { return !m_conditionsRequired && GetRuleCount() == 0 ? 1 : 0; }
  int GetConditionsRequired() const { return m_conditionsRequired; }
  void SetConditionsRequired(int value) { m_conditionsRequired = value; }
  int GetEnableActions() const { return m_enableActions; }
  void SetEnableActions(int value) { m_enableActions = value; }
  uint32_t GetActionResultCount() const { return m_actionResultCount; }
  void SetActionResultCount(uint32_t value) { m_actionResultCount = value; }
  int GetExecuteUserCommand() const { return m_executeUserCommand; }
  void SetExecuteUserCommand(int value) { m_executeUserCommand = value; }
  const char* GetUserCommandName() const { return m_userCommandName.c_str(); }
  void SetUserCommandName(const char* name);
  int GetExecuteCustomCommand() const { return m_executeCustomCommand; }
  void SetExecuteCustomCommand(int value) { m_executeCustomCommand = value; }
  const char* GetCustomCommandName() const { return m_customCommandName.c_str(); }
  void SetCustomCommandName(const char* command);
  int GetSendNotification() const { return m_sendNotification; }
  void SetSendNotification(int value) { m_sendNotification = value; }
  const char* GetEmailAddress() const { return m_emailAddress.c_str(); }
  void SetEmailAddress(const char* address);

 protected:
  void ClearAll();
  int EvaluateFileName(const KEL_FileTask* task) const;

 private:
  std::string m_name;
  std::string m_pattern;
  uint32_t m_maxResult = KEL_SEARCH_DEFAULT_MAX_RESULT;
  uint32_t m_scanningMode = 0;
  int m_patternActive = 0;
  int m_autoMatch = 0;
  int m_conditionsRequired = 0;
  int m_enableActions = 0;
  uint32_t m_actionResultCount = KEL_SEARCH_DEFAULT_ACTION_COUNT;
  int m_executeUserCommand = 0;
  std::string m_userCommandName;
  int m_executeCustomCommand = 0;
  std::string m_customCommandName;
  int m_sendNotification = 0;
  std::string m_emailAddress;
};
