#pragma once
// Conditions of a disk-space analysis and their actions: one condition with
// its action (KEL_SizeAction), the operation's list of them and its mode
// (KEL_SizeActionList), and one hit found on a directory (KEL_SizeActionResult,
// stored with the report).
//
// Stored forms: configuration objects (saved commands and task state), XML
// elements of a saved command, and for a result two lines of the native
// report file (the action value and the folder each end their line and are
// written in the line store's name form, so any bytes come back).
//
// Thread safety: none; built on one thread, read by a run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

class KEL_ConfigObj;
class KEL_StringStor;
class KEL_XmlElement;
class KEL_XmlExporter;

enum : uint32_t {
  KEL_SIZE_MODE_EACH_INPUT = 0,  // "EID"
  KEL_SIZE_MODE_EACH_UNDER = 1,  // "EDU"
  KEL_SIZE_MODE_DIRECTORY = 2,   // "DIR"
};
enum : uint32_t { KEL_SIZE_COND_GT = 0, KEL_SIZE_COND_LT = 1, KEL_SIZE_COND_EQ = 2 };
enum : uint32_t {
  KEL_SIZE_UNITS_FILES = 0,
  KEL_SIZE_UNITS_MBYTES = 1,
  KEL_SIZE_UNITS_GBYTES = 2,
  KEL_SIZE_UNITS_TBYTES = 3,
  KEL_SIZE_UNITS_MSPACE = 4,
  KEL_SIZE_UNITS_GSPACE = 5,
  KEL_SIZE_UNITS_TSPACE = 6,
  KEL_SIZE_UNITS_PSPACE = 7,
};
enum : uint32_t {
  KEL_SIZE_ACTION_EMAIL_HTML = 0,
  KEL_SIZE_ACTION_EMAIL_TEXT = 1,
  KEL_SIZE_ACTION_USER_CMD = 2,
  KEL_SIZE_ACTION_CUSTOM_CMD = 3,
  KEL_SIZE_ACTION_REPORT_HTML = 4,
  KEL_SIZE_ACTION_REPORT_TEXT = 5,
  KEL_SIZE_ACTION_REPORT_CSV = 6,
};
enum : uint32_t { KEL_SIZE_ACTIONS_PREVIEW = 0, KEL_SIZE_ACTIONS_EXECUTE = 1 };

inline constexpr uint32_t KEL_SIZE_NO_ACTION_ID = 0xFFFFFFFFu;

class KEL_SizeAction : public KEL_Object {
 public:
  KEL_SizeAction() = default;
  ~KEL_SizeAction() override = default;
  KEL_SizeAction(const KEL_SizeAction&) = default;
  KEL_SizeAction& operator=(const KEL_SizeAction&) = default;

  uint32_t GetActionId() const { return m_actionId; }
  void SetActionId(uint32_t value) { m_actionId = value; }
  uint32_t GetCondMode() const { return m_condMode; }
  void SetCondMode(uint32_t value) { m_condMode = value; }
  const char* GetCondDir() const { return m_condDir.c_str(); }
  void SetCondDir(const char* value) { m_condDir = value ? value : ""; }
  uint32_t GetCondType() const { return m_condType; }
  void SetCondType(uint32_t value) { m_condType = value; }
  uint32_t GetCondValue() const { return m_condValue; }
  void SetCondValue(uint32_t value) { m_condValue = value; }
  uint32_t GetCondUnits() const { return m_condUnits; }
  void SetCondUnits(uint32_t value) { m_condUnits = value; }
  uint32_t GetActionType() const { return m_actionType; }
  void SetActionType(uint32_t value) { m_actionType = value; }
  const char* GetActionValue() const { return m_actionValue.c_str(); }
  void SetActionValue(const char* value) { m_actionValue = value ? value : ""; }

  // The words of the XML form; "INV" for a value outside the vocabulary.
  const char* GetCondModeName() const;
  const char* GetCondTypeName() const;
  const char* GetUnitsName() const;
  const char* GetActionTypeName() const;

  int Validate() const { return 1; }
  // Clears `object` and writes the eight fields.
  int Serialize(KEL_ConfigObj* object) const;
  // Reads the fields present; absent ones keep their values.
  int Deserialize(const KEL_ConfigObj* object);
  // "For Directory '/data' - Having More Than - 10 Files - Save CSV Report".
  // 0 with a report for a value outside the vocabulary.
  int BuildDescription(char* buffer, size_t length) const;
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const;
  int ImportXml(const KEL_XmlElement* element);

 private:
  uint32_t m_actionId = KEL_SIZE_NO_ACTION_ID;
  uint32_t m_condMode = KEL_SIZE_MODE_EACH_INPUT;
  std::string m_condDir;
  uint32_t m_condType = KEL_SIZE_COND_GT;
  uint32_t m_condValue = 1000;
  uint32_t m_condUnits = KEL_SIZE_UNITS_MBYTES;
  uint32_t m_actionType = KEL_SIZE_ACTION_EMAIL_HTML;
  std::string m_actionValue;
};

class KEL_SizeActionList : public KEL_Object {
 public:
  KEL_SizeActionList() = default;
  ~KEL_SizeActionList() override;
  // Copies are deep (the list owns its actions).
  KEL_SizeActionList(const KEL_SizeActionList& other);
  KEL_SizeActionList& operator=(const KEL_SizeActionList& other);

  // A new action with the next id, appended; 0 when it cannot be made.
  int AddAction(KEL_SizeAction** action);
  int DeleteAction(uint32_t id);
  int GetAction(uint32_t id, KEL_SizeAction** action) const;
  void ClearAll();
  int Validate() const;
  uint32_t GetActionsMode() const { return m_actionsMode; }
  void SetActionsMode(uint32_t mode) { m_actionsMode = mode; }
  uint32_t GetNextId() const { return m_nextId; }
  uint32_t GetCount() const { return m_list.GetCount(); }
  KEL_ListItem<KEL_SizeAction*>* GetHead() const { return m_list.GetHead(); }

  // "ActionsMode" and the child "ActionList" with one child per action.
  int Serialize(KEL_ConfigObj* object) const;
  // Requires the child "ActionList"; the next id becomes one past the
  // largest id read.
  int Deserialize(const KEL_ConfigObj* object);
  int SerializeList(KEL_ConfigObj* list) const;
  int DeserializeList(const KEL_ConfigObj* list);
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const;
  int ImportXml(const KEL_XmlElement* element);

 private:
  void CopyFrom(const KEL_SizeActionList& other);
  KEL_List<KEL_SizeAction*> m_list;
  uint32_t m_actionsMode = KEL_SIZE_ACTIONS_PREVIEW;
  uint32_t m_nextId = 0;
};

class KEL_SizeActionResult : public KEL_Object {
 public:
  KEL_SizeActionResult() = default;
  ~KEL_SizeActionResult() override = default;
  KEL_SizeActionResult(const KEL_SizeActionResult&) = default;
  KEL_SizeActionResult& operator=(const KEL_SizeActionResult&) = default;

  void SetActionData(const KEL_SizeAction* action);
  uint32_t GetCondType() const { return m_condType; }
  void SetCondType(uint32_t value) { m_condType = value; }
  uint32_t GetCondValue() const { return m_condValue; }
  void SetCondValue(uint32_t value) { m_condValue = value; }
  uint32_t GetCondUnits() const { return m_condUnits; }
  void SetCondUnits(uint32_t value) { m_condUnits = value; }
  uint32_t GetActionType() const { return m_actionType; }
  void SetActionType(uint32_t value) { m_actionType = value; }
  const char* GetActionValue() const { return m_actionValue.c_str(); }
  void SetActionValue(const char* value) { m_actionValue = value ? value : ""; }
  const char* GetDirName() const { return m_dirName.c_str(); }
  void SetDirName(const char* value) { m_dirName = value ? value : ""; }
  uint32_t GetProcessStatus() const { return m_processStatus; }
  void SetProcessStatus(uint32_t value) { m_processStatus = value; }

  int BuildDescription(char* buffer, size_t length) const;
  int BuildResultDescription(const char* prefix, char* buffer, size_t length) const;
  // Two lines: status, condition type, value, units, action type and the
  // action value; then the folder.
  int Serialize(KEL_StringStor* store) const;
  int Deserialize(KEL_StringStor* store);

 private:
  uint32_t m_condType = 0;
  uint32_t m_condValue = 0;
  uint32_t m_condUnits = 0;
  uint32_t m_processStatus = 1;
  std::string m_dirName;
  uint32_t m_actionType = 0;
  std::string m_actionValue;
};
