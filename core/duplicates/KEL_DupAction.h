#pragma once
// Duplicate actions: what to do with each set of identical files after a
// duplicate search. An action picks the file to keep (the oldest, the newest
// or the first one below a folder), may limit itself to sets whose files
// match its rules (all files or any file), and names what happens to the
// other files of the set: links to the kept file, deletion, or a move into a
// folder. The list holds the actions in order (the first one that matches a
// set decides it) and the mode: SELECT only marks files, EXECUTE also
// carries the actions out.
//
// Stored forms:
//  - configuration object: an action's fields "ActionId", "OriginalMode",
//    "OriginalLocation", "SelectMode", "ActionType", "ActionValue" and a
//    child "SelectRules"; the list's "ActionsMode", "NextActionId" and a
//    child "ActionList" with one child per action named by its id. Texts
//    are read back whole (a cut destination would name another folder);
//  - XML: "<actions mode='SELECT'>" with one "<action>" element each,
//    holding the rules, "<original mode='MTIME'>OLDEST</original>" (or
//    mode DIR with the folder) and "<do mode='MOVE-TO'>folder</do>" or
//    "<do>DELETE</do>".
//
// Ownership: the list owns its actions; the user configuration is borrowed
// and must outlive both. Built and changed on one thread; a run only reads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/rules/KEL_SearchRuleList.h"
#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

// Which file of a set is kept as the original.
enum : uint32_t {
  KEL_DUP_ORIGINAL_OLDEST = 0,
  KEL_DUP_ORIGINAL_NEWEST = 1,
  KEL_DUP_ORIGINAL_LOCATION = 2,
};
// What happens to the other files of a set (4 and 5 are only set on sets).
enum : uint32_t {
  KEL_DUP_ACTION_LINK = 1,
  KEL_DUP_ACTION_DELETE = 2,
  KEL_DUP_ACTION_MOVE_TO = 3,
  KEL_DUP_ACTION_COMPRESS = 4,
  KEL_DUP_ACTION_COMPRESS_MOVE = 5,
};
// How the select rules decide on a set.
enum : uint32_t {
  KEL_DUP_SELECT_ALL = 0,
  KEL_DUP_SELECT_ANY = 1,
};
enum : uint32_t {
  KEL_DUP_ACTIONS_SELECT = 0,
  KEL_DUP_ACTIONS_EXECUTE = 1,
};
// Longest location or action value kept, in bytes.
inline constexpr size_t KEL_DUP_VALUE_MAX = 4095;

class KEL_DupAction : public KEL_Object {
 public:
  // Id 0, the oldest file kept, select mode all, LINK, no texts, no rules.
  explicit KEL_DupAction(KEL_QuorConfigUser* user);
  ~KEL_DupAction() override = default;
  KEL_DupAction(const KEL_DupAction&) = delete;
  KEL_DupAction& operator=(const KEL_DupAction&) = delete;

  uint32_t GetActionId() const { return m_actionId; }
  void SetActionId(uint32_t id) { m_actionId = id; }
  uint32_t GetOriginalMode() const { return m_originalMode; }
  void SetOriginalMode(uint32_t mode) { m_originalMode = mode; }
  const char* GetOriginalLocation() const { return m_location.c_str(); }
  void SetOriginalLocation(const char* location) { m_location = location ? location : ""; }
  uint32_t GetSelectMode() const { return m_selectMode; }
  void SetSelectMode(uint32_t mode) { m_selectMode = mode; }
  KEL_SearchRuleList* GetSelectRules() { return &m_rules; }
  const KEL_SearchRuleList* GetSelectRules() const { return &m_rules; }
  uint32_t GetActionType() const { return m_actionType; }
  void SetActionType(uint32_t type) { m_actionType = type; }
  const char* GetActionValue() const { return m_actionValue.c_str(); }
  void SetActionValue(const char* value) { m_actionValue = value ? value : ""; }
  KEL_QuorConfigUser* GetUserConfig() const { return m_user; }

  // "LINK", "DELETE", "MOVE-TO", else "INV".
  const char* GetActionTypeName() const;
  // "MTIME" for the oldest and newest modes, "DIR" for a location, else
  // "INV".
  const char* GetOriginalModeName() const;
  // "OLDEST", "NEWEST", the location, else "INV".
  const char* GetOriginalModeValue() const;

  // Empties the rule list. 1.
  int ClearAll();
  int Serialize(KEL_ConfigObj* object) const;
  int Deserialize(const KEL_ConfigObj* object);
  // Takes over every setting of `other` through the stored form.
  int SetContent(const KEL_DupAction* other);
  // A new action for the same user with this one's settings, or none.
  std::unique_ptr<KEL_DupAction> Clone() const;

  // Checks the settings: a location mode needs a location, MOVE-TO needs a
  // destination, which is created (with its missing parents) when absent.
  // 0 after a report.
  int Validate();
  // Validate, then prepares the rules for a run.
  int Init(KEL_QuorConfig* config, KEL_ConfigObj* parameters);
  // One line such as "Original is the oldest file, delete all duplicate
  // files", cut to fit `length` bytes with its terminator. 0 for no buffer.
  int BuildDescription(char* buffer, size_t length) const;
  std::string BuildDescription() const;

  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const;
  // Reads one action element (names in capitals). 0 after a report.
  int ImportXml(const KEL_XmlElement* element);

 private:
  KEL_QuorConfigUser* m_user;  // borrowed
  uint32_t m_actionId = 0;
  uint32_t m_originalMode = KEL_DUP_ORIGINAL_OLDEST;
  std::string m_location;
  KEL_SearchRuleList m_rules;
  uint32_t m_selectMode = KEL_DUP_SELECT_ALL;
  uint32_t m_actionType = KEL_DUP_ACTION_LINK;
  std::string m_actionValue;
};

class KEL_DupActionList : public KEL_Object {
 public:
  explicit KEL_DupActionList(KEL_QuorConfigUser* user);
  ~KEL_DupActionList() override = default;
  // Copies are deep (each action through its stored form).
  KEL_DupActionList(const KEL_DupActionList& other);
  KEL_DupActionList& operator=(const KEL_DupActionList& other);

  // Deletes every action; the next id returns to 0.
  void ClearAll();
  // Appends a new action with the next id and hands it out (the list's). 0
  // after a report.
  int AddAction(KEL_DupAction** action);
  // Removes the action with that id. 0 with "Invalid action ID - %ld".
  int DeleteAction(uint32_t id);
  // Moves the action with that id one place towards the front (`down` 0)
  // or the back (`down` 1); ids and the count stay. 0 when there is no such
  // action or it is already first (last).
  int MoveAction(uint32_t id, int down);
  KEL_DupAction* GetAction(uint32_t id) const;
  KEL_DupAction* GetActionAt(size_t index) const {
    return index < m_actions.size() ? m_actions[index].get() : nullptr;
  }
  uint32_t GetActionCount() const { return static_cast<uint32_t>(m_actions.size()); }
  uint32_t GetNextActionId() const { return m_nextId; }
  uint32_t GetActionsMode() const { return m_mode; }
  void SetActionsMode(uint32_t mode) { m_mode = mode; }
  // "SELECT", "EXECUTE", else "INV".
  const char* GetActionsModeName() const;

  int Validate();
  int Init(KEL_QuorConfig* config, KEL_ConfigObj* parameters);

  int Serialize(KEL_ConfigObj* object) const;
  // Rebuilds the list under the stored ids and restores the next id. 0
  // after a report (the actions read so far stay).
  int Deserialize(const KEL_ConfigObj* object);
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const;
  // Reads an ACTIONS element; ids restart at 0. 0 after a report (the
  // actions read so far stay).
  int ImportXml(const KEL_XmlElement* element);

 private:
  int CopyFrom(const KEL_DupActionList& other);

  std::vector<std::unique_ptr<KEL_DupAction>> m_actions;
  KEL_QuorConfigUser* m_user;  // borrowed
  uint32_t m_mode = KEL_DUP_ACTIONS_SELECT;
  uint32_t m_nextId = 0;
};
