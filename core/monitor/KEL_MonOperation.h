#pragma once
// The settings of one change-monitor command: which kinds of change the
// watchers ask for (the KEL_FSMON_* filter bits, platform/watch), whether
// subfolders are watched, how many changes the change list keeps while
// actions are off, and the follow-up actions that fire after a number of
// recorded changes (save a report, run a saved user command, run a command
// line, send an e-mail). The base contributes the filter rules, the process
// options, the excluded directories, the inputs and the command name.
//
// Stored forms:
//  - configuration object: "Recursive" ... "EmailAddress", "ListChanges",
//    then the base's fields; a missing field keeps its value;
//  - XML elements inside a saved command's element: detect, recursive, the
//    rules and the actions. It carries neither the report title, MaxChange
//    nor ListChanges, which an import leaves at their values (the defaults
//    on a fresh operation).
//
// Texts are held whole; an XML import refuses a text longer than its stored
// width (255 bytes, 4095 for the report file) instead of cutting it.
//
// Ownership and threads: as the base; copies are deep. Built and changed on
// one thread; a run takes its own copy.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/report/KEL_ReportChoice.h"
#include "core/tasks/KEL_Operation.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

// Every filter bit that has a word (0x17F).
inline constexpr uint32_t KEL_MON_DEFAULT_FLAGS = 0x17F;
// MaxChange that keeps every change.
inline constexpr uint32_t KEL_MON_ALL_CHANGES = 0xFFFFFFFFu;
// How many of the newest changes the monitor window lists by default; the
// engine's report keeps its own (MaxChange), so a save still holds them all.
inline constexpr uint32_t KEL_MON_DEFAULT_LIST_CHANGES = 100000;

class KEL_MonOperation : public KEL_Operation,
                         public KEL_ReportAccess<KEL_REPORT_NO_LIMIT, KEL_REPORT_NO_LIMIT> {
 public:
  explicit KEL_MonOperation(KEL_QuorConfigUser* user);
  ~KEL_MonOperation() override = default;
  KEL_MonOperation(const KEL_MonOperation&) = default;
  KEL_MonOperation& operator=(const KEL_MonOperation&) = default;

  // Takes over every setting of `other` through the stored form. 1 or 0.
  int SetContent(const KEL_MonOperation* other);

  // Adds this class's fields to `object`, then the base's. 0 for no object
  // (reported) or when a field cannot be added.
  int Serialize(KEL_ConfigObj* object) const;
  // Reads every field present, then the base's form. 0 for no object
  // (reported) or when the base fails.
  int Deserialize(const KEL_ConfigObj* object);

  // Writes the settings' elements at depth 1. 1, or 0 when the report type
  // of the save action has no word.
  int ExportXml(KEL_XmlExporter* exporter) const;
  // Reads the settings from a command element (element names in capitals).
  // 0 after a report at the first missing or invalid value; the fields read
  // before it keep their new values.
  int ImportXml(const KEL_XmlElement* command);

  // The detect words of `flags` in table order, single blanks between.
  static std::string FlagWords(uint32_t flags);

  int GetRecursive() const { return m_recursive; }
  void SetRecursive(int recursive) { m_recursive = recursive; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  uint32_t GetMaxChange() const { return m_maxChange; }
  void SetMaxChange(uint32_t count) { m_maxChange = count; }
  // The newest changes the window lists; 0 lists every change.
  uint32_t GetListChanges() const { return m_listChanges; }
  void SetListChanges(uint32_t count) { m_listChanges = count; }
  int GetEnableActions() const { return m_enableActions; }
  void SetEnableActions(int enable) { m_enableActions = enable; }
  uint32_t GetActionChangeCount() const { return m_actionChangeCount; }
  void SetActionChangeCount(uint32_t count) { m_actionChangeCount = count; }
  int GetExecuteUserCommand() const { return m_executeUserCommand; }
  void SetExecuteUserCommand(int execute) { m_executeUserCommand = execute; }
  const char* GetUserCommandName() const { return m_userCommandName.c_str(); }
  void SetUserCommandName(const char* name) { m_userCommandName = name ? name : ""; }
  int GetExecuteCustomCommand() const { return m_executeCustomCommand; }
  void SetExecuteCustomCommand(int execute) { m_executeCustomCommand = execute; }
  const char* GetCustomCommandName() const { return m_customCommandName.c_str(); }
  void SetCustomCommandName(const char* command) { m_customCommandName = command ? command : ""; }
  int GetSendNotification() const { return m_sendNotification; }
  void SetSendNotification(int send) { m_sendNotification = send; }
  const char* GetEmailAddress() const { return m_emailAddress.c_str(); }
  void SetEmailAddress(const char* address) { m_emailAddress = address ? address : ""; }

 private:
  int m_recursive = 1;
  uint32_t m_flags = KEL_MON_DEFAULT_FLAGS;
  uint32_t m_maxChange = KEL_MON_ALL_CHANGES;
  uint32_t m_listChanges = KEL_MON_DEFAULT_LIST_CHANGES;
  int m_enableActions = 0;
  uint32_t m_actionChangeCount = 1000;
  int m_executeUserCommand = 0;
  std::string m_userCommandName;
  int m_executeCustomCommand = 0;
  std::string m_customCommandName;
  int m_sendNotification = 0;
  std::string m_emailAddress;
};
